/*
 * Takes a location from the form values to the stored settings and on to a connection test.
 * StoreLocationFields writes a PublishLocationFields value into the globals FTPSettings and
 * LocationTitle, and LocationFieldsFromSettings builds the value again from them. Tests that read
 * FTPSettings call InitFTPSettings first, because the globals outlive each test. Prompts are
 * answered from a script, so an answer has to be queued before the call that asks for it.
 */
#include "PublishLocation.h"

#include "FtpTestServer.h"
#include "PromptService.h"
#include "QvEncrypt.h"

#include <gtest/gtest.h>

TEST(PublishLocation, StoringEnciphersAndFillsTheTitleAndPorts)
{
    InitFTPSettings(FTPSettings);
    PublishLocationFields f;
    f.host = QStringLiteral("ftp.example.com");
    // Neither "abc" nor the empty proxy port is a number; both have to come out as 21 below.
    f.port = QStringLiteral("abc");
    f.proxyPort = QStringLiteral("");
    f.user = QStringLiteral("agent");
    f.password = QStringLiteral("typed");
    f.proxyPassword = QStringLiteral("pp");
    f.proxyTypeIndex = 5;   // "Transparent"
    StoreLocationFields(f);
    EXPECT_EQ(LocationTitle, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(FTPSettings.Port, 21);
    EXPECT_EQ(FTPSettings.ProxyPort, 21);
    EXPECT_EQ(FTPSettings.ProxyType, 6);
    EXPECT_NE(FTPSettings.Password, QStringLiteral("typed"));
    EXPECT_EQ(DecryptString(FTPSettings.Password), QStringLiteral("typed"));
    const PublishLocationFields back = LocationFieldsFromSettings();
    EXPECT_EQ(back.password, QStringLiteral("typed"));
    EXPECT_EQ(back.proxyPassword, QStringLiteral("pp"));
    EXPECT_EQ(back.proxyTypeIndex, 5);
}

TEST(PublishLocation, ProxyListPositionsMatchTheStoredValues)
{
    // Indexed by stored type: type 1 sits at position 2, type 2 at position 0 and type 6 at
    // position 5. Type 0 has no entry in the list, hence -1.
    const int expected[7] = {-1, 2, 0, 1, 3, 4, 5};
    for (int type = 0; type <= 6; ++type) {
        EXPECT_EQ(ProxyTypeToIndex(type), expected[type]) << type;
        if (type) {
            EXPECT_EQ(ProxyIndexToType(expected[type]), type);
        }
    }
    EXPECT_EQ(ProxyIndexToType(-1), 0);
    EXPECT_EQ(ProxyTypeItems().size(), 6);
}

TEST(PublishLocation, AnonymousOnAndOffLeavesTheLoginEmpty)
{
    PublishLocationFields f;
    f.user = QStringLiteral("me");
    ApplyAnonymous(f, true);
    EXPECT_EQ(f.user, QStringLiteral("anonymous"));
    EXPECT_EQ(f.password, QStringLiteral("cedar"));
    // Switching off clears the login and does not bring "me" back.
    ApplyAnonymous(f, false);
    EXPECT_EQ(f.user, QString());
    EXPECT_EQ(f.password, QString());
}

TEST(PublishLocation, EmptyRemoteFolderIsQuestioned)
{
    ScopedScriptedPrompts prompts;
    PublishLocationFields f;
    // Blanks alone count as no folder.
    f.remoteFolder = QStringLiteral("  ");
    prompts->queueAnswer(PromptNo);
    EXPECT_FALSE(ConfirmLocationFields(f));
    prompts->queueAnswer(PromptYes);
    EXPECT_TRUE(ConfirmLocationFields(f));
    EXPECT_EQ(prompts->texts().value(0),
              QStringLiteral("No remote folder specified. The gallery files will be uploaded to the default folder on your web server. Are you sure you don't want to specify a remote folder?"));
    f.remoteFolder = QStringLiteral("/www");
    EXPECT_TRUE(ConfirmLocationFields(f));
    // Still two questions: a folder that is filled in passes without asking, so no answer is
    // queued for it.
    EXPECT_EQ(prompts->texts().size(), 2);
}

TEST(PublishLocation, TestButtonReportsSuccessAndFailure)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start());
    ScopedScriptedPrompts prompts;
    InitFTPSettings(FTPSettings);
    const TFTPSettings before = FTPSettings;
    PublishLocationFields f;
    f.host = server.host();
    f.port = QString::number(server.port());
    f.user = server.user();
    prompts->queueText(server.password());   // the empty password is asked for
    TestLocationFields(f, {}, 0);
    EXPECT_EQ(prompts->textRecords().size(), 1u);
    EXPECT_EQ(prompts->texts().value(0), QStringLiteral("Server connection tested successfully."));
    f.password = QStringLiteral("wrong");
    TestLocationFields(f, {}, 0);
    // Index 1, as the success message was text 0; the password request is counted in textRecords()
    // instead.
    EXPECT_TRUE(prompts->texts().value(1).startsWith(QStringLiteral("FTP server test failed: \r\nUnable to connect to host \"127.0.0.1\".")));
    EXPECT_EQ(prompts->records()[1].request.kind, PromptKind::Error);
    // A test never changes the stored location.
    EXPECT_EQ(FTPSettings.Host, before.Host);
}
