#pragma once
// main.ini with the rules of the Windows profile functions, which the file's users know:
// section and key names match without regard to case, blanks around keys and values are
// dropped, one pair of matching quotes around a value is dropped, the first match wins, a
// value is read up to 2047 characters, and a write replaces the key's line in place (or adds
// it at the end of its section, or adds the section at the end of the file), keeping every
// other line as it was. Values are Windows-1251 bytes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    static constexpr qsizetype max_value_length = 2047;

    // Reads the whole file at once; a missing or unreadable file reads as empty.
    explicit IniFile(QString path);

    QString path() const { return path_; }
    QByteArray read_string(QByteArrayView section, QByteArrayView key, QByteArrayView fallback) const;
    // An integer as the tools write it; anything else, empty included, reads as the fallback.
    std::int32_t read_integer(QByteArrayView section, QByteArrayView key, std::int32_t fallback) const;
    bool read_bool(QByteArrayView section, QByteArrayView key, bool fallback) const;

    void write_string(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void write_bool(QByteArrayView section, QByteArrayView key, bool value);
    // Drops every line of the key that reading passes over: later lines of it in the section
    // that counts, and all of it in later sections of the same name.
    void remove_unread_copies(QByteArrayView section, QByteArrayView key);

    // Writes the file with CR LF line ends through a new file renamed over it, never through a
    // link at the path; throws IniWriteError "Unable to write to <path>".
    void save() const;

private:
    struct Found {
        qsizetype section_line = -1; // the "[section]" line
        qsizetype key_line = -1;
        qsizetype last_line = -1; // last non-blank line of the section
    };
    Found find(QByteArrayView section, QByteArrayView key) const;

    QString path_;
    std::vector<QByteArray> lines_;
};
