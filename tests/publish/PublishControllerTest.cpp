/*
 * Runs a PublishController against a test FTP server whose root is a folder on the local disk, so
 * results can be read back as files and as recorded FTP commands. The fixture builds a small site
 * and points the global publish settings at that server. The usual path is FindAndCompare, which
 * fills the rows from the local files and the server's list, then Publish, which starts workers,
 * then pumping the event loop until busy() turns false. The list one run writes is the input of
 * the next comparison, so many tests depend on that order. Questions to the user are answered by
 * scripted prompts, whose texts are checked too.
 */
#include "PublishController.h"

// First: its helpers must not see the publish tests' file helpers.
#include "../web/SiteGeneratorTestSupport.h"

#include "FtpTestServer.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "PublishTestFiles.h"
#include "TestEnv.h"
#include "WebRunState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {


// Members are destroyed in reverse order of declaration: the log and the prompts go before the
// controller, and the server goes last, so it outlives the controller that talks to it.
class PublishControllerTest : public ::testing::Test {
protected:
    // The publish settings are globals that tests overwrite, so they are assigned afresh here
    // before the controller is used.
    void SetUp() override
    {
        // ASSERT rather than EXPECT, because the root, host and port read below mean nothing if
        // the server did not start.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        site = TestEnv::makeTempDir() + QStringLiteral("/output");
        writeFile(site + QStringLiteral("/index.html"), "<html>home</html>");
        // The name holds a space and the characters &, < and >, which have to survive both the FTP
        // commands and the escaping in the XML list.
        writeFile(site + QStringLiteral("/R&D <1>.html"), "research");
        writeFile(site + QStringLiteral("/images/p1.jpg"), QByteArray(40000, 'j'));
        writeFile(site + QStringLiteral("/.hidden"), "not published");
        // The remote folder has to exist beforehand, or Publish would first ask whether to create
        // it.
        QDir().mkpath(server.root() + QStringLiteral("/www"));
        InitFTPSettings(FTPSettings);
        FTPSettings.Host = server.host();
        FTPSettings.Port = server.port();
        FTPSettings.User = server.user();
        // The settings hold the password enciphered; plain text here would lead to the password
        // question instead of a login.
        FTPSettings.Password = EncryptString(server.password());
        FTPSettings.Timeout = 5;
        RemoteFolder = QStringLiteral("/www");
        IncludeSubfolders = true;
        PublishAutoCheckDeleteFiles = true;
        WarnPublishDeleteFromServer = true;
        PublishViewType = 0;
        controller.setLocalFolder(site);
        // Keeps tests that provoke a failed transfer short; a test that needs a longer pause sets
        // its own.
        controller.actions().setRetryDelay(50ms);
        SetPublishLogSink([this](const QString& line) { log << line; });
    }
    // The sink captures this and appends to log, which is destroyed before the controller. Without
    // the reset, a line logged after that would go to a dead object.
    void TearDown() override { SetPublishLogSink({}); }

    // Rows are found by the MD5 of the full local path with forward slashes. No file is read, so
    // it also works for names known only from the server's list, such as "old/gone.html".
    QString key(const QString& relative) const { return MD5OfString(site + QLatin1Char('/') + relative); }
    // 255 stands for "no such row", so an expected state fails the comparison instead of a null
    // pointer being followed.
    uint8_t state(const QString& relative) const
    {
        const TPublishFileNode* n = controller.row(key(relative));
        return n ? n->State : 255;
    }
    // A missing row reads as unchecked, so a false result says little unless state() confirms that
    // the row is there.
    bool checked(const QString& relative) const
    {
        const TPublishFileNode* n = controller.row(key(relative));
        return n && n->Checked;
    }
    // Publish returns while its workers still run, and their events are delivered by the event
    // loop, so the loop must be pumped for the run to end. If Publish starts nothing, the wait
    // ends at once. The ASSERT leaves only this helper; the calling test carries on after a
    // timeout.
    void publishAndWait()
    {
        controller.Publish();
        QDeadlineTimer deadline(60000);
        while (controller.busy() && !deadline.hasExpired()) {
            // processEvents returns as soon as nothing is pending, so the short sleep keeps this
            // loop from spinning at full load.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        ASSERT_FALSE(controller.busy());
    }
    // A path on the local disk, not an FTP path, and fixed to /www on the fixture's own server.
    // Tests with another remote folder or server build theirs by hand.
    QString remote(const QString& relative) const { return server.root() + QStringLiteral("/www/") + relative; }
    // The server's list as the program reads it back.
    std::vector<ServerListEntry> serverList() const
    {
        return ParseServerListXml(UnzipServerList(readAll(remote(QStringLiteral("vorn_files.zxml")))));
    }
    // Log lines carry a prefix that ends in ": ", so only the tail is compared. Including the
    // separator keeps "3 files found." from matching a line that says "13 files found."
    bool logged(const QString& text) const
    {
        for (const QString& l : log)
            if (l.endsWith(QStringLiteral(": ") + text))
                return true;
        return false;
    }

    FtpTestServer server;
    QString site;
    PublishController controller;
    QStringList log;
    // Queued answers are used in order. Calling clear() before a step makes texts() hold that
    // step's questions alone.
    ScopedScriptedPrompts prompts;
};
} // namespace

