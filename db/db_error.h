#pragma once
#include "text/error.h"

#include <QLoggingCategory>
#include <string>

namespace qvt {

// A failure reported by the database client library: its error number and text. what() is
// the message users see: "SQL Error: <text>", or "Cannot connect to SQL server" when the
// library gives no text.
class DbError : public Error {
public:
    DbError(unsigned code, const std::string &text);
    unsigned code() const { return code_; }

private:
    unsigned code_;
};

// Failures that say the server could not be reached or the connection was lost: refused,
// unknown host, gone away, lost, timed out, killed, shutting down, too many connections. Waiting
// cures them; every other failure (a missing table, a bad value, a duplicate key, a wrong
// password) stays what it is however long we wait.
bool is_connection_error(unsigned code);

// Failures that say the server answered and refused: the login (a wrong password, an unknown
// user or database), a right the account lacks, a table or column that is not there. Only a
// person cures them, so a monitor must hear of them rather than see the program wait.
bool is_refusal(unsigned code);

// A developer's trace of database failures the program absorbs by design (a statement whose
// failure changes nothing for its caller): the statement as written, the error number and the
// text. Off by default; QT_LOGGING_RULES="skyvex.db.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(absorbed_db_errors)

} // namespace qvt
