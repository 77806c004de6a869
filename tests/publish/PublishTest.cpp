/*
 * Follows the publish settings from storage to connection: the Publish section of an INI file, the
 * options kept in QSettings, the login and path checks, the log lines, and the copy into an
 * FtpSession. Location and options are globals shared between tests, so tests that load or save a
 * location start with ResetLocation, and the options test puts back what it changed. Failures
 * arrive as VornException, which errorOf turns into text that can be compared.
 */
#include "Publish.h"

#include "FtpSession.h"
#include "FtpTestServer.h"
#include "IniFile.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// A file that cannot be opened reads as an empty string, just like an empty file.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The mask drops the file type bits, so a regular file with mode 0100600 gives 0600. A file that
// cannot be examined gives -1, which equals no real mode.
int fileMode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Only VornException is caught; another exception type leaves the function and fails the test. The
// text "(no error)" lets a test expect success through the same comparison.
QString errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const VornException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The work is done in the constructor alone. Nothing is restored at the end of the scope, so
// values set by a test stay until the next reset.
struct ResetLocation {
    ResetLocation()
    {
        InitFTPSettings(FTPSettings);
        LocationTitle.clear();
        RemoteFolder.clear();
        URL = QString::fromLatin1(DefaultURL);
        Anonymous = false;
    }
};
} // namespace

TEST(PublishSettings, MissingFileAndKeysKeepTheDefaults)
{
    ResetLocation reset;
    IniFile ini;
    ini.loadFromText(QStringLiteral("[Publish]\nFTPServer=ftp.example.com\nPublishProxyPort=2121\n"));
    ReadPublishLocation(ini);
    EXPECT_EQ(FTPSettings.Host, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(FTPSettings.ProxyType, 0);        // whatever the proxy port holds
    EXPECT_EQ(FTPSettings.ProxyPort, 2121);
    EXPECT_EQ(FTPSettings.Port, 21);
    EXPECT_TRUE(FTPSettings.Passive);
    EXPECT_FALSE(FTPSettings.UseTLS);
    EXPECT_EQ(LocationTitle, QStringLiteral("ftp.example.com"));   // empty title shows the host
    EXPECT_EQ(URL, QStringLiteral("http://"));

    // Loading from a path that does not exist has to reset the host read above, not keep it, and
    // the timeout then follows the PublishTimeout option.
    LoadWebServerSettings(TestEnv::makeTempDir() + QStringLiteral("/none/webserver.ini"));
    EXPECT_EQ(FTPSettings.Host, QString());
    EXPECT_EQ(FTPSettings.Timeout, PublishTimeout);
}

TEST(PublishSettings, SavedFileIsPrivateHoldsOnlyPublishAndNoPlainPassword)
{
    ResetLocation reset;
    // The folder "common" is not made here, so the save has to create it.
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/common/webserver.ini");
    FTPSettings.Host = QStringLiteral("ftp.example.com");
    FTPSettings.User = QStringLiteral("agent");
    FTPSettings.Password = EncryptString(QStringLiteral("typed secret"));
    FTPSettings.ProxyPassword = EncryptString(QStringLiteral("proxy pw"));
    FTPSettings.ProxyType = 6;
    FTPSettings.Port = 2121;
    FTPSettings.UseTLS = true;
    LocationTitle = QStringLiteral("Agency site");
    RemoteFolder = QStringLiteral("/www");
    SaveWebServerSettings(file);

    EXPECT_EQ(fileMode(file), 0600);
    const QString text = readText(file);
    EXPECT_FALSE(text.contains(QStringLiteral("typed secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("proxy pw")));
    IniFile ini(file);
    EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("Publish")});
    // Only the first 18 keys are compared, in the order of the file. Further keys may follow them,
    // as the TLS setting is also read back below.
    EXPECT_EQ(ini.keys(QStringLiteral("Publish")).mid(0, 18),
              QStringList({"PublishType", "LocalFolder", "IncludeSubfolders", "LocationTitle", "Anonymous", "RemoteFolder",
                           "URL", "FTPServer", "Port", "User", "Password", "Passive", "PublishUseProxy", "PublishProxyHost",
                           "PublishProxyUser", "PublishProxyPassword", "PublishProxyPort", "ProxyType"}));
    // Read raw, the enciphered password consists of upper case hex digits, which an INI value can
    // hold without quoting.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(ini.readRaw(QStringLiteral("Publish"), QStringLiteral("Password"))).hasMatch());

    // Extra sections are dropped on the next save.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("[Other]\nx=1\n");
    }
    // Blanks the settings, so that the FTPSettings values checked next can only come from the
    // file.
    InitFTPSettings(FTPSettings);
    LoadWebServerSettings(file);
    EXPECT_EQ(DecryptString(FTPSettings.Password), QStringLiteral("typed secret"));
    EXPECT_EQ(DecryptString(FTPSettings.ProxyPassword), QStringLiteral("proxy pw"));
    EXPECT_EQ(FTPSettings.ProxyType, 6);
    EXPECT_EQ(FTPSettings.Port, 2121);
    EXPECT_TRUE(FTPSettings.UseTLS);
    EXPECT_EQ(LocationTitle, QStringLiteral("Agency site"));
    SaveWebServerSettings(file);
    EXPECT_FALSE(readText(file).contains(QStringLiteral("[Other]")));
    EXPECT_EQ(fileMode(file), 0600);
}

TEST(PublishSettings, SaveFailureShowsTheErrorBox)
{
    ScopedScriptedPrompts prompts;
    // A regular file stands where a folder is needed. Nothing can be created below it, even when
    // the tests run as root, whom permission bits would not stop.
    const QString blocker = TestEnv::makeTempDir() + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString target = blocker + QStringLiteral("/webserver.ini");
    SaveWebServerSettings(target);
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_EQ(prompts->texts()[0], QStringLiteral("Unable to save web publish upload server settings to: \"") + target + QLatin1Char('"'));
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
}

TEST(PublishSettings, OptionsRoundTripThroughTheSettingsGroup)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/user.ini");
    {
        // Each QSettings lives in a block of its own, since its destructor writes pending changes
        // out before the next object opens the file.
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Publish"));
        s.setValue(QStringLiteral("PublishTimeout"), 77);
        s.setValue(QStringLiteral("WarnBeforePublish"), false);
    }
    // The first two values differ from those in the file, so a read that does nothing is noticed.
    // The third has no key there and must stay as it is.
    PublishTimeout = 30;
    WarnBeforePublish = true;
    PublishConnectionsCount = 5;
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Publish"));
        ReadPublishOptions(s);
    }
    EXPECT_EQ(PublishTimeout, 77);
    EXPECT_FALSE(WarnBeforePublish);
    EXPECT_EQ(PublishConnectionsCount, 5);   // absent: unchanged
    PublishRetriesOnError = 9;
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Publish"));
        // The writer only hands out keys and values; the caller chooses the store and the group,
        // here through beginGroup().
        WritePublishOptions([&](const QString& key, const QVariant& value) { s.setValue(key, value); });
    }
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Publish"));
    EXPECT_EQ(s.value(QStringLiteral("PublishRetriesOnError")).toInt(), 9);
    // Counts the whole group, including the two keys set at the start, so an option added to the
    // writer changes this number.
    EXPECT_EQ(s.childKeys().size(), 13);
    // Other tests share these globals, so the changed ones go back to their earlier values.
    PublishTimeout = 30;
    WarnBeforePublish = true;
    PublishRetriesOnError = 5;
}

