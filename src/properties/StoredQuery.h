#pragma once
// The rules every stored query-builder query follows (saved search filters,
// the enquiry filter, web categories, the web search filter): the definition
// is stored trimmed beside the SQL generated from it, the SQL is stored only
// when it compiles as one read-only statement, and queries that select
// properties for matching must return PropertyID alone.

#include "KDBStructure.h"

#include <QString>
#include <functional>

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

// A branch or lookup value renamed (table and column of the query builder's
// field, "Branches"/"BranchName"): the query made to name newName wherever a
// condition on that field named oldName, its SQL generated again. False, and
// the query left as it is, when it does not name oldName there, or when its
// SQL is not the one its definition makes (written elsewhere, by hand).
bool RenameValueInStoredQuery(StoredQuery& query, const QString& table, const QString& column, const QString& oldName,
                              const QString& newName);
// The same for SQL written by hand, kept without a definition (the shipped
// web categories): only a comparison "Table.Column = 'oldName'" (or "<>",
// "!=") on the field's own table and column, the literal exactly oldName,
// is made to name newName. False, and the SQL left as it is, when there is none.
bool RenameValueInHandWrittenSql(QString& sql, const QString& table, const QString& column, const QString& oldName,
                                 const QString& newName);
// The same for every query the property database keeps: the saved search
// filters and the agency's enquiry filter. Runs inside the caller's
// transaction, so that it goes with the rename; returns how many changed.
int RenameValueInStoredQueries(DbConnection& db, const QString& table, const QString& column, const QString& oldName,
                               const QString& newName);

// Queries kept outside the property database (the web categories file) take
// in a rename through this hook, installed at start-up by the layer that
// owns them; it runs once the rename is committed.
struct StoredQueryHooks {
    std::function<void(const QString& table, const QString& column, const QString& oldName, const QString& newName)>
        valueRenamed;
};
StoredQueryHooks& storedQueryHooks();
// Calls the hook, when one is installed, the name did change and the query
// builder offers the column as a field.
void TellValueRenamed(const QString& table, const QString& column, const QString& oldName, const QString& newName);
