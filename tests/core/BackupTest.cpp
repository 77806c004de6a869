/*
 * Runs DoBackup against a small real data location and checks the archive, the result code and the
 * messages shown, then drives the TFormBackup wizard that collects the file name and components.
 * The fixture prepares the database, pictures, templates and design files, and its progress
 * callbacks record the steps and can cancel one midway. Scripted prompts stand in for the user, so
 * an answer has to be queued before the call that asks. The last two tests work as a pair: one is
 * started as a second process and killed, so the other can check what happens to its abandoned
 * snapshot.
 */
#include "Backup.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "FrmBackup.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvZip.h"
#include "TestDatabase.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QDir>
#include <cstdio>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Creates the parent folders first, so nested names such as old/barn.jpg work. ASSERT_TRUE needs a
// void function and returns only from this helper; the calling test records the failure and goes
// on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Folder entries are skipped and the names sorted, so comparisons don't depend on the order inside
// the archive. The sort is case-sensitive: "Data/Property Images" comes before
// "Data/properties.sqlite", and both before "quickviewdesign.vwd".
QStringList entryNames(const QString& zip)
{
    QStringList names;
    for (const ZipEntryInfo& e : ZipReader(zip).entries())
        if (!e.isFolder)
            names << e.name;
    names.sort();
    return names;
}

// A full backup of this data holds seven files: the database, three pictures, one template and two
// design files. Changing what SetUp writes changes the counts and lists the tests expect.
struct BackupFixture : ::testing::Test {
    // Members are destroyed in reverse order, so dm goes first, while the data location and the
    // prompts still exist.
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    QString out;   // where archives go
    // One "title@position" per run of equal titles, with the position at which that step was first
    // reported.
    QStringList titles;
    // Title of the step to cancel in; empty means the backup runs through.
    QString cancelAt;
    // Stays true once set, so a test that runs another backup after a cancelled one has to reset
    // it.
    bool cancelled = false;

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // unconnected database.
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        // Begun once here and still held during each DoBackup call of the test.
        ASSERT_TRUE(dm.BeginExclusiveOperation(QStringLiteral("Backup")));
        // The trailing slash lets tests append a file name directly.
        out = TestEnv::makeTempDir() + QLatin1Char('/');
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, City) VALUES (7, 'Mill Lane')"));
        writeFile(dm.PropertyImagesFolder() + QStringLiteral("house.jpg"), "jpeg");
        writeFile(dm.PropertyImagesFolder() + QStringLiteral("old/barn.jpg"), "barn");
        writeFile(dm.ContactImagesFolder() + QStringLiteral("ann.png"), "png");
        writeFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm"), "rtm");
        // The design files live outside the data location, so they can reach the archive only
        // through their own settings, not as part of the data folders.
        const QString elsewhere = TestEnv::makeTempDir();
        WebPublishDesignFile = elsewhere + QStringLiteral("/My Design.vwd");
        writeFile(WebPublishDesignFile, "design");
        // Deliberately never written: a full backup still has to end as Done, with no message
        // about it.
        WebPublishCategoriesFile = elsewhere + QStringLiteral("/missing.vca");
        QuickViewDesignFile = elsewhere + QStringLiteral("/quick.vwd");
        writeFile(QuickViewDesignFile, "quick");
    }

    // The callbacks capture the fixture, so they share its state across calls and must not outlive
    // it.
    BackupProgress progress()
    {
        BackupProgress p;
        p.update = [this](const QString& title, int position) {
            // Reports at 60 and then 75 under one title leave only the entry ending in @60.
            // Comparing with the '@' included keeps a title that merely begins like the previous
            // one from being taken for it.
            if (titles.isEmpty() || !titles.last().startsWith(title + QLatin1Char('@')))
                titles << title + QLatin1Char('@') + QString::number(position);
            // Compression is first reported at 60, so "above 60" cancels at a later report, when
            // the step is already under way.
            if (!cancelAt.isEmpty() && title == cancelAt && position > 60)
                cancelled = true;
        };
        p.cancelled = [this] { return cancelled; };
        return p;
    }
};

} // namespace

