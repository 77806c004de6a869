// A new agency's office through the program's own start-up objects and hooks:
// agents made in Agency Details, and enquiries made with the wizard for
// contacts already on file.
#include "ContactDialogs.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmAgencyDetails.h"
#include "FrmMain.h"
#include "FrmNewEquiryWizard.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "PromptService.h"
#include "Startup.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The contact picker answers from the test; everything behind it is the program's.
struct PickingDialogs : ContactDialogs {
    int pick = -1;
    bool showContactDetails(TDataModuleContacts&) override { return true; }
    bool showCompanyDetails(TDataModuleContacts&) override { return true; }
    PickResult selectContact(TDataModuleContacts&, int, int) override { return {Pick::Chosen, pick}; }
    PickResult selectCompany(TDataModuleContacts&, int) override { return {}; }
    bool selectEmailAddresses(QStringList&) override { return false; }
    QString savePictureFileName(const QString&, const QString&, const QString&) override { return {}; }
};

struct Office : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    QString savedPath = VornDataPath;
    RecordViewHooks savedHooks = recordViewHooks();
    PickingDialogs* dialogs = nullptr;
    std::unique_ptr<ContactDialogs> savedDialogs;
    std::unique_ptr<StartupObjects> objects;
    QPointer<TFormNewEnquiryWizard> wizard;
    int firstEnquiry = 0;

    void SetUp() override
    {
        VornDataPath = loc.path();
        auto d = std::make_unique<PickingDialogs>();
        dialogs = d.get();
        savedDialogs = setContactDialogs(std::move(d));
        InstallContactHooks();
        objects = std::make_unique<StartupObjects>();
        objects->create(DefaultStartupObjects());
        ASSERT_TRUE(DataMod && DataMod->Connected());
        ASSERT_TRUE(DataModuleContacts && DataModuleEnquiries && FormMain);
        // The enquiries window shows each new enquiry, as in the program.
        InstallEnquiriesWindow(*FormMain);
        // The main window's first showing finishes the start-up, as in the program.
        FormMain->show();
        QApplication::processEvents();
        // The agency as a new office sets it up: its name, three branches, people on file.
        exec("UPDATE Agency SET AgencyName = 'Harbour Homes'");
        exec("INSERT INTO Branches (BranchID, BranchName) VALUES (2, 'North Quay'), (3, 'Old Town')");
        exec("INSERT INTO Contacts (ContactID, FirstName, LastName, Name) VALUES (50, 'Ann', 'Agent', 'Agent, Ann'), "
             "(51, 'Per', 'Rep', 'Rep, Per')");
        exec("INSERT INTO Contacts (ContactID, Title, FirstName, LastName, Name, HomeCity, HomeEmail) "
             "VALUES (60, 'Ms', 'Bo', 'Lund', 'Lund, Bo', 'Bergen', 'bo@example.com')");
        exec("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeStreet, HomePostcode) "
             "VALUES (61, 'Cy', 'Berg', 'Berg, Cy', '1 Quay Street', 'QS1 1AA')");
        // The enquiry already on file takes its number from the counter, as the program's would.
        firstEnquiry = DataModuleEnquiries->NextEnquiryKey();
        DataMod->ExecSQL(S("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate) VALUES (:ID, 61, '2026-01-05')"),
                         {{S("ID"), firstEnquiry}});
    }
    void TearDown() override
    {
        delete wizard.data();
        // Nothing of this main window stays reachable for later tests.
        TFormNewEnquiryWizard::showCreatedEnquiry() = nullptr;
        objects.reset();
        setContactDialogs(std::move(savedDialogs));
        recordViewHooks() = savedHooks;
        VornDataPath = savedPath;
    }
    void exec(const char* sql) { DataMod->ExecSQL(S(sql)); }
    qint64 count(const QString& sql) { return DataMod->GetSQLIntegerValue(sql); }
    QString text(const QString& sql) { return DataMod->GetSQLStringValue(sql); }

    // Agency Details > Agents > "&Create..." and the agent button, picking contactID.
    void addAgentInAgencyDetails(int contactID)
    {
        TFormAgencyDetails form(*DataMod);
        form.CreateAgent();
        dialogs->pick = contactID;
        form.SelectAgentContact();
        form.PostChanges();
    }
    void openWizard()
    {
        DataModuleEnquiries->CreateEnquiry();
        wizard = dynamic_cast<TFormNewEnquiryWizard*>(DataModuleEnquiries->FormEnquiryWizard);
        ASSERT_TRUE(wizard && wizard->isVisible());
        // The checked one of two radio buttons cannot be unchecked: "No" is clicked.
        wizard->addDisplayedNo()->click();
        ASSERT_FALSE(wizard->addDisplayedYes()->isChecked());
    }
    void next() { RunShowingErrors([this] { wizard->next(); }); }
    void nextTo(int step)
    {
        while (wizard && wizard->step() < step)
            next();
        ASSERT_TRUE(wizard);
        ASSERT_EQ(wizard->step(), step) << prompts->texts().join(QLatin1Char('\n')).toStdString();
    }
    QStringList agentNames()
    {
        QStringList names;
        for (int i = 0; i < wizard->agents()->count(); ++i)
            names << wizard->agents()->itemText(i);
        return names;
    }
};

TEST_F(Office, AgencyDetailsAgentPickLeavesOneAgentRow)
{
    addAgentInAgencyDetails(50);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents WHERE ContactID = 50")), 1);
    EXPECT_EQ(count(S("SELECT IsAgent FROM Contacts WHERE ContactID = 50")), 1);
    // A second agent, and the first picked again on another row: one row each still.
    addAgentInAgencyDetails(51);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents")), 2);
    // Pickers whose own row is not an agent row still make one.
    recordViewHooks().addContactType(60, 6, true);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents WHERE ContactID = 60")), 1);
}

