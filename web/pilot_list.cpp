#include "web/pilot_list.h"

#include "text/cp1251.h"

#include <algorithm>
#include <numeric>

PilotList::PilotList(DbSettings settings, PageClock clock) : queries_(std::move(settings), std::move(clock)) {}

void PilotList::keep_after_failure(QElapsedTimer &age, qint64 &for_ms)
{
    // The database is away: the last list is shown as it was, and asked again only now and
    // then, so that visitors do not each wait for a connection that fails.
    for_ms = retry_ms;
    age.start();
}

const PilotList::Kept &PilotList::fresh(StatsPeriod period)
{
    Kept &kept = kept_[size_t(period)];
    if (!kept.age.isValid() || kept.age.hasExpired(kept.for_ms)) {
        QList<PilotRow> rows;
        try {
            rows = queries_.totals(period);
        } catch (const DbError &) {
            if (!kept.age.isValid())
                throw;
            keep_after_failure(kept.age, kept.for_ms);
            return kept;
        }
        kept.for_ms = kept_ms;
        kept.names.clear();
        kept.names.reserve(rows.size());
        for (const PilotRow &row : rows)
            kept.names.append(from_cp1251(row.name));
        kept.rows = std::move(rows);
        kept.age.start();
    }
    return kept;
}

PilotListPage PilotList::ask(const PilotListAsk &ask)
{
    if (ask.period == StatsPeriod::all && ask.search.isEmpty()) {
        const QString key =
            QStringLiteral("%1 %2 %3 %4").arg(int(ask.sort)).arg(ask.ascending).arg(ask.limit).arg(ask.offset);
        if (!pages_.contains(key) && pages_.size() >= max_pages)
            pages_.clear(); // a crawler walking every page: the memory stays bounded
        KeptPage &kept = pages_[key];
        if (!kept.age.isValid() || kept.age.hasExpired(kept.for_ms)) {
            try {
                kept.page = queries_.top(ask.sort, ask.ascending, ask.limit, ask.offset);
                kept.for_ms = kept_ms;
                kept.age.start();
            } catch (const DbError &) {
                if (!kept.age.isValid()) {
                    pages_.remove(key);
                    throw;
                }
                keep_after_failure(kept.age, kept.for_ms);
            }
        }
        return kept.page;
    }
    const Kept &kept = fresh(ask.period);
    QList<qsizetype> order;
    order.reserve(kept.rows.size());
    for (qsizetype i = 0; i < kept.rows.size(); ++i)
        if (ask.search.isEmpty() || kept.names[i].contains(ask.search, Qt::CaseInsensitive))
            order.append(i);
    // Ties go by name, so that pages of the same list never repeat or skip a pilot.
    const auto by_name = [&](qsizetype a, qsizetype b) { return kept.rows[a].name < kept.rows[b].name; };
    const auto key = [&](qsizetype i) -> std::int64_t {
        const PilotRow &row = kept.rows[i];
        switch (ask.sort) {
        case PilotSort::time: return row.seconds;
        case PilotSort::flights: return row.flights;
        case PilotSort::last:
        case PilotSort::name: break;
        }
        return 0;
    };
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (ask.sort == PilotSort::name)
            return ask.ascending ? by_name(a, b) : by_name(b, a);
        if (ask.sort == PilotSort::last) {
            const QByteArray &x = kept.rows[a].last_seen, &y = kept.rows[b].last_seen; // ISO: sorts as text
            if (x != y)
                return ask.ascending ? x < y : y < x;
        } else if (key(a) != key(b)) {
            return ask.ascending ? key(a) < key(b) : key(b) < key(a);
        }
        return by_name(a, b);
    });
    PilotListPage page;
    page.matched = order.size();
    const qsizetype from = std::min<qsizetype>(ask.offset, order.size());
    const qsizetype to = std::min<qsizetype>(from + std::max(ask.limit, 0), order.size());
    for (qsizetype i = from; i < to; ++i)
        page.rows.append(kept.rows[order[i]]);
    return page;
}
