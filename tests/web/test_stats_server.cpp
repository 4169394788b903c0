// The statistics server over real HTTP on a real socket, against a real database: each route on
// a flight-history fixture, what malformed or hostile requests get, names from the game kept
// inert in the page and intact in JSON, and the limits that hold a visitor's connection.
#include "db/pilot_totals.h"
#include "tests/support/http_client.h"
#include "tests/support/page_words.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/http/guarded_listener.h"
#include "web/http/guarded_socket.h"
#include "web/reads/kept_reads.h"
#include "web/reads/query_cells.h"
#include "web/stats_server.h"

#include <QCryptographicHash>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>
#include <sys/resource.h>
#include <unistd.h>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

using DayFigures = QMap<int, QString>; // days ago -> "flights|seconds"

// These names are stored as pilots and then looked for in pages and JSON. They are plain ASCII, so
// the same bytes serve as the table's value, the JSON text and, once escaped, the HTML text.
const QByteArray script_name = "<script>alert(1)</script>";
const QByteArray attribute_name = "\"><img src=x onerror=alert(1)>";
const QByteArray quote_name = "O'Neil";
// The single-byte form that goes into the tables. Expected answers use the Unicode string instead,
// because the server sends UTF-8; comparing an answer with these bytes would fail.
QByteArray cyrillic_name() { return to_cp1251(u"Иван Кожедуб"_s); }

// One history row as a test states it. Only time_in is moved to the database's clock on insert;
// time_out and time_sum go in as written. A flight whose time_out and time_sum are both 00:00:00
// is still in the air and must not count in totals.
struct FlightRow {
    int days_ago;
    QByteArray name, aircraft, time_in, time_out, time_sum;
};

// Gives Undefined for a body that does not parse. Reading a key or an array from Undefined yields
// an empty value instead of a crash, so a broken answer shows up as a failed comparison in the
// caller.
QJsonValue json_of(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    // An empty object is a valid answer and differs from Undefined, which is how the route tests
    // tell JSON from a body that is not JSON.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// "aircraft|flights|seconds" of each row of an aircraft list.
QStringList aircraft_lines(const QByteArray &body)
{
    // The lines keep the order of the answer, so comparing lists checks the sorting as well as the
    // figures. A figure sent as a string would read as 0, since toInteger converts numbers only.
    QStringList lines;
    for (const QJsonValue &a : json_of(body).toArray())
        lines << QStringLiteral("%1|%2|%3")
                     .arg(a["aircraft"].toString())
                     .arg(a["flights"].toInteger())
                     .arg(a["seconds"].toInteger());
    return lines;
}

// "name|flights|seconds|last" for each pilot of /api/pilots.
QStringList pilot_lines(const QJsonArray &pilots)
{
    // A null last moment is spelled out as "null"; toString alone would give an empty field, the
    // same as for an empty string.
    QStringList lines;
    for (const QJsonValue &p : pilots)
        lines << QStringLiteral("%1|%2|%3|%4")
                     .arg(p["name"].toString())
                     .arg(p["flights"].toInteger())
                     .arg(p["seconds"].toInteger())
                     .arg(p["last"].isNull() ? "null" : p["last"].toString());
    return lines;
}

// The words of the other language on a page, less the fixture's own texts that are words of one:
// the server's name and a coalition the program never writes, shown as they are stored.
QString foreign_words_beside_the_fixture(QString page, Language language)
{
    // Both texts are removed in their escaped form, as the page shows them. Without this the
    // Cyrillic title would count as foreign on an English page, and the odd coalition, which
    // starts with an English word, on a Russian one. The page is taken by value because remove
    // edits it in place.
    page.remove(u"&lt;b&gt;Наш&lt;/b&gt; &amp; &quot;сервер&quot;"_s).remove(u"blue&quot;x"_s);
    return foreign_words(page, language).join(' ');
}

// Builds the source expression a Content-Security-Policy uses for an inline block: the base64 of
// the SHA-256 of the exact bytes between the tags, in single quotes. A single changed space gives
// another hash, and a browser would then refuse the block. It serves the style block as well as
// the script.
QByteArray script_hash(const QByteArray &page, const char *open, const char *close)
{
    // The first occurrence of the opening tag is taken, and hashing starts just after it: the tags
    // themselves are not part of what the policy covers.
    const qsizetype start = page.indexOf(open) + qsizetype(qstrlen(open));
    const QByteArray text = page.mid(start, page.indexOf(close, start) - start);
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

} // namespace

// One database and one running server are shared by the tests, which Qt Test runs in the order of
// the slots below. A test that adds history rows or changes the live status has to put things
// back, because later tests compare exact totals. Tests that need other settings, an unread
// history or a database of their own start a second server on its own port.
class TestStatsServer : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> db;
    // Changes made here after the server has started show in its next answers, and the extra
    // servers of other tests are given the same object. It is declared before the server so that
    // it is destroyed after it.
    LiveStatus live;
    std::unique_ptr<StatsServer> server;
    // Read once at the start, so that the rows inserted and the dates expected count back from the
    // same day.
    QDate today;             // the page's, in the log's zone: three hours east of UTC
    // Whole seconds turned into milliseconds: a database running at UTC+2 gives 7200000, one at
    // UTC gives 0.
    qint64 db_offset_ms = 0; // the database server's wall clock minus UTC

    // Counts backwards: 0 is today, 1 yesterday. A 30-day period therefore reaches back to 29, not
    // 30.
    QString day(int days_ago) const { return today.addDays(-days_ago).toString(Qt::ISODate); }
    // The fixture's times are the page's: days and periods are counted in its zone.
    QString shown_at(int days_ago, const char *time) const
    {
        // The offset is written out because the page's clock in this fixture stands at UTC+3.
        // Shown_at(0, "10:00:00") is today's date followed by T10:00:00+03:00, exactly as the JSON
        // must print it.
        return day(days_ago) + 'T' + QLatin1String(time) + "+03:00";
    }
    // The same moment as the history table holds it, in the database server's wall clock.
    QDateTime stored_at(int days_ago, const QByteArray &time) const
    {
        // UTC here only marks a wall-clock reading, so that the additions below meet no daylight
        // saving change. It does not claim that the time is UTC yet.
        const QDateTime page(today.addDays(-days_ago), QTime::fromString(QString::fromLatin1(time), "HH:mm:ss"),
                             Qt::UTC);
        // First to UTC, then to the database's clock. For a database at UTC+2, 10:00 on the page
        // becomes 07:00 and then 09:00. For one at UTC, 01:00 on the page becomes 22:00 of the day
        // before, so callers must take the date from the result too.
        return page.addSecs(-3 * 3600).addMSecs(db_offset_ms);
    }
    // A new connection for each call, so neither cookies nor the count of requests on a connection
    // carry over between calls.
    HttpAnswer get(const QByteArray &target) { return HttpClient(server->port()).get(target); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test pairs each slot with the one of the same name ending in _data and runs it once per
    // row. The names must stay matched, or the test would run without its rows.
    void routes_data();
    void routes();
    void head_matches_get_data();
    void head_matches_get();
    void language_data();
    void language();
    void a_language_never_shows_the_others_words_data();
    void a_language_never_shows_the_others_words();
    // This member has the same name as the namespace that holds recount_all_sql. That does no
    // harm: before a double colon, C++ looks up only namespaces and types, so the qualified name
    // still finds the namespace from inside the class.
    void pilot_totals_data();
    void pilot_totals();
    void pilot_list_choices_data();
    void pilot_list_choices();
    void leaderboard_data();
    void leaderboard();
    void aircraft_totals_data();
    void aircraft_totals();
    void all_times_aircraft_span_the_history();
    void days_data();
    void days();
    void days_are_the_pages_data();
    void days_are_the_pages();
    void status();
    void the_feeds_roster_comes_before_the_table();
    void page_shows_every_part();
    void markup_is_inert_in_the_page();
    void database_down();
    void database_stops_while_the_page_is_open();
    void a_frozen_database_holds_no_answer();
    void a_read_past_the_limit_is_ended_by_the_server();
    void hostile_connections_data();
    void hostile_connections();
    void connection_limits_data();
    void connection_limits();
    void hosts_of_a_page_without_names_data();
    void hosts_of_a_page_without_names();
    void pipelining_flood_is_cut();
    void answers_wait_while_unsent_bytes_pile_up();
    void accepting_resumes_after_running_out_of_descriptors();
    void connections_are_capped_data();
    void connections_are_capped();
};

// The order matters: the tables are emptied, the clocks read, the rows written, the totals
// counted, and only then does the server start, so its first reads already find the finished
// fixture. If the start throws, the check fails and Qt Test runs none of the tests.
void TestStatsServer::initTestCase()
{
    db = emptied_shared_db();
    today = PageClock().today();
    // The difference is NOW() less UTC_TIMESTAMP(), positive when the database's clock is ahead of
    // UTC. It is asked of the server because its zone need not be that of this process.
    db_offset_ms = 1000 * db->select("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW());").at(0).at(0)->toLongLong();

    // Most expected figures below are sums of these rows, so changing one changes many tests.
    // Alice's closed flights give 3600 + 1800 + 7200 = 12600 seconds in 3 flights; her fourth is
    // open and adds nothing. The rows 29 and 30 days back stand on either side of the 30-day
    // limit.
    const QList<FlightRow> flights = {
        {0, "Alice", "Yak-9", "10:00:00", "11:00:00", "01:00:00"},
        {1, "Alice", "La-5", "09:00:00", "09:30:00", "00:30:00"},
        {29, "Alice", "Yak-9", "20:00:00", "22:00:00", "02:00:00"},
        {0, "Alice", "Yak-9", "12:00:00", "00:00:00", "00:00:00"}, // in the air now
        {1, cyrillic_name(), "La-7", "18:00:00", "18:45:00", "00:45:00"},
        {30, cyrillic_name(), "La-7", "08:00:00", "08:15:00", "00:15:00"},
        {2, script_name, "<b>x</b>", "10:00:00", "10:10:00", "00:10:00"},
        {2, attribute_name, "I-16", "11:00:00", "11:05:00", "00:05:00"},
        {3, quote_name, "P-39", "12:00:00", "12:20:00", "00:20:00"},
        // An older version stored negative lengths across midnight: a flight, but no time.
        {3, "Bob", "Bf-109", "23:50:00", "00:10:00", "-23:40:00"},
    };
    for (const FlightRow &f : flights) {
        // Date and time both come from the converted moment. A flight early in the page's day may
        // belong to the previous date on the database's clock, and keeping the page's date with
        // the moved time would shift it by a day.
        const QDateTime start = stored_at(f.days_ago, f.time_in);
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
                    "VALUES (?, ?, ?, ?, ?, ?);",
                    {start.date().toString(Qt::ISODate).toLatin1(), f.name, f.aircraft,
                     start.time().toString("HH:mm:ss").toLatin1(), f.time_out, f.time_sum});
    }
    // Has to run after the inserts, or the stored totals would miss these flights. Tests further
    // down that add rows without a recount look only at period lists, aircraft and days.
    db->execute(pilot_totals::recount_all_sql); // as the mirror keeps them
    // Two pilots are red, one is blue, and the fourth has a coalition that is neither, which must
    // count for no side.
    for (const auto &[name, coalition, aircraft] :
         {std::tuple{QByteArray("Alice"), QByteArray("red"), QByteArray("Yak-9")},
          std::tuple{cyrillic_name(), QByteArray("blue"), QByteArray("La-7")},
          std::tuple{script_name, QByteArray("red"), QByteArray("<b>x</b>")},
          std::tuple{attribute_name, QByteArray("blue\"x"), QByteArray("I-16")}})
        db->execute("INSERT INTO online VALUES (?, ?, ?);", {name, coalition, aircraft});

    // The player count is one more than the red and blue pilots together, so the status has
    // somebody left over to report as a spectator. The mission name carries markup to test
    // escaping.
    live.set_online(true);
    live.set_mission(to_cp1251(u"Крым <b>"_s));
    live.set_players(4);
    // Port 0 lets the system choose a free port, which the tests read back through port(). Names
    // and page options are set before the start, as in the other tests.
    server = std::make_unique<StatsServer>(shared_db_settings(), live);
    server->set_host_names({"stats.example.org"});
    // The title holds a tag, an ampersand and double quotes at once, so a page that misses one
    // kind of escaping fails the title checks.
    server->set_page_options({to_cp1251(u"<b>Наш</b> & \"сервер\""_s), PageClock()});
    QVERIFY_THROWS_NO_EXCEPTION(server->start(QHostAddress::LocalHost, 0));
}

