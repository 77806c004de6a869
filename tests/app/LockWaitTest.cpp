// Commands of several windows run while another copy holds the database's
// write lock for longer than this copy waits: the user is asked whether to
// try again, never shown the engine's "database is locked". Yes, once the
// other copy let go, stores what the command does; No leaves the data as it
// was and nothing more is said.
#include "ProgramFixture.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmAgencyDetails.h"
#include "FrmCompanies.h"
#include "FrmContacts.h"
#include "FrmDatabasePresets.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmEventDetails.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

namespace {

#define S QStringLiteral

struct LockWaitProgram : ProgramFixture {
    std::unique_ptr<QProcess> other;
    QString release;
    QStringList lockQuestions;
    // What the user was shown after answering the lock question.
    QStringList afterQuestion;

    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.stringValue(sql);
    }
    void holdLock() { holdWriteLockAWhile(other, release); }
    // The database closed, then another copy takes the write lock: opening
    // it again waits only a moment for the lock.
    void holdLockWhileClosed()
    {
        DataMod->CloseDatabase();
        DataMod->setBusyTimeout(300);
        const QString folder = TestEnv::makeTempDir();
        release = folder + S("/release");
        other = std::make_unique<QProcess>();
        holdWriteLockElsewhere(*other, folder + S("/held"), release);
    }
    void letGo() { letWriteLockGo(other.get(), release); }
    // The user answers the lock question Yes after the other copy let go, or No.
    void answerLockQuestion(bool yes)
    {
        lockQuestions.clear();
        afterQuestion.clear();
        prompts->clear();
        prompts->whileAsked = [this, yes](const QString& asked) {
            if (asked == TableLockedQuestion || asked == RecordLockedQuestion) {
                lockQuestions << asked;
                if (yes)
                    letGo();
                else
                    prompts->queued.push_front(PromptNo);
            } else if (!lockQuestions.isEmpty()) {
                afterQuestion << asked;
            }
        };
    }
    void TearDown() override
    {
        letGo();
        ProgramFixture::TearDown();
    }
};

struct Command {
    const char* what;
    const QString* question;   // the question's text is another unit's constant
    // Done before the other copy takes the lock (what the user opened).
    std::function<void(LockWaitProgram&)> prepare;
    std::function<void(LockWaitProgram&)> run;
    // True when the command's change is stored.
    std::function<bool(LockWaitProgram&)> stored;
};

