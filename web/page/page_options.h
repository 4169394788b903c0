#pragma once
// How the statistics page presents itself, from [web]: the server's name at its top, the
// zone of its times and its language when a visitor has chosen none.
#include "settings/language_setting.h"
#include "web/page/page_clock.h"

#include <QByteArray>

namespace qvt {

struct PageOptions {
    QByteArray title; // Windows-1251; empty: the default heading
    PageClock clock;
    LanguageSetting language = LanguageSetting::Auto;
};

} // namespace qvt
