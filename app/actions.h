#pragma once
// What the command line asks for, once main() has answered --help, --version and its errors:
// the window or --headless (each with the statistics page and the notifications that main.ini
// asks for around its station), --check-config, --recount, --notify-test or --seal-password.
// Each makes the Qt application it needs, and none before main.ini named by --config is known
// to be readable.
#include "station/command_line.h"

namespace qvt {

// The process's exit code.
int run_action(const CommandLine &line, int argc, char *argv[]);

} // namespace qvt
