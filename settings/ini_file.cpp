/*
 * Splits the settings text once into a list of raw lines and answers later questions from that
 * list. Lookups, line numbers and changes share one search, find, so they agree on which line of a
 * key counts, while lines() walks the list by itself for a full report. Lines are stored untrimmed
 * and trimmed only for matching, which leaves untouched ones as they were. Changes stay in memory
 * until save joins the list and replaces the file, so a caller that writes keys must finish with
 * save.
 */
#include "settings/ini_file.h"

#include "files/safe_file.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QFileInfo>

namespace qvt {

namespace {

bool same_name(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Expects a trimmed line. A missing closing bracket is tolerated and text after it is ignored:
// "[web" and "[ web ] x" both give "web".
QByteArrayView section_name(QByteArrayView line)
{
    if (!line.startsWith('['))
        return {};
    const qsizetype close = line.indexOf(']');
    return line.sliced(1, (close < 0 ? line.size() : close) - 1).trimmed();
}

// Whether a trimmed line that is not a section header sets the key.
bool sets_key(QByteArrayView line, QByteArrayView key)
{
    // The first '=' splits the line, and it must not be at the start: "=x" sets no key.
    const qsizetype eq = line.indexOf('=');
    return eq > 0 && same_name(line.first(eq).trimmed(), key);
}

// The line must hold an '='. Later ones belong to the value, which base64 padding relies on. The
// quotes come off before the cut, so they do not count towards the limit.
QByteArray value_of(QByteArrayView trimmed_line)
{
    const QByteArrayView value = IniFile::unquoted(trimmed_line.sliced(trimmed_line.indexOf('=') + 1).trimmed());
    return value.first(std::min(value.size(), IniFile::max_value_length)).toByteArray();
}

constexpr char utf8_mark[] = "\xEF\xBB\xBF";

} // namespace

QByteArrayView IniFile::unquoted(QByteArrayView value)
{
    // The size check keeps a lone quote from serving as both ends of a pair; two quotes with
    // nothing between them give an empty value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

IniFile::IniFile(QString path) : path_(std::move(path))
{
    // Never read through a link: a save would refuse it, and what the program runs on is what
    // it would write back.
    FileRead file = read_file_no_follow(path_, max_bytes, FileTrust::AnyOwner);
    if (file.missing())
        return;
    // Part of a file must not pass for the whole, since a save would then write back that part
    // alone.
    if (file.error.isEmpty() && file.unread_bytes > 0)
        file.error = QStringLiteral("Refused %1: larger than %2 bytes").arg(path_).arg(max_bytes);
    if (!file.error.isEmpty()) {
        read_error_ = file.error;
        return;
    }
    QByteArray content = std::move(file.data);
    // Converted before the split, so that lines_ holds Windows-1251 whichever way the file came.
    // The three bytes skipped are the mark itself.
    if (content.startsWith(utf8_mark)) {
        had_utf8_mark_ = true;
        content = to_cp1251(QString::fromUtf8(content.sliced(3)));
    }
    // A line ends at CR LF, LF, or a CR alone, as the Windows profile functions read it.
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] != '\n' && content[i] != '\r')
            continue;
        lines_.push_back(content.sliced(start, i - start));
        // The LF of a CR LF pair is stepped over, or each such line would be followed by an empty
        // one.
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end still counts. A file that does end with one gets no extra
    // empty line, so repeated saves do not make it grow.
    if (start < content.size())
        lines_.push_back(content.sliced(start));
}

// The one place that decides which line counts. For "[a]", "x=1", a blank line and "[b]", a search
// for y in a gives section_line 0, last_line 1 and key_line -1.
IniFile::Found IniFile::find(QByteArrayView section, QByteArrayView key) const
{
    Found found;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QByteArrayView line = QByteArrayView(lines_[size_t(i)]).trimmed();
        if (line.startsWith('[')) {
            if (found.section_line >= 0)
                break; // only the first section of that name counts
            if (same_name(section_name(line), section))
                found.section_line = found.last_line = i;
            continue;
        }
        if (found.section_line < 0 || line.isEmpty())
            continue;
        // Comments move this too, so a new key goes below them but above the blank lines that end
        // the section.
        found.last_line = i;
        if (found.key_line < 0 && sets_key(line, key))
            found.key_line = i;
    }
    return found;
}

