#pragma once
// SQLite connections of the web part: the categories database, and the
// read-only connection on which SQL that arrives with designs and categories
// files (category queries, the search filter, the page queries) runs.

#include <QSqlDatabase>
#include <QString>

// Opens a connection on an SQLite file; raises VornException on failure.
// Read-only connections cannot write and cannot attach other databases.
QSqlDatabase OpenWebSqlConnection(const QString& connectionName, const QString& fileName, bool readOnly);
void CloseWebSqlConnection(const QString& connectionName);
