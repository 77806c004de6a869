/*
 * Runs the enquiries data module against a real test database. A test usually seeds rows through
 * the fixture, calls the module, and then compares the tables, the open queries and the recorded
 * prompts with what it expects. Prompts are scripted: an answer is queued before the call that
 * will ask the question, and the texts shown are read back afterwards. Seeding goes straight to
 * SQL, so a query that is already open sees new rows only after a refresh, and calls that work on
 * the current enquiry need the list opened first. Printing and the new enquiry wizard are replaced
 * through hooks on the module.
 */
#include "EnquiryFixture.h"

#include "DtaMod.h"
#include "FrmReports.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

using Enquiries = EnquiryFixture;

// Counts the calls made to it and keeps the items in a plain list, so a test can see how the
// module drives a wizard without any window.
struct FakeWizard : EnquiryWizardLink {
    QStringList items;
    int shown = 0, secondPage = 0;
    void show() override { ++shown; }
    QStringList hotlistItems() const override { return items; }
    // Appends without looking for duplicates. A list free of repeats in the tests therefore shows
    // that the caller compared with hotlistItems() first.
    void addHotlistItem(const QString& item) override { items << item; }
    void showSecondPage() override { ++secondPage; }
};

} // namespace

TEST_F(Enquiries, NextEnquiryKeyTakesStoredKeyPlusOne)
{
    // Changes nothing when the table has no row. The count below then inserts one, so the stored
    // key is 41 in both cases.
    dm.ExecSQL(QStringLiteral("UPDATE EnquiryKey SET LastKey = 41"));
    if (count(QStringLiteral("SELECT COUNT(*) FROM EnquiryKey")) == 0)
        dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryKey (LastKey) VALUES (41)"));
    EXPECT_EQ(enq.NextEnquiryKey(), 42);
    // The key handed out is also written back: LastKey holds the last key used, not the next free
    // one.
    EXPECT_EQ(count(QStringLiteral("SELECT LastKey FROM EnquiryKey")), 42);
}

// Mode 0 lists all enquiries and mode 2 those without a LastResponse. Both put the newest date
// first. By date the seven rows fall into 2 (March), then 6, 5, 4, 3 (all 1 February, so the ID
// decides), then 1 (January), then 7 without a date.
TEST_F(Enquiries, ListModesAllNeverAnsweredAndNewestFirst)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Archer"), QStringLiteral("ann@example.com"));
    addEnquiry(1, 1, {}, QStringLiteral("2026-01-05"));
    addEnquiry(2, 1, {{QStringLiteral("LastResponse"), QStringLiteral("2026-02-01 10:00:00.000")}}, QStringLiteral("2026-03-01"));
    addEnquiry(3, 0, {}, QStringLiteral("2026-02-01"));
    // Same dates: the higher ID first; no date last.
    addEnquiry(4, 1, {}, QStringLiteral("2026-02-01"));
    // Added before 5 on purpose: neither the insertion order 3, 4, 6, 5 nor its reverse gives the
    // expected 6, 5, 4, 3.
    addEnquiry(6, 1, {}, QStringLiteral("2026-02-01"));
    addEnquiry(5, 1, {}, QStringLiteral("2026-02-01"));
    addEnquiry(7, 1, {}, QString());
    openList(0);
    EXPECT_EQ(listedIDs(), (QList<int>{2, 6, 5, 4, 3, 1, 7}));
    // The engine's own order for the same rows.
    QList<int> engine;
    dm.DatabaseProperties().forEachRow(QStringLiteral("SELECT EnquiryID FROM Enquiries ORDER BY EnquiryDate DESC, EnquiryID DESC"), {},
                                       [&](const QVariantList& r) { engine << r[0].toInt(); });
    EXPECT_EQ(listedIDs(), engine);
    // Enquiry 2 already has a response and this gives one to 4 to 7, which leaves 3 and 1 as the
    // never answered ones, 3 first because it is newer.
    dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET LastResponse = '2026-02-02 10:00:00.000' WHERE EnquiryID >= 4"));
    openList(2);
    EXPECT_EQ(listedIDs(), (QList<int>{3, 1}));
    // The list names the customer; the address is read by key.
    openList(0);
    // The first row of the list is enquiry 2, so enquiry 1 has to be made current before the
    // query's fields are read.
    selectEnquiry(1);
    EXPECT_EQ(enq.QuerySelectEnquiries->asString(QStringLiteral("CustomerName")), QStringLiteral("Ann Archer"));
    const SqlRows now = enq.EnquiryRowNow(1);
    ASSERT_EQ(now.rows.size(), 1);
    EXPECT_EQ(now.value(0, QStringLiteral("CustomerEmail")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(now.value(0, QStringLiteral("CustomerName")).toString(), QStringLiteral("Ann Archer"));
}

TEST_F(Enquiries, StatusTextFollowsTheList)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Archer"));
    addEnquiry(5, 1);
    QString text;
    // Connected before the list is opened, because the expected text comes from a signal sent
    // while opening it.
    QObject::connect(&enq, &TDataModuleEnquiries::enquiryStatusText, [&](const QString& t) { text = t; });
    openList();
    EXPECT_EQ(text, QStringLiteral("Current enquiry Ann Archer (5)"));
}

