#pragma once
// The default error report for the window: one box at a time, opened from the event loop and
// never from inside the handler that failed, so the handler returns, its connection goes on
// being read, and the feed is handled while the box waits for OK. Reports that come while a
// box is open wait their turn; past max_waiting they are only counted, in one log line.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

namespace qvt {

class Dialogs;

class ErrorBoxQueue : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Queued,    // while the program runs
        AtOnce,    // on the way out after a person asked to leave: the box opens right away
        Unattended // on the way out after a signal: nobody is there, so standard error
    };
    static constexpr std::size_t max_waiting = 100;

    ErrorBoxQueue(Dialogs *dialogs, std::function<void(QStringView)> log, QObject *parent = nullptr);

    void report(const QString &message);
    void set_mode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    void show_waiting();

    Dialogs *dialogs_;
    std::function<void(QStringView)> log_;
    Mode mode_ = Mode::Queued;
    std::deque<QString> waiting_;
    bool showing_ = false;
    std::size_t overflow_ = 0;
};

} // namespace qvt
