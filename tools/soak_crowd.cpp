/*
 * Draws names for a fixed set of pilots, then turns random draws into the join, leave and mission
 * messages of a feed. next() goes through the steady pilots by their next_ms and fills up from
 * churning_; both ways end in join() or leave(), which change the pilot's state while building the
 * message, so the order of the list is the order of the changes. One generator serves names, seats
 * and times, so a draw added or moved changes everything drawn after it for the same seed.
 */
#include "tools/soak_crowd.h"

#include "tools/feed_generator.h"

#include <QSet>
#include <QStringEncoder>

namespace {

const QStringList first_words = {
    QStringLiteral("Сокол"), QStringLiteral("Иван"),    QStringLiteral("Лёха"),     QStringLiteral("Ястреб"),
    QStringLiteral("Дед"),   QStringLiteral("Штурман"), QStringLiteral("Жора"),     QStringLiteral("Беркут"),
    QStringLiteral("Щука"),  QStringLiteral("Эхо"),     QStringLiteral("Hartmann"), QStringLiteral("Red"),
    QStringLiteral("Mad"),   QStringLiteral("Sky"),     QStringLiteral("Bubi"),     QStringLiteral("Wolf"),
    QStringLiteral("Ghost"), QStringLiteral("Viper"),   QStringLiteral("Ace"),      QStringLiteral("Ёжик"),
};
const QStringList second_words = {
    QStringLiteral("Кожедуб"), QStringLiteral("Петров"), QStringLiteral("из Твери"), QStringLiteral("Мороз"),
    QStringLiteral("Лётчик"),  QStringLiteral("Fox"),    QStringLiteral("Rider"),    QStringLiteral("Baron"),
    QStringLiteral("Max"),     QStringLiteral("Pack"),
};
const QStringList tags = {QStringLiteral("=VVS="), QStringLiteral("JG52"), QStringLiteral("=ВВС="),
                          QStringLiteral("[13]"), QStringLiteral("II/JG54")};

// Sides 0 and 1 draw from this list, side 2 from the next. No type holds a space, so an aircraft
// stays one field of a message.
const QList<QByteArray> red = {"Yak-9", "Yak-1b", "La-5FN", "LaGG-3", "Il-2", "I-16", "MiG-3", "P-39N"};
const QList<QByteArray> blue = {"Bf-109G6", "Bf-109F4", "Fw-190A5", "Ju-87D", "Bf-110G2", "MC-202"};

const QStringList missions = {
    QStringLiteral("Крым"),        QStringLiteral("Kuban 1943"),   QStringLiteral("Курская дуга 2"),
    QStringLiteral("Over Moscow"), QStringLiteral("Сталинград_3"), QStringLiteral("Berlin night"),
};

// One byte for each character, so a cut at a byte count can't split a letter.
QByteArray cp1251(const QString &text) { return QStringEncoder("windows-1251").encode(text); }

} // namespace

SoakCrowd::SoakCrowd(quint32 seed, int steady, int churning) : random_(seed)
{
    QSet<QByteArray> taken;
    for (int i = 0; i < steady + churning; ++i) {
        // A retry draws anew in the same pattern and keeps 28 bytes at most, which leaves room for
        // "_" and three digits within 32.
        QByteArray name = make_name(i);
        // A second pilot of the same name would be the same pilot to the tables.
        for (int n = 2; taken.contains(name); ++n)
            name = make_name(i).left(28) + "_" + QByteArray::number(n);
        taken.insert(name);
        SoakPilot pilot;
        pilot.name = name;
        pilot.steady = i < steady;
        pilot.next_ms = random_.bounded(30'000);
        pilots_ += pilot;
        if (!pilot.steady)
            churning_ += i;
    }
}

// Spaces, digits after a space (which look like a message's fields to a split), backslashes,
// Latin and Cyrillic; at most 32 bytes, the tables' width, and no trailing blank.
QByteArray SoakCrowd::make_name(int index)
{
    const QString first = first_words[random_.bounded(int(first_words.size()))];
    const QString second = second_words[random_.bounded(int(second_words.size()))];
    const QString tag = tags[random_.bounded(int(tags.size()))];
    QString name;
    // The index picks the pattern, so any six pilots in a row cover all of them: pilot 10 gets 10
    // % 6 = 4, a name like JG52\Red_417.
    switch (index % 6) {
    case 0: name = first; break;
    case 1: name = first + ' ' + second; break;
    case 2: name = first + ' ' + QString::number(random_.bounded(1, 100)); break;
    case 3: name = tag + first; break;
    case 4: name = tag + '\\' + first + '_' + QString::number(random_.bounded(10, 1000)); break;
    case 5: name = first + '\\' + second + ' ' + QString::number(random_.bounded(1, 10)); break;
    }
    return cp1251(name).left(32).trimmed();
}

void SoakCrowd::all_offline(qint64 now_ms)
{
    // No leave messages come of this. Side and aircraft stay as they were, and a steady pilot's
    // join falls due 1 to 31 seconds from now.
    for (SoakPilot &pilot : pilots_) {
        pilot.online = false;
        pilot.next_ms = now_ms + 1'000 + random_.bounded(30'000);
    }
}

