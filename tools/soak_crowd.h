#pragma once
// The pilots of a busy day on a game server, and what each does next. Two kinds fly side by
// side: steady pilots, whose flights last from seconds to several minutes (the flights the
// tables keep), and a churning crowd that joins, switches and leaves every few seconds (the
// rate, and flights the prune takes). The same seed gives the same day.
#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

struct SoakPilot {
    QByteArray name; // Windows-1251, as on the wire
    bool steady = false;
    bool online = false;
    int side = 0;
    QByteArray aircraft;
    qint64 next_ms = 0; // a steady pilot's next join or leave
};

struct SoakMessage {
    enum Kind { Join, Leave, Mission };
    Kind kind = Join;
    int pilot = -1; // for a join or a leave
    QByteArray bytes;
    int side = 0; // the seat it was sent with
    QByteArray aircraft;
};

class SoakCrowd {
public:
    SoakCrowd(quint32 seed, int steady, int churning);

    // The steady pilots' events due by now_ms, then churn until there are `count` at least.
    QList<SoakMessage> next(qint64 now_ms, int count);
    SoakMessage mission();
    // The game server's connection ended: nobody is online on the next one, and the steady
    // pilots come back within half a minute of it.
    void all_offline(qint64 now_ms);

    const QList<SoakPilot> &pilots() const { return pilots_; }
    static QByteArray mission_name(QByteArrayView message);

private:
    QByteArray make_name(int index);
    SoakMessage join(int index);
    SoakMessage leave(int index);
    SoakMessage step(int index, int leave_percent);
    qint64 flight_ms();

    QList<SoakPilot> pilots_;
    QList<int> churning_;
    QRandomGenerator random_;
};