TEST(BackupName, DefaultNameCarriesTheDateInFull)
{
    // The day has no leading zero, and the separator is added only if the folder doesn't already
    // end in one.
    EXPECT_EQ(DefaultBackupFileName(QStringLiteral("/srv/backups"), QDate(2008, 3, 5)),
              QStringLiteral("/srv/backups/Vorn Backup 5 March 2008.vbk"));
    EXPECT_EQ(DefaultBackupFileName(QStringLiteral("/srv/backups/"), QDate(2026, 12, 12)),
              QStringLiteral("/srv/backups/Vorn Backup 12 December 2026.vbk"));
}

TEST_F(BackupFixture, EverythingGoesIntoOneArchiveWithTheDatabaseAsASnapshot)
{
    const QString file = out + QStringLiteral("full.vbk");
    EXPECT_EQ(DoBackup(dm, file, BackupAll, progress()), BackupResult::Done);
    EXPECT_EQ(prompts->texts(), QStringList{"Database backup completed successfully."});
    // The whole list is compared, so an extra file fails the test as much as a missing one. Design
    // files are stored under fixed names: the source "My Design.vwd" appears as webdesign.vwd.
    EXPECT_EQ(entryNames(file),
              (QStringList{"Data/Contact Images/ann.png", "Data/Property Images/house.jpg", "Data/Property Images/old/barn.jpg",
                           "Data/properties.sqlite", "Print Templates/Property/Brochure.rtm", "quickviewdesign.vwd",
                           "webdesign.vwd"}));
    ZipReader zip(file);
    EXPECT_EQ(zip.read(zip.indexOf(QStringLiteral("webdesign.vwd"))), QByteArray("design"));
    // The snapshot holds the data but no trace of this running copy.
    const QString restored = TestEnv::makeTempDir() + QStringLiteral("/p.sqlite");
    zip.extractTo(zip.indexOf(QStringLiteral("Data/properties.sqlite")), restored);
    {
        DbConnection db(restored);
        EXPECT_EQ(db.stringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Mill Lane"));
        // The fixture's own connection is open during the backup, yet its snapshot must list no
        // users and no lock.
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM ConnectedUsers")), 0);
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
        // SQLite answers quick_check with the single value "ok" when it finds no damage.
        EXPECT_EQ(db.stringValue(QStringLiteral("PRAGMA quick_check")), QStringLiteral("ok"));
    }
    EXPECT_EQ(titles.first(), QStringLiteral("Initiating backup@1"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Compressing backup file@60")));
    EXPECT_EQ(titles.last(), QStringLiteral("Finishing backup@90"));
    // Nothing left beside the archive or in the temporary folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"full.vbk"});
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("vornbackup*")}, QDir::Dirs).isEmpty());
}

TEST_F(BackupFixture, ChosenComponentsOnly)
{
    const QString file = out + QStringLiteral("templates.vbk");
    EXPECT_EQ(DoBackup(dm, file, BackupPrintTemplates, progress()), BackupResult::Done);
    for (const QString& name : entryNames(file))
        EXPECT_TRUE(name.startsWith(QStringLiteral("Print Templates/"))) << name.toStdString();
    // The loop above would pass on an empty archive, so this makes sure something was stored.
    EXPECT_FALSE(entryNames(file).isEmpty());

    // A missing picture folder is named and left out.
    QDir(dm.ContactImagesFolder()).removeRecursively();
    prompts->clear();
    EXPECT_EQ(DoBackup(dm, out + QStringLiteral("db.vbk"), BackupDatabase | BackupImages, progress()), BackupResult::Done);
    // Only the first message is compared, because the backup carries on after it and still ends as
    // Done.
    EXPECT_EQ(prompts->texts().first(), QStringLiteral("Folder \"%1\" not found. This folder will not be backed up.")
                                            .arg(QDir::toNativeSeparators(loc.dataFolder() + QStringLiteral("Contact Images"))));
    // The database, house.jpg and old/barn.jpg; ann.png went with its folder.
    EXPECT_EQ(entryNames(out + QStringLiteral("db.vbk")).size(), 3);
}

