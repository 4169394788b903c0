#pragma once
// The database password is kept in main.ini only in a protected form: sealed with a secret
// key that lives in the user's configuration folder (mode 0600), never beside the file.
// A value without our prefix is a password written in clear by an older version.
#include <QByteArray>
#include <QString>
#include <optional>

class PasswordBox {
public:
    static constexpr char prefix[] = "sbox1:";
    // The longest password whose sealed form still fits the 2047 characters a value is read to.
    static constexpr qsizetype max_clear_length = 1490;

    explicit PasswordBox(QString key_path = default_key_path());
    static QString default_key_path();

    // The stored form; creates the key on first use. Throws IniWriteError when the key cannot
    // be written. An empty password stays empty: there is nothing to hide.
    QByteArray protect(QByteArrayView clear) const;
    // The clear text, or nothing when a protected value cannot be opened (other user, lost key).
    std::optional<QByteArray> reveal(QByteArrayView stored) const;

    static bool is_protected(QByteArrayView stored) { return stored.startsWith(prefix); }

private:
    std::optional<QByteArray> load_key() const;
    QByteArray load_or_create_key() const;

    QString key_path_;
};
