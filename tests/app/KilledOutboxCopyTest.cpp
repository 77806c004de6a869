// A running copy killed (SIGKILL) with responses waiting in its outbox: the
// copies still running forget it, its presence and its outbox alike.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "EnquiryResponseRun.h"
#include "FrmDatabaseUsers.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "Globals.h"
#include "PromptService.h"
#include "SqlValue.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <optional>

namespace {

// The copy that KilledOutboxCopy.OutboxOfTheKilledCopyIsNotLeftBehind kills: this
// test binary again, running only KilledOutboxChild.FillsItsOutboxAndWaits,
// with the settings (naming the data location) found in this folder.
const char* const ChildSettings = "VORN_TEST_KILLED_COPY_SETTINGS";
const char* const ChildMarker = "VORN_TEST_KILLED_COPY_MARKER";

struct KilledOutboxCopy : ProgramFixture {
    // The other copy, its outbox filled by a response run, waiting to be
    // killed; copyGuid is its presence, as it wrote it to its marker.
    std::optional<TestChild::Running> copy;
    QString copyGuid;
    void startCopyWithItsOutboxFilled()
    {
        const QString marker = TestEnv::makeTempDir() + QStringLiteral("/outbox-filled");
        copy.emplace(TestChild::Setup{.test = QStringLiteral("KilledOutboxChild.FillsItsOutboxAndWaits"),
                                      .environment = {{ChildSettings, qEnvironmentVariable("XDG_CONFIG_HOME")}, {ChildMarker, marker}},
                                      .channels = QProcess::ForwardedErrorChannel});
        ASSERT_TRUE(copy->started());
        ASSERT_TRUE(waitFor([&] { return QFileInfo(marker).size() > 0 || !copy->running(); }, 120000));
        ASSERT_TRUE(copy->running()) << copy->output().toStdString();
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        copyGuid = QString::fromUtf8(f.readAll());
    }
};

// The copy that KilledOutboxCopy.EnquiriesItSentAreNotAnsweredAgain kills:
// in the folder that VORN_TEST_KILLED_COPY_MARKER names, it writes "ready"
// (its presence) with its outbox filled, sends it once "go" appears, and
// writes "sent" when Send All is over.
class DecliningLockPrompts : public PromptService {
public:
    PromptAnswer ask(const PromptRequest& request) override
    {
        PromptAnswer answer;
        answer.button = request.text == TableLockedQuestion ? PromptNo : PromptYes;
        if (request.text != TableLockedQuestion && !(request.buttons & PromptYes))
            answer.button = (request.buttons & PromptOk) ? PromptOk : request.defaultButton;
        return answer;
    }
    bool askText(const TextRequest&, QString&) override { return false; }
};

void writeMarker(const QString& file, const QByteArray& text)
{
    QFile f(file + QStringLiteral(".part"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
        f.close();
        f.rename(file);
    }
}

} // namespace

// The program as main() starts it on the parent's data location; the
// enquiries window's response run fills its outbox, and then it waits.
TEST(KilledOutboxChild, FillsItsOutboxAndWaits)
{
    const QString settings = qEnvironmentVariable(ChildSettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that KilledOutboxCopy.OutboxOfTheKilledCopyIsNotLeftBehind kills";
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    ProgramSession session(*qApp);
    ASSERT_TRUE(session.start());
    FormMain->show();
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->isOpen());
    const QString folder = TestEnv::makeTempDir();
    PrepareEnquiryResponses(*DataModuleEnquiries, false, folder);
    QFile marker(qEnvironmentVariable(ChildMarker));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(DataMod->PresenceGUID.toUtf8());
    marker.close();
    for (;;) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// The killed copy had responses in its outbox. Once the copy still running
// opens Connected Users, the killed copy is neither listed nor keeps its
// outbox's e-mails and letters in the database.
TEST_F(KilledOutboxCopy, OutboxOfTheKilledCopyIsNotLeftBehind)
{
    startCopyWithItsOutboxFilled();
    if (HasFatalFailure())
        return;
    TestChild::Running& child = *copy;
    const QString killed = copyGuid;
    ASSERT_NE(killed, DataMod->PresenceGUID);
    const auto rowsOf = [&](const char* table) {
        DbConnection db(databaseFile());
        return db.intValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :G")
                               .arg(QLatin1String(table),
                                    QLatin1String(qstrcmp(table, "ConnectedUsers") == 0 ? "GUID" : "PresenceGUID")),
                           {{QStringLiteral("G"), killed}});
    };
    ASSERT_EQ(rowsOf("ConnectedUsers"), 1);
    ASSERT_GT(rowsOf("Emails"), 0) << "every sample enquiry is answered by e-mail";
    ASSERT_GT(rowsOf("EnquiriesPrintQueue"), 0) << "and half of them by letter";

    child.kill();
    ASSERT_TRUE(child.finish(30000).ended);

    QAction* users = FormMain->action(QStringLiteral("ActionDatabaseUsers"));
    ASSERT_TRUE(users && users->isEnabled());
    users->trigger();
    ASSERT_TRUE(waitFor([] { return FormDatabaseUsers && FormDatabaseUsers->isVisible(); }));
    EXPECT_EQ(rowsOf("ConnectedUsers"), 0);
    EXPECT_EQ(rowsOf("Emails"), 0);
    EXPECT_EQ(rowsOf("EnquiriesPrintQueue"), 0);
    EXPECT_EQ(DataMod->QueryConnectedUsers->rowCount(), 1) << "this copy alone";
    FormDatabaseUsers->close();
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// While the other copy runs, the enquiries in its outbox are its own: this
// copy's response run leaves them out and says how many. Once it is killed,
// its claims go with it: the next run here answers every one of them, with
// nothing left out and nothing said.
TEST_F(KilledOutboxCopy, KilledCopysEnquiriesAreAnsweredByTheNextRun)
{
    startCopyWithItsOutboxFilled();
    if (HasFatalFailure())
        return;
    TestChild::Running& child = *copy;
    const QString killed = copyGuid;
    const auto enquiriesOf = [&](const QString& guid) {
        DbConnection db(databaseFile());
        QSet<int> ids;
        for (const char* table : {"Emails", "EnquiriesPrintQueue"})
            for (const QVariantList& v : db.select(QStringLiteral("SELECT EnquiryID FROM %1 WHERE PresenceGUID = :G").arg(QLatin1String(table)),
                                                   {{QStringLiteral("G"), guid}})
                                             .rows)
                ids.insert(v.value(0).toInt());
        return ids;
    };
    const QSet<int> claimed = enquiriesOf(killed);
    ASSERT_GE(claimed.size(), 2);

    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    const QString left = EnquiriesLeftToOtherCopiesText(int(claimed.size()));
    prompts->clear();
    EXPECT_EQ(PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir()), claimed.size());
    EXPECT_TRUE(enquiriesOf(DataMod->PresenceGUID).isEmpty()) << "the running copy's enquiries are left to it";
    EXPECT_EQ(enquiriesOf(killed), claimed);
    EXPECT_EQ(prompts->seen.size(), size_t(1));
    EXPECT_TRUE(prompts->unexpected({left}).isEmpty()) << prompts->unexpected({left}).join(QLatin1Char('\n')).toStdString();

    child.kill();
    ASSERT_TRUE(child.finish(30000).ended);

    prompts->clear();
    EXPECT_EQ(PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir()), 0);
    EXPECT_EQ(enquiriesOf(DataMod->PresenceGUID), claimed) << "every enquiry the killed copy had queued";
    EXPECT_TRUE(enquiriesOf(killed).isEmpty());
    EXPECT_TRUE(prompts->seen.empty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    DataModuleEnquiries->EmptyOutbox();
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

TEST(KilledOutboxChild, SendsWithItsStampsLockedOutAndWaits)
{
    const QString settings = qEnvironmentVariable(ChildSettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that KilledOutboxCopy.EnquiriesItSentAreNotAnsweredAgain kills";
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    const QString markers = qEnvironmentVariable(ChildMarker);
    auto previous = setPromptService(std::make_unique<DecliningLockPrompts>());
    ProgramSession session(*qApp);
    ASSERT_TRUE(session.start());
    FormMain->show();
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(ProgramFixture::waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    // The user gives up on the other copy's write soon.
    DataMod->DatabaseProperties().setBusyWait(300);
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* window = qobject_cast<TFormEnquiryResponse*>(modal);
        if (!window)
            return false;
        writeMarker(markers + QStringLiteral("/ready"), DataMod->PresenceGUID.toUtf8());
        while (!QFile::exists(markers + QStringLiteral("/go")))
            QThread::msleep(10);
        window->ButtonSendAll->click();
        QCoreApplication::processEvents();
        writeMarker(markers + QStringLiteral("/sent"), "sent");
        for (;;) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return true;
    };
    FormEnquiries->action(QStringLiteral("ActionEnquiryRespondAll"))->trigger();
    QCoreApplication::processEvents();
    ADD_FAILURE() << "the outbox window did not open";
}

// The other copy sends its outbox while a third process holds the
// database's write lock: every e-mail goes, and its user answers No to "try
// again?" for each stamp. Killed before it could stamp them, it leaves those
// enquiries answered all the same: this copy lists none of them among the
// ones never sent, its response run answers none of them again, and each is
// stamped with a time before the kill.
TEST_F(KilledOutboxCopy, EnquiriesItSentAreNotAnsweredAgain)
{
    const QString markers = TestEnv::makeTempDir();
    TestChild::Running child(TestChild::Setup{.test = QStringLiteral("KilledOutboxChild.SendsWithItsStampsLockedOutAndWaits"),
                                              .environment = {{ChildSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                              {ChildMarker, markers}},
                                              .channels = QProcess::ForwardedErrorChannel});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(markers + QStringLiteral("/ready")) || !child.running(); }, 120000));
    ASSERT_TRUE(child.running()) << child.output().toStdString();
    QFile ready(markers + QStringLiteral("/ready"));
    ASSERT_TRUE(ready.open(QIODevice::ReadOnly));
    const QString guid = QString::fromUtf8(ready.readAll());
    QMap<int, QString> sentTo;
    {
        DbConnection db(databaseFile());
        for (const QVariantList& v : db.select(QStringLiteral("SELECT EnquiryID, \"To\" FROM Emails WHERE PresenceGUID = :G"),
                                               {{QStringLiteral("G"), guid}})
                                         .rows)
            sentTo.insert(v.value(0).toInt(), v.value(1).toString());
    }
    ASSERT_GE(sentTo.size(), 2);
    const size_t before = smtp.messages().size();

    // A long write elsewhere, held until the copy is killed.
    const QString held = markers + QStringLiteral("/held"), release = markers + QStringLiteral("/release");
    QProcess locker;
    ASSERT_NO_FATAL_FAILURE(holdWriteLockElsewhere(locker, held, release));
    const auto releaseLock = [&] {
        QFile(release).open(QIODevice::WriteOnly);
        locker.waitForFinished(60000);
    };
    QFile(markers + QStringLiteral("/go")).open(QIODevice::WriteOnly);
    const bool sent = waitFor([&] { return QFile::exists(markers + QStringLiteral("/sent")) || !child.running(); }, 120000);
    const bool delivered = smtp.waitForMessages(int(before + sentTo.size()));
    const QString killedAt = sqlTimestamp(QDateTime::currentDateTime());
    child.kill();
    const bool ended = child.finish(30000).ended;
    releaseLock();
    ASSERT_TRUE(sent && ended) << child.output().toStdString();
    ASSERT_TRUE(delivered);
    ASSERT_EQ(locker.exitCode(), 0) << locker.readAllStandardError().toStdString();
    {
        DbConnection db(databaseFile());
        ASSERT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM Emails WHERE PresenceGUID = :G"), {{QStringLiteral("G"), guid}}),
                  sentTo.size())
            << "no stamp of the killed copy got through";
    }

