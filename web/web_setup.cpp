#include "web/web_setup.h"

#include "text/cp1251.h"
#include "text/delphi_int.h"
#include "web/stats_server.h"

namespace {

QByteArray where(const WebSetup &setup, quint16 port)
{
    const QString host = setup.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + setup.address.toString() + ']'
                             : setup.address.toString();
    return host.toLatin1() + ':' + QByteArray::number(port);
}

QByteArray off_because(const char *what_utf8, const QByteArray &value)
{
    return ru(what_utf8) + value + ru("; страница статистики выключена");
}

} // namespace

WebSetup web_setup(const Settings &settings)
{
    WebSetup setup;
    const QByteArray port_text = settings.web_port.trimmed();
    if (port_text.isEmpty())
        return setup;
    const auto port = parse_int(port_text);
    if (!port || *port < 0 || *port > 65535) {
        setup.problem = off_because("Ошибка в port раздела [web] файла main.ini: ", settings.web_port);
        return setup;
    }
    if (*port == 0)
        return setup;
    const QByteArray address_text = settings.web_address.trimmed();
    setup.address = address_text.compare("localhost", Qt::CaseInsensitive) == 0
                        ? QHostAddress(QHostAddress::LocalHost)
                        : QHostAddress(QString::fromLatin1(address_text));
    if (setup.address.isNull()) {
        setup.problem = off_because("Ошибка в address раздела [web] файла main.ini: ", settings.web_address);
        return setup;
    }
    setup.port = quint16(*port);
    setup.enabled = true;
    return setup;
}

QByteArray web_listen_failure(const WebSetup &setup)
{
    return ru("Не удалось открыть порт страницы статистики ") + where(setup, setup.port);
}

QByteArray web_listening(const WebSetup &setup, quint16 port)
{
    return ru("Страница статистики: http://") + where(setup, port) + '/';
}

QList<QByteArray> start_web(StatsServer &server, const Settings &settings)
{
    const WebSetup setup = web_setup(settings);
    if (!setup.problem.isEmpty())
        return {setup.problem};
    if (!setup.enabled)
        return {};
    if (!server.start(setup.address, setup.port))
        return {web_listen_failure(setup)};
    return {web_listening(setup, server.port())};
}