TEST_F(PublishControllerTest, FirstPublishSendsEverythingAndTheList)
{
    // There is no list on the server yet, so each file found counts as modified and is checked for
    // upload.
    controller.FindAndCompare();
    ASSERT_EQ(controller.rows().size(), 3u);   // the hidden file is left out
    for (const char* f : {"index.html", "R&D <1>.html", "images/p1.jpg"}) {
        EXPECT_EQ(state(QString::fromUtf8(f)), psModified) << f;
        EXPECT_TRUE(checked(QString::fromUtf8(f))) << f;
    }
    EXPECT_TRUE(logged(QStringLiteral("3 files found.")));
    // Only the first eight characters, "3 files ", are compared; what follows them is left open.
    EXPECT_EQ(controller.filesPanelText().left(8), QStringLiteral("3 files "));
    EXPECT_TRUE(controller.checkedPanelText().startsWith(QStringLiteral("3 checked (")));
    publishAndWait();
    EXPECT_FALSE(controller.lastRunFailed());
    EXPECT_TRUE(logged(QStringLiteral("===== Files uploaded successfully =====")));
    EXPECT_TRUE(logged(QStringLiteral("Log file uploaded succesfully.")));
    // Reads the server's disk directly, so the test does not rest on what the controller says
    // about itself.
    EXPECT_EQ(readAll(remote(QStringLiteral("images/p1.jpg"))), QByteArray(40000, 'j'));
    EXPECT_EQ(readAll(remote(QStringLiteral("R&D <1>.html"))), QByteArray("research"));
    EXPECT_EQ(state(QStringLiteral("index.html")), psUploaded);
    // An uploaded row loses its check mark, so another Publish would not send it again.
    EXPECT_FALSE(checked(QStringLiteral("index.html")));
    EXPECT_EQ(controller.progressPosition(), 100);
    // Stored under a temporary name and renamed into place.
    EXPECT_EQ(server.count(QStringLiteral("STOR"), QStringLiteral("vorn_files.zxml.tmp")), 1);
    EXPECT_EQ(server.count(QStringLiteral("RNTO"), QStringLiteral("/www/vorn_files.zxml")), 1);
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("vorn_files.zxml.tmp"))));
    const auto list = serverList();
    ASSERT_EQ(list.size(), 3u);
    std::map<QString, QString> digests;
    for (const auto& e : list)
        digests[e.fileName] = e.md5sum;
    // The list separates folders with a backslash, while rows and remote paths use a forward
    // slash.
    EXPECT_EQ(digests[QStringLiteral("images\\p1.jpg")], MD5OfFile(site + QStringLiteral("/images/p1.jpg")));
    EXPECT_EQ(digests[QStringLiteral("R&D <1>.html")], MD5OfFile(site + QStringLiteral("/R&D <1>.html")));
    // Zip files begin with the letters PK, so this shows that the list is stored zipped rather
    // than as bare XML.
    EXPECT_TRUE(readAll(remote(QStringLiteral("vorn_files.zxml"))).startsWith("PK"));

    // Nothing changed: every row unchanged, nothing to publish, list not resent.
    controller.FindAndCompare();
    EXPECT_EQ(state(QStringLiteral("index.html")), psUnchanged);
    EXPECT_FALSE(checked(QStringLiteral("index.html")));
    EXPECT_EQ(controller.checkedPanelText(), QString());
    prompts->clear();
    // With rows present but none checked, Publish shows a message and returns. With no rows at all
    // it raises an exception instead.
    controller.Publish();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Nothing to publish. There are no checked files.")});
    EXPECT_FALSE(controller.busy());
}

// A republish compares on one login with no second PWD, and digests the
// changed files, a few small ones on the spot, a large one on the pool.
TEST_F(PublishControllerTest, RepublishComparesOnOneLoginAndDigestsTheChangedFiles)
{
    controller.FindAndCompare();
    publishAndWait();
    ASSERT_FALSE(controller.lastRunFailed());
    writeFile(site + QStringLiteral("/index.html"), "<html>changed</html>");
    // One byte above the limit for digesting on the spot, so this file takes the pool path while
    // the small index.html does not.
    writeFile(site + QStringLiteral("/images/p1.jpg"), QByteArray(PublishController::DigestHereBytes + 1, 'k'));
    // The first run logged in as well; without clearing, its USER and PWD commands would be
    // counted below.
    server.clearCommands();
    controller.FindAndCompare();
    EXPECT_EQ(server.count(QStringLiteral("USER")), 1);
    EXPECT_EQ(server.count(QStringLiteral("PWD")), 1);   // the login's own
    // A lower bound, since digesting unchanged files as well would not be wrong here.
    EXPECT_GE(controller.filesDigested(), 2);
    EXPECT_EQ(state(QStringLiteral("index.html")), psModified);
    EXPECT_EQ(state(QStringLiteral("images/p1.jpg")), psModified);
    EXPECT_EQ(state(QStringLiteral("R&D <1>.html")), psUnchanged);
    publishAndWait();
    ASSERT_FALSE(controller.lastRunFailed());
    EXPECT_EQ(readAll(remote(QStringLiteral("index.html"))), QByteArray("<html>changed</html>"));
    // A name missing from the list reads as an empty string through operator[], which cannot equal
    // the digest of an existing file.
    std::map<QString, QString> digests;
    for (const auto& e : serverList())
        digests[e.fileName] = e.md5sum;
    EXPECT_EQ(digests[QStringLiteral("index.html")], MD5OfFile(site + QStringLiteral("/index.html")));
    EXPECT_EQ(digests[QStringLiteral("images\\p1.jpg")], MD5OfFile(site + QStringLiteral("/images/p1.jpg")));
    // Compared again, nothing is left to send.
    controller.FindAndCompare();
    EXPECT_EQ(state(QStringLiteral("index.html")), psUnchanged);
    EXPECT_EQ(state(QStringLiteral("images/p1.jpg")), psUnchanged);
}

