#pragma once
// The metrics in Prometheus' text exposition format, version 0.0.4: a HELP and a TYPE line per
// family, then its samples. Built from atomics and the process's own figures only: reading it
// never waits on the database or on another thread.
#include "metrics/metrics.h"
#include "metrics/process_figures.h"

#include <QByteArray>

namespace qvt {

inline constexpr const char *prometheus_content_type = "text/plain; version=0.0.4; charset=utf-8";

QByteArray prometheus_text(const Metrics &metrics, const ProcessFigures &process, const QByteArray &version);

} // namespace qvt
