#pragma once
// How the statistics page presents itself, from [web]: the server's name at its top and the
// zone of its times.
#include "web/page_clock.h"

#include <QByteArray>

namespace qvt {

struct PageOptions {
    QByteArray title; // Windows-1251; empty: the default heading
    PageClock clock;
};

} // namespace qvt
