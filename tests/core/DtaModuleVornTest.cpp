/*
 * Checks how TDataModuleVorn keeps user passwords in an SQLite database and uses them at login.
 * The fixture opens a new database in a temporary folder for each of its tests, and scripted
 * prompts stand in for the dialogs: answers are queued before a login, and messages are read back
 * after it. The tests follow a password through setting, checking, refused changes, clearing, the
 * replacement of an older digest and a locked database. The last two open the module without the
 * fixture, for a missing data folder and a missing table script.
 */
#include "DtaModuleVorn.h"

#include "DbConnection.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class Users : public ::testing::Test {
protected:
    void SetUp() override
    {
        location = TestEnv::makeTempDir();
        appData = QDir(location).filePath(QStringLiteral("Application Data"));
        users.open(location, appData, TestDatabaseDefinitionsDir());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // database() without checking the connection first.
        ASSERT_TRUE(users.isConnected());
    }
    // Reads the column with its own query instead of asking the module, so a test can see whether
    // the stored value changed. The name is in lower case, the form in which the refusal messages
    // also show a name passed as "Ghost".
    QString storedHash()
    {
        return users.database()->stringValue(QStringLiteral("SELECT PasswordHash FROM Users WHERE UserName = 'administrator'"));
    }
    // Passes when f throws a VornException with exactly this message. A call that returns normally
    // is reported through ADD_FAILURE, which lets the remaining cases of the test still run.
    void expectRefused(const std::function<void()>& f, const char* message)
    {
        try {
            f();
            ADD_FAILURE() << "not refused: " << message;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(message));
        }
    }

    // Declared ahead of users, so it is constructed first and destroyed last: the scripted prompts
    // are in place for the module's whole life.
    ScopedScriptedPrompts prompts;
    QString location, appData;
    TDataModuleVorn users;
};

} // namespace

TEST_F(Users, NewDatabaseHasAdministratorWithoutPassword)
{
    // SetUp builds this path without creating the folder, so the file's presence shows that open
    // made both.
    EXPECT_TRUE(QFileInfo::exists(QDir(appData).filePath(QStringLiteral("users.sqlite"))));
    EXPECT_TRUE(users.UserExists(QStringLiteral("Administrator")));
    EXPECT_TRUE(users.HasNoPassword(QStringLiteral("Administrator")));
    EXPECT_TRUE(users.LoginIfNeeded());
    EXPECT_TRUE(prompts->textRecords().empty());
    EXPECT_FALSE(users.UserExists(QStringLiteral("nobody")));
    // An unknown user raises an exception, while a wrong password makes CheckPassword return
    // false.
    expectRefused([&] { users.CheckPassword(QStringLiteral("Nobody"), QString()); },
                  "Password check failed. User \"nobody\" does not exist.");
}

TEST_F(Users, PasswordIsSaltedCaseInsensitiveAndAskedAtLogin)
{
    // The empty current password is the right one for a user who has none. The new password and
    // its confirmation differ in case and still count as the same.
    users.SetPassword(QStringLiteral("Administrator"), QString(), QStringLiteral("OpenSesame"), QStringLiteral("opensesame"));
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Password successfully changed."));
    const QString hash = storedHash();
    EXPECT_TRUE(hash.startsWith(QStringLiteral("pbkdf2-sha256$"))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(QStringLiteral("opensesame")));
    EXPECT_FALSE(users.HasNoPassword(QStringLiteral("Administrator")));
    EXPECT_TRUE(users.CheckPassword(QStringLiteral("Administrator"), QStringLiteral("OPENSESAME")));
    // The extra "1" makes this wrong; the capital E alone would not.
    EXPECT_FALSE(users.CheckPassword(QStringLiteral("Administrator"), QStringLiteral("opensesamE1")));
    EXPECT_FALSE(users.CheckPassword(QStringLiteral("Administrator"), QString()));

    // A wrong answer is told and asked again; the right one in any case lets in.
    prompts->clear();
    // Two answers for two rounds: "opensesam" lacks its last letter and draws the message, then
    // "OpenSESAME" is accepted.
    prompts->queueText(QStringLiteral("opensesam"));
    prompts->queueText(QStringLiteral("OpenSESAME"));
    EXPECT_TRUE(users.LoginIfNeeded());
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Invalid password.")});
    // Must be fatal, because the lines below index the first record.
    ASSERT_EQ(prompts->textRecords().size(), 2u);
    EXPECT_EQ(prompts->textRecords()[0].request.caption, QStringLiteral("Vorn Property Ruror Login"));
    EXPECT_EQ(prompts->textRecords()[0].request.prompt, QStringLiteral("Password:"));
    EXPECT_TRUE(prompts->textRecords()[0].request.password);

    prompts->clear();
    // A cancelled prompt ends the login with false, whereas a wrong answer leads to another round.
    prompts->queueText(QString(), false);   // Cancel
    EXPECT_FALSE(users.LoginIfNeeded());
}

