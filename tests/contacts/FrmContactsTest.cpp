/*
 * Runs the contacts and companies windows against a small database and checks what their grids
 * show after searches, deletions and changes made behind their back. The fixture stores three
 * contacts, one in each of three companies, before it opens the contacts window; contact 2 is a
 * vendor, 3 a customer and 1 neither. Prompts are answered from a queue that has to be filled
 * before the command that asks. Companies windows are created with new and go away after close()
 * only when the pending deferred delete is delivered, so the tests send it themselves.
 */
#include "ContactsFixture.h"

#include "DataGrid.h"
#include "FrmCompanies.h"
#include "FrmContacts.h"
#include "FrmReports.h"
#include "GridGrouping.h"
#include "VornException.h"

#include <QListWidget>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTableView>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct ContactsWindowUi : ContactsFixture {
    std::unique_ptr<TFormContacts> window;
    void SetUp() override
    {
        ContactsFixture::SetUp();
        addContact(1, S("Anna"), S("Berg"));
        addContact(2, S("Bo"), S("Lund"));
        addContact(3, S("Cai"), S("O'Neill"));
        setFlags(2, S("IsVendor = 1"));
        setFlags(3, S("IsCustomer = 1"));
        dm.ExecSQL(S("INSERT INTO Companies (CompanyID, CompanyName) VALUES (5, 'Acme'), (6, 'Acme Estates'), (7, 'Birch')"));
        dm.ExecSQL(S("UPDATE Contacts SET CompanyID = 5 WHERE ContactID = 1"));
        dm.ExecSQL(S("UPDATE Contacts SET CompanyID = 6 WHERE ContactID = 2"));
        dm.ExecSQL(S("UPDATE Contacts SET CompanyID = 7 WHERE ContactID = 3"));
        window = std::make_unique<TFormContacts>(contacts);
        window->show();
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so without this the window
        // would still exist while the base fixture cleans up under it.
        window.reset();
        ContactsFixture::TearDown();
    }
    // Reads row by row until the window answers with a negative ID. The list is sorted so that
    // comparisons depend on which contacts are shown and not on the grid's order.
    QList<int> shown()
    {
        QList<int> out;
        for (int r = 0;; ++r) {
            const int id = window->GetDisplayedContactID(r);
            if (id < 0)
                break;
            out << id;
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ContactsWindowUi, DisplayComboFollowsItsOwnOrderOfModes)
{
    EXPECT_EQ(window->windowTitle(), S("Contacts Manager"));
    EXPECT_EQ(shown(), (QList<int>{1, 2, 3}));
    // The combo index is not the mode number: index 2 gives mode 3 and the vendor, index 3 gives
    // mode 2 and the customer, while 0 and 8 map to themselves.
    const struct {
        int index;
        int mode;
        QList<int> ids;
    } cases[] = {{2, 3, {2}}, {3, 2, {3}}, {8, 8, {1}}, {0, 0, {1, 2, 3}}};
    for (const auto& c : cases) {
        window->setDisplayIndex(c.index);
        EXPECT_EQ(ContactsDisplayMode, c.mode) << c.index;
        EXPECT_EQ(shown(), c.ids) << c.index;
    }
}

TEST_F(ContactsWindowUi, SearchWithEmptyFieldsShowsAllUnderSearchResultsAndTextsAreBound)
{
    window->search();
    EXPECT_EQ(window->displayCombo()->currentText(), S("Search results"));
    EXPECT_EQ(shown(), (QList<int>{1, 2, 3}));
    window->searchLastName()->setText(S("O'Neill"));
    window->search();
    EXPECT_EQ(shown(), QList<int>{3});
    // In SQL a name in double quotes is a column. Pasted into the statement this text would
    // compare LastName with itself and match each contact; as a bound value it matches none.
    window->searchLastName()->setText(S("\"LastName\""));
    window->search();
    EXPECT_TRUE(shown().isEmpty());
    window->clearSearch();
    EXPECT_TRUE(window->searchLastName()->text().isEmpty());
    EXPECT_TRUE(shown().isEmpty());   // Clear does not rebuild
}

TEST_F(ContactsWindowUi, CompanyContactsIsAPrefixSearch)
{
    // The company text is matched from its start, so Acme finds Acme and Acme Estates, contacts 1
    // and 2, but not Birch.
    window->ShowCompanyContacts(S("Acme"));
    EXPECT_TRUE(window->SearchPanelVisible);
    EXPECT_EQ(window->searchCompany()->text(), S("Acme"));
    EXPECT_EQ(shown(), (QList<int>{1, 2}));
}

TEST_F(ContactsWindowUi, DeleteAsksTheRightQuestion)
{
    addEnquiry(10, 3);
    addEnquiry(11, 3);
    for (int id : {1, 3}) {
        // deleteContact() works on the grid query's current row, so locate() chooses the contact.
        ASSERT_TRUE(contacts.QueryContactGrid->locate(S("ContactID"), id));
        prompts->queueAnswer(PromptNo);
        window->deleteContact();
    }
    const QStringList texts = prompts->texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], S("Are you sure you want to permanently delete the selected contact Anna Berg?"));
    EXPECT_EQ(texts[1], S("Are you sure you want to permanently delete the selected contact Cai O'Neill? The contact has 2 "
                          "enquiries, which will also be deleted."));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 3);
    prompts->queueAnswer(PromptYes);
    // Contact 3 is still the current row from the last turn of the loop, so this Yes deletes it
    // together with its two enquiries.
    window->deleteContact();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = 3")), 0);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 0);
    EXPECT_EQ(shown(), (QList<int>{1, 2}));
}

