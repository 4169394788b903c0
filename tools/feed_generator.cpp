/*
 * Builds a feed session as a list of cp1251 messages from a fixed cast of pilots and a seeded
 * random source. session() puts the mission first, then has next_event() pick a pilot who either
 * leaves or gets a side and aircraft from take_seat(), and closes with a leave for those still
 * online. Pilots and random state stay in the object between calls, so a second session() goes on
 * from the first instead of repeating it. A seed repeats its session as long as the order and
 * number of random draws stay as they are.
 */
#include "tools/feed_generator.h"

#include <QStringEncoder>

namespace {

// Short enough that a "-NNNN" for the thousandth namesake still fits the feed's 32 bytes.
const QStringList names = {
    QStringLiteral("Сокол"),         QStringLiteral("Иван Кожедуб"),
    QStringLiteral("Старый Лётчик"), QStringLiteral("=VVS=Покрышкин"),
    QStringLiteral("Ястреб_47"),     QStringLiteral("Жора из Ярославля"),
    QStringLiteral("Лёха"),          QStringLiteral("Капитан Щукин"),
    QStringLiteral("Дед Мороз"),     QStringLiteral("Штурмовик Петров"),
    QStringLiteral("Hartmann"),      QStringLiteral("JG52 Barkhorn"),
    QStringLiteral("=JG54=Nowotny"), QStringLiteral("Red Fox"),
    QStringLiteral("Mad Max"),       QStringLiteral("ace_of_spades"),
    QStringLiteral("Sky Rider"),     QStringLiteral("Bubi"),
};

const QStringList red_aircraft = {
    QStringLiteral("Yak-9"),     QStringLiteral("Yak-1b"), QStringLiteral("La-5FN"), QStringLiteral("LaGG-3"),
    QStringLiteral("Il-2"),      QStringLiteral("I-16"),   QStringLiteral("MiG-3"),  QStringLiteral("P-39N"),
    QStringLiteral("SpitfireV"), QStringLiteral("P-40E"),
};

const QStringList blue_aircraft = {
    QStringLiteral("Bf-109G6"), QStringLiteral("Bf-109F4"), QStringLiteral("Fw-190A5"),
    QStringLiteral("Ju-87D"),   QStringLiteral("Bf-110G2"), QStringLiteral("MC-202"),
};

QByteArray cp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

} // namespace

FeedGenerator::FeedGenerator(int pilots, quint32 seed) : random_(seed)
{
    for (int i = 0; i < pilots; ++i) {
        // With 18 names, pilot 18 is in round 1 and becomes the first name with "-2"; pilots 0 to
        // 17 keep theirs bare. The suffix is what keeps two pilots from sharing a name.
        const qsizetype round = i / names.size();
        QString name = names[i % names.size()];
        if (round > 0)
            name += QStringLiteral("-%1").arg(round + 1);
        pilots_ += Pilot{name, false, 0, {}};
    }
}

QList<QByteArray> FeedGenerator::session(const QString &mission, int events)
{
    QList<QByteArray> messages{mission_message(mission)};
    // Without the check for pilots, next_event() would index into an empty list.
    for (int i = 0; i < events && !pilots_.isEmpty(); ++i)
        messages += next_event();
    for (Pilot &pilot : pilots_) {
        if (pilot.online) {
            pilot.online = false;
            messages += pilot_message(pilot, false);
        }
    }
    return messages;
}

QByteArray FeedGenerator::mission_message(const QString &mission)
{
    return cp1251(QStringLiteral("C:\\Games\\Net\\dogfight\\%1 ]").arg(mission));
}

QByteArray FeedGenerator::next_event()
{
    Pilot &pilot = pilots_[random_.bounded(int(pilots_.size()))];
    // An offline pilot skips this draw, as && stops early; one who is online leaves 35 times in
    // 100.
    if (pilot.online && random_.bounded(100) < 35) {
        pilot.online = false;
        return pilot_message(pilot, false);
    }
    // Joining and switching while online look the same on the wire.
    take_seat(pilot);
    pilot.online = true;
    return pilot_message(pilot, true);
}

// A switch that changed neither side nor aircraft would not be sent by a server.
void FeedGenerator::take_seat(Pilot &pilot)
{
    const int old_coalition = pilot.coalition;
    const QString old_aircraft = pilot.aircraft;
    do {
        const int roll = random_.bounded(100);
        // Rolls 0 to 9 give side 0, 10 to 54 side 1 and 55 to 99 side 2.
        pilot.coalition = roll < 10 ? 0 : roll < 55 ? 1 : 2;
        // Side 0 picks from both lists joined; the reference keeps that temporary alive for the
        // rest of the pass.
        const QStringList &aircraft = pilot.coalition == 1   ? red_aircraft
                                      : pilot.coalition == 2 ? blue_aircraft
                                                             : red_aircraft + blue_aircraft;
        pilot.aircraft = aircraft[random_.bounded(int(aircraft.size()))];
    } while (pilot.coalition == old_coalition && pilot.aircraft == old_aircraft);
}

QByteArray FeedGenerator::pilot_message(const Pilot &pilot, bool joined)
{
    return cp1251(QStringLiteral("%1 %2 %3 %4")
                      .arg(pilot.name, QString::number(pilot.coalition), pilot.aircraft,
                           joined ? QStringLiteral("1") : QStringLiteral("0")));
}
