#pragma once
// qvt --seal-password: how an administrator seals the database password of a service, which
// has no window to type it in; qvt --seal-web-password the same for the statistics page's
// read-only account ([web] password). The password comes from standard input, never from the command
// line, where every user of the machine could read it in the process list. It is never echoed,
// logged or printed, and a failure says what went wrong without it.
//
// Run as root, the key is read or made as the owner of the folder that holds it (the service's
// user in its state folder): the service accepts only a key of its own, while main.ini in /etc
// is root's to write.
#include "station/startup_environment.h"

#include <cstdio>

namespace qvt {

// Which password of main.ini is sealed.
enum class SealedPassword { Database, Web };

// Reads the first line of in_fd (with the terminal's echo off when it is one), seals it with
// env's password key and writes it into env's main.ini, keeping every other line. Returns the
// exit status: 0 when sealed, 1 when nothing was written.
int seal_password(const StartupEnvironment &env, int in_fd, std::FILE *out, std::FILE *err,
                  SealedPassword which = SealedPassword::Database);

} // namespace qvt
