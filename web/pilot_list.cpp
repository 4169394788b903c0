#include "web/pilot_list.h"

#include "text/cp1251.h"

#include <algorithm>

namespace qvt {

PilotList::PilotList(DbSettings settings, PageClock clock) : queries_(std::move(settings), std::move(clock)) {}

PilotList::~PilotList()
{
    // A statement stuck on a frozen server would hold the thread's end for its whole timeout.
    queries_.abort();
}

// names[i] belongs to rows[i], and ask() indexes both with one number, so neither may be reordered
// alone. Converting once here spares each search the work.
PilotList::PeriodList PilotList::read_period(StatsPeriod period)
{
    PeriodList list;
    list.rows = queries_.totals(period);
    list.names.reserve(list.rows.size());
    for (const PilotRow &row : list.rows)
        list.names.append(from_cp1251(row.name));
    return list;
}

template <typename T> KeptFigure<T> &PilotList::slot(std::map<QByteArray, KeptFigure<T>> &kept, const QByteArray &key)
{
    // A key already kept evicts nothing. Entries that are not idle stay even when the map is full,
    // so it can grow past max_kept. References to the remaining entries stay valid, as std::map
    // does not move its nodes.
    if (kept.size() >= max_kept && !kept.contains(key))
        std::erase_if(kept, [this](const auto &entry) { return reads_.idle(entry.second); });
    return kept[key];
}

KeptFigure<PilotListPage> &PilotList::top_page(const PilotListAsk &ask)
{
    // The spaces keep keys apart: limit 5 with offset 10 and limit 51 with offset 0 would
    // otherwise both end in 510.
    const QByteArray key = QByteArray::number(int(ask.sort)) + ' ' + QByteArray::number(ask.ascending) + ' ' +
                           QByteArray::number(ask.limit) + ' ' + QByteArray::number(ask.offset);
    return slot(pages_, key);
}

PilotListPage PilotList::ask(const PilotListAsk &ask)
{
    if (ask.period == StatsPeriod::All && ask.search.isEmpty())
        return reads_.fresh(top_page(ask), kept_ms,
                            [this, ask] { return queries_.top(ask.sort, ask.ascending, ask.limit, ask.offset); });
    const PeriodList kept =
        reads_.fresh(periods_[int(ask.period)], kept_ms, [this, period = ask.period] { return read_period(period); });
    // Indexes are sorted instead of rows, so only the rows of the page asked for are copied out.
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
        case PilotSort::Time: return row.seconds;
        case PilotSort::Flights: return row.flights;
        case PilotSort::Last:
        case PilotSort::Name: break;
        }
        return 0;
    };
    // Descending order swaps the arguments and does not negate the result: equal elements must
    // compare false both ways for std::sort. Ties on a figure go by ascending name in either
    // direction.
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (ask.sort == PilotSort::Name)
            return ask.ascending ? by_name(a, b) : by_name(b, a);
        if (ask.sort == PilotSort::Last) {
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
    // Both ends are held to the list: with 45 matches and limit 20, offset 40 gives five rows and
    // offset 60 none. The offset must not be negative, as only its upper end is limited here.
    const qsizetype from = std::min<qsizetype>(ask.offset, order.size());
    const qsizetype to = std::min<qsizetype>(from + std::max(ask.limit, 0), order.size());
    for (qsizetype i = from; i < to; ++i)
        page.rows.append(kept.rows[order[i]]);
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
    // The other periods the page offers: each sums a span of history, too long for a visitor's
    // first wait on a large table.
    for (const StatsPeriod period : {StatsPeriod::Today, StatsPeriod::Week, StatsPeriod::Month})
        reads_.warm(periods_[int(period)], [this, period] { return read_period(period); });
    reads_.after(std::move(done));
}

} // namespace qvt
