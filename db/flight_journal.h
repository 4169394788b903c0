#pragma once
// Flight records that could not reach the database before the program had to exit. They are
// kept in a small text file beside main.ini and written by the next start that reaches the
// database. One line a record change, Windows-1251, fields separated by tabs:
//   open <ms since the epoch, UTC> <name> <aircraft>
//   close <ms> <name>
//   close_all <ms>
// Tabs, line breaks and backslashes in names are written as \t, \n, \r and \\.
#include "feed/feed_event.h"

#include <QString>
#include <vector>

struct JournalRead {
    std::vector<FeedEvent> events;
    std::vector<QByteArray> bad_lines; // as read, for the log
    QString error;                     // the file exists but could not be read
};

// Writes the events through a new file renamed over the journal, never through a link.
// Returns an empty string, or what went wrong.
QString write_flight_journal(const QString &path, const std::vector<FeedEvent> &events);
// A missing journal reads as no events.
JournalRead read_flight_journal(const QString &path);
