/*
 * Drives the real contact and company dialogs and the picker windows without a user. The data
 * module asks the fixture's dialogs object when it needs a dialog; the callbacks set in SetUp
 * build the form, run the script a test has stored and hand back its Saved flag. A test therefore
 * sets its script first, then calls the module, and afterwards compares the database with what it
 * expects. The pickers are built directly and read through Result and currentID().
 */
#include "ContactsFixture.h"

#include "DataGrid.h"
#include "FrmCompanyDetails.h"
#include "FrmContactDetails.h"
#include "FrmSelectCompany.h"
#include "FrmSelectContact.h"
#include "FrmSelectEmailAddress.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct ContactDialogsUi : ContactsFixture {
    // The real contact dialog, driven by script, each time the module shows one.
    std::function<void(TFormContactDetails&)> contactScript;
    std::function<void(TFormCompanyDetails&)> companyScript;

    void SetUp() override
    {
        ContactsFixture::SetUp();
        // show() is used instead of exec(), so no nested event loop starts and the script runs at
        // once on the open form.
        dialogs->contactDialog = [this](TDataModuleContacts& m) {
            TFormContactDetails d(m);
            d.show();
            if (contactScript)
                contactScript(d);
            // A script whose accept() was refused leaves the form open; rejecting it here makes
            // that run end as a cancel.
            if (d.isVisible())
                d.reject();
            return d.Saved;
        };
        dialogs->companyDialog = [this](TDataModuleContacts& m) {
            TFormCompanyDetails d(m);
            d.show();
            if (companyScript)
                companyScript(d);
            if (d.isVisible())
                d.reject();
            return d.Saved;
        };
    }
    // Editors are found by object name, so renaming a widget in a form breaks these tests at run
    // time, not at compile time.
    template <class W>
    static W* child(QWidget& d, const char* name)
    {
        W* w = d.findChild<W*>(S(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void type(QWidget& d, const char* name, const QString& text)
    {
        // As typed: the editor's limit applies and textEdited is sent.
        QLineEdit* e = child<QLineEdit>(d, name);
        e->setFocus();
        // With the old text selected, insert() replaces it; otherwise Lund would be added to Berg.
        e->selectAll();
        e->insert(text);
    }
    // Reads the stored row and not the form's edit buffer, which is how tests see whether
    // something was written before OK. The column name goes into the SQL text because names cannot
    // be bound as parameters.
    QString column(int id, const char* col)
    {
        return dm.GetSQLStringValue(S("SELECT %1 FROM Contacts WHERE ContactID = :ID").arg(S(col)), {{S("ID"), id}});
    }
};

TEST_F(ContactDialogsUi, NewContactTypedNamesAreComposedAndStoredAtOk)
{
    QStringList shown;
    // The display name is composed anew at each edit: Anna after the first name, then O'Neill,
    // Anna once the last name is known. The spaces typed before Anna are already ignored there.
    contactScript = [&](TFormContactDetails& d) {
        type(d, "FirstName", S("  Anna"));
        shown << child<QComboBox>(d, "Name")->currentText();
        type(d, "LastName", S("O'Neill"));
        shown << child<QComboBox>(d, "Name")->currentText();
        child<QComboBox>(d, "Title")->setEditText(S("Dr"));
        type(d, "HomeCity", S("Łódź"));
        EXPECT_TRUE(d.windowTitle().startsWith(S("Contact Details - ")));
        d.accept();
    };
    const int id = contacts.CreateContact(ctCustomer);
    ASSERT_GT(id, 0);
    EXPECT_EQ(shown, (QStringList{S("Anna"), S("O'Neill, Anna")}));
    EXPECT_EQ(column(id, "FirstName"), S("Anna"));   // trimmed at OK
    EXPECT_EQ(column(id, "Name"), S("O'Neill, Anna"));
    EXPECT_EQ(column(id, "DearName"), S("O'Neill"));
    EXPECT_EQ(column(id, "HomeCity"), S("Łódź"));
    EXPECT_EQ(column(id, "IsCustomer"), S("1"));
}

TEST_F(ContactDialogsUi, OkWithoutDisplayNameStaysOpenAndCancelDropsTheNewContact)
{
    bool stayed = false;
    contactScript = [&](TFormContactDetails& d) {
        d.accept();
        stayed = d.isVisible();
    };
    // The refused accept() leaves the form to the fixture, which rejects it. The module then
    // reports -1 and no contact row remains.
    EXPECT_EQ(contacts.CreateContact(0), -1);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(prompts->texts().contains(S("No name specified. Specify a name for this contact.")));
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT COUNT(*) FROM Contacts")), S("0"));
}

TEST_F(ContactDialogsUi, CancelAndClosingDropEveryEdit)
{
    addContact(7, S("Anna"), S("Berg"));
    for (int how = 0; how < 2; ++how) {
        contactScript = [&](TFormContactDetails& d) {
            type(d, "LastName", S("Lund"));
            type(d, "HomePhone", S("555"));
            if (how == 0)
                d.reject();
            else
                d.close();
        };
        contacts.ShowContactDetails(7);
        EXPECT_EQ(column(7, "LastName"), S("Berg")) << how;
        EXPECT_EQ(column(7, "HomePhone"), QString()) << how;
    }
}

TEST_F(ContactDialogsUi, TextsLongerThanTheirColumnAreCutByTheEditor)
{
    addContact(7, S("Anna"), S("Berg"));
    const ColumnDef* def = nullptr;
    contactScript = [&](TFormContactDetails& d) {
        // The expected length comes from the column definition, so the test follows a changed size
        // as long as it does not exceed the 300 characters typed.
        def = contacts.QueryEditContact->fieldDef(S("HomeCity"));
        type(d, "HomeCity", QString(300, QLatin1Char('x')));
        d.accept();
    };
    contacts.ShowContactDetails(7);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(column(7, "HomeCity").size(), def->size);
}

TEST_F(ContactDialogsUi, CompanyChoiceChangesOnlyTheEditBuffer)
{
    dm.ExecSQL(S("INSERT INTO Companies (CompanyID, CompanyName) VALUES (5, 'Acme'), (6, 'Birch')"));
    addContact(7, S("Anna"), S("Berg"));
    dm.ExecSQL(S("UPDATE Contacts SET CompanyID = 5 WHERE ContactID = 7"));
    struct Case {
        ContactDialogs::Pick pick;
        int id;
        bool ok;
        const char* expected;
        const char* shown;
    };
    // The cases run in sequence on the same contact, so their order counts: a cancelled pick keeps
    // 5, a pick of 6 undone by Cancel still leaves 5, the same pick with OK stores 6, and None
    // then clears the field.
    const Case cases[] = {
        {ContactDialogs::Pick::Cancelled, -1, true, "5", "Acme"},
        {ContactDialogs::Pick::Chosen, 6, false, "5", "Birch"},
        {ContactDialogs::Pick::Chosen, 6, true, "6", "Birch"},
        {ContactDialogs::Pick::None, -1, true, "", ""},
    };
    for (const Case& c : cases) {
        dialogs->companyPick = {c.pick, c.id};
        const QString before = column(7, "CompanyID");
        QString shown;
        contactScript = [&](TFormContactDetails& d) {
            d.selectCompany();
            shown = child<QLineEdit>(d, "Company_CompanyName")->text();
            // Nothing is written before OK.
            EXPECT_EQ(column(7, "CompanyID"), before) << c.expected;
            if (c.ok)
                d.accept();
            else
                d.reject();
        };
        contacts.ShowContactDetails(7);
        EXPECT_EQ(column(7, "CompanyID"), S(c.expected));
        EXPECT_EQ(shown, S(c.shown));
    }
}

TEST_F(ContactDialogsUi, ReplacedPhotoIsTrashedOnlyAfterOk)
{
    addContact(7, S("Anna"), S("Berg"));
    makePicture(photoFolder() + S("old.png"));
    setPhoto(7, S("old.png"));
    const QString fresh = makePicture(TestEnv::makeTempDir() + S("/fresh.png"), 300, 200);
    contactScript = [&](TFormContactDetails& d) {
        // The same file is loaded again below, so a cancelled load has to leave the source in
        // place and no copy in the photo folder.
        d.loadPhoto(fresh);
        EXPECT_LE(d.photoBox()->width(), 102);
        d.reject();
    };
    contacts.ShowContactDetails(7);
    EXPECT_EQ(photoOf(7), S("old.png"));
    EXPECT_TRUE(QFileInfo::exists(photoFolder() + S("old.png")));
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + S("fresh.png")));

    contactScript = [&](TFormContactDetails& d) {
        d.loadPhoto(fresh);
        d.accept();
    };
    contacts.ShowContactDetails(7);
    EXPECT_EQ(photoOf(7), S("fresh.png"));
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + S("old.png")));
    EXPECT_TRUE(inTrash(S("old.png")));
}

