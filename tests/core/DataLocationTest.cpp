/*
 * Tests how the program's data location is turned into folder paths, created, copied and switched.
 * The current location lives in globals: a test sets VornDataType and VornDataPath, and
 * SetDataPaths derives DataFolder and the other folders from them. Closing, opening and restarting
 * go through the replaceable callbacks of dataLocationServices(), so the fixture can log their
 * order or force a failure without a real connection or restart. Tests that need the default
 * callbacks reset them first. Folders and SQLite files are made in temporary directories, and
 * questions to the user are answered by scripted prompts.
 */
#include <gtest/gtest.h>

#include "DBUtils.h"
#include "DataLocation.h"
#include "Globals.h"
#include "PromptService.h"
#include "SettingsStore.h"
#include "TestEnv.h"
#include "VornException.h"
#include "VornIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Puts the service callbacks and options into a known state for each test. The callbacks are
// shared by the whole process, so they are reset both before and after a test.
class DataLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before the recorders are installed, since it would otherwise throw
        // them away again.
        ResetDataLocationServices();
        SetDefaultOptions();
        calls.clear();
        auto& s = dataLocationServices();
        // DataFolder is read when the callback runs, not when it is installed. Each log entry
        // therefore shows which location was in force at that moment, which is how the tests prove
        // that the old database is closed before the paths change.
        s.closeDatabase = [this] { calls << QStringLiteral("close ") + DataFolder; };
        s.openDatabase = [this] {
            // Logged before the possible throw, so a failed attempt to open also appears in the
            // calls.
            calls << QStringLiteral("open ") + DataFolder;
            if (failOpenOf == VornDataPath)
                throw VornException(QStringLiteral("Cannot connect."));
        };
        s.restartApplication = [this] { calls << QStringLiteral("restart"); };
    }
    // The installed callbacks capture this fixture, and in some tests local variables too, so they
    // must not outlive the test.
    void TearDown() override { ResetDataLocationServices(); }

    // Creates the missing parent folders first, because opening a QFile for writing doesn't make
    // them. The file is flushed and closed when f goes out of scope.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Fills a new database with rows numbered from 1, so makeDatabase(path, 3) stores Street 1 to
    // Street 3. The folder must already exist, and the file must not yet contain a Properties
    // table, or CREATE TABLE fails.
    static void makeDatabase(const QString& path, int rows)
    {
        // A random connection name keeps this connection apart from the default one and from
        // others that are open at the same time, such as the writer in the copy test.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Properties (PropertyID INTEGER, Street TEXT)")));
            for (int i = 1; i <= rows; ++i) {
                q.prepare(QStringLiteral("INSERT INTO Properties VALUES (?, ?)"));
                q.addBindValue(i);
                q.addBindValue(QStringLiteral("Street %1").arg(i));
                ASSERT_TRUE(q.exec());
            }
        }
        // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is
        // removed, hence the inner block that destroys both first.
        QSqlDatabase::removeDatabase(name);
    }

    // Returns -1 when the database can't be opened or has no Properties table, so a failed copy
    // can't be mistaken for an empty table, which gives 0.
    static int countRows(const QString& path)
    {
        const QString name = QUuid::createUuid().toString();
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM Properties")) && q.next())
                    n = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return n;
    }

    // Log of close, open and restart in the order they ran, with the DataFolder of that moment for
    // the first two.
    QStringList calls;
    // Root whose opening is to fail. It is compared with VornDataPath as it stands after
    // SetDataPaths, so it needs the trailing slash.
    QString failOpenOf;
};

} // namespace

