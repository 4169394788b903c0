/*
 * Reads the program's settings through the checked reader and writes them back into main.ini.
 * Writing loads the file again and changes only the rows the setting table marks as saved, so
 * other lines, including edits made by hand meanwhile, are kept.
 */
#include "settings/settings.h"

#include "settings/ini_file.h"
#include "settings/settings_check.h"

#include <QFileInfo>

namespace qvt {

using namespace Qt::StringLiterals;

QString settings_path(const QString &folder) { return folder + "/main.ini"; }

Settings read_settings(const QString &path, const PasswordBox &box)
{
    // Only the settings are passed on; whatever else the checked read returns is dropped here.
    return read_checked_settings(path, box).settings;
}

void write_settings(const QString &path, const Settings &settings, const PasswordBox &box)
{
    IniFile ini(path);
    // Written over, a file that could not be read would lose every line but the saved keys.
    if (const QFileInfo info(path); !ini.read_error().isEmpty() && info.isFile() && !info.isSymLink())
        throw IniWriteError(QStringLiteral("Unable to write to %1: it cannot be read (%2)")
                                .arg(QFileInfo(path).absoluteFilePath(), ini.read_error()));
    // Sealed, a longer password would be cut when read back and could never be opened again.
    if (settings.password.size() > PasswordBox::max_clear_length)
        throw IniWriteError(QStringLiteral("Unable to write to %1: the password is longer than %2 characters")
                                .arg(QFileInfo(path).absoluteFilePath())
                                .arg(PasswordBox::max_clear_length));
    for (const SettingDef &def : setting_table) {
        if (!def.saved)
            continue;
        // A row points either to a flag or to a text member of Settings; without a flag the text
        // pointer is used.
        if (def.flag)
            ini.write_bool(def.section, def.key, settings.*def.flag);
        else
            ini.write_string(def.section, def.key, def.secret ? box.protect(settings.*def.text) : settings.*def.text);
        // Comes after the write, so the line that stays is the new one. An older copy further down
        // could otherwise keep a password in clear.
        if (def.secret)
            ini.remove_unread_copies(def.section, def.key);
    }
    // Saved once, after the loop: if sealing the password throws, main.ini is still as it was.
    ini.save();
}

QString unreadable_password_line(const Settings &settings)
{
    if (!settings.password_unreadable)
        return {};
    return u"Пароль в main.ini не расшифровывается: введите его заново и сохраните настройки. Причина: "_s +
           settings.password_problem;
}

} // namespace qvt
