#pragma once
// How values are stored: dates and timestamps as ISO text written by our own
// code, Booleans as 0/1, everything else as Qt gives it. Literals for stored SQL
// text (saved filters) are written here too, with quotes doubled.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Named parameters of a statement: ":Name" in the SQL, "Name" (or ":Name") as key.
using SqlParams = QVariantMap;

// The value to bind for v (dates to text, Booleans to 0/1, invalid to NULL).
QVariant toSqlValue(const QVariant& v);

// The storage class a value given to toSqlValue binds as.
enum class SqlKind { Null, Integer, Real, Text, Blob };
SqlKind sqlKindOf(const QVariant& v);

QString sqlDate(const QDate& d);              // "YYYY-MM-DD", empty for an invalid date
QString sqlTimestamp(const QDateTime& t);     // "YYYY-MM-DD HH:MM:SS.zzz" in t's own time spec
QDate parseSqlDate(const QVariant& v);        // accepts a date or a timestamp text
QDateTime parseSqlTimestamp(const QVariant& v);   // local time unless told otherwise
QDateTime parseSqlTimestampUtc(const QVariant& v);

// 'text' with every ' doubled: a literal for SQL that must be stored as text.
QString quoteSqlLiteral(const QString& text);

// The names of the ":Name" parameters of sql, in order of first use, skipping
// quoted text and comments.
QStringList SqlParamNames(const QString& sql);