void TestStatsServer::cleanupTestCase()
{
    // The server reads the same tables that are cleared next, so it is stopped first.
    server.reset();
    reset_tables(*db);
}

// Each row is a method and a target with the status and content type expected. Most errors are
// JSON, also for the page's own address; only a pilot's page that finds nobody answers with HTML.
void TestStatsServer::routes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");

    const QByteArray json = "application/json; charset=utf-8", html = "text/html; charset=utf-8";
    QTest::newRow("page") << QByteArray("GET") << QByteArray("/") << 200 << html;
    QTest::newRow("page ignores unknown parameters") << QByteArray("GET") << QByteArray("/?x=1") << 200 << html;
    QTest::newRow("status") << QByteArray("GET") << QByteArray("/api/status") << 200 << json;
    QTest::newRow("pilots") << QByteArray("GET") << QByteArray("/api/pilots") << 200 << json;
    // The upper end of the accepted range; 1001 is among the refused values below.
    QTest::newRow("pilots, largest limit") << QByteArray("GET") << QByteArray("/api/pilots?limit=1000") << 200 << json;
    QTest::newRow("days") << QByteArray("GET") << QByteArray("/api/days") << 200 << json;
    QTest::newRow("days, a year") << QByteArray("GET") << QByteArray("/api/days?days=366") << 200 << json;

    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/api/nothing") << 404 << json;
    QTest::newRow("path under the page") << QByteArray("GET") << QByteArray("/index.html") << 404 << json;
    QTest::newRow("trailing slash") << QByteArray("GET") << QByteArray("/api/status/") << 404 << json;
    QTest::newRow("climbing out") << QByteArray("GET") << QByteArray("/../../etc/passwd") << 404 << json;
    // The address is checked before the method: a POST to an unknown path is 404, while the same
    // POST to a known one is 405.
    QTest::newRow("unknown path, other method") << QByteArray("POST") << QByteArray("/nothing") << 404 << json;

    QTest::newRow("POST") << QByteArray("POST") << QByteArray("/") << 405 << json;
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/api/pilots") << 405 << json;
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/api/status") << 405 << json;
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << QByteArray("/api/days") << 405 << json;

    // Values a lenient number parser might let through: a sign, a fraction, hexadecimal, a
    // trailing encoded zero byte, and twenty nines, which do not fit in 64 bits and must be
    // refused rather than wrapped round. The last one sends the parameter twice, which is refused
    // instead of picking one.
    for (const char *limit :
         {"0", "1001", "-1", "abc", "", "1.5", "+5", "0x10", "99999999999999999999", "5%00", "1&limit=2"})
        QTest::addRow("limit=%s", limit) << QByteArray("GET") << "/api/pilots?limit=" + QByteArray(limit) << 400
                                         << json;
    // Choices are matched exactly: ALL is refused though all is served. The API answers 400 here,
    // whereas the page at the root falls back to its default list for a choice it cannot read.
    for (const char *bad :
         {"period=week", "period=", "period=7d&period=30d", "period=ALL", "sort=seconds", "sort=", "order=up",
          "order=asc&order=desc", "offset=-1", "offset=1000001", "offset=x", "search=a&search=b",
          "search=0123456789012345678901234567890123456789012345678901234567890123456789"})
        QTest::addRow("pilots %s", bad) << QByteArray("GET") << "/api/pilots?" + QByteArray(bad) << 400 << json;
    // The name is required, may not be empty and may be given only once; the page number must be a
    // number within range.
    for (const char *bad : {"", "?name=", "?name=a&name=b", "?name=Alice&page=0", "?name=Alice&page=10001",
                            "?name=Alice&page=x", "?page=1"})
        QTest::addRow("pilot %s", bad) << QByteArray("GET") << "/api/pilot" + QByteArray(bad) << 400 << json;
    // A bad parameter is answered in JSON even on an HTML route. Only an unknown name, as in the
    // rows below, gets the HTML page.
    QTest::newRow("pilot page, bad page") << QByteArray("GET") << QByteArray("/pilot/Alice?page=-1") << 400 << json;
    QTest::newRow("unknown pilot") << QByteArray("GET") << QByteArray("/api/pilot?name=Nobody") << 404 << json;
    QTest::newRow("unknown pilot page") << QByteArray("GET") << QByteArray("/pilot/Nobody") << 404 << html;
    QTest::newRow("pilot page, no name") << QByteArray("GET") << QByteArray("/pilot/") << 404 << html;
    // The path decodes to one character that the tables' single-byte encoding cannot hold, so no
    // stored name can match. It must end as an ordinary page for an unknown pilot, not as a server
    // error.
    QTest::newRow("pilot page, a character no name holds")
        << QByteArray("GET") << QByteArray("/pilot/%E4%B8%AD") << 404 << html;
    QTest::newRow("pilot") << QByteArray("GET") << QByteArray("/api/pilot?name=Alice") << 200 << json;
    QTest::newRow("pilot page") << QByteArray("GET") << QByteArray("/pilot/Alice") << 200 << html;
    QTest::newRow("pilot page, other method") << QByteArray("POST") << QByteArray("/pilot/Alice") << 405 << json;
    for (const char *days : {"0", "367", "-30", "week", ""})
        QTest::addRow("days=%s", days) << QByteArray("GET") << "/api/days?days=" + QByteArray(days) << 400 << json;
    QTest::newRow("aircraft") << QByteArray("GET") << QByteArray("/api/aircraft") << 200 << json;
    // The same strictness for periods: capitals, an encoded zero byte, a repeated parameter and a
    // piece of SQL. The last decodes to 30d' OR 1=1 and must be refused as a value, not reach a
    // statement.
    for (const char *period : {"", "7D", "week", "1d", "all%00", "today&period=all", "30d%27%20OR%201=1"})
        QTest::addRow("period=%s", period)
            << QByteArray("GET") << "/api/aircraft?period=" + QByteArray(period) << 400 << json;
}

void TestStatsServer::routes()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, type);

    // One client for the whole test, because the last check sends a second request over the same
    // connection.
    HttpClient client(server->port());
    // The explicit zero length tells the server that a POST has no body to wait for, so its answer
    // concerns the route alone.
    const HttpAnswer answer = client.request(method, target, method == "POST" ? "Content-Length: 0\r\n" : "");
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("content-type"), type);
    // A wrong length would make a client on a kept connection read into the next answer or wait
    // for bytes that do not come.
    QCOMPARE(answer.header("content-length").toLongLong(), answer.body.size());
    QCOMPARE(answer.header("x-content-type-options"), QByteArray("nosniff"));
    QVERIFY(answer.header("content-security-policy").startsWith("default-src 'none';"));
    // The text is Russian because this request names no language and Russian is the last resort.
    if (status >= 400 && type.startsWith("text/html")) {
        QVERIFY(answer.body.contains("Пилот не найден"));
    } else if (status >= 400) {
        QVERIFY2(!json_of(answer.body)["error"].toString().isEmpty(), answer.body.constData());
        // An error stays short whatever was sent, so a long parameter cannot come back whole in
        // the answer.
        QVERIFY(answer.body.size() < 100);
    } else if (type.startsWith("application/json")) {
        QVERIFY2(!json_of(answer.body).isUndefined(), answer.body.constData());
    }
    // The header must be there with a 405 and absent otherwise; a missing header compares equal to
    // an empty value.
    QCOMPARE(answer.header("allow"), status == 405 ? QByteArray("GET, HEAD") : QByteArray());
    // The connection serves the next request.
    QCOMPARE(client.get("/api/status").status, 200);
}

// The targets cover the page, JSON, a 404 and a 400, since errors too must answer HEAD without a
// body.
void TestStatsServer::head_matches_get_data()
{
    QTest::addColumn<QByteArray>("target");
    for (const char *target : {"/", "/api/status", "/api/pilots?limit=3", "/api/days", "/nothing", "/api/days?days=0"})
        QTest::newRow(target) << QByteArray(target);
}

void TestStatsServer::head_matches_get()
{
    QFETCH(QByteArray, target);
    HttpClient client(server->port());
    const HttpAnswer got = client.get(target);
    // The same connection and target as the GET above. The headers are compared whole, so
    // Content-Length must state the size of the body GET would send although none follows.
    const HttpAnswer head = client.request("HEAD", target);
    QCOMPARE(head.status, got.status);
    QCOMPARE(head.headers, got.headers);
    QVERIFY(head.body.isEmpty());
    // Had the body been sent, it would now be read as the next answer's start.
    const HttpAnswer next = client.get("/api/status");
    QCOMPARE(next.status, 200);
    QVERIFY(!json_of(next.body).isUndefined());
}

