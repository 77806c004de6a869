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
#include "DtaModuleEnquiries.h"
#include "FrmAgencyDetails.h"
#include "FrmCompanies.h"
#include "FrmDatabasePresets.h"
#include "FrmEditSearchFilters.h"
#include "FrmEnquiries.h"
#include "FrmEnquiriesOptions.h"
#include "FrmContacts.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "FrmWebCategories.h"
#include "FrmWebPublishOptions.h"
#include "Globals.h"
#include "KDBStructure.h"
#include "QueryBuilderPanel.h"
#include "RecordConflict.h"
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
#include <QStandardItemModel>
#include <QTreeView>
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

// The only enquiry of a customer who owns nothing and is no agent, deleted
// after the other copy made that customer a branch's manager: the customer is
// not offered for deletion with it (and the enquiry still goes).
TEST_F(AgentReferences, EnquiryOfABranchManagerDoesNotOfferTheCustomer)
{
    const int enquiry = agency.enquiryIDs[8];
    const int customer = int(count(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)));
    ASSERT_GT(customer, 0);
    ASSERT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE CustomerID = %1").arg(customer)), 1);
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->locate(S("EnquiryID"), enquiry));
    writeElsewhere({S("UPDATE Branches SET BranchManagerContactID = %1 WHERE BranchID = %2").arg(customer).arg(agency.branchIDs[2])});
    prompts->clear();

    trigger(FormEnquiries->action(S("ActionEnquiryDelete")));

    for (const auto& seen : prompts->seen)
        EXPECT_FALSE(seen.text.contains(S("customer details"))) << seen.text.toStdString();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), 0);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1").arg(customer)), 1);
}

// The question about the customer is asked without the write lock: another
// copy writes while the user thinks it over, and the answer is then judged
// on the rows as that copy left them.
TEST_F(AgentReferences, EnquiryDeleteAsksAboutTheCustomerWithoutKeepingOtherCopiesOut)
{
    const int enquiry = agency.enquiryIDs[8];
    const int other = agency.enquiryIDs[0];
    const int customer = int(count(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)));
    ASSERT_GT(customer, 0);
    ASSERT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE CustomerID = %1").arg(customer)), 1);
    struct Case {
        const char* name;
        QString write;
        bool customerKept;
    };
    const Case cases[] = {
        {"another enquiry for the customer",
         S("INSERT INTO Enquiries (CustomerID, EnquiryDate) VALUES (%1, '2026-12-01')").arg(customer), true},
        // Last: the customer is gone after it.
        {"an unrelated write", S("UPDATE Enquiries SET EnquiryDate = '2026-12-01' WHERE EnquiryID = %1").arg(other), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the sample's enquiry as it first stood.
        writeElsewhere({S("DELETE FROM Enquiries WHERE EnquiryDate = '2026-12-01' AND EnquiryID <> %1").arg(other)});
        ASSERT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1").arg(customer)), 1);
        if (count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)) == 0)
            writeElsewhere({S("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate) VALUES (%1, %2, '2026-01-05')")
                                .arg(enquiry)
                                .arg(customer)});
        FormMain->action(S("ActionViewEnquiries"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
        DataModuleEnquiries->RefreshEnquiries();
        ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->locate(S("EnquiryID"), enquiry));
        prompts->clear();
        bool asked = false;
        prompts->whileAsked = [&](const QString& text) {
            if (!text.contains(S("customer details")) || asked)
                return;
            asked = true;
            writeElsewhere({c.write}, 2);
        };

        trigger(FormEnquiries->action(S("ActionEnquiryDelete")));

        EXPECT_TRUE(asked);
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), 0);
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryDate = '2026-12-01'")), 1);
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1").arg(customer)), c.customerKept ? 1 : 0);
        const QStringList told = warnings();
        if (c.customerKept) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told.first().contains(S("customer details were kept"))) << told.first().toStdString();
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
        }
    }
}

