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

// The agency's filter: Agency.EnquiriesSQL, else the installed file. Raises
// "Internal error: No SQL found TDataModuleEnquiries.GetEnquiryMatchWHERESQL."
// when both are empty, and refuses a text of more than one statement.
QString EnquiryFilterSQL(DbConnection& db, const QString& defaultFilterFile);

// The forward match of one enquiry (":EnquiryID"), against the filter's
// property IDs kept in temp.VornMatchFilter. Each criterion is read from the
// enquiry's own row: a switch that is off, or on without its value, adds no
// condition; a property whose value is NULL passes; markets and locations
// count only when some linked one still exists.
QString GetEnquiryMatchWHERESQL();
QString EnquiryMatchSQL();   // "SELECT Properties.PropertyID FROM Properties ..." + the clause

// A match run: the filter runs once, as a read-only sub-select, into a
// temporary table; then each enquiry's match is one prepared statement.
class EnquiryMatcher {
public:
    EnquiryMatcher(DbConnection& db, const QString& filterSQL);
    ~EnquiryMatcher();
    EnquiryMatcher(const EnquiryMatcher&) = delete;
    EnquiryMatcher& operator=(const EnquiryMatcher&) = delete;
    // The properties that suit the enquiry and are not on its hotlist, in ID order.
    QList<int> match(int enquiryID);

private:
    DbConnection& db_;
    struct sqlite3_stmt* statement_ = nullptr;
};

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
