/*
 * Runs the enquiries manager window end to end against a test database: the tests add contacts,
 * enquiries, properties and hotlist entries, open the window, trigger its actions or send keys,
 * and check the grids, the prompts and the tables. The outbox window is replaced by a hook that
 * records the queued e-mails and letters while a response run still has its files on disk. Answers
 * to questions are queued before the action that asks them. Window placement, temp folders, debug
 * mode and the hooks are global, so the fixture or the test itself sets them before opening and
 * puts them back afterwards. Tests of remembered state close and delete the window, then look at
 * the settings, the globals or a second window.
 */
#include "EnquiryFixture.h"

#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DataLocation.h"
#include "EnquiryResponseRun.h"
#include "FrmEnquiries.h"
#include "FrmProgress.h"
#include "GridGrouping.h"
#include "GridLayoutFiles.h"
#include "GridIncrementalSearch.h"
#include "QvFileUtils.h"
#include "HelpContext.h"
#include "SettingsStore.h"
#include "SqlValue.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

QString invalidAddressText(int id, const QString& to)
{
    // The address goes in last, so a percent sequence inside it isn't taken for another
    // placeholder. A missing address shows as an empty pair of quotes.
    return S("Enquiry %1 has an invalid email address \"%2\" and will not be added to the email outbox.").arg(id).arg(to);
}

// What the outbox window found when the run opened it.
struct OutboxSeen {
    bool shown = false;
    QList<QVariantList> emails;   // EnquiryID, To, Attachments
    QList<int> printQueue;
    // Holds the attachment paths that exist while the outbox hook runs. It has to be filled there,
    // because the run removes its private folder before the triggering action returns.
    QStringList attachmentsExisting;
};

// Holds the window through a QPointer, which turns null when the window is destroyed. Tests can
// therefore delete it halfway and open another, and TearDown() can delete whatever is left without
// freeing it twice.
struct EnquiriesWindow : EnquiryFixture {
    QPointer<TFormEnquiries> window;
    OutboxSeen seen;
    QString temp;

