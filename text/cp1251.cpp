#include "text/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

// Stateless converters are built once: a single-byte code page carries nothing across calls.
QString from_cp1251(QByteArrayView bytes)
{
    static QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray to_cp1251(QStringView text)
{
    static QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}
