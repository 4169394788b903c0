#include "settings/settings.h"

#include "db/connection.h"
#include "settings/ini_file.h"
#include "text/cp1251.h"

#include <QFileInfo>

QString settings_path(const QString &folder) { return folder + "/main.ini"; }

Settings read_settings(const QString &path, const PasswordBox &box)
{
    const IniFile ini(path);
    const Settings defaults;
    Settings settings;
    for (const SettingDef &def : setting_table) {
        if (def.flag) {
            settings.*def.flag = ini.read_bool(def.section, def.key, defaults.*def.flag);
            continue;
        }
        QByteArray value = ini.read_string(def.section, def.key, defaults.*def.text);
        if (def.secret) {
            auto clear = box.reveal(value, &settings.password_problem);
            settings.password_unreadable = !clear;
            value = clear.value_or(QByteArray());
        }
        settings.*def.text = value;
    }
    return settings;
}

void write_settings(const QString &path, const Settings &settings, const PasswordBox &box)
{
    IniFile ini(path);
    // Sealed, a longer password would be cut when read back and could never be opened again.
    if (settings.password.size() > PasswordBox::max_clear_length)
        throw IniWriteError(QStringLiteral("Unable to write to %1: the password is longer than %2 characters")
                                .arg(QFileInfo(path).absoluteFilePath())
                                .arg(PasswordBox::max_clear_length)
                                .toStdString());
    for (const SettingDef &def : setting_table) {
        if (!def.saved)
            continue;
        if (def.flag)
            ini.write_bool(def.section, def.key, settings.*def.flag);
        else
            ini.write_string(def.section, def.key, def.secret ? box.protect(settings.*def.text) : settings.*def.text);
        if (def.secret)
            ini.remove_unread_copies(def.section, def.key);
    }
    ini.save();
}

QByteArray unreadable_password_line(const Settings &settings)
{
    if (!settings.password_unreadable)
        return {};
    return ru("Пароль в main.ini не расшифровывается: введите его заново и сохраните настройки. Причина: ") +
           to_cp1251(settings.password_problem);
}

void apply_connection_settings(const Settings &settings, DbSettings &database)
{
    database.host = settings.host;
    database.user = settings.user;
    database.password = settings.password;
    database.tls = settings.tls;
    database.tls_ca = settings.tls_ca;
}
