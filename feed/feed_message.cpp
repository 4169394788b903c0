/*
 * Turns one received text into a typed message through checks that run from cheap to specific:
 * size, line breaks, mission, then pilot. The first check that settles the kind returns, and
 * failures become Rejected with a line quoting the text or giving its size. The arrival time is
 * not set here.
 */
#include "feed/feed_message.h"

#include "text/bytes.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

void reject(FeedMessage &message, const QString &what, QByteArrayView shown)
{
    message.kind = FeedMessage::Kind::Rejected;
    message.line = what + shown_feed_text(shown);
}

} // namespace

bool decode_feed_text(QByteArrayView text, FeedMessage &message)
{
    if (text.isEmpty())
        return false;
    if (text.size() > max_feed_text) {
        message.kind = FeedMessage::Kind::Rejected;
        message.line = u"Сообщение сервера слишком длинное, не разобрано: %1 байт"_s.arg(text.size());
        return true;
    }
    // No game-server message holds a line break but perhaps at its very end; text that does is
    // something else written to the port, such as a web page's request.
    const QByteArrayView body = text.chopped(1);
    // Only the final byte is exempt: a text ending in "\n" passes, but one ending in "\r\n" is
    // rejected because the '\r' remains in body.
    if (body.contains('\n') || body.contains('\r')) {
        reject(message, u"Сообщение сервера с переводом строки не разобрано: "_s, text);
        return true;
    }
    if (is_mission_message(chars(text))) {
        const auto name = extract_mission_name(chars(text));
        if (!name) {
            reject(message, u"Сообщение о миссии не разобрано: "_s, text);
            return true;
        }
        message.kind = FeedMessage::Kind::Mission;
        message.text = bytes(*name).toByteArray();
        return true;
    }
    if (!parse_message(chars(text), message.pilot)) {
        reject(message, u"Сообщение сервера не разобрано: "_s, text);
        return true;
    }
    const TPilotInfo &pilot = message.pilot;
    // Every integer but 1 means Leave, and the coalition is then not even read. If the conversion
    // throws, pilot is already filled while kind keeps its earlier value.
    if (str_to_int(bytes(pilot.action.view())) != 1) {
        message.kind = FeedMessage::Kind::Leave;
        return true;
    }
    const std::int32_t code = str_to_int(bytes(pilot.coalition.view()));
    // Must come before the narrowing to eight bits below: unchecked, a code of 257 would be stored
    // as 1.
    if (!coalition_name(code)) {
        reject(message, u"Неизвестный код коалиции в сообщении: "_s,
               bytes(pilot.name.view()).toByteArray() + ' ' + bytes(pilot.coalition.view()).toByteArray());
        return true;
    }
    message.kind = FeedMessage::Kind::Join;
    message.coalition = std::uint8_t(code);
    return true;
}

} // namespace qvt
