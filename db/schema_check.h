#pragma once
// The tables and keys the program needs, checked at start-up against the database the
// settings name: what is missing is added (tables created, keys added or rebuilt with the
// columns they need), never dropped or changed otherwise, so no row is touched. An account
// without the right to do it gets the exact statements to have run for it.
#include "db/connection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qvt {

struct SchemaStep {
    QString what;         // for the log
    QByteArray statement; // the statement that does it, with the database's name in it
};

// What the database lacks, as the statements that add it; empty when it is current. Throws
// DbError when the database cannot be read.
QList<SchemaStep> missing_schema(Connection &connection);

struct SchemaUpgrade {
    QStringList log;      // each step, and what failed
    bool current = false; // every table and key is there now
    QString failed;       // why the step that failed did, empty when none was refused
};

// Adds what missing_schema finds, on a connection of its own that waits as long as a key on
// a large table takes to build.
SchemaUpgrade bring_schema_up_to_date(DbSettings settings);

} // namespace qvt
