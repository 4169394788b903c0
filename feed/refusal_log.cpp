/*
 * Turns the listener's refused and accept_failed signals into log lines. Both handlers first ask
 * first_this_minute(), which passes one line per key and counts the rest. The first event starts
 * the timer, and its timeout reports the count and forgets the keys.
 */
#include "feed/refusal_log.h"

#include "text/cp1251.h"

namespace qvt {

RefusalLog::RefusalLog(const FeedListener &listener, std::function<void(const QByteArray &)> log)
    : listener_(listener), log_(std::move(log))
{
    minute_.setInterval(minute_ms);
    connect(&minute_, &QTimer::timeout, this, &RefusalLog::end_minute);
    connect(&listener, &FeedListener::refused, this, &RefusalLog::refused);
    connect(&listener, &FeedListener::accept_failed, this, &RefusalLog::accept_failed);
}

void RefusalLog::refused(const QHostAddress &peer, FeedListener::Refusal why)
{
    // Peers without an address share this one key, so together they get one line a minute.
    const QByteArray address = peer.isNull() ? ru("(неизвестен)") : peer.toString().toLatin1();
    if (!first_this_minute(address))
        return;
    QByteArray reason;
    switch (why) {
    case FeedListener::Refusal::NotAllowed: reason = ru("его нет в списке allow файла main.ini"); break;
    case FeedListener::Refusal::TooManyFromPeer:
        reason = ru("с него уже открыто соединений: ") + QByteArray::number(listener_.limits().per_peer);
        break;
    case FeedListener::Refusal::TooMany:
        reason = ru("уже открыто соединений: ") + QByteArray::number(listener_.limits().total);
        break;
    }
    log_(ru("Отклонено соединение с адреса ") + address + ": " + reason);
}

void RefusalLog::accept_failed(const QString &error)
{
    // A fixed key that no address can equal, so repeated accept failures collapse into one line a
    // minute.
    if (first_this_minute(QByteArrayLiteral("(accept)")))
        log_(ru("Ошибка приема соединения: ") + to_cp1251(error) + ru("; прием продолжится через ") +
             QByteArray::number(FeedListener::accept_pause_ms) + ru(" мс"));
}

bool RefusalLog::first_this_minute(const QByteArray &key)
{
    if (!minute_.isActive())
        minute_.start();
    // Once the set is full even a new address is only counted, which bounds memory.
    if (seen_.contains(key) || seen_.size() >= max_addresses) {
        ++unlogged_;
        return false;
    }
    seen_.insert(key);
    return true;
}

void RefusalLog::end_minute()
{
    const std::uint64_t unlogged = unlogged_;
    unlogged_ = 0;
    seen_.clear();
    // The timer keeps running after a minute with unlogged events and stops after one without, so
    // an idle listener causes no wakeups.
    if (unlogged > 0)
        log_(ru("За минуту не записано в лог отклоненных соединений: ") + QByteArray::number(qulonglong(unlogged)));
    else
        minute_.stop();
}

} // namespace qvt
