// Matching enquiries with properties: the agency's filter as the base set,
// each enquiry's own criteria, single and batch runs, and the reverse match
// from one property. Every value is bound; the agency's filter is user SQL
// and runs on the read-only connection.

#include "DtaModuleEnquiries.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "PromptService.h"
#include "QueryProgressHook.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <sqlite3.h>
#include <QMetaMethod>
#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace {

quint32 tickCount()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

template <class F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
template <class F>
Finally(F) -> Finally<F>;

QString stripTrailingSemicolons(QString sql)
{
    sql = sql.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql = sql.chopped(1).trimmed();
    return sql;
}

bool flag(const QVariant& v) { return !v.isNull() && v.toBool(); }

} // namespace

// The match criteria of one enquiry of the list; an unset bound is NULL.
struct TDataModuleEnquiries::Criteria {
    int enquiryID = 0;
    QString customerName;
    bool matchMinPrice = false, matchMaxPrice = false, matchMinBedrooms = false, matchMaxBedrooms = false,
         matchMinFloorArea = false, matchMaxFloorArea = false, matchMinPlotArea = false, matchMaxPlotArea = false,
         matchMarkets = false, matchLocations = false;
    QVariant minPrice, maxPrice, minBedrooms, maxBedrooms, minFloorAreaSI, maxFloorAreaSI, minPlotAreaSI,
        maxPlotAreaSI;
};

namespace {

template <class Get>
void readCriteria(TDataModuleEnquiries::Criteria& c, Get v)
{
    c.enquiryID = v("EnquiryID").toInt();
    c.customerName = v("CustomerName").toString();
    c.matchMinPrice = flag(v("MatchMinPrice"));
    c.matchMaxPrice = flag(v("MatchMaxPrice"));
    c.matchMinBedrooms = flag(v("MatchMinBedrooms"));
    c.matchMaxBedrooms = flag(v("MatchMaxBedrooms"));
    c.matchMinFloorArea = flag(v("MatchMinFloorArea"));
    c.matchMaxFloorArea = flag(v("MatchMaxFloorArea"));
    c.matchMinPlotArea = flag(v("MatchMinPlotArea"));
    c.matchMaxPlotArea = flag(v("MatchMaxPlotArea"));
    c.matchMarkets = flag(v("MatchMarkets"));
    c.matchLocations = flag(v("MatchLocations"));
    c.minPrice = v("MinPrice");
    c.maxPrice = v("MaxPrice");
    c.minBedrooms = v("MinBedrooms");
    c.maxBedrooms = v("MaxBedrooms");
    c.minFloorAreaSI = v("MinFloorAreaSI");
    c.maxFloorAreaSI = v("MaxFloorAreaSI");
    c.minPlotAreaSI = v("MinPlotAreaSI");
    c.maxPlotAreaSI = v("MaxPlotAreaSI");
}

} // namespace

namespace {

// Another copy may have changed an enquiry since the list was read: its
// conditions are taken as stored (rows of SELECT * FROM Enquiries), the
// customer's name stays the listed one.
void readStoredCriteria(TDataModuleEnquiries::Criteria& c, const SqlRows& stored, int row)
{
    const QString name = c.customerName;
    readCriteria(c, [&](const char* field) { return stored.value(row, QString::fromLatin1(field)); });
    c.customerName = name;
}

// The same for one enquiry; false when another copy deleted it.
bool readStoredCriteria(TDataModuleEnquiries::Criteria& c, DbConnection& db)
{
    const SqlRows stored =
        db.select(QStringLiteral("SELECT * FROM Enquiries WHERE EnquiryID = :ID"), {{QStringLiteral("ID"), c.enquiryID}});
    if (stored.isEmpty())
        return false;
    readStoredCriteria(c, stored, 0);
    return true;
}

} // namespace

// The list holds the enquiry and its customer's name; its conditions are
// read from the stored row.
TDataModuleEnquiries::Criteria TDataModuleEnquiries::criteriaOf(int row) const
{
    const Dataset& q = *QuerySelectEnquiries;
    Criteria c;
    readCriteria(c, [&](const char* field) {
        const int i = q.fieldIndex(QString::fromLatin1(field));
        return i < 0 ? QVariant() : q.value(row, i);
    });
    return c;
}

TDataModuleEnquiries::Criteria TDataModuleEnquiries::criteriaOfEnquiry(int enquiryID)
{
    const SqlRows r = db().select(QStringLiteral("SELECT * FROM Enquiries WHERE EnquiryID = :ID"), {{QStringLiteral("ID"), enquiryID}});
    if (r.isEmpty())
        throw VornException(QStringLiteral("Enquiry %1 does not exist.").arg(enquiryID));
    Criteria c;
    readCriteria(c, [&](const char* field) { return r.value(0, QString::fromLatin1(field)); });
    return c;
}

QList<int> TDataModuleEnquiries::FindMatchingProperties(int EnquiryID)
{
    const Criteria c = criteriaOfEnquiry(EnquiryID);
    Cancelled = false;
    Finally cleanup{[this] { dropMatchBase(); }};
    loadMatchBase();
    if (Cancelled)
        return {};
    QString where;
    SqlParams params;
    buildMatchWhere(c, where, params);
    return runMatch(QStringLiteral("SELECT PropertyID FROM Properties ") + where, params, false);
}

QString TDataModuleEnquiries::EnquiryFilterSQL()
{
    QString filter = dataMod()->GetSQLStringValue(QStringLiteral("SELECT EnquiriesSQL FROM Agency"));
    if (filter.trimmed().isEmpty())
        filter = LoadTextFile(SystemEnquiriesFolder + QStringLiteral("defaultenquiriesSQL.txt"));
    filter = stripTrailingSemicolons(filter);
    if (filter.isEmpty())
        throw EInternalError(QStringLiteral("Internal error: No SQL found TDataModuleEnquiries.GetEnquiryMatchWHERESQL."));
    return filter;
}

