/*
 * Exercises the new enquiry wizard, from opening through its eight steps to the records written by
 * Finish. SetUp installs the wizard, replaces the view shown after creation with a hook that
 * stores the new id, and lets CreateEnquiry() open the window. Tests then walk the pages with
 * next() or set widgets directly, and compare the database before and after. shownEnquiry stays 0
 * until an enquiry has been created, so it serves as the sign of success or failure.
 */
#include "ContactsFixture.h"

#include "FrmNewEquiryWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct WizardUi : ContactsFixture {
    // A QPointer turns null when the wizard is destroyed, so tests and TearDown can tell whether
    // it still exists after a close or Finish.
    QPointer<TFormNewEnquiryWizard> wizard;
    int shownEnquiry = 0;

    void SetUp() override
    {
        ContactsFixture::SetUp();
        UnitAreaSmallDefaultID = 0;
        UnitAreaDefaultID = 0;
        // Explicit ids follow, and some tests pick list entries by position, so no other rows may
        // be left in these tables.
        for (const char* table : {"Locations", "Markets", "EnquirySources", "EnquiryTypes"})
            dm.ExecSQL(S("DELETE FROM %1").arg(S(table)));
        dm.ExecSQL(S("INSERT INTO Markets (MarketID, Market) VALUES (1, 'Residential'), (2, 'Market')"));
        // Some names equal their own column. If such a name were read as a column, the comparison
        // would hold for every row instead of one.
        dm.ExecSQL(S("INSERT INTO Locations (LocationID, Location) VALUES (1, 'Location'), (2, 'Łódź')"));
        dm.ExecSQL(S("INSERT INTO EnquirySources (EnquirySourceID, EnquirySource) VALUES (4, 'EnquirySource'), (5, 'Web')"));
        dm.ExecSQL(S("INSERT INTO EnquiryTypes (EnquiryTypeID, EnquiryType) VALUES (6, 'Buyer \"A\"')"));
        addContact(20, S("Agent"), S("Smith"));
        // The agent takes its name from contact 20. The tests select entry 0 of the agents list
        // and expect id 9 to be stored.
        dm.ExecSQL(S("INSERT INTO Agents (AgentID, ContactID) VALUES (9, 20)"));
        for (Dataset* q : {dm.QueryMarkets, dm.QueryLocations, dm.QueryAgents})
            q->refresh();
        // Has to precede CreateEnquiry(), which opens the wizard that is installed here.
        InstallNewEnquiryWizard(enq);
        TFormNewEnquiryWizard::showCreatedEnquiry() = [this](int id) { shownEnquiry = id; };
        enq.CreateEnquiry();
        wizard = dynamic_cast<TFormNewEnquiryWizard*>(enq.FormEnquiryWizard);
        ASSERT_TRUE(wizard);
    }
    // The hook refers to this fixture and is static, so it is cleared before the fixture goes. The
    // wizard is deleted before the base class takes down what it works on; deleting a null pointer
    // does nothing if it has already gone.
    void TearDown() override
    {
        TFormNewEnquiryWizard::showCreatedEnquiry() = nullptr;
        delete wizard.data();
        ContactsFixture::TearDown();
    }
    void type(const char* name, const QString& text) { wizard->field(S(name))->setText(text); }
    // Through steps 1 to 3 with the given last name.
    void toStep4(const QString& last)
    {
        wizard->addDisplayedNo()->click();
        wizard->next();
        wizard->next();
        type("FirstName", S("Anna"));
        type("LastName", last);
        wizard->next();
        ASSERT_EQ(wizard->step(), 4);
    }
    // Stops on step 8 without pressing Finish. The pages in between must be able to pass their
    // checks, since a page that refuses to go on would keep this loop running.
    void toFinish()
    {
        while (wizard && wizard->step() < 8)
            wizard->next();
    }
};

TEST_F(WizardUi, OneAtATimeAndHotlistAdditionsGoIntoItsList)
{
    // SetUp has already opened a wizard, and a second one is refused while it exists.
    EXPECT_THROW(enq.CreateEnquiry(), VornException);
    // Duplicates are dropped both within one call and across calls: 10, 11, 10 and then 11 again
    // leave just 10 and 11.
    enq.AddPropertiesToHotlist({10, 11, 10}, true);
    enq.AddToWizardHotlist(11);
    EXPECT_EQ(wizard->hotlistItems(), (QStringList{S("10"), S("11")}));
    EXPECT_EQ(wizard->step(), 1);
    EXPECT_FALSE(wizard->backButton()->isEnabled());
    wizard->close();
    // Closing has to clear the registered pointer, or CreateEnquiry() would go on refusing.
    EXPECT_EQ(enq.FormEnquiryWizard, nullptr);
}

TEST_F(WizardUi, RemoveTakesTheSelectedItemAndDoesNothingWithoutOne)
{
    for (const char* id : {"1", "2", "3"})
        wizard->addHotlistItem(S(id));
    // Adding items does not select one, so this call has nothing to remove.
    wizard->removeSelected();
    EXPECT_EQ(wizard->hotlistItems().size(), 3);
    wizard->hotlist()->setCurrentRow(2);
    wizard->removeSelected();
    EXPECT_EQ(wizard->hotlistItems(), (QStringList{S("1"), S("2")}));
    // The last row was removed, so the selection moves up from 2 to the new last row, 1.
    EXPECT_EQ(wizard->hotlist()->currentRow(), 1);
}

