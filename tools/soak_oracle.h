#pragma once
// What the tables must hold after a soak, worked out from its ledger alone, and how they
// differ: each flight the game server flew, with the span its start and end may fall in
// (wider only where a fault allows it), the pilots online and the mission at the end.
#include "tools/soak_ledger.h"
#include "tools/soak_tables.h"

#include <QHash>
#include <QMap>
#include <QStringList>

struct SoakFlight {
    QByteArray name;
    QByteArray aircraft;
    qint64 start_ms = 0; // when the join was sent
    qint64 end_ms = 0;   // when what ended it happened
    qint64 start_lo = 0, start_hi = 0, end_lo = 0, end_hi = 0;
    QString ended_by; // leave, rejoin, or a drop's cause
    QString fault;    // the fault it lived through near its start or end, or "none"
    int matched = 0;

    // Kept by the prune whatever the stored moments within their spans, or maybe kept.
    bool must_exist() const { return end_lo - start_hi >= 120'000; }
    bool may_exist() const { return end_hi - start_lo >= 119'000; }
};

class SoakReport {
public:
    void add(const QString &check, const QString &cause, const QString &example);
    int total() const;
    // Each check that found something, once.
    QStringList checks() const { return counts_.keys(); }
    void print() const;

private:
    QMap<QString, QMap<QString, int>> counts_; // check, cause
    QMap<QString, QStringList> examples_;
};

class SoakOracle {
public:
    explicit SoakOracle(const QList<SoakEntry> &entries);

    // `online` (name, coalition, aircraft) and `cur_mission` against the ledger's end.
    void compare_live(const QList<SoakRow> &online, const QList<SoakRow> &mission, SoakReport &report) const;
    // history rows (id, date, name, aircraft, time_in, time_out, seconds of time_sum), whose
    // times are the database's, offset_s ahead of UTC.
    void compare_flights(const QList<SoakRow> &history, qint64 offset_s, SoakReport &report);
    // pilot_totals rows (name, flights, seconds, first_seen, last_start, last_seen) against
    // history's closed flights summed again.
    static void compare_totals(const QList<SoakRow> &history, const QList<SoakRow> &totals, SoakReport &report);

    const QList<SoakFlight> &flights() const { return flights_; }
    static QString shown(const QByteArray &name);

private:
    void close(const QByteArray &name, qint64 ms, qint64 lo, qint64 hi, const QString &why);
    void widen_near_program_faults(const QList<SoakEntry> &entries);
    void label_faults(const QList<SoakEntry> &entries);

    QList<SoakFlight> flights_;
    QHash<QByteArray, SoakFlight> open_;
    QHash<QByteArray, QPair<int, QByteArray>> online_; // side, aircraft
    QByteArray mission_;
};
