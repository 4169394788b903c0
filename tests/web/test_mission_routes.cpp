// The mission runs' and the pulse's routes over real HTTP against a real database: a small game
// of two runs, pilots on both sides, an old flight whose side nobody kept, and a pulse of pilots
// online, each answer checked value by value; bad parameters; a hostile mission name.
#include "db/pilot_totals.h"
#include "tests/support/http_client.h"
#include "tests/support/page_words.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/page/page_locale.h"
#include "web/stats_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Markup, control bytes and the whole width of the column.
QByteArray hostile_mission() { return QByteArray("<script>alert(1)</script>\x01\x1b\"'&") + QByteArray(255 - 31, 'x'); }

// A body that is not JSON parses to a null document and comes back as an empty object, so a failed
// answer shows up as missing values in the caller's comparisons rather than as a crash here.
QJsonValue json_of(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// "peak|average" of a point, "null" for what is not known.
QString point_line(const QJsonValue &p)
{
    // Only a JSON null prints as "null". A key absent from the point is undefined, which isNull()
    // does not match, so it prints as 0 and a renamed or dropped field cannot pass for a count
    // that is not known.
    const auto shown = [](const QJsonValue &v) {
        return v.isNull() ? QStringLiteral("null") : QString::number(v.toDouble());
    };
    return shown(p["peak"]) + '|' + shown(p["average"]);
}

} // namespace

// The fixture is built once in initTestCase and the tests only read it over HTTP, so they do not
// depend on each other's order. Their expected figures are worked out by hand from the rows
// inserted there: a changed flight, run or pulse row moves totals, ranks and page texts in several
// tests at once.
class TestMissionRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> db;
    // Declared before the server that is given it, so it is destroyed after that server even when
    // cleanupTestCase has not run.
    LiveStatus live;
    std::unique_ptr<StatsServer> server;
    qint64 db_offset_s = 0; // the database server's wall clock minus UTC
    // Ten minutes is the step of the 24h pulse, so the floored value is also the moment of its
    // last point. The tests rebuild the fixture's other moments from it instead of reading the
    // clock again.
    qint64 now_s = 0;       // the fixture's now, floored to ten minutes
    qint64 first_run = 0, second_run = 0;

    // A UTC moment as the database server's wall clock writes it, and as the page shows it (the
    // log's zone, three hours east of UTC).
    QByteArray stored(qint64 utc_s) const
    {
        // The offset is added first and the sum is then formatted as if it were UTC, which keeps
        // the zone of the machine running the test out of the text. With an offset of 7200, a
        // moment at 10:00:00 UTC is stored as 12:00:00.
        return QDateTime::fromSecsSinceEpoch(utc_s + db_offset_s, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss").toLatin1();
    }
    static QString shown(qint64 utc_s)
    {
        // The same trick with a fixed three hours: 22:30 UTC becomes 01:30 of the next day with
        // +03:00 written after it. The database server's offset plays no part, so a route that
        // forgot to convert stored times would fail the comparisons.
        return QDateTime::fromSecsSinceEpoch(utc_s + 3 * 3600, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss") + "+03:00";
    }
    // Inserts one history row. An empty side and a run of 0 become NULL, the form of a flight
    // whose side or run is not known. Zero seconds makes an open flight: its time_out is 00:00:00
    // and its sum is zero.
    void flight(const QByteArray &name, const char *side, qint64 run, const QByteArray &aircraft, qint64 start_s,
                qint64 seconds)
    {
        const QByteArray start = stored(start_s);
        // The row has a single date, that of the start, cut from the first ten characters of the
        // stored text; both times are the part from character 11 on. A flight over midnight
        // therefore has a time_out smaller than its time_in.
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum, side, run_id) VALUES "
                    "(?, ?, ?, ?, ?, SEC_TO_TIME(?), NULLIF(?, ''), NULLIF(?, '0'));",
                    {start.left(10), name, aircraft, start.mid(11),
                     seconds ? stored(start_s + seconds).mid(11) : "00:00:00", QByteArray::number(seconds),
                     QByteArray(side), QByteArray::number(run)});
    }
    // The port is asked for at each request because the server is started on port 0 and the system
    // picks the number; this works only between initTestCase and cleanupTestCase.
    HttpAnswer get(const QByteArray &target) { return HttpClient(server->port()).get(target); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void missions();
    void mission();
    void pulse_data();
    void pulse();
    void peak_per_day();
    void busy_hours();
    void bad_parameters_data();
    void bad_parameters();
    void pages_data();
    void pages();
    void unknown_runs_data();
    void unknown_runs();
    void pilot_figures();
    void pilot_page_data();
    void pilot_page();
};