TEST_F(Enquiries, SearchBindsNamesAndChecksIDs)
{
    // Names that would break or bend pasted SQL: quotes, and one that is a column name.
    addContact(1, QStringLiteral("John \"Jack\""), QStringLiteral("O'Brien"));
    addContact(2, QStringLiteral("Mary"), QStringLiteral("LastName"));
    addContact(3, QStringLiteral("Café"), QStringLiteral("Smith"));
    addEnquiry(1, 1);
    addEnquiry(2, 2);
    addEnquiry(3, 3);
    // The first three search fields are enquiry ID, last name and first name. Names match from
    // their beginning without regard to case, accented letters included, so "o'b" finds O'Brien
    // and "CAFÉ" finds Café. Blanks around an ID are ignored. Filled fields must all match: ID 3
    // with the name O'Brien finds nothing, since enquiry 3 belongs to Smith. With no field filled
    // the search lists all three enquiries.
    struct Case {
        EnquirySearchFields fields;
        QList<int> expected;
    } cases[] = {
        {{{}, QStringLiteral("o'b"), {}, {}}, {1}},
        {{{}, {}, QStringLiteral("john \"j"), {}}, {1}},
        {{{}, QStringLiteral("LastName"), {}, {}}, {2}},
        {{{}, QStringLiteral("last"), {}, {}}, {2}},
        {{{}, {}, QStringLiteral("CAFÉ"), {}}, {3}},
        {{QStringLiteral(" 2 "), {}, {}, {}}, {2}},
        {{QStringLiteral("3"), QStringLiteral("o'brien"), {}, {}}, {}},
        {{}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        // Search mode reads its criteria from this member, so it has to be set before the list is
        // opened.
        enq.SearchFields = c.fields;
        openList(1);
        QList<int> ids = listedIDs();
        // Sorted downwards like the expected lists, so these cases check which enquiries are found
        // and not how the list orders them.
        std::sort(ids.begin(), ids.end(), std::greater<int>());
        EXPECT_EQ(ids, c.expected) << c.fields.lastName.toStdString() << c.fields.enquiryID.toStdString();
    }
    // Pasted into the SQL as it stands, this text would be a condition that holds for all rows.
    // The search has to end with the error instead of a list.
    enq.SearchFields = {QStringLiteral("1 OR 1=1"), {}, {}, {}};
    try {
        openList(1);
        FAIL() << "no error";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot search. Invalid enquiry ID."));
    }
}

TEST_F(Enquiries, SearchByMatchingPropertyChecksTheProperty)
{
    // Two ways for the ID to be malformed, text and a negative number, and one well-formed ID for
    // which no property was added. The last has its own message, which names the ID.
    struct Case {
        const char* id;
        const char* message;
    } cases[] = {{"abc", "Cannot search. Invalid matching property ID."},
                 {"-4", "Cannot search. Invalid matching property ID."},
                 {"77", "Cannot search. Property ID 77 does not exist."}};
    for (const Case& c : cases) {
        // Clears the criteria left by the previous case, so only the property ID can cause the
        // error.
        enq.SearchFields = {};
        enq.SearchFields.matchingPropertyID = QString::fromLatin1(c.id);
        try {
            openList(1);
            // Records the failure without leaving the test, so the remaining IDs are still tried.
            ADD_FAILURE() << c.id;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
}

TEST_F(Enquiries, SearchWithFirstNameAndPropertyHasOneWhere)
{
    // The property has to exist, or building the condition would end in the "does not exist"
    // error. It has price 100000, market 2 and location 3, while bedrooms and areas stay NULL.
    addProperty({7, 100000, {}, {}, {}, 2, 3});
    enq.SearchFields = {};
    enq.SearchFields.firstName = QStringLiteral("Ann");
    enq.SearchFields.matchingPropertyID = QStringLiteral("7");
    QString sql;
    SqlParams params;
    // Only builds the text and its parameters and opens no list, so the shape of the SQL can be
    // checked directly.
    enq.BuildEnquirySearchWhere(sql, params);
    // The name condition comes first and brings the WHERE. The property condition must then be
    // joined with AND, because a second WHERE after the closing bracket would make the statement
    // invalid.
    EXPECT_TRUE(sql.startsWith(QStringLiteral(" WHERE Enquiries.CustomerID IN")));
    EXPECT_FALSE(sql.contains(QStringLiteral(") WHERE")));
    EXPECT_TRUE(sql.contains(QStringLiteral(") AND ((Enquiries.MatchMinPrice")));
    EXPECT_FALSE(sql.contains(QStringLiteral("EnquiryProperties")));   // no hotlist exclusion in a search
    // The name is bound as a parameter in upper case with a trailing wildcard, so "Ann" becomes
    // "ANN%" and matches from the beginning of the name.
    EXPECT_EQ(params.value(QStringLiteral("SearchFirstName")).toString(), QStringLiteral("ANN%"));
}

TEST_F(Enquiries, AddingAPropertyTwiceWarnsAndInsertsOnce)
{
    addProperty({7});
    addEnquiry(3);
    hotlist(3, 7);
    // The pair was stored just above, so this call meets a duplicate. It must end in a warning
    // that needs no choice from the user, and must leave the single row alone.
    enq.AddHotlistProperty(3, 7);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Property 7 is already in enquiry 3.")});
    EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Warning);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 1);
}

TEST_F(Enquiries, AddingAListInsertsOnlyTheMissingSilently)
{
    for (int id : {1, 2, 3})
        addProperty({id});
    addEnquiry(3);
    hotlist(3, 2);
    // Makes enquiry 3 the current one. The call below takes no enquiry ID and adds to whichever
    // enquiry is current.
    openList();
    // Opened while the hotlist has one row, so that the row count of 3 at the end can only come
    // from a refresh after the inserts.
    enq.QueryEnquiryProperties->open();
    // Property 2 is already there and 3 is given twice, so just 1 and 3 are inserted, once each.
    // Unlike AddHotlistProperty with a duplicate, this shows no warning.
    enq.AddPropertiesToHotlist({1, 2, 3, 3}, false);
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(hotlistOf(3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(enq.QueryEnquiryProperties->rowCount(), 3);   // refreshed
}

TEST_F(Enquiries, MainWindowHotlistCommand)
{
    // The eighth value is the promote flag. Here it is 0, which is what brings up the warning
    // about a property that is not promoted.
    addProperty({7, {}, {}, {}, {}, {}, {}, 0});
    addEnquiry(3);
    openList();
    // Not promoted: warned first; No ends.
    prompts->queueAnswer(PromptNo);
    // After the No there must be no second question, so the hotlist confirmation is not among the
    // recorded texts.
    enq.AddPropertyToCurrentEnquiry(7, false);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("You have chosen NOT to promote property 7. Are you sure you want to add "
                                                           "this property to the enquiry hotlist?")});
    EXPECT_TRUE(hotlistOf(3).isEmpty());
    // Confirmed with "Don't ask me again": added, and the option is switched off.
    prompts->clear();
    // The second argument ticks "Don't ask me again" along with the Yes.
    prompts->queueAnswer(PromptYes, true);
    // With true as second argument the promotion warning is left out, although the property is
    // still not promoted. Only the ordinary confirmation remains.
    enq.AddPropertyToCurrentEnquiry(7, true);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Add property to enquiry 3 hotlist?")});
    EXPECT_TRUE(prompts->records()[0].request.offerDontAskAgain);
    // The tick clears a global option that outlives this test. The fixture's SetUp turns it on
    // again for the next one.
    EXPECT_FALSE(ConfirmAddingToHotlist);
    EXPECT_EQ(hotlistOf(3), QList<int>{7});
}

TEST_F(Enquiries, WithoutAnEnquiryTheUserIsAskedToCreateOne)
{
    // No enquiry is added and no list opened, so there is no current enquiry to receive the
    // property.
    addProperty({7});
    prompts->queueAnswer(PromptCancel);
    enq.AddPropertiesToHotlist({7}, false);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No current enquiry found. Create a new enquiry?")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 0);

    // OK opens the wizard on its second page; the IDs go to its list, never twice.
    FakeWizard wizard;
    // The module gets its wizard from this hook and goes on using the same object in later calls,
    // so the fake has to live until the last of them.
    enq.createWizard = [&] { return &wizard; };
    prompts->queueAnswer(PromptOk);
    // Property 8 was not added to the database and still reaches the wizard: at this stage the IDs
    // are only collected, and no hotlist row is written.
    enq.AddPropertiesToHotlist({7, 8, 7}, false);
    EXPECT_EQ(wizard.shown, 1);
    EXPECT_EQ(wizard.secondPage, 1);
    EXPECT_EQ(wizard.items, (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    // The wizard is still open, so the IDs go straight to it. No answer is queued here because no
    // question is expected. Of 8 and 9 only 9 is new.
    enq.AddPropertiesToHotlist({8, 9}, false);
    EXPECT_EQ(wizard.items, (QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 0);
    try {
        // Only one wizard may be open at a time, so asking for another raises an error.
        enq.CreateEnquiry();
        FAIL() << "second wizard";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("New enquiry wizzard already opened."));
    }
}

TEST_F(Enquiries, AddAllDisplayedAsksForTheCurrentEnquiry)
{
    for (int id : {1, 2})
        addProperty({id});
    // Fills the displayed property list, from which AddAllDisplayedToHotlist takes its IDs.
    // Without it there would be nothing to add.
    props.RefreshPropertiesQuery(true);
    addEnquiry(4);
    openList();
    prompts->queueAnswer(PromptCancel);
    enq.AddAllDisplayedToHotlist();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Add all displayed properties to the enquiry 4?")});
    EXPECT_TRUE(hotlistOf(4).isEmpty());
    prompts->queueAnswer(PromptOk);
    enq.AddAllDisplayedToHotlist();
    EXPECT_EQ(hotlistOf(4), (QList<int>{1, 2}));
}

TEST_F(Enquiries, RemovingFromTheHotlist)
{
    // Property 3 gets status 3 and the others status 1, which the removal by status further down
    // relies on.
    for (int id : {1, 2, 3})
        addProperty({id, {}, {}, {}, {}, {}, {}, 1, id == 3 ? 3 : 1});
    addEnquiry(1);
    addEnquiry(2);
    openList();
    selectEnquiry(1);
    // The hotlist is still empty here, so the open query has no current row.
    enq.QueryEnquiryProperties->open();
    // Nothing selected: nothing asked, nothing done.
    enq.RemoveHotlistProperty();
    EXPECT_TRUE(prompts->texts().isEmpty());

    for (int p : {1, 2, 3})
        hotlist(1, p);
    // Puts property 3 into a second hotlist as well, to show later that removal by status is not
    // limited to the current enquiry.
    hotlist(2, 3);
    // The rows were inserted behind the query's back, so it has to be read again before property 2
    // can be located in it.
    enq.QueryEnquiryProperties->refresh();
    ASSERT_TRUE(enq.QueryEnquiryProperties->locate(QStringLiteral("PropertyID"), 2));
    prompts->queueAnswer(PromptCancel);
    enq.RemoveHotlistProperty();
    EXPECT_EQ(hotlistOf(1), (QList<int>{1, 2, 3}));
    prompts->queueAnswer(PromptOk);
    enq.RemoveHotlistProperty();
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Remove property 2 from the hotlist?"));
    EXPECT_EQ(hotlistOf(1), (QList<int>{1, 3}));
    EXPECT_EQ(enq.QueryEnquiryProperties->rowCount(), 2);

    // By status: from every hotlist; no status ticked does nothing.
    enq.RemoveHotlistPropertiesByStatus({});
    // Two rows are left for enquiry 1 (properties 1 and 3) and one for enquiry 2 (property 3).
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 3);
    // No property has status 4, which does no harm. Property 3 has status 3 and leaves both
    // hotlists, so enquiry 1 keeps property 1 and enquiry 2 keeps nothing.
    enq.RemoveHotlistPropertiesByStatus({3, 4});
    EXPECT_EQ(hotlistOf(1), QList<int>{1});
    EXPECT_TRUE(hotlistOf(2).isEmpty());

    prompts->queueAnswer(PromptOk);
    enq.RemoveAllHotlistProperties();
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Remove all properties from the hotlist?"));
    EXPECT_TRUE(hotlistOf(1).isEmpty());
}

TEST_F(Enquiries, HotlistIDsSkipEmptyRows)
{
    addEnquiry(1);
    hotlist(1, 5);
    hotlist(1, QVariant());
    hotlist(1, 2);
    // The row without a property is left out instead of being returned as ID 0. The result is 5
    // and then 2, as the rows were added, so it is not sorted by ID.
    EXPECT_EQ(enq.GetHotlistPropertyIDs(1), (TDynamicIntegerArray{5, 2}));
}

TEST_F(Enquiries, DeletingTheOnlyEnquiryOfACustomerAsksAboutTheCustomer)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Archer"));
    // The customer's only enquiry, with no property owned and no agent record, which is why the
    // question about the customer details is asked at all.
    addEnquiry(1, 1);
    hotlist(1, 5);
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 1)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 1)"));
    openList();

    // Cancel gives up the whole deletion, not just the part about the customer, so the enquiry
    // must still be there.
    prompts->queueAnswer(PromptCancel);
    enq.DeleteEnquiry(1);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Do you also want to delete all customer details for this enquiry?")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 1);

    prompts->queueAnswer(PromptYes);
    enq.DeleteEnquiry(1);
    // Yes removes the enquiry, its rows in the three link tables and the contact. A row left in
    // any of them would point to an enquiry that no longer exists.
    for (const char* table : {"Enquiries", "EnquiryProperties", "EnquiryMarkets", "EnquiryLocations", "Contacts"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0) << table;
    EXPECT_TRUE(listedIDs().isEmpty());
}

