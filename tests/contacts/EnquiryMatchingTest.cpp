/*
 * Checks how property enquiries are matched to properties against a real database, in both
 * directions: one enquiry or all of them looking for properties, and one property looking for
 * enquiries. Each test writes rows through the fixture, queues the answers to the questions that
 * will come, runs the match, then compares the prompt texts and the stored hotlists. Answers must
 * be queued before the call that asks, and the enquiry list must be open before a match that works
 * on the current or the listed enquiries. Some tests also replace the progress callbacks, either
 * to cancel a run or to write from a second connection in the middle of it.
 */
#include "EnquiryFixture.h"

#include "DbConnection.h"
#include "EnquiryMatchProgress.h"
#include "FrmProgressDouble.h"
#include "Transaction.h"
#include "VornException.h"

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <random>

namespace {

// Base of all the tests here. Matching depends on both the agency's filter and the enquiry's own
// criteria, so the filter starts out wide open and a test then sees only the effect of the
// criteria it sets.
struct Matching : EnquiryFixture {
    void SetUp() override
    {
        // Must come first: setFilter writes through the fixture's database, which the base set-up
        // has to have prepared.
        EnquiryFixture::SetUp();
        // Every property counts unless a test sets the agency's own filter.
        setFilter(QStringLiteral("SELECT PropertyID FROM Properties"));
    }
    // Stores the filter as a bound value, so semicolons, quotes and line breaks in it reach the
    // table unchanged and are judged only when a match runs. A null string stands for an agency
    // without a filter of its own.
    void setFilter(const QString& sql)
    {
        dm.ExecSQL(QStringLiteral("UPDATE Agency SET EnquiriesSQL = :S"), {{QStringLiteral("S"), sql}});
    }
    // Test data only: the columns as an SQL assignment list.
    void enquiry(int id, const char* set = "", int customer = 0, const QString& date = QStringLiteral("2026-01-01"))
    {
        // The row is inserted first and its criteria are then set by an update, so a column that
        // the list leaves out keeps what addEnquiry gave it.
        addEnquiry(id, customer, {}, date);
        // With an empty list the statement would read SET WHERE and fail to parse, so the update
        // is skipped. The list is put into the text because column names cannot be bound as
        // parameters; the ID can be and is.
        if (*set)
            dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET %1 WHERE EnquiryID = :ID").arg(QString::fromLatin1(set)),
                       {{QStringLiteral("ID"), id}});
    }
    QList<int> matches(int enquiryID)
    {
        QList<int> ids = enq.FindMatchingProperties(enquiryID);
        // Sorted so that the tests compare which properties were found and do not depend on the
        // order in which the query returns them.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// Stands in for an open enquiry wizard and records each item handed to it, so a test can tell
// whether matches went to the wizard or to the database.
struct FakeWizard : EnquiryWizardLink {
    QStringList items;
    void show() override {}
    QStringList hotlistItems() const override { return items; }
    void addHotlistItem(const QString& item) override { items << item; }
    void showSecondPage() override {}
};

} // namespace

TEST_F(Matching, NoCriteriaMatchesTheWholeFilterLessTheHotlist)
{
    for (int id : {1, 2, 3})
        addProperty({id});
    enquiry(5);
    hotlist(5, 2);
    // In SQL, x NOT IN (2, NULL) is never true, so an exclusion that let this NULL through would
    // remove properties 1 and 3 as well.
    hotlist(5, QVariant());   // a hotlist row without a property does not hide every match
    EXPECT_EQ(matches(5), (QList<int>{1, 3}));
}

// Runs one table of criteria against four fixed properties. A property whose value is NULL passes
// a criterion on that value: property 3 has neither price nor areas, so only the bedroom limits
// can exclude it.
TEST_F(Matching, EachCriterionWithNullPropertiesPassing)
{
    // The values are ID, price, bedrooms, floor area and plot area. A floor area of 49.99999999999
    // still meets a minimum of 50 but fails a maximum of 49.9, which pins the tolerance from both
    // sides.
    addProperty({1, 100000, 2, 49.99999999999, 10});
    addProperty({2, 300000, {}, 49.9, 200});
    addProperty({3, {}, 5, {}, {}});
    addProperty({4, 250000.5, 3, 80, 50});
    struct Case {
        const char* set;
        QList<int> expected;
    } const cases[] = {
        {"MatchMinPrice = 1, MinPrice = 150000", {2, 3, 4}},
        {"MatchMaxPrice = 1, MaxPrice = 250000.5", {1, 3, 4}},
        {"MatchMaxPrice = 1, MaxPrice = 250000.49", {1, 3}},
        {"MatchMinBedrooms = 1, MinBedrooms = 3", {2, 3, 4}},
        {"MatchMaxBedrooms = 1, MaxBedrooms = 2", {1, 2}},
        // Within the area tolerance of a converted bound, and not beyond it.
        {"MatchMinFloorArea = 1, MinFloorAreaSI = 50", {1, 3, 4}},
        {"MatchMaxFloorArea = 1, MaxFloorAreaSI = 49.9", {2, 3}},
        {"MatchMinPlotArea = 1, MinPlotAreaSI = 50", {2, 3, 4}},
        {"MatchMaxPlotArea = 1, MaxPlotAreaSI = 50", {1, 3, 4}},
        {"MatchMinPrice = 1, MinPrice = 150000, MatchMaxBedrooms = 1, MaxBedrooms = 3", {2, 4}},
        // Switched on without a value: as if switched off.
        {"MatchMinPrice = 1, MinPrice = NULL, MatchMaxBedrooms = 1, MaxBedrooms = NULL, MatchMaxFloorArea = 1", {1, 2, 3, 4}},
        // Bounds stored but switched off are not applied.
        {"MatchMinPrice = 0, MinPrice = 999999999, MatchMinBedrooms = NULL, MinBedrooms = 99", {1, 2, 3, 4}},
    };
    // Each case gets an enquiry of its own, so a switch or bound set by one case cannot carry over
    // into the next.
    int id = 10;
    for (const Case& c : cases) {
        enquiry(id, c.set);
        EXPECT_EQ(matches(id), c.expected) << c.set;
        ++id;
    }
}

// Links narrow the result only while they point to existing markets or locations. If none of an
// enquiry's links is left, the criterion is dropped and every property passes it.
TEST_F(Matching, MarketsAndLocationsOnlyThoseThatStillExist)
{
    addProperty({1, {}, {}, {}, {}, 1, 1});
    addProperty({2, {}, {}, {}, {}, 2, 2});
    addProperty({3});   // no market, no location: passes
    addProperty({4, {}, {}, {}, {}, 3, 3});
    enquiry(1, "MatchMarkets = 1, MatchLocations = 1");
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 1), (1, 2)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 2)"));
    // Both criteria must hold. Property 1 has a linked market but location 1 is not linked,
    // property 4 fails on both, property 2 passes both, and property 3 passes because it has
    // neither value.
    EXPECT_EQ(matches(1), (QList<int>{2, 3}));
    // Switched on without linked rows: no condition.
    enquiry(2, "MatchMarkets = 1");
    EXPECT_EQ(matches(2), (QList<int>{1, 2, 3, 4}));
    // A linked location that was deleted does not silently match nothing.
    enquiry(3, "MatchLocations = 1");
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (3, 999)"));
    EXPECT_EQ(matches(3), (QList<int>{1, 2, 3, 4}));
}

