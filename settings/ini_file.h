#pragma once
// main.ini with the rules of the Windows profile functions, which the file's users know:
// section and key names match without regard to case, blanks around keys and values are
// dropped, one pair of matching quotes around a value is dropped, the first match wins, a
// value is read up to 2047 characters, and a write replaces the key's line in place (or adds
// it at the end of its section, or adds the section at the end of the file), keeping every
// other line as it was. Values are Windows-1251 bytes.
#include "text/error.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace qvt {

class IniWriteError : public Error {
public:
    using Error::Error;
};

class IniFile {
public:
    static constexpr qsizetype max_value_length = 2047;
    static constexpr qint64 max_bytes = 1024 * 1024; // a settings file is a few hundred bytes

    // Reads the whole file at once; a missing or unreadable file reads as empty, and an
    // unreadable one says why in read_error(). A link, a pipe or a folder in its place, or a
    // file over max_bytes, is not read. A UTF-8 byte order mark says the file is in
    // UTF-8 (as some editors save it): it is dropped and the text read as Windows-1251.
    explicit IniFile(QString path);

    QString path() const { return path_; }
    // Empty when the file was read or is absent; else why a file that is there was not read.
    QString read_error() const { return read_error_; }
    bool had_utf8_mark() const { return had_utf8_mark_; }

    // Every line as reading sees it, for a check of what the file holds.
    struct Line {
        qsizetype number = 0; // from 1
        enum class Kind { Blank, Comment, Section, Key, Other } kind = Kind::Blank;
        QByteArray section; // Section: its name; Key: the section it is in (empty: none yet)
        QByteArray key;
        QByteArray value; // as read_string would return it
    };
    std::vector<Line> lines() const;
    // The line (from 1) that read_string takes the key from; 0 when none.
    qsizetype line_number(QByteArrayView section, QByteArrayView key) const;
    // A value without the one pair of matching quotes around it, as reading drops them.
    static QByteArrayView unquoted(QByteArrayView value);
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
    QString read_error_;
    bool had_utf8_mark_ = false;
    std::vector<QByteArray> lines_;
};

} // namespace qvt
