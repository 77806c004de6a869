// A running copy killed (SIGKILL) with responses waiting in its outbox: the
// copies still running forget it, its presence and its outbox alike.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "EnquiryResponseRun.h"
#include "FrmDatabaseUsers.h"
#include "FrmEnquiries.h"
#include "FrmMain.h"
#include "Globals.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
