#pragma once
// qvt --check-config's look at the page, when it is on: the problem reading [web], its port
// (tried and let go at once, or held by a running qvt of the same main.ini), and its database
// login as the page makes it ([web] user, or the mirror's) with the right to read each of its
// tables.
#include "station/config_check.h"

#include <QList>

namespace qvt {

QList<CheckLine> check_web(const CheckInput &input);

} // namespace qvt
