/*
 * Tests the contacts module on a real database and photo folder. A typical test writes rows by
 * SQL, sets a dialog script, calls the module and reads back rows, files, prompts or recorded
 * dialog values. Scripts run inside the module's call, so they can edit its open datasets and look
 * at its state before they answer true for OK or false for cancel. The photo tests hold row and
 * file together: an old picture stays until the contact is saved, and a cancelled load leaves no
 * copy. One test starts this binary again as a second process on the same data location.
 */
#include "ContactsFixture.h"

#include "FrmReports.h"
#include "PropertyImages.h"
#include "VornException.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

using ContactLookups = EnquiryFixture;
using Contacts = ContactsFixture;

TEST_F(ContactLookups, NameEmailAndAgentRow)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("O'Neill"), QStringLiteral("  ann@example.com "));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Baker"));
    // Only the Agents row is added and no flag is set, so the results below show that
    // IsContactInAgents goes by that table.
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (2)"));
    EXPECT_EQ(contacts.GetContactName(1), QStringLiteral("Ann O'Neill"));
    EXPECT_EQ(contacts.GetContactEmail(1), QStringLiteral("ann@example.com"));
    EXPECT_EQ(contacts.GetContactEmail(2), QString());
    // An unknown ID gives an empty name here and false from IsContactInAgents, not an exception.
    EXPECT_EQ(contacts.GetContactName(99), QString());
    EXPECT_FALSE(contacts.IsContactInAgents(1));
    EXPECT_TRUE(contacts.IsContactInAgents(2));
    EXPECT_FALSE(contacts.IsContactInAgents(99));
}

// ---- Identifiers ----

TEST_F(Contacts, NewContactIDStartsAtOneAndNeverGivesADeletedIDAgain)
{
    // A new ID is one more than the larger of the stored counter and the highest ContactID, and it
    // is stored as the new counter. With contact 7 in the table and the counter at 1, the next is
    // 8.
    EXPECT_EQ(contacts.NewContactID(), 1);
    // count returns the first value of the query, so it also reads a single stored number.
    EXPECT_EQ(count(QStringLiteral("SELECT LastKey FROM ContactKey")), 1);
    addContact(1, QStringLiteral("A"), QStringLiteral("One"));
    addContact(7, QStringLiteral("B"), QStringLiteral("Seven"));
    EXPECT_EQ(contacts.NewContactID(), 8);
    // The newest contact is deleted while a property still names it.
    dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, VendorID) VALUES (1, 7)"));
    contacts.DeleteContact(7);
    // The counter stands at 8, so the next ID is 9. Going by the table alone would lead back to 7
    // in time, and the property's VendorID would then name a different person.
    EXPECT_EQ(contacts.NewContactID(), 9);
    EXPECT_EQ(count(QStringLiteral("SELECT LastKey FROM ContactKey")), 9);
    // A counter behind the table (an old database) is raised to it.
    dm.ExecSQL(QStringLiteral("UPDATE ContactKey SET LastKey = 0"));
    addContact(20, QStringLiteral("C"), QStringLiteral("Twenty"));
    EXPECT_EQ(contacts.NewContactID(), 21);
    // A missing counter row is made.
    dm.ExecSQL(QStringLiteral("DELETE FROM ContactKey"));
    // 21 was given above but no row was added for it. With the counter gone only the table's
    // highest ID, 20, is left to count from, so 21 comes again.
    EXPECT_EQ(contacts.NewContactID(), 21);
}

TEST_F(Contacts, NewCompanyIDCountsOnFromTheCounterAndTheTable)
{
    // No company row is added between these two calls, so the second ID comes from the counter
    // alone. After that the row with ID 10 is ahead of the counter at 2, which gives 11.
    EXPECT_EQ(contacts.NewCompanyID(), 1);
    EXPECT_EQ(contacts.NewCompanyID(), 2);
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (10, 'Acme')"));
    EXPECT_EQ(contacts.NewCompanyID(), 11);
    EXPECT_EQ(count(QStringLiteral("SELECT LastKey FROM CompanyKey")), 11);
}

// ---- Creating, showing, picking ----

TEST_F(Contacts, CreateContactWritesTheTypeFlagsAsZeroOrOne)
{
    // Types 4, 5 and 0 create a contact with no flag set, unlike AddContactType, which sets a flag
    // for codes 4 and 5 too.
    const struct {
        int type;
        const char* setFlag;
    } cases[] = {{1, "IsVendor"}, {2, "IsCustomer"}, {3, "IsSolicitor"}, {6, "IsAgent"}, {4, nullptr}, {5, nullptr}, {0, nullptr}};
    for (const auto& c : cases) {
        const int id = contacts.CreateContact(c.type);
        ASSERT_GT(id, 0);
        const SqlRows r = db().select(QStringLiteral("SELECT IsVendor, IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent "
                                                     "FROM Contacts WHERE ContactID = :ID"),
                                      {{QStringLiteral("ID"), id}});
        ASSERT_EQ(r.size(), 1);
        for (int i = 0; i < r.columns.size(); ++i) {
            // A NULL flag would also read as 0 through toInt, so NULL is ruled out first.
            ASSERT_FALSE(r.rows[0][i].isNull()) << c.type << " " << r.columns[i].toStdString();
            EXPECT_EQ(r.rows[0][i].toInt(), c.setFlag && r.columns[i] == QLatin1String(c.setFlag) ? 1 : 0)
                << c.type << " " << r.columns[i].toStdString();
        }
    }
}

TEST_F(Contacts, CreateContactKeepsTheRowOnOkAndHoldsNoLockWhileTheDialogWaits)
{
    // Starts as true, so the check below also fails if the script never runs.
    bool inTransaction = true;
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        // Read while the dialog is up. A transaction held here would last as long as the user
        // leaves the dialog open and could keep other running copies from writing.
        inTransaction = db().inTransaction();
        // Another running copy can write meanwhile.
        auto other = loc.connect();
        other->exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (500, 'Elsewhere')"));
        m.QueryEditContact->edit();
        m.QueryEditContact->setValue(QStringLiteral("LastName"), QStringLiteral("Ørsted"));
        return true;   // the edit is still pending: OK posts it
    };
    const int id = contacts.CreateContact(ctCustomer);
    EXPECT_FALSE(inTransaction);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT LastName FROM Contacts WHERE ContactID = 1")), QStringLiteral("Ørsted"));
    // The edit dataset is open only while the details are shown; CreateContact closes it after
    // posting.
    EXPECT_FALSE(contacts.QueryEditContact->isOpen());
    EXPECT_TRUE(contacts.ContactsModified);
}