TEST_F(Office, WizardSaysWhereAgentsAreMadeAndOffersAgentsAddedMeanwhile)
{
    openWizard();
    wizard->field(S("LastName"))->setText(S("Nye"));
    nextTo(8);
    EXPECT_TRUE(agentNames().isEmpty());
    auto* hint = wizard->findChild<QLabel*>(S("AgentsHint"));
    ASSERT_TRUE(hint);
    EXPECT_FALSE(hint->isHidden());
    EXPECT_TRUE(hint->text().contains(S("Agency Details > Agents")));
    next();
    ASSERT_FALSE(prompts->texts().isEmpty());
    EXPECT_TRUE(prompts->texts().last().startsWith(S("No agent selected. Select an agent.")));
    EXPECT_TRUE(prompts->texts().last().contains(S("Agency Details > Agents")));

    // Another copy adds an agent while this wizard is open: the agent page offers it.
    {
        const auto other = loc.connect();
        other->exec(S("INSERT INTO Agents (AgentID, ContactID) VALUES (7, 51)"));
    }
    wizard->back();
    next();
    EXPECT_EQ(agentNames(), QStringList{S("Rep, Per")});
    EXPECT_TRUE(hint->isHidden());
    // And one made in Agency Details while the wizard waits on its last page.
    addAgentInAgencyDetails(50);
    wizard->hide();
    wizard->show();
    EXPECT_EQ(agentNames(), (QStringList{S("Rep, Per"), S("Agent, Ann")}));
    wizard->close();

    // A wizard opened after yet another agent was added elsewhere lists it at once.
    {
        const auto other = loc.connect();
        other->exec(S("INSERT INTO Contacts (ContactID, Name) VALUES (52, 'Dee')"));
        other->exec(S("INSERT INTO Agents (AgentID, ContactID) VALUES (9, 52)"));
    }
    openWizard();
    EXPECT_TRUE(agentNames().contains(S("Dee")));
}

TEST_F(Office, PickedCustomerKeepsWhatTheUserHadToTypeAndNothingElseChanges)
{
    addAgentInAgencyDetails(50);
    openWizard();
    nextTo(3);
    dialogs->pick = 60;
    wizard->selectCustomer();
    ASSERT_EQ(wizard->SelectedCustomerID, 60);
    EXPECT_EQ(wizard->field(S("HomeCity"))->text(), S("Bergen"));
    wizard->field(S("HomeStreet"))->setText(S("  4 Harbour Road "));
    wizard->field(S("HomePostcode"))->setText(S("HR4 2BB"));
    wizard->field(S("HomeCity"))->setText(S("Oslo"));            // had a value: stays
    wizard->field(S("LastName"))->setText(S("Lund-Berg"));       // had a value: stays
    wizard->field(S("HomeMobile"))->setText(S("  "));            // blank: nothing written
    nextTo(5);
    wizard->check(S("SendByPostalMail"))->setChecked(true);
    nextTo(8);
    wizard->agents()->setCurrentIndex(0);

    // A failed write keeps the wizard and leaves the contact as it was.
    exec("ALTER TABLE EnquiryProperties RENAME TO EnquiryPropertiesAway");
    wizard->addHotlistItem(S("10"));
    next();
    ASSERT_TRUE(wizard && wizard->isVisible()) << "the wizard closed as if the enquiry were made";
    EXPECT_TRUE(text(S("SELECT COALESCE(HomeStreet, '') FROM Contacts WHERE ContactID = 60")).isEmpty());
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 1);
    exec("ALTER TABLE EnquiryPropertiesAway RENAME TO EnquiryProperties");

    const qint64 contacts = count(S("SELECT COUNT(*) FROM Contacts"));
    next();
    EXPECT_FALSE(wizard && wizard->isVisible()) << prompts->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), contacts);
    EXPECT_EQ(count(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID <> %1").arg(firstEnquiry)), 60);
    EXPECT_EQ(count(S("SELECT SendByPostalMail FROM Enquiries WHERE EnquiryID <> %1").arg(firstEnquiry)), 1);
    EXPECT_EQ(text(S("SELECT HomeStreet || '|' || HomePostcode || '|' || HomeCity || '|' || LastName || '|' || Name || '|' "
                     "|| COALESCE(HomeMobile, '') || '|' || HomeEmail || '|' || Title FROM Contacts WHERE ContactID = 60")),
              S("4 Harbour Road|HR4 2BB|Bergen|Lund|Lund, Bo||bo@example.com|Ms"));
    EXPECT_EQ(count(S("SELECT IsCustomer FROM Contacts WHERE ContactID = 60")), 1);
}

TEST_F(Office, PickedCustomerWithEverythingOnFileIsLeftUnchanged)
{
    addAgentInAgencyDetails(50);
    const QString before = text(S("SELECT FirstName || LastName || Name || HomeStreet || HomePostcode FROM Contacts "
                                  "WHERE ContactID = 61"));
    openWizard();
    nextTo(3);
    dialogs->pick = 61;
    wizard->selectCustomer();
    wizard->field(S("HomeStreet"))->setText(S("9 Other Way"));
    nextTo(8);
    wizard->agents()->setCurrentIndex(0);
    next();
    EXPECT_FALSE(wizard && wizard->isVisible()) << prompts->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(text(S("SELECT FirstName || LastName || Name || HomeStreet || HomePostcode FROM Contacts WHERE ContactID = 61")),
              before);
}

} // namespace
