#include "DtaModuleEnquiries.h"

#include "Dataset.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "VornException.h"

#include <QDate>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct EnquiryData : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    TDataModuleEnquiries enq;
    TDataModuleContacts contacts;

    void SetUp() override
    {
        ConfirmAddingToHotlist = true;
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
    }
    void enquiry(int id, int customer = 0, const QString& date = QStringLiteral("2026-01-01"), const QVariant& lastResponse = {})
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, LastResponse) VALUES (:ID, :C, :D, :R)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("C"), customer ? QVariant(customer) : QVariant()},
                    {QStringLiteral("D"), date}, {QStringLiteral("R"), lastResponse}});
    }
    void contact(int id, const QString& first, const QString& last)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeEmail) VALUES (:ID, :F, :L, :N, :E)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("F"), first}, {QStringLiteral("L"), last},
                    {QStringLiteral("N"), first + QLatin1Char(' ') + last}, {QStringLiteral("E"), first.toLower() + QStringLiteral("@example.com")}});
    }
    qint64 count(const QString& sql) { return dm.GetSQLIntegerValue(sql); }
    QList<int> listed()
    {
        return enq.GetDisplayedEnquiryIDs();
    }
};

} // namespace

TEST_F(EnquiryData, NextKeyAndCustomerQuestions)
{
    dm.ExecSQL(QStringLiteral("UPDATE EnquiryKey SET LastKey = 41"));
    EXPECT_EQ(enq.NextEnquiryKey(), 42);
    EXPECT_EQ(count(QStringLiteral("SELECT LastKey FROM EnquiryKey")), 42);
    enquiry(43, 5);
    EXPECT_EQ(enq.NextEnquiryKey(), 44);   // 43 is taken
    enquiry(50, 5);
    EXPECT_EQ(enq.CountCustomerEnquiries(5), 2);
    EXPECT_TRUE(enq.CustomerHasOtherEnquiries(5, 43));
    EXPECT_FALSE(enq.CustomerHasOtherEnquiries(6, -1));
    QList<int> ids = enq.GetCustomerEnquiryIDs(5);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{43, 50}));
    contact(5, QStringLiteral("Ann"), QStringLiteral("O'Neill"));
    EXPECT_EQ(contacts.GetContactName(5), QStringLiteral("Ann O'Neill"));
    EXPECT_EQ(contacts.GetContactEmail(5), QStringLiteral("ann@example.com"));
    EXPECT_EQ(contacts.GetContactName(99), QString());
    EXPECT_EQ(TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(2), 2);
    EXPECT_THROW(TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(3), EInternalError);
}

TEST_F(EnquiryData, ListModesAndSearchWithBoundValues)
{
    contact(1, QStringLiteral("Ann"), QStringLiteral("Smith"));
    contact(2, QStringLiteral("Bob"), QStringLiteral("Location"));   // a name like a column
    enquiry(1, 1, QStringLiteral("2026-01-01"), QStringLiteral("2026-02-01 10:00:00.000"));
    enquiry(2, 2, QStringLiteral("2026-03-01"));
    enquiry(3, 1, QStringLiteral("2026-02-01"));
    enq.OpenEnquiryList();
    EXPECT_EQ(listed(), (QList<int>{2, 3, 1}));   // newest first
    EXPECT_EQ(enq.QuerySelectEnquiries->asString(QStringLiteral("CustomerName")), QStringLiteral("Bob Location"));

    enq.EnquiriesDisplayMode = 2;
    enq.OpenEnquiryList();
    EXPECT_EQ(listed(), (QList<int>{2, 3}));

    enq.EnquiriesDisplayMode = 1;
    struct Case { const char* id; const char* last; const char* first; QList<int> expected; };
    for (const Case& c : {Case{"", "smi", "", {3, 1}}, Case{"", "", "bo", {2}}, Case{"3", "SMITH", "", {3}},
                          Case{"", "\"Location\"", "", {}}, Case{"", "location", "", {2}}}) {
        enq.searchFields = {QString::fromLatin1(c.id), QString::fromLatin1(c.last), QString::fromLatin1(c.first), {}};
        enq.OpenEnquiryList();
        EXPECT_EQ(listed(), c.expected) << c.id << c.last << c.first;
    }
    enq.searchFields = {QStringLiteral("3 OR 1=1"), {}, {}, {}};
    try {
        enq.OpenEnquiryList();
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot search. Invalid enquiry ID."));
    }
    const SqlStatement w = [&] {
        enq.searchFields = {{}, {}, QStringLiteral("ann"), {}};
        return enq.BuildEnquirySearchWhere();
    }();
    EXPECT_TRUE(w.sql.startsWith(QStringLiteral(" WHERE Enquiries.CustomerID IN")));
}

