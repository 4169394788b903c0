#include "web/reads/kept_reads.h"

namespace qvt {

bool KeptReads::resting() const { return !database_.ok && failed_.isValid() && !failed_.hasExpired(retry_ms); }

bool KeptReads::started()
{
    const QMutexLocker lock(&mutex_);
    --queued_;
    return resting();
}

void KeptReads::set_listener(std::function<void()> listener)
{
    const QMutexLocker lock(&mutex_);
    listener_ = std::move(listener);
}

void KeptReads::note(const DbError *failure)
{
    const bool ok = !failure;
    // While the database answers, `since` follows its last answer; once it fails, it stays
    // there: the page says since when the figures are old.
    if (ok || database_.since.isNull())
        database_.since = QDateTime::currentDateTimeUtc();
    if (!ok)
        failed_.start();
    database_.ok = ok;
    database_.code = ok ? 0 : failure->code();
    database_.reason = ok ? QString() : failure->message();
}

DatabaseState KeptReads::database() const
{
    const QMutexLocker lock(&mutex_);
    return database_;
}

} // namespace qvt
