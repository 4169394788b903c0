#pragma once
// Helpers every kind of test uses: no database, no window. text/cp1251.h comes with them, for the
// Windows-1251 bytes of the feed, the tables and the files the tests write and read.
#include "text/cp1251.h"

#include <QByteArray>
#include <QString>

// The whole file, or "<missing>" when it cannot be read, so a missing file never equals
// expected content, not even an empty one.
QByteArray file_bytes(const QString &path);
// Writes a test's fixture file whole; a failure fails the test (QVERIFY).
void write_file(const QString &path, const QByteArray &content);

// How many file descriptors this process has open.
int open_descriptors();

// A TCP port nothing listens on now, on any address.
quint16 free_port();