// The last two values given to the properties are the promotion flag and the status. They differ
// so that each filter below picks out a different set.
TEST_F(Matching, TheFilterComesFromTheAgencyOrTheInstalledFile)
{
    addProperty({1, {}, {}, {}, {}, {}, {}, 1});
    addProperty({2, {}, {}, {}, {}, {}, {}, 0});
    addProperty({3, {}, {}, {}, {}, {}, {}, 1, 3});   // sold
    enquiry(1);
    setFilter(QString());   // the installed default: promoted and still on the market
    EXPECT_EQ(matches(1), QList<int>{1});
    // One semicolon at the end followed by white space is accepted, although the filter gets
    // wrapped in a larger query. Only property 2 has the flag at 0.
    setFilter(QStringLiteral("SELECT PropertyID FROM Properties WHERE Promote = 0; \n"));
    EXPECT_EQ(matches(1), QList<int>{2});
    // The filter is user SQL: never a second statement, never a write, one column named PropertyID.
    for (const char* bad : {"SELECT PropertyID FROM Properties; DELETE FROM Properties",
                            "DELETE FROM Properties", "SELECT NoColumn FROM Properties"}) {
        setFilter(QString::fromLatin1(bad));
        // The three are refused for different reasons: text after the first statement, a statement
        // that writes, and a result without a PropertyID column.
        EXPECT_THROW(enq.FindMatchingProperties(1), VornException) << bad;
    }
    // A trailing comment cannot swallow the end of the wrapping.
    setFilter(QStringLiteral("SELECT PropertyID FROM Properties -- ) x; DELETE FROM Properties"));
    // The closing part of the wrapping has to start on a new line, or the comment would hide it
    // and the query would not parse. The DELETE stays inside the comment, as the count below
    // confirms.
    EXPECT_EQ(matches(1), (QList<int>{1, 2, 3}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties")), 3);
    setFilter(QString());
    // With no agency filter and a new temporary folder in place of the installed one, there is no
    // filter to fall back on. The match then throws; it does not carry on unfiltered.
    SystemEnquiriesFolder = TestEnv::makeTempDir() + QLatin1Char('/');
    EXPECT_THROW(enq.FindMatchingProperties(1), VornException);
}

// Enquiry 7 already holds property 1, so properties 2 and 3 are new. Enquiry 8 is there to show
// that matches go to the current enquiry and no other.
TEST_F(Matching, SingleMatchAsksThenAddsToThatEnquiry)
{
    for (int id : {1, 2, 3})
        addProperty({id});
    enquiry(7, "", 0, QStringLiteral("2026-02-01"));
    enquiry(8, "", 0, QStringLiteral("2026-01-01"));
    hotlist(7, 1);
    openList();
    ASSERT_EQ(enq.currentEnquiryID(), 7);   // newest first
    QList<bool> running;
    // The signal must come in pairs, true at the start and false at the end. The list is checked
    // after the first run because later runs append to it through the same connection.
    QObject::connect(&enq, &TDataModuleEnquiries::matchRunning, [&](bool r) { running << r; });
    prompts->queueAnswer(PromptNo);
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(prompts->texts(),
              QStringList{QStringLiteral("2 new matches have been found. Add matching properties to the enquiry hotlist?")});
    // Answering No must leave the hotlist exactly as it was, and the second run then finds the
    // same two properties again.
    EXPECT_EQ(hotlistOf(7), QList<int>{1});
    EXPECT_EQ(running, (QList<bool>{true, false}));
    // An open wizard does not take the matches of another enquiry.
    FakeWizard wizard;
    // The wizard is open but not tied to enquiry 7, so the matches must be written to the hotlist
    // table and the wizard's item list must stay empty.
    enq.FormEnquiryWizard = &wizard;
    prompts->queueAnswer(PromptYes);
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(hotlistOf(7), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(wizard.items.isEmpty());
    EXPECT_TRUE(hotlistOf(8).isEmpty());
    prompts->clear();
    // This is a global switch, so it is on for this one run only. The timing text comes even when
    // nothing new is found.
    DebugMode = true;
    QString debug;
    QObject::connect(&enq, &TDataModuleEnquiries::debugStatus, [&](const QString& t) { debug = t; });
    enq.MatchCurrentEnquiry();
    DebugMode = false;
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No new matching properties found.")});
    EXPECT_TRUE(debug.startsWith(QStringLiteral("Match time: ")) && debug.contains(QStringLiteral(" msecs; Add time: ")))
        << debug.toStdString();
    // The wizard is a local object, so the pointer is cleared before the wizard goes out of scope;
    // the data module outlives it.
    enq.FormEnquiryWizard = nullptr;
}

// A statement that opens a transaction or takes a lasting lock would block other users of the
// database file even if it returned no rows. Each such filter must be refused before it has any
// effect.
TEST_F(Matching, AFilterThatWouldHoldLocksIsRefusedByName)
{
    addProperty({1});
    enquiry(1);
    for (const char* bad : {"BEGIN", "SAVEPOINT keep", "PRAGMA locking_mode = EXCLUSIVE", "ATTACH DATABASE 'x.sqlite' AS o",
                            "EXPLAIN SELECT PropertyID FROM Properties"}) {
        setFilter(QString::fromLatin1(bad));
        try {
            enq.FindMatchingProperties(1);
            ADD_FAILURE() << bad;
        } catch (const VornException& e) {
            // Only the start of the message is compared, so whatever follows that sentence may
            // differ from one filter to the next.
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("The enquiries filter is not a single read-only SELECT statement and is not run. ")))
                << bad << ": " << e.message().toStdString();
        }
        // Another copy still saves.
        DbConnection other(dm.DatabaseFileName(), DbConnection::Mode::ReadWrite, 200);
        // A write through a second connection is the actual proof: had the refused filter left a
        // transaction or lock behind, this commit would fail. It is repeated for each filter, so a
        // failure points to the statement that caused it.
        Transaction t(other);
        other.exec(QStringLiteral("UPDATE Agency SET AgencyName = :N"), {{QStringLiteral("N"), QString::fromLatin1(bad)}});
        t.commit();
    }
    // The check must not go by the first word alone: a query that starts with WITH is still a
    // single reading SELECT and has to be accepted.
    setFilter(QStringLiteral("WITH p AS (SELECT PropertyID FROM Properties) SELECT PropertyID FROM p"));
    EXPECT_EQ(matches(1), QList<int>{1});
}

// Properties 1 and 2 are not promoted and property 3 is already in the hotlist. Under the default
// filter the match therefore finds nothing new and reports two properties left out, so the user
// can tell a strict filter from a lack of suitable properties.
TEST_F(Matching, ResultsSayHowManyPropertiesTheFilterLeftOutAndWhereItIsSet)
{
    // A new office: the shipped filter wants promoted properties, and new ones are not.
    addProperty({1, {}, {}, {}, {}, {}, {}, 0});
    addProperty({2, {}, {}, {}, {}, {}, {}, 0});
    addProperty({3, {}, {}, {}, {}, {}, {}, 1});
    enquiry(1);
    hotlist(1, 3);
    openList();
    setFilter(QString());
    // The common tail of the line. The count and the verb stand before it because they change
    // together: 2 properties are, 1 property is.
    const QString where = QStringLiteral(" left out by the enquiries filter (Administration > Enquiries Options).");
    struct Case {
        bool batch;
        QString result;
    };
    for (const Case& c : {Case{false, QStringLiteral("No new matching properties found.")},
                          Case{true, QStringLiteral("No new matches found.")}}) {
        prompts->clear();
        // Single and batch matching go through the same checks, as both have to add the line and
        // differ only in their own wording.
        c.batch ? enq.MatchAllEnquiries() : enq.MatchCurrentEnquiry();
        EXPECT_EQ(prompts->texts(), QStringList{c.result + QStringLiteral("\n\n2 properties are") + where});
    }
    // One left out, one found: the question carries the line as well.
    dm.ExecSQL(QStringLiteral("UPDATE Properties SET Promote = 1 WHERE PropertyID = 2"));
    for (const Case& c : {Case{false, QStringLiteral("1 new matches have been found. Add matching properties to the enquiry hotlist?")},
                          Case{true, QStringLiteral("1 new matches have been found. Add matching properties to the enquiry hotlists?")}}) {
        prompts->clear();
        prompts->queueAnswer(PromptNo);
        c.batch ? enq.MatchAllEnquiries() : enq.MatchCurrentEnquiry();
        // With property 2 promoted, one is found and only property 1 is left out, which brings in
        // the singular form.
        EXPECT_EQ(prompts->texts(), QStringList{c.result + QStringLiteral("\n\n1 property is") + where});
    }
    // Both questions were answered No, so the hotlist still holds only its first entry. Properties
    // 1 and 2 are therefore both new for the last run.
    EXPECT_EQ(hotlistOf(1), QList<int>{3});
    // A filter that leaves nothing out adds nothing.
    setFilter(QStringLiteral("SELECT PropertyID FROM Properties"));
    prompts->clear();
    prompts->queueAnswer(PromptNo);
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(prompts->texts(),
              QStringList{QStringLiteral("2 new matches have been found. Add matching properties to the enquiry hotlist?")});
}

TEST_F(Matching, SingleMatchWithoutEnquiriesOrWithABadFilter)
{
    // Nothing has been added yet, so there is no current enquiry. The match reports this as an
    // error prompt and does not throw.
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Cannot match enquiry. Create an enquiry first.")});
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
    addProperty({1});
    enquiry(1);
    openList();
    // This is valid SQL and only reads, but it has no PropertyID column, so the failure comes
    // after the match has announced that it is running.
    setFilter(QStringLiteral("SELECT Caption FROM Properties"));
    QList<bool> running;
    QObject::connect(&enq, &TDataModuleEnquiries::matchRunning, [&](bool r) { running << r; });
    EXPECT_THROW(enq.MatchCurrentEnquiry(), VornException);
    EXPECT_EQ(running, (QList<bool>{true, false}));   // cleaned up before the error goes on
    EXPECT_TRUE(hotlistOf(1).isEmpty());
}

// The filter counts to 2000000000 but returns only 1 and 1000000008, so nearly all its time passes
// without a row coming back. Cancel must therefore take effect inside the running query, not just
// between rows.
TEST_F(Matching, SingleMatchCancelledAddsNothing)
{
    addProperty({1});
    enquiry(1);
    openList();
    // A filter that would run for a long time.
    setFilter(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) "
                             "SELECT x AS PropertyID FROM c WHERE x % 1000000007 = 1"));
    // Says yes the first time it is asked, as if Cancel had been pressed at once.
    enq.progress.cancelPressed = [] { return true; };
    enq.MatchCurrentEnquiry();
    EXPECT_TRUE(enq.Cancelled);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Matching aborted by user.")});
    EXPECT_TRUE(hotlistOf(1).isEmpty());
}

