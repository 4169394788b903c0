/*
 * Records the size of a running process from /proc and prints how it changed within each life.
 * begin_life() must come first, since sample() adds to the latest life and does nothing when there
 * is none. Samples that cannot be read are skipped, so a life may hold few or none, and print()
 * then says it was not measured.
 */
#include "tools/soak_sampler.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

// The first figures of a life are taken once its start-up and first writes are over.
constexpr qint64 warm_ms = 30'000;

qint64 status_field(const QByteArray &status, const QByteArray &key)
{
    // The newline before the key ties it to the start of a line, and the caller puts one before
    // the text so the first line can match too. For "VmRSS: 2048 kB" the result is 2048; an absent
    // key gives -1.
    const qsizetype at = status.indexOf("\n" + key + ":");
    if (at < 0)
        return -1;
    const qsizetype from = at + key.size() + 2, to = status.indexOf('\n', from);
    return status.mid(from, to - from).trimmed().split(' ').value(0).toLongLong();
}

} // namespace

void SoakSampler::begin_life(const QString &why, qint64 now_ms) { lives_ += Life{why, now_ms, {}}; }

void SoakSampler::sample(qint64 pid, qint64 now_ms)
{
    if (lives_.isEmpty() || pid <= 0)
        return;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray status = "\n" + file.readAll();
    // A process that is ending (its memory given back, a zombie) says nothing of its growth.
    const qint64 rss_kb = status_field(status, "VmRSS");
    if (rss_kb <= 0)
        return;
    // System is needed to count descriptors whose links lead to sockets or pipes, which the other
    // filters leave out.
    const qint64 fds = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                           .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                           .size();
    lives_.back().samples += Sample{now_ms, rss_kb, fds, status_field(status, "Threads")};
}

void SoakSampler::print() const
{
    QTextStream out(stdout);
    out << "the program's figures, each life from its first sample past 30 s to its last (max):\n";
    for (const Life &life : lives_) {
        const auto warm = std::find_if(life.samples.cbegin(), life.samples.cend(),
                                       [&](const Sample &s) { return s.ms - life.start_ms >= warm_ms; });
        if (warm == life.samples.cend()) {
            out << QStringLiteral("  after %1: under 30 s, not measured\n").arg(life.why);
            continue;
        }
        const Sample &last = life.samples.back();
        Sample most;
        // The maximum covers the whole life, warm-up included, so it can be above both the first
        // and last figures shown.
        for (const Sample &s : life.samples) {
            most.rss_kb = std::max(most.rss_kb, s.rss_kb);
            most.fds = std::max(most.fds, s.fds);
            most.threads = std::max(most.threads, s.threads);
        }
        // Growth is last minus first warm sample and can be negative; kilobytes are divided by
        // 1024.
        out << QStringLiteral("  after %1: %2 s; RSS %3 -> %4 MB (%5, growth %6 MB); descriptors %7 -> %8 (%9); "
                              "threads %10 -> %11 (%12)\n")
                   .arg(life.why)
                   .arg((last.ms - warm->ms) / 1000)
                   .arg(warm->rss_kb / 1024.0, 0, 'f', 1)
                   .arg(last.rss_kb / 1024.0, 0, 'f', 1)
                   .arg(most.rss_kb / 1024.0, 0, 'f', 1)
                   .arg((last.rss_kb - warm->rss_kb) / 1024.0, 0, 'f', 1)
                   .arg(warm->fds)
                   .arg(last.fds)
                   .arg(most.fds)
                   .arg(warm->threads)
                   .arg(last.threads)
                   .arg(most.threads);
    }
}
