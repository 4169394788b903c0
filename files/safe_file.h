#pragma once
// Saving a file whole without ever writing through a link. A file opened by its name for
// writing follows a link planted at that name, so a neighbour who can write in the folder
// would have us overwrite whatever the link points to. Here the data goes to a new temporary
// file beside the target, created so that nothing already at its name is ever opened, and is
// renamed over the target at the end: readers never see half a file, and a link at the target
// itself is refused and left as it is.
#include "text/error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace qvt {

// A file that could not be written as asked: where, the reason, the system's error number (0 for
// a refusal of ours) and whether it was refused because a link stood in its place.
class FileError : public Error {
public:
    FileError(const QString &path, const QString &reason, int error_number, bool link);
    QString path() const { return path_; }
    QString reason() const { return reason_; }
    int error_number() const { return error_number_; }
    bool refused_link() const { return refused_link_; }

private:
    QString path_;
    QString reason_;
    int error_number_;
    bool refused_link_;
};

// Each step throws FileError; a temporary file left by a failed step is removed at once.
class SafeFile {
public:
    struct Options {
        // The file's mode from its creation on (less the umask). Without it an existing target
        // keeps its mode and a new one gets 0666 less the umask, as any new file would.
        std::optional<mode_t> mode;
        // Flush the data to the disk before the rename, and the rename after it.
        bool sync = false;
        // A file that appears at the target meanwhile wins: commit() fails with EEXIST.
        bool keep_existing = false;
    };

    explicit SafeFile(const QString &path);
    SafeFile(const QString &path, Options options);
    ~SafeFile(); // a temporary file not committed is removed
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    void open();
    void write(QByteArrayView data);
    void commit();
    // The three at once, for data that is at hand whole.
    void save(QByteArrayView data);

    QString path() const { return path_; } // absolute

    // rename() that fails with EEXIST instead of replacing what is at `to`; 0 or an errno.
    static int rename_no_replace(const QByteArray &from, const QByteArray &to);

private:
    void check_target(std::optional<mode_t> *existing_mode);
    void create_temporary(std::optional<mode_t> existing_mode);
    [[noreturn]] void fail(int error_number);
    [[noreturn]] void refuse(const QString &reason, bool link);
    void discard();

    QString path_;
    QByteArray target_;
    QByteArray temporary_;
    Options options_;
    int fd_ = -1;
    // The replaced file's owner and group, which the new file keeps where the system lets us.
    uid_t existing_owner_ = uid_t(-1);
    gid_t existing_group_ = gid_t(-1);
};

// Opens an existing file by its name to append to it, never through a link planted there: the
// descriptor, which the caller closes. Throws FileError (refused_link() for a link).
int open_to_append(const QString &path);
// Removes what stands at the name: a link goes itself, never what it points to, and nothing
// there is no failure. Throws FileError.
void remove_file(const QString &path);

// Reading a file by its name, never through a link and never waiting on a pipe planted in its
// place (either could make us read, or hang on, something the file's folder did not mean), and
// never more than max_bytes of it. The program's own state (its journal, its key, its alive
// mark) is trusted only when it is private: owned by this user, and nobody else may read or
// write it. A settings file may be root's and readable by all.
enum class FileTrust : std::uint8_t { AnyOwner, PrivateToUs };

struct FileRead {
    enum class Problem : std::uint8_t { None, Missing, Link, NotRegular, OtherOwner, OpenToOthers, Unreadable };
    Problem problem = Problem::None;
    QString error;           // a refusal or failure: why, with the path; empty for none and missing
    int error_number = 0;    // unreadable: the system's reason
    mode_t mode = 0;         // the file's permission bits, once it was examined
    QByteArray data;         // what was read
    qint64 size = 0;         // the file's size, once it was examined
    qint64 unread_bytes = 0; // past max_bytes
    qint64 modified_ms = 0;  // its last write, ms since the epoch

    bool missing() const { return problem == Problem::Missing; } // not an error: there is no such file
};
FileRead read_file_no_follow(const QString &path, qint64 max_bytes, FileTrust trust);
inline FileRead read_private_file(const QString &path, qint64 max_bytes)
{
    return read_file_no_follow(path, max_bytes, FileTrust::PrivateToUs);
}

} // namespace qvt