TEST_F(DataLocationTest, PathsFollowTheRoot)
{
    VornDataType = 1;
    // Given without a trailing slash on purpose: SetDataPaths adds it to VornDataPath itself.
    // Among the derived values, DataFolder and PropertyImagesFolder end without a slash, while
    // PropertyImagesFolderPath and PrintTemplatesFolder end with one, so callers must know which
    // kind they append to.
    VornDataPath = QStringLiteral("/srv/agency");
    SetDataPaths();
    EXPECT_EQ(VornDataPath, QStringLiteral("/srv/agency/"));
    EXPECT_EQ(DataFolder, QStringLiteral("/srv/agency/Data"));
    EXPECT_EQ(PropertyImagesFolder, QStringLiteral("/srv/agency/Data/Property Images"));
    EXPECT_EQ(PropertyImagesFolderPath, QStringLiteral("/srv/agency/Data/Property Images/"));
    EXPECT_EQ(ContactImagesFolderPath, QStringLiteral("/srv/agency/Data/Contact Images/"));
    EXPECT_EQ(ApplicationDataFolder, QStringLiteral("/srv/agency/Application Data"));
    EXPECT_EQ(PrintTemplatesFolder, QStringLiteral("/srv/agency/Print Templates/"));
    EXPECT_EQ(PropertiesPrintTemplatesPath, QStringLiteral("/srv/agency/Print Templates/Properties/"));
    EXPECT_EQ(EventsPrintTemplatesPath, QStringLiteral("/srv/agency/Print Templates/Events/"));
    // The system templates hang off SystemFolder and don't move with the data root.
    EXPECT_EQ(SystemPrintTemplatesPath, SystemFolder + QStringLiteral("Print Templates/"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/srv/agency"))) << "nothing is made on disk";

    // A local location is always the common application-data folder.
    VornDataType = 0;
    // VornDataPath still holds /srv/agency/ here, and type 0 makes SetDataPaths overwrite it.
    SetDataPaths();
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
    EXPECT_EQ(DataFolder, CommonAppDataFolder + QStringLiteral("Data"));
}

TEST_F(DataLocationTest, ProgramFolderPathsComeFromTheInstallationFolder)
{
    // Canonical paths are compared because the same folder may be spelled differently, for example
    // through a symbolic link or with a trailing slash.
    EXPECT_EQ(QDir(ProgramFolder).canonicalPath(), QDir(TestEnv::systemDir()).canonicalPath()) << qPrintable(ProgramFolder);
    EXPECT_TRUE(ProgramFolder.endsWith(QLatin1Char('/')));
    EXPECT_EQ(HelpFileName, ProgramFolder + QStringLiteral("Help/index.html"));
    EXPECT_EQ(DatabaseDefinitionsPath, ProgramFolder + QStringLiteral("Database Definitions/"));
    EXPECT_EQ(OriginalPrintTemplatesPath, ProgramFolder + QStringLiteral("Original Print Templates/"));
    EXPECT_EQ(GridsFolder, ProgramFolder + QStringLiteral("System/Grids/"));
    EXPECT_EQ(NoImageFileName, ProgramFolder + QStringLiteral("System/Images/noimage/no_image_available.png"));
    EXPECT_EQ(WebDesignsFolderPath, ProgramFolder + QStringLiteral("Web/Designs/"));
    EXPECT_EQ(WebPublishDesignFile, ProgramFolder + QStringLiteral("Web/Designs/Basic Version 6.vwd"));
}

TEST_F(DataLocationTest, ValidLocationNeedsDataAndPrintTemplates)
{
    const QString root = TestEnv::makeTempDir();
    // The root exists but is empty; neither this nor Data alone is enough.
    EXPECT_FALSE(IsValidDataLocation(root));
    QDir().mkpath(root + QStringLiteral("/Data"));
    EXPECT_FALSE(IsValidDataLocation(root));
    QDir().mkpath(root + QStringLiteral("/Print Templates"));
    EXPECT_TRUE(IsValidDataLocation(root));
    EXPECT_TRUE(IsValidDataLocation(root + QLatin1Char('/')));
    EXPECT_FALSE(IsValidDataLocation(QString()));
    // The path doesn't exist, so the local check can't depend on the folder having been made.
    EXPECT_TRUE(IsLocalDataFolder(root + QStringLiteral("/not/yet/made")));
}

TEST_F(DataLocationTest, MakeDataLocationCreatesFoldersAndSeedsTemplates)
{
    const QString root = TestEnv::makeTempDir() + QStringLiteral("/new location");
    QString madeFor;
    // Replaces database creation with a note of the root it was called for, so only the folders
    // are made here.
    dataLocationServices().createDatabase = [&](const QString& r) { madeFor = r; };
    MakeDataLocation(root);
    for (const char* sub : {"Data/Property Images", "Data/Contact Images", "Application Data", "Print Templates"})
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    EXPECT_TRUE(IsValidDataLocation(root));
    // The creator receives the root with a slash added, although MakeDataLocation was called
    // without one.
    EXPECT_EQ(madeFor, root + QLatin1Char('/'));
}

TEST_F(DataLocationTest, CopyTakesALiveDatabaseConsistentlyAndFilesAsTheyAre)
{
    const QString oldRoot = TestEnv::makeTempDir();
    VornDataType = 1;
    VornDataPath = oldRoot;
    SetDataPaths();
    // Also creates DataFolder as the parent, which makeDatabase below relies on.
    QDir().mkpath(PropertyImagesFolder);
    QDir().mkpath(PrintTemplatesFolder + QStringLiteral("Properties"));
    makeDatabase(DataFolder + QStringLiteral("/properties.sqlite"), 25);
    // This is the name SQLite gives the rollback journal of that database. A journal lying next to
    // the copy could be taken for its own, so it must not be copied along.
    writeFile(DataFolder + QStringLiteral("/properties.sqlite-journal"), "stale journal");
    writeFile(NumberTurnsFileName(DataFolder + QStringLiteral("/properties.sqlite")), "");
    writeFile(PropertyImagesFolderPath + QStringLiteral("1-1.jpg"), "JPEGDATA");
    writeFile(PropertiesPrintTemplatesPath + QStringLiteral("Brochure.rtm"), "TEMPLATE");

    // A writer holds the database open with a transaction in progress.
    const QString writerName = QStringLiteral("writer");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writerName);
        writer.setDatabaseName(DataFolder + QStringLiteral("/properties.sqlite"));
        ASSERT_TRUE(writer.open());
        QSqlQuery q(writer);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
        // The open transaction holds a write lock and one row that isn't committed while the copy
        // runs.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Properties VALUES (99, 'uncommitted')")));

        ScopedScriptedPrompts prompts;
        const QString newRoot = TestEnv::makeTempDir() + QStringLiteral("/copy");
        CopyDefaultDataFolders(newRoot);
        // "Application Data" is missing at the source: warned about and left out.
        EXPECT_EQ(prompts->texts(),
                  QStringList({QStringLiteral("Folder \"") + ApplicationDataFolder +
                               QStringLiteral("\" not found. The folder will not be copied.")}));
        EXPECT_EQ(prompts->records().front().request.kind, PromptKind::Warning);
        // 25 and not 26: the copy holds the committed rows only, without row 99 of the open
        // transaction.
        EXPECT_EQ(countRows(newRoot + QStringLiteral("/Data/properties.sqlite")), 25);
        EXPECT_FALSE(QFileInfo::exists(newRoot + QStringLiteral("/Data/properties.sqlite-journal")));
        EXPECT_FALSE(QFileInfo::exists(NumberTurnsFileName(newRoot + QStringLiteral("/Data/properties.sqlite"))));
        QFile image(newRoot + QStringLiteral("/Data/Property Images/1-1.jpg"));
        ASSERT_TRUE(image.open(QIODevice::ReadOnly));
        EXPECT_EQ(image.readAll(), QByteArray("JPEGDATA"));
        EXPECT_TRUE(QFileInfo::exists(newRoot + QStringLiteral("/Print Templates/Properties/Brochure.rtm")));
        EXPECT_FALSE(QFileInfo::exists(newRoot + QStringLiteral("/Application Data")));
        q.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(writerName);
}

TEST_F(DataLocationTest, CopyFailureRaisesTheMessage)
{
    VornDataType = 1;
    VornDataPath = TestEnv::makeTempDir();
    SetDataPaths();
    QDir().mkpath(DataFolder);
    const QString blocker = TestEnv::makeTempDir() + QStringLiteral("/file");
    // A regular file can't contain a folder, so creating the target below it fails whatever rights
    // the user running the test has.
    writeFile(blocker, "x");
    ScopedScriptedPrompts prompts;
    try {
        CopyDefaultDataFolders(blocker + QStringLiteral("/below"));
        FAIL() << "no exception";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to copy Vorn Data files"));
    }
}

TEST_F(DataLocationTest, SwitchingToAnotherFolderCopiesReconnectsSavesAndRestarts)
{
    const QString oldRoot = TestEnv::makeTempDir();
    // Default creation would put its own properties.sqlite at the path where makeDatabase is about
    // to create its table.
    dataLocationServices().createDatabase = [](const QString&) {};   // the test's own database below
    MakeDataLocation(oldRoot);
    VornDataType = 1;
    VornDataPath = oldRoot;
    SetDataPaths();
    makeDatabase(DataFolder + QStringLiteral("/properties.sqlite"), 3);
    // Not created yet, so it doesn't count as a valid location and the copy question is asked.
    const QString newRoot = TestEnv::makeTempDir() + QStringLiteral("/shared");

    ScopedScriptedPrompts prompts;
    prompts->queueAnswer(PromptYes);
    SetDataLocation(true, newRoot);

    EXPECT_EQ(prompts->texts(),
              QStringList({QStringLiteral("The selected folder does not seem to contain data. Do you want to copy "
                                          "all data from the current location to the new location?"),
                           QStringLiteral("Vorn Property Ruror will now be restarted to complete setting the new "
                                          "Vorn Data Location.")}));
    EXPECT_EQ(countRows(newRoot + QStringLiteral("/Data/properties.sqlite")), 3);
    // The close entry names the old folder and the open entry the new one, so the globals change
    // between the two steps. The restart comes last, after the new database has opened.
    EXPECT_EQ(calls, QStringList({QStringLiteral("close ") + oldRoot + QStringLiteral("/Data"),
                                  QStringLiteral("open ") + newRoot + QStringLiteral("/Data"),
                                  QStringLiteral("restart")}));
    EXPECT_EQ(VornDataPath, newRoot + QLatin1Char('/'));
    EXPECT_EQ(VornDataType, 1);
    // Reads the stored settings as well, since the restarted program can't see the globals of this
    // process.
    auto settings = OpenUserSettings();
    EXPECT_EQ(settings->value(QStringLiteral("Folders/VornDataPath")).toString(), newRoot + QLatin1Char('/'));
    EXPECT_EQ(settings->value(QStringLiteral("Folders/VornDataType")).toInt(), 1);
}

TEST_F(DataLocationTest, SwitchingThroughASymlinkUsesItsTarget)
{
    const QString target = TestEnv::makeTempDir();
    // Makes the target a valid location, so no answer has to be queued for a copy question.
    MakeDataLocation(target);
    const QString link = TestEnv::makeTempDir() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target, link));
    ScopedScriptedPrompts prompts;
    SetDataLocation(true, link);
    EXPECT_EQ(VornDataPath, target + QLatin1Char('/'));
    EXPECT_EQ(prompts->texts().size(), 1) << "a valid location: no copy question, only the restart notice";
}

