// Commands on a record this copy listed and another running copy deleted (or
// changed) since: one row per window and command, each given as the user gives
// it. No crash, no row brought back or made to name the deleted one, the other
// copy's change not overwritten unseen, and the user told in the program's own
// words where the command was meant to do something.
#include "ProgramFixture.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmCompanies.h"
#include "FrmContacts.h"
#include "FrmEnquiries.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "FrmSelections.h"
#include "Globals.h"
#include "PropertyListModel.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString DeletedElsewhere = QStringLiteral("deleted by another user");
const QString ChangedElsewhere = QStringLiteral("changed by another user");
// The words that promise the lists are read again.
const QString Refreshed = QStringLiteral("deleted by another user. Your database will now be refreshed.");

// A kind of record: its table and key, the rows that name it (deleted with it
// by the other copy's delete, as the program's own delete removes them) and
// rows that name it without being deleted with it (which no command may add).
struct Kind {
    const char* table;
    const char* key;
    QList<std::pair<const char*, const char*>> links;
    QList<std::pair<const char*, const char*>> references;
};

const Kind Property{"Properties", "PropertyID",
                    {{"PropertySelections", "PropertyID"}, {"EnquiryProperties", "PropertyID"}, {"Rooms", "PropertyID"},
                     {"Images", "PropertyID"}, {"PropertyFeatures", "PropertyID"}, {"PropertyEvents", "PropertyID"}},
                    {}};
const Kind Contact{"Contacts", "ContactID", {{"Agents", "ContactID"}},
                   {{"Enquiries", "CustomerID"}, {"PropertyEvents", "CustomerID"}, {"Properties", "VendorID"}}};
const Kind Company{"Companies", "CompanyID", {}, {{"Contacts", "CompanyID"}}};
const Kind Enquiry{"Enquiries", "EnquiryID",
                   {{"EnquiryProperties", "EnquiryID"}, {"EnquiryMarkets", "EnquiryID"}, {"EnquiryLocations", "EnquiryID"}},
                   {{"Emails", "EnquiryID"}}};
const Kind Event{"PropertyEvents", "PropertyEventID", {}, {}};
const Kind Room{"Rooms", "RoomID", {}, {}};
const Kind Picture{"Images", "ImageID", {}, {}};

// How the other copy leaves the row: deleted as its delete leaves the file
// (written by another process), deleted by the program itself running as a
// second copy through its own command, or changed.
enum class Other { Deletes, DeletesThroughItsCommand, Changes };

// The second copy of the program: this test binary again, running only
// CommandsOnGoneRowsCopy.Deletes on the first copy's data location.
const char* const OtherSettings = "VORN_TEST_GONE_ROWS_SETTINGS";
const char* const OtherTable = "VORN_TEST_GONE_ROWS_TABLE";
const char* const OtherID = "VORN_TEST_GONE_ROWS_ID";

struct CommandsOnGoneRows;

struct GoneRow {
    const char* name;
    const Kind& kind;
    // Opens the window as the user does and makes a record current there; its ID.
    std::function<int(CommandsOnGoneRows&)> list;
    // The command, given as the user gives it.
    std::function<void(CommandsOnGoneRows&, int id)> command;
    // The user expected something to happen: told why it did not.
    bool tells = true;
    Other other = Other::Deletes;
    // For Other::Changes: the other copy's change, and what must still hold of it.
    const char* change = nullptr;
    const char* kept = nullptr;
    // Answers the command's dialogs; false leaves one to the default answer.
    std::function<bool(QWidget* modal, CommandsOnGoneRows&)> answer = {};
    // What the user is told where the program has its own words for this case.
    const char* says = nullptr;
    // For Other::Changes where the command is to follow the change without a
    // word: what must hold afterwards.
    std::function<void(CommandsOnGoneRows&, int id)> followed = {};
    // The other copy acts while the command's first window is open (the user
    // editing the record), not before the command.
    bool whileOpen = false;
};

struct CommandsOnGoneRows : ProgramFixture {
    QStringList opened;
    QString photograph;

