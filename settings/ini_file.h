#pragma once
// main.ini with the rules of the Windows profile functions, which the file's users know:
// section and key names match without regard to case, blanks around keys and values are
// dropped, one pair of matching quotes around a value is dropped, the first match wins, a
// value is read up to 2047 characters, and a write replaces the key's line in place (or adds
// it at the end of its section, or adds the section at the end of the file), keeping every
// other line as it was, line end included.
//
// Values are Windows-1251 bytes, whatever the file's own encoding. A file that is valid UTF-8,
// and holds more than ASCII or begins with a UTF-8 byte order mark, is read as UTF-8, as an
// editor on Linux saves it; any other as Windows-1251, as the game's tools write it. Text in
// Windows-1251 is almost never valid UTF-8 (a capital letter would have to be followed by a
// sign from 0x80-0xBF), so the guess holds for what people write. A save writes the file
// back in the encoding, the mark and the line ends it was read in; a file that was not there
// is written in Windows-1251 with CR LF, as the window has always written it.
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

    enum class Encoding { Windows1251, Utf8 };

    // Reads the whole file at once; a missing or unreadable file reads as empty, and an
    // unreadable one says why in read_error(). A link, a pipe or a folder in its place, or a
    // file over max_bytes, is not read.
    explicit IniFile(QString path);

    QString path() const { return path_; }
    // Empty when the file was read or is absent; else why a file that is there was not read.
    QString read_error() const { return read_error_; }
    Encoding encoding() const { return encoding_; }

    // Every line as reading sees it, for a check of what the file holds.
    struct Line {
        qsizetype number = 0; // from 1
        enum class Kind { Blank, Comment, Section, Key, Other } kind = Kind::Blank;
        QByteArray section; // Section: its name; Key: the section it is in (empty: none yet)
        QByteArray key;
        QByteArray value; // as read_string would return it
        // Key: the value holds what neither encoding reads: in UTF-8 a character Windows-1251
        // has not (read as '?'), in Windows-1251 the byte 0x98, which it leaves undefined.
        bool lost = false;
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

    // Writes the file through a new file renamed over it, never through a link at the path;
    // throws IniWriteError "Unable to write to <path>". Windows-1251 that would read as UTF-8
    // (only a value just written can make it so) is written as UTF-8 instead, so that the file
    // reads back as it was saved.
    void save() const;

private:
    struct Found {
        qsizetype section_line = -1; // the "[section]" line
        qsizetype key_line = -1;
        qsizetype last_line = -1; // last non-blank line of the section
    };
    Found find(QByteArrayView section, QByteArrayView key) const;

    // One line: its text in Windows-1251 (what reading sees), its bytes in the file's encoding
    // and its line end ("\r\n", "\n", "\r", or empty for a last line without one).
    struct Stored {
        QByteArray text;
        QByteArray bytes;
        QByteArray end;
    };
    // Each line's bytes and end, the first end as the one for lines the program adds.
    void split(QByteArrayView content);
    Stored stored(QByteArray text, QByteArray end) const;
    bool lost(QByteArrayView bytes) const;
    QByteArray content() const;

    QString path_;
    QString read_error_;
    Encoding encoding_ = Encoding::Windows1251;
    bool utf8_mark_ = false;
    QByteArray line_end_ = "\r\n"; // of lines the program adds: the file's first line end
    std::vector<Stored> lines_;
};

} // namespace qvt