// Together the rows fix the order in which a language is chosen: the lang parameter, then the
// cookie, then the server's setting, then the browser's Accept-Language, then Russian. Each row
// with two sources in conflict pins one step of that order.
void TestStatsServer::language_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("setting"); // LanguageSetting
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("error"); // the PageText of a JSON error, or -1
    QTest::addColumn<QByteArray>("cookie");

    const int ru = int(Language::Russian), en = int(Language::English), none = -1;
    const int automatic = int(LanguageSetting::Auto), russian = int(LanguageSetting::Russian),
              english = int(LanguageSetting::English);
    // Sent only when a valid lang parameter was given, so that the choice lasts to the next visit.
    // The age is 365 days in seconds: 365 * 86400 = 31536000.
    const QByteArray keep_en = "lang=en; Path=/; Max-Age=31536000; SameSite=Lax; HttpOnly",
                     keep_ru = "lang=ru; Path=/; Max-Age=31536000; SameSite=Lax; HttpOnly";
    // A row that leaves out the cookie expects the answer to set none.
    const auto row = [](const char *name, const char *target, const char *headers, int setting, int status,
                        int language, int error, const QByteArray &cookie = {}) {
        QTest::newRow(name) << QByteArray(target) << QByteArray(headers) << setting << status << language << error
                            << cookie;
    };
    row("nothing chosen: Russian", "/", "", automatic, 200, ru, none);
    row("the browser's language", "/", "Accept-Language: en-US,en;q=0.9\r\n", automatic, 200, en, none);
    // The weight decides, not the place in the list: en at 0.8 wins over ru at 0.5 although ru
    // comes first.
    row("the browser's, weighed", "/", "Accept-Language: ru;q=0.5, en;q=0.8\r\n", automatic, 200, en, none);
    row("the browser's, neither: Russian", "/", "Accept-Language: de, fr;q=0.9\r\n", automatic, 200, ru, none);
    row("the cookie", "/", "Cookie: lang=en\r\n", automatic, 200, en, none);
    row("the cookie among others", "/", "Cookie: theme=dark; lang=en; x=1\r\n", automatic, 200, en, none);
    row("the cookie over the browser", "/", "Cookie: lang=ru\r\nAccept-Language: en\r\n", automatic, 200, ru, none);
    // An unreadable cookie is ignored and the next source decides, because a visitor cannot easily
    // mend it. The same value in the address is an error, as the rows on a bad lang show.
    row("a cookie that does not read is passed over", "/", "Cookie: lang=de\r\nAccept-Language: en\r\n", automatic, 200,
        en, none);
    row("the parameter, kept", "/?lang=en", "", automatic, 200, en, none, keep_en);
    // Every other source says English here, the setting included, and the parameter still wins.
    row("the parameter over the cookie and the browser", "/?lang=ru", "Cookie: lang=en\r\nAccept-Language: en\r\n",
        english, 200, ru, none, keep_ru);
    row("the parameter among the leaderboard's", "/?period=7d&lang=en&sort=name", "", automatic, 200, en, none,
        keep_en);
    row("the setting over the browser", "/", "Accept-Language: ru\r\n", english, 200, en, none);
    row("the setting, Russian", "/", "Accept-Language: en\r\n", russian, 200, ru, none);
    row("the cookie over the setting", "/", "Cookie: lang=ru\r\n", english, 200, ru, none);
    row("a pilot's page", "/pilot/Alice?lang=en", "", automatic, 200, en, none, keep_en);
    row("a pilot's page, the cookie", "/pilot/Alice?page=1", "Cookie: lang=en\r\n", automatic, 200, en, none);
    row("an unknown pilot's page", "/pilot/Nobody", "Accept-Language: en\r\n", automatic, 404, en, none);

    // The error needs a language itself: it is written in the one the remaining sources give, here
    // Russian for want of any. A refused lang sets no cookie.
    row("a bad lang", "/?lang=de", "", automatic, 400, ru, int(PageText::LangError));
    row("a bad lang, in the browser's language", "/?lang=de", "Accept-Language: en\r\n", automatic, 400, en,
        int(PageText::LangError));
    row("lang in capitals", "/?lang=EN", "", automatic, 400, ru, int(PageText::LangError));
    row("lang empty", "/api/status?lang=", "", automatic, 400, ru, int(PageText::LangError));
    row("lang twice", "/api/days?lang=en&lang=ru", "", automatic, 400, ru, int(PageText::LangError));
    row("a bad lang on a pilot's page", "/pilot/Alice?lang=fr", "Cookie: lang=en\r\n", automatic, 400, en,
        int(PageText::LangError));
    // The language is settled before the other parameters are judged, so the error is in English
    // and the choice is kept even though the request fails.
    row("JSON, a bad parameter, lang chosen", "/api/days?days=0&lang=en", "", automatic, 400, en,
        int(PageText::DaysError), keep_en);
    row("JSON, a bad parameter, by the cookie", "/api/aircraft?period=x", "Cookie: lang=en\r\n", automatic, 400, en,
        int(PageText::PeriodError));
    row("JSON, a bad parameter, by the setting", "/api/pilots?sort=x", "", english, 400, en, int(PageText::SortError));
    row("JSON, a bad parameter, Russian", "/api/pilots?limit=0", "Accept-Language: ru\r\n", automatic, 400, ru,
        int(PageText::LimitError));
    row("JSON, no such pilot", "/api/pilot?name=Nobody", "Accept-Language: en\r\n", automatic, 404, en,
        int(PageText::NoPilotError));
    row("an unknown address", "/nothing", "Accept-Language: en\r\n", automatic, 404, en, int(PageText::NotFoundError));
    // The address is checked before lang: an unknown path with a bad lang is 404, not 400.
    row("an unknown address, Russian", "/nothing?lang=xx", "", automatic, 404, ru, int(PageText::NotFoundError));
    // This row brings its own Host header, so the test must not add another. The refusal is still
    // written in the browser's language.
    row("another host", "/", "Accept-Language: en\r\nHost: evil.example\r\n", automatic, 421, en,
        int(PageText::HostError));
}

void TestStatsServer::language()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, headers);
    QFETCH(int, setting);
    QFETCH(int, status);
    QFETCH(int, language);
    QFETCH(int, error);
    QFETCH(QByteArray, cookie);

    // Rows with a setting need a server configured with it; the rest use the shared one. The
    // pointer is declared before the client, so the client is gone before its server is.
    std::unique_ptr<StatsServer> configured;
    if (setting != int(LanguageSetting::Auto)) {
        configured = std::make_unique<StatsServer>(shared_db_settings(), live);
        // No host names are given to this server. The rows that use it send an IP literal as Host,
        // which is served without any.
        configured->set_page_options({{}, PageClock(), LanguageSetting(setting)});
        QVERIFY_THROWS_NO_EXCEPTION(configured->start(QHostAddress::LocalHost, 0));
    }
    HttpClient client(configured ? configured->port() : server->port());
    // A Host of the row's own comes in place of the client's.
    const QByteArray host = headers.contains("Host:") ? QByteArray() : QByteArray("Host: 127.0.0.1\r\n");
    // The request is written by hand, so the row's headers reach the server exactly as they stand.
    client.send("GET " + target + " HTTP/1.1\r\n" + host + headers + "\r\n");
    const HttpAnswer answer = client.read_answer();
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("set-cookie"), cookie);
    const Language shown = Language(language);
    // A JSON error is a single sentence in the expected language, so the checks of a whole page
    // end here. A page for an unknown pilot is 404 as well but has no such code and goes on below.
    if (error >= 0) {
        QCOMPARE(json_of(answer.body)["error"].toString(), page_text(shown, PageText(error)));
        return;
    }
    QVERIFY(answer.header("content-type").startsWith("text/html"));
    // The same address gives different pages by these two headers. Without Vary a shared cache
    // could hand one visitor's language to another.
    QCOMPARE(answer.header("vary"), QByteArray("Accept-Language, Cookie"));
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.startsWith(
        QStringLiteral("<!DOCTYPE html><html lang=\"%1\">").arg(shown == Language::English ? "en" : "ru")));
    // The link to the other language keeps the page's own parameters.
    const QString other = shown == Language::English ? "ru" : "en";
    // The address must end in the other language's lang, either alone after the question mark or
    // after other parameters, whose ampersands are escaped in HTML. For an English page at
    // /?period=7d the link keeps period=7d and ends in lang=ru.
    QVERIFY2(page.contains(QRegularExpression("<a id=\"language\" href=\"[^\"?]*\\?([^\"]*&amp;)?lang=" + other +
                                              "\" hreflang=\"" + other + "\" lang=\"" + other + "\">")),
             qPrintable(page.left(3000)));
    // A link that kept the old lang and added the new one would lead to an error, since lang given
    // twice is refused.
    QVERIFY(!page.contains(QRegularExpression("href=\"[^\"]*lang=[^\"]*lang=")));
    QCOMPARE(foreign_words_beside_the_fixture(page, shown), QString());
}

void TestStatsServer::a_language_never_shows_the_others_words_data()
{
    QTest::addColumn<QByteArray>("target");
    // A full page, an empty search, a known pilot and an unknown one: each shows sentences the
    // others do not.
    for (const char *target : {"/", "/?period=today&search=zzz", "/pilot/Alice", "/pilot/Xyzzy"})
        QTest::newRow(target) << QByteArray(target);
}

// Each language in turn, and back: the figures kept for the first are written anew in the next.
void TestStatsServer::a_language_never_shows_the_others_words()
{
    QFETCH(QByteArray, target);
    // The address may already have a query, and a second question mark would become part of the
    // last value instead of starting a new parameter.
    const QByteArray with = target.contains('?') ? "&lang=" : "?lang=";
    for (const Language language : {Language::Russian, Language::English, Language::Russian}) {
        const HttpAnswer answer = get(target + with + (language == Language::English ? "en" : "ru"));
        QVERIFY(answer.status == 200 || answer.status == 404);
        const QString page = QString::fromUtf8(answer.body);
        QCOMPARE(foreign_words_beside_the_fixture(page, language), QString());
        // An empty page would hold no foreign words either. This makes sure there was text to
        // check.
        QVERIFY(page_words(page).size() > 10);
    }
}

// Longest time first. Alice's last flight is the closed one at 10:00, not the one she is flying
// since 12:00. Bob's negative length counts as a flight of 0 seconds and must not lower a sum.
void TestStatsServer::pilot_totals_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("expected");

    const QStringList all = {
        "Alice|3|12600|" + shown_at(0, "10:00:00"),
        u"Иван Кожедуб|2|3600|"_s + shown_at(1, "18:00:00"),
        "O'Neil|1|1200|" + shown_at(3, "12:00:00"),
        QString::fromLatin1(script_name) + "|1|600|" + shown_at(2, "10:00:00"),
        QString::fromLatin1(attribute_name) + "|1|300|" + shown_at(2, "11:00:00"),
        "Bob|1|0|" + shown_at(3, "23:50:00"),
    };
    QTest::newRow("default limit: all of them") << QByteArray("/api/pilots") << all;
    QTest::newRow("limit 1") << QByteArray("/api/pilots?limit=1") << all.first(1);
    QTest::newRow("limit 2") << QByteArray("/api/pilots?limit=2") << all.first(2);
    // A limit above the number of pilots returns those there are, without filler.
    QTest::newRow("limit above the pilots") << QByteArray("/api/pilots?limit=1000") << all;
}