TEST_F(Contacts, CancellingANewContactDeletesItWithTheCompanyMadeInItsDialog)
{
    // A company from before the dialog. It must survive the cancel, so the clean-up may remove
    // only what was made while the dialog was open.
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (3, 'Kept Ltd')"));
    dialogs->companyDialog = [](TDataModuleContacts& m) {
        m.QueryEditCompany->edit();
        m.QueryEditCompany->setValue(QStringLiteral("CompanyName"), QStringLiteral("Made Inside"));
        m.QueryEditCompany->post();
        return true;
    };
    int company = 0;
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        // A nested call: the company dialog runs and is confirmed inside the contact dialog. Its
        // row is already posted when the contact is cancelled, so dropping the pending contact
        // edit would not remove it.
        company = m.CreateCompany();
        m.QueryEditContact->edit();
        m.QueryEditContact->setValue(QStringLiteral("CompanyID"), company);
        return false;
    };
    EXPECT_EQ(contacts.CreateContact(ctOwner), -1);
    // Company 3 is in the table, so the nested call gets 4.
    EXPECT_EQ(company, 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 0);
    EXPECT_EQ(ids(QStringLiteral("SELECT CompanyID FROM Companies")), QList<int>{3});
    // The taken ID is skipped, never given twice.
    dialogs->contactDialog = [](TDataModuleContacts&) { return true; };
    // The cancelled contact had ID 1.
    EXPECT_EQ(contacts.CreateContact(ctOwner), 2);
    // A company made on its own stays when its dialog is confirmed.
    EXPECT_EQ(contacts.CreateCompany(), 5);
    dialogs->companyDialog = [](TDataModuleContacts&) { return false; };
    // The row made for this call is removed on cancel, which leaves 3 and 5.
    EXPECT_EQ(contacts.CreateCompany(), -1);
    EXPECT_EQ(ids(QStringLiteral("SELECT CompanyID FROM Companies ORDER BY CompanyID")), (QList<int>{3, 5}));
}

TEST_F(Contacts, ShowDetailsPostsOnOkDropsOnCancelAndReportsAMissingRow)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (2, 'Acme')"));
    setFlags(1, QStringLiteral("CompanyID = 2"));
    QString companyShown;
    // Builds a dialog script. The returned lambda outlives this call, so to and ok are captured by
    // value; companyShown belongs to the test and is captured by reference.
    auto rename = [&](const QString& to, bool ok) {
        return [&, to, ok](TDataModuleContacts& m) {
            // The company dataset may be closed, so this is checked before a field is read.
            companyShown = m.QueryCompany->isOpen() ? m.QueryCompany->asString(QStringLiteral("CompanyName")) : QString();
            m.QueryEditContact->edit();
            m.QueryEditContact->setValue(QStringLiteral("FirstName"), to);
            return ok;
        };
    };
    // The script leaves its edit pending. Cancel has to drop it, so the row still says Ann; with
    // OK the same edit is posted.
    dialogs->contactDialog = rename(QStringLiteral("Anne"), false);
    contacts.ShowContactDetails(1);
    EXPECT_EQ(companyShown, QStringLiteral("Acme"));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT FirstName FROM Contacts WHERE ContactID = 1")), QStringLiteral("Ann"));
    dialogs->contactDialog = rename(QStringLiteral("Anne"), true);
    contacts.ShowContactDetails(1);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT FirstName FROM Contacts WHERE ContactID = 1")), QStringLiteral("Anne"));
    EXPECT_FALSE(contacts.QueryEditContact->isOpen());

    try {
        contacts.ShowContactDetails(99);
        // FAIL returns from the test instead of throwing, so the catch below does not swallow it.
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot show contact details. Contact does not exist."));
    }
    try {
        contacts.ShowCompanyDetails(99);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot show company details. Company does not exist."));
    }
    // Only the two calls for contact 1 opened the dialog. The missing contact was reported before
    // any dialog came up.
    EXPECT_EQ(dialogs->contactDialogs, 2);
}

TEST_F(Contacts, PickersReturnTheChoiceMinusOneForNoneAndTheOldIDOnCancel)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Agent"));
    setFlags(2, QStringLiteral("IsAgent = 1"));
    // Three outcomes for a caller whose current ID is 5: a choice gives the chosen ID, None clears
    // the field with -1, and Cancelled gives back 5, whatever is in chosen.
    const struct {
        ContactDialogs::Pick pick;
        int chosen;
        int expected;
    } cases[] = {{ContactDialogs::Pick::Chosen, 2, 2}, {ContactDialogs::Pick::None, 0, -1}, {ContactDialogs::Pick::Cancelled, 0, 5}};
    for (const auto& c : cases) {
        dialogs->contactPick = {c.pick, c.chosen};
        dialogs->companyPick = {c.pick, c.chosen};
        EXPECT_EQ(contacts.SelectContact(5, ctAgent), c.expected);
        EXPECT_EQ(contacts.SelectCompany(5), c.expected);
    }
    // The agent picker lists agents only, positioned on the current one.
    dialogs->contactPick = {ContactDialogs::Pick::Cancelled, 0};
    contacts.SelectContact(2, ctAgent);
    EXPECT_EQ(dialogs->pickType, int(ctAgent));
    EXPECT_EQ(contacts.QuerySelectContact->rowCount(), 1);
    EXPECT_EQ(contacts.QuerySelectContact->asInt(QStringLiteral("ContactID")), 2);
    EXPECT_EQ(contacts.QuerySelectContact->asString(QStringLiteral("Type")), QStringLiteral("A"));
    // Contact 1 has no type flag at all and is still listed, so this type gives both rows.
    contacts.OpenSelectContactQuery(ctSupplier);   // no condition for suppliers
    EXPECT_EQ(contacts.QuerySelectContact->rowCount(), 2);
}

// ---- Deleting ----

