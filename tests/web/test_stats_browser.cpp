// The statistics page in a real browser: headless Chromium loads it from the server with the
// page's own policy in force, runs its script, and the DOM it leaves must hold the status, the
// roster written by the script, both charts, and no sign of a script error. Skipped when no
// Chromium is installed (scripts/test installs it).
#include "db/pilot_totals.h"
#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "text/cp1251.h"
#include "web/stats_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser"})
        if (const QString path = QStandardPaths::findExecutable(name); !path.isEmpty())
            return path;
    return {};
}

} // namespace

class TestStatsBrowser : public QObject {
    Q_OBJECT

    QString browser;
    QTemporaryDir profile;
    std::unique_ptr<Connection> db;
    LiveStatus live;
    std::unique_ptr<StatsServer> server;

    // Runs the browser on the page; returns its standard output.
    QByteArray run_browser(const QStringList &action)
    {
        QProcess process;
        process.setProgram(browser);
        process.setArguments(QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                         "--disable-extensions", "--user-data-dir=" + profile.path(),
                                         "--virtual-time-budget=8000"} +
                             action + QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server->port())});
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        return process.readAllStandardOutput();
    }

private slots:
    void initTestCase()
    {
        browser = chromium();
        if (browser.isEmpty())
            QSKIP("no chromium installed");
        db = emptied_shared_db();
        const QByteArray pilots[][3] = {{ru("Иван Кожедуб"), "red", "La-7"},
                                        {"<script>alert(1)</script>", "blue", "<b>x</b>"},
                                        {"\"><img src=x onerror=alert(1)>", "red", "I-16"}};
        for (const auto &pilot : pilots) {
            db->execute("INSERT INTO online VALUES (?, ?, ?);", {pilot[0], pilot[1], pilot[2]});
            db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                        "(CURRENT_DATE() - INTERVAL 1 DAY, ?, ?, '10:00:00', '11:30:00', '01:30:00');",
                        {pilot[0], pilot[2]});
        }
        db->execute("INSERT INTO history (`date`, name, aircraft, time_in, time_out, time_sum) VALUES "
                    "(CURRENT_DATE(), ?, 'La-7', CURRENT_TIME(), '00:00:00', '00:00:00');",
                    {ru("Иван Кожедуб")});
        db->execute(pilot_totals::recount_all_sql); // as the mirror keeps them
        live.set_online(true);
        live.set_mission(ru("Крым: штурм"));
        live.set_players(3);
        server = std::make_unique<StatsServer>(shared_db_settings(), live);
        QVERIFY(server->start(QHostAddress::LocalHost, 0));
    }

    void cleanupTestCase()
    {
        server.reset();
        if (db)
            reset_tables(*db);
    }

    void page_runs_in_a_browser()
    {
        const QString dom = QString::fromUtf8(run_browser({"--dump-dom"}));
        QVERIFY2(dom.contains("<body data-live=\"ok\">"), qPrintable(dom.left(2000)));
        QVERIFY2(!dom.contains("data-error="), qPrintable(dom.left(2000)));
        QVERIFY(dom.contains(u("<span id=\"state\" class=\"on\">Online</span>")));
        QVERIFY(dom.contains(u("<dd id=\"mission\">Крым: штурм</dd>")));
        QVERIFY(dom.contains(u("<dd id=\"players\">3</dd>")));
        // The roster as the script wrote it from /api/status: three rows, names as text.
        const qsizetype roster = dom.indexOf("<tbody id=\"roster\">");
        QVERIFY(roster > 0);
        const QString rows = dom.mid(roster, dom.indexOf("</tbody>", roster) - roster);
        QCOMPARE(rows.count("<tr>"), 3);
        // Each name a link to the pilot's page, its address from encodeURIComponent.
        QVERIFY(rows.contains(
            u("<td><a href=\"/pilot/%D0%98%D0%B2%D0%B0%D0%BD%20%D0%9A%D0%BE%D0%B6%D0%B5%D0%B4%D1%83%D0%B1\">"
              "Иван Кожедуб</a></td><td class=\"red\">red</td><td>La-7</td>")));
        QVERIFY(rows.contains(u("<td><a href=\"/pilot/%3Cscript%3Ealert(1)%3C%2Fscript%3E\">"
                                "&lt;script&gt;alert(1)&lt;/script&gt;</a></td><td class=\"blue\">blue</td>"
                                "<td>&lt;b&gt;x&lt;/b&gt;</td><td>—</td>")));
        QVERIFY(rows.contains(u("<td><a href=\"/pilot/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E\">"
                                "\"&gt;&lt;img src=x onerror=alert(1)&gt;</a></td>")));
        QVERIFY(dom.contains("<svg id=\"top-chart\""));
        QVERIFY(dom.contains("<svg id=\"days-chart\""));
        QCOMPARE(dom.count("<script"), 1);
        QVERIFY(!dom.contains("<img"));
    }

    // Not a check: a picture of the page for a person to look at, when asked for.
    void screenshot()
    {
        const QString path = qEnvironmentVariable("SKYVEX_WEB_SCREENSHOT");
        if (path.isEmpty())
            QSKIP("SKYVEX_WEB_SCREENSHOT not set");
        run_browser({"--screenshot=" + path,
                     "--window-size=" + qEnvironmentVariable("SKYVEX_WEB_SCREENSHOT_SIZE", "1000,1400"),
                     "--hide-scrollbars"});
        QVERIFY(QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestStatsBrowser)
#include "test_stats_browser.moc"