void TestStatsServer::pilot_totals()
{
    QFETCH(QByteArray, target);
    QFETCH(QStringList, expected);
    const HttpAnswer answer = get(target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(pilot_lines(json_of(answer.body).toArray()), expected);
}

// Rows for the period, sort, order, search and paging of the list. Times and flights run from the
// largest down unless told otherwise, while names run upwards.
void TestStatsServer::pilot_list_choices_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("expected"); // "name|flights|seconds" in the order answered

    const QString ivan = u"Иван Кожедуб"_s, script = QString::fromLatin1(script_name),
                  attribute = QString::fromLatin1(attribute_name);
    const auto lines = [](std::initializer_list<QString> list) { return QStringList(list); };
    QTest::newRow("today: closed flights only") << QByteArray("/api/pilots?period=today") << lines({"Alice|1|3600"});
    QTest::newRow("7 days") << QByteArray("/api/pilots?period=7d")
                            << lines({"Alice|2|5400", ivan + "|1|2700", "O'Neil|1|1200", script + "|1|600",
                                      attribute + "|1|300", "Bob|1|0"});
    // Today is the first of the 30 days, so the row 29 days back is the last one inside. Alice
    // keeps her two hours from that day, while the other pilot loses his flight of 30 days ago and
    // shows 1 flight and 2700 seconds instead of 2 and 3600.
    QTest::newRow("30 days: the 29th day back is in, the 30th out")
        << QByteArray("/api/pilots?period=30d")
        << lines({"Alice|3|12600", ivan + "|1|2700", "O'Neil|1|1200", script + "|1|600", attribute + "|1|300",
                  "Bob|1|0"});
    QTest::newRow("all time") << QByteArray("/api/pilots?period=all")
                              << lines({"Alice|3|12600", ivan + "|2|3600", "O'Neil|1|1200", script + "|1|600",
                                        attribute + "|1|300", "Bob|1|0"});
    // Four pilots have one flight each, so the tie-break is visible. Names compare by their bytes:
    // the double quote comes before the less-than sign, and both before the letters.
    QTest::newRow("by flights, ties by name") << QByteArray("/api/pilots?sort=flights")
                                              << lines({"Alice|3|12600", ivan + "|2|3600", attribute + "|1|300",
                                                        script + "|1|600", "Bob|1|0", "O'Neil|1|1200"});
    QTest::newRow("by time, shortest first") << QByteArray("/api/pilots?sort=time&order=asc")
                                             << lines({"Bob|1|0", attribute + "|1|300", script + "|1|600",
                                                       "O'Neil|1|1200", ivan + "|2|3600", "Alice|3|12600"});
    // In the tables' encoding Cyrillic letters have higher byte values than Latin ones, so the
    // Cyrillic name comes last.
    QTest::newRow("by name") << QByteArray("/api/pilots?sort=name")
                             << lines({attribute + "|1|300", script + "|1|600", "Alice|3|12600", "Bob|1|0",
                                       "O'Neil|1|1200", ivan + "|2|3600"});
    QTest::newRow("by name, backwards") << QByteArray("/api/pilots?sort=name&order=desc")
                                        << lines({ivan + "|2|3600", "O'Neil|1|1200", "Bob|1|0", "Alice|3|12600",
                                                  script + "|1|600", attribute + "|1|300"});
    // Two days back the flight at 11:00 comes before the one at 10:00. Three days back Bob's,
    // which starts at 23:50, comes before O'Neil's at noon.
    QTest::newRow("by last seen: the end of the latest flight")
        << QByteArray("/api/pilots?sort=last")
        << lines({"Alice|3|12600", ivan + "|2|3600", attribute + "|1|300", script + "|1|600", "Bob|1|0",
                  "O'Neil|1|1200"});
    QTest::newRow("search, any case") << QByteArray("/api/pilots?search=ALI") << lines({"Alice|3|12600"});
    // The parameter is the first name in small letters and the stored name starts with a capital,
    // so case has to be folded for Cyrillic as well as for ASCII.
    QTest::newRow("search, Cyrillic in another case")
        << QByteArray("/api/pilots?search=%D0%B8%D0%B2%D0%B0%D0%BD") << lines({ivan + "|2|3600"});
    QTest::newRow("search, a quote") << QByteArray("/api/pilots?search=%27") << lines({"O'Neil|1|1200"});
    QTest::newRow("search, markup") << QByteArray("/api/pilots?search=%3Cscript") << lines({script + "|1|600"});
    // The parameter decodes to a lone percent sign. Passed to LIKE as it is, it would match all
    // six pilots; taken as a character, it matches none of them.
    QTest::newRow("search, LIKE wildcards are plain characters") << QByteArray("/api/pilots?search=%25") << lines({});
    QTest::newRow("search, underscore") << QByteArray("/api/pilots?search=_") << lines({});
    // Decodes to ' OR 1=1 --. Joined into the statement it would list everyone; as plain text to
    // look for, it finds nobody.
    QTest::newRow("search, SQL") << QByteArray("/api/pilots?search=%27%20OR%201%3D1%20--%20") << lines({});
    QTest::newRow("search and period") << QByteArray("/api/pilots?search=a&period=today") << lines({"Alice|1|3600"});
    // The offset skips Alice and the limit takes the next two, in the default order by time.
    QTest::newRow("a page") << QByteArray("/api/pilots?limit=2&offset=1") << lines({ivan + "|2|3600", "O'Neil|1|1200"});
    // The six pilots have places 0 to 5, so offset 6 is the first one past the end. It is an empty
    // list with status 200, not an error.
    QTest::newRow("past the end") << QByteArray("/api/pilots?offset=6") << lines({});
}

void TestStatsServer::pilot_list_choices()
{
    QFETCH(QByteArray, target);
    QFETCH(QStringList, expected);
    const HttpAnswer answer = get(target);
    QCOMPARE(answer.status, 200);
    QStringList got;
    for (const QString &line : pilot_lines(json_of(answer.body).toArray()))
        got << line.section('|', 0, -2);
    // Drops the last field, the moment of the latest flight, which pilot_totals checks. The
    // fixture's names contain no bar, so the fields stay where they are.
    QCOMPARE(got, expected);
}

// Names and links are expected in their HTML-escaped form. The links show a rule of the page: a
// choice equal to the default is left out of the address, the others are carried along.
void TestStatsServer::leaderboard_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("names"); // the leaderboard's pilots, in order, as the page shows them
    QTest::addColumn<QStringList>("links"); // what the page's own choices must lead to (a part of the address)

    const QString ivan = u"Иван Кожедуб"_s, script = "&lt;script&gt;alert(1)&lt;/script&gt;",
                  attribute = "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;", oneil = "O&#39;Neil";
    // The list is already sorted by time, so the link that turns it round needs only order=asc.
    // The link for names carries no order, because names run upwards by default.
    QTest::newRow("all time, most time first")
        << QByteArray("/") << QStringList{"Alice", ivan, oneil, script, attribute, "Bob"}
        << QStringList{"href=\"/?period=today#pilots\"", "href=\"/?sort=flights#pilots\"",
                       "href=\"/?order=asc#pilots\"", "href=\"/?sort=name#pilots\"",
                       // each figure named on a phone's card, where the headings are not shown
                       u"<td data-label=\"Вылетов\">3</td><td data-label=\"Налёт\">3 ч 30 мин</td>"
                       "<td data-label=\"Последний раз\">"_s};
    // A form sends only its own fields, so the chosen period has to be a hidden field or a search
    // would lose it.
    QTest::newRow("today") << QByteArray("/?period=today") << QStringList{"Alice"}
                           << QStringList{"href=\"/?period=today&amp;sort=name#pilots\"",
                                          "<input type=\"hidden\" name=\"period\" value=\"today\">"};
    // From names backwards, the link that turns the list round drops the order altogether;
    // changing the period keeps both sort and order.
    QTest::newRow("by name, backwards") << QByteArray("/?sort=name&order=desc")
                                        << QStringList{ivan, oneil, "Bob", "Alice", script, attribute}
                                        << QStringList{"href=\"/?sort=name#pilots\"",
                                                       "href=\"/?period=7d&amp;sort=name&amp;order=desc#pilots\""};
    // The same search appears escaped in two ways: as HTML in the input's value, and
    // percent-encoded in the links.
    QTest::newRow("a search as the form sends it, kept by every choice")
        << QByteArray("/?search=o%27n") << QStringList{oneil}
        << QStringList{"value=\"o&#39;n\"", "href=\"/?period=30d&amp;search=o%27n#pilots\"",
                       "href=\"/?sort=name&amp;search=o%27n#pilots\""};
    // Forms send a space as a plus sign. The page must read it as a space, or the name would not
    // be found, and it writes it as %20 in its own links.
    QTest::newRow("a search with spaces, as a form sends them")
        << QByteArray("/?search=%D0%B8%D0%B2%D0%B0%D0%BD+%D0%BA") << QStringList{ivan}
        << QStringList{"search=%D0%B8%D0%B2%D0%B0%D0%BD%20%D0%BA#pilots"};
    QTest::newRow("markup in the search is shown inert")
        << QByteArray("/?search=%22%3E%3Cimg") << QStringList{attribute} << QStringList{"value=\"&quot;&gt;&lt;img\""};
    QTest::newRow("nobody found") << QByteArray("/?search=zzz") << QStringList{}
                                  << QStringList{u"Никого не найдено."_s};
    // A visitor with an outdated or mistyped address still gets a page with the default list,
    // where the API would answer 400.
    QTest::newRow("a choice the page cannot read: the default list")
        << QByteArray("/?period=week&sort=x") << QStringList{"Alice", ivan, oneil, script, attribute, "Bob"}
        << QStringList{};
}

void TestStatsServer::leaderboard()
{
    QFETCH(QByteArray, target);
    QFETCH(QStringList, names);
    QFETCH(QStringList, links);
    const HttpAnswer answer = get(target);
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    // Only the leaderboard's section is searched. The rows of pilots online start with the same
    // link to a pilot and would be counted as well.
    const qsizetype start = page.indexOf(u"<section id=\"pilots\">"_s);
    QVERIFY(start >= 0);
    const QString section = page.mid(start, page.indexOf(u"</section>"_s, start) - start);
    QStringList shown;
    // The captured text may not contain a less-than sign. That holds because the names are
    // escaped; an unescaped tag in a name would make its row vanish from the list and fail the
    // comparison.
    static const QRegularExpression row(u"<tr><td><a href=\"/pilot/[^\"]*\">([^<]*)</a></td>"_s);
    for (const auto &match : row.globalMatch(section))
        shown << match.captured(1);
    QCOMPARE(shown, names);
    for (const QString &link : links)
        QVERIFY2(section.contains(link), qPrintable(link));
    QVERIFY(section.contains(u"<form id=\"search\" method=\"get\" action=\"/#pilots\">"_s));
    // A policy's default-src does not cover where forms may be sent, so form-action has to be
    // named apart.
    QVERIFY(answer.header("content-security-policy").contains("form-action 'self'"));
}

