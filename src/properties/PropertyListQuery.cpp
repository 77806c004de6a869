/*
 * Builds the SELECT statement behind the property list. The text starts from a fixed table of
 * lookup joins, then buildList() collects the conditions that apply, each paired with its bound
 * values, joins them with AND and adds the sort. Both public builders share this path; the range
 * form adds a condition on PropertyID and exists only for unsorted lists. A saved filter is raw
 * SQL, so it passes through FilterSQLAsSubSelect() before it is embedded.
 */
#include "PropertyListQuery.h"

#include "VornException.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// One looked-up column of the list. An entry with a null table adds no join and reads from an
// alias that another entry joins, as OwnerHomePhone does with the LkOwner of OwnerName; removing
// that entry would break those that lean on it.
struct Lookup {
    const char* column;   // name in the list
    const char* alias;    // joined table's alias
    const char* table;
    const char* key;      // key column of the joined table
    const char* source;   // column of Properties
    const char* value;    // column of the joined table
};

// Contacts are joined once per role; every join is on a primary key.
constexpr Lookup kLookups[] = {
    {"PropertyStatus", "LkStatus", "PropertyStatuses", "PropertyStatusID", "PropertyStatusID", "PropertyStatus"},
    {"Market", "LkMarket", "Markets", "MarketID", "MarketID", "Market"},
    {"PropertyType", "LkType", "PropertyTypes", "PropertyTypeID", "PropertyTypeID", "PropertyType"},
    {"Age", "LkAge", "Ages", "AgeID", "AgeID", "Age"},
    {"Location", "LkLocation", "Locations", "LocationID", "LocationID", "Location"},
    {"SaleMethod", "LkSaleMethod", "SaleMethods", "SaleMethodID", "SaleMethodID", "SaleMethod"},
    {"Tenure", "LkTenure", "Tenures", "TenureID", "TenureID", "Tenure"},
    {"Branch", "LkBranch", "Branches", "BranchID", "BranchID", "BranchName"},
    {"FloorAreaUnit", "LkFloorUnit", "UnitArea", "UnitAreaID", "FloorAreaUnitID", "UnitName"},
    {"PlotAreaUnit", "LkPlotUnit", "UnitArea", "UnitAreaID", "PlotAreaUnitID", "UnitName"},
    {"NegotiatorName", "LkNegotiator", "Contacts", "ContactID", "NegotiatorID", "Name"},
    {"ClosedBy", "LkClosedBy", "Contacts", "ContactID", "AgentID", "Name"},
    {"OwnerName", "LkOwner", "Contacts", "ContactID", "VendorID", "Name"},
    {"OwnerHomePhone", "LkOwner", nullptr, nullptr, nullptr, "HomePhone"},
    {"OwnerHomeMobile", "LkOwner", nullptr, nullptr, nullptr, "HomeMobile"},
    {"OwnerHomeEmail", "LkOwner", nullptr, nullptr, nullptr, "HomeEmail"},
    {"SolicitorName", "LkSolicitor", "Contacts", "ContactID", "SolicitorID", "Name"},
    {"PurchaserName", "LkPurchaser", "Contacts", "ContactID", "PurchaserID", "Name"},
    {"PurchaserSolicitorName", "LkPurchaserSolicitor", "Contacts", "ContactID", "PurchaserSolicitorID", "Name"},
};

// Turns each entry into a column and, if it names a table, a join. Branch gives
// "LkBranch.BranchName AS Branch" and "LEFT JOIN Branches LkBranch ON LkBranch.BranchID =
// Properties.BranchID". The join is a left one so that a property without a matching lookup row
// stays in the list.
QString selectAndJoins()
{
    QString select = QStringLiteral("SELECT Properties.*");
    QString joins;
    for (const Lookup& l : kLookups) {
        select += QStringLiteral(", %1.%2 AS %3")
                      .arg(QLatin1String(l.alias), QLatin1String(l.value), QLatin1String(l.column));
        if (l.table)
            joins += QStringLiteral(" LEFT JOIN %1 %2 ON %2.%3 = Properties.%4")
                         .arg(QLatin1String(l.table), QLatin1String(l.alias), QLatin1String(l.key),
                              QLatin1String(l.source));
    }
    return select + QStringLiteral(" FROM Properties") + joins;
}

