#include "EnquiryMatching.h"

#include "DbConnection.h"
#include "DbError.h"
#include "PropertyListQuery.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QFileInfo>
#include <sqlite3.h>
#include <tuple>

namespace {

[[noreturn]] void fail(sqlite3* h, int rc)
{
    const int code = rc & 0xff;
    throw EDatabaseError(code == SQLITE_BUSY || code == SQLITE_LOCKED ? EDatabaseError::Locked
                         : code == SQLITE_INTERRUPT                   ? EDatabaseError::General
                                                                      : EDatabaseError::General,
                         QString::fromUtf8(sqlite3_errmsg(h)), rc);
}

// "(switch off, or no value, or the property's value NULL, or within the bound)"
QString bound(const char* sw, const char* value, const char* column, const char* op, const char* tolerance = "")
{
    return QStringLiteral(" AND  (COALESCE(Enquiries.%1, 0) = 0 OR Enquiries.%2 IS NULL OR Properties.%3 IS NULL"
                          " OR Properties.%3 %4 Enquiries.%2%5)")
        .arg(QLatin1String(sw), QLatin1String(value), QLatin1String(column), QLatin1String(op), QLatin1String(tolerance));
}

QString linked(const char* sw, const char* link, const char* table, const char* key)
{
    return QStringLiteral(" AND  (COALESCE(Enquiries.%1, 0) = 0"
                          " OR NOT EXISTS (SELECT 1 FROM %2 INNER JOIN %3 ON %3.%4 = %2.%4 WHERE %2.EnquiryID = Enquiries.EnquiryID)"
                          " OR Properties.%4 IN (SELECT %4 FROM %2 WHERE %2.EnquiryID = Enquiries.EnquiryID))")
        .arg(QLatin1String(sw), QLatin1String(link), QLatin1String(table), QLatin1String(key));
}

} // namespace

QString EnquiryFilterSQL(DbConnection& db, const QString& defaultFilterFile)
{
    QString f = db.stringValue(QStringLiteral("SELECT EnquiriesSQL FROM Agency"));
    if (f.trimmed().isEmpty())
        f = LoadTextFile(defaultFilterFile);
    f = FilterSQLAsSubSelect(f);
    if (f.isEmpty())
        throw EInternalError(QStringLiteral("Internal error: No SQL found TDataModuleEnquiries.GetEnquiryMatchWHERESQL."));
    return f;
}

QString GetEnquiryMatchWHERESQL()
{
    // "Properties" here are the filter's properties with the columns matching compares.
    QString s = QStringLiteral(" WHERE Properties.PropertyID IS NOT NULL");
    // A hotlist row without a property never hides every match.
    s += QStringLiteral(" AND  NOT EXISTS (SELECT 1 FROM EnquiryProperties WHERE EnquiryProperties.EnquiryID = Enquiries.EnquiryID"
                        " AND EnquiryProperties.PropertyID = Properties.PropertyID)");
    s += bound("MatchMinPrice", "MinPrice", "Price", ">=");
    s += bound("MatchMaxPrice", "MaxPrice", "Price", "<=");
    s += bound("MatchMinBedrooms", "MinBedrooms", "NumBedrooms", ">=");
    s += bound("MatchMaxBedrooms", "MaxBedrooms", "NumBedrooms", "<=");
    // Area bounds widen by 1e-10 square metres so that a converted area equal to the bound matches;
    // a switched-on area bound without its value counts as 0.
    for (const auto& [sw, value, column, op, tol] :
         {std::tuple{"MatchMinFloorArea", "MinFloorAreaSI", "FloorAreaSIValue", ">=", " - 1e-10"},
          std::tuple{"MatchMaxFloorArea", "MaxFloorAreaSI", "FloorAreaSIValue", "<=", " + 1e-10"},
          std::tuple{"MatchMinPlotArea", "MinPlotAreaSI", "PlotAreaSIValue", ">=", " - 1e-10"},
          std::tuple{"MatchMaxPlotArea", "MaxPlotAreaSI", "PlotAreaSIValue", "<=", " + 1e-10"}})
        s += QStringLiteral(" AND  (COALESCE(Enquiries.%1, 0) = 0 OR Properties.%3 IS NULL OR Properties.%3 %4 COALESCE(Enquiries.%2, 0)%5)")
                 .arg(QLatin1String(sw), QLatin1String(value), QLatin1String(column), QLatin1String(op), QLatin1String(tol));
    s += linked("MatchMarkets", "EnquiryMarkets", "Markets", "MarketID");
    s += linked("MatchLocations", "EnquiryLocations", "Locations", "LocationID");
    return s;
}

QString EnquiryMatchSQL()
{
    return QStringLiteral("SELECT Properties.PropertyID FROM temp.VornMatchFilter AS Properties "
                          "INNER JOIN Enquiries ON Enquiries.EnquiryID = :EnquiryID")
           + GetEnquiryMatchWHERESQL() + QStringLiteral(" ORDER BY Properties.PropertyID");
}

