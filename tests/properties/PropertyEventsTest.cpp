/*
 * Tests property events and selections against a real database, with scripted answers in place of
 * message boxes. The base fixture opens the queries on one property, and the event functions then
 * work on the current row of the events grid. The selections fixture builds on it and adds hooks
 * that stand for the selections window, so tests can count how often it is shown or refreshed.
 * Several tests change tables directly with SQL to imitate another running copy, which leaves the
 * open queries out of date.
 */
#include "PropertyEvents.h"
#include "PropertySelections.h"

#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "VornException.h"

#include <gtest/gtest.h>

namespace {

// Starts each test with properties 12, 13 and 14 and with 12 as the edited one.
struct EventsFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        for (int id : {12, 13, 14})
            dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption) VALUES (:ID, 'House')", {{"ID", id}});
        // The order matters: the first property has to be current before the edit query is
        // refreshed, and the events grid is opened after that so it lists the events of property
        // 12.
        dm.QuerySelectProperties->open();
        dm.QuerySelectProperties->first();
        dm.RefreshQuery(dm.QueryEditProperty);
        dm.QueryEventsGrid->open();
        // Drops whatever was asked or reported during start-up, so tests see just their own
        // prompts.
        prompts->clear();
    }
    // Returns the integer result of any query; some tests use it to read a key rather than a
    // count.
    qint64 count(const QString& sql, const SqlParams& p = {}) { return dm.GetSQLIntegerValue(sql, p); }
};

TEST_F(EventsFixture, NewEventSkipsNumbersInUseAndIsCurrentInTheGrid)
{
    // Another copy used the next two numbers without the counter.
    const qint64 last = count("SELECT LastKey FROM PropertyEventKey");
    // The events belong to property 13, so the grid of property 12 doesn't show them. A number
    // therefore has to be checked against the whole table: last + 1 and last + 2 are taken, which
    // leaves last + 3.
    for (qint64 id : {last + 1, last + 2})
        dm.ExecSQL("INSERT INTO PropertyEvents (PropertyID, PropertyEventID) VALUES (13, :ID)", {{"ID", id}});
    const int id = CreateNewEvent(dm, 2);
    EXPECT_EQ(id, last + 3);
    EXPECT_EQ(dm.QueryEventsGrid->asInt("PropertyEventID"), id);
    EXPECT_EQ(dm.QueryEventsGrid->asInt("PropertyEventTypeID"), 2);
    EXPECT_EQ(dm.QueryEventsGrid->asInt("PropertyID"), 12);
    EXPECT_EQ(dm.QueryEventsGrid->rowCount(), 1);   // only the edited property's events
}

