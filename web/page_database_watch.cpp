/*
 * Tells the log of a database outage at its first failed read, keeping the failing flag and the
 * log callback under one mutex for the two reader threads.
 */
#include "web/page_database_watch.h"

#include "db/db_target.h"
#include "text/cp1251.h"

namespace qvt {

PageDatabaseWatch::PageDatabaseWatch(const DbSettings &settings) : target_(describe_target(settings)) {}

void PageDatabaseWatch::set_log(Log log)
{
    const std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

void PageDatabaseWatch::note(const DatabaseState &state)
{
    Log log;
    {
        const std::lock_guard lock(mutex_);
        const bool began = !state.ok && !failing_;
        failing_ = !state.ok;
        if (!began || !log_)
            return;
        // Copied under the lock and called after its release, so a slow log does not hold up the
        // other reader.
        log = log_;
    }
    const QByteArray reason = state.reason.isEmpty() ? QByteArray("no answer") : state.reason;
    log(ru("Страница статистики не может читать базу данных ") + target_ + ": " + to_cp1251(QString::fromUtf8(reason)) +
        ru("; чтение повторится при следующем обращении к странице"));
}

QByteArray PageDatabaseWatch::refusal(const DatabaseState &state)
{
    return !state.ok && is_refusal(state.code) ? state.reason : QByteArray();
}

} // namespace qvt
