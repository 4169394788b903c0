#pragma once
// qvt --recount: every pilot's totals summed again from history at once, for an administrator
// who has just changed flights by hand and will not wait for the program's own check (or whose
// database account may not add the triggers that note such changes).
#include "station/startup_environment.h"

#include <cstdio>

namespace qvt {

// Reads main.ini, connects as the program would, sums every pilot again and writes one UTF-8
// line to `out`: how many pilots' rows changed. Returns the exit code: 0 when done, 1 when
// main.ini or the database stood in the way (said on `err`).
int recount_totals(const StartupEnvironment &env, std::FILE *out, std::FILE *err);

} // namespace qvt