TEST_F(DataLocationTest, FailedConnectionRestoresThePreviousLocation)
{
    const QString oldRoot = TestEnv::makeTempDir();
    MakeDataLocation(oldRoot);
    VornDataType = 1;
    VornDataPath = oldRoot + QLatin1Char('/');
    SetDataPaths();
    // Stores the old location first, so the last check can tell that the failed switch left the
    // saved settings alone.
    SaveGeneralOptions();
    const QString newRoot = TestEnv::makeTempDir();
    failOpenOf = newRoot + QLatin1Char('/');

    ScopedScriptedPrompts prompts;
    // Declining the copy doesn't cancel the switch; it goes on to open the new folder, which is
    // where the failure happens.
    prompts->queueAnswer(PromptNo);   // do not copy
    EXPECT_THROW(SetDataLocation(true, newRoot), VornException);
    EXPECT_EQ(VornDataPath, oldRoot + QLatin1Char('/'));
    EXPECT_EQ(DataFolder, oldRoot + QStringLiteral("/Data"));
    // The second open goes back to the old folder after the paths are restored, so the program
    // isn't left without a database. No restart follows.
    EXPECT_EQ(calls, QStringList({QStringLiteral("close ") + oldRoot + QStringLiteral("/Data"),
                                  QStringLiteral("open ") + newRoot + QStringLiteral("/Data"),
                                  QStringLiteral("open ") + oldRoot + QStringLiteral("/Data")}));
    auto settings = OpenUserSettings();
    EXPECT_EQ(settings->value(QStringLiteral("Folders/VornDataPath")).toString(), oldRoot + QLatin1Char('/'));
}