EnquiryMatcher::EnquiryMatcher(DbConnection& db, const QString& filterSQL) : db_(db)
{
    sqlite3* h = db.handle();
    // The filter's properties with the few columns matching compares: every
    // enquiry of a run is matched against this small set.
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS VornMatchFilter (PropertyID INTEGER PRIMARY KEY, Price REAL, "
                           "NumBedrooms INTEGER, FloorAreaSIValue REAL, PlotAreaSIValue REAL, MarketID INTEGER, LocationID INTEGER)"));
    db.exec(QStringLiteral("DELETE FROM temp.VornMatchFilter"));
    // The filter is the user's SQL: it must read only, and runs only as a sub-select.
    const QByteArray select =
        (QStringLiteral("SELECT PropertyID FROM Properties WHERE PropertyID IN (") + filterSQL + QStringLiteral(")")).toUtf8();
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(h, select.constData(), int(select.size()), &check, nullptr);
    const bool readOnly = rc == SQLITE_OK && sqlite3_stmt_readonly(check);
    sqlite3_finalize(check);
    if (rc != SQLITE_OK)
        fail(h, rc);
    if (!readOnly)
        throw EDatabaseError(EDatabaseError::ReadOnly, QStringLiteral("The enquiry filter must not change data."));
    db.exec(QStringLiteral("INSERT OR IGNORE INTO temp.VornMatchFilter (PropertyID, Price, NumBedrooms, FloorAreaSIValue, "
                           "PlotAreaSIValue, MarketID, LocationID) SELECT PropertyID, Price, NumBedrooms, FloorAreaSIValue, "
                           "PlotAreaSIValue, MarketID, LocationID FROM Properties WHERE PropertyID IN (")
            + filterSQL + QStringLiteral(")"));
    const QByteArray sql = EnquiryMatchSQL().toUtf8();
    rc = sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK)
        fail(h, rc);
}

EnquiryMatcher::~EnquiryMatcher()
{
    sqlite3_finalize(statement_);
    try {
        db_.exec(QStringLiteral("DELETE FROM temp.VornMatchFilter"));
    } catch (...) {
    }
}

QList<int> EnquiryMatcher::match(int enquiryID)
{
    sqlite3* h = db_.handle();
    sqlite3_reset(statement_);
    sqlite3_bind_int64(statement_, 1, enquiryID);
    QList<int> ids;
    int rc;
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW)
        ids << sqlite3_column_int(statement_, 0);
    if (rc != SQLITE_DONE) {
        sqlite3_reset(statement_);
        fail(h, rc);
    }
    sqlite3_reset(statement_);
    return ids;
}

void AddEnquiryMatchConditions(const PropertyMatchKey& p, bool excludeHotlisted, SqlStatement& s, bool hasWhere)
{
    const auto next = [&] {
        const QString word = hasWhere ? QStringLiteral(" AND") : QStringLiteral(" WHERE");
        hasWhere = true;
        return word;
    };
    if (p.price > 0) {
        // A switched-on bound without a value counts as switched off.
        s.sql += next() + QStringLiteral(" ((Enquiries.MatchMinPrice = 0 OR Enquiries.MatchMinPrice IS NULL OR Enquiries.MinPrice IS NULL)\r\n"
                                         "   OR (Enquiries.MinPrice <= :MatchPrice))\r\n"
                                         " AND ((Enquiries.MatchMaxPrice = 0 OR Enquiries.MatchMaxPrice IS NULL OR Enquiries.MaxPrice IS NULL)\r\n"
                                         "   OR (Enquiries.MaxPrice >= :MatchPrice))\r\n");
        s.params.insert(QStringLiteral("MatchPrice"), p.price);
    }
    if (p.locationID > 0) {
        s.sql += next() + QStringLiteral(" ((Enquiries.MatchLocations = 0 OR Enquiries.MatchLocations IS NULL)\r\n"
                                         "   OR  Enquiries.EnquiryID IN\r\n"
                                         "      (SELECT EnquiryID FROM EnquiryLocations WHERE LocationID = :MatchLocation))");
        s.params.insert(QStringLiteral("MatchLocation"), p.locationID);
    }
    if (p.marketID > 0) {
        s.sql += next() + QStringLiteral(" ((Enquiries.MatchMarkets = 0 OR Enquiries.MatchMarkets IS NULL)\r\n"
                                         "   OR  Enquiries.EnquiryID IN\r\n"
                                         "      (SELECT EnquiryID FROM EnquiryMarkets WHERE MarketID = :MatchMarket))");
        s.params.insert(QStringLiteral("MatchMarket"), p.marketID);
    }
    if (excludeHotlisted) {
        s.sql += next() + QStringLiteral("\r\n NOT (Enquiries.EnquiryID IN\r\n"
                                         "    (SELECT EnquiryID FROM EnquiryProperties WHERE PropertyID = :MatchPropertyID"
                                         " AND EnquiryID IS NOT NULL))");
        s.params.insert(QStringLiteral("MatchPropertyID"), p.propertyID);
    }
}
