/*
 * Builds one scrape's text in a single pass: prometheus_text makes an Exposition, writes the build
 * line itself, then passes the buffer through the four section writers and moves the finished
 * bytes out. The feed, database and web writers read the shared Metrics through its getters, while
 * the process writer uses figures its caller has already read. Each family must be announced
 * before its samples, and those samples must stay together, so the order of calls is the order of
 * the text.
 */
#include "metrics/prometheus_text.h"

#include <QtGlobal>

namespace qvt {

namespace {

// Appends to one growing buffer and checks nothing: a repeated family or a sample without its
// header goes out as written.
class Exposition {
public:
    // Only spares regrowth while appending; a longer text still fits.
    Exposition() { out_.reserve(6 * 1024); }
    void family(const char *name, const char *type, const char *help)
    {
        out_.append("# HELP ").append(name).append(' ').append(help);
        out_.append("\n# TYPE ").append(name).append(' ').append(type).append('\n');
    }
    // Labels come ready-made, without braces and with their values already escaped; empty labels
    // leave the braces out. A value of 3.0 prints as 3 and 1.5 as 1.5, with up to 17 digits so
    // that a double reads back unchanged.
    void sample(const char *name, double value, const QByteArray &labels = {})
    {
        out_ += name;
        if (!labels.isEmpty())
            out_.append('{').append(labels).append('}');
        out_ += ' ';
        // Most figures are whole numbers, which print faster and shorter as integers.
        if (value == double(qint64(value)))
            out_ += QByteArray::number(qint64(value));
        else
            out_ += QByteArray::number(value, 'g', 17);
        out_ += '\n';
    }
    // For a family with a single unlabelled sample; a labelled one calls family once and then
    // sample for each label value.
    void one(const char *name, const char *type, const char *help, double value)
    {
        family(name, type, help);
        sample(name, value);
    }
    // Moves the buffer out, so it comes last and only once.
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// Label values are ours (versions, kinds, statuses), but a backslash, quote or line break
// would still break the format.
QByteArray label_value(QByteArray value)
{
    // The backslash goes first: replaced later, it would double the backslashes just added before
    // quotes and line breaks. A value a"b becomes a\"b.
    return value.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
}

// The stored times are milliseconds while the metrics are in seconds; dividing as double keeps the
// fraction, so 1500 gives 1.5.
double seconds(std::int64_t ms) { return double(ms) / 1000.0; }

// Each figure is loaded on its own, so two of them in one text may come from slightly different
// moments.
void feed(Exposition &out, const Metrics &m)
{
    out.one("qvt_game_server_connected", "gauge", "1 while the game server is connected, as the mirror reports it.",
            m.game_online() ? 1 : 0);
    out.one("qvt_game_server_connected_since_timestamp_seconds", "gauge",
            "When the game server connected, in seconds since the epoch; 0 while it is not connected.",
            seconds(m.online_since_ms()));
    out.one("qvt_players_online", "gauge", "Pilots online on the game server.", m.players());
    out.one("qvt_feed_listening", "gauge", "1 while the feed's port is open.", m.listening() ? 1 : 0);
    out.one("qvt_feed_connections_open", "gauge", "Feed connections open now.", double(m.connections()));
    out.family("qvt_feed_texts_total", "counter", "Texts read from the feed, by what they were.");
    // Indexed by Metrics::Text, so the names must keep the enum's order and number: a kind added
    // before Count needs its name here, or the loop reads past the end.
    static constexpr const char *kinds[] = {"mission", "join", "leave", "rejected", "split"};
    for (int kind = 0; kind < int(Metrics::Text::Count); ++kind)
        out.sample("qvt_feed_texts_total", double(m.texts(Metrics::Text(kind))),
                   QByteArray("kind=\"") + kinds[kind] + '"');
    out.one("qvt_feed_refused_connections_total", "counter", "Feed connections refused (allow list or caps).",
            double(m.refused()));
    out.one("qvt_last_feed_event_timestamp_seconds", "gauge",
            "When the last text arrived from the feed, in seconds since the epoch; 0 before the first.",
            seconds(m.last_event_ms()));
}

void database(Exposition &out, const Metrics &m)
{
    out.one("qvt_database_up", "gauge", "1 while the database answers the mirror.", m.database_up() ? 1 : 0);
    out.one("qvt_database_events_held", "gauge", "Feed events waiting for the database to come back.",
            double(m.held()));
    out.one("qvt_database_events_held_limit", "gauge", "How many events may be held before later ones are lost.",
            double(m.held_limit()));
    // Worked out at the read from two running totals: 10 events handed over and 7 settled give 3.
    out.one("qvt_database_backlog_events", "gauge",
            "Feed events received and not yet written to the database, for whatever reason (an outage, a slow "
            "server, a replay).",
            double(m.backlog()));
    out.one("qvt_database_events_written_total", "counter", "Feed events whose statements the database took.",
            double(m.written()));
    out.one("qvt_database_statements_failed_total", "counter", "Statements the database refused or could not be sent.",
            double(m.failed_statements()));
    out.one("qvt_database_replay_in_progress", "gauge", "1 while held events are being written after an outage.",
            m.replaying() ? 1 : 0);
}

void web_and_notify(Exposition &out, const Metrics &m)
{
    out.family("qvt_http_requests_total", "counter", "Requests the statistics page answered, by status.");
    for (std::size_t i = 0; i < Metrics::http_statuses.size(); ++i) {
        // The counter is fetched by position, not by status: 404 is at index 2. The closing 0 in
        // the list is the slot labelled "other".
        const int status = Metrics::http_statuses[i];
        out.sample("qvt_http_requests_total", double(m.requests(i)),
                   "status=\"" + (status ? QByteArray::number(status) : QByteArray("other")) + '"');
    }
    out.one("qvt_notifications_sent_total", "counter", "Messages the webhook accepted.",
            double(m.notifications_sent()));
    out.one("qvt_notifications_failed_total", "counter", "Messages given up on after their retries.",
            double(m.notifications_failed()));
    out.one("qvt_notifications_dropped_total", "counter", "Events not sent because the queue was full.",
            double(m.notifications_dropped()));
}

void process(Exposition &out, const ProcessFigures &p)
{
    // A negative figure leaves out the whole family, header included, so an unread value never
    // shows as a real one; 0 is still written.
    if (p.resident_bytes >= 0)
        out.one("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", double(p.resident_bytes));
    if (p.open_fds >= 0)
        out.one("process_open_fds", "gauge", "Number of open file descriptors.", double(p.open_fds));
    if (p.max_fds >= 0)
        out.one("process_max_fds", "gauge", "Maximum number of open file descriptors.", double(p.max_fds));
    if (p.cpu_seconds >= 0)
        out.one("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
                p.cpu_seconds);
}

} // namespace

QByteArray prometheus_text(const Metrics &metrics, const ProcessFigures &process_figures, const QByteArray &version)
{
    Exposition out;
    out.family("qvt_build_info", "gauge", "The program's version and the Qt it runs on; always 1.");
    // The value is a constant 1 because the information is in the labels. qVersion() names the Qt
    // loaded at run time, which may differ from the one compiled against.
    out.sample("qvt_build_info", 1,
               "version=\"" + label_value(version) + "\",qt_version=\"" + label_value(qVersion()) + '"');
    feed(out, metrics);
    database(out, metrics);
    web_and_notify(out, metrics);
    process(out, process_figures);
    return out.take();
}

} // namespace qvt
