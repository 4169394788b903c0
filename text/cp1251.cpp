#include "text/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <iterator>

namespace qvt {

namespace {

// Qt's converter (ICU) costs more per call than a log line's whole text: a join's line decodes
// its fields and encodes the line again. So the code page is a table, read once from Qt's own
// converter so that both agree on every byte; a text holding a character outside the code page
// goes to Qt's converter whole, which alone knows what ICU drops or replaces.
class Cp1251Table {
public:
    Cp1251Table()
    {
        QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
        for (int byte = 0; byte < 256; ++byte) {
            const char one = char(byte);
            const QString text = decoder.decode(QByteArrayView(&one, 1));
            text_[byte] = text.size() == 1 ? text[0].unicode() : u'\uFFFD';
            if (byte >= 0x80 && text.size() == 1 && text_[byte] < std::size(byte_))
                byte_[text_[byte]] = (unsigned char)byte;
        }
    }

    char16_t text(unsigned char byte) const { return text_[byte]; }
    // 0 when the character is not in the code page (the byte 0 is U+0000, below 0x80).
    unsigned char byte(char16_t c) const { return c < 0x80 ? (unsigned char)c : c < std::size(byte_) ? byte_[c] : 0; }

private:
    char16_t text_[256] = {};
    unsigned char byte_[0x2123] = {}; // the code page's last character is U+2122
};

const Cp1251Table &table()
{
    static const Cp1251Table one;
    return one;
}

// Stateless converters are built once per thread: a single-byte code page carries nothing
// across calls, but a converter is not safe to share between threads (the statistics page
// decodes on its own).
QByteArray qt_to_cp1251(QStringView text)
{
    thread_local QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

} // namespace

QString from_cp1251(QByteArrayView bytes)
{
    const Cp1251Table &code_page = table();
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes)
        *out++ = code_page.text((unsigned char)byte);
    return text;
}

QByteArray to_cp1251(QStringView text)
{
    const Cp1251Table &code_page = table();
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar ch : text) {
        const unsigned char byte = code_page.byte(ch.unicode());
        if (byte == 0 && ch.unicode() != 0)
            return qt_to_cp1251(text);
        *out++ = char(byte);
    }
    return bytes;
}

Cp1251Text to_cp1251_marked(QStringView text)
{
    Cp1251Text out{to_cp1251(text)};
    if (from_cp1251(out.bytes) == text)
        return out;
    out.bytes.clear();
    out.lost = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A pair of surrogates is a character beyond the 16-bit plane, which the code page has not.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.bytes.append('?');
            ++i;
            continue;
        }
        const QStringView one = text.sliced(i, 1);
        const QByteArray byte = to_cp1251(one);
        out.bytes.append(from_cp1251(byte) == one ? byte : QByteArray("?"));
    }
    return out;
}

} // namespace qvt
