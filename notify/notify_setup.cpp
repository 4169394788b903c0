/*
 * Turns the raw [notify] settings into a checked NotifySetup. notify_setup tests the address
 * first, then format, events and certificates, gathering a log line for each problem. Only a bad
 * address or certificate file leaves notifications off: an unknown format falls back to Discord,
 * and an unknown event is skipped. wants and where serve the finished setup.
 */
#include "notify/notify_setup.h"

#include "text/cp1251.h"

namespace qvt {

namespace {

QByteArray problem(const char *key, const QByteArray &what)
{
    return ru("Ошибка в ") + key + ru(" раздела [notify] файла main.ini: ") + what;
}

// Compares exactly; the caller has already trimmed the name and made it lower case.
std::optional<NotifySetup::Format> format_named(const QByteArray &name)
{
    if (name == "discord")
        return NotifySetup::Format::Discord;
    if (name == "slack")
        return NotifySetup::Format::Slack;
    if (name == "json")
        return NotifySetup::Format::Json;
    return std::nullopt;
}

// Returns the event's bit, or 0 for an unknown name, which no Event uses, so the caller can test
// the result directly.
unsigned event_named(const QByteArray &name)
{
    static const std::pair<const char *, unsigned> names[] = {
        {"server", NotifySetup::Server}, {"mission", NotifySetup::Mission},   {"join", NotifySetup::Join},
        {"leave", NotifySetup::Leave},   {"database", NotifySetup::Database},
    };
    for (const auto &[text, event] : names)
        if (name == text)
            return event;
    return 0;
}

void read_events(const QByteArray &list, NotifySetup &setup)
{
    // The list replaces the default set instead of adding to it: "server, join" gives 1 | 4 = 5. A
    // list without a known name leaves 0, and then no kind is wanted.
    setup.events = 0;
    for (const QByteArray &item : list.split(',')) {
        const QByteArray name = item.trimmed().toLower();
        // Stray commas, as in "join,,leave", are no mistake worth a log line.
        if (name.isEmpty())
            continue;
        if (const unsigned event = event_named(name))
            setup.events |= event;
        else
            setup.problems << problem("events", ru("неизвестное событие «") + name.left(40) +
                                                    ru("» пропущено; известны server, mission, join, leave, database"));
    }
}

// False means notifications must stay off. No path at all is fine: the system's certificates are
// then used alone.
bool read_authority(const QByteArray &path, NotifySetup &setup)
{
    if (path.trimmed().isEmpty())
        return true;
    // Gives an empty list for a missing file as well as for one without a PEM certificate, hence
    // the single message for both.
    setup.authority = QSslCertificate::fromPath(QString::fromLocal8Bit(path.trimmed()), QSsl::Pem);
    if (!setup.authority.isEmpty())
        return true;
    setup.problems << problem("ca", ru("в файле ") + path.trimmed() +
                                        ru(" нет сертификата PEM или он не читается; уведомления выключены"));
    return false;
}

} // namespace

NotifySetup notify_setup(const Settings &settings)
{
    NotifySetup setup;
    const QByteArray url_text = settings.notify_url.trimmed();
    // No address is the ordinary way to have no notifications, so it returns disabled without a
    // problem line.
    if (url_text.isEmpty())
        return setup;
    const QUrl url(QString::fromLatin1(url_text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Strict parsing refuses malformed text instead of mending it. An address with a user name or
    // password in it is refused too.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "https" && scheme != "http") ||
        !url.userInfo().isEmpty()) {
        // The address is not repeated: it would put the webhook's secret in the log.
        setup.problems << problem("url", ru("нужен адрес вида https://сервер/путь; уведомления выключены"));
        return setup;
    }
    setup.url = url;
    const QByteArray format_text = settings.notify_format.trimmed().toLower();
    const auto format = format_named(format_text);
    if (!format)
        setup.problems << problem("format", ru("неизвестный формат «") + format_text.left(40) +
                                                ru("»; отправляется discord (известны discord, slack, json)"));
    setup.format = format.value_or(NotifySetup::Format::Discord);
    read_events(settings.notify_events, setup);
    // enabled is set here alone, at the end, so each earlier return leaves it false.
    setup.enabled = read_authority(settings.notify_ca, setup);
    return setup;
}

bool NotifySetup::wants(Notice::Kind kind) const
{
    // Up and down share one bit, so a user gets both or neither. The default set is 1 + 2 + 16 =
    // 19: server, mission and database.
    switch (kind) {
    case Notice::Kind::ServerUp:
    case Notice::Kind::ServerDown: return events & Server;
    case Notice::Kind::Mission: return events & Mission;
    case Notice::Kind::Join: return events & Join;
    case Notice::Kind::Leave: return events & Leave;
    case Notice::Kind::DatabaseDown:
    case Notice::Kind::DatabaseUp: return events & Database;
    }
    return false;
}

QByteArray NotifySetup::where() const
{
    // The encoded form of a host is plain ASCII, so Latin-1 loses nothing even for an
    // international name.
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives -1 when the address names no port; the host then stands alone.
    if (url.port() > 0)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace qvt
