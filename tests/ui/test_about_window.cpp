// The About window on the offscreen platform: its layout and logo, a window that only OK can
// put away, the address label, and the two windows taking turns in the Shell, down to SIGTERM
// and the shutdown while About is the one shown.
#include "station/quit_signals.h"
#include "tests/support/station_probe.h"
#include "tests/support/test_db.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_probe.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/shell.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>

using namespace qvt;
using namespace Qt::StringLiterals;

namespace {

// Serves as the expected label text, tooltip and opened address alike.
const QString address = "http://qvt.example";

// Which window was shown or hidden, in the order it happened.
class ShowHideRecorder : public QObject {
public:
    // Watches the windows from outside through event filters. Only what happens after construction
    // is recorded, so a window shown earlier leaves no entry.
    explicit ShowHideRecorder(std::initializer_list<QWidget *> windows)
    {
        for (QWidget *window : windows)
            window->installEventFilter(this);
    }
    // Returns the events and empties the list in one step, so each comparison sees only what
    // happened since the one before.
    QStringList take() { return std::exchange(events_, {}); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            events_ << "show " + watched->objectName();
        else if (event->type() == QEvent::Hide)
            events_ << "hide " + watched->objectName();
        // False passes the event on to the window; true would swallow it and change the behaviour
        // being watched.
        return false;
    }

private:
    QStringList events_;
};

} // namespace