TEST_F(BackupFixture, AnExistingArchiveIsReplacedOnlyWhenTheNewOneIsComplete)
{
    const QString file = out + QStringLiteral("b.vbk");
    writeFile(file, "old archive");
    // Answers the overwrite question; with No, that question is the only message.
    prompts->queueAnswer(PromptNo);
    EXPECT_EQ(DoBackup(dm, file, BackupAll, progress()), BackupResult::NotOverwritten);
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("The backup file %1 already exists. Overwrite file?").arg(file)});

    // Cancel while compressing: no archive, the old one untouched.
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    cancelAt = QStringLiteral("Compressing backup file");
    EXPECT_EQ(DoBackup(dm, file, BackupAll, progress()), BackupResult::Cancelled);
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Backup aborted by user"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old archive"));
    old.close();
    // The cancelled backup must also remove its unfinished work file, not only spare the old
    // archive.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"b.vbk"});

    // Yes: the new archive takes the name, the old one is in the trash.
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    cancelAt.clear();
    // The flag is still true from the cancelled run and would stop this one too.
    cancelled = false;
    EXPECT_EQ(DoBackup(dm, file, BackupAll, progress()), BackupResult::Done);
    EXPECT_EQ(entryNames(file).size(), 7);
    // Trash/files below the generic data folder is the user's trash on freedesktop systems.
    QFile trashed(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/b.vbk"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), QByteArray("old archive"));
}

TEST_F(BackupFixture, AnUnreadableSourceEndsWithAWarningNotSuccess)
{
    // The link's target doesn't exist, and creating a link doesn't require it to. The folder
    // therefore lists a file that can't be read.
    ASSERT_TRUE(QFile::link(out + QStringLiteral("gone.jpg"), dm.PropertyImagesFolder() + QStringLiteral("dangling.jpg")));
    const QString file = out + QStringLiteral("e.vbk");
    EXPECT_EQ(DoBackup(dm, file, BackupAll, progress()), BackupResult::DoneWithErrors);
    EXPECT_EQ(prompts->texts(), (QStringList{"Unable to copy backup files. The backup will probably be invalid!",
                                             "Backup completed with errors. The backup file may be incomplete."}));
    // One unreadable file doesn't cost the rest: the archive is kept with what could be copied.
    EXPECT_TRUE(entryNames(file).contains(QStringLiteral("Data/Property Images/house.jpg")));
    EXPECT_FALSE(entryNames(file).contains(QStringLiteral("Data/Property Images/dangling.jpg")));
}

TEST_F(BackupFixture, WizardProposesTheDocumentsFolderNotTheDataBeingBackedUp)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    ASSERT_TRUE(QDir().mkpath(documents));
    // Both values are process-wide, so they are saved here and put back at the end for later
    // tests.
    const QString savedPath = VornDataPath, savedCurrent = QDir::currentPath();
    VornDataPath = loc.path();
    // Started from inside the data location, with no folder used before, or with one inside it.
    ASSERT_TRUE(QDir::setCurrent(dm.DataFolder()));
    // Three cases lead to the documents folder: nothing remembered, a folder inside the data
    // location, and one outside it that doesn't exist.
    for (const QString& before : {QString(), dm.PropertyImagesFolder(), out + QStringLiteral("gone")}) {
        SCOPED_TRACE(before.toStdString());
        DBBackupFolder = before;
        TFormBackup wizard;
        EXPECT_EQ(QFileInfo(wizard.EditBackup->text()).absolutePath(), QDir(documents).absolutePath());
    }
    // A folder used before, outside the data location, is proposed again.
    DBBackupFolder = out;
    {
        TFormBackup wizard;
        EXPECT_EQ(wizard.EditBackup->text(), DefaultBackupFileName(out, QDate::currentDate()));
    }
    QDir::setCurrent(savedCurrent);
    VornDataPath = savedPath;
}

