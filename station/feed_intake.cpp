/*
 * Turns the listener's events into messages, applies each to status_ and then emits it as
 * received. What a message changes comes back through Shown, which updates the metrics and emits
 * the display signals. Texts take a longer way: a read is split, and each piece is decoded,
 * counted and emitted as decoded before it is applied. The listener's handlers check their thread,
 * as the state they share has no lock.
 */
#include "station/feed_intake.h"

#include "feed/feed_split.h"
#include "text/cp1251.h"

#include <QScopeGuard>
#include <optional>

namespace qvt {

namespace {

// The figure a decoded text counts in; the connection's own messages count in none.
std::optional<Metrics::Text> counted_as(FeedMessage::Kind kind)
{
    switch (kind) {
    case FeedMessage::Kind::Mission: return Metrics::Text::Mission;
    case FeedMessage::Kind::Join: return Metrics::Text::Join;
    case FeedMessage::Kind::Leave: return Metrics::Text::Leave;
    case FeedMessage::Kind::Rejected: return Metrics::Text::Rejected;
    default: return std::nullopt;
    }
}

} // namespace

using namespace Qt::StringLiterals;

FeedIntake::FeedIntake(Seams seams, QObject *parent) : QObject(parent), seams_(std::move(seams))
{
    connect(&server, &FeedListener::connected, this, &FeedIntake::skyvex_connected);
    connect(&server, &FeedListener::text_received, this, &FeedIntake::skyvex_read);
    connect(&server, &FeedListener::disconnected, this, &FeedIntake::skyvex_disconnect);
    connect(&server, &FeedListener::broken, this, &FeedIntake::skyvex_broken);
    server.count_into(seams_.metrics);
}

void FeedIntake::Shown::players_changed(std::int32_t players)
{
    // Set before the signal, so a slot that reads the metrics finds the new count.
    intake.seams_.metrics->set_players(players);
    emit intake.players_changed(players);
}

void FeedIntake::Shown::online_changed(bool online)
{
    intake.seams_.metrics->set_game_online(online, intake.seams_.wall_clock());
    emit intake.online_changed(online);
}

// Only emits signals; status_ and the metrics stay as they are.
void FeedIntake::reset_shown()
{
    thread_check_.check("FeedIntake::reset_shown");
    emit mission_changed(ServerStatus::no_mission());
    emit players_changed(0);
}

FeedMessage FeedIntake::message_now(FeedMessage::Kind kind) const
{
    FeedMessage message;
    message.kind = kind;
    message.at_ms = seams_.wall_clock();
    return message;
}

void FeedIntake::take(const FeedMessage &message)
{
    status_.apply(message);
    emit received(message);
}

void FeedIntake::skyvex_connected(const QByteArray &host)
{
    thread_check_.check("FeedIntake::skyvex_connected");
    seams_.metrics->set_connections(server.connection_count());
    FeedMessage message = message_now(FeedMessage::Kind::Connected);
    message.text = host;
    take(message);
}

void FeedIntake::skyvex_read(const QByteArray &text)
{
    thread_check_.check("FeedIntake::skyvex_read");
    const QList<QByteArrayView> pieces = split_feed_text(text);
    // Counts reads, not pieces: a read holding three messages adds 1.
    if (pieces.size() > 1) {
        ++split_texts_;
        seams_.metrics->count_split();
    }
    // Each piece has a guarded call of its own, so when one throws, the pieces after it are still
    // taken. The pieces are views, so text must outlive the loop.
    for (const QByteArrayView piece : pieces)
        seams_.guarded([&] { feed_one(piece); });
}

void FeedIntake::feed_one(QByteArrayView text)
{
    // The guard below looks at the kind only on leaving, so this value stands until decoding sets
    // another.
    FeedMessage message = message_now(FeedMessage::Kind::Rejected);
    seams_.metrics->set_last_event(message.at_ms);
    // A text whose value is not an integer throws, and counts as rejected all the same.
    const auto count = qScopeGuard([&] {
        if (const auto kind = counted_as(message.kind))
            seams_.metrics->count_text(*kind);
    });
    // Such a text is neither emitted nor applied, but the guard still runs on this return.
    if (!decode_feed_text(text, message))
        return;
    emit decoded(message);
    take(message);
}

void FeedIntake::skyvex_disconnect()
{
    thread_check_.check("FeedIntake::skyvex_disconnect");
    seams_.metrics->set_connections(server.connection_count());
    take(message_now(FeedMessage::Kind::Disconnected));
}

void FeedIntake::skyvex_broken(const QString &error)
{
    thread_check_.check("FeedIntake::skyvex_broken");
    // A connection reset or aborted by the peer is as gone as a closed one.
    FeedMessage message = message_now(FeedMessage::Kind::Rejected);
    // Two messages come of one break: this one with the error's line, then the Disconnected of an
    // ordinary close. It goes straight to take(), so it is not counted as a rejected text and
    // decoded is not emitted.
    message.line = u"Ошибка соединения с сервером: "_s + error;
    take(message);
    skyvex_disconnect();
}

} // namespace qvt