    // The base fixture comes first because the statements below need its database. Everything here
    // must be in place before open(), since the window is constructed from these globals and the
    // Agency row.
    void SetUp() override
    {
        EnquiryFixture::SetUp();
        GridsFolder = TestEnv::systemDir() + S("/System/Grids/");
        temp = TestEnv::makeTempDir();
        TempFolder = temp;
        TempFolderPath = temp + S("/");
        // A closing window writes its size to these globals, so they are cleared to keep the
        // placement of one test from reaching the next.
        FormEnquiriesLeft = FormEnquiriesTop = FormEnquiriesWidth = FormEnquiriesHeight = 0;
        dm.ExecSQL(S("UPDATE Agency SET EmailEnquiryMessage = 'Hello $VornCustomerFirstName$', EnquiryEmailAttachPDF = 0, "
                     "EmailEnquirySubject = 'Your enquiry'"));
        // The hook captures this fixture and stands in for the outbox window. It reads only rows
        // carrying this copy's PresenceGUID, so rows queued by another running copy don't count as
        // results of the run.
        TFormEnquiries::outboxWindow() = [this](TDataModuleEnquiries& m, QWidget*) {
            seen.shown = true;
            for (const QVariantList& r : m.db()
                                             .select(S("SELECT EnquiryID, \"To\", Attachments FROM Emails WHERE PresenceGUID = :G "
                                                       "ORDER BY EmailID"),
                                                     {{S("G"), dm.PresenceGUID}})
                                             .rows) {
                seen.emails << r;
                if (!r.value(2).toString().isEmpty() && QFileInfo::exists(r.value(2).toString()))
                    seen.attachmentsExisting << r.value(2).toString();
            }
            for (const QVariantList& r :
                 m.db().select(S("SELECT EnquiryID FROM EnquiriesPrintQueue WHERE PresenceGUID = :G ORDER BY EnquiryID"),
                               {{S("G"), dm.PresenceGUID}})
                     .rows)
                seen.printQueue << r.value(0).toInt();
        };
    }
    void TearDown() override
    {
        // The window goes first, while the hooks and temp paths it may use are still set. The
        // hooks must then be cleared because their lambdas refer to this fixture or to locals of
        // the test.
        delete window.data();
        TFormEnquiries::outboxWindow() = nullptr;
        enquiriesWindowHooks() = EnquiriesWindowHooks();
        TempFolder.clear();
        TempFolderPath.clear();
    }
    void open()
    {
        window = new TFormEnquiries(enq);
        window->show();
        // Lets the work queued by showing the window run before the test looks at the grids or the
        // action states.
        QApplication::processEvents();
    }
    QAction* act(const char* name) { return window->action(QString::fromLatin1(name)); }
    QList<int> emailed() const
    {
        QList<int> ids;
        for (const QVariantList& r : seen.emails)
            ids << r.value(0).toInt();
        return ids;
    }
    void key(QTableView* view, int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        // sendEvent delivers the key straight to the view and returns once it is handled, so the
        // result can be checked on the next line and the view needs no keyboard focus.
        QApplication::sendEvent(view, &press);
    }
    QStringList attachmentFolders() const
    {
        // Matches by prefix, so it finds the fixed folder name as well as the private folders that
        // runs create with a suffix.
        return QDir(temp).entryList({S("vorn_email_enquiry_attachments*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

TEST_F(EnquiriesWindow, ListsEnquiriesWithTheirColumnsAndMarksUnansweredOnes)
{
    addContact(1, S("Ann"), S("Smith"), S("ann@example.com"));
    addEnquiry(1, 1, {{S("LastResponse"), S("2026-02-01 10:00:00.000")}, {S("DeletionDate"), S("2026-09-01")}});
    // Enquiry 2 has no last response and the earlier deletion date, so it must come first in the
    // list and be the one marked as not sent.
    addEnquiry(2, 1, {{S("DeletionDate"), S("2026-03-01")}});
    open();
    EXPECT_EQ(window->windowTitle(), S("Enquiries Manager"));
    EXPECT_EQ(window->ComboBoxDisplay->currentText(), S("All"));
    QTableView* view = window->tvEnquiries->view();
    QAbstractItemModel* m = view->model();
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{S("ID"), S("Customer"), S("Agent"), S("Last Response"), S("Enquiry Date"), S("Delete On Date"),
                                    S("Deletion Date"), S("Email"), S("Postal Mail")}));
    // The shipped layout sorts by deletion date, earliest first.
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 0).data().toInt(), 2);
    const QModelIndex notSent = m->index(0, 3);
    EXPECT_EQ(notSent.data().toString(), S("Not sent!"));
    EXPECT_EQ(notSent.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_TRUE(notSent.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_NE(m->index(1, 3).data().toString(), S("Not sent!"));
    EXPECT_EQ(enq.GetDisplayedEnquiryIDs(), (TDynamicIntegerArray{2, 1}));
    // The filter row narrows what is "displayed" (printing and hotlisting use it).
    EXPECT_TRUE(window->tvEnquiries->isFilterRowShown());
    EXPECT_TRUE(window->tvHotlist->isFilterRowShown());
    // The filter works on the displayed text, not the stored value: LastResponse is null for
    // enquiry 2, yet "not sent*" finds its "Not sent!" regardless of case. Enquiry 1 shows a date
    // and drops out.
    window->tvEnquiries->setColumnFilter(window->tvEnquiries->dataModel()->columnOf(S("LastResponse")), S("not sent*"));
    EXPECT_EQ(enq.GetDisplayedEnquiryIDs(), TDynamicIntegerArray{2});
    window->tvEnquiries->clearColumnFilters();
    // The Debug submenu only in debug mode.
    EXPECT_FALSE(window->menu(S("Debug"))->menuAction()->isVisible());
}

TEST_F(EnquiriesWindow, HotlistCommandsFollowTheHotlistAndKeysRunTheirCommands)
{
    addProperty({10});
    addProperty({11});
    addEnquiry(1);
    addEnquiry(2);
    hotlist(1, 10);
    hotlist(1, 11);
    open();
    const char* hotlistCommands[] = {"ActionHotlistShowPropertyDetails", "ActionHotlistShowAllProperties", "ActionRemove",
                                     "ActionRemoveAll"};
    // Locating in the dataset, not clicking in the grid, changes the current enquiry. The hotlist
    // and the enabled states follow it, so events are processed before they are checked.
    ASSERT_TRUE(enq.QuerySelectEnquiries->locate(S("EnquiryID"), 1));
    QApplication::processEvents();
    for (const char* name : hotlistCommands)
        EXPECT_TRUE(act(name)->isEnabled()) << name;
    EXPECT_EQ(window->tvHotlist->view()->model()->rowCount(), 2);
    // Without the dialogs built elsewhere their commands stay off.
    EXPECT_FALSE(act("ActionHotlistOwnerDetails")->isEnabled());
    EXPECT_FALSE(act("ActionRemoveOnStatus")->isEnabled());
    EXPECT_FALSE(act("ActionEnquiryDetails")->isEnabled());

    // Delete in the hotlist removes the selected property after the question.
    window->tvHotlist->view()->setCurrentIndex(window->tvHotlist->view()->model()->index(0, 0));
    // Read before the key is sent, because the row is gone afterwards and the prompt text must
    // name this property. One of the two hotlisted properties then remains.
    const int first = enq.QueryEnquiryProperties->asInt(S("PropertyID"));
    prompts->queueAnswer(PromptOk);
    key(window->tvHotlist->view(), Qt::Key_Delete);
    EXPECT_EQ(prompts->texts().last(), S("Remove property %1 from the hotlist?").arg(first));
    EXPECT_EQ(hotlistOf(1).size(), 1);

    ASSERT_TRUE(enq.QuerySelectEnquiries->locate(S("EnquiryID"), 2));
    QApplication::processEvents();
    for (const char* name : hotlistCommands)
        EXPECT_FALSE(act(name)->isEnabled()) << name;

    // Enter opens the details dialog once it is installed; Delete asks before deleting.
    int detailsOf = 0;
    enquiriesWindowHooks().showEnquiryDetails = [&](int id) {
        detailsOf = id;
        return true;
    };
    // Whether the details command is enabled depends on the hook being installed, so the states
    // are worked out again here; the command was still off when the window opened.
    window->UpdateActions();
    key(window->tvEnquiries->view(), Qt::Key_Return);
    EXPECT_EQ(detailsOf, 2);
    // The first answer refuses and both enquiries must remain. The same command is then run
    // through its action with a yes, so key and action are shown to share one question.
    prompts->queueAnswer(PromptNo);
    key(window->tvEnquiries->view(), Qt::Key_Delete);
    EXPECT_EQ(prompts->texts().last(), S("Are you sure you want to permanently delete the selected enquiry 2?"));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 2);
    prompts->queueAnswer(PromptYes);
    act("ActionEnquiryDelete")->trigger();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = 2")), 0);
}

TEST_F(EnquiriesWindow, EveryCommandOnAnEmptyListDoesNothingButPrintSaysSo)
{
    open();
    // FAIL() returns from the function it stands in, so it needs a lambda without a result. With
    // no enquiry in the list the print action must stop at its message and not reach this hook.
    enquiriesWindowHooks().printEnquiries = [](QWidget*) { FAIL() << "no print without an enquiry"; };
    window->UpdateActions();
    prompts->clear();
    for (const char* name : {"ActionEnquiryDelete", "ActionEnquiryDetails", "ActionHotlistShowPropertyDetails",
                             "ActionHotlistShowAllProperties", "ActionHotlistOwnerDetails", "ActionRemove", "ActionRemoveAll"})
        act(name)->trigger();
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(S("|")).toStdString();
    act("ActionEnquiryPrint")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{S("Cannot print enquiry. Create an enquiry first.")});
    // A response run over nothing still empties this copy's outbox and shows it.
    enq.QueueEnquiryEmail(5, S("old@example.com"), S("s"), S("b"), {});
    act("ActionEnquiryRespondAll")->trigger();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.emails.isEmpty());
}

