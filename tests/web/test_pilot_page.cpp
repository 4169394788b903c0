// The pilots' pages over real HTTP against a real database: names holding every byte value,
// "&", quotes and markup reach their page through every link the pages write, stay intact in
// JSON and inert in HTML; a pilot's figures, aircraft and pages of flights.
#include "db/pilot_totals.h"
#include "tests/support/http_client.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/reads/kept_reads.h"
#include "web/stats_server.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// A name as the feed gives it (Windows-1251), and as the page writes it: UTF-8, markup
// characters as entities, control characters as U+FFFD. href: how a link to it is written,
// for the names that break links.
struct Hostile {
    QByteArray name;
    QByteArray shown;
    QByteArray href = {};
};

// Every byte value, 32 to a name (the column's width), and the names that break pages and links.
QList<Hostile> hostile_names()
{
    QList<Hostile> names;
    for (int first = 0; first < 256; first += 32) {
        QByteArray name;
        for (int b = first; b < first + 32; ++b)
            name += char(b);
        names << Hostile{name, {}};
    }
    names[0].shown = QByteArray("\xEF\xBF\xBD").repeated(32);
    names[1].shown = " !&quot;#$%&amp;&#39;()*+,-./0123456789:;&lt;=&gt;?";
    names[2].shown = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    names[3].shown = "`abcdefghijklmnopqrstuvwxyz{|}~\xEF\xBF\xBD";
    names[4].shown = "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\xEF\xBF\xBD™љ›њќћџ";
    names[5].shown = "\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї";
    names[6].shown = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
    names[7].shown = "абвгдежзийклмнопрстуфхцчшщъыьэюя";
    names << Hostile{"Tom & Jerry", "Tom &amp; Jerry", "/pilot/Tom%20%26%20Jerry"}
          << Hostile{"O'Neil \"Ace\"", "O&#39;Neil &quot;Ace&quot;", "/pilot/O%27Neil%20%22Ace%22"}
          << Hostile{"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
                     "/pilot/%3Cscript%3Ealert%281%29%3C%2Fscript%3E"}
          << Hostile{"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;",
                     "/pilot/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E"}
          << Hostile{"100%_ace", "100%_ace", "/pilot/100%25_ace"}
          << Hostile{"%2F..%2F", "%2F..%2F", "/pilot/%252F..%252F"}
          << Hostile{"a/b?c#d", "a/b?c#d", "/pilot/a%2Fb%3Fc%23d"} << Hostile{".", ".", "/pilot/."}
          << Hostile{"..", "..", "/pilot/.."} << Hostile{"+plus+", "+plus+", "/pilot/%2Bplus%2B"}
          << Hostile{to_cp1251(u"Иван Кожедуб"_s), "Иван Кожедуб",
                     "/pilot/%D0%98%D0%B2%D0%B0%D0%BD%20%D0%9A%D0%BE%D0%B6%D0%B5%D0%B4%D1%83%D0%B1"};
    return names;
}

// What encodeURIComponent gives for the name as the page shows it.
QByteArray component(const QByteArray &cp1251) { return QUrl::toPercentEncoding(from_cp1251(cp1251)); }

