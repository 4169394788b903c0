/*
 * Turns the [notify] values of the settings into a NotifySetup saying where, in what format and
 * about which events notices are sent. notify_setup reads the values one after another and gathers
 * trouble as ready log lines in problems and warnings instead of failing. Sending is enabled only
 * when both url and ca read well; other bad values are skipped or replaced, with a problem line.
 * check_notify runs the same reading for the configuration check, while wants, where and for_admin
 * work on a finished setup.
 */
#include "notify/notify_setup.h"

#include "text/cp1251.h"

#include <QFile>
#include <QSysInfo>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

QString problem(const char *key, const QString &what)
{
    return u"Ошибка в "_s + QLatin1String(key) + u" раздела [notify] файла main.ini: "_s + what;
}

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

unsigned event_named(const QByteArray &name)
{
    // Zero is the answer for an unknown name, which works because each flag in this table is
    // nonzero.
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
    // The list replaces the default mask instead of adding to it: "server, Join,," gives 1 | 4 =
    // 5, and an empty list leaves 0, with which wants accepts only the test notice. An unknown
    // name costs a problem line, not the rest of the list.
    setup.events = 0;
    for (const QByteArray &item : list.split(',')) {
        const QByteArray name = item.trimmed().toLower();
        if (name.isEmpty())
            continue;
        if (const unsigned event = event_named(name))
            setup.events |= event;
        else
            setup.problems << problem("events", u"неизвестное событие «"_s + from_cp1251(name.left(40)) +
                                                    u"» пропущено; известны server, mission, join, leave, database"_s);
    }
}