namespace {

// The other copy of a two-copy case: this test binary again, on the first
// copy's settings, renaming the branch in its Agency Details.
const char* const RenameConfig = "VORN_TEST_RENAME_CONFIG";
const char* const RenameFrom = "VORN_TEST_RENAME_FROM";
const char* const RenameTo = "VORN_TEST_RENAME_TO";

QbQuery valueQuery(const QString& field, QbOperator op, const QStringList& names, bool propertyIDOnly)
{
    QbQuery q;
    q.propertyIDOnly = propertyIDOnly;
    QVariantList values;
    for (const QString& n : names)
        values << n;
    q.root.conditions << QbCondition{field, op, values};
    return q;
}

// Queries that choose properties by a branch's or a lookup value's name.
struct RenamedValue : AgentReferences {
    // The query builder's field and the table behind it.
    QString field = S("Branch Name"), table = S("Branches"), idColumn = S("BranchID"), nameColumn = S("BranchName");
    QString categoriesFile;
    const QString filterID = S("{7A0C5D2E-1F3B-4C6D-8E9F-0A1B2C3D4E5F}");
    const QString handFilterID = S("{7A0C5D2E-1F3B-4C6D-8E9F-0A1B2C3D4E60}");
    QString handSql;
    const QString categoryID = S("{3C9E1B7A-5D2F-4A8B-9C0D-1E2F3A4B5C6D}");

