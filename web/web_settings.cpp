/*
 * Turns the raw text of main.ini's [web] section into a WebSettings, and swaps the page's account
 * into the database settings. read_web_settings() checks the port, then the address, and leaves at
 * the first that stops it; enabled is set last, so it is true only when both were accepted. An
 * early return has either problem filled, for a bad value, or everything at its defaults, for a
 * page left off.
 */
#include "web/web_settings.h"

#include "settings/language_setting.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"
#include "text/ip_address.h"

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// The value goes into the line as main.ini holds it: the log escapes what cannot be shown.
QString off_because(const QString &what, const QByteArray &value)
{
    return what + from_cp1251(value) + u"; страница статистики выключена"_s;
}

} // namespace

QString WebSettings::where(quint16 listening_port) const
{
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + address.toString() + ']' : address.toString();
    return host + ':' + QString::number(listening_port);
}

WebSettings read_web_settings(const Settings &settings)
{
    WebSettings web;
    const QByteArray port_text = settings.web_port.trimmed();
    if (port_text.isEmpty())
        return web;
    const auto port = parse_int(port_text);
    // The range is checked before the cast to quint16 below, which would turn 65537 into 1.
    if (!port || *port < 0 || *port > 65535) {
        web.problem = off_because(u"Ошибка в port раздела [web] файла main.ini: "_s, settings.web_port);
        return web;
    }
    if (*port == 0)
        return web;
    const QByteArray address_text = settings.web_address.trimmed();
    const std::optional<QHostAddress> address = address_text.compare("localhost", Qt::CaseInsensitive) == 0
                                                    ? QHostAddress(QHostAddress::LocalHost)
                                                    : parse_ip_address(address_text);
    if (!address) {
        web.problem = off_because(u"Ошибка в address раздела [web] файла main.ini: "_s, settings.web_address);
        return web;
    }
    // Commas and spaces both separate, and a trailing dot goes: "Alpha., beta" gives the parts
    // "alpha.", "" and "beta", stored as "alpha" and "beta".
    for (const QByteArray &name : settings.web_host.toLower().replace(',', ' ').split(' '))
        if (!name.isEmpty())
            web.host_names.append(name.endsWith('.') ? name.chopped(1) : name);
    web.address = *address;
    web.port = quint16(*port);
    web.page.title = settings.web_title.trimmed();
    // A zone that does not read was reported by the settings check, which then cleared it.
    web.page.clock = PageClock::from_setting(settings.web_time_zone).value_or(PageClock());
    // Likewise a language that does not read.
    web.page.language = parse_language_setting(settings.web_language).value_or(LanguageSetting::Auto);
    web.enabled = true;
    return web;
}

void apply_web_account(const Settings &settings, DbSettings &database)
{
    // The user decides for both: a password without a user is ignored.
    if (settings.web_user.isEmpty())
        return;
    database.user = settings.web_user;
    database.password = settings.web_password;
}

} // namespace qvt