TEST_F(EnquiriesWindow, RespondToAllSkipsInvalidAddressesAndEmptyHotlists)
{
    // Enquiry: customer address, e-mail, post, hotlisted.
    const struct {
        int id;
        const char* email;
        bool byEmail;
        bool byPost;
        bool hotlisted;
    } cases[] = {
        {1, "one@example.com", true, false, true},
        {2, "", true, false, true},                // no address: message, no row
        {3, "three@example.com", true, true, true},
        {4, "four.example.com", true, true, true},  // no "@": message, no e-mail row, still the letter
        {5, "five@example.com", true, true, false}, // no hotlist: nothing at all
        {6, "six@example.com", false, false, true}, // neither switch: nothing
    };
    addProperty({10});
    for (const auto& c : cases) {
        addContact(c.id, S("First%1").arg(c.id), S("Last%1").arg(c.id), S(c.email));
        addEnquiry(c.id, c.id, {{S("SendByEmail"), int(c.byEmail)}, {S("SendByPostalMail"), int(c.byPost)}});
        if (c.hotlisted)
            hotlist(c.id, 10);
    }
    // Another running copy's rows stay, and the enquiry it is answering is left to it.
    const QString now = sqlTimestamp(QDateTime::currentDateTimeUtc());
    dm.ExecSQL(S("INSERT INTO ConnectedUsers (GUID, Username, ComputerName, ComputerID, LoginTime, LastActiveTime) "
                 "VALUES ('{OTHER}', 'other', 'other', 'other', :Now, :Now)"),
               {{S("Now"), now}});
    // This row is what keeps enquiry 1 out of the run: its address, switch and hotlist would all
    // qualify. It must survive the emptying of the outbox, which is limited to this copy's own
    // rows.
    dm.ExecSQL(S("INSERT INTO Emails (EnquiryID, \"To\", Subject, PresenceGUID) VALUES (1, 'x@example.com', 'x', '{OTHER}')"));
    open();
    prompts->clear();
    act("ActionEnquiryRespondAll")->trigger();
    ASSERT_TRUE(seen.shown);
    QStringList texts = prompts->texts();
    // Both lists are sorted because the test is about which messages appear, not the order they
    // come in.
    texts.sort();
    QStringList expectedTexts{invalidAddressText(2, {}), invalidAddressText(4, S("four.example.com")),
                              EnquiriesLeftToOtherCopiesText(1)};
    expectedTexts.sort();
    EXPECT_EQ(texts, expectedTexts);
    QList<int> ids = emailed();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{3}));
    EXPECT_EQ(seen.printQueue, (QList<int>{3, 4}));
    for (const QVariantList& r : seen.emails)
        EXPECT_TRUE(r.value(2).toString().isEmpty());
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Emails WHERE PresenceGUID = '{OTHER}'")), 1);
    // Only this run's private folder was made, and it is gone.
    EXPECT_TRUE(attachmentFolders().isEmpty());
}

