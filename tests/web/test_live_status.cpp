// The page's copy of who the feed says is online: it follows the feed's changes one pilot at a
// time, and a reader's list is whole and as of the last change it saw.
#include "web/stats/live_status.h"

#include <QtTest>

using namespace qvt;

namespace {

RosterChange put(const QByteArray &name, const QByteArray &aircraft = "Yak-3")
{
    return {RosterChange::Kind::Put, {name, "red", aircraft, 1000}};
}
RosterChange removed(const QByteArray &name) { return {RosterChange::Kind::Remove, {name, {}, {}, 0}}; }
RosterChange cleared() { return {RosterChange::Kind::Clear, {}}; }

// "name/aircraft" of each pilot listed, in the list's order.
QByteArrayList listed(const LiveSnapshot &snapshot)
{
    QByteArrayList names;
    for (const OnlinePilot &pilot : snapshot.roster.value())
        names << pilot.name + '/' + pilot.aircraft;
    return names;
}

} // namespace

Q_DECLARE_METATYPE(QList<RosterChange>)

class TestLiveStatus : public QObject {
    Q_OBJECT

private slots:
    void changes_are_applied_data()
    {
        QTest::addColumn<QList<RosterChange>>("changes");
        QTest::addColumn<QByteArrayList>("expected");

        QTest::newRow("joins, listed by name")
            << QList{put("Zed"), put("Ann")} << QByteArrayList{"Ann/Yak-3", "Zed/Yak-3"};
        QTest::newRow("a rejoin replaces the pilot's row")
            << QList{put("Ann"), put("Ann", "La-5")} << QByteArrayList{"Ann/La-5"};
        QTest::newRow("a leave takes the pilot out")
            << QList{put("Ann"), put("Bob"), removed("Ann")} << QByteArrayList{"Bob/Yak-3"};
        QTest::newRow("a leave of somebody not online changes nothing")
            << QList{put("Ann"), removed("Nobody")} << QByteArrayList{"Ann/Yak-3"};
        QTest::newRow("a disconnection empties it, later joins count again")
            << QList{put("Ann"), put("Bob"), cleared(), put("Cy")} << QByteArrayList{"Cy/Yak-3"};
    }
    void changes_are_applied()
    {
        QFETCH(QList<RosterChange>, changes);
        QFETCH(QByteArrayList, expected);
        LiveStatus live;
        live.set_roster(QList<OnlinePilot>{});
        // A snapshot between changes: each reader's list follows the changes made before it.
        for (const RosterChange &change : changes) {
            live.snapshot();
            live.change_roster(change);
        }
        QCOMPARE(listed(live.snapshot()), expected);
    }

    void a_taken_snapshot_keeps_its_roster()
    {
        LiveStatus live;
        live.set_roster(QList<OnlinePilot>{{"Ann", "blue", "Bf-109", 5}});
        const LiveSnapshot before = live.snapshot();
        live.change_roster(put("Bob"));
        live.change_roster(removed("Ann"));
        QCOMPARE(listed(before), QByteArrayList{"Ann/Bf-109"});
        QCOMPARE(listed(live.snapshot()), QByteArrayList{"Bob/Yak-3"});
    }

    // A page on its own has no roster from a feed: changes find nothing to change, and the
    // page goes on reading the table.
    void without_a_roster_changes_are_ignored()
    {
        LiveStatus live;
        live.change_roster(put("Ann"));
        QVERIFY(!live.snapshot().roster);
        live.set_roster(QList<OnlinePilot>{{"Bob", "red", "Yak-3", 1}});
        live.set_roster(std::nullopt);
        live.change_roster(put("Cy"));
        QVERIFY(!live.snapshot().roster);
    }
};

QTEST_GUILESS_MAIN(TestLiveStatus)
#include "test_live_status.moc"
