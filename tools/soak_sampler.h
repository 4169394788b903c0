#pragma once
// The program's resident memory, open descriptors and threads, read from /proc through a soak,
// one run of the program (a "life", from one start to its end) at a time: growth within a life
// is what a leak looks like, while a restart starts the figures again.
#include <QList>
#include <QString>

class SoakSampler {
public:
    void begin_life(const QString &why, qint64 now_ms);
    void sample(qint64 pid, qint64 now_ms);
    void print() const;

private:
    struct Sample {
        qint64 ms = 0, rss_kb = 0, fds = 0, threads = 0;
    };
    struct Life {
        QString why;
        qint64 start_ms = 0;
        QList<Sample> samples;
    };
    QList<Life> lives_;
};