    TFormPropertiesRecordView* recordView()
    {
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        TFormPropertiesRecordView* view = FormPropertiesRecordView;
        EXPECT_TRUE(waitFor([view] { return view && view->isVisible(); }));
        return view;
    }
    // The current property in a view of the main window ("ActionViewProperty...").
    int propertyIn(const char* viewAction)
    {
        FormMain->action(QLatin1String(viewAction))->trigger();
        QCoreApplication::processEvents();
        const int id = DataModProperties->currentPropertyID();
        EXPECT_TRUE(DataModProperties->list()->isLoaded(id));
        return id;
    }
    // The record view on a property that has rows in table, on the tab of that caption.
    int propertyOnTab(const char* tab, const char* table)
    {
        TFormPropertiesRecordView* view = recordView();
        if (!view)
            return 0;
        const int id = int(count(QStringLiteral("SELECT MIN(PropertyID) FROM %1 WHERE PropertyID IN (SELECT PropertyID FROM Properties)")
                                     .arg(QLatin1String(table))));
        EXPECT_GT(id, 0) << table;
        DataModProperties->ShowProperties(QString::number(id), false);
        EXPECT_EQ(DataModProperties->currentPropertyID(), id);
        for (int t = 0; view->activeTabCaption() != QLatin1String(tab) && t < 10; ++t)
            view->setActiveTab(t);
        EXPECT_EQ(view->activeTabCaption(), QLatin1String(tab));
        return id;
    }
    // The current row of a detail grid of the record view, on the tab that shows it.
    int detailOnTab(const char* tab, const char* table, Dataset* rows, const char* key)
    {
        if (!propertyOnTab(tab, table))
            return 0;
        EXPECT_TRUE(rows->isOpen() && !rows->isEmpty()) << table;
        return rows->isOpen() && !rows->isEmpty() ? int(rows->asInt(QLatin1String(key))) : 0;
    }
    int contactListed()
    {
        FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
        EXPECT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
        // Every contact, as a company's contacts may be shown from before.
        if (ContactsDisplayMode != 0)
            FormContacts->setDisplayIndex(0);
        Dataset* grid = DataModuleContacts->QueryContactGrid;
        EXPECT_TRUE(grid->isOpen() && !grid->isEmpty());
        // One with an e-mail address, so that the commands that write to it
        // have one, and of no property or agent, so that the program's own
        // delete may take it.
        for (grid->first(); !grid->eof(); grid->next())
            if (count(QStringLiteral("SELECT COUNT(*) FROM Contacts c WHERE c.ContactID = %1 AND COALESCE(c.HomeEmail, '') <> '' "
                                     "AND NOT EXISTS (SELECT 1 FROM Properties p WHERE c.ContactID IN (p.VendorID, p.SolicitorID, "
                                     "p.PurchaserID, p.PurchaserSolicitorID)) "
                                     "AND NOT EXISTS (SELECT 1 FROM Agents a WHERE a.ContactID = c.ContactID)")
                          .arg(grid->asInt(QStringLiteral("ContactID")))) > 0)
                break;
        if (grid->eof())
            grid->first();
        return int(grid->asInt(QStringLiteral("ContactID")));
    }
    // The companies window, a company with contacts current there while there is one.
    int companyListed()
    {
        FormMain->action(QStringLiteral("ActionViewCompanies"))->trigger();
        EXPECT_TRUE(waitFor([] { return FormCompanies && FormCompanies->isVisible(); }));
        Dataset* grid = DataModuleContacts->QueryAllCompanies;
        EXPECT_TRUE(grid->isOpen() && !grid->isEmpty());
        const qint64 withContacts =
            count(QStringLiteral("SELECT MIN(c.CompanyID) FROM Contacts c JOIN Companies o ON o.CompanyID = c.CompanyID"));
        if (withContacts > 0) {
            EXPECT_TRUE(grid->locate(QStringLiteral("CompanyID"), withContacts));
        }
        return int(grid->asInt(QStringLiteral("CompanyID")));
    }
    int enquiryListed()
    {
        FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
        EXPECT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
        return DataModuleEnquiries->currentEnquiryID();
    }
    // The enquiries window on an enquiry with hotlisted properties, one current there.
    int hotlistedProperty()
    {
        if (enquiryListed() <= 0)
            return 0;
        Dataset* list = DataModuleEnquiries->QuerySelectEnquiries;
        for (list->first(); !list->eof() && DataModuleEnquiries->QueryEnquiryProperties->isEmpty(); list->next())
            QCoreApplication::processEvents();
        Dataset* hotlist = DataModuleEnquiries->QueryEnquiryProperties;
        EXPECT_TRUE(hotlist->isOpen() && !hotlist->isEmpty());
        return hotlist->isEmpty() ? 0 : int(hotlist->asInt(QStringLiteral("PropertyID")));
    }

