#pragma once
// Everything the soak's game server did and suffered, in order, with the moment it happened:
// what it sent, when its connection began and ended and why, and each fault injected. The
// oracle reads the tables' expected state from it alone.
#include <QByteArray>
#include <QList>
#include <QString>

struct SoakEntry {
    enum Kind { Connect, Join, Leave, Mission, Drop, FaultBegin, FaultEnd };
    Kind kind = Join;
    qint64 ms = 0;   // wall clock, UTC
    QByteArray name; // pilot; the mission's name for a Mission
    int side = 0;
    QByteArray aircraft;
    QString cause; // a Drop's or a fault's kind

    static SoakEntry happened(Kind kind, qint64 ms, QString cause = {})
    {
        return {kind, ms, {}, 0, {}, std::move(cause)};
    }
    static SoakEntry sent(Kind kind, qint64 ms, QByteArray name, int side = 0, QByteArray aircraft = {})
    {
        return {kind, ms, std::move(name), side, std::move(aircraft), {}};
    }
};

class SoakLedger {
public:
    void add(SoakEntry entry) { entries_ += std::move(entry); }
    const QList<SoakEntry> &entries() const { return entries_; }
    // One line an entry: milliseconds, kind, and the rest as a feed script writes a message.
    void save(const QString &path) const;

private:
    QList<SoakEntry> entries_;
};
