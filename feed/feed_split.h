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

} // namespace qvt
