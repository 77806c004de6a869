#include "DtaModuleEnquiries.h"

#include "Dataset.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct Enquiries : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    TDataModuleEnquiries enq;

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        enq.setDefaultFilterFile(QDir(TestEnv::systemDir()).filePath(QStringLiteral("Enquiries/defaultenquiriesSQL.txt")));
        // Every property counts unless a test sets the agency's own filter.
        setFilter(QStringLiteral("SELECT PropertyID FROM Properties"));
    }
    void setFilter(const QString& sql)
    {
        dm.ExecSQL(QStringLiteral("UPDATE Agency SET EnquiriesSQL = :S"), {{QStringLiteral("S"), sql}});
    }
    void property(int id, const QVariant& price = {}, const QVariant& beds = {}, const QVariant& floorSI = {},
                  int market = 0, int location = 0, int promote = 1)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, Price, NumBedrooms, FloorAreaSIValue, MarketID, LocationID, "
                                  "Promote, PropertyStatusID) VALUES (:ID, :P, :B, :F, :M, :L, :Pr, 1)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("P"), price}, {QStringLiteral("B"), beds},
                    {QStringLiteral("F"), floorSI}, {QStringLiteral("M"), market ? QVariant(market) : QVariant()},
                    {QStringLiteral("L"), location ? QVariant(location) : QVariant()}, {QStringLiteral("Pr"), promote}});
    }
    void enquiry(int id, const QString& set = {}, int customer = 0, const QString& date = QStringLiteral("2026-01-01"))
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate) VALUES (:ID, :C, :D)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("C"), customer ? QVariant(customer) : QVariant()}, {QStringLiteral("D"), date}});
        if (!set.isEmpty())
            dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET %1 WHERE EnquiryID = :ID").arg(set), {{QStringLiteral("ID"), id}});
    }
    QList<int> matches(int enquiryID)
    {
        QList<int> ids = enq.FindMatchingProperties(enquiryID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    QList<int> hotlist(int enquiryID)
    {
        QList<int> ids = enq.GetHotlistPropertyIDs(enquiryID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

} // namespace

TEST_F(Enquiries, NoCriteriaMatchesTheWholeFilterLessTheHotlist)
{
    for (int id : {1, 2, 3})
        property(id);
    enquiry(5);
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (5, 2), (5, NULL)"));
    // A hotlist row without a property does not hide every match.
    EXPECT_EQ(matches(5), (QList<int>{1, 3}));
}

TEST_F(Enquiries, EachCriterionWithNullPropertiesPassing)
{
    property(1, 100000, 2, 49.99999999999);
    property(2, 300000, QVariant(), 49.9);
    property(3, QVariant(), 5, QVariant());
    property(4, 250000.5, 3, 80);
    struct Case { const char* set; QList<int> expected; };
    const Case cases[] = {
        {"MatchMinPrice = 1, MinPrice = 150000", {2, 3, 4}},
        {"MatchMaxPrice = 1, MaxPrice = 250000.5", {1, 3, 4}},
        {"MatchMinBedrooms = 1, MinBedrooms = 3", {2, 3, 4}},
        {"MatchMaxBedrooms = 1, MaxBedrooms = 2", {1, 2}},
        {"MatchMinFloorArea = 1, MinFloorAreaSI = 50", {1, 3, 4}},
        {"MatchMaxFloorArea = 1, MaxFloorAreaSI = 49.9", {2, 3}},
        // Switched on without a value: as if switched off.
        {"MatchMinPrice = 1, MinPrice = NULL, MatchMaxBedrooms = 1, MaxBedrooms = NULL", {1, 2, 3, 4}},
        // Bounds stored but switched off are not applied.
        {"MatchMinPrice = 0, MinPrice = 999999999", {1, 2, 3, 4}},
    };
    int id = 10;
    for (const Case& c : cases) {
        enquiry(id, QString::fromLatin1(c.set));
        EXPECT_EQ(matches(id), c.expected) << c.set;
        ++id;
    }
}

TEST_F(Enquiries, MarketsAndLocationsOnlyThoseThatStillExist)
{
    property(1, {}, {}, {}, 1, 1);
    property(2, {}, {}, {}, 2, 2);
    property(3);
    enquiry(1, QStringLiteral("MatchMarkets = 1, MatchLocations = 1"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 1), (1, 2)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 2)"));
    EXPECT_EQ(matches(1), QList<int>{2});
    // Switched on without linked rows: no condition.
    enquiry(2, QStringLiteral("MatchMarkets = 1"));
    EXPECT_EQ(matches(2), (QList<int>{1, 2, 3}));
    // A linked location that was deleted does not silently match nothing.
    enquiry(3, QStringLiteral("MatchLocations = 1"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (3, 999)"));
    EXPECT_EQ(matches(3), (QList<int>{1, 2, 3}));
}

TEST_F(Enquiries, TheFilterComesFromTheAgencyOrTheInstalledFile)
{
    property(1, {}, {}, {}, 0, 0, 1);
    property(2, {}, {}, {}, 0, 0, 0);
    enquiry(1);
    setFilter(QString());   // the installed default: promoted and available
    EXPECT_EQ(matches(1), QList<int>{1});
    setFilter(QStringLiteral("SELECT PropertyID FROM Properties WHERE Promote = 0;"));
    EXPECT_EQ(matches(1), QList<int>{2});
    setFilter(QStringLiteral("SELECT PropertyID FROM Properties; DELETE FROM Properties"));
    EXPECT_THROW(enq.FindMatchingProperties(1), VornException);
    setFilter(QStringLiteral("SELECT NoColumn FROM Properties"));
    EXPECT_THROW(enq.FindMatchingProperties(1), VornException);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 2);
    setFilter(QString());
    enq.setDefaultFilterFile(TestEnv::makeTempDir() + QStringLiteral("/none.txt"));
    EXPECT_THROW(enq.FindMatchingProperties(1), VornException);
}

TEST_F(Enquiries, SingleMatchAsksThenAddsToThatEnquiry)
{
    for (int id : {1, 2, 3})
        property(id);
    enquiry(7, {}, 0, QStringLiteral("2026-02-01"));
    enquiry(8, {}, 0, QStringLiteral("2026-01-01"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (7, 1)"));
    enq.OpenEnquiryList();
    ASSERT_EQ(enq.currentEnquiryID(), 7);   // newest first
    prompts->queueAnswer(PromptNo);
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(prompts->texts().last(),
              QStringLiteral("2 new matches have been found. Add matching properties to the enquiry hotlist?"));
    EXPECT_EQ(hotlist(7), QList<int>{1});
    // An open wizard does not take the matches of another enquiry.
    int wizardAdds = 0;
    enq.wizard.isOpen = [] { return true; };
    enq.wizard.addToHotlist = [&](int) { ++wizardAdds; };
    prompts->queueAnswer(PromptYes);
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(hotlist(7), (QList<int>{1, 2, 3}));
    EXPECT_EQ(wizardAdds, 0);
    prompts->clear();
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No new matching properties found.")});
}

TEST_F(Enquiries, SingleMatchCancelledAddsNothing)
{
    property(1);
    enquiry(1);
    enq.OpenEnquiryList();
    // A filter that would run for a long time.
    setFilter(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
                             "SELECT x FROM c WHERE x % 1000000007 = 1"));
    enq.progress.cancelled = [] { return true; };
    enq.MatchCurrentEnquiry();
    EXPECT_TRUE(enq.Cancelled);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Matching aborted by user.")});
    EXPECT_TRUE(hotlist(1).isEmpty());
}

TEST_F(Enquiries, BatchMatchCommitsOnYesAndRollsBackOnNo)
{
    property(1, 100000);
    property(2, 500000);
    enquiry(1, QStringLiteral("MatchMaxPrice = 1, MaxPrice = 200000"));
    enquiry(2, QStringLiteral("MatchMinPrice = 1, MinPrice = 200000"));
    enquiry(3);
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (3, 1)"));
    enq.OpenEnquiryList();
    QStringList totals;
    enq.progress.setTotal = [&](int, const QString& t) { totals << t; };
    prompts->queueAnswer(PromptNo);
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("3 new matches have been found. Add matching properties to the enquiry hotlists?"));
    EXPECT_EQ(totals.first(), QStringLiteral("Matching enquiry 1 of 3"));
    EXPECT_TRUE(hotlist(1).isEmpty());
    EXPECT_TRUE(hotlist(2).isEmpty());
    prompts->queueAnswer(PromptYes);
    enq.MatchAllEnquiries();
    EXPECT_EQ(hotlist(1), QList<int>{1});
    EXPECT_EQ(hotlist(2), QList<int>{2});
    EXPECT_EQ(hotlist(3), (QList<int>{1, 2}));
    prompts->clear();
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No new matches found.")});

    // Cancel leaves every hotlist as it was.
    property(3);
    enq.progress.cancelled = [] { return true; };
    prompts->clear();
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Matching has been cancelled by user.")});
    EXPECT_EQ(hotlist(3), (QList<int>{1, 2}));
}

TEST_F(Enquiries, ReverseMatchUsesPriceLocationAndMarket)
{
    property(9, 150000, {}, {}, 2, 3, 0);
    enquiry(1, QStringLiteral("MatchMinPrice = 1, MinPrice = 100000, MatchMaxPrice = 1, MaxPrice = 200000"));
    enquiry(2, QStringLiteral("MatchMaxPrice = 1, MaxPrice = 100000"));
    enquiry(3, QStringLiteral("MatchMarkets = 1"));   // no markets linked: suits no property with a market
    enquiry(4, QStringLiteral("MatchLocations = 1"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (4, 3)"));
    enquiry(5, QStringLiteral("MatchMinPrice = 1, MinPrice = NULL"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (5, 9)"));

    enq.EnquiriesDisplayMode = 1;
    enq.searchFields.matchingPropertyID = QStringLiteral("9");
    enq.OpenEnquiryList();
    QList<int> listed = enq.GetDisplayedEnquiryIDs();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (QList<int>{1, 4, 5}));

    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptNo);   // not promoted: stop
    enq.MatchPropertyToEnquiries(9);
    ASSERT_GE(prompts->texts().size(), 2);
    EXPECT_EQ(prompts->texts()[0], QStringLiteral("3 matching enquiries found.\r\n2 of these enquiries do not have the property "
                                                  "in their hotlist.\r\n\r\nAdd property 9 to the hotlist of the matching enquiries?"));
    EXPECT_TRUE(hotlist(1).isEmpty());
    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptYes);
    enq.MatchPropertyToEnquiries(9);
    EXPECT_EQ(hotlist(1), QList<int>{9});
    EXPECT_EQ(hotlist(4), QList<int>{9});
    EXPECT_TRUE(hotlist(2).isEmpty());

    enq.searchFields.matchingPropertyID = QStringLiteral("x");
    EXPECT_THROW(enq.OpenEnquiryList(), VornException);
    enq.searchFields.matchingPropertyID = QStringLiteral("77");
    try {
        enq.OpenEnquiryList();
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot search. Property ID 77 does not exist."));
    }
}
