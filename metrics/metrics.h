#pragma once
// The program's figures for a monitoring system: counters and gauges that the threads doing the
// work (the feed's, the database worker's, the page's) bump as they go, and that a reader on any
// thread takes without a lock. One Metrics is made with the start-up environment and handed to
// whoever counts; it is never global, so a test sees only its own figures.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <QByteArray>
#include <QString>

namespace qvt {

class Metrics {
public:
    // The feed's texts by what they turned out to be. Split: texts the network had joined
    // into one read and that were taken apart again.
    enum class Text : std::uint8_t { Mission, Join, Leave, Rejected, Split, Count };
    // The page's answers by status; Other for any status not listed.
    static constexpr std::array<int, 7> http_statuses = {200, 400, 404, 405, 500, 503, 0};

    // The feed (main thread).
    void count_text(Text kind) { bump(texts_[int(kind)]); }
    void count_split() { bump(texts_[int(Text::Split)]); }
    void count_refused() { bump(refused_); }
    void set_connections(int open) { connections_.store(open, std::memory_order_relaxed); }
    void set_listening(bool on) { listening_.store(on, std::memory_order_relaxed); }
    void set_last_event(std::int64_t at_ms) { last_event_ms_.store(at_ms, std::memory_order_relaxed); }
    // The game server's state as the mirror reports it, and when it last changed.
    void set_game_online(bool online, std::int64_t at_ms);
    void set_players(std::int32_t players) { players_.store(players, std::memory_order_relaxed); }

    // The database worker.
    void set_database_up(bool up) { database_up_.store(up, std::memory_order_relaxed); }
    void set_replaying(bool on) { replaying_.store(on, std::memory_order_relaxed); }
    void set_held(std::size_t held) { held_.store(held, std::memory_order_relaxed); }
    void set_held_limit(std::size_t limit) { held_limit_.store(limit, std::memory_order_relaxed); }
    void count_written() { bump(written_); }
    void count_failed_statement() { bump(failed_statements_); }
    // Events handed to the worker, and events it is done with (written, or given up as lost or
    // as another database's): what lies between is its backlog, whatever holds it back.
    void count_for_database(std::uint64_t events) { for_database_.fetch_add(events, std::memory_order_release); }
    void count_settled(std::uint64_t events) { settled_.fetch_add(events, std::memory_order_release); }
    // What the database refuses the mirror (its login; tables and keys the schema check could
    // not make), empty when nothing is: no wait cures it, so /healthz fails on it.
    enum class Refusal : std::uint8_t { Login, Schema, Count };
    void set_refusal(Refusal which, const QString &reason);

    // The page.
    void count_request(int status);

    // Notifications.
    void count_notification_sent() { bump(notifications_sent_); }
    void count_notification_failed() { bump(notifications_failed_); }
    void count_notification_dropped(std::uint64_t n) { notifications_dropped_.fetch_add(n, std::memory_order_relaxed); }

    std::uint64_t texts(Text kind) const { return texts_[int(kind)].load(std::memory_order_relaxed); }
    std::uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }
    std::int64_t connections() const { return connections_.load(std::memory_order_relaxed); }
    bool listening() const { return listening_.load(std::memory_order_relaxed); }
    std::int64_t last_event_ms() const { return last_event_ms_.load(std::memory_order_relaxed); }
    bool game_online() const { return game_online_.load(std::memory_order_relaxed); }
    std::int64_t online_since_ms() const { return online_since_ms_.load(std::memory_order_relaxed); }
    std::int32_t players() const { return players_.load(std::memory_order_relaxed); }
    bool database_up() const { return database_up_.load(std::memory_order_relaxed); }
    bool replaying() const { return replaying_.load(std::memory_order_relaxed); }
    std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    std::size_t held_limit() const { return held_limit_.load(std::memory_order_relaxed); }
    std::uint64_t written() const { return written_.load(std::memory_order_relaxed); }
    std::uint64_t failed_statements() const { return failed_statements_.load(std::memory_order_relaxed); }
    std::uint64_t backlog() const
    {
        // Settled first: an event is settled only after it was handed over, so the difference
        // read in this order is never below nothing.
        const std::uint64_t settled = settled_.load(std::memory_order_acquire);
        const std::uint64_t handed = for_database_.load(std::memory_order_acquire);
        return handed > settled ? handed - settled : 0;
    }
    QString refusal(Refusal which) const;
    std::uint64_t requests(std::size_t status_index) const
    {
        return requests_[status_index].load(std::memory_order_relaxed);
    }
    std::uint64_t notifications_sent() const { return notifications_sent_.load(std::memory_order_relaxed); }
    std::uint64_t notifications_failed() const { return notifications_failed_.load(std::memory_order_relaxed); }
    std::uint64_t notifications_dropped() const { return notifications_dropped_.load(std::memory_order_relaxed); }

private:
    static void bump(std::atomic<std::uint64_t> &counter) { counter.fetch_add(1, std::memory_order_relaxed); }

    std::array<std::atomic<std::uint64_t>, std::size_t(Text::Count)> texts_{};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::int64_t> connections_{0};
    std::atomic<bool> listening_{false};
    std::atomic<std::int64_t> last_event_ms_{0};
    std::atomic<bool> game_online_{false};
    std::atomic<std::int64_t> online_since_ms_{0};
    std::atomic<std::int32_t> players_{0};
    std::atomic<bool> database_up_{false};
    std::atomic<bool> replaying_{false};
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> held_limit_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> failed_statements_{0};
    std::atomic<std::uint64_t> for_database_{0};
    std::atomic<std::uint64_t> settled_{0};
    std::array<std::atomic<std::uint64_t>, http_statuses.size()> requests_{};
    // A text is no atomic: it has a lock of its own, taken when a refusal begins or ends and
    // when /healthz asks, never on a feed event's way.
    mutable std::mutex refusals_mutex_;
    std::array<QString, std::size_t(Refusal::Count)> refusals_;
    std::atomic<std::uint64_t> notifications_sent_{0};
    std::atomic<std::uint64_t> notifications_failed_{0};
    std::atomic<std::uint64_t> notifications_dropped_{0};
};

} // namespace qvt