TEST_F(Enquiries, CustomersWithOtherTiesAreNotOffered)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Archer"));   // two enquiries
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Baker"));    // owns a property
    addContact(3, QStringLiteral("Cid"), QStringLiteral("Cole"));     // an agent
    addEnquiry(1, 1);
    addEnquiry(2, 1);
    addEnquiry(3, 2);
    addEnquiry(4, 3);
    dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, VendorID) VALUES (9, 2)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (3)"));
    // Enquiry 2 is kept. It is the other tie of contact 1, so deleting enquiry 1 asks nothing. The
    // property of contact 2 and the agent record of contact 3 have the same effect, and all three
    // contacts stay.
    for (int id : {1, 3, 4})
        enq.DeleteEnquiry(id);
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 3);
}

TEST_F(Enquiries, AFailedDeletionRollsBackAndSaysSo)
{
    addEnquiry(1);
    // An open transaction around the call makes the deletion fail. The enquiry has no customer, so
    // the error is the only prompt to expect.
    Transaction outer(dm.DatabaseProperties());
    enq.DeleteEnquiry(1);
    // Commits instead of rolling back: had the failed deletion left part of its work behind, this
    // would make it permanent and the count below would show it.
    outer.commit();
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
    EXPECT_TRUE(prompts->texts()[0].startsWith(QStringLiteral("Unable to delete enquiry 1.\n")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 1);
}

TEST_F(Enquiries, CustomerEnquiries)
{
    addEnquiry(1, 5);
    addEnquiry(2, 5);
    addEnquiry(3, 6);
    hotlist(1, 9);
    hotlist(3, 9);
    EXPECT_EQ(enq.CountCustomerEnquiries(5), 2);
    // An entry from before the call, to show that the list is replaced and not added to.
    QStringList ids{QStringLiteral("stale")};
    enq.GetCustomerEnquiryIDs(5, ids);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(enq.CustomerHasOtherEnquiries(5, 1));
    EXPECT_FALSE(enq.CustomerHasOtherEnquiries(6, 3));
    // The second argument is the enquiry to leave out. No enquiry has ID -1, so nothing is left
    // out and enquiry 3 counts, whereas leaving out 3 itself gives false.
    EXPECT_TRUE(enq.CustomerHasOtherEnquiries(6, -1));
    enq.DeleteCustomerEnquiries(5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 1);
    EXPECT_EQ(hotlistOf(3), QList<int>{9});
    // The hotlist row of enquiry 1 went with its enquiry. The one that remains belongs to enquiry
    // 3 of customer 6.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 1);
}

TEST_F(Enquiries, OutboxRowsKeepTextsAndBelongToThisCopy)
{
    // Outbox rows are told apart by this value, so an empty one would make the checks on ownership
    // meaningless.
    ASSERT_FALSE(dm.PresenceGUID.isEmpty());
    const QString to = QStringLiteral("\"Jack\" <jack@example.com>");
    // Both kinds of quote appear in the texts, so a value that was pasted into the SQL or altered
    // on the way would not come back equal.
    const QString subject = QStringLiteral("Your enquiry: O'Neill's \"Cottage\"");
    enq.QueueEnquiryEmail(4, to, subject, QStringLiteral("Body"), QStringLiteral("/tmp/a.pdf"));
    enq.QueueEnquiryPrint(4, QStringLiteral("John \"Jack\" Smith"), 3);
    // A row of another running copy.
    dm.ExecSQL(QStringLiteral("INSERT INTO Emails (EnquiryID, \"To\", PresenceGUID) VALUES (9, 'x@example.com', '{OTHER}')"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiriesPrintQueue (EnquiryID, PresenceGUID) VALUES (9, '{OTHER}')"));

    // Shows only the rows of this running copy: each table holds two rows by now and each query
    // must return one.
    enq.OpenOutbox();
    ASSERT_EQ(enq.QueryEmail->rowCount(), 1);
    EXPECT_EQ(enq.QueryEmail->asString(QStringLiteral("To")), to);
    EXPECT_EQ(enq.QueryEmail->asString(QStringLiteral("Subject")), subject);
    EXPECT_EQ(enq.QueryEmail->asString(QStringLiteral("Attachments")), QStringLiteral("/tmp/a.pdf"));
    ASSERT_EQ(enq.QueryEnquiriesPrintQueue->rowCount(), 1);
    EXPECT_EQ(enq.QueryEnquiriesPrintQueue->asString(QStringLiteral("CustomerName")), QStringLiteral("John \"Jack\" Smith"));
    EXPECT_EQ(enq.QueryEnquiriesPrintQueue->asInt(QStringLiteral("PropertyCount")), 3);

    // Must clear this copy's rows alone, since another copy may still have to send or print its
    // own.
    enq.EmptyOutbox();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Emails")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 1);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT PresenceGUID FROM Emails")), QStringLiteral("{OTHER}"));
}