    // The selections window on a new selection holding the current property,
    // that member current there.
    int selectionMember()
    {
        const int property = propertyIn("ActionViewPropertyRecords");
        FormMain->action(QStringLiteral("ActionViewSelections"))->trigger();
        EXPECT_TRUE(waitFor([] { return FormSelections && FormSelections->isVisible(); }));
        if (!FormSelections)
            return 0;
        prompts->queuedTexts.push_back({true, QStringLiteral("Viewings %1").arg(property)});
        FormSelections->action(QStringLiteral("ActionCreateSelection"))->trigger();
        ConfirmSelectProperty = false;
        FormMain->action(QStringLiteral("ActionSelectProperty"))->trigger();
        EXPECT_TRUE(DataMod->QueryPropertySelections->locate(QStringLiteral("PropertyID"), property));
        prompts->clear();
        return property;
    }

    void trigger(QAction* action)
    {
        EXPECT_TRUE(action && action->isEnabled()) << (action ? action->text().toStdString() : "no such command");
        if (action && action->isEnabled())
            action->trigger();
    }
    void click(const char* button)
    {
        QPushButton* b = FormPropertiesRecordView ? FormPropertiesRecordView->button(QLatin1String(button)) : nullptr;
        EXPECT_TRUE(b && b->isEnabled()) << button;
        if (b && b->isEnabled())
            b->click();
    }
    // A field of the record view typed into, as the user types.
    void type(const char* field, const QString& text)
    {
        auto* edit = FormPropertiesRecordView ? FormPropertiesRecordView->findChild<QLineEdit*>(QLatin1String(field)) : nullptr;
        EXPECT_TRUE(edit) << field;
        if (!edit)
            return;
        edit->setText(text);
        emit edit->textEdited(text);
    }

