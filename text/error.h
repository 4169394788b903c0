#pragma once
// The one way the program's code says a call failed: it throws an Error, or a kind of one for a
// caller that answers that kind differently (the database away, a file refused, a port taken).
// The message says what failed, where (file, key, address and port, user and host) and why,
// in UTF-8; it is shown to a person as it is, so it never holds a secret.
#include <QString>
#include <stdexcept>
#include <string>

namespace qvt {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const char *message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace qvt