TEST_F(ContactsWindowUi, NewContactHiddenByTheModeSwitchesToAllContacts)
{
    window->setDisplayIndex(2);   // Owners
    // Stands in for the dialog: it fills only the name and reports a save. The new contact is no
    // vendor, so the mode chosen above would hide it.
    dialogs->contactDialog = [](TDataModuleContacts& m) {
        m.QueryEditContact->edit();
        m.QueryEditContact->setValue(S("Name"), S("New Person"));
        return true;
    };
    window->createContact();
    EXPECT_EQ(window->displayCombo()->currentText(), S("All contacts"));
    EXPECT_EQ(contacts.QueryContactGrid->asString(S("Name")), S("New Person"));
}

TEST_F(ContactsWindowUi, ClosingOnlyHidesAndKeepsTheSearch)
{
    window->searchLastName()->setText(S("Lund"));
    window->search();
    window->close();
    // The window is hidden, not destroyed, so FormContacts still points to it and the search
    // fields keep their text.
    EXPECT_EQ(FormContacts, window.get());
    window->show();
    EXPECT_EQ(window->searchLastName()->text(), S("Lund"));
    EXPECT_EQ(window->displayCombo()->currentText(), S("Search results"));
}

TEST_F(ContactsWindowUi, DebugInsertAsksBeforeReplacingEveryContact)
{
    prompts->queueAnswer(PromptNo);
    window->command(S("10 random names"))->trigger();
    ASSERT_EQ(prompts->records().size(), 1u);
    // With No as the default button, pressing Enter by habit keeps the contacts.
    EXPECT_EQ(prompts->records()[0].request.defaultButton, PromptNo);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 3);
    EXPECT_EQ(shown(), (QList<int>{1, 2, 3}));
}

TEST_F(ContactsWindowUi, GridLayoutIsKeptInTheSettings)
{
    QTableView* view = window->grid()->view();
    const int name = window->grid()->dataModel()->columnOf(S("Name"));
    const int notes = window->grid()->dataModel()->columnOf(S("ContactNotes"));
    EXPECT_TRUE(view->isColumnHidden(notes));   // hidden by default
    view->setColumnHidden(name, true);
    view->setColumnHidden(notes, false);
    window->close();
    // The old window has to be gone before the new one is built. Assigning make_unique directly
    // would construct the second while the first still exists; this way the layout can only come
    // from the saved settings.
    window.reset();
    window = std::make_unique<TFormContacts>(contacts);
    QTableView* again = window->grid()->view();
    EXPECT_TRUE(again->isColumnHidden(name));
    EXPECT_FALSE(again->isColumnHidden(notes));
}

TEST_F(ContactsWindowUi, ColumnChooserOffersTheGridsCaptions)
{
    auto* companies = new TFormCompanies(contacts);
    companies->show();
    // A hidden column gives the companies chooser something to list, which the check for an empty
    // list below depends on.
    companies->grid()->view()->setColumnHidden(companies->grid()->dataModel()->columnOf(S("CompanyFax")), true);
    for (DataGrid* grid : {window->grid(), companies->grid()}) {
        grid->customize(false);
        auto* chooser = grid->findChild<GridCustomizeWindow*>();
        ASSERT_TRUE(chooser);
        QStringList offered, titles;
        for (int i = 0; i < chooser->list()->count(); ++i)
            offered << chooser->list()->item(i)->text();
        for (const DatasetTableModel::Column& c : grid->dataModel()->columns())
            titles << c.title;
        ASSERT_FALSE(offered.isEmpty());
        for (const QString& text : offered)
            EXPECT_TRUE(titles.contains(text)) << text.toStdString();
    }
    QStringList contactsOffered;
    for (int i = 0; i < window->grid()->findChild<GridCustomizeWindow*>()->list()->count(); ++i)
        contactsOffered << window->grid()->findChild<GridCustomizeWindow*>()->list()->item(i)->text();
    EXPECT_TRUE(contactsOffered.contains(S("Home Street")));
    EXPECT_FALSE(contactsOffered.contains(S("HomeStreet")));
    companies->close();
    // No event loop runs in this test, so a delete posted by close() would wait; this call
    // delivers it while the data module still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ContactsWindowUi, CommandsNeedRows)
{
    EXPECT_TRUE(window->command(S("Delete"))->isEnabled());
    window->searchLastName()->setText(S("nobody"));
    window->search();
    // Brings the enabled states up to date with the empty result before they are read.
    window->UpdateContactActions();
    EXPECT_FALSE(window->command(S("Delete"))->isEnabled());
    EXPECT_FALSE(window->command(S("Print..."))->isEnabled());
}

TEST_F(ContactsWindowUi, CompaniesDeleteCancelDeletesNothing)
{
    auto* companies = new TFormCompanies(contacts);
    companies->show();
    ASSERT_TRUE(contacts.QueryAllCompanies->locate(S("CompanyID"), 5));
    // The two answers serve two questions in turn: delete the company, then delete its contacts
    // too. Cancel at the second stops everything, while No, tried next, deletes only the company
    // and leaves contact 1.
    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptCancel);
    companies->deleteCompany();
    EXPECT_EQ(prompts->texts().last(), S("The company Acme contains 1 contacts. Do you want to delete these contacts too?"));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Companies")), 3);
    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptNo);
    companies->deleteCompany();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Companies WHERE CompanyID = 5")), 0);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = 1")), 1);
    ASSERT_TRUE(contacts.QueryAllCompanies->locate(S("CompanyID"), 6));
    companies->showContacts();
    EXPECT_EQ(window->searchCompany()->text(), S("Acme Estates"));
    companies->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormCompanies, nullptr);
}

