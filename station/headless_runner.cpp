#include "station/headless_runner.h"

#include "station/error_report.h"
#include "station/quit_signals.h"
#include "text/cp1251.h"

#include <QCoreApplication>

QByteArray printable_line(QByteArrayView cp1251_line)
{
    QByteArray shown;
    shown.reserve(cp1251_line.size());
    for (const char c : cp1251_line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte == 0x98) // 0x98 has no character in cp1251
            shown += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            shown += c;
    }
    return from_cp1251(shown).toUtf8();
}

HeadlessRunner::HeadlessRunner(StartupEnvironment env, std::FILE *out, std::FILE *err, QObject *parent)
    : QObject(parent), station(std::move(env)), out_(out), err_(err)
{
    station.event_log.set_line_sink([this](QByteArrayView line) { write_line(line); });
    connect(&station, &Station::error_reported, this, &HeadlessRunner::report_error);
}

HeadlessRunner::~HeadlessRunner() { shutdown(); }

void HeadlessRunner::start()
{
    station.guarded([this] {
        const Settings settings = station.read_settings_file();
        save_log_ = settings.save_log;
        station.start(settings);
    });
}

void HeadlessRunner::leave_event_loop_on(const QuitSignals &quit_signals)
{
    connect(&quit_signals, &QuitSignals::quit_requested, this, [] { QCoreApplication::exit(0); });
}

void HeadlessRunner::shutdown() { station.shutdown(save_log_); }

void HeadlessRunner::write_line(QByteArrayView line)
{
    const QByteArray shown = printable_line(line) + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), out_);
    std::fflush(out_); // a service's journal shows each line as it comes
}

void HeadlessRunner::report_error(const QString &message)
{
    // Goes on exactly as after OK in the window.
    const QByteArray text = to_cp1251(error_report_text(message));
    station.add_log(text);
    const QByteArray shown = printable_line(text) + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), err_);
    std::fflush(err_);
}