void TestMissionRoutes::initTestCase()
{
    db = emptied_shared_db();
    // Must come before the first use of stored(), which adds this offset to each moment written
    // below.
    db_offset_s = db->select("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW());").at(0).at(0)->toLongLong();
    now_s = QDateTime::currentSecsSinceEpoch() / 600 * 600;
    // Integer division drops the minutes: 7800 / 3600 * 3600 is 7200. Several tests repeat this
    // formula to get the same moment, so a change here has to be made there too.
    const qint64 two_days_ago = now_s / 3600 * 3600 - 2 * 86400;

    // The run's totals are written by hand and must agree with its flights below: three pilots,
    // three flights, and 3600 + 600 + 1800 = 6000 seconds. It lasted 9000 seconds, which is the
    // length the list is expected to give.
    db->execute("INSERT INTO mission_runs (mission, loaded, ended, peak, pilots, flights, seconds) VALUES "
                "('Crimea.mis', ?, ?, 5, 3, 3, 6000);",
                {stored(two_days_ago), stored(two_days_ago + 9000)});
    // No end is given, which makes this the running mission. Its totals hold one flight of 1800
    // seconds, because the second flight below is still open.
    db->execute("INSERT INTO mission_runs (mission, loaded, peak, pilots, flights, seconds) VALUES (?, ?, 3, 1, 1, "
                "1800);",
                {hostile_mission(), stored(now_s - 3600)});
    first_run = db->select("SELECT id FROM mission_runs WHERE mission='Crimea.mis';").at(0).at(0)->toLongLong();
    // Counts on the two runs having been inserted one after the other, Crimea first, so that their
    // ids are neighbours. A run inserted between them would break every link and id expected of
    // the second.
    second_run = first_run + 1;

    flight("Alice", "1", first_run, "Yak-9", two_days_ago + 600, 3600);
    flight(to_cp1251(u"Иван"_s), "", first_run, "La-5", two_days_ago + 900, 600); // written before sides were kept
    flight("<b>Bob</b>", "2", first_run, "Bf-109", two_days_ago + 1200, 1800);
    flight("Alice", "2", second_run, "Fw-190", now_s - 3000, 1800);
    flight("Alice", "2", second_run, "Fw-190", now_s - 900, 0); // in the air: not summed yet
    flight("Old", "", 0, "I-16", two_days_ago - 86400, 1200);   // no run known

    // Nothing known until three days ago; then 7 at once, 2 after; 4 then 3 two hours ago; 2 then
    // 1 an hour ago. The hour three days ago was summed, as old minutes are.
    const qint64 summed_hour = now_s / 3600 * 3600 - 3 * 86400;
    // The columns are the hour's start, its highest count and the count it closed with. The
    // closing 2 is carried forward until the next row, five days of silence or five minutes alike,
    // which is why later points are known without rows of their own.
    db->execute("INSERT INTO pulse_hours VALUES (?, 7, 2);", {stored(summed_hour)});
    db->execute("INSERT INTO pulse VALUES (?, 4, 3), (?, 2, 1);", {stored(now_s - 7200), stored(now_s - 3600)});

    // Has to follow the last flight, since the pilots' totals are recounted from what is stored by
    // then. Summed, they are Alice 5400 seconds, Bob 1800, Old 1200 and Иван 600, which gives the
    // ranks tested below.
    db->execute(pilot_totals::recount_all_sql); // as the mirror keeps them
    db->execute("INSERT INTO online VALUES ('Alice', 'blue', 'Fw-190');");

    live.set_online(true);
    server = std::make_unique<StatsServer>(shared_db_settings(), live);
    QVERIFY_THROWS_NO_EXCEPTION(server->start(QHostAddress::LocalHost, 0));
}

void TestMissionRoutes::cleanupTestCase()
{
    // The server goes first, so that nothing is still reading the tables while they are reset.
    server.reset();
    reset_tables(*db);
}

