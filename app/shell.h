#pragma once
// The program's two windows and the order in which they go: the About window is destroyed
// first, then the main window is hidden and runs its shutdown sequence while the listener and
// the database connection still exist.
#include "app/startup_environment.h"

#include <QObject>
#include <memory>

class TForm1;
class TForm2;

class Shell : public QObject {
    Q_OBJECT
public:
    explicit Shell(StartupEnvironment env);
    ~Shell() override;

    TForm1 *form1() const { return form1_.get(); }
    TForm2 *form2() const { return form2_.get(); }

    void show();
    void shutdown();

signals:
    void quit_requested();

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
};
