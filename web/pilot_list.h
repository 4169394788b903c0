#pragma once
// The leaderboard: each period's totals read once a minute, then sorted, searched and cut in
// memory for every visitor. The search never reaches a statement: it is matched here, on the
// names as the page shows them.
#include "web/pilot_queries.h"

#include <QElapsedTimer>
#include <array>

class PilotList {
public:
    static constexpr qint64 kept_ms = 60000;

    explicit PilotList(DbSettings settings);

    // Throws DbError when the database fails and nothing fresh is kept.
    PilotListPage ask(const PilotListAsk &ask);
    // The same database, for the page of one pilot (not kept: each is asked rarely).
    std::optional<PilotDetail> pilot(const QByteArray &name, int page) { return queries_.pilot(name, page); }

private:
    struct Kept {
        QList<PilotRow> rows;
        QList<QString> names; // rows' names as shown, for search and sorting
        QElapsedTimer age;    // invalid: nothing kept
    };
    const Kept &fresh(PilotPeriod period);

    PilotQueries queries_;
    std::array<Kept, 4> kept_; // by period
};
