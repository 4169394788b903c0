// The listener against hostile neighbours on this machine: floods of connections past its
// caps, refused peers that keep knocking, and a process that has run out of descriptors.
// Whatever happens, the log stays short and the real game server is served afterwards.
#include "feed/feed_listener.h"
#include "station/station.h"
#include "tests/support/test_common.h"
#include "text/cp1251.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QTcpSocket> knock(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

} // namespace

class TestFeedLimits : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::shared_ptr<Metrics> metrics; // the last listening station's figures

    // A station with its listener open and no database step: the feed side alone.
    std::unique_ptr<Station> listening_station(const QByteArray &allow)
    {
        StartupEnvironment env;
        metrics = env.metrics;
        env.settings_folder = dir.path();
        env.password_key_path = dir.filePath("key");
        env.clock = [] { return QTime(9, 0, 0); };
        auto station = std::make_unique<Station>(env);
        PeerAllowList list;
        list.parse(allow); // throws on a bad list
        station->feed().server.set_allow_list(list);
        station->feed().server.open(0); // throws when it cannot listen
        return station;
    }

private slots:
    void the_caps_follow_the_descriptor_limit_data()
    {
        QTest::addColumn<int>("soft_limit");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("per_peer");
        QTest::newRow("the usual 1024") << 1024 << 256 << 16;
        QTest::newRow("300 leaves room for the reserve") << 300 << 236 << 16;
        QTest::newRow("70 is nearly all reserve") << 70 << 6 << 6;
        QTest::newRow("64 keeps a few") << 64 << 4 << 4;
    }
    void the_caps_follow_the_descriptor_limit()
    {
        QFETCH(int, soft_limit);
        QFETCH(int, total);
        QFETCH(int, per_peer);
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(soft_limit);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
        const ConnectionLimits limits = ConnectionLimits::from_descriptor_limit();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(limits.total, total);
        QCOMPARE(limits.per_peer, per_peer);
    }

    // Past its caps the listener closes new connections at once; each address is logged once a
    // minute, the rest only counted.
    void a_flood_past_the_caps_is_closed_and_logged_once_data()
    {
        QTest::addColumn<QByteArray>("allow");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a peer that is not allowed")
            << QByteArray("10.0.0.0/8") << 0 << u"его нет в списке allow файла main.ini"_s;
        QTest::newRow("an allowed peer past its cap")
            << QByteArray("127.0.0.1") << 5 << u"с него уже открыто соединений: 5"_s;
    }
    void a_flood_past_the_caps_is_closed_and_logged_once()
    {
        QFETCH(QByteArray, allow);
        QFETCH(int, kept);
        QFETCH(QString, reason);
        auto station = listening_station(allow);
        station->feed().server.set_limits({.per_peer = 5, .total = 50});
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 300; ++i)
            flood.push_back(knock(station->feed().server.port()));
        // Every connect is either kept, or refused: one logged, the rest counted.
        QTRY_COMPARE_WITH_TIMEOUT(
            station->feed().server.connection_count() + 1 + int(station->feed().unlogged_refusals()), 300, 20000);
        QCOMPARE(station->feed().server.connection_count(), kept);
        QCOMPARE(metrics->refused(), std::uint64_t(300 - kept)); // logged or not, each is counted
        QCOMPARE(station->event_log.size(), 1);
        QCOMPARE(station->event_log.line(0).mid(10), u"Отклонено соединение с адреса 127.0.0.1: "_s + reason);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::count_if(flood.begin(), flood.end(), [](const auto &socket) {
                           return socket->state() == QAbstractSocket::UnconnectedState;
                       }) == 300 - kept;
            },
            20000));
    }

    // Out of descriptors, the system refuses an accept; the listener rests and then accepts
    // again, so the connection that waited is served once a descriptor is free.
    void accepting_resumes_after_the_descriptors_ran_out()
    {
        int failed = 0; // outlives the station that counts into it
        auto station = listening_station("127.0.0.1");
        station->feed().server.set_limits({.per_peer = 100, .total = 100});
        connect(&station->feed().server, &FeedListener::accept_failed, station.get(), [&failed] { ++failed; });
        QSignalSpy looked_up(&station->feed().server, &FeedListener::connected);
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 4; ++i)
            held.push_back(knock(station->feed().server.port()));
        QTRY_COMPARE(station->feed().server.connection_count(), 4);
        // Name lookups open files of their own: none may be running once descriptors are counted.
        QTRY_COMPARE(looked_up.size(), 4);

        // Every descriptor below a lowered limit taken, but one for the client's socket.
        DescriptorsTaken taken;
        taken.free_one();
        auto late = knock(station->feed().server.port());
        const bool refused = QTest::qWaitFor([&] { return failed > 0; }, 5000);
        taken.give_back();
        held.clear(); // descriptors free again
        QVERIFY2(refused, "the system never refused an accept");
        QTRY_COMPARE_WITH_TIMEOUT(station->feed().server.connection_count(), 1, 5000);
        // The late connection's own line may follow the refusal's.
        bool said = false;
        for (qsizetype i = 0; i < station->event_log.size(); ++i)
            said = said || station->event_log.line(i).mid(10).startsWith(u"Ошибка приема соединения"_s);
        QVERIFY(said);
    }
};

QTEST_GUILESS_MAIN(TestFeedLimits)
#include "test_feed_limits.moc"
