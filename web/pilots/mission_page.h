#pragma once
// The pages of the mission runs: the latest runs (/missions) and one run with its flights
// (/mission/<id>), in the page's language, without a script, like a pilot's page. A mission's
// name is the feed's text: shown escaped and cut, never as markup.
#include "web/page/mission_data.h"
#include "web/page/page_locale.h"

#include <QByteArray>

namespace qvt {

class MissionPage {
public:
    static QByteArray list(const QList<MissionRun> &runs, const PageLocale &locale);
    static QByteArray run(const MissionDetail &detail, const PageLocale &locale);
    static QByteArray not_found(const QString &id, const PageLocale &locale);
};

} // namespace qvt
