#pragma once
// Whether the page's reads of the database fail, told to the event log once per outage: the
// first failed read after a good one (or after the start) writes its reason and where, the
// reads that fail after it say nothing, and the next good read ends the outage. The page has
// two readers, each on a thread of its own, on one account and one server: they share one
// watch, so an outage is one line, not one per reader.
#include "db/connection.h"
#include "web/live_figures.h"

#include <QByteArray>
#include <functional>
#include <mutex>

namespace qvt {

class PageDatabaseWatch {
public:
    using Log = std::function<void(const QByteArray &line)>; // Windows-1251, from a reads' thread

    explicit PageDatabaseWatch(const DbSettings &settings);

    void set_log(Log log);
    // After each read of either reader, with its state: on that reader's thread.
    void note(const DatabaseState &state);

    // Why the page cannot read (UTF-8), when its reads are refused rather than unanswered;
    // empty otherwise.
    static QByteArray refusal(const DatabaseState &state);

private:
    QByteArray target_; // where the page reads, for the line
    std::mutex mutex_;
    Log log_;
    bool failing_ = false;
};

} // namespace qvt