TEST_F(Contacts, DeleteContactTakesItsAgentRowEnquiriesAndPhotoButLeavesProperties)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Other"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (1)"));
    addProperty({10});
    // Contact 1 becomes the vendor of the property, a link that must outlast the contact.
    dm.ExecSQL(QStringLiteral("UPDATE Properties SET VendorID = 1"));
    // Enquiries 1 and 2 belong to contact 1 and enquiry 3 to contact 2. Each gets a hotlist entry,
    // so the test shows that dependent rows go with the right enquiries and the rest stay.
    addEnquiry(1, 1);
    addEnquiry(2, 1);
    addEnquiry(3, 2);
    hotlist(1, 10);
    hotlist(2, 10);
    hotlist(3, 10);
    makePicture(photoFolder() + QStringLiteral("deleted-ann.png"));
    setPhoto(1, QStringLiteral("deleted-ann.png"));
    contacts.DeleteContact(1);
    EXPECT_EQ(ids(QStringLiteral("SELECT ContactID FROM Contacts")), QList<int>{2});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Agents")), 0);
    EXPECT_EQ(ids(QStringLiteral("SELECT EnquiryID FROM Enquiries")), QList<int>{3});
    EXPECT_EQ(ids(QStringLiteral("SELECT DISTINCT EnquiryID FROM EnquiryProperties")), QList<int>{3});
    // The value read is the vendor ID, not a number of rows: the property still names contact 1
    // after the deletion.
    EXPECT_EQ(count(QStringLiteral("SELECT VendorID FROM Properties")), 1);
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + QStringLiteral("deleted-ann.png")));
    // The picture is moved to the trash rather than erased, so a user can get it back.
    EXPECT_TRUE(inTrash(QStringLiteral("deleted-ann.png")));
}

TEST_F(Contacts, DeletingAnEnquiryWithItsCustomerGoesThroughDeleteContact)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addEnquiry(1, 1);
    makePicture(photoFolder() + QStringLiteral("enquiry-ann.png"));
    setPhoto(1, QStringLiteral("enquiry-ann.png"));
    // Queued beforehand, because the prompt comes up and is answered inside DeleteEnquiry.
    prompts->queueAnswer(PromptYes);
    enq.DeleteEnquiry(1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), 0);
    // Deleting the row by plain SQL would leave the picture in its folder. Finding it in the trash
    // shows that the enquiry module takes the full route for a contact.
    EXPECT_TRUE(inTrash(QStringLiteral("enquiry-ann.png")));
}

TEST_F(Contacts, DeleteCompanyWithItsContactsLeavesNoOrphans)
{
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (1, 'Acme'), (2, 'Other')"));
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Ray"));
    addContact(3, QStringLiteral("Cy"), QStringLiteral("Elsewhere"));
    setFlags(1, QStringLiteral("CompanyID = 1"));
    setFlags(2, QStringLiteral("CompanyID = 1"));
    setFlags(3, QStringLiteral("CompanyID = 2"));
    EXPECT_EQ(contacts.CountCompanyContacts(1), 2);
    // Contacts 1 and 3 are agents of different companies. Only the Agents row of contact 1 may go
    // with company 1.
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (1), (3)"));
    addEnquiry(1, 2);
    hotlist(1, 5);
    dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 1)"));
    // With true, contacts 1 and 2 go first through all that hangs on them: the agent row of 1, and
    // enquiry 1 of contact 2 with its property and market rows.
    contacts.DeleteCompany(1, true);
    EXPECT_EQ(ids(QStringLiteral("SELECT ContactID FROM Contacts")), QList<int>{3});
    EXPECT_EQ(ids(QStringLiteral("SELECT ContactID FROM Agents")), QList<int>{3});
    for (const char* t : {"Enquiries", "EnquiryProperties", "EnquiryMarkets"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), 0) << t;
    // Without its contacts: they keep the old company ID.
    contacts.DeleteCompany(2, false);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Companies")), 0);
    // The value read is contact 3's CompanyID, still 2 although that company is gone.
    EXPECT_EQ(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE ContactID = 3")), 2);
}

// ---- Contact types ----

TEST_F(Contacts, AddContactTypeSetsOneFlagAndOneAgentRow)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    // In code order: code 1 is columns[0], code 6 is columns[5].
    const char* columns[] = {"IsVendor", "IsCustomer", "IsSolicitor", "IsSupplier", "IsDeveloper", "IsAgent"};
    for (int code = 1; code <= 6; ++code) {
        contacts.AddContactType(1, code, false);
        EXPECT_EQ(count(QStringLiteral("SELECT %1 FROM Contacts WHERE ContactID = 1").arg(QLatin1String(columns[code - 1]))), 1)
            << code;
    }
    // Code 6 set the agent flag above, but with false as the last argument no Agents row is added.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Agents")), 0);
    contacts.AddContactType(1, ctAgent, true);
    // The repeat finds the row there and adds no second one.
    contacts.AddContactType(1, ctAgent, true);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Agents WHERE ContactID = 1")), 1);
    try {
        contacts.AddContactType(1, 7, true);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to add contact type to contact. Unknown contact type."));
    }
    // Inside a caller's transaction it joins and goes with a rollback.
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Ray"));
    {
        // Nothing commits t, so the end of the block rolls it back. AddContactType must not commit
        // on its own, or the flag and the agent row would stay.
        Transaction t(db());
        contacts.AddContactType(2, ctAgent, true);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Agents WHERE ContactID = 2")), 0);
    // The flag may be NULL in a row that never had it set, and COALESCE lets both forms of unset
    // compare as 0.
    EXPECT_EQ(count(QStringLiteral("SELECT COALESCE(IsAgent, 0) FROM Contacts WHERE ContactID = 2")), 0);
}

// ---- Grid, search and type letters ----

TEST_F(Contacts, TypeLettersFollowTheirFixedOrder)
{
    // The arguments are vendor, customer, solicitor, supplier, developer and agent, but the
    // letters come out as O, C, LR, A, D, SP. So the fourth and fifth arguments set alone give "D,
    // SP", with the developer first.
    EXPECT_EQ(TDataModuleContacts::ContactTypeLetters(true, true, false, false, false, false), QStringLiteral("O, C"));
    EXPECT_EQ(TDataModuleContacts::ContactTypeLetters(true, true, true, true, true, true), QStringLiteral("O, C, LR, A, D, SP"));
    EXPECT_EQ(TDataModuleContacts::ContactTypeLetters(false, false, false, true, true, false), QStringLiteral("D, SP"));
    EXPECT_EQ(TDataModuleContacts::ContactTypeLetters(false, false, false, false, false, false), QString());
}

