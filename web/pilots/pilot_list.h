#pragma once
// The leaderboard and the pilots' pages. The all-time list without a search is read a page at
// a time along pilot_totals' keys and each page kept for a minute; the other periods, and any
// search, read the period's totals once a minute and sort, search and cut them in memory. The
// search never reaches a statement: it is matched here, on the names as the page shows them.
// Ties, and the order by name, go by the name's bytes either way. A period's list is sorted in
// every order once per read, on the reads' thread: an answer walks a sorted list, and the page's
// thread never sorts a hundred thousand pilots for a visitor.
//
// Every read runs on a thread of its own (KeptReads, web/reads/kept_reads.h), on this list's own
// connection: an answer takes what is kept and never waits on a statement. A list or a
// pilot's page never read yet throws ReadPending while it is read (the page's server answers
// once it is), and fails at once after a failed read, until KeptReads::retry_ms have passed.
// A pilot's page is kept for a minute like the lists, as two figures: what every page of his
// shows (totals, aircraft, the count of pages), keyed by his name as the table compares it,
// and each page of flights, keyed by that name and the page once clamped to the pages he has,
// so that neither a name's trailing spaces nor a page number past his last makes a new read.
// The flights are paged along the `flights` key from where the page before ended.
#include "web/pilots/pilot_queries.h"
#include "web/reads/kept_reads.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qvt {

class PilotList {
public:
    static constexpr qint64 kept_ms = 60000;
    // history.name is VARCHAR(32) in Windows-1251: a longer name is no pilot's.
    static constexpr qsizetype stored_name_bytes = 32;

    explicit PilotList(DbSettings settings, PageClock clock = {});
    ~PilotList();

    // Throws DbError when the list was never read.
    PilotListPage ask(const PilotListAsk &ask);
    // Nothing when the pilot has no flight at all; a page past his last is his last. Throws
    // ReadPending or DbError as KeptReads::fresh.
    std::optional<PilotDetail> pilot(const QByteArray &name, int page);
    // The name as the table compares it (trailing spaces do not count); nothing when no stored
    // name can equal it.
    static std::optional<QByteArray> stored_key(QByteArray name);
    void set_listener(std::function<void()> listener) { reads_.set_listener(std::move(listener)); }
    // Asks for the first page of the all-time list the page shows; `done` runs on the reads'
    // thread once it is read.
    void warm_up(std::function<void()> done);

    DatabaseState database() const { return reads_.database(); }

private:
    struct PeriodList {
        QList<PilotRow> rows;
        QList<QString> names; // rows' names as shown, case-folded, for search
        // The rows in each order a visitor may ask, by order_index: sorted once on the reads'
        // thread, so that an answer only walks the list.
        QList<QList<qsizetype>> orders;
        quint64 generation = 0; // which read of the list this is
    };
    // A search's matches in one order of one read of a period's list, kept on the page's thread
    // so that its next pages and the same search again walk only what matched.
    struct Found {
        quint64 generation = 0;
        QList<qsizetype> rows;
    };
    static int order_index(PilotSort sort, bool ascending) { return int(sort) * 2 + (ascending ? 1 : 0); }
    static constexpr int order_count = 8;
    PeriodList read_period(StatsPeriod period);
    // The kept figure under `key` in `kept`, made when missing; at most `most` are kept, and
    // when full the idle ones go (a crawler walking every page keeps memory bounded).
    template <typename T> KeptFigure<T> &slot(std::map<QByteArray, KeptFigure<T>> &kept, const QByteArray &key);
    KeptFigure<PilotListPage> &top_page(const PilotListAsk &ask);
    // On the reads' thread: a page of flights from the nearest page before it whose end is known.
    FlightsPage read_flights(const QByteArray &name, int page);

    // Pages of the all-time list and of pilots asked lately.
    static constexpr size_t max_kept = 64;

    PilotQueries queries_; // used on reads_' thread only
    KeptFigure<PeriodList> periods_[stats_period_count];
    quint64 period_reads_ = 0;                              // reads' thread only
    std::map<QByteArray, Found> searches_;                  // page's thread only; by period, order and search
    std::map<QByteArray, KeptFigure<PilotListPage>> pages_; // by sort, order, limit, offset
    std::map<QByteArray, KeptFigure<std::optional<PilotSummary>>> pilots_; // by name
    std::map<QByteArray, KeptFigure<FlightsPage>> flights_;                // by page and name
    // Where each page of a pilot's flights read lately ended, by name and page; used on the
    // reads' thread only, forgotten with his summary's next read.
    std::map<QByteArray, std::map<int, FlightKey>> page_ends_;
    KeptReads reads_; // last: its thread ends before anything it reads into goes
};

} // namespace qvt