TEST_F(Enquiries, AttachmentFilesShowNameAndSize)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/listing.pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    // Closed before the size is asked for, so that all 2048 bytes are in the file and not in a
    // buffer.
    f.close();
    EXPECT_EQ(TDataModuleEnquiries::AttachmentFiles(QString()), QString());
    // A file that cannot be found is shown by its name alone, without folder or size.
    EXPECT_EQ(TDataModuleEnquiries::AttachmentFiles(QStringLiteral("/nowhere/gone.pdf")), QStringLiteral("gone.pdf"));
    const QString shown = TDataModuleEnquiries::AttachmentFiles(file);
    // Checks only that a size stands in brackets after the name, and leaves its number format
    // open.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("listing.pdf (")) && shown.endsWith(QLatin1Char(')'))) << shown.toStdString();
}

TEST_F(Enquiries, LastResponseIsStampedOrTheFailureReported)
{
    addEnquiry(1);
    // One second of slack here and at the upper end, so a small loss of precision in the stored
    // text cannot fail the comparison.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_TRUE(enq.SetEnquiryLastResponse(1));
    const QDateTime stamped = parseSqlTimestamp(dm.GetSQLStringValue(QStringLiteral("SELECT LastResponse FROM Enquiries")));
    EXPECT_TRUE(stamped >= before && stamped <= QDateTime::currentDateTime().addSecs(1));

    // Clears the first stamp, so that an empty value at the end proves both failed attempts wrote
    // nothing.
    dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET LastResponse = NULL"));
    {
        Transaction outer(dm.DatabaseProperties());
        // The surrounding transaction makes the stamp fail. With true as second argument the
        // failure shows only in the return value, while the call without it also tells the user,
        // which accounts for the single prompt.
        EXPECT_FALSE(enq.SetEnquiryLastResponse(1, true));
        EXPECT_TRUE(prompts->texts().isEmpty());
        EXPECT_FALSE(enq.SetEnquiryLastResponse(1));
        outer.commit();
    }
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].startsWith(QStringLiteral("Unable to set the last response date of enquiry 1.\n")));
    EXPECT_TRUE(dm.GetSQLStringValue(QStringLiteral("SELECT LastResponse FROM Enquiries")).isEmpty());
}

