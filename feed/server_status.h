#pragma once
// What the game server's feed says right now: whether a game server is connected, the
// mission, who is online and how many. It follows the decoded events on the thread that reads
// the feed, so the window, the headless output and the page show an event as soon as it
// arrives, however far behind the database is. The count is the number of pilots the feed
// has said are online: the database's tables hold the same pilots once they have caught up.
#include "feed/feed_message.h"
#include "feed/long_names.h"
#include "feed/roster.h"
#include "text/thread_check.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace qvt {

// What a change of status, or a line for the event log, tells its listener.
class StatusReports {
public:
    virtual ~StatusReports() = default;
    virtual void logged(const QString &text) = 0; // one log line, no stamp
    virtual void players_changed(std::int32_t players) = 0;
    virtual void mission_changed(const QByteArray &mission) = 0;
    virtual void online_changed(bool online) = 0;
    // Who is online changed: a join, a leave of a pilot who was online, or a disconnection.
    virtual void roster_changed(const RosterChange &) {}
};

class ServerStatus {
public:
    explicit ServerStatus(StatusReports &reports) : reports_(reports) {}

    // Shows one event: its change of status and its log line. Events of the program's own
    // (start-up, shutdown, records from an earlier run) change nothing here.
    void apply(const FeedMessage &event);

    std::int32_t players() const { return players_; }
    QByteArray mission() const { return mission_; }
    bool online() const { return online_; }
    QList<OnlinePilot> roster() const { return roster_.pilots(); }

    // What is shown with no mission loaded.
    static QByteArray no_mission() { return QByteArrayLiteral("None"); }
    static bool names_a_mission(QByteArrayView shown) { return !shown.isEmpty() && shown != no_mission(); }

private:
    void connected(const FeedMessage &event);
    void disconnected();
    void change_roster(const RosterChange &change);
    void mission_loaded(const FeedMessage &event);
    void joined(const FeedMessage &event);
    void left(const FeedMessage &event);
    void say_if_cut(const FeedMessage &event);

    StatusReports &reports_;
    std::int32_t players_ = 0;
    QByteArray mission_ = no_mission();
    bool online_ = false;
    Roster roster_;
    LongNames long_names_;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
