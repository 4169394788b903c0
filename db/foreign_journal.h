#pragma once
// A record carried over from an earlier run belongs to another database server than the one
// this session reached.
#include "text/error.h"

namespace qvt {

class ForeignJournal : public Error {
public:
    using Error::Error;
};

} // namespace qvt
