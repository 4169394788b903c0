/*
 * Turns one received text into a typed FeedEvent and tells which events bear on flight records.
 * decode_feed_text tries empty, oversized, multi-line, mission and pilot texts in that order, and
 * the first match settles the kind. A true result means only that the event was filled, possibly
 * as Rejected; at_ms and history are left untouched.
 */
#include "feed/feed_event.h"

#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

namespace {

void reject(FeedEvent &event, const char *what_utf8, QByteArrayView shown)
{
    event.kind = FeedEvent::Kind::Rejected;
    event.text = ru(what_utf8) + bytes(describe_feed_text(chars(shown))).toByteArray();
}

} // namespace

// The first five kinds follow the history flag stored in the event, while the three History kinds
// count whatever that flag says.
bool FeedEvent::touches_history() const
{
    switch (kind) {
    case Kind::Join:
    case Kind::Leave:
    case Kind::Disconnected:
    case Kind::Shutdown:
    case Kind::CloseLeft: return history;
    case Kind::HistoryOpen:
    case Kind::HistoryClose:
    case Kind::HistoryCloseAll: return true;
    default: return false;
    }
}

bool decode_feed_text(QByteArrayView text, FeedEvent &event)
{
    // This must come first: chopped(1) below needs at least one byte.
    if (text.isEmpty())
        return false;
    if (text.size() > max_feed_text) {
        event.kind = FeedEvent::Kind::Rejected;
        event.text =
            ru("Сообщение сервера слишком длинное, не разобрано: ") + QByteArray::number(text.size()) + ru(" байт");
        return true;
    }
    // No game-server message holds a line break but perhaps at its very end; text that does is
    // something else written to the port, such as a web page's request.
    const QByteArrayView body = text.chopped(1);
    // Only one final byte is exempt: a text ending in "\n" passes, but one ending in "\r\n" still
    // has its "\r" in body and is rejected.
    if (body.contains('\n') || body.contains('\r')) {
        reject(event, "Сообщение сервера с переводом строки не разобрано: ", text);
        return true;
    }
    if (is_mission_message(chars(text))) {
        const auto name = extract_mission_name(chars(text));
        if (!name) {
            reject(event, "Сообщение о миссии не разобрано: ", text);
            return true;
        }
        event.kind = FeedEvent::Kind::Mission;
        event.text = bytes(*name).toByteArray();
        return true;
    }
    if (!parse_message(chars(text), event.pilot)) {
        reject(event, "Сообщение сервера не разобрано: ", text);
        return true;
    }
    const TPilotInfo &pilot = event.pilot;
    // Any integer but 1 is a leave, and its coalition is never checked.
    if (str_to_int(bytes(pilot.action.view())) != 1) {
        event.kind = FeedEvent::Kind::Leave;
        return true;
    }
    const std::int32_t code = str_to_int(bytes(pilot.coalition.view()));
    // The full integer is checked before the cast to one byte, which would turn 257 into 1.
    if (!coalition_name(code)) {
        reject(event, "Неизвестный код коалиции в сообщении: ",
               bytes(pilot.name.view()).toByteArray() + ' ' + bytes(pilot.coalition.view()).toByteArray());
        return true;
    }
    event.kind = FeedEvent::Kind::Join;
    event.coalition = std::uint8_t(code);
    return true;
}
