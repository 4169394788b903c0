/*
 * Turns main.ini into a Settings and a list of log lines about everything in it that was not taken
 * as written. The file is parsed once and gone over twice: check_lines walks its lines to find
 * those that will be passed over, and read_values walks setting_table to fill the fields, with
 * check_text and read_flag judging the values. Both write to one Report, which holds the messages
 * with their line numbers and hands them to SettingsCheck::problems, sorted, when it is destroyed.
 * Settings are stored in table order, and one check relies on a field read before it.
 */
#include "settings/settings_check.h"

#include "settings/ini_file.h"
#include "settings/language_setting.h"
#include "settings/time_zone_setting.h"
#include "text/cp1251.h"
#include "text/delphi_int.h"

#include <QFileInfo>
#include <algorithm>

namespace qvt {

using namespace Qt::StringLiterals;

namespace {

using Line = IniFile::Line;

// Sections and keys match in any case because names from the file pass through here, while
// setting_table is in lower case already. Only ASCII letters change; Windows-1251 Cyrillic bytes
// stay as they are.
QByteArray lower(QByteArrayView text) { return text.toByteArray().toLower(); }

// A name from the file as a log line shows it: control bytes would break the line. Escaped on
// its bytes, then decoded once.
QString shown(QByteArrayView name)
{
    // A tab in a name comes out as \x09. The cast to uchar matters where char is signed: a
    // Cyrillic byte would otherwise be negative, compare below 0x20 and be escaped too.
    QByteArray out;
    for (const char c : name)
        out += (uchar(c) < 0x20 || c == 0x7f)
                   ? QByteArray("\\x") + QByteArray::number(uchar(c), 16).rightJustified(2, '0')
                   : QByteArray(1, c);
    return from_cp1251(out);
}

std::vector<QByteArray> known_sections()
{
    // The rows of one section are not all adjacent in setting_table, so each name is looked up
    // before it is added. The result is connection, other, web, notify.
    std::vector<QByteArray> names;
    for (const SettingDef &def : setting_table)
        if (std::find(names.begin(), names.end(), QByteArray(def.section)) == names.end())
            names.emplace_back(def.section);
    return names;
}

// Expects the section in lower case and gives an empty list for an unknown one. A key means
// something only with its section: "port" and "user" are in both [connection] and [web].
std::vector<QByteArray> known_keys(QByteArrayView section)
{
    std::vector<QByteArray> names;
    for (const SettingDef &def : setting_table)
        if (section == def.section)
            names.emplace_back(def.key);
    return names;
}

bool contains(const std::vector<QByteArray> &names, const QByteArray &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Collects messages as pairs of line number and text. It keeps a reference to the SettingsCheck,
// which must outlive it, and nothing reaches problems before the destructor runs.
class Report {
public:
    Report(const QString &path, SettingsCheck &check) : file_(path), check_(check) {}

    // The report's lines in the file's order, whichever check found them first.
    ~Report()
    {
        // The comparison looks at the number alone and the sort is stable, so two messages on one
        // line stay in the order they were found. Number 0, used by add, sorts before every real
        // line.
        std::stable_sort(lines_.begin(), lines_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[number, text] : lines_)
            check_.problems.push_back(std::move(text));
    }

    // Returns the whole log line as well as keeping it, so that a caller can store the same words
    // in Settings::database_fault.
    QString at(qsizetype line, const QString &text)
    {
        lines_.emplace_back(line, file_ + u", строка "_s + QString::number(line) + u": "_s + text);
        return lines_.back().second;
    }
    // The section and key are escaped here but the text is not: a caller that puts a value from
    // the file into it passes the value through quoted first.
    QString at(qsizetype line, QByteArrayView section, QByteArrayView key, const QString &text)
    {
        return at(line, u'[' + shown(section) + u"] "_s + shown(key) + u": "_s + text);
    }
    void add(const QString &text) { lines_.emplace_back(0, text); }
    QString file() const { return file_; }

private:
    QString file_;
    SettingsCheck &check_;
    std::vector<std::pair<qsizetype, QString>> lines_;
};

QString suggestion(QByteArrayView name, const std::vector<QByteArray> &known, QLatin1String before, QLatin1String after)
{
    // Empty when no known name is near enough, so the result can be appended to a message as it
    // is. The before and after strings go round the name, as the brackets do for a section.
    const QByteArray nearest = nearest_name(name, known);
    return nearest.isEmpty() ? QString() : u"; может быть, "_s + before + QLatin1String(nearest) + after + u'?';
}

// Values hold Windows-1251; what the file's encoding gave that it cannot hold is said, since
// it shows as something else on the page and in the database.
QString lost_text(IniFile::Encoding encoding)
{
    if (encoding == IniFile::Encoding::Utf8)
        return u"в значении есть знаки, которых нет в Windows-1251: они прочитаны как «?»"_s;
    return u"в значении есть байт 0x98: файл не UTF-8 и прочитан как Windows-1251, а в ней такого знака нет"_s;
}

// Sections and keys the program does not know, repeated ones, lines that are no setting, and
// values the file's encoding does not read.
void check_lines(const IniFile &ini, Report &report)
{
    const std::vector<QByteArray> sections = known_sections();
    std::vector<std::pair<QByteArray, qsizetype>> seen_sections, seen_keys;
    // True while the lines belong to the first occurrence of a known section. Keys under an
    // unknown or repeated section are skipped without a message of their own.
    bool section_read = false;
    QByteArray section;
    // Gives the line where the name was first seen, or 0. Line numbers start above 0, so the
    // result also serves as the condition in the if statements below.
    const auto seen_at = [](const std::vector<std::pair<QByteArray, qsizetype>> &seen, const QByteArray &name) {
        for (const auto &[seen_name, line] : seen)
            if (seen_name == name)
                return line;
        return qsizetype(0);
    };
    for (const Line &line : ini.lines()) {
        switch (line.kind) {
        case Line::Kind::Section:
            section = lower(line.section);
            section_read = false;
            if (!contains(sections, section))
                report.at(line.number, u"неизвестный раздел ["_s + shown(line.section) + u"], его ключи не читаются"_s +
                                           suggestion(section, sections, QLatin1String("["), QLatin1String("]")));
            else if (const qsizetype first = seen_at(seen_sections, section))
                report.at(line.number, u"раздел ["_s + shown(line.section) + u"] уже был в строке "_s +
                                           QString::number(first) + u", этот повтор не читается"_s);
            else {
                seen_sections.emplace_back(section, line.number);
                section_read = true;
            }
            break;
        case Line::Kind::Key: {
            if (line.section.isEmpty()) {
                report.at(line.number, u"ключ "_s + shown(line.key) + u" вне раздела не читается"_s);
                break;
            }
            if (!section_read)
                break; // said once, with its section
            const std::vector<QByteArray> keys = known_keys(section);
            // The newline cannot occur inside a line of the file, so two different pairs never
            // join into the same text: [connection] port and [web] port stay apart.
            const QByteArray key = section + '\n' + lower(line.key);
            if (!contains(keys, lower(line.key)))
                report.at(line.number, line.section, line.key,
                          u"неизвестный ключ, не читается"_s + suggestion(lower(line.key), keys, {}, {}));
            else if (const qsizetype first = seen_at(seen_keys, key))
                report.at(line.number, line.section, line.key,
                          u"повтор ключа не читается, действует строка "_s + QString::number(first));
            else {
                // Repeats are not recorded, so a third occurrence still names the first line, the
                // one in force. Lost characters are looked at only here, since the value of a
                // passed-over line is not used.
                seen_keys.emplace_back(key, line.number);
                if (line.lost)
                    report.at(line.number, line.section, line.key, lost_text(ini.encoding()));
            }
            break;
        }
        case Line::Kind::Other:
            // Its text is not shown: it may be a password that lost its "password=".
            report.at(line.number, u"строка не понята (нет знака =) и не читается"_s);
            break;
        case Line::Kind::Blank:
        case Line::Kind::Comment: break;
        }
    }
}

QByteArray without_comment(const QByteArray &value)
{
    // The semicolon counts only at the start or after a blank: "7777 ; feed" becomes "7777", "a;b"
    // stays whole, and "; feed" becomes empty. Quotes are taken off again after the cut, because
    // with a comment behind it the closing quote was not the end of the value.
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t'))
            return IniFile::unquoted(QByteArrayView(value).first(i).trimmed()).toByteArray();
    return value;
}

QString quoted(const QByteArray &value) { return u"«"_s + shown(value) + u"»"_s; }

void read_flag(const IniFile &ini, const SettingDef &def, const QByteArray &value, Report &report, Settings &settings)
{
    const qsizetype line = ini.line_number(def.section, def.key);
    // read_values has put the default into the field before this call, so a value that does not
    // parse leaves the default standing, and the message at the end can name it: save_log=maybe
    // keeps 1.
    if (const auto flag = parse_yes_no(value)) {
        settings.*def.flag = *flag;
        return;
    }
    const QString what = u"значение "_s + quoted(value) + u" не читается (нужно 1 или 0, yes или no)"_s;
    if (def.flag == &Settings::tls) {
        // Read as "no", it would send the password in clear; read as "yes", it would hide a typo.
        settings.database_fault =
            report.at(line, def.section, def.key, what + u"; соединение с базой данных не открывается"_s);
        return;
    }
    report.at(line, def.section, def.key, what + u"; взято "_s + (settings.*def.flag ? u'1' : u'0'));
}

// Checks of text values whose failure matters; the rest (host, user, socket) take any text.
void check_text(const IniFile &ini, const SettingDef &def, Report &report, Settings &settings)
{
    // A reference to the field itself, not a copy. Resetting the field below changes value too, so
    // each message that quotes it is made before the reset.
    const QByteArray &value = settings.*def.text;
    // 0 when the key is not in the file. The line > 0 tests below keep defaults from being judged:
    // an absent database name is empty and fine, while a written "database=" is refused.
    const qsizetype line = ini.line_number(def.section, def.key);
    // The field holds one fault, the latest; the report keeps the line of every one.
    const auto fault = [&](const QString &why) {
        settings.database_fault =
            report.at(line, def.section, def.key, why + u"; соединение с базой данных не открывается"_s);
    };
    if (def.text == &Settings::tls_ca && !value.isEmpty()) {
        const QFileInfo file(QString::fromLocal8Bit(value));
        if (file.isFile() && file.isReadable())
            return;
        const QString why = u"файл "_s + quoted(value) + u" не читается"_s;
        // tls has its value by now because its row stands before tls_ca in setting_table. With the
        // rows the other way round this would still see the default, false, and an unreadable
        // certificate file would not stop the connection.
        if (settings.tls)
            fault(why);
        else
            report.at(line, def.section, def.key, why + u" (tls=0: он не нужен)"_s);
    } else if (def.text == &Settings::database && line > 0) {
        // The size is in bytes, which in Windows-1251 is also the number of characters; 64 is
        // MySQL's limit for a database name. The uchar cast lets Cyrillic letters pass the control
        // character test.
        const bool plain =
            !value.isEmpty() && value.size() <= 64 && std::all_of(value.begin(), value.end(), [](char c) {
                return uchar(c) >= 0x20 && c != '`' && c != '/' && c != '\\' && c != '.';
            });
        if (!plain)
            fault(u"имя базы "_s + quoted(value) + u" не годится (1-64 знака без / \\ . `)"_s);
    } else if (def.text == &Settings::web_time_zone && line > 0 && !parse_time_zone(value)) {
        report.at(line, def.section, def.key,
                  u"часовой пояс "_s + quoted(value) +
                      u" не читается (нужно имя вроде Europe/Moscow или смещение вроде +03:00); взято UTC+03:00"_s);
        // Empty stands for the log's zone, UTC+3, which is what the message has just announced.
        settings.web_time_zone.clear();
    } else if (def.text == &Settings::web_language && line > 0 && !parse_language_setting(value)) {
        report.at(line, def.section, def.key,
                  u"язык "_s + quoted(value) + u" не читается (нужно auto, ru или en); взято auto"_s);
        settings.web_language = "auto";
    } else if (def.text == &Settings::pulse_days && line > 0) {
        const auto days = parse_int(value);
        // Both ends are allowed: 1 and 3650 pass, while 0, 3651 and text that is no number go back
        // to the default. That is taken from a fresh Settings, so it follows the initialiser in
        // settings.h.
        if (!days || *days < 1 || *days > max_pulse_days) {
            report.at(line, def.section, def.key,
                      u"число дней "_s + quoted(value) + u" не читается (нужно число от 1 до "_s +
                          QString::number(max_pulse_days) + u"); взято "_s + QLatin1String(Settings().pulse_days));
            settings.pulse_days = Settings().pulse_days;
        }
    } else if (def.text == &Settings::db_port && line > 0) {
        const auto port = parse_int(value);
        if (!port || *port < 1 || *port > 65535) {
            report.at(line, def.section, def.key,
                      u"порт "_s + quoted(value) +
                          u" не читается (нужно число от 1 до 65535); взят порт по умолчанию"_s);
            // Empty means the default port, so 0, 65536 and "abc" all end there.
            settings.db_port.clear();
        }
    }
}

// Fills the fields row by row: the value is read, stripped of its comment, replaced by the default
// if the key is absent, unsealed if secret, stored, and then checked by check_text, which may
// still reset it.
void read_values(const IniFile &ini, const PasswordBox &box, Report &report, Settings &settings)
{
    const Settings defaults;
    for (const SettingDef &def : setting_table) {
        // Tells a key that is absent from one written with no value, for which read_string gives
        // the same empty text. "host=" therefore sets an empty host, while no host line leaves
        // localhost.
        const bool present = ini.line_number(def.section, def.key) > 0;
        QByteArray value = ini.read_string(def.section, def.key, {});
        if (!def.secret)
            value = without_comment(value);
        if (def.flag) {
            settings.*def.flag = defaults.*def.flag;
            if (present)
                read_flag(ini, def, value, report, settings);
            continue;
        }
        if (!present)
            value = defaults.*def.text;
        if (def.secret && def.text == &Settings::web_password) {
            try {
                value = box.reveal(value);
            } catch (const Error &error) {
                // This failure goes into the report with its line. The [connection] password's
                // failure below is not reported here: it is left in password_problem and
                // password_unreadable, from which unreadable_password_line makes the log line.
                settings.web_password_problem = error.message();
                report.at(ini.line_number(def.section, def.key), def.section, def.key,
                          u"пароль не расшифровывается: "_s + settings.web_password_problem);
                value.clear();
            }
        } else if (def.secret) {
            settings.password_unreadable = false;
            try {
                value = box.reveal(value);
            } catch (const Error &error) {
                settings.password_problem = error.message();
                settings.password_unreadable = true;
                value.clear();
            }
        }
        settings.*def.text = value;
        check_text(ini, def, report, settings);
    }
}

// Edits from one name to the other, two letters swapped counting as one edit.
int distance(QByteArrayView a, QByteArrayView b)
{
    // The table is kept flat, one row for each prefix of a: at(i, j) is the number of edits that
    // turn the first i bytes of a into the first j bytes of b.
    const size_t width = size_t(b.size()) + 1;
    std::vector<int> d((size_t(a.size()) + 1) * width);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return d[size_t(i) * width + size_t(j)]; };
    for (qsizetype i = 0; i <= a.size(); ++i)
        at(i, 0) = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        at(0, j) = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j) {
            at(i, j) =
                std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbouring letters in swapped order cost one edit on top of what came before
            // them. For "hots" and "host" the last cell becomes at(2, 2) + 1 = 1, where two
            // replacements would make 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    return at(a.size(), b.size());
}

} // namespace

std::optional<bool> parse_yes_no(QByteArrayView text)
{
    static constexpr const char *yes[] = {"yes", "true", "on", "y"};
    static constexpr const char *no[] = {"no", "false", "off", "n"};
    for (const char *word : yes)
        if (text.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    for (const char *word : no)
        if (text.compare(word, Qt::CaseInsensitive) == 0)
            return false;
    // Words are tried first and must match whole; any other text has to be an integer, so 2 is yes
    // and 0 is no.
    if (const auto number = parse_int(text))
        return *number != 0;
    return std::nullopt;
}

QByteArray nearest_name(QByteArrayView name, const std::vector<QByteArray> &known)
{
    QByteArray best;
    // Farther than two edits (one for short names) is another word, not a typo.
    int best_distance = name.size() <= 4 ? 2 : 3;
    for (const QByteArray &candidate : known) {
        // The name is lowered but the candidates are taken as they are, so they must be in lower
        // case. The limit is exclusive and falls with each better match, so between equals the
        // earlier candidate wins: "pasword" is one edit from "password" and is found. A distance
        // as large as the candidate's length means nothing need be shared, which also rules out an
        // empty name.
        const int d = distance(lower(name), candidate);
        if (d < best_distance && d < candidate.size()) {
            best = candidate;
            best_distance = d;
        }
    }
    return best;
}

SettingsCheck read_checked_settings(const QString &path, const PasswordBox &box)
{
    SettingsCheck check;
    const IniFile ini(path);
    {
        // The inner block ends the Report before the return: its destructor is what fills
        // check.problems, and that must not be left until the result has been formed.
        Report report(path, check);
        if (!ini.read_error().isEmpty()) {
            // The other fields keep their initialisers here, so a caller has to look at unreadable
            // or file_fault before using any of them.
            check.unreadable = true;
            check.settings.file_fault = u"Файл настроек "_s + report.file() + u" не читается: "_s + ini.read_error() +
                                        u"; программа не работает на настройках по умолчанию"_s;
            report.add(check.settings.file_fault);
        } else {
            check_lines(ini, report);
            read_values(ini, box, report, check.settings);
        }
    } // the report's lines go into check here
    return check;
}

} // namespace qvt
