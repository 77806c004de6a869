#include "ReportData.h"

#include "VornException.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <sqlite3.h>

int ReportTable::indexOf(const QString& column) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IsReportFieldName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

namespace {
void requireFieldName(const QString& name, const ReportDataView& view)
{
    if (!IsReportFieldName(name))
        throw VornException(QStringLiteral("Invalid field name \"%1\" in data view %2.").arg(name, view.name),
                            QStringLiteral("EReportDataError"));
}

QVariant boundValue(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0)
        return 1;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        return n;
    return t;
}
} // namespace

QVariantList CriterionValues(const ReportCriterion& criterion)
{
    QVariantList values;
    if (criterion.op == ReportCriterionOperator::InList) {
        for (const QString& part : criterion.value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!part.trimmed().isEmpty())
                values.append(boundValue(part));
    } else {
        values.append(boundValue(criterion.value));
    }
    return values;
}

BoundSql BuildDataViewSql(const ReportDataView& view, const QVariantList& linkValues)
{
    BoundSql out;
    QString sql = view.sql.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql.chop(1);
    QStringList conditions;
    for (const ReportCriterion& c : view.criteria) {
        requireFieldName(c.field, view);
        const QVariantList values = CriterionValues(c);
        if (c.op == ReportCriterionOperator::Equal) {
            conditions.append(c.field + QStringLiteral(" = ?"));
            out.params.append(values.value(0));
        } else if (values.isEmpty()) {
            conditions.append(QStringLiteral("1 = 0"));   // an empty list matches nothing
        } else {
            QStringList marks;
            for (const QVariant& v : values) {
                marks.append(QStringLiteral("?"));
                out.params.append(v);
            }
            conditions.append(c.field + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
    }
    for (int i = 0; i < view.links.size(); ++i) {
        requireFieldName(view.links[i].field, view);
        conditions.append(view.links[i].field + QStringLiteral(" = ?"));
        out.params.append(linkValues.value(i));
    }
    out.sql = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") ReportView");
    if (!conditions.isEmpty())
        out.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (!view.orderBy.isEmpty())
        out.sql += QStringLiteral(" ORDER BY ") + view.orderBy;
    return out;
}

namespace {
QAtomicInt g_connectionCounter;

[[noreturn]] void sqlFail(const QSqlError& error, const QString& sql)
{
    throw VornException(error.text() + QStringLiteral("\n") + sql, QStringLiteral("EReportDataError"));
}
} // namespace

SqliteReportDataProvider::SqliteReportDataProvider(const QString& databaseFile)
    : connectionName_(QStringLiteral("report-data-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(databaseFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        throw VornException(error.text(), QStringLiteral("EReportDataError"));
    }
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3* raw = *static_cast<sqlite3* const*>(handle.data())) {
            sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
            sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
            sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        }
    }
}

SqliteReportDataProvider::~SqliteReportDataProvider()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

ReportTable SqliteReportDataProvider::select(const QString& sql, const QVariantList& params)
{
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        sqlFail(query.lastError(), sql);
    for (const QVariant& p : params)
        query.addBindValue(p);
    if (!query.exec())
        sqlFail(query.lastError(), sql);
    ReportTable table;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        table.columns.append(record.fieldName(i));
    const int n = record.count();
    while (query.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.append(query.value(i));
        table.rows.push_back(std::move(row));
    }
    return table;
}

QStringList SqliteReportDataProvider::columns(const QString& sql)
{
    // The statement is compiled and stepped once, without fetching a row.
    QString inner = sql.trimmed();
    while (inner.endsWith(QLatin1Char(';')))
        inner.chop(1);
    return select(QStringLiteral("SELECT * FROM (") + inner + QStringLiteral(") ReportView LIMIT 0"), {}).columns;
}
