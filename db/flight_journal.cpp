#include "db/flight_journal.h"

#include "files/safe_file.h"
#include "text/bytes.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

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

QByteArray journal_line(const FeedEvent &event)
{
    const QByteArray at = QByteArray::number(qint64(event.at_ms));
    const QByteArray name = escaped(bytes(event.pilot.name.view()));
    switch (event.kind) {
    case FeedEvent::Kind::HistoryOpen:
        return "open\t" + at + '\t' + name + '\t' + escaped(bytes(event.pilot.aircraft.view())) + '\n';
    case FeedEvent::Kind::HistoryClose: return "close\t" + at + '\t' + name + '\n';
    case FeedEvent::Kind::HistoryCloseAll: return "close_all\t" + at + '\n';
    default: return {};
    }
}

std::optional<FeedEvent> parse_line(QByteArrayView line)
{
    const QList<QByteArray> fields = line.toByteArray().split('\t');
    bool ok = false;
    FeedEvent event;
    event.at_ms = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
    if (!ok || event.at_ms < 0)
        return std::nullopt;
    const auto field = [&](int i) { return unescaped(fields[i]); };
    if (fields[0] == "open" && fields.size() == 4) {
        const auto name = field(2), aircraft = field(3);
        if (!name || !aircraft || name->size() > 32 || aircraft->size() > 10)
            return std::nullopt;
        event.kind = FeedEvent::Kind::HistoryOpen;
        event.pilot.name.assign(chars(*name));
        event.pilot.aircraft.assign(chars(*aircraft));
    } else if (fields[0] == "close" && fields.size() == 3) {
        const auto name = field(2);
        if (!name || name->size() > 32)
            return std::nullopt;
        event.kind = FeedEvent::Kind::HistoryClose;
        event.pilot.name.assign(chars(*name));
    } else if (fields[0] == "close_all" && fields.size() == 2) {
        event.kind = FeedEvent::Kind::HistoryCloseAll;
    } else {
        return std::nullopt;
    }
    event.history = true;
    return event;
}

QString system_error(const QString &what, const QString &path)
{
    return what + ' ' + path + ": " + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString write_flight_journal(const QString &path, const std::vector<FeedEvent> &events)
{
    QByteArray text;
    for (const FeedEvent &event : events)
        text += journal_line(event);
    SafeFile file(path, {.mode = 0600, .sync = true, .keep_existing = false});
    if (file.open() && file.write(text) && file.commit())
        return {};
    return file.error_string();
}

JournalRead read_flight_journal(const QString &path)
{
    JournalRead read;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            read.error = system_error("Cannot open", path);
        return read;
    }
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            read.error = system_error("Cannot read", path);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (auto event = parse_line(line))
            read.events.push_back(std::move(*event));
        else
            read.bad_lines.push_back(line);
    }
    return read;
}