// The filter's property IDs go into a temporary table of the write
// connection, once per run: the filter itself never runs where it could write.
void TDataModuleEnquiries::loadMatchBase()
{
    const QString filter = EnquiryFilterSQL();
    DbConnection& ro = dataMod()->ReadOnlyConnection();
    const QString problem = ro.readOnlyQueryProblem(filter);
    if (!problem.isEmpty())
        throw VornException(ReadOnlyQueryRefusal(QStringLiteral("The enquiries filter"), problem));
    db().exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS EnquiryMatchBase (PropertyID INTEGER PRIMARY KEY)"));
    db().exec(QStringLiteral("DELETE FROM EnquiryMatchBase"));
    matchBaseLoaded_ = true;
    filterLeftOut_ = 0;

    QList<qint64> ids;
    {
        QueryProgressHook hook(ro, [this](int percent) { return progressAborts(percent, false); });
        try {
            ro.forEachRow(QStringLiteral("SELECT DISTINCT PropertyID FROM (\n%1\n) EnquiryFilter").arg(filter), {},
                          [&](const QVariantList& row) {
                              if (!row.value(0).isNull())
                                  ids << row.value(0).toLongLong();
                          });
        } catch (const VornException&) {
            if (Cancelled)
                return;
            throw;
        }
    }
    constexpr int Chunk = 400;
    for (int start = 0; start < ids.size(); start += Chunk) {
        const int n = qMin(Chunk, int(ids.size()) - start);
        QStringList names;
        SqlParams p;
        for (int i = 0; i < n; ++i) {
            names << QStringLiteral("(:P%1)").arg(i);
            p[QStringLiteral("P%1").arg(i)] = ids[start + i];
        }
        db().exec(QStringLiteral("INSERT OR IGNORE INTO EnquiryMatchBase (PropertyID) VALUES ") + names.join(QLatin1Char(',')), p);
    }
    filterLeftOut_ = db().intValue(QStringLiteral(
        "SELECT COUNT(*) FROM Properties WHERE NOT Properties.PropertyID IN (SELECT PropertyID FROM EnquiryMatchBase)"));
}

QString TDataModuleEnquiries::filterLeftOutNote() const
{
    if (filterLeftOut_ <= 0)
        return {};
    return filterLeftOut_ == 1
               ? QStringLiteral("\n\n1 property is left out by the enquiries filter (Administration > Enquiries Options).")
               : QStringLiteral("\n\n%1 properties are left out by the enquiries filter (Administration > Enquiries Options).")
                     .arg(filterLeftOut_);
}

void TDataModuleEnquiries::dropMatchBase()
{
    if (!matchBaseLoaded_)
        return;
    matchBaseLoaded_ = false;
    try {
        db().exec(QStringLiteral("DROP TABLE IF EXISTS EnquiryMatchBase"));
    } catch (const VornException&) {
        // A table left behind is emptied by the next run.
    }
}

void TDataModuleEnquiries::buildMatchWhere(const Criteria& c, QString& sql, SqlParams& params)
{
    sql = QStringLiteral(" WHERE Properties.PropertyID IN  (SELECT PropertyID FROM EnquiryMatchBase)");
    params.clear();
    params[QStringLiteral("EnquiryID")] = c.enquiryID;
    // A hotlist row without a property must not empty the NOT IN test.
    sql += QStringLiteral(" AND  NOT Properties.PropertyID IN  (SELECT PropertyID FROM EnquiryProperties "
                          " WHERE EnquiryID = :EnquiryID AND PropertyID IS NOT NULL)");
    // A switched-on bound without a value is taken as switched off.
    auto bound = [&](bool on, const QVariant& value, const char* column, const char* op, const char* param, double widen) {
        if (!on || value.isNull())
            return;
        sql += QStringLiteral(" AND  (Properties.%1 IS NULL OR Properties.%1 %2 :%3)")
                   .arg(QLatin1String(column), QLatin1String(op), QLatin1String(param));
        params[QString::fromLatin1(param)] = value.toDouble() + widen;
    };
    bound(c.matchMinPrice, c.minPrice, "Price", ">=", "MinPrice", 0);
    bound(c.matchMaxPrice, c.maxPrice, "Price", "<=", "MaxPrice", 0);
    bound(c.matchMinBedrooms, c.minBedrooms, "NumBedrooms", ">=", "MinBedrooms", 0);
    bound(c.matchMaxBedrooms, c.maxBedrooms, "NumBedrooms", "<=", "MaxBedrooms", 0);
    // Areas compare in square metres, widened so that a converted value equal to the bound still matches.
    constexpr double Tolerance = 1e-10;
    bound(c.matchMinFloorArea, c.minFloorAreaSI, "FloorAreaSIValue", ">=", "MinFloorAreaSI", -Tolerance);
    bound(c.matchMaxFloorArea, c.maxFloorAreaSI, "FloorAreaSIValue", "<=", "MaxFloorAreaSI", Tolerance);
    bound(c.matchMinPlotArea, c.minPlotAreaSI, "PlotAreaSIValue", ">=", "MinPlotAreaSI", -Tolerance);
    bound(c.matchMaxPlotArea, c.maxPlotAreaSI, "PlotAreaSIValue", "<=", "MaxPlotAreaSI", Tolerance);
    // Markets and locations: only links to rows that still exist count; none means no condition.
    auto links = [&](bool on, const char* table, const char* lookup, const char* key) {
        if (!on)
            return;
        const QString linked = QStringLiteral("SELECT %1.%3 FROM %1 INNER JOIN %2 ON %2.%3 = %1.%3 WHERE %1.EnquiryID = :EnquiryID")
                                   .arg(QLatin1String(table), QLatin1String(lookup), QLatin1String(key));
        if (db().value(linked, {{QStringLiteral("EnquiryID"), c.enquiryID}}).isNull())
            return;
        sql += QStringLiteral(" AND  (Properties.%1 IS NULL OR Properties.%1 IN (%2))").arg(QLatin1String(key), linked);
    };
    links(c.matchMarkets, "EnquiryMarkets", "Markets", "MarketID");
    links(c.matchLocations, "EnquiryLocations", "Locations", "LocationID");
}

void TDataModuleEnquiries::GetEnquiryMatchWHERESQL(QString& sql, SqlParams& params)
{
    sql.clear();
    params.clear();
    if (!isListOpen() || QuerySelectEnquiries->isEmpty())
        throw VornException(QStringLiteral("Cannot match enquiry. Create an enquiry first."));
    if (!matchBaseLoaded_)
        loadMatchBase();
    Criteria c = criteriaOf(QuerySelectEnquiries->currentRow());
    if (!readStoredCriteria(c, db()))
        throw VornException(QStringLiteral("Enquiry %1 does not exist.").arg(c.enquiryID));
    buildMatchWhere(c, sql, params);
}

QList<int> TDataModuleEnquiries::runMatch(const QString& sql, const SqlParams& params, bool batch)
{
    QList<int> ids;
    QueryProgressHook hook(db(), [this, batch](int percent) { return progressAborts(percent, batch); });
    try {
        db().forEachRow(sql, params, [&](const QVariantList& row) { ids << row.value(0).toInt(); });
    } catch (const VornException&) {
        if (Cancelled)
            return {};
        throw;
    }
    return ids;
}