TEST_F(Enquiries, EmailTypeFromCombo)
{
    // Indexes 0 to 2 are returned unchanged. The loop below takes the nearest values outside that
    // range; -1 is also what a Qt combo box reports when nothing is selected.
    for (int i : {0, 1, 2})
        EXPECT_EQ(TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(i), i);
    for (int i : {-1, 3}) {
        try {
            TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(i);
            ADD_FAILURE() << i;
        } catch (const EInternalError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Internal error: Unknown aItemIndex %1 in "
                                                  "TDataModuleEnquiries.GetEnquiryEmailTypeFromCombo()")
                                       .arg(i));
        }
    }
}

TEST_F(Enquiries, CheckAndRepair)
{
    // Three states of the deletion date: unreadable text, which becomes today plus 30 days; a
    // valid date, which is kept; and none in enquiry 3, which stays empty.
    addEnquiry(1, 0, {{QStringLiteral("DeletionDate"), QStringLiteral("garbage")}});
    addEnquiry(2, 0, {{QStringLiteral("DeletionDate"), QStringLiteral("2026-05-01")}});
    addEnquiry(3);
    hotlist(1, 4);
    hotlist(99, 4);                       // enquiry gone
    hotlist(2, QVariant());               // no property
    // Links to a market and a location that do not exist. The enquiry itself is present, so it is
    // the missing lookup that makes them go.
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 9999)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 9999)"));
    enq.RepairEnquiryDeletionDates();
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT DeletionDate FROM Enquiries WHERE EnquiryID = 1")),
              sqlDate(QDate::currentDate().addDays(30)));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT DeletionDate FROM Enquiries WHERE EnquiryID = 2")), QStringLiteral("2026-05-01"));
    EXPECT_TRUE(dm.GetSQLStringValue(QStringLiteral("SELECT DeletionDate FROM Enquiries WHERE EnquiryID = 3")).isEmpty());
    enq.CleanEnquiryProperties();
    // The row for enquiry 1 and property 4 stays, although this test adds no property 4. Those
    // dropped are the one with the missing enquiry and the one without a property.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryMarkets")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryLocations")), 0);
}