    // The properties of the values named so now, as the data has them.
    QList<int> propertiesNamed(const QStringList& names) const
    {
        QStringList quoted;
        for (const QString& n : names)
            quoted << quoteSqlLiteral(n);
        DbConnection db(databaseFile());
        return idsOf(db, S("SELECT Properties.PropertyID FROM Properties JOIN %1 ON %1.%2 = Properties.%2 WHERE %1.%3 IN (%4)")
                             .arg(table, idColumn, nameColumn, quoted.join(S(", "))));
    }
    static QList<int> idsOf(DbConnection& db, const QString& sql)
    {
        QList<int> ids;
        for (const QVariantList& row : db.select(sql).rows)
            ids << row.value(0).toInt();
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }
    // A saved search filter "Chosen homes" (value), the enquiry filter (value
    // or other) and a web category (value), each stored as the program's
    // windows store them; and a saved filter whose SQL was written by hand.
    void storeQueries(const QString& value, const QString& other)
    {
        const StoredQuery filter = MakeStoredQuery(valueQuery(field, QbOperator::Equal, {value}, false));
        const StoredQuery enquiries = MakeStoredQuery(valueQuery(field, QbOperator::InList, {value, other}, true));
        const StoredQuery category = MakeStoredQuery(valueQuery(field, QbOperator::Equal, {value}, true));
        handSql = S("SELECT Properties.* FROM Properties JOIN %1 ON %1.%2 = Properties.%2 WHERE %1.%3 = %4")
                      .arg(table, idColumn, nameColumn, quoteSqlLiteral(value));
        {
            DbConnection db(databaseFile());
            for (const auto& [id, name, sql] : {std::tuple{filterID, S("Chosen homes"), filter.sql},
                                                std::tuple{handFilterID, S("Chosen by hand"), handSql}})
                db.exec(S("INSERT INTO SearchQueries (QueryID, Name, SortID, SQL, QuerySettings) VALUES (:ID, :Name, 0, :SQL, :Settings)"),
                        {{S("ID"), id}, {S("Name"), name}, {S("SQL"), sql}, {S("Settings"), filter.definition.toUtf8()}});
            db.exec(S("UPDATE Agency SET EnquiriesSQL = :SQL, EnquiriesQuerySettings = :Settings"),
                    {{S("SQL"), enquiries.sql}, {S("Settings"), enquiries.definition}});
        }
        // The shipped categories with one more, in a file of this user's.
        const QString folder = TestEnv::makeTempDir();
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(WebCategoriesFolderPath + S("Multi Level - For Sale To Rent.vca"), unpacked, true);
        {
            DbConnection db(unpacked + S("/") + WebCategoriesDatabaseFileName);
            db.exec(S("INSERT INTO WebCategories (ID, ParentID, Name, SortID, Query, QuerySettings, FileNamePrefix) "
                      "VALUES (:ID, '', 'Chosen', 9, :Query, :Settings, 'chosen')"),
                    {{S("ID"), categoryID}, {S("Query"), category.sql}, {S("Settings"), category.definition.toUtf8()}});
        }
        categoriesFile = folder + S("/Harbour Categories.vca");
        ZipFolderTree(unpacked, categoriesFile, 1, true);
        WebPublishCategoriesFile = categoriesFile;
        SaveGeneralOptions();
    }
    // The saved filter picked in the grid view's "Data loaded" box, as the user picks it.
    QList<int> listedByFilter(const QString& name)
    {
        FormMain->action(S("ActionViewPropertyGrid"))->trigger();
        EXPECT_TRUE(waitFor([] { return FormPropertiesGridView && FormPropertiesGridView->isVisible(); }));
        QComboBox* box = FormPropertiesGridView->ComboDataLoaded;
        FormPropertiesGridView->SyncDataLoadedCombo();
        const int at = box->findText(name);
        EXPECT_GE(at, 0) << name.toStdString();
        if (at < 0)
            return {};
        box->setCurrentIndex(at);
        emit box->activated(at);
        QCoreApplication::processEvents();
        QList<int> ids = DataModProperties->GetDisplayedPropertyIDs();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // What the category of the categories file selects now, as a site build runs it.
    QList<int> categoryProperties()
    {
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(categoriesFile, unpacked, true);
        QString query;
        {
            DbConnection categories(unpacked + S("/") + WebCategoriesDatabaseFileName, DbConnection::Mode::ReadOnly);
            query = categories.stringValue(S("SELECT Query FROM WebCategories WHERE ID = :ID"), {{S("ID"), categoryID}});
        }
        EXPECT_FALSE(query.isEmpty());
        TWebCategory category;
        category.Query = query;
        DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
        category.LoadPropertyIDs(db);
        QList<int> ids;
        for (const QString& id : category.PropertyIDs)
            ids << id.toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Everything that chose the value's properties by name chooses them
    // still, under the new name; the filter written by hand is left as it was.
    void expectQueriesFollow(const QString& newName, const QString& other, const QList<int>& before)
    {
        const QList<int> expected = propertiesNamed({newName});
        ASSERT_EQ(expected, before) << "the renamed value has the properties it had";
        EXPECT_EQ(listedByFilter(S("Chosen homes")), expected);
        DbConnection db(databaseFile());
        EXPECT_EQ(idsOf(db, db.stringValue(S("SELECT EnquiriesSQL FROM Agency"))), propertiesNamed({newName, other}));
        EXPECT_EQ(categoryProperties(), expected);
        // The definitions name the value as it is now named, for the query builder.
        for (const QString& definition :
             {QString::fromUtf8(db.value(S("SELECT QuerySettings FROM SearchQueries WHERE QueryID = :ID"), {{S("ID"), filterID}})
                                    .toByteArray()),
              db.stringValue(S("SELECT EnquiriesQuerySettings FROM Agency"))}) {
            const QbQuery q = KDBStructure::queryFromDefinition(definition);
            ASSERT_FALSE(q.root.conditions.isEmpty());
            EXPECT_TRUE(q.root.conditions.first().values.contains(newName)) << definition.toStdString();
        }
        EXPECT_EQ(db.stringValue(S("SELECT SQL FROM SearchQueries WHERE QueryID = :ID"), {{S("ID"), handFilterID}}).toStdString(),
                  handSql.toStdString());
    }
};

using RenamedBranch = RenamedValue;

} // namespace

// Renamed in this copy's Agency Details: the saved filter, the enquiry
// filter and the web category that chose Hillbury's properties by name
// choose the same properties under the new name.
TEST_F(RenamedBranch, FiltersAndCategoriesFollowTheBranchRenamedHere)
{
    storeQueries(S("Hillbury"), S("Lowmarsh"));
    const QList<int> before = propertiesNamed({S("Hillbury")});
    ASSERT_FALSE(before.isEmpty());
    ASSERT_EQ(listedByFilter(S("Chosen homes")), before);
    ASSERT_EQ(categoryProperties(), before);
    prompts->clear();

    RenameBranchInAgencyDetails(S("Hillbury"), S("Hillbury Cross"));

    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    expectQueriesFollow(S("Hillbury Cross"), S("Lowmarsh"), before);
}

// Renamed here while the Web Categories Editor holds the categories file with
// a category of its own: the open categories follow the new name too, and the
// editor's save stores both without asking whether another user changed the file.
TEST_F(RenamedBranch, CategoriesOpenInTheEditorFollowTheBranchAndSaveWithoutAQuestion)
{
    storeQueries(S("Hillbury"), S("Lowmarsh"));
    const QList<int> before = propertiesNamed({S("Hillbury")});
    ASSERT_FALSE(before.isEmpty());
    EditWebPublishCategories(FormMain);
    QPointer<TFormWebCategories> editor = FormWebCategories;
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->CurrentCategoriesFile(), categoriesFile);
    RunShowingErrors([&] {
        const QModelIndex added = editor->NewCategory(false, false);
        editor->TreeCategories->closePersistentEditor(added);
        editor->RenameCategory(added, S("Quay Flats"));
    });
    prompts->clear();

