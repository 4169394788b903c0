#pragma once
// The body of one webhook message for several notices at once, in the endpoint's format:
//   discord  {"content": "...", "allowed_mentions": {"parse": []}, "flags": 4}: markdown
//            escaped, no pings, no embeds (4: SUPPRESS_EMBEDS)
//   slack    {"text": "...", "mrkdwn": false, "unfurl_links": false, "unfurl_media": false}:
//            &, < and > as entities, so no <!everyone>, and no previews
//   json     {"source": "qvt", "server": "...", "text": "...",
//             "events": [{"event", "at", "name", "side", "aircraft"}...], "dropped": N}
// The text's first line is the server's name; each notice is a line after it, with its time
// in front when it is sent late. Names from the feed are hostile: control bytes are shown as
// \xNN, the format's markup characters are escaped and what a chat would take for a link is
// broken up, so a name can neither format, link, preview nor mention.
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

    // What is the same for every notice of one message.
    struct Sending {
        QString server;                      // the first line, as [notify] name or [web] title has it
        std::int64_t now_ms = 0;             // when the message leaves, milliseconds since the epoch
        std::int64_t late_after_ms = 30'000; // a notice older than this shows its time
    };

    static QByteArray make(NotifySetup::Format format, const Sending &sending, const QList<Notice> &notices,
                           std::uint64_t dropped);

    // One notice as a Russian line, its names escaped for the format.
    static QString line(const Notice &notice, NotifySetup::Format format);
    static QString discord_escaped(const QString &text);
    static QString slack_escaped(const QString &text);
    // The text with a word joiner (U+2060) after each ':' and '.', so that no chat finds a
    // scheme or a domain name in it to turn into a link.
    static QString unlinked(const QString &text);
    // A feed field as Unicode text, control bytes shown as \xNN.
    static QString field(const QByteArray &cp1251);

private:
    static QString text(NotifySetup::Format format, const Sending &sending, const QList<Notice> &notices,
                        std::uint64_t dropped);
};

} // namespace qvt
