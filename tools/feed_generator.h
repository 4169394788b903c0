#pragma once
// A made-up but plausible session of a game server: pilots with Russian and Latin names
// joining, switching aircraft or side, and leaving. The same seed gives the same session, so
// a run that shows a fault can be run again.
#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

class FeedGenerator {
public:
    FeedGenerator(int pilots, quint32 seed);

    // The mission message, `events` pilot messages, then a leave for everyone still online.
    QList<QByteArray> session(const QString &mission, int events);

    static QByteArray mission_message(const QString &mission);

private:
    struct Pilot {
        QString name;
        bool online = false;
        int coalition = 0;
        QString aircraft;
    };

    QByteArray next_event();
    void take_seat(Pilot &pilot);
    static QByteArray pilot_message(const Pilot &pilot, bool joined);

    QList<Pilot> pilots_;
    QRandomGenerator random_;
};
