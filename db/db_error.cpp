#include "db/db_error.h"

namespace {
std::string user_message(const std::string &text)
{
    return text.empty() ? std::string("Cannot connect to SQL server") : "SQL Error: " + text;
}
} // namespace

DbError::DbError(unsigned code, const std::string &text)
    : std::runtime_error(user_message(text)), code_(code)
{
}
