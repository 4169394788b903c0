/*
 * Supports window tests in three ways: it reaches into a running window to connect, send and read
 * back its log, it measures a window's layout, and it supplies the environment a window starts in.
 * The layout check gathers the controls of a window recursively, then tests each against its
 * parent and its own text, and each pair of siblings against one another. The fixture's
 * environment refers back to the fixture for its clock and its folder, so the fixture must outlive
 * whatever uses that environment.
 */
#include "tests/support/window_fixture.h"

#include "tests/support/test_common.h"
#include "tests/support/test_db.h"
#include "tests/support/window_probe.h"
#include "text/cp1251.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTimer>
#include <optional>

using namespace qvt;

std::unique_ptr<QTcpSocket> connect_game(TForm1 &form, const QHostAddress &to)
{
    auto game = std::make_unique<QTcpSocket>();
    game->connectToHost(to, WindowProbe(form).server().port());
    // The wait blocks without needing an event loop here, and a failure ends the whole run, so
    // callers get a connected socket or nothing.
    if (!game->waitForConnected(5000))
        qFatal("cannot connect to the listener");
    return game;
}

void send_text(QTcpSocket &game, const QByteArray &text)
{
    game.write(text);
    // Pushes the bytes out before returning, since a write alone only fills Qt's buffer until the
    // event loop runs.
    game.waitForBytesWritten(5000);
}

QString label_text(const TForm1 &form, const char *name)
{
    return form.findChild<QLabel *>(QString::fromLatin1(name))->text();
}

QStringList log_lines(TForm1 &form, qsizetype from)
{
    const EventLog &event_log = WindowProbe(form).event_log();
    QStringList lines;
    // A start at or past the end gives an empty list, so a test may pass a size it noted earlier
    // and get just what follows.
    for (qsizetype i = from; i < event_log.size(); ++i)
        lines << event_log.line(i);
    return lines;
}

QByteArray saved_log_of(TForm1 &form)
{
    const EventLog &event_log = WindowProbe(form).event_log();
    QByteArray log;
    // Each line is closed with CR LF, the last one included; an empty log gives no bytes at all.
    for (qsizetype i = 0; i < event_log.size(); ++i)
        log += to_cp1251(event_log.line(i)) + "\r\n";
    return log;
}

QString text_of(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return {};
}

namespace {

QString rect_text(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

struct TextRoom {
    QString text;
    QRect room; // where the control draws its text
    bool wraps = false;
};

// A button's or check box's room is what its style leaves beside the frame or the indicator.
TextRoom button_room(const QAbstractButton *button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return TextRoom{button->text(), button->style()->subElementRect(element, &option, button), false};
}

// Gives no value for controls whose text is not measured: other kinds of widget, empty labels, and
// rich text, whose markup plain font metrics would count as characters.
std::optional<TextRoom> text_room(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich || label->text().isEmpty())
            return std::nullopt;
        const int margin = label->margin();
        // contentsRect() does not take off the label's own margin. A frameless label of 100x20
        // with a margin of 2 has 96x16 left for text.
        return TextRoom{label->text(), label->contentsRect().adjusted(margin, margin, -margin, -margin),
                        label->wordWrap()};
    }
    if (const auto *box = qobject_cast<const QCheckBox *>(widget))
        return button_room(box, QStyle::SE_CheckBoxContents);
    if (const auto *button = qobject_cast<const QPushButton *>(widget))
        return button_room(button, QStyle::SE_PushButtonContents);
    return std::nullopt;
}

void collect_controls(const QWidget *parent, QList<const QWidget *> &controls)
{
    for (const QObject *child : parent->children()) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        // Separate windows are placed in screen coordinates, so they cannot be compared with a
        // parent. Skipping happens before the descent, so whatever lies below a skipped widget is
        // left out too.
        if (!widget || widget->isWindow() || widget->objectName().startsWith("qt_"))
            continue;
        controls << widget;
        collect_controls(widget, controls);
    }
}

} // namespace