// Covers a failure that comes after the user has agreed. It must reach the user as a second
// prompt, without an exception leaving the match and with nothing added.
TEST_F(Matching, AFailedInsertAfterYesIsReported)
{
    addProperty({1});
    enquiry(1);
    openList();
    prompts->queueAnswer(PromptYes);
    {
        // The match must start its own transaction; inside another it cannot, and says so.
        Transaction outer(dm.DatabaseProperties());
        enq.MatchCurrentEnquiry();
        // Commits the outer transaction although the match failed inside it, so the empty hotlist
        // below shows that no partial insert was left in it.
        outer.commit();
    }
    // Stops the test here if the error prompt is missing, because the next lines index the second
    // entry.
    ASSERT_EQ(prompts->texts().size(), 2);
    EXPECT_TRUE(prompts->texts()[1].startsWith(QStringLiteral("Unable to add the matching properties to the enquiry hotlist.\n")));
    EXPECT_EQ(prompts->records()[1].request.kind, PromptKind::Error);
    EXPECT_TRUE(hotlistOf(1).isEmpty());
}

TEST_F(Matching, BatchMatchCommitsOnYesAndRollsBackOnNo)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Archer"));
    addProperty({1, 100000});
    addProperty({2, 500000});
    // Enquiry 1 takes only property 1, enquiry 2 only property 2, and enquiry 3 has no criteria
    // but already holds property 1, so it takes property 2. That makes the three new matches in
    // the question.
    enquiry(1, "MatchMaxPrice = 1, MaxPrice = 200000", 1, QStringLiteral("2026-03-01"));
    enquiry(2, "MatchMinPrice = 1, MinPrice = 200000", 0, QStringLiteral("2026-02-01"));
    enquiry(3, "", 0, QStringLiteral("2026-01-01"));
    hotlist(3, 1);
    openList();
    QStringList totals, subs;
    // Collects the progress texts. The batch run calls these for each enquiry in list order,
    // newest first, so the first sub text belongs to enquiry 1 and carries its contact's name.
    enq.progress.setTotal = [&](const QString& t, int) { totals << t; };
    enq.progress.setSubText = [&](const QString& t) { subs << t; };
    prompts->queueAnswer(PromptNo);
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts(),
              QStringList{QStringLiteral("3 new matches have been found. Add matching properties to the enquiry hotlists?")});
    EXPECT_TRUE(totals.contains(QStringLiteral("Matching enquiry 1 of 3")));
    EXPECT_TRUE(totals.contains(QStringLiteral("Matching enquiry 3 of 3")));
    EXPECT_EQ(subs.value(0), QStringLiteral("Finding matching properties for Ann Archer ..."));
    EXPECT_TRUE(hotlistOf(1).isEmpty());
    EXPECT_TRUE(hotlistOf(2).isEmpty());
    EXPECT_EQ(hotlistOf(3), QList<int>{1});
    // The same three matches must turn up again, which they can only do if answering No really
    // undid the first run.
    prompts->queueAnswer(PromptYes);
    enq.MatchAllEnquiries();
    EXPECT_EQ(hotlistOf(1), QList<int>{1});
    EXPECT_EQ(hotlistOf(2), QList<int>{2});
    EXPECT_EQ(hotlistOf(3), (QList<int>{1, 2}));
    prompts->clear();
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No new matches found.")});

    // Cancel leaves every hotlist as it was.
    addProperty({3});
    // Property 3 has no price and would suit all three enquiries, so there is something to add
    // when Cancel comes. The total stays at 1 + 1 + 2 = 4 rows.
    enq.progress.cancelPressed = [] { return true; };
    prompts->clear();
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Matching has been cancelled by user.")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 4);
}

