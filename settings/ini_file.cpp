/*
 * Parses an INI file into a list of lines, answers lookups from that list and writes it back with
 * the untouched lines as they were. Loading settles the encoding first, then splits the bytes,
 * then gives each line a Windows-1251 text beside its original bytes. Lookups and edits search the
 * text through one shared search, so a write lands on the very line a read takes its value from.
 * Edits change memory only; nothing reaches the disk until save(), which joins the stored bytes
 * again. After a failed read the list is empty, so a caller must look at read_error() before
 * saving over the file.
 */
#include "settings/ini_file.h"

#include "files/safe_file.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

namespace qvt {

namespace {

// Only ASCII letters are folded: a Cyrillic name in Windows-1251 has to match byte for byte.
bool same_name(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Takes a trimmed line. Without a closing bracket the name runs to the end of the line, so "[main"
// and "[ main ] text" both give "main".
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
    // The sign must not come first: "=5" has no name and sets nothing.
    const qsizetype eq = line.indexOf('=');
    return eq > 0 && same_name(line.first(eq).trimmed(), key);
}

// Needs a line that holds '='. Blanks go before the quotes do, so blanks inside quotes stay: key =
// " a " gives " a " with both its blanks.
QByteArrayView whole_value(QByteArrayView trimmed_line)
{
    return IniFile::unquoted(trimmed_line.sliced(trimmed_line.indexOf('=') + 1).trimmed());
}

QByteArray value_of(QByteArrayView trimmed_line)
{
    // Cut after the quotes are dropped, so they do not count: a quoted value of 2049 bytes still
    // gives its full 2047.
    const QByteArrayView value = whole_value(trimmed_line);
    return value.first(std::min(value.size(), IniFile::max_value_length)).toByteArray();
}

constexpr char utf8_mark[] = "\xEF\xBB\xBF";

QString from_utf8(QByteArrayView bytes)
{
    // A second mark is text like any other: only the one before the first line says UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool valid_utf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decode() only returns a view; this decodes
    return !decoder.hasError();
}

bool ascii(QByteArrayView bytes)
{
    // Where char is signed, 0xC0 is a negative number and would pass as below 0x80 without the
    // cast.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Plain ASCII reads the same either way and stays Windows-1251, unless a mark says otherwise.
bool reads_as_utf8(QByteArrayView body, bool marked) { return (marked || !ascii(body)) && valid_utf8(body); }

} // namespace

QByteArrayView IniFile::unquoted(QByteArrayView value)
{
    // The size check keeps a lone quote as it is: it is its own front and back, and the slice
    // would get length -1.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

IniFile::IniFile(QString path) : path_(std::move(path))
{
    // Never read through a link: a save would refuse it, and what the program runs on is what
    // it would write back.
    FileRead file = read_file_no_follow(path_, max_bytes, FileTrust::AnyOwner);
    // An absent file is no error: the defaults stay, and a save creates it.
    if (file.missing())
        return;
    // A file over the limit becomes an error rather than a shortened list, since a save of that
    // list would drop the rest of the file.
    if (file.error.isEmpty() && file.unread_bytes > 0)
        file.error = QStringLiteral("Refused %1: larger than %2 bytes").arg(path_).arg(max_bytes);
    if (!file.error.isEmpty()) {
        read_error_ = file.error;
        return;
    }
    QByteArrayView content = file.data;
    // The mark is taken off so that it does not hide a '[' on the first line; content() puts it
    // back. It does not settle the encoding alone: marked bytes that are not valid UTF-8 are still
    // read as Windows-1251.
    utf8_mark_ = content.startsWith(utf8_mark);
    if (utf8_mark_)
        content = content.sliced(3);
    if (reads_as_utf8(content, utf8_mark_))
        encoding_ = Encoding::Utf8;
    // Splitting before decoding is sound in UTF-8 too, as the bytes of CR and LF do not occur
    // inside a longer sequence.
    split(content);
    for (Stored &line : lines_)
        line.text = encoding_ == Encoding::Utf8 ? to_cp1251_marked(from_utf8(line.bytes)).bytes : line.bytes;
}

void IniFile::split(QByteArrayView content)
{
    // A line ends at CR LF, LF, or a CR alone, as the Windows profile functions read it.
    bool end_seen = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] != '\n' && content[i] != '\r')
            continue;
        // End is the index after the line end. In "a\r\nb" the CR is at 1, so end is 3 and the
        // pair stays one line end; setting i to 2 lets the loop go on at 'b'.
        const qsizetype end = content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n' ? i + 2 : i + 1;
        Stored &line = lines_.emplace_back();
        line.bytes = content.sliced(start, i - start).toByteArray();
        line.end = content.sliced(i, end - i).toByteArray();
        if (!end_seen)
            line_end_ = line.end;
        end_seen = true;
        start = end;
        i = end - 1;
    }
    // Only a rest without a line end is added here, so "a\n" is one line and not two.
    if (start < content.size())
        lines_.emplace_back().bytes = content.sliced(start).toByteArray();
}

IniFile::Stored IniFile::stored(QByteArray text, QByteArray end) const
{
    // Made before the text is moved from. Text and bytes must say the same, as lookups see one and
    // the file gets the other.
    QByteArray bytes = encoding_ == Encoding::Utf8 ? from_cp1251(text).toUtf8() : text;
    return {std::move(text), std::move(bytes), std::move(end)};
}

