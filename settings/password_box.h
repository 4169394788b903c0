#pragma once
// The database password is kept in main.ini only in a protected form: sealed with a secret
// key that lives in the user's configuration folder (mode 0600), never beside the file.
// A value without our prefix is a password written in clear by an older version.
//
// A key file is trusted only when it is a plain file of the user's, closed to everyone else,
// and of the right length. One that is there but fails this is never replaced in the same
// breath: every value sealed with it would be lost without a word. The save that meets it
// refuses, says why and moves it aside to <key>.damaged; the next save makes a new key. A
// link at the key's place is refused every time and left alone: it is the user's to remove.
#include <QByteArray>
#include <QString>
#include <optional>

namespace qvt {

class PasswordBox {
public:
    static constexpr char prefix[] = "sbox1:";
    // The longest password whose sealed form still fits the 2047 characters a value is read to.
    static constexpr qsizetype max_clear_length = 1490;

    // Throws Error when libsodium cannot start.
    explicit PasswordBox(QString key_path = default_key_path());
    static QString default_key_path();

    // The stored form; creates the key on first use. Throws IniWriteError when the key cannot
    // be written or cannot be used. An empty password stays empty: there is nothing to hide.
    QByteArray protect(QByteArrayView clear) const;
    // The clear text. A protected value that cannot be opened (other user, lost or refused key,
    // damaged value) throws Error, its message the reason in Russian.
    QByteArray reveal(QByteArrayView stored) const;

    static bool is_protected(QByteArrayView stored) { return stored.startsWith(prefix); }

private:
    enum class KeyState { Usable, Missing, Link, NotRegular, OtherOwner, OpenToOthers, WrongSize, Unreadable };
    struct LoadedKey {
        KeyState state = KeyState::Missing;
        QByteArray key;
        unsigned detail = 0; // the mode, the length or the errno the state speaks of
    };

    LoadedKey load_key() const;
    QByteArray load_or_create_key() const;
    [[noreturn]] void refuse(const LoadedKey &loaded) const;
    QString problem_ru(const LoadedKey &loaded) const; // for the log
    QString problem_en(const LoadedKey &loaded) const; // for the save's error
    QString absolute_key_path() const;

    QString key_path_;
};

} // namespace qvt
