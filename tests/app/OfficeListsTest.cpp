// Lists printed, and diaries kept, while another copy on the same data
// location changes or deletes rows this copy has already listed.
#include "ProgramFixture.h"

#include "../printing/PrintingTestSupport.h"

#include "Dataset.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "DtaModProperties.h"
#include "DtaModuleEnquiries.h"
#include "PropertyListModel.h"
#include "FrmCompanies.h"
#include "FrmContacts.h"
#include "FrmEnquiries.h"
#include "FrmEventDetails.h"
#include "FrmMain.h"
#include "FrmPrint.h"
#include "FrmPropertiesRecordView.h"
#include "RecordConflict.h"
#include "FrmReportPreview.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

const QString DeletedElsewhere = QStringLiteral("has been deleted by another user");

struct OfficeLists : ProgramFixture {
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.stringValue(sql);
    }
    // Answers the preview by printing, and the print dialog by printing to pdf.
    static bool printPreviewToFile(QWidget* modal, const QString& pdf)
    {
        if (PrintToFile(modal, pdf))
            return true;
        auto* preview = qobject_cast<TFormReportPreview*>(modal);
        if (!preview)
            return false;
        preview->printReport();
        preview->accept();
        return true;
    }
    bool warnedDeleted() const
    {
        for (const auto& s : prompts->seen)
            if (s.text.contains(DeletedElsewhere))
                return true;
        return false;
    }
    // Prints report with the print window's range through the preview's
    // print command and the print dialog's "print to file" into pdf; the
    // modal windows seen on the way.
    // meanwhile runs while the print window is open, before it prints.
    QStringList printTo(QAction* command, const QString& report, bool displayed, const QString& pdf,
                        const std::function<void()>& meanwhile = {})
    {
        EXPECT_TRUE(command && command->isEnabled());
        if (!command || !command->isEnabled())
            return {};
        return printThrough([command] { command->trigger(); }, report, displayed, pdf, meanwhile);
    }
    // The same for a command given as what the user does to run it.
    QStringList printThrough(const std::function<void()>& command, const QString& report, bool displayed,
                             const QString& pdf, const std::function<void()>& meanwhile = {})
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (printPreviewToFile(modal, pdf))
                return true;
            auto* print = qobject_cast<TFormPrint*>(modal);
            if (!print)
                return false;
            if (meanwhile)
                meanwhile();
            (displayed ? print->RadioDisplayed : print->RadioSelected)->setChecked(true);
            return PrintReport(modal, report);
        };
        prompts->clear();
        command();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        return answerer.titles;
    }
    // Every text the user was shown since prompts->clear(), a line each.
    std::string told() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            texts << s.text;
        return texts.join(QLatin1Char('\n')).toStdString();
    }
    // The record view on the events tab of property.
    void showEventsOf(TFormPropertiesRecordView* view, int property)
    {
        ASSERT_GT(property, 0);
        DataModProperties->ShowProperties(QString::number(property), false);
        ASSERT_EQ(DataModProperties->currentPropertyID(), property);
        for (int tab = 0; view->activeTabCaption() != QLatin1String("Events") && tab < 10; ++tab)
            view->setActiveTab(tab);
        ASSERT_EQ(view->activeTabCaption(), QStringLiteral("Events"));
    }
    // The contacts, companies or enquiries window (by its table), opened,
    // with its print command and the rows it lists.
    struct ListWindow {
        QWidget* window = nullptr;
        QAction* print = nullptr;
        Dataset* grid = nullptr;
    };
    ListWindow openList(QLatin1String table)
    {
        ListWindow list;
        if (table == QLatin1String("Contacts")) {
            FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
            list = {FormContacts, FormContacts->command(QStringLiteral("Print...")), DataModuleContacts->QueryContactGrid};
        } else if (table == QLatin1String("Companies")) {
            FormMain->action(QStringLiteral("ActionViewCompanies"))->trigger();
            list = {FormCompanies, FormCompanies->command(QStringLiteral("Print")), DataModuleContacts->QueryAllCompanies};
        } else {
            FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
            list = {FormEnquiries, FormEnquiries->action(QStringLiteral("ActionEnquiryPrint")), DataModuleEnquiries->QuerySelectEnquiries};
        }
        QWidget* window = list.window;
        EXPECT_TRUE(waitFor([window] { return window && window->isVisible(); }));
        return list;
    }
    void openContacts()
    {
        FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
        ASSERT_FALSE(DataModuleContacts->QueryContactGrid->isEmpty());
    }
    // The contact IDs the contacts list shows, in its order.
    QList<int> listedContacts() const
    {
        QList<int> ids;
        Dataset* grid = DataModuleContacts->QueryContactGrid;
        for (grid->first(); !grid->eof(); grid->next())
            ids << int(grid->asInt(QStringLiteral("ContactID")));
        grid->first();
        return ids;
    }
};

} // namespace

