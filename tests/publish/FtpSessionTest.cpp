/*
 * Runs an FTP client session against a test server and checks both ends: what the client returns,
 * throws or reports as status, and which commands and files the server ends up with. The fixture
 * copies the server's address and login into the session but leaves connecting to the tests, so
 * that they can first change the configuration or stop the server. Failures are expected as
 * EFtpError with the server's reply code, and a refused command must leave the connection and the
 * current folder as they were. Server faults are set as JSON rules after the login, so they act on
 * later commands only.
 */
#include "FtpSession.h"

#include "FtpTestServer.h"
#include "PublishTestFiles.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {


// The server is declared before the session, so the session is destroyed first, while its server
// still exists.
class FtpSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // server.
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        FtpSession::Config c;
        c.host = server.host();
        c.port = server.port();
        c.user = server.user();
        c.password = server.password();
        c.timeoutSeconds = 5;
        session.setConfig(c);
        session.setStatusHandler([this](const QString& s) { status << s; });
    }
    FtpTestServer server;
    FtpSession session;
    QStringList status;
};
} // namespace

TEST_F(FtpSessionTest, ConnectsAndLogsCommandsWithPasswordMasked)
{
    session.connect();
    EXPECT_TRUE(session.connected());
    EXPECT_EQ(session.currentFolder(), QStringLiteral("/"));
    EXPECT_EQ(session.pwd(), QStringLiteral("/"));
    // 257 is the reply to PWD, so this also shows that pwd() asked the server instead of answering
    // from memory.
    EXPECT_EQ(session.lastReplyCode(), 257);
    EXPECT_TRUE(status.contains(QStringLiteral("USER user")));
    EXPECT_TRUE(status.contains(QStringLiteral("PASS ****")));
    // Each recorded line is searched, not just the PASS one, so a leak through another message
    // fails as well.
    for (const QString& line : status)
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST_F(FtpSessionTest, WrongPasswordFailsWithReplyCode)
{
    FtpSession::Config c = session.config();
    c.password = QStringLiteral("wrong");
    session.setConfig(c);
    try {
        session.connect();
        // FAIL() records the failure and returns from the test; it isn't an EFtpError, so the
        // catch below can't swallow it.
        FAIL() << "login with a wrong password succeeded";
    } catch (const EFtpError& e) {
        EXPECT_EQ(e.replyCode(), 530);
    }
    EXPECT_FALSE(session.connected());
}

TEST_F(FtpSessionTest, RefusedConnectionFails)
{
    // The port is read while the server still runs; after the stop, nothing of it listens there.
    const int port = server.port();
    server.stop();
    FtpSession::Config c = session.config();
    c.port = port;
    session.setConfig(c);
    EXPECT_THROW(session.connect(), EFtpError);
}

TEST_F(FtpSessionTest, FoldersFilesAndRenameKeepOneConnection)
{
    session.connect();
    session.makeDir(QStringLiteral("/a"));
    session.changeDir(QStringLiteral("/a"));
    EXPECT_EQ(session.currentFolder(), QStringLiteral("/a"));
    session.makeDir(QStringLiteral("b c"));   // relative to the current folder
    session.changeDir(QStringLiteral("b c"));
    EXPECT_EQ(session.currentFolder(), QStringLiteral("/a/b c"));

    const QString local = TestEnv::makeTempDir() + QStringLiteral("/page.html");
    // With the tail this makes 300003 bytes, and the distinct ending shows up a transfer that was
    // cut short.
    QByteArray content(300000, 'x');
    content.append("end");
    writeFile(local, content);
    // Starting at -1 tells a begin handler that was never called from one called with a total of
    // 0.
    qint64 begun = -1, lastDone = 0;
    int ended = 0;
    // The handlers hold references to locals of this test, so no transfer may run with them after
    // the test body ends.
    session.setWorkHandlers([&](qint64 total) { begun = total; }, [&](qint64 done, qint64) { lastDone = done; },
                            [&] { ++ended; });
    // put() answers the digest of the bytes it sent.
    EXPECT_EQ(session.put(local, QStringLiteral("page & ü.html")),
              QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(begun, content.size());
    EXPECT_EQ(lastDone, content.size());
    EXPECT_EQ(ended, 1);
    // The upload used a bare name, so it must land in the current folder, with the space, the
    // ampersand and the non-ASCII letter intact.
    EXPECT_EQ(readAll(server.root() + QStringLiteral("/a/b c/page & ü.html")), content);

    // The second argument caps the size: 1 << 20 is 1048576 bytes, well above the 300003 expected.
    EXPECT_EQ(session.get(QStringLiteral("/a/b c/page & ü.html"), 1 << 20), content);
    // A relative source and an absolute target in another folder: the rename also moves the file
    // up from "/a/b c" to "/a".
    session.rename(QStringLiteral("page & ü.html"), QStringLiteral("/a/moved.html"));
    EXPECT_TRUE(QFile::exists(server.root() + QStringLiteral("/a/moved.html")));
    session.deleteFile(QStringLiteral("/a/moved.html"));
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/a/moved.html")));
    // One login for the whole session.
    EXPECT_EQ(server.count(QStringLiteral("USER")), 1);
}

TEST_F(FtpSessionTest, FailedCommandsReportTheReplyAndKeepTheFolder)
{
    session.connect();
    session.makeDir(QStringLiteral("/x"));
    session.changeDir(QStringLiteral("/x"));
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
    };
    // Relative names here resolve below "/x". The rename is refused at its first half, RNFR,
    // because the source is missing.
    const Case cases[] = {
        {"cwd missing", [&] { session.changeDir(QStringLiteral("/nothere")); }, 550},
        {"dele missing", [&] { session.deleteFile(QStringLiteral("gone.txt")); }, 550},
        {"retr missing", [&] { session.get(QStringLiteral("gone.txt"), 100); }, 550},
        {"rnfr missing", [&] { session.rename(QStringLiteral("gone.txt"), QStringLiteral("b.txt")); }, 550},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // ADD_FAILURE doesn't return, so the remaining cases still run.
            ADD_FAILURE() << c.name << " succeeded";
        } catch (const EFtpError& e) {
            EXPECT_EQ(e.replyCode(), c.code) << c.name;
            EXPECT_EQ(session.lastReplyCode(), c.code) << c.name;
            EXPECT_FALSE(e.message().isEmpty()) << c.name;
        }
        // Matters most for the refused CWD: the session may take over a new folder only once the
        // server has accepted it.
        EXPECT_EQ(session.currentFolder(), QStringLiteral("/x")) << c.name;
        EXPECT_TRUE(session.connected()) << c.name;
    }
    // A refused command keeps the connection: no second login.
    session.makeDir(QStringLiteral("/x/y"));
    EXPECT_EQ(server.count(QStringLiteral("USER")), 1);
    // The session's own count must agree with what the server saw.
    EXPECT_EQ(session.logins(), 1);
}

