#pragma once
// SIGTERM and SIGINT end the program through its normal shutdown. A signal handler may do
// almost nothing, so it only writes the signal's number into a pipe that the event loop reads.
#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void quit_requested(int signal_number);

private:
    void drain();

    QSocketNotifier *notifier_ = nullptr;
};