// While the batch run reads, another copy reads and writes without waiting;
// what it changed meanwhile is respected by the final write. The properties
// are read again after another copy's write only once the read interval has
// passed: within it a deleted property can still be counted as found, but it
// is never written.
struct MatchingBesideACopy : Matching {
    // Runs a batch match over three enquiries and three properties while a second connection
    // writes just before the last enquiry is read. The interval decides whether the changed
    // properties are read again, and foundCount is the number the question must then show.
    void runWhileAnotherCopyWrites(int readIntervalMs, int foundCount);
};

TEST_F(MatchingBesideACopy, PropertiesReadAgainAfterTheWrite)
{
    // Enquiries 3 and 2 find three properties each. Enquiry 1 then sees properties 1 and 2 only
    // and already has 2, so it adds one: 3 + 3 + 1 = 7.
    runWhileAnotherCopyWrites(0, 7);
}

TEST_F(MatchingBesideACopy, PropertiesNotReadAgainWithinTheInterval)
{
    // With an hour between reads, enquiry 1 still counts the deleted property 3 beside property 1:
    // 3 + 3 + 2 = 8. The rows written in the end are the same as in the other test.
    runWhileAnotherCopyWrites(3600 * 1000, 8);
}

void MatchingBesideACopy::runWhileAnotherCopyWrites(int readIntervalMs, int foundCount)
{
    enq.matchReadIntervalMs = readIntervalMs;
    for (int id : {1, 2, 3})
        addProperty({id});
    enquiry(1);
    enquiry(2);
    enquiry(3);
    openList();
    DbConnection other(dm.DatabaseFileName(), DbConnection::Mode::ReadWrite, 0);
    // Without a busy wait, a lock held by the batch run makes the other connection fail at once.
    // The failure is then recorded, not hidden behind a delay.
    other.setBusyWait(0);
    QStringList refused;
    enq.progress.setTotal = [&](const QString& t, int) {
        // The total is announced before the enquiry is read, so at this text the first two
        // enquiries have been matched and the last has not.
        if (t != QStringLiteral("Matching enquiry 3 of 3"))
            return;
        try {
            // Before the last enquiry of the list (enquiry 1: newest first) is
            // read, its match with property 2 is added here; property 3 and
            // enquiry 2, already found, are deleted.
            Transaction tr(other);
            other.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 2)"));
            other.exec(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 3"));
            other.exec(QStringLiteral("DELETE FROM Enquiries WHERE EnquiryID = 2"));
            tr.commit();
            other.value(QStringLiteral("SELECT COUNT(*) FROM Properties"));
        } catch (const VornException& e) {
            // Kept for a check after the run. Letting it escape would throw through the batch
            // match and change the very run under test.
            refused << e.message();
        }
    };
    prompts->queueAnswer(PromptYes);
    enq.MatchAllEnquiries();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompts->texts().value(0),
              QStringLiteral("%1 new matches have been found. Add matching properties to the enquiry hotlists?").arg(foundCount));
    EXPECT_EQ(hotlistOf(1), (QList<int>{1, 2}));
    EXPECT_TRUE(hotlistOf(2).isEmpty());
    EXPECT_EQ(hotlistOf(3), (QList<int>{1, 2}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = 1 AND PropertyID = 2")), 1);
    // Two rows for enquiry 1 and two for enquiry 3. Enquiry 2 and property 3 were deleted, so
    // their matches were dropped although they had been counted as found.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 4);
    // Nothing of the run is left in the connection.
    EXPECT_EQ(dm.DatabaseProperties().intValue(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master WHERE name LIKE 'EnquiryMatch%'")), 0);
}

// Uses the real progress windows in place of plain callbacks, first with Cancel pressed in the
// batch window and then with a single match left to finish.
TEST_F(Matching, ProgressWindowsShowAndCancel)
{
    for (int id = 1; id <= 3; ++id)
        addProperty({id});
    enquiry(1);
    enquiry(2);
    openList();
    InstallEnquiryMatchProgress(enq);
    // Looks for the window among the application's top-level widgets, because the callbacks do not
    // hand it out. Returns null when none is visible.
    auto batchWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TFormProgressDouble*>(w); p && p->isVisible())
                return p;
        // The cast gives both return statements the same type, which the lambda needs to have its
        // return type deduced.
        return static_cast<TFormProgressDouble*>(nullptr);
    };
    // Cancel pressed in the window while the run shows it.
    const auto show = enq.progress.show;
    QString caption;
    // Wraps the installed callback and calls it first, because the window has to exist before its
    // Cancelled flag can be set.
    enq.progress.show = [&](bool batch, const QString& c, const QString& text) {
        show(batch, c, text);
        caption = c;
        if (TFormProgressDouble* w = batchWindow())
            w->Cancelled = true;
    };
    enq.MatchAllEnquiries();
    EXPECT_EQ(caption, QStringLiteral("Match all enquiries"));
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Matching has been cancelled by user.")});
    EXPECT_EQ(batchWindow(), nullptr);   // freed at the end of the run
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 0);

    // Without Cancel the single match runs behind its window to the question.
    enq.progress.show = show;
    // The cancelled run left its own prompt in the record, so it is cleared to make the coming
    // question the first entry.
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    enq.MatchCurrentEnquiry();
    EXPECT_EQ(prompts->texts().value(0), QStringLiteral("3 new matches have been found. Add matching properties to the enquiry hotlist?"));
    EXPECT_EQ(hotlistOf(enq.currentEnquiryID()).size(), 3);
}

