/*
 * Translates between script text and feed steps in both directions. parse() cuts UTF-8 into lines,
 * skips blanks and comments, and hands the rest to parse_directive() or parse_message(), which
 * make pauses and cp1251 bytes of them; the first fault ends it. message_line() goes the other way
 * and escapes what literal_chars() has no character for or what parse() would read differently.
 * Both directions follow the same escape rules, so a change to one needs the matching change in
 * the other.
 */
#include "tools/feed_script.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <optional>

namespace {

// One character per byte, or a null QChar for a byte the recorder has to write as \xNN: control
// bytes, 0x98 (no letter of its own in cp1251), blanks other than the space, which are
// invisible in an editor, and anything that would not come back as the same byte.
const std::array<QChar, 256> &literal_chars()
{
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> chars{};
        QStringDecoder decoder("windows-1251");
        QStringEncoder encoder("windows-1251");
        // Bytes below 0x20 are not tried and so stay null.
        for (int b = 0x20; b < 256; ++b) {
            const char byte = char(b);
            const QString text = decoder.decode(QByteArrayView(&byte, 1));
            if (b == 0x98 || text.size() != 1 || !text[0].isPrint())
                continue;
            // The no-break space at 0xA0 counts as printable, so it has to be sorted out here.
            if (text[0].isSpace() && text[0] != u' ')
                continue;
            if (encoder.encode(text) == QByteArray(1, byte))
                chars[b] = text[0];
        }
        return chars;
    }();
    return table;
}

// Feed text is cp1251; a character it has no byte for is a mistake in the script, not something
// to send as '?'.
std::optional<QByteArray> to_cp1251(QStringView text, QString *error)
{
    QStringEncoder encoder("windows-1251"); // fresh each time: hasError() never resets
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    // The text failed as a whole, so its characters are tried one by one to name the culprit. A
    // surrogate pair is tried as one character, so that the error quotes it whole and not as a
    // broken half.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QStringEncoder one("windows-1251");
        const QByteArray encoded = one.encode(text.mid(i, width)); // encodes only when kept
        if (one.hasError()) {
            *error = QStringLiteral("'%1' has no byte in cp1251; write it as \\xNN").arg(text.mid(i, width));
            return std::nullopt;
        }
        i += width - 1;
    }
    *error = QStringLiteral("text cannot be written in cp1251");
    return std::nullopt;
}

// The value of a hex digit in either case, or -1 for another character: 'f' gives 102 - 97 + 10 =
// 15.
int hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Characters wait in text, finished bytes gather in bytes. For a\x98b the a is encoded and
// flushed, 0x98 is appended as 9 * 16 + 8 = 152, and b follows with the last flush, giving 61 98
// 62. Flushing before a raw byte keeps the order; the raw byte itself goes round the encoder,
// since 0x98 has no character to encode from.
std::optional<QByteArray> parse_message(QStringView line, QString *error)
{
    QByteArray bytes;
    QString text; // waits for a raw byte or the end, so it is encoded in one go
    const auto flush_text = [&] {
        const auto encoded = to_cp1251(text, error);
        if (!encoded)
            return false;
        bytes += *encoded;
        text.clear();
        return true;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != u'\\') {
            text += line[i];
            continue;
        }
        if (i + 1 == line.size()) {
            *error = QStringLiteral("lone backslash at the end of the line (a backslash is \\\\)");
            return std::nullopt;
        }
        const QChar escape = line[++i];
        switch (escape.unicode()) {
        case u'\\': text += u'\\'; break;
        case u'r': text += u'\r'; break;
        case u'n': text += u'\n'; break;
        case u't': text += u'\t'; break;
        case u'x': {
            // A digit past the end of the line counts as -1, so a line ending in \x4 gives the
            // error below and not a read out of range.
            const int high = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
            const int low = i + 2 < line.size() ? hex_digit(line[i + 2]) : -1;
            if (high < 0 || low < 0) {
                *error = QStringLiteral("\\x needs two hex digits");
                return std::nullopt;
            }
            if (!flush_text())
                return std::nullopt;
            bytes += char(high * 16 + low);
            i += 2;
            break;
        }
        default: *error = QStringLiteral("unknown escape \\%1 (a backslash is \\\\)").arg(escape); return std::nullopt;
        }
    }
    if (!flush_text())
        return std::nullopt;
    return bytes;
}

std::optional<FeedStep> parse_directive(QStringView line, QString *error)
{
    // simplified() folds runs of blanks, so a directive with several spaces before its number
    // still makes two words.
    const QStringList words = line.toString().simplified().split(u' ');
    if (words.first() != u"@sleep") {
        *error = QStringLiteral("unknown directive %1 (a message starting with @ is \\x40...)").arg(words.first());
        return std::nullopt;
    }
    bool number = false;
    // number stays false when the word count is wrong, and toInt() leaves it false for a value
    // beyond int, so both end in the same error.
    const int ms = words.size() == 2 ? words[1].toInt(&number) : 0;
    if (!number || ms < 0) {
        *error = QStringLiteral("@sleep needs one number of milliseconds");
        return std::nullopt;
    }
    return FeedStep::pause(ms);
}

} // namespace

FeedScript FeedScript::parse(QByteArrayView utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    FeedScript script;
    int line_number = 0;
    for (QByteArrayView rest = utf8; !rest.isEmpty();) {
        // Cutting at the newline byte before decoding works because UTF-8 has no 0x0A inside a
        // longer character.
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView raw = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        ++line_number;
        if (raw.endsWith('\r'))
            raw.chop(1);

        // A new decoder per line keeps an error in one line from carrying over to the next.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder.decode(raw);
        QString error;
        std::optional<FeedStep> step;
        // The trimmed view decides what kind of line this is, but parse_message() gets the
        // untrimmed line, so blanks around a message are sent with it.
        const QStringView content = QStringView(line).trimmed();
        // Tested first, so bytes that are not UTF-8 are a fault even inside a comment.
        if (decoder.hasError())
            error = QStringLiteral("not UTF-8 text");
        else if (content.isEmpty() || content.startsWith(u'#'))
            continue;
        else if (content.startsWith(u'@'))
            step = parse_directive(content, &error);
        else if (const auto bytes = parse_message(line, &error))
            step = FeedStep::message(*bytes);

        if (!step) {
            // The steps read so far are dropped, so a caller cannot play half a script; the
            // nonzero line number is what makes ok() false.
            script.steps_.clear();
            script.error_line_ = line_number;
            script.error_ = error;
            return script;
        }
        script.steps_ += *step;
    }
    return script;
}

QString FeedScript::message_line(QByteArrayView message)
{
    QString line;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const uchar byte = uchar(message[i]);
        // parse() would take a leading '#', '@' or blank for a comment, directive or indent,
        // and editors drop trailing blanks.
        const bool at_start = i == 0 && (byte == ' ' || byte == '#' || byte == '@');
        // A message of one space becomes \x20, while the space inside "a b" stays as it is.
        const bool at_end = i == message.size() - 1 && byte == ' ';
        if (byte == '\\')
            line += QStringLiteral("\\\\");
        else if (byte == '\r')
            line += QStringLiteral("\\r");
        else if (byte == '\n')
            line += QStringLiteral("\\n");
        else if (byte == '\t')
            line += QStringLiteral("\\t");
        else if (at_start || at_end || literal_chars()[byte].isNull())
            line += QString::asprintf("\\x%02X", byte);
        else
            line += literal_chars()[byte];
    }
    return line;
}

QString FeedScript::pause_line(int ms) { return QStringLiteral("@sleep %1").arg(ms); }
