/*
 * Builds the JSON body of one webhook message from a batch of notices and a count of lost ones.
 * make picks the layout for the endpoint, text joins the readable lines within the limits, and
 * line words one notice. A name passes through field first, which cuts it and shows control bytes,
 * and then through the escaping of the chosen format. Nothing is kept between calls.
 */
#include "notify/message_body.h"

#include "feed/pilot_info.h"
#include "text/bytes.h"
#include "text/cp1251.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvt {

namespace {

// Longer names and missions are cut: a message is read at a glance.
constexpr qsizetype max_subject = 100;

// These words go out in the json format's "event", so receivers may depend on them. The switch has
// no default, which lets the compiler warn when a new kind lacks a name.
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
    }
    return "";
}

// Json text stays as it is: QJsonDocument does the quoting JSON itself needs, and there is no chat
// markup to disarm.
QString escaped(const QString &text, NotifySetup::Format format)
{
    switch (format) {
    case NotifySetup::Format::Discord: return MessageBody::discord_escaped(text);
    case NotifySetup::Format::Slack: return MessageBody::slack_escaped(text);
    case NotifySetup::Format::Json: return text;
    }
    return text;
}

QString dropped_line(std::uint64_t dropped)
{
    return u("Очередь уведомлений была заполнена, не отправлено событий: ") + QString::number(dropped);
}

} // namespace

QString MessageBody::field(const QByteArray &cp1251)
{
    // Windows-1251 has one byte per character, so the cut never splits one. It counts bytes before
    // control bytes are written out as \xNN, so the shown text can be longer than max_subject.
    QByteArray cut = cp1251.left(max_subject);
    const QString shown = from_cp1251(bytes(printable_field(chars(cut))));
    return cut.size() < cp1251.size() ? shown + u("…") : shown;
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
    // Escaping comes after field, so the backslash of a \xNN is itself escaped for Discord and
    // shows as written.
    const QString subject = escaped(field(notice.subject), format);
    switch (notice.kind) {
    case Notice::Kind::ServerUp: return u("Сервер игры подключен");
    case Notice::Kind::ServerDown: return u("Сервер игры отключен");
    case Notice::Kind::Mission: return u("Миссия: ") + subject;
    case Notice::Kind::Join: return u("Пилот вошел: ") + subject;
    case Notice::Kind::Leave: return u("Пилот вышел: ") + subject;
    case Notice::Kind::DatabaseDown: return u("База данных недоступна: события ждут ее возвращения");
    case Notice::Kind::DatabaseUp: return u("База данных снова доступна");
    }
    return {};
}

QString MessageBody::text(NotifySetup::Format format, const QList<Notice> &notices, std::uint64_t dropped)
{
    QStringList lines;
    qsizetype chars = 0;
    qsizetype shown = 0;
    for (const Notice &notice : notices) {
        const QString next = line(notice, format);
        // Checked before the line is added, so a notice is listed whole or not at all; the 1 is
        // for the line break. Length is measured after escaping, as that is what gets sent.
        if (shown == max_lines || chars + next.size() + 1 > max_chars)
            break;
        lines << next;
        chars += next.size() + 1;
        ++shown;
    }
    // With 25 short notices, 20 are listed and this line says 5 more. Both closing lines are added
    // past the max_chars check, in the gap left below Discord's 2000.
    if (shown < notices.size())
        lines << u("…и еще событий: ") + QString::number(notices.size() - shown);
    // A batch may hold no notices and only a count; the message is then this line alone.
    if (dropped > 0)
        lines << dropped_line(dropped);
    return lines.join('\n');
}

QByteArray MessageBody::make(NotifySetup::Format format, const QList<Notice> &notices, std::uint64_t dropped)
{
    QJsonObject body;
    switch (format) {
    case NotifySetup::Format::Discord:
        body = {{"content", text(format, notices, dropped)},
                {"allowed_mentions", QJsonObject{{"parse", QJsonArray()}}}};
        break;
    case NotifySetup::Format::Slack: body = {{"text", text(format, notices, dropped)}, {"mrkdwn", false}}; break;
    case NotifySetup::Format::Json: {
        QJsonArray events;
        for (const Notice &notice : notices) {
            // Every notice gets an entry here, even those the text only counts. The time is UTC
            // with milliseconds: at_ms 0 gives 1970-01-01T00:00:00.000Z.
            QJsonObject event{
                {"event", event_name(notice.kind)},
                {"at", QDateTime::fromMSecsSinceEpoch(notice.at_ms, Qt::UTC).toString(Qt::ISODateWithMs)}};
            // The key is absent for kinds without a subject. The name is neither cut nor marked
            // up, unlike in the text.
            if (!notice.subject.isEmpty())
                event.insert("name", from_cp1251(notice.subject));
            events.append(event);
        }
        body = {{"source", "qvt"},
                {"text", text(format, notices, dropped)},
                {"events", events},
                {"dropped", qint64(dropped)}};
        break;
    }
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace qvt
