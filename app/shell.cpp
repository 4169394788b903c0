/*
 * Creates both windows and passes on the main window's request to quit; once shutdown() has
 * destroyed them, further calls, including the destructor's, return at once.
 */
#include "app/shell.h"

#include "about/about_window.h"
#include "app/main_window.h"

Shell::Shell(StartupEnvironment env)
{
    form1_ = std::make_unique<TForm1>(std::move(env));
    form2_ = std::make_unique<TForm2>();
    connect(form1_.get(), &TForm1::quit_requested, this, &Shell::quit_requested);
}

Shell::~Shell()
{
    shutdown();
}

void Shell::show()
{
    form1_->show();
}

void Shell::shutdown()
{
    if (!form1_)
        return;
    form2_.reset();
    form1_->hide();
    form1_->windowclose();
    form1_.reset();
}