TEST_F(PublishControllerTest, RemovedFilesAreDeletedFromTheServerAndTheList)
{
    controller.FindAndCompare();
    publishAndWait();
    QFile::remove(site + QStringLiteral("/images/p1.jpg"));
    writeFile(site + QStringLiteral("/index.html"), "<html>changed</html>");
    // The setting decides only whether a delete task starts out checked, not whether it is found.
    // Comparing twice also shows that a comparison by itself deletes nothing. The order matters:
    // the last pass leaves the task checked for the publish below.
    for (const bool autoCheck : {false, true}) {
        PublishAutoCheckDeleteFiles = autoCheck;
        controller.FindAndCompare();
        EXPECT_EQ(state(QStringLiteral("images/p1.jpg")), psDeleteFromServer);
        EXPECT_EQ(checked(QStringLiteral("images/p1.jpg")), autoCheck);
        EXPECT_EQ(state(QStringLiteral("index.html")), psModified);
        EXPECT_EQ(state(QStringLiteral("R&D <1>.html")), psUnchanged);
    }
    prompts->clear();
    // The answers must be queued in the order the questions come up; the second one appears
    // because WarnPublishDeleteFromServer is on.
    prompts->queueAnswer(PromptOk);    // upload all files?
    prompts->queueAnswer(PromptYes);   // some files will be deleted
    publishAndWait();
    EXPECT_TRUE(prompts->texts().contains(QStringLiteral("Some files will be deleted from the server. Are you sure you want to proceed?")));
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("images/p1.jpg"))));
    EXPECT_EQ(readAll(remote(QStringLiteral("index.html"))), QByteArray("<html>changed</html>"));
    // The row stays visible with its final state until the next comparison, instead of vanishing
    // once the file is gone.
    EXPECT_EQ(state(QStringLiteral("images/p1.jpg")), psDeleted);
    const auto list = serverList();
    // Of the three files first published, index.html and the research page remain.
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list)
        EXPECT_NE(e.fileName, QStringLiteral("images\\p1.jpg"));
}

TEST_F(PublishControllerTest, LegacyListIsReadAndRemovedAfterTheNextUpload)
{
    // One entry matches a local file by digest, the other names a file that exists neither locally
    // nor on the server. No zipped list is present, so the comparison has to fall back to this
    // one.
    const QByteArray legacy = BuildServerListXml({{QStringLiteral("index.html"), MD5OfFile(site + QStringLiteral("/index.html"))},
                                                  {QStringLiteral("old\\gone.html"), QStringLiteral("0123456789abcdef0123456789abcdef")}});
    writeFile(remote(QStringLiteral("files.xml")), legacy);
    controller.FindAndCompare();
    EXPECT_EQ(state(QStringLiteral("index.html")), psUnchanged);
    // The listed name "old\gone.html" becomes the row "old/gone.html".
    EXPECT_EQ(state(QStringLiteral("old/gone.html")), psDeleteFromServer);
    EXPECT_EQ(state(QStringLiteral("images/p1.jpg")), psModified);
    // With the warning off, the deletion needs no queued answer.
    WarnPublishDeleteFromServer = false;
    publishAndWait();
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("files.xml"))));
    EXPECT_TRUE(QFile::exists(remote(QStringLiteral("vorn_files.zxml"))));
    // The three local files; the entry for the vanished file has to leave the list although there
    // was nothing on the server to delete.
    EXPECT_EQ(serverList().size(), 3u);
}

