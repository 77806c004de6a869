#pragma once
// The rules every stored query-builder query follows (saved search filters,
// the enquiry filter, web categories, the web search filter): the definition
// is stored trimmed beside the SQL generated from it, the SQL is stored only
// when it compiles as one read-only statement, and queries that select
// properties for matching must return PropertyID alone.

#include "KDBStructure.h"

#include <QString>

class DbConnection;

struct StoredQuery {
    QString definition;   // the builder's definition text, trimmed
    QString sql;          // generated from it
    bool operator==(const StoredQuery&) const = default;
};

// The pair as stored; an empty query (no condition) gives two empty texts.
StoredQuery MakeStoredQuery(const QbQuery& query);

// True when SQL may be stored. Otherwise shows Subject + " is not valid and
// will not be saved." + CR LF + "SQL:" + CR LF + the SQL and returns false.
bool CheckStoredQuerySQL(DbConnection& db, const QString& sql, const QString& Subject = QStringLiteral("Query"));

// True when the statement's result is the single column PropertyID (letter
// case ignored).
bool IsPropertyIDOnlyQuery(DbConnection& db, const QString& sql);
// The message that starts every refusal of such a query.
inline const QString kNotPropertyIDOnly = QStringLiteral("Result set does not contain only the propertyID.");

// ".vsf" files: one definition, UTF-8.
void SaveQueryDefinitionFile(const QString& fileName, const QString& definition);
QString LoadQueryDefinitionFile(const QString& fileName);
