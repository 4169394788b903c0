#pragma once
// Feed text, SQL values, main.ini and the log file are Windows-1251 bytes from end to end;
// these are the only two doors between those bytes and Qt's Unicode strings.
#include <QByteArray>
#include <QString>

namespace qvt {

QString from_cp1251(QByteArrayView bytes);
QByteArray to_cp1251(QStringView text);

// Our own Russian texts are written in UTF-8 in the sources; the program speaks cp1251.
inline QByteArray ru(const char *utf8) { return to_cp1251(QString::fromUtf8(utf8)); }
// The same texts where Qt's strings are wanted (widgets, the web page).
inline QString u(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace qvt
