#include "station/password_seal.h"

#include "settings/ini_file.h"
#include "settings/password_box.h"
#include "text/cp1251.h"
#include "text/error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qvt {

namespace {

class SealError : public Error {
public:
    using Error::Error;
};

// The clear password's bytes, wiped when they are no longer needed.
class Secret {
public:
    Secret() = default;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret() { wipe(); }
    QByteArray &bytes() { return bytes_; }
    void wipe()
    {
        if (!bytes_.isEmpty())
            sodium_memzero(bytes_.data(), size_t(bytes_.size()));
        bytes_.clear();
    }

private:
    QByteArray bytes_;
};

// The terminal's echo, off while the password is typed and restored whatever happens.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd_, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (active_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// The first line of fd, without its line end. A line far longer than any password that can be
// sealed is not read to its end.
void read_first_line(int fd, QByteArray &line)
{
    constexpr qsizetype limit = 4 * PasswordBox::max_clear_length + 16;
    line.reserve(limit + 2); // grown in place: no copy of a part of it is left behind
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SealError(QStringLiteral("standard input cannot be read: %1").arg(qt_error_string(errno)));
        if (n == 0 || c == '\n' || line.size() > limit)
            break;
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
}

// The password as main.ini and the database connection hold it: Windows-1251 bytes.
void to_password_bytes(QByteArray &utf8, QByteArray &cp1251)
{
    if (utf8.isEmpty())
        throw SealError("no password on the first line of standard input");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(utf8);
    const bool valid = !decoder.hasError();
    if (valid)
        cp1251 = to_cp1251(text);
    const bool representable = valid && from_cp1251(cp1251) == text;
    if (!text.isEmpty())
        std::fill(text.begin(), text.end(), QChar(0));
    if (!valid)
        throw SealError("the password is not UTF-8 text");
    if (!representable)
        throw SealError("the password has characters that Windows-1251, the encoding of main.ini and of the "
                        "database connection, cannot hold");
    if (cp1251.size() > PasswordBox::max_clear_length)
        throw SealError(QStringLiteral("the password is longer than %1 characters").arg(PasswordBox::max_clear_length));
}

// Run as root, the key is handled as the owner of its folder, so that the service that owns
// the folder can open it; back to root for main.ini.
class AsKeyOwner {
public:
    explicit AsKeyOwner(const QString &key_path)
    {
        struct stat folder {};
        const QByteArray name = QFile::encodeName(QFileInfo(key_path).absolutePath());
        if (::geteuid() != 0 || ::lstat(name.constData(), &folder) != 0 || folder.st_uid == 0)
            return;
        saved_gid_ = ::getegid();
        if (::setegid(folder.st_gid) != 0 || ::seteuid(folder.st_uid) != 0) {
            const int error = errno;
            restore();
            throw SealError(QStringLiteral("cannot act as the owner (uid %1) of %2 to use the password key: %3")
                                .arg(folder.st_uid)
                                .arg(QFile::decodeName(name), qt_error_string(error)));
        }
    }
    ~AsKeyOwner() { restore(); }
    AsKeyOwner(const AsKeyOwner &) = delete;
    AsKeyOwner &operator=(const AsKeyOwner &) = delete;

private:
    void restore()
    {
        if (saved_gid_ == gid_t(-1))
            return;
        // Both calls only return what root had: they cannot fail.
        (void)::seteuid(0);
        (void)::setegid(saved_gid_);
        saved_gid_ = gid_t(-1);
    }

    gid_t saved_gid_ = gid_t(-1);
};

// A main.ini that cannot be read (a link, a pipe, a file too large, no permission) would be
// written back holding the password alone: it is read as the program reads it, and refused.
void check_readable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        throw SealError(QStringLiteral("%1 does not exist").arg(path));
    if (const QString error = IniFile(path).read_error(); !error.isEmpty())
        throw SealError(QStringLiteral("%1 cannot be read: %2").arg(path, error));
}

struct PasswordPlace {
    const char *section;
    const char *named; // in messages
    const char *prompt;
};

PasswordPlace place_of(SealedPassword which)
{
    if (which == SealedPassword::Web)
        return {"web", "the [web] password", "Password of the page's database account (not shown): "};
    return {"connection", "the password", "Database password (not shown): "};
}

void seal_into(const StartupEnvironment &env, const QString &ini_path, const char *section, QByteArray &clear)
{
    QByteArray sealed;
    {
        AsKeyOwner owner(env.password_key_path);
        sealed = PasswordBox(env.password_key_path).protect(clear);
    }
    IniFile ini(ini_path);
    ini.write_string(section, "password", sealed);
    // A second password line further down would otherwise stay behind in clear.
    ini.remove_unread_copies(section, "password");
    ini.save();
}

} // namespace

int seal_password(const StartupEnvironment &env, int in_fd, std::FILE *out, std::FILE *err, SealedPassword which)
{
    const PasswordPlace place = place_of(which);
    const QString ini_path = QFileInfo(main_ini_path(env)).absoluteFilePath();
    try {
        check_readable(ini_path);
        Secret typed;
        Secret clear;
        if (::isatty(in_fd)) {
            EchoOff quiet(in_fd); // before the prompt: nothing typed after it is ever shown
            std::fputs(place.prompt, err);
            std::fflush(err);
            read_first_line(in_fd, typed.bytes());
            std::fputc('\n', err);
        } else {
            read_first_line(in_fd, typed.bytes());
        }
        to_password_bytes(typed.bytes(), clear.bytes());
        typed.wipe();
        seal_into(env, ini_path, place.section, clear.bytes());
    } catch (const std::exception &error) {
        std::fprintf(err, "qvt: %s was not sealed into %s: %s\n", place.named, qPrintable(ini_path), error.what());
        return 1;
    }
    std::fprintf(out, "qvt: %s is sealed into %s with the key %s\n", place.named, qPrintable(ini_path),
                 qPrintable(QFileInfo(env.password_key_path).absoluteFilePath()));
    return 0;
}

} // namespace qvt
