/*
 * Seals a password with a key kept in its own file, and opens it again. Sealing loads the key or
 * creates it; opening only loads it, since a new key could not open an old value. Both judge the
 * key file through one loader, which returns a state instead of throwing. When sealing meets a key
 * file it cannot use, it moves the file aside where it may and throws, so the next attempt finds
 * none and makes a new key. A sealed value is the prefix followed by the Base64 of nonce,
 * authentication tag and encrypted text, in that order.
 */
#include "settings/password_box.h"

#include "files/safe_file.h"
#include "settings/ini_file.h"
#include "text/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>

namespace qvt {

namespace {

constexpr qsizetype key_size = crypto_secretbox_KEYBYTES;
// The nonce takes 24 bytes and the tag 16, so a sealed value is 40 bytes longer than its text
// before Base64.
constexpr qsizetype nonce_size = crypto_secretbox_NONCEBYTES;
constexpr qsizetype mac_size = crypto_secretbox_MACBYTES;
// How many refused keys are kept aside before saving gives up and asks for a clean-up.
constexpr int damaged_names = 9;

const unsigned char *uchars(QByteArrayView v) { return reinterpret_cast<const unsigned char *>(v.data()); }
// Chosen for a QByteArray that may be written to: data() detaches it first, so libsodium does not
// write into a shared copy.
unsigned char *uchars(QByteArray &v) { return reinterpret_cast<unsigned char *>(v.data()); }

// Throws FileError; EEXIST when another key appeared meanwhile.
void write_new_key(const QString &path, const QByteArray &key)
{
    // The mode is set only on a folder made here; one that was there keeps the mode its user gave
    // it.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Synced before the rename: after a crash the key is whole or absent, never empty while
    // main.ini already holds a value sealed with it.
    SafeFile(path, {.mode = 0600, .sync = true, .keep_existing = true}).save(key);
}

// Where the refused key went, or an empty name when it could not be moved.
QByteArray move_aside(const QByteArray &key_path)
{
    // Tries ".damaged", then ".damaged.2" up to ".damaged.9". The rename does not replace, so keys
    // kept earlier survive. Only a taken name leads to the next try; after another error the loop
    // ends.
    for (int n = 1; n <= damaged_names; ++n) {
        const QByteArray aside = key_path + ".damaged" + (n > 1 ? "." + QByteArray::number(n) : QByteArray());
        const int error = SafeFile::rename_no_replace(key_path, aside);
        if (error == 0)
            return aside;
        if (error != EEXIST)
            break;
    }
    return {};
}

} // namespace

PasswordBox::PasswordBox(QString key_path) : key_path_(std::move(key_path))
{
    // Has to come before any other libsodium call here. It returns 1 when the library was started
    // already, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw Error(QStringLiteral("libsodium cannot start (it found no source of random bytes): the passwords "
                                   "of main.ini can be neither sealed nor read"));
}

QString PasswordBox::default_key_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/skyvex-qvt/password.key";
}

// Links are not resolved, so a message about a link names the link and not its target.
QString PasswordBox::absolute_key_path() const { return QFileInfo(key_path_).absoluteFilePath(); }

// Sorts what is at the key's place into a state. The detail has a meaning for three of the states
// only: the permission bits, the length or the errno, which the two message functions turn into
// text.
PasswordBox::LoadedKey PasswordBox::load_key() const
{
    // One byte more than a key, to tell a longer file from a key.
    const FileRead read = read_private_file(key_path_, key_size + 1);
    switch (read.problem) {
    case FileRead::Problem::None: break;
    case FileRead::Problem::Missing: return {KeyState::Missing, {}, 0};
    case FileRead::Problem::Link: return {KeyState::Link, {}, 0};
    case FileRead::Problem::NotRegular: return {KeyState::NotRegular, {}, 0};
    case FileRead::Problem::OtherOwner: return {KeyState::OtherOwner, {}, 0};
    case FileRead::Problem::OpenToOthers: return {KeyState::OpenToOthers, {}, unsigned(read.mode & 0777)};
    case FileRead::Problem::Unreadable:
        // ENOTDIR means that part of the path is a file and not a folder, so no key can be there:
        // it counts as missing, and there is nothing to move aside.
        if (read.error_number == ENOTDIR)
            return {KeyState::Missing, {}, 0};
        return {KeyState::Unreadable, {}, unsigned(read.error_number)};
    }
    // A longer file is reported as 33 bytes whatever its real length, since no more than that is
    // asked for.
    if (read.data.size() != key_size)
        return {KeyState::WrongSize, {}, unsigned(read.data.size())};
    return {KeyState::Usable, read.data, 0};
}

