#pragma once
// The statements that match enquiries with properties. Values are bound; the
// agency's enquiry filter is the one piece of SQL text taken as it is, and it
// runs only as a sub-select of property IDs.

#include "SqlValue.h"

#include <QList>
#include <QString>
#include <optional>

class DbConnection;

struct SqlStatement {
    QString sql;
    SqlParams params;
};

// What an enquiry asks for (a row of Enquiries with its markets and locations).
struct EnquiryCriteria {
    int enquiryID = 0;
    std::optional<double> minPrice, maxPrice;        // set only when switched on and given
    std::optional<int> minBedrooms, maxBedrooms;
    std::optional<double> minFloorAreaSI, maxFloorAreaSI;
    std::optional<double> minPlotAreaSI, maxPlotAreaSI;
    bool matchMarkets = false;
    QList<int> marketIDs;                            // markets that still exist
    bool matchLocations = false;
    QList<int> locationIDs;
};

// Reads an enquiry's criteria. A switched-on bound without a value counts as
// switched off; linked markets or locations that no longer exist are left out.
EnquiryCriteria ReadEnquiryCriteria(DbConnection& db, int enquiryID);

// The agency's filter: Agency.EnquiriesSQL, else the installed file. Raises
// "Internal error: No SQL found TDataModuleEnquiries.GetEnquiryMatchWHERESQL."
// when both are empty, and refuses a text of more than one statement.
QString EnquiryFilterSQL(DbConnection& db, const QString& defaultFilterFile);

// " WHERE Properties.PropertyID IN (<filter>) AND NOT ... hotlist ... AND <criteria>".
SqlStatement GetEnquiryMatchWHERESQL(const QString& filterSQL, const EnquiryCriteria& criteria);
// "SELECT PropertyID FROM Properties " + the clause above.
SqlStatement EnquiryMatchQuery(const QString& filterSQL, const EnquiryCriteria& criteria);

// The property's values for the reverse match (NULLs as 0).
struct PropertyMatchKey {
    int propertyID = 0;
    qint64 price = 0;
    int marketID = 0;
    int locationID = 0;
};
// Conditions under which an enquiry suits the property, appended to sql
// (" WHERE" first unless hasWhere). Only price, location and market count.
void AddEnquiryMatchConditions(const PropertyMatchKey& property, bool excludeHotlisted, SqlStatement& statement,
                               bool hasWhere);
