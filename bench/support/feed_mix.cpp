/*
 * Generates a repeatable sequence of feed texts by simulating pilots who move between an offline
 * and an online list. Each turn draws a number that selects a mission load, join, rejoin or leave,
 * and the lists keep the sequence consistent: a pilot leaves or rejoins only while online. Every
 * choice comes from one seeded generator, so adding, removing or reordering a draw changes the
 * texts that follow.
 */
#include "bench/support/feed_mix.h"

#include "text/cp1251.h"

#include <QList>
#include <QString>

using namespace qvt;

namespace {

const char *const aircraft_names[] = {"Bf-109G6", "Yak-3",    "La-5FN",  "Fw-190A8", "P-39N",
                                      "Il-2M",    "Spitfire", "I-16t24", "MiG-3U",   "He-111H6"};

// Pilot names as players choose them: Latin, Cyrillic, with spaces, squadron tags and quotes
// (which the statements must escape).
QList<QByteArray> pilot_names(int count)
{
    const char *const latin[] = {"Pilot_", "=KG200=Hans", "Red Baron ", "O'Brien_", "JG52\\Erich", "Lucky"};
    const char *const cyrillic[] = {"Сокол_", "Иван Петров ", "=ИАП=Ястреб", "Ёжик'", "Штурмовик"};
    QList<QByteArray> names;
    // The appended index makes each name unique: 3 gives "Ёжик'3" and 4 gives "JG52\Erich4". With
    // 300 pilots the longest name stays well under 32 bytes, so the cut does not remove the index;
    // longer base names could lose it.
    for (int i = 0; i < count; ++i) {
        QByteArray name;
        if (i % 3 == 0)
            name = to_cp1251(QString::fromUtf8(cyrillic[i % std::size(cyrillic)]));
        else
            name = latin[i % std::size(latin)];
        name += QByteArray::number(i);
        names << name.left(32);
    }
    return names;
}

QList<QByteArray> mission_names()
{
    QList<QByteArray> missions;
    for (const char *name : {"Kursk_1943", "Berlin", "Небо_Сталинграда", "Kuban 2", "Ржев"})
        missions << to_cp1251(QString::fromUtf8(name));
    return missions;
}

} // namespace

std::vector<QByteArray> make_feed_mix(int count, std::uint64_t seed, FeedMixCounts *counts)
{
    Lcg random(seed);
    const QList<QByteArray> names = pilot_names(300);
    const QList<QByteArray> missions = mission_names();
    // Each pilot is in exactly one of these lists, and everyone starts offline.
    std::vector<int> online, offline;
    std::vector<int> flying(size_t(names.size()), 0); // aircraft index per pilot
    for (int i = 0; i < int(names.size()); ++i)
        offline.push_back(i);
    FeedMixCounts local;
    // Counts go straight into the caller's struct when there is one, and it is cleared first.
    FeedMixCounts &n = counts ? *counts : local;
    n = {};

    std::vector<QByteArray> texts;
    texts.reserve(size_t(count));
    // Removes a random element by moving the last one into its place: taking index 0 from {5, 6,
    // 7} leaves {7, 6}. The list must not be empty, as below(0) would divide by zero.
    auto take = [&](std::vector<int> &from) {
        const size_t at = random.below(std::uint32_t(from.size()));
        const int pilot = from[at];
        from[at] = from.back();
        from.pop_back();
        return pilot;
    };
    while (int(texts.size()) < count) {
        // Rolls 0-3 load a mission, 4-43 join, 44-63 rejoin and 64-99 leave. With nobody online
        // any roll from 4 up becomes a join; with everybody online a join roll falls through to a
        // rejoin.
        const std::uint32_t roll = random.below(100);
        if (roll < 4) {
            texts.push_back("C:\\Net\\dogfight\\" + missions[qsizetype(random.below(std::uint32_t(missions.size())))] +
                            ".mis ]");
            ++n.missions;
        } else if ((roll < 44 && !offline.empty()) || online.empty()) {
            const int pilot = take(offline);
            flying[size_t(pilot)] = int(random.below(std::size(aircraft_names)));
            const char coalition = char('1' + random.below(2));
            texts.push_back(names[pilot] + ' ' + coalition + ' ' + aircraft_names[flying[size_t(pilot)]] + " 1");
            online.push_back(pilot);
            ++n.joins;
        } else if (roll < 64) {
            const int pilot = online[random.below(std::uint32_t(online.size()))];
            // The step is 1 to 9 among ten aircraft, so the new one always differs: index 7 with a
            // draw of 4 gives (7 + 1 + 4) % 10 = 2.
            flying[size_t(pilot)] = int((flying[size_t(pilot)] + 1 + random.below(std::size(aircraft_names) - 1)) %
                                        std::size(aircraft_names));
            const char coalition = char('1' + random.below(2));
            texts.push_back(names[pilot] + ' ' + coalition + ' ' + aircraft_names[flying[size_t(pilot)]] + " 1");
            ++n.rejoins;
        } else {
            const int pilot = take(online);
            // The text names the aircraft stored at the pilot's last join or rejoin, so a leave
            // matches what was sent before.
            texts.push_back(names[pilot] + " 0 " + aircraft_names[flying[size_t(pilot)]] + " 0");
            offline.push_back(pilot);
            ++n.leaves;
        }
    }
    return texts;
}