namespace {

// One compared column of a property as the engine holds it. NULL passes every
// bound; text and blobs sort above every number, as they do in SQL.
struct SqlNumber {
    enum Kind : quint8 { Null, Integer, Real, Other };
    Kind kind = Null;
    qint64 i = 0;
    double r = 0;
};

SqlNumber sqlNumber(const QVariant& v)
{
    SqlNumber n;
    if (v.isNull())
        return n;
    if (v.typeId() == QMetaType::LongLong) {
        n.kind = SqlNumber::Integer;
        n.i = v.toLongLong();
    } else if (v.typeId() == QMetaType::Double) {
        n.kind = SqlNumber::Real;
        n.r = v.toDouble();
    } else {
        n.kind = SqlNumber::Other;
    }
    return n;
}

// The engine's comparison of an integer with a real, exact also where the
// integer has no double of its own (above 2^53).
int compareIntegerReal(qint64 i, double r)
{
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    const auto y = qint64(r);
    if (i < y)
        return -1;
    if (i > y)
        return 1;
    const auto s = double(i);
    return s < r ? -1 : (s > r ? 1 : 0);
}

struct MatchProperty {
    qint64 id = 0;
    SqlNumber price, bedrooms, floorArea, plotArea, market, location;
};

// "column IS NULL OR column >= bound" (or "<="), with the bound bound as a real.
struct MatchBound {
    SqlNumber MatchProperty::*column;
    bool atLeast;
    double value;
    bool passes(const MatchProperty& p) const
    {
        const SqlNumber& v = p.*column;
        switch (v.kind) {
        case SqlNumber::Null:
            return true;
        case SqlNumber::Other:
            return atLeast;
        case SqlNumber::Integer: {
            const int c = compareIntegerReal(v.i, value);
            return atLeast ? c >= 0 : c <= 0;
        }
        case SqlNumber::Real:
            return atLeast ? v.r >= value : v.r <= value;
        }
        return false;
    }
};

// "column IS NULL OR column IN (linked IDs)"; the IDs are sorted.
bool linkPasses(const SqlNumber& v, const std::vector<qint64>& ids)
{
    if (v.kind == SqlNumber::Null)
        return true;
    return v.kind == SqlNumber::Integer && std::binary_search(ids.begin(), ids.end(), v.i);
}

// The integers of a one-column read, sorted; other values can equal no ID.
std::vector<qint64> readIDs(SqlCursor& c, qint64 id)
{
    std::vector<qint64> ids;
    c.rebindIntegers({id});
    while (c.next()) {
        const QVariant v = c.value(0);
        if (v.typeId() == QMetaType::LongLong)
            ids.push_back(v.toLongLong());
    }
    c.reset();
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// The batch run's view of the base set: the compared columns of its
// properties, read in one pass and read again when another copy has written
// since (the database's data version tells), but at most once per
// matchReadIntervalMs: with busy copies nearly every enquiry would read them
// all again. An enquiry may then be compared with a property as it was up
// to that long ago, as with any change made while the run reads; one
// deleted meanwhile is left out when the rows are written.
class TDataModuleEnquiries::BatchMatcher {
public:
    explicit BatchMatcher(TDataModuleEnquiries& m)
        : m_(m),
          version_(m.db(), QStringLiteral("PRAGMA main.data_version")),
          exists_(m.db(), QStringLiteral("SELECT 1 FROM Enquiries WHERE EnquiryID = :EnquiryID")),
          hotlist_(m.db(), QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = :EnquiryID "
                                          "AND PropertyID IS NOT NULL")),
          markets_(m.db(), linkedSql("EnquiryMarkets", "Markets", "MarketID")),
          locations_(m.db(), linkedSql("EnquiryLocations", "Locations", "LocationID"))
    {
    }

    // The data version before the first read of the run.
    qint64 dataVersion()
    {
        version_.reset();
        const qint64 v = version_.next() ? version_.value(0).toLongLong() : 0;
        version_.reset();
        return v;
    }

    // False when the user cancelled while the properties were read.
    bool match(const Criteria& c, std::vector<std::pair<qint64, qint64>>& found)
    {
        if (!loaded_ || sinceLoad_.elapsed() >= m_.matchReadIntervalMs) {
            const qint64 version = dataVersion();
            if (!loaded_ || version != loadedVersion_) {
                // The version before the read: a write during it shows next time.
                if (!load())
                    return false;
                loadedVersion_ = version;
            }
            sinceLoad_.start();
        }
        // An enquiry another copy deleted since the list was read gets no rows.
        exists_.rebindIntegers({c.enquiryID});
        const bool exists = exists_.next();
        exists_.reset();
        if (!exists)
            return true;
        std::vector<MatchBound> bounds;
        // A switched-on bound without a value is taken as switched off.
        auto bound = [&](bool on, const QVariant& value, SqlNumber MatchProperty::*column, bool atLeast, double widen) {
            if (on && !value.isNull())
                bounds.push_back({column, atLeast, value.toDouble() + widen});
        };
        constexpr double Tolerance = 1e-10;
        bound(c.matchMinPrice, c.minPrice, &MatchProperty::price, true, 0);
        bound(c.matchMaxPrice, c.maxPrice, &MatchProperty::price, false, 0);
        bound(c.matchMinBedrooms, c.minBedrooms, &MatchProperty::bedrooms, true, 0);
        bound(c.matchMaxBedrooms, c.maxBedrooms, &MatchProperty::bedrooms, false, 0);
        bound(c.matchMinFloorArea, c.minFloorAreaSI, &MatchProperty::floorArea, true, -Tolerance);
        bound(c.matchMaxFloorArea, c.maxFloorAreaSI, &MatchProperty::floorArea, false, Tolerance);
        bound(c.matchMinPlotArea, c.minPlotAreaSI, &MatchProperty::plotArea, true, -Tolerance);
        bound(c.matchMaxPlotArea, c.maxPlotAreaSI, &MatchProperty::plotArea, false, Tolerance);
        // Only links to rows that still exist count; none means no condition.
        const std::vector<qint64> markets = c.matchMarkets ? readIDs(markets_, c.enquiryID) : std::vector<qint64>();
        const std::vector<qint64> locations = c.matchLocations ? readIDs(locations_, c.enquiryID) : std::vector<qint64>();
        const std::vector<qint64> hotlist = readIDs(hotlist_, c.enquiryID);
        // Both lists ascend, so the hotlist is walked once beside the properties.
        auto listed = hotlist.cbegin();
        for (const MatchProperty& p : properties_) {
            while (listed != hotlist.cend() && *listed < p.id)
                ++listed;
            if (listed != hotlist.cend() && *listed == p.id)
                continue;
            if (!std::all_of(bounds.cbegin(), bounds.cend(), [&](const MatchBound& b) { return b.passes(p); }))
                continue;
            if (!markets.empty() && !linkPasses(p.market, markets))
                continue;
            if (!locations.empty() && !linkPasses(p.location, locations))
                continue;
            found.emplace_back(p.id, c.enquiryID);
        }
        return true;
    }

private:
    static QString linkedSql(const char* table, const char* lookup, const char* key)
    {
        return QStringLiteral("SELECT %1.%3 FROM %1 INNER JOIN %2 ON %2.%3 = %1.%3 WHERE %1.EnquiryID = :EnquiryID")
            .arg(QLatin1String(table), QLatin1String(lookup), QLatin1String(key));
    }

    bool load()
    {
        properties_.clear();
        QueryProgressHook hook(m_.db(), [this](int percent) { return m_.progressAborts(percent, true); });
        try {
            SqlCursor c(m_.db(), QStringLiteral("SELECT PropertyID, Price, NumBedrooms, FloorAreaSIValue, PlotAreaSIValue, "
                                                "MarketID, LocationID FROM Properties "
                                                "WHERE PropertyID IN (SELECT PropertyID FROM EnquiryMatchBase) ORDER BY PropertyID"));
            while (c.next()) {
                MatchProperty p;
                p.id = c.value(0).toLongLong();
                p.price = sqlNumber(c.value(1));
                p.bedrooms = sqlNumber(c.value(2));
                p.floorArea = sqlNumber(c.value(3));
                p.plotArea = sqlNumber(c.value(4));
                p.market = sqlNumber(c.value(5));
                p.location = sqlNumber(c.value(6));
                properties_.push_back(p);
            }
        } catch (const VornException&) {
            if (m_.Cancelled)
                return false;
            throw;
        }
        loaded_ = true;
        ++m_.matchFindStats.propertyReads;
        return true;
    }

    TDataModuleEnquiries& m_;
    SqlCursor version_, exists_, hotlist_, markets_, locations_;
    std::vector<MatchProperty> properties_;
    bool loaded_ = false;
    qint64 loadedVersion_ = 0;
    QElapsedTimer sinceLoad_;
};

// The found rows go in by chunks, each its own short transaction holding the
// write lock for about matchWrite.chunkMs, with a pause between chunks in
// which the other copies read and write. The run owns a block of rowids
// above every row and every recorded run, one per row to write, and marks
// its top with an empty row (no enquiry, no property) recorded on its own:
// while that row stands, the engine gives no other copy's row a rowid
// inside the block, even when the run's newest rows are deleted meanwhile.
// Each chunk records the rowid range of the rows written so far in
// PendingHotlistRuns in the same transaction; the run's commit point is the
// deletion of those records and of the marker after the last chunk. On any
// error the rows are taken out again by their ranges, lowest first so that
// the marker goes last, and a run that a crashed or killed copy left is
// taken out by the next copy (see RollBackUnfinishedMatchRuns). While a
// range is recorded, what shows or answers a hotlist leaves its rows out
// (FinishedHotlistRow): other copies see the run's rows all at once, at its
// commit point, or never; no row of theirs is ever in a recorded range.
//
// Before each chunk, when another copy wrote since the last one (the
// database's data version tells), the remaining rows are filtered again:
// enquiries and properties deleted meanwhile get no rows, and rows added
// meanwhile (rowid above the highest seen: new rows take the highest) are
// not doubled. Once the highest row seen is gone, new rows may take rowids
// below it: from then on each row is checked on the pair index as it goes in.
//
// The rows go in by groups of enquiries, each group in property order: a
// chunk then adds to the ends of few enquiries' runs in the enquiry index
// and to one stretch of the property index, so that its commit writes few
// pages. The commit is when other copies cannot read; the cache may not
// spill either, since a spill takes the exclusive lock early.
namespace {

// Rows sorted by property, then enquiry: the same order within groups of
// consecutive enquiry IDs, one group after the other.
void groupByEnquiries(std::vector<std::pair<qint64, qint64>>& found)
{
    constexpr std::size_t EnquiriesPerGroup = 100;
    std::vector<qint64> enquiries;
    enquiries.reserve(found.size() / 16 + 1);
    for (const auto& f : found)
        enquiries.push_back(f.second);
    std::sort(enquiries.begin(), enquiries.end());
    enquiries.erase(std::unique(enquiries.begin(), enquiries.end()), enquiries.end());
    if (enquiries.size() <= EnquiriesPerGroup)
        return;
    QHash<qint64, int> groupOf;
    groupOf.reserve(qsizetype(enquiries.size()));
    for (std::size_t i = 0; i < enquiries.size(); ++i)
        groupOf.insert(enquiries[i], int(i / EnquiriesPerGroup));
    std::vector<std::size_t> start(enquiries.size() / EnquiriesPerGroup + 2, 0);
    for (const auto& f : found)
        ++start[std::size_t(groupOf.value(f.second)) + 1];
    for (std::size_t g = 1; g < start.size(); ++g)
        start[g] += start[g - 1];
    std::vector<std::pair<qint64, qint64>> grouped(found.size());
    for (const auto& f : found)
        grouped[start[std::size_t(groupOf.value(f.second))]++] = f;
    found.swap(grouped);
}

} // namespace

int TDataModuleEnquiries::writeMatchFound(const MatchStart& start, std::vector<std::pair<qint64, qint64>>& found)
{
    DbConnection& d = db();
    const QString run = dataMod()->PresenceGUID;
    // A chunk's index pages stay in the cache while it fills: with the
    // default 2 MB they were read again from the file many times a chunk.
    const qint64 cacheSize = d.intValue(QStringLiteral("PRAGMA cache_size"));
    d.exec(QStringLiteral("PRAGMA cache_spill = OFF"));
    d.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    Finally spillBack{[&d, cacheSize] {
        try {
            d.exec(QStringLiteral("PRAGMA cache_spill = ON"));
            d.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize));
        } catch (const VornException&) {
        }
    }};
    std::sort(found.begin(), found.end());
    groupByEnquiries(found);
    matchWriteStats = {};
    QElapsedTimer total;
    total.start();
    int written = 0;
    bool recorded = false;
    try {
        SqlCursor version(d, QStringLiteral("PRAGMA main.data_version"));
        SqlCursor insert(d, QStringLiteral("INSERT INTO EnquiryProperties (rowid, EnquiryID, PropertyID) "
                                           "VALUES (:Row, :EnquiryID, :PropertyID)"));
        SqlCursor checkedInsert(d, QStringLiteral("INSERT INTO EnquiryProperties (rowid, EnquiryID, PropertyID) "
                                                  "SELECT :Row, :EnquiryID, :PropertyID "
                                                  "WHERE NOT EXISTS (SELECT 1 FROM EnquiryProperties WHERE PropertyID = :PropertyID "
                                                  "AND EnquiryID = :EnquiryID)"));
        SqlCursor top(d, QStringLiteral("SELECT rowid, EnquiryID, PropertyID FROM EnquiryProperties ORDER BY rowid DESC LIMIT 1"));
        SqlCursor rowAt(d, QStringLiteral("SELECT EnquiryID, PropertyID FROM EnquiryProperties WHERE rowid = :Row"));
        const QString record = QStringLiteral("INSERT INTO PendingHotlistRuns (PresenceGUID, FirstRowID, LastRowID) "
                                              "VALUES (:Run, :First, :Last)");
        const QString ownRecords = QStringLiteral("SELECT COUNT(*) FROM PendingHotlistRuns WHERE PresenceGUID = :Run");
        const SqlParams runParam{{QStringLiteral("Run"), run}};
        auto dataVersion = [&version] {
            version.reset();
            const qint64 v = version.next() ? version.value(0).toLongLong() : 0;
            version.reset();
            return v;
        };
        SqlCursor propertyExists(d, QStringLiteral("SELECT 1 FROM Properties WHERE PropertyID = :ID"));
        SqlCursor enquiryExists(d, QStringLiteral("SELECT 1 FROM Enquiries WHERE EnquiryID = :ID"));
        SqlCursor addedSince(d, QStringLiteral("SELECT PropertyID, EnquiryID FROM EnquiryProperties WHERE rowid > :Last"));
        auto exists = [](SqlCursor& c, qint64 id) {
            c.rebindIntegers({id});
            const bool found = c.next();
            c.reset();
            return found;
        };
        qint64 seenVersion = start.dataVersion;
        // The highest row when last seen, and what it held.
        qint64 seenRow = start.lastHotlistRow;
        QVariantList seenPair = start.lastHotlistPair;
        bool checkEach = false;
        // Whether another copy wrote during the run, and the pairs it added.
        bool otherWrites = false;
        QSet<std::pair<qint64, qint64>> added;
        auto rememberTop = [&] {
            top.reset();
            if (top.next()) {
                seenRow = top.value(0).toLongLong();
                seenPair = {top.value(1), top.value(2)};
            }
            top.reset();
        };
        auto topStillThere = [&] {
            if (seenPair.isEmpty())
                return true;
            rowAt.rebindIntegers({seenRow});
            const bool same = rowAt.next() && rowAt.value(0) == seenPair.value(0) && rowAt.value(1) == seenPair.value(1);
            rowAt.reset();
            return same;
        };
        // The run's block of rowids: rows from base up, the marker at its top.
        qint64 base = 0, marker = 0, nextRow = 0;
        bool rangeRecorded = false;
        auto reserve = [&] {
            const qint64 above = qMax(d.intValue(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM EnquiryProperties")),
                                      d.intValue(QStringLiteral("SELECT COALESCE(MAX(LastRowID), 0) FROM PendingHotlistRuns")));
            const auto rows = qint64(found.size());
            if (above > std::numeric_limits<qint64>::max() - rows - 1)
                throw VornException(QStringLiteral("No free hotlist row numbers are left above the highest one."));
            base = nextRow = above + 1;
            marker = base + rows;
            d.exec(QStringLiteral("INSERT INTO EnquiryProperties (rowid, EnquiryID, PropertyID) VALUES (:Row, NULL, NULL)"),
                   {{QStringLiteral("Row"), marker}});
            d.exec(record, {{QStringLiteral("Run"), run}, {QStringLiteral("First"), marker}, {QStringLiteral("Last"), marker}});
            recorded = true;
        };
        qint64 chunkRows = qMax(1, matchWrite.firstChunkRows);
        qint64 lastCommitMs = 50;
        std::size_t next = 0;
        while (next < found.size()) {
            Transaction t(d, Transaction::RequireOutermost);
            QElapsedTimer held;
            held.start();
            // A copy that took this one for gone has taken its rows out again.
            if (recorded && d.intValue(ownRecords, runParam) == 0)
                throw VornException(QStringLiteral("Another user removed the matches of this run while they were being added."));
            const qint64 v = dataVersion();
            if (v != seenVersion) {
                addedSince.rebindIntegers({seenRow});
                while (addedSince.next()) {
                    const QVariant property = addedSince.value(0), enquiry = addedSince.value(1);
                    if (property.typeId() == QMetaType::LongLong && enquiry.typeId() == QMetaType::LongLong)
                        added.insert({property.toLongLong(), enquiry.toLongLong()});
                }
                addedSince.reset();
                if (!topStillThere())
                    checkEach = true;
                otherWrites = true;
                seenVersion = v;
            }
            // Once another copy has written, each row's property and enquiry
            // are looked up as the row goes in: rows come by property within
            // a group, so a property is looked up once per run of its rows,
            // and an enquiry once per chunk.
            qint64 checkedProperty = 0;
            bool propertyThere = false;
            QHash<qint64, bool> enquiriesThere;
            auto stillWanted = [&](const std::pair<qint64, qint64>& f) {
                if (!otherWrites)
                    return true;
                if (f.first != checkedProperty || checkedProperty == 0) {
                    checkedProperty = f.first;
                    propertyThere = exists(propertyExists, f.first);
                }
                if (!propertyThere)
                    return false;
                auto e = enquiriesThere.constFind(f.second);
                if (e == enquiriesThere.cend())
                    e = enquiriesThere.insert(f.second, exists(enquiryExists, f.second));
                return *e && (added.isEmpty() || !added.contains(f));
            };
            // Filling for at least three times the commit, within the longest hold.
            const qint64 fillLimitMs = std::clamp<qint64>(qMax<qint64>(matchWrite.chunkMs - lastCommitMs, 3 * lastCommitMs), 30,
                                                          qMax<qint64>(30, matchWrite.maxHoldMs - lastCommitMs));
            if (marker == 0)
                reserve();
            // A chunk takes chunkRows rows; those no longer wanted do not count.
            qint64 rows = 0;
            std::size_t end = next;
            for (; end < found.size() && rows < chunkRows; ++end) {
                if (matchWrite.chunkMs > 0 && (end - next) % 64 == 63 && held.elapsed() >= fillLimitMs)
                    break;
                const std::size_t i = end;
                if (!stillWanted(found[i]))
                    continue;
                ++rows;
                SqlCursor& c = checkEach ? checkedInsert : insert;
                c.rebindIntegers({nextRow, found[i].second, found[i].first});
                c.next();
                if (checkEach && sqlite3_changes(d.handle()) == 0)
                    continue;
                ++nextRow;
            }
            // The rows written so far make one range, below the marker.
            if (nextRow > base && !rangeRecorded) {
                d.exec(record, {{QStringLiteral("Run"), run}, {QStringLiteral("First"), base}, {QStringLiteral("Last"), nextRow - 1}});
                rangeRecorded = true;
            } else if (rangeRecorded) {
                d.exec(QStringLiteral("UPDATE PendingHotlistRuns SET LastRowID = :Last WHERE PresenceGUID = :Run AND FirstRowID = :First"),
                       {{QStringLiteral("Run"), run}, {QStringLiteral("First"), base}, {QStringLiteral("Last"), nextRow - 1}});
            }
            rememberTop();
            const qint64 insertMs = held.elapsed();
            t.commit();
            const qint64 heldMs = held.elapsed(), commitMs = heldMs - insertMs;
            lastCommitMs = commitMs;
            matchWriteStats.longestCommitMs = qMax(matchWriteStats.longestCommitMs, commitMs);
            matchWriteStats.longestHoldMs = qMax(matchWriteStats.longestHoldMs, heldMs);
            ++matchWriteStats.chunks;
            next = end;
            // The next chunk holds the lock about as long as the aim. The
            // commit costs about the same for few rows as for many (every
            // enquiry's end of the enquiry index is written), so a chunk
            // takes at least three times as long to fill as to commit: where
            // commits are slow, smaller chunks would only add commits. The
            // size changes by at most a factor of two from one to the next.
            if (matchWrite.chunkMs > 0 && rows == chunkRows) {
                const double msPerRow = qMax<double>(insertMs, 1) / double(rows);
                const double fill = qMax<double>(matchWrite.chunkMs - commitMs, 3.0 * double(commitMs));
                const auto aim = qint64(fill / msPerRow);
                chunkRows = std::clamp<qint64>(std::clamp(aim, chunkRows / 2, chunkRows * 2), 1000, 2000000);
            }
            if (next < found.size()) {
                if (matchWrite.betweenChunks)
                    matchWrite.betweenChunks();
                if (matchWrite.pauseMs > 0)
                    QThread::msleep(ulong(matchWrite.pauseMs));
            }
        }
        // The commit point: from here the rows are the run's for good.
        Transaction t(d, Transaction::RequireOutermost);
        if (recorded && d.exec(QStringLiteral("DELETE FROM PendingHotlistRuns WHERE PresenceGUID = :Run"), runParam) == 0)
            throw VornException(QStringLiteral("Another user removed the matches of this run while they were being added."));
        if (marker != 0)
            d.exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid = :Row AND EnquiryID IS NULL AND PropertyID IS NULL"),
                   {{QStringLiteral("Row"), marker}});
        t.commit();
        written = int(nextRow - base);
        matchWriteStats.totalMs = total.elapsed();
    } catch (...) {
        if (recorded) {
            try {
                rollBackMatchRun(run);
            } catch (const std::exception&) {
                // The records stay: this copy's next run, or the next copy
                // once this one is gone, takes the rows out.
            }
        }
        throw;
    }
    return written;
}

