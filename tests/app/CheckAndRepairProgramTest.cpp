// Check and repair through the program's own wiring: the start-up objects,
// the hooks src/app installs and the main window's commands, on a real data
// location holding the leftovers the run is meant to clear.

#include <gtest/gtest.h>

#include "Backup.h"
#include "DBCheckAndRepair.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmRestore.h"
#include "Globals.h"
#include "PromptService.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

qint64 count(const char* sql) { return DataMod->GetSQLIntegerValue(QString::fromLatin1(sql)); }

const char* const OtherCopyLocation = "VORN_TEST_CHECK_OTHER_COPY_LOCATION";

// Runs this test program again as another copy that opens location: "opened",
// or the message that refused it.
QString otherCopyOpens(const QString& location)
{
    const TestChild::Result child = TestChild::run({.test = QStringLiteral("CheckAndRepairOtherCopy.Opens"),
                                                    .environment = {{OtherCopyLocation, location}},
                                                    .channels = QProcess::ForwardedErrorChannel,
                                                    .timeoutMs = 120000});
    if (!child.ended)
        return QStringLiteral("did not finish");
    for (const QString& line : QString::fromUtf8(child.output).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("OTHER-COPY: ")))
            return line.mid(12).trimmed();
    return QStringLiteral("said nothing");
}

struct CheckAndRepairProgram : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    QString savedLocation;
    std::unique_ptr<StartupObjects> objects;

    void SetUp() override
    {
        savedLocation = VornDataPath;
        VornDataPath = loc.path();
        InstallContactHooks();
        InstallMaintenanceHooks();
        objects = std::make_unique<StartupObjects>();
        objects->create(DefaultStartupObjects());
        ASSERT_TRUE(DataMod && DataMod->Connected()) << DataMod->LastConnectError.toStdString();
        ASSERT_TRUE(FormMain);
        // As the program starts: the main window's first showing attaches the
        // property list to the database.
        FormMain->show();
        QApplication::processEvents();
        ASSERT_TRUE(DataModProperties && DataModProperties->isConnected());
    }
    void TearDown() override
    {
        objects.reset();
        VornDataPath = savedLocation;
    }

    QString images() const { return DataMod->PropertyImagesFolder(); }
    QString photos() const { return DataMod->ContactImagesFolder(); }

    qint64 duplicateRow = 0;

    // A property with a feature, a picture and a selection row; a contact with
    // a photograph; and one leftover of each kind the run clears: a missing
    // index and two rows of one key among them.
    void makeDataWithLeftovers()
    {
        DataMod->ExecSQL(QStringLiteral("DROP INDEX Agents_ContactID"));
        DuplicateTableVersionsKey(loc.databaseFile());
        duplicateRow = count("SELECT MAX(rowid) FROM TableVersions NOT INDEXED WHERE TableName = 'Agents'");
        for (const char* sql :
             {"INSERT INTO Properties (PropertyID, City) VALUES (7, 'Mill Lane')",
              "INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (7, 1)",
              "INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (NULL, 2)",   // of a property without ID
              "INSERT INTO Images (ImageID, PropertyID, ImageFileName) VALUES (1, 7, 'house.jpg')",
              "INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (1, 7)",
              "INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (1, 99)",   // orphan
              "INSERT INTO Contacts (ContactID, LastName, ContactPhotoFileName) VALUES (3, 'Ann', 'ann.png')"})
            DataMod->ExecSQL(QString::fromLatin1(sql));
        writeFile(images() + QStringLiteral("house.jpg"), "house");
        writeFile(images() + QStringLiteral("stray.jpg"), "orphan picture");
        writeFile(photos() + QStringLiteral("ann.png"), "ann");
        writeFile(photos() + QStringLiteral("unused.png"), "unused photo");
    }

    void expectLeftoversMended()
    {
        EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID IS NULL"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = 7"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections WHERE PropertyID = 99"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PropertySelections WHERE PropertyID = 7"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Properties WHERE PropertyID = 7"), 1);
        EXPECT_FALSE(QFileInfo::exists(images() + QStringLiteral("stray.jpg")));
        EXPECT_TRUE(QFileInfo::exists(images() + QStringLiteral("house.jpg")));
        EXPECT_FALSE(QFileInfo::exists(photos() + QStringLiteral("unused.png")));
        EXPECT_TRUE(QFileInfo::exists(photos() + QStringLiteral("ann.png")));
        EXPECT_EQ(count("SELECT COUNT(*) FROM TableVersions NOT INDEXED WHERE TableName = 'Agents'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM TableVersions WHERE TableName = 'Qgents'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'Agents_ContactID'"), 1);
        EXPECT_EQ(DataMod->GetSQLStringValue(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }
    // What the run says of the rows of one key it removed.
    QString duplicatesRemoved() const
    {
        return QStringLiteral("Database table TableVersions held several rows with the same key. The first row of each key "
                              "was kept and these rows were removed:\nTableName \"Agents\" (row %1)")
            .arg(duplicateRow);
    }
};

} // namespace