void TestStatsServer::aircraft_totals_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("expected"); // "aircraft|flights|seconds", longest first

    const QStringList week = {"Yak-9|1|3600",   "La-7|1|2700", "La-5|1|1800", "P-39|1|1200",
                              "<b>x</b>|1|600", "I-16|1|300",  "Bf-109|1|0"};
    // The longer periods are made by patching rows by their position in the week's list, so
    // reordering that list would patch the wrong aircraft. Yak-9 gains the two hours from 29 days
    // back, 3600 + 7200 = 10800, and La-7 for all time gains 15 minutes, 2700 + 900 = 3600.
    QStringList month = week, all = week;
    month[0] = "Yak-9|2|10800";
    all[0] = "Yak-9|2|10800";
    all[1] = "La-7|2|3600";
    QTest::newRow("today, open flight left out")
        << QByteArray("/api/aircraft?period=today") << QStringList{"Yak-9|1|3600"};
    QTest::newRow("7 days") << QByteArray("/api/aircraft?period=7d") << week;
    QTest::newRow("30 days, the 31st day back left out") << QByteArray("/api/aircraft?period=30d") << month;
    QTest::newRow("default: 30 days") << QByteArray("/api/aircraft") << month;
    QTest::newRow("all time") << QByteArray("/api/aircraft?period=all") << all;
}

void TestStatsServer::aircraft_totals()
{
    QFETCH(QByteArray, target);
    QFETCH(QStringList, expected);
    const HttpAnswer answer = get(target);
    QCOMPARE(answer.status, 200);
    QCOMPARE(aircraft_lines(answer.body), expected);
}

// All time is summed a span of history per statement: flights months and years apart, with
// spans of nothing between them, are summed as one list.
void TestStatsServer::all_times_aircraft_span_the_history()
{
    // One flight adds to an aircraft already in the list, the other brings a new one. La-7 becomes
    // 3 flights and 3600 + 600 = 4200 seconds. Po-2 ties with another aircraft at 600 and is
    // placed after it by name.
    for (const int days_ago : {200, 400})
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
                    "VALUES (CURRENT_DATE() - INTERVAL ? DAY, 'Old', ?, '10:00:00', '10:10:00', '00:10:00');",
                    {QByteArray::number(days_ago), days_ago == 200 ? "La-7" : "Po-2"});
    // The row is removed on every way out, also when a failed check returns early; otherwise the
    // tests after this one would count these flights.
    const auto remove = qScopeGuard([this] { db->execute("DELETE FROM history WHERE name = 'Old';"); });
    // A new server has read nothing yet, so its answer includes the rows just added, where the
    // shared one may still hold earlier figures.
    StatsServer page(shared_db_settings(), live);
    QVERIFY_THROWS_NO_EXCEPTION(page.start(QHostAddress::LocalHost, 0));
    const HttpAnswer answer = HttpClient(page.port()).get("/api/aircraft?period=all");
    QCOMPARE(answer.status, 200);
    QCOMPARE(aircraft_lines(answer.body), (QStringList{"Yak-9|2|10800", "La-7|3|4200", "La-5|1|1800", "P-39|1|1200",
                                                       "<b>x</b>|1|600", "Po-2|1|600", "I-16|1|300", "Bf-109|1|0"}));
}

void TestStatsServer::days_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("count");
    QTest::addColumn<DayFigures>("busy"); // days not listed: "0|0"

    // Sums of the fixture by day: yesterday has Alice's 1800 and the Cyrillic pilot's 2700
    // seconds, 2 flights and 4500 together. Three days back Bob's flight counts but adds no time,
    // leaving 1200.
    const DayFigures month = {{0, "1|3600"}, {1, "2|4500"}, {2, "2|900"}, {3, "2|1200"}, {29, "1|7200"}};
    DayFigures longer = month;
    longer.insert(30, "1|900");
    QTest::newRow("default: 30 days, the 31st day back left out") << QByteArray("/api/days") << 30 << month;
    QTest::newRow("31 days") << QByteArray("/api/days?days=31") << 31 << longer;
    QTest::newRow("today alone, open flight left out")
        << QByteArray("/api/days?days=1") << 1 << DayFigures{{0, "1|3600"}};
    QTest::newRow("a year") << QByteArray("/api/days?days=366") << 366 << longer;
}

void TestStatsServer::days()
{
    QFETCH(QByteArray, target);
    QFETCH(int, count);
    QFETCH(DayFigures, busy);

    const HttpAnswer answer = get(target);
    QCOMPARE(answer.status, 200);
    const QJsonArray list = json_of(answer.body).toArray();
    QCOMPARE(list.size(), count);
    for (int i = 0; i < count; ++i) {
        // With 30 days asked for, entry 0 is 29 days ago and entry 29 is today.
        const int days_ago = count - 1 - i; // oldest first
        const QJsonValue entry = list[i];
        QCOMPARE(entry["date"].toString(), day(days_ago));
        // A day without flights must be in the list with zeros. Leaving it out would shift the
        // later entries and break the chart's time axis.
        QCOMPARE(QStringLiteral("%1|%2").arg(entry["flights"].toInteger()).arg(entry["seconds"].toInteger()),
                 busy.value(days_ago, "0|0"));
    }
}

// Periods and the days series start at the page's midnight, not the database server's: one
// flight just before or after it, on a page whose zone is far from the database's, and on a
// database server whose own zone is neither UTC nor the page's. The series is read a month at
// a time: a midnight where two of its statements meet counts the same.
void TestStatsServer::days_are_the_pages_data()
{
    QTest::addColumn<int>("zone_s");
    QTest::addColumn<QByteArray>("db_zone"); // the database server's time_zone; empty: as it runs
    QTest::addColumn<int>("days_back");      // the midnight's day, back from the page's today
    QTest::addColumn<int>("minutes");        // the flight's start from that midnight
    QTest::newRow("UTC+10, a minute before midnight") << 10 * 3600 << QByteArray() << 0 << -1;
    QTest::newRow("UTC+10, at midnight") << 10 * 3600 << QByteArray() << 0 << 0;
    QTest::newRow("UTC+10, a minute after midnight") << 10 * 3600 << QByteArray() << 0 << 1;
    // A zone west of UTC and off the full hour, -19800 seconds: rounding to hours or dropping the
    // sign would put the flight on the wrong day.
    QTest::newRow("UTC-05:30, a minute before midnight") << -(5 * 3600 + 1800) << QByteArray() << 0 << -1;
    QTest::newRow("UTC-05:30, a minute after midnight") << -(5 * 3600 + 1800) << QByteArray() << 0 << 1;
    QTest::newRow("page UTC+3, database UTC+05:00, before") << 3 * 3600 << QByteArray("+05:00") << 0 << -1;
    QTest::newRow("page UTC+3, database UTC+05:00, after") << 3 * 3600 << QByteArray("+05:00") << 0 << 1;
    QTest::newRow("page UTC+3, database UTC-08:00, before") << 3 * 3600 << QByteArray("-08:00") << 0 << -1;
    QTest::newRow("page UTC+3, database UTC-08:00, after") << 3 * 3600 << QByteArray("-08:00") << 0 << 1;
    QTest::newRow("where two statements meet, before") << 3 * 3600 << QByteArray("-08:00") << 24 << -1;
    QTest::newRow("where two statements meet, after") << 3 * 3600 << QByteArray("-08:00") << 24 << 1;
}

void TestStatsServer::days_are_the_pages()
{
    QFETCH(int, zone_s);
    QFETCH(QByteArray, db_zone);
    QFETCH(int, days_back);
    QFETCH(int, minutes);
    // The setting is kept to be put back later, because it is global and outlasts this test on the
    // shared database server.
    const QByteArray zone_before = db->select("SELECT @@GLOBAL.time_zone;").at(0).at(0).value_or("SYSTEM");
    if (!db_zone.isEmpty())
        db->execute("SET GLOBAL time_zone = ?;", {db_zone}); // for the page's new connections
    const auto zone_back = qScopeGuard([&] { db->execute("SET GLOBAL time_zone = ?;", {zone_before}); });
    // A new global zone applies only to sessions opened afterwards, so NOW() on the test's own
    // connection would still use the old one. The offset is therefore worked out from the global
    // value: +05:00 gives 18000 seconds, or 18000000 milliseconds.
    const qint64 offset_ms =
        db_zone.isEmpty()
            ? db_offset_ms
            : 1000 * db->select("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), CONVERT_TZ(UTC_TIMESTAMP(), '+00:00', "
                                "@@GLOBAL.time_zone));")
                         .at(0)
                         .at(0)
                         ->toLongLong();
    const PageClock clock{QTimeZone(zone_s)};
    const QDate page_today = clock.today();
    const QDate midnight_day = page_today.addDays(-days_back);
    // Midnight itself belongs to the day it begins.
    const bool on_that_day = minutes >= 0;
    // From the page's wall clock to UTC and on to the database's clock. With the page at UTC+3,
    // the database at UTC+5 and one minute after midnight: 00:01 becomes 21:01 of the day before,
    // then 02:01 of the same day again.
    const QDateTime stored =
        QDateTime(midnight_day, QTime(0, 0), Qt::UTC).addSecs(60 * minutes - zone_s).addMSecs(offset_ms);
    // Longer than any day of the fixture holds: the day it counts on is plain to see.
    db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
                "VALUES (?, 'Midnight', 'Po-2', ?, '23:59:59', '07:00:00');",
                {stored.date().toString(Qt::ISODate).toLatin1(), stored.time().toString("HH:mm:ss").toLatin1()});
    // Locals are destroyed in reverse, so the client and the server go first, then the row, and
    // the global zone is restored last.
    const auto remove = qScopeGuard([this] { db->execute("DELETE FROM history WHERE name = 'Midnight';"); });
    StatsServer page(shared_db_settings(), live);
    page.set_page_options({QByteArray(), clock});
    QVERIFY_THROWS_NO_EXCEPTION(page.start(QHostAddress::LocalHost, 0));
    HttpClient client(page.port());

    const auto has = [&client](const QByteArray &target, const QString &what) {
        return QString::fromUtf8(client.get(target).body).contains(what);
    };
    // Only a flight at today's midnight can tell the period today from yesterday; for a midnight
    // 24 days back the days series alone is checked.
    if (days_back == 0) {
        QCOMPARE(has("/api/pilots?period=today", "Midnight"), on_that_day);
        QCOMPARE(has("/api/aircraft?period=today", "Po-2"), on_that_day);
        // A minute to either side of today's midnight is inside the last 7 days in both cases.
        QVERIFY(has("/api/pilots?period=7d", "Midnight"));
    }
    const QJsonArray days = json_of(client.get("/api/days?days=30").body).toArray();
    QCOMPARE(days.size(), 30);
    // The list runs from the oldest day to today, so today is entry 29 and 24 days back is entry
    // 5. The entry before it exists in both cases.
    const qsizetype at = days.size() - 1 - days_back; // the midnight's day
    QCOMPARE(days[at]["date"].toString(), midnight_day.toString(Qt::ISODate));
    QCOMPARE(days[at - 1]["date"].toString(), midnight_day.addDays(-1).toString(Qt::ISODate));
    // The added flight lasts 7 hours, 25200 seconds, and the fixture's fullest day has 7200. So
    // the day it was counted on reaches that sum, and the next check makes sure its neighbour does
    // not.
    QCOMPARE(days[on_that_day ? at : at - 1]["seconds"].toInteger() >= 7 * 3600, true);
    QCOMPARE(days[on_that_day ? at - 1 : at]["seconds"].toInteger() < 7 * 3600, true);
}

