#pragma once
// Helpers every kind of test uses: no database, no window.
#include <QByteArray>
#include <QString>

// A Russian text written in UTF-8 in the test's source, as a QString.
inline QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The whole file, or "<missing>" when it cannot be read, so a missing file never equals
// expected content, not even an empty one.
QByteArray file_bytes(const QString &path);

// How many file descriptors this process has open.
int open_descriptors();