void TDataModuleEnquiries::rollBackMatchRun(const QString& run)
{
    DbConnection& d = db();
    const SqlParams runParam{{QStringLiteral("Run"), run}};
    const qint64 chunkRows = qMax(1000, matchWrite.firstChunkRows);
    for (bool more = true; more;) {
        Transaction t(d, Transaction::RequireOutermost);
        // Lowest first: the rows above a range's remainder, and a run's
        // marker above them all, stay until it is gone, so that no other
        // copy's new row takes a rowid inside it meanwhile.
        const SqlRows r = d.select(QStringLiteral("SELECT FirstRowID, LastRowID FROM PendingHotlistRuns WHERE PresenceGUID = :Run "
                                                  "ORDER BY FirstRowID"),
                                   runParam);
        qint64 budget = chunkRows;
        for (const QVariantList& row : r.rows) {
            if (budget <= 0)
                break;
            const qint64 first = row.value(0).toLongLong(), last = row.value(1).toLongLong();
            const qint64 to = last - first < budget ? last : first + budget - 1;
            d.exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid BETWEEN :First AND :To"),
                   {{QStringLiteral("First"), first}, {QStringLiteral("To"), to}});
            const SqlParams key{{QStringLiteral("Run"), run}, {QStringLiteral("First"), first}};
            if (to == last)
                d.exec(QStringLiteral("DELETE FROM PendingHotlistRuns WHERE PresenceGUID = :Run AND FirstRowID = :First"), key);
            else
                d.exec(QStringLiteral("UPDATE PendingHotlistRuns SET FirstRowID = :From WHERE PresenceGUID = :Run AND FirstRowID = :First"),
                       {{QStringLiteral("Run"), run}, {QStringLiteral("First"), first}, {QStringLiteral("From"), to + 1}});
            budget -= to - first + 1;
        }
        more = budget <= 0 && d.intValue(QStringLiteral("SELECT COUNT(*) FROM PendingHotlistRuns WHERE PresenceGUID = :Run"), runParam) > 0;
        t.commit();
        if (more && matchWrite.pauseMs > 0)
            QThread::msleep(ulong(matchWrite.pauseMs));
    }
}