TEST_F(EventsFixture, DeleteAsksAndDeletesOnlyOnOk)
{
    const int id = CreateNewEvent(dm, 1);
    // Answers are queued before the call that asks, because the prompt is answered from the queue
    // inside that call.
    prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(DeleteCurrentEvent(dm));
    EXPECT_EQ(prompts->texts(), QStringList{"Delete the selected event?"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyEventID = :ID", {{"ID", id}}), 1);
    prompts->queueAnswer(PromptOk);
    EXPECT_TRUE(DeleteCurrentEvent(dm));
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEvents"), 0);
    EXPECT_TRUE(dm.QueryEventsGrid->isEmpty());
}

TEST_F(EventsFixture, DeleteOnAnEmptyGridAsksNothing)
{
    EXPECT_FALSE(DeleteCurrentEvent(dm));
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST_F(EventsFixture, RefreshEventsStaysOnTheEventAndDropsOnesDeletedElsewhere)
{
    const int a = CreateNewEvent(dm, 1);
    const int b = CreateNewEvent(dm, 1);
    // Creating b made it the current row, so the test moves back to a; otherwise staying on a
    // would prove nothing.
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", a));
    RefreshEvents(dm);
    EXPECT_EQ(dm.QueryEventsGrid->asInt("PropertyEventID"), a);
    // Deleted behind the grid's back: the row stays in the open query until the refresh, which
    // then has to settle on b.
    dm.ExecSQL("DELETE FROM PropertyEvents WHERE PropertyEventID = :ID", {{"ID", a}});
    RefreshEvents(dm);
    EXPECT_EQ(dm.QueryEventsGrid->rowCount(), 1);
    EXPECT_EQ(dm.QueryEventsGrid->asInt("PropertyEventID"), b);
}

TEST_F(EventsFixture, LastKeyFollowsTheLargestEvent)
{
    // The event is added without touching the counter. The check raises it to 500, so the next
    // number is 501 and doesn't collide.
    dm.ExecSQL("INSERT INTO PropertyEvents (PropertyID, PropertyEventID) VALUES (12, 500)");
    CheckPropertyEventLastKey(dm);
    EXPECT_EQ(count("SELECT LastKey FROM PropertyEventKey"), 500);
    EXPECT_EQ(NextPropertyEventID(dm), 501);
}

TEST_F(EventsFixture, SaveEventChangesPostsOnlyWhenEditing)
{
    const int id = CreateNewEvent(dm, 1);
    // Creating an event leaves the edit query out of edit mode, so there is nothing to post yet.
    EXPECT_FALSE(SaveEventChanges(dm));
    dm.QueryEditEvent->open();
    ASSERT_TRUE(dm.QueryEditEvent->locate("PropertyEventID", id));
    dm.QueryEditEvent->edit();
    dm.QueryEditEvent->setValue("Subject", "Viewing \"Kamin/Öl\" 100%");
    EXPECT_TRUE(SaveEventChanges(dm));
    EXPECT_EQ(dm.GetSQLStringValue("SELECT Subject FROM PropertyEvents WHERE PropertyEventID = :ID", {{"ID", id}}),
              "Viewing \"Kamin/Öl\" 100%");
}

TEST_F(EventsFixture, DisplayedEventsComeFromTheGridWhenOneIsInstalled)
{
    const int a = CreateNewEvent(dm, 1);
    const int b = CreateNewEvent(dm, 1);
    EXPECT_EQ(GetDisplayedEventIDs(dm), (TDynamicIntegerArray{a, b}));
    // With a provider set, its list replaces the rows of the query, so an event hidden by the
    // grid's own filter is left out.
    displayedEventIDsProvider() = [b] { return QList<int>{b}; };
    EXPECT_EQ(GetDisplayedEventIDs(dm), TDynamicIntegerArray{b});
    // The provider is global and would otherwise still answer in later tests.
    displayedEventIDsProvider() = nullptr;
}

// ---- Selections ----

struct SelectionsFixture : EventsFixture {
    // The window hook returns this value, so a test can pretend that the window is closed.
    bool visible = true;
    // Count the calls to the show and refresh hooks.
    int shown = 0, refreshed = 0;
    void SetUp() override
    {
        EventsFixture::SetUp();
        // In order: show the window, tell whether it is visible, refresh it. The hooks hold a
        // pointer to this fixture, which is why TearDown has to clear them before it is destroyed.
        selectionsWindowHooks() = {[this] { ++shown; }, [this] { return visible; }, [this] { ++refreshed; }};
        // -1 means that no selection is current. These globals carry over between tests, so each
        // one starts from known values.
        CurrentSelectionID = -1;
        CurrentSelectionName.clear();
        ConfirmSelectProperty = true;
    }
    void TearDown() override { selectionsWindowHooks() = {}; }
    // Creates the selection, finds its ID by name and makes it current through the globals. Its
    // member list is opened last, once the globals name the selection.
    int makeCurrent(const QString& name)
    {
        CreateSelection(dm, name);
        CurrentSelectionID = int(dm.GetSQLIntegerValue("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = :N", {{"N", name}}));
        CurrentSelectionName = name;
        OpenSelectionMembers(dm);
        return CurrentSelectionID;
    }
    qint64 members() { return count("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = :S", {{"S", CurrentSelectionID}}); }
};

TEST_F(SelectionsFixture, AddingTwiceWarnsAndInsertsOnce)
{
    makeCurrent("Viewing list");
    // One answer is enough: the second attempt finds the property already there and warns without
    // asking.
    prompts->queueAnswer(PromptYes);
    EXPECT_TRUE(AddPropertyToSelection(dm, 12));
    EXPECT_FALSE(AddPropertyToSelection(dm, 12));
    EXPECT_EQ(prompts->texts(), (QStringList{"Add property 12 to the \"Viewing list\" selection?",
                                             "Property 12 is already in the \"Viewing list\" selection."}));
    EXPECT_EQ(prompts->records()[0].request.dontAskAgainText, "Don't ask me again");
    EXPECT_EQ(prompts->records()[1].request.kind, PromptKind::Warning);
    EXPECT_EQ(members(), 1);
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 1);
    // The window is shown for the refused attempt as well, not just for the successful one.
    EXPECT_EQ(shown, 2);
}

TEST_F(SelectionsFixture, AnotherCopysMemberIsFoundInTheDatabaseNotTheStaleList)
{
    const int s = makeCurrent("Viewing list");
    // Inserted after the member list was opened, so that list doesn't contain property 13. Only a
    // look at the table itself can prevent a second membership.
    dm.ExecSQL("INSERT INTO PropertySelections (PropertyID, SelectionID) VALUES (13, :S)", {{"S", s}});
    EXPECT_FALSE(AddPropertyToSelection(dm, 13));
    EXPECT_EQ(members(), 1);
}

TEST_F(SelectionsFixture, NoAnswerAddsNothingAndTheCheckBoxTurnsTheQuestionOff)
{
    makeCurrent("Viewing list");
    prompts->queueAnswer(PromptNo);
    EXPECT_FALSE(AddPropertyToSelection(dm, 12));
    EXPECT_EQ(members(), 0);
    EXPECT_TRUE(ConfirmSelectProperty);
    // The second argument ticks the "don't ask again" box. It counts here together with Yes and
    // switches ConfirmSelectProperty off, so property 13 is added below without a question.
    prompts->queueAnswer(PromptYes, true);
    EXPECT_TRUE(AddPropertyToSelection(dm, 12));
    EXPECT_FALSE(ConfirmSelectProperty);
    prompts->clear();
    EXPECT_TRUE(AddPropertyToSelection(dm, 13));
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(members(), 2);
}

TEST_F(SelectionsFixture, NothingHappensWithoutASelectionOrProperty)
{
    EXPECT_FALSE(AddPropertyToSelection(dm, 12));   // no current selection
    makeCurrent("A");
    EXPECT_FALSE(AddPropertyToSelection(dm, 0));
    EXPECT_EQ(AddPropertiesToSelection(dm, {}), 0);
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections"), 0);
}

TEST_F(SelectionsFixture, AddAllSkipsMembersAndDuplicatesWithoutMessages)
{
    const int s = makeCurrent("List");
    dm.ExecSQL("INSERT INTO PropertySelections (PropertyID, SelectionID) VALUES (13, :S)", {{"S", s}});
    // Property 13 is already a member and 12 is given twice, so of four IDs two are added.
    // Confirmation is still switched on, yet adding several at once asks nothing.
    EXPECT_EQ(AddPropertiesToSelection(dm, {12, 13, 14, 12}), 2);
    EXPECT_EQ(members(), 3);
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 3);
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST_F(SelectionsFixture, ASelectionDeletedElsewhereGetsNothingAndTheWindowRefreshes)
{
    const int s = makeCurrent("Gone");
    // The globals still name the selection although its definition is gone. Adding to it would
    // create memberships that belong to nothing.
    dm.ExecSQL("DELETE FROM SelectionDefs WHERE SelectionID = :S", {{"S", s}});
    ConfirmSelectProperty = false;
    EXPECT_FALSE(AddPropertyToSelection(dm, 12));
    EXPECT_EQ(AddPropertiesToSelection(dm, {12, 13}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections"), 0);
    // One refresh for each of the two attempts, so the window can drop the vanished selection.
    EXPECT_EQ(refreshed, 2);
}

TEST_F(SelectionsFixture, NamesAreStoredAsTypedAndDuplicatesRefusedIgnoringCase)
{
    // Blanks around a name are cut off before it is stored, and a name of blanks alone creates
    // nothing but raises no error either. "ÉTÉ" shows that case is also ignored beyond the plain
    // Latin letters.
    struct Case {
        QString name;
        bool refused;
    } cases[] = {
        {"Viewing List", false}, {"viewing list", true},      {"  My \"A\" list ", false}, {"50%_off'; DROP TABLE x;--", false},
        {"Été", false},          {"ÉTÉ", true},               {"   ", false},
    };
    for (const Case& c : cases) {
        prompts->clear();
        if (c.refused) {
            try {
                CreateSelection(dm, c.name);
                ADD_FAILURE() << c.name.toStdString();
            } catch (const VornException& e) {
                EXPECT_EQ(e.message(), QString("Selection %1 already exists.").arg(c.name.trimmed()));
            }
        } else {
            CreateSelection(dm, c.name);
        }
    }
    const SqlRows rows = dm.DatabaseProperties().select("SELECT SelectionName FROM SelectionDefs ORDER BY SelectionID");
    QStringList names;
    for (const auto& r : rows.rows)
        names << r[0].toString();
    // Five names were accepted without an error but four are stored, since the blank one is
    // missing. Quotes, percent signs and SQL within a name are kept as plain text.
    EXPECT_EQ(names, (QStringList{"Viewing List", "My \"A\" list", "50%_off'; DROP TABLE x;--", "Été"}));
    EXPECT_EQ(GetSelectionName(dm, int(dm.GetSQLIntegerValue("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = 'Été'"))), "Été");
}

TEST_F(SelectionsFixture, RemoveAndDeleteWorkOnlyWhileTheWindowIsShown)
{
    const int s = makeCurrent("List");
    AddPropertiesToSelection(dm, {12, 13, 14});
    // With the window hidden the user can't see what would be removed, so all three calls have to
    // leave the members alone.
    visible = false;
    RemovePropertyFromSelection(dm);
    RemoveAllPropertiesFromSelection(dm);
    DeleteSelection(dm);
    EXPECT_EQ(members(), 3);
    visible = true;
    // Removal acts on the current row of the member list, so the right one is made current first.
    ASSERT_TRUE(dm.QueryPropertySelections->locate("PropertyID", 13));
    RemovePropertyFromSelection(dm);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections WHERE PropertyID = 13"), 0);
    EXPECT_EQ(members(), 2);
    RemoveAllPropertiesFromSelection(dm);
    EXPECT_EQ(members(), 0);
    // Gives the selection a member again, so that deleting it is seen to remove memberships along
    // with the definition.
    AddPropertiesToSelection(dm, {12});
    DeleteSelection(dm);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SelectionDefs WHERE SelectionID = :S", {{"S", s}}), 0);
    EXPECT_GE(refreshed, 1);
}

TEST_F(SelectionsFixture, OrphanMembershipsGoAndMembersStay)
{
    const int s = makeCurrent("List");
    AddPropertiesToSelection(dm, {12, 13});
    // No property 999 exists, so this membership is an orphan. Cleaning up has to remove it
    // without a prompt and keep 12 and 13, whose properties exist.
    dm.ExecSQL("INSERT INTO PropertySelections (PropertyID, SelectionID) VALUES (999, :S)", {{"S", s}});
    dm.RemoveOrphanedSelections();
    EXPECT_EQ(members(), 2);
    EXPECT_TRUE(prompts->texts().isEmpty());
}

} // namespace