// The contact list printed for the displayed contacts after the other copy
// renamed one and deleted another: the new name is printed, the deleted
// contact is not, and the old name nowhere.
TEST_F(OfficeLists, ContactListPrintsWhatTheOtherCopyLeft)
{
    openContacts();
    const QList<int> listed = listedContacts();
    ASSERT_GE(listed.size(), 3);
    const int renamed = listed.at(1), deleted = listed.at(2);
    // Listed by name, a line each.
    const QString asListed = QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = %1");
    const QString oldName = text(asListed.arg(renamed));
    const QString deletedName = text(asListed.arg(deleted));
    ASSERT_FALSE(oldName.isEmpty());
    ASSERT_FALSE(deletedName.isEmpty());
    writeElsewhere({QStringLiteral("UPDATE Contacts SET LastName = 'Trevethan', FirstName = 'Morwenna', Name = 'Trevethan, Morwenna' "
                                   "WHERE ContactID = %1").arg(renamed),
                    QStringLiteral("DELETE FROM Contacts WHERE ContactID = %1").arg(deleted)});

    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/contacts.pdf");
    printTo(FormContacts->command(QStringLiteral("Print...")), QStringLiteral("Contact List (A4 Paper)"), true, pdf);

    ASSERT_TRUE(QFileInfo(pdf).size() > 0);
    const QString printed = pdfText(pdf);
    const QStringList lines = printed.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(text(asListed.arg(renamed)))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Trevethan"))) << printed.toStdString();
    EXPECT_FALSE(lines.contains(oldName)) << printed.toStdString();
    EXPECT_FALSE(lines.contains(deletedName)) << printed.toStdString();
    // Every other listed contact is printed.
    for (int id : listed) {
        if (id != deleted) {
            EXPECT_TRUE(lines.contains(QString::number(id))) << id;
        }
    }
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}