// Here the conditions select enquiries for a given property. Linked markets count differently from
// the forward match: an enquiry that asks for markets but has none linked does not suit a property
// that has a market.
TEST_F(Matching, ReverseMatchConditions)
{
    addProperty({9, 150000.4, {}, {}, {}, 2, 3, 0});
    addProperty({10, 0, {}, {}, {}, {}, {}, 1});
    enquiry(1, "MatchMinPrice = 1, MinPrice = 100000, MatchMaxPrice = 1, MaxPrice = 200000");
    enquiry(2, "MatchMaxPrice = 1, MaxPrice = 100000");
    enquiry(3, "MatchMarkets = 1");   // no markets linked: suits no property with a market
    enquiry(4, "MatchLocations = 1");
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (4, 3)"));
    enquiry(5, "MatchMinPrice = 1, MinPrice = NULL");
    // The property costs 150000.4, above this maximum as it stands. It is compared as 150000, so
    // an enquiry with both bounds at 150000 still suits.
    enquiry(6, "MatchMinPrice = 1, MinPrice = 150000, MatchMaxPrice = 1, MaxPrice = 150000");   // the rounded price
    hotlist(5, 9);
    // Appends the match conditions to a plain SELECT and returns the enquiry IDs in order, so the
    // conditions are tested by running them and not by comparing SQL text.
    auto suiting = [&](int propertyID, bool exclude) {
        QString sql = QStringLiteral("SELECT EnquiryID FROM Enquiries ");
        SqlParams params;
        enq.AddEnquiryMatchConditions(propertyID, exclude, sql, params, false);
        QList<int> ids;
        for (const QVariantList& row : dm.DatabaseProperties().select(sql + QStringLiteral(" ORDER BY EnquiryID"), params).rows)
            ids << row.value(0).toInt();
        return ids;
    };
    EXPECT_EQ(suiting(9, false), (QList<int>{1, 4, 5, 6}));
    // Excluding leaves out enquiry 5, which suits the property but already has it in its hotlist.
    EXPECT_EQ(suiting(9, true), (QList<int>{1, 4, 6}));
    // A property priced 0 with no market or location ignores the enquiries' price bounds.
    EXPECT_EQ(suiting(10, false), (QList<int>{1, 2, 3, 4, 5, 6}));
    try {
        // The lookup of the property must fail with its own message. An empty result would look
        // the same as no enquiry being suitable.
        suiting(77, false);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Property ID 77 does not exist."));
    }
}

