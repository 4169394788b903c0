#pragma once
// The game server writes one message at a time, but TCP may join writes that follow each
// other closely (a burst of joins when a mission starts, a sender that batches small writes),
// and the feed has no framing. A read that holds several messages is split again where the
// boundary is certain: the digit of a pilot message's action directly followed by the first
// character of another message, or a mission message's closing "]" directly followed by
// another message. The split is taken only when every piece is a well-formed message; any
// other text stays whole and is decoded as it came. It takes time linear in the read.
#include <QByteArrayView>
#include <QList>

namespace qvt {

// The pieces of one read: the read itself when it is one message or cannot be split surely.
QList<QByteArrayView> split_feed_text(QByteArrayView text);

// A piece that reads as a whole pilot message: a name, a coalition digit, an aircraft and an
// action digit, separated by single spaces, with no control byte.
bool is_whole_pilot_message(QByteArrayView text);
// A piece that reads as a whole mission message: a path with a backslash, a name, a space and
// the closing "]", with no control byte and no other "]".
bool is_whole_mission_message(QByteArrayView text);

} // namespace qvt
