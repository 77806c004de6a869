// Match all: 1,000 enquiries against 50,000 properties (20 hotlist rows each,
// the installed default filter), against sqlite3 computing the same new hotlist
// rows in one set-based statement on a copy of the same file; then the reverse
// match of one property against 10,000 enquiries.
// Usage: bench_matchall [properties] [enquiries]
#include "BenchPropertyData.h"
#include "Dataset.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "PromptService.h"
#include "QvFileUtils.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// IDs run upwards from firstID, and two calls on one file must not overlap: main uses 1 to 1000 by
// default, then 100000 to 109999. The seed depends on firstID, so equal arguments give equal rows.
void makeEnquiries(const QString& file, int count, int firstID, int propertyCount)
{
    DbConnection db(file);
    // One transaction for everything: each enquiry takes 23 inserts, and committing them singly
    // would make the set-up far slower.
    Transaction t(db);
    QRandomGenerator rnd(42 + firstID);
    for (int i = 0; i < count; ++i) {
        const int id = firstID + i;
        // 50,000 to 349,000 in steps of 1,000; the maximum price is always 60,000 higher.
        const int minPrice = 50000 + int(rnd.bounded(300)) * 1000;
        // The Match columns switch single criteria on, and i varies the mix. For i = 5, bedrooms
        // count with a minimum of 4, while floor area and locations are off; price and market
        // count for every enquiry.
        db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, MatchMinPrice, MinPrice, MatchMaxPrice, "
                               "MaxPrice, MatchMinBedrooms, MinBedrooms, MatchMinFloorArea, MinFloorAreaSI, MatchMarkets, "
                               "MatchLocations) VALUES (:ID, :C, '2026-01-01', 1, :Min, 1, :Max, :MB, :B, :MF, :F, 1, :ML)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("C"), 1 + i % 2000}, {QStringLiteral("Min"), minPrice},
                 {QStringLiteral("Max"), minPrice + 60000}, {QStringLiteral("MB"), i % 2}, {QStringLiteral("B"), 2 + i % 3},
                 {QStringLiteral("MF"), i % 3 == 0 ? 1 : 0}, {QStringLiteral("F"), 60.0 + i % 100}, {QStringLiteral("ML"), i % 4 == 0 ? 1 : 0}});
        db.exec(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (:ID, :M)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("M"), 1 + i % 4}});
        // Written even when MatchLocations is 0, so the matching has to obey the switch and not
        // just the presence of rows.
        db.exec(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (:ID, :L)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("L"), 1 + i % 5}});
        for (int k = 0; k < 20; ++k) {
            // n is a property's ordinal number and is turned into its ID below: n = 10 gives 30 +
            // 3 = 33. Different n give different IDs.
            const int n = 1 + int(rnd.bounded(propertyCount));
            db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (:ID, :P)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("P"), n * 3 + (n % 7)}});
        }
    }
    t.commit();
}

