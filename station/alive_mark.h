#pragma once
// The last moment the program was known to be alive, kept in a small file in its state folder
// and renewed every two seconds. A run that ends in a crash cannot close the flights it left
// open; the next start closes them at this moment rather than hours later, at each pilot's
// next leave, so a crash costs a flight at most the note's interval. The file is replaced whole
// without a sync: a power cut may lose the last notes, which only closes flights earlier.
#include <QString>
#include <optional>

namespace qvt {

class AliveMark {
public:
    explicit AliveMark(QString path) : path_(std::move(path)) {}

    // The moment the last run left, if the file is there; throws Error when it is there but
    // cannot be trusted or read. The moment is as written: whether it lies in the future is
    // the caller's to judge, against its own clock.
    std::optional<qint64> read() const;
    // Notes `now_ms`; throws FileError.
    void write(qint64 now_ms) const;

    const QString &path() const { return path_; }

    static constexpr int interval_ms = 2 * 1000;

private:
    QString path_;
};

} // namespace qvt
