#pragma once
#include <stdexcept>
#include <string>

// A failure reported by the database client library: its error number and text. what() is
// the message users see: "SQL Error: <text>", or "Cannot connect to SQL server" when the
// library gives no text.
class DbError : public std::runtime_error {
public:
    DbError(unsigned code, const std::string &text);
    unsigned code() const { return code_; }

private:
    unsigned code_;
};
