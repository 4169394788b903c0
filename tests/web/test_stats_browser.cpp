// The statistics page in a real browser: headless Chromium loads it from the server with the
// page's own policy in force, runs its script, and the DOM it leaves must hold the status, the
// roster written by the script, both charts, no sign of a script error and, in each language,
// no word of the other's; at a desktop's and a phone's width no element may reach past the
// viewport (a column behind a sideways scroll), in either language.
// Skipped when no Chromium is installed (scripts/test installs it).
#include "db/pilot_totals.h"
#include "tests/support/http_client.h"
#include "tests/support/page_words.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/page/page_locale.h"
#include "web/stats_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser"})
        if (const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name)); !path.isEmpty())
            return path;
    return {};
}

// Lists every element of the framed page that reaches past its viewport, in a <pre> of its own.
const char measure_script[] = R"(<script>
window.addEventListener('load', function () {
  var doc = document.getElementById('page').contentDocument;
  var w = doc.documentElement.clientWidth, wide = [];
  doc.querySelectorAll('body *').forEach(function (e) {
    var r = e.getBoundingClientRect();
    if (r.width > 0 && (r.right > w + 1 || r.left < -1))
      wide.push(e.tagName + (e.id ? '#' + e.id : '') + '[' + Math.round(r.left) + ',' + Math.round(r.right) + ']');
  });
  var out = document.createElement('pre');
  out.id = 'measured';
  out.textContent = 'viewport ' + w + '; wider: ' + wide.join(' ');
  document.body.appendChild(out);
});
</script>)";

} // namespace

class TestStatsBrowser : public QObject {
    Q_OBJECT

    QString browser;
    QTemporaryDir profile;
    std::unique_ptr<Connection> db;
    LiveStatus live;
    std::unique_ptr<StatsServer> server;

    // Runs the browser on the page (or on url); returns its standard output.
    QByteArray run_browser(const QStringList &action, QString url = {})
    {
        if (url.isEmpty())
            url = QStringLiteral("http://127.0.0.1:%1/").arg(server->port());
        QProcess process;
        process.setProgram(browser);
        process.setArguments(QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                         "--disable-extensions", "--user-data-dir=" + profile.path(),
                                         "--virtual-time-budget=8000"} +
                             action + QStringList{url});
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        return process.readAllStandardOutput();
    }

    // The page as served, in a frame of the given size (a browser window has a least width wider
    // than a phone), with a script of the test's own after it; opened from a file, the page's
    // policy (an HTTP header) does not forbid that script. Returns the file's URL.
    QString framed_page(int width, int height, const char *script, const QByteArray &target = "/")
    {
        const HttpAnswer answer = HttpClient(server->port()).get(target);
        const QByteArray page = QStringLiteral("<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"page\" "
                                               "width=\"%1\" height=\"%2\" style=\"border:0\" srcdoc=\"")
                                    .arg(width)
                                    .arg(height)
                                    .toUtf8() +
                                QString::fromUtf8(answer.body).toHtmlEscaped().toUtf8() + "\"></iframe>" + script +
                                "</body></html>";
        const QString file = profile.filePath(QStringLiteral("page-%1.html").arg(width));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size())
            qFatal("cannot write %s", qPrintable(file));
        return QUrl::fromLocalFile(file).toString();
    }