// The record view on the first property with events, on its events tab.
TFormPropertiesRecordView* openEvents(LockWaitProgram& t)
{
    const int property = int(t.count(S("SELECT MIN(PropertyID) FROM PropertyEvents")));
    FormMain->action(S("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    EXPECT_TRUE(LockWaitProgram::waitFor([view] { return view && view->isVisible(); }));
    DataModProperties->ShowProperties(QString::number(property), false);
    for (int tab = 0; view->activeTabCaption() != QLatin1String("Events") && tab < 10; ++tab)
        view->setActiveTab(tab);
    EXPECT_EQ(view->activeTabCaption(), S("Events"));
    return view;
}

int propertyToDelete = 0;
int hotlisted = 0;
int selection = 0;
int eventID = 0;
int contactToDelete = 0;
QString location;

const Command commands[] = {
    {"delete a property (main window)", &TableLockedQuestion,
     [](LockWaitProgram&) {
         if (propertyToDelete == 0)
             propertyToDelete = DataModProperties->currentPropertyID();
         ASSERT_GT(propertyToDelete, 0);
         DataModProperties->ShowProperties(QString::number(propertyToDelete), false);
     },
     [](LockWaitProgram&) { FormMain->action(S("ActionDeleteProperty"))->trigger(); },
     [](LockWaitProgram& t) { return t.count(S("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(propertyToDelete)) == 0; }},
    {"add the property to a selection (main window)", &TableLockedQuestion,
     [](LockWaitProgram& t) {
         if (selection == 0) {
             t.writeElsewhere({S("INSERT INTO SelectionDefs (SelectionName) VALUES ('Viewing Day')")});
             selection = int(t.count(S("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = 'Viewing Day'")));
         }
         CurrentSelectionID = selection;
         CurrentSelectionName = S("Viewing Day");
         ConfirmSelectProperty = false;
         ASSERT_GT(DataModProperties->currentPropertyID(), 0);
     },
     [](LockWaitProgram&) { FormMain->action(S("ActionSelectProperty"))->trigger(); },
     [](LockWaitProgram& t) {
         return t.count(S("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = %1 AND PropertyID = %2")
                            .arg(selection)
                            .arg(DataModProperties->currentPropertyID()))
             == 1;
     }},
    {"add the property to the enquiry's hotlist (main window)", &TableLockedQuestion,
     [](LockWaitProgram& t) {
         if (!FormEnquiries || !FormEnquiries->isVisible()) {
             FormMain->action(S("ActionViewEnquiries"))->trigger();
             ASSERT_TRUE(LockWaitProgram::waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
         }
         const int enquiry = DataModuleEnquiries->currentEnquiryID();
         ASSERT_GT(enquiry, 0);
         if (hotlisted == 0)
             hotlisted = int(t.count(S("SELECT MIN(PropertyID) FROM Properties WHERE Promote = 1 AND PropertyID NOT IN "
                                         "(SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = %1)")
                                          .arg(enquiry)));
         ASSERT_GT(hotlisted, 0);
         ASSERT_TRUE(DataModProperties->list()->locate(hotlisted));
         ConfirmAddingToHotlist = false;
     },
     [](LockWaitProgram&) { FormMain->action(S("ActionHotlistProperty"))->trigger(); },
     [](LockWaitProgram& t) {
         return t.count(S("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = %1 AND PropertyID = %2")
                            .arg(DataModuleEnquiries->currentEnquiryID())
                            .arg(hotlisted))
             == 1;
     }},
    {"rename a location (Master Records)", &TableLockedQuestion,
     [](LockWaitProgram& t) {
         if (location.isEmpty())
             location = t.text(S("SELECT MIN(Location) FROM Locations"));
         ASSERT_FALSE(location.isEmpty());
     },
     [](LockWaitProgram& t) {
         bool driven = false;
         ModalAnswerer answerer;
         answerer.answer = [&](QWidget* modal, bool) {
             auto* form = qobject_cast<TFormDatabasePresets*>(modal);
             if (!form)
                 return false;
             form->showList(S("Locations"));
             EXPECT_TRUE(form->selectValue(location));
             t.prompts->queuedTexts.push_back({true, location + S(" Quay")});
             RunShowingErrors([&] { form->RenameValue(); });
             driven = true;
             form->reject();
             return true;
         };
         FormMain->action(S("Master Records..."))->trigger();
         QCoreApplication::processEvents();
         EXPECT_TRUE(driven);
     },
     [](LockWaitProgram& t) { return t.count(S("SELECT COUNT(*) FROM Locations WHERE Location = '%1 Quay'").arg(location)) == 1; }},
    {"save the agency's name (Agency Details)", &TableLockedQuestion, [](LockWaitProgram&) {},
     [](LockWaitProgram&) {
         WorkInAgencyDetails([](TFormAgencyDetails& form) {
             auto* name = form.findChild<QLineEdit*>(S("AgencyName"));
             ASSERT_TRUE(name);
             name->setText(S("Harbour & Hill Lettings"));
             emit name->textEdited(name->text());
             for (QPushButton* b : form.findChildren<QPushButton*>())
                 if (QString(b->text()).remove(QLatin1Char('&')) == S("Close")) {
                     b->click();
                     return;
                 }
             ADD_FAILURE() << "no Close button";
         });
     },
     [](LockWaitProgram& t) { return t.text(S("SELECT AgencyName FROM Agency")) == S("Harbour & Hill Lettings"); }},
    {"save an event's notes (record view)", &TableLockedQuestion,
     [](LockWaitProgram& t) {
         TFormPropertiesRecordView* view = openEvents(t);
         ASSERT_TRUE(view);
         ASSERT_TRUE(DataMod->QueryEventsGrid->isOpen() && !DataMod->QueryEventsGrid->isEmpty());
         eventID = int(DataMod->QueryEventsGrid->asInt(S("PropertyEventID")));
     },
     [](LockWaitProgram&) {
         bool driven = false;
         ModalAnswerer answerer;
         answerer.answer = [&](QWidget* modal, bool) {
             auto* details = qobject_cast<TFormEventDetails*>(modal);
             if (!details)
                 return false;
             details->findChild<QPlainTextEdit*>(S("PropertyEventNotes"))->setPlainText(S("Keys left with the neighbour"));
             details->accept();
             if (details->isVisible())
                 details->reject();
             driven = true;
             return true;
         };
         FormPropertiesRecordView->button(S("EventDetails"))->click();
         QCoreApplication::processEvents();
         EXPECT_TRUE(driven);
     },
     [](LockWaitProgram& t) {
         return t.text(S("SELECT PropertyEventNotes FROM PropertyEvents WHERE PropertyEventID = %1").arg(eventID))
             == S("Keys left with the neighbour");
     }},
    {"delete a contact (contacts window)", &TableLockedQuestion,
     [](LockWaitProgram& t) {
         if (contactToDelete == 0)
             contactToDelete = t.agency.customerIDs.last();
         FormMain->action(S("ActionViewContacts"))->trigger();
         ASSERT_TRUE(LockWaitProgram::waitFor([] { return FormContacts && FormContacts->isVisible(); }));
         FormContacts->setDisplayIndex(0);
         DataModuleContacts->RefreshContactGrid();
         ASSERT_TRUE(DataModuleContacts->QueryContactGrid->locate(S("ContactID"), contactToDelete));
     },
     [](LockWaitProgram&) {
         ModalAnswerer answerer;
         FormContacts->command(S("Delete"))->trigger();
         QCoreApplication::processEvents();
     },
     [](LockWaitProgram& t) { return t.count(S("SELECT COUNT(*) FROM Contacts WHERE ContactID = %1").arg(contactToDelete)) == 0; }},
};

} // namespace

// Each command first answered No (nothing stored, nothing more said), then
// run again and answered Yes once the other copy let go (stored).
TEST_F(LockWaitProgram, CommandsAskWhetherToWaitForTheOtherCopy)
{
    propertyToDelete = hotlisted = selection = eventID = contactToDelete = 0;
    location.clear();
    for (const Command& c : commands) {
        SCOPED_TRACE(c.what);
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(yes ? "answered Yes" : "answered No");
            ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
            ASSERT_FALSE(c.stored(*this)) << "stored before the command ran";
            ASSERT_NO_FATAL_FAILURE(holdLock());
            answerLockQuestion(yes);
            c.run(*this);
            const bool storedWhileHeld = c.stored(*this);
            letGo();
            DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
            prompts->whileAsked = nullptr;
            EXPECT_EQ(other->exitCode(), 0) << other->readAllStandardError().toStdString();
            EXPECT_EQ(lockQuestions.join(QLatin1Char('\n')).toStdString(), c.question->toStdString());
            for (const auto& s : prompts->seen)
                EXPECT_FALSE(s.text.contains(S("database is locked"), Qt::CaseInsensitive)) << s.text.toStdString();
            EXPECT_TRUE(afterQuestion.isEmpty()) << afterQuestion.join(QLatin1Char('\n')).toStdString();
            if (yes) {
                EXPECT_TRUE(c.stored(*this)) << "Yes did not complete the command";
            } else {
                EXPECT_FALSE(storedWhileHeld);
                EXPECT_FALSE(c.stored(*this)) << "No stored the change";
            }
            EXPECT_EQ(IntegrityCheck(databaseFile()), S("ok"));
        }
    }
}

// The data location opened (a data location switch, or the start) while
// another copy writes for long: the user is asked whether to wait; after a
// No the program says in its own words why it is not connected, never with
// the engine's "database is locked".
TEST_F(LockWaitProgram, OpeningTheDatabaseWhileAnotherCopyWritesIsExplainedAfterANo)
{
    holdLockWhileClosed();
    ASSERT_FALSE(DataMod->Connected());

    answerLockQuestion(false);
    DataMod->OpenDatabase();
    prompts->whileAsked = nullptr;
    EXPECT_FALSE(DataMod->Connected());
    EXPECT_EQ(lockQuestions.size(), 1) << lockQuestions.join(S("\n")).toStdString();
    ASSERT_EQ(afterQuestion.size(), 1) << afterQuestion.join(S("\n")).toStdString();
    EXPECT_EQ(afterQuestion.front().toStdString(), "The database is being used by another user. Please try again later.");
    for (const QString& said : std::as_const(afterQuestion))
        EXPECT_FALSE(said.contains(S("locked"), Qt::CaseInsensitive)) << said.toStdString();

    // Once the other copy let go, it opens as ever.
    letGo();
    DataMod->setBusyTimeout(DbConnection::BusyTimeoutMs);
    prompts->clear();
    DataMod->OpenDatabase();
    EXPECT_TRUE(DataMod->Connected());
}

// Print All of the outbox into a file while another copy holds the write
// lock: the letters are printed, the first stamp asks whether to wait, and
// after a No nothing more is asked or said, no enquiry is stamped and the
// letters stay queued. The next run stamps them without printing them again.
TEST_F(LockWaitProgram, PrintAllAsksOnceWhenItsStampMustWait)
{
    writeElsewhere({S("UPDATE Enquiries SET SendByPostalMail = 1, SendByEmail = 0, LastResponse = NULL")});
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    const QString pdf = TestEnv::makeTempDir() + S("/letters.pdf");
    const QString queued = S("SELECT COUNT(*) FROM EnquiriesPrintQueue");
    qint64 queueBefore = -1;
    qint64 queueAfter = -1;
    qint64 stampedWhileOpen = -1;
    bool printedToFile = false;
    bool printedFirst = false;
    bool printedAgain = false;
    qint64 queueAtEnd = -1;
    qint64 stampedAtEnd = -1;
    QStringList askedAtEnd;
    prompts->clear();
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (PrintToFile(modal, pdf)) {
                printedToFile = true;
                return true;
            }
            auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!outbox)
                return false;
            queueBefore = count(queued);
            holdLock();
            answerLockQuestion(false);
            outbox->ButtonPrintAll->click();
            QCoreApplication::processEvents();
            prompts->whileAsked = nullptr;
            letGo();
            DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
            queueAfter = count(queued);
            stampedWhileOpen = count(S("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL"));
            // The next run, the other copy gone: the letters in the file are
            // stamped and leave the queue, none is printed a second time.
            printedFirst = printedToFile;
            printedToFile = false;
            prompts->clear();
            outbox->ButtonPrintAll->click();
            QCoreApplication::processEvents();
            printedAgain = printedToFile;
            queueAtEnd = count(queued);
            stampedAtEnd = count(S("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL"));
            for (const auto& seen : prompts->seen)
                askedAtEnd << seen.text;
            if (queueAtEnd > 0)
                prompts->queued.push_back(PromptOk);   // closing asks about unsent letters
            outbox->ButtonClose->click();
            return true;
        };
        FormEnquiries->action(S("ActionEnquiryRespondAll"))->trigger();
        QCoreApplication::processEvents();
    }
    ASSERT_GE(queueBefore, 2) << "the outbox holds letters";
    EXPECT_TRUE(printedFirst);
    EXPECT_TRUE(QFileInfo(pdf).size() > 0) << "the letters were printed";
    EXPECT_EQ(lockQuestions.join(QLatin1Char('\n')).toStdString(), TableLockedQuestion.toStdString()) << "asked once";
    EXPECT_TRUE(afterQuestion.isEmpty()) << afterQuestion.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stampedWhileOpen, 0) << "No stamped an enquiry";
    EXPECT_EQ(queueAfter, queueBefore) << "the letters stay queued";
    EXPECT_FALSE(printedAgain) << "a letter printed already was printed again";
    EXPECT_EQ(queueAtEnd, 0);
    EXPECT_EQ(stampedAtEnd, queueBefore);
    EXPECT_TRUE(askedAtEnd.isEmpty()) << askedAtEnd.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(IntegrityCheck(databaseFile()), S("ok"));
}

// A copy left without its database by a No to waiting for another copy's
// write: the contacts and companies windows refuse to open each time they
// are asked for, and neither stays behind half made.
TEST_F(LockWaitProgram, ContactWindowsWithoutTheDatabaseRefuseEachTime)
{
    holdLockWhileClosed();
    answerLockQuestion(false);
    DataMod->OpenDatabase();
    prompts->whileAsked = nullptr;
    letGo();
    DataMod->setBusyTimeout(DbConnection::BusyTimeoutMs);
    ASSERT_FALSE(DataMod->Connected());
    for (const char* command : {"ActionViewCompanies", "ActionViewContacts"}) {
        SCOPED_TRACE(command);
        for (int attempt = 0; attempt < 2; ++attempt) {
            prompts->clear();
            FormMain->action(QLatin1String(command))->trigger();
            QCoreApplication::processEvents();
            EXPECT_EQ(FormCompanies, nullptr);
            EXPECT_EQ(FormContacts, nullptr);
            ASSERT_EQ(prompts->seen.size(), 1u) << "attempt " << attempt;
            EXPECT_EQ(prompts->seen.front().text.toStdString(), "Error: No database connection");
        }
    }
    // Joined again, the windows open as ever.
    prompts->clear();
    DataMod->OpenDatabase();
    ASSERT_TRUE(DataMod->Connected());
    FormMain->action(S("ActionViewCompanies"))->trigger();
    EXPECT_TRUE(FormCompanies && FormCompanies->isVisible());
    FormMain->action(S("ActionViewContacts"))->trigger();
    EXPECT_TRUE(FormContacts && FormContacts->isVisible());
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}