// The selected contact, company or enquiry printed after the other copy
// deleted it: the user is told, nothing is printed, and the list drops it.
TEST_F(OfficeLists, SelectedRowDeletedInTheOtherCopyIsNotPrinted)
{
    const struct {
        const char* list;
        const char* report;
        const char* table;
        const char* key;
    } cases[] = {{"ActionViewContacts", "Contact List (A4 Paper)", "Contacts", "ContactID"},
                 {"ActionViewCompanies", "Company List (A4 Paper)", "Companies", "CompanyID"},
                 {"ActionViewEnquiries", "Enquiry List (A4 Paper)", "Enquiries", "EnquiryID"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const auto [window, print, grid] = openList(QLatin1String(c.table));
        ASSERT_TRUE(window && window->isVisible());
        ASSERT_TRUE(grid->isOpen() && !grid->isEmpty());
        const int id = int(grid->asInt(QLatin1String(c.key)));
        ASSERT_GT(id, 0);
        writeElsewhere({QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(QLatin1String(c.table), QLatin1String(c.key)).arg(id)});

        const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/selected.pdf");
        const QStringList opened = printTo(print, QLatin1String(c.report), false, pdf);

        EXPECT_FALSE(QFileInfo::exists(pdf)) << pdfText(pdf).toStdString();
        EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(warnedDeleted());
        bool listed = false;
        for (int row = 0; row < grid->rowCount(); ++row)
            listed = listed || grid->value(row, grid->fieldIndex(QLatin1String(c.key))).toInt() == id;
        EXPECT_FALSE(listed) << "the list is refreshed";
        window->close();
    }
}

namespace {

// Answers as AnsweringPrompts does, running meanwhile() first when a text is
// asked for: what another copy does while this one's question is open.
struct PromptsWithMeanwhile : AnsweringPrompts {
    std::function<void()> meanwhile;
    bool askText(const TextRequest& request, QString& text) override
    {
        if (meanwhile)
            std::exchange(meanwhile, nullptr)();
        return AnsweringPrompts::askText(request, text);
    }
};

} // namespace

// A property given a new ID while the other copy, between the question and
// the answer, deleted it or gave it another ID itself: the user is told, the
// list drops it, and nothing is numbered as though it had worked.
TEST_F(OfficeLists, PropertyGoneWhileItsNewIDWasAskedForIsNotRenumbered)
{
    auto mine = std::make_unique<PromptsWithMeanwhile>();
    PromptsWithMeanwhile* withMeanwhile = mine.get();
    std::unique_ptr<PromptService> ours = setPromptService(std::move(mine));
    AnsweringPrompts* const fixturePrompts = prompts;
    prompts = withMeanwhile;
    const struct {
        const char* otherCopy;
        bool renumbered;
    } cases[] = {{"deletes it", false}, {"gives it another ID", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.otherCopy);
        const int id = DataModProperties->currentPropertyID();
        ASSERT_GT(id, 0);
        const int theirs = 7000 + id, wanted = 8000 + id;
        const qint64 rooms = count(QStringLiteral("SELECT COUNT(*) FROM Rooms WHERE PropertyID = %1").arg(id));
        withMeanwhile->meanwhile = [&] {
            if (c.renumbered)
                writeElsewhere({QStringLiteral("UPDATE Properties SET PropertyID = %1 WHERE PropertyID = %2").arg(theirs).arg(id),
                                QStringLiteral("UPDATE Rooms SET PropertyID = %1 WHERE PropertyID = %2").arg(theirs).arg(id)});
            else
                writeElsewhere({QStringLiteral("DELETE FROM Rooms WHERE PropertyID = %1").arg(id),
                                QStringLiteral("DELETE FROM Properties WHERE PropertyID = %1").arg(id)});
        };
        withMeanwhile->queuedTexts.push_back({true, QString::number(wanted)});
        withMeanwhile->seen.clear();
        ModalAnswerer answerer;
        FormMain->action(QStringLiteral("ActionChangePropertyID"))->trigger();
        QCoreApplication::processEvents();

        EXPECT_TRUE(withMeanwhile->queuedTexts.empty()) << "the new ID was asked for";
        EXPECT_TRUE(warnedDeleted());
        EXPECT_FALSE(DataModProperties->list()->isLoaded(id)) << "the list is refreshed";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(wanted)), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Rooms WHERE PropertyID = %1").arg(theirs)), c.renumbered ? rooms : 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Rooms WHERE PropertyID = %1").arg(wanted)), 0);
        if (DataModProperties->list()->isLoaded(id))
            DataModProperties->RefreshPropertyList(false);
    }
    setPromptService(std::move(ours));
    prompts = fixturePrompts;
}