TEST_F(EnquiriesWindow, RespondToCurrentAnswersOnlyTheSelectedEnquiry)
{
    addProperty({10});
    for (int id : {1, 2}) {
        addContact(id, S("F%1").arg(id), S("L%1").arg(id), S("c%1@example.com").arg(id));
        addEnquiry(id, id, {{S("SendByEmail"), 1}});
        hotlist(id, 10);
    }
    open();
    // The current record of the dataset decides which enquiry is answered. Both enquiries qualify,
    // so an e-mail for 1 would mean that the command had gone through the whole list.
    ASSERT_TRUE(enq.QuerySelectEnquiries->locate(S("EnquiryID"), 2));
    act("ActionEnquiryRespond")->trigger();
    EXPECT_EQ(emailed(), QList<int>{2});
    EXPECT_EQ(seen.emails.value(0).value(1).toString(), S("c2@example.com"));
}

// Cancels the run as soon as any message is shown.
class CancellingPrompts : public ScriptedPromptService {
public:
    PromptAnswer ask(const PromptRequest& request) override
    {
        // The flag is set before the prompt is answered, so the run finds it as soon as the
        // message returns. The pointer is checked because a prompt can also appear when no
        // progress window is open.
        if (FormEnquiryProgress)
            FormEnquiryProgress->Cancelled = true;
        return ScriptedPromptService::ask(request);
    }
};

TEST_F(EnquiriesWindow, CancelStopsBeforeTheNextEnquiryAndRemovesTheFolder)
{
    addProperty({10});
    for (int id : {1, 2, 3}) {
        addContact(id, S("F%1").arg(id), S("L%1").arg(id), id == 1 ? QString() : S("c%1@example.com").arg(id));
        // The dates run from 2026-01-03 for enquiry 1 down to 2026-01-01 for enquiry 3, which puts
        // 1 at the top. It is also the one without an address, so its message comes first and
        // cancels the run before 2 and 3 are queued.
        addEnquiry(id, id, {{S("SendByEmail"), 1}}, S("2026-01-0%1").arg(4 - id));   // listed 1, 2, 3
        hotlist(id, 10);
    }
    open();
    // Ownership passes to the prompt service on the next line; this plain pointer is kept only to
    // read the recorded texts.
    auto* cancelling = new CancellingPrompts;
    auto previous = setPromptService(std::unique_ptr<PromptService>(cancelling));
    act("ActionEnquiryRespondAll")->trigger();
    // Copied before the earlier service is put back, because the cancelling one is destroyed with
    // the discarded result of that call.
    const QStringList texts = cancelling->texts();
    setPromptService(std::move(previous));
    EXPECT_EQ(texts, (QStringList{invalidAddressText(1, {}), S("Sending enquiries cancelled.")}));
    EXPECT_FALSE(seen.shown);
    EXPECT_EQ(FormEnquiryProgress, nullptr);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Emails")), 0);
    EXPECT_TRUE(attachmentFolders().isEmpty());
}

