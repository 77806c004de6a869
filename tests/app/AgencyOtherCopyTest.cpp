// Agency Details while another copy on the same data location changes the
// agency, its branches and agents: the window shows them as stored, a save
// that meets the other copy's is explained, and a delete is judged on the row
// as stored when it runs.
#include "ProgramFixture.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleEnquiries.h"
#include "FrmAgencyDetails.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryDetails.h"
#include "FrmMain.h"
#include "FrmReports.h"
#include "FrmWeb.h"
#include "Globals.h"
#include "FrmNewEquiryWizard.h"
#include "FrmPropertiesRecordView.h"
#include "RecordConflict.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <cstdlib>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct AgencyOtherCopy : ProgramFixture {
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.stringValue(sql);
    }
    void inAgencyDetails(const std::function<void(TFormAgencyDetails&)>& work)
    {
        prompts->clear();
        WorkInAgencyDetails(work);
    }
    static void clickClose(TFormAgencyDetails& form)
    {
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (QString(b->text()).remove(QLatin1Char('&')) == S("Close")) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no Close button";
    }
    // The grid's column of that title.
    static int column(QTableView* grid, const QString& title)
    {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
                return c;
        ADD_FAILURE() << "no column " << title.toStdString();
        return -1;
    }
    // The grid row that shows the dataset row of that key; -1 when none does.
    static int rowOf(Dataset* q, const QString& key, int id)
    {
        for (int r = 0; r < q->rowCount(); ++r)
            if (q->value(r, q->fieldIndex(key)).toInt() == id)
                return r;
        return -1;
    }
    // Puts the grid's cursor on the row of that key, as a click does.
    static void select(QTableView* grid, Dataset* q, const QString& key, int id)
    {
        const int row = rowOf(q, key, id);
        ASSERT_GE(row, 0) << "row " << id << " not listed";
        grid->setCurrentIndex(grid->model()->index(row, 0));
        ASSERT_EQ(q->value(key).toInt(), id);
    }
    // Warnings and errors told, the delete questions (warnings too) left out.
    QString warnings() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            if ((s.kind == PromptKind::Warning || s.kind == PromptKind::Error) && !s.text.startsWith(S("Are you sure")))
                texts << s.text;
        return texts.join(QLatin1Char('\n'));
    }
    bool asked(const QString& question) const
    {
        for (const auto& s : prompts->seen)
            if (s.text == question)
                return true;
        return false;
    }
    bool askedAnything() const
    {
        for (const auto& s : prompts->seen)
            if (s.text.startsWith(S("Are you sure")))
                return true;
        return false;
    }
};

QString branchQuestion(const QString& name)
{
    return S("Are you sure you want to permanently delete the selected branch \"%1\"?").arg(name);
}

QString agentQuestion(const QString& name)
{
    return S("Are you sure you want to permanently delete the selected agent \"%1\"?").arg(name);
}

} // namespace

