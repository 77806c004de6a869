#pragma once
// Where the report engine gets its rows: a provider runs one SELECT with bound
// values. The data views of a template become such statements here: their SQL
// wrapped as a sub-select, criteria and master links as bound parameters.

#include "ReportModel.h"

#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <vector>

struct ReportTable {
    QStringList columns;
    std::vector<QVariantList> rows;
    // Case-insensitive; -1 when missing.
    int indexOf(const QString& column) const;
};

class ReportDataProvider {
public:
    virtual ~ReportDataProvider() = default;
    // Runs one SELECT with the values bound in order; raises on failure.
    virtual ReportTable select(const QString& sql, const QVariantMap& params) = 0;
    // The result columns of a SELECT, compiled but not run; raises on failure.
    virtual QStringList columns(const QString& sql) = 0;
};

struct BoundSql {
    QString sql;
    QVariantMap params;   // ":p0", ":p1", ... by name
};

// True for a plain column name (letters, digits, underscore), the only form
// template field names may take where they go into SQL.
bool IsReportFieldName(const QString& name);
// The statement for a data view: its SQL as a sub-select, each criterion and
// each link (field = value of the master row) as a bound condition, then its
// order. Raises for a field name that is not a plain column name.
BoundSql BuildDataViewSql(const ReportDataView& view, const QVariantList& linkValues = {});
// The values of a criterion as they are bound: "in list" splits at commas;
// "True"/"False" become 1/0; whole numbers become integers.
QVariantList CriterionValues(const ReportCriterion& criterion);

class DbConnection;

// Runs data views on a read-only connection (its own over a database file, or
// a read-only one of the data module), with ATTACH switched off and one
// statement at a time: template SQL comes from files that travel.
class SqliteReportDataProvider : public ReportDataProvider {
public:
    explicit SqliteReportDataProvider(const QString& databaseFile);
    // The connection must be read-only; it must outlive the provider.
    explicit SqliteReportDataProvider(DbConnection& readOnlyConnection);
    ~SqliteReportDataProvider() override;
    ReportTable select(const QString& sql, const QVariantMap& params) override;
    QStringList columns(const QString& sql) override;

private:
    std::unique_ptr<DbConnection> owned_;
    DbConnection* db_ = nullptr;
};