QStringList layout_faults(const QWidget &window)
{
    QStringList faults;
    QList<const QWidget *> controls;
    collect_controls(&window, controls);
    for (const QWidget *control : std::as_const(controls)) {
        const QString name = control->objectName();
        const QWidget *parent = control->parentWidget();
        // geometry() is in the parent's coordinates, hence the comparison with rect(), which
        // starts at 0,0, and not with the parent's own geometry().
        if (!parent->rect().contains(control->geometry()))
            faults << QStringLiteral("%1 %2 reaches out of %3 %4")
                          .arg(name, rect_text(control->geometry()), parent->objectName(), rect_text(parent->rect()));

        const std::optional<TextRoom> text = text_room(control);
        if (!text || text->text.isEmpty())
            continue;
        const QFontMetrics metrics(control->font());
        // Wrapped text is laid out in the room's width with practically unlimited height, so the
        // result tells the height it takes. Its width can still exceed the room when a single word
        // is too long to break.
        const QSize needed =
            text->wraps
                ? metrics.boundingRect(QRect(0, 0, text->room.width(), QWIDGETSIZE_MAX), Qt::TextWordWrap, text->text)
                      .size()
                : QSize(metrics.horizontalAdvance(text->text), metrics.height());
        if (needed.width() > text->room.width() || needed.height() > text->room.height())
            faults << QStringLiteral("%1: \"%2\" needs %3x%4 in %5 %6px, has %7x%8")
                          .arg(name, text->text)
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(QFontInfo(control->font()).family())
                          .arg(QFontInfo(control->font()).pixelSize())
                          .arg(text->room.width())
                          .arg(text->room.height());
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        // Starting at i + 1 visits each pair once and never pairs a control with itself: three
        // controls give 0-1, 0-2 and 1-2. Only siblings are compared, because their geometries
        // share one coordinate system.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget *a = controls[i];
            const QWidget *b = controls[j];
            // Shown or not yet, a control counts when it shows with its window.
            if (a->parentWidget() != b->parentWidget() || !a->isVisibleTo(&window) || !b->isVisibleTo(&window))
                continue;
            // Controls that merely touch do not intersect: one at x 0 with width 10 and one at x
            // 10 are fine.
            if (a->geometry().intersects(b->geometry()))
                faults << QStringLiteral("%1 %2 overlaps %3 %4")
                              .arg(a->objectName(), rect_text(a->geometry()), b->objectName(),
                                   rect_text(b->geometry()));
        }
    }
    return faults;
}

void FakeDialogs::run_modal()
{
    // Without a task the box is answered at once and is not counted in open_boxes or most_open.
    if (!while_open)
        return;
    ++open_boxes;
    most_open = std::max(most_open, open_boxes);
    QEventLoop modal;
    // The timer cannot fire before exec() below starts the loop, so the task runs while the box
    // counts as open. If it opens a second box, open_boxes reaches 2 and most_open keeps that
    // figure.
    QTimer::singleShot(0, &modal, [this, &modal] {
        // A copy, so that the task may clear or replace while_open without destroying the function
        // that is running. A task that opens another box should do so first, or it runs again
        // inside that box.
        const auto task = while_open;
        task();
        modal.quit();
    });
    modal.exec();
    --open_boxes;
}

WindowFixture::WindowFixture() : database(shared_db_settings()) {}

void WindowFixture::write_ini(const QByteArray &content)
{
    // Replaces the former content entirely; the file is flushed and closed when it goes out of
    // scope, so it can be read once this returns.
    QFile file(path("main.ini"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

void WindowFixture::write_default_ini(const QByteArray &extra)
{
    // The extra text follows the port line directly: its keys belong to [connection] until it
    // opens a section of its own.
    write_ini("[connection]\r\nhost=" + database.host + "\r\nuser=" + database.user +
              "\r\nport=" + QByteArray::number(free_port()) + "\r\n" + extra);
}

StartupEnvironment WindowFixture::env()
{
    StartupEnvironment env;
    env.settings_folder = dir.path();
    env.password_key_path = path("key/password.key");
    // Reads the fixture's time at each call, so a test moves the clock by assigning to now, even
    // after the window has started.
    env.clock = [this] { return now; };
    env.database = database;
    env.log_file = path("QVT_last.log");
    // A database that comes back is found within a fraction of a second, not after the
    // service's back-off of up to half a minute.
    env.worker.first_retry = std::chrono::milliseconds(100);
    env.worker.last_retry = std::chrono::milliseconds(400);
    return env;
}