TEST_F(Contacts, DisplayModesListTheirRowsOrderedByLastNameInAnyAlphabet)
{
    // 1 owner, 2 customer, 3 legal, 4 supplier, 5 developer, 6 agent, 7 untyped with NULL flags, 8 untyped with zeros.
    const char* last[] = {"zoë", "Ørsted", "adams", "Baker", "ölund", "Émile", "Öberg", "cole"};
    for (int i = 0; i < 8; ++i)
        addContact(i + 1, QStringLiteral("F"), QString::fromUtf8(last[i]));
    const char* flags[] = {"IsVendor", "IsCustomer", "IsSolicitor", "IsSupplier", "IsDeveloper", "IsAgent"};
    // Contacts 1 to 6 each get one flag, so a mode that filters by type lists just one row.
    for (int i = 0; i < 6; ++i)
        setFlags(i + 1, QStringLiteral("%1 = 1").arg(QLatin1String(flags[i])));
    setFlags(8, QStringLiteral("IsVendor = 0, IsCustomer = 0, IsSolicitor = 0, IsSupplier = 0, IsDeveloper = 0, IsAgent = 0"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName, CompanyPhone) VALUES (1, 'Acme', '555')"));
    setFlags(3, QStringLiteral("CompanyID = 1"));

    // Modes 0 and 9 list all eight contacts, and mode 8 lists those without a type, whether their
    // flags are NULL or zero. Mode 1 is left out here; the search test uses it.
    const struct {
        quint8 mode;
        QList<int> expected;
    } cases[] = {
        {0, {3, 4, 8, 6, 7, 5, 1, 2}},   // the order is checked below
        {2, {2}}, {3, {1}}, {4, {5}}, {5, {3}}, {6, {4}}, {7, {6}}, {8, {8, 7}}, {9, {3, 4, 8, 6, 7, 5, 1, 2}},
    };
    for (const auto& c : cases) {
        ContactsDisplayMode = c.mode;
        contacts.RefreshContactGrid();
        QList<int> expected = c.expected;
        // The table writes cole, Émile and later zoë, but in byte order zoë comes before Émile. So
        // for these modes the grid's order is checked against its own lowered names, and the table
        // only says which rows belong.
        if (c.mode == 0 || c.mode == 9 || c.mode == 8) {
            // The exact order of accented letters is the engine's LOWER order; check it is case-blind and stable.
            QList<int> got = gridIDs();
            QStringList keys;
            for (int id : got)
                keys << dm.GetSQLStringValue(QStringLiteral("SELECT LOWER(LastName) FROM Contacts WHERE ContactID = :ID"),
                                             {{QStringLiteral("ID"), id}});
            QStringList sorted = keys;
            // Compared as UTF-8 bytes: names that start with a plain letter come first, the
            // accented ones after them.
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
            EXPECT_EQ(keys, sorted) << int(c.mode);
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(got, expected) << int(c.mode);
        } else {
            EXPECT_EQ(gridIDs(), expected) << int(c.mode);
        }
    }
    ContactsDisplayMode = 0;
    contacts.RefreshContactGrid();
    // locate moves the dataset to contact 3, and the reads below take their values from that row.
    ASSERT_TRUE(contacts.QueryContactGrid->locate(QStringLiteral("ContactID"), 3));
    EXPECT_EQ(contacts.QueryContactGrid->asString(QStringLiteral("Company")), QStringLiteral("Acme"));
    EXPECT_EQ(contacts.QueryContactGrid->asString(QStringLiteral("CompanyPhone")), QStringLiteral("555"));
    EXPECT_EQ(contacts.QueryContactGrid->asString(QStringLiteral("Type")), QStringLiteral("LR"));
    // Columns of the contact itself can be edited in the grid. The company name comes from another
    // table, so an edit there would have no place in the contact's row.
    EXPECT_TRUE(contacts.QueryContactGrid->isFieldEditable(QStringLiteral("LastName")));
    EXPECT_FALSE(contacts.QueryContactGrid->isFieldEditable(QStringLiteral("Company")));
}

TEST_F(Contacts, DebugModeReportsTheGridTimingAndModifiedRefreshes)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    QStringList status;
    QObject::connect(&contacts, &TDataModuleContacts::contactStatusText, [&](const QString& s) { status << s; });
    contacts.RefreshContactGrid();
    // With debug mode off a refresh sends no status text.
    EXPECT_TRUE(status.isEmpty());
    DebugMode = true;
    contacts.RefreshContactGrid();
    // Set back before the checks, so a failed ASSERT below cannot leave debug mode on for later
    // tests.
    DebugMode = false;
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status[0].startsWith(QStringLiteral("Debug: Live (")) && status[0].endsWith(QStringLiteral(" ms)")))
        << status[0].toStdString();

    // Added by direct SQL, past the module, so the modified flag stays unset and the grid keeps
    // its old rows.
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Ray"));
    contacts.RefreshContactGridIfModified(true);   // nothing posted: nothing read
    EXPECT_EQ(gridIDs(), QList<int>{1});
    contacts.SetContactsModified();
    contacts.RefreshContactGridIfModified(true);
    EXPECT_EQ(gridIDs(), (QList<int>{1, 2}));
    // The refresh clears the flag, so the next call has nothing to read until something changes
    // again.
    EXPECT_FALSE(contacts.ContactsModified);
}

