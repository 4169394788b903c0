#pragma once
// What a window test needs: a folder for main.ini, the password key and the log file, boxes
// that answer as told, a clock set by the test, and the shared test database.
#include "station/startup_environment.h"
#include "tests/support/test_common.h"
#include "ui/dialogs.h"

#include <QHostAddress>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>
#include <QWidget>
#include <functional>
#include <memory>

// Boxes that answer as told. With while_open set, a box runs a real nested event loop, as a
// modal box does, and while_open runs inside it: whatever the test does there happens while the
// box waits for a person. The box closes when while_open returns, or when the program leaves.
class FakeDialogs : public qvt::Dialogs {
public:
    bool confirm_exit() override
    {
        ++exit_questions;
        run_modal();
        return answer_exit;
    }
    void report_error(const QString &message) override
    {
        errors << message;
        run_modal();
    }

    bool answer_exit = false;
    int exit_questions = 0;
    QStringList errors;
    std::function<void()> while_open;
    int open_boxes = 0; // boxes open now
    int most_open = 0;  // most boxes ever open at once

private:
    void run_modal();
};

class QTcpSocket;
namespace qvt {
class TForm1;
} // namespace qvt

// A game server connected to the window's listener (to: the address it connects to).
std::unique_ptr<QTcpSocket> connect_game(qvt::TForm1 &form, const QHostAddress &to = QHostAddress::LocalHost);
// Sends one text as its own write.
void send_text(QTcpSocket &game, const QByteArray &text);
// The text of one of the window's labels.
QString label_text(const qvt::TForm1 &form, const char *name);
// The window's log lines from `from` on, with their stamps, as shown.
QStringList log_lines(qvt::TForm1 &form, qsizetype from = 0);
// What QVT_last.log must hold for the window's log as it is now.
QByteArray saved_log_of(qvt::TForm1 &form);
// The text a control shows: a label's or button's text, a group box's title, an edit's text.
QString text_of(const QWidget *widget);
// A window's control by its name; a missing one ends the test run, since every later check
// would be about nothing.
template <class W> W *control(const QWidget &window, const char *name)
{
    W *widget = window.findChild<W *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}
// What is wrong with a window's layout, one line each; empty when nothing is. A label, button or
// check box whose room for its text is smaller than the text in the control's own font (a label
// that wraps its words needs only the height of the wrapped text), a control reaching out of its
// parent, and two visible controls of one parent that overlap. Qt's own parts of a control
// (named "qt_...", such as a scroll area's viewport) are the control's business and left out.
QStringList layout_faults(const QWidget &window);

struct WindowFixture {
    WindowFixture();
    // main.ini with the test database's host and a listener port the system picks (0).
    void write_ini(const QByteArray &content);
    void write_default_ini(const QByteArray &extra = {});
    qvt::StartupEnvironment env();
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    FakeDialogs dialogs;
    QTime now{9, 0, 0};
    qvt::DbSettings database;
};
