#pragma once
// The event log: every report of the program, one time-stamped line each, oldest first and
// without a limit on their number. Lines are kept as Windows-1251 bytes in large blocks, each
// already followed by CR LF, so a million lines stay small and saving is one pass of writes.
#include "log/time_stamp.h"
#include "text/thread_check.h"

#include "text/error.h"
#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace qvt {

class LogSaveError : public Error {
public:
    using Error::Error;
};

class EventLog : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EventLog(TimeOfDay clock = system_clock(), QObject *parent = nullptr);

    // Appends the stamp, a space and the text, kept (and saved) in Windows-1251.
    void add_log(QStringView text);
    // Also hands every new line (stamp included, no line break) to sink as it is logged.
    void set_line_sink(std::function<void(QStringView)> sink) { line_sink_ = std::move(sink); }

    qsizetype size() const { return qsizetype(index_.size()); }
    QString line(qsizetype i) const; // without the line break
    QByteArray last_stamp() const { return last_stamp_; }

    // Writes every line followed by CR LF to the file, replacing it; throws LogSaveError. A
    // link at the path is refused, never written through.
    void save(const QString &path) const;

    // Views learn of new lines at most every publish_interval_ms, not once per line: each
    // repaint of the log costs far more than an event, and no eye follows faster.
    // Tests and benchmarks may publish at once.
    void publish_pending();
    static constexpr int publish_interval_ms = 40;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static constexpr qsizetype block_size = 1 << 20;

private:
    void append_line(QByteArrayView cp1251);
    struct Place {
        quint32 block;
        quint32 offset;
    };
    QByteArrayView raw_line(qsizetype i) const; // with the line break

    TimeOfDay clock_;
    std::function<void(QStringView)> line_sink_;
    QByteArray last_stamp_;
    std::vector<QByteArray> blocks_;
    std::vector<Place> index_;
    int published_ = 0;
    QTimer publish_timer_;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