// A station feeds the page who is online as the feed says it, however far behind the
// database is; a page on its own reads the table.
void TestStatsServer::the_feeds_roster_comes_before_the_table()
{
    // From here the feed's list replaces the online table. Clearing it takes nullopt, not an empty
    // list: an empty list is itself an answer, saying that nobody is online.
    live.set_roster(QList<OnlinePilot>{
        {"Zed", "red", "Yak-3", QDateTime::fromString("2026-12-15T10:00:00Z", Qt::ISODate).toMSecsSinceEpoch()}});
    const QJsonObject status = json_of(get("/api/status").body).toObject();
    live.set_roster(QList<OnlinePilot>{});
    const QJsonObject nobody = json_of(get("/api/status").body).toObject();
    const QByteArray page = get("/").body;
    // Set back before any check, because a failed check returns at once and would leave the later
    // tests with the feed's roster. The answers needed were fetched above.
    live.set_roster(std::nullopt);

    QCOMPARE(status["pilots"].toArray().size(), 1);
    const QJsonObject zed = status["pilots"].toArray().at(0).toObject();
    QCOMPARE(zed["name"].toString(), QString("Zed"));
    // The moment was given as 10:00 UTC and is shown in the page's zone, three hours later on the
    // clock.
    QCOMPARE(zed["since"].toString(), QString("2026-12-15T13:00:00+03:00"));
    QCOMPARE(status["sides"]["red"].toInt(), 1);
    QCOMPARE(nobody["pilots"].toArray().size(), 0);
    // Alice is still in the online table, so her row would appear if an empty feed list made the
    // page fall back to it.
    QVERIFY(!page.contains("Alice</a></td><td class=\"red\">"));
}

// Checks the JSON of the live status against the fixture, then takes the mission away and puts it
// back at the end. Alice alone has a since, because only she has an open flight in the history.
void TestStatsServer::status()
{
    const HttpAnswer answer = get("/api/status");
    QCOMPARE(answer.status, 200);
    const QJsonObject status = json_of(answer.body).toObject();
    QCOMPARE(status["online"].toBool(), true);
    QCOMPARE(status["mission"].toString(), u"Крым <b>"_s);
    QCOMPARE(status["players"].toInt(), 4);
    QCOMPARE(status["database"].toBool(), true);
    QStringList pilots;
    for (const QJsonValue &p : status["pilots"].toArray())
        pilots << QStringList{p["name"].toString(), p["coalition"].toString(), p["aircraft"].toString(),
                              p["since"].isNull() ? "null" : p["since"].toString()}
                      .join('|');
    // Ordered by the name's bytes, as the table's binary collation sorts them.
    QCOMPARE(pilots, (QStringList{QString::fromLatin1(attribute_name) + "|blue\"x|I-16|null",
                                  QString::fromLatin1(script_name) + "|red|<b>x</b>|null",
                                  "Alice|red|Yak-9|" + shown_at(0, "12:00:00"), u"Иван Кожедуб|blue|La-7|null"_s}));
    // Sides by coalition: one the program never writes counts as neither side.
    const QJsonObject sides = status["sides"].toObject();
    // With 4 players, 2 of them red and 1 blue, one remains outside both sides.
    QCOMPARE(QStringLiteral("%1|%2|%3")
                 .arg(sides["red"].toInt())
                 .arg(sides["blue"].toInt())
                 .arg(sides["spectators"].toInt()),
             QString("2|1|1"));
    QVERIFY(status["database_since"].isNull());
    QCOMPARE(status["zone"].toString(), QString("UTC+03:00"));
    for (const char *key : {"now", "online_since"}) {
        const QString moment = status[QLatin1String(key)].toString();
        QVERIFY2(moment.endsWith("+03:00") && QDateTime::fromString(moment, Qt::ISODate).isValid(), key);
    }

    // No mission is null, whether the feed said "None" or nothing, and the page shows a dash.
    live.set_players(0);
    // The two forms in which a feed may report no mission. Both must become null in the JSON, with
    // the server offline as well as online.
    for (const QByteArray &none : {QByteArray("None"), QByteArray()}) {
        live.set_online(false);
        live.set_mission(none);
        const QJsonObject offline = json_of(get("/api/status").body).toObject();
        QCOMPARE(offline["online"].toBool(), false);
        QVERIFY(offline["mission"].isNull());
        QCOMPARE(offline["players"].toInt(), 0);
        QVERIFY(offline["online_since"].isNull());
        live.set_online(true);
        QVERIFY(json_of(get("/api/status").body).toObject()["mission"].isNull());
        QVERIFY(QString::fromUtf8(get("/").body).contains(u"<dd id=\"mission\">—</dd>"_s));
    }
    // Later tests expect this mission and player count, so the shared status is restored. The loop
    // has already left it online.
    live.set_mission(to_cp1251(u"Крым <b>"_s));
    live.set_players(4);
}

// Looks in the Russian page for each part it must have, with the fixture's figures as the server
// writes them before any script runs, and then compares the policy with the inline blocks.
void TestStatsServer::page_shows_every_part()
{
    const HttpAnswer answer = get("/");
    QCOMPARE(answer.status, 200);
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.contains(u"<span id=\"state\" class=\"on\">в сети</span>"_s));
    QVERIFY(page.contains(u"<dd id=\"mission\">Крым &lt;b&gt;</dd>"_s));
    QVERIFY(page.contains(u"<dd id=\"players\">4</dd>"_s));
    // The page shows a short form cut out of this string, day and month, a dot between them, then
    // hours and minutes. The full moment stays in data-since.
    const QString since = shown_at(0, "12:00:00");
    QVERIFY(page.contains(
        u"<tr><td><a href=\"/pilot/Alice\">Alice</a></td><td class=\"red\">красные</td><td>Yak-9</td><td>"_s +
        since.mid(8, 2) + '.' + since.mid(5, 2) + ' ' + since.mid(11, 5) + "</td><td data-since=\"" + since + "\">"));
    const QString title = u"&lt;b&gt;Наш&lt;/b&gt; &amp; &quot;сервер&quot;"_s;
    QVERIFY(page.contains("<title>" + title + "</title>"));
    QVERIFY(page.contains("<h1>" + title + "</h1>"));
    QVERIFY(page.contains(u"<p class=\"meta\">Время: UTC+03:00 · обновлено <span id=\"updated\">"_s));
    QVERIFY(page.contains(u"<b id=\"side-red\">2</b>"_s));
    QVERIFY(page.contains(u"<dd id=\"uptime\" data-since=\""_s));
    QVERIFY(page.contains(u"<p id=\"db-banner\" class=\"banner\" hidden></p>"_s));
    QVERIFY(
        page.contains(u"<td><a href=\"/pilot/%D0%98%D0%B2%D0%B0%D0%BD%20%D0%9A%D0%BE%D0%B6%D0%B5%D0%B4%D1%83%D0%B1\">"
                      "Иван Кожедуб</a></td><td class=\"blue\">синие</td>"_s));
    // A coalition the program never writes gets no class of its own.
    QVERIFY(page.contains(u"<td>blue&quot;x</td>"_s));
    QVERIFY(page.contains(u"<svg id=\"top-chart\""_s));
    // One bar for each of the 6 pilots, Bob with no time included, and one for each of the 30
    // days, so the days without flights have theirs too.
    QCOMPARE(page.count(u"<rect class=\"bar\""_s), 6 + 30);
    QVERIFY(page.contains(u"<svg id=\"days-chart\""_s));
    QVERIFY(page.contains(u"<title>Alice: 3 ч 30 мин, 3 вылета</title>"_s));
    QVERIFY(page.contains(u"<section id=\"recent\">"_s));
    QVERIFY(page.contains(u"<td><a href=\"/pilot/O%27Neil\">O&#39;Neil</a></td><td>P-39</td>"_s));
    QVERIFY(page.contains(u"<tr><td>Yak-9</td><td>2 вылета</td><td>3 ч 00 мин</td></tr>"_s));
    QVERIFY(page.contains(u"<tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>1 вылет</td><td>0 ч 10 мин</td></tr>"_s));

    // The inline script and style are the ones the policy allows, and nothing else may load.
    const QByteArray policy = answer.header("content-security-policy");
    // The hash is computed from the bytes just received, so the check fails if the script in the
    // page and the one the policy names ever part.
    QVERIFY2(policy.contains("script-src " + script_hash(answer.body, "<script>", "</script>") + ';'),
             policy.constData());
    QVERIFY2(policy.contains("style-src " + script_hash(answer.body, "<style>", "</style>") + ';'), policy.constData());
    QVERIFY(policy.contains("connect-src 'self'"));
    // Words such as unsafe-inline would let any inline script run and make the hashes pointless.
    QVERIFY(!policy.contains("unsafe"));
}

// Searches the whole page for the raw form of each hostile name and then counts the escaped forms,
// so a name that was simply dropped fails too.
void TestStatsServer::markup_is_inert_in_the_page()
{
    const QByteArray page = get("/").body;
    QCOMPARE(page.count("<script"), 1); // the page's own
    QCOMPARE(page.count("</script>"), 1);
    QVERIFY(!page.contains("<img"));
    // The page has bold elements of its own, but with attributes. A bare tag could only come from
    // the title, the mission or an aircraft name.
    QVERIFY(!page.contains("<b>"));
    QVERIFY(!page.contains("onerror=alert(1)>"));
    QVERIFY(!page.contains("O'Neil"));
    // In table cells and the chart's tooltips whole; in its labels, which cannot wrap, cut.
    QVERIFY(page.count("&lt;script&gt;alert(1)&lt;/script&gt;") >= 3);
    QVERIFY(page.count("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;") >= 3);
    // The label is cut to 17 characters and an ellipsis before it is escaped. Cutting afterwards
    // could split an entity in the middle and show broken text.
    QVERIFY(page.contains(u">&lt;script&gt;alert(1)&lt;…</text>"_s.toUtf8()));
    QVERIFY(page.contains(u">&quot;&gt;&lt;img src=x oner…</text>"_s.toUtf8()));
    QVERIFY(page.count("&lt;b&gt;x&lt;/b&gt;") >= 2);
    QVERIFY(page.count("O&#39;Neil") >= 3);
}

