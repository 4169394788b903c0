#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/quit_signals.h"
#include "app/shell.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName("skyvex-qvt");
    QApplication::setWindowIcon(QIcon(":/desktop/skyvex-qvt.png"));
    MessageBoxDialogs dialogs(application_title(QCoreApplication::applicationFilePath()));
    QuitSignals quit_signals; // before the windows: a signal during the start-up waits its turn

    Shell shell(default_environment(&dialogs));
    shell.leave_event_loop_on(quit_signals);
    shell.show();
    app.exec();
    shell.shutdown();
    return 0;
}
