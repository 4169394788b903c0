#pragma once
// The body of one webhook message for several notices at once, in the endpoint's format:
//   discord  {"content": "...", "allowed_mentions": {"parse": []}}: markdown escaped, no pings
//   slack    {"text": "...", "mrkdwn": false}: &, < and > as entities, so no <!everyone>
//   json     {"source": "qvt", "text": "...", "events": [{"event", "at", "name"}...], "dropped": N}
// Names from the feed are hostile: control bytes are shown as \xNN and the format's markup
// characters are escaped, so a name can neither format, link nor mention.
#include "notify/notice.h"
#include "notify/notify_setup.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvt {

class MessageBody {
public:
    // At most this many notices are listed one per line; the rest are counted in a last line.
    static constexpr int max_lines = 20;
    // Discord takes 2000 characters: the text stops below that, at a line's end.
    static constexpr int max_chars = 1900;

    static QByteArray make(NotifySetup::Format format, const QList<Notice> &notices, std::uint64_t dropped);

    // One notice as a Russian line, its name escaped for the format.
    static QString line(const Notice &notice, NotifySetup::Format format);
    static QString discord_escaped(const QString &text);
    static QString slack_escaped(const QString &text);
    // A feed field as Unicode text, control bytes shown as \xNN.
    static QString field(const QByteArray &cp1251);

private:
    static QString text(NotifySetup::Format format, const QList<Notice> &notices, std::uint64_t dropped);
};

} // namespace qvt