TEST_F(WizardUi, PageChecksStopOnTheirPage)
{
    wizard->addDisplayedNo()->click();
    wizard->next();
    wizard->next();
    // The third press is refused because the last name is still empty; the wizard stays on step 3.
    wizard->next();
    EXPECT_EQ(wizard->step(), 3);
    EXPECT_EQ(prompts->texts().last(), S("No last name specified. The Last Name field is required."));
    type("LastName", S("Berg"));
    wizard->next();
    wizard->next();
    // No address was entered for this customer, so asking for email must hold the wizard on step
    // 5.
    wizard->check(S("SendByEmail"))->setChecked(true);
    wizard->next();
    EXPECT_EQ(wizard->step(), 5);
    EXPECT_TRUE(prompts->texts().last().startsWith(S("You selected to send details by email, but did not specify an mail address.")));
    // Unticked before the next case, so that each message has a single cause.
    wizard->check(S("SendByEmail"))->setChecked(false);
    wizard->check(S("SendByPostalMail"))->setChecked(true);
    wizard->next();
    EXPECT_TRUE(prompts->texts().last().startsWith(S("You selected to send details by postal mail")));
    wizard->check(S("SendByPostalMail"))->setChecked(false);
    toFinish();
    EXPECT_EQ(wizard->nextButton()->text(), S("Finish"));
    // Finish without an agent: the message appears and nothing has been written yet.
    wizard->next();
    EXPECT_EQ(prompts->texts().last(), S("No agent selected. Select an agent."));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 0);
}

TEST_F(WizardUi, SalutationFollowsTheNamesUntilTypedFreely)
{
    // Style 2 builds the salutation from title and last name, here "Dr Berg".
    DearNameStyle = 2;
    wizard->show();
    wizard->title()->setEditText(S("Dr"));
    type("FirstName", S("Anna"));
    type("LastName", S("Berg"));
    EXPECT_EQ(wizard->dearName()->currentText(), S("Dr Berg"));
    wizard->dearName()->setEditText(S("Dear friends"));
    // Setting the text from code does not emit textEdited, so the signal is sent by hand. It is
    // what marks the salutation as typed and stops it from following the names.
    emit wizard->dearName()->lineEdit()->textEdited(S("Dear friends"));
    type("LastName", S("Lund"));
    EXPECT_EQ(wizard->dearName()->currentText(), S("Dear friends"));
    wizard->dearName()->setEditText(QString());
    // Clearing the salutation by hand gives control back: the next change of name builds it again.
    emit wizard->dearName()->lineEdit()->textEdited(QString());
    type("LastName", S("Berg"));
    EXPECT_EQ(wizard->dearName()->currentText(), S("Dr Berg"));
}

