#pragma once
// A feed script is how a game server's session is written down so it can be played again:
// UTF-8 text, one message a line, turned into the cp1251 bytes the server would send.
//
//   # a comment; blank lines are skipped too
//   @sleep 800
//   C:\\Games\\Net\\dogfight\\Crimea.mis ]
//   Сокол 1 Yak-9 1
//
// A backslash starts an escape: \\ \r \n \t or \xNN for any byte at all, so a backslash
// that is meant literally (mission paths) is written twice. A message that has to start with
// '#', '@' or a blank starts with its \xNN instead.
#include <QByteArray>
#include <QList>
#include <QString>

struct FeedStep {
    enum Kind { Message, Pause };
    Kind kind = Message;
    QByteArray bytes; // what one send carries, for a Message
    int ms = 0;       // for a Pause

    static FeedStep message(QByteArray bytes) { return {Message, std::move(bytes), 0}; }
    static FeedStep pause(int ms) { return {Pause, {}, ms}; }
    bool operator==(const FeedStep &) const = default;
};

class FeedScript {
public:
    // On a fault the script has no steps, and error_line() (1-based) and error() say why.
    static FeedScript parse(QByteArrayView utf8);

    // The line that parse() reads back as exactly `message`.
    static QString message_line(QByteArrayView message);
    static QString pause_line(int ms);

    bool ok() const { return error_line_ == 0; }
    int error_line() const { return error_line_; }
    const QString &error() const { return error_; }
    const QList<FeedStep> &steps() const { return steps_; }

private:
    QList<FeedStep> steps_;
    int error_line_ = 0;
    QString error_;
};