    RenameBranchInAgencyDetails(S("Hillbury"), S("Hillbury Cross"));
    prompts->clear();
    prompts->queued = {PromptNo};   // were it asked, not under another name
    editor->ActionSave->trigger();
    QCoreApplication::processEvents();

    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts->seen.empty()) << prompts->seen.front().text.toStdString();
    EXPECT_FALSE(editor->CategoriesModified());
    EXPECT_EQ(categoryProperties(), before);
    TDataModWebCategories reader;
    reader.OpenWebCategoriesFile(categoriesFile);
    EXPECT_EQ(reader.GetWebCategoriesValue(S("SELECT COUNT(*) FROM WebCategories WHERE Name = 'Quay Flats'")), S("1"));
    editor->close();
}

// A location renamed in Master Records: the queries that chose its
// properties by name follow it as they follow a branch.
TEST_F(RenamedValue, FiltersAndCategoriesFollowALocationRenamedInMasterRecords)
{
    field = S("Location");
    table = S("Locations");
    idColumn = S("LocationID");
    nameColumn = S("Location");
    DbConnection db(databaseFile());
    const SqlRows used = db.select(S("SELECT Location FROM Locations JOIN Properties ON Properties.LocationID = Locations.LocationID "
                                     "GROUP BY Location ORDER BY COUNT(*) DESC, Location"));
    ASSERT_GE(used.size(), 2);
    const QString location = used.rows[0].value(0).toString(), other = used.rows[1].value(0).toString();
    storeQueries(location, other);
    const QList<int> before = propertiesNamed({location});
    ASSERT_EQ(listedByFilter(S("Chosen homes")), before);
    const QString renamed = location + S(" & Quay");
    bool driven = false;
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* form = qobject_cast<TFormDatabasePresets*>(modal);
        if (!form)
            return false;
        form->showList(S("Locations"));
        EXPECT_TRUE(form->selectValue(location));
        prompts->queuedTexts.push_back({true, renamed});
        RunShowingErrors([&] { form->RenameValue(); });
        driven = true;
        form->reject();
        return true;
    };
    prompts->clear();
    FormMain->action(S("Master Records..."))->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(driven);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    expectQueriesFollow(renamed, other, before);
}

