#pragma once
// What the listener refuses, as log lines. A refused connection is logged once per address a
// minute and the rest only counted, the count logged when the minute ends; so is a failed
// accept. A flood of refused connects then costs the log two lines a minute per address at
// most, and the memory of the addresses seen is bounded.
#include "feed/feed_listener.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace qvt {

class RefusalLog : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype max_addresses = 4096;
    static constexpr int minute_ms = 60 * 1000;

    // Follows the listener's refusals; each line goes to log.
    RefusalLog(const FeedListener &listener, std::function<void(const QString &)> log);

    // The refusals not logged in the current minute.
    std::uint64_t unlogged() const { return unlogged_; }

private:
    void refused(const QHostAddress &peer, FeedListener::Refusal why);
    void accept_failed(const QString &error);
    // True when this key has not been logged in the current minute.
    bool first_this_minute(const QString &key);
    void end_minute();

    const FeedListener &listener_;
    std::function<void(const QString &)> log_;
    QSet<QString> seen_;
    std::uint64_t unlogged_ = 0;
    QTimer minute_;
};

} // namespace qvt
