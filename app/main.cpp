#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/quit_signals.h"
#include "app/shell.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MessageBoxDialogs dialogs(application_title(QCoreApplication::applicationFilePath()));
    QuitSignals quit_signals;
    QObject::connect(&quit_signals, &QuitSignals::quit_requested, &app, &QCoreApplication::quit);

    Shell shell(default_environment(&dialogs));
    QObject::connect(&shell, &Shell::quit_requested, &app, &QCoreApplication::quit);
    shell.show();
    app.exec();
    shell.shutdown();
    return 0;
}