TEST_F(CheckAndRepairProgram, TheMaintenanceCommandCompletesAndMendsEveryLeftover)
{
    makeDataWithLeftovers();
    QAction* command = FormMain->action(QStringLiteral("Check and Repair..."));
    ASSERT_TRUE(command && command->isEnabled());
    prompts->queueAnswer(PromptOk);
    command->trigger();
    EXPECT_EQ(prompts->texts(),
              (QStringList{QStringLiteral("Check and repair the database? It is strongly recommended to backup your "
                                          "database before proceeding."),
                           duplicatesRemoved(), QStringLiteral("Database check and repair completed.")}))
        << prompts->texts().join(QLatin1Char('|')).toStdString();
    expectLeftoversMended();
    // The database is open again for everyone: queries open, no marker left.
    ASSERT_TRUE(DataMod->Connected());
    EXPECT_TRUE(DataMod->QueryAgency->isOpen());
    EXPECT_EQ(count("SELECT COUNT(*) FROM DatabaseLock"), 0);
}

// A link in the pictures folder whose target is gone (a share not mounted, a
// picture moved away) is no picture: the run leaves it, says nothing of it,
// and still moves the true orphan and ends as a success.
TEST_F(CheckAndRepairProgram, ABrokenLinkAmongThePicturesIsLeftWithoutAComplaint)
{
    makeDataWithLeftovers();
    const QString gone = TestEnv::makeTempDir() + QStringLiteral("/moved away.jpg");
    const QString link = images() + QStringLiteral("linked.jpg");
    ASSERT_TRUE(QFile::link(gone, link));
    ASSERT_FALSE(QFileInfo::exists(link));
    QAction* command = FormMain->action(QStringLiteral("Check and Repair..."));
    ASSERT_TRUE(command && command->isEnabled());
    prompts->queueAnswer(PromptOk);
    command->trigger();
    EXPECT_EQ(prompts->texts(),
              (QStringList{QStringLiteral("Check and repair the database? It is strongly recommended to backup your "
                                          "database before proceeding."),
                           duplicatesRemoved(), QStringLiteral("Database check and repair completed.")}))
        << prompts->texts().join(QLatin1Char('|')).toStdString();
    expectLeftoversMended();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), gone);
    // A second run finds nothing to say either.
    prompts->clear();
    prompts->queueAnswer(PromptOk);
    command->trigger();
    EXPECT_FALSE(prompts->texts().join(QLatin1Char('|')).contains(QStringLiteral("orphaned")))
        << prompts->texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(prompts->texts().contains(QStringLiteral("Database check and repair completed.")))
        << prompts->texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(CheckAndRepairProgram, ARestoredDatabaseIsCheckedAndRepairedToTheEnd)
{
    makeDataWithLeftovers();
    const QString archive = TestEnv::makeTempDir() + QStringLiteral("/office.vbk");
    ASSERT_EQ(DoBackup(*DataMod, archive, BackupDatabase | BackupImages, {}), BackupResult::Done);
    prompts->clear();

    QAction* command = FormMain->action(QStringLiteral("Restore..."));
    ASSERT_TRUE(command && command->isEnabled());
    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<TFormRestore*>(QApplication::activeModalWidget());
        if (!wizard) {
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        wizard->cxButtonEditFile->setText(archive);
        wizard->ButtonNext->click();
        if (wizard->Pages->currentIndex() == 1) {
            wizard->cxCheckListBoxRestore->item(0)->setCheckState(Qt::Checked);
            driven = true;
            wizard->ButtonNext->click();   // Finish
        }
        if (wizard->isVisible())
            wizard->reject();
    });
    command->trigger();
    ASSERT_TRUE(driven);
    EXPECT_EQ(prompts->texts(), (QStringList{duplicatesRemoved(), QStringLiteral("Database restore completed successfully.")}))
        << prompts->texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(DataMod->Connected());
    expectLeftoversMended();
    EXPECT_EQ(count("SELECT COUNT(*) FROM DatabaseLock"), 0);
}

TEST(CheckAndRepairOtherCopy, Opens)
{
    const QString location = qEnvironmentVariable(OtherCopyLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the other copy that the check and repair tests start";
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    const QString said = dm.Connected() ? QStringLiteral("opened") : dm.LastConnectError;
    printf("OTHER-COPY: %s\n", said.simplified().toUtf8().constData());
    fflush(stdout);
}

// Another running copy that starts on the location while the command checks
// it (here as the picture folder's turn comes) is kept out, and the check
// still mends everything; once it has ended, the other copy gets in.
TEST_F(CheckAndRepairProgram, AnotherCopyIsKeptOutWhileTheCommandChecks)
{
    makeDataWithLeftovers();
    QString during;
    CheckAndRepairHooks& hooks = checkAndRepairHooks();
    const std::function<void()> installed = hooks.removeOrphanedImageRows;
    hooks.removeOrphanedImageRows = [&] {
        if (installed)
            installed();
        during = otherCopyOpens(loc.path());
    };
    struct Unhook {
        CheckAndRepairHooks& hooks;
        std::function<void()> installed;
        ~Unhook() { hooks.removeOrphanedImageRows = installed; }
    } unhook{hooks, installed};
    prompts->queueAnswer(PromptOk);
    FormMain->action(QStringLiteral("Check and Repair..."))->trigger();
    EXPECT_EQ(during, QStringLiteral("The database is being used by another user for \"Check and Repair\". Please try again later."));
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Database check and repair completed."))
        << prompts->texts().join(QLatin1Char('|')).toStdString();
    expectLeftoversMended();
    EXPECT_EQ(otherCopyOpens(loc.path()), QStringLiteral("opened"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM DatabaseLock"), 0);
}