void TestMissionRoutes::missions()
{
    const HttpAnswer answer = get("/api/missions");
    QCOMPARE(answer.status, 200);
    const QJsonArray runs = json_of(answer.body).toArray();
    QCOMPARE(runs.size(), 2);
    const qint64 two_days_ago = now_s / 3600 * 3600 - 2 * 86400;
    // The running one first: no end, its length so far.
    QCOMPARE(runs[0]["id"].toInteger(), second_run);
    // The list's JSON carries the first 200 characters of the name, while the HTML list cuts it at
    // 60.
    QCOMPARE(runs[0]["mission"].toString(), from_cp1251(hostile_mission().left(200)));
    QCOMPARE(runs[0]["loaded"].toString(), shown(now_s - 3600));
    QVERIFY(runs[0]["ended"].isNull());
    // The run was loaded an hour before now_s, and now_s may lie up to 599 seconds behind the real
    // time, so the length starts between 3600 and 4199. The upper bound leaves about a hundred
    // seconds more for the tests to get here.
    QVERIFY2(runs[0]["length"].toInteger() >= 3600 && runs[0]["length"].toInteger() < 4300,
             qPrintable(QString::number(runs[0]["length"].toInteger())));
    QCOMPARE(runs[0]["peak"].toInteger(), 3);
    QCOMPARE(runs[0]["pilots"].toInteger(), 1);
    QCOMPARE(runs[0]["flights"].toInteger(), 1);
    QCOMPARE(runs[0]["seconds"].toInteger(), 1800);
    QCOMPARE(runs[1]["id"].toInteger(), first_run);
    QCOMPARE(runs[1]["mission"].toString(), u"Crimea.mis"_s);
    QCOMPARE(runs[1]["loaded"].toString(), shown(two_days_ago));
    QCOMPARE(runs[1]["ended"].toString(), shown(two_days_ago + 9000));
    QCOMPARE(runs[1]["length"].toInteger(), 9000);
    QCOMPARE(runs[1]["peak"].toInteger(), 5);
    QCOMPARE(runs[1]["seconds"].toInteger(), 6000);
    // The name is text in JSON, never markup of a page.
    QVERIFY(!answer.body.contains("\x01"));
    QCOMPARE(answer.header("content-type"), QByteArray("application/json; charset=utf-8"));
}

void TestMissionRoutes::mission()
{
    const qint64 two_days_ago = now_s / 3600 * 3600 - 2 * 86400;
    const QJsonObject run = json_of(get("/api/mission?id=" + QByteArray::number(first_run)).body).toObject();
    QCOMPARE(run["mission"].toString(), u"Crimea.mis"_s);
    QStringList lines;
    for (const QJsonValue &f : run["flights_list"].toArray())
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(f["name"].toString(), f["side"].isNull() ? u"null"_s : f["side"].toString(),
                          f["aircraft"].toString(), f["start"].toString(), f["end"].toString())
                     .arg(f["seconds"].toInteger());
    // The order is that of the starts, and each end is the start plus the seconds flown: 600 +
    // 3600 = 4200 for Alice. Sides stored as 1 and 2 come out as red and blue, and a NULL side as
    // JSON null rather than as an empty text.
    const QStringList expected = {
        u"Alice|red|Yak-9|%1|%2|3600"_s.arg(shown(two_days_ago + 600), shown(two_days_ago + 4200)),
        u"Иван|null|La-5|%1|%2|600"_s.arg(shown(two_days_ago + 900), shown(two_days_ago + 1500)),
        u"<b>Bob</b>|blue|Bf-109|%1|%2|1800"_s.arg(shown(two_days_ago + 1200), shown(two_days_ago + 3000))};
    QCOMPARE(lines, expected);
    // The running one: its open flight is not among them until it closes.
    const QJsonObject running = json_of(get("/api/mission?id=" + QByteArray::number(second_run)).body).toObject();
    QCOMPARE(running["flights_list"].toArray().size(), 1);
    QCOMPARE(running["flights_list"][0]["aircraft"].toString(), u"Fw-190"_s);
    QCOMPARE(running["flights_list"][0]["side"].toString(), u"blue"_s);
}