// A server that has never reached its database: the live status must still be served, while
// figures are reported as missing.
void TestStatsServer::database_down()
{
    PrivateServer gone;
    QVERIFY2(gone.ok(), qPrintable(gone.error()));
    // The settings are taken while the database runs and used after it has stopped, so they point
    // to a place where nothing answers.
    const DbSettings settings = gone.settings();
    gone.stop();
    StatsServer lost(settings, live);
    QVERIFY_THROWS_NO_EXCEPTION(lost.start(QHostAddress::LocalHost, 0));
    HttpClient client(lost.port());

    // The status comes from memory, so it is 200 with an empty roster and says that the database
    // is away.
    const HttpAnswer status = client.get("/api/status");
    QCOMPARE(status.status, 200);
    const QJsonObject live_part = json_of(status.body).toObject();
    QCOMPARE(live_part["database"].toBool(), false);
    QCOMPARE(live_part["online"].toBool(), true);
    QCOMPARE(live_part["players"].toInt(), 4);
    QCOMPARE(live_part["pilots"].toArray().size(), 0);

    // Nothing was ever read, so there are no older figures to fall back on, and the lists answer
    // 503.
    for (const char *target : {"/api/pilots", "/api/days"}) {
        const HttpAnswer answer = client.get(target);
        QCOMPARE(answer.status, 503);
        QCOMPARE(json_of(answer.body)["error"].toString(), u"база данных недоступна"_s);
    }
    QVERIFY(live_part["database_since"].toString().endsWith("+03:00"));
    const HttpAnswer page = client.get("/");
    QCOMPARE(page.status, 200);
    const QString text = QString::fromUtf8(page.body);
    QVERIFY(text.contains(u"Нет связи с базой данных: статистика полётов недоступна."_s));
    QVERIFY(text.contains(u"<p id=\"db-banner\" class=\"banner\">База данных недоступна с "_s));
    // Figures never read are said to be missing, not shown as nothing.
    QVERIFY(text.contains(u"Нет данных: база данных ещё ни разу не ответила."_s));
    QVERIFY(!text.contains(u"Нет завершённых вылетов"_s));
    QVERIFY(!text.contains(u"за 0 дней"_s));
}

// Follows one server through a running, a stopped and a restarted database. Unlike in
// database_down the figures have been read once, so they stay available during the outage.
void TestStatsServer::database_stops_while_the_page_is_open()
{
    PrivateServer base;
    QVERIFY2(base.ok(), qPrintable(base.error()));
    {
        // The writer lives in a block of its own, so its connection is closed before the database
        // is stopped.
        Connection writer(base.settings());
        writer.execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
                       "VALUES (CURRENT_DATE(), 'Zoe', 'Yak-3', '08:00:00', '09:00:00', '01:00:00');");
        writer.execute("INSERT INTO online VALUES ('Zoe', 'blue', 'Yak-3');");
        writer.execute(pilot_totals::recount_all_sql);
    }
    StatsServer open(base.settings(), live);
    QVERIFY_THROWS_NO_EXCEPTION(open.start(QHostAddress::LocalHost, 0));
    HttpClient client(open.port());
    // Asked on a connection of its own each time: the waits below outlast one connection's
    // allowance of requests.
    const auto status = [&open] { return json_of(HttpClient(open.port()).get("/api/status").body).toObject(); };
    QCOMPARE(status()["database"].toBool(), true);
    // This read is needed for what follows: the figures fetched now are the ones that must still
    // be shown once the database has gone.
    QVERIFY(QString::fromUtf8(client.get("/").body).contains(u"<title>Zoe: 1 ч 00 мин, 1 вылет</title>"_s));

    base.stop();
    // The server may notice the loss some time after it happens, so the status is asked again for
    // up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!status()["database"].toBool(), 20000);
    const QJsonObject away = status();
    QVERIFY(QDateTime::fromString(away["database_since"].toString(), Qt::ISODate).isValid());
    // The last roster and totals stay, shown as old: never zeros presented as data.
    QCOMPARE(away["pilots"].toArray().size(), 1);
    QCOMPARE(away["sides"]["blue"].toInt(), 1);
    // Status 200 with the old list, where a server that had never read it answers 503.
    const HttpAnswer pilots = client.get("/api/pilots");
    QCOMPARE(pilots.status, 200);
    QCOMPARE(json_of(pilots.body).toArray().size(), 1);
    const QString page = QString::fromUtf8(client.get("/").body);
    QVERIFY(page.contains(u"<p id=\"db-banner\" class=\"banner\">База данных недоступна с "_s));
    QVERIFY(page.contains(u"<title>Zoe: 1 ч 00 мин, 1 вылет</title>"_s));
    QVERIFY(page.contains(u"Вылеты по дням за 30 дней"_s));
    QVERIFY(!page.contains(u"Нет завершённых вылетов"_s));
    // The table's roster may be old and says so; the feed's is whole whatever the database does.
    QVERIFY(page.contains(u"<p id=\"live-note\" class=\"note\">"_s));
    // With a roster from the feed the note about old data does not apply, so it is in the page but
    // hidden.
    live.set_roster(QList<OnlinePilot>{});
    QVERIFY(
        QString::fromUtf8(client.get("/").body).contains(u"<p id=\"live-note\" class=\"note\" data-feed hidden>"_s));
    live.set_roster(std::nullopt);

    QVERIFY2(base.start(), qPrintable(base.error()));
    // The server must find the database again by itself, without a restart, and then take the
    // banner away.
    QTRY_VERIFY_WITH_TIMEOUT(status()["database"].toBool(), 20000);
    QVERIFY(status()["database_since"].isNull());
    QVERIFY(QString::fromUtf8(client.get("/").body).contains(u"<p id=\"db-banner\" class=\"banner\" hidden></p>"_s));
}

// A database that accepts and never answers: a pilot never read is waited for only a while,
// and meanwhile the other visitors are answered from what is kept; the read goes on, and its
// answer is kept.
void TestStatsServer::a_frozen_database_holds_no_answer()
{
    PrivateServer base;
    QVERIFY2(base.ok(), qPrintable(base.error()));
    {
        Connection writer(base.settings());
        writer.execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) "
                       "VALUES (CURRENT_DATE(), 'Zoe', 'Yak-3', '08:00:00', '09:00:00', '01:00:00');");
        writer.execute(pilot_totals::recount_all_sql);
    }
    DbSettings settings = base.settings();
    settings.read_timeout_s = 30; // longer than a client waits: an answer held by the read never comes
    StatsServer open(settings, live);
    QVERIFY_THROWS_NO_EXCEPTION(open.start(QHostAddress::LocalHost, 0));
    // A negative value means that the first reads are not finished. Pausing the database before
    // that would leave nothing kept to answer from.
    QTRY_VERIFY_WITH_TIMEOUT(open.warm_up_ms() >= 0, 20000);
    HttpClient client(open.port());
    // Reads this pilot while the database still answers, so that the same request can be served
    // during the pause.
    QCOMPARE(client.get("/pilot/Zoe").status, 200);

    base.pause();
    // Also wakes the database when a check fails and returns early, so that it is not left frozen.
    const auto resume = qScopeGuard([&base] { base.resume(); });
    HttpClient waiting(open.port());
    QElapsedTimer asked;
    asked.start();
    // Sent without waiting for the answer, so that other requests can be made while this one is
    // held.
    waiting.send("GET /api/pilot?name=Nobody HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QCOMPARE(client.get("/pilot/Zoe").status, 200);
    QCOMPARE(client.get("/api/pilots").status, 200);
    QVERIFY(QString::fromUtf8(client.get("/").body).contains(u"<title>Zoe: 1 ч 00 мин, 1 вылет</title>"_s));
    // The three answers above came before the held request could have run out of time, which shows
    // that they did not queue behind it.
    QVERIFY(asked.elapsed() < KeptReads::first_wait_ms);
    // The wait for a pilot never read ends with 503 while the database is still paused.
    QCOMPARE(waiting.read_answer().status, 503);
    base.resume();
    // The final answer is 404, not 503: the read has finished, and it is now known that there is
    // no such pilot. It is polled because the read needs a moment after the pause.
    QTRY_COMPARE_WITH_TIMEOUT(HttpClient(open.port()).get("/api/pilot?name=Nobody").status, 404, 20000);
}

// A statement of the page that outlasts its limit is ended by the database server itself, before
// the page's connection would stop waiting: nothing is left running there, and the connection
// goes on.
void TestStatsServer::a_read_past_the_limit_is_ended_by_the_server()
{
    Connection page(query_cells::page_connection(shared_db_settings()));
    QElapsedTimer took;
    took.start();
    try {
        // The statement would run for 10 minutes, so it can only end early by being cut off.
        page.select(query_cells::bounded("SELECT SLEEP(600);"));
        QFAIL("the statement was not cut off");
    } catch (const DbError &error) {
        QCOMPARE(error.code(), 1969u); // the server's own: max_statement_time exceeded
    }
    // The time taken must be less than the connection's own read timeout. Had that run out first,
    // the client would have given up while the statement was still running on the server.
    QVERIFY(took.elapsed() < qint64(page.settings().read_timeout_s) * 1000);
    // This query contains the text it looks for, so its own connection is left out of the count.
    QCOMPARE(table_rows(*db, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                             "'%SLEEP(600)%' AND ID <> CONNECTION_ID()"),
             QList<QByteArray>{"0"});
    // A connection given up by the client could not run this; one whose statement the server ended
    // can.
    QCOMPARE(page.select("SELECT 1;").size(), size_t(1));
}

void TestStatsServer::hostile_connections_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");  // the answer expected; 0: none
    QTest::addColumn<bool>("closed"); // whether the server then closes the connection

    // As long as the whole limit by itself, so with any request line before it the request is too
    // large.
    const QByteArray filler(GuardedSocket::max_request_bytes, 'a');
    QTest::newRow("headers past the limit") << "GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + filler + "\r\n\r\n"
                                            << 0 << true;
    // The declared length is far more than is sent. The server must act on the bytes received and
    // not wait for the rest.
    QTest::newRow("body past the limit") << "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n" + filler +
                                                filler
                                         << 0 << true;
    static const char tls[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n";
    // The bytes include a zero, so the length is given explicitly; a constructor that stops at the
    // first zero would cut them short. The 1 taken off is the literal's own terminator.
    QTest::newRow("not HTTP") << QByteArray(tls, sizeof tls - 1) << 0 << true;
    // A well-formed request with an unknown method is answered and the connection kept, unlike
    // input that cannot be read as a request.
    QTest::newRow("method of no standard") << QByteArray("G@T / HTTP/1.1\r\n\r\n") << 405 << false;
    QTest::newRow("client asks to close")
        << QByteArray("GET /api/status HTTP/1.1\r\nConnection: close\r\n\r\n") << 200 << true;
}

void TestStatsServer::hostile_connections()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closed);
    HttpClient client(server->port());
    QVERIFY(client.is_connected());
    client.send(request);
    // A status of 0 stands for a connection that ended without an answer.
    QCOMPARE(client.read_answer().status, status);
    if (closed)
        QVERIFY(client.wait_closed());
    else
        QCOMPARE(client.get("/api/status").status, 200);
    // The server goes on for everyone else.
    QCOMPARE(get("/api/status").status, 200);
}

