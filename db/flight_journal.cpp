/*
 * Turns mirror events into lines of text that keep flight records on disk, and turns those lines
 * back into events. Each record is one line: a kind, a time in milliseconds, then fields parted by
 * tabs, with tabs and line ends inside a field escaped. A header in front carries the creation
 * time, the target and the server identity. Reading uses that time and the file's last write as a
 * window for the record times, and sorts the lines into events, lines from the future and bad
 * lines. Writer and reader share the field order, so the two must change together.
 */
#include "db/flight_journal.h"

#include "db/db_error.h"
#include "db/table_sql.h"
#include "files/safe_file.h"
#include "text/bytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

// The number is part of the match. A first line with another number is not taken as a header: it
// ends among the bad lines, and the rest is judged by the window for files without one.
constexpr char header_tag[] = "#qvt-journal\t2\t";
// A line may be a little older than its file (an event held before the file was made) and a
// little younger than its last write (clocks are read on two threads).
constexpr qint64 slack_ms = 10 * 60 * 1000;
// An older version's file says nothing of its age but its last write.
constexpr qint64 legacy_life_ms = 366LL * 24 * 3600 * 1000;

// After this no raw tab or line end is left in the text, so the reader can split on them before it
// decodes anything.
QByteArray escaped(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Works in one pass, so an escaped backslash followed by the letter t gives a backslash and a t,
// not a tab. An unknown escape, or a lone backslash at the end, refuses the whole field.
std::optional<QByteArray> unescaped(QByteArrayView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The kind is written as it is and must hold no tab or line end; the fields are escaped here, so
// callers pass them raw. Kind close at 1000 with Bob and 5 gives four columns: close, 1000, Bob,
// 5.
QByteArray line(const char *kind, qint64 at_ms, std::initializer_list<QByteArrayView> fields = {})
{
    QByteArray out = kind;
    out += '\t';
    out += QByteArray::number(at_ms);
    for (const QByteArrayView field : fields)
        out += '\t' + escaped(field);
    out += '\n';
    return out;
}

// A side is one of the feed's codes, or empty when it was not known.
bool read_side(const QByteArray &field, MirrorEvent &event)
{
    if (field.isEmpty())
        return true;
    bool ok = false;
    const int code = field.toInt(&ok);
    // Checked while still an int: once narrowed to eight bits, 256 would already read as 0.
    if (!ok || !coalition_name(code))
        return false;
    event.coalition = std::uint8_t(code);
    return true;
}

bool read_moment(const QByteArray &field, std::int64_t &ms)
{
    bool ok = false;
    ms = field.toLongLong(&ok);
    return ok && ms >= 0;
}

// -1: not known.
bool read_count(const QByteArray &field, std::int32_t &count)
{
    bool ok = false;
    count = field.toInt(&ok);
    return ok && count >= -1;
}

// An unknown side becomes an empty field, which read_side accepts without touching the event.
QByteArray side_field(const MirrorEvent &event)
{
    return event.coalition == MirrorEvent::unknown_side ? QByteArray() : QByteArray::number(event.coalition);
}

// The kind and the number of fields together choose the layout, so a known kind with an unexpected
// count is refused. Any doubtful field drops the whole line, never leaving an event half filled.
std::optional<MirrorEvent> parse_line(QByteArrayView text)
{
    const QList<QByteArray> fields = text.toByteArray().split('\t');
    bool ok = false;
    MirrorEvent event;
    event.at_ms = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
    if (!ok || event.at_ms < 0)
        return std::nullopt;
    const auto field = [&](int i) { return unescaped(fields[i]); };
    // An older version's records end after the name (close) or the aircraft (open): their side,
    // mission run and count online are not known.
    if (fields[0] == "open" && (fields.size() == 4 || fields.size() == 7)) {
        const auto name = field(2), aircraft = field(3);
        // Lengths are measured after unescaping: a name of 32 backslashes takes 64 bytes in the
        // file and still passes.
        if (!name || !aircraft || name->size() > 32 || aircraft->size() > 10)
            return std::nullopt;
        event.kind = MirrorEvent::Kind::HistoryOpen;
        event.pilot.name.assign(chars(*name));
        event.pilot.aircraft.assign(chars(*aircraft));
        // Set before the side is read, since both a four-field record and an empty side field rely
        // on it staying so.
        event.coalition = MirrorEvent::unknown_side;
        if (fields.size() == 7 && !(read_side(fields[4], event) && read_moment(fields[5], event.run_ms) &&
                                    read_count(fields[6], event.online)))
            return std::nullopt;
    } else if (fields[0] == "close" && (fields.size() == 3 || fields.size() == 4)) {
        const auto name = field(2);
        if (!name || name->size() > 32 || (fields.size() == 4 && !read_count(fields[3], event.online)))
            return std::nullopt;
        event.kind = MirrorEvent::Kind::HistoryClose;
        event.pilot.name.assign(chars(*name));
    } else if (fields[0] == "mission" && fields.size() == 3) {
        const auto name = field(2);
        if (!name || name->size() > table_sql::max_mission_bytes)
            return std::nullopt;
        event.kind = MirrorEvent::Kind::HistoryMission;
        event.text = *name;
    } else if (fields[0] == "connected" && fields.size() == 2) {
        event.kind = MirrorEvent::Kind::HistoryConnected;
    } else if (fields[0] == "close_all" && fields.size() == 2) {
        event.kind = MirrorEvent::Kind::HistoryCloseAll;
    } else if (fields[0] == "close_left" && fields.size() == 2) {
        event.kind = MirrorEvent::Kind::HistoryCloseLeft;
    } else {
        return std::nullopt;
    }
    event.history = true;
    return event;
}

// A mission and a connection are kept whether flight records are or not: a run and a
// connected period are.
bool is_mission(const MirrorEvent &event)
{
    return event.kind == MirrorEvent::Kind::Mission || event.kind == MirrorEvent::Kind::HistoryMission;
}
bool is_connection(const MirrorEvent &event)
{
    return event.kind == MirrorEvent::Kind::Connected || event.kind == MirrorEvent::Kind::HistoryConnected;
}

// A start that knew no moment of the last run's life closes its flights at their own starts.
bool unknown_moment(const MirrorEvent &event)
{
    return (event.kind == MirrorEvent::Kind::CloseLeft || event.kind == MirrorEvent::Kind::HistoryCloseLeft) &&
           event.at_ms == 0;
}

QString system_error(const QString &what, const QString &path, int error)
{
    return what + ' ' + path + ": " + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QByteArray journal_header(qint64 created_ms, const QByteArray &target, const QByteArray &server)
{
    return header_tag + QByteArray::number(created_ms) + '\t' + escaped(target) + '\t' + escaped(server) + '\n';
}

// Live kinds and their History counterparts give the same text, so an event read from a journal
// can be written to one again. It comes back as the History kind, whichever it was.
QByteArray journal_lines(const MirrorEvent &event)
{
    // Cut before escaping, to the same limit parse_line checks after unescaping; a longer name
    // would otherwise be refused when read.
    if (is_mission(event))
        return line("mission", event.at_ms,
                    {QByteArrayView(event.text).first(std::min(event.text.size(), table_sql::max_mission_bytes))});
    if (is_connection(event))
        return line("connected", event.at_ms);
    if (!event.touches_history())
        return {};
    const QByteArrayView name = bytes(event.pilot.name.view());
    const QByteArray online = QByteArray::number(event.online);
    const auto open = [&] {
        return line(
            "open", event.at_ms,
            {name, bytes(event.pilot.aircraft.view()), side_field(event), QByteArray::number(event.run_ms), online});
    };
    switch (event.kind) {
    // The close comes first, at the same moment, so that replaying in order ends an earlier flight
    // of this pilot and not the one just opened.
    case MirrorEvent::Kind::Join: return line("close", event.at_ms, {name, online}) + open();
    case MirrorEvent::Kind::HistoryOpen: return open();
    case MirrorEvent::Kind::Leave:
    case MirrorEvent::Kind::HistoryClose: return line("close", event.at_ms, {name, online});
    case MirrorEvent::Kind::Disconnected:
    case MirrorEvent::Kind::Shutdown:
    case MirrorEvent::Kind::HistoryCloseAll: return line("close_all", event.at_ms);
    // Not a close_all: the flights that began after the moment end at their own start.
    case MirrorEvent::Kind::CloseLeft:
    case MirrorEvent::Kind::HistoryCloseLeft: return line("close_left", event.at_ms);
    default: return {};
    }
}

// Starts from now_ms, so the result is never later than that, even with no events. A close_left at
// 0 is passed over: as a header's creation time, 0 would let in records of any age.
qint64 oldest_record_ms(const std::vector<MirrorEvent> &events, qint64 now_ms)
{
    qint64 oldest = now_ms;
    for (const MirrorEvent &event : events)
        if (journal_line_count(event) > 0 && !unknown_moment(event))
            oldest = std::min<qint64>(oldest, event.at_ms);
    return oldest;
}

// Counts without building the text. A Join is two, its close and its open; a kind added here needs
// its case in journal_lines too.
std::size_t journal_line_count(const MirrorEvent &event)
{
    if (is_mission(event) || is_connection(event))
        return 1;
    if (!event.touches_history())
        return 0;
    switch (event.kind) {
    case MirrorEvent::Kind::Join: return 2;
    default: return 1;
    }
}

// The header must come first, as the reader looks for it on the first line alone. Events without a
// record add nothing.
void write_flight_journal(const QString &path, const QByteArray &header, const std::vector<MirrorEvent> &events)
{
    QByteArray text = header;
    for (const MirrorEvent &event : events)
        text += journal_lines(event);
    SafeFile(path, {.mode = 0600, .sync = true, .keep_existing = false}).save(text);
}

// A missing file gives an empty result, while a read error or a damaged header throws. A bad
// record is only set apart, and the lines after it are still read.
JournalRead read_flight_journal(const QString &path, qint64 now_ms)
{
    JournalRead read;
    const FileRead file = read_private_file(path, max_journal_bytes);
    if (!file.error.isEmpty())
        throw Error(file.error);
    read.unread_bytes = file.unread_bytes;
    if (file.missing())
        return read;
    const QByteArray &text = file.data;
    const qint64 written_ms = file.modified_ms;
    qint64 first_ms = written_ms - legacy_life_ms;
    QByteArray server;
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.first().startsWith(header_tag)) {
        const QList<QByteArray> fields = lines.takeFirst().mid(qsizetype(sizeof header_tag) - 1).split('\t');
        // Each step runs only if the one before succeeded, so no field is indexed that is not
        // there.
        bool ok = fields.size() == 3;
        const qint64 created = ok ? fields[0].toLongLong(&ok) : 0;
        const auto target = ok ? unescaped(fields[1]) : std::nullopt;
        const auto identity = ok ? unescaped(fields[2]) : std::nullopt;
        if (!ok || !target || !identity)
            throw Error("Refused " + path + ": its header cannot be read");
        first_ms = created;
        read.target = *target;
        server = *identity;
    }
    // A file created at 1,000,000 and last written at 5,000,000 takes records from 400,000 to
    // 5,600,000, as the slack is 600,000 on each side.
    const qint64 last_ms = written_ms + slack_ms;
    first_ms -= slack_ms;
    for (const QByteArray &text_line : lines) {
        if (text_line.isEmpty())
            continue;
        auto event = parse_line(text_line);
        if (event && event->at_ms > now_ms) {
            // A clock that ran ahead: written, it would end flights in the future.
            ++read.later;
            read.latest_ms = std::max<qint64>(read.latest_ms, event->at_ms);
        } else if (event && (event->at_ms >= first_ms || unknown_moment(*event)) && event->at_ms <= last_ms) {
            // The identity stands once in the header but goes onto each event; without a header it
            // is empty.
            event->server = server;
            read.events.push_back(std::move(*event));
        } else {
            read.bad_lines.push_back(text_line);
        }
    }
    return read;
}

// The stamp, in UTC, goes before the last suffix: a.b.log becomes a.b.STAMP.log. The result,
// success or failure, begins with a semicolon, ready to be added to a message; nothing is thrown
// for a failed rename.
QString set_journal_aside(const QString &path, qint64 now_ms)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::fromMSecsSinceEpoch(now_ms, Qt::UTC).toString("yyyyMMdd-HHmmss");
    const QString aside = info.dir().filePath(info.completeBaseName() + '.' + stamp + '.' + info.suffix());
    const int code = SafeFile::rename_no_replace(QFile::encodeName(path), QFile::encodeName(aside));
    if (code != 0)
        return u"; "_s + system_error(u"Cannot move aside"_s, path, code);
    return u"; журнал отложен в "_s + aside;
}

// A file that cannot be removed is only logged, and the caller is not told.
void remove_journal(const QString &path)
{
    try {
        remove_file(path);
    } catch (const FileError &error) {
        qCDebug(absorbed_db_errors).noquote() << "journal left:" << error.message();
    }
}

} // namespace qvt
