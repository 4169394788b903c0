#include "web/reads/page_database_watch.h"

#include "db/db_target.h"
#include "text/cp1251.h"

namespace qvt {

using namespace Qt::StringLiterals;

PageDatabaseWatch::PageDatabaseWatch(const DbSettings &settings) : target_(describe_target(settings)) {}

void PageDatabaseWatch::set_log(Log log)
{
    const std::lock_guard lock(mutex_);
    log_ = std::move(log);
}

void PageDatabaseWatch::note(const DatabaseState &state)
{
    // A server that does not answer is the program's outage too, which the mirror's own line
    // tells; what the page alone meets (a refused login, a table it may not read) is said here.
    if (state.ok || state.code == 0 || is_connection_error(state.code))
        return;
    const QString reason = state.reason.isEmpty() ? u"no answer"_s : state.reason;
    Log log;
    {
        const std::lock_guard lock(mutex_);
        // By its error number: the same refusal of another table is the same outage.
        if (!report_.should_log(QByteArray::number(state.code), RetryReport::Clock::now()) || !log_)
            return;
        log = log_;
    }
    log(u"Страница статистики не может читать базу данных "_s + target_ + u": "_s + reason +
        u"; чтение повторится при следующем обращении к странице"_s);
}

QString PageDatabaseWatch::refusal(const DatabaseState &state)
{
    return !state.ok && is_refusal(state.code) ? state.reason : QString();
}

} // namespace qvt
