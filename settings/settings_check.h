#pragma once
// main.ini read with every line checked: what the program does not know (a section or a key,
// with the nearest name it knows), what it cannot read (and the value it uses instead), each
// with the file, its line, the section and the key, as log lines.
//
// Values: a blank followed by ";" starts a comment in every value but the password's, where
// ";" may be part of it. Yes/no settings take 1/0, yes/no, true/false, on/off (any case), or
// an integer (0 is no). The settings the connection's safety rests on fail closed: an
// unreadable tls or tls_ca sets Settings::database_fault instead of a weaker default.
#include "settings/settings.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace qvt {

struct SettingsCheck {
    Settings settings;
    // One log line per problem, in the file's order.
    std::vector<QString> problems;
    // The file is there but cannot be read: nothing in it is known, so nothing may start.
    bool unreadable = false;
};

SettingsCheck read_checked_settings(const QString &path, const PasswordBox &box);

// A yes/no value as the settings take it; nothing when it is neither.
std::optional<bool> parse_yes_no(QByteArrayView text);
// The known name nearest to `name` (a typo or two away), or empty.
QByteArray nearest_name(QByteArrayView name, const std::vector<QByteArray> &known);

} // namespace qvt
