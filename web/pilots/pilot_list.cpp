#include "web/pilots/pilot_list.h"

#include "text/cp1251.h"

#include <algorithm>
#include <numeric>

namespace qvt {

PilotList::PilotList(DbSettings settings, PageClock clock) : queries_(std::move(settings), std::move(clock))
{
    queries_.bind_thread(reads_.thread());
}

PilotList::~PilotList()
{
    // A statement stuck on a frozen server would hold the thread's end for its whole timeout.
    queries_.abort();
}

PilotList::PeriodList PilotList::read_period(StatsPeriod period)
{
    PeriodList list;
    list.rows = queries_.totals(period);
    list.generation = ++period_reads_;
    list.names.reserve(list.rows.size());
    for (const PilotRow &row : list.rows)
        list.names.append(from_cp1251(row.name).toCaseFolded());
    const QList<PilotRow> &rows = list.rows;
    // Ties go by name, so that pages of the same list never repeat or skip a pilot.
    const auto by_name = [&](qsizetype a, qsizetype b) { return rows[a].name < rows[b].name; };
    QList<qsizetype> by_name_order(rows.size());
    std::iota(by_name_order.begin(), by_name_order.end(), qsizetype(0));
    std::sort(by_name_order.begin(), by_name_order.end(), by_name);
    list.orders.resize(order_count);
    for (const PilotSort sort : {PilotSort::Time, PilotSort::Flights, PilotSort::Last, PilotSort::Name}) {
        for (const bool ascending : {false, true}) {
            QList<qsizetype> order = by_name_order;
            if (sort == PilotSort::Name) {
                if (!ascending)
                    std::reverse(order.begin(), order.end());
            } else {
                // Stable over the order by name: equal keys stay by name, either way.
                std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                    const PilotRow &x = rows[a], &y = rows[b];
                    if (sort == PilotSort::Last) // ISO: sorts as text
                        return ascending ? x.last_seen < y.last_seen : y.last_seen < x.last_seen;
                    const std::int64_t kx = sort == PilotSort::Time ? x.seconds : x.flights;
                    const std::int64_t ky = sort == PilotSort::Time ? y.seconds : y.flights;
                    return ascending ? kx < ky : ky < kx;
                });
            }
            list.orders[order_index(sort, ascending)] = std::move(order);
        }
    }
    return list;
}

template <typename T> KeptFigure<T> &PilotList::slot(std::map<QByteArray, KeptFigure<T>> &kept, const QByteArray &key)
{
    if (kept.size() >= max_kept && !kept.contains(key))
        std::erase_if(kept, [this](const auto &entry) { return reads_.idle(entry.second); });
    return kept[key];
}

KeptFigure<PilotListPage> &PilotList::top_page(const PilotListAsk &ask)
{
    const QByteArray key = QByteArray::number(int(ask.sort)) + ' ' + QByteArray::number(ask.ascending) + ' ' +
                           QByteArray::number(ask.limit) + ' ' + QByteArray::number(ask.offset);
    return slot(pages_, key);
}

PilotListPage PilotList::ask(const PilotListAsk &ask)
{
    // All time is read a page at a time along pilot_totals' keys until the whole list, which a
    // search needs, is kept: then a page far down the list costs no statement either.
    if (ask.period == StatsPeriod::All && ask.search.isEmpty() && !reads_.has(periods_[int(StatsPeriod::All)]))
        return reads_.fresh(top_page(ask), kept_ms,
                            [this, ask] { return queries_.top(ask.sort, ask.ascending, ask.limit, ask.offset); });
    const PeriodList kept =
        reads_.fresh(periods_[int(ask.period)], kept_ms, [this, period = ask.period] { return read_period(period); });
    const QList<qsizetype> &order = kept.orders[order_index(ask.sort, ask.ascending)];
    const qsizetype from = std::max(ask.offset, 0);
    const qsizetype to = from + std::max(ask.limit, 0);
    PilotListPage page;
    if (ask.search.isEmpty()) {
        page.matched = order.size();
        for (qsizetype i = from; i < std::min(to, order.size()); ++i)
            page.rows.append(kept.rows[order[i]]);
        return page;
    }
    const QString needle = ask.search.toCaseFolded();
    if (searches_.size() >= max_kept)
        searches_.clear();
    Found &found = searches_[QByteArray::number(int(ask.period) * order_count + order_index(ask.sort, ask.ascending)) +
                             ' ' + needle.toUtf8()];
    if (found.generation != kept.generation) {
        found.generation = kept.generation;
        found.rows.clear();
        for (const qsizetype i : order)
            if (kept.names[i].contains(needle))
                found.rows.append(i);
    }
    page.matched = found.rows.size();
    for (qsizetype i = from; i < std::min(to, found.rows.size()); ++i)
        page.rows.append(kept.rows[found.rows[i]]);
    return page;
}

std::optional<QByteArray> PilotList::stored_key(QByteArray name)
{
    // The table's collation pads with spaces: "Ace" and "Ace  " are one pilot to it.
    while (name.endsWith(' '))
        name.chop(1);
    if (name.size() > stored_name_bytes)
        return std::nullopt;
    return name;
}

FlightsPage PilotList::read_flights(const QByteArray &name, int page)
{
    auto &ends = page_ends_[name];
    const auto known = ends.lower_bound(page); // the first known end at or past the page
    std::optional<FlightKey> after;
    int from = 1; // the page the read starts at
    if (known != ends.begin()) {
        const auto before = std::prev(known);
        after = before->second;
        from = before->first + 1;
    }
    FlightsPage read = queries_.flights(name, after, std::int64_t(page - from) * PilotQueries::flights_per_page);
    if (read.last)
        ends[page] = *read.last;
    return read;
}

std::optional<PilotDetail> PilotList::pilot(const QByteArray &name, int page)
{
    const std::optional<QByteArray> key = stored_key(name);
    if (!key)
        return std::nullopt;
    const std::optional<PilotSummary> summary = reads_.fresh(slot(pilots_, *key), kept_ms, [this, key = *key] {
        if (page_ends_.size() >= max_kept)
            page_ends_.clear();
        page_ends_.erase(key); // pages may have moved since: new flights come first
        return queries_.summary(key);
    });
    if (!summary)
        return std::nullopt;
    PilotDetail detail;
    detail.totals = summary->totals;
    detail.aircraft = summary->aircraft;
    detail.extras = summary->extras;
    detail.pages = summary->pages;
    detail.page = std::clamp(page, 1, summary->pages); // past the last: the last
    const FlightsPage flights = reads_.fresh(slot(flights_, QByteArray::number(detail.page) + ' ' + *key), kept_ms,
                                             [this, key = *key, at = detail.page] { return read_flights(key, at); });
    detail.flights = flights.flights;
    return detail;
}

void PilotList::warm_up(std::function<void()> done)
{
    const PilotListAsk ask; // what / shows first
    reads_.warm(top_page(ask), [this, ask] { return queries_.top(ask.sort, ask.ascending, ask.limit, ask.offset); });
    // The other periods the page offers, and all time for a search: each sums a span of history
    // or reads every pilot, and is sorted in every order, too long for a visitor's first wait on
    // a large table.
    for (const StatsPeriod period : {StatsPeriod::Today, StatsPeriod::Week, StatsPeriod::Month, StatsPeriod::All})
        reads_.warm(periods_[int(period)], [this, period] { return read_period(period); });
    reads_.after(std::move(done));
}

} // namespace qvt
