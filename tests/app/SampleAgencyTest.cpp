// The sample agency that the program-level tests run on holds what it
// promises, and the program's options open it.
#include <gtest/gtest.h>

#include "DbConnection.h"
#include "Globals.h"
#include "PropertyDatabase.h"
#include "Publish.h"
#include "SampleAgency.h"
#include "TestEnv.h"
#include "TestFtpServer.h"
#include "VornIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A stand-in that only names a server: the agency stores the location, it
// does not connect.
struct NamedFtp : TestFtpServer {
    QString folder = TestEnv::makeTempDir();
    bool start() override { return true; }
    void stop() override {}
    bool running() const override { return false; }
    int port() const override { return 2121; }
    QString root() const override { return folder; }
    QString user() const override { return QStringLiteral("agent"); }
    QString password() const override { return QStringLiteral("pw"); }
    QString errorText() const override { return {}; }
    QStringList commands() const override { return {}; }
    void clearCommands() override {}
};
} // namespace

// Makes the agency in a temporary folder, then checks it from three sides: SQL counts on its
// database, those counts against the lists that MakeSampleAgency returns, and the option globals
// after loading the stored settings. Many checks count the rows that break a rule and expect 0, so
// one query covers the whole table.
TEST(SampleAgency, HoldsAFewWeeksOfAnOfficesWorkAndIsTheLocationInUse)
{
    NamedFtp ftp;
    const SampleAgency agency = MakeSampleAgency(TestEnv::makeTempDir() + QStringLiteral("/Harbour"), {2525, &ftp});
    // The location ends in a slash, which is why "Data/" is appended to it directly, here and in
    // the paths further down.
    DbConnection db(agency.location + QStringLiteral("Data/") + QLatin1String(PropertyDatabaseFileName));
    const auto count = [&db](const char* sql) { return db.intValue(QString::fromLatin1(sql)); };

    EXPECT_EQ(db.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // The count is taken while this test's own connection is open, so a plain DbConnection does
    // not list itself as a connected user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ConnectedUsers"), 0) << "the modules that made it have left";
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agency WHERE AgencyName = 'Harbour & Hill Estates' AND LENGTH(LogoImageFile) > 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Branches"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agents a JOIN Contacts c ON c.ContactID = a.ContactID WHERE c.IsAgent AND a.BranchID IS NOT NULL"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties"), 60);
    EXPECT_EQ(agency.propertyIDs.size(), 60);
    // Every shipped status and event type is used; sale and let; every property has a branch, agent, rooms, features, pictures.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyStatuses s WHERE NOT EXISTS "
                    "(SELECT 1 FROM Properties p WHERE p.PropertyStatusID = s.PropertyStatusID)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEventTypes t WHERE NOT EXISTS "
                    "(SELECT 1 FROM PropertyEvents e WHERE e.PropertyEventTypeID = t.PropertyEventTypeID)"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM Properties p JOIN Markets m ON m.MarketID = p.MarketID WHERE m.Market = 'For Sale'"), 20);
    EXPECT_GT(count("SELECT COUNT(*) FROM Properties p JOIN Markets m ON m.MarketID = p.MarketID WHERE m.Market = 'To Let'"), 20);
    // The conditions are joined by OR, so a property that lacks several of these values still
    // counts as one row, and a single gap anywhere makes the result differ from 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties WHERE BranchID IS NULL OR NegotiatorID IS NULL OR VendorID IS NULL "
                    "OR DefaultImageID IS NULL OR Caption IS NULL OR NumBedrooms IS NULL"), 0);
    // The negotiator is a contact of an agent at the property's own branch.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties p WHERE NOT EXISTS (SELECT 1 FROM Agents a JOIN Contacts c ON "
                    "c.ContactID = a.ContactID WHERE a.ContactID = p.NegotiatorID AND a.BranchID = p.BranchID AND c.IsAgent)"), 0);
    // "Closed by" (AgentID) is the agent contact who closed the deal: sold and let properties only.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties p JOIN PropertyStatuses s ON s.PropertyStatusID = p.PropertyStatusID "
                    "WHERE (p.AgentID IS NOT NULL) <> (s.PropertyStatus IN ('Sold', 'Let'))"), 0);
    // The check before this one compares only whether AgentID is filled with whether the status is
    // Sold or Let, and counts a mismatch in either direction. This one follows the filled values
    // to a contact who is flagged as an agent and has an Agents row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties p WHERE p.AgentID IS NOT NULL AND NOT EXISTS "
                    "(SELECT 1 FROM Contacts c JOIN Agents a ON a.ContactID = c.ContactID WHERE c.ContactID = p.AgentID AND c.IsAgent)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties WHERE AgentID IS NOT NULL"), agency.closedIDs.size());
    // The lower bound gives the equality above its weight: without it, no closed properties and an
    // empty list would agree as 0 and 0.
    EXPECT_GE(agency.closedIDs.size(), 12);
    // With NegotiatorID never null, as checked above, three distinct values mean that the
    // properties are shared among three negotiators, not all given to one.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT NegotiatorID) FROM Properties"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties p WHERE (SELECT COUNT(*) FROM Rooms r WHERE r.PropertyID = p.PropertyID) < 2 "
                    "OR NOT EXISTS (SELECT 1 FROM PropertyFeatures f WHERE f.PropertyID = p.PropertyID)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties WHERE Promote = 0"), agency.notPromotedIDs.size());
    EXPECT_GE(agency.notPromotedIDs.size(), 3);
    EXPECT_EQ(count("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM Images GROUP BY PropertyID)"), 5);
    // Grouping yields a row only for properties that have images, so one without any would not
    // show up here as 0. That each property has a picture rests on the DefaultImageID check above.
    EXPECT_EQ(count("SELECT MIN(n) FROM (SELECT COUNT(*) AS n FROM Images GROUP BY PropertyID)"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Images"), agency.photographCount);
    // The photographs are JPEG files in the location's picture folder.
    for (const QVariantList& row : db.select(QStringLiteral("SELECT ImageFileName FROM Images")).rows) {
        QFile f(agency.location + QStringLiteral("Data/Property Images/") + row.value(0).toString());
        // ImageFileName holds a name relative to the picture folder. A file that cannot be opened
        // ends the test here, while a wrong beginning is only recorded and the loop goes on.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        // The length 3 is given explicitly, and a file shorter than that reads back fewer bytes
        // and fails the comparison.
        EXPECT_TRUE(f.read(3) == QByteArray("\xFF\xD8\xFF", 3)) << f.fileName().toStdString();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = (SELECT MIN(SelectionID) FROM SelectionDefs)"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Features WHERE Feature = 'Solar Panels'"), 1);
    EXPECT_GT(count("SELECT COUNT(*) FROM PropertyFeatures f JOIN Features n ON n.FeatureID = f.FeatureID WHERE n.Feature = 'Solar Panels'"), 0);

    EXPECT_EQ(count("SELECT COUNT(*) FROM Contacts"), 40);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Companies"), 6);
    // The flag is a column name, which SQL cannot take as a bound value, so it is put into the
    // text from this fixed list. A contact with two flags counts under both.
    for (const char* flag : {"IsVendor", "IsCustomer", "IsSolicitor", "IsAgent"})
        EXPECT_GT(db.intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE %1").arg(QLatin1String(flag))), 2) << flag;
    EXPECT_GT(count("SELECT COUNT(*) FROM Contacts WHERE IsSolicitor AND CompanyID IS NOT NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Enquiries WHERE CustomerID IS NOT NULL"), 10);
    // DISTINCT counts an enquiry with several markets once, so 10 here matches the 10 enquiries
    // above: each has at least one market. The EnquiryProperties check below works the same way.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT EnquiryID) FROM EnquiryMarkets"), 10);
    EXPECT_GT(count("SELECT COUNT(DISTINCT EnquiryID) FROM EnquiryLocations"), 4);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT EnquiryID) FROM EnquiryProperties"), 10);

    // The shipped print templates, and the options name the location, the SMTP server and the FTP server.
    EXPECT_TRUE(QFileInfo(agency.location + QStringLiteral("Print Templates/Properties")).isDir());
    // The test assigns none of the option globals checked next; their values come from the
    // settings stored when the agency was made.
    LoadGeneralOptions();
    EXPECT_EQ(VornDataPath, agency.location);
    EXPECT_EQ(SMTPServer, QStringLiteral("127.0.0.1:2525"));
    EXPECT_EQ(EmailSendMethod, 1);
    // Emptied first, so that the host and port checked below must come from the load and not from
    // values left in memory.
    FTPSettings = {};
    LoadWebServerSettings();
    EXPECT_EQ(FTPSettings.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FTPSettings.Port, 2121);
    EXPECT_EQ(RemoteFolder, QStringLiteral("site"));
}
