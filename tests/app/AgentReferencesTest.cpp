// What names an agent or a branch while another copy works on the same data
// location: a contact whose agent row enquiries, events or a branch still
// use is not deleted (judged on the rows as stored when the delete runs), and
// the saved filters, the enquiry filter and the web categories that choose
// properties by a branch's name follow the branch when it is renamed, here or
// in another copy.
#include "ProgramFixture.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModWebCategories.h"
#include "DtaModuleContacts.h"
#include "FrmAgencyDetails.h"
#include "FrmCompanies.h"
#include "FrmDatabasePresets.h"
#include "FrmContacts.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "KDBStructure.h"
#include "SqlValue.h"
#include "StoredQuery.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "VornIO.h"
#include "WebArchive.h"
#include "WebCategories.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTableView>
#include <QListWidget>
#include <algorithm>
#include <tuple>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct AgentReferences : ProgramFixture {
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.stringValue(sql);
    }
    // Warnings and errors told, the delete questions left out.
    QStringList warnings() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            if ((s.kind == PromptKind::Warning || s.kind == PromptKind::Error) && !s.text.startsWith(S("Are you sure")))
                texts << s.text;
        return texts;
    }
    void openContacts()
    {
        FormMain->action(S("ActionViewContacts"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
        FormContacts->setDisplayIndex(0);
    }
    // Puts the contacts grid on the contact, as a click does.
    void selectContact(int contact)
    {
        Dataset* grid = DataModuleContacts->QueryContactGrid;
        ASSERT_TRUE(grid->isOpen());
        ASSERT_TRUE(grid->locate(S("ContactID"), contact)) << "contact " << contact << " not listed";
    }
    void trigger(QAction* action)
    {
        ASSERT_TRUE(action && action->isEnabled());
        ModalAnswerer answerer;
        action->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    }
    // Enquiries and events that name an agent row no longer there.
    qint64 danglingAgents() const
    {
        return count(S("SELECT (SELECT COUNT(*) FROM Enquiries WHERE AgentID IS NOT NULL AND AgentID NOT IN (SELECT AgentID FROM Agents))"
                       " + (SELECT COUNT(*) FROM PropertyEvents WHERE AgentID IS NOT NULL AND AgentID NOT IN (SELECT AgentID FROM Agents))"));
    }
};

} // namespace

