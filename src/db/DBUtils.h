#pragma once
// Shared pieces of the schema upgrade and the counters: the version of a table,
// copying one column into another, taking the next number from a counter
// table, and a consistent copy of a live database file.

#include "DbConnection.h"

// The version stored for table in TableVersions; -1 when the table does not
// exist, 0 when it exists without a version row.
int GetTableUserMajorVersion(DbConnection& db, const QString& table);
void SetTableUserMajorVersion(DbConnection& db, const QString& table, int version);

// For every row: DestField := SourceField as text.
void CopyColumn(DbConnection& db, const QString& table, const QString& sourceField, const QString& destField);

// Increments the one LastKey of counterTable and returns it, atomically within
// the caller's transaction or one of its own. Another copy holding the write
// lock is waited for, at most waitMs in all (no user input is processed
// meanwhile), then "Could not get next number.(" + the engine's reason + ")".
// Copies taking numbers take turns through byte-range locks on a side file
// beside the database (made when missing, never removed); where it cannot be
// used, a copy taking numbers back to back pauses briefly instead.
qint64 GetNextNumber(DbConnection& db, const QString& counterTable, int waitMs = 5000);
// The side file of those turns: databaseFile + "-turns".
QString NumberTurnsFileName(const QString& databaseFile);

// A consistent copy of the database into destFile (which must not exist), safe
// while this or other copies write.
void CopyDatabaseFile(DbConnection& db, const QString& destFile);
