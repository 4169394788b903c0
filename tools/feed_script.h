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
    // On a fault the script has no steps, and errorLine() (1-based) and error() say why.
    static FeedScript parse(QByteArrayView utf8);

    // The line that parse() reads back as exactly `message`.
    static QString messageLine(QByteArrayView message);
    static QString pauseLine(int ms);

    bool ok() const { return m_errorLine == 0; }
    int errorLine() const { return m_errorLine; }
    const QString &error() const { return m_error; }
    const QList<FeedStep> &steps() const { return m_steps; }

private:
    QList<FeedStep> m_steps;
    int m_errorLine = 0;
    QString m_error;
};