// The window read the agency and its branches when it was first opened; the
// other copy changed both since. Opened again it shows what is stored now,
// and a field this copy then changes is saved beside the other copy's.
TEST_F(AgencyOtherCopy, AgencyDetailsShowTheAgencyAndBranchesAsStoredNow)
{
    const int branch = agency.branchIDs[1];
    inAgencyDetails([](TFormAgencyDetails&) {});
    writeElsewhere({S("UPDATE Agency SET AgencyName = 'Quayside Lettings'"),
                    S("UPDATE Branches SET BranchPhone = '01632 960555' WHERE BranchID = %1").arg(branch)});

    inAgencyDetails([&](TFormAgencyDetails& form) {
        auto* name = form.findChild<QLineEdit*>(S("AgencyName"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text().toStdString(), "Quayside Lettings");
        const int row = rowOf(DataMod->QueryBranches, S("BranchID"), branch);
        ASSERT_GE(row, 0);
        const QAbstractItemModel* grid = form.GridBranches->model();
        EXPECT_EQ(grid->data(grid->index(row, column(form.GridBranches, S("Phone")))).toString().toStdString(),
                  "01632 960555");
        // This copy's own change: the slogan.
        auto* slogan = form.findChild<QLineEdit*>(S("Slogan"));
        ASSERT_TRUE(slogan);
        slogan->setText(S("Homes by the harbour"));
        emit slogan->textEdited(slogan->text());
        clickClose(form);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
    EXPECT_EQ(text(S("SELECT AgencyName FROM Agency")).toStdString(), "Quayside Lettings");
    EXPECT_EQ(text(S("SELECT Slogan FROM Agency")).toStdString(), "Homes by the harbour");
    EXPECT_EQ(text(S("SELECT BranchPhone FROM Branches WHERE BranchID = %1").arg(branch)).toStdString(), "01632 960555");
}

// Both copies change the same field of the same row; the other saves first.
// This copy's Close says so, keeps the window open on the stored values and
// leaves nothing half-edited behind for a later command to save.
TEST_F(AgencyOtherCopy, FieldBothCopiesChangedKeepsTheFirstSaveAndSaysSo)
{
    const int branch = agency.branchIDs[2];
    const struct {
        const char* what;
        const char* field;   // a Branches column shown as "Phone", or the agency's name
        const char* other;   // the other copy's statement
        QString warning;
        const char* stored;  // the branch's phone or agency name afterwards; null: the branch is gone
    } cases[] = {
        {"branch phone", "BranchPhone", "UPDATE Branches SET BranchPhone = '01632 960111' WHERE BranchID = %1",
         RecordChangedByAnotherUser(), "01632 960111"},
        {"branch deleted", "BranchPhone", "DELETE FROM Branches WHERE BranchID = %1", RecordDeletedByAnotherUser, nullptr},
        {"agency name", "AgencyName", "UPDATE Agency SET AgencyName = 'Quayside Lettings'", RecordChangedByAnotherUser(),
         "Quayside Lettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool agencyName = QLatin1String(c.field) == QLatin1String("AgencyName");
        inAgencyDetails([&](TFormAgencyDetails& form) {
            if (agencyName) {
                auto* name = form.findChild<QLineEdit*>(S("AgencyName"));
                ASSERT_TRUE(name);
                name->setText(S("Harbour Homes Ltd"));
                emit name->textEdited(name->text());
            } else {
                ASSERT_NO_FATAL_FAILURE(select(form.GridBranches, DataMod->QueryBranches, S("BranchID"), branch));
                auto* grid = form.GridBranches->model();
                ASSERT_TRUE(grid->setData(grid->index(form.GridBranches->currentIndex().row(),
                                                      column(form.GridBranches, S("Phone"))),
                                          S("01632 960999")));
            }
            writeElsewhere({QString(S(c.other)).replace(S("%1"), QString::number(branch))});
            clickClose(form);
            EXPECT_EQ(warnings().toStdString(), c.warning.toStdString());
            // Still open, on what is stored.
            EXPECT_TRUE(form.isVisible());
            for (Dataset* q : {DataMod->QueryAgency, DataMod->QueryBranches})
                EXPECT_FALSE(q->isEditing()) << q->objectName().toStdString();
            if (agencyName) {
                EXPECT_EQ(form.findChild<QLineEdit*>(S("AgencyName"))->text().toStdString(), c.stored);
            } else {
                const int row = rowOf(DataMod->QueryBranches, S("BranchID"), branch);
                if (!c.stored) {
                    EXPECT_EQ(row, -1) << "the deleted branch is still listed";
                } else {
                    ASSERT_GE(row, 0);
                    auto* grid = form.GridBranches->model();
                    EXPECT_EQ(grid->data(grid->index(row, column(form.GridBranches, S("Phone")))).toString().toStdString(),
                              c.stored);
                }
            }
        });
        if (agencyName)
            EXPECT_EQ(text(S("SELECT AgencyName FROM Agency")).toStdString(), c.stored);
        else if (c.stored)
            EXPECT_EQ(text(S("SELECT BranchPhone FROM Branches WHERE BranchID = %1").arg(branch)).toStdString(), c.stored);
        else
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM Branches WHERE BranchID = %1").arg(branch)), 0);
        for (Dataset* q : {DataMod->QueryAgency, DataMod->QueryBranches})
            EXPECT_FALSE(q->isEditing()) << q->objectName().toStdString() << " left half-edited";
    }
}

// A branch is deleted as it is stored when the user deletes it: asked about
// by its present name, not asked about once gone, and kept while a property,
// an agent, the agency or the property defaults use it, whichever copy made
// them use it.
TEST_F(AgencyOtherCopy, BranchDeleteIsJudgedOnTheBranchAsStoredNow)
{
    const int usedProperty = agency.propertyIDs[5];
    const int usedBranch = int(count(S("SELECT BranchID FROM Properties WHERE PropertyID = %1").arg(usedProperty)));
    ASSERT_GT(usedBranch, 0);
    const struct {
        const char* what;
        const char* other;     // the other copy's statements while the window is open; %1 the new branch
        const char* askedName; // the name the question gives; null: not asked
        QString warning;       // empty: none
        bool deleted;
    } cases[] = {
        {"renamed", "UPDATE Branches SET BranchName = 'Harbour Kiosk East' WHERE BranchID = %1", "Harbour Kiosk East", {}, true},
        {"deleted", "DELETE FROM Branches WHERE BranchID = %1", nullptr, RecordDeletedByAnotherUser, false},
        {"given a property", "UPDATE Properties SET BranchID = %1 WHERE PropertyID = %2", "Harbour Kiosk",
         S("Unable to delete the branch \"Harbour Kiosk\". It is still used by 1 property."), false},
        {"made the default branch", "UPDATE PropertyDefaults SET BranchID = %1", "Harbour Kiosk",
         S("Unable to delete the branch \"Harbour Kiosk\". It is still used by the property defaults as the default branch."),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeElsewhere({S("INSERT INTO Branches (AgencyID, BranchName) VALUES (1, 'Harbour Kiosk')")});
        const int id = int(count(S("SELECT MAX(BranchID) FROM Branches")));
        const QString defaultBranch = text(S("SELECT BranchID FROM PropertyDefaults"));
        inAgencyDetails([&](TFormAgencyDetails& form) {
            ASSERT_NO_FATAL_FAILURE(select(form.GridBranches, DataMod->QueryBranches, S("BranchID"), id));
            QString other = S(c.other).arg(id);
            if (other.contains(S("%2")))
                other = other.arg(usedProperty);
            writeElsewhere({other});
            form.DeleteBranch();
            if (c.askedName)
                EXPECT_TRUE(asked(branchQuestion(S(c.askedName))));
            else
                EXPECT_FALSE(askedAnything());
            EXPECT_EQ(warnings().toStdString(), c.warning.toStdString());
            // The grid lists what is stored.
            EXPECT_EQ(rowOf(DataMod->QueryBranches, S("BranchID"), id) >= 0,
                      count(S("SELECT COUNT(*) FROM Branches WHERE BranchID = %1").arg(id)) > 0);
        });
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Branches WHERE BranchID = %1").arg(id)) == 0, c.deleted || !c.askedName);
        // Whatever used it still finds it; the next case starts as before.
        writeElsewhere({S("UPDATE Properties SET BranchID = %1 WHERE PropertyID = %2").arg(usedBranch).arg(usedProperty),
                        S("UPDATE PropertyDefaults SET BranchID = %1").arg(defaultBranch),
                        S("DELETE FROM Branches WHERE BranchID = %1").arg(id)});
    }

    // The main branch, with its properties and agent, is never left without them.
    const int main = agency.branchIDs.first();
    const qint64 properties = count(S("SELECT COUNT(*) FROM Properties WHERE BranchID = %1").arg(main));
    const qint64 agents = count(S("SELECT COUNT(*) FROM Agents WHERE BranchID = %1").arg(main));
    ASSERT_GT(properties, 1);
    ASSERT_EQ(agents, 1);
    const QString name = text(S("SELECT BranchName FROM Branches WHERE BranchID = %1").arg(main));
    const bool isDefault = count(S("SELECT COUNT(*) FROM PropertyDefaults WHERE BranchID = %1").arg(main)) > 0;
    const QString uses = isDefault ? S("%1 properties, 1 agent, the agency as its main branch and the property defaults as "
                                       "the default branch").arg(properties)
                                   : S("%1 properties, 1 agent and the agency as its main branch").arg(properties);
    inAgencyDetails([&](TFormAgencyDetails& form) {
        ASSERT_NO_FATAL_FAILURE(select(form.GridBranches, DataMod->QueryBranches, S("BranchID"), main));
        form.DeleteBranch();
        EXPECT_TRUE(asked(branchQuestion(name)));
        EXPECT_EQ(warnings().toStdString(), S("Unable to delete the branch \"%1\". It is still used by %2.").arg(name, uses).toStdString());
    });
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Branches WHERE BranchID = %1").arg(main)), 1);
}

// An agent the other copy gave an enquiry while this copy lists it is kept,
// and goes once nothing uses it.
TEST_F(AgencyOtherCopy, AgentDeleteIsJudgedOnTheAgentAsStoredNow)
{
    const int contact = agency.customerIDs.first();
    const QString name = text(S("SELECT Name FROM Contacts WHERE ContactID = %1").arg(contact));
    const int enquiry = agency.enquiryIDs.first();
    const QString enquiryAgent = text(S("SELECT AgentID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry));
    writeElsewhere({S("INSERT INTO Agents (BranchID, ContactID) VALUES (%1, %2)").arg(agency.branchIDs[1]).arg(contact)});
    const int id = int(count(S("SELECT MAX(AgentID) FROM Agents")));

    inAgencyDetails([&](TFormAgencyDetails& form) {
        ASSERT_NO_FATAL_FAILURE(select(form.GridAgents, DataMod->QueryEditAgents, S("AgentID"), id));
        writeElsewhere({S("UPDATE Enquiries SET AgentID = %1 WHERE EnquiryID = %2").arg(id).arg(enquiry)});
        form.DeleteAgent();
        EXPECT_TRUE(asked(agentQuestion(name)));
        EXPECT_EQ(warnings().toStdString(), S("Unable to delete the agent \"%1\". It is still used by 1 enquiry.").arg(name).toStdString());
        EXPECT_GE(rowOf(DataMod->QueryEditAgents, S("AgentID"), id), 0);
    });
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents WHERE AgentID = %1").arg(id)), 1);
    EXPECT_EQ(count(S("SELECT AgentID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), id);

    // The other copy gives the enquiry back: now it goes.
    writeElsewhere({S("UPDATE Enquiries SET AgentID = %1 WHERE EnquiryID = %2").arg(enquiryAgent).arg(enquiry)});
    inAgencyDetails([&](TFormAgencyDetails& form) {
        ASSERT_NO_FATAL_FAILURE(select(form.GridAgents, DataMod->QueryEditAgents, S("AgentID"), id));
        form.DeleteAgent();
        EXPECT_TRUE(asked(agentQuestion(name)));
        EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
        EXPECT_EQ(rowOf(DataMod->QueryEditAgents, S("AgentID"), id), -1);
    });
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Agents WHERE AgentID = %1").arg(id)), 0);
}

// A branch the user chose for a property from a list read a moment ago, which
// the other copy then deleted: the save says so and stores no property of a
// missing branch; the choice waits in the record for the user to correct.
TEST_F(AgencyOtherCopy, BranchTheOtherCopyDeletedBeforeThePropertyWasSavedIsNotStored)
{
    FormMain->action(S("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    for (int tab = 0; view->activeTabCaption() != S("Main") && tab < 10; ++tab)
        view->setActiveTab(tab);
    const int id = DataModProperties->currentPropertyID();
    ASSERT_GT(id, 0);
    const qint64 branch = count(S("SELECT BranchID FROM Properties WHERE PropertyID = %1").arg(id));
    const qint64 kiosk = count(S("SELECT MAX(BranchID) + 1 FROM Branches"));
    writeElsewhere({S("INSERT INTO Branches (BranchID, AgencyID, BranchName) VALUES (%1, 1, 'Harbour Kiosk')").arg(kiosk)});

    auto* combo = view->findChild<QComboBox*>(S("BranchID"));
    ASSERT_TRUE(combo && combo->isEnabled());
    QTest::mouseClick(combo, Qt::LeftButton);
    QCoreApplication::processEvents();
    const int at = combo->findText(S("Harbour Kiosk"));
    combo->hidePopup();
    ASSERT_GE(at, 0);
    combo->setCurrentIndex(at);
    emit combo->activated(at);
    ASSERT_TRUE(DataMod->QueryEditProperty->isEditing());
    writeElsewhere({S("DELETE FROM Branches WHERE BranchID = %1").arg(kiosk)});

    prompts->clear();
    int lockedWhileTold = 0;
    prompts->whileAsked = [&](const QString&) {
        if (!writeLockFreeElsewhere())
            ++lockedWhileTold;
    };
    EXPECT_FALSE(DataModProperties->SavePropertyChanges());
    prompts->whileAsked = nullptr;
    EXPECT_EQ(warnings().toStdString(), "The branch chosen for this property has been deleted by another user. "
                                        "Choose another branch.");
    EXPECT_EQ(lockedWhileTold, 0) << "the user was told while every other copy was locked out";
    EXPECT_EQ(count(S("SELECT BranchID FROM Properties WHERE PropertyID = %1").arg(id)), branch);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Properties WHERE BranchID = %1").arg(kiosk)), 0);
    ASSERT_TRUE(DataMod->QueryEditProperty->isEditing());
    EXPECT_EQ(DataMod->QueryEditProperty->asInt(S("BranchID")), kiosk);

    // Another branch chosen: saved.
    QTest::mouseClick(combo, Qt::LeftButton);
    QCoreApplication::processEvents();
    combo->hidePopup();
    EXPECT_LT(combo->findText(S("Harbour Kiosk")), 0) << "the deleted branch is still offered";
    const int other = combo->findData(agency.branchIDs[2]);
    ASSERT_GE(other, 0);
    combo->setCurrentIndex(other);
    emit combo->activated(other);
    prompts->clear();
    EXPECT_TRUE(DataModProperties->SavePropertyChanges());
    EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
    EXPECT_EQ(count(S("SELECT BranchID FROM Properties WHERE PropertyID = %1").arg(id)), agency.branchIDs[2]);
}

// The agent chosen on the wizard's last page, deleted by the other copy before
// Finish: no enquiry is made for a missing agent; the user is told, and the
// list no longer offers it.
TEST_F(AgencyOtherCopy, AgentTheOtherCopyDeletedBeforeTheEnquiryWasMadeIsNotStored)
{
    const int contact = agency.customerIDs.first();
    writeElsewhere({S("INSERT INTO Agents (BranchID, ContactID) VALUES (%1, %2)").arg(agency.branchIDs[1]).arg(contact)});
    const int agent = int(count(S("SELECT MAX(AgentID) FROM Agents")));
    const QString name = text(S("SELECT Name FROM Contacts WHERE ContactID = %1").arg(contact));
    const qint64 enquiries = count(S("SELECT COUNT(*) FROM Enquiries"));

    DataModuleEnquiries->CreateEnquiry();
    QPointer<TFormNewEnquiryWizard> wizard = dynamic_cast<TFormNewEnquiryWizard*>(DataModuleEnquiries->FormEnquiryWizard);
    ASSERT_TRUE(wizard && wizard->isVisible());
    wizard->addDisplayedNo()->click();
    ASSERT_FALSE(wizard->addDisplayedYes()->isChecked());
    wizard->field(S("LastName"))->setText(S("Nye"));
    for (int i = 0; wizard && wizard->step() < 8 && i < 10; ++i)
        RunShowingErrors([&] { wizard->next(); });
    ASSERT_TRUE(wizard);
    ASSERT_EQ(wizard->step(), 8) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(wizard->hotlistItems().isEmpty()) << "the displayed properties were hotlisted";
    const int at = wizard->agents()->findText(name);
    ASSERT_GE(at, 0);
    wizard->agents()->setCurrentIndex(at);
    writeElsewhere({S("DELETE FROM Agents WHERE AgentID = %1").arg(agent)});

    prompts->clear();
    RunShowingErrors([&] { wizard->next(); });
    ASSERT_TRUE(wizard && wizard->isVisible()) << "the wizard closed as if the enquiry were made";
    EXPECT_EQ(warnings().toStdString(), "The selected agent has been deleted by another user. Select another agent.");
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), enquiries);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE AgentID = %1").arg(agent)), 0);
    EXPECT_LT(wizard->agents()->findText(name), 0) << "the deleted agent is still offered";
    wizard->close();
    delete wizard.data();
}

// The other copy loads a new logo after this copy started: the pictures of
// reports and the site build are the new logo, not the one read at start.
TEST_F(AgencyOtherCopy, LogoTheOtherCopyLoadedIsTheOneReportsAndTheSiteShow)
{
    const QString stored = text(S("SELECT LogoFileName FROM Agency"));
    ASSERT_TRUE(stored.endsWith(S(".png"))) << stored.toStdString();
    const QColor orange(0xE0, 0x70, 0x10);
    QImage logo(160, 60, QImage::Format_RGB32);
    logo.fill(orange);
    QByteArray png;
    {
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(logo.save(&buffer, "PNG"));
    }
    writeElsewhere({S("UPDATE Agency SET LogoImageFile = X'%1'").arg(QString::fromLatin1(png.toHex()))});

    // Reports find the logo by its stored name.
    const auto& resolve = printRecordSources().resolveImageFileName;
    ASSERT_TRUE(bool(resolve));
    QFile file(resolve(stored));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_TRUE(file.readAll() == png) << "the report's logo is the one read at start";

    // The site's logo picture.
    QAction* publisher = MenuAction(FormMain, S("Tools/Web Publisher..."));
    ASSERT_TRUE(publisher && publisher->isEnabled());
    {
        ModalAnswerer answerer;
        publisher->trigger();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(FormWeb && FormWeb->isVisible());
    QAction* create = MenuAction(FormWeb, S("Create/Web Pages"));
    ASSERT_TRUE(create && create->isEnabled());
    prompts->clear();
    {
        ModalAnswerer answerer;
        create->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
    QStringList logos;
    const QString base = QFileInfo(stored).completeBaseName();
    for (QDirIterator it(WebPublishOutputFolder, {base + S("*.png")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        logos << it.next();
    ASSERT_EQ(logos.size(), 1) << logos.join(QLatin1Char('\n')).toStdString();
    const QImage page(logos.first());
    ASSERT_FALSE(page.isNull());
    const QColor centre = page.pixelColor(page.width() / 2, page.height() / 2);
    EXPECT_LE(std::abs(centre.red() - orange.red()) + std::abs(centre.green() - orange.green())
                  + std::abs(centre.blue() - orange.blue()),
              24)
        << "the site shows the logo read at start: " << centre.name().toStdString();
}

// The same on an enquiry already on file: the agent chosen in its details,
// deleted by the other copy before OK, is not stored; the window stays open
// for another choice. The agent it had is kept however the other copy left it.
TEST_F(AgencyOtherCopy, AgentTheOtherCopyDeletedBeforeTheEnquiryWasSavedIsNotStored)
{
    const int contact = agency.customerIDs.first();
    writeElsewhere({S("INSERT INTO Agents (BranchID, ContactID) VALUES (%1, %2)").arg(agency.branchIDs[1]).arg(contact)});
    const int agent = int(count(S("SELECT MAX(AgentID) FROM Agents")));
    const QString name = text(S("SELECT Name FROM Contacts WHERE ContactID = %1").arg(contact));
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    const int enquiry = DataModuleEnquiries->currentEnquiryID();
    ASSERT_GT(enquiry, 0);
    const qint64 before = count(S("SELECT AgentID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry));
    ASSERT_GT(before, 0);

    prompts->clear();
    bool ran = false;
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* details = qobject_cast<TFormEnquiryDetails*>(modal);
        if (!details)
            return false;
        ran = true;
        auto* agents = details->findChild<QComboBox*>(S("AgentID"));
        EXPECT_TRUE(agents && agents->isEnabled());
        if (agents) {
            QTest::mouseClick(agents, Qt::LeftButton);
            QCoreApplication::processEvents();
            agents->hidePopup();
            const int at = agents->findText(name);
            EXPECT_GE(at, 0);
            agents->setCurrentIndex(at);
            emit agents->activated(at);
            writeElsewhere({S("DELETE FROM Agents WHERE AgentID = %1").arg(agent)});
            details->accept();
            EXPECT_TRUE(details->isVisible()) << "closed as if saved";
            EXPECT_EQ(warnings().toStdString(), "The selected agent has been deleted by another user. Select another agent.");
        }
        details->reject();
        return true;
    };
    FormEnquiries->action(S("ActionEnquiryDetails"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(count(S("SELECT AgentID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), before);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE AgentID = %1").arg(agent)), 0);
}