TEST_F(ContactDialogsUi, ContactDeletedElsewhereReportsAndChangesNothing)
{
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can check that the
    // exception got out. The dialog counter stays at 0 because the contact is missed before a form
    // is shown.
    EXPECT_THROW(
        {
            try {
                contacts.ShowContactDetails(99);
            } catch (const VornException& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), S("Cannot show contact details. Contact does not exist."));
                throw;
            }
        },
        VornException);
    EXPECT_EQ(dialogs->contactDialogs, 0);
}

TEST_F(ContactDialogsUi, CompanyDialogNeedsANameAndCancelDiscardsTheNewCompany)
{
    bool stayed = false;
    companyScript = [&](TFormCompanyDetails& d) {
        d.accept();
        stayed = d.isVisible();
    };
    EXPECT_EQ(contacts.CreateCompany(), -1);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(prompts->texts().contains(S("Company name is empty. Specify a company name or press Cancel.")));
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT COUNT(*) FROM Companies")), S("0"));

    companyScript = [&](TFormCompanyDetails& d) {
        type(d, "CompanyName", S("\"Name\" & Co"));
        // The title follows the typed name before OK, with the quotes and the ampersand unchanged.
        EXPECT_EQ(d.windowTitle(), S("Company Details - \"Name\" & Co"));
        d.accept();
    };
    const int id = contacts.CreateCompany();
    ASSERT_GT(id, 0);
    EXPECT_EQ(dm.GetSQLStringValue(S("SELECT CompanyName FROM Companies WHERE CompanyID = :ID"), {{S("ID"), id}}),
              S("\"Name\" & Co"));
}