// Tells whether a name can go into the statement as it is, since a column name cannot be a bound
// value. "OwnerName" passes; "Properties.Age" and "Age DESC" do not.
bool isIdentifier(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

} // namespace

const QStringList& PropertyListLookupColumns()
{
    static const QStringList columns = [] {
        QStringList c;
        for (const Lookup& l : kLookups)
            c << QLatin1String(l.column);
        return c;
    }();
    return columns;
}

// Prepares a filter to stand inside brackets, where a closing ";" would be a syntax error.
// Trailing semicolons are removed along with the blanks between them, so a filter of nothing else
// comes back empty.
QString FilterSQLAsSubSelect(const QString& filterSQL)
{
    QString sql = filterSQL.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql = sql.chopped(1).trimmed();
    // A ";" outside quotes means a second statement.
    QChar quote;
    // A doubled quote inside a text closes and at once reopens it, so the ";" in 'a'';b' still
    // counts as quoted.
    for (QChar ch : sql) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
        } else if (ch == QLatin1Char(';')) {
            throw VornException(QStringLiteral("The saved search filter holds more than one SQL statement."));
        }
    }
    return sql;
}

namespace {

SqlClause buildList(const PropertyListQueryInput& in, bool byRange)
{
    SqlClause result{selectAndJoins(), {}};
    QList<SqlClause> conditions;

    switch (in.dataLoadedType) {
    case DataLoadedAll:
        break;
    case DataLoadedSearchResults: {
        SqlClause cond = in.searchWhere;
        static const QRegularExpression leadingWhere(QStringLiteral("^\\s*WHERE\\s"),
                                                     QRegularExpression::CaseInsensitiveOption);
        // The WHERE is written further down, once for all conditions, so the one the search brings
        // along has to go.
        cond.sql.remove(leadingWhere);
        if (!cond.sql.trimmed().isEmpty())
            conditions << cond;
        break;
    }
    case DataLoadedSavedFilter: {
        const QString filter = FilterSQLAsSubSelect(in.filterSQL);
        // An empty filter adds no condition, and the list then holds all properties except the
        // hidden ones.
        if (!filter.isEmpty())
            conditions << SqlClause{
                QStringLiteral("Properties.PropertyID IN (SELECT VornFilter.PropertyID FROM (%1) AS VornFilter)")
                    .arg(filter),
                {}};
        break;
    }
    default:
        throw EInternalError(QStringLiteral("Internal error: Invalid DataLoadedType in TDataMod.RefreshPropertiesQuery()"));
    }

    if (!in.hiddenIDs.isEmpty()) {
        QVariantList ids;
        for (int id : in.hiddenIDs)
            ids << id;
        conditions << SqlClause{
            QStringLiteral("NOT Properties.PropertyID IN (%1)").arg(SqlClause::placeholders(ids.size())), ids};
    }
    // Comes last, so its two values, both 0 here, follow those of all other conditions.
    if (byRange)
        conditions << SqlClause{QStringLiteral("Properties.PropertyID BETWEEN ? AND ?"), {0, 0}};

    // Each condition gets its own brackets; otherwise an OR inside a search would bind more
    // loosely than the AND that joins it to the hidden IDs.
    for (int i = 0; i < conditions.size(); ++i) {
        result.append(i == 0 ? QStringLiteral(" WHERE (") : QStringLiteral(" AND ("));
        result.append(conditions[i]);
        result.append(QStringLiteral(")"));
    }

    // A sort field that is no plain identifier is passed over without an error. The name carries
    // no table prefix, so an alias from the lookup table such as OwnerName works too.
    if (!in.sortField.isEmpty() && isIdentifier(in.sortField)) {
        result.append(QStringLiteral(" ORDER BY ") + in.sortField);
        if (in.sortDescending)
            result.append(QStringLiteral(" DESC"));
    }
    return result;
}

} // namespace

SqlClause BuildPropertyListSQL(const PropertyListQueryInput& in)
{
    return buildList(in, false);
}

SqlClause BuildPropertyListRangeSQL(const PropertyListQueryInput& in)
{
    // A sorted list has no range form: rows sorted within separate ID ranges would not be in order
    // across them. The caller gets an empty clause and must check for it.
    if (!in.sortField.isEmpty())
        return {};
    return buildList(in, true);
}
