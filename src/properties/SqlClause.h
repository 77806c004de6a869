#pragma once
// A piece of SQL with its positional ("?") parameters, in placeholder order.
// Pieces are joined with append() so that the values follow their text.

#include <QString>
#include <QVariant>
#include <QVariantList>

struct SqlClause {
    QString sql;
    QVariantList params;

    bool isEmpty() const { return sql.isEmpty(); }
    void append(const QString& text) { sql += text; }
    void append(const SqlClause& other)
    {
        sql += other.sql;
        params += other.params;
    }
    // "?, ?, ?" for n values, the separator between placeholders given.
    static QString placeholders(qsizetype n, const QString& separator = QStringLiteral(" , "));
};