void TestStatsServer::connection_limits_data()
{
    QTest::addColumn<QByteArray>("requests"); // sent at once, without reading between them
    QTest::addColumn<QList<int>>("statuses"); // the answers expected, in order
    QTest::addColumn<bool>("closed");         // whether the server then ends the connection

    // Builds a request as text, and within this function hides the member of the same name, which
    // would send one.
    const auto get = [](const QByteArray &host, const QByteArray &version = "1.1") {
        return "GET /api/status HTTP/" + version + "\r\nHost: " + host + "\r\n\r\n";
    };
    QTest::newRow("pipelined, answered in order")
        << get("localhost") + get("127.0.0.1") + get("localhost") << QList<int>{200, 200, 200} << false;
    QTest::newRow("HTTP/1.0 ends after its answer") << get("localhost", "1.0") << QList<int>{200} << true;
    // Keep-alive is not offered to HTTP/1.0 clients even when they ask for it.
    QTest::newRow("HTTP/1.0 asking to keep alive still ends")
        << QByteArray("GET /api/status HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << QList<int>{200} << true;
    QByteArray many;
    // Exactly as many requests as one connection may make. The last one is still answered, and
    // only then is the connection closed.
    for (int i = 0; i < GuardedSocket::max_requests; ++i)
        many += get("localhost");
    QTest::newRow("keep-alive ends after its last request")
        << many << QList<int>(GuardedSocket::max_requests, 200) << true;

    // Host values: this page's names are answered, any other name gets 421 and nothing else.
    const QList<std::pair<const char *, int>> hosts = {
        {"localhost", 200},
        {"LocalHost:8080", 200},
        {"127.0.0.1", 200},
        {"127.0.0.1:80", 200},
        {"[::1]:8080", 200},
        {"192.0.2.7", 200}, // an IP literal: no other site's page can send it as its own
        {"stats.example.org", 200},
        {"Stats.Example.Org.:443", 200},
        {"evil.example", 421},
        {"localhost.evil.example", 421},
        {"127.0.0.1.evil.example", 421},
        {"stats.example.org.evil.example", 421},
        {"[::1", 421},
        {"[::1]x", 421},
        {":80", 421},
    };
    // Each host is followed by a request for localhost, which must be served: a refused name does
    // not cost the connection. Case, port and a final dot do not matter in a name, but the whole
    // name must match, so a listed name with another domain after it is refused.
    for (const auto &[host, status] : hosts)
        QTest::addRow("Host: %s", host) << get(host) + get("localhost") << QList<int>{status, 200} << false;
}

void TestStatsServer::connection_limits()
{
    QFETCH(QByteArray, requests);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, closed);
    HttpClient client(server->port());
    // Sent in one go, so the server holds several requests at once and must answer them in the
    // order they came.
    client.send(requests);
    for (const int status : statuses)
        QCOMPARE(client.read_answer().status, status);
    if (closed)
        QVERIFY(client.wait_closed());
    else
        QCOMPARE(client.get("/api/status").status, 200);
}

// With no [web] host listed, the page is still only localhost's and its IP literals': a
// rebinding name is refused all the same.
void TestStatsServer::hosts_of_a_page_without_names_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");
    QTest::newRow("localhost") << QByteArray("localhost:8080") << 200;
    QTest::newRow("an IP literal") << QByteArray("127.0.0.1") << 200;
    QTest::newRow("a name of some site") << QByteArray("evil.example") << 421;
    QTest::newRow("another page's name") << QByteArray("stats.example.org") << 421;
}

void TestStatsServer::hosts_of_a_page_without_names()
{
    QFETCH(QByteArray, host);
    StatsServer page(shared_db_settings(), live);
    QVERIFY_THROWS_NO_EXCEPTION(page.start(QHostAddress::LocalHost, 0));
    HttpClient client(page.port());
    client.send("GET /api/status HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    // Compares with the row's status column directly, without fetching it into a variable first.
    QTEST(client.read_answer().status, "status");
}

void TestStatsServer::pipelining_flood_is_cut()
{
    // Requests for the page, sent without reading any answer: the server must neither answer
    // them all into memory nor keep the connection.
    const QByteArray request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Sent as 400 writes of 10 requests each.
    const int sent = 4000;
    QTcpSocket flood;
    // With a read buffer of one byte the client hardly takes anything from the system's buffers.
    // They fill up, and the answers pile up on the server's side.
    flood.setReadBufferSize(1);
    flood.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(flood.waitForConnected(5000));
    // In small writes, as a steady client would send them: each arrives well within the limit
    // of one request's size.
    for (int i = 0; i < sent / 10 && flood.state() == QAbstractSocket::ConnectedState; ++i) {
        flood.write(request.repeated(10));
        flood.waitForBytesWritten(5000);
    }
    // Now read: what was answered arrives, then the end of the connection.
    flood.setReadBufferSize(0);
    int answered = 0;
    QByteArray tail;
    QVERIFY(QTest::qWaitFor(
        [&] {
            flood.waitForReadyRead(100);
            // An answer's first line may be split between two reads, so the end of the previous
            // bytes is put in front of the new ones.
            const QByteArray bytes = tail + flood.readAll();
            answered += int(bytes.count("HTTP/1.1 200 OK\r\n"));
            // The status line is 17 bytes long. Keeping 16 is enough to complete one cut anywhere
            // and too few to hold a whole one, so none is counted twice.
            tail = bytes.right(16);
            answered -= int(tail.count("HTTP/1.1 200 OK\r\n"));
            return flood.state() != QAbstractSocket::ConnectedState;
        },
        30000));
    // Fewer answers than requests: the server stopped instead of working through the whole flood.
    QVERIFY2(answered < sent, qPrintable(QString::number(answered)));
    QCOMPARE(get("/api/status").status, 200);
}

void TestStatsServer::answers_wait_while_unsent_bytes_pile_up()
{
    // A listener of our own on this thread, and a client that reads nothing until told: each
    // answer is 64 KiB, so a few fill the bound and the rest must wait, not pile up.
    GuardedListener listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.setReadBufferSize(1);
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    // The listener runs on this thread, so it can accept only while the event loop turns, as it
    // does inside this macro.
    QTRY_VERIFY(listener.hasPendingConnections());
    // The pointer becomes null when the socket is deleted, which is how the end of the test sees
    // that the client was dropped.
    QPointer<GuardedSocket> socket = qobject_cast<GuardedSocket *>(listener.nextPendingConnection());
    QVERIFY(socket);
    const QByteArray answer(64 * 1024, 'x');
    // A write may start as long as the unsent bytes are within the bound, so the last one can go
    // past it. If the bound were 4 answers, 5 would be written: four fill it and the fifth still
    // starts.
    const int written_at_once = int(GuardedSocket::max_unsent_bytes / answer.size()) + 1;
    int written = 0;
    // Hands the socket callbacks that it may run at once or later. They refer to the answer and
    // the counter in this function, so both have to stay alive until the last one has run.
    const auto ask = [&](int times) {
        for (int i = 0; i < times; ++i)
            socket->when_writable([&] {
                socket->write(answer);
                ++written;
                return true;
            });
    };
    // As many as can be written plus as many as may wait, so the queue is exactly full and the
    // client is not yet dropped. No event loop turns in between, so the count below is exact.
    ask(written_at_once + GuardedSocket::max_waiting);
    QCOMPARE(written, written_at_once);
    // Read by the client, the waiting answers go out in order, all of them.
    client.setReadBufferSize(0);
    qint64 received = 0;
    // The expression is evaluated again and again; each time it adds only the bytes that arrived
    // since the last, and once everything is in it stays true.
    QTRY_VERIFY_WITH_TIMEOUT(
        (received += client.readAll().size()) == (written_at_once + GuardedSocket::max_waiting) * answer.size(), 20000);
    // A client that asks for more than may wait while it does not read is closed.
    client.setReadBufferSize(1);
    written = 0;
    // One more than fits. That one must close the connection rather than lengthen the queue.
    ask(written_at_once + GuardedSocket::max_waiting + 1);
    QVERIFY(written <= written_at_once);
    QTRY_VERIFY(socket.isNull());
}

void TestStatsServer::accepting_resumes_after_running_out_of_descriptors()
{
    GuardedListener listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    // The system completes the connection from the listening queue before the program accepts it,
    // so the client is connected while the listener has done nothing.
    QVERIFY(client.waitForConnected(5000)); // by the kernel: nothing is accepted yet
    // Every descriptor of this process taken: the listener's accept fails.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers the limit where it is very high, so that using up every descriptor takes at most
    // about 4096 steps. Only the soft limit changes, which a process may raise again up to the
    // hard one.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Copies standard input until the system refuses another descriptor.
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    // Counted in a plain connection: QSignalSpy's wait trips UBSan's vptr check inside Qt.
    int refused = 0;
    connect(&listener, &QTcpServer::acceptError, this, [&refused] { ++refused; });
    // The result is kept and checked only after the descriptors and the limit are restored. A
    // check that returned here would leave the process unable to open anything in the tests that
    // follow.
    const bool failed = QTest::qWaitFor([&] { return refused > 0; }, 5000);
    for (const int fd : taken)
        ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(failed);
    // Descriptors free again, the listener accepts once it has rested.
    QTRY_VERIFY(listener.hasPendingConnections());
}

void TestStatsServer::connections_are_capped_data()
{
    QTest::addColumn<int>("addresses");        // distinct addresses holding max_per_address each
    QTest::addColumn<bool>("newcomer_served"); // whether one more address is still served

    QTest::newRow("per address") << 1 << true;
    // Enough full addresses to use up the overall limit, so even an address with no connection of
    // its own finds no place.
    QTest::newRow("overall") << GuardedListener::max_connections / GuardedListener::max_per_address << false;
}

void TestStatsServer::connections_are_capped()
{
    QFETCH(int, addresses);
    QFETCH(bool, newcomer_served);
    // Each index gives another loopback address, starting one after the usual one, so the clients
    // look like different visitors to the server.
    const auto from = [](int i) { return QHostAddress(QHostAddress(QHostAddress::LocalHost).toIPv4Address() + 1 + i); };
    // A server of its own, so that no connection of another test is still being closed.
    StatsServer fresh(shared_db_settings(), live);
    QVERIFY_THROWS_NO_EXCEPTION(fresh.start(QHostAddress::LocalHost, 0));
    // Keeps the clients alive, since a destroyed one would close its connection and free the place
    // the test wants taken.
    std::vector<std::unique_ptr<HttpClient>> held;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < GuardedListener::max_per_address; ++i) {
            held.push_back(std::make_unique<HttpClient>(fresh.port(), QHostAddress::LocalHost, from(a)));
            // The answer proves that this connection was accepted and counted before the next one
            // is opened.
            QCOMPARE(held.back()->get("/api/status").status, 200);
        }
    // One more from an address that already holds its full share. It is closed without being
    // served, in both rows.
    HttpClient same(fresh.port(), QHostAddress::LocalHost, from(addresses - 1));
    QVERIFY(same.wait_closed());
    // An address with no connection so far: served when only the limit per address is reached,
    // turned away when the overall one is.
    HttpClient newcomer(fresh.port(), QHostAddress::LocalHost, from(addresses));
    if (newcomer_served)
        QCOMPARE(newcomer.get("/api/status").status, 200);
    else
        QVERIFY(newcomer.wait_closed());
    // Once the server has seen a held connection close, its place is free again.
    held.pop_back();
    // The server learns of the close only after a while, so new attempts are made from the same
    // address until one is answered.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return HttpClient(fresh.port(), QHostAddress::LocalHost, from(addresses - 1)).get("/api/status").status ==
                   200;
        },
        20000));
}

// The test needs an event loop for sockets and timers but no display, so it runs without the GUI
// part of Qt.
QTEST_GUILESS_MAIN(TestStatsServer)
#include "test_stats_server.moc"