void TestMissionRoutes::pulse_data()
{
    QTest::addColumn<QByteArray>("span");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("points");
    QTest::addColumn<QStringList>("last"); // the last points' "peak|average", oldest first

    // Ten minutes a point: two hours ago 4 then 3, an hour ago the 3 lasts into its minute and 1
    // holds from it.
    QStringList day(12, u"2|2"_s);
    // Counted back from the last point, at now_s: six points of 1, the change an hour ago, five
    // points of 3, the change two hours ago, and before these twelve points still holding the 2 of
    // the summed hour, 25 in all.
    day << u"4|3"_s << QStringList(5, u"3|3"_s) << u"3|1"_s << QStringList(6, u"1|1"_s);
    // A request without a span must give exactly what 24h gives, so both rows share their
    // expectation: 86400 / 600 = 144 points.
    QTest::newRow("24h, the default") << QByteArray("") << 600 << 144 << day;
    QTest::newRow("24h") << QByteArray("?span=24h") << 600 << 144 << day;
}

void TestMissionRoutes::pulse()
{
    QFETCH(QByteArray, span);
    QFETCH(int, step);
    QFETCH(int, points);
    QFETCH(QStringList, last);

    const QJsonObject answer = json_of(get("/api/pulse" + span).body).toObject();
    QCOMPARE(answer["step"].toInt(), step);
    const QJsonArray list = answer["points"].toArray();
    // Checked before the loop below, which counts back from the end of the list: 144 - 25 = 119 is
    // the first index it reads, and a shorter list would put it out of range.
    QCOMPARE(list.size(), points);
    QCOMPARE(list.last()["at"].toString(), shown(now_s));
    QStringList tail;
    for (qsizetype i = list.size() - last.size(); i < list.size(); ++i)
        tail << point_line(list[i]);
    QCOMPARE(tail, last);
}

void TestMissionRoutes::peak_per_day()
{
    // An hour a point over the week: nothing known before the summed hour, which shows its peak,
    // then its closing count.
    const QJsonObject week = json_of(get("/api/pulse?span=7d").body).toObject();
    QCOMPARE(week["step"].toInt(), 3600);
    const QJsonArray hours = week["points"].toArray();
    QCOMPARE(hours.size(), 168);
    // The last of the 168 points, index 167, is the current hour, and three days are 72 points, so
    // the summed hour is at index 95.
    const qsizetype summed = 167 - 72;
    QCOMPARE(point_line(hours[summed - 1]), u"null|null"_s);
    QCOMPARE(point_line(hours[summed]), u"7|2"_s);
    QCOMPARE(point_line(hours[summed + 1]), u"2|2"_s);
    QCOMPARE(point_line(hours[0]), u"null|null"_s);

    const QJsonArray days = json_of(get("/api/pulse?span=30d").body)["days"].toArray();
    QCOMPARE(days.size(), 30);
    // Days are counted in the page's zone, so the three hours are added before the date is taken.
    // At 22:00 UTC the page's today is already the next date.
    const QDate today = QDateTime::fromSecsSinceEpoch(now_s + 3 * 3600, Qt::UTC).date();
    QCOMPARE(days.last()["date"].toString(), today.toString(Qt::ISODate));
    const QDate summed_day = QDateTime::fromSecsSinceEpoch(now_s / 3600 * 3600 - 3 * 86400 + 3 * 3600, Qt::UTC).date();
    for (const QJsonValue &day : days) {
        const QDate date = QDate::fromString(day["date"].toString(), Qt::ISODate);
        if (date < summed_day)
            QVERIFY2(day["peak"].isNull(), qPrintable(day["date"].toString())); // not known, not 0
        else if (date == summed_day)
            QCOMPARE(day["peak"].toInt(), 7);
        else
            QVERIFY2(day["peak"].toInt() >= 1 && day["peak"].toInt() <= 4, qPrintable(day["date"].toString()));
    }
}

void TestMissionRoutes::busy_hours()
{
    const QJsonObject answer = json_of(get("/api/hours").body).toObject();
    QCOMPARE(answer["days"].toInt(), 30);
    const QJsonArray weekdays = answer["hours"].toArray();
    QCOMPARE(weekdays.size(), 7);
    for (const QJsonValue &day : weekdays)
        QCOMPARE(day.toArray().size(), 24);
    // The summed hour holds 2 all through, in the page's weekday and hour; the hour before it was
    // never known on any day of the 30.
    const QDateTime summed = QDateTime::fromSecsSinceEpoch(now_s / 3600 * 3600 - 3 * 86400 + 3 * 3600, Qt::UTC);
    // Qt numbers Monday as 1 and the answer's first row is Monday, hence the minus one. The date
    // is taken after the shift to the page's zone, or an hour near midnight would be looked up
    // under the wrong weekday.
    const int weekday = summed.date().dayOfWeek() - 1, hour = summed.time().hour();
    QCOMPARE(weekdays[weekday][hour].toDouble(), 2.0);
    // The hour before midnight's belongs to the previous weekday: Monday at 0 gives weekday (0 +
    // 6) % 7 = 6, Sunday, and hour (0 + 23) % 24 = 23.
    const int before_weekday = hour == 0 ? (weekday + 6) % 7 : weekday, before_hour = (hour + 23) % 24;
    QVERIFY(weekdays[before_weekday][before_hour].isNull());
}