TEST_F(BackupFixture, WizardDefaultsAndComponentRules)
{
    DBBackupFolder = out;
    TFormBackup wizard;
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Backup Vorn Property Ruror Data"));
    EXPECT_EQ(wizard.EditBackup->text(), DefaultBackupFileName(out, QDate::currentDate()));
    EXPECT_EQ(wizard.checkedContent(), int(BackupAll));
    EXPECT_TRUE(wizard.ButtonNext->isEnabled());
    // A name of blanks alone counts as no name.
    wizard.EditBackup->setText(QStringLiteral("  "));
    EXPECT_FALSE(wizard.ButtonNext->isEnabled());
    // The folder sub doesn't exist yet, and the wizard moves on regardless.
    wizard.EditBackup->setText(out + QStringLiteral("sub/w.vbk"));
    wizard.ButtonNext->click();
    EXPECT_EQ(wizard.Pages->currentIndex(), 1);
    EXPECT_EQ(wizard.ButtonNext->text(), QStringLiteral("Finish"));

    // Database without images: asked; Cancel stays on the page.
    wizard.CheckListBoxItems->item(1)->setCheckState(Qt::Unchecked);
    prompts->queueAnswer(PromptCancel);
    wizard.ButtonNext->click();
    EXPECT_EQ(prompts->texts(), QStringList{"You are backing up a database without Images. Are you sure you want to proceed?"});
    // Still 0 because the dialog hasn't been accepted.
    EXPECT_EQ(wizard.result(), 0);
    EXPECT_EQ(wizard.Pages->currentIndex(), 1);

    // Unchecking the database takes the images with it.
    wizard.CheckListBoxItems->item(1)->setCheckState(Qt::Checked);
    wizard.CheckListBoxItems->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(wizard.CheckListBoxItems->item(1)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard.CheckListBoxItems->item(1)->flags() & Qt::ItemIsEnabled);
    wizard.CheckListBoxItems->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(wizard.CheckListBoxItems->item(1)->flags() & Qt::ItemIsEnabled);
    // Leaves both items unchecked for the final run, which therefore has no reason to ask about
    // missing images; no answer is queued for it.
    wizard.CheckListBoxItems->item(0)->setCheckState(Qt::Unchecked);

    wizard.ButtonBack->click();
    EXPECT_EQ(wizard.Pages->currentIndex(), 0);
    // The first click returns to the components page, the second finishes.
    wizard.ButtonNext->click();
    wizard.ButtonNext->click();
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(wizard.Content, BackupAll & ~(BackupDatabase | BackupImages));
    EXPECT_EQ(wizard.FileName, out + QStringLiteral("sub/w.vbk"));
    // Finishing remembers the folder of the chosen file, without a trailing slash, as the next
    // proposal.
    EXPECT_EQ(DBBackupFolder, out + QStringLiteral("sub"));
}

// What backups that ended half-way left beside their archive goes at the next
// backup into that folder, unless another backup is writing there; files of
// any other naming stay.
TEST_F(BackupFixture, LeftoversOfEndedBackupsGoAtTheNextBackupIntoTheirFolder)
{
    // Covers the accepted variations: a random suffix after "building", bracketed numbers at
    // different places, and an upper-case extension.
    const QStringList ours = {"Vorn Backup 1 May 2026.vbk.part.building", "Vorn Backup 1 May 2026.vbk.part.building.a1B2c3",
                              "Vorn Backup 1 May 2026.vbk[2].part.building", "x.VBK.part[3].building[2]"};
    // Near misses: a finished archive, a part without "building", another archive type, and
    // endings that only resemble the suffix.
    const QStringList others = {"notes.txt", "Vorn Backup 1 May 2026.vbk", "x.vbk.part", "x.zip.part.building",
                                "x.vbk.part.building.txt.bak", "x.vbk.part.building-mine"};
    const auto makeAll = [&] {
        for (const QString& name : ours + others)
            writeFile(out + name, QByteArray(1000, 'x'));
    };
    // Keeps the order of the given list, so the result can be compared with it directly.
    const auto present = [&](const QStringList& names) {
        QStringList found;
        for (const QString& name : names)
            if (QFileInfo::exists(out + name))
                found << name;
        return found;
    };
    makeAll();
    {
        // Another backup writing into the folder: nothing of ours is touched.
        const int fd = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        // A flock lock belongs to the open file description, so this handle counts as another
        // backup although it is in the same process. The lock is shared, and the backup below
        // still has to succeed beside it.
        ASSERT_EQ(::flock(fd, LOCK_SH), 0);
        EXPECT_EQ(DoBackup(dm, out + QStringLiteral("a.vbk"), BackupPrintTemplates, progress()), BackupResult::Done);
        ::close(fd);
        EXPECT_EQ(present(ours), ours);
    }
    // The lock was released when the handle was closed, so this backup may clear the folder.
    EXPECT_EQ(DoBackup(dm, out + QStringLiteral("b.vbk"), BackupPrintTemplates, progress()), BackupResult::Done);
    EXPECT_EQ(present(ours), QStringList());
    EXPECT_EQ(present(others), others);
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("a.vbk")).isFile());
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("b.vbk")).isFile());
}