// Another copy adds or renames companies after the Contacts Manager opened:
// every Companies window opened afterwards lists them as they are now, and
// the contacts window has not read the company list it does not show.
TEST_F(ContactsWindowUi, CompaniesWindowListsACompanyAddedAfterTheContactsWindowOpened)
{
    EXPECT_FALSE(contacts.QueryAllCompanies->isOpen());
    EXPECT_EQ(window->GetDisplayedContactID(0), 1);
    dm.ExecSQL(S("INSERT INTO Companies (CompanyID, CompanyName) VALUES (8, 'Cedar')"));
    auto* companies = new TFormCompanies(contacts);
    companies->show();
    QList<int> listed;
    for (int r = 0; companies->GetDisplayedCompanyID(r) > 0; ++r)
        listed << companies->GetDisplayedCompanyID(r);
    EXPECT_EQ(listed, (QList<int>{5, 6, 7, 8}));
    companies->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormCompanies, nullptr);
    // Once created, the contacts window keeps the list for the next showing,
    // which reads it again.
    EXPECT_TRUE(contacts.QueryAllCompanies->isOpen());
    dm.ExecSQL(S("INSERT INTO Companies (CompanyID, CompanyName) VALUES (9, 'Dale')"));
    dm.ExecSQL(S("UPDATE Companies SET CompanyName = 'Zeta' WHERE CompanyID = 5"));
    companies = new TFormCompanies(contacts);
    companies->show();
    listed.clear();
    for (int r = 0; companies->GetDisplayedCompanyID(r) > 0; ++r)
        listed << companies->GetDisplayedCompanyID(r);
    // The list is in name order. Renaming Acme to Zeta moves company 5 from first to last, after
    // Acme Estates, Birch, Cedar and Dale, which a list that was not read again would not show.
    EXPECT_EQ(listed, (QList<int>{6, 7, 8, 9, 5}));
    companies->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The print dialog prints the selected or displayed rows of the window that is
// open, and refuses only while that window is closed.
TEST_F(ContactsWindowUi, PrintSourcesFollowTheOpenWindows)
{
    const PrintRecordSources& src = printRecordSources();
    ASSERT_TRUE(src.contactsWindowOpen && src.companiesWindowOpen && src.selectedContactID && src.selectedCompanyID);
    EXPECT_TRUE(src.contactsWindowOpen());
    ASSERT_TRUE(contacts.QueryContactGrid->locate(S("ContactID"), 2));
    EXPECT_EQ(src.selectedContactID(), 2);
    EXPECT_FALSE(src.companiesWindowOpen());
    // While the window is closed, -1 stands for no selection.
    EXPECT_EQ(src.selectedCompanyID(), -1);

    auto* companies = new TFormCompanies(contacts);
    companies->show();
    EXPECT_TRUE(src.companiesWindowOpen());
    ASSERT_TRUE(contacts.QueryAllCompanies->locate(S("CompanyID"), 6));
    EXPECT_EQ(src.selectedCompanyID(), 6);
    QList<int> displayed = src.displayedCompanyIDs();
    std::sort(displayed.begin(), displayed.end());
    EXPECT_EQ(displayed, (QList<int>{5, 6, 7}));
    // The check the Print command runs first; past it only the missing template fails.
    const auto printRefusal = [] {
        // The message is what counts: an empty result means no VornException, and the text tells a
        // closed window from a later failure.
        try {
            TFormReports().PrintTemplate(S("Missing.rtm"), ptCompanies, prDisplayed, false, false, false, 1);
        } catch (const VornException& e) {
            return e.message();
        }
        return QString();
    };
    // Only the refusal about the closed window is ruled out here; the missing template may fail
    // with some other message.
    EXPECT_FALSE(printRefusal().contains(S("must be open"))) << printRefusal().toStdString();
    companies->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(src.companiesWindowOpen());
    EXPECT_EQ(src.selectedCompanyID(), -1);
    EXPECT_EQ(printRefusal(), S("The companies window must be open to print the displayed companies."));
}

} // namespace
