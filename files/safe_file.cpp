/*
 * Replaces a file by way of a temporary beside it: the data is written there, and commit() renames
 * it over the target, which stays untouched until then. open(), write() and commit() go in that
 * order, as in save(). fd_ and temporary_ record what there is to clean up; fail(), refuse() and
 * the destructor clear it through discard(). The free functions work by path: the reader hands its
 * errors back in FileRead, while the others throw FileError.
 */
#include "files/safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvt {

namespace {

// A name taken by someone else is skipped, not opened; random names after the usual one keep
// a neighbour from blocking every save by planting a few files.
constexpr int name_attempts = 16;

const QString link_refusal = QStringLiteral("It is a symbolic link, and files are never written through a link.");

QByteArray folder_of(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.first(slash);
}

// fsync() on a file does not cover its name: the rename is recorded in the folder, which needs its
// own sync to outlast a power cut.
bool sync_folder(const QByteArray &path)
{
    const int fd = ::open(folder_of(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

FileError::FileError(const QString &path, const QString &reason, int error_number, bool link)
    : Error(QStringLiteral("Cannot write %1: %2").arg(path, reason)), path_(path), reason_(reason),
      error_number_(error_number), refused_link_(link)
{
}

SafeFile::SafeFile(const QString &path) : SafeFile(path, Options{}) {}

// The path is made absolute once, so a change of working directory between open() and commit()
// cannot move the target. Links are not resolved, so check_target() still sees them.
SafeFile::SafeFile(const QString &path, Options options)
    : path_(QFileInfo(path).absoluteFilePath()), target_(QFile::encodeName(path_)), options_(options)
{
}

SafeFile::~SafeFile() { discard(); }

// The error number comes by value because close() and unlink() in discard() may overwrite errno.
void SafeFile::fail(int error_number)
{
    discard();
    throw FileError(path_, qt_error_string(error_number), error_number, false);
}

void SafeFile::refuse(const QString &reason, bool link)
{
    discard();
    throw FileError(path_, reason, 0, link);
}

// Can run any number of times, since both fields are reset. After a successful commit() temporary_
// is empty, so the destructor removes nothing.
void SafeFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
}

// Leaves *existing_mode empty when nothing stands at the name; the owner and group fields count
// only when it is set. lstat() looks at a link itself, where stat() would describe what it points
// to.
void SafeFile::check_target(std::optional<mode_t> *existing_mode)
{
    struct stat info {};
    if (::lstat(target_.constData(), &info) != 0) {
        if (errno != ENOENT)
            fail(errno);
        return;
    }
    if (S_ISLNK(info.st_mode))
        refuse(link_refusal, true);
    if (S_ISDIR(info.st_mode))
        fail(EISDIR);
    if (!S_ISREG(info.st_mode))
        refuse(QStringLiteral("It is not a regular file."), false);
    *existing_mode = info.st_mode & 0777;
    existing_owner_ = info.st_uid;
    existing_group_ = info.st_gid;
}

void SafeFile::create_temporary(std::optional<mode_t> existing_mode)
{
    // An existing file's mode is set before any byte is written, so its readers stay the same;
    // until then the new file is ours alone.
    const mode_t create_mode = options_.mode ? *options_.mode : existing_mode ? 0600 : 0666;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        // For "main.ini" the first try is "main.ini.new"; later ones add a dash and a random hex
        // number. Staying in the same folder lets the rename work within one file system.
        QByteArray name = target_ + ".new";
        if (attempt > 0)
            name += '-' + QByteArray::number(QRandomGenerator::system()->generate(), 16);
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd_ >= 0) {
            temporary_ = name;
            break;
        }
        if (errno != EEXIST)
            fail(errno);
    }
    if (fd_ < 0)
        fail(EEXIST);
    // A file its readers reach through its group (root:skyvex 0640 written by root) stays theirs.
    // Only root may give a file away: anyone else's copy is theirs, as any new file would be.
    if (existing_mode && ::fchown(fd_, existing_owner_, existing_group_) != 0)
        (void)::fchown(fd_, uid_t(-1), existing_group_);
    // Unlike the mode given to open(), fchmod() is not cut by the umask: 0664 stays 0664 under
    // 022. It comes after the change of group, so the group bits are not opened earlier.
    if (!options_.mode && existing_mode && ::fchmod(fd_, *existing_mode) != 0)
        fail(errno);
}

void SafeFile::open()
{
    std::optional<mode_t> existing_mode;
    check_target(&existing_mode);
    create_temporary(existing_mode);
}

void SafeFile::write(QByteArrayView data)
{
    if (fd_ < 0)
        fail(EBADF);
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        // write() may take less than it is given: if 60000 of 100000 bytes go, the next round
        // starts at byte 60000 with 40000 left.
        const ssize_t n = ::write(fd_, next, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        next += n;
        left -= n;
    }
}

void SafeFile::commit()
{
    if (fd_ < 0)
        fail(EBADF);
    // Synced before the rename, or a crash could leave the new name on data that never reached the
    // disk.
    if (options_.sync && ::fsync(fd_) != 0)
        fail(errno);
    const int fd = fd_;
    // Cleared first, because Linux frees the descriptor even when close() fails, and discard()
    // closing it again could hit a number reused by another thread.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(errno);
    // A link put in place since open() would be replaced, not followed; it is refused all the
    // same, so that what the user finds matches what the error says.
    struct stat info {};
    if (::lstat(target_.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        refuse(link_refusal, true);
    const int error = options_.keep_existing ? rename_no_replace(temporary_, target_)
                      : ::rename(temporary_.constData(), target_.constData()) == 0 ? 0
                                                                                   : errno;
    if (error != 0)
        fail(error);
    temporary_.clear();
    if (options_.sync)
        sync_folder(target_);
}

void SafeFile::save(QByteArrayView data)
{
    open();
    write(data);
    commit();
}

// Without O_CREAT a missing file is an error, ENOENT. The caller owns the returned descriptor and
// must close it.
int open_to_append(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error_number = errno; // ELOOP: a link stands at the name
        throw FileError(path, QString::fromLocal8Bit(std::strerror(error_number)), error_number, error_number == ELOOP);
    }
    return fd;
}

void remove_file(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return;
    const int error_number = errno;
    throw FileError(path, QString::fromLocal8Bit(std::strerror(error_number)), error_number, false);
}

int SafeFile::rename_no_replace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean the flag or the call is not supported; anything else, EEXIST among them, is
    // the real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

namespace {

QString system_error(const char *what, const QString &path, int error)
{
    return QString::fromLatin1(what) + ' ' + path + ": " + QString::fromLocal8Bit(std::strerror(error));
}

bool fail_read(FileRead &read, FileRead::Problem problem, QString error, int error_number = 0)
{
    read.problem = problem;
    read.error = std::move(error);
    read.error_number = error_number;
    return false;
}

// Whether an open file may be read; read says why not otherwise.
bool trusted(int fd, const QString &path, FileTrust trust, FileRead &read)
{
    // Examines the open descriptor, not the path, so the checks hold for the very file that is
    // read afterwards.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail_read(read, FileRead::Problem::Unreadable, system_error("Cannot examine", path, errno), errno);
    read.mode = info.st_mode & 07777;
    read.size = qint64(info.st_size);
    read.modified_ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (!S_ISREG(info.st_mode))
        return fail_read(read, FileRead::Problem::NotRegular, "Refused " + path + ": not a regular file");
    if (trust == FileTrust::AnyOwner)
        return true;
    if (info.st_uid != ::geteuid())
        return fail_read(read, FileRead::Problem::OtherOwner,
                         "Refused " + path + ": owned by user " + QString::number(info.st_uid) +
                             ", not by this program's");
    // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 gives 0.
    if (info.st_mode & 077)
        return fail_read(read, FileRead::Problem::OpenToOthers,
                         "Refused " + path + ": others may read or write it (mode " +
                             QString::number(info.st_mode & 0777, 8) + ")");
    return true;
}

void read_to_limit(int fd, const QString &path, qint64 max_bytes, FileRead &read)
{
    // A file of 100 bytes with a limit of 64 leaves 36 unread, by the size fstat() gave.
    read.unread_bytes = std::max<qint64>(0, read.size - max_bytes);
    read.data.reserve(std::min(read.size, max_bytes));
    char buffer[65536];
    while (read.data.size() < max_bytes) {
        const ssize_t n =
            ::read(fd, buffer, size_t(std::min<qint64>(qint64(sizeof buffer), max_bytes - read.data.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail_read(read, FileRead::Problem::Unreadable, system_error("Cannot read", path, errno), errno);
        if (n <= 0)
            break;
        read.data.append(buffer, n);
    }
}

} // namespace

FileRead read_file_no_follow(const QString &path, qint64 max_bytes, FileTrust trust)
{
    FileRead read;
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, which trusted() then
    // refuses as not regular.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Missing carries no error text or number, unlike the other failures.
        if (errno == ENOENT)
            read.problem = FileRead::Problem::Missing;
        else
            fail_read(read, errno == ELOOP ? FileRead::Problem::Link : FileRead::Problem::Unreadable,
                      system_error("Cannot open", path, errno), errno);
        return read;
    }
    if (trusted(fd, path, trust, read))
        read_to_limit(fd, path, max_bytes, read);
    ::close(fd);
    return read;
}

} // namespace qvt