// Looks at the file's bytes, because in the converted text a replaced character is an ordinary '?'
// like one that was typed.
bool IniFile::lost(QByteArrayView bytes) const
{
    if (encoding_ == Encoding::Utf8)
        return to_cp1251_marked(from_utf8(bytes)).lost;
    return bytes.contains('\x98');
}

IniFile::Found IniFile::find(QByteArrayView section, QByteArrayView key) const
{
    Found found;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QByteArrayView line = QByteArrayView(lines_[size_t(i)].text).trimmed();
        if (line.startsWith('[')) {
            if (found.section_line >= 0)
                break; // only the first section of that name counts
            if (same_name(section_name(line), section))
                found.section_line = found.last_line = i;
            continue;
        }
        if (found.section_line < 0 || line.isEmpty())
            continue;
        found.last_line = i;
        if (found.key_line < 0 && sets_key(line, key))
            found.key_line = i;
    }
    return found;
}

QByteArray IniFile::read_string(QByteArrayView section, QByteArrayView key, QByteArrayView fallback) const
{
    // The fallback is for a missing key only: "key=" is found and gives an empty value.
    const Found found = find(section, key);
    if (found.key_line < 0)
        return fallback.toByteArray();
    return value_of(QByteArrayView(lines_[size_t(found.key_line)].text).trimmed());
}

qsizetype IniFile::line_number(QByteArrayView section, QByteArrayView key) const
{
    // The index -1 for "not found" becomes 0.
    return find(section, key).key_line + 1;
}

std::vector<IniFile::Line> IniFile::lines() const
{
    std::vector<Line> out;
    // Carried from header to header, so each key line can name its section. Keys that read_string
    // passes over, such as second copies, are listed as well.
    QByteArray section;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QByteArrayView text = QByteArrayView(lines_[size_t(i)].text).trimmed();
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
            // Checked on the whole value, before the cut to the maximum length, and on the bytes
            // rather than the text.
            line.lost = lost(whole_value(QByteArrayView(lines_[size_t(i)].bytes).trimmed()));
        } else {
            line.kind = Line::Kind::Other;
            line.section = section;
        }
    }
    return out;
}

std::int32_t IniFile::read_integer(QByteArrayView section, QByteArrayView key, std::int32_t fallback) const
{
    return parse_int(read_string(section, key, {})).value_or(fallback);
}

bool IniFile::read_bool(QByteArrayView section, QByteArrayView key, bool fallback) const
{
    // Every number but 0 is true. Text that is no integer, such as "yes", gives the fallback.
    return read_integer(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::write_string(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    QByteArray entry = key.toByteArray() + '=' + value.toByteArray();
    const Found found = find(section, key);
    if (found.key_line >= 0) {
        Stored &line = lines_[size_t(found.key_line)];
        // The whole line is made anew, so the key takes the caller's spelling and blanks around
        // '=' go; the line keeps its own end.
        line = stored(std::move(entry), line.end);
    } else if (found.section_line >= 0) {
        // Goes after the section's last non-blank line, or right under the header when the section
        // is empty.
        lines_.insert(lines_.begin() + found.last_line + 1, stored(std::move(entry), line_end_));
    } else {
        lines_.push_back(stored('[' + section.toByteArray() + ']', line_end_));
        lines_.push_back(stored(std::move(entry), line_end_));
    }
}

void IniFile::write_bool(QByteArrayView section, QByteArrayView key, bool value)
{
    write_string(section, key, value ? "1" : "0");
}

void IniFile::remove_unread_copies(QByteArrayView section, QByteArrayView key)
{
    // Found before any line moves, since the loop compares indexes in the old list. Without a line
    // that counts it is -1, and the copies in later sections of that name are all dropped.
    const qsizetype read = find(section, key).key_line;
    std::vector<Stored> kept;
    kept.reserve(lines_.size());
    bool in_section = false;
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const QByteArrayView line = QByteArrayView(lines_[size_t(i)].text).trimmed();
        if (line.startsWith('['))
            in_section = same_name(section_name(line), section);
        else if (in_section && i != read && sets_key(line, key))
            continue;
        kept.push_back(std::move(lines_[size_t(i)]));
    }
    lines_ = std::move(kept);
}

QByteArray IniFile::content() const
{
    QByteArray body;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Stored &line = lines_[i];
        // A last line without its end has been followed by one the program added.
        body.append(line.bytes).append(line.end.isEmpty() && i + 1 < lines_.size() ? line_end_ : line.end);
    }
    // New text can make the bytes valid UTF-8 by chance: D0 B0 is two signs in Windows-1251 but
    // one Cyrillic letter in UTF-8. Left so, the next read would take the file for UTF-8 and show
    // another value.
    if (encoding_ == Encoding::Windows1251 && reads_as_utf8(body, utf8_mark_))
        body = from_cp1251(body).toUtf8();
    return utf8_mark_ ? utf8_mark + body : body;
}

void IniFile::save() const
{
    SafeFile file(path_);
    const QByteArray content = this->content();
    // A file the user made read-only stays unwritten, as it would be when written in place.
    const QFileInfo info(file.path());
    // Asked beforehand because a rename needs rights on the folder, not on the file it replaces.
    if (info.exists() && !info.isWritable())
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(file.path()));
    try {
        file.save(content);
    } catch (const FileError &error) {
        // Only a refused link gives its reason; other failures give the plain message.
        if (error.refused_link())
            throw IniWriteError(QStringLiteral("Unable to write to %1: %2").arg(file.path(), error.reason()));
        throw IniWriteError(QStringLiteral("Unable to write to %1").arg(file.path()));
    }
}

} // namespace qvt