TEST(PublishSettings, LoginChecksAndRelativeNames)
{
    EXPECT_EQ(errorOf([] { CheckFTPLogin(QStringLiteral(" "), QStringLiteral("u"), QStringLiteral("p")); }), QStringLiteral("No host specified."));
    EXPECT_EQ(errorOf([] { CheckFTPLogin(QStringLiteral("h"), QStringLiteral(" "), QStringLiteral("p")); }), QStringLiteral("No user specified."));
    EXPECT_EQ(errorOf([] { CheckFTPLogin(QStringLiteral("h"), QStringLiteral("u"), QString()); }), QStringLiteral("No password specified."));
    // Host and user are judged without their blanks, but a password may consist of blanks, so a
    // single one is accepted here.
    EXPECT_EQ(errorOf([] { CheckFTPLogin(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral(" ")); }), QStringLiteral("(no error)"));

    EXPECT_EQ(GetLocalRelativeFileLocation(QStringLiteral("/out/site/a/b.html"), QStringLiteral("/out/site")), QStringLiteral("a/b.html"));
    EXPECT_EQ(GetLocalRelativeFileLocation(QStringLiteral("/out/site/a/b.html"), QStringLiteral("/out/site/")), QStringLiteral("a/b.html"));
    // "/out/sitemap" starts with the text "/out/site" but is not inside that folder, so the name
    // comes back unchanged. A plain prefix comparison would fail here.
    EXPECT_EQ(GetLocalRelativeFileLocation(QStringLiteral("/out/sitemap/x.html"), QStringLiteral("/out/site")), QStringLiteral("/out/sitemap/x.html"));
    EXPECT_EQ(errorOf([] { GetLocalRelativeFileLocation(QStringLiteral("/x"), QString()); }),
              QStringLiteral("Internal publish error: LocalRootFolder is empty GetLocalRelativeFileLocation."));
}

