#pragma once
// The layout version of the school's database: which of the layout's steps it has taken. A
// database records its version (Connection::layoutVersion: the file's user_version, the
// server's one-row table); opening one of an earlier version takes the missing steps in
// order, in one write transaction (under the school's write lock, so two windows opening it
// at once take them once), and records the new version in the same transaction. A database
// of a later version than this program knows is refused and nothing is written to it.
//
// A database made before versions were recorded reads as version 0; every step does its deed
// only where it is missing (a table created only when absent), so such a database, whichever
// steps it had taken already, is brought up to date alike. A new step is one line of steps()
// in Layout.cpp. Used on the thread that uses the connection.
#include "common/core/Engine.h"

#include <QString>

#include <functional>
#include <vector>

namespace orvane::layout {

struct Step {
    QString what; // what the step adds, for a message
    std::function<bool(Connection &)> apply;
};

// The steps in order; step i (from 0) brings a database to version i + 1.
const std::vector<Step> &steps();
// The version this program makes and reads: the number of its steps.
int currentVersion();

// A step that creates table (with its indexes, Connection::tableScript) when it is absent.
Step addTable(const QString &table);
// A step that adds column (one of the layout's, declared as the engine declares it) to table
// when the table lacks it.
Step addColumn(const QString &table, const QString &column);

enum class Outcome {
    UpToDate,   // the database was at the current version
    Upgraded,   // the missing steps were taken and the version recorded
    NotASchool, // no school's tables there (an empty database): nothing to bring up to date
    Later,      // the database records a later version: refused, nothing written
    Failed,     // the version could not be read, or a step or the commit failed (rolled back)
};

struct Result {
    Outcome outcome = Outcome::Failed;
    int found = -1; // the version the database recorded
};

// Brings the database of connection up to the current version (see above).
Result bringUpToDate(Connection &connection);

// The refusal of a database of a later layout, naming both versions.
QString laterLayoutText(int found);

} // namespace orvane::layout