    qint64 naming(const char* table, const char* column, int id)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3").arg(QLatin1String(table), QLatin1String(column)).arg(id));
    }
    void deleteElsewhere(const Kind& kind, int id)
    {
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(QLatin1String(kind.table), QLatin1String(kind.key)).arg(id)};
        for (const auto& [table, column] : kind.links)
            statements << QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(QLatin1String(table), QLatin1String(column)).arg(id);
        // What the program's own delete of a contact or company leaves behind.
        if (&kind == &Company)
            statements << QStringLiteral("UPDATE Contacts SET CompanyID = NULL WHERE CompanyID = %1").arg(id);
        writeElsewhere(statements);
    }
    QString told() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            texts << s.text;
        return texts.join(QLatin1Char('\n'));
    }
    bool wasTold(const QString& what) const
    {
        for (const auto& s : prompts->seen)
            if (s.text.contains(what))
                return true;
        return false;
    }
    // Whether a question was put about the row before the command found it gone.
    bool askedToConfirm() const
    {
        for (const auto& s : prompts->seen)
            if (s.text.trimmed().endsWith(QLatin1Char('?')))
                return true;
        return false;
    }

    void run(const GoneRow& row)
    {
        SCOPED_TRACE(row.name);
        const int id = row.list(*this);
        ASSERT_GT(id, 0);
        QCoreApplication::processEvents();
        const QString where = QStringLiteral("%1 = %2").arg(QLatin1String(row.kind.key)).arg(id);
        QList<qint64> referencesBefore;
        for (const auto& [table, column] : row.kind.references)
            referencesBefore << naming(table, column, id);
        const qint64 rowsBefore = count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(row.kind.table)));
        const auto otherCopyActs = [&] {
            if (row.other == Other::Deletes) {
                deleteElsewhere(row.kind, id);
            } else if (row.other == Other::DeletesThroughItsCommand) {
                const TestChild::Result child = TestChild::run({.test = QStringLiteral("CommandsOnGoneRowsCopy.Deletes"),
                                                                .environment = {{OtherSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                                {OtherTable, QLatin1String(row.kind.table)},
                                                                                {OtherID, QString::number(id)}},
                                                                .timeoutMs = 120000});
                ASSERT_TRUE(child.ended) << child.report();
                ASSERT_EQ(child.exitCode, 0) << child.report();
                ASSERT_TRUE(child.passedOne()) << child.report();
                ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(QLatin1String(row.kind.table), where)), 0)
                    << "the other copy did not delete it";
            } else {
                writeElsewhere(QString::fromLatin1(row.change).arg(id).split(QLatin1Char(';')));
            }
        };
        if (!row.whileOpen)
            otherCopyActs();
        ASSERT_FALSE(HasFatalFailure());
        bool acted = !row.whileOpen;

        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            opened << WindowName(modal);
            if (!acted) {
                acted = true;
                otherCopyActs();
            }
            if (row.answer)
                return row.answer(modal, *this);
            return ChooseFiles(modal, {photograph});
        };
        prompts->clear();
        opened.clear();
        row.command(*this, id);
        QCoreApplication::processEvents();
        EXPECT_TRUE(acted) << "no window opened for the other copy to act meanwhile";

        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        if (row.other != Other::Changes) {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(QLatin1String(row.kind.table), where)), 0)
                << "the deleted row is back";
            for (const auto& [table, column] : row.kind.links)
                EXPECT_EQ(naming(table, column, id), 0) << table << " names the deleted row";
            for (int i = 0; i < row.kind.references.size(); ++i)
                EXPECT_LE(naming(row.kind.references[i].first, row.kind.references[i].second, id), referencesBefore[i])
                    << row.kind.references[i].first << " names the deleted row";
            EXPECT_FALSE(askedToConfirm()) << told().toStdString();
            const QString says = row.says ? QString::fromLatin1(row.says) : DeletedElsewhere;
            if (row.tells) {
                EXPECT_TRUE(wasTold(says)) << "told: " << told().toStdString()
                                                       << "\nopened: " << opened.join(QLatin1Char(' ')).toStdString();
                if (!row.whileOpen) {
                    EXPECT_TRUE(opened.isEmpty()) << "a window on the deleted row: " << opened.join(QLatin1Char(' ')).toStdString();
                }
            }
            EXPECT_TRUE(prompts->unexpected({says}).isEmpty()) << prompts->unexpected({says}).join(QLatin1Char('\n')).toStdString();
            // Told that the lists are read again: the main window's list no longer holds the property.
            if (&row.kind == &Property && wasTold(Refreshed)) {
                EXPECT_FALSE(DataModProperties->list()->isLoaded(id)) << "the property list still holds the deleted property";
            }
            if (&row.kind == &Enquiry && wasTold(Refreshed) && DataModuleEnquiries->QuerySelectEnquiries->isOpen()) {
                Dataset& list = *DataModuleEnquiries->QuerySelectEnquiries;
                bool listed = false;
                const int field = list.fieldIndex(QStringLiteral("EnquiryID"));
                for (int r = 0; r < list.rowCount(); ++r)
                    listed = listed || list.value(r, field).toInt() == id;
                EXPECT_FALSE(listed) << "the enquiry list still holds the deleted enquiry";
            }
        } else if (row.followed) {
            row.followed(*this, id);
            EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(row.kind.table))), rowsBefore);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 AND %3").arg(QLatin1String(row.kind.table), where,
                                                                                            QLatin1String(row.kept))),
                      1)
                << "the other copy's change is overwritten";
            EXPECT_TRUE(wasTold(ChangedElsewhere)) << "told: " << told().toStdString();
            EXPECT_TRUE(prompts->unexpected({ChangedElsewhere}).isEmpty()) << prompts->unexpected({ChangedElsewhere}).join(QLatin1Char('\n')).toStdString();
        }
        prompts->clear();
        if (&row.kind == &Property && DataModProperties->list()->isLoaded(id) && row.other != Other::Changes)
            DataModProperties->RefreshPropertyList(false);
    }
};

QAction* mainAction(const char* name) { return FormMain->action(QLatin1String(name)); }

