/*
 * Turns a data view into one SELECT with named parameters and runs such statements on a read-only
 * SQLite connection. BuildDataViewSql checks each field name, takes the typed values from
 * CriterionValues, and returns SQL and parameters together. SqliteReportDataProvider passes both
 * to the connection and hands back column names and rows. Its two constructors differ in who owns
 * the connection but apply the same restrictions.
 */
#include "ReportData.h"

#include "VornException.h"

#include "DbConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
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
// Field names are joined into the SQL text, since a column name cannot be a bound parameter, so
// this check must come before each use.
void requireFieldName(const QString& name, const ReportDataView& view)
{
    if (!IsReportFieldName(name))
        throw VornException(QStringLiteral("Invalid field name \"%1\" in data view %2.").arg(name, view.name),
                            QStringLiteral("EReportDataError"));
}

// SQLite can treat the integer 5 and the text "5" as different, so the type matters. " 42 " is
// bound as the integer 42, "TRUE" as 1, while "4.5" stays text.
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
        // Outside a list there is exactly one value, even for empty text, so Equal can rely on
        // value(0).
        values.append(boundValue(criterion.value));
    }
    return values;
}

BoundSql BuildDataViewSql(const ReportDataView& view, const QVariantList& linkValues)
{
    BoundSql out;
    auto bind = [&out](const QVariant& value) {
        // The count of parameters so far is the next number: the first value becomes :p0, the
        // second :p1.
        const QString name = QStringLiteral(":p%1").arg(out.params.size());
        out.params.insert(name, value);
        return name;
    };
    // A semicolon left at the end would break the statement once it stands inside the brackets of
    // the sub-select.
    QString sql = view.sql.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql.chop(1);
    QStringList conditions;
    for (const ReportCriterion& c : view.criteria) {
        requireFieldName(c.field, view);
        const QVariantList values = CriterionValues(c);
        if (c.op == ReportCriterionOperator::Equal) {
            conditions.append(c.field + QStringLiteral(" = ") + bind(values.value(0)));
        } else if (values.isEmpty()) {
            conditions.append(QStringLiteral("1 = 0"));   // an empty list matches nothing
        } else if (values.size() > 100) {
            // Long lists travel as one JSON array rather than thousands of parameters.
            const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(values)).toJson(QJsonDocument::Compact);
            conditions.append(c.field + QStringLiteral(" IN (SELECT value FROM json_each(") +
                              bind(QString::fromUtf8(json)) + QStringLiteral("))"));
        } else {
            QStringList marks;
            for (const QVariant& v : values)
                marks.append(bind(v));
            conditions.append(c.field + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
    }
    for (int i = 0; i < view.links.size(); ++i) {
        requireFieldName(view.links[i].field, view);
        conditions.append(view.links[i].field + QStringLiteral(" = ") + bind(linkValues.value(i)));
    }
    // Wrapped this way, conditions see the view's result columns, whatever WHERE or GROUP BY it
    // has itself: a criterion on City gives SELECT * FROM (...) ReportView WHERE City = :p0.
    out.sql = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") ReportView");
    if (!conditions.isEmpty())
        out.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (!view.orderBy.isEmpty())
        out.sql += QStringLiteral(" ORDER BY ") + view.orderBy;
    return out;
}

namespace {
// The limit belongs to the connection, so a borrowed one keeps it after the provider is gone.
void limitConnection(DbConnection& db)
{
    if (!db.isReadOnly())
        throw EInternalError(QStringLiteral("Internal error: report data on a writable connection."));
    if (sqlite3* raw = db.handle())
        sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
}
} // namespace

// owned_ is declared before db_ and so is initialised first; swapping them would make db_ read an
// unset pointer.
SqliteReportDataProvider::SqliteReportDataProvider(const QString& databaseFile)
    : owned_(std::make_unique<DbConnection>(databaseFile, DbConnection::Mode::ReadOnly)), db_(owned_.get())
{
    limitConnection(*db_);
}

SqliteReportDataProvider::SqliteReportDataProvider(DbConnection& readOnlyConnection) : db_(&readOnlyConnection)
{
    limitConnection(*db_);
}

// Defined here because the header only forward-declares DbConnection, and unique_ptr needs the
// full type to delete it.
SqliteReportDataProvider::~SqliteReportDataProvider() = default;

ReportTable SqliteReportDataProvider::select(const QString& sql, const QVariantMap& params)
{
    ReportTable table;
    SqlRows rows = db_->select(sql, params);
    table.columns = rows.columns;
    table.rows.reserve(size_t(rows.rows.size()));
    for (QVariantList& row : rows.rows)
        table.rows.push_back(std::move(row));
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