class TestAboutWindow : public QObject {
    Q_OBJECT

private slots:
    void controls_stand_where_the_layout_puts_them_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixel_size");
        // Uses the control's object name both as the row's title and as its first column, so a
        // failure names the control.
        const auto row = [](const char *name, QRect rect, const QString &text, int pixel_size) {
            QTest::newRow(name) << name << rect << text << pixel_size;
        };
        row("Image1", {24, 8, 121, 129}, "", 11);
        row("Label2", {160, 16, 136, 16}, "Skyvex Server Statistic", 13);
        row("Label3", {160, 40, 133, 16}, "QVT Team", 13);
        row("URL", {160, 64, 128, 16}, address, 13);
        row("Label1", {168, 88, 113, 13}, "(c) 2026 QVT Team", 11);
        row("go_main", {184, 112, 73, 25}, QString::fromUtf8("ОК"), 5);
    }
    void controls_stand_where_the_layout_puts_them()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, pixel_size);
        TForm2 form;
        QWidget *widget = control<QWidget>(form, name.toLatin1().constData());
        // A geometry is relative to the parent, so the expected numbers only mean something if the
        // control sits directly on the form.
        QCOMPARE(widget->parentWidget(), &form);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(text_of(widget), text);
        // pixelSize gives -1 for a font set in points, so this also requires that the size was set
        // in pixels and does not vary with the screen's resolution.
        QCOMPARE(widget->font().pixelSize(), pixel_size);
    }

    // Measured in the face that stands in for MS Sans Serif on this machine.
    void no_text_is_cut_and_no_control_covers_another()
    {
        TForm2 form;
        const QStringList faults = layout_faults(form);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void a_fixed_centred_window_without_title_bar_buttons()
    {
        TForm2 form;
        QCOMPARE(form.windowTitle(), QString("About QVT"));
        QCOMPARE(form.size(), QSize(306, 148));
        // Equal minimum and maximum sizes are what keeps the window from being resized.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        // The available geometry leaves out space taken by panels and taskbars, so the centre may
        // differ from that of the whole screen.
        QCOMPARE(form.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
        const Qt::WindowFlags flags = form.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        // CustomizeWindowHint turns off the default title bar hints, so the title has to be asked
        // for explicitly and the buttons below stay off unless they are named.
        QVERIFY(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint));
        for (Qt::WindowType button :
             {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
              Qt::WindowCloseButtonHint, Qt::WindowContextHelpButtonHint})
            QVERIFY2(!flags.testFlag(button), qPrintable(QString::number(button, 16)));
    }

    void the_window_manager_cannot_close_it()
    {
        TForm2 form;
        form.show();
        // close() returns false when the window ignores the close event.
        QVERIFY(!form.close()); // what Alt+F4 and a close request come to
        QVERIFY(form.isVisible());
    }

    void the_logo_keeps_its_size_and_transparency()
    {
        TForm2 form;
        const QPixmap logo = control<QLabel>(form, "Image1")->pixmap();
        // The picture is 120 by 131 while its label is 121 by 129, so it must not have been scaled
        // to fit the label.
        QCOMPARE(logo.size(), QSize(120, 131));
        QVERIFY(logo.hasAlphaChannel());
        const QImage image = logo.toImage();
        QCOMPARE(image.depth(), 32);
        // The corner has to be fully transparent and a point near the middle fully opaque, which
        // an image that lost its alpha channel would fail.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(60, 55)), 255);
    }

    void the_address_label_looks_like_a_link()
    {
        TForm2 form;
        auto *url = control<QLabel>(form, "URL");
        QCOMPARE(url->toolTip(), address);
        QCOMPARE(url->cursor().shape(), Qt::PointingHandCursor);
        // The colour is looked up under the role the label really paints its text with, not under
        // an assumed one.
        QCOMPARE(url->palette().color(url->foregroundRole()), QColor(Qt::blue));
    }

    void only_a_label_opens_its_address_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("opened");
        QTest::newRow("left click on the address") << "left click" << 1;
        QTest::newRow("right click on the address") << "right click" << 0;
        QTest::newRow("the address label as sender") << "label" << 1;
        QTest::newRow("the OK button as sender") << "button" << 0;
        QTest::newRow("no sender") << "none" << 0;
    }
    void only_a_label_opens_its_address()
    {
        QFETCH(QString, how);
        QFETCH(int, opened);
        TForm2 form;
        QList<QUrl> urls;
        // Replaces the opener with one that collects the addresses and reports success. It is set
        // before any click, so the test does not launch a browser.
        form.set_url_opener([&](const QUrl &url) {
            urls << url;
            return true;
        });
        // Shows that opening the link, or declining to, does not also ask for the main window.
        QSignalSpy back(&form, &TForm2::main_requested);
        form.show();
        auto *url = control<QLabel>(form, "URL");
        if (how == "left click")
            QTest::mouseClick(url, Qt::LeftButton);
        else if (how == "right click")
            QTest::mouseClick(url, Qt::RightButton);
        else if (how == "label")
            form.open_link(url);
        else if (how == "button")
            form.open_link(control<QPushButton>(form, "go_main"));
        else
            form.open_link(nullptr);
        // Makes a list of opened copies of the address: empty for 0, a single entry for 1.
        QCOMPARE(urls, QList<QUrl>(opened, QUrl(address)));
        QVERIFY(form.isVisible());
        QCOMPARE(back.size(), 0);
    }

    void the_windows_take_turns()
    {
        WindowFixture fx;
        fx.write_default_ini();
        Shell shell(fx.env(), &fx.dialogs);
        shell.show();
        // Created after the first show, so the lists below hold only the changes of turn.
        ShowHideRecorder order{shell.form1(), shell.form2()};

        control<QPushButton>(*shell.form1(), "about")->click();
        // The order differs by direction: here the main window hides before About shows, while on
        // the way back it shows before About hides.
        QCOMPARE(order.take(), (QStringList{"hide TForm1", "show TForm2"}));
        QVERIFY(!shell.form1()->isVisible());
        QVERIFY(shell.form2()->isVisible());

        control<QPushButton>(*shell.form2(), "go_main")->click();
        QCOMPARE(order.take(), (QStringList{"show TForm1", "hide TForm2"}));
        QVERIFY(shell.form1()->isVisible());
        QVERIFY(!shell.form2()->isVisible());
    }

    // The program quits when its last window closes; hiding the main window must not count.
    void taking_turns_does_not_end_the_program()
    {
        WindowFixture fx;
        fx.write_default_ini();
        Shell shell(fx.env(), &fx.dialogs);
        shell.show();
        QSignalSpy last_closed(qApp, &QGuiApplication::lastWindowClosed);
        // Runs once the event loop has started, since whether the loop goes on is what is being
        // tested.
        QTimer::singleShot(0, [&] {
            shell.form1()->show_about();
            shell.form2()->back_to_main();
            shell.form1()->show_about();
            // A quit caused by the last window closing would return 0, so 7 can only come from
            // this call.
            QCoreApplication::exit(7);
        });
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(last_closed.size(), 0);
        QVERIFY(shell.form2()->isVisible());
    }

    // As main() does it: SIGTERM ends the event loop, then the Shell shuts down.
    void sigterm_behind_the_about_window_runs_the_whole_shutdown()
    {
        WindowFixture fx;
        Connection probe(shared_db_settings());
        // The database is shared with other tests, so the tables are emptied first; the counts of
        // one row below rely on that.
        reset_tables(probe);
        QFile old(fx.path("QVT_last.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A recognisable old log is put in place, so that it can be told later whether the new one
        // had been written yet.
        old.write("old log\r\n");
        old.close();
        fx.write_default_ini();
        QuitSignals quit_signals;
        Shell shell(fx.env(), &fx.dialogs);
        shell.leave_event_loop_on(quit_signals);
        shell.show();
        shell.form1()->show_about();

        // The feed goes on behind the About window.
        QTcpSocket game;
        // The port comes from the running server, reached through the probe on the main window.
        game.connectToHost(QHostAddress::LocalHost, WindowProbe(*shell.form1()).server().port());
        QVERIFY(game.waitForConnected(5000));
        game.write("x\\Crimea.mis ]");
        QTRY_COMPARE_WITH_TIMEOUT(probe.select("SELECT * FROM cur_mission").size(), size_t(1), 20000);
        game.write("Sokol 1 Yak-9 1"); // one message per write, so the first had to land
        QTRY_COMPARE_WITH_TIMEOUT(probe.select("SELECT name FROM online").size(), size_t(1), 20000);
        QVERIFY(StationProbe(shell.station()).wait_for_database()); // and its count is shown
        QCOMPARE(control<QLabel>(*shell.form1(), "Label6")->text(), QString("Online"));
        QCOMPARE(control<QLabel>(*shell.form1(), "Label10")->text(), QString("1"));

        // Taken before the signal. The saved file is expected to be exactly this text plus the
        // line about the stop.
        const QByteArray log = saved_log_of(*shell.form1());

        // What the shutdown sequence had done when the About window went.
        QPointer<TForm2> about = shell.form2();
        QByteArray log_file_then;
        size_t online_then = 0;
        // Takes a snapshot at the moment the About window is destroyed. That state lies in the
        // middle of shutdown() and could not be seen once the call has returned.
        connect(about, &QObject::destroyed, this, [&] {
            log_file_then = file_bytes(fx.path("QVT_last.log"));
            online_then = probe.select("SELECT name FROM online").size();
        });

        QTimer watchdog; // a refused quit would leave the loop running for ever
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);
        ::raise(SIGTERM);
        // The watchdog would end the loop with 1, so 0 means that the signal did it.
        QCOMPARE(QCoreApplication::exec(), 0);
        // Leaving the loop must not take the windows down; that is left to shutdown().
        QVERIFY(shell.form2()->isVisible());

        shell.shutdown();
        QVERIFY(about.isNull());
        // The old log and the online row were both still there when About went, so the window is
        // destroyed before the log is saved and the tables are cleared.
        QCOMPARE(log_file_then, QByteArray("old log\r\n"));
        QCOMPARE(online_then, size_t(1));
        QVERIFY(!shell.form1());
        // What stopped it is the saved log's last line.
        QCOMPARE(file_bytes(fx.path("QVT_last.log")),
                 log + to_cp1251(u"12:00:00. Остановка программы: сигнал SIGTERM\r\n"_s));
        // The row seen in the snapshot is gone now, so the tables are cleared within shutdown()
        // too.
        QVERIFY(probe.select("SELECT * FROM online").empty());
        QVERIFY(probe.select("SELECT * FROM cur_mission").empty());
    }
};

// These tests create widgets, so they need the main function that sets up a full QApplication.
QTEST_MAIN(TestAboutWindow)
#include "test_about_window.moc"
