#include "EnquiryMatching.h"

#include "DbConnection.h"
#include "PropertyListQuery.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QFileInfo>

namespace {

std::optional<double> boundDouble(const SqlRows& r, const char* sw, const char* value)
{
    if (r.value(0, QString::fromLatin1(sw)).toInt() == 0)
        return std::nullopt;
    const QVariant v = r.value(0, QString::fromLatin1(value));
    if (v.isNull() || v.toString().isEmpty())
        return std::nullopt;
    return v.toDouble();
}

std::optional<int> boundInt(const SqlRows& r, const char* sw, const char* value)
{
    const std::optional<double> d = boundDouble(r, sw, value);
    return d ? std::optional<int>(int(*d)) : std::nullopt;
}

QList<int> linkedIDs(DbConnection& db, const QString& link, const QString& table, const QString& key, int enquiryID)
{
    QList<int> ids;
    db.forEachRow(QStringLiteral("SELECT %1.%3 FROM %1 INNER JOIN %2 ON %2.%3 = %1.%3 WHERE %1.EnquiryID = :E")
                      .arg(link, table, key),
                  {{QStringLiteral("E"), enquiryID}}, [&](const QVariantList& row) { ids << row.value(0).toInt(); });
    return ids;
}

void addInList(SqlStatement& s, const QString& column, const QString& prefix, const QList<int>& ids)
{
    QStringList marks;
    for (int i = 0; i < ids.size(); ++i) {
        const QString name = QStringLiteral("%1%2").arg(prefix).arg(i);
        marks << QLatin1Char(':') + name;
        s.params.insert(name, ids[i]);
    }
    s.sql += QStringLiteral(" AND  %1 IN (%2)").arg(column, marks.join(QStringLiteral(" , ")));
}

void addBound(SqlStatement& s, const QString& column, const char* op, const QString& name, const QVariant& value)
{
    s.sql += QStringLiteral(" AND  (%1 IS NULL OR %1 %2 :%3)").arg(column, QLatin1String(op), name);
    s.params.insert(name, value);
}

} // namespace

EnquiryCriteria ReadEnquiryCriteria(DbConnection& db, int enquiryID)
{
    const SqlRows r = db.select(QStringLiteral("SELECT * FROM Enquiries WHERE EnquiryID = :E"), {{QStringLiteral("E"), enquiryID}});
    if (r.isEmpty())
        throw VornException(QStringLiteral("Enquiry %1 does not exist.").arg(enquiryID));
    EnquiryCriteria c;
    c.enquiryID = enquiryID;
    c.minPrice = boundDouble(r, "MatchMinPrice", "MinPrice");
    c.maxPrice = boundDouble(r, "MatchMaxPrice", "MaxPrice");
    c.minBedrooms = boundInt(r, "MatchMinBedrooms", "MinBedrooms");
    c.maxBedrooms = boundInt(r, "MatchMaxBedrooms", "MaxBedrooms");
    // A switched-on area bound without its square-metre value counts as 0.
    const auto area = [&](const char* sw, const char* value) -> std::optional<double> {
        if (r.value(0, QString::fromLatin1(sw)).toInt() == 0)
            return std::nullopt;
        return r.value(0, QString::fromLatin1(value)).toDouble();
    };
    c.minFloorAreaSI = area("MatchMinFloorArea", "MinFloorAreaSI");
    c.maxFloorAreaSI = area("MatchMaxFloorArea", "MaxFloorAreaSI");
    c.minPlotAreaSI = area("MatchMinPlotArea", "MinPlotAreaSI");
    c.maxPlotAreaSI = area("MatchMaxPlotArea", "MaxPlotAreaSI");
    c.matchMarkets = r.value(0, QStringLiteral("MatchMarkets")).toInt() != 0;
    if (c.matchMarkets)
        c.marketIDs = linkedIDs(db, QStringLiteral("EnquiryMarkets"), QStringLiteral("Markets"), QStringLiteral("MarketID"), enquiryID);
    c.matchLocations = r.value(0, QStringLiteral("MatchLocations")).toInt() != 0;
    if (c.matchLocations)
        c.locationIDs =
            linkedIDs(db, QStringLiteral("EnquiryLocations"), QStringLiteral("Locations"), QStringLiteral("LocationID"), enquiryID);
    return c;
}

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

SqlStatement GetEnquiryMatchWHERESQL(const QString& filterSQL, const EnquiryCriteria& c)
{
    SqlStatement s;
    s.sql = QStringLiteral(" WHERE Properties.PropertyID IN  (") + filterSQL + QStringLiteral(")");
    // A hotlist row without a property never hides every match.
    s.sql += QStringLiteral(" AND  NOT Properties.PropertyID IN  (SELECT PropertyID FROM EnquiryProperties "
                            " WHERE EnquiryID = :EnquiryID AND PropertyID IS NOT NULL)");
    s.params.insert(QStringLiteral("EnquiryID"), c.enquiryID);
    if (c.minPrice)
        addBound(s, QStringLiteral("Properties.Price"), ">=", QStringLiteral("MinPrice"), *c.minPrice);
    if (c.maxPrice)
        addBound(s, QStringLiteral("Properties.Price"), "<=", QStringLiteral("MaxPrice"), *c.maxPrice);
    if (c.minBedrooms)
        addBound(s, QStringLiteral("Properties.NumBedrooms"), ">=", QStringLiteral("MinBedrooms"), *c.minBedrooms);
    if (c.maxBedrooms)
        addBound(s, QStringLiteral("Properties.NumBedrooms"), "<=", QStringLiteral("MaxBedrooms"), *c.maxBedrooms);
    constexpr double tolerance = 1e-10;
    if (c.minFloorAreaSI)
        addBound(s, QStringLiteral("Properties.FloorAreaSIValue"), ">=", QStringLiteral("MinFloorArea"), *c.minFloorAreaSI - tolerance);
    if (c.maxFloorAreaSI)
        addBound(s, QStringLiteral("Properties.FloorAreaSIValue"), "<=", QStringLiteral("MaxFloorArea"), *c.maxFloorAreaSI + tolerance);
    if (c.minPlotAreaSI)
        addBound(s, QStringLiteral("Properties.PlotAreaSIValue"), ">=", QStringLiteral("MinPlotArea"), *c.minPlotAreaSI - tolerance);
    if (c.maxPlotAreaSI)
        addBound(s, QStringLiteral("Properties.PlotAreaSIValue"), "<=", QStringLiteral("MaxPlotArea"), *c.maxPlotAreaSI + tolerance);
    if (c.matchMarkets && !c.marketIDs.isEmpty())
        addInList(s, QStringLiteral("Properties.MarketID"), QStringLiteral("Market"), c.marketIDs);
    if (c.matchLocations && !c.locationIDs.isEmpty())
        addInList(s, QStringLiteral("Properties.LocationID"), QStringLiteral("Location"), c.locationIDs);
    return s;
}

SqlStatement EnquiryMatchQuery(const QString& filterSQL, const EnquiryCriteria& criteria)
{
    SqlStatement s = GetEnquiryMatchWHERESQL(filterSQL, criteria);
    s.sql = QStringLiteral("SELECT PropertyID FROM Properties ") + s.sql;
    return s;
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
