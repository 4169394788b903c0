#pragma once
// A statement failed inside a transaction of several events: the transaction is given up and
// its events are written again one at a time, where such failures are absorbed as usual.
#include "text/error.h"

namespace qvt {

class GroupFailed : public Error {
public:
    using Error::Error;
};

} // namespace qvt