void TDataModuleEnquiries::RollBackUnfinishedMatchRuns()
{
    const QString self = dataMod()->PresenceGUID;
    if (self.isEmpty())
        return;
    DbConnection& d = db();
    if (d.intValue(QStringLiteral("SELECT COUNT(*) FROM PendingHotlistRuns")) == 0)
        return;
    // A run whose copy is gone becomes this copy's to take out, in one step,
    // so that two copies never take out the same rows and its own copy, were
    // it only stale, finds its records gone and fails rather than commit.
    {
        Transaction t(d, Transaction::RequireOutermost);
        d.exec(QStringLiteral("UPDATE PendingHotlistRuns SET PresenceGUID = :Self WHERE NOT EXISTS (SELECT 1 FROM ConnectedUsers "
                              "WHERE ConnectedUsers.GUID = PendingHotlistRuns.PresenceGUID AND ConnectedUsers.LastActiveTime >= :Limit)"),
               {{QStringLiteral("Self"), self}, {QStringLiteral("Limit"), TDataMod::StaleConnectedUsersLimit()}});
        t.commit();
    }
    if (d.intValue(QStringLiteral("SELECT COUNT(*) FROM PendingHotlistRuns WHERE PresenceGUID = :Run"),
                   {{QStringLiteral("Run"), self}})
        > 0)
        rollBackMatchRun(self);
}

