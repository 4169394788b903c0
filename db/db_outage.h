#pragma once
// The database cannot be reached: the event that met it is not done, and waits.
#include "db/db_error.h"
#include "text/error.h"

namespace qvt {

class DbOutage : public Error {
public:
    explicit DbOutage(const DbError &cause) : Error(cause.what()), code(cause.code()) {}
    unsigned code;
};

} // namespace qvt