// The events diary's commands on an event the other copy deleted: the user
// is told, nothing is opened, asked or printed, and the diary drops it.
TEST_F(OfficeLists, DiaryEventDeletedInTheOtherCopyIsNotOpenedDeletedOrPrinted)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    Dataset* events = DataMod->QueryEventsGrid;

    for (const char* button : {"EventDetails", "EventDelete", "EventPrint"}) {
        SCOPED_TRACE(button);
        ASSERT_NO_FATAL_FAILURE(showEventsOf(view, int(count(QStringLiteral("SELECT MIN(PropertyID) FROM PropertyEvents")))));
        ASSERT_TRUE(events->isOpen() && !events->isEmpty());
        const int event = int(events->asInt(QStringLiteral("PropertyEventID")));
        ASSERT_GT(event, 0);
        const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents")) - 1;
        writeElsewhere({QStringLiteral("DELETE FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)});
        const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/event.pdf");

        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (printPreviewToFile(modal, pdf))
                return true;
            return PrintReport(modal, QStringLiteral("Event List (A4 Paper)"));
        };
        prompts->clear();
        view->button(QLatin1String(button))->click();
        QCoreApplication::processEvents();

        EXPECT_TRUE(answerer.titles.isEmpty()) << answerer.titles.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(pdf)) << pdfText(pdf).toStdString();
        QStringList told;
        for (const auto& s : prompts->seen)
            told << s.text;
        EXPECT_EQ(told.join(QLatin1Char('\n')).toStdString(), RecordDeletedByAnotherUser.toStdString());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents")), left) << "no other event is deleted";
        EXPECT_FALSE(events->locate(QStringLiteral("PropertyEventID"), event)) << "the diary is refreshed";
        events->first();
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The Event Details window's own Print after the other copy deleted the event
// it shows, with and without edits of this copy's: the user is told once, as
// by the diary's commands, nothing is printed, and the window stays open on
// the event the refreshed diary is on, as when its save finds the event gone.
TEST_F(OfficeLists, EventDetailsPrintOfAnEventDeletedInTheOtherCopyPrintsNothing)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    Dataset* events = DataMod->QueryEventsGrid;

    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited here" : "not edited here");
        // A property of two events: one is deleted, the other left.
        ASSERT_NO_FATAL_FAILURE(showEventsOf(view, int(count(QStringLiteral("SELECT PropertyID FROM PropertyEvents GROUP BY PropertyID "
                                                                            "HAVING COUNT(*) = 2 ORDER BY PropertyID LIMIT 1 OFFSET %1")
                                                                 .arg(edited ? 1 : 0)))));
        ASSERT_TRUE(events->isOpen() && !events->isEmpty());
        const int event = int(events->asInt(QStringLiteral("PropertyEventID")));
        ASSERT_GT(event, 0);
        const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents")) - 1;
        const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/event.pdf");
        bool driven = false, stillOpen = false;
        QString shown, diaryOn;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* details = qobject_cast<TFormEventDetails*>(modal);
            if (!details)
                return printPreviewToFile(modal, pdf) || PrintReport(modal, QStringLiteral("Event List (A4 Paper)"));
            if (edited) {
                auto* notes = details->findChild<QPlainTextEdit*>(QStringLiteral("PropertyEventNotes"));
                EXPECT_TRUE(notes);
                if (notes)
                    notes->setPlainText(QStringLiteral("Mine: keys with the neighbour"));
                EXPECT_TRUE(DataMod->QueryEditEvent->isEditing());
            }
            writeElsewhere({QStringLiteral("DELETE FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)});
            prompts->clear();
            driven = true;
            EXPECT_TRUE(details->ActionPrint->isEnabled());
            details->ActionPrint->trigger();
            QCoreApplication::processEvents();
            stillOpen = details->isVisible();
            shown = details->SpTBXLabelItemID->text();
            diaryOn = events->isOpen() && events->currentRow() >= 0 ? events->asString(QStringLiteral("PropertyEventID")) : QString();
            details->accept();
            return true;
        };
        view->button(QStringLiteral("EventDetails"))->click();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(answerer.titles.size(), 1) << answerer.titles.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(pdf)) << pdfText(pdf).toStdString();
        EXPECT_EQ(told(), RecordDeletedByAnotherUser.toStdString());
        EXPECT_TRUE(stillOpen);
        EXPECT_FALSE(diaryOn.isEmpty());
        EXPECT_NE(diaryOn, QString::number(event));
        EXPECT_EQ(shown, QStringLiteral("Event ID: ") + diaryOn) << "the window shows the event the diary is on";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents")), left) << "none written back, no other deleted";
        EXPECT_FALSE(events->locate(QStringLiteral("PropertyEventID"), event)) << "the diary is refreshed";
        events->first();
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The displayed rows of a list printed after the other copy deleted every
// one of them while the print window was open: the user is told there are
// none, nothing is printed, and the list is read again.
TEST_F(OfficeLists, DisplayedRowsAllDeletedInTheOtherCopyAreNotPrintedAsAnEmptyList)
{
    const struct {
        const char* list;
        const char* report;
        const char* table;
        const char* key;
        const char* told;
    } cases[] = {
        {"ActionViewPropertyRecords", "Property List (A4 Paper)", "Properties", "PropertyID",
         "Unable to print displayed properties. There are no displayed properties."},
        {"ActionViewEnquiries", "Enquiry List (A4 Paper)", "Enquiries", "EnquiryID",
         "Unable to print displayed enquiries. There are no displayed enquiries."},
        {"ActionViewCompanies", "Company List (A4 Paper)", "Companies", "CompanyID",
         "Unable to print displayed companies. There are no displayed companies."},
        {"ActionViewContacts", "Contact List (A4 Paper)", "Contacts", "ContactID",
         "Unable to print displayed contacts. There are no displayed contacts."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const QLatin1String table(c.table), key(c.key);
        QWidget* window = nullptr;
        QAction* print = nullptr;
        std::function<QList<int>()> listed;
        if (table == QLatin1String("Properties")) {
            // Two properties listed, both deleted meanwhile.
            const int first = int(count(QStringLiteral("SELECT MIN(PropertyID) FROM Properties")));
            const int second = int(count(QStringLiteral("SELECT MAX(PropertyID) FROM Properties")));
            ASSERT_LT(first, second);
            DataModProperties->ShowProperties(QStringLiteral("%1,%2").arg(first).arg(second), false);
            window = FormMain;
            print = FormMain->action(QStringLiteral("ActionPrint"));
            listed = [] { return DataModProperties->GetDisplayedPropertyIDs(); };
        } else {
            const ListWindow list = openList(table);
            ASSERT_TRUE(list.window && list.window->isVisible());
            window = list.window;
            print = list.print;
            Dataset* grid = list.grid;
            listed = [grid, key] {
                QList<int> ids;
                for (int row = 0; row < grid->rowCount(); ++row)
                    ids << grid->value(row, grid->fieldIndex(key)).toInt();
                return ids;
            };
        }
        const QList<int> shown = listed();
        ASSERT_GE(shown.size(), 2);
        QStringList keys;
        for (int id : shown)
            keys << QString::number(id);
        const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/displayed.pdf");
        const QStringList opened = printTo(print, QLatin1String(c.report), true, pdf, [&] {
            writeElsewhere({QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)").arg(table, key, keys.join(QLatin1Char(',')))});
        });

        EXPECT_FALSE(QFileInfo::exists(pdf)) << pdfText(pdf).toStdString();
        EXPECT_EQ(opened.size(), 1) << "only the print window: " << opened.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(told(), c.told);
        EXPECT_TRUE(listed().isEmpty()) << "the list is refreshed";
        if (window != FormMain)
            window->close();
    }
}

// The record view's events of a property printed as "Displayed" after the
// other copy deleted every one of them while the print window was open: the
// user is told there are none, nothing is printed, and the events are read
// again.
TEST_F(OfficeLists, DisplayedEventsAllDeletedInTheOtherCopyAreNotPrintedAsAnEmptyList)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    Dataset* events = DataMod->QueryEventsGrid;
    const int property = int(count(QStringLiteral("SELECT PropertyID FROM PropertyEvents GROUP BY PropertyID "
                                                  "HAVING COUNT(*) >= 2 ORDER BY PropertyID LIMIT 1")));
    ASSERT_NO_FATAL_FAILURE(showEventsOf(view, property));
    ASSERT_GE(events->rowCount(), 2);
    const qint64 others = count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyID <> %1").arg(property));
    ASSERT_GT(others, 0) << "other properties' events, which the print must not fall back to";

    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/events.pdf");
    const QStringList opened = printThrough([view] { view->button(QStringLiteral("EventPrint"))->click(); },
                                            QStringLiteral("Event List (A4 Paper)"), true, pdf, [&] {
                                                writeElsewhere({QStringLiteral("DELETE FROM PropertyEvents "
                                                                               "WHERE PropertyID = %1").arg(property)});
                                            });

    EXPECT_FALSE(QFileInfo::exists(pdf)) << pdfText(pdf).toStdString();
    EXPECT_EQ(opened.size(), 1) << "only the print window: " << opened.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told(), "Unable to print displayed events. There are no displayed events.");
    EXPECT_TRUE(events->isEmpty()) << "the events are read again";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents")), others) << "no other event is touched";
}

namespace {

// What the other copy's save of an enquiry leaves when its customer now wants
// exactly the price of property: no other condition.
QStringList NarrowedElsewhere(int enquiry, const QString& price)
{
    return {QStringLiteral("UPDATE Enquiries SET MatchMinPrice = 1, MinPrice = %2, MatchMaxPrice = 1, MaxPrice = %2, "
                           "MatchMinBedrooms = 0, MatchMaxBedrooms = 0, MatchMinFloorArea = 0, MatchMaxFloorArea = 0, "
                           "MatchMinPlotArea = 0, MatchMaxPlotArea = 0, MatchMarkets = 0, MatchLocations = 0 "
                           "WHERE EnquiryID = %1").arg(enquiry).arg(price),
            QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = %1").arg(enquiry)};
}

} // namespace

// Matching after the other copy changed what a listed enquiry asks for: the
// hotlist follows the stored enquiry, not the row this copy listed before;
// a batch match gives the enquiry it deleted meanwhile no hotlist rows.
TEST_F(OfficeLists, MatchingFollowsTheEnquiryAsTheOtherCopyLeftIt)
{
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    Dataset* listed = DataModuleEnquiries->QuerySelectEnquiries;
    ASSERT_GE(listed->rowCount(), 2);
    // A property the enquiry filter lets through (it was matched before), at
    // a price nobody else asks.
    const QString hotlisted = QStringLiteral("SELECT p.PropertyID FROM Properties p JOIN EnquiryProperties e ON e.PropertyID = p.PropertyID "
                                             "WHERE (SELECT COUNT(*) FROM Properties q WHERE q.Price = p.Price) = 1 ");
    const int property = int(count(hotlisted + QStringLiteral("ORDER BY p.PropertyID LIMIT 1")));
    ASSERT_GT(property, 0);
    const QString price = text(QStringLiteral("SELECT CAST(Price AS INTEGER) FROM Properties WHERE PropertyID = %1").arg(property));
    const QString outside = QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties e JOIN Properties p ON p.PropertyID = e.PropertyID "
                                           "WHERE e.EnquiryID = %1 AND CAST(p.Price AS INTEGER) <> %2");

    {
        SCOPED_TRACE("Match");
        const int enquiry = DataModuleEnquiries->currentEnquiryID();
        ASSERT_GT(enquiry, 0);
        writeElsewhere(NarrowedElsewhere(enquiry, price));
        prompts->clear();
        ModalAnswerer answerer;
        FormEnquiries->action(QStringLiteral("ActionEnquiryMatch"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(count(outside.arg(enquiry).arg(price)), 0) << "only what the enquiry asks for now is hotlisted";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = %1 AND PropertyID = %2")
                            .arg(enquiry).arg(property)), 1);
    }
    {
        SCOPED_TRACE("Match All Enquiries");
        DataModuleEnquiries->RefreshEnquiries();
        ASSERT_GE(listed->rowCount(), 3);
        const int narrowed = int(listed->value(1, listed->fieldIndex(QStringLiteral("EnquiryID"))).toInt());
        const int deleted = int(listed->value(2, listed->fieldIndex(QStringLiteral("EnquiryID"))).toInt());
        ASSERT_GT(narrowed, 0);
        ASSERT_GT(deleted, 0);
        QStringList statements = NarrowedElsewhere(narrowed, price);
        for (const char* table : {"EnquiryProperties", "EnquiryMarkets", "EnquiryLocations", "Enquiries"})
            statements << QStringLiteral("DELETE FROM %1 WHERE EnquiryID = %2").arg(QLatin1String(table)).arg(deleted);
        writeElsewhere(statements);
        prompts->clear();
        ModalAnswerer answerer;
        FormEnquiries->action(QStringLiteral("ActionEnquiryBatchMatch"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(count(outside.arg(narrowed).arg(price)), 0) << "only what the enquiry asks for now is hotlisted";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = %1 AND PropertyID = %2")
                            .arg(narrowed).arg(property)), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = %1").arg(deleted)), 0);
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A template from the record view's print menu, chosen after the other copy
// deleted the property shown: the user is told, no blank particulars are
// printed, and the list drops it.
TEST_F(OfficeLists, PrintMenuTemplateOfAPropertyDeletedInTheOtherCopyIsNotPrinted)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    // The office put its particulars on the menu.
    writeElsewhere({QStringLiteral("INSERT INTO PropertyMenuTemplates (TemplateName) VALUES ('Particulars (A4 Paper).rtm')")});
    auto* menu = view->findChild<QMenu*>(QStringLiteral("TBXMRUListItemPrintTemplates"));
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    QAction* particulars = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().startsWith(QStringLiteral("Particulars")))
            particulars = a;
    ASSERT_TRUE(particulars) << "the menu offers the particulars";
    const int id = DataModProperties->currentPropertyID();
    ASSERT_GT(id, 0);
    writeElsewhere({QStringLiteral("DELETE FROM Rooms WHERE PropertyID = %1").arg(id),
                    QStringLiteral("DELETE FROM Properties WHERE PropertyID = %1").arg(id)});

    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/particulars.pdf");
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) { return printPreviewToFile(modal, pdf); };
    prompts->clear();
    particulars->trigger();
    QCoreApplication::processEvents();

    EXPECT_TRUE(answerer.titles.isEmpty()) << answerer.titles.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf)) << pdfText(pdf).toStdString();
    EXPECT_TRUE(warnedDeleted());
    EXPECT_FALSE(DataModProperties->list()->isLoaded(id)) << "the list is refreshed";
}
