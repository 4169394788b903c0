#pragma once
// The journal kept while the database is away: every event held for it is appended to the
// journal file as it comes, on a thread of its own, so that neither the feed nor a database
// worker stuck on a dead server waits for the disk. Writes are synced in groups (every
// sync_events lines or sync_interval, whichever comes first): a crash or a power cut loses at
// most the last group.
#include "db/mirror_event.h"
#include "text/thread_check.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace qvt {

class JournalSpool {
public:
    struct Options {
        std::chrono::milliseconds sync_interval{200};
        std::size_t sync_events = 500;
        // What makes the written lines durable (fdatasync); tests count its calls.
        std::function<int(int fd)> sync = [](int fd) { return ::fdatasync(fd); };
    };
    struct Closed {
        std::size_t lines = 0; // record changes the file holds
        QString error;         // the file could not be written
    };

    // problem runs on the spool's thread with a log line when a write fails.
    JournalSpool(QString path, Options options, std::function<void(const QString &)> problem);
    ~JournalSpool();
    JournalSpool(const JournalSpool &) = delete;
    JournalSpool &operator=(const JournalSpool &) = delete;

    // A new journal with this header and these events' records replaces the file.
    void begin(QByteArray header, std::vector<MirrorEvent> events);
    void append(const MirrorEvent &event);
    // Waits until everything handed over is in the file and synced; the file stays.
    Closed close();
    // The records are in the database: the file goes.
    void discard();
    // Lines in the file so far (benchmarks).
    std::size_t lines_written() const;

private:
    struct Begin {
        QByteArray header;
        std::vector<MirrorEvent> events;
    };
    struct Discard {};
    struct Close {};
    using Command = std::variant<Begin, MirrorEvent, Discard, Close>;

    void run();
    void start_file(const Begin &begin);
    void write_out(bool sync);
    void drop_file();
    void failed(const QString &error);

    const QString path_;
    const Options options_;
    std::function<void(const QString &)> problem_;

    mutable std::mutex mutex_;
    std::condition_variable wake_, closed_;
    std::deque<Command> queue_;
    bool stop_ = false;
    std::uint64_t close_asked_ = 0, close_done_ = 0;
    Closed last_close_;
    std::size_t lines_ = 0;

    // The spool thread's own.
    int fd_ = -1;
    QByteArray buffer_;
    std::size_t unsynced_lines_ = 0;
    std::chrono::steady_clock::time_point first_unsynced_;
    QString error_;
    ThreadCheck spool_thread_; // the file's side: bound where run() begins
    std::thread thread_;
};

} // namespace qvt