TEST_F(EnquiryData, HotlistAdditionsAskWarnAndNeverDouble)
{
    enquiry(3);
    enq.OpenEnquiryList();
    prompts->queueAnswer(PromptYes);
    enq.AddPropertyToCurrentEnquiry(7, true);
    EXPECT_EQ(prompts->records().back().request.text, QStringLiteral("Add property to enquiry 3 hotlist?"));
    EXPECT_TRUE(prompts->records().back().request.offerDontAskAgain);
    EXPECT_EQ(enq.GetHotlistPropertyIDs(3), QList<int>{7});

    prompts->queueAnswer(PromptYes, true);   // and don't ask again
    enq.AddPropertyToCurrentEnquiry(7, true);
    EXPECT_FALSE(ConfirmAddingToHotlist);
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Property 7 is already in enquiry 3."));
    EXPECT_EQ(enq.GetHotlistPropertyIDs(3), QList<int>{7});

    prompts->queueAnswer(PromptNo);
    enq.AddPropertyToCurrentEnquiry(8, false);
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("You have chosen NOT to promote property 8. Are you sure you want to add "
                                                      "this property to the enquiry hotlist?"));
    EXPECT_EQ(enq.GetHotlistPropertyIDs(3), QList<int>{7});

    prompts->clear();
    enq.AddPropertiesToHotlist({7, 8, 9, 8}, false);
    EXPECT_TRUE(prompts->texts().isEmpty());
    QList<int> ids = enq.GetHotlistPropertyIDs(3);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{7, 8, 9}));

    // With the wizard open the additions go to its list.
    QList<int> wizardList;
    enq.wizard.isOpen = [] { return true; };
    enq.wizard.addToHotlist = [&](int id) { wizardList << id; };
    enq.AddPropertiesToHotlist({11, 12}, false);
    EXPECT_EQ(wizardList, (QList<int>{11, 12}));
    EXPECT_EQ(enq.GetHotlistPropertyIDs(3).size(), 3);
}

TEST_F(EnquiryData, WithoutACurrentEnquiryTheUserIsAskedToCreateOne)
{
    int created = 0;
    enq.wizard.create = [&] { ++created; };
    prompts->queueAnswer(PromptCancel);
    enq.AddPropertiesToHotlist({1}, false);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No current enquiry found. Create a new enquiry?")});
    EXPECT_EQ(created, 0);
    prompts->queueAnswer(PromptOk);
    enq.AddPropertiesToHotlist({1}, false);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 0);
}

TEST_F(EnquiryData, RemovingFromHotlists)
{
    enquiry(1);
    dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, PropertyStatusID) VALUES (1, 1), (2, 3), (3, 4)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 1), (1, 2), (1, 3), (2, 2)"));
    enq.OpenEnquiryList();
    prompts->queueAnswer(PromptCancel);
    enq.RemoveHotlistProperty(1);
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Remove property 1 from the hotlist?"));
    EXPECT_EQ(enq.GetHotlistPropertyIDs(1).size(), 3);
    enq.RemoveHotlistProperty(1);
    EXPECT_EQ(enq.GetHotlistPropertyIDs(1).size(), 2);
    enq.RemoveHotlistPropertiesByStatus({3, 4});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 0);
    enq.RemoveHotlistPropertiesByStatus({});   // nothing ticked: nothing happens
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 5)"));
    enq.RemoveAllHotlistProperties();
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Remove all properties from the hotlist?"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 0);
}

TEST_F(EnquiryData, DeletingAnEnquiryAndPerhapsItsCustomer)
{
    contact(4, QStringLiteral("Cy"), QStringLiteral("Lone"));
    enquiry(1, 4);
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 1)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 1)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 1)"));
    prompts->queueAnswer(PromptCancel);
    enq.DeleteEnquiry(1);
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Do you also want to delete all customer details for this enquiry?"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 1);
    prompts->queueAnswer(PromptNo);
    enq.DeleteEnquiry(1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")) + count(QStringLiteral("SELECT COUNT(*) FROM EnquiryMarkets"))
                  + count(QStringLiteral("SELECT COUNT(*) FROM EnquiryLocations")),
              0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 1);

    // A customer who owns a property is never offered for deletion.
    enquiry(2, 4);
    dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, VendorID) VALUES (1, 4)"));
    prompts->clear();
    enq.DeleteEnquiry(2);
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 1);

    enquiry(3, 4);
    enquiry(4, 4);
    enq.DeleteCustomerEnquiries(4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 0);
}

