/*
 * Turns the listener's signals into log lines through one gate, first_this_minute(), which keys
 * refusals by address and accept failures by a fixed word. The first event after a quiet spell
 * starts the timer. When it fires, end_minute() empties the set and logs the count, and the timer
 * runs on until a minute passes with nothing counted.
 */
#include "feed/refusal_log.h"

namespace qvt {

using namespace Qt::StringLiterals;

RefusalLog::RefusalLog(const FeedListener &listener, std::function<void(const QString &)> log)
    : listener_(listener), log_(std::move(log))
{
    minute_.setInterval(minute_ms);
    connect(&minute_, &QTimer::timeout, this, &RefusalLog::end_minute);
    connect(&listener, &FeedListener::refused, this, &RefusalLog::refused);
    connect(&listener, &FeedListener::accept_failed, this, &RefusalLog::accept_failed);
}

void RefusalLog::refused(const QHostAddress &peer, FeedListener::Refusal why)
{
    const QString address = peer.isNull() ? u"(неизвестен)"_s : peer.toString();
    if (!first_this_minute(address))
        return;
    QString reason;
    switch (why) {
    case FeedListener::Refusal::NotAllowed: reason = u"его нет в списке allow файла main.ini"_s; break;
    case FeedListener::Refusal::TooManyFromPeer:
        // The number shown is the configured limit, not a live count of connections.
        reason = u"с него уже открыто соединений: "_s + QString::number(listener_.limits().per_peer);
        break;
    case FeedListener::Refusal::TooMany:
        reason = u"уже открыто соединений: "_s + QString::number(listener_.limits().total);
        break;
    }
    log_(u"Отклонено соединение с адреса "_s + address + u": "_s + reason);
}

void RefusalLog::accept_failed(const QString &error)
{
    if (first_this_minute(u"(accept)"_s))
        log_(u"Ошибка приема соединения: "_s + error + u"; прием продолжится через "_s +
             QString::number(FeedListener::accept_pause_ms) + u" мс"_s);
}

bool RefusalLog::first_this_minute(const QString &key)
{
    if (!minute_.isActive())
        minute_.start();
    // With 4096 keys seen, even a new address is only counted, so a flood from ever new addresses
    // adds no more lines until the timer fires.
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
    if (unlogged > 0)
        log_(u"За минуту не записано в лог отклоненных соединений: "_s + QString::number(qulonglong(unlogged)));
    else
        minute_.stop();
}

} // namespace qvt
