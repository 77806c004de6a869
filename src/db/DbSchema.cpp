/*
 * Describes the tables of the property database as data and turns that description into SQLite
 * DDL. The helpers in the unnamed namespace let buildSchema() spell out tables, columns and
 * indexes compactly; it runs once, on the first call of PropertyDatabaseSchema(), and
 * FindSchemaTable() and PropertyDatabaseDdl() read that same constant list. For SQL,
 * TableDef::ddl() asks ColumnDef::definition() for each column and adds the keys and indexes.
 * Tables, columns and indexes carry version numbers, so ddl() can also write a table as it stood
 * at an earlier version.
 */
#include "DbSchema.h"

namespace {

using T = ColumnType;

// A ColumnDef with setters that can be chained. It adds no data members of its own, so nothing is
// lost when a Col is copied into a QList of plain ColumnDef.
struct Col : ColumnDef {
    // The size matters to Char columns alone, see sqlType(). AutoInc marks the column as primary
    // key here, so those columns need no pk().
    Col(const char* n, ColumnType t, int s = 0)
    {
        name = QString::fromLatin1(n);
        type = t;
        size = s;
        if (t == ColumnType::AutoInc)
            primaryKey = true;
    }
    // The table version that brought the column; ddl() leaves the column out when asked for a
    // lower one. Like the other setters it returns a reference to an object that is usually a
    // temporary: copy the result within the same expression, as the lists below do, and never keep
    // the reference.
    Col& v(int version) { since = version; return *this; }
    // Takes SQL text, not a plain value: a string default must bring its own single quotes.
    // definition() puts the text after DEFAULT unchanged, and defaultValue() parses it back.
    Col& d(const char* sql) { defaultSql = QString::fromUtf8(sql); return *this; }
    // For keys that are not AutoInc. Marking several columns gives one combined key, because ddl()
    // gathers them into a single PRIMARY KEY clause.
    Col& pk() { primaryKey = true; return *this; }
    Col& req() { required = true; return *this; }
};

// These helpers return by value so that setters can be chained on the result. The types without a
// helper (AutoInc, SmallInt, Decimal, Blob) are written with Col directly.
Col chr(const char* n, int size) { return Col(n, T::Char, size); }
Col integer(const char* n) { return Col(n, T::Integer); }
Col memo(const char* n) { return Col(n, T::Memo); }
Col boolean(const char* n) { return Col(n, T::Boolean); }
Col money(const char* n) { return Col(n, T::Money); }
Col flt(const char* n) { return Col(n, T::Float); }
Col date(const char* n) { return Col(n, T::Date); }
Col stamp(const char* n) { return Col(n, T::Timestamp); }

// The arguments come in another order than the fields of IndexDef: here since precedes unique,
// because a version is given far more often than uniqueness.
IndexDef idx(const char* name, QStringList cols, int since = 0, bool unique = false)
{
    return IndexDef{QString::fromLatin1(name), cols, unique, since};
}

// Works on its own copy. The index stays in the table's list with an end version, and ddl() leaves
// it to presentAt() whether the index belongs to the version asked for.
IndexDef droppedAt(IndexDef i, int version)
{
    i.until = version;
    return i;
}

// The version is the table's current one and the default for ddl(). It must be at least as high as
// the highest since of its columns: a column marked v(530) in a table left at 520 would be missing
// from a new database.
TableDef table(const char* name, int version, QList<ColumnDef> cols, QList<IndexDef> indexes = {})
{
    TableDef t;
    t.name = QString::fromLatin1(name);
    t.version = version;
    t.columns = std::move(cols);
    t.indexes = std::move(indexes);
    return t;
}

// An index on PropertyID named after its table (index names are global).
IndexDef byProperty(const char* tableName)
{
    return IndexDef{QString::fromLatin1(tableName) + QStringLiteral("_PropertyID"), {QStringLiteral("PropertyID")}, false, 0};
}

// A list table of two columns, a generated key and a name. For example, Ages with AgeID, Age and
// 25 becomes CREATE TABLE Ages (AgeID INTEGER PRIMARY KEY AUTOINCREMENT, Age VARCHAR(25)).
TableDef lookup(const char* name, const char* key, const char* nameColumn, int size, int version = 100)
{
    return table(name, version, {Col(key, T::AutoInc), chr(nameColumn, size)});
}

// The order of the list is the order in which PropertyDatabaseDdl() creates the tables, and the
// order of the columns is the one they get in CREATE TABLE.
QList<TableDef> buildSchema()
{
    QList<TableDef> s;
    QList<ColumnDef> props = {
        Col("PropertyID", T::AutoInc),
        chr("Caption", 100),
        integer("PriceTypeID").v(500),
        money("Price"),
        date("Received"),
        integer("MarketID"), integer("PropertyTypeID"), integer("PropertyStatusID"), integer("AgeID"),
        integer("LocationID"), integer("SaleMethodID"), integer("TenureID"),
        memo("Description"), memo("ShortDescription"), memo("Notes"), memo("Jotter").v(116),
        integer("BranchID"), integer("AgentID"), integer("NegotiatorID").v(240), integer("VendorID"),
        integer("SolicitorID"), integer("PurchaserID"), integer("PurchaserSolicitorID"),
        boolean("SoleAgents"), chr("JointAgents", 50), integer("Built"),
        memo("Street").v(117), chr("PostCode", 15), chr("City", 50), chr("County", 50), chr("Country", 50),
        chr("FloorArea", 50), chr("PlotArea", 50),
        integer("FloorAreaUnitID").v(320), flt("FloorAreaValue").v(320), flt("FloorAreaSIValue").v(320),
        integer("PlotAreaUnitID").v(321), flt("PlotAreaValue").v(321), flt("PlotAreaSIValue").v(321),
        integer("NumFloors"),
        Col("NumBedrooms", T::SmallInt), Col("NumReceptions", T::SmallInt), Col("NumBathrooms", T::SmallInt),
        Col("NumGarages", T::SmallInt),
        integer("DefaultImageID"),
        date("TargetClosingDate"), date("InvoiceDate").v(118), date("ExpiryDate").v(520),
        chr("InvoiceNo", 25), money("Valuation"), money("SellingPrice"),
        flt("PropertyVAT").d("20").v(200),
        boolean("UseFeesPercentage"), boolean("UseDiscountPercentage"),
        flt("FeesPercentage"), flt("DiscountPercentage"), money("FeesAmount"), money("DiscountAmount"),
        money("FeesSubTotal"), money("FeesTotal"), money("VatAmount"), money("InvoiceTotal"),
        money("TotalVendorCosts").d("0").v(116),
        boolean("Promote"),
    };
    // Adds Custom1 to Custom10, ten alike VARCHAR(50) columns. Each starts with an empty name
    // because chr() takes a literal, while the number is only known here.
    for (int i = 1; i <= 10; ++i) {
        Col c = chr("", 50).v(124);
        c.name = QStringLiteral("Custom%1").arg(i);
        props << c;
    }
    props << memo("CustomMemo1").v(124) << memo("CustomMemo2").v(124)
          << Col("CustomNumber1", T::Decimal).v(520) << Col("CustomNumber2", T::Decimal).v(520)
          << date("CustomDate1").v(520) << date("CustomDate2").v(520) << stamp("Modified").v(520);
    // The version equals the newest columns, those marked 520. The first index has no table name
    // in front of it, so PropertyStatusID is taken as an index name for the whole database.
    s << table("Properties", 520, props,
               {idx("PropertyStatusID", {"PropertyStatusID"}, 117), idx("Properties_PropertyTypeID", {"PropertyTypeID"}),
                idx("Properties_VendorID", {"VendorID"})});

    // Children of a property.
    s << table("Images", 100,
               {Col("ImageID", T::AutoInc), integer("PropertyID"), integer("ImageSubjectID"), chr("ImageCaption", 100),
                memo("ImageFileName"), integer("SortID")},
               {byProperty("Images")});
    s << table("Rooms", 100,
               {Col("RoomID", T::AutoInc), integer("PropertyID"), integer("RoomTypeID"), integer("FloorID"),
                chr("Dimensions", 25), memo("Comments"), integer("SortID"), memo("ImageFileName")},
               {byProperty("Rooms")});
    // The link tables have neither a key nor a unique index, so the engine accepts the same pair
    // more than once.
    s << table("PropertyFeatures", 100, {integer("PropertyID"), integer("FeatureID")}, {byProperty("PropertyFeatures")});
    s << table("PropertyServices", 100, {integer("PropertyID"), integer("ServiceID")}, {byProperty("PropertyServices")});
    s << table("PropertyInclusions", 100, {integer("PropertyID"), integer("InclusionID")},
               {byProperty("PropertyInclusions")});
    // PropertyEventID is a plain integer key and not AutoInc. SQLite still makes a single INTEGER
    // key the rowid, but without AUTOINCREMENT it may hand out the number of a deleted last row
    // again when an insert gives none.
    s << table("PropertyEvents", 460,
               {integer("PropertyEventID").pk(), integer("PropertyID").req(), integer("PropertyEventTypeID"),
                stamp("PropertyEventDateTime"), stamp("ToDateTime").v(460), chr("Subject", 100).v(460),
                integer("CustomerID"), integer("AgentID"), money("OfferAmount"), boolean("OfferAccepted"),
                integer("PropertyClosingEventTypeID"), memo("PropertyEventConditions"), memo("PropertyEventNotes")},
               {byProperty("PropertyEvents"), idx("PropertyEvents_CustomerID", {"CustomerID"})});
    s << table("PropertySelections", 100, {integer("SelectionID"), integer("PropertyID")},
               {byProperty("PropertySelections"), idx("PropertySelections_SelectionID", {"SelectionID"})});
    // The pair index answers "is this property on this hotlist" without walking
    // the hotlist, and serves every look-up by property, so the single-column
    // index it replaces would only slow the inserts. The enquiry index stays:
    // a hotlist is read in the order its rows were added.
    s << table("EnquiryProperties", 101, {integer("EnquiryID"), integer("PropertyID")},
               {droppedAt(byProperty("EnquiryProperties"), 101), idx("EnquiryProperties_EnquiryID", {"EnquiryID"}),
                idx("EnquiryProperties_PropertyEnquiry", {"PropertyID", "EnquiryID"}, 101)});

    // Lookup lists.
    s << lookup("Ages", "AgeID", "Age", 25) << lookup("Markets", "MarketID", "Market", 25)
      << lookup("Locations", "LocationID", "Location", 25);
    // Held in a variable because lookup() takes no indexes; the index is added before the table
    // goes into the list, which receives a copy.
    TableDef types = lookup("PropertyTypes", "PropertyTypeID", "PropertyType", 25, 273);
    types.indexes << idx("PropertyType", {"PropertyType"}, 273);
    s << types;
    s << lookup("PropertyStatuses", "PropertyStatusID", "PropertyStatus", 25);
    TableDef priceTypes = lookup("PriceTypes", "PriceTypeID", "PriceType", 50, 500);
    // Neither ddl() nor PropertyDatabaseDdl() looks at this flag: a new database gets the table
    // like the others.
    priceTypes.createdWhenMissing = true;
    s << priceTypes;
    s << lookup("SaleMethods", "SaleMethodID", "SaleMethod", 25) << lookup("Tenures", "TenureID", "Tenure", 25)
      << lookup("RoomTypes", "RoomTypeID", "RoomType", 25);
    s << table("Floors", 100, {Col("FloorID", T::AutoInc), chr("Floor", 25), integer("Level")});
    s << lookup("ImageSubjects", "ImageSubjectID", "Subject", 25) << lookup("Features", "FeatureID", "Feature", 50)
      << lookup("Services", "ServiceID", "Service", 50) << lookup("Inclusions", "InclusionID", "Inclusion", 50)
      << lookup("PropertyEventTypes", "PropertyEventTypeID", "PropertyEventType", 50, 460)
      << lookup("PropertyClosingEventTypes", "PropertyClosingEventTypeID", "PropertyClosingEventType", 50);
    TableDef units = table("UnitArea", 321,
                           {Col("UnitAreaID", T::AutoInc), chr("UnitName", 30), flt("UnitToSI"),
                            boolean("SmallUnit").d("0")});
    units.createdWhenMissing = true;
    s << units;

    // The agency.
    const char* listingTemplate = "'Promotion\\Listings\\Listings 3 X 3 (A4 Paper).rtm'";
    // listingTemplate includes the single quotes since d() expects SQL text, and each doubled
    // backslash is one in the stored path. defaultValue() returns the path without the quotes.
    s << table("Agency", 530,
               {Col("AgencyID", T::AutoInc), chr("AgencyName", 50), chr("Slogan", 50), memo("Disclaimer").v(300),
                integer("MainBranchID"), chr("AgencyVATNo", 50).v(118), memo("LogoFileName"),
                Col("LogoImageFile", T::Blob).v(530), boolean("ReplaceEuroCharacterWithEUR").d("1").v(270),
                memo("EnquiriesSQL").v(460), Col("EnquiriesQuerySettings", T::Blob).v(460),
                chr("EmailEnquirySubject", 100), memo("EmailEnquiryMessage"),
                memo("EmailEnquiryAttachmentMessage").v(502), memo("PrintEnquiryMessage"),
                boolean("EnquiryEmailAttachPDF").d("1").v(501), integer("EmailEnquiryPDFQuality").d("1").v(503),
                chr("EnquiryEmailTemplate", 250).d(listingTemplate).v(504),
                chr("EnquiryPrintTemplate", 250).d(listingTemplate).v(504),
                chr("EmailEnquiryFromAddress", 100), chr("EmailEnquiryBccAddress", 100)});
    // On an AutoInc column req() sets the flag but changes no SQL, as definition() writes PRIMARY
    // KEY AUTOINCREMENT in place of NOT NULL.
    s << table("Branches", 100,
               {Col("BranchID", T::AutoInc).req(), integer("AgencyID"), integer("BranchManagerContactID"),
                chr("BranchName", 50), chr("BranchStreet", 50), chr("BranchCity", 50), chr("BranchCounty", 50),
                chr("BranchCountry", 50), chr("BranchPostcode", 15), chr("BranchPhone", 25), chr("BranchPhone2", 25),
                chr("BranchFax", 25), chr("BranchFax2", 25), chr("BranchEmail", 50), chr("BranchWebsite", 100)});
    s << table("Agents", 100,
               {Col("AgentID", T::AutoInc).req(), integer("BranchID"), integer("ContactID"), chr("Qualifications", 50)},
               {idx("Agents_ContactID", {"ContactID"})});
    s << table("PropertyDefaults", 240,
               {chr("DefaultCity", 50), chr("DefaultCounty", 50), chr("DefaultCountry", 50),
                chr("DefaultPostcode", 15).v(240), flt("DefaultVAT").d("20").v(200), integer("BranchID")});

    // Selections, saved searches, custom field labels.
    s << table("SelectionDefs", 100, {Col("SelectionID", T::AutoInc), chr("SelectionName", 50), boolean("SelectionSelected")});
    // A text key. SQLite does not imply NOT NULL for a key that is not INTEGER, so without req()
    // the engine would take a row whose QueryID is NULL.
    TableDef searches = table("SearchQueries", 460,
                              {chr("QueryID", 38).pk(), chr("Name", 50), integer("SortID"), memo("SQL"),
                               Col("QuerySettings", T::Blob)});
    searches.createdWhenMissing = true;
    s << searches;
    TableDef custom = table("CustomFields", 530, {chr("ID", 25).pk(), chr("Label", 50)});
    custom.createdWhenMissing = true;
    s << custom;

    // Counters.
    s << table("PropertyKey", 100, {integer("LastKey")}) << table("PropertyEventKey", 100, {integer("LastKey")});

    // Contacts and companies.
    QList<ColumnDef> contacts = {
        integer("ContactID").pk(), chr("Title", 10), chr("FirstName", 50), chr("MiddleName", 25), chr("LastName", 50),
        chr("Name", 100), chr("DearName", 125).v(240), chr("PartnerName", 100), chr("PartnerFirstName", 50).v(240),
        chr("PartnerMiddleName", 25).v(240), chr("PartnerLastName", 50).v(240), chr("PartnerPhone", 25),
        chr("PartnerMobile", 25), chr("PartnerFax", 25), chr("PartnerWorkPhone", 25), memo("HomeStreet").v(117),
        chr("HomeCity", 50), chr("HomeCounty", 50), chr("HomeCountry", 50), chr("HomePostcode", 15),
        chr("HomePhone", 25), chr("HomeFax", 25), chr("HomeMobile", 25), chr("HomeEmail", 50), integer("CompanyID"),
        chr("BusinessJobTitle", 25), chr("BusinessDepartment", 50), chr("BusinessOffice", 25),
        chr("BusinessPhone", 25), chr("BusinessPhone2", 25), chr("BusinessFax", 25), chr("BusinessMobile", 25),
        chr("BusinessEmail", 50), boolean("IsVendor"), boolean("IsCustomer"), boolean("IsSolicitor"),
        boolean("IsSupplier"), boolean("IsDeveloper"), boolean("IsAgent"), memo("ContactPhotoFileName").v(240),
        memo("ContactNotes")};
    // The version is 241 although the newest columns are from 240: the three-column name index
    // came one version later.
    s << table("Contacts", 241, contacts,
               {idx("Contacts_LastName", {"LastName"}), idx("Contacts_CompanyID", {"CompanyID"}),
                idx("Contacts_Name", {"LastName", "FirstName", "MiddleName"}, 241)});
    s << table("Companies", 117,
               {integer("CompanyID").pk(), chr("CompanyName", 50), memo("CompanyStreet").v(117), chr("CompanyCity", 50),
                chr("CompanyPostcode", 15), chr("CompanyCounty", 50), chr("CompanyCountry", 50), chr("CompanyPhone", 25),
                chr("CompanyPhone2", 25), chr("CompanyFax", 25), chr("CompanyEmail", 50), chr("CompanyWebSite", 50)});
    // PropertyDatabaseDdl() writes no row into the key tables, so in a new database LastKey has no
    // row until something inserts one.
    s << table("ContactKey", 100, {integer("LastKey")}) << table("CompanyKey", 100, {integer("LastKey")});

    // Enquiries and the outbox.
    QList<ColumnDef> enquiries = {
        integer("EnquiryID").pk(), integer("CustomerID"), integer("AgentID"), date("EnquiryDate"),
        stamp("LastResponse"), date("DeletionDate"), boolean("DeleteOnDate"), integer("EnquiryTypeID"),
        integer("EnquirySourceID"), memo("Notes"), boolean("MatchMinPrice"), boolean("MatchMaxPrice"),
        money("MinPrice"), money("MaxPrice"),
        boolean("MatchMinBedrooms").d("0").v(410), boolean("MatchMaxBedrooms").d("0").v(410),
        integer("MinBedrooms").v(410), integer("MaxBedrooms").v(410)};
    // Adds eight columns for each area, all of Floor first and then all of Plot. With Floor, the
    // pattern Min%1AreaUnitID becomes MinFloorAreaUnitID.
    for (const char* area : {"Floor", "Plot"}) {
        // The same versions as the matching area columns of Properties: 320 for floor area, 321
        // for plot area.
        const int v = QByteArray(area) == "Floor" ? 320 : 321;
        const QString a = QString::fromLatin1(area);
        // Appends one column to enquiries at version v, both captured by reference. A null def
        // leaves the column without a DEFAULT, so it is NULL when an insert omits it.
        auto add = [&](const QString& name, ColumnType t, const char* def) {
            Col c("", t);
            c.name = name;
            c.since = v;
            if (def)
                c.defaultSql = QString::fromLatin1(def);
            enquiries << c;
        };
        add(QStringLiteral("MatchMin%1Area").arg(a), T::Boolean, "0");
        add(QStringLiteral("MatchMax%1Area").arg(a), T::Boolean, "0");
        add(QStringLiteral("Min%1Area").arg(a), T::Float, nullptr);
        add(QStringLiteral("Max%1Area").arg(a), T::Float, nullptr);
        add(QStringLiteral("Min%1AreaUnitID").arg(a), T::Integer, nullptr);
        add(QStringLiteral("Max%1AreaUnitID").arg(a), T::Integer, nullptr);
        add(QStringLiteral("Min%1AreaSI").arg(a), T::Float, nullptr);
        add(QStringLiteral("Max%1AreaSI").arg(a), T::Float, nullptr);
    }
    // Appended after the loop so that these columns follow the area columns in the declared order.
    enquiries << boolean("MatchMarkets") << boolean("MatchLocations") << boolean("SendByEmail")
              << boolean("SendByPostalMail") << integer("EmailType").v(400);
    s << table("Enquiries", 410, enquiries, {idx("Enquiries_CustomerID", {"CustomerID"})});
    s << table("EnquiryKey", 100, {integer("LastKey")});
    s << table("EnquiryLocations", 100, {integer("EnquiryID"), integer("LocationID")},
               {idx("EnquiryLocations_EnquiryID", {"EnquiryID"})});
    s << table("EnquiryMarkets", 100, {integer("EnquiryID"), integer("MarketID")},
               {idx("EnquiryMarkets_EnquiryID", {"EnquiryID"})});
    s << lookup("EnquiryTypes", "EnquiryTypeID", "EnquiryType", 25)
      << lookup("EnquirySources", "EnquirySourceID", "EnquirySource", 25);
    // PresenceGUID: the running copy that made an outbox row; each copy sends
    // and clears only its own.
    s << table("Emails", 500,
               {Col("EmailID", T::AutoInc).req(), chr("To", 100), chr("Subject", 100), memo("Body"),
                integer("EnquiryID"), memo("Attachments").v(500), chr("PresenceGUID", 38)},
               {idx("Emails_PresenceGUID", {"PresenceGUID"})});
    s << table("EnquiriesPrintQueue", 100,
               {integer("EnquiryID"), integer("PropertyCount"), chr("CustomerName", 125), chr("PresenceGUID", 38)},
               {idx("EnquiriesPrintQueue_PresenceGUID", {"PresenceGUID"})});

    // Match All writing its hotlist rows in chunks: the rowid range written
    // so far, updated with each chunk, and the empty row marking the top of
    // the run's block of rowids. The run's records are deleted when its last
    // chunk is in; records left behind name rows to take out again.
    TableDef pendingRuns = table("PendingHotlistRuns", 100,
                                 {chr("PresenceGUID", 38), integer("FirstRowID"), integer("LastRowID")});
    pendingRuns.createdWhenMissing = true;
    s << pendingRuns;

    // Templates.
    s << table("DefaultTemplates", 530, {integer("TypeID").v(530), chr("Name", 250)});
    s << table("PropertyMenuTemplates", 100, {chr("TemplateName", 250)});

    // Presence of the running copies.
    TableDef users = table("ConnectedUsers", 560,
                           {chr("GUID", 125).pk(), chr("Username", 100), chr("ComputerName", 100),
                            chr("ComputerID", 100), stamp("LoginTime"), stamp("LastActiveTime")},
                           {idx("ConnectedUsers_LastActiveTime", {"LastActiveTime"})});
    users.createdWhenMissing = true;
    s << users;

    // Held while an operation needs the database alone (backup, restore, ...).
    s << table("DatabaseLock", 100,
               {integer("LockID").pk(), chr("GUID", 125), chr("Operation", 100), stamp("StartTime")});
    return s;
}

} // namespace