// Row count and a weighted sum, which do not depend on the order of insertion. The factor tells
// swapped pairs apart: enquiry 1 with property 2 adds 100005, enquiry 2 with property 1 adds
// 200007. It is a checksum, so equal text is strong evidence rather than proof.
QString fingerprint(const QString& file)
{
    DbConnection db(file, DbConnection::Mode::ReadOnly);
    return db.stringValue(QStringLiteral("SELECT COUNT(*) || ':' || SUM(EnquiryID * 100003 + PropertyID) FROM EnquiryProperties"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int properties = app.arguments().value(1, QStringLiteral("50000")).toInt();
    const int enquiries = app.arguments().value(2, QStringLiteral("1000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    const QString copy = dir.path() + QStringLiteral("/reference.sqlite");
    std::printf("making %d properties and %d enquiries ...\n", properties, enquiries);
    makeBenchProperties(file, properties);
    makeEnquiries(file, enquiries, 1, properties);
    // Copied after the enquiries are in and before either side matches, so both start from the
    // same hotlist rows.
    QFile::copy(file, copy);

    const QString filterFile = QDir::current().filePath(QStringLiteral("system/Enquiries/defaultenquiriesSQL.txt"));
    // The text goes inside IN (...) below, so it must be a single SELECT of property IDs without a
    // closing semicolon.
    const QString filter = LoadTextFile(filterFile).trimmed();
    // These conditions must stay in step with what MatchAllEnquiries applies, or the fingerprints
    // differ. A criterion passes when its switch is 0, and a missing price, bedroom count or floor
    // area passes too. With limits of 50,000 and 110,000, a price of 120,000 fails and a NULL
    // price passes. The joins to Markets and Locations make an enquiry whose chosen entries have
    // all been deleted count as unrestricted.
    const QByteArray reference =
        "BEGIN IMMEDIATE;\n"
        "INSERT INTO EnquiryProperties (EnquiryID, PropertyID)\n"
        "SELECT e.EnquiryID, p.PropertyID FROM Enquiries e JOIN Properties p ON p.PropertyID IN (" + filter.toUtf8() + ")\n"
        "WHERE NOT EXISTS (SELECT 1 FROM EnquiryProperties h WHERE h.EnquiryID = e.EnquiryID AND h.PropertyID = p.PropertyID)\n"
        " AND (e.MatchMinPrice = 0 OR e.MinPrice IS NULL OR p.Price IS NULL OR p.Price >= e.MinPrice)\n"
        " AND (e.MatchMaxPrice = 0 OR e.MaxPrice IS NULL OR p.Price IS NULL OR p.Price <= e.MaxPrice)\n"
        " AND (e.MatchMinBedrooms = 0 OR e.MinBedrooms IS NULL OR p.NumBedrooms IS NULL OR p.NumBedrooms >= e.MinBedrooms)\n"
        " AND (e.MatchMinFloorArea = 0 OR p.FloorAreaSIValue IS NULL OR p.FloorAreaSIValue >= COALESCE(e.MinFloorAreaSI, 0) - 1e-10)\n"
        " AND (e.MatchMarkets = 0 OR NOT EXISTS (SELECT 1 FROM EnquiryMarkets m JOIN Markets USING (MarketID) WHERE m.EnquiryID = e.EnquiryID)\n"
        "      OR p.MarketID IN (SELECT MarketID FROM EnquiryMarkets WHERE EnquiryID = e.EnquiryID))\n"
        " AND (e.MatchLocations = 0 OR NOT EXISTS (SELECT 1 FROM EnquiryLocations l JOIN Locations USING (LocationID) WHERE l.EnquiryID = e.EnquiryID)\n"
        "      OR p.LocationID IN (SELECT LocationID FROM EnquiryLocations WHERE EnquiryID = e.EnquiryID));\n"
        "COMMIT;\n";
    const double refSecs = runSqlite3(copy, reference, true);

    ScopedScriptedPrompts prompts;   // answers Yes to adding the matches
    TDataMod dm;
    dm.DataModuleCreate(location);
    TDataModuleEnquiries enq;
    enq.setDefaultFilterFile(filterFile);
    enq.OpenEnquiryList();
    // This is the peak so far, set-up included, so an unchanged figure afterwards means the
    // matching never rose above it.
    const qint64 rssBefore = peakRssKb();
    QElapsedTimer t;
    t.start();
    enq.MatchAllEnquiries();
    const double ourSecs = t.nsecsElapsed() / 1e9;
    const QString question = prompts->texts().value(0);
    // The queries are closed before the connection they read from, and the fingerprints are then
    // taken through connections of their own.
    enq.QuerySelectEnquiries->close();
    enq.QueryEnquiryProperties->close();
    dm.CloseDatabase();
    // Must come before the next makeEnquiries, which adds hotlist rows to file but not to copy.
    const QString a = fingerprint(file), b = fingerprint(copy);
    std::printf("match all %d enquiries x %d properties: ours %.3f s, sqlite3 %.3f s, ratio %.2f; same rows: %s (%s); peak RSS %lld kB (%lld before)\n",
                enquiries, properties, ourSecs, refSecs, ourSecs / refSecs, a == b ? "yes" : "NO", qPrintable(a), peakRssKb(), rssBefore);
    std::printf("  %s\n", qPrintable(question));

    // Reverse match: one property against 10,000 enquiries.
    makeEnquiries(file, 10000, 100000, properties);
    dm.DataModuleCreate(location);
    // The condition also rules out a NULL price, which would pass every price limit. MIN makes the
    // choice the same on each run over the same data.
    const int propertyID = int(dm.GetSQLIntegerValue(QStringLiteral("SELECT MIN(PropertyID) FROM Properties WHERE Price >= 100000")));
    // The same conditions with the property's values written in, for sqlite3.
    SqlStatement reverse{QStringLiteral("SELECT EnquiryID FROM Enquiries "), {}};
    AddEnquiryMatchConditions(enq.propertyMatchKey(propertyID), false, reverse, false);
    QString literal = reverse.sql;
    // The sqlite3 program gets plain text without bound parameters, so each :name is replaced by
    // its value. Values go in unquoted, which suits numbers.
    for (auto it = reverse.params.cbegin(); it != reverse.params.cend(); ++it)
        literal.replace(QLatin1Char(':') + it.key(), it.value().toString());
    dm.CloseDatabase();
    // Runs on file itself, because the copy lacks the 10,000 new enquiries. The statement only
    // reads, and the database is closed here meanwhile.
    const double reverseRef = runSqlite3(file, literal.toUtf8() + ";\n", true);
    dm.DataModuleCreate(location);
    // Mode and property are set before OpenEnquiryList, which takes no arguments and has to find
    // them in place.
    enq.EnquiriesDisplayMode = 1;
    enq.searchFields.matchingPropertyID = QString::number(propertyID);
    prompts->clear();
    // Our time covers both opening the list and the match with its question, while sqlite3 ran the
    // one SELECT.
    t.restart();
    enq.OpenEnquiryList();
    enq.MatchPropertyToEnquiries(propertyID);
    const double reverseSecs = t.nsecsElapsed() / 1e9;
    std::printf("reverse match of property %d against %d enquiries: ours %.3f s (list and question), sqlite3 %.3f s, ratio %.2f; %d listed\n",
                propertyID, enquiries + 10000, reverseSecs, reverseRef, reverseSecs / reverseRef, enq.QuerySelectEnquiries->rowCount());
    // Only a difference in the hotlist rows of the first part fails the run; the ratios do not.
    return a == b ? 0 : 1;
}
