#pragma once
// The program's two windows. One of them is shown at a time: About takes the main window's
// place and OK gives it back. The order in which they go: the About window is destroyed first,
// then the main window is hidden and runs its shutdown sequence while the listener and the
// database connection still exist. Hidden, the main window keeps the feed and the log going.
#include "station/startup_environment.h"

#include <QObject>
#include <memory>

namespace qvt {

class Dialogs;

class QuitSignals;
class Station;
class TForm1;
class TForm2;

class Shell : public QObject {
    Q_OBJECT
public:
    // dialogs: the boxes that ask and report; null: nothing asks, errors are only logged.
    Shell(StartupEnvironment env, Dialogs *dialogs);
    ~Shell() override;

    TForm1 *form1() const { return form1_.get(); }
    TForm2 *form2() const { return form2_.get(); }
    // The station the main window drives, for the statistics page and the notifications to follow.
    Station &station() const;

    void show();
    // Hiding, not closing, takes the main window away: a closed last window would end the program.
    void show_about();
    void show_main();
    void shutdown();

    // Exit (once confirmed), SIGTERM and SIGINT end app.exec() at once, and shutdown() then puts
    // the windows away in order. Not QCoreApplication::quit(): that first asks every window to
    // close, the About window says no, and the program would carry on.
    void leave_event_loop_on(const QuitSignals &quit_signals);

signals:
    void quit_requested();

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
};

} // namespace qvt