QByteArray IniFile::read_string(QByteArrayView section, QByteArrayView key, QByteArrayView fallback) const
{
    const Found found = find(section, key);
    // The fallback stands in for an absent key only; a key with nothing after its '=' reads as
    // empty.
    if (found.key_line < 0)
        return fallback.toByteArray();
    return value_of(QByteArrayView(lines_[size_t(found.key_line)]).trimmed());
}

qsizetype IniFile::line_number(QByteArrayView section, QByteArrayView key) const
{
    return find(section, key).key_line + 1;
}

std::vector<IniFile::Line> IniFile::lines() const
{
    std::vector<Line> out;
    QByteArray section;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QByteArrayView text = QByteArrayView(lines_[size_t(i)]).trimmed();
        // Added before the text is looked at, so a blank line also gets its entry and number, with
        // the default kind.
        Line &line = out.emplace_back();
        line.number = i + 1;
        if (text.isEmpty())
            continue;
        if (text.startsWith(';') || text.startsWith('#')) {
            line.kind = Line::Kind::Comment;
        } else if (text.startsWith('[')) {
            line.kind = Line::Kind::Section;
            section = line.section = section_name(text).toByteArray();
        } else if (const qsizetype eq = text.indexOf('='); eq > 0) {
            line.kind = Line::Kind::Key;
            line.section = section;
            line.key = text.first(eq).trimmed().toByteArray();
            line.value = value_of(text);
        } else {
            line.kind = Line::Kind::Other;
            line.section = section;
        }
    }
    return out;
}

std::int32_t IniFile::read_integer(QByteArrayView section, QByteArrayView key, std::int32_t fallback) const
{
    // An absent key is read as empty text, which does not parse, so it takes the fallback just as
    // a malformed number does.
    return parse_int(read_string(section, key, {})).value_or(fallback);
}

bool IniFile::read_bool(QByteArrayView section, QByteArrayView key, bool fallback) const
{
    return read_integer(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::write_string(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    QByteArray entry = key.toByteArray() + '=' + value.toByteArray();
    const Found found = find(section, key);
    if (found.key_line >= 0) {
        lines_[size_t(found.key_line)] = std::move(entry);
    } else if (found.section_line >= 0) {
        // Goes right after the section's last non-blank line, or after the header when the section
        // is empty.
        lines_.insert(lines_.begin() + found.last_line + 1, std::move(entry));
    } else {
        lines_.push_back('[' + section.toByteArray() + ']');
        lines_.push_back(std::move(entry));
    }
}

void IniFile::write_bool(QByteArrayView section, QByteArrayView key, bool value)
{
    write_string(section, key, value ? "1" : "0");
}

void IniFile::remove_unread_copies(QByteArrayView section, QByteArrayView key)
{
    // Must be found before the loop, which moves the lines out of lines_. It is -1 when the
    // counting section lacks the key, and then the copies in later sections of that name all go.
    const qsizetype read = find(section, key).key_line;
    std::vector<QByteArray> kept;
    kept.reserve(lines_.size());
    bool in_section = false;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QByteArrayView line = QByteArrayView(lines_[size_t(i)]).trimmed();
        if (line.startsWith('['))
            in_section = same_name(section_name(line), section);
        else if (in_section && i != read && sets_key(line, key))
            continue;
        kept.push_back(std::move(lines_[size_t(i)]));
    }
    lines_ = std::move(kept);
}

void IniFile::save() const
{
    SafeFile file(path_);
    // The lines go out as Windows-1251 without a mark, even when the file was read as UTF-8.
    QByteArray content;
    for (const QByteArray &line : lines_)
        content.append(line).append("\r\n");
    // A file the user made read-only stays unwritten, as it would be when written in place.
    const QFileInfo info(file.path());
    if (info.exists() && !info.isWritable())
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(file.path()));
    try {
        file.save(content);
    } catch (const FileError &error) {
        if (error.refused_link())
            throw IniWriteError(QStringLiteral("Unable to write to %1: %2").arg(file.path(), error.reason()));
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(file.path()));
    }
}

} // namespace qvt
