/*
 * Answers from a set of names that is emptied on reaching 4096, before inserting.
 */
#include "feed/long_names.h"

namespace qvt {

bool LongNames::first_time(const QByteArray &stored)
{
    if (said_.contains(stored))
        return false;
    if (said_.size() >= remembered)
        said_.clear();
    said_.insert(stored);
    return true;
}

} // namespace qvt
