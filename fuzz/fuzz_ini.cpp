// main.ini on arbitrary file bytes: every key of the settings table read each way, the file
// saved unchanged byte for byte, the settings as the program reads them (sealed password
// included), a write read back, and the file saved and read again.
#include "fuzz/fuzz_check.h"
#include "settings/ini_file.h"
#include "settings/password_box.h"
#include "settings/settings.h"

#include <QFile>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

using namespace qvt;

namespace {

// The seeds' sealed passwords were made with this key, so that the fuzzer starts from values
// that open.
constexpr char fixed_key[] = "skyvex-fuzz-fixed-key-0123456789";
static_assert(sizeof(fixed_key) - 1 == 32);

constexpr std::size_t key_count = std::size(setting_table);
constexpr std::size_t password_index = [] {
    std::size_t i = 0;
    while (!setting_table[i].secret)
        ++i;
    return i;
}();
// No value read from the file holds a line break, so this tells "key absent" apart.
const QByteArray absent = "\n";

std::filesystem::path work_dir;
QString ini_path;
std::optional<PasswordBox> box;

void write_bytes(const std::filesystem::path &path, const char *data, std::size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
}

QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

bool quoted(QByteArrayView v)
{
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// A value that a write stores as it is: reading drops edge blanks and one pair of quotes.
bool plain(QByteArrayView v)
{
    return v == v.trimmed() && !quoted(v) && !v.contains('\n') && v.size() <= IniFile::max_value_length;
}

// The input's last line made plain, so that the fuzzer picks the value that gets written.
QByteArray plain_value(QByteArrayView input)
{
    QByteArray v = input.sliced(input.lastIndexOf('\n') + 1).toByteArray();
    v.replace('\r', QByteArray());
    v = v.left(IniFile::max_value_length).trimmed();
    while (quoted(v))
        v = v.sliced(1).trimmed();
    return v;
}

std::array<QByteArray, key_count> read_all(const IniFile &ini)
{
    std::array<QByteArray, key_count> values;
    for (std::size_t i = 0; i < key_count; ++i)
        values[i] = ini.read_string(setting_table[i].section, setting_table[i].key, absent);
    return values;
}

void check_reads(const IniFile &ini, const std::array<QByteArray, key_count> &values)
{
    for (std::size_t i = 0; i < key_count; ++i) {
        const SettingDef &def = setting_table[i];
        const QByteArray &value = values[i];
        FUZZ_CHECK(value.size() <= IniFile::max_value_length);
        FUZZ_CHECK(ini.read_string(QByteArray(def.section).toUpper(), QByteArray(def.key).toUpper(), absent) == value);
        // The fallback shows only when the value is no integer, for numbers and flags alike.
        const bool integer = ini.read_integer(def.section, def.key, 0) == ini.read_integer(def.section, def.key, 1);
        if (integer)
            FUZZ_CHECK(ini.read_bool(def.section, def.key, false) == ini.read_bool(def.section, def.key, true));
        else
            FUZZ_CHECK(ini.read_bool(def.section, def.key, false) == false &&
                       ini.read_bool(def.section, def.key, true) == true);
    }
}

void check_password(const Settings &settings, const QByteArray &stored)
{
    if (settings.password_unreadable)
        FUZZ_CHECK(settings.password.isEmpty());
    if (!PasswordBox::is_protected(stored))
        FUZZ_CHECK(!settings.password_unreadable && settings.password == stored);
    if (!settings.password.isEmpty())
        FUZZ_CHECK(box->reveal(box->protect(settings.password)) == settings.password);
}

// Saving what was read and reading it again gives the same settings, except for values the
// file format cannot hold as they are.
void check_settings_round_trip(const Settings &before)
{
    if (before.password.size() > PasswordBox::max_clear_length) {
        // Too long to be read back once sealed: refused, and the file left alone.
        bool refused = false;
        try {
            write_settings(ini_path, before, *box);
        } catch (const IniWriteError &) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return;
    }
    write_settings(ini_path, before, *box);
    const Settings after = read_settings(ini_path, *box);
    for (const SettingDef &def : setting_table) {
        if (def.flag)
            FUZZ_CHECK(after.*def.flag == before.*def.flag);
        else if (def.secret || !def.saved || plain(before.*def.text))
            FUZZ_CHECK(after.*def.text == before.*def.text);
    }
    FUZZ_CHECK(!after.password_unreadable);
}

void remove_work_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skyvex-fuzz-ini.XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    work_dir = pattern;
    std::atexit(remove_work_dir);
    ini_path = QString::fromStdString((work_dir / "main.ini").string());
    const auto key_path = work_dir / "password.key";
    write_bytes(key_path, fixed_key, 32);
    // A key that others may read is refused.
    std::filesystem::permissions(key_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    box.emplace(QString::fromStdString(key_path.string()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    write_bytes(work_dir / "main.ini", input.data(), size);

    const IniFile ini(ini_path);
    const auto values = read_all(ini);
    check_reads(ini, values);
    // Saved unchanged, a file keeps every byte: its encoding, its mark and each line's end.
    if (ini.read_error().isEmpty()) {
        ini.save();
        FUZZ_CHECK(read_bytes(ini_path) == input);
    }

    const QByteArray &stored_or_absent = values[password_index];
    const QByteArray stored = stored_or_absent == absent ? QByteArray() : stored_or_absent;
    check_password(read_settings(ini_path, *box), stored);

    // One key, picked by the input, gets the input's last line; only it reads differently.
    const std::size_t chosen = size % key_count;
    const QByteArray value = plain_value(input);
    IniFile edited = ini;
    edited.write_string(setting_table[chosen].section, setting_table[chosen].key, value);
    auto expected = values;
    expected[chosen] = value;
    FUZZ_CHECK(read_all(edited) == expected);

    // The saved file reads as the lines it was saved from, and saving it again changes nothing.
    edited.save();
    const QByteArray saved = read_bytes(ini_path);
    const IniFile reread(ini_path);
    FUZZ_CHECK(read_all(reread) == expected);
    reread.save();
    FUZZ_CHECK(read_bytes(ini_path) == saved);

    check_settings_round_trip(read_settings(ini_path, *box));
    return 0;
}