    // This copy, as its user answers the enquiries never sent.
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    FormEnquiries->ComboBoxDisplay->setCurrentIndex(2);
    QCoreApplication::processEvents();
    prompts->clear();
    PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir());
    DbConnection db(databaseFile());
    for (auto it = sentTo.cbegin(); it != sentTo.cend(); ++it) {
        const SqlParams id{{QStringLiteral("ID"), it.key()}};
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM Emails WHERE EnquiryID = :ID"), id), 0)
            << "enquiry " << it.key() << " (" << it.value().toStdString() << ") answered again";
        const QString stamp = db.stringValue(QStringLiteral("SELECT LastResponse FROM Enquiries WHERE EnquiryID = :ID"), id);
        EXPECT_FALSE(stamp.isEmpty()) << "enquiry " << it.key();
        EXPECT_LT(stamp, killedAt) << "enquiry " << it.key();
    }
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QDir(DataMod->DataFolder() + QStringLiteral("Connected Users")).entryList({QStringLiteral("*.sent")}, QDir::Files).isEmpty())
        << "what was stamped is not stamped again";
    DataModuleEnquiries->EmptyOutbox();
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The responses a copy that is gone sent and could not stamp: the purge
// stamps them and syncs the database's folder once the stamps are committed,
// before their file goes, so that a power cut cannot keep the file's removal
// and lose the stamps. Where the folder cannot be synced the file stays, and
// a later purge stamps it again to no effect and removes it.
TEST_F(KilledOutboxCopy, SentResponsesGoOnlyOnceTheirStampsAreOnTheDisk)
{
    const int enquiry = int(count(QStringLiteral("SELECT MIN(EnquiryID) FROM Enquiries")));
    ASSERT_GT(enquiry, 0);
    const QString guid = QStringLiteral("{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");
    const QString file = TDataMod::SentResponsesFile(DataMod->DataFolder(), guid);
    const QString stamp = QStringLiteral("2031-05-06 07:08:09.000");
    const QString stored = QStringLiteral("SELECT COALESCE(LastResponse, '') FROM Enquiries WHERE EnquiryID = %1").arg(enquiry);
    const auto storedStamp = [&] {
        DbConnection db(databaseFile());
        return db.stringValue(stored);
    };
    ASSERT_NE(storedStamp(), stamp);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("%1\t%2\t%3\n").arg(enquiry).arg(1).arg(stamp).toUtf8());
    }
    struct Sync {
        QString folder;
        bool fileThere;
        QString committed;   // as another connection reads it then
    };
    std::vector<Sync> syncs;
    const auto previous = DataMod->syncDatabaseFolder;
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "not synced");
        syncs.clear();
        DataMod->syncDatabaseFolder = [&](const QString& folder) {
            syncs.push_back({folder, QFile::exists(file), storedStamp()});
            return synced && previous(folder);
        };
        DataMod->PurgeStaleConnectedUsers();
        ASSERT_EQ(syncs.size(), 1u);
        EXPECT_EQ(QFileInfo(syncs[0].folder).canonicalFilePath(), QFileInfo(QFileInfo(databaseFile()).absolutePath()).canonicalFilePath());
        EXPECT_TRUE(syncs[0].fileThere) << "the file went before the folder was synced";
        EXPECT_EQ(syncs[0].committed, stamp) << "synced before the stamps were committed";
        EXPECT_EQ(QFile::exists(file), !synced);
        EXPECT_EQ(storedStamp(), stamp);
    }
    // Nothing to stamp: no sync.
    syncs.clear();
    DataMod->PurgeStaleConnectedUsers();
    EXPECT_TRUE(syncs.empty());
    DataMod->syncDatabaseFolder = previous;
}