TEST_F(Enquiries, AreaBoundsFollowTheirUnitInSquareMetres)
{
    // One unit is 0.5 square metres, so an area of 100 has to give 50.
    dm.ExecSQL(QStringLiteral("INSERT INTO UnitArea (UnitAreaID, UnitName, UnitToSI) VALUES (900, 'half', 0.5)"));
    addEnquiry(1);
    enq.OpenEditEnquiry(1);
    enq.QueryEditEnquiry->edit();
    enq.QueryEditEnquiry->setValue(QStringLiteral("MinFloorArea"), 100.0);
    EXPECT_TRUE(enq.QueryEditEnquiry->isNull(QStringLiteral("MinFloorAreaSI")));   // no unit yet
    // Choosing the unit triggers the calculation for the value entered earlier: 100 times 0.5 is
    // 50. Value and unit can thus be entered in this order.
    enq.QueryEditEnquiry->setValue(QStringLiteral("MinFloorAreaUnitID"), 900);
    EXPECT_DOUBLE_EQ(enq.QueryEditEnquiry->asFloat(QStringLiteral("MinFloorAreaSI")), 50.0);
    enq.QueryEditEnquiry->setValue(QStringLiteral("MaxPlotAreaUnitID"), 900);
    EXPECT_DOUBLE_EQ(enq.QueryEditEnquiry->asFloat(QStringLiteral("MaxPlotAreaSI")), 0.0);   // no value counts as 0
    // Without a unit the size in square metres is unknown, so it becomes NULL again and does not
    // keep the old 50.
    enq.QueryEditEnquiry->setValue(QStringLiteral("MinFloorAreaUnitID"), QVariant());
    EXPECT_TRUE(enq.QueryEditEnquiry->isNull(QStringLiteral("MinFloorAreaSI")));
    enq.QueryEditEnquiry->post();
    enq.CloseEditEnquiry();
    EXPECT_TRUE(dm.GetSQLStringValue(QStringLiteral("SELECT MinFloorAreaSI FROM Enquiries")).isEmpty());
}