TEST_F(Contacts, SearchWhereBindsEveryTypedText)
{
    // The fields are type, last name, first name and company. The type numbers are those of the
    // search, not of CreateContact: here 4 is the agent and 6 the supplier. Typed text appears
    // only in the parameters, in upper case with % added. The company text is trimmed, while "zoë
    // " keeps its blank and becomes "ZOË %". The SQL is compared as a whole, so its spacing
    // counts.
    const struct {
        ContactSearchFields fields;
        QString sql;
        SqlParams params;
    } cases[] = {
        {{}, QString(), {}},
        {{1, {}, {}, {}}, QStringLiteral(" WHERE Contacts.IsVendor = TRUE "), {}},
        {{4, {}, {}, {}}, QStringLiteral(" WHERE Contacts.IsAgent = TRUE "), {}},
        {{6, {}, {}, {}}, QStringLiteral(" WHERE Contacts.IsSupplier = TRUE "), {}},
        {{0, QStringLiteral("o'ne\"ll"), {}, {}},
         QStringLiteral(" WHERE  UPPER(Contacts.LastName) LIKE :SearchLastName"),
         {{QStringLiteral("SearchLastName"), QStringLiteral("O'NE\"LL%")}}},
        {{2, QStringLiteral("zoë "), QStringLiteral("a%b"), QStringLiteral("  acme ")},
         QStringLiteral(" WHERE Contacts.IsCustomer = TRUE  AND  UPPER(Contacts.LastName) LIKE :SearchLastName AND  "
                        "UPPER(Contacts.FirstName) LIKE :SearchFirstName AND Contacts.CompanyID IN  (SELECT CompanyID FROM "
                        "Companies WHERE UPPER(Companies.CompanyName) LIKE :SearchCompany)"),
         {{QStringLiteral("SearchLastName"), QStringLiteral("ZOË %")},
          {QStringLiteral("SearchFirstName"), QStringLiteral("A%B%")},
          {QStringLiteral("SearchCompany"), QStringLiteral("ACME%")}}},
    };
    for (const auto& c : cases) {
        QString sql;
        SqlParams params;
        TDataModuleContacts::BuildContactSearchWhere(c.fields, sql, params);
        EXPECT_EQ(sql, c.sql);
        EXPECT_EQ(params, c.params);
    }
    QString sql;
    SqlParams params;
    // Type 7 looks for contacts without any type. COALESCE is needed because NULL = FALSE is not
    // true in SQL, and a row whose flags were never set would be missed.
    TDataModuleContacts::BuildContactSearchWhere({7, {}, {}, {}}, sql, params);
    EXPECT_TRUE(sql.contains(QStringLiteral("COALESCE(Contacts.IsVendor, FALSE) = FALSE"))) << sql.toStdString();
}

