/*
 * Handles queries stored as a pair, the query builder's definition text and the SQL generated from
 * it, and keeps both in step when a value they name is renamed. RenameValueInStoredQueries reads
 * the stored rows in one transaction and passes each to RenameValueInStoredQuery, which touches a
 * pair only if its SQL is what its definition generates. RenameValueInHandWrittenSql edits SQL
 * text directly instead. TellValueRenamed passes a rename on to the installed hook.
 */
#include "StoredQuery.h"

#include "DbConnection.h"
#include "PromptService.h"
#include "SqlValue.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QRegularExpression>

StoredQuery MakeStoredQuery(const QbQuery& query)
{
    // A query without conditions becomes an empty pair, not SQL that lacks a condition.
    if (query.root.isEmpty())
        return {};
    return {KDBStructure::definitionText(query).trimmed(), KDBStructure::querySql(query)};
}

bool CheckStoredQuerySQL(DbConnection& db, const QString& sql, const QString& Subject)
{
    // Blank SQL is refused without asking the database.
    if (!sql.trimmed().isEmpty() && db.isValidSql(sql))
        return true;
    ShowError(Subject + QStringLiteral(" is not valid and will not be saved.\r\nSQL:\r\n") + sql);
    return false;
}

bool IsPropertyIDOnlyQuery(DbConnection& db, const QString& sql)
{
    // The result's columns decide, not the SQL text: a query that returns PropertyID and Price
    // fails.
    const QStringList columns = db.resultColumns(sql);
    return columns.size() == 1 && columns.first().compare(QLatin1String("PropertyID"), Qt::CaseInsensitive) == 0;
}

void SaveQueryDefinitionFile(const QString& fileName, const QString& definition)
{
    // The definition is trimmed here and again on loading, so the added line end does not come
    // back with it.
    SaveTextFile(fileName, definition.trimmed() + QLatin1Char('\n'), true);
}

QString LoadQueryDefinitionFile(const QString& fileName)
{
    return LoadTextFile(fileName).trimmed();
}