TEST_F(Users, RefusedChangesNameTheirReasonAndKeepTheOldPassword)
{
    users.SetPassword(QStringLiteral("Administrator"), QString(), QStringLiteral("first1"), QStringLiteral("first1"));
    // Compared again after the last refusal, so one check covers all the refused calls in between.
    const QString before = storedHash();
    const QString admin = QStringLiteral("Administrator");
    expectRefused([&] { users.SetPassword(QStringLiteral("Ghost"), QStringLiteral("x"), QStringLiteral("abcd"), QStringLiteral("abcd")); },
                  "Setting password failed. User \"ghost\" does not exist.");
    expectRefused([&] { users.SetPassword(admin, QStringLiteral("wrong"), QStringLiteral("abcd"), QStringLiteral("abcd")); },
                  "Setting password failed. Current password is incorrect.");
    // The current password is right here, though in another case, so the confirmation is what
    // fails: "abcd" against "abce".
    expectRefused([&] { users.SetPassword(admin, QStringLiteral("FIRST1"), QStringLiteral("abcd"), QStringLiteral("abce")); },
                  "Setting password failed. Confirmed password is not the same as the new password.");
    expectRefused([&] { users.SetPassword(admin, QStringLiteral("first1"), QStringLiteral("ab cd"), QStringLiteral("ab cd")); },
                  "Setting password failed. Password cannot contain spaces.");
    // A tab counts as a space, and one at the start is refused rather than trimmed away.
    expectRefused([&] { users.SetPassword(admin, QStringLiteral("first1"), QStringLiteral("\tabcd"), QStringLiteral("\tabcd")); },
                  "Setting password failed. Password cannot contain spaces.");
    // One character short of the minimum of 4. It has no spaces and matches its confirmation, so
    // the length is the reason left.
    expectRefused([&] { users.SetPassword(admin, QStringLiteral("first1"), QStringLiteral("abc"), QStringLiteral("abc")); },
                  "Setting password failed. Password must be at least 4 characters long.");
    expectRefused([&] { users.ClearPassword(admin, QStringLiteral("nope")); },
                  "Clearing password failed. Current password is incorrect.");
    expectRefused([&] { users.ClearPassword(QStringLiteral("ghost"), QString()); },
                  "Clearing password failed. User \"ghost\" does not exist.");
    EXPECT_EQ(storedHash(), before);

    // Clearing ignores case as well: "First1" matches "first1". The account is then back in its
    // initial state, and login stops prompting.
    users.ClearPassword(admin, QStringLiteral("First1"));
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Password successfully cleared."));
    EXPECT_TRUE(users.HasNoPassword(admin));
    prompts->clear();
    EXPECT_TRUE(users.LoginIfNeeded());
    EXPECT_TRUE(prompts->textRecords().empty());
}