TEST(FtpErrorTest, RefusalsForTooManyConnectionsAreRecognised)
{
    struct Case {
        int code;
        const char* text;
        bool tooMany;
    };
    // Code and text decide together. 421 counts whatever its text, even "Timeout."; 530 counts
    // only when the text speaks of a maximum number, since it also answers a bad login; 550
    // doesn't count although its text begins with "Too many".
    const Case cases[] = {
        {421, "Too many connections (5) from this IP", true},
        {421, "There are too many connections from your internet address.", true},
        {421, "Timeout.", true},
        {530, "Sorry, the maximum number of clients (2) from your host are already connected.", true},
        {530, "Sorry, the maximum number of connections (2) for your host are already connected.", true},
        {530, "Login incorrect.", false},
        {550, "Too many files in folder.", false},
        {0, "Couldn't connect to server", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EFtpError(QString::fromLatin1(c.text), c.code).tooManyConnections(), c.tooMany) << c.code << " " << c.text;
}

TEST_F(FtpSessionTest, InjectedRepliesAndSizeCap)
{
    session.connect();
    // The MKD rule has no "times" and keeps acting, while the STOR rule is used up by one command.
    server.setFaults(QStringLiteral(R"([{"cmd":"MKD","reply":"553 Refused."},{"cmd":"STOR","times":1,"reply":"451 Local error."}])"));
    try {
        session.makeDir(QStringLiteral("/new"));
        FAIL();
    } catch (const EFtpError& e) {
        EXPECT_EQ(e.replyCode(), 553);
        // The message is the reply's text without its code.
        EXPECT_EQ(e.message(), QStringLiteral("Refused."));
    }
    EXPECT_THROW(session.putData("abc", QStringLiteral("/f.txt")), EFtpError);
    session.putData("abc", QStringLiteral("/f.txt"));   // the fault acted once
    EXPECT_EQ(readAll(server.root() + QStringLiteral("/f.txt")), QByteArray("abc"));
    writeFile(server.root() + QStringLiteral("/big.bin"), QByteArray(5000, 'b'));
    // The file is 5000 bytes: a cap of 1000 must throw, while a cap equal to the size must pass,
    // so the limit is inclusive.
    EXPECT_THROW(session.get(QStringLiteral("/big.bin"), 1000), EFtpError);
    EXPECT_EQ(session.get(QStringLiteral("/big.bin"), 5000).size(), 5000);
}

TEST_F(FtpSessionTest, HostileNamesAreRefusedBeforeSending)
{
    session.connect();
    // CR LF inside a name would end the command line and turn the rest into a second command; ".."
    // would lead out of the named folder. Both must throw before anything is sent, which the DELE
    // count of 0 confirms.
    EXPECT_THROW(session.deleteFile(QStringLiteral("/a\r\nDELE /b")), EFtpError);
    EXPECT_THROW(session.deleteFile(QStringLiteral("/site/../etc")), EFtpError);
    EXPECT_EQ(server.count(QStringLiteral("DELE")), 0);
}

TEST_F(FtpSessionTest, AbortStopsAnUpload)
{
    session.connect();
    const QString local = TestEnv::makeTempDir() + QStringLiteral("/big.bin");
    // 20 MB, so that plenty is left to send when the first progress call asks for the abort.
    writeFile(local, QByteArray(20 * 1024 * 1024, 'z'));
    // Calls with 0 bytes done are passed over, so the abort comes after data has moved. The begin
    // and end handlers are left out.
    session.setWorkHandlers(nullptr, [&](qint64 done, qint64) { if (done > 0) session.requestAbort(); }, nullptr);
    try {
        session.put(local, QStringLiteral("/big.bin"));
        FAIL() << "aborted upload succeeded";
    } catch (const EFtpError& e) {
        // The exact text tells an abort from a transfer that failed for some other reason.
        EXPECT_EQ(e.message(), QStringLiteral("Transfer aborted."));
    }
}

TEST_F(FtpSessionTest, DroppedAndSilentServersFail)
{
    FtpSession::Config c = session.config();
    // The hanging MKD below is ended by this timeout, so a short one keeps the test quick.
    c.timeoutSeconds = 2;
    session.setConfig(c);
    session.connect();
    // Each rule acts once: CWD loses the connection, the first MKD gets no answer, and the second
    // MKD meets no fault.
    server.setFaults(QStringLiteral(R"([{"cmd":"CWD","times":1,"action":"drop"},{"cmd":"MKD","times":1,"action":"hang"}])"));
    EXPECT_THROW(session.changeDir(QStringLiteral("/")), EFtpError);
    EXPECT_THROW(session.makeDir(QStringLiteral("/slow")), EFtpError);
    // The next command opens a new connection and works.
    session.makeDir(QStringLiteral("/fine"));
    EXPECT_TRUE(QDir(server.root() + QStringLiteral("/fine")).exists());
}

TEST(FtpSessionProxy, UnsupportedProxyTypeIsNamed)
{
    FtpSession session;
    FtpSession::Config c;
    c.host = QStringLiteral("127.0.0.1");
    c.user = QStringLiteral("u");
    c.useProxy = true;
    c.proxyType = 2;
    session.setConfig(c);
    try {
        session.connect();
        FAIL();
    } catch (const EFtpError& e) {
        // The message must name the proxy type in quotes, so that the user can tell which setting
        // to change.
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"SITE\""))) << e.message().toStdString();
    }
}

TEST(FtpSessionProxy, TransparentProxyConnectsThroughTheProxyAddress)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start());
    FtpSession session;
    FtpSession::Config c;
    // Names under .invalid never resolve, so the login can succeed only if the session goes to the
    // proxy's address, which here is the test server's.
    c.host = QStringLiteral("unreachable.invalid");
    c.user = server.user();
    c.password = server.password();
    c.useProxy = true;
    c.proxyType = 6;
    c.proxyHost = server.host();
    c.proxyPort = server.port();
    session.setConfig(c);
    session.connect();
    EXPECT_TRUE(session.connected());
}
