#pragma once
// SIGTERM and SIGINT end the program through its normal shutdown. A signal handler may do
// almost nothing, so it only writes the signal's number into a pipe that the event loop reads.
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace qvt {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Throws Error when the pipe cannot be made (out of descriptors).
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // What a signal that ends the run is called in the log: "сигнал SIGTERM".
    static QString cause(int signal_number);

signals:
    void quit_requested(int signal_number);

private:
    static int make_pipe(); // its read end; throws Error
    QuitSignals(int read_end, QObject *parent);
    void drain();

    // Ours alone, and gone before the pipe it watches is closed.
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace qvt