// A list that cannot be read must stop the comparison. If it counted as an empty list, all files
// would look new and the files due for deletion would be forgotten.
TEST_F(PublishControllerTest, AFailedListDownloadFailsFindAndCompare)
{
    struct Case {
        const char* name;
        QByteArray serverList;   // written as vorn_files.zxml when not empty
        const char* faults;
        const char* message;     // start of the error
    };
    // The cases fail at successive stages: the transfer is refused, the connection drops midway,
    // the unzip fails, the XML does not parse. The corrupt data begins with PK like a real zip, so
    // it is the unzip step that has to notice. For the dropped connection only the start of the
    // message is given, and the rest may vary.
    const Case cases[] = {
        {"network error", ZipServerList(BuildServerListXml({})), R"([{"cmd":"RETR","match":"vorn_files","reply":"451 Local error in processing."}])",
         "Unable to retrieve log file. EFtpError: Local error in processing."},
        {"dropped", ZipServerList(BuildServerListXml({})), R"([{"cmd":"RETR","match":"vorn_files","action":"drop"}])", "Unable to retrieve log file. EFtpError: "},
        {"corrupt", QByteArray("PK this is not a zip"), "[]", "Unable to retrieve log file. Exception: UnzipFile failed: File is not a zip file."},
        {"broken xml", ZipServerList("<files><file><filename>a"), "[]", "Unable to retrieve log file. Exception: Unable to read the server's file list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(remote(QStringLiteral("vorn_files.zxml")));
        if (!c.serverList.isEmpty())
            writeFile(remote(QStringLiteral("vorn_files.zxml")), c.serverList);
        // Replaces the rules of the previous case; "[]" means the server behaves normally.
        server.setFaults(QString::fromUtf8(c.faults));
        // Otherwise the failure line of an earlier case would satisfy the check at the end of this
        // one.
        log.clear();
        try {
            controller.FindAndCompare();
            // Reached only if no exception came, which would otherwise pass unnoticed.
            ADD_FAILURE() << "Find & Compare succeeded";
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        EXPECT_TRUE(controller.rows().empty());
        EXPECT_FALSE(controller.busy());
        bool failedLine = false;
        for (const QString& l : log)
            failedLine |= l.contains(QStringLiteral(": Find & Compare failed: Unable to retrieve log file."));
        EXPECT_TRUE(failedLine);
    }
}

TEST_F(PublishControllerTest, HostileListEntriesNeverReachTheServer)
{
    // Lies one level above the remote folder, exactly where the entry "..\outside.html" would
    // lead.
    writeFile(server.root() + QStringLiteral("/outside.html"), "keep me");
    writeFile(remote(QStringLiteral("vorn_files.zxml")),
              ZipServerList(BuildServerListXml({{QStringLiteral("..\\outside.html"), QString()},
                                                {QStringLiteral("images\\..\\index.html"), QString()},
                                                {QStringLiteral("/etc/passwd"), QString()},
                                                {QStringLiteral("gone.html"), QStringLiteral("bogus")}})));
    controller.FindAndCompare();
    // Three of the four entries are dropped: one climbs out of the folder, one passes through
    // "..", one is an absolute path. The name gone.html is acceptable, so its malformed digest
    // does not matter and it becomes a delete task.
    EXPECT_EQ(controller.rows().size(), 4u);   // three local files and gone.html
    EXPECT_EQ(state(QStringLiteral("gone.html")), psDeleteFromServer);
    int warnings = 0;
    for (const QString& l : log)
        warnings += l.contains(QStringLiteral("Warning: ignored the entry")) ? 1 : 0;
    EXPECT_EQ(warnings, 3);
    // No question stands in the way now, so a delete task wrongly made from one of the ignored
    // entries would really be carried out.
    WarnPublishDeleteFromServer = false;
    publishAndWait();
    EXPECT_EQ(readAll(server.root() + QStringLiteral("/outside.html")), QByteArray("keep me"));
    EXPECT_EQ(readAll(remote(QStringLiteral("index.html"))), QByteArray("<html>home</html>"));
    // Looks at the commands as well as the files, because a DELE the server refused would leave
    // the file intact too.
    EXPECT_EQ(server.count(QStringLiteral("DELE"), QStringLiteral("outside")), 0);
}

TEST_F(PublishControllerTest, MissingRemoteFolderIsCreatedAfterAsking)
{
    RemoteFolder = QStringLiteral("new/site");   // below the login folder
    // A missing folder is not an error for the comparison; it means there is no list, so
    // everything counts as new.
    controller.FindAndCompare();
    EXPECT_FALSE(controller.remoteFolderExists());
    // A remote folder without a leading slash is taken relative to the login folder, here "/",
    // which gives "/new/site".
    EXPECT_EQ(controller.remoteFolderPath(), QStringLiteral("/new/site"));
    EXPECT_EQ(state(QStringLiteral("index.html")), psModified);
    prompts->clear();
    // No answers are queued; the prompts' default replies let the run go on and create the folder.
    publishAndWait();
    EXPECT_TRUE(prompts->texts().contains(QStringLiteral("The \"/new/site\" remote folder is not found on the server. Create it?")));
    // Both levels of the new path and the images folder below it must have been created for this
    // file to arrive.
    EXPECT_EQ(readAll(server.root() + QStringLiteral("/new/site/images/p1.jpg")), QByteArray(40000, 'j'));
    EXPECT_TRUE(QFile::exists(server.root() + QStringLiteral("/new/site/vorn_files.zxml")));
}

TEST_F(PublishControllerTest, DecliningTheFolderQuestionAbortsTheRun)
{
    RemoteFolder = QStringLiteral("/absent");
    controller.FindAndCompare();
    // The first answer accepts the upload, the second refuses to create the folder.
    prompts->queueAnswer(PromptOk);
    prompts->queueAnswer(PromptCancel);
    // Called without the waiting helper, because a declined run must already be idle when Publish
    // returns.
    controller.Publish();
    EXPECT_FALSE(controller.busy());
    EXPECT_TRUE(logged(QStringLiteral("===== Publish aborted by user =====")));
    EXPECT_EQ(server.count(QStringLiteral("STOR")), 0);
}

TEST_F(PublishControllerTest, ChangingTheLocationRequiresANewComparison)
{
    controller.FindAndCompare();
    ASSERT_FALSE(controller.rows().empty());
    // The rows describe the old location, so they are dropped; publishing them to a new one could
    // upload or delete the wrong files.
    controller.locationChanged();
    EXPECT_TRUE(controller.rows().empty());
    try {
        controller.Publish();
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nothing to publish. There are no files found. Find files first."));
    }
    // The exception must not leave the controller marked as publishing, or no later run could
    // start.
    EXPECT_FALSE(controller.busy());
}

TEST_F(PublishControllerTest, CancelWaitsForTheWorkersAndLeavesInterruptedFilesModified)
{
    // Uploads crawl on this server, so the cancel always meets running transfers.
    FtpTestServer::Options o;
    // At 1 MiB per second, one of the 8 MiB files below needs about eight seconds, far longer than
    // the test takes to cancel.
    o.uploadBytesPerSecond = 1024 * 1024;
    FtpTestServer slow(o);
    ASSERT_TRUE(slow.start());
    QDir().mkpath(slow.root() + QStringLiteral("/www"));
    // Only the port changes, so both servers must share host, user and password.
    FTPSettings.Port = slow.port();
    for (int i = 0; i < 3; ++i)
        writeFile(site + QStringLiteral("/big%1.bin").arg(i), QByteArray(8 * 1024 * 1024, char('0' + i)));
    controller.FindAndCompare();
    FTPSettings.Connections = 2;
    controller.Publish();
    ASSERT_EQ(controller.state(), PublishController::Publishing);
    // Waits for the first STOR command, so that the cancel meets a transfer and not just a login.
    QDeadlineTimer started(30000);
    while (slow.count(QStringLiteral("STOR")) == 0 && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    prompts->clear();
    prompts->queueAnswer(PromptYes);   // cancel the publishing?
    // Answering Yes starts the cancellation but still refuses to close, because workers are
    // running at that moment.
    EXPECT_FALSE(controller.CanClose());
    EXPECT_EQ(prompts->texts().value(0), QStringLiteral("Cannot close window. You are still publishing files. Do you want to cancel the publishing?"));
    // Until the last worker has ended, nothing may start or close.
    EXPECT_TRUE(controller.state() == PublishController::Cancelling || controller.state() == PublishController::Idle);
    if (controller.state() == PublishController::Cancelling) {
        EXPECT_FALSE(controller.CanClose());
        controller.FindAndCompare();   // ignored while cancelling
        EXPECT_EQ(controller.state(), PublishController::Cancelling);
    }
    QDeadlineTimer deadline(30000);
    while (controller.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(controller.busy());
    EXPECT_TRUE(controller.CanClose());
    EXPECT_TRUE(logged(QStringLiteral("===== Publishing cancelled by user! =====")));
    EXPECT_TRUE(prompts->texts().contains(QStringLiteral("Publishing cancelled by user.")));
    // An interrupted upload leaves its digest empty, so it is sent again next time.
    bool emptyDigest = false;
    // Read from the slow server directly, as serverList() looks at the fixture's own. That the
    // list exists at all shows it is written after a cancelled run too.
    for (const auto& e : ParseServerListXml(UnzipServerList(readAll(slow.root() + QStringLiteral("/www/vorn_files.zxml")))))
        emptyDigest |= e.fileName.startsWith(QStringLiteral("big")) && e.md5sum.isEmpty();
    EXPECT_TRUE(emptyDigest);
}

TEST_F(PublishControllerTest, AFailedRunIsReportedAndTheListStillWritten)
{
    FTPSettings.Retries = 1;
    controller.actions().setRetryDelay(1500ms);   // the other files finish meanwhile
    // The rule has no "times" limit, so the retry fails as well and the file ends in error.
    server.setFaults(QStringLiteral(R"([{"cmd":"STOR","match":"p1.jpg","reply":"553 Not allowed."}])"));
    controller.FindAndCompare();
    prompts->clear();
    publishAndWait();
    EXPECT_TRUE(controller.lastRunFailed());
    EXPECT_TRUE(logged(QStringLiteral("===== Files upload failed! =====")));
    EXPECT_TRUE(prompts->texts().contains(QStringLiteral("Publishing files failed.")));
    EXPECT_EQ(state(QStringLiteral("images/p1.jpg")), psError);
    // The list records what did arrive; the failed file stays "changed".
    std::map<QString, QString> digests;
    for (const auto& e : serverList())
        digests[e.fileName] = e.md5sum;
    // With no digest recorded, the next comparison cannot take the file for unchanged and offers
    // it again.
    EXPECT_EQ(digests[QStringLiteral("images\\p1.jpg")], QString());
    EXPECT_EQ(digests[QStringLiteral("index.html")], MD5OfFile(site + QStringLiteral("/index.html")));
}

TEST_F(PublishControllerTest, UndecipherablePasswordIsAskedFor)
{
    // Not a text EncryptString could have produced, so the controller has to ask; the scripted
    // reply is the real password and the login succeeds.
    FTPSettings.Password = QStringLiteral("not-hex");
    prompts->queueText(server.password());
    controller.FindAndCompare();
    ASSERT_EQ(prompts->textRecords().size(), 1u);
    EXPECT_EQ(prompts->textRecords()[0].request.caption, QStringLiteral("Password"));
    EXPECT_EQ(prompts->textRecords()[0].request.prompt, QStringLiteral("Enter password:"));
    EXPECT_EQ(state(QStringLiteral("index.html")), psModified);
}

TEST_F(PublishControllerTest, MissingHostAsksInsteadOfComparing)
{
    FTPSettings.Host.clear();
    // Declining to enter a host does not abort: the comparison goes on with the local files alone
    // and never logs in.
    prompts->queueAnswer(PromptNo);
    controller.FindAndCompare();
    EXPECT_EQ(prompts->texts().value(0),
              QStringLiteral("Cannot check if files are modified. No FTP host has been specified. Do you want to specify an FTP server now?"));
    // Nothing known of the server: every file counts as new.
    EXPECT_EQ(state(QStringLiteral("index.html")), psModified);
    EXPECT_EQ(server.count(QStringLiteral("USER")), 0);
}

TEST_F(PublishControllerTest, RemovingDeleteTasksForgetsThoseFiles)
{
    writeFile(remote(QStringLiteral("vorn_files.zxml")),
              ZipServerList(BuildServerListXml({{QStringLiteral("stale.html"), QStringLiteral("0123456789abcdef0123456789abcdef")}})));
    // The file really exists on the server, so the last check can tell a forgotten task from a
    // deleted file.
    writeFile(remote(QStringLiteral("stale.html")), "stale");
    controller.FindAndCompare();
    ASSERT_EQ(state(QStringLiteral("stale.html")), psDeleteFromServer);
    // The file index.html is not waiting for deletion, so a selection of it alone offers nothing
    // to remove.
    EXPECT_FALSE(controller.CanRemoveDeleteTasks({key(QStringLiteral("index.html"))}));
    // Kept byte for byte, to show that a refused removal does not even rewrite the list.
    const QByteArray listed = readAll(remote(QStringLiteral("vorn_files.zxml")));
    {
        // Another copy builds or publishes the site: its list is left alone.
        SiteFolderLock other;
        ASSERT_TRUE(other.tryLock(site));
        prompts->clear();
        // While the lock is held elsewhere, the busy message is the only prompt; the confirmation
        // question is not reached.
        controller.RemoveDeleteTasks({key(QStringLiteral("stale.html"))});
        EXPECT_EQ(prompts->texts(), QStringList(SiteFolderBusyMessage(QStringLiteral("remove delete tasks"), site)));
        EXPECT_EQ(state(QStringLiteral("stale.html")), psDeleteFromServer);
        EXPECT_EQ(readAll(remote(QStringLiteral("vorn_files.zxml"))), listed);
    }
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    // A mixed selection: only the delete task goes, while index.html keeps its row.
    controller.RemoveDeleteTasks({key(QStringLiteral("stale.html")), key(QStringLiteral("index.html"))});
    EXPECT_EQ(prompts->texts().value(0),
              QStringLiteral("Remove selected delete tasks? Select \"Yes\" if you want Ostel to no longer try to delete the selected files from the server."));
    EXPECT_EQ(controller.row(key(QStringLiteral("stale.html"))), nullptr);
    EXPECT_NE(controller.row(key(QStringLiteral("index.html"))), nullptr);
    // The server's list is updated by the removal itself, with no Publish in between; otherwise
    // the next comparison would bring the task back.
    for (const auto& e : serverList())
        EXPECT_NE(e.fileName, QStringLiteral("stale.html"));
    EXPECT_EQ(readAll(remote(QStringLiteral("stale.html"))), QByteArray("stale"));   // never deleted
}

TEST(PublishControllerText, StatesAndTimeRemaining)
{
    EXPECT_EQ(GetPublishTypeText(psDeleteFromServer), QStringLiteral("Delete from server"));
    EXPECT_EQ(GetPublishTypeText(psDeleting), QStringLiteral("Deleting from server"));
    EXPECT_EQ(GetPublishTypeText(psNone), QString());
    // A number that is no state raises an error, unlike psNone, which is valid and has an empty
    // text.
    EXPECT_THROW(GetPublishTypeText(11), EInternalError);
    // Less than a second left still shows as 1 s, not as 0 s.
    EXPECT_EQ(PublishController::EtaText(400), QStringLiteral("Time remaining: 1 s"));
    EXPECT_EQ(PublishController::EtaText(61000), QStringLiteral("Time remaining: 1 m 1 s"));
    // 3605000 ms is one hour, no minutes and five seconds; the zero minutes are left out.
    EXPECT_EQ(PublishController::EtaText(3600000 + 5000), QStringLiteral("Time remaining: 1 h 5 s"));
}

TEST_F(PublishControllerTest, ListIsReplacedWhereRenameCannotOverwrite)
{
    // The first run puts a list in place, so that the second one has something to rename onto.
    controller.FindAndCompare();
    publishAndWait();
    writeFile(site + QStringLiteral("/index.html"), "<html>new</html>");
    controller.FindAndCompare();
    server.clearCommands();
    // This server refuses to rename onto an existing file once.
    server.setFaults(QStringLiteral(R"([{"cmd":"RNTO","times":1,"reply":"553 File exists."}])"));
    publishAndWait();
    EXPECT_FALSE(controller.lastRunFailed());
    // The first rename is refused, the old list is deleted, and the second rename succeeds: two
    // RNTO and one DELE.
    EXPECT_EQ(server.count(QStringLiteral("RNTO")), 2);
    EXPECT_EQ(server.count(QStringLiteral("DELE"), QStringLiteral("/www/vorn_files.zxml")), 1);
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("vorn_files.zxml.tmp"))));
    for (const auto& e : serverList()) {
        if (e.fileName == QStringLiteral("index.html")) {
            EXPECT_EQ(e.md5sum, MD5OfFile(site + QStringLiteral("/index.html")));
        }
    }
}

// Where another copy took the upload before this copy's rename (a copy
// publishing the site from another data location), the list is sent again
// rather than left deleted.
TEST_F(PublishControllerTest, ListIsSentAgainWhenItsUploadWasTakenMeanwhile)
{
    controller.FindAndCompare();
    publishAndWait();
    writeFile(site + QStringLiteral("/index.html"), "<html>newer</html>");
    controller.FindAndCompare();
    server.clearCommands();
    // Both the first rename and the one after deleting the old list fail. At that point the old
    // list is gone and the new one is not in place, so the controller must upload the temporary
    // file again and rename it a third time.
    server.setFaults(QStringLiteral(R"([{"cmd":"RNTO","times":2,"reply":"550 No such file or directory."}])"));
    publishAndWait();
    EXPECT_FALSE(controller.lastRunFailed());
    // A failure that was recovered from must not be reported as one.
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(QStringLiteral("Unable to publish log file."))) << line.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("STOR"), QStringLiteral("vorn_files.zxml.tmp")), 2);
    ASSERT_TRUE(QFile::exists(remote(QStringLiteral("vorn_files.zxml"))));
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("vorn_files.zxml.tmp"))));
    // The check inside the loop runs only when the entry is found, so the flag makes sure that it
    // was.
    bool listed = false;
    for (const auto& e : serverList())
        if (e.fileName == QStringLiteral("index.html")) {
            listed = true;
            EXPECT_EQ(e.md5sum, MD5OfFile(site + QStringLiteral("/index.html")));
        }
    EXPECT_TRUE(listed);
}