// The Contacts Manager's Delete on a contact who is an agent. The list was
// read before the other copy's change; the delete goes by the rows as stored
// when it runs. Refused, the contact, its agent row and what names it stay;
// allowed, the contact goes with its agent row and nothing is left naming it.
TEST_F(AgentReferences, ContactWhoseAgentIsStillUsedIsNotDeleted)
{
    const int agentA = agency.agentIDs[0], agentB = agency.agentIDs[1], agentC = agency.agentIDs[2];
    const int owner = agency.ownerIDs[2], manager = agency.ownerIDs[3];
    const int enquiry = agency.enquiryIDs[2];   // agent C's
    const QString hillbury = text(S("SELECT BranchName FROM Branches WHERE BranchID = %1").arg(agency.branchIDs[1]));
    ASSERT_EQ(hillbury.toStdString(), "Hillbury");
    const qint64 enquiriesOfA = count(S("SELECT COUNT(*) FROM Enquiries WHERE AgentID = %1").arg(agentA));
    const qint64 eventsOfA = count(S("SELECT COUNT(*) FROM PropertyEvents WHERE AgentID = %1").arg(agentA));
    ASSERT_GT(enquiriesOfA, 1);
    ASSERT_GT(eventsOfA, 1);
    const struct {
        const char* what;
        int contact;
        QStringList other;   // the other copy's statements, after this copy listed the contacts
        QString refusal;     // "{name}": the contact's name; empty: deleted
    } cases[] = {
        {"agent of enquiries and events", agency.agentContactIDs[0], {},
         S("Unable to delete the contact \"{name}\". It is still the agent of %1 enquiries and %2 property events.")
             .arg(enquiriesOfA)
             .arg(eventsOfA)},
        {"the other copy moved its enquiries and events to another agent", agency.agentContactIDs[1],
         {S("UPDATE Enquiries SET AgentID = %1 WHERE AgentID = %2").arg(agentC).arg(agentB),
          S("UPDATE PropertyEvents SET AgentID = %1 WHERE AgentID = %2").arg(agentC).arg(agentB)},
         {}},
        {"the other copy made an owner an agent and gave them an enquiry", owner,
         {S("INSERT INTO Agents (BranchID, ContactID) VALUES (%1, %2)").arg(agency.branchIDs[2]).arg(owner),
          S("UPDATE Enquiries SET AgentID = (SELECT AgentID FROM Agents WHERE ContactID = %1) WHERE EnquiryID = %2")
              .arg(owner)
              .arg(enquiry)},
         S("Unable to delete the contact \"{name}\". It is still the agent of 1 enquiry.")},
        {"the other copy made the contact a branch's manager", manager,
         {S("UPDATE Branches SET BranchManagerContactID = %1 WHERE BranchID = %2").arg(manager).arg(agency.branchIDs[1])},
         S("Unable to delete the contact \"{name}\". It is still the manager of the branch \"Hillbury\".")},
    };
    openContacts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = text(S("SELECT Name FROM Contacts WHERE ContactID = %1").arg(c.contact));
        ASSERT_FALSE(name.isEmpty());
        DataModuleContacts->RefreshContactGrid();
        selectContact(c.contact);
        if (!c.other.isEmpty())
            writeElsewhere(c.other);
        const qint64 agentRows = count(S("SELECT COUNT(*) FROM Agents WHERE ContactID = %1").arg(c.contact));
        prompts->clear();

        trigger(FormContacts->command(S("Delete")));

        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1").arg(c.contact)), 0);
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents WHERE ContactID = %1").arg(c.contact)), 0);
        } else {
            EXPECT_EQ(warnings().join(QLatin1Char('\n')).toStdString(), QString(c.refusal).replace(S("{name}"), name).toStdString());
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1").arg(c.contact)), 1);
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents WHERE ContactID = %1").arg(c.contact)), agentRows);
            EXPECT_TRUE(DataModuleContacts->QueryContactGrid->locate(S("ContactID"), c.contact)) << "still listed";
        }
        EXPECT_EQ(danglingAgents(), 0);
    }
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE AgentID = %1").arg(agentA)), enquiriesOfA);
    EXPECT_EQ(IntegrityCheck(databaseFile()), S("ok"));
}

// A company deleted with its contacts, one of them an agent whose enquiries
// still name them: neither the company nor any of its contacts goes.
TEST_F(AgentReferences, CompanyWithAnAgentStillUsedIsNotDeletedWithItsContacts)
{
    const int company = agency.companyIDs[0];
    const int agentContact = agency.agentContactIDs[2];
    writeElsewhere({S("UPDATE Contacts SET CompanyID = %1 WHERE ContactID = %2").arg(company).arg(agentContact)});
    const qint64 members = count(S("SELECT COUNT(*) FROM Contacts WHERE CompanyID = %1").arg(company));
    ASSERT_GT(members, 1);
    const QString name = text(S("SELECT Name FROM Contacts WHERE ContactID = %1").arg(agentContact));
    openContacts();
    FormContacts->command(S("Companies"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormCompanies && FormCompanies->isVisible(); }));
    Dataset* companies = DataModuleContacts->QueryAllCompanies;
    companies->refresh();
    ASSERT_TRUE(companies->locate(S("CompanyID"), company));
    prompts->clear();
    prompts->queued = {PromptYes, PromptYes};   // delete the company, and its contacts too

    trigger(FormCompanies->command(S("Delete")));

    ASSERT_EQ(warnings().size(), 1) << warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings().first().startsWith(S("Unable to delete the contact \"%1\". It is still the agent of").arg(name)))
        << warnings().first().toStdString();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Companies WHERE CompanyID = %1").arg(company)), 1);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE CompanyID = %1").arg(company)), members);
    EXPECT_EQ(danglingAgents(), 0);
}

