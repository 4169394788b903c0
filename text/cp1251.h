#pragma once
// Feed text, SQL values, main.ini's values and the log file are Windows-1251 bytes from end to
// end; these are the only doors between those bytes and Qt's Unicode strings.
#include <QByteArray>
#include <QString>

namespace qvt {

QString from_cp1251(QByteArrayView bytes);
QByteArray to_cp1251(QStringView text);

// Text in Windows-1251 where the text may hold characters the code page has not (a file saved
// as UTF-8): each of them becomes '?', and `lost` says whether one did. to_cp1251 alone would
// write a control byte (SUB) for each, which no reader would see.
struct Cp1251Text {
    QByteArray bytes;
    bool lost = false;
};
Cp1251Text to_cp1251_marked(QStringView text);

} // namespace qvt
