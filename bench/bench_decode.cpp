// Decoding speed on one core: pilot and mission texts through parse_message and
// extract_mission_name over a pre-built array, and proof that no message allocates: every
// operator new of this program is counted.
//
//   bench_decode [--rounds N] [--messages-per-round N]
#include "bench/support/bench_support.h"
#include "bench/support/feed_mix.h"
#include "feed/pilot_info.h"

#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sched.h>
#include <string>
#include <string_view>
#include <vector>

using namespace qvt;

namespace {
// Relaxed order is enough for a plain count. decode_pass() reads it before and after its loop and
// reports the difference.
std::atomic<std::uint64_t> allocations{0};

// malloc(0) may return null, which would look like a lack of memory here, so a size of 0 asks for
// one byte.
void *counted(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *counted_aligned(std::size_t size, std::align_val_t align)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = std::size_t(align);
    // aligned_alloc is given a multiple of the alignment, so the size is rounded up: 100 bytes at
    // 64 become (100 + 63) / 64 * 64 = 128.
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return counted(size); }
void *operator new[](std::size_t size) { return counted(size); }
// The nothrow forms count as well but return null on failure, so they cannot go through counted(),
// which throws.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void *operator new(std::size_t size, std::align_val_t align) { return counted_aligned(size, align); }
void *operator new[](std::size_t size, std::align_val_t align) { return counted_aligned(size, align); }
// These forms can all use free(), because memory from both malloc and aligned_alloc is released
// with it.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// The texts live in one buffer, as a receive buffer would hold them; the array holds views.
struct Corpus {
    std::string storage;
    std::vector<std::string_view> texts;
    int pilots = 0, missions = 0;
};

Corpus make_corpus(int count)
{
    std::vector<QByteArray> mix = make_feed_mix(count, 7);
    // Odd but valid shapes besides the usual ones: long names and aircraft (cut on decoding),
    // and short paths.
    for (int i = 0; i < count / 16; ++i) {
        // Names of 40 to 59 and aircraft of 12 to 16 letters exceed the 32 and 10 bytes SketchInfo
        // holds, so both cuts are exercised. Two texts in each 16 are replaced; for 4096 texts the
        // last index is 255 * 16 + 11 = 4091.
        mix[size_t(i * 16 + 3)] = QByteArray(40 + i % 20, 'N') + " 2 " + QByteArray(12 + i % 5, 'A') + " 1";
        mix[size_t(i * 16 + 11)] = "\\m" + QByteArray::number(i) + " ]";
    }
    Corpus corpus;
    // Offsets are noted first because storage may move while it grows; the views are made when it
    // has its final size.
    std::vector<std::pair<size_t, size_t>> places;
    for (const QByteArray &text : mix) {
        places.emplace_back(corpus.storage.size(), size_t(text.size()));
        corpus.storage.append(text.constData(), size_t(text.size()));
        (is_mission_message({text.constData(), size_t(text.size())}) ? corpus.missions : corpus.pilots) += 1;
    }
    for (auto [at, size] : places)
        corpus.texts.emplace_back(corpus.storage.data() + at, size);
    return corpus;
}

// The process has this one thread: its CPU time is the thread's.
double thread_cpu_seconds() { return bench::process_cpu_seconds(); }

// A sketch of the decoder with the three costs the profile shows removed (the whole record
// zeroed per call, the byte-wise search for the space, byte-wise copies that reload the length
// after every byte): same contract, checked against parse_message on the whole corpus. Not
// used by the program; it shows what the proposed change would give on this machine.
struct SketchInfo {
    // Not cleared between calls: only the first name_size and aircraft_size bytes belong to the
    // current text.
    char name[32], aircraft[10], coalition, action;
    std::size_t name_size = 0, aircraft_size = 0;
};

// Works from the end of the text. In "Bob 2 Yak 1", 11 bytes, the search covers the first 9 and
// finds the space at 5. The action is then the last byte, the coalition the byte at 4, the
// aircraft the 11 - 3 - 5 = 3 bytes from 6, and the name the first 5 - 2 = 3 bytes. Spaces within
// the name stay part of it.
bool sketch_parse(std::string_view text, SketchInfo &info)
{
    info.name_size = info.aircraft_size = 0;
    const std::size_t length = text.size();
    if (length < 4)
        return false;
    const void *found = memrchr(text.data(), ' ', length - 2);
    if (!found)
        return false;
    const std::size_t space = std::size_t(static_cast<const char *>(found) - text.data());
    // A space at 0 leaves no byte for the coalition, which is read at space - 1.
    if (space == 0)
        return false;
    info.action = text[length - 1];
    // The space found is at length - 3 at most, so this cannot wrap below zero.
    const std::size_t aircraft = length - 3 - space;
    info.aircraft_size = aircraft < sizeof info.aircraft ? aircraft : sizeof info.aircraft;
    // A long aircraft keeps its end: of 14 letters the copy starts at the fifth and takes the last
    // 10. A long name keeps its first 32 bytes instead.
    std::memcpy(info.aircraft, text.data() + space + 1 + aircraft - info.aircraft_size, info.aircraft_size);
    info.coalition = text[space - 1];
    // With the space at 1 or 2 there is no name, and its size stays 0; for 1, space - 2 would
    // wrap.
    if (space >= 3) {
        info.name_size = space - 2 < sizeof info.name ? space - 2 : sizeof info.name;
        std::memcpy(info.name, text.data(), info.name_size);
    }
    return true;
}

bool sketch_agrees(const std::vector<std::string_view> &texts)
{
    for (std::string_view text : texts) {
        if (is_mission_message(text))
            continue;
        TPilotInfo a;
        SketchInfo b;
        const bool ok = parse_message(text, a);
        if (ok != sketch_parse(text, b))
            return false;
        // Fields are compared only for accepted texts, as a refusal can leave the buffers of b
        // unset.
        if (ok && (a.name.view() != std::string_view(b.name, b.name_size) ||
                   a.aircraft.view() != std::string_view(b.aircraft, b.aircraft_size) ||
                   a.action.view()[0] != b.action || a.coalition.view()[0] != b.coalition))
            return false;
    }
    return true;
}

double sketch_rate(const std::vector<std::string_view> &texts, long messages, std::uint64_t &check)
{
    SketchInfo info;
    long done = 0;
    const auto start = bench::Clock::now();
    while (done < messages) {
        for (std::string_view text : texts) {
            if (is_mission_message(text)) {
                if (const auto name = extract_mission_name(text))
                    check += name->size();
            } else if (sketch_parse(text, info)) {
                check += info.name_size + info.aircraft_size + std::uint64_t(info.action);
            }
        }
        done += long(texts.size());
    }
    // Holds because the caller passes a multiple of texts.size(): the loop runs whole passes only
    // and would overshoot another number.
    return double(messages) / bench::seconds_since(start);
}

struct Pass {
    double seconds;
    double cpu_seconds;
    std::uint64_t allocations;
    std::uint64_t check;
};

// What the mirror does with a text before any statement: tell a mission from a pilot, decode.
template <bool Pilots, bool Missions> Pass decode_pass(const std::vector<std::string_view> &texts, long messages)
{
    TPilotInfo info;
    std::uint64_t check = 0;
    long done = 0;
    const std::uint64_t before = allocations.load();
    const double cpu_start = thread_cpu_seconds();
    const auto start = bench::Clock::now();
    while (done < messages) {
        for (std::string_view text : texts) {
            if (is_mission_message(text)) {
                // Decided at compile time, so a pass over one kind carries no test of the flags in
                // its loop.
                if constexpr (Missions) {
                    if (const auto name = extract_mission_name(text))
                        check += name->size();
                }
            } else if constexpr (Pilots) {
                if (parse_message(text, info))
                    check += info.name.view().size() + info.aircraft.view().size() + info.action.view()[0];
            }
        }
        done += long(texts.size());
    }
    const double seconds = bench::seconds_since(start);
    return {seconds, thread_cpu_seconds() - cpu_start, allocations.load() - before, check};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 7;
    long per_round = 20'000'000;
    const QStringList arguments = app.arguments();
    // The bound leaves room for a value, so an option given last without one is ignored. toInt()
    // and toLong() give 0 for text that is no number, which max() raises to 1.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--rounds")
            rounds = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == "--messages-per-round")
            per_round = std::max(1L, arguments[++i].toLong());
    }

    // One core: the figure must not depend on the scheduler moving us about.
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu, &one);
    const bool pinned = sched_setaffinity(0, sizeof one, &one) == 0;

    const Corpus all = make_corpus(4096);
    std::vector<std::string_view> pilots, missions;
    for (std::string_view text : all.texts)
        (is_mission_message(text) ? missions : pilots).push_back(text);
    std::printf("corpus: %d texts (%d pilot, %d mission), %zu bytes; %s cpu %d\n", int(all.texts.size()), all.pilots,
                all.missions, all.storage.size(), pinned ? "pinned to" : "not pinned, on", cpu);

    std::vector<double> mixed_rate, mixed_cpu_rate, pilot_rate, mission_rate, sketch;
    std::uint64_t allocs = 0, messages = 0, check = 0;
    decode_pass<true, true>(all.texts, long(all.texts.size())); // warm-up
    for (int round = 0; round < rounds; ++round) {
        // Rounded up to whole passes, as decode_pass() runs no others and the rates divide by this
        // count: with 4096 texts, 20,000,000 becomes 4883 * 4096 = 20,000,768.
        const long n = long((per_round + long(all.texts.size()) - 1) / long(all.texts.size()) * long(all.texts.size()));
        const Pass mixed = decode_pass<true, true>(all.texts, n);
        // The rounding divides by the number of pilot texts, and below by that of mission texts,
        // so the corpus needs at least one of each.
        const long np = long((per_round + long(pilots.size()) - 1) / long(pilots.size()) * long(pilots.size()));
        const Pass p = decode_pass<true, false>(pilots, np);
        const long nm =
            long((per_round / 4 + long(missions.size()) - 1) / long(missions.size()) * long(missions.size()));
        const Pass m = decode_pass<false, true>(missions, nm);
        mixed_rate.push_back(double(n) / mixed.seconds);
        mixed_cpu_rate.push_back(double(n) / mixed.cpu_seconds);
        sketch.push_back(sketch_rate(all.texts, n, check));
        pilot_rate.push_back(double(np) / p.seconds);
        mission_rate.push_back(double(nm) / m.seconds);
        // Each pass counts only its own loop, so the push_back calls above do not show up here.
        // The sketch's allocations are not included.
        allocs += mixed.allocations + p.allocations + m.allocations;
        messages += std::uint64_t(n + np + nm);
        check += mixed.check + p.check + m.check;
    }
    bench::print("rounds", rounds, "", 0);
    bench::print("decode_messages_per_s", bench::median(mixed_rate) / 1e6, "million/s (mixed; goal >= 20)", 1);
    bench::print("decode_messages_per_cpu_s", bench::median(mixed_cpu_rate) / 1e6,
                 "million per second of CPU (mixed; the time we were scheduled out left out)", 1);
    bench::print("decode_pilot_messages_per_s", bench::median(pilot_rate) / 1e6, "million/s", 1);
    bench::print("decode_mission_messages_per_s", bench::median(mission_rate) / 1e6, "million/s", 1);
    // Time per message is the inverse of the rate: 20 million per second is 50 ns each.
    bench::print("decode_ns_per_message", 1e9 / bench::median(mixed_rate), "ns", 1);
    std::printf("decode_allocations_per_message: %.6f (%llu allocations in %llu messages)\n",
                double(allocs) / double(messages), (unsigned long long)allocs, (unsigned long long)messages);
    std::printf("decode_sketch_messages_per_s: %.1f million/s (proposed decoder; agrees with parse_message: %s)\n",
                bench::median(sketch) / 1e6, sketch_agrees(all.texts) ? "yes" : "NO");
    // Printing the sum makes the decoded results part of the output, so the compiler cannot drop
    // the work as unused.
    std::printf("checksum: %llu\n", (unsigned long long)check);
    return 0;
}
