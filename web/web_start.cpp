/*
 * Starts the server from settings read earlier and returns what to log. A problem or a page that
 * is off returns before the server is touched.
 */
#include "web/web_start.h"

#include "web/stats_server.h"

namespace qvt {

using namespace Qt::StringLiterals;

QString web_off_line() { return u"Страница статистики выключена (port раздела [web] файла main.ini пуст или 0)"_s; }

QList<QString> start_web(StatsServer &server, const WebSettings &web)
{
    if (!web.problem.isEmpty())
        return {web.problem};
    if (!web.enabled)
        return {};
    // Names and options count from the next start, so they are set first.
    server.set_host_names(web.host_names);
    server.set_page_options(web.page);
    try {
        server.start(web.address, web.port);
    } catch (const ListenError &error) {
        return {u"Не удалось открыть порт страницы статистики "_s + web.where(web.port) + u": "_s + error.reason()};
    }
    return {u"Страница статистики: http://"_s + web.where(server.port()) + '/'};
}

} // namespace qvt