TEST(PublishSettings, LogLinesAreTimeStampedAndErrorsLogged)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // The day comes before the month, and 89 milliseconds are padded to 089. The line break inside
    // the text becomes one blank and the outer blanks go, so each entry stays on one line.
    EXPECT_EQ(FormatPublishLogLine(QStringLiteral("  two\r\nlines \n"), when), QStringLiteral("04-03-2026 05:06:07:089: two lines"));
    QStringList lines;
    // The sink holds a reference to the local list and must be removed before the test returns, or
    // a later log line would write to a list that is gone.
    SetPublishLogSink([&](const QString& l) { lines << l; });
    EXPECT_EQ(errorOf([] { RaisePublishError(QStringLiteral("Broken.")); }), QStringLiteral("Broken."));
    SetPublishLogSink({});
    AddPublishLogLine(QStringLiteral("not logged"));
    // One line only: raising the error logged it, and the line added after the sink was removed
    // went nowhere.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": Exception: Broken.")));
}

TEST(PublishSettings, ApplyCopiesTheLocationIntoTheSession)
{
    TFTPSettings s;
    s.Host = QStringLiteral(" ftp.example.com ");
    s.Port = 2100;
    s.User = QStringLiteral("u");
    s.Password = QStringLiteral("p");
    s.Passive = false;
    s.Timeout = 12;
    s.UseProxy = true;
    s.ProxyType = 6;
    s.ProxyHost = QStringLiteral("proxy");
    s.ProxyPort = 8021;
    s.ProxyPassword = QStringLiteral("pp");   // ignored without a proxy user
    FtpSession session;
    ApplyFTPSettings(session, s);
    const FtpSession::Config& c = session.config();
    EXPECT_EQ(c.host, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(c.port, 2100);
    EXPECT_FALSE(c.passive);
    EXPECT_EQ(c.timeoutSeconds, 12);
    EXPECT_TRUE(c.useProxy);
    EXPECT_EQ(c.proxyPort, 8021);
    EXPECT_EQ(c.proxyPassword, QString());
    s.UseProxy = false;
    // The same session is configured a second time, so a proxy host left over from the first call
    // would show up here.
    ApplyFTPSettings(session, s);
    EXPECT_FALSE(session.config().useProxy);
    EXPECT_EQ(session.config().proxyHost, QString());
}

TEST(PublishSettings, ConnectionTestAgainstARealServer)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start());
    TFTPSettings s;
    s.Host = server.host();
    s.Port = server.port();
    s.User = server.user();
    s.Password = server.password();
    s.Timeout = 5;
    QStringList titles;
    // The callback receives each progress title, and its return value decides whether the test
    // goes on.
    EXPECT_TRUE(TestFTPConnection(s, [&](int, const QString& t) { titles << t; return true; }, 0));
    EXPECT_TRUE(titles.contains(QStringLiteral("Connected to 127.0.0.1")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Disconnecting")));
    // Cancelled before connecting: false, nothing sent.
    server.clearCommands();
    // Refusing at the first call ends the test with false and without an exception, before a login
    // reaches the server.
    EXPECT_FALSE(TestFTPConnection(s, [](int, const QString&) { return false; }, 0));
    EXPECT_EQ(server.count(QStringLiteral("USER")), 0);

    // A refused login is reported with the same opening as a failed connection. Only that opening
    // is compared, and an empty callback is accepted.
    s.Password = QStringLiteral("wrong");
    EXPECT_TRUE(errorOf([&] { TestFTPConnection(s, {}, 0); })
                    .startsWith(QStringLiteral("Unable to connect to host \"127.0.0.1\". Make sure you are connected to the Internet.\r\n")));
    // A host of blanks has its own message here, which differs from the one CheckFTPLogin gives.
    s.Host = QStringLiteral("  ");
    EXPECT_EQ(errorOf([&] { TestFTPConnection(s, {}, 0); }), QStringLiteral("No FTP server host specified."));
}