TEST_F(PublishControllerTest, LinksAndUnlistableNamesStayOutOfTheSite)
{
    const QString outside = TestEnv::makeTempDir();
    writeFile(outside + QStringLiteral("/secret.txt"), "private");
    // Following this link would publish files from outside the site folder.
    ASSERT_TRUE(QFile::link(outside, site + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), site + QStringLiteral("/secret-link.txt")));
    // This link leads to a file within the site, so it is published under its own name.
    ASSERT_TRUE(QFile::link(site + QStringLiteral("/index.html"), site + QStringLiteral("/home.html")));
    // The list uses the backslash as folder separator, so this name would read back as slash.html
    // in a folder named back. It is left out with a warning.
    writeFile(site + QStringLiteral("/back\\slash.html"), "x");
    controller.FindAndCompare();
    QStringList names;
    for (const auto& row : controller.rows())
        names << row.RelativeName;
    // Sorted so the test does not depend on row order; capitals sort before small letters, which
    // puts "R&D <1>.html" first.
    names.sort();
    EXPECT_EQ(names, QStringList({"R&D <1>.html", "home.html", "images/p1.jpg", "index.html"}));
    bool warned = false;
    for (const QString& l : log)
        warned |= l.contains(QStringLiteral("back\\slash.html\" is not published"));
    EXPECT_TRUE(warned);
}