namespace {

bool renameIn(QbGroup& group, const QString& table, const QString& column, const QString& oldName, const QString& newName)
{
    bool renamed = false;
    for (QbCondition& c : group.conditions) {
        const QbFieldDef* f = KDBStructure::field(c.fieldCaption);
        // Skips conditions on fields the builder does not know, on fields that are not text and on
        // other columns.
        if (!f || f->type != QbFieldType::Text || f->table.compare(table, Qt::CaseInsensitive) != 0
            || f->column.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        // Values are compared whole and by exact case: renaming "Flat" leaves "flat" and "Flats"
        // alone.
        for (QVariant& v : c.values)
            if (v.toString() == oldName) {
                v = newName;
                renamed = true;
            }
    }
    // The recursive call must stand before "|| renamed"; the other way round, the groups after the
    // first hit would be skipped.
    for (QbGroup& g : group.groups)
        renamed = renameIn(g, table, column, oldName, newName) || renamed;
    return renamed;
}

} // namespace

bool RenameValueInStoredQuery(StoredQuery& query, const QString& table, const QString& column, const QString& oldName,
                              const QString& newName)
{
    if (query.definition.trimmed().isEmpty() || oldName == newName)
        return false;
    QbQuery q;
    try {
        q = KDBStructure::queryFromDefinition(query.definition);
        // SQL that differs from what the definition generates, for instance after editing by hand,
        // would be lost by generating it again, so such a pair is left alone.
        if (KDBStructure::querySql(q) != query.sql.trimmed())
            return false;
    } catch (const VornException&) {
        return false;   // a definition this program cannot read stays as it is
    }
    if (!renameIn(q.root, table, column, oldName, newName))
        return false;
    // Both halves are made anew from the changed query, so they still match at the next rename.
    // Until here the caller's pair is untouched.
    query = MakeStoredQuery(q);
    return true;
}

bool RenameValueInHandWrittenSql(QString& sql, const QString& table, const QString& column, const QString& oldName,
                                 const QString& newName)
{
    if (sql.trimmed().isEmpty() || oldName == newName || !KDBStructure::field(table, column))
        return false;
    // Identifiers as the engine reads them (any letter case); the literal
    // with its quotes doubled; nothing but a plain comparison is touched.
    const QRegularExpression comparison(
        QStringLiteral("(?<![\\w.\"])%1\\s*\\.\\s*%2\\s*(=|<>|!=)\\s*'((?:[^']|'')*)'")
            .arg(QRegularExpression::escape(table), QRegularExpression::escape(column)),
        QRegularExpression::CaseInsensitiveOption);
    // Collects the new text, while from marks where the part not yet copied begins.
    QString out;
    qsizetype from = 0;
    bool renamed = false;
    for (auto it = comparison.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString literal = m.captured(2);
        // A quote inside a literal is written twice, so 'O''Neil' has to be compared as O'Neil.
        literal.replace(QStringLiteral("''"), QStringLiteral("'"));
        if (literal != oldName)
            continue;
        // A match inside a string literal of its own is no comparison: the
        // quotes before it must pair up.
        if (sql.left(m.capturedStart(0)).count(QLatin1Char('\'')) % 2 != 0)
            continue;
        // The captured text excludes its quotes, but quoteSqlLiteral brings its own, so both old
        // ones are dropped. In "T.C = 'Flat'" the capture runs from 7 to 11: the copy stops before
        // the quote at 6, and from becomes 12.
        out += sql.mid(from, m.capturedStart(2) - 1 - from) + quoteSqlLiteral(newName);
        from = m.capturedEnd(2) + 1;
        renamed = true;
    }
    if (!renamed)
        return false;
    sql = out + sql.mid(from);
    return true;
}

int RenameValueInStoredQueries(DbConnection& db, const QString& table, const QString& column, const QString& oldName,
                               const QString& newName)
{
    if (!KDBStructure::field(table, column) || oldName == newName)
        return 0;
    // The commit is reached only after both tables are done; an exception on the way skips it.
    Transaction t(db);
    int changed = 0;
    // Under the write lock: no other copy saves a filter between the read and the write.
    const auto rewrite = [&](const QString& selectSql, const QString& updateSql) {
        // Both SELECTs must return key, SQL and definition in this order, because the columns are
        // read by position.
        const SqlRows rows = db.select(selectSql);
        for (const QVariantList& row : rows.rows) {
            const QVariant definition = row.value(2);
            StoredQuery q{QString::fromUtf8(definition.toByteArray()).trimmed(), row.value(1).toString()};
            if (!RenameValueInStoredQuery(q, table, column, oldName, newName))
                continue;
            // Kept as the row had it: bytes or text.
            const QVariant settings =
                definition.typeId() == QMetaType::QByteArray ? QVariant(q.definition.toUtf8()) : QVariant(q.definition);
            changed += db.exec(updateSql, {{QStringLiteral("Key"), row.value(0)},
                                           {QStringLiteral("SQL"), q.sql},
                                           {QStringLiteral("Settings"), settings}});
        }
    };
    rewrite(QStringLiteral("SELECT QueryID, SQL, QuerySettings FROM SearchQueries"),
            QStringLiteral("UPDATE SearchQueries SET SQL = :SQL, QuerySettings = :Settings WHERE QueryID = :Key"));
    rewrite(QStringLiteral("SELECT AgencyID, EnquiriesSQL, EnquiriesQuerySettings FROM Agency"),
            QStringLiteral("UPDATE Agency SET EnquiriesSQL = :SQL, EnquiriesQuerySettings = :Settings WHERE AgencyID = :Key"));
    // The count returned is the sum over both tables of what the updates report.
    t.commit();
    return changed;
}

StoredQueryHooks& storedQueryHooks()
{
    static StoredQueryHooks hooks;
    return hooks;
}

// Changes no stored query itself; without an installed hook, or with equal names, nothing happens.
void TellValueRenamed(const QString& table, const QString& column, const QString& oldName, const QString& newName)
{
    // Only a field the query builder offers can be named by a stored query.
    if (storedQueryHooks().valueRenamed && oldName != newName && KDBStructure::field(table, column))
        storedQueryHooks().valueRenamed(table, column, oldName, newName);
}