QString PasswordBox::problem_ru(const LoadedKey &loaded) const
{
    const QString path = absolute_key_path();
    QString what;
    switch (loaded.state) {
    // Reached when the key file is in order but the value did not open with it.
    case KeyState::Usable: return QString::fromUtf8("пароль сохранён с другим ключом");
    // This case and the link return early because the ending added below does not hold for them: a
    // missing key is created by the first save, and a link is not moved.
    case KeyState::Missing: return QString::fromUtf8("ключа %1 нет").arg(path);
    case KeyState::Link:
        return QString::fromUtf8("ключ %1 — символическая ссылка, а по ссылке ключ не читается: "
                                 "замените её самим файлом ключа")
            .arg(path);
    case KeyState::NotRegular: what = QString::fromUtf8("на месте ключа %1 не обычный файл").arg(path); break;
    case KeyState::OtherOwner: what = QString::fromUtf8("ключ %1 принадлежит другому пользователю").arg(path); break;
    case KeyState::OpenToOthers:
        // The mode is shown in octal with four digits: 420 becomes "0644". Passing the arguments
        // in one call keeps a "%2" inside the path from being taken for a placeholder.
        what = QString::fromUtf8("ключ %1 открыт группе или другим пользователям (права %2, нужны 0600)")
                   .arg(path, QString::number(loaded.detail, 8).rightJustified(4, '0'));
        break;
    case KeyState::WrongSize:
        what = QString::fromUtf8("ключ %1 повреждён: %2 байт вместо %3")
                   .arg(path, QString::number(loaded.detail), QString::number(key_size));
        break;
    case KeyState::Unreadable:
        what = QString::fromUtf8("ключ %1 не читается: %2").arg(path, qt_error_string(int(loaded.detail)));
        break;
    }
    return what + QString::fromUtf8("; первое сохранение настроек отложит его в %1.damaged, не записав пароль, "
                                    "второе создаст новый ключ")
                      .arg(path);
}

QString PasswordBox::problem_en(const LoadedKey &loaded) const
{
    switch (loaded.state) {
    case KeyState::WrongSize: return QStringLiteral("it holds %1 bytes instead of %2").arg(loaded.detail).arg(key_size);
    case KeyState::OpenToOthers:
        return QStringLiteral("group or others may use it (mode %1, 0600 needed)")
            .arg(QString::number(loaded.detail, 8).rightJustified(4, '0'));
    case KeyState::OtherOwner: return QStringLiteral("it belongs to another user");
    case KeyState::NotRegular: return QStringLiteral("it is not a regular file");
    case KeyState::Unreadable: return qt_error_string(int(loaded.detail));
    case KeyState::Link:
        return QStringLiteral("it is a symbolic link, which is never followed; replace it with the key file itself");
    // Neither state reaches refuse(), so there is no text for them.
    case KeyState::Usable:
    case KeyState::Missing: break;
    }
    return {};
}