TEST_F(PublishControllerTest, FileRewrittenDuringItsUploadKeepsTheDigestOfWhatWasSent)
{
    FtpTestServer::Options o;
    // The 1 MiB file takes about two seconds, leaving time to rewrite it while it is being sent.
    o.uploadBytesPerSecond = 512 * 1024;
    FtpTestServer slow(o);
    ASSERT_TRUE(slow.start()) << slow.errorText().toStdString();
    QDir().mkpath(slow.root() + QStringLiteral("/www"));
    FTPSettings.Port = slow.port();
    const QString big = site + QStringLiteral("/big.bin");
    const qint64 size = 1024 * 1024;
    writeFile(big, QByteArray(size, 'a'));
    controller.FindAndCompare();
    controller.Publish();
    ASSERT_EQ(controller.state(), PublishController::Publishing);
    // Job events wait for the event loop, so the upload cannot be recorded
    // before the file is rewritten here.
    const QString onServer = slow.root() + QStringLiteral("/www/big.bin");
    QDeadlineTimer started(30000);
    // Sleeps without processing events on purpose: pumping the loop here could let the run record
    // the file before it is rewritten.
    while (QFileInfo(onServer).size() == 0 && !started.hasExpired())
        QThread::msleep(5);
    ASSERT_GT(QFileInfo(onServer).size(), 0);
    {
        // ReadWrite does not truncate, so the size stays the same and the upload that has the file
        // open goes on to read the new bytes.
        QFile f(big);   // rewritten in place, same size
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(size, 'b'));
    }
    QDeadlineTimer deadline(60000);
    while (controller.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(controller.busy());
    ASSERT_FALSE(controller.lastRunFailed());
    const QByteArray sent = readAll(onServer);
    ASSERT_EQ(sent.size(), size);
    // How much of the old text got out depends on what libcurl had read
    // ahead; the list must hold the digest of exactly that.
    EXPECT_TRUE(sent.startsWith('a'));
    // What was sent begins with old text but is not equal to the file now on disk, so a digest
    // taken from the disk after the upload would be wrong.
    EXPECT_NE(MD5OfBytes(sent), MD5OfFile(big));
    std::map<QString, QString> digests;
    for (const auto& e : ParseServerListXml(UnzipServerList(readAll(slow.root() + QStringLiteral("/www/vorn_files.zxml")))))
        digests[e.fileName] = e.md5sum;
    EXPECT_EQ(digests[QStringLiteral("big.bin")], MD5OfBytes(sent));
    EXPECT_EQ(digests[QStringLiteral("index.html")], MD5OfFile(site + QStringLiteral("/index.html")));
    // So the next comparison offers it again.
    controller.FindAndCompare();
    EXPECT_EQ(state(QStringLiteral("big.bin")), psModified);
    EXPECT_TRUE(checked(QStringLiteral("big.bin")));
    EXPECT_EQ(state(QStringLiteral("index.html")), psUnchanged);
}