TEST_F(DataLocationTest, MissingFolderWithDefaultServicesGivesTheMessageAndKeepsTheOldOne)
{
    // Drops the fixture's recorders so that the default open step runs and fails by itself.
    // Restarting is replaced again at once, to keep the test process out of it.
    ResetDataLocationServices();
    bool restarted = false;
    dataLocationServices().restartApplication = [&] { restarted = true; };
    const QString oldRoot = TestEnv::makeTempDir();
    MakeDataLocation(oldRoot);
    VornDataType = 1;
    VornDataPath = oldRoot + QLatin1Char('/');
    SetDataPaths();
    const QString missing = TestEnv::makeTempDir() + QStringLiteral("/gone");
    ScopedScriptedPrompts prompts;
    prompts->queueAnswer(PromptNo);
    try {
        SetDataLocation(true, missing);
        FAIL() << "no exception";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot connect to Vorn Data Location folder \"%1/\".").arg(missing));
    }
    EXPECT_EQ(VornDataPath, oldRoot + QLatin1Char('/'));
    EXPECT_FALSE(restarted);
}

TEST_F(DataLocationTest, SameFolderChangesNothingAndLocalMustBeTheCommonFolder)
{
    ScopedScriptedPrompts prompts;
    // Choosing the location already in use returns early: nothing is closed, opened, asked or
    // restarted.
    SetDataLocation(false, CommonAppDataFolder);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(prompts->texts().isEmpty());
    try {
        SetDataLocation(false, TestEnv::makeTempDir());
        FAIL() << "no exception";
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Internal error: Local Vorn Data Path is not the same as the VornAppDataCommonPath."));
    }
    // The refused local path was rejected before it could replace the current one.
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
}

TEST_F(DataLocationTest, ANewLocationGetsThePropertyDatabase)
{
    // The default creation step is what is tested here, so no callback may be replaced.
    ResetDataLocationServices();
    const QString root = TestEnv::makeTempDir() + QStringLiteral("/fresh");
    MakeDataLocation(root);
    const QString file = root + QStringLiteral("/Data/properties.sqlite");
    ASSERT_TRUE(QFileInfo::exists(file));
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A new database already holds exactly one Agency row.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Agency")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(name);
    // Made again, the existing database is kept as it is.
    const QDateTime before = QFileInfo(file).lastModified();
    MakeDataLocation(root);
    EXPECT_EQ(QFileInfo(file).lastModified(), before);
}