// The saved filter's rewrite refused by the database (a trigger stands for a
// disk that fails between the two writes): the rename is not saved either,
// the user is told, and every query still chooses the value's properties by
// the name the value still has.
TEST_F(RenamedBranch, ARenameWhoseFilterRewriteFailsIsNotSaved)
{
    storeQueries(S("Hillbury"), S("Lowmarsh"));
    const QList<int> before = propertiesNamed({S("Hillbury")});
    ASSERT_FALSE(before.isEmpty());
    {
        DbConnection db(databaseFile());
        db.exec(S("CREATE TRIGGER RefuseFilterRewrite BEFORE UPDATE ON SearchQueries "
                  "BEGIN SELECT RAISE(ABORT, 'filter rewrite refused'); END"));
    }
    prompts->clear();

    RenameBranchInAgencyDetails(S("Hillbury"), S("Hillbury Cross"));

    EXPECT_EQ(warnings().filter(S("filter rewrite refused")).size(), 1) << warnings().join(QLatin1Char('\n')).toStdString();
    {
        DbConnection db(databaseFile());
        db.exec(S("DROP TRIGGER RefuseFilterRewrite"));
        EXPECT_EQ(db.intValue(S("SELECT COUNT(*) FROM Branches WHERE BranchName = 'Hillbury'")), 1);
        EXPECT_EQ(db.intValue(S("SELECT COUNT(*) FROM Branches WHERE BranchName = 'Hillbury Cross'")), 0);
    }
    EXPECT_EQ(listedByFilter(S("Chosen homes")), before);
    EXPECT_EQ(categoryProperties(), before);
}

// The other copy: renames the branch named VORN_TEST_RENAME_FROM in its
// Agency Details and closes.
TEST(RenamedBranchCopy, RenamesTheBranchAndCloses)
{
    RunAsOtherCopy(RenameConfig, {}, [](AnsweringPrompts&) {
        RenameBranchInAgencyDetails(qEnvironmentVariable(RenameFrom), qEnvironmentVariable(RenameTo));
    });
}

