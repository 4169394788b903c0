// The allow-list of feed peers, read from main.ini: only the plain form of each address is
// taken, so what the administrator reads in the file is what is let in.
#include "feed/peer_allow_list.h"

#include <QtTest>

using namespace qvt;

// Parses one allow-list text per row and then asks the list about sample peers. Each row gives the
// text, the entry expected in the AllowListError, and the peers that must be let in or turned away
// afterwards. Accepted texts have rows of their own, while refused ones go through a small helper,
// because they share one outcome: the loopback default still applies.
class TestPeerAllowList : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bad");      // the entry reported; null: the list is taken
        QTest::addColumn<QStringList>("allowed"); // peers, as a dual-stack listener may see them
        QTest::addColumn<QStringList>("refused");

        // A refused list leaves the loopback-only default in place.
        const QStringList loopback = {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"};
        const QStringList outside = {"10.0.0.1", "192.168.1.20", "::2"};

        QTest::newRow("one address") << QByteArray("192.168.1.20") << QByteArray()
                                     << QStringList{"192.168.1.20", "::ffff:192.168.1.20"}
                                     << QStringList{"192.168.1.21", "127.0.0.1"};
        QTest::newRow("range") << QByteArray("10.0.0.0/8") << QByteArray()
                               << QStringList{"10.0.0.0", "10.255.255.255", "::ffff:10.1.2.3"}
                               << QStringList{"11.0.0.0", "9.255.255.255"};
        QTest::newRow("highest and lowest numbers")
            << QByteArray("255.255.255.255, 0.0.0.0") << QByteArray() << QStringList{"255.255.255.255", "0.0.0.0"}
            << QStringList{"255.255.255.254"};
        // Empty entries between commas are skipped, and blanks around an entry are dropped.
        QTest::newRow("blanks and stray commas") << QByteArray(" 127.0.0.1 ,, ::1 ,") << QByteArray()
                                                 << QStringList{"127.0.0.1", "::1"} << QStringList{"127.0.0.2"};
        QTest::newRow("IPv6 address") << QByteArray("fe80::1") << QByteArray() << QStringList{"fe80::1"}
                                      << QStringList{"fe80::2", "127.0.0.1"};
        QTest::newRow("IPv6 range") << QByteArray("2001:DB8::/32") << QByteArray()
                                    << QStringList{"2001:db8::1", "2001:db8:ffff::"}
                                    << QStringList{"2001:db9::", "10.0.0.1"};
        QTest::newRow("whole prefix lengths") << QByteArray("10.0.0.1/32, ::2/128") << QByteArray()
                                              << QStringList{"10.0.0.1", "::2"} << QStringList{"10.0.0.2", "::3"};
        QTest::newRow("everyone") << QByteArray("0.0.0.0/0, ::/0") << QByteArray()
                                  << QStringList{"8.8.8.8", "2001:db8::1"} << QStringList{};
        QTest::newRow("mapped address stands for IPv4")
            << QByteArray("::ffff:192.168.1.20") << QByteArray() << QStringList{"192.168.1.20", "::ffff:192.168.1.20"}
            << QStringList{"192.168.1.21"};
        // c0a8:114 is c0.a8.01.14 in hex, which is 192.168.1.20.
        QTest::newRow("mapped address in hex") << QByteArray("::FFFF:c0a8:114") << QByteArray()
                                               << QStringList{"192.168.1.20"} << QStringList{"192.168.1.21"};
        QTest::newRow("mapped range") << QByteArray("::ffff:10.0.0.0/104") << QByteArray()
                                      << QStringList{"10.1.2.3", "::ffff:10.255.0.1"} << QStringList{"11.0.0.1"};
        // 96 - 96 = 0 leaves no IPv4 bit fixed. ::1 lies outside the mapped block and stays
        // refused.
        QTest::newRow("mapped block is every IPv4 address")
            << QByteArray("::ffff:0.0.0.0/96") << QByteArray() << QStringList{"1.2.3.4"} << QStringList{"::1"};

        // Adds a row for a text that must be refused. The peers are the same in each such row,
        // because a failed parse has to leave the default list as it was.
        const auto refused = [&](const char *name, QByteArray text, QByteArray bad) {
            QTest::newRow(name) << text << bad << loopback << outside;
        };
        refused("three numbers", "192.168.1", "192.168.1");
        refused("two numbers", "127.1", "127.1");
        refused("one number", "2130706433", "2130706433");
        refused("octal", "0177.0.0.1", "0177.0.0.1");
        refused("leading zero", "10.01.0.1", "10.01.0.1");
        refused("hex", "0x7f.0.0.1", "0x7f.0.0.1");
        refused("above 255", "10.0.0.256", "10.0.0.256");
        refused("five numbers", "1.2.3.4.5", "1.2.3.4.5");
        refused("empty number", "1..2.3", "1..2.3");
        refused("trailing dot", "1.2.3.4.", "1.2.3.4.");
        refused("sign", "1.2.3.+4", "1.2.3.+4");
        refused("host name", "localhost", "localhost");
        refused("cp1251 letter", "10.0.0.\xB9", "10.0.0.\xB9");
        // The length is given because the text ends in a NUL: 8 characters plus 1. Without it the
        // array would stop before the NUL and hold a valid address.
        refused("NUL byte", QByteArray("10.0.0.1\0", 9), QByteArray("10.0.0.1\0", 9));
        refused("zone", "fe80::1%eth0", "fe80::1%eth0");
        refused("numeric zone", "fe80::1%2", "fe80::1%2");
        refused("zone in a range", "fe80::%eth0/64", "fe80::%eth0/64");
        refused("brackets", "[::1]", "[::1]");
        refused("mapped shorthand", "::ffff:127.1", "::ffff:127.1");
        refused("mapped leading zero", "::ffff:010.0.0.1", "::ffff:010.0.0.1");
        refused("host bits in an IPv4 range", "10.0.0.1/8", "10.0.0.1/8");
        refused("host bits in an IPv6 range", "2001:db8::1/32", "2001:db8::1/32");
        refused("host bits in a mapped range", "::ffff:10.0.0.1/104", "::ffff:10.0.0.1/104");
        // Bit 96 is the last bit of the ffff group. A prefix of 95 leaves it free, so the range
        // would also take in ::fffe:0:0 and what follows, which is not IPv4.
        refused("mapped range reaching past IPv4", "::ffff:0:0/95", "::ffff:0:0/95");
        refused("IPv4 prefix above 32", "10.0.0.0/33", "10.0.0.0/33");
        refused("IPv6 prefix above 128", "::/129", "::/129");
        refused("negative prefix", "10.0.0.0/-1", "10.0.0.0/-1");
        refused("empty prefix", "10.0.0.0/", "10.0.0.0/");
        refused("prefix with a leading zero", "10.0.0.0/08", "10.0.0.0/08");
        refused("blank inside", "10.0.0.0/ 8", "10.0.0.0/ 8");
        refused("two prefixes", "10.0.0.0/8/8", "10.0.0.0/8/8");
        refused("good entries before a bad one", "10.0.0.0/8, 192.168.1", "192.168.1");
        // No single entry is at fault, so the whole text is reported, blanks included.
        refused("nothing but commas", " , ,", " , ,");
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bad);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, refused);

        PeerAllowList list;
        // The marker tells "nothing was thrown" apart from an error that carries an empty entry.
        QByteArray error = "untouched";
        try {
            list.parse(text);
        } catch (const AllowListError &refusal) {
            error = refusal.entry();
        }
        // The test is isNull, not isEmpty: only a null QByteArray in the row means that the list
        // must be accepted.
        QCOMPARE(error, bad.isNull() ? QByteArray("untouched") : bad);
        for (const QString &peer : allowed)
            QVERIFY2(list.allows(QHostAddress(peer)), qPrintable(peer + " refused"));
        for (const QString &peer : refused)
            QVERIFY2(!list.allows(QHostAddress(peer)), qPrintable(peer + " allowed"));
    }
};

QTEST_APPLESS_MAIN(TestPeerAllowList)
#include "test_peer_allow_list.moc"