void PasswordBox::refuse(const LoadedKey &loaded) const
{
    const QString path = absolute_key_path();
    // Thrown before move_aside(), which would otherwise rename the link.
    if (loaded.state == KeyState::Link)
        throw IniWriteError(QStringLiteral("Unable to write to %1: %2").arg(path, problem_en(loaded)));
    // Moved before the message is put together, as the message tells where the key went. If the
    // move fails, the key stays in place and the next save is refused again.
    const QByteArray aside = move_aside(QFile::encodeName(path));
    const QString outcome = aside.isEmpty()
                                ? QStringLiteral("It could not be moved aside: move or remove it, then save again.")
                                : QStringLiteral("It was moved to %1; save again to seal the password with a new key.")
                                      .arg(QFile::decodeName(aside));
    throw IniWriteError(QStringLiteral("Unable to write to %1: the password key there cannot be used (%2), and "
                                       "the password was not saved. %3")
                            .arg(path, problem_en(loaded), outcome));
}

QByteArray PasswordBox::load_or_create_key() const
{
    const LoadedKey loaded = load_key();
    if (loaded.state == KeyState::Usable)
        return loaded.key;
    // refuse() does not return, so from here on the key is known to be missing.
    if (loaded.state != KeyState::Missing)
        refuse(loaded);
    QByteArray key(key_size, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    try {
        write_new_key(key_path_, key);
        // Given out only once the file is written; otherwise a value could be sealed with a key
        // that exists nowhere.
        return key;
    } catch (const FileError &error) {
        // Another instance saved at the same moment: its key is the one main.ini will hold.
        if (error.error_number() == EEXIST) {
            const LoadedKey theirs = load_key();
            if (theirs.state == KeyState::Usable)
                return theirs.key;
        }
    }
    // Reached when the key could not be written, or when another instance's key appeared first but
    // is not usable.
    throw IniWriteError(QStringLiteral("Unable to write to %1").arg(absolute_key_path()));
}

QByteArray PasswordBox::protect(QByteArrayView clear) const
{
    // Checked before the key is loaded, so an empty password neither creates a key nor fails on a
    // bad one.
    if (clear.isEmpty())
        return {};
    const QByteArray key = load_or_create_key();
    QByteArray sealed(nonce_size + mac_size + clear.size(), Qt::Uninitialized);
    // A nonce must not repeat under one key, so each sealing draws a new one. The same password
    // therefore gives a different stored value every time.
    randombytes_buf(sealed.data(), size_t(nonce_size));
    // The tag and the encrypted text go behind the nonce, which is read from the start of the same
    // buffer.
    crypto_secretbox_easy(uchars(sealed) + nonce_size, uchars(clear), size_t(clear.size()), uchars(sealed),
                          uchars(key));
    // At the longest allowed password, 1490 + 40 bytes make 1530, which is 2040 characters in
    // Base64 and 2046 with the prefix. One byte more would make it 2050, over the 2047 a value is
    // read to.
    return prefix + sealed.toBase64();
}

QByteArray PasswordBox::reveal(QByteArrayView stored) const
{
    // A value without the prefix is returned as it is, and no key is needed for it.
    if (!is_protected(stored))
        return stored.toByteArray();
    // sizeof counts the closing zero of the prefix, hence the -1. Decoding stops at the first bad
    // character instead of skipping it.
    const auto decoded = QByteArray::fromBase64Encoding(stored.sliced(sizeof(prefix) - 1).toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 40 bytes would make the size of the clear text below negative. Exactly 40 is an
    // empty text.
    if (!decoded || decoded.decoded.size() < nonce_size + mac_size)
        throw Error(QString::fromUtf8("значение password повреждено"));
    const LoadedKey loaded = load_key();
    if (loaded.state != KeyState::Usable)
        throw Error(problem_ru(loaded));
    const QByteArrayView sealed = decoded.decoded;
    QByteArray clear(sealed.size() - nonce_size - mac_size, Qt::Uninitialized);
    // The tag is checked first, so a wrong key and an altered value both fail here and give the
    // same message. The length passed covers the tag and the text but not the nonce.
    if (crypto_secretbox_open_easy(uchars(clear), uchars(sealed) + nonce_size, size_t(sealed.size() - nonce_size),
                                   uchars(sealed), uchars(loaded.key)) != 0)
        throw Error(problem_ru(loaded));
    return clear;
}

} // namespace qvt
