#pragma once
// The settings kept in main.ini beside the executable. Each field's initialiser is the value
// used when the file or the key is absent.
#include "settings/password_box.h"

#include <QByteArray>
#include <QString>

namespace qvt {

struct Settings {
    QByteArray host = "localhost";
    QByteArray user = "root";
    QByteArray password;
    QByteArray port = "7777"; // the feed listener's port, as text: it is converted at start-up
    bool save_log = true;
    bool use_history = false;
    // The days the pulse of pilots online keeps a row a minute; older minutes are summed by the
    // hour. Edited in the file only.
    QByteArray pulse_days = "90";
    // Who may feed us: addresses and CIDR ranges, comma-separated. Edited in the file only.
    QByteArray allow = "127.0.0.0/8, ::1";
    // 1: the database connection must be encrypted and the server's certificate trusted, by
    // the certificate authority in tls_ca (a file) or else the system's. Edited in the file only.
    bool tls = false;
    QByteArray tls_ca;
    // The statistics page ([web]), edited in the file only: its port (0: no page) and the
    // address it listens on, this machine alone unless told otherwise.
    QByteArray web_port = "0";
    QByteArray web_address = "127.0.0.1";
    // Host names the page answers to beside localhost and IP literals, split by commas or spaces.
    QByteArray web_host;
    // The zone of the page's times (empty: the log's, UTC+3; an IANA name or +HH:MM), the
    // server's name at its top (empty: the default), and a database account of its own, best
    // one allowed SELECT alone (empty user: the [connection] account). The password is kept
    // like the [connection] one.
    QByteArray web_time_zone;
    QByteArray web_title;
    // The page's language when a visitor has chosen none: auto (each browser's), ru or en.
    QByteArray web_language = "auto";
    QByteArray web_user;
    QByteArray web_password;
    QString web_password_problem; // why a protected [web] password could not be opened
    // The database's name, its server's TCP port and Unix socket, edited in the file only.
    // Empty: skyvex, 3306 and the client library's socket (or what the environment says).
    QByteArray database;
    QByteArray db_port;
    QByteArray socket;

    // Why a setting the database connection's safety rests on (tls, tls_ca) or its target
    // (database) could not be read, as a log line; the connection is then not opened at all
    // rather than opened weaker or elsewhere. Empty when they read.
    QString database_fault;
    // Why main.ini, which is there, could not be read: then nothing starts on the defaults.
    QString file_fault;
    // Notifications to a chat webhook ([notify]), edited in the file only: the webhook's address
    // (empty: none; it holds a secret and is never logged), the body's format (discord, slack or
    // json), which events (server, mission, join, leave, database), a certificate authority
    // for an endpoint with a private one, a second webhook for the operator's events (server,
    // database; empty: the first) and the server's name in each message (empty: [web] title,
    // else this machine's name).
    QByteArray notify_url;
    QByteArray notify_format = "discord";
    QByteArray notify_events = "server,mission,database";
    QByteArray notify_ca;
    QByteArray notify_admin_url;
    QByteArray notify_name;

    // Set on reading when a protected password could not be opened (for example the key of
    // another user); the password then reads as empty, and password_problem says why.
    bool password_unreadable = false;
    QString password_problem;
};

// The most days [other] pulse_days may keep a row a minute.
inline constexpr int max_pulse_days = 3650;

// One row per key: where it lives in the file and which field it fills.
struct SettingDef {
    const char *section;
    const char *key;
    QByteArray Settings::*text; // text keys
    bool Settings::*flag;       // boolean keys
    bool secret;                // stored through the PasswordBox
    bool saved;                 // written by the window's save button
};

inline constexpr SettingDef setting_table[] = {
    {"connection", "host", &Settings::host, nullptr, false, true},
    {"connection", "user", &Settings::user, nullptr, false, true},
    {"connection", "password", &Settings::password, nullptr, true, true},
    {"connection", "port", &Settings::port, nullptr, false, true},
    {"other", "save_log", nullptr, &Settings::save_log, false, true},
    {"other", "use_history", nullptr, &Settings::use_history, false, true},
    {"connection", "allow", &Settings::allow, nullptr, false, false},
    {"connection", "tls", nullptr, &Settings::tls, false, false},
    {"connection", "tls_ca", &Settings::tls_ca, nullptr, false, false},
    {"web", "port", &Settings::web_port, nullptr, false, false},
    {"web", "address", &Settings::web_address, nullptr, false, false},
    {"connection", "database", &Settings::database, nullptr, false, false},
    {"connection", "db_port", &Settings::db_port, nullptr, false, false},
    {"connection", "socket", &Settings::socket, nullptr, false, false},
    {"web", "host", &Settings::web_host, nullptr, false, false},
    {"notify", "url", &Settings::notify_url, nullptr, false, false},
    {"notify", "format", &Settings::notify_format, nullptr, false, false},
    {"notify", "events", &Settings::notify_events, nullptr, false, false},
    {"notify", "ca", &Settings::notify_ca, nullptr, false, false},
    {"web", "time_zone", &Settings::web_time_zone, nullptr, false, false},
    {"web", "title", &Settings::web_title, nullptr, false, false},
    {"web", "user", &Settings::web_user, nullptr, false, false},
    {"web", "password", &Settings::web_password, nullptr, true, false},
    {"notify", "admin_url", &Settings::notify_admin_url, nullptr, false, false},
    {"notify", "name", &Settings::notify_name, nullptr, false, false},
    {"web", "language", &Settings::web_language, nullptr, false, false},
    {"other", "pulse_days", &Settings::pulse_days, nullptr, false, false},
};

QString settings_path(const QString &folder);
// The settings as read_checked_settings finds them, without its report.
Settings read_settings(const QString &path, const PasswordBox &box);
// Writes the saved keys in table order, keeping the file's other lines; throws IniWriteError.
// Every other line of a secret key that the reading would pass over (a second line of it, or
// one in a second section of the same name) is dropped, so no password stays behind in clear.
void write_settings(const QString &path, const Settings &settings, const PasswordBox &box);

// The log line for a password that could not be read, and why; empty when the password was
// read.
QString unreadable_password_line(const Settings &settings);

} // namespace qvt
