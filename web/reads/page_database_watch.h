#pragma once
// Whether the page's reads of the database fail, told to the event log once per outage: the
// first failed read writes its reason and where, and the reads that fail after it with the same
// error number say nothing for ten minutes (RetryReport's rule, as the program's own retries). Not
// "until a good read": an account refused some tables but not others fails and succeeds in
// turn, read after read, and would write a line each time. The page has three readers, each on
// a thread of its own, on one account and one server: they share one watch, so an outage is
// one line, not one per reader.
#include "db/connection.h"
#include "station/retry_report.h"
#include "web/page/live_figures.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>

namespace qvt {

class PageDatabaseWatch {
public:
    using Log = std::function<void(const QString &line)>; // from a reads' thread

    explicit PageDatabaseWatch(const DbSettings &settings);

    void set_log(Log log);
    // After each read of either reader, with its state: on that reader's thread.
    void note(const DatabaseState &state);

    // Why the page cannot read (UTF-8), when its reads are refused rather than unanswered;
    // empty otherwise.
    static QString refusal(const DatabaseState &state);

private:
    QString target_; // where the page reads, for the line
    std::mutex mutex_;
    Log log_;
    RetryReport report_;
};

} // namespace qvt
