#pragma once
// /healthz for a load balancer or a service monitor: 200 while the feed's port is open and the
// database answers, or is being waited for with room left to hold what arrives meanwhile; 503
// with the reasons otherwise, and at once when the database refuses rather than fails to
// answer (a login refused, tables or keys missing, the page's account unable to read): those
// never heal by waiting, and a monitor that saw "waiting" would never call anyone. Read from the
// metrics and the page's own last read: it never runs a statement itself.
#include "metrics/metrics.h"
#include "web/http/http_reply.h"

namespace qvt {

// page_refusal: why the page's reads are refused (UTF-8), empty when they are not.
HttpReply health_reply(const Metrics &metrics, const QString &page_refusal = {});

} // namespace qvt
