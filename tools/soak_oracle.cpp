/*
 * Replays the ledger into the flights that were flown, then holds the database's rows against them
 * and counts each difference by check and cause. The constructor does the whole replay: flights
 * wait in open_ until a leave, a rejoin or a drop moves them to flights_ with the spans their
 * stored times may fall in. Two passes over the finished list then widen ends near a program fault
 * and label each flight with its fault. The live comparison uses the seats and mission left at the
 * ledger's end, the flight comparison marks what it matches in flights_, and the totals are
 * checked against history alone.
 */
#include "tools/soak_oracle.h"

#include "tools/feed_script.h"

#include <QDateTime>
#include <QTextStream>

#include <algorithm>

namespace {

// A moment is stored to the second, taken when the program read the message: up to a second
// earlier than the send once cut, and later by however long the read took.
constexpr qint64 event_before = 1'000, event_after = 2'000;
// After a kill -9 the next start ends what was open at the last moment noted alive (every
// 2 s, on the main thread's timer), cut to the second.
constexpr qint64 kill_before = 3'500, kill_after = 1'000;
// A SIGTERM ends every flight at the moment the shutdown begins.
constexpr qint64 term_before = 1'000, term_after = 3'000;
// What the game server sent this shortly before the program went down may never have been
// read, or written.
constexpr qint64 unread_span = 4'000;

// The columns of the printed table, in this order. A cause given to add() that is not here counts
// in total() but gets no column, so a new kind of fault needs its word here too.
const QStringList causes = {"none", "db-kill", "db-stop", "qvt-kill", "qvt-term", "disconnect", "end"};

bool program_fault(const QString &cause) { return cause == "qvt-kill" || cause == "qvt-term"; }

// The span in which flights ended by a drop may have their stored end. A kill reaches further back
// than forward, as the end is then the last moment noted alive: a qvt-kill at 100,000 ms gives
// 96,500 to 101,000. Causes not named here get the span of an ordinary message.
QPair<qint64, qint64> drop_span(const QString &cause, qint64 ms)
{
    if (cause == "qvt-kill" || cause == "lost")
        return {ms - kill_before, ms + kill_after};
    if (cause == "qvt-term" || cause == "stop")
        return {ms - term_before, ms + term_after};
    return {ms - event_before, ms + event_after};
}

// Seconds since the epoch of a database date and time read as if they were UTC.
qint64 seconds_of(QByteArrayView date, QByteArrayView time)
{
    const QDateTime at(QDate::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-dd")),
                       QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")), Qt::UTC);
    // A text that does not parse as a date or a time gives -1.
    return at.isValid() ? at.toSecsSinceEpoch() : -1;
}

QString moment(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("HH:mm:ss.zzz"); }

QString span(qint64 lo, qint64 hi) { return moment(lo) + ".." + moment(hi); }

struct Stored {
    int row = 0;
    QByteArray id, name, aircraft;
    qint64 start_ms = 0, end_ms = 0, sum_s = 0;
    bool open = false;
    QString text;
};

// Decodes a history row into UTC milliseconds. It indexes the row directly, so the caller must
// first make sure there are seven fields.
Stored stored(const SoakRow &row, qint64 offset_s)
{
    Stored s;
    s.id = row[0];
    s.name = row[2];
    s.aircraft = row[3];
    // A time_out of 00:00:00 marks a flight not yet closed; the caller sets such a row aside
    // before its end is used.
    s.open = row[5] == "00:00:00";
    const qint64 start = seconds_of(row[1], row[4]);
    qint64 end = seconds_of(row[1], row[5]);
    // The row holds only the start's date, so an end earlier than the start belongs to the next
    // day: 23:50:00 to 00:10:00 is 85,800 to 600 s of the day, and 600 + 86,400 makes it 1,200 s
    // long.
    if (end < start)
        end += 86'400; // across midnight
    // With a database three hours ahead, offset_s is 10,800 and a stored 15:00:00 becomes 12:00:00
    // UTC, comparable with the ledger.
    s.start_ms = (start - offset_s) * 1000;
    s.end_ms = (end - offset_s) * 1000;
    s.sum_s = row[6].toLongLong();
    s.text = QStringLiteral("history id %1: %2 %3 %4 %5..%6 (%7 s)")
                 .arg(QString::fromLatin1(s.id), SoakOracle::shown(s.name), QString::fromLatin1(s.aircraft),
                      QString::fromLatin1(row[1]), QString::fromLatin1(row[4]), QString::fromLatin1(row[5]))
                 .arg(s.sum_s);
    return s;
}

// Starts a flight with its start span only; the end fields stay zero until close() fills them. A
// join sent at 12:00:00.700 may be stored from 11:59:59.700 to 12:00:02.700, so a stored 12:00:00
// fits.
SoakFlight opened(const SoakEntry &join)
{
    SoakFlight f;
    f.name = join.name;
    f.aircraft = join.aircraft;
    f.start_ms = join.ms;
    f.start_lo = join.ms - event_before;
    f.start_hi = join.ms + event_after;
    return f;
}

QString flight_text(const SoakFlight &f)
{
    return QStringLiteral("%1 %2 sent %3..%4 (ended by %5; start %6, end %7)")
        .arg(SoakOracle::shown(f.name), QString::fromLatin1(f.aircraft), moment(f.start_ms), moment(f.end_ms),
             f.ended_by, span(f.start_lo, f.start_hi), span(f.end_lo, f.end_hi));
}

} // namespace

// Every finding is counted, but only the first eight texts of each check are kept, so a fault that
// spoils many rows does not flood the output.
void SoakReport::add(const QString &check, const QString &cause, const QString &example)
{
    ++counts_[check][cause];
    if (examples_[check].size() < 8)
        examples_[check] += "[" + cause + "] " + example;
}

int SoakReport::total() const
{
    int n = 0;
    for (const auto &row : counts_)
        for (const int count : row)
            n += count;
    return n;
}

void SoakReport::print() const
{
    QTextStream out(stdout);
    out << "discrepancies by cause (the fault a flight lived through near its start or end); a history row's "
           "times are the database's clock, the spans of what was sent UTC:\n";
    // A negative width aligns to the left, a positive one to the right, which keeps the headings
    // over their numbers.
    out << QStringLiteral("%1").arg("check", -22);
    for (const QString &cause : causes)
        out << QStringLiteral("%1").arg(cause, 11);
    out << "\n";
    for (auto row = counts_.cbegin(); row != counts_.cend(); ++row) {
        out << QStringLiteral("%1").arg(row.key(), -22);
        // value() gives 0 for a cause this check never met, so the table has no gaps.
        for (const QString &cause : causes)
            out << QStringLiteral("%1").arg(row.value().value(cause), 11);
        out << "\n";
    }
    if (counts_.isEmpty())
        out << "(none)\n";
    for (auto list = examples_.cbegin(); list != examples_.cend(); ++list) {
        out << list.key() << ", first ones:\n";
        for (const QString &line : list.value())
            out << "  " << line << "\n";
    }
}

QString SoakOracle::shown(const QByteArray &name) { return "\"" + FeedScript::message_line(name) + "\""; }

// Entries must be in time order, since each is applied to the state left by those before it. A
// flight still open at the end of the list never reaches flights_ and is unknown to
// compare_flights(). After a final Drop, compare_live() expects no pilots and no mission.
SoakOracle::SoakOracle(const QList<SoakEntry> &entries)
{
    for (const SoakEntry &e : entries) {
        switch (e.kind) {
        case SoakEntry::Join:
            // A join while flying is a switch: one flight ends, the next begins.
            if (open_.contains(e.name))
                close(e.name, e.ms, e.ms - event_before, e.ms + event_after, "rejoin");
            open_.insert(e.name, opened(e));
            online_.insert(e.name, {e.side, e.aircraft});
            break;
        case SoakEntry::Leave:
            // A leave with no open flight ends nothing, but the seat is given up all the same.
            if (open_.contains(e.name))
                close(e.name, e.ms, e.ms - event_before, e.ms + event_after, "leave");
            online_.remove(e.name);
            break;
        case SoakEntry::Mission: mission_ = e.name; break;
        // A new connection starts with no mission known, so one from before it does not count
        // until it is sent again.
        case SoakEntry::Connect: mission_.clear(); break;
        case SoakEntry::Drop: {
            const auto [lo, hi] = drop_span(e.cause, e.ms);
            // keys() returns a copy, which lets close() take flights out of open_ while the loop
            // runs.
            for (const QByteArray &name : open_.keys())
                close(name, e.ms, lo, hi, e.cause);
            online_.clear();
            mission_.clear();
            break;
        }
        case SoakEntry::FaultBegin:
        case SoakEntry::FaultEnd: break;
        }
    }
    // Both passes look at ended flights, so they must wait until the replay has filled flights_.
    widen_near_program_faults(entries);
    label_faults(entries);
}

// The name must be in open_: take() on an absent one would put an empty flight into the list.
void SoakOracle::close(const QByteArray &name, qint64 ms, qint64 lo, qint64 hi, const QString &why)
{
    SoakFlight flight = open_.take(name);
    flight.end_ms = ms;
    flight.end_lo = lo;
    flight.end_hi = hi;
    flight.ended_by = why;
    flights_ += flight;
}

// A leave sent just before the program went down may not have been read or written: the
// flight then ends as the fault ends it.
void SoakOracle::widen_near_program_faults(const QList<SoakEntry> &entries)
{
    for (const SoakEntry &e : entries) {
        if (e.kind != SoakEntry::Drop || (e.cause != "qvt-kill" && e.cause != "qvt-term" && e.cause != "lost"))
            continue;
        const auto [lo, hi] = drop_span(e.cause, e.ms);
        for (SoakFlight &f : flights_) {
            // A kill at 100,000 ms and a leave at 97,000 make the end span 96,000 to 101,000
            // instead of 96,000 to 99,000. The span only grows, so the leave's own moment stays
            // valid. Flights the drop itself ended already have its span and do not change.
            if (f.end_ms >= e.ms - unread_span && f.end_ms <= e.ms) {
                f.end_lo = std::min(f.end_lo, lo);
                f.end_hi = std::max(f.end_hi, hi);
            }
        }
    }
}

void SoakOracle::label_faults(const QList<SoakEntry> &entries)
{
    struct Span {
        QString cause;
        qint64 from, to;
    };
    // A fault from 100 s to 130 s covers 95 s to 140 s. FaultEnd closes the latest span, so faults
    // must not overlap; one without an end covers only the 5 s before it began.
    QList<Span> spans;
    for (const SoakEntry &e : entries) {
        if (e.kind == SoakEntry::FaultBegin)
            spans += Span{e.cause, e.ms - 5'000, e.ms};
        else if (e.kind == SoakEntry::FaultEnd && !spans.isEmpty())
            spans.back().to = e.ms + 10'000; // the catching up after it
    }
    for (SoakFlight &f : flights_) {
        f.fault = "none";
        for (const Span &s : spans) {
            const bool near = (f.start_ms >= s.from && f.start_ms <= s.to) || (f.end_ms >= s.from && f.end_ms <= s.to);
            // The first fault near the flight gives the label, but a fault of the program itself
            // replaces any earlier label.
            if (near && (f.fault == "none" || program_fault(s.cause)))
                f.fault = s.cause;
        }
    }
}

void SoakOracle::compare_live(const QList<SoakRow> &online, const QList<SoakRow> &mission, SoakReport &report) const
{
    // A working copy: each row takes its pilot out, and whoever is left at the end is missing from
    // the table.
    QHash<QByteArray, QPair<int, QByteArray>> expected = online_;
    static const QList<QByteArray> sides = {"spectator", "red", "blue"};
    for (const SoakRow &row : online) {
        const QByteArray &name = row.value(0);
        const auto want = expected.take(name);
        // take() gives an empty aircraft for a name that is not expected. A second row for one
        // pilot ends here too, as the first has already used up the seat.
        if (want.second.isEmpty())
            report.add("online: not online", "end", shown(name) + " is in online");
        else if (row.value(1) != sides.value(want.first) || row.value(2) != want.second)
            report.add("online: wrong seat", "end",
                       shown(name) + " is " + QString::fromLatin1(row.value(1) + " " + row.value(2)) + ", not " +
                           QString::fromLatin1(sides.value(want.first) + " " + want.second));
    }
    for (auto left = expected.cbegin(); left != expected.cend(); ++left)
        report.add("online: missing", "end", shown(left.key()) + " flies but is not in online");
    // An empty table and a ledger with no mission both give an empty name and so agree.
    const QByteArray stored = mission.isEmpty() ? QByteArray() : mission[0].value(0);
    if (mission.size() > 1 || stored != mission_)
        report.add("cur_mission", "end",
                   QStringLiteral("%1 row(s), %2; the game server's is %3")
                       .arg(mission.size())
                       .arg(shown(stored), mission_.isEmpty() ? QStringLiteral("none") : shown(mission_)));
}

// Pairs each closed row with one flight of the same pilot and aircraft by its start, then checks
// the end and the length. It raises matched in flights_ and never resets it, so a second call on
// the same oracle would report the rows as duplicates.
void SoakOracle::compare_flights(const QList<SoakRow> &history, qint64 offset_s, SoakReport &report)
{
    QHash<QByteArray, QList<int>> by_pilot; // name and aircraft
    for (int i = 0; i < flights_.size(); ++i)
        by_pilot[flights_[i].name + '\t' + flights_[i].aircraft] += i;
    QHash<QByteArray, QList<Stored>> closed;
    for (const SoakRow &row : history) {
        if (row.size() < 7) {
            report.add("unreadable row", "none", QString::fromLocal8Bit(row.join('\t')));
            continue;
        }
        const Stored s = stored(row, offset_s);
        if (s.open) {
            report.add("left open", "none", s.text);
            continue;
        }
        closed[s.name] += s;
        const QList<int> candidates = by_pilot.value(s.name + '\t' + s.aircraft);
        int best = -1, taken = -1;
        for (const int i : candidates) {
            const SoakFlight &f = flights_[i];
            if (s.start_ms < f.start_lo || s.start_ms > f.start_hi)
                continue;
            // Unmatched flights and those already paired compete separately, each for the nearest
            // start. With joins at 12:00:00 and 12:00:01.500, a row starting at 12:00:01 fits both
            // spans and takes the second, 0.5 s away against 1 s.
            int &pick = f.matched ? taken : best;
            if (pick < 0 || std::abs(f.start_ms - s.start_ms) < std::abs(flights_[pick].start_ms - s.start_ms))
                pick = i;
        }
        // Only paired flights fit this start, so the row stores one of them again.
        if (best < 0 && taken >= 0) {
            report.add("duplicate", flights_[taken].fault, s.text + " again for " + flight_text(flights_[taken]));
            continue;
        }
        if (best < 0) {
            report.add(QLatin1String(s.sum_s < 120 ? "short flight kept" : "invented"), "none",
                       s.text + ": never flown");
            continue;
        }
        SoakFlight &f = flights_[best];
        ++f.matched;
        if (s.sum_s < 120)
            report.add("short flight kept", f.fault, s.text + " for " + flight_text(f));
        if (s.end_ms < f.end_lo || s.end_ms > f.end_hi)
            report.add("end outside its span", f.fault, s.text + " for " + flight_text(f));
        // The stored length must equal the difference of the row's own times to the second; no
        // tolerance is needed, as both come from the same row.
        if (s.sum_s * 1000 != s.end_ms - s.start_ms)
            report.add("length wrong", f.fault, s.text + " for " + flight_text(f));
    }
    // Only flights that last 120 s even with the latest start and the earliest end are demanded; a
    // closer case may be absent without a finding.
    for (const SoakFlight &f : std::as_const(flights_))
        if (!f.matched && f.must_exist())
            report.add("missing", f.fault, flight_text(f));
    for (QList<Stored> &list : closed) {
        std::sort(list.begin(), list.end(), [](const Stored &a, const Stored &b) { return a.start_ms < b.start_ms; });
        // Once sorted by start, neighbours are compared. A start equal to the previous end is
        // allowed: 10:20:00 after 10:20:00 passes, 10:19:59 is reported.
        for (int i = 1; i < list.size(); ++i)
            if (list[i].start_ms < list[i - 1].end_ms)
                report.add("overlapping", "none", list[i - 1].text + " and " + list[i].text);
    }
}

// Sums history's closed rows again for each pilot. Both tables use the database's clock, so no
// offset is applied.
void SoakOracle::compare_totals(const QList<SoakRow> &history, const QList<SoakRow> &totals, SoakReport &report)
{
    struct Sum {
        // first begins at the largest value so that the first row's start replaces it.
        qint64 flights = 0, seconds = 0, first = LLONG_MAX, last_start = 0, last_seen = 0;
    };
    QHash<QByteArray, Sum> sums;
    for (const SoakRow &row : history) {
        if (row.size() < 7 || row[5] == "00:00:00")
            continue;
        Sum &sum = sums[row[2]];
        const qint64 start = seconds_of(row[1], row[4]), length = std::max<qint64>(row[6].toLongLong(), 0);
        ++sum.flights;
        sum.seconds += length;
        sum.first = std::min(sum.first, start);
        sum.last_start = std::max(sum.last_start, start);
        // The last moment seen comes from start plus length, not from time_out: 12:00:00 and 600 s
        // give 12:10:00, and midnight needs no special case.
        sum.last_seen = std::max(sum.last_seen, start + length);
    }
    const auto text = [](qint64 s) {
        return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    };
    for (const SoakRow &row : totals) {
        const QByteArray &name = row.value(0);
        if (!sums.contains(name)) {
            report.add("totals", "none", shown(name) + " has totals and no closed flight");
            continue;
        }
        // Taking the sum out leaves in sums only the pilots without a totals row, reported at the
        // end.
        const Sum sum = sums.take(name);
        const SoakRow want = {name,
                              QByteArray::number(sum.flights),
                              QByteArray::number(sum.seconds),
                              text(sum.first),
                              text(sum.last_start),
                              text(sum.last_seen)};
        // Whole rows are compared as text, so the query must give these six columns in this order
        // and the dates in this format.
        if (row != want)
            report.add("totals", "none",
                       shown(name) + ": " + QString::fromLatin1(row.mid(1).join(' ')) + ", recounted " +
                           QString::fromLatin1(want.mid(1).join(' ')));
    }
    for (auto left = sums.cbegin(); left != sums.cend(); ++left)
        report.add("totals", "none", shown(left.key()) + " has closed flights and no totals");
}
