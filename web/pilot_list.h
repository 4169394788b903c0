#pragma once
// The leaderboard. The all-time list without a search is read a page at a time along
// pilot_totals' keys and each page kept for a minute; the other periods, and any search, read
// the period's totals once a minute and sort, search and cut them in memory. The search never
// reaches a statement: it is matched here, on the names as the page shows them. Ties, and the
// order by name, go by the name's bytes either way.
#include "web/pilot_queries.h"

#include <QElapsedTimer>
#include <QHash>
#include <array>

class PilotList {
public:
    static constexpr qint64 kept_ms = 60000;
    static constexpr qint64 retry_ms = 5000; // a list kept while the database is away

    explicit PilotList(DbSettings settings, PageClock clock = {});

    // The last list read while the database is away; throws DbError when none was ever read.
    PilotListPage ask(const PilotListAsk &ask);
    // The same database, for the page of one pilot (not kept: each is asked rarely).
    std::optional<PilotDetail> pilot(const QByteArray &name, int page) { return queries_.pilot(name, page); }

private:
    struct Kept {
        QList<PilotRow> rows;
        QList<QString> names; // rows' names as shown, for search and sorting
        QElapsedTimer age;    // invalid: nothing kept
        qint64 for_ms = kept_ms;
    };
    const Kept &fresh(StatsPeriod period);

    struct KeptPage {
        PilotListPage page;
        QElapsedTimer age;
        qint64 for_ms = kept_ms;
    };
    static void keep_after_failure(QElapsedTimer &age, qint64 &for_ms);
    // Pages of the all-time list asked lately, by sort, order, limit and offset.
    static constexpr qsizetype max_pages = 64;

    PilotQueries queries_;
    std::array<Kept, 4> kept_; // by period
    QHash<QString, KeptPage> pages_;
};