void TDataModuleEnquiries::rollBackUnfinishedMatchRunsQuietly()
{
    try {
        if (dataMod()->Connected() && db().hasTable(QStringLiteral("PendingHotlistRuns")))
            RollBackUnfinishedMatchRuns();
    } catch (const std::exception&) {
        // Busy now: the next open, Match All or check and repair does it.
    }
}

// One match run from the enquiry list: the windows hear that it runs and,
// however it ends, its progress window is closed, the base set dropped and
// the windows told that it is over.
class TDataModuleEnquiries::MatchRun {
public:
    // False, with the error shown, when the list has no enquiry to match;
    // otherwise pending property edits are saved first.
    static bool canStart(TDataModuleEnquiries& m)
    {
        if (!m.isListOpen() || m.QuerySelectEnquiries->isEmpty()) {
            ShowError(QStringLiteral("Cannot match enquiry. Create an enquiry first."));
            return false;
        }
        m.properties()->SavePropertyChanges();
        return true;
    }

    explicit MatchRun(TDataModuleEnquiries& m) : m_(m) { emit m_.matchRunning(true); }
    ~MatchRun()
    {
        closeProgress();
        m_.dropMatchBase();
        emit m_.matchRunning(false);
    }
    MatchRun(const MatchRun&) = delete;
    MatchRun& operator=(const MatchRun&) = delete;