TEST_F(ContactDialogsUi, ContactPickerFiltersLocatesAndAnswers)
{
    addContact(1, S("Anna"), S("Berg"));
    addContact(2, S("Bo"), S("Lund"));
    addContact(3, S("Cai"), S("Lundqvist"));
    setFlags(2, S("IsSolicitor = 1"));
    setFlags(3, S("IsSolicitor = 1"));
    contacts.OpenSelectContactQuery(ctLegalRepresentative);
    {
        TFormSelectContact picker(contacts);
        picker.SetContactType(ctLegalRepresentative);
        picker.show();
        EXPECT_EQ(picker.displayCombo()->currentText(), S("Legal Reps"));
        EXPECT_EQ(contacts.QuerySelectContact->rowCount(), 2);
        QTest::keyClicks(picker.searchBox(), S("CA"));
        EXPECT_EQ(picker.currentID(), 3);
        // The search text builds up key by key, so CA is deleted before the next name is typed.
        QTest::keyClick(picker.searchBox(), Qt::Key_Backspace);
        QTest::keyClick(picker.searchBox(), Qt::Key_Backspace);
        QTest::keyClicks(picker.searchBox(), S("bo l"));
        EXPECT_EQ(picker.currentID(), 2);
        picker.displayCombo()->setCurrentIndex(0);
        // setCurrentIndex() does not send activated, which Qt keeps for a choice made by the user,
        // so the signal is sent by hand.
        emit picker.displayCombo()->activated(0);
        EXPECT_EQ(contacts.QuerySelectContact->rowCount(), 3);
        picker.choose(1);
        EXPECT_EQ(picker.Result, 1);
    }
    EXPECT_FALSE(contacts.QuerySelectContact->isOpen());
    TFormSelectContact other(contacts);
    other.show();
    other.close();
    EXPECT_EQ(other.Result, 2);
}

TEST_F(ContactDialogsUi, CompanyPickerLeavesTheSharedListAsItFoundIt)
{
    dm.ExecSQL(S("INSERT INTO Companies (CompanyID, CompanyName) VALUES (5, 'Acme'), (6, 'Birch')"));
    {
        TFormSelectCompany picker(contacts);
        picker.show();
        QTest::keyClicks(picker.searchBox(), S("bi"));
        EXPECT_EQ(picker.currentID(), 6);
        picker.choose(0);
        EXPECT_EQ(picker.Result, 0);
    }
    EXPECT_FALSE(contacts.QueryAllCompanies->isOpen());
    // The picker opens the shared list if needed and closes it again, but a list that was already
    // open has to stay open for its other users.
    contacts.QueryAllCompanies->open();
    {
        TFormSelectCompany picker(contacts);
    }
    EXPECT_TRUE(contacts.QueryAllCompanies->isOpen());
}

// Only ticked addresses are returned; being in the list is not enough.
TEST_F(ContactDialogsUi, EmailAddressDialogStartsWithNothingTicked)
{
    TFormSelectEmailAddress d({S("a@example.com"), S("b@example.com")});
    EXPECT_EQ(d.windowTitle(), S("Select email address"));
    EXPECT_EQ(d.list()->count(), 2);
    EXPECT_TRUE(d.checkedAddresses().isEmpty());
    d.list()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(d.checkedAddresses(), QStringList{S("b@example.com")});
}

} // namespace
