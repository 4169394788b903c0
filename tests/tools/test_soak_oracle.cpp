// The soak's oracle: what the tables must hold after a day of the game server it recorded, and
// each way they may differ, found and named; a flight's end is allowed back to the last alive
// note after a kill -9 of the program and no further.
#include "tools/soak_oracle.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QtTest>

namespace {

// Turns a UTF-8 literal into cp1251 bytes. The ledger and the table rows in these tests are both
// built from such bytes, so a name compares equal on both sides.
QByteArray cp(const char *utf8) { return QStringEncoder("windows-1251").encode(QString::fromUtf8(utf8)); }

// All times below are seconds after this moment, 08:00:00 UTC, which the database's clock shows as
// 11:00:00.
const qint64 t0 = QDateTime(QDate(2027, 1, 4), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
// The database's clock is three hours ahead of UTC.
constexpr qint64 offset_s = 3 * 3600;

const QByteArray sokol = cp("Сокол 7"), hartmann = cp("Hartmann\\JG52"), fox = cp("Red Fox");

// Builds an entry for something the game server sent, s seconds into the day. The ledger counts in
// milliseconds, so 65 becomes t0 + 65000.
SoakEntry sent(SoakEntry::Kind kind, qint64 s, const QByteArray &name, int side = 0, const QByteArray &aircraft = {})
{
    return SoakEntry::sent(kind, t0 + s * 1000, name, side, aircraft);
}

// Сокол flies 200 s; Hartmann switches aircraft after 138 s and flies on until the program is
// killed; Red Fox's minute is too short to keep.
QList<SoakEntry> day()
{
    // Hartmann has no Leave. His Join at 140 s ends the flight begun at 2 s, and the Drop at 300 s
    // ends the second one. Red Fox has both a Join and a Leave, but only 60 s between them.
    return {SoakEntry::happened(SoakEntry::Connect, t0),
            sent(SoakEntry::Join, 1, sokol, 1, "Yak-9"),
            sent(SoakEntry::Join, 2, hartmann, 2, "Bf-109G6"),
            sent(SoakEntry::Join, 5, fox, 1, "La-5FN"),
            sent(SoakEntry::Leave, 65, fox, 1, "La-5FN"),
            sent(SoakEntry::Join, 140, hartmann, 2, "Fw-190A5"),
            sent(SoakEntry::Leave, 201, sokol, 1, "Yak-9"),
            SoakEntry::happened(SoakEntry::Drop, t0 + 300'000, "qvt-kill")};
}

// Shifts the moment by the offset and formats it as UTC, so the time zone of the machine running
// the test has no influence. Second 1 with the three-hour offset gives 11:00:01.
QByteArray local_time(qint64 s, qint64 offset)
{
    return QDateTime::fromMSecsSinceEpoch(t0 + (s + offset) * 1000, Qt::UTC).toString("HH:mm:ss").toLatin1();
}

// Builds a history row in column order: id, date, name, aircraft, start, end, length in seconds.
// The tests below change single columns by index, 5 being the end and 6 the length. The length
// follows from the two times, so moving an end does not make the length wrong as well. The date is
// fixed, which holds while the times stay within that day.
SoakRow flight(int id, const QByteArray &name, const QByteArray &aircraft, qint64 from, qint64 to,
               qint64 offset = offset_s)
{
    return {
        QByteArray::number(id),       "2027-01-04", name, aircraft, local_time(from, offset), local_time(to, offset),
        QByteArray::number(to - from)};
}

// The history that fits day() without a complaint, built anew for each caller so that a test may
// alter its copy.
QList<SoakRow> kept()
{
    // The kill's flight ends at the last alive note, two seconds before it.
    return {flight(1, sokol, "Yak-9", 1, 201), flight(2, hartmann, "Bf-109G6", 2, 140),
            flight(3, hartmann, "Fw-190A5", 140, 298)};
}

// The report's checks are compared as a sorted list, so the rows below may name the expected ones
// in any order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestSoakOracle : public QObject {
    Q_OBJECT
private slots:
    void compare_flights_data()
    {
        QTest::addColumn<QList<SoakRow>>("history");
        QTest::addColumn<QStringList>("found");
        // Each case starts from a fresh kept() and breaks one thing. Without the reset the damage
        // of the case before would be carried along.
        QList<SoakRow> rows = kept();
        QTest::newRow("as flown") << rows << QStringList{};
        rows = kept();
        rows[2] = flight(3, hartmann, "Fw-190A5", 140, 297);
        QTest::newRow("a kill's flight ends 3 s before it, at the alive note") << rows << QStringList{};
        // No reset is needed here, as the same flight is simply replaced again. An end 3 s before
        // the kill passes and one 5 s before it does not, so the limit lies between them.
        rows[2] = flight(3, hartmann, "Fw-190A5", 140, 295);
        QTest::newRow("a kill's flight ends 5 s before it") << rows << QStringList{"end outside its span"};
        rows = kept();
        rows[0] = flight(1, sokol, "Yak-9", 1, 206);
        QTest::newRow("a leave's flight ends 5 s late") << rows << QStringList{"end outside its span"};
        rows = kept();
        rows.removeFirst();
        QTest::newRow("a flight lost") << rows << QStringList{"missing"};
        rows = kept();
        // The copy differs only in its id. It repeats a flight already matched and also shares its
        // whole span with it, hence two findings.
        rows += flight(4, sokol, "Yak-9", 1, 201);
        QTest::newRow("a flight written twice") << rows << QStringList{"duplicate", "overlapping"};
        // Without the offset all three flights lie three hours early and match nothing, so each
        // row is invented and each real flight missing. A check is listed once however many
        // flights fail it.
        rows = {flight(1, sokol, "Yak-9", 1, 201, 0), flight(2, hartmann, "Bf-109G6", 2, 140, 0),
                flight(3, hartmann, "Fw-190A5", 140, 298, 0)};
        QTest::newRow("the database's clock ignored") << rows << QStringList{"invented", "missing"};
        rows = kept();
        // Red Fox did fly these 60 s, so the row is not invented; it is reported because so short
        // a flight should not have been kept.
        rows += flight(4, fox, "La-5FN", 5, 65);
        QTest::newRow("a short flight kept") << rows << QStringList{"short flight kept"};
        rows = kept();
        // An end of 00:00:00 marks a flight that was never closed. It cannot stand for the
        // finished one in the ledger, which is therefore missing too.
        rows[0][5] = "00:00:00";
        QTest::newRow("a flight left open") << rows << QStringList{"left open", "missing"};
        rows = kept();
        rows += flight(4, cp("Mad Max"), "Yak-9", 10, 200);
        QTest::newRow("a flight never flown") << rows << QStringList{"invented"};
        rows = kept();
        // The end is 10 s late for the switch at 140 s, and it also runs into the next flight,
        // which starts at that moment.
        rows[1] = flight(2, hartmann, "Bf-109G6", 2, 150);
        QTest::newRow("a switch's flight ends after the next began")
            << rows << QStringList{"end outside its span", "overlapping"};
        rows = kept();
        // The times still span 200 s, so the length column alone is wrong.
        rows[0][6] = "150";
        QTest::newRow("a length that is not its span") << rows << QStringList{"length wrong"};
    }
    void compare_flights()
    {
        QFETCH(QList<SoakRow>, history);
        QFETCH(QStringList, found);
        SoakReport report;
        SoakOracle(day()).compare_flights(history, offset_s, report);
        QCOMPARE(report.checks(), sorted(found));
    }

    void compare_totals_data()
    {
        QTest::addColumn<QList<SoakRow>>("history");
        QTest::addColumn<QList<SoakRow>>("totals");
        QTest::addColumn<bool>("differ");
        // The columns are name, number of flights, seconds flown, start of the first flight, start
        // of the last and end of the last. Hartmann's 296 is 138 plus 158, and his last end,
        // 11:04:58, is second 298.
        const QList<SoakRow> totals = {
            {sokol, "1", "200", "2027-01-04 11:00:01", "2027-01-04 11:00:01", "2027-01-04 11:03:21"},
            {hartmann, "2", "296", "2027-01-04 11:00:02", "2027-01-04 11:02:20", "2027-01-04 11:04:58"}};
        QTest::newRow("summed") << kept() << totals << false;
        QList<SoakRow> wrong = totals;
        // 138 is Hartmann's first flight alone, as if closing the second had not added its 158 s.
        wrong[1][2] = "138";
        QTest::newRow("a close not summed") << kept() << wrong << true;
        QTest::newRow("a pilot without totals") << kept() << totals.mid(0, 1) << true;
        QList<SoakRow> more = kept();
        // An open flight must not count yet. Сокол has no other, so his 200 s in the totals no
        // longer have a flight behind them.
        more[0][5] = "00:00:00";
        QTest::newRow("an open flight summed") << more << totals << true;
    }
    void compare_totals()
    {
        QFETCH(QList<SoakRow>, history);
        QFETCH(QList<SoakRow>, totals);
        QFETCH(bool, differ);
        SoakReport report;
        // Static, since no ledger is needed: the totals are checked against the history rows
        // alone.
        SoakOracle::compare_totals(history, totals, report);
        QCOMPARE(report.checks(), differ ? QStringList{"totals"} : QStringList{});
    }

    void compare_live_data()
    {
        QTest::addColumn<QList<SoakEntry>>("ledger");
        QTest::addColumn<QList<SoakRow>>("online");
        QTest::addColumn<QList<SoakRow>>("mission");
        QTest::addColumn<QStringList>("found");
        // At the end Сокол is the only one online, moved from side 1 to side 0, and Red Fox has
        // left. The rows name the sides in words: 0 is spectator, 1 red and 2 blue.
        const QList<SoakEntry> evening = {
            SoakEntry::happened(SoakEntry::Connect, t0), sent(SoakEntry::Mission, 1, cp("Крым.mis")),
            sent(SoakEntry::Join, 2, sokol, 1, "Yak-9"), sent(SoakEntry::Join, 3, fox, 2, "Bf-109G6"),
            sent(SoakEntry::Join, 4, sokol, 0, "Il-2"),  sent(SoakEntry::Leave, 5, fox, 2, "Bf-109G6")};
        const QList<SoakRow> online = {{sokol, "spectator", "Il-2"}}, mission = {{cp("Крым.mis")}};
        QTest::newRow("as the game server said") << evening << online << mission << QStringList{};
        // This row still has Сокол in the seat he held before the switch.
        QTest::newRow("a switch not followed")
            << evening << QList<SoakRow>{{sokol, "red", "Yak-9"}} << mission << QStringList{"online: wrong seat"};
        QTest::newRow("a leave not followed") << evening << online + QList<SoakRow>{{fox, "blue", "Bf-109G6"}}
                                              << mission << QStringList{"online: not online"};
        QTest::newRow("a join lost") << evening << QList<SoakRow>{} << mission << QStringList{"online: missing"};
        QTest::newRow("the mission lost") << evening << online << QList<SoakRow>{} << QStringList{"cur_mission"};
        // The Drop ends everything the server had said before it, and the new Connect brings no
        // mission or joins. Both tables must therefore be empty, and what was right a moment ago
        // is now reported.
        QList<SoakEntry> later = evening;
        later += SoakEntry::happened(SoakEntry::Drop, t0 + 10'000, "disconnect");
        later += SoakEntry::happened(SoakEntry::Connect, t0 + 12'000);
        QTest::newRow("a disconnect's roster and mission kept")
            << later << online << mission << QStringList{"cur_mission", "online: not online"};
        QTest::newRow("nobody after a disconnect") << later << QList<SoakRow>{} << QList<SoakRow>{} << QStringList{};
    }
    void compare_live()
    {
        QFETCH(QList<SoakEntry>, ledger);
        QFETCH(QList<SoakRow>, online);
        QFETCH(QList<SoakRow>, mission);
        QFETCH(QStringList, found);
        SoakReport report;
        SoakOracle(ledger).compare_live(online, mission, report);
        QCOMPARE(report.checks(), sorted(found));
    }
};

QTEST_GUILESS_MAIN(TestSoakOracle)
#include "test_soak_oracle.moc"