TEST_F(Users, OldUnsaltedDigestIsAcceptedThenReplaced)
{
    // Puts an unsalted MD5 digest of the lower-case text in the row. "LetMeIn" can match it below
    // only if the input is lower-cased before it is hashed.
    users.database()->exec(QStringLiteral("UPDATE Users SET PasswordHash = :H"),
                           {{QStringLiteral("H"), MD5OfString(QStringLiteral("letmein"))}});
    // A failed check has to leave the old digest alone; the row may change only after a match.
    EXPECT_FALSE(users.CheckPassword(QStringLiteral("Administrator"), QStringLiteral("letmeout")));
    EXPECT_EQ(storedHash(), MD5OfString(QStringLiteral("letmein")));
    // This check has a side effect: on a match it rewrites the row in the pbkdf2-sha256 form. The
    // repeat below shows that the new value accepts the same password.
    EXPECT_TRUE(users.CheckPassword(QStringLiteral("Administrator"), QStringLiteral("LetMeIn")));
    EXPECT_TRUE(storedHash().startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_TRUE(users.CheckPassword(QStringLiteral("Administrator"), QStringLiteral("letmein")));

    // The digest of the empty password means no password.
    users.database()->exec(QStringLiteral("UPDATE Users SET PasswordHash = 'd47674ac2c7e54972b55dccb0338e717'"));
    EXPECT_TRUE(users.HasNoPassword(QStringLiteral("Administrator")));
    EXPECT_TRUE(users.CheckPassword(QStringLiteral("Administrator"), QString()));
}

TEST_F(Users, FailedUpdateSaysSoAndKeepsThePassword)
{
    users.SetPassword(QStringLiteral("Administrator"), QString(), QStringLiteral("keepme"), QStringLiteral("keepme"));
    const QString before = storedHash();
    // Another copy holds the write lock: the update cannot happen.
    DbConnection other(QDir(appData).filePath(QStringLiteral("users.sqlite")), DbConnection::Mode::ReadWrite, 50);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, while
    // other connections can still read. The module can therefore verify the current password and
    // fails when it comes to the update.
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    DbConnection* own = users.database();
    // Limits the wait for the lock to 50 ms, so both attempts below fail quickly.
    own->exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    try {
        users.SetPassword(QStringLiteral("Administrator"), QStringLiteral("keepme"), QStringLiteral("newone"), QStringLiteral("newone"));
        ADD_FAILURE() << "a failed update must not look like success";
    } catch (const VornException& e) {
        // Compares the beginning alone; the detail after the line break is left open.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to change password.\n"))) << e.message().toStdString();
    }
    try {
        users.ClearPassword(QStringLiteral("Administrator"), QStringLiteral("keepme"));
        ADD_FAILURE() << "a failed removal must not look like success";
    } catch (const VornException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to clear password.\n"))) << e.message().toStdString();
    }
    other.exec(QStringLiteral("ROLLBACK"));
    EXPECT_FALSE(prompts->texts().contains(QStringLiteral("Password successfully cleared.")));
    EXPECT_EQ(storedHash(), before);
    EXPECT_TRUE(users.CheckPassword(QStringLiteral("Administrator"), QStringLiteral("keepme")));
}

TEST(UsersDatabase, WithoutDataLocationNothingIsAsked)
{
    ScopedScriptedPrompts prompts;
    TDataModuleVorn users;
    // The "missing" folders are not created, so open leaves the module unconnected. That is no
    // error: without a database HasNoPassword is true and login goes through.
    users.open(TestEnv::makeTempDir() + QStringLiteral("/missing"), TestEnv::makeTempDir() + QStringLiteral("/missing/Application Data"),
               TestDatabaseDefinitionsDir());
    EXPECT_FALSE(users.isConnected());
    EXPECT_TRUE(users.HasNoPassword(QStringLiteral("Administrator")));
    EXPECT_TRUE(users.LoginIfNeeded());
}

TEST(UsersDatabase, MissingScriptIsReported)
{
    ScopedScriptedPrompts prompts;
    const QString location = TestEnv::makeTempDir();
    // A new folder without Users.sql, the script that the table is created from.
    const QString definitions = TestEnv::makeTempDir();
    TDataModuleVorn users;
    users.open(location, location + QStringLiteral("/Application Data"), definitions);
    // The problem arrives as a message, not as an exception: open returns normally.
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_EQ(prompts->texts()[0], QStringLiteral("Unable to create Users table. SQL file \"") + definitions
                                       + QStringLiteral("/Users.sql\" not found."));
}