TEST_F(WizardUi, FinishWritesEnquiryNewCustomerLinksAndHotlistInOneGo)
{
    DearNameStyle = 2;
    // Only a property that is still on file is hotlisted.
    dm.ExecSQL(S("INSERT INTO Properties (PropertyID, Caption) VALUES (10, 'Mill House')"));
    wizard->show();
    wizard->addHotlistItem(S("10"));
    toStep4(S("O'Neill"));
    // Needed for step 5, which will not accept sending by email without an address.
    type("HomeEmail", S("anna@example.com"));
    wizard->check(S("MatchMinPrice"))->setChecked(true);
    wizard->field(S("MinPrice"))->setText(S("1000"));
    wizard->check(S("MatchMaxFloorArea"))->setChecked(true);   // left empty: not matched, 100000
    wizard->check(S("MatchMinPlotArea"))->setChecked(true);
    type("MinPlotArea", S("12"));
    wizard->plotUnit(false)->setCurrentIndex(-1);              // no unit: NULL unit, NULL SI
    wizard->check(S("MatchLocations"))->setChecked(true);
    wizard->locations()->item(0)->setCheckState(Qt::Checked);  // "Location"
    wizard->next();
    wizard->check(S("SendByEmail"))->setChecked(true);
    wizard->next();
    wizard->next();
    // Found by its text, because the position in the list need not match the id; 4 is expected in
    // the record.
    wizard->sources()->setCurrentIndex(wizard->sources()->findText(S("EnquirySource")));
    wizard->types()->setCurrentIndex(0);
    wizard->next();
    wizard->agents()->setCurrentIndex(0);
    wizard->next();
    // Either outcome counts as closed: the wizard has been destroyed, or it still exists but is
    // hidden.
    EXPECT_FALSE(wizard && wizard->isVisible());   // closed
    ASSERT_GT(shownEnquiry, 0);
    const SqlParams id{{S("ID"), shownEnquiry}};
    const int customer = int(count(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID = :ID"), id));
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT Name FROM Contacts WHERE ContactID = :ID"), {{S("ID"), customer}}), S("O'Neill, Anna"));
    // Style 2 again, but without a title, so the last name stands alone with no leading blank.
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT DearName FROM Contacts WHERE ContactID = :ID"), {{S("ID"), customer}}), S("O'Neill"));
    EXPECT_EQ(count(S("SELECT IsCustomer FROM Contacts WHERE ContactID = :ID"), {{S("ID"), customer}}), 1);
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT EnquiryDate FROM Enquiries WHERE EnquiryID = :ID"), id),
              QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(count(S("SELECT MatchMinPrice FROM Enquiries WHERE EnquiryID = :ID"), id), 1);
    EXPECT_EQ(count(S("SELECT MinPrice FROM Enquiries WHERE EnquiryID = :ID"), id), 1000);
    EXPECT_EQ(count(S("SELECT MatchMaxFloorArea FROM Enquiries WHERE EnquiryID = :ID"), id), 0);
    EXPECT_EQ(count(S("SELECT MaxFloorArea FROM Enquiries WHERE EnquiryID = :ID"), id), 100000);
    EXPECT_EQ(count(S("SELECT MatchMinPlotArea FROM Enquiries WHERE EnquiryID = :ID"), id), 1);
    // In SQL, joining text with NULL gives NULL, so each part is replaced by the word 'null'
    // first. That also tells a real NULL from a stored zero.
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT COALESCE(MinPlotAreaUnitID, 'null') || '/' || COALESCE(MinPlotAreaSI, 'null') "
                                     "FROM Enquiries WHERE EnquiryID = :ID"),
                                   id),
              S("null/null"));
    EXPECT_EQ(count(S("SELECT EnquirySourceID FROM Enquiries WHERE EnquiryID = :ID"), id), 4);
    EXPECT_EQ(count(S("SELECT EnquiryTypeID FROM Enquiries WHERE EnquiryID = :ID"), id), 6);
    EXPECT_EQ(count(S("SELECT AgentID FROM Enquiries WHERE EnquiryID = :ID"), id), 9);
    EXPECT_EQ(count(S("SELECT EmailType FROM Enquiries WHERE EnquiryID = :ID"), id), 0);
    EXPECT_EQ(ids(S("SELECT LocationID FROM EnquiryLocations WHERE EnquiryID = :ID"), id), QList<int>{1});
    EXPECT_EQ(hotlistOf(shownEnquiry), QList<int>{10});
}

TEST_F(WizardUi, PickedCustomerIsMarkedAndNotOverwritten)
{
    addContact(30, S("Bo"), S("Lund"), S("bo@example.com"));
    // Sets the answer the contact picker will give: contact 30 was chosen.
    dialogs->contactPick = {ContactDialogs::Pick::Chosen, 30};
    wizard->selectCustomer();
    EXPECT_EQ(wizard->SelectedCustomerID, 30);
    EXPECT_EQ(wizard->field(S("HomeEmail"))->text(), S("bo@example.com"));
    // Edited in the wizard only. The stored contact must still be called Lund at the end, since a
    // picked customer is linked and not rewritten.
    type("LastName", S("Changed"));
    // A cancelled pick keeps what is there.
    dialogs->contactPick = {ContactDialogs::Pick::Cancelled, -1};
    wizard->selectCustomer();
    EXPECT_EQ(wizard->field(S("LastName"))->text(), S("Changed"));
    toFinish();
    wizard->agents()->setCurrentIndex(0);
    // Counted before Finish; the same number afterwards shows that no second contact was made for
    // the picked customer.
    const qint64 contactsBefore = count(S("SELECT COUNT(*) FROM Contacts"));
    wizard->next();
    ASSERT_GT(shownEnquiry, 0);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), contactsBefore);
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT LastName FROM Contacts WHERE ContactID = 30")), S("Lund"));
    EXPECT_EQ(count(S("SELECT IsCustomer FROM Contacts WHERE ContactID = 30")), 1);
    EXPECT_EQ(count(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID = :ID"), {{S("ID"), shownEnquiry}}), 30);
}

TEST_F(WizardUi, FailedWriteRollsBackTheNewContactAndKeepsTheWizard)
{
    // With this table gone, the hotlist entry added below cannot be stored, so Finish fails while
    // writing.
    dm.ExecSQL(S("DROP TABLE EnquiryProperties"));
    wizard->addHotlistItem(S("10"));
    toStep4(S("Berg"));
    toFinish();
    wizard->agents()->setCurrentIndex(0);
    const qint64 contactsBefore = count(S("SELECT COUNT(*) FROM Contacts"));
    RunShowingErrors([&] { wizard->next(); });
    // Checked before the wizard is used again, because the pointer is null if it was destroyed.
    ASSERT_TRUE(wizard && wizard->isVisible()) << "the wizard closed as if the enquiry were made";
    EXPECT_EQ(wizard->step(), 8);
    EXPECT_EQ(shownEnquiry, 0);
    // The typed customer is new, so an unchanged count means that the contact was undone together
    // with the enquiry.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), contactsBefore);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 0);
}

} // namespace
