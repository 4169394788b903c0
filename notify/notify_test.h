#pragma once
// qvt --notify-test: one test message to each webhook [notify] names (the players' url, and
// admin_url when it is set), sent as the notifier's own tries are (one WebhookExchange, its
// bounds), and what each endpoint answered: its status, or why none came, with its host and
// never its address, which holds the webhook's secret.
#include "station/startup_environment.h"

#include <cstdio>

namespace qvt {

// Prints one UTF-8 line per webhook and a summary to `out`; returns 0 when every endpoint
// answered 2xx, 1 otherwise (notifications off or not readable among it).
int test_notifications(const StartupEnvironment &env, std::FILE *out);

} // namespace qvt