TEST_F(Contacts, SearchFindsQuotesAndAccentsExactlyAndNeverRunsTypedSQL)
{
    addContact(1, QStringLiteral("Seán"), QStringLiteral("O'Neill"));
    addContact(2, QStringLiteral("John \"Jack\""), QStringLiteral("Smith"));
    addContact(3, QStringLiteral("Zoë"), QStringLiteral("Ørsted"));
    addContact(4, QStringLiteral("Location"), QStringLiteral("LastName"));
    addContact(5, QStringLiteral("Ann\r\nMarie"), QStringLiteral("Break"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (1, 'Smith & \"Sons\"')"));
    setFlags(2, QStringLiteral("CompanyID = 1, IsCustomer = 1"));
    // In this mode the grid follows SearchFields.
    ContactsDisplayMode = 1;
    // Both sides are put in upper case, so ørs finds Ørsted. The text %e becomes %E%, an E
    // anywhere in the last name, which fits O'Neill, Ørsted, LastName and Break but not Smith.
    // Quotes and SQL words are only characters to match, so those searches find nothing.
    const struct {
        ContactSearchFields fields;
        QList<int> expected;
    } cases[] = {
        {{0, QStringLiteral("o'n"), {}, {}}, {1}},
        {{0, {}, QStringLiteral("john \"ja"), {}}, {2}},
        {{0, QStringLiteral("ørs"), QStringLiteral("zoë"), {}}, {3}},
        {{0, {}, {}, QStringLiteral(" smith & \"sons\" ")}, {2}},
        {{0, QStringLiteral("LastName"), {}, {}}, {4}},   // a text named like a column is a text
        {{0, QStringLiteral("' OR 1=1 --"), {}, {}}, {}},
        {{0, QStringLiteral("\" OR \"\"=\""), {}, {}}, {}},
        {{0, QStringLiteral("%e"), {}, {}}, {1, 3, 4, 5}},  // a typed wildcard stays one
        {{2, QStringLiteral("S"), {}, {}}, {2}},
        {{7, {}, {}, {}}, {1, 3, 4, 5}},                    // NULL flags count as no type
        {{0, {}, QStringLiteral("ann\r\nmarie"), {}}, {5}},
    };
    for (const auto& c : cases) {
        contacts.SearchFields = c.fields;
        contacts.RefreshContactGrid();
        QList<int> got = gridIDs();
        // The grid is ordered by last name, while the table lists ascending IDs.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.fields.lastName.toStdString() << "/" << c.fields.firstName.toStdString();
    }
    // All five rows are still there after the searches that hold SQL.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 5);
}

TEST_F(Contacts, DisplayedIDsComeFromTheWindowAndStayWhenItIsGone)
{
    // The list starts with values so that "left alone" can be told from "emptied". With no window
    // hooks set, both calls must keep 7 and 8.
    TDynamicIntegerArray list{7, 8};
    contacts.GetDisplayedContactIDs(list);
    contacts.GetDisplayedCompanyIDs(list);
    EXPECT_EQ(list, (TDynamicIntegerArray{7, 8}));
    bool exists = false;
    // Captured by reference, so the test can make the window appear later. The ID hook is set
    // already, but it is not used while the window does not exist.
    contacts.windows.contactsWindowExists = [&] { return exists; };
    contacts.windows.displayedContactIDs = [] { return TDynamicIntegerArray{3, 1}; };
    contacts.GetDisplayedContactIDs(list);
    EXPECT_EQ(list, (TDynamicIntegerArray{7, 8}));
    exists = true;
    contacts.GetDisplayedContactIDs(list);
    EXPECT_EQ(list, (TDynamicIntegerArray{3, 1}));
    // The print sources give the same IDs in the same order as the window.
    EXPECT_EQ(printRecordSources().displayedContactIDs(), (QList<int>{3, 1}));
}

TEST_F(Contacts, CompaniesCloseOnlyWhenNoWindowNeedsThem)
{
    contacts.QueryAllCompanies->open();
    bool everCreated = true;
    // The hook answers whether a contacts window was ever created, not whether one is open now.
    // While it says yes, the company list stays open.
    contacts.windows.contactsWindowEverCreated = [&] { return everCreated; };
    contacts.CloseCompaniesIfUnused();
    EXPECT_TRUE(contacts.QueryAllCompanies->isOpen());
    everCreated = false;
    contacts.CloseCompaniesIfUnused();
    EXPECT_FALSE(contacts.QueryAllCompanies->isOpen());
}

// ---- Look-ups ----

TEST_F(Contacts, TextFieldNamesAreTheStringAndMemoColumnsInOrder)
{
    // The stale entry must be gone afterwards: the method replaces the list and does not add to
    // it.
    QStringList names{QStringLiteral("stale")};
    contacts.GetContactTextFieldNames(names);
    EXPECT_EQ(names.first(), QStringLiteral("Title"));
    EXPECT_EQ(names.last(), QStringLiteral("ContactNotes"));
    for (const char* in : {"FirstName", "Name", "DearName", "HomeStreet", "BusinessEmail", "ContactPhotoFileName"})
        EXPECT_TRUE(names.contains(QLatin1String(in))) << in;
    // Number and flag columns are no text fields and stay out.
    for (const char* out : {"ContactID", "CompanyID", "IsVendor", "IsAgent", "stale"})
        EXPECT_FALSE(names.contains(QLatin1String(out))) << out;
    EXPECT_LT(names.indexOf(QStringLiteral("FirstName")), names.indexOf(QStringLiteral("LastName")));
}

TEST_F(Contacts, EmailAddressesAreTheUsableOnesChosenWhenTwo)
{
    // Text that is not an address counts as none, so contact 1 gets the warning and an empty list.
    addContact(1, QStringLiteral("A"), QStringLiteral("None"), QStringLiteral("no address"));
    addContact(2, QStringLiteral("B"), QStringLiteral("One"), QStringLiteral("b@home.example"));
    addContact(3, QStringLiteral("C"), QStringLiteral("Two"), QStringLiteral("c@home.example"));
    dm.ExecSQL(QStringLiteral("UPDATE Contacts SET BusinessEmail = 'c@work.example' WHERE ContactID = 3"));
    QStringList list{QStringLiteral("stale")};
    contacts.GetContactEmailAddresses(1, list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Unabled to email contact. No email addresses found.")});
    EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Warning);
    contacts.GetContactEmailAddresses(2, list);
    EXPECT_EQ(list, QStringList{QStringLiteral("b@home.example")});
    // A single address is taken without asking.
    EXPECT_EQ(dialogs->emailDialogs, 0);
    // The dialog gives its choice by changing the list it was offered, here by keeping only the
    // last address.
    dialogs->emailChoice = [](QStringList& l) {
        l = QStringList{l.last()};
        return true;
    };
    contacts.GetContactEmailAddresses(3, list);
    EXPECT_EQ(dialogs->emailOffered, (QStringList{QStringLiteral("c@home.example"), QStringLiteral("c@work.example")}));
    EXPECT_EQ(list, QStringList{QStringLiteral("c@work.example")});
    // Cancelling empties the list, so a caller sees the same result as for a contact without an
    // address.
    dialogs->emailChoice = [](QStringList&) { return false; };
    contacts.GetContactEmailAddresses(3, list);
    EXPECT_TRUE(list.isEmpty());

    QList<QStringList> sent;
    // Mail can be sent only once a send function is set.
    EXPECT_FALSE(contacts.canEmailContact());
    contacts.sendMapiMail = [&](const QStringList& to) { sent << to; };
    EXPECT_TRUE(contacts.canEmailContact());
    contacts.EmailContact(2);
    contacts.EmailContact(1);   // no address: nothing sent
    EXPECT_EQ(sent, QList<QStringList>{QStringList{QStringLiteral("b@home.example")}});
}

// ---- Photos ----

TEST_F(Contacts, APhotoReplacedOrClearedIsTrashedOnlyWhenTheContactIsSaved)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    makePicture(photoFolder() + QStringLiteral("old-photo.png"));
    setPhoto(1, QStringLiteral("old-photo.png"));
    // Made outside the photo folder, so each load has to copy it in.
    const QString source = makePicture(TestEnv::makeTempDir() + QStringLiteral("/new-photo.png"));

    // Cancel: the row keeps the old photo, the copied file goes.
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        // The file is copied in at once, while the new name waits in the pending edit. Until the
        // save both pictures are in the folder, so either answer can still be carried out.
        m.LoadContactPhoto(source);
        EXPECT_EQ(m.QueryEditContact->asString(QStringLiteral("ContactPhotoFileName")), QStringLiteral("new-photo.png"));
        EXPECT_TRUE(QFileInfo::exists(photoFolder() + QStringLiteral("old-photo.png")));
        return false;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(photoOf(1), QStringLiteral("old-photo.png"));
    EXPECT_TRUE(QFileInfo::exists(photoFolder() + QStringLiteral("old-photo.png")));
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + QStringLiteral("new-photo.png")));

    // Clear and cancel: nothing lost.
    dialogs->contactDialog = [](TDataModuleContacts& m) {
        // Clearing changes only the pending edit; the file stays until the contact is saved.
        m.ClearContactPhoto();
        return false;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(photoOf(1), QStringLiteral("old-photo.png"));
    EXPECT_TRUE(QFileInfo::exists(photoFolder() + QStringLiteral("old-photo.png")));

    // OK: the new photo stays, the old one goes to the trash.
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        m.LoadContactPhoto(source);
        return true;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(photoOf(1), QStringLiteral("new-photo.png"));
    EXPECT_TRUE(QFileInfo::exists(photoFolder() + QStringLiteral("new-photo.png")));
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + QStringLiteral("old-photo.png")));
    EXPECT_TRUE(inTrash(QStringLiteral("old-photo.png")));

    // The same name again gets a free name; the stored file is untouched until OK.
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        // The contact already uses new-photo.png and the source has the same name, so the copy
        // becomes new-photo[2].png. Writing over the first file would lose the stored picture even
        // on cancel.
        m.LoadContactPhoto(source);
        EXPECT_EQ(m.QueryEditContact->asString(QStringLiteral("ContactPhotoFileName")), QStringLiteral("new-photo[2].png"));
        return false;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(photoOf(1), QStringLiteral("new-photo.png"));
    // Only the extra copy is removed on cancel.
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + QStringLiteral("new-photo[2].png")));

    // Clear and OK.
    dialogs->contactDialog = [](TDataModuleContacts& m) {
        m.ClearContactPhoto();
        return true;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(photoOf(1), QString());
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + QStringLiteral("new-photo.png")));
}