TEST_F(EnquiryData, OutboxRowsBelongToTheCopyThatQueuedThem)
{
    const QString subject = QStringLiteral("Your \"dream\" home; it's here");
    enq.QueueEnquiryEmail(1, QStringLiteral("o'neill@example.com"), subject, QStringLiteral("Body"), QString());
    enq.QueueEnquiryPrint(1, QStringLiteral("John \"Jack\" Smith"), 3);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Subject FROM Emails")), subject);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT \"To\" FROM Emails")), QStringLiteral("o'neill@example.com"));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT CustomerName FROM EnquiriesPrintQueue")), QStringLiteral("John \"Jack\" Smith"));
    // Another copy's rows stay.
    dm.ExecSQL(QStringLiteral("INSERT INTO Emails (\"To\", EnquiryID, PresenceGUID) VALUES ('x@example.com', 2, '{other}')"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiriesPrintQueue (EnquiryID, PresenceGUID) VALUES (2, '{other}')"));
    enq.PrepareEnquiryResponses();
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT GROUP_CONCAT(PresenceGUID) FROM Emails")), QStringLiteral("{other}"));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT GROUP_CONCAT(PresenceGUID) FROM EnquiriesPrintQueue")),
              QStringLiteral("{other}"));

    enquiry(9);
    enq.SetEnquiryLastResponse(9);
    EXPECT_FALSE(dm.GetSQLStringValue(QStringLiteral("SELECT LastResponse FROM Enquiries WHERE EnquiryID = 9")).isEmpty());
}

TEST_F(EnquiryData, AreaBoundsInSquareMetresAndRepairs)
{
    enquiry(1);
    Dataset q(&dm.DatabaseProperties(), QStringLiteral("SELECT * FROM Enquiries WHERE EnquiryID = 1"));
    q.open();
    q.edit();
    dm.ExecSQL(QStringLiteral("INSERT INTO UnitArea (UnitAreaID, UnitName, UnitToSI) VALUES (77, 'half', 0.5)"));
    q.setValue(QStringLiteral("MinFloorArea"), 100);
    q.setValue(QStringLiteral("MinFloorAreaUnitID"), 77);
    enq.UpdateEnquiryAreaSI(q, QStringLiteral("MinFloorAreaUnitID"));
    EXPECT_DOUBLE_EQ(q.asFloat(QStringLiteral("MinFloorAreaSI")), 50);
    q.setValue(QStringLiteral("MinFloorAreaUnitID"), QVariant());
    enq.UpdateEnquiryAreaSI(q, QStringLiteral("MinFloorAreaUnitID"));
    EXPECT_TRUE(q.isNull(QStringLiteral("MinFloorAreaSI")));
    q.cancel();

    dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET DeletionDate = 'not a date'"));
    enquiry(2);
    dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET DeletionDate = '2027-05-01' WHERE EnquiryID = 2"));
    enq.RepairEnquiryDeletionDates();
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT DeletionDate FROM Enquiries WHERE EnquiryID = 1")),
              QDate::currentDate().addDays(30).toString(Qt::ISODate));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT DeletionDate FROM Enquiries WHERE EnquiryID = 2")), QStringLiteral("2027-05-01"));

    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 1), (99, 1), (NULL, 2)"));
    enq.CleanEnquiryProperties();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 1);
}

TEST_F(EnquiryData, EditedEnquiryDetailsAndOwnOutbox)
{
    contact(4, QStringLiteral("Di"), QStringLiteral("Ray"));
    enquiry(1, 4);
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 2), (1, 999)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO UnitArea (UnitAreaID, UnitName, UnitToSI) VALUES (77, 'half', 0.5)"));
    enq.OpenEditEnquiry(1);
    EXPECT_EQ(enq.QueryEnquiryCustomer->asString(QStringLiteral("Name")), QStringLiteral("Di Ray"));
    EXPECT_EQ(enq.QueryEnquiryLocations->rowCount(), 1);   // a deleted location is not listed
    Dataset& e = *enq.QueryEditEnquiry;
    e.edit();
    e.setValue(QStringLiteral("MaxPlotAreaUnitID"), 77);
    e.setValue(QStringLiteral("MaxPlotArea"), 100);
    EXPECT_DOUBLE_EQ(e.asFloat(QStringLiteral("MaxPlotAreaSI")), 50);
    e.post();
    EXPECT_DOUBLE_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT MaxPlotAreaSI FROM Enquiries")).toDouble(), 50);

    enq.QueueEnquiryEmail(1, QStringLiteral("di@example.com"), QStringLiteral("Hello"), QStringLiteral("Body"),
                          QStringLiteral("C:\\Temp\\listing.pdf"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Emails (\"To\", PresenceGUID) VALUES ('x@example.com', '{other}')"));
    enq.connectQueries();
    enq.QueryEmail->open();
    ASSERT_EQ(enq.QueryEmail->rowCount(), 1);
    EXPECT_EQ(TDataModuleEnquiries::AttachmentFilesText(enq.QueryEmail->asString(QStringLiteral("Attachments"))),
              QStringLiteral("listing.pdf"));
    EXPECT_EQ(TDataModuleEnquiries::AttachmentFilesText(QString()), QString());
}
