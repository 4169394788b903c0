/*
 * Sorts database error numbers into two groups that share no number, lost connections and
 * refusals, and builds the text a DbError shows; a number in neither group, such as a duplicate
 * key, gets false from both tests.
 */
#include "db/db_error.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace qvt {

namespace {
std::string user_message(const std::string &text)
{
    return text.empty() ? std::string("Cannot connect to SQL server") : "SQL Error: " + text;
}
} // namespace

DbError::DbError(unsigned code, const std::string &text) : Error(user_message(text)), code_(code) {}

Q_LOGGING_CATEGORY(absorbed_db_errors, "skyvex.db", QtInfoMsg)

bool is_connection_error(unsigned code)
{
    // The CR_ numbers are raised by the client library itself and the ER_ ones are sent by the
    // server; both arrive in the same code.
    switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case ER_CON_COUNT_ERROR: return true;
    default: return false;
    }
}

bool is_refusal(unsigned code)
{
    switch (code) {
    case ER_ACCESS_DENIED_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
    case ER_BAD_DB_ERROR:
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
    case ER_NO_SUCH_TABLE:
    case ER_BAD_FIELD_ERROR: return true;
    default: return false;
    }
}

} // namespace qvt