// This copy runs, its saved filter already picked once, while another copy
// renames the branch: picked again, the filter lists the branch's
// properties, and the category of the categories file both copies publish
// with still selects them.
TEST_F(RenamedBranch, FiltersAndCategoriesFollowTheBranchRenamedElsewhere)
{
    storeQueries(S("Hillbury"), S("Lowmarsh"));
    const QList<int> before = propertiesNamed({S("Hillbury")});
    ASSERT_FALSE(before.isEmpty());
    ASSERT_EQ(listedByFilter(S("Chosen homes")), before);

    const TestChild::Result other = TestChild::run({.test = S("RenamedBranchCopy.RenamesTheBranchAndCloses"),
                                                    .environment = {{RenameConfig, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                    {RenameFrom, S("Hillbury")},
                                                                    {RenameTo, S("Hillbury & Moor")}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended);
    ASSERT_EQ(other.exitCode, 0) << other.report();
    ASSERT_TRUE(other.passedOne()) << other.report();

    prompts->clear();
    expectQueriesFollow(S("Hillbury & Moor"), S("Lowmarsh"), before);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
}

// A filter open in this copy, in Data Loaded Filters or in Enquiries Options,
// while another copy renames the branch it names: the user's change, made on
// the old name, is not stored over the renamed filter unseen. The user is
// told the filter was changed by another user and the window shows it as
// stored; the same change made again there is stored, and every query still
// chooses the branch's properties under its new name.
TEST_F(RenamedBranch, AFilterOpenHereIsNotStoredOverTheBranchRenamedElsewhere)
{
    storeQueries(S("Hillbury"), S("Lowmarsh"));
    const QList<int> before = propertiesNamed({S("Hillbury")});
    ASSERT_FALSE(before.isEmpty());
    const auto renameElsewhere = [](const QString& from, const QString& to) {
        const TestChild::Result other = TestChild::run({.test = S("RenamedBranchCopy.RenamesTheBranchAndCloses"),
                                                        .environment = {{RenameConfig, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                        {RenameFrom, from},
                                                                        {RenameTo, to}},
                                                        .timeoutMs = 120000});
        ASSERT_TRUE(other.ended);
        ASSERT_EQ(other.exitCode, 0) << other.report();
        ASSERT_TRUE(other.passedOne()) << other.report();
    };
    // The user's change: one more condition, true of every property.
    const auto changed = [](QbQuery q) {
        q.root.conditions << QbCondition{S("PropertyID"), QbOperator::GreaterOrEqual, {0}};
        return q;
    };
    const struct {
        const char* window;
        const char* from;
        const char* to;
    } cases[] = {{"Data Loaded Filters", "Hillbury", "Hillbury & Moor"}, {"Enquiries Options", "Hillbury & Moor", "Hillbury Quay"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const QString from = QString::fromUtf8(c.from), to = QString::fromUtf8(c.to);
        prompts->clear();
        QString shown, stored;
        int storedConditions = 0;
        if (QLatin1String(c.window) == "Data Loaded Filters") {
            TFormEditSearchFilters window(FormMain);
            window.show();
            QCoreApplication::processEvents();
            const QModelIndexList found =
                window.VirtualStringTree->model()->match(window.VirtualStringTree->model()->index(0, 0), Qt::DisplayRole, S("Chosen homes"));
            ASSERT_EQ(found.size(), 1);
            window.VirtualStringTree->setCurrentIndex(found.first());
            QCoreApplication::processEvents();
            ASSERT_EQ(window.focusedFilter().QueryID, filterID);
            renameElsewhere(from, to);
            if (HasFatalFailure())
                return;
            window.QueryPanel->setQuery(changed(window.QueryPanel->query()));
            window.SaveSearchFilter();
            EXPECT_TRUE(warnings().contains(RecordChangedByAnotherUser())) << warnings().join(QLatin1Char('\n')).toStdString();
            shown = window.QueryPanel->generateSQL();
            stored = text(S("SELECT SQL FROM SearchQueries WHERE QueryID = '%1'").arg(filterID));
            EXPECT_EQ(shown.toStdString(), stored.toStdString()) << "the window shows the filter as stored";
            // Changed again from there, as the user does, and closed.
            prompts->clear();
            window.QueryPanel->setQuery(changed(window.QueryPanel->query()));
            window.close();
            QCoreApplication::processEvents();
            storedConditions = int(KDBStructure::queryFromDefinition(
                                       text(S("SELECT QuerySettings FROM SearchQueries WHERE QueryID = '%1'").arg(filterID)))
                                       .root.conditions.size());
        } else {
            TFormEnquiriesOptions window(*DataMod, FormMain);
            window.show();
            QCoreApplication::processEvents();
            renameElsewhere(from, to);
            if (HasFatalFailure())
                return;
            window.builder()->setQuery(changed(window.builder()->query()));
            window.accept();
            EXPECT_TRUE(window.isVisible()) << "left open to show the filter as stored";
            EXPECT_TRUE(warnings().contains(RecordChangedByAnotherUser())) << warnings().join(QLatin1Char('\n')).toStdString();
            shown = MakeStoredQuery(window.builder()->query()).sql;
            stored = text(S("SELECT EnquiriesSQL FROM Agency"));
            EXPECT_EQ(shown.toStdString(), stored.toStdString()) << "the window shows the filter as stored";
            prompts->clear();
            window.builder()->setQuery(changed(window.builder()->query()));
            window.accept();
            EXPECT_FALSE(window.isVisible());
            storedConditions =
                int(KDBStructure::queryFromDefinition(text(S("SELECT EnquiriesQuerySettings FROM Agency"))).root.conditions.size());
        }
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(storedConditions, 2) << "the change made on the filter as stored is stored";
        expectQueriesFollow(to, S("Lowmarsh"), before);
    }
}