namespace {

// The other copy of Contacts.APhotoAnotherCopyLoadsMeanwhileUnderTheSameNameKeepsItsOwnFile:
// this test binary again, loading a photo into contact 2 of the parent's data
// location and saving it.
const char* const OtherCopyLocation = "VORN_TEST_OTHER_COPY_LOCATION";
// The second process shares no memory with this one, so both paths reach it through environment
// variables.
const char* const OtherCopyPhoto = "VORN_TEST_OTHER_COPY_PHOTO";

} // namespace

TEST(ContactsOtherCopy, LoadsAPhotoAndSaves)
{
    // In an ordinary run the variable is not set and the test is skipped. It does its work only
    // when the test further down starts it.
    const QString location = qEnvironmentVariable(OtherCopyLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the other copy of Contacts.APhotoAnotherCopyLoadsMeanwhileUnderTheSameNameKeepsItsOwnFile";
    // No one could answer a resize question in this process, so resizing is off.
    DBImageResize = 0;
    TDataMod dm;
    dm.DataModuleCreate(location);
    ASSERT_TRUE(dm.Connected());
    // Declared after dm, so it is destroyed first, while the data module it is attached to still
    // exists.
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    // A plain TEST has no fixture to install the dialogs, so this is done by hand and undone after
    // the call.
    auto scripted = std::make_unique<ScriptedContactDialogs>();
    scripted->contactDialog = [](TDataModuleContacts& m) {
        m.LoadContactPhoto(qEnvironmentVariable(OtherCopyPhoto));
        return true;
    };
    std::unique_ptr<ContactDialogs> previous = setContactDialogs(std::move(scripted));
    // Contact 2 must already be in the shared database; the parent adds it before it starts this
    // process.
    contacts.ShowContactDetails(2);
    setContactDialogs(std::move(previous));
}

// Another copy loads a photo of the same name into another contact while this
// copy loads one (between this copy's start, its resize question open, and its
// file): each contact gets a file of its own, neither is written over.
TEST_F(Contacts, APhotoAnotherCopyLoadsMeanwhileUnderTheSameNameKeepsItsOwnFile)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Hall"));
    const QString theirFolder = TestEnv::makeTempDir();
    // 900 by 700 is over the limit of 500 set below, so loading this picture asks the resize
    // question. The answer to that question is the moment when the other process runs.
    const QString mine = makePicture(TestEnv::makeTempDir() + QStringLiteral("/portrait.png"), 900, 700);
    const QString theirs = makePicture(theirFolder + QStringLiteral("/portrait.png"), 60, 40);
    // With equal bytes the comparisons at the end could not tell whose picture is in which file.
    ASSERT_NE(TestEnv::fileBytes(mine), TestEnv::fileBytes(theirs));
    DBImageResize = 2;
    MaxDBImageWidth = MaxDBImageHeight = 500;
    bool otherCopyDone = false;
    // Called in the middle of LoadContactPhoto. It does not return until the other process has
    // loaded and saved its own portrait.png in the same folder.
    SetImageResizeQuestion([&](int, int, int&, int&) {
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(OtherCopyLocation), loc.path());
        env.insert(QString::fromLatin1(OtherCopyPhoto), theirs);
        other.setProcessEnvironment(env);
        // Shows the other process's gtest output here, so its failures can be read.
        other.setProcessChannelMode(QProcess::ForwardedChannels);
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ContactsOtherCopy.LoadsAPhotoAndSaves")});
        // gtest exits with 0 for a skipped test as well, so this alone does not prove that a photo
        // was saved; the check of photoOf(2) below does.
        otherCopyDone = other.waitForFinished(120000) && other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0;
        // No keeps the picture at its size, so the stored file can be compared with the source
        // byte for byte.
        return ImageResizeAnswer::No;
    });
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        m.LoadContactPhoto(mine);
        return true;
    };
    contacts.ShowContactDetails(1);
    // The question refers to local variables of this test, so it must be taken away before they
    // go.
    SetImageResizeQuestion({});
    DBImageResize = 0;

    ASSERT_TRUE(otherCopyDone);
    EXPECT_EQ(photoOf(2), QStringLiteral("portrait.png"));
    // The free name has to be found after the question, when portrait.png is already taken. A name
    // settled before it would be portrait.png too, and the copy would replace the other contact's
    // picture.
    EXPECT_EQ(photoOf(1), QStringLiteral("portrait[2].png"));
    EXPECT_EQ(TestEnv::fileBytes(photoFolder() + photoOf(2)), TestEnv::fileBytes(theirs)) << "the other copy's photo was written over";
    EXPECT_EQ(TestEnv::fileBytes(photoFolder() + photoOf(1)), TestEnv::fileBytes(mine));
}

TEST_F(Contacts, ANewContactCancelledTakesItsCopiedPhotoWithIt)
{
    const QString source = makePicture(TestEnv::makeTempDir() + QStringLiteral("/created.png"));
    // The row is new and the file is a copy made during the dialog, so a cancel has to undo both.
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        m.LoadContactPhoto(source);
        return false;
    };
    EXPECT_EQ(contacts.CreateContact(ctCustomer), -1);
    EXPECT_FALSE(QFileInfo::exists(photoFolder() + QStringLiteral("created.png")));
}