void TestMissionRoutes::bad_parameters_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // in English

    // Missing, empty, zero, negative, not whole, too large, given twice, and a quote with SQL
    // after it: all must get the same answer, before any run is looked for.
    for (const char *bad :
         {"", "?id=", "?id=0", "?id=-1", "?id=x", "?id=1.5", "?id=99999999", "?id=1&id=2", "?id=1%27%20OR%201=1"})
        QTest::addRow("mission %s", bad) << "/api/mission" + QByteArray(bad) << 400
                                         << u"id must be a whole number from 1 to 9999999"_s;
    // An empty span is an error although a missing one means 24h, and the unit's case matters. The
    // fourth value makes the target "?span=7d&span=30d", so a parameter given twice is refused
    // instead of one being picked.
    for (const char *bad : {"1h", "", "24H", "7d&span=30d", "all"})
        QTest::addRow("span=%s", bad) << "/api/pulse?span=" + QByteArray(bad) << 400
                                      << u"span must be 24h, 7d or 30d"_s;
    // The largest id the parameter check accepts, so this 404 comes from there being no such run
    // and not from the check, which answers 400.
    QTest::newRow("unknown run") << QByteArray("/api/mission?id=9999999") << 404 << u"no such mission run"_s;
    QTest::newRow("under the hours") << QByteArray("/api/hours/x") << 404 << u"not found"_s;
}

void TestMissionRoutes::bad_parameters()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, error);

    // Targets that already have a query get the language appended to it; a second question mark
    // would become part of the last value and change what is tested.
    const HttpAnswer english = get(target + (target.contains('?') ? "&lang=en" : "?lang=en"));
    QCOMPARE(english.status, status);
    QCOMPARE(json_of(english.body)["error"].toString(), error);
    // Russian by default, the same status.
    const HttpAnswer russian = get(target);
    QCOMPARE(russian.status, status);
    QVERIFY2(json_of(russian.body)["error"].toString() != error, russian.body.constData());
}

void TestMissionRoutes::pages_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("shows"); // in the HTML as served, besides the page's texts

    // Its first 30 characters, as the page writes them; cut to 60 in a list, 200 on its page.
    const QString hostile = u"&lt;script&gt;alert(1)&lt;/script&gt;\uFFFD\uFFFD&quot;&#39;&amp;"_s;
    for (const Language language : {Language::Russian, Language::English}) {
        const PageLocale locale(language);
        const char *code = language == Language::English ? "en" : "ru";
        QTest::addRow("missions, %s", code)
            << QByteArray("/missions") << int(language)
            << QStringList{u"<a href=\"/mission/%1\">Crimea.mis</a>"_s.arg(first_run),
                           u"<a href=\"/mission/%1\">"_s.arg(second_run) + hostile + QString(59 - 30, 'x') + u"…</a>"_s,
                           locale.text(PageText::MissionsHeading), locale.flights(3), locale.hours(6000)};
        // Bob's name is encoded two ways in one link: percent-encoded in the address, with its
        // slash as %2F so that it stays a single path segment, and HTML-escaped in the text.
        QTest::addRow("a run, %s", code)
            << "/mission/" + QByteArray::number(first_run) << int(language)
            << QStringList{u"<h1 id=\"mission\">Crimea.mis</h1>"_s,
                           u"<td><a href=\"/pilot/Alice\">Alice</a></td><td class=\"red\">"_s + locale.side("red"),
                           u"<td><a href=\"/pilot/%3Cb%3EBob%3C%2Fb%3E\">&lt;b&gt;Bob&lt;/b&gt;</a></td><td "
                           "class=\"blue\">"_s +
                               locale.side("blue"),
                           u"</a></td><td>"_s + locale.text(PageText::SideUnknown) + u"</td><td>La-5</td>"_s,
                           locale.hours(9000)};
        QTest::addRow("the running run, %s", code)
            << "/mission/" + QByteArray::number(second_run) << int(language)
            << QStringList{u"<h1 id=\"mission\">"_s + hostile + QString(200 - 30, 'x') + u"</h1>"_s,
                           u"<dd>"_s + locale.text(PageText::Running) + u"</dd>"_s};
        // The side totals leave out the open flight. Red is Alice's 3600 seconds; blue is Bob's
        // 1800 and Alice's 1800, two flights and also 3600, so %3 serves both and red comes first
        // in the tie; the unknown side is Иван's 600 and Old's 1200, two flights and 1800.
        QTest::addRow("the summary, %s", code)
            << QByteArray("/") << int(language)
            << QStringList{u"<svg id=\"pulse-24h\""_s, u"<svg id=\"pulse-7d\""_s, u"<svg id=\"pulse-30d\""_s,
                           u"<svg id=\"day-peaks\""_s, u"<svg id=\"busy-hours\""_s, u"href=\"/missions\""_s,
                           // Beside the live count, each side's 30 days, most time first; a side never kept is unknown.
                           u"<dd id=\"side-totals\" class=\"totals\"><span class=\"red\">%1: %2, %3</span>"
                           "<span class=\"blue\">%4: %5, %3</span><span>%6: %5, %7</span></dd>"_s.arg(
                               locale.side("red"), locale.flights(1), locale.hours(3600), locale.side("blue"),
                               locale.flights(2), locale.text(PageText::SideUnknown), locale.hours(1800))};
    }
}

