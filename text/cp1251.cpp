#include "text/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qvt {

// Stateless converters are built once per thread: a single-byte code page carries nothing
// across calls, but a converter is not safe to share between threads (the statistics page
// decodes on its own).
QString from_cp1251(QByteArrayView bytes)
{
    thread_local QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray to_cp1251(QStringView text)
{
    thread_local QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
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