TEST_F(Matching, ReverseMatchAsksAndAddsTheProperty)
{
    addProperty({9, 150000, {}, {}, {}, 2, 3, 0});
    enquiry(1, "MatchMinPrice = 1, MinPrice = 100000");
    enquiry(2, "MatchMaxPrice = 1, MaxPrice = 100000");
    enquiry(4, "MatchLocations = 1");
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (4, 3)"));
    enquiry(5);
    hotlist(5, 9);

    // Nothing listed: said so.
    enq.MatchPropertyToEnquiries(9);
    // Enquiries 1, 4 and 5 would suit, but the list has not been opened yet. The match works on
    // the listed enquiries and does not search for them by itself.
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No matching enquiries found.")});

    enq.SearchFields = {};
    enq.SearchFields.matchingPropertyID = QStringLiteral("9");
    openList(1);
    QList<int> listed = listedIDs();
    std::sort(listed.begin(), listed.end());
    // Enquiry 2 is out because its maximum of 100000 is below the price of 150000. Enquiry 5 stays
    // listed although it already has the property.
    EXPECT_EQ(listed, (QList<int>{1, 4, 5}));

    prompts->clear();
    prompts->queueAnswer(PromptYes);
    // Property 9 is not promoted, so a second question follows the first, and No to it must stop
    // the run before anything is written.
    prompts->queueAnswer(PromptNo);   // not promoted: stop
    enq.MatchPropertyToEnquiries(9);
    ASSERT_EQ(prompts->texts().size(), 2);
    // The counts differ on purpose: three enquiries are listed, and enquiry 5 already has the
    // property, which leaves two to add to.
    EXPECT_EQ(prompts->texts()[0], QStringLiteral("3 matching enquiries found.\r\n2 of these enquiries do not have the property "
                                                  "in their hotlist.\r\n\r\nAdd property 9 to the hotlist of the matching enquiries?"));
    EXPECT_EQ(prompts->texts()[1], QStringLiteral("You have chosen NOT to promote property 9. Are you sure you want add the "
                                                  "property to the enquiry hotlists?"));
    EXPECT_EQ(prompts->records()[1].request.kind, PromptKind::Warning);
    EXPECT_TRUE(hotlistOf(1).isEmpty());

    prompts->clear();
    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptYes);
    enq.MatchPropertyToEnquiries(9);
    EXPECT_EQ(hotlistOf(1), QList<int>{9});
    EXPECT_EQ(hotlistOf(4), QList<int>{9});
    EXPECT_EQ(hotlistOf(5), QList<int>{9});
    EXPECT_TRUE(hotlistOf(2).isEmpty());
    // Every suiting enquiry has it now: nothing more to ask.
    prompts->clear();
    enq.MatchPropertyToEnquiries(9);
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST_F(Matching, MatchFromTheCurrentPropertySearchesWithOnlyItsID)
{
    addProperty({9, 150000, {}, {}, {}, {}, {}, 1});
    enquiry(1);
    enquiry(2, "MatchMaxPrice = 1, MaxPrice = 100000");
    props.RefreshPropertiesQuery(true);
    ASSERT_EQ(props.currentPropertyID(), 9);
    // A leftover search for a name that no enquiry has. If it were kept beside the property ID,
    // the list would come out empty and nothing would be added.
    enq.SearchFields.lastName = QStringLiteral("nobody");
    // One answer is enough here, because the property is promoted and the warning about that is
    // not asked.
    prompts->queueAnswer(PromptYes);
    enq.MatchCurrentProperty();
    EXPECT_EQ(EnquiriesDisplayMode, 1);
    EXPECT_TRUE(enq.SearchFields.lastName.isEmpty());
    EXPECT_EQ(listedIDs(), QList<int>{1});
    EXPECT_EQ(hotlistOf(1), QList<int>{9});
    EXPECT_TRUE(hotlistOf(2).isEmpty());
}