    void showProgress(bool batch, const QString& caption, const QString& text)
    {
        if (m_.progress.show) {
            m_.progress.show(batch, caption, text);
            progressOpen_ = true;
        }
    }
    void closeProgress()
    {
        if (progressOpen_ && m_.progress.close)
            m_.progress.close();
        progressOpen_ = false;
    }

private:
    TDataModuleEnquiries& m_;
    bool progressOpen_ = false;
};

bool TDataModuleEnquiries::progressAborts(int percent, bool batch)
{
    bool abort = false;
    if (batch)
        BatchMatchQueryProgress(percent, abort);
    else
        MatchQueryProgress(percent, abort);
    return abort;
}

void TDataModuleEnquiries::MatchQueryProgress(int PercentDone, bool& Abort)
{
    const quint32 now = tickCount();
    if (quint32(now - LastProgressTick) <= 300)
        return;
    if (progress.setPosition)
        progress.setPosition(PercentDone);
    if (progress.cancelPressed && progress.cancelPressed()) {
        Abort = true;
        Cancelled = true;
    }
    LastProgressTick = now;
}

void TDataModuleEnquiries::BatchMatchQueryProgress(int PercentDone, bool& Abort)
{
    // The batch window's sub bar is the one setPosition moves.
    MatchQueryProgress(PercentDone, Abort);
}