TEST_F(Enquiries, DeletedLookupsLeaveNoLinks)
{
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 4), (2, 5)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 4), (2, 4)"));
    // Links are matched by the market's ID: the row with market 4 goes and the one with market 5
    // stays. Both location rows name location 4, so none is left there.
    enq.DeleteEnquiryMarketLinks(4);
    enq.DeleteEnquiryLocationLinks(4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryMarkets WHERE MarketID = 5")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryMarkets")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryLocations")), 0);
}

TEST_F(Enquiries, PrintQueueStampsAndEmptiesOrStopsAtTheFirstFailure)
{
    for (int id : {1, 2, 3}) {
        addEnquiry(id);
        enq.QueueEnquiryPrint(id, QStringLiteral("Customer %1").arg(id), id);
    }
    // No default letter template: told, and every row stays.
    printRecordSources().defaultTemplateFileName = [](quint8) { return QString(); };
    EXPECT_EQ(enq.PrintEnquiryQueue(), 0);
    EXPECT_EQ(prompts->texts(), QStringList{ReportMessages::NoDefaultTemplate});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 3);
    // Takes the hook away again, so the missing template does not also stop the runs that follow.
    printRecordSources().defaultTemplateFileName = nullptr;

    // Cancelled at the printer dialog: nothing printed, nothing stamped.
    enq.printQueueRow = [](TFormReports&, bool) { return false; };
    EXPECT_EQ(enq.PrintEnquiryQueue(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 3);

    QList<bool> dialogs;
    QList<int> printedIDs;
    // Printing is replaced by a record of what was asked for. Returning true counts as printed, so
    // the row may be stamped and removed.
    enq.printQueueRow = [&](TFormReports&, bool showDialog) {
        dialogs << showDialog;
        // Read while the row is being printed, because the source then reports the enquiry whose
        // turn it is.
        printedIDs << printRecordSources().printQueueEnquiryID();
        return true;
    };
    EXPECT_EQ(enq.PrintEnquiryQueue(), 3);
    // The printer dialog comes up for the first letter only; the other two follow without asking.
    EXPECT_EQ(dialogs, (QList<bool>{true, false, false}));
    std::sort(printedIDs.begin(), printedIDs.end());
    EXPECT_EQ(printedIDs, (QList<int>{1, 2, 3}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL")), 3);
    EXPECT_TRUE(enq.QueryEnquiriesPrintQueue->isEmpty());
}

// Letters printed one by one while another copy holds the write lock for
// longer than this copy waits: the first letter's stamp asks whether to wait;
// after a No the run ends there, nothing more is asked or printed, nothing is
// stamped, and every letter stays queued.
TEST_F(Enquiries, PrintQueueEndsAtANoToWaitingForTheStamp)
{
    for (int id : {1, 2, 3}) {
        addEnquiry(id);
        enq.QueueEnquiryPrint(id, QStringLiteral("Customer %1").arg(id), id);
    }
    const QString folder = TestEnv::makeTempDir();
    // The lock is held by a separate process, which signals through two files: "held" appears once
    // it has the lock, and "release" tells it to let go.
    QProcess other;
    StartWriteLockHolder(other, dm.DatabaseProperties().fileName(), folder + QStringLiteral("/held"),
                         folder + QStringLiteral("/release"));
    // Waits up to a minute for the lock, but stops at once if the process has ended. Going on
    // without the lock would let the stamp succeed and test nothing.
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(folder + QStringLiteral("/held")) && other.state() != QProcess::NotRunning && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/held"))) << other.readAllStandardError().toStdString();
    // Shortens the wait for a lock to 300 ms, so the stamp gives up and asks the question while
    // the other process still holds the lock.
    dm.DatabaseProperties().setBusyWait(300);

    int printed = 0;
    enq.printQueueRow = [&](TFormReports&, bool) {
        ++printed;
        return true;
    };
    // A single answer for a single question. A second letter that reached its stamp would show up
    // as another recorded prompt.
    prompts->queueAnswer(PromptNo);
    int result = -1;
    EXPECT_NO_THROW(result = enq.PrintEnquiryQueue());
    // Creating the file lets the other process drop the lock and end. It has to come before the
    // wait for its end and before the table checks.
    QFile(folder + QStringLiteral("/release")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(other.waitForFinished(60000));
    dm.DatabaseProperties().setBusyWait(dm.DatabaseProperties().busyTimeoutMs());

    // The letter that was printed counts in the result, although its stamp failed and its row
    // stays in the queue.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, 1) << "no letter printed after the No";
    EXPECT_EQ(prompts->texts(), QStringList{TableLockedQuestion});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL")), 0);
}

TEST_F(Enquiries, PrintSourcesFollowTheList)
{
    addEnquiry(1, 0, {}, QStringLiteral("2026-01-01"));
    addEnquiry(2, 0, {}, QStringLiteral("2026-02-01"));
    hotlist(1, 8);
    // Before the list is opened the sources report no window, and -1 as the selected enquiry.
    EXPECT_FALSE(printRecordSources().enquiriesWindowOpen());
    EXPECT_EQ(printRecordSources().selectedEnquiryID(), -1);
    openList();
    EXPECT_TRUE(printRecordSources().enquiriesWindowOpen());
    // The list opens on its first row, and enquiry 2 has the newer date.
    EXPECT_EQ(printRecordSources().selectedEnquiryID(), 2);
    EXPECT_EQ(printRecordSources().displayedEnquiryIDs(), (QList<int>{2, 1}));
    // Looked up by the ID passed in, not by the selection: enquiry 2 is the selected one here.
    EXPECT_EQ(printRecordSources().hotlistPropertyIDs(1), QList<int>{8});
}

TEST_F(Enquiries, TheListFollowsPropertyChanges)
{
    addProperty({7});
    addEnquiry(1);
    hotlist(1, 7);
    openList();
    enq.QueryEnquiryProperties->open();
    // Written directly to the table, so the open hotlist query still holds the old caption until a
    // signal makes it read again.
    dm.ExecSQL(QStringLiteral("UPDATE Properties SET Caption = 'Renamed' WHERE PropertyID = 7"));
    emit props.propertiesChanged();
    EXPECT_EQ(enq.QueryEnquiryProperties->asString(QStringLiteral("Caption")), QStringLiteral("Renamed"));
    dm.ExecSQL(QStringLiteral("UPDATE Properties SET Caption = 'Again' WHERE PropertyID = 7"));
    // The second way to learn of a change, this time from the main data module after a property
    // was saved. Each signal must refresh the hotlist by itself, hence the new caption.
    emit dm.EditPropertyPosted();
    EXPECT_EQ(enq.QueryEnquiryProperties->asString(QStringLiteral("Caption")), QStringLiteral("Again"));
}