// SQLite does not enforce the length of VARCHAR or the digits of NUMERIC(10, 2); they only declare
// the intent. BOOLEAN, DATE and TIMESTAMP are no storage types either and give the column numeric
// affinity. AutoInc has to be exactly INTEGER, as AUTOINCREMENT is refused on any other type.
QString ColumnDef::sqlType() const
{
    switch (type) {
    case T::AutoInc:
    case T::Integer:
    case T::SmallInt:
        return QStringLiteral("INTEGER");
    case T::Float:
    case T::Money:
        return QStringLiteral("REAL");
    case T::Decimal:
        return QStringLiteral("NUMERIC(10, 2)");
    case T::Boolean:
        return QStringLiteral("BOOLEAN");
    case T::Date:
        return QStringLiteral("DATE");
    case T::Timestamp:
        return QStringLiteral("TIMESTAMP");
    case T::Char:
        return QStringLiteral("VARCHAR(%1)").arg(size);
    case T::Memo:
        return QStringLiteral("TEXT");
    case T::Blob:
        return QStringLiteral("BLOB");
    }
    // Reached by a type that no case handles. The switch has no default label, so a compiler can
    // warn about an enumerator that was forgotten.
    return QStringLiteral("TEXT");
}

// To is the one name treated here, compared as a whole and in any case. A new column named after
// another reserved word has to be added, or its CREATE TABLE fails to parse.
QString ColumnDef::quotedName() const
{
    // Reserved words must be quoted; the declared spelling is kept.
    if (name.compare(QLatin1String("To"), Qt::CaseInsensitive) == 0)
        return QLatin1Char('"') + name + QLatin1Char('"');
    return name;
}

