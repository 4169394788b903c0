#include "notify/message_body.h"

#include "feed/pilot_info.h"
#include "log/time_stamp.h"
#include "text/bytes.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// Longer names and missions are cut: a message is read at a glance.
constexpr qsizetype max_subject = 100;

const char *event_name(Notice::Kind kind)
{
    switch (kind) {
    case Notice::Kind::ServerUp: return "server_up";
    case Notice::Kind::ServerDown: return "server_down";
    case Notice::Kind::Mission: return "mission";
    case Notice::Kind::Join: return "join";
    case Notice::Kind::Leave: return "leave";
    case Notice::Kind::DatabaseDown: return "database_down";
    case Notice::Kind::DatabaseUp: return "database_up";
    case Notice::Kind::Test: return "test";
    }
    return "";
}

QString escaped(const QString &text, NotifySetup::Format format)
{
    switch (format) {
    case NotifySetup::Format::Discord: return MessageBody::unlinked(MessageBody::discord_escaped(text));
    case NotifySetup::Format::Slack: return MessageBody::unlinked(MessageBody::slack_escaped(text));
    case NotifySetup::Format::Json: return text; // a receiver of our own, which wants the name whole
    }
    return text;
}

QString side_name(std::uint8_t coalition)
{
    switch (coalition) {
    case 1: return u"красные"_s;
    case 2: return u"синие"_s;
    default: return u"наблюдатель"_s;
    }
}

// "HH:MM:SS" in the event log's own zone, so that a late line can be found in the log.
QString time_of(std::int64_t at_ms)
{
    const QByteArray stamp = get_time_str([at_ms] { return QDateTime::fromMSecsSinceEpoch(at_ms, Qt::UTC).time(); });
    return QString::fromLatin1(stamp.chopped(1));
}

QString dropped_line(std::uint64_t dropped)
{
    return u"Очередь уведомлений была заполнена, не отправлено событий: "_s + QString::number(dropped);
}

} // namespace

QString MessageBody::field(const QByteArray &cp1251)
{
    QByteArray cut = cp1251.left(max_subject);
    const QString shown = shown_field(cut);
    return cut.size() < cp1251.size() ? shown + u"…"_s : shown;
}

QString MessageBody::discord_escaped(const QString &text)
{
    // Every character Discord's markdown gives a meaning to (emphasis, code, quotes, headings,
    // lists, links, spoilers, mentions and custom emoji, which need "<") is taken literally
    // after a backslash.
    static const QString special = QStringLiteral("\\*_~`|><#-[]()@");
    QString out;
    // The worst case is a backslash before every character.
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            out += '\\';
        out += c;
    }
    return out;
}

QString MessageBody::unlinked(const QString &text)
{
    // Discord and Slack both make a link of "scheme://" and of a bare domain name, and a link
    // brings a preview (and, for discord.gg, an invitation card). An invisible character after
    // ':' and '.' breaks both patterns while the name reads the same. U+2060 WORD JOINER rather
    // than U+200B ZERO WIDTH SPACE, which would let a chat wrap the name there, or U+200D ZERO
    // WIDTH JOINER, which means something inside emoji sequences. Escaping cannot do it: a
    // backslash before ':' or '.' is shown as it is, and <...> makes a link in Slack and only
    // hides the preview in Discord.
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        out += c;
        if (c == ':' || c == '.')
            out += QChar(0x2060);
    }
    return out;
}

QString MessageBody::slack_escaped(const QString &text)
{
    QString out = text;
    // The ampersand goes first, or the entities made for the brackets would be escaped again: "<"
    // would end up as "&amp;lt;".
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return out;
}

QString MessageBody::line(const Notice &notice, NotifySetup::Format format)
{
    const QString subject = escaped(field(notice.subject), format);
    switch (notice.kind) {
    case Notice::Kind::ServerUp: return u"Сервер игры подключен"_s;
    case Notice::Kind::ServerDown: return u"Сервер игры отключен"_s;
    case Notice::Kind::Mission: return u"Миссия: "_s + subject;
    case Notice::Kind::Join:
        return u"Пилот вошел: "_s + subject + " (" + side_name(notice.coalition) +
               (notice.aircraft.isEmpty() ? QString() : ", " + escaped(field(notice.aircraft), format)) + ")";
    case Notice::Kind::Leave: return u"Пилот вышел: "_s + subject;
    case Notice::Kind::DatabaseDown: return u"База данных недоступна: события ждут ее возвращения"_s;
    case Notice::Kind::DatabaseUp: return u"База данных снова доступна"_s;
    case Notice::Kind::Test: return u"Проверка уведомлений (qvt --notify-test): этот адрес их получает"_s;
    }
    return {};
}

QString MessageBody::text(NotifySetup::Format format, const Sending &sending, const QList<Notice> &notices,
                          std::uint64_t dropped)
{
    // The name comes from main.ini or the host: as hostile as a pilot's, and shown the same way.
    QStringList lines{escaped(field(to_cp1251(sending.server)), format)};
    qsizetype chars = lines.front().size() + 1;
    qsizetype shown = 0;
    for (const Notice &notice : notices) {
        const bool late = sending.now_ms - notice.at_ms > sending.late_after_ms;
        const QString next = (late ? time_of(notice.at_ms) + ' ' : QString()) + line(notice, format);
        if (shown == max_lines || chars + next.size() + 1 > max_chars)
            break;
        lines << next;
        chars += next.size() + 1;
        ++shown;
    }
    if (shown < notices.size())
        lines << u"…и еще событий: "_s + QString::number(notices.size() - shown);
    if (dropped > 0)
        lines << dropped_line(dropped);
    return lines.join('\n');
}

QByteArray MessageBody::make(NotifySetup::Format format, const Sending &sending, const QList<Notice> &notices,
                             std::uint64_t dropped)
{
    // Each service's own switch for previews, beside the broken links: a preview fetches the
    // address from the service's side, which a pilot's name must never make it do.
    constexpr int discord_suppress_embeds = 1 << 2;
    QJsonObject body;
    switch (format) {
    case NotifySetup::Format::Discord:
        body = {{"content", text(format, sending, notices, dropped)},
                {"allowed_mentions", QJsonObject{{"parse", QJsonArray()}}},
                {"flags", discord_suppress_embeds}};
        break;
    case NotifySetup::Format::Slack:
        body = {{"text", text(format, sending, notices, dropped)},
                {"mrkdwn", false},
                {"unfurl_links", false},
                {"unfurl_media", false}};
        break;
    case NotifySetup::Format::Json: {
        QJsonArray events;
        for (const Notice &notice : notices) {
            QJsonObject event{
                {"event", event_name(notice.kind)},
                {"at", QDateTime::fromMSecsSinceEpoch(notice.at_ms, Qt::UTC).toString(Qt::ISODateWithMs)}};
            if (!notice.subject.isEmpty())
                event.insert("name", from_cp1251(notice.subject));
            if (notice.kind == Notice::Kind::Join) {
                const std::string_view side = coalition_name(notice.coalition).value_or("");
                event.insert("side", QString::fromLatin1(side.data(), qsizetype(side.size())));
                event.insert("aircraft", from_cp1251(notice.aircraft));
            }
            events.append(event);
        }
        body = {{"source", "qvt"},
                {"server", sending.server},
                {"text", text(format, sending, notices, dropped)},
                {"events", events},
                {"dropped", qint64(dropped)}};
        break;
    }
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace qvt