TEST_F(EnquiriesWindow, AttachedListingsGoToAPrivateFolderPerRun)
{
    VornDataType = 1;
    VornDataPath = loc.path();
    SetDataPaths();
    // Set again after SetDataPaths(), so that the private attachment folders end up in this test's
    // directory whatever paths that call has chosen.
    TempFolder = temp;
    TempFolderPath = temp + S("/");
    const QString originals = TestEnv::systemDir() + S("/Original Print Templates/");
    for (QDirIterator it(originals, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        // Cutting off the length of the source folder leaves the relative path, so subfolders are
        // rebuilt under PrintTemplatesFolder. QFile::copy doesn't create directories, hence the
        // mkpath before it.
        const QString target = PrintTemplatesFolder + file.mid(originals.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
    dm.ExecSQL(S("INSERT INTO Properties (PropertyID, Caption, Promote) VALUES (10, 'Mill House', 1)"));
    // EmailType 2 attaches although the agency sends text only; 0 follows the agency.
    for (int id : {12, 13}) {
        addContact(id, S("F"), S("L"), S("c%1@example.com").arg(id));
        addEnquiry(id, id, {{S("SendByEmail"), 1}, {S("EmailType"), id == 12 ? 2 : 0}});
        hotlist(id, 10);
    }
    // A folder of the old fixed name, as another copy would leave it, is never touched.
    const QString shared = temp + S("/vorn_email_enquiry_attachments");
    QDir().mkpath(shared);
    // It bears the same name as the listing made for enquiry 12, so a run that wrote to the fixed
    // folder would collide with it and the checks below would notice.
    QFile other(shared + S("/Properties12.pdf"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("%PDF-1.4 other copy\n");
    other.close();

    QString folderSeen;
    QFile::Permissions permissions;
    TFormEnquiries::outboxWindow() = [&](TDataModuleEnquiries& m, QWidget*) {
        seen.shown = true;
        // Selects two columns where the fixture's hook selects three, so in this test the
        // attachment path is at index 1 of a recorded row, not index 2.
        for (const QVariantList& r : m.db().select(S("SELECT EnquiryID, Attachments FROM Emails ORDER BY EnquiryID")).rows) {
            seen.emails << r;
            if (!r.value(1).toString().isEmpty()) {
                seen.attachmentsExisting << r.value(1).toString();
                folderSeen = QFileInfo(r.value(1).toString()).absolutePath();
                // Folder and permissions are taken down while the outbox is open. After the run
                // the folder no longer exists, as is checked further down.
                permissions = QFileInfo(folderSeen).permissions();
            }
        }
    };
    open();
    act("ActionEnquiryRespondAll")->trigger();
    ASSERT_EQ(seen.emails.size(), 2) << prompts->texts().join(S("|")).toStdString();
    EXPECT_EQ(seen.emails[0].value(0).toInt(), 12);
    EXPECT_EQ(QFileInfo(seen.emails[0].value(1).toString()).fileName(), S("Properties12.pdf"));
    EXPECT_TRUE(seen.emails[1].value(1).toString().isEmpty());
    ASSERT_EQ(seen.attachmentsExisting.size(), 1);
    EXPECT_TRUE(folderSeen.startsWith(temp + S("/vorn_email_enquiry_attachments")));
    EXPECT_NE(folderSeen, shared);
    // Masks out everything but the group and other bits; none may be left, so only the owner can
    // read or enter the folder.
    EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                             | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_FALSE(QFileInfo::exists(folderSeen));
    EXPECT_TRUE(QFileInfo::exists(shared + S("/Properties12.pdf")));

    // Two responses in one folder do not overwrite; the listing is the hotlist's.
    const QString folder = TestEnv::makeTempDir();
    // From here the generator is called directly with a folder of the test's own, which stays
    // after the call. The dataset must stand on enquiry 12 first, as the row number handed over is
    // its current one.
    EnquiryResponseSettings settings = EnquiryResponseSettings::read(enq);
    ASSERT_TRUE(enq.QuerySelectEnquiries->locate(S("EnquiryID"), 12));
    const int row = enq.QuerySelectEnquiries->currentRow();
    GenerateEmailForCurrentEnquiry(enq, row, settings, folder);
    GenerateEmailForCurrentEnquiry(enq, row, settings, folder);
    EXPECT_TRUE(QFileInfo::exists(folder + S("/Properties12.pdf")));
    EXPECT_TRUE(QFileInfo::exists(folder + S("/Properties12[2].pdf")));
    QProcess text;
    // The dash makes pdftotext write to standard output. The wait also fails when the program
    // can't be started, so the tool has to be installed where this test runs.
    text.start(S("pdftotext"), {folder + S("/Properties12.pdf"), S("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(S("Mill House")));
    // A listing that cannot be made ends the run with its error and queues nothing.
    const qint64 before = count(S("SELECT COUNT(*) FROM Emails"));
    // With the template missing the call has to throw before it adds an e-mail row. Comparing the
    // count from before and after shows that no message without its listing was left in the
    // outbox.
    settings.templateName = S("missing.rtm");
    EXPECT_ANY_THROW(GenerateEmailForCurrentEnquiry(enq, row, settings, folder));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Emails")), before);
}

TEST_F(EnquiriesWindow, DeletionDateCheckCountsOnlyPastDatesOfFlaggedEnquiries)
{
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Enquiries 1 and 4 are flagged and past their date. 2 is due today, which doesn't count as
    // past, and 3 is past but not flagged. Yesterday and today come from the clock, so the cases
    // hold on whatever day the test runs.
    addEnquiry(1, 0, {{S("DeleteOnDate"), 1}, {S("DeletionDate"), yesterday}});
    addEnquiry(2, 0, {{S("DeleteOnDate"), 1}, {S("DeletionDate"), today}});
    addEnquiry(3, 0, {{S("DeleteOnDate"), 0}, {S("DeletionDate"), yesterday}});
    addEnquiry(4, 0, {{S("DeleteOnDate"), 1}, {S("DeletionDate"), S("2020-05-05")}});
    open();
    EXPECT_EQ(EnquiriesPastDeletionDate(enq), (QList<int>{1, 4}));
    prompts->clear();
    prompts->queueAnswer(PromptNo);
    act("ActionEnquiryCheckDeletion")->trigger();
    ASSERT_EQ(prompts->texts().size(), 1);
    // Only the start of the question is compared, since more text follows the blank line. The no
    // queued above must leave all four enquiries; the second round deletes two.
    EXPECT_TRUE(prompts->texts()[0].startsWith(S("2 enquiries have a deletion date before today. Delete these 2 enquiries?\r\n\r\n")));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 4);
    prompts->queueAnswer(PromptYes);
    act("ActionEnquiryCheckDeletion")->trigger();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 2);
    EXPECT_EQ(window->tvEnquiries->view()->model()->rowCount(), 2);
    prompts->clear();
    act("ActionEnquiryCheckDeletion")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{S("No enquiries found with a deletion date before today.")});
}

TEST_F(EnquiriesWindow, SearchPanelAndDisplayModes)
{
    addContact(1, S("Ann"), S("Smith"));
    addContact(2, S("Bob"), S("O'Brien"));
    addEnquiry(1, 1);
    addEnquiry(2, 2, {{S("LastResponse"), S("2026-02-01 10:00:00.000")}});
    open();
    EXPECT_FALSE(window->PanelSearch->isVisible());
    // The quote is part of the search text, and the lower-case "o'b" must still find O'Brien. It
    // is typed while the panel is hidden, to show that choosing search results keeps the fields.
    window->EditLastName->setText(S("o'b"));
    window->ComboBoxDisplay->setCurrentIndex(1);   // search results: the panel opens, fields kept
    EXPECT_TRUE(window->PanelSearch->isVisible());
    EXPECT_EQ(window->EditLastName->text(), S("o'b"));
    EXPECT_EQ(listedIDs(), TDynamicIntegerArray{2});
    // Enquiry 2 has a last response, so only 1 is left in this mode.
    window->ComboBoxDisplay->setCurrentIndex(2);   // never sent
    EXPECT_EQ(listedIDs(), TDynamicIntegerArray{1});
    window->ComboBoxDisplay->setCurrentIndex(0);
    EXPECT_EQ(listedIDs().size(), 2);

    // Bad input gets the module's message or nothing, never a crash.
    const struct {
        const char* id;
        const char* last;
        const char* property;
        const char* message;   // empty: none
        int rows;
    } cases[] = {
        {"abc", "", "", "Cannot search. Invalid enquiry ID.", -1},
        {"99999999999999999999", "", "", "Cannot search. Invalid enquiry ID.", -1},
        {"", "x' OR 1=1 --", "", "", 0},
        {"", "%", "", "", 2},
        {"", "", "-5", "Cannot search. Invalid matching property ID.", -1},
        {"", "", "77", "Cannot search. Property ID 77 does not exist.", -1},
        {"1", "", "", "", 1},
    };
    for (const auto& c : cases) {
        prompts->clear();
        window->EditEnquiryID->setText(S(c.id));
        window->EditLastName->setText(S(c.last));
        window->EditMatchingPropertyID->setText(S(c.property));
        window->ButtonSearch->click();
        EXPECT_EQ(prompts->texts(), S(c.message).isEmpty() ? QStringList() : QStringList{S(c.message)}) << c.id << c.last << c.property;
        if (c.rows >= 0) {
            EXPECT_EQ(window->tvEnquiries->view()->model()->rowCount(), c.rows) << c.id << c.last;
        }
        EXPECT_EQ(window->ComboBoxDisplay->currentIndex(), 1);
    }
    window->ButtonClear->click();
    EXPECT_TRUE(window->EditEnquiryID->text().isEmpty());
    // Opening the panel with its command clears the fields first.
    window->EditLastName->setText(S("Smith"));
    // The panel is open from the searches above, so the first trigger closes it and the second
    // opens it again. The name set in between has to be gone after that.
    act("ActionShowSearchPanel")->trigger();
    EXPECT_FALSE(window->PanelSearch->isVisible());
    act("ActionShowSearchPanel")->trigger();
    EXPECT_TRUE(window->PanelSearch->isVisible());
    EXPECT_TRUE(window->EditLastName->text().isEmpty());
}

TEST_F(EnquiriesWindow, SearchForPropertyFindsAndHotlistsMatchingEnquiries)
{
    addProperty({10, 150000});
    // The property at 150000 reaches the minimum of 100000 but not the one of 200000, so enquiry 1
    // matches and 2 doesn't.
    addEnquiry(1, 0, {{S("MatchMinPrice"), 1}, {S("MinPrice"), 100000}});
    addEnquiry(2, 0, {{S("MatchMinPrice"), 1}, {S("MinPrice"), 200000}});
    open();
    window->SearchEnquiriesForProperty(10);
    EXPECT_TRUE(window->PanelSearch->isVisible());
    EXPECT_EQ(window->EditMatchingPropertyID->text(), S("10"));
    EXPECT_EQ(window->ComboBoxDisplay->currentIndex(), 1);
    EXPECT_EQ(listedIDs(), TDynamicIntegerArray{1});
}

TEST_F(EnquiriesWindow, LayoutsAreKeptInTheSettingsAndResetFromTheShippedFiles)
{
    // Every column of the shipped layouts exists in the grids.
    open();
    for (const auto& [grid, file] : {std::pair{window->tvEnquiries, DefaultEnquiriesGridLayout},
                                     std::pair{window->tvHotlist, DefaultHotlistGridLayout}}) {
        const GridLayout layout = ReadGridLayoutFile(GridsFolder + file);
        QStringList fields;
        for (int c = 0; c < grid->dataModel()->columnCount(); ++c)
            fields << grid->dataModel()->columns()[c].field;
        // Equal counts are required as well as known names, so a column added to a grid but not to
        // its shipped layout file is noticed too.
        ASSERT_EQ(layout.columns.size(), fields.size()) << file.toStdString();
        for (const GridColumnLayout& c : layout.columns)
            EXPECT_TRUE(fields.contains(c.field)) << c.field.toStdString();
    }
    const GridLayout enquiries = ReadGridLayoutFile(GridsFolder + DefaultEnquiriesGridLayout);
    for (const GridColumnLayout& c : enquiries.columns)
        EXPECT_EQ(c.sort, c.field == S("DeletionDate") ? 1 : 0) << c.field.toStdString();

    QHeaderView* header = window->tvHotlist->view()->horizontalHeader();
    // Kept as a number because the next window has the same columns in the same order. The header
    // pointer belongs to this window and is fetched again after the second open().
    const int street = window->tvHotlist->dataModel()->columnOf(S("Street"));
    EXPECT_TRUE(header->isSectionHidden(street));
    header->setSectionHidden(street, false);
    header->resizeSection(0, 123);
    // Closing is what stores the layout, so it comes before the delete. If closing has already
    // destroyed the window, the QPointer is null and the delete does nothing.
    window->close();
    QApplication::processEvents();
    delete window.data();
    {
        // The settings object lives only in this block, so it is released before the next window
        // reads and writes the same settings.
        const auto settings = OpenUserSettings();
        const GridLayout stored = ReadGridLayoutSettings(*settings, S("Grids/Hotlist"));
        ASSERT_FALSE(stored.columns.isEmpty());
        // Unchanged from the shipped layout: nothing stored over what another copy may keep there.
        EXPECT_TRUE(ReadGridLayoutSettings(*settings, S("Grids/Enquiries")).columns.isEmpty());
    }
    open();
    {
        // ... and the shipped layout again next time, with its sort.
        const QHeaderView* enquiriesHeader = window->tvEnquiries->view()->horizontalHeader();
        EXPECT_TRUE(enquiriesHeader->isSortIndicatorShown());
        EXPECT_EQ(enquiriesHeader->sortIndicatorSection(), window->tvEnquiries->dataModel()->columnOf(S("DeletionDate")));
    }
    header = window->tvHotlist->view()->horizontalHeader();
    EXPECT_FALSE(header->isSectionHidden(street));
    EXPECT_EQ(header->sectionSize(0), 123);
    prompts->queueAnswer(PromptYes);
    act("ActionHotlistGridReset")->trigger();
    EXPECT_EQ(prompts->texts().last(), S("Are you sure you want to reset the hotlist grid to the default layout?"));
    // The reset works on the open grid, so the same header is checked: Street is hidden again and
    // the first column goes from 123 back to its shipped width of 70.
    EXPECT_TRUE(header->isSectionHidden(street));
    EXPECT_EQ(header->sectionSize(0), 70);

    // Customize tells how, then opens the grid's own window of hidden columns.
    act("ActionHotlistGridCustomize")->trigger();
    EXPECT_EQ(prompts->texts().last(), GridCustomizeWindow::Information);
    auto* customizeWindow = window->tvHotlist->findChild<GridCustomizeWindow*>();
    ASSERT_NE(customizeWindow, nullptr);
    EXPECT_TRUE(customizeWindow->isVisible());
}

TEST_F(EnquiriesWindow, PlacementIsKeptAndDebugAndHelpWork)
{
    FormEnquiriesWidth = 640;
    // The stored width of 640 is taken as it is, but a height of 150 has to be raised to at least
    // 200.
    FormEnquiriesHeight = 150;   // below the smallest size
    // Has to be set before open() for the Debug menu to be visible in this window, and cleared at
    // the end because it is global.
    DebugMode = true;
    open();
    EXPECT_EQ(window->width(), 640);
    EXPECT_GE(window->height(), 200);
    EXPECT_TRUE(window->menu(S("Debug"))->menuAction()->isVisible());
    prompts->clear();
    act("ActionShowEnquirySQL")->trigger();
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].contains(S("FROM Enquiries")));
    act("ActionHelp")->trigger();
    EXPECT_EQ(LastHelpContext(), TFormEnquiries::HelpContext);
    // Closing writes the new size back to the globals, replacing the 640 and 150 set above, and it
    // also closes the enquiry list.
    window->resize(760, 520);
    window->close();
    QApplication::processEvents();
    delete window.data();
    EXPECT_EQ(FormEnquiriesWidth, 760);
    EXPECT_EQ(FormEnquiriesHeight, 520);
    EXPECT_FALSE(enq.isListOpen());
    DebugMode = false;
}

} // namespace

TEST_F(EnquiriesWindow, NestedGroupsAreKeptAndTypingFindsAnEnquiry)
{
    addContact(1, S("Ann"), S("Smith"), S("ann@example.com"));
    addContact(2, S("Bob"), S("Jones"), S("bob@example.com"));
    addEnquiry(1, 1, {{S("DeletionDate"), S("2026-09-01")}, {S("SendByEmail"), 1}});
    addEnquiry(2, 2, {{S("DeletionDate"), S("2026-03-01")}, {S("SendByEmail"), 0}});
    addEnquiry(3, 1, {{S("DeletionDate"), S("2026-03-01")}, {S("SendByEmail"), 0}});
    open();
    DataGrid* grid = window->tvEnquiries;
    const int customer = grid->dataModel()->columnOf(S("CustomerName"));
    const int email = grid->dataModel()->columnOf(S("SendByEmail"));
    grid->setGroupColumns({customer, email});
    const QAbstractItemModel* m = grid->view()->model();
    // Ann's two enquiries differ in the email switch and make two groups, Bob's single one makes a
    // third. With the group rows counted that gives 8 rows.
    EXPECT_EQ(m->rowCount(), 2 + 3 + 3);   // two customers, three email groups, three enquiries
    EXPECT_EQ(enq.GetDisplayedEnquiryIDs(), (TDynamicIntegerArray{3, 1, 2}));   // Ann's first, by deletion date
    window->close();
    QApplication::processEvents();
    delete window.data();
    open();
    EXPECT_EQ(window->tvEnquiries->groupColumns(), (QList<int>{customer, email}));
    EXPECT_EQ(window->tvEnquiries->groupBox()->groups(), (QStringList{S("Customer"), S("Email")}));

    // Typing in the customer column finds the next enquiry of that customer.
    window->tvEnquiries->setGroupColumns({});
    // The grouping was cleared first so that row numbers in the view equal positions in the
    // displayed enquiries; with groups the header rows would shift them.
    QTableView* view = window->tvEnquiries->view();
    const TDynamicIntegerArray order = enq.GetDisplayedEnquiryIDs();
    // Enquiries 2 and 3 share a deletion date, so Bob's place is looked up instead of assumed. The
    // modulo covers a search that wraps: from place 2 the next row is 0. Both other rows are
    // Ann's, so whichever follows must match.
    const int bob = int(order.indexOf(2));
    view->setCurrentIndex(view->model()->index(bob, customer));
    ASSERT_EQ(enq.currentEnquiryID(), 2);
    // The letters arrive one at a time. The "a" moves to Ann's next row, and the "n" must extend
    // the search text and stay there rather than move on again.
    QTest::keyClicks(view, S("an"));
    EXPECT_EQ(enq.currentEnquiryID(), order[(bob + 1) % 3]);   // the next row, Ann's
    EXPECT_EQ(window->tvEnquiries->incrementalSearch()->text(), S("an"));
}

TEST_F(EnquiriesWindow, SearchForPropertyFollowsItsNewIDAndANewWindowStartsOnAllEnquiries)
{
    addProperty({10, 150000});
    addProperty({20, 150000});
    addEnquiry(1, 0, {{S("MatchMinPrice"), 1}, {S("MinPrice"), 100000}});
    addEnquiry(2, 0, {{S("MatchMinPrice"), 1}, {S("MinPrice"), 200000}});
    open();
    window->SearchEnquiriesForProperty(20);
    prompts->clear();
    // Renumbered: 10 becomes 1 and the searched 20 becomes 2.
    prompts->queueAnswer(PromptOk);
    props.RenumberPropertyIDs();
    EXPECT_EQ(prompts->texts().size(), 1) << prompts->texts().join(S("\n")).toStdString();
    // Both the edit field and the module's search fields must follow the new number. If either
    // kept 20, the next search would report that the property doesn't exist, and the prompt count
    // below would rise to 2.
    EXPECT_EQ(window->EditMatchingPropertyID->text(), S("2"));
    EXPECT_EQ(enq.SearchFields.matchingPropertyID, S("2"));
    window->ButtonSearch->click();
    EXPECT_EQ(prompts->texts().size(), 1) << prompts->texts().join(S("\n")).toStdString();
    EXPECT_EQ(listedIDs(), TDynamicIntegerArray{1});

    // The last window searched for a property that is gone since: a new
    // window shows all enquiries and says nothing.
    delete window.data();
    // Number 2 is the property that was 20 before. Its search value is still in the module when
    // the window goes, so the new window has to clear it instead of running the search again.
    dm.ExecSQL(S("DELETE FROM Properties WHERE PropertyID = 2"));
    prompts->clear();
    open();
    EXPECT_EQ(prompts->texts(), QStringList{});
    EXPECT_EQ(window->ComboBoxDisplay->currentIndex(), 0);
    EXPECT_EQ(listedIDs().size(), 2);
    EXPECT_TRUE(enq.SearchFields.matchingPropertyID.isEmpty());
}