// Most steady flights are long enough to be kept; some are not, and some end near the two
// minutes that decide it.
qint64 SoakCrowd::flight_ms()
{
    // Of 100 draws about 25 give 5 to 105 s, 10 give 110 to 130 s and 65 give 130 to 430 s.
    const int roll = random_.bounded(100);
    if (roll < 25)
        return 5'000 + random_.bounded(100'000);
    if (roll < 35)
        return 110'000 + random_.bounded(20'000);
    return 130'000 + random_.bounded(300'000);
}

SoakMessage SoakCrowd::join(int index)
{
    SoakPilot &pilot = pilots_[index];
    // Copied before the loop, which overwrites both through the reference. For a pilot who is
    // offline the loop runs once, so the old seat may come up again.
    const int old_side = pilot.side;
    const QByteArray old_aircraft = pilot.aircraft;
    // A switch that changed neither side nor aircraft would not be sent by a server.
    do {
        const int roll = random_.bounded(100);
        pilot.side = roll < 10 ? 0 : roll < 55 ? 1 : 2;
        const QList<QByteArray> &planes = pilot.side == 2 ? blue : red;
        pilot.aircraft = planes[random_.bounded(int(planes.size()))];
    } while (pilot.online && pilot.side == old_side && pilot.aircraft == old_aircraft);
    pilot.online = true;
    // Reads like "Red 1 Yak-9 1". The seat travels beside the bytes because the same pilot may
    // change again later in the same batch.
    return {SoakMessage::Join, index, pilot.name + ' ' + QByteArray::number(pilot.side) + ' ' + pilot.aircraft + " 1",
            pilot.side, pilot.aircraft};
}

SoakMessage SoakCrowd::leave(int index)
{
    SoakPilot &pilot = pilots_[index];
    pilot.online = false;
    // Any action but 1 is a leave.
    const int action = random_.bounded(100) < 80 ? 0 : 2 + random_.bounded(8);
    return {SoakMessage::Leave, index,
            pilot.name + ' ' + QByteArray::number(pilot.side) + ' ' + pilot.aircraft + ' ' + QByteArray::number(action),
            pilot.side, pilot.aircraft};
}

SoakMessage SoakCrowd::step(int index, int leave_percent)
{
    if (pilots_[index].online && int(random_.bounded(100)) < leave_percent)
        return leave(index);
    return join(index);
}

QList<SoakMessage> SoakCrowd::next(qint64 now_ms, int count)
{
    QList<SoakMessage> out;
    for (int i = 0; i < pilots_.size(); ++i) {
        SoakPilot &pilot = pilots_[i];
        if (!pilot.steady || pilot.next_ms > now_ms)
            continue;
        out += pilot.online ? step(i, 75) : join(i);
        // Looks at the state after the event: a pilot who has just left waits 3 to 43 s, one who
        // joined or switched gets a flight's length.
        pilot.next_ms = now_ms + (pilot.online ? flight_ms() : 3'000 + random_.bounded(40'000));
    }
    // Steady events alone can exceed count, and then nothing is added. Without the empty check a
    // crowd with no churning pilots would have nobody to draw from.
    while (out.size() < count && !churning_.isEmpty())
        out += step(churning_[random_.bounded(int(churning_.size()))], 40);
    return out;
}

SoakMessage SoakCrowd::mission()
{
    const QString name = missions[random_.bounded(int(missions.size()))] + QStringLiteral(".mis");
    return {SoakMessage::Mission, -1, FeedGenerator::mission_message(name), 0, {}};
}

QByteArray SoakCrowd::mission_name(QByteArrayView message)
{
    // What the game server names: the path's last part, without the character and "]" that end it.
    const QByteArrayView path = message.first(message.size() - 2);
    // With no backslash lastIndexOf() gives -1, and the whole path is the name.
    return path.sliced(path.lastIndexOf('\\') + 1).toByteArray();
}
