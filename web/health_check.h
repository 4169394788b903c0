#pragma once
// /healthz for a load balancer or a service monitor: 200 while the feed's port is open and the
// database answers, or is being waited for with room left to hold what arrives meanwhile; 503
// with the reasons otherwise. Read from the metrics alone: it never touches the database.
#include "metrics/metrics.h"
#include "web/http_reply.h"

namespace qvt {

HttpReply health_reply(const Metrics &metrics);

} // namespace qvt
