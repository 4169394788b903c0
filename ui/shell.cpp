/*
 * Owns the two windows, swaps them on their signals and ends the event loop when asked to leave.
 * Leaving only makes exec() return; the windows are put away by shutdown(), called directly or by
 * the destructor.
 */
#include "ui/shell.h"

#include "station/quit_signals.h"
#include "ui/about_window.h"
#include "ui/main_window.h"

#include <QCoreApplication>

namespace qvt {

Shell::Shell(StartupEnvironment env, Dialogs *dialogs)
{
    form1_ = std::make_unique<TForm1>(std::move(env), dialogs);
    form2_ = std::make_unique<TForm2>();
    connect(form1_.get(), &TForm1::quit_requested, this, &Shell::quit_requested);
    connect(form1_.get(), &TForm1::about_requested, this, &Shell::show_about);
    connect(form2_.get(), &TForm2::main_requested, this, &Shell::show_main);
}

Shell::~Shell() { shutdown(); }

Station &Shell::station() const { return form1_->station_; }

void Shell::show() { form1_->show(); }

void Shell::show_about()
{
    form1_->hide();
    form2_->show();
}

void Shell::show_main()
{
    form1_->show();
    form2_->hide();
}

void Shell::leave_event_loop_on(const QuitSignals &quit_signals)
{
    const auto leave = [] { QCoreApplication::exit(0); };
    connect(&quit_signals, &QuitSignals::quit_requested, this, [this, leave](int signal_number) {
        // The windows may already be gone after shutdown(). Unattended mode is set before the loop
        // ends, so that errors raised during the shutdown sequence open no box.
        if (form1_) {
            form1_->set_unattended_exit();
            form1_->station_.stopping(QuitSignals::cause(signal_number));
        }
        leave();
    });
    connect(this, &Shell::quit_requested, this, leave);
}

void Shell::shutdown()
{
    // A null form1_ marks a finished shutdown, which makes the destructor's call harmless after an
    // explicit one.
    if (!form1_)
        return;
    form2_.reset();
    form1_->hide();
    form1_->shut_down();
    form1_.reset();
}

} // namespace qvt