// The text of one column inside CREATE TABLE, such as SmallUnit BOOLEAN DEFAULT 0. An AutoInc key
// is declared here because SQLite allows AUTOINCREMENT only in the column itself; other keys are
// left to ddl().
QString ColumnDef::definition() const
{
    QString d = quotedName() + QLatin1Char(' ') + sqlType();
    if (type == T::AutoInc)
        d += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    else if (required)
        d += QStringLiteral(" NOT NULL");
    if (!defaultSql.isEmpty())
        d += QStringLiteral(" DEFAULT ") + defaultSql;
    return d;
}

// The default as a value for code that fills in a row itself. A null QVariant means that the
// column has no default, which differs from a default of 0.
QVariant ColumnDef::defaultValue() const
{
    if (defaultSql.isEmpty())
        return {};
    // Tested before the type, so quoted text is returned as a string for any column. The outer
    // quotes are cut off and doubled ones halved: 'it''s' gives it's.
    if (defaultSql.startsWith(QLatin1Char('\''))) {
        QString s = defaultSql.mid(1, defaultSql.size() - 2);
        s.replace(QStringLiteral("''"), QStringLiteral("'"));
        return s;
    }
    switch (type) {
    case T::Boolean:
        // Anything but the exact text 0 counts as true.
        return defaultSql != QLatin1String("0");
    case T::Float:
    case T::Money:
    case T::Decimal:
        return defaultSql.toDouble();
    default:
        // Meant for whole numbers: 1 gives 1, while text that is not a number gives 0 without an
        // error.
        return defaultSql.toLongLong();
    }
}

