#pragma once
// The last moment the program was known to be alive, kept in a small file in its state folder
// and renewed every two seconds. A run that ends in a crash cannot close the flights it left
// open; the next start closes them at this moment rather than hours later, at each pilot's
// next leave, so a crash costs a flight at most the note's interval. The file is replaced whole
// without a sync: a power cut may lose the last notes, which only closes flights earlier.
// The note a clean stop leaves says so: it is how the next start tells a stop from a crash.
#include "text/thread_check.h"

#include <QString>
#include <optional>

namespace qvt {

class AliveMark {
public:
    explicit AliveMark(QString path) : path_(std::move(path)) {}

    struct Note {
        qint64 ms = 0;
        bool stopped = false; // written by the shutdown: the run ended cleanly at ms
    };

    // The last run's note, if the file is there; throws Error when it is there but cannot be
    // trusted or read. The moment is as written: whether it lies in the future is the caller's
    // to judge, against its own clock. A note without the stop's word is a run still going, or
    // one that never reached its shutdown.
    std::optional<Note> read() const;
    // Throws FileError.
    void write(const Note &note) const;

    const QString &path() const { return path_; }

    static constexpr int interval_ms = 2 * 1000;

private:
    QString path_;
    ThreadCheck thread_check_; // the main thread
};

} // namespace qvt
