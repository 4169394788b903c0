#pragma once
// The feed's intake: the game server's listener, and what comes of each read on this (the main)
// thread. A read is split where TCP joined messages, each piece decoded once, counted, shown at
// once (ServerStatus: the count, the mission, the server state, the roster and their log lines)
// and handed on as a FeedMessage. Refused connections are logged at a bounded pace. Nothing
// here touches the database: the station hands the messages that change the tables to its
// worker.
#include "feed/feed_listener.h"
#include "feed/refusal_log.h"
#include "feed/server_status.h"
#include "metrics/metrics.h"
#include "text/cp1251.h"
#include "text/thread_check.h"

#include <QObject>
#include <functional>
#include <memory>

namespace qvt {

class FeedIntake : public QObject {
    Q_OBJECT
public:
    struct Seams {
        std::shared_ptr<Metrics> metrics;
        std::function<qint64()> wall_clock;                         // when a message arrived, ms since the epoch
        std::function<void(QStringView)> log;                       // one log line
        std::function<void(const std::function<void()> &)> guarded; // runs a handler; reports what it throws
    };
    explicit FeedIntake(Seams seams, QObject *parent = nullptr);

    // The listener's events.
    void skyvex_connected(const QByteArray &host);
    void skyvex_read(const QByteArray &text);
    void skyvex_disconnect();
    void skyvex_broken(const QString &error);

    // Shows "offline, no mission, nobody" before the listener opens.
    void reset_shown();

    // What the feed has said so far.
    std::int32_t players() const { return status_.players(); }
    QByteArray mission() const { return status_.mission(); }
    bool online() const { return status_.online(); }
    QList<OnlinePilot> roster() const { return status_.roster(); }
    // Texts that held several messages and were split.
    std::uint64_t split_texts() const { return split_texts_; }
    // The refused connections not logged this minute.
    std::uint64_t unlogged_refusals() const { return refusals_.unlogged(); }

    FeedListener server; // the game server's listener

signals:
    void players_changed(std::int32_t players);
    void mission_changed(const QByteArray &mission);
    void online_changed(bool online);
    // One change of who is online: the whole roster is roster(), read once.
    void roster_changed(const RosterChange &change);
    // Each text of the feed as decoded (a mission, a join, a leave or a rejected text).
    void decoded(const FeedMessage &message);
    // Every message, decoded or of the connection, once it is shown.
    void received(const FeedMessage &message);

private:
    FeedMessage message_now(FeedMessage::Kind kind) const;
    void take(const FeedMessage &message);
    void feed_one(QByteArrayView text);

    // What the feed's messages change, shown at once.
    struct Shown final : StatusReports {
        explicit Shown(FeedIntake &intake) : intake(intake) {}
        FeedIntake &intake;
        void logged(const QString &text) override { intake.seams_.log(text); }
        void players_changed(std::int32_t players) override;
        void mission_changed(const QByteArray &mission) override { emit intake.mission_changed(mission); }
        void online_changed(bool online) override;
        void roster_changed(const RosterChange &change) override { emit intake.roster_changed(change); }
    };

    Seams seams_;
    Shown shown_{*this};
    ServerStatus status_{shown_};
    RefusalLog refusals_{server, [this](const QString &line) { seams_.log(line); }};
    std::uint64_t split_texts_ = 0;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
