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

} // namespace qvt