// Answers the property ID question of Change ID with an unused ID.
const int NewPropertyID = 987654;

} // namespace

TEST_F(CommandsOnGoneRows, EveryCommandOnARecordAnotherCopyDeletedOrChanged)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    photograph = TestEnv::makeTempDir() + QStringLiteral("/garden.jpg");
    ASSERT_TRUE(picture.save(photograph, "JPEG", 85));
    const QString images = DataMod->PropertyImagesFolder();
    const qsizetype pictures = QDir(images).entryList(QDir::Files).size();

    const auto records = [](CommandsOnGoneRows& f) { return f.propertyIn("ActionViewPropertyRecords"); };
    const auto grid = [](CommandsOnGoneRows& f) { return f.propertyIn("ActionViewPropertyGrid"); };
    const auto quick = [](CommandsOnGoneRows& f) { return f.propertyIn("ActionViewPropertyQuickView"); };
    const auto main = [](const char* action) {
        return [action](CommandsOnGoneRows& f, int) { f.trigger(mainAction(action)); };
    };
    const auto button = [](const char* name) { return [name](CommandsOnGoneRows& f, int) { f.click(name); }; };
    const auto contacts = [](const char* command) {
        return [command](CommandsOnGoneRows& f, int) { f.trigger(FormContacts->command(QLatin1String(command))); };
    };
    const auto companies = [](const char* command) {
        return [command](CommandsOnGoneRows& f, int) { f.trigger(FormCompanies->command(QLatin1String(command))); };
    };
    const auto enquiries = [](const char* action) {
        return [action](CommandsOnGoneRows& f, int) { f.trigger(FormEnquiries->action(QLatin1String(action))); };
    };
    const auto changeID = [](CommandsOnGoneRows& f, int) {
        f.prompts->queuedTexts.push_back({true, QString::number(NewPropertyID)});
        f.trigger(mainAction("ActionChangePropertyID"));
    };
    // A field typed into, then the next property shown: the edit is saved.
    const auto editAndMove = [](CommandsOnGoneRows& f, int) {
        f.type("City", QStringLiteral("Typedhere"));
        f.trigger(mainAction("ActionViewNextProperty"));
    };
    const auto events = [](CommandsOnGoneRows& f) {
        return f.detailOnTab("Events", "PropertyEvents", DataMod->QueryEventsGrid, "PropertyEventID");
    };
    const auto rooms = [](CommandsOnGoneRows& f) { return f.detailOnTab("Rooms", "Rooms", DataMod->QueryRooms, "RoomID"); };
    const auto picturesTab = [](CommandsOnGoneRows& f) {
        return f.detailOnTab("Images", "Images", DataMod->QueryImages, "ImageID");
    };
    const auto ofProperty = [](const char* tab, const char* table) {
        return [tab, table](CommandsOnGoneRows& f) { return f.propertyOnTab(tab, table); };
    };
    const auto viewAction = [](const char* name) {
        return [name](CommandsOnGoneRows& f, int) { f.trigger(FormPropertiesRecordView->viewAction(QLatin1String(name))); };
    };

    // Types into a field of the dialog and presses OK; a dialog that stays
    // open (the save refused) is then cancelled.
    const auto typeAndSave = [](const char* field) {
        return [field](QWidget* modal, CommandsOnGoneRows&) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            auto* edit = modal->findChild<QLineEdit*>(QLatin1String(field));
            EXPECT_TRUE(dialog && edit) << field;
            if (!dialog || !edit)
                return false;
            edit->setText(QStringLiteral("01632 960123"));
            emit edit->textEdited(edit->text());
            dialog->accept();
            if (dialog->isVisible())
                dialog->reject();
            return true;
        };
    };
    const GoneRow rows[] = {
        // The main window: record view, grid and quick view.
        {"records: Delete", Property, records, main("ActionDeleteProperty")},
        {"records: Match", Property, records, main("ActionMatchProperty")},
        {"records: Change ID", Property, records, changeID},
        {"records: edit and save", Property, records, editAndMove},
        {"records: Hide", Property, records, main("ActionHideProperty"), false},
        {"grid: Delete", Property, grid, main("ActionDeleteProperty")},
        {"grid: Add Selected", Property, grid, main("ActionSelectProperty")},
        {"grid: Hotlist", Property, grid, main("ActionHotlistProperty")},
        {"grid: Match", Property, grid, main("ActionMatchProperty")},
        {"grid: Change ID", Property, grid, changeID},
        {"grid: Email pdf", Property, grid, main("ActionEmailPDF")},
        {"quick view: Delete", Property, quick, main("ActionDeleteProperty")},
        {"quick view: Print", Property, quick, main("ActionPrintDefault")},
        {"quick view: Hotlist", Property, quick, main("ActionHotlistProperty")},
        // The record view's tabs, on a property the other copy deleted.
        {"events of a deleted property: Details", Property, ofProperty("Events", "PropertyEvents"), button("EventDetails")},
        {"events of a deleted property: Delete", Property, ofProperty("Events", "PropertyEvents"), button("EventDelete")},
        {"events of a deleted property: Print", Property, ofProperty("Events", "PropertyEvents"), button("EventPrint")},
        {"rooms of a deleted property: Delete", Property, ofProperty("Rooms", "Rooms"), button("ButtonDeleteRoom")},
        {"rooms of a deleted property: Load Image", Property, ofProperty("Rooms", "Rooms"), viewAction("ActionLoadRoomImage")},
        {"pictures of a deleted property: Delete", Property, ofProperty("Images", "Images"), button("ButtonDeleteImage")},
        {"pictures of a deleted property: Load", Property, ofProperty("Images", "Images"), viewAction("ActionLoadPropertyImage")},
        // One row of a tab gone, the property kept.
        {"event: Delete", Event, events, button("EventDelete")},
        {"event: Print", Event, events, button("EventPrint")},
        {"room: Delete", Room, rooms, button("ButtonDeleteRoom")},
        {"room: Load Image", Room, rooms, viewAction("ActionLoadRoomImage")},
        {"room: Move Down", Room, rooms, viewAction("ActionMoveRoomDown"), false},
        {"picture: Delete", Picture, picturesTab, button("ButtonDeleteImage")},
        {"picture: Load", Picture, picturesTab, viewAction("ActionLoadPropertyImage")},
        {"picture: Move Down", Picture, picturesTab, viewAction("ActionImageDown"), false},
        {"picture: Export", Picture, picturesTab, viewAction("ActionExportImage")},
        {"picture: Clear", Picture, picturesTab, viewAction("ActionClearPropertyImage")},
        {"picture: Details", Picture, picturesTab, viewAction("ImageDetails")},
        {"picture: View", Picture, picturesTab, viewAction("ActionViewPropertyImage")},
        {"room: Clear Image", Room, rooms, viewAction("ActionClearRoomImage")},
        {"room: View Image", Room, rooms, viewAction("ActionViewRoomImage")},
        {"room: edit and save", Room, rooms,
         [](CommandsOnGoneRows& f, int) {
             Dataset* rooms = DataMod->QueryRooms;
             rooms->edit();
             rooms->setValue(QStringLiteral("Dimensions"), QStringLiteral("4.4m x 3.3m"));
             f.trigger(mainAction("ActionViewNextProperty"));
         }},
        // The selections window.
        {"selections: Remove", Property, [](CommandsOnGoneRows& f) { return f.selectionMember(); },
         [](CommandsOnGoneRows& f, int) { f.trigger(FormSelections->action(QStringLiteral("ActionRemoveProperty"))); }},
        // Contacts and companies.
        {"contacts: Email", Contact, [](CommandsOnGoneRows& f) { return f.contactListed(); }, contacts("Email...")},
        {"contacts: Print", Contact, [](CommandsOnGoneRows& f) { return f.contactListed(); }, contacts("Print...")},
        {"companies: Contacts of a company renamed", Company, [](CommandsOnGoneRows& f) { return f.companyListed(); },
         companies("Contacts"), false, Other::Changes,
         "UPDATE Companies SET CompanyName = 'Quorndon Renamed Holdings' WHERE CompanyID = %1", nullptr, {}, nullptr,
         [](CommandsOnGoneRows& f, int company) {
             // The contacts window lists the company's contacts under its new name.
             ASSERT_TRUE(FormContacts && FormContacts->isVisible());
             Dataset* grid = DataModuleContacts->QueryContactGrid;
             int listed = 0;
             for (grid->first(); !grid->eof(); grid->next())
                 listed += f.count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1 AND CompanyID = %2")
                                       .arg(grid->asInt(QStringLiteral("ContactID")))
                                       .arg(company)) > 0;
             EXPECT_EQ(listed, f.count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE CompanyID = %1").arg(company)));
             EXPECT_GT(listed, 0);
         }},
        {"companies: Contacts", Company, [](CommandsOnGoneRows& f) { return f.companyListed(); }, companies("Contacts")},
        {"companies: Print", Company, [](CommandsOnGoneRows& f) { return f.companyListed(); }, companies("Print")},
        // A record's dialog open while the other copy deletes or saves the same record.
        {"contacts: Details, deleted while open", Contact, [](CommandsOnGoneRows& f) { return f.contactListed(); },
         contacts("Details"), true, Other::Deletes, nullptr, nullptr, typeAndSave("HomePhone"), nullptr, {}, true},
        {"contacts: Details, saved elsewhere while open", Contact, [](CommandsOnGoneRows& f) { return f.contactListed(); },
         contacts("Details"), true, Other::Changes, "UPDATE Contacts SET HomePhone = '01632 960999' WHERE ContactID = %1",
         "HomePhone = '01632 960999'", typeAndSave("HomePhone"), nullptr, {}, true},
        {"companies: Details, deleted while open", Company, [](CommandsOnGoneRows& f) { return f.companyListed(); },
         companies("Details"), true, Other::Deletes, nullptr, nullptr, typeAndSave("CompanyPhone"), nullptr, {}, true},
        {"companies: Details, saved elsewhere while open", Company, [](CommandsOnGoneRows& f) { return f.companyListed(); },
         companies("Details"), true, Other::Changes, "UPDATE Companies SET CompanyPhone = '01632 960888' WHERE CompanyID = %1",
         "CompanyPhone = '01632 960888'", typeAndSave("CompanyPhone"), nullptr, {}, true},
        // The enquiries window and its hotlist.
        {"enquiries: Details", Enquiry, [](CommandsOnGoneRows& f) { return f.enquiryListed(); }, enquiries("ActionEnquiryDetails")},
        {"enquiries: Print", Enquiry, [](CommandsOnGoneRows& f) { return f.enquiryListed(); }, enquiries("ActionEnquiryPrint")},
        {"hotlist: Remove", Property, [](CommandsOnGoneRows& f) { return f.hotlistedProperty(); }, enquiries("ActionRemove")},
        {"hotlist: Owner Details", Property, [](CommandsOnGoneRows& f) { return f.hotlistedProperty(); },
         enquiries("ActionHotlistOwnerDetails")},
        // The other copy saved the record since it was listed.
        {"records: edit and save over a change", Property, records, editAndMove, true, Other::Changes,
         "UPDATE Properties SET City = 'Savedthere', Modified = '2026-02-03 04:05:06.000' WHERE PropertyID = %1",
         "City = 'Savedthere'"},
        {"hotlist: Owner Details of a property given another owner", Property,
         [](CommandsOnGoneRows& f) { return f.hotlistedProperty(); }, enquiries("ActionHotlistOwnerDetails"), false, Other::Changes,
         "UPDATE Properties SET VendorID = (SELECT MAX(ContactID) FROM Contacts WHERE ContactID <> COALESCE(Properties.VendorID, 0)) "
         "WHERE PropertyID = %1",
         nullptr,
         [](QWidget* modal, CommandsOnGoneRows&) {
             if (auto* dialog = qobject_cast<QDialog*>(modal))
                 dialog->reject();
             return true;
         },
         nullptr,
         [](CommandsOnGoneRows& f, int property) {
             const QString owner = DbConnection(f.databaseFile())
                                       .stringValue(QStringLiteral("SELECT c.Name FROM Contacts c JOIN Properties p ON p.VendorID = c.ContactID "
                                                                   "WHERE p.PropertyID = %1").arg(property));
             ASSERT_FALSE(owner.isEmpty());
             ASSERT_EQ(f.opened.size(), 1) << f.opened.join(QLatin1Char(' ')).toStdString();
             EXPECT_TRUE(f.opened.first().endsWith(owner)) << f.opened.first().toStdString() << " is not " << owner.toStdString();
         }},
    };
    for (const GoneRow& row : rows) {
        run(row);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(NewPropertyID)), 0)
        << "a deleted property came back under a new ID";
    EXPECT_EQ(QDir(images).entryList(QDir::Files).size(), pictures) << "a picture file without its row";
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The same commands after the other copy deleted the record through its own
// command, as its user does: the program's own delete with all it removes.
TEST_F(CommandsOnGoneRows, CommandsOnARecordTheOtherCopyDeletedThroughItsOwnCommand)
{
    const auto main = [](const char* action) {
        return [action](CommandsOnGoneRows& f, int) { f.trigger(mainAction(action)); };
    };
    const auto records = [](CommandsOnGoneRows& f) { return f.propertyIn("ActionViewPropertyRecords"); };
    const auto contacts = [](CommandsOnGoneRows& f) { return f.contactListed(); };
    const auto enquiries = [](CommandsOnGoneRows& f) { return f.enquiryListed(); };
    const GoneRow rows[] = {
        {"records: Hotlist", Property, records, main("ActionHotlistProperty"), true, Other::DeletesThroughItsCommand},
        {"records: new room", Property, [](CommandsOnGoneRows& f) { return f.propertyOnTab("Rooms", "Rooms"); },
         [](CommandsOnGoneRows& f, int) { f.click("ButtonCreateRoom"); }, true, Other::DeletesThroughItsCommand},
        {"contacts: Email", Contact, contacts,
         [](CommandsOnGoneRows& f, int) { f.trigger(FormContacts->command(QStringLiteral("Email..."))); }, true,
         Other::DeletesThroughItsCommand},
        {"hotlist: Owner Details", Property, [](CommandsOnGoneRows& f) { return f.hotlistedProperty(); },
         [](CommandsOnGoneRows& f, int) { f.trigger(FormEnquiries->action(QStringLiteral("ActionHotlistOwnerDetails"))); }, true,
         Other::DeletesThroughItsCommand},
        {"rooms of a deleted property: Delete", Property, [](CommandsOnGoneRows& f) { return f.propertyOnTab("Rooms", "Rooms"); },
         [](CommandsOnGoneRows& f, int) { f.click("ButtonDeleteRoom"); }, true, Other::DeletesThroughItsCommand},
        {"enquiries: Match", Enquiry, enquiries,
         [](CommandsOnGoneRows& f, int) { f.trigger(FormEnquiries->action(QStringLiteral("ActionEnquiryMatch"))); }, true,
         Other::DeletesThroughItsCommand},
    };
    for (const GoneRow& row : rows) {
        run(row);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The other copy: the program on the first copy's data location, where its
// user deletes one record through the window that lists it, and closes.
TEST(CommandsOnGoneRowsCopy, Deletes)
{
    RunAsOtherCopy(OtherSettings, {QStringLiteral("Are you sure")}, [](AnsweringPrompts& prompts) {
        prompts.accepting = true;
        const QString table = qEnvironmentVariable(OtherTable);
        const int id = qEnvironmentVariableIntValue(OtherID);
        ModalAnswerer answerer;
        if (table == QLatin1String("Properties")) {
            FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
            DataModProperties->ShowProperties(QString::number(id), false);
            ASSERT_EQ(DataModProperties->currentPropertyID(), id);
            FormMain->action(QStringLiteral("ActionDeleteProperty"))->trigger();
        } else if (table == QLatin1String("Contacts")) {
            FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
            ASSERT_TRUE(ProgramFixture::waitFor([] { return FormContacts && FormContacts->isVisible(); }));
            ASSERT_TRUE(DataModuleContacts->QueryContactGrid->locate(QStringLiteral("ContactID"), id));
            FormContacts->command(QStringLiteral("Delete"))->trigger();
        } else if (table == QLatin1String("Enquiries")) {
            FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
            ASSERT_TRUE(ProgramFixture::waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
            ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->locate(QStringLiteral("EnquiryID"), id));
            FormEnquiries->action(QStringLiteral("ActionEnquiryDelete"))->trigger();
        } else {
            FAIL() << table.toStdString();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    });
}
