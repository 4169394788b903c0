/*
 * Seals a password for storage and opens it again, using libsodium's secret box and a key file.
 * The stored form is the prefix followed by the base64 of nonce, authentication tag and
 * ciphertext, in that order; protect() writes this layout and reveal() takes it apart by the same
 * sizes. Only protect() creates a key: for reveal() a lost key is a failure, since a new one could
 * open nothing.
 */
#include "app/password_box.h"

#include "app/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype key_size = crypto_secretbox_KEYBYTES;
constexpr qsizetype nonce_size = crypto_secretbox_NONCEBYTES;
constexpr qsizetype mac_size = crypto_secretbox_MACBYTES;

const unsigned char *bytes(QByteArrayView v) { return reinterpret_cast<const unsigned char *>(v.data()); }
unsigned char *bytes(QByteArray &v) { return reinterpret_cast<unsigned char *>(v.data()); }

bool write_new_key(const QString &path, const QByteArray &key)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Only a folder made here gets mode 0700; one that already exists keeps its mode.
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Written beside the key and renamed over it: a damaged key (no key can open anything
    // with it) is replaced whole, and a half-written key is never seen.
    const QByteArray temporary = QFile::encodeName(path + ".new");
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and close() is checked because it can be the first to
    // report a write error.
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size();
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace

PasswordBox::PasswordBox(QString key_path) : key_path_(std::move(key_path))
{
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
}

QString PasswordBox::default_key_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/skyvex-qvt/password.key";
}

std::optional<QByteArray> PasswordBox::load_key() const
{
    QFile file(key_path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for 33 bytes, one more than a key has, so that a file that is too long is noticed and
    // refused like one that is too short.
    QByteArray key = file.read(key_size + 1);
    if (key.size() != key_size)
        return std::nullopt;
    return key;
}

QByteArray PasswordBox::load_or_create_key() const
{
    if (auto key = load_key())
        return *key;
    QByteArray key(key_size, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    if (!write_new_key(key_path_, key))
        throw IniWriteError(
            QStringLiteral("Unable to write to %1").arg(QFileInfo(key_path_).absoluteFilePath()).toStdString());
    return key;
}

QByteArray PasswordBox::protect(QByteArrayView clear) const
{
    if (clear.isEmpty())
        return {};
    const QByteArray key = load_or_create_key();
    // For a password of 8 bytes this is 24 + 16 + 8 = 48 bytes, which become 64 base64 characters,
    // or 70 with the prefix.
    QByteArray sealed(nonce_size + mac_size + clear.size(), Qt::Uninitialized);
    // A new random nonce for each call, as one must not be used twice with the same key. The same
    // password is therefore stored differently each time.
    randombytes_buf(sealed.data(), size_t(nonce_size));
    crypto_secretbox_easy(bytes(sealed) + nonce_size, bytes(clear), size_t(clear.size()),
                          bytes(sealed), bytes(key));
    return prefix + sealed.toBase64();
}

std::optional<QByteArray> PasswordBox::reveal(QByteArrayView stored) const
{
    if (!is_protected(stored))
        return stored.toByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.sliced(sizeof(prefix) - 1).toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = load_key();
    // The size is checked before the subtraction below, which would go negative for shorter data.
    if (!decoded || !key || decoded.decoded.size() < nonce_size + mac_size)
        return std::nullopt;
    const QByteArrayView sealed = decoded.decoded;
    QByteArray clear(sealed.size() - nonce_size - mac_size, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(bytes(clear), bytes(sealed) + nonce_size,
                                   size_t(sealed.size() - nonce_size), bytes(sealed), bytes(*key)) != 0)
        return std::nullopt;
    return clear;
}