// The batch run compares in memory what each enquiry's own query compares in
// SQL: the same rows for every kind of stored value (NULL, whole and
// fractional numbers, integers beyond a double's precision, text), every
// criterion and links to lookups that exist or not.
TEST_F(Matching, BatchMatchFindsWhatEachEnquirysOwnQueryFinds)
{
    // A fixed seed makes a failure repeatable, since the standard defines this generator's output
    // exactly. The picks sit in braced lists, which are evaluated from left to right, so the
    // values also come in the same order with each compiler.
    std::mt19937 rng(20261212);
    auto pick = [&](const QVariantList& pool) { return pool[int(rng() % quint32(pool.size()))]; };
    const QVariant null;
    // As a double this rounds to 9007199254740992, which is one of the bounds below. Only an exact
    // integer comparison sees that it exceeds that maximum by one.
    const qint64 beyondDouble = 9007199254740993;   // 2^53 + 1
    const QVariantList prices{null, 100000, 150000, 250000.5, 250000.49, QStringLiteral("n/a"), 0};
    const QVariantList beds{null, 1, 2, 3, 5, beyondDouble, QStringLiteral("many")};
    const QVariantList areas{null, 49.9, 49.99999999999, 50, 80, 200, QStringLiteral("large")};
    // 2.5 and the text match no existing market or location, so they show how a stored link that
    // is neither NULL nor valid is treated on both sides.
    const QVariantList links{null, 1, 2, 3, 2.5, QStringLiteral("x")};
    for (int id = 1; id <= 70; ++id)
        addProperty({id, pick(prices), pick(beds), pick(areas), pick(areas), pick(links), pick(links)});
    const QVariantList priceBounds{null, 100000, 150000, 250000.5, 250000.49, -1};
    const QVariantList bedBounds{null, 2, 3, qint64(9007199254740992), 0};
    const QVariantList areaBounds{null, 50, 49.9, 80, 0};
    // 1 is listed twice, so about half of the switches are on. Too many at once would leave most
    // enquiries without a match.
    const QVariantList flags{null, 0, 1, 1};
    QList<int> ids;
    for (int e = 1; e <= 45; ++e) {
        addEnquiry(e, 0,
                   {{QStringLiteral("MatchMinPrice"), pick(flags)},        {QStringLiteral("MinPrice"), pick(priceBounds)},
                    {QStringLiteral("MatchMaxPrice"), pick(flags)},        {QStringLiteral("MaxPrice"), pick(priceBounds)},
                    {QStringLiteral("MatchMinBedrooms"), pick(flags)},     {QStringLiteral("MinBedrooms"), pick(bedBounds)},
                    {QStringLiteral("MatchMaxBedrooms"), pick(flags)},     {QStringLiteral("MaxBedrooms"), pick(bedBounds)},
                    {QStringLiteral("MatchMinFloorArea"), pick(flags)},    {QStringLiteral("MinFloorAreaSI"), pick(areaBounds)},
                    {QStringLiteral("MatchMaxFloorArea"), pick(flags)},    {QStringLiteral("MaxFloorAreaSI"), pick(areaBounds)},
                    {QStringLiteral("MatchMinPlotArea"), pick(flags)},     {QStringLiteral("MinPlotAreaSI"), pick(areaBounds)},
                    {QStringLiteral("MatchMaxPlotArea"), pick(flags)},     {QStringLiteral("MaxPlotAreaSI"), pick(areaBounds)},
                    {QStringLiteral("MatchMarkets"), pick(flags)},         {QStringLiteral("MatchLocations"), pick(flags)}});
        // The count is drawn once, giving 0 to 2 links. ID 999 belongs to no market, so some
        // enquiries have only dead links.
        for (int k = int(rng() % 3); k > 0; --k)
            dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (:E, :M)"),
                       {{QStringLiteral("E"), e}, {QStringLiteral("M"), pick({1, 2, 3, 999})}});
        for (int k = int(rng() % 3); k > 0; --k)
            dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (:E, :L)"),
                       {{QStringLiteral("E"), e}, {QStringLiteral("L"), pick({1, 2, 3, 999})}});
        for (int k = int(rng() % 6); k > 0; --k)
            hotlist(e, 1 + int(rng() % 70));
        ids << e;
    }
    // Has to be worked out before the batch run, because that run fills the hotlists which these
    // queries exclude.
    QMap<int, QList<int>> expected;
    qint64 total = 0;
    for (int e : ids) {
        const QList<int> found = matches(e);
        total += found.size();
        // The final hotlist must be what was there before plus what the enquiry's own query found,
        // with no row lost or added.
        QList<int> all = hotlistOf(e) + found;
        std::sort(all.begin(), all.end());
        expected[e] = all;
    }
    ASSERT_GT(total, 100);   // the cases are not all empty
    openList();
    prompts->queueAnswer(PromptYes);
    enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts().value(0),
              QStringLiteral("%1 new matches have been found. Add matching properties to the enquiry hotlists?").arg(total));
    for (int e : ids)
        EXPECT_EQ(hotlistOf(e), expected[e]) << "enquiry " << e;
}