TEST_F(Contacts, PhotoPathsStayInsideTheFolderAndErrorsAreReported)
{
    const QString folder = photoFolder();
    const struct {
        const char* stored;
        QString expected;
    } cases[] = {{"", QString()},
                 {".", QString()},
                 {"..", QString()},
                 {"face.jpg", folder + QStringLiteral("face.jpg")},
                 {"../../etc/passwd", folder + QStringLiteral("passwd")},
                 {"/abs/face.jpg", folder + QStringLiteral("face.jpg")},
                 {"C:\\Photos\\face.jpg", folder + QStringLiteral("face.jpg")}};
    for (const auto& c : cases)
        EXPECT_EQ(contacts.GetContactPhotoFullPath(QString::fromUtf8(c.stored)), c.expected) << c.stored;

    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    // Resolves to missing.png inside the folder, which is not there; the message names that
    // resolved path.
    setPhoto(1, QStringLiteral("../missing.png"));
    dialogs->contactDialog = [&](TDataModuleContacts& m) {
        try {
            m.SaveContactPhotoAs();
            // FAIL would return without a value, which does not compile in a lambda that returns
            // bool.
            ADD_FAILURE();
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Contact photo file %1missing.png does not exist.").arg(folder));
        }
        return false;
    };
    contacts.ShowContactDetails(1);

    makePicture(folder + QStringLiteral("saved.png"));
    setPhoto(1, QStringLiteral("saved.png"));
    const QString target = TestEnv::makeTempDir() + QStringLiteral("/copy.png");
    // The scripted answer of the save dialog. The photo is copied there, and what the dialog was
    // offered is checked afterwards.
    dialogs->saveAnswer = target;
    dialogs->contactDialog = [](TDataModuleContacts& m) {
        m.SaveContactPhotoAs();
        return false;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(dialogs->saveCaption, QStringLiteral("Save contact photo"));
    EXPECT_EQ(dialogs->saveFilter, QStringLiteral("All Files (*.*)|*.*"));
    EXPECT_EQ(dialogs->saveFileName, folder + QStringLiteral("saved.png"));
    EXPECT_TRUE(QFileInfo(target).isFile());

    // The viewer gets the full path and the contact's name.
    QString viewed;
    // Joins both arguments in one string, so a single comparison checks the path and the caption.
    contacts.showImageViewer = [&](const QString& file, const QString& caption) { viewed = file + QLatin1Char('|') + caption; };
    dialogs->contactDialog = [](TDataModuleContacts& m) {
        m.ViewContactPhoto();
        return false;
    };
    contacts.ShowContactDetails(1);
    EXPECT_EQ(viewed, folder + QStringLiteral("saved.png|Ann Lee"));

    // A missing photos folder.
    QDir(folder).removeRecursively();
    // The folder was just removed. The error names the folder and not the source file, so the
    // folder is checked before the picture is read.
    dialogs->contactDialog = [](TDataModuleContacts& m) {
        try {
            m.LoadContactPhoto(QStringLiteral("/tmp/x.png"));
            ADD_FAILURE();
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Database images folder "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral(" does not exist.")));
        }
        return false;
    };
    contacts.ShowContactDetails(1);
}

// ---- Database check ----

TEST_F(Contacts, RepairFlagsAgentsAndReportsAFailureWithoutRaising)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Ray"));
    // Contact 2 has an Agents row but no IsAgent flag, the mismatch that the repair settles in
    // favour of the table.
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (2)"));
    contacts.RepairContactsTable();
    EXPECT_EQ(ids(QStringLiteral("SELECT ContactID FROM Contacts WHERE IsAgent = 1")), QList<int>{2});
    EXPECT_TRUE(prompts->texts().isEmpty());
    // Without this table the repair's SQL must fail. The call below stands outside any try, so an
    // exception that got out would fail the test; the error has to arrive as a prompt.
    dm.ExecSQL(QStringLiteral("DROP TABLE Agents"));
    contacts.RepairContactsTable();
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].startsWith(QStringLiteral("Cannot check contacts table integrity.\r\nException ")));
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
}

TEST_F(Contacts, UnusedPhotoCleanupKeepsNamedFilesInAnyCaseAndSkipsFoldersAndLinks)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Ray"));
    const QString folder = photoFolder();
    for (const char* f : {"Kept.JPG", "other-kept.png", "unused-one.png"})
        makePicture(folder + QLatin1String(f));
    // The file is Kept.JPG. Compared by exact case it would look unused and be thrown away.
    setPhoto(1, QStringLiteral("kept.jpg"));
    // Only the last part, other-kept.png, counts when stored names are matched with files.
    setPhoto(2, QStringLiteral("..\\sub\\other-kept.png"));
    QDir(folder).mkdir(QStringLiteral("a folder"));
    // The link in the photo folder leads to this file. A clean-up that followed links would remove
    // a picture outside the folder.
    const QString outside = makePicture(TestEnv::makeTempDir() + QStringLiteral("/outside.png"));
    QFile::link(outside, folder + QStringLiteral("link.png"));
    contacts.DeleteUnusedContactPhotos();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Kept.JPG")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("other-kept.png")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("unused-one.png")));
    EXPECT_TRUE(inTrash(QStringLiteral("unused-one.png")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("a folder")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("link.png")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// ---- Debug menu ----

TEST_F(Contacts, RandomContactsAskFirstAndReplaceAllContactsWithNewIDs)
{
    // A contact that stands for real data. It must survive the answer No and go only after Yes.
    addContact(5, QStringLiteral("Real"), QStringLiteral("Person"));
    prompts->queueAnswer(PromptNo);
    EXPECT_FALSE(contacts.InsertRandomContacts(10));
    EXPECT_EQ(ids(QStringLiteral("SELECT ContactID FROM Contacts")), QList<int>{5});
    // No is the default button, so pressing Enter by habit deletes nothing.
    EXPECT_EQ(prompts->records()[0].request.defaultButton, PromptNo);
    EXPECT_TRUE(prompts->texts()[0].contains(QStringLiteral("All contacts will be deleted")));
    QStringList status;
    QObject::connect(&contacts, &TDataModuleContacts::contactStatusText, [&](const QString& s) { status << s; });
    prompts->queueAnswer(PromptYes);
    EXPECT_TRUE(contacts.InsertRandomContacts(10));
    // The ten new contacts count on from 5, although contact 5 itself is deleted. Links to the old
    // contact therefore do not point to a random one.
    EXPECT_EQ(ids(QStringLiteral("SELECT ContactID FROM Contacts ORDER BY ContactID")),
              (QList<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(status.last(), QStringLiteral("100%"));
    // The grid is read again by the call itself, with no refresh from the test.
    EXPECT_EQ(contacts.QueryContactGrid->rowCount(), 10);
    EXPECT_EQ(contacts.NewContactID(), 16);
}

TEST_F(Contacts, ReopeningTheDatabaseRebuildsTheOpenGrid)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    contacts.RefreshContactGrid();
    contacts.QueryAllCompanies->open();
    dm.CloseDatabase();
    // Closing the database closes the grid too, so the rows seen after reopening come from a new
    // read.
    EXPECT_FALSE(contacts.QueryContactGrid->isOpen());
    dm.ReopenDatabase();
    ASSERT_TRUE(dm.Connected());
    EXPECT_TRUE(contacts.QueryAllCompanies->isOpen());
    EXPECT_EQ(gridIDs(), QList<int>{1});
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Ray"));
    // A further refresh shows that the grid's query works on the reopened database and does not
    // just hold rows from the rebuild.
    contacts.RefreshContactGrid();
    EXPECT_EQ(gridIDs(), (QList<int>{1, 2}));
}