// A body that is not JSON gives an empty object, so the caller's comparison fails on a missing
// value and nothing crashes.
QJsonObject object_of(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

// Every pilot link in a page, as written (HTML attribute values need no unescaping: the
// links are percent-encoded).
QList<QByteArray> pilot_links(const QByteArray &page)
{
    QList<QByteArray> links;
    static const QRegularExpression href(R"(href="(/pilot/[^"]*)\")");
    for (const auto &match : href.globalMatch(QString::fromUtf8(page)))
        if (!match.captured(1).contains("lang=")) // the same page in the other language
            links << match.captured(1).toUtf8();
    return links;
}

// Returns the heading still escaped, as the page holds it, so callers compare it with html_escape
// of the name. A page without the heading gives an empty array.
QByteArray heading(const QByteArray &page)
{
    // The opening tag is 15 characters long, which is the 15 skipped and subtracted below.
    const qsizetype start = page.indexOf("<h1 id=\"pilot\">");
    return start < 0 ? QByteArray() : page.mid(start + 15, page.indexOf("</h1>", start) - start - 15);
}

} // namespace

class TestPilotPage : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> db;
    // Handed to the server and left at its defaults, as no test here looks at the live part.
    // Declared before the server, so it is destroyed after it.
    LiveStatus live;
    std::unique_ptr<StatsServer> server;

    // Opens a new connection for each request, so no test depends on what an earlier request did
    // to a connection.
    HttpAnswer get(const QByteArray &target) { return HttpClient(server->port()).get(target); }
    // Lines written in the database server's wall clock, as the page gives them: every time in
    // the log's zone, three hours east of UTC, with its offset, and a flight's date ("@") the
    // date of its start there.
    QByteArray in_page_zone(const QByteArray &lines) const
    {
        // With a database server on UTC, 2026-11-03T23:30:00 becomes 2026-11-04T02:30:00+03:00;
        // with one already at UTC+3 the digits stay and only the offset is added.
        static const QRegularExpression naive(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"));
        QString out = QString::fromUtf8(lines);
        qsizetype at = 0;
        for (QRegularExpressionMatch m = naive.match(out, at); m.hasMatch(); m = naive.match(out, at)) {
            QDateTime server = QDateTime::fromString(m.captured(), Qt::ISODate);
            // Changes the zone and keeps the digits, so the zone of the machine running the test
            // has no part in the sum below.
            server.setTimeSpec(Qt::UTC);
            const QString shown =
                server.addMSecs(-db->server_clock_offset_ms()).addSecs(3 * 3600).toString("yyyy-MM-ddTHH:mm:ss") +
                "+03:00";
            out.replace(m.capturedStart(), m.capturedLength(), shown);
            // The search goes on after the replacement, which itself starts with a time of the
            // same form and would otherwise be matched again without end.
            at = m.capturedStart() + shown.size();
        }
        // Multiline, so that "^" matches at the start of each flight's line and not just at the
        // start of the text.
        static const QRegularExpression date_mark(QStringLiteral("^@\\|([^|]*)\\|(\\d{4}-\\d\\d-\\d\\d)"),
                                                  QRegularExpression::MultilineOption);
        // Done after the times are moved, so the date is the one in the page's zone:
        // "@|Yak-9|2026-11-04T02:30:00+03:00" becomes
        // "2026-11-04|Yak-9|2026-11-04T02:30:00+03:00".
        out.replace(date_mark, QStringLiteral("\\2|\\1|\\2"));
        return out.toUtf8();
    }

private slots:
    void initTestCase()
    {
        db = emptied_shared_db();
        // 21 flights each, so that every pilot's page has a second page to link to.
        for (const auto &[name, shown, href] : hostile_names())
            for (int i = 0; i < 21; ++i)
                db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                            "('2026-11-01' + INTERVAL ? DAY, ?, ?, '10:00:00', '10:30:00', '00:30:00');",
                            {QByteArray::number(i), name, i % 3 == 0 ? QByteArray("La-7") : QByteArray("Yak-9")});
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                    "('2026-11-01', 'Solo', 'I-16', '09:00:00', '10:00:00', '01:00:00'), "
                    "('2026-11-02', 'Solo', 'I-16', '09:00:00', '09:20:00', '00:20:00'), "
                    "('2026-11-03', 'Solo', 'Yak-9', '23:30:00', '00:15:00', '00:45:00'), "
                    "('2026-11-04', 'Aloft', 'Yak-9', '09:00:00', '00:00:00', '00:00:00');");
        // Flights that tie on their start, told apart by their aircraft: pages cut between them.
        for (int i = 0; i < 45; ++i)
            db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                        "('2026-11-05', 'Twins', ?, '08:00:00', '08:30:00', '00:30:00');",
                        {"T" + QByteArray::number(i)});
        // Many flights, forty on each day at one moment, each its own aircraft label.
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
                    "SELECT '2026-09-01' + INTERVAL (seq % 50) DAY, 'Heavy', CONCAT('H', seq), '10:00:00', "
                    "'10:30:00', '00:30:00' FROM seq_1_to_2000;");
        db->execute(pilot_totals::recount_all_sql);
        server = std::make_unique<StatsServer>(shared_db_settings(), live);
        QVERIFY_THROWS_NO_EXCEPTION(server->start(QHostAddress::LocalHost, 0));
    }
    void cleanupTestCase()
    {
        server.reset();
        reset_tables(*db);
    }

    void names_reach_their_page_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        for (const auto &[name, shown, href] : hostile_names())
            QTest::newRow(printable_row(name).constData()) << name << shown;
    }
    // The address a script makes with encodeURIComponent, the page it leads to, and the links
    // that page writes (its next page) all name the same pilot.
    void names_reach_their_page()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        const QString text = from_cp1251(name);
        const HttpAnswer api = get("/api/pilot?name=" + component(name));
        QCOMPARE(api.status, 200);
        QCOMPARE(object_of(api.body)["name"].toString(), text);
        QCOMPARE(object_of(api.body)["flights"].toInt(), 21);

        const HttpAnswer page = get("/pilot/" + component(name));
        QCOMPARE(page.status, 200);
        QCOMPARE(heading(page.body), shown);
        QVERIFY(!page.body.contains("<script") && !page.body.contains("<img"));
        const QList<QByteArray> links = pilot_links(page.body);
        QCOMPARE(links.size(), 1); // the next page
        const HttpAnswer next = get(links.front());
        QCOMPARE(next.status, 200);
        QCOMPARE(heading(next.body), heading(page.body));
        QVERIFY(next.body.contains(QByteArray("Страница 2 из 2")));
        const QList<QByteArray> back = pilot_links(next.body);
        QCOMPARE(back.size(), 1);
        QCOMPARE(get(back.front()).body, page.body);
    }

    // Every pilot link of the main page leads to a page of that pilot, whatever the name holds,
    // and shows the name as text.
    void every_link_of_the_main_page_leads_to_its_pilot()
    {
        const HttpAnswer page = get("/");
        QCOMPARE(page.status, 200);
        QSet<QString> reached;
        for (const QByteArray &link : pilot_links(page.body)) {
            const HttpAnswer pilot = get(link);
            QVERIFY2(pilot.status == 200, link.constData());
            reached.insert(QString::fromUtf8(heading(pilot.body)));
        }
        QSet<QString> all;
        for (const auto &[name, shown, href] : hostile_names()) {
            all.insert(QString::fromUtf8(shown));
            if (!href.isEmpty())
                QVERIFY2(page.body.contains("<a href=\"" + href + "\">" + shown + "</a>"), href.constData());
        }
        all.insert("Solo");
        all.insert("Twins");
        all.insert("Heavy");
        QCOMPARE(reached, all);
    }

    void a_pilots_figures_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("expected"); // the JSON answer's figures, as lines
        QTest::newRow("totals, aircraft by time, flights newest first")
            << QByteArray("/api/pilot?name=Solo")
            << QByteArray("Solo|3|7500|2026-11-01T09:00:00|2026-11-03T23:30:00|2026-11-04T00:15:00|page 1/1\n"
                          "I-16|2|4800\nYak-9|1|2700\n"
                          "@|Yak-9|2026-11-03T23:30:00|2026-11-04T00:15:00|2700\n"
                          "@|I-16|2026-11-02T09:00:00|2026-11-02T09:20:00|1200\n"
                          "@|I-16|2026-11-01T09:00:00|2026-11-01T10:00:00|3600\n");
        QTest::newRow("a page past the last is the last")
            << QByteArray("/api/pilot?name=Solo&page=2")
            << QByteArray("Solo|3|7500|2026-11-01T09:00:00|2026-11-03T23:30:00|2026-11-04T00:15:00|page 1/1\n"
                          "I-16|2|4800\nYak-9|1|2700\n"
                          "@|Yak-9|2026-11-03T23:30:00|2026-11-04T00:15:00|2700\n"
                          "@|I-16|2026-11-02T09:00:00|2026-11-02T09:20:00|1200\n"
                          "@|I-16|2026-11-01T09:00:00|2026-11-01T10:00:00|3600\n");
        // The table's collation does not count trailing spaces: neither does the page.
        QTest::newRow("trailing spaces name the same pilot")
            << QByteArray("/api/pilot?name=Solo%20%20%20&page=1")
            << QByteArray("Solo|3|7500|2026-11-01T09:00:00|2026-11-03T23:30:00|2026-11-04T00:15:00|page 1/1\n"
                          "I-16|2|4800\nYak-9|1|2700\n"
                          "@|Yak-9|2026-11-03T23:30:00|2026-11-04T00:15:00|2700\n"
                          "@|I-16|2026-11-02T09:00:00|2026-11-02T09:20:00|1200\n"
                          "@|I-16|2026-11-01T09:00:00|2026-11-01T10:00:00|3600\n");
        QTest::newRow("a name longer than the column")
            << QByteArray("/api/pilot?name=" + QByteArray(33, 'S')) << QByteArray();
        QTest::newRow("a pilot whose only flight is open")
            << QByteArray("/api/pilot?name=Aloft") << QByteArray("Aloft|0|0|null|null|null|page 1/1\n");
        QTest::newRow("a second page") << QByteArray("/api/pilot?name=%2B%2Bplus%2B&page=2") << QByteArray();
    }
    void a_pilots_figures()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, expected);
        const HttpAnswer answer = get(target);
        if (expected.isEmpty()) {
            QCOMPARE(answer.status, 404);
            return;
        }
        QCOMPARE(answer.status, 200);
        const QJsonObject o = object_of(answer.body);
        const auto shown = [](const QJsonValue &v) { return v.isNull() ? QString("null") : v.toVariant().toString(); };
        QString lines = QStringList{o["name"].toString(), shown(o["flights"]), shown(o["seconds"]),
                                    shown(o["first"]),    shown(o["last"]),    shown(o["last_seen"])}
                            .join('|') +
                        QString("|page %1/%2\n").arg(o["page"].toInt()).arg(o["pages"].toInt());
        for (const QJsonValue &a : o["aircraft"].toArray())
            lines += QStringList{a["aircraft"].toString(), shown(a["flights"]), shown(a["seconds"])}.join('|') + '\n';
        for (const QJsonValue &f : o["last_flights"].toArray())
            lines += QStringList{shown(f["date"]), f["aircraft"].toString(), shown(f["start"]), shown(f["end"]),
                                 shown(f["seconds"])}
                         .join('|') +
                     '\n';
        QCOMPARE(lines.toUtf8(), in_page_zone(expected));
    }

    void pages_of_flights_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("newest");
        QTest::newRow("first page: the 20 newest") << 1 << 20 << QByteArray("2026-11-21");
        QTest::newRow("second page: the oldest") << 2 << 1 << QByteArray("2026-11-01");
        QTest::newRow("past the end: the last") << 3 << 1 << QByteArray("2026-11-01");
        QTest::newRow("the highest page asked: the last") << 10000 << 1 << QByteArray("2026-11-01");
    }
    void pages_of_flights()
    {
        QFETCH(int, page);
        QFETCH(int, rows);
        QFETCH(QByteArray, newest);
        const HttpAnswer answer = get("/api/pilot?name=Tom%20%26%20Jerry&page=" + QByteArray::number(page));
        QCOMPARE(answer.status, 200);
        const QJsonArray flights = object_of(answer.body)["last_flights"].toArray();
        QCOMPARE(flights.size(), rows);
        if (rows > 0)
            QCOMPARE(flights.first()["date"].toString().toUtf8(), newest);
        QCOMPARE(object_of(answer.body)["pages"].toInt(), 2);
    }

    // Pages are read from where the page before ended, or by skipping to one whose predecessor
    // was never read: either way, flights that tie on their start are each on exactly one page.
    void pages_cut_between_flights_of_one_moment()
    {
        QMap<int, QStringList> pages;
        for (const int page : {3, 1, 2, 3}) {
            const HttpAnswer answer = get("/api/pilot?name=Twins&page=" + QByteArray::number(page));
            QCOMPARE(answer.status, 200);
            QCOMPARE(object_of(answer.body)["pages"].toInt(), 3);
            QStringList aircraft;
            for (const QJsonValue &f : object_of(answer.body)["last_flights"].toArray())
                aircraft << f["aircraft"].toString();
            if (pages.contains(page))
                QCOMPARE(aircraft, pages[page]);
            pages[page] = aircraft;
        }
        QCOMPARE(pages[1].size(), 20);
        QCOMPARE(pages[2].size(), 20);
        QCOMPARE(pages[3].size(), 5);
        const QStringList all = pages[1] + pages[2] + pages[3];
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 45);
    }

    // While the pilot's reads wait on the server (history locked), his page's answer (one of his
    // pages not read before) is held and
    // every other visitor's status is answered; reads past the bound are refused at once rather
    // than queued; once the reads go through, his pages are walked one after another, each from
    // where the one before ended, and every flight is on exactly one of them.
    void the_heavy_pilots_pages_walked_while_status_is_asked()
    {
        HttpClient visitor(server->port());
        QCOMPARE(visitor.get("/api/status").status, 200);
        Connection locker(shared_db_settings());
        locker.execute("LOCK TABLES history WRITE;");
        auto unlock = qScopeGuard([&locker] { locker.execute("UNLOCK TABLES;"); });

        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(first.waitForConnected(5000));
        first.write("GET /api/pilot?name=Heavy&page=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(first.waitForBytesWritten(5000));
        for (int i = 0; i < 20; ++i)
            QCOMPARE(visitor.get("/api/status").status, 200);
        // Answered before the pilot's page, which is still held.
        QVERIFY(!first.waitForReadyRead(0));
        QCOMPARE(first.bytesAvailable(), 0);
        // One visitor per pilot never read, eight to an address (the page's limit per address).
        std::vector<std::unique_ptr<QTcpSocket>> ghosts;
        for (int i = 0; i < KeptReads::max_queued + 8; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(quint32((127u << 24) | unsigned(10 + i / 8))));
            socket->connectToHost(QHostAddress::LocalHost, server->port());
            QVERIFY(socket->waitForConnected(5000));
            socket->write("GET /api/pilot?name=Ghost" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ghosts.push_back(std::move(socket));
        }
        const auto answered = [&ghosts] {
            return std::count_if(ghosts.begin(), ghosts.end(), [](const auto &g) { return g->bytesAvailable() > 0; });
        };
        QTRY_VERIFY(answered() >= 7);
        for (const auto &ghost : ghosts)
            if (ghost->bytesAvailable() > 0)
                QVERIFY2(ghost->peek(12) == "HTTP/1.1 503", ghost->peek(40).constData());
        QCOMPARE(visitor.get("/api/status").status, 200);
        unlock.dismiss();
        locker.execute("UNLOCK TABLES;");
        QTRY_COMPARE(answered(), qsizetype(ghosts.size()));
        QCOMPARE(
            std::count_if(ghosts.begin(), ghosts.end(), [](const auto &g) { return g->peek(12) == "HTTP/1.1 404"; }),
            KeptReads::max_queued + 8 - std::count_if(ghosts.begin(), ghosts.end(), [](const auto &g) {
                return g->peek(12) == "HTTP/1.1 503";
            }));

        QTRY_VERIFY(first.bytesAvailable() > 0);
        QCOMPARE(first.peek(12), QByteArray("HTTP/1.1 200"));
        HttpClient walker(server->port());
        HttpAnswer page = walker.get("/api/pilot?name=Heavy&page=1");
        QSet<QString> seen;
        for (int at = 1;; ++at) {
            QCOMPARE(page.status, 200);
            const QJsonObject o = object_of(page.body);
            QCOMPARE(o["page"].toInt(), at);
            QCOMPARE(o["pages"].toInt(), 100);
            const QJsonArray flights = o["last_flights"].toArray();
            QCOMPARE(flights.size(), 20);
            for (const QJsonValue &f : flights)
                seen.insert(f["aircraft"].toString());
            if (at == 100)
                break;
            page = walker.get("/api/pilot?name=Heavy&page=" + QByteArray::number(at + 1));
        }
        QCOMPARE(seen.size(), 2000);
    }

    // The page loads nothing and runs nothing: its one style is allowed by its hash.
    void the_page_is_locked_down()
    {
        const HttpAnswer page = get("/pilot/Solo");
        QCOMPARE(page.status, 200);
        const QByteArray policy = page.header("content-security-policy");
        QVERIFY2(policy.startsWith("default-src 'none';"), policy.constData());
        // 7 is the length of the opening tag; the hash must cover exactly the bytes between the
        // tags, since a browser refuses the style on a single differing byte.
        const qsizetype start = page.body.indexOf("<style>") + 7;
        const QByteArray style = page.body.mid(start, page.body.indexOf("</style>") - start);
        QVERIFY(policy.contains("style-src 'sha256-" +
                                QCryptographicHash::hash(style, QCryptographicHash::Sha256).toBase64() + "'"));
        // With no script-src, scripts fall under default-src 'none' and are refused.
        QVERIFY(!policy.contains("script-src"));
        QVERIFY(!page.body.contains("<script"));
        QCOMPARE(page.header("x-content-type-options"), QByteArray("nosniff"));
        // The page for an unknown pilot must carry the same policy, so it can use no other inline
        // style.
        QCOMPARE(get("/pilot/Nobody").header("content-security-policy"), policy);
    }

private:
    // Tells the byte blocks by their length of 32, which no other name in the list has: the second
    // block is labelled "bytes 20..3f". The cast to uchar keeps bytes from 80 up from coming out
    // negative.
    static QByteArray printable_row(const QByteArray &name)
    {
        return name.size() == 32
                   ? "bytes " + QByteArray::number(uchar(name[0]), 16) + ".." + QByteArray::number(uchar(name[31]), 16)
                   : from_cp1251(name).toUtf8();
    }
};

// The .moc include below is needed because the class with Q_OBJECT is defined in this .cpp and not
// in a header.
QTEST_GUILESS_MAIN(TestPilotPage)
#include "test_pilot_page.moc"