// A webhook's address, or why it is not one. Only HTTP and HTTPS are spoken; a user and
// password in it would be sent to wherever it points and logged by proxies.
std::optional<QUrl> web_address(const QByteArray &text)
{
    // Strict mode refuses malformed text that Qt's tolerant mode would try to repair, so a
    // mistyped address is reported rather than guessed at.
    const QUrl url(QString::fromLatin1(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "https" && scheme != "http") || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

// Plain HTTP still works (a sink on this machine, a proxy), but the path that carries the
// webhook's secret crosses the network readable by anyone on the way: the admin should know.
void warn_plain(const char *key, const QUrl &url, NotifySetup &setup)
{
    if (url.scheme().toLower() == "http")
        setup.warnings << QLatin1String(key) + u" раздела [notify] файла main.ini: адрес http:// без "
                                               "шифрования: ключ вебхука в адресе передается открыто "
                                               "(отправка идет, лучше https://)"_s;
}

// The result becomes setup.enabled. False means that ca names a file which gave no certificate,
// and then nothing is sent at all. An empty path counts as success: authority stays empty and no
// certificate is added to the system's.
bool read_authority(const QByteArray &path, NotifySetup &setup)
{
    if (path.trimmed().isEmpty())
        return true;
    // Opened first for the system's reason: reading certificates only says there were none.
    QFile file(QString::fromLocal8Bit(path.trimmed()));
    if (!file.open(QIODevice::ReadOnly)) {
        setup.problems << problem("ca", u"файл "_s + from_cp1251(path.trimmed()) + u" не открывается: "_s +
                                            file.errorString() + u"; уведомления выключены"_s);
        return false;
    }
    setup.authority = QSslCertificate::fromDevice(&file, QSsl::Pem);
    if (!setup.authority.isEmpty())
        return true;
    setup.problems << problem("ca", u"в файле "_s + from_cp1251(path.trimmed()) +
                                        u" нет сертификата PEM или он не читается; уведомления выключены"_s);
    return false;
}

} // namespace

NotifySetup notify_setup(const Settings &settings)
{
    NotifySetup setup;
    const QByteArray url_text = settings.notify_url.trimmed();
    // With no url the setup comes back disabled but without problems. test_notifications relies on
    // that difference to tell "not configured" from "configured wrongly".
    if (url_text.isEmpty())
        return setup;
    const std::optional<QUrl> url = web_address(url_text);
    if (!url) {
        // The address is not repeated: it would put the webhook's secret in the log.
        setup.problems << problem("url", u"нужен адрес вида https://сервер/путь; уведомления выключены"_s);
        read_authority(settings.notify_ca, setup); // its own problem, said at the same time
        return setup;
    }
    setup.url = *url;
    warn_plain("url", setup.url, setup);
    if (const QByteArray admin_text = settings.notify_admin_url.trimmed(); !admin_text.isEmpty()) {
        // A bad admin_url does not stop the sending: the field stays empty, which callers take as
        // "no second address", so the operator's events go to url.
        if (const std::optional<QUrl> admin = web_address(admin_text)) {
            setup.admin_url = *admin;
            warn_plain("admin_url", setup.admin_url, setup);
        } else {
            setup.problems << problem("admin_url", u"нужен адрес вида https://сервер/путь; события server и "
                                                   "database идут на адрес url"_s);
        }
    }
    // The first non-empty one wins: [notify] name, then the web title, then the machine's host
    // name.
    const QByteArray name =
        settings.notify_name.trimmed().isEmpty() ? settings.web_title.trimmed() : settings.notify_name.trimmed();
    setup.server = name.isEmpty() ? default_server_name() : from_cp1251(name);
    const QByteArray format_text = settings.notify_format.trimmed().toLower();
    const auto format = format_named(format_text);
    if (!format)
        setup.problems << problem("format", u"неизвестный формат «"_s + from_cp1251(format_text.left(40)) +
                                                u"»; отправляется discord (известны discord, slack, json)"_s);
    // An unreadable format, an empty one included, is reported above and then sent as Discord.
    setup.format = format.value_or(NotifySetup::Format::Discord);
    read_events(settings.notify_events, setup);
    // Set last, and only here: the early returns above leave enabled at false.
    setup.enabled = read_authority(settings.notify_ca, setup);
    return setup;
}

bool NotifySetup::wants(Notice::Kind kind) const
{
    // Up and down share one flag, so neither can be chosen alone. With the default mask 1 | 2 | 16
    // = 19, a Join tests 19 & 4 = 0 and is refused. A test notice passes whatever the mask holds.
    switch (kind) {
    case Notice::Kind::ServerUp:
    case Notice::Kind::ServerDown: return events & Server;
    case Notice::Kind::Mission: return events & Mission;
    case Notice::Kind::Join: return events & Join;
    case Notice::Kind::Leave: return events & Leave;
    case Notice::Kind::DatabaseDown:
    case Notice::Kind::DatabaseUp: return events & Database;
    case Notice::Kind::Test: return true;
    }
    return false;
}

NotifySetup NotifySetup::for_admin() const
{
    // Format, name, events and certificates are carried over. Callers check admin_url first, since
    // an empty one would give a setup with an empty url.
    NotifySetup admin = *this;
    admin.url = admin_url;
    admin.admin_url.clear();
    return admin;
}

QString default_server_name() { return QSysInfo::machineHostName(); }

QList<CheckLine> check_notify(const CheckInput &input)
{
    const NotifySetup setup = notify_setup(input.settings);
    QList<CheckLine> lines;
    for (const QString &line : setup.problems)
        lines.append({CheckLine::Kind::Problem, line});
    for (const QString &line : setup.warnings)
        lines.append({CheckLine::Kind::Warning, line});
    // One problem is enough to withhold this line, even when sending stays enabled, as after an
    // unknown event name. Warnings do not withhold it.
    if (setup.enabled && setup.problems.isEmpty()) {
        QString where = u"уведомления отправляются на "_s + setup.where();
        if (!setup.admin_url.isEmpty())
            where += u", события server и database на "_s + setup.for_admin().where();
        lines.append({CheckLine::Kind::Ok, where + u" (проверка отправки: qvt --notify-test)"_s});
    }
    return lines;
}

QString NotifySetup::where() const
{
    QString host = url.host(QUrl::FullyEncoded);
    if (url.port() > 0)
        host += u':' + QString::number(url.port());
    return host;
}

} // namespace qvt