void TestMissionRoutes::pages()
{
    QFETCH(QByteArray, target);
    QFETCH(int, language);
    QFETCH(QStringList, shows);

    const HttpAnswer answer = get(target + (language == int(Language::English) ? "?lang=en" : "?lang=ru"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("content-type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(answer.header("content-security-policy").startsWith("default-src 'none';"));
    const QString page = QString::fromUtf8(answer.body);
    for (const QString &shown : shows)
        QVERIFY2(page.contains(shown), qPrintable(shown));
    // The feed's names are text, never markup, and no control byte reaches the page.
    QVERIFY(!page.contains(u"<script>alert"_s));
    QVERIFY(!page.contains(u"<b>Bob"_s));
    QVERIFY(!answer.body.contains('\x01') && !answer.body.contains('\x1b'));
    // The fixture's one Russian name aside, nothing of the other language.
    QCOMPARE(foreign_words(QString(page).remove(u"Иван"_s), Language(language)).join(' '), QString());
}

void TestMissionRoutes::unknown_runs_data()
{
    QTest::addColumn<QByteArray>("target");
    // Unlike the API, which answers a malformed id with 400, the page answers 404 to all of these.
    // Among them are a leading zero, eight digits, and 9999999, which is well formed but has no
    // run.
    for (const char *id : {"0", "9999999", "x", "", "01", "-1", "1.0", "12345678", "%3Cb%3E"})
        QTest::addRow("/mission/%s", id) << "/mission/" + QByteArray(id);
}

void TestMissionRoutes::unknown_runs()
{
    QFETCH(QByteArray, target);
    const HttpAnswer answer = get(target + "?lang=en");
    QCOMPARE(answer.status, 404);
    QCOMPARE(answer.header("content-type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(answer.body.contains(PageLocale(Language::English).text(PageText::MissionNotFound).toUtf8()));
    // The last row's id decodes to a tag; the error page must not write it back as markup.
    QVERIFY(!answer.body.contains("<b>"));
}

void TestMissionRoutes::pilot_figures()
{
    const QJsonObject alice = json_of(get("/api/pilot?name=Alice").body).toObject();
    QStringList sides;
    for (const QJsonValue &side : alice["sides"].toArray())
        sides << QStringLiteral("%1|%2|%3")
                     .arg(side["side"].isNull() ? u"null"_s : side["side"].toString())
                     .arg(side["flights"].toInteger())
                     .arg(side["seconds"].toInteger());
    // Alice has two flights on the blue side, but the open one is not counted until it closes, so
    // one flight of 1800 seconds remains.
    QCOMPARE(sides, (QStringList{u"red|1|3600"_s, u"blue|1|1800"_s}));
    QCOMPARE(alice["missions"]["count"].toInteger(), 2);
    QStringList runs;
    for (const QJsonValue &run : alice["missions"]["latest"].toArray())
        runs << QStringLiteral("%1|%2|%3")
                    .arg(run["id"].toInteger())
                    .arg(run["flights"].toInteger())
                    .arg(run["seconds"].toInteger());
    // The latest run comes first, with the pilot's own flights and seconds in it, not the run's
    // totals: Crimea shows 3600 here against the 6000 of the whole run.
    QCOMPARE(runs, (QStringList{u"%1|1|1800"_s.arg(second_run), u"%1|1|3600"_s.arg(first_run)}));
    QCOMPARE(alice["rank"].toInteger(), 1);
    QCOMPARE(alice["ranked"].toInteger(), 4);
    QCOMPARE(alice["online"]["coalition"].toString(), u"blue"_s);
    QCOMPARE(alice["online"]["aircraft"].toString(), u"Fw-190"_s);

    // A flight kept before sides were: its side is not known, and counts as none of them.
    const QJsonObject ivan = json_of(get("/api/pilot?name=" + QUrl::toPercentEncoding(u"Иван"_s)).body).toObject();
    QCOMPARE(ivan["sides"].toArray().size(), 1);
    QVERIFY(ivan["sides"][0]["side"].isNull());
    QCOMPARE(ivan["sides"][0]["seconds"].toInteger(), 600);
    // Last of the four: 600 seconds against Alice's 5400, Bob's 1800 and Old's 1200.
    QCOMPARE(ivan["rank"].toInteger(), 4);
    QVERIFY(ivan["online"].isNull());
    // No mission known at all.
    const QJsonObject old = json_of(get("/api/pilot?name=Old").body).toObject();
    QCOMPARE(old["missions"]["count"].toInteger(), 0);
    QCOMPARE(old["missions"]["latest"].toArray().size(), 0);
}

void TestMissionRoutes::pilot_page_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QStringList>("hides");

    // The language is already part of the target here, so pilot_page requests it as it stands; the
    // separate language column only tells the check for foreign words what to expect.
    for (const Language language : {Language::Russian, Language::English}) {
        const PageLocale locale(language);
        const QByteArray lang = language == Language::English ? "?lang=en" : "?lang=ru";
        QTest::addRow("online, %s", lang.constData())
            << "/pilot/Alice" + lang << int(language)
            << QStringList{locale.text(PageText::OnlineNow),
                           u"<dd id=\"rank\">"_s + locale.rank(1, 4) + u"</dd>"_s,
                           u"<td class=\"red\">"_s + locale.side("red") + u"</td><td>1</td><td>"_s + locale.hours(3600),
                           locale.text(PageText::PilotMissions).arg(2),
                           u"<a href=\"/mission/%1\">Crimea.mis</a>"_s.arg(first_run),
                           u"<a href=\"/mission/%1\">&lt;script&gt;"_s.arg(second_run)}
            << QStringList{u"<script>alert"_s};
        // This pilot has no row in the online table, so the words for being online must be absent;
        // the row above proves that the same words do appear for Alice.
        QTest::addRow("offline, a side not known, %s", lang.constData())
            << "/pilot/" + QUrl::toPercentEncoding(u"Иван"_s) + lang << int(language)
            << QStringList{u"<dd id=\"rank\">"_s + locale.rank(4, 4) + u"</dd>"_s,
                           u"<td>"_s + locale.text(PageText::SideUnknown) + u"</td><td>1</td>"_s}
            << QStringList{locale.text(PageText::OnlineNow)};
    }
}

void TestMissionRoutes::pilot_page()
{
    QFETCH(QByteArray, target);
    QFETCH(int, language);
    QFETCH(QStringList, shows);
    QFETCH(QStringList, hides);

    const HttpAnswer answer = get(target);
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    for (const QString &shown : shows)
        QVERIFY2(page.contains(shown), qPrintable(shown));
    for (const QString &hidden : hides)
        QVERIFY2(!page.contains(hidden), qPrintable(hidden));
    QCOMPARE(foreign_words(QString(page).remove(u"Иван"_s), Language(language)).join(' '), QString());
}

// The test class is defined in this .cpp, so the moc output included below has to come after it:
// without that include the class's meta-object would be missing when linking.
QTEST_GUILESS_MAIN(TestMissionRoutes)
#include "test_mission_routes.moc"