void TDataModuleEnquiries::MatchCurrentEnquiry()
{
    if (!MatchRun::canStart(*this) || !CurrentEnquiryStillExists())
        return;
    Criteria c = criteriaOf(QuerySelectEnquiries->currentRow());
    if (!readStoredCriteria(c, db()))
        return;
    QElapsedTimer timer;
    timer.start();
    qint64 matchTime = 0, addTime = 0;
    // Reported once the run below has ended.
    Finally reportTimes{[&] {
        if (DebugMode)
            emit debugStatus(QStringLiteral("Match time: %1 msecs; Add time: %2").arg(matchTime).arg(addTime));
    }};
    MatchRun run(*this);
    run.showProgress(false, QStringLiteral("Matching Progress"),
                     QStringLiteral("Finding matching properties for ") + c.customerName + QStringLiteral(" ..."));
    if (progress.setPosition)
        progress.setPosition(0);
    Cancelled = false;
    loadMatchBase();
    QList<int> ids;
    if (!Cancelled) {
        QString where;
        SqlParams params;
        buildMatchWhere(c, where, params);
        ids = runMatch(QStringLiteral("SELECT PropertyID FROM Properties ") + where, params, false);
    }
    matchTime = timer.restart();
    if (Cancelled) {
        ShowWarning(QStringLiteral("Matching aborted by user."));
        return;
    }
    run.closeProgress();
    if (ids.isEmpty()) {
        ShowMessage(QStringLiteral("No new matching properties found.") + filterLeftOutNote());
        return;
    }
    if (!AskYesNo(QStringLiteral("%1 new matches have been found. Add matching properties to the enquiry hotlist?").arg(ids.size())
                  + filterLeftOutNote()))
        return;
    timer.restart();
    try {
        Transaction t(db(), Transaction::RequireOutermost);
        InsertHotlistRows(c.enquiryID, ids);
        t.commit();
    } catch (const std::exception& e) {
        addTime = timer.elapsed();
        // The user chose not to wait for another copy's write: nothing more is said.
        if (!IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to add the matching properties to the enquiry hotlist."), e));
        return;
    }
    addTime = timer.elapsed();
    refreshListAndHotlist();
}

void TDataModuleEnquiries::MatchAllEnquiries()
{
    if (!MatchRun::canStart(*this))
        return;
    Cancelled = false;
    MatchRun run(*this);
    run.showProgress(true, QStringLiteral("Match all enquiries"), QString());
    if (progress.setTotal)
        progress.setTotal(QString(), 0);

    // The whole list is read before the run: the rows the run adds must not move it.
    // An enquiry another copy deleted since it was listed can gain no rows.
    const int listed = QuerySelectEnquiries->rowCount();
    const SqlRows stored = db().select(QStringLiteral("SELECT * FROM Enquiries"));
    QHash<qint64, int> storedRow;
    for (int r = 0; r < int(stored.rows.size()); ++r)
        storedRow.insert(stored.value(r, QStringLiteral("EnquiryID")).toLongLong(), r);
    QList<Criteria> enquiries;
    for (int row = 0; row < listed; ++row) {
        Criteria c = criteriaOf(row);
        if (const auto it = storedRow.constFind(c.enquiryID); it != storedRow.cend()) {
            readStoredCriteria(c, stored, *it);
            enquiries << c;
        }
    }
    const int count = int(enquiries.size());

    // Rows of a run that never finished would count as hotlisted.
    try {
        RollBackUnfinishedMatchRuns();
    } catch (const std::exception& e) {
        if (!IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to add the matching properties to the enquiry hotlists."), e));
        return;
    }
    loadMatchBase();
    if (Cancelled) {
        ShowWarning(QStringLiteral("Matching has been cancelled by user."));
        return;
    }
    // Each enquiry is a few short reads, compared here with the properties of
    // the base set; nothing is written to the property database until the
    // user has said yes, and then all of it at once.
    matchFindStats = {};
    QElapsedTimer finding;
    finding.start();
    BatchMatcher matcher(*this);
    MatchStart start;
    start.dataVersion = matcher.dataVersion();
    const SqlRows last = db().select(QStringLiteral("SELECT rowid, EnquiryID, PropertyID FROM EnquiryProperties ORDER BY rowid DESC LIMIT 1"));
    if (!last.isEmpty()) {
        start.lastHotlistRow = last.rows[0].value(0).toLongLong();
        start.lastHotlistPair = {last.rows[0].value(1), last.rows[0].value(2)};
    }
    std::vector<std::pair<qint64, qint64>> found;
    for (int i = 0; i < count; ++i) {
        const Criteria& c = enquiries[i];
        if (progress.setTotal)
            progress.setTotal(QStringLiteral("Matching enquiry %1 of %2").arg(i + 1).arg(count), int(qint64(i) * 100 / count));
        if (progress.setSubText)
            progress.setSubText(QStringLiteral("Finding matching properties for ") + c.customerName + QStringLiteral(" ..."));
        if (progress.cancelPressed && progress.cancelPressed())
            Cancelled = true;
        if (Cancelled || !matcher.match(c, found)) {
            ShowWarning(QStringLiteral("Matching has been cancelled by user."));
            return;
        }
    }
    matchFindStats.totalMs = finding.elapsed();
    const qint64 sum = qint64(found.size());
    run.closeProgress();
    if (sum == 0) {
        ShowMessage(QStringLiteral("No new matches found.") + filterLeftOutNote());
        return;
    }
    if (!AskYesNo(QStringLiteral("%1 new matches have been found. Add matching properties to the enquiry hotlists?").arg(sum)
                  + filterLeftOutNote()))
        return;
    try {
        writeMatchFound(start, found);
    } catch (const std::exception& e) {
        if (!IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to add the matching properties to the enquiry hotlists."), e));
        return;
    }
    refreshListAndHotlist();
}

void TDataModuleEnquiries::AddEnquiryMatchConditions(int PropertyID, bool ExcludeHotlisted, QString& sql, SqlParams& params,
                                                     bool HasWhere)
{
    const SqlRows rows = db().select(QStringLiteral("SELECT Price, MarketID, LocationID FROM Properties  WHERE PropertyID = :ID"),
                                     {{QStringLiteral("ID"), PropertyID}});
    if (rows.isEmpty())
        throw VornException(QStringLiteral("Property ID %1 does not exist.").arg(PropertyID));
    const qint64 price = qRound64(rows.rows[0].value(0).toDouble());
    const int market = rows.rows[0].value(1).toInt();
    const int location = rows.rows[0].value(2).toInt();
    bool has = HasWhere;
    auto intro = [&] {
        sql += has ? QStringLiteral(" AND") : QStringLiteral(" WHERE");
        has = true;
    };
    // A switched-on bound without a value is taken as switched off, as in the forward match.
    if (price > 0) {
        intro();
        sql += QStringLiteral(" ((Enquiries.MatchMinPrice = FALSE OR Enquiries.MatchMinPrice IS NULL OR Enquiries.MinPrice IS NULL) \n"
                              "   OR (Enquiries.MinPrice <= :MatchPrice))\n"
                              " AND ((Enquiries.MatchMaxPrice = FALSE OR Enquiries.MatchMaxPrice IS NULL OR Enquiries.MaxPrice IS NULL) \n"
                              "   OR (Enquiries.MaxPrice >= :MatchPrice))\n");
        params[QStringLiteral("MatchPrice")] = price;
    }
    auto link = [&](int id, const char* flagColumn, const char* table, const char* key, const char* param) {
        if (id <= 0)
            return;
        intro();
        sql += QStringLiteral(" ((Enquiries.%1 = FALSE OR Enquiries.%1 IS NULL) \n"
                              "   OR  Enquiries.EnquiryID IN \n"
                              "      (SELECT EnquiryID FROM %2 WHERE %3 = :%4))")
                   .arg(QLatin1String(flagColumn), QLatin1String(table), QLatin1String(key), QLatin1String(param));
        params[QString::fromLatin1(param)] = id;
    };
    link(location, "MatchLocations", "EnquiryLocations", "LocationID", "MatchLocationID");
    link(market, "MatchMarkets", "EnquiryMarkets", "MarketID", "MatchMarketID");
    if (ExcludeHotlisted) {
        sql += QLatin1Char('\n');
        intro();
        sql += QStringLiteral(" NOT (Enquiries.EnquiryID IN \n"
                              "    (SELECT EnquiryID FROM EnquiryProperties WHERE PropertyID = :MatchPropertyID AND EnquiryID IS NOT NULL))");
        params[QStringLiteral("MatchPropertyID")] = PropertyID;
    }
}

void TDataModuleEnquiries::MatchPropertyToEnquiries(int PropertyID)
{
    const int listed = isListOpen() ? QuerySelectEnquiries->rowCount() : 0;
    if (listed == 0) {
        ShowMessage(QStringLiteral("No matching enquiries found."));
        return;
    }
    QString sql = QStringLiteral("SELECT EnquiryID FROM Enquiries ");
    SqlParams params;
    AddEnquiryMatchConditions(PropertyID, true, sql, params, false);
    QList<int> lacking;
    db().forEachRow(sql, params, [&](const QVariantList& row) { lacking << row.value(0).toInt(); });
    if (lacking.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("%1 matching enquiries found.\r\n%2 of these enquiries do not have the property in their hotlist.\r\n\r\n"
                                 "Add property %3 to the hotlist of the matching enquiries?")
                      .arg(listed)
                      .arg(lacking.size())
                      .arg(PropertyID)))
        return;
    if (!properties()->IsPropertyPromoted(PropertyID)
        && AskQuestion(QStringLiteral("You have chosen NOT to promote property %1. Are you sure you want add the property to "
                                      "the enquiry hotlists?")
                           .arg(PropertyID),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning)
               != PromptYes)
        return;
    const qint64 changesBefore = sqlite3_total_changes64(db().handle());
    try {
        Transaction t(db(), Transaction::RequireOutermost);
        InsertHotlistRows(lacking, PropertyID);
        t.commit();
    } catch (const std::exception& e) {
        if (!IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to add property %1 to the enquiry hotlists.").arg(PropertyID), e));
        return;
    }
    // Hotlist rows show in no column of the list: when nothing else was
    // written since it was read, reading it again would give the same rows.
    if (listUnchangedSince(changesBefore)) {
        if (QueryEnquiryProperties->isOpen())
            QueryEnquiryProperties->refresh();
        return;
    }
    refreshListAndHotlist();
}

void TDataModuleEnquiries::SearchEnquiriesForProperty(int PropertyID)
{
    SearchFields.clear();
    SearchFields.matchingPropertyID = QString::number(PropertyID);
    EnquiriesDisplayMode = 1;
    OpenEnquiryList();
    MatchPropertyToEnquiries(PropertyID);
}

void TDataModuleEnquiries::MatchCurrentProperty()
{
    properties()->SavePropertyChanges();
    const int propertyID = properties()->currentPropertyID();
    if (propertyID <= 0)
        return;
    // The enquiries window shows itself and runs the search; without one the search runs here.
    if (isSignalConnected(QMetaMethod::fromSignal(&TDataModuleEnquiries::searchEnquiriesForProperty)))
        emit searchEnquiriesForProperty(propertyID);
    else
        SearchEnquiriesForProperty(propertyID);
}