// Ignores case, as SQLite does for column names. The pointer leads into this table's own list, so
// it lasts only as long as the table and its columns stay unchanged; null when there is no such
// column.
const ColumnDef* TableDef::column(const QString& n) const
{
    for (const auto& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Covers AutoInc keys too, unlike the list ddl() collects, and gives the names unquoted, in
// declared order and whatever their version. Empty for tables without a key, such as the link
// tables.
QStringList TableDef::primaryKey() const
{
    QStringList keys;
    for (const auto& c : columns)
        if (c.primaryKey)
            keys << c.name;
    return keys;
}

// Returns CREATE TABLE first and the indexes after it, an order that must be kept when running
// them. For Contacts, ddl(117) includes HomeStreet (since 117) but not DearName (since 240).
QStringList TableDef::ddl(int atVersion) const
{
    // A negative version stands for the table's current one.
    const int v = atVersion < 0 ? version : atVersion;
    QStringList defs;
    QStringList keys;
    for (const auto& c : columns) {
        if (c.since > v)
            continue;
        defs << c.definition();
        // AutoInc is left out because its definition already declares the key; naming it again
        // would give the table two primary keys, which SQLite rejects.
        if (c.primaryKey && c.type != T::AutoInc)
            keys << c.quotedName();
    }
    if (!keys.isEmpty())
        defs << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
    QStringList out;
    // Both texts go in with one arg() call, which replaces the markers in a single pass, so a
    // percent sign and digit inside a default would not be taken for a marker.
    out << QStringLiteral("CREATE TABLE %1 (%2)").arg(name, defs.join(QStringLiteral(", ")));
    for (const auto& i : indexes)
        if (i.presentAt(v))
            out << indexDdl(i);
    return out;
}

// Example: CREATE INDEX Contacts_Name ON Contacts (LastName, FirstName, MiddleName). Column names
// go in as listed, without quotedName(), so an index on a reserved word would need the quotes in
// its own list.
QString TableDef::indexDdl(const IndexDef& i) const
{
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(i.unique ? QStringLiteral("UNIQUE ") : QString(), i.name, name, i.columns.join(QStringLiteral(", ")));
}

// The static local is built on the first call, once even if several threads arrive together. It is
// constant afterwards, so references and pointers into it hold until the program ends.
const QList<TableDef>& PropertyDatabaseSchema()
{
    static const QList<TableDef> schema = buildSchema();
    return schema;
}

// Searches the list in order, ignoring case, and returns null for an unknown name. The result
// points into the shared schema and must not be deleted.
const TableDef* FindSchemaTable(const QString& name)
{
    for (const auto& t : PropertyDatabaseSchema())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// All statements for an empty database, to be run in this order: the version table has to exist
// before the first INSERT into it. The list contains no BEGIN or COMMIT, so whoever runs it
// decides about a transaction.
QStringList PropertyDatabaseDdl()
{
    QStringList out;
    out << QStringLiteral("CREATE TABLE %1 (TableName VARCHAR(50) PRIMARY KEY, UserMajorVersion INTEGER NOT NULL)")
               .arg(QLatin1String(TableVersionsTable));
    // Each table's statements are followed by the row that records its version. As ddl() without
    // an argument builds that same version, the record matches the columns just created.
    for (const auto& t : PropertyDatabaseSchema()) {
        out << t.ddl();
        // The first arg() call fills %1 and %2 and leaves %3 for the number; for Ages the values
        // are ('Ages', 100). The name is put between quotes as it is, so a table name in the
        // schema must not contain a quote.
        out << QStringLiteral("INSERT INTO %1 (TableName, UserMajorVersion) VALUES ('%2', %3)")
                   .arg(QLatin1String(TableVersionsTable), t.name)
                   .arg(t.version);
    }
    return out;
}
