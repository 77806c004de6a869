#pragma once
// The one description of the property database: tables, columns, types,
// defaults, indexes and the version of every table. The DDL, the new-database
// script, the upgrade's added columns and the data layer's text sizes all come
// from here.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class ColumnType { AutoInc, Integer, SmallInt, Float, Money, Decimal, Boolean, Date, Timestamp, Char, Memo, Blob };

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Integer;
    int size = 0;               // Char: the most characters stored
    QString defaultSql;         // SQL literal of the default ("20", "1", "'text'"); empty: none
    int since = 0;              // table version that added the column
    bool primaryKey = false;
    bool required = false;

    QString sqlType() const;    // INTEGER, REAL, NUMERIC, VARCHAR(n), TEXT, BLOB, BOOLEAN, DATE, TIMESTAMP
    QString definition() const; // name, type, key and default, as in CREATE TABLE / ADD COLUMN
    QVariant defaultValue() const;   // the default as a value (NULL when none)
    QString quotedName() const; // the name as SQL needs it ("To" stays quoted)
    bool isText() const { return type == ColumnType::Char || type == ColumnType::Memo; }
};

struct IndexDef {
    QString name;
    QStringList columns;
    bool unique = false;
    int since = 0;
    int until = 0;   // dropped by the step to this version; 0 while it stays

    bool presentAt(int version) const { return since <= version && (until <= 0 || until > version); }
};

struct TableDef {
    QString name;
    int version = 100;                 // current version of the table
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;
    bool createdWhenMissing = false;   // the upgrade makes it when absent

    const ColumnDef* column(const QString& name) const;   // case-insensitive
    QStringList primaryKey() const;
    // CREATE TABLE and CREATE INDEX statements of the table as it was at
    // version atVersion (-1: the current version).
    QStringList ddl(int atVersion = -1) const;
    // CREATE INDEX statement of one of the table's indexes.
    QString indexDdl(const IndexDef& index) const;
};

// Every table of the property database, in creation order.
const QList<TableDef>& PropertyDatabaseSchema();
const TableDef* FindSchemaTable(const QString& name);   // case-insensitive
// The table that holds the per-table versions.
inline constexpr const char* TableVersionsTable = "TableVersions";
// Statements that make the whole schema at current versions, TableVersions included.
QStringList PropertyDatabaseDdl();
