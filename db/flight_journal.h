#pragma once
// Flight records that the database has not taken yet: while the database is away they are
// appended here as the events come (the spool), and what is left at exit stays here, so that
// neither an exit nor a crash, a kill or a power cut loses them. The next start writes them
// before anything new, then removes the file. One line a record change, Windows-1251, fields
// separated by tabs, after a header that says for which database the records are:
//   #qvt-journal 2 <created: ms since the epoch, UTC> <target> <server>
//   open <ms since the epoch, UTC> <name> <aircraft> <side> <run> <online>
//   close <ms> <name> <online>
//   close_all <ms>
//   close_left <ms, 0 when not known>
//   mission <ms> <name>
//   connected <ms>
// <side> is the feed's coalition code (empty: not known), <run> the moment the mission run was
// loaded (0: none), <online> the pilots online after the event (-1: not known); an older
// version's open and close end before them. A mission and a connection are kept whether flight
// records are or not, the mission's name cut to the bytes mission_runs keeps.
// <target> is where main.ini pointed (host, port, socket and database); <server> the server's
// own identity, when a session had learnt it. Tabs, line breaks and backslashes in fields are
// written as \t, \n, \r and \\. A file without the header (an older version's) is read as
// belonging to the database the program is set up for now.
//
// The file is as hostile as any: only a regular file of our own that nobody else may read is
// read, never a link or a pipe, and never more than max_journal_bytes of it; a line whose
// moment lies far outside the file's own life is refused, and one later than the present is
// set aside (a clock that ran ahead before a crash) and counted.
#include "db/mirror_event.h"

#include <QString>
#include <vector>

namespace qvt {

inline constexpr qint64 max_journal_bytes = 256 * 1024 * 1024;

struct JournalRead {
    std::vector<MirrorEvent>
        events; // HistoryOpen/Close/CloseAll/CloseLeft/Mission/Connected; server: the one they are for
    std::vector<QByteArray> bad_lines; // as read, for the log
    std::size_t later = 0;             // records dated after now_ms, not among the events
    qint64 latest_ms = 0;              // the latest moment among them
    QByteArray target;                 // empty: no header
    qint64 unread_bytes = 0;           // past the bound
};

// The header line (with its line break).
QByteArray journal_header(qint64 created_ms, const QByteArray &target, const QByteArray &server);
// The record changes an event owes the history table, and a mission its run, as lines: none for
// an event that touches neither. A join closes the pilot's open flight, if any, and opens one.
QByteArray journal_lines(const MirrorEvent &event);
std::size_t journal_line_count(const MirrorEvent &event);
// The oldest moment among the events' records, or `now_ms` if none is older.
qint64 oldest_record_ms(const std::vector<MirrorEvent> &events, qint64 now_ms);

// Writes the header and the events' lines through a new file renamed over the journal, never
// through a link. Throws FileError.
void write_flight_journal(const QString &path, const QByteArray &header, const std::vector<MirrorEvent> &events);
// A missing journal reads as no events. now_ms bounds the moments a record may carry. Throws
// Error when the file exists but is refused (a link, a pipe, another user's or one others may
// read), cannot be read, or its header cannot be read.
JournalRead read_flight_journal(const QString &path, qint64 now_ms);
// Moves a journal that cannot be written here out of the way, under a dated name beside it.
// Returns the end of the log line that says so: where it went, or why it could not move.
QString set_journal_aside(const QString &path, qint64 now_ms);
// Removes a journal whose records are all written (or not worth keeping). One left behind is
// absorbed: the next start writes its records again, which leaves the tables as once.
void remove_journal(const QString &path);

} // namespace qvt
