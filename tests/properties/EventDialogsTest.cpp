// The new-event and event details dialogs on a real data location.
#include "FrmEventDetails.h"
#include "FrmNewEvent.h"
#include "FrmPropertiesRecordView.h"
#include "PropertyEvents.h"

#include "ButtonEdit.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Fixture on a fresh data location holding two properties. A test creates events with newEvent(),
// puts QueryEventsGrid on the one it wants and calls open(). The dialog works on the shared
// queries of dm, so a form must be gone and QueryEditEvent closed before another event is opened.
struct EventDialogs : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    // Copied before a test installs its own hooks. Those lambdas capture locals of the test body
    // by reference, so TearDown must put the old ones back before another test could call them.
    RecordViewHooks saved = recordViewHooks();

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        // The rows go in before QuerySelectProperties is opened, so that first() has a property to
        // stand on when events are created.
        for (int id : {12, 13})
            dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption) VALUES (:ID, 'House')", {{"ID", id}});
        dm.QuerySelectProperties->open();
        dm.QuerySelectProperties->first();
        dm.RefreshQuery(dm.QueryEditProperty);
        dm.QueryEventsGrid->open();
        // Process-wide state: a provider set by an earlier test would otherwise still be in force
        // here. Prompts raised during setup are dropped too, as tests compare the whole list of
        // texts.
        displayedEventIDsProvider() = nullptr;
        prompts->clear();
    }
    void TearDown() override { recordViewHooks() = saved; }
    int type(const QString& name) { return EventTypeIDOfName(dm, name); }
    // Returns the ID of the new event. An empty name passes -1, which stands for an event without
    // a type.
    int newEvent(const QString& typeName)
    {
        return CreateNewEvent(dm, typeName.isEmpty() ? -1 : type(typeName));
    }
    qint64 count(const QString& sql, const SqlParams& p = {}) { return dm.GetSQLIntegerValue(sql, p); }
    // The dialog as the record view opens it.
    std::unique_ptr<TFormEventDetails> open()
    {
        // The query is opened here but not closed with the form. A caller that goes on to another
        // event closes it first, so that this call reads the row the grid is on by then.
        dm.QueryEditEvent->open();
        auto form = std::make_unique<TFormEventDetails>(dm);
        form->show();
        return form;
    }
};

} // namespace

// The combo starts on a blank entry that means no type, reported as -1; choosing a name turns it
// into the ID of that type.
TEST_F(EventDialogs, NewEventListsTypesAndBindsTheName)
{
    // The name mixes double and single quotes, so a lookup that pasted it into the SQL text would
    // break or miss the row. Index 0 is the blank entry, hence more than six items means at least
    // six types.
    dm.ExecSQL("INSERT INTO PropertyEventTypes (PropertyEventType) VALUES (:N)", {{"N", "Offer \"final\" 'x'"}});
    TFormNewEvent dialog(dm);
    QComboBox* combo = dialog.cxComboBoxEventTypes;
    ASSERT_GT(combo->count(), 6);
    EXPECT_EQ(combo->itemText(0), QString());
    EXPECT_EQ(dialog.EventTypeID, -1);
    combo->setCurrentIndex(combo->findText("Offer \"final\" 'x'"));
    EXPECT_EQ(dialog.EventTypeID, type("Offer \"final\" 'x'"));
    EXPECT_GT(dialog.EventTypeID, 0);
    combo->setCurrentIndex(combo->findText("Showing"));
    EXPECT_EQ(dialog.EventTypeID, type("Showing"));
    combo->setCurrentIndex(0);
    EXPECT_EQ(dialog.EventTypeID, -1);
}