// The site build and a publish run exclude each other, whichever way a run ends.
TEST_F(PublishControllerTest, SiteBuildAndPublishRunExcludeEachOther)
{
    sitetest::Site web;   // its prompts are the active ones from here on
    web.addProperty(1, QStringLiteral("House 1"), 0);
    web.categories({{"{H}", nullptr, "Houses", 1, "SELECT PropertyID FROM Properties", "houses"}});
    const QString buildRefused = QStringLiteral("Unable to create web pages while the web site is being published. "
                                                "Wait until publishing has finished.");
    // Turns a build attempt into text, "built" or the refusal, so both outcomes can be compared in
    // the same way.
    auto buildMessage = [&]() -> QString {
        try {
            web.generator()->CreateWebsite(true);
            return QStringLiteral("built");
        } catch (const VornException& e) {
            return e.message();
        }
    };

    // Publish and Find & Compare refuse to start during a build.
    QStringList duringBuild;
    {
        auto g = web.generator();
        // Runs in the middle of the build. It acts on the first report at position 0 only; once
        // duringBuild is filled, later reports are ignored.
        g->Progress = [&](int pos, const QString&) {
            if (pos != 0 || !duringBuild.isEmpty())
                return;
            EXPECT_TRUE(WebBuildRunning());
            controller.FindAndCompare();
            controller.Publish();   // would raise "Nothing to publish" if it started
            EXPECT_FALSE(controller.busy());
            duringBuild = web.prompts->texts();
        };
        EXPECT_TRUE(g->CreateWebsite(true));
    }
    EXPECT_EQ(duringBuild, (QStringList{
        QStringLiteral("Unable to compare files while the web pages are being created. Wait until creating web pages has finished."),
        QStringLiteral("Unable to publish files while the web pages are being created. Wait until creating web pages has finished.")}));
    // The refusal came before any login, so the server saw no USER command.
    EXPECT_EQ(server.count(QStringLiteral("USER")), 0);
    EXPECT_TRUE(controller.rows().empty());
    EXPECT_FALSE(WebBuildRunning());

    struct Case {
        const char* name;
        std::function<void()> run;   // leaves the controller idle
        bool starts;                 // whether workers were started
    };
    // Waits for a run already started; as in the fixture's helper, the ASSERT leaves only the
    // lambda.
    auto wait = [&] {
        QDeadlineTimer deadline(60000);
        while (controller.busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(controller.busy());
    };
    // Three ways for a started run to end. A cancelled run counts as failed too.
    const Case cases[] = {
        {"succeeds", [&] { wait(); EXPECT_FALSE(controller.lastRunFailed()); }, true},
        {"fails", [&] { wait(); EXPECT_TRUE(controller.lastRunFailed()); }, true},
        {"cancelled", [&] { controller.Cancel(); wait(); EXPECT_TRUE(controller.lastRunFailed()); }, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round number changes the content each time, so index.html is modified and there is
        // always something to publish.
        writeFile(site + QStringLiteral("/index.html"), QByteArray("<html>round ") + QByteArray::number(++round) + "</html>");
        server.setFaults(QString::fromLatin1(std::string_view(c.name) == "fails"
                                                 ? R"([{"cmd":"STOR","match":"index.html","reply":"553 Not allowed."}])"
                                                 : "[]"));
        FTPSettings.Retries = 0;
        controller.FindAndCompare();
        ASSERT_EQ(state(QStringLiteral("index.html")), psModified);
        controller.Publish();
        ASSERT_EQ(controller.state(), PublishController::Publishing);
        EXPECT_TRUE(PublishRunActive());
        // Tried while the run is active; the refusal must name publishing as the reason.
        EXPECT_EQ(buildMessage(), buildRefused);
        c.run();
        EXPECT_FALSE(PublishRunActive());
        // However the run ended, the site must be free again, or web pages could not be built any
        // more.
        EXPECT_EQ(buildMessage(), QStringLiteral("built"));
    }

    // A run that raises before it starts, and one the user declines.
    controller.locationChanged();
    // Without rows Publish raises; the claim on the site has to be given up on that path too.
    EXPECT_THROW(controller.Publish(), VornException);
    EXPECT_FALSE(PublishRunActive());
    controller.FindAndCompare();
    WarnBeforePublish = true;
    // Queued on the site's own prompts, since these have replaced the fixture's.
    web.prompts->queueAnswer(PromptCancel);
    controller.Publish();
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(PublishRunActive());

    // A window closed mid-run lets go of the site once its workers are gone.
    {
        // A second controller that goes out of scope while publishing. Its destructor has to wait
        // for the workers before it releases the site, which the checks after the block rely on.
        PublishController other;
        other.setLocalFolder(site);
        other.FindAndCompare();
        WarnBeforePublish = false;
        other.Publish();
        EXPECT_TRUE(PublishRunActive());
    }
    EXPECT_FALSE(PublishRunActive());
    EXPECT_EQ(buildMessage(), QStringLiteral("built"));
}