namespace {
// Tells the child process where to put its snapshot. In an ordinary run it is unset and the child
// test skips itself.
const char* const SnapshotFolder = "VORN_TEST_BACKUP_SNAPSHOT_FOLDER";
// A configured temporary folder takes precedence. The result is joined to names without a
// separator, so it has to end in a slash.
QString backupTemp() { return TempFolderPath.isEmpty() ? GetTempFolder() : TempFolderPath; }
QStringList snapshotFolders()
{
    return QDir(backupTemp()).entryList({QStringLiteral("vornbackup*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}
} // namespace

// The other copy: a backup's snapshot of the database in the temporary
// folder, as a copy killed while it backs up leaves it; then it waits to be killed.
TEST(BackupLeftoverChild, LeavesASnapshotAndWaits)
{
    const QString folder = qEnvironmentVariable(SnapshotFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the other copy of BackupFixture.ASnapshotAKilledCopyLeftGoesWithTheNextBackup";
    // The name begins with "vornbackup", which is how snapshotFolders() finds it.
    const QString collection = OwnedTempName(folder, QStringLiteral("vornbackup"));
    writeFile(collection + QStringLiteral("/Data/properties.sqlite"), QByteArray(4096, 'd'));
    std::printf("left %s\n", qPrintable(QFileInfo(collection).fileName()));
    // Output to a pipe is buffered, and the endless loop below never flushes it; without this the
    // parent would wait for "left " until its timeout.
    std::fflush(stdout);
    // Never returns, so no normal exit can tidy up the snapshot; the process ends only by being
    // killed.
    for (;;)
        ::sleep(1);
}

// A snapshot a running copy is backing up from stays through another copy's
// backup; once that copy is killed, the next backup takes its snapshot away
// instead of leaving it until the last copy ends.
TEST_F(BackupFixture, ASnapshotAKilledCopyLeftGoesWithTheNextBackup)
{
    TestChild::Running other({.test = QStringLiteral("BackupLeftoverChild.LeavesASnapshotAndWaits"),
                              .environment = {{SnapshotFolder, backupTemp()}},
                              .timeoutMs = 120000});
    ASSERT_TRUE(other.started());
    // The marker is printed after the snapshot is written, so the folder can be listed from here
    // on.
    ASSERT_TRUE(other.waitForOutput("left ", 60000)) << other.output().toStdString();
    const QStringList left = snapshotFolders();
    // Exactly one, so that left.first() is the child's and no earlier leftover blurs the
    // comparisons below.
    ASSERT_EQ(left.size(), 1);

    const QString file = out + QStringLiteral("db.vbk");
    EXPECT_EQ(DoBackup(dm, file, BackupDatabase, progress()), BackupResult::Done);
    // Equal lists show two things: the child's snapshot stayed, and this backup removed its own.
    EXPECT_EQ(snapshotFolders(), left) << "the running copy's snapshot stays";
    EXPECT_TRUE(QFileInfo(backupTemp() + left.first() + QStringLiteral("/Data/properties.sqlite")).isFile());

    // The child has to be gone before the next backup, or its snapshot would still count as in
    // use.
    other.kill();
    other.finish(30000);
    prompts->queueAnswer(PromptYes);   // the archive is there from the first backup
    EXPECT_EQ(DoBackup(dm, file, BackupDatabase, progress()), BackupResult::Done);
    EXPECT_TRUE(snapshotFolders().isEmpty()) << snapshotFolders().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(entryNames(file), QStringList{"Data/properties.sqlite"});
}