TEST_F(EventDialogs, TypePanelTitleAndEventID)
{
    // The shipped types carry the names the panels are keyed on.
    for (const char* shipped : {"Offer", "Showing", "Closing"})
        EXPECT_GT(type(shipped), 0) << shipped;
    // A type kept from older data: a viewing is a showing.
    dm.ExecSQL("INSERT INTO PropertyEventTypes (PropertyEventType) VALUES ('offer'), ('Survey'), ('Viewing')");
    // One event type with the title it should give and the panel it should show; at most one of
    // the three flags is set.
    struct Case {
        QString type;
        QString title;
        bool offer, showing, closing;
    };
    // The lower-case 'offer' is a row of its own beside the shipped 'Offer'. Its title keeps the
    // stored spelling while the panel is still found, so the panel match must ignore case.
    // 'Survey' and the empty type show no panel.
    const Case cases[] = {
        {"offer", "offer event", true, false, false},   {"Closing", "Closing event", false, false, true},
        {"Survey", "Survey event", false, false, false}, {"", "Event", false, false, false},
        {"Showing", "Showing event", false, true, false}, {"Viewing", "Viewing event", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        // No locate follows, so the ID label below also checks that creating an event makes it the
        // current one in the grid.
        const int id = newEvent(c.type);
        auto form = open();
        EXPECT_EQ(form->LabelTopStatus->text(), c.title);
        EXPECT_EQ(form->SpTBXLabelItemID->text(), QStringLiteral("Event ID: %1").arg(id));
        EXPECT_EQ(form->PanelOffer->isVisible(), c.offer);
        EXPECT_EQ(form->PanelShowing->isVisible(), c.showing);
        EXPECT_EQ(form->PanelClosing->isVisible(), c.closing);
        form.reset();
        dm.QueryEditEvent->close();
    }
}

// Runs two offers through three stages: accepting the first, being refused on the second, and
// losing a race against a second connection after the first was unticked.
TEST_F(EventDialogs, OnlyOneAcceptedOfferPerPropertyAlsoAgainstAnotherCopy)
{
    const int first = newEvent("Offer");
    const int second = newEvent("Offer");
    // Creating the second offer moved the grid on to it, so the first has to be located again.
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", first));
    {
        auto form = open();
        // click() acts as the user does and emits clicked(), which setChecked() would not.
        form->cxCBOfferAccepted->click();
        EXPECT_TRUE(form->cxCBOfferAccepted->isChecked());
        form->accept();
    }
    EXPECT_EQ(count("SELECT OfferAccepted FROM PropertyEvents WHERE PropertyEventID = :ID", {{"ID", first}}), 1);
    dm.QueryEditEvent->close();

    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", second));
    {
        auto form = open();
        form->cxCBOfferAccepted->click();
        // The refused tick is taken back at once, so the accept() below has nothing to store for
        // this offer and the count stays at 1.
        EXPECT_FALSE(form->cxCBOfferAccepted->isChecked());
        EXPECT_EQ(prompts->texts(), QStringList{AnotherOfferAcceptedMessage()});
        EXPECT_EQ(AnotherOfferAcceptedMessage(),
                  "Another offer has already been marked \"Accepted\". Deselect the checkbox in the other offer first.");
        form->accept();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEvents WHERE OfferAccepted = 1"), 1);
    dm.QueryEditEvent->close();

    // Unticking the one accepted offer always works; then the second may be accepted,
    // unless another copy accepts the first meanwhile: checked again when posting.
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", first));
    {
        auto form = open();
        form->cxCBOfferAccepted->click();
        EXPECT_FALSE(form->cxCBOfferAccepted->isChecked());
        form->accept();
    }
    dm.QueryEditEvent->close();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEvents WHERE OfferAccepted = 1"), 0);
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", second));
    prompts->clear();
    {
        auto form = open();
        form->cxCBOfferAccepted->click();
        EXPECT_TRUE(form->cxCBOfferAccepted->isChecked());
        // The tick has already passed its check when the other connection accepts the first offer.
        // Just a second look at the database while posting can notice it: a count of 2 below would
        // mean that both offers were stored as accepted.
        auto other = loc.connect();
        other->exec("UPDATE PropertyEvents SET OfferAccepted = 1 WHERE PropertyEventID = :ID", {{"ID", first}});
        form->accept();
    }
    EXPECT_EQ(prompts->texts(), QStringList{AnotherOfferAcceptedMessage()});
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEvents WHERE OfferAccepted = 1"), 1);
}

// An end before the start is reported and cleared in both the editor and the field; an end equal
// to the start is allowed.
TEST_F(EventDialogs, EndBeforeStartIsRefusedAndEmptied)
{
    newEvent("Showing");
    auto form = open();
    const QDateTime start(QDate(2026, 3, 10), QTime(14, 0));
    form->EditStart->setValue(start);
    // The test emits edited() itself after setValue(), standing in for the user's input that the
    // dialog reacts to.
    emit form->EditStart->edited(start);
    // One minute early: 13:59 against a start of 14:00.
    form->EditEnd->setValue(start.addSecs(-60));
    emit form->EditEnd->edited(start.addSecs(-60));
    EXPECT_EQ(prompts->texts(), QStringList{"The end date you entered occurs before the start date."});
    EXPECT_FALSE(form->EditEnd->value().isValid());
    EXPECT_TRUE(dm.QueryEditEvent->isNull("ToDateTime"));
    form->EditEnd->setValue(start);
    emit form->EditEnd->edited(start);
    EXPECT_EQ(dm.QueryEditEvent->asDateTime("ToDateTime"), start);
    form->accept();
    EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyEvents WHERE ToDateTime IS NOT NULL"), 1);
}

// The event stores an agent ID, while the picker and the details window work with contact IDs. The
// test follows the translation both ways, then removes the agent row behind it.
TEST_F(EventDialogs, AgentAndCustomerPickersWithMissingAgentRows)
{
    dm.ExecSQL("INSERT INTO Contacts (ContactID, Name, LastName) VALUES (5, 'Ann Agent', 'Agent'), (6, 'Carl Customer', 'Customer')");
    // Agent 40 belongs to contact 5. The numbers differ so that storing the contact ID in AgentID
    // by mistake would show.
    dm.ExecSQL("INSERT INTO Agents (AgentID, ContactID) VALUES (40, 5)");
    QList<std::pair<int, int>> added;
    int answer = 5;
    // The answer is captured by reference, so changing the variable decides what the next picker
    // call returns.
    recordViewHooks().selectContact = [&](int, int) { return answer; };
    recordViewHooks().addContactType = [&](int contact, int code, bool addAgentRow) {
        EXPECT_TRUE(addAgentRow);
        added.append({contact, code});
    };
    QList<int> shown;
    recordViewHooks().showContactDetails = [&](int contact) { shown << contact; };

    const int id = newEvent("Offer");
    auto form = open();
    EXPECT_TRUE(form->EditAgent->button()->isEnabled());
    form->selectAgent();
    EXPECT_EQ(dm.QueryEditEvent->asInt("AgentID"), 40);
    EXPECT_EQ(form->EditAgent->text(), QStringLiteral("Ann Agent"));
    // Pairs of contact and type code: picking the agent adds {5, 6}, picking the customer later
    // adds {6, 2}.
    EXPECT_EQ(added, (QList<std::pair<int, int>>{{5, 6}}));
    form->showAgentDetails();
    EXPECT_EQ(shown, QList<int>{5});

    answer = 6;
    form->selectCustomer();
    EXPECT_EQ(dm.QueryEditEvent->asInt("CustomerID"), 6);
    EXPECT_EQ(form->EditOfferCustomer->text(), QStringLiteral("Carl Customer"));
    EXPECT_EQ(added.last(), std::make_pair(6, 2));

    // Cancelled picker: nothing changes; select-none empties.
    answer = 6;
    form->selectCustomer();
    EXPECT_EQ(dm.QueryEditEvent->asInt("CustomerID"), 6);
    answer = -1;
    form->selectCustomer();
    EXPECT_TRUE(dm.QueryEditEvent->isNull("CustomerID"));
    form->accept();

    // An agent row deleted by another copy means no agent: details show nothing.
    dm.ExecSQL("DELETE FROM Agents WHERE AgentID = 40");
    shown.clear();
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", id));
    // Closed so that open() reads the event again now that its agent row is gone.
    dm.QueryEditEvent->close();
    auto again = open();
    EXPECT_NO_THROW(again->showAgentDetails());
    EXPECT_TRUE(shown.isEmpty());
    // The two lookups report a miss differently: 0 for an agent without a contact, -1 for a
    // contact without an agent. Callers must test for the right one.
    EXPECT_EQ(ContactIDOfAgent(dm, 40), 0);
    EXPECT_EQ(AgentIDOfContact(dm, 6), -1);
}

// One dialog is stepped through a, b and c in grid order; the edit query, the visible panel and
// the enabled state of both actions have to move along with it.
TEST_F(EventDialogs, PreviousAndNextFollowTheGridAndThePlaceIsKept)
{
    const int a = newEvent("Showing");
    {
        ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", a));
        auto form = open();
        EXPECT_FALSE(form->ActionPreviousEvent->isEnabled());
        EXPECT_FALSE(form->ActionNextEvent->isEnabled());
    }
    dm.QueryEditEvent->close();
    const int b = newEvent("Offer");
    const int c = newEvent("Closing");
    // The grid stands on the event created last, so it is set back to a, where there is a next
    // event but no previous one.
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", a));
    auto form = open();
    EXPECT_FALSE(form->ActionPreviousEvent->isEnabled());
    EXPECT_TRUE(form->ActionNextEvent->isEnabled());
    form->ActionNextEvent->trigger();
    EXPECT_EQ(dm.QueryEditEvent->asInt("PropertyEventID"), b);
    EXPECT_TRUE(form->PanelOffer->isVisible());
    EXPECT_TRUE(form->ActionPreviousEvent->isEnabled());
    form->ActionNextEvent->trigger();
    EXPECT_EQ(dm.QueryEditEvent->asInt("PropertyEventID"), c);
    EXPECT_TRUE(form->PanelClosing->isVisible());
    EXPECT_FALSE(form->ActionNextEvent->isEnabled());
    form->ActionPreviousEvent->trigger();
    EXPECT_EQ(dm.QueryEditEvent->asInt("PropertyEventID"), b);

    form->move(123, 87);
    // Read back instead of assuming 123, 87, since the window system may adjust a requested
    // position.
    const QPoint placed = form->pos();
    // Destroying the form is what clears the global pointer and stores its position in
    // FormEventsLeft and FormEventsTop.
    form.reset();
    EXPECT_EQ(FormEventDetails, nullptr);
    EXPECT_EQ(QPoint(FormEventsLeft, FormEventsTop), placed);
}
