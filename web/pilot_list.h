#pragma once
// The leaderboard and the pilots' pages. The all-time list without a search is read a page at
// a time along pilot_totals' keys and each page kept for a minute; the other periods, and any
// search, read the period's totals once a minute and sort, search and cut them in memory. The
// search never reaches a statement: it is matched here, on the names as the page shows them.
// Ties, and the order by name, go by the name's bytes either way.
//
// Every read runs on a thread of its own (KeptReads, web/kept_reads.h), on this list's own
// connection: an answer takes what is kept and never waits on a statement, but for a list or
// a pilot's page never read yet. Those are waited for while the database answers, at most
// KeptReads::first_wait_ms (a pilot's page is asked rarely and cannot be shown without its
// read), and not at all once a read has failed, until KeptReads::retry_ms have passed: with
// the database away, the page's other answers are never held behind a connection timeout.
// A pilot's page, once read, is kept for a minute like the lists.
#include "web/kept_reads.h"
#include "web/pilot_queries.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qvt {

class PilotList {
public:
    static constexpr qint64 kept_ms = 60000;

    explicit PilotList(DbSettings settings, PageClock clock = {});
    ~PilotList();

    // Throws DbError when the list was never read.
    PilotListPage ask(const PilotListAsk &ask);
    // Nothing when the pilot has no flight at all; throws DbError when it could not be read.
    std::optional<PilotDetail> pilot(const QByteArray &name, int page);
    // Asks for the first page of the all-time list the page shows; `done` runs on the reads'
    // thread once it is read.
    void warm_up(std::function<void()> done);

    DatabaseState database() const { return reads_.database(); }

private:
    struct PeriodList {
        QList<PilotRow> rows;
        QList<QString> names; // rows' names as shown, for search and sorting
    };
    PeriodList read_period(StatsPeriod period);
    // The kept figure under `key` in `kept`, made when missing; at most `most` are kept, and
    // when full the idle ones go (a crawler walking every page keeps memory bounded).
    template <typename T> KeptFigure<T> &slot(std::map<QByteArray, KeptFigure<T>> &kept, const QByteArray &key);
    KeptFigure<PilotListPage> &top_page(const PilotListAsk &ask);

    // Pages of the all-time list and of pilots asked lately.
    static constexpr size_t max_kept = 64;

    PilotQueries queries_; // used on reads_' thread only
    KeptFigure<PeriodList> periods_[stats_period_count];
    std::map<QByteArray, KeptFigure<PilotListPage>> pages_;               // by sort, order, limit, offset
    std::map<QByteArray, KeptFigure<std::optional<PilotDetail>>> pilots_; // by name and page
    KeptReads reads_; // last: its thread ends before anything it reads into goes
};

} // namespace qvt