// The reverse match reads the enquiry list again only when something besides
// its own hotlist rows was written since the list was read; the hotlist is
// read again every time.
TEST_F(Matching, ReverseMatchReadsTheListAgainOnlyWhenSomethingElseChanged)
{
    addProperty({9});
    addProperty({10});
    addProperty({11});
    enquiry(1);
    enquiry(2);
    openList();
    // Makes enquiry 1 current, and its hotlist is opened below, so the test can see whether the
    // rows on display follow the write.
    selectEnquiry(1);
    if (!enq.QueryEnquiryProperties->isOpen())
        enq.QueryEnquiryProperties->open();
    int reads = 0;
    // Counts how often the list's rows are replaced, which is how a fresh read of the list shows
    // from outside.
    QObject::connect(enq.QuerySelectEnquiries, &Dataset::rowsReset, [&] { ++reads; });
    prompts->queueAnswer(PromptYes);
    enq.MatchPropertyToEnquiries(9);
    EXPECT_EQ(hotlistOf(1), QList<int>{9});
    EXPECT_EQ(hotlistOf(2), QList<int>{9});
    // The run wrote two hotlist rows itself, and those alone must not cause the list to be read
    // again.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(enq.QueryEnquiryProperties->rowCount(), 1);

    // Another copy adds an enquiry: the list shows it afterwards.
    {
        DbConnection other(dm.DatabaseFileName());
        other.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, EnquiryDate) VALUES (3, '2025-01-01')"));
    }
    prompts->queueAnswer(PromptYes);
    enq.MatchPropertyToEnquiries(10);
    // At least one, not exactly one, as a single refresh may replace the rows more than once.
    EXPECT_GE(reads, 1);
    // Enquiry 3 is dated 2025 and comes last. Enquiries 1 and 2 share a date, and the higher ID
    // comes first.
    EXPECT_EQ(listedIDs(), (QList<int>{2, 1, 3}));
    // The new enquiry gets the property in the same call, so the list has to be read again before
    // the hotlist rows are written.
    EXPECT_EQ(hotlistOf(3), QList<int>{10});

    // This copy changed an enquiry after the list was read: read again too.
    dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET EnquiryDate = '2027-01-01' WHERE EnquiryID = 3"));
    reads = 0;
    prompts->queueAnswer(PromptYes);
    enq.MatchPropertyToEnquiries(11);
    EXPECT_GE(reads, 1);
    EXPECT_EQ(listedIDs(), (QList<int>{3, 2, 1}));
}