private slots:
    void initTestCase()
    {
        browser = chromium();
        if (browser.isEmpty())
            QSKIP("no chromium installed");
        db = emptied_shared_db();
        const QByteArray pilots[][3] = {{to_cp1251(u"Иван Кожедуб"_s), "red", "La-7"},
                                        {"<script>alert(1)</script>", "blue", "<b>x</b>"},
                                        {"\"><img src=x onerror=alert(1)>", "red", "I-16"}};
        for (const auto &pilot : pilots) {
            db->execute("INSERT INTO online VALUES (?, ?, ?);", {pilot[0], pilot[1], pilot[2]});
            db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                        "(CURRENT_DATE() - INTERVAL 1 DAY, ?, ?, '10:00:00', '11:30:00', '01:30:00');",
                        {pilot[0], pilot[2]});
        }
        // The longest name a pilot can have, with no place to break it: in the chart and the list.
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                    "(CURRENT_DATE() - INTERVAL 2 DAY, ?, 'Bf-109G-6', '10:00:00', '10:30:00', '00:30:00');",
                    {QByteArray(32, 'W')});
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                    "(CURRENT_DATE(), ?, 'La-7', CURRENT_TIME(), '00:00:00', '00:00:00');",
                    {to_cp1251(u"Иван Кожедуб"_s)});
        db->execute(pilot_totals::recount_all_sql); // as the mirror keeps them
        // Two mission runs, one named with markup, control bytes and the column's whole width
        // and no place to break it; flights on both sides and one whose side was never kept;
        // a week of pilots online, busier in the evening.
        db->execute("INSERT INTO mission_runs VALUES (7, ?, NOW() - INTERVAL 3 HOUR, NOW() - INTERVAL 1 HOUR, 12, 3, "
                    "3, 9000), (8, 'Kuban.mis', NOW() - INTERVAL 1 HOUR, NULL, 4, 0, 0, 0);",
                    {"<b>\x01" + QByteArray(250, 'M')});
        for (const auto &[name, side] :
             {std::pair{to_cp1251(u"Иван Кожедуб"_s), "1"}, std::pair{QByteArray(32, 'W'), "2"},
              std::pair{QByteArray("<script>alert(1)</script>"), ""}})
            db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum, side, run_id) "
                        "VALUES (DATE(NOW() - INTERVAL 150 MINUTE), ?, 'Bf-109G-6', TIME(NOW() - INTERVAL 150 MINUTE), "
                        "TIME(NOW() - INTERVAL 100 MINUTE), '00:50:00', NULLIF(?, ''), 7);",
                        {name, QByteArray(side)});
        QByteArray pulse = "INSERT IGNORE INTO pulse VALUES ";
        for (int minutes = 7 * 24 * 60; minutes > 0; minutes -= 10) {
            const int hour = (minutes / 60) % 24, count = hour < 6 ? 1 : hour < 16 ? 4 + hour % 3 : 12 - hour % 4;
            pulse += "(DATE_FORMAT(NOW() - INTERVAL " + QByteArray::number(minutes) +
                     " MINUTE, '%Y-%m-%d %H:%i:00'), " + QByteArray::number(count + 1) + ", " +
                     QByteArray::number(count) + "),";
        }
        pulse.chop(1);
        db->execute(pulse.toStdString() + ";");
        db->execute(pilot_totals::recount_all_sql);
        live.set_online(true);
        live.set_mission(to_cp1251(u"Крым: штурм"_s));
        live.set_players(3);
        server = std::make_unique<StatsServer>(shared_db_settings(), live);
        QVERIFY_THROWS_NO_EXCEPTION(server->start(QHostAddress::LocalHost, 0));
    }

    void cleanupTestCase()
    {
        server.reset();
        if (db)
            reset_tables(*db);
    }

    void page_runs_in_a_browser_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Russian") << int(Language::Russian);
        QTest::newRow("English") << int(Language::English);
    }
    void page_runs_in_a_browser()
    {
        QFETCH(int, language);
        const PageLocale locale{Language(language)};
        const QString dom = QString::fromUtf8(run_browser(
            {"--dump-dom"}, QStringLiteral("http://127.0.0.1:%1/?lang=%2").arg(server->port()).arg(locale.code())));
        QVERIFY2(dom.contains("<body data-live=\"ok\">"), qPrintable(dom.left(2000)));
        QVERIFY2(!dom.contains("data-error="), qPrintable(dom.left(2000)));
        QVERIFY(dom.contains("<html lang=\"" + locale.code() + "\">"));
        QVERIFY(dom.contains(u"<span id=\"state\" class=\"on\">"_s + locale.text(PageText::StateOn) + "</span>"));
        QVERIFY(dom.contains(u"<dd id=\"mission\">Крым: штурм</dd>"_s));
        QVERIFY(dom.contains(u"<dd id=\"players\">3</dd>"_s));
        // The roster as the script wrote it from /api/status: three rows, names as text.
        const qsizetype roster = dom.indexOf("<tbody id=\"roster\">");
        QVERIFY(roster > 0);
        const QString rows = dom.mid(roster, dom.indexOf("</tbody>", roster) - roster);
        QCOMPARE(rows.count("<tr>"), 3);
        // Each name a link to the pilot's page, its address from encodeURIComponent.
        QVERIFY(rows.contains(
            u"<td><a href=\"/pilot/%D0%98%D0%B2%D0%B0%D0%BD%20%D0%9A%D0%BE%D0%B6%D0%B5%D0%B4%D1%83%D0%B1\">"
            "Иван Кожедуб</a></td><td class=\"red\">"_s +
            locale.side("red") + "</td><td>La-7</td>"));
        QVERIFY(rows.contains(u"<td><a href=\"/pilot/%3Cscript%3Ealert(1)%3C%2Fscript%3E\">"
                              "&lt;script&gt;alert(1)&lt;/script&gt;</a></td><td class=\"blue\">"_s +
                              locale.side("blue") + "</td><td>&lt;b&gt;x&lt;/b&gt;</td><td>—</td>"));
        QVERIFY(rows.contains(u"<td><a href=\"/pilot/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E\">"
                              "\"&gt;&lt;img src=x onerror=alert(1)&gt;</a></td>"_s));
        QVERIFY(dom.contains("<svg id=\"top-chart\""));
        QVERIFY(dom.contains("<svg id=\"days-chart\""));
        for (const char *chart : {"pulse-24h", "pulse-7d", "pulse-30d", "day-peaks", "busy-hours"})
            QVERIFY2(dom.contains(QStringLiteral("<svg id=\"%1\"").arg(QLatin1String(chart))), chart);
        QCOMPARE(dom.count("<script"), 1);
        QVERIFY(!dom.contains("<img"));
        // What the script wrote is in the page's language too.
        QCOMPARE(foreign_words(dom, locale.language()).join(' '), QString());
    }

    void nothing_is_wider_than_the_viewport_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("target");
        const QByteArray pilot = "/pilot/%D0%98%D0%B2%D0%B0%D0%BD%20%D0%9A%D0%BE%D0%B6%D0%B5%D0%B4%D1%83%D0%B1";
        for (const char *lang : {"ru", "en"}) {
            const QByteArray with = QByteArray("?lang=") + lang;
            QTest::addRow("summary, desktop, 1280 px, %s", lang) << 1280 << "/" + with;
            QTest::addRow("summary, phone, 390 px, %s", lang) << 390 << "/" + with;
            QTest::addRow("a pilot, desktop, 1280 px, %s", lang) << 1280 << pilot + with;
            QTest::addRow("a pilot, phone, 390 px, %s", lang) << 390 << pilot + with;
            QTest::addRow("missions, desktop, 1280 px, %s", lang) << 1280 << "/missions" + with;
            QTest::addRow("missions, phone, 390 px, %s", lang) << 390 << "/missions" + with;
            QTest::addRow("a mission, desktop, 1280 px, %s", lang) << 1280 << "/mission/7" + with;
            QTest::addRow("a mission, phone, 390 px, %s", lang) << 390 << "/mission/7" + with;
        }
    }
    void nothing_is_wider_than_the_viewport()
    {
        QFETCH(int, width);
        QFETCH(QByteArray, target);
        const QString file = framed_page(width, 1400, measure_script, target);
        const QString dom =
            QString::fromUtf8(run_browser({"--window-size=1400,1500", "--hide-scrollbars", "--dump-dom"}, file));
        const QString open = "<pre id=\"measured\">";
        const qsizetype at = dom.indexOf(open);
        QVERIFY2(at > 0, qPrintable(dom.right(1000)));
        const QString measured = dom.mid(at + open.size(), dom.indexOf("</pre>", at) - at - open.size());
        QCOMPARE(measured, QStringLiteral("viewport %1; wider: ").arg(width));
    }

    // Not a check: a picture of the page for a person to look at, when asked for.
    void screenshot()
    {
        const QString path = qEnvironmentVariable("SKYVEX_WEB_SCREENSHOT");
        if (path.isEmpty())
            QSKIP("SKYVEX_WEB_SCREENSHOT not set");
        const QStringList size = qEnvironmentVariable("SKYVEX_WEB_SCREENSHOT_SIZE", "1000,1400").split(',');
        QCOMPARE(size.size(), 2);
        const QByteArray target = qEnvironmentVariable("SKYVEX_WEB_SCREENSHOT_TARGET", "/").toUtf8();
        run_browser({"--screenshot=" + path, "--window-size=" + size.join(','), "--hide-scrollbars"},
                    framed_page(size[0].toInt(), size[1].toInt(), "", target));
        QVERIFY(QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestStatsBrowser)
#include "test_stats_browser.moc"
