#pragma once
// Helpers every kind of test uses: no database, no window. text/cp1251.h comes with them, for the
// Windows-1251 bytes of the feed, the tables and the files the tests write and read.
#include "text/cp1251.h"

#include <QByteArray>
#include <QString>
#include <sys/resource.h>
#include <vector>

// The whole file, or "<missing>" when it cannot be read, so a missing file never equals
// expected content, not even an empty one.
QByteArray file_bytes(const QString &path);
// Writes a test's fixture file whole; a failure fails the test (QVERIFY).
void write_file(const QString &path, const QByteArray &content);

// How many file descriptors this process has open.
int open_descriptors();

// Every file descriptor the process may open taken, below a limit lowered for the while: what
// fails when the system refuses one more. The descriptors and the limit are given back at the end.
class DescriptorsTaken {
public:
    DescriptorsTaken();
    ~DescriptorsTaken() { give_back(); }
    DescriptorsTaken(const DescriptorsTaken &) = delete;
    DescriptorsTaken &operator=(const DescriptorsTaken &) = delete;

    void free_one(); // room for one more descriptor
    void give_back();

private:
    std::vector<int> fillers_;
    rlimit saved_{};
    bool held_ = false;
};

// A TCP port nothing listens on now, on any address.
quint16 free_port();
