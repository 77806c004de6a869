#include "Restore.h"

#include "Backup.h"
#include "DBCheckAndRepair.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "FileLock.h"
#include "FrmRestore.h"
#include "Globals.h"
#include "PromptService.h"
#include "PythonZip.h"
#include "QvFileUtils.h"
#include "QvZip.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const char* const OtherCopyLocation = "VORN_TEST_OTHER_COPY_LOCATION";
const char* const OtherCopyID = "VORN_TEST_OTHER_COPY_ID";

// Runs this test program again as another copy that opens location and, when
// let in, saves a property with the given ID; what it did ("saved" or the
// message that refused it).
QString otherCopyOpensAndSaves(const QString& location, int id)
{
    const TestChild::Result child = TestChild::run({.test = QStringLiteral("RestoreOtherCopy.OpensAndSaves"),
                                                    .environment = {{OtherCopyLocation, location}, {OtherCopyID, QString::number(id)}},
                                                    .channels = QProcess::ForwardedErrorChannel,
                                                    .timeoutMs = 120000});
    if (!child.ended)
        return QStringLiteral("did not finish");
    for (const QString& line : QString::fromUtf8(child.output).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("OTHER-COPY: ")))
            return line.mid(12).trimmed();
    return QStringLiteral("said nothing");
}

const char* const KilledRestoreLocation = "VORN_TEST_KILLED_RESTORE_LOCATION";
const char* const KilledRestoreArchive = "VORN_TEST_KILLED_RESTORE_ARCHIVE";
const char* const KilledRestoreStep = "VORN_TEST_KILLED_RESTORE_STEP";

const QString RestoreRefusal = QStringLiteral("The database is being used by another user for \"Restore\". Please try again later.");

QString trash() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/"); }

struct RestoreFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    QString out;
    QStringList titles;
    int checks = 0;

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        out = TestEnv::makeTempDir() + QLatin1Char('/');
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, City) VALUES (7, 'Mill Lane')"));
        // Named by a picture row, so that the check after a restore keeps it.
        dm.ExecSQL(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName) VALUES (1, 7, 'house.jpg')"));
        writeFile(dm.PropertyImagesFolder() + QStringLiteral("house.jpg"), "house");
        writeFile(dm.ContactImagesFolder() + QStringLiteral("ann.png"), "ann");
        writeFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm"), "brochure v1");
        WebPublishDesignFile = out + QStringLiteral("design.vwd");
        writeFile(WebPublishDesignFile, "design v1");
        WebPublishCategoriesFile.clear();
        QuickViewDesignFile.clear();
    }

    // An archive of the current data, then the live data changed.
    QString backupThenChange(int content)
    {
        const QString file = out + QStringLiteral("b.vbk");
        QFile::remove(file);
        writeFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm"), "brochure v1");
        EXPECT_EQ(DoBackup(dm, file, content, {}), BackupResult::Done);
        prompts->clear();
        dm.ExecSQL(QStringLiteral("UPDATE Properties SET City = 'Changed' WHERE PropertyID = 7"));
        writeFile(dm.PropertyImagesFolder() + QStringLiteral("house.jpg"), "house v2");
        writeFile(dm.PropertyImagesFolder() + QStringLiteral("new.jpg"), "new");
        writeFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm"), "brochure v2");
        return file;
    }

    QString unpack(const QString& archive)
    {
        const QString work = GetUniqueFolderName(dm.dataLocation(), QStringLiteral("temp_restore"));
        UnpackBackup(archive, work, {});
        return work;
    }

    RestoreServices services(const QString& saveAs = {})
    {
        RestoreServices s;
        s.update = [this](const QString& title, int position) { titles << title + QLatin1Char('@') + QString::number(position); };
        s.saveName = [saveAs](const QString&, const QString&) { return saveAs; };
        s.checkAndRepair = [this](TDataMod& d) {
            ++checks;
            return CheckAndRepairDatabase(d, {});
        };
        return s;
    }
};

} // namespace

TEST_F(RestoreFixture, BadArchivesAreRefusedAndLeaveNothingBehind)
{
    struct Case {
        const char* name;
        QStringList script;   // Python zipfile lines; empty: raw bytes below
        QByteArray raw;
    };
    const Case cases[] = {
        {"parent folder", {"z.writestr('Data/ok.txt', b'ok')", "z.writestr('../evil.txt', b'x')"}, {}},
        {"parent after backslash", {"z.writestr('Data\\\\..\\\\..\\\\evil.txt', b'x')"}, {}},
        {"absolute name", {"z.writestr('/tmp/evil.txt', b'x')"}, {}},
        {"drive letter", {"z.writestr('C:\\\\evil.txt', b'x')"}, {}},
        {"symbolic link",
         {"i = zipfile.ZipInfo('Data'); i.create_system = 3; i.external_attr = 0o120777 << 16; z.writestr(i, '/etc')"}, {}},
        {"no zip", {}, "just some text, no archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = out + QStringLiteral("bad.vbk");
        QFile::remove(archive);
        if (c.script.isEmpty())
            writeFile(archive, c.raw);
        else
            ASSERT_EQ(PythonZip(archive, c.script), QString());
        const QString work = dm.dataLocation() + QStringLiteral("temp_restore");
        EXPECT_THROW(UnpackBackup(archive, work, {}), VornException);
        EXPECT_FALSE(QFileInfo::exists(work));
        EXPECT_FALSE(QFileInfo::exists(dm.dataLocation() + QStringLiteral("../evil.txt")));
    }
    // A damaged entry and a truncated archive: nothing half-unpacked stays.
    const QString archive = backupThenChange(BackupAll);
    QByteArray bytes = readFile(archive);
    const QString work = dm.dataLocation() + QStringLiteral("temp_restore");
    writeFile(out + QStringLiteral("short.vbk"), bytes.left(bytes.size() / 2));
    EXPECT_THROW(UnpackBackup(out + QStringLiteral("short.vbk"), work, {}), VornException);
    EXPECT_FALSE(QFileInfo::exists(work));
    ASSERT_EQ(PythonZip(out + QStringLiteral("crc.vbk"),
                        {"z.writestr('Print Templates/a.rtm', b'A' * 1000)", "z.writestr('Data/b.jpg', b'B' * 1000)"}),
              QString());
    bytes = readFile(out + QStringLiteral("crc.vbk"));
    const qsizetype at = bytes.indexOf(QByteArray(1000, 'B'));
    ASSERT_GT(at, 0);
    bytes[at + 500] = 'C';   // the entry's checksum no longer matches
    writeFile(out + QStringLiteral("crc.vbk"), bytes);
    EXPECT_THROW(UnpackBackup(out + QStringLiteral("crc.vbk"), work, {}), VornException);
    EXPECT_FALSE(QFileInfo::exists(work));
    // Cancel part-way.
    EXPECT_THROW(UnpackBackup(archive, work, [](double f) { return f < 0.3; }), EZipCancelled);
    EXPECT_FALSE(QFileInfo::exists(work));
    try {
        UnpackBackup(out + QStringLiteral("missing.vbk"), work, {});
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot unzip backup file, because it does not exist."));
    }
    // The live data never changed.
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Changed"));
}

TEST_F(RestoreFixture, ComponentsAreFoundByWhatTheArchiveHolds)
{
    bool images = false;
    QString work = unpack(backupThenChange(BackupAll));
    EXPECT_EQ(DetectRestoreComponents(work, &images), BackupDatabase | BackupImages | BackupPrintTemplates | BackupWebDesign);
    EXPECT_TRUE(images);
    QDir(work).removeRecursively();

    work = unpack(backupThenChange(BackupPrintTemplates));
    EXPECT_EQ(DetectRestoreComponents(work, &images), int(BackupPrintTemplates));
    EXPECT_FALSE(images);
    QDir(work).removeRecursively();

    // A file that is no database of ours, and the old program's table files, cannot restore the database.
    for (const char* entry : {"z.writestr('Data/properties.sqlite', b'not a database at all')",
                              "z.writestr('Data/Properties.dat', b'old table file')"}) {
        const QString archive = out + QStringLiteral("odd.vbk");
        QFile::remove(archive);
        ASSERT_EQ(PythonZip(archive, {QString::fromLatin1(entry)}), QString());
        work = unpack(archive);
        EXPECT_EQ(DetectRestoreComponents(work), 0) << entry;
        QDir(work).removeRecursively();
    }
}

TEST_F(RestoreFixture, EverythingIsExchangedAndTheOldDataGoesToTheTrash)
{
    const QString work = unpack(backupThenChange(BackupAll));
    const QString savedDesign = out + QStringLiteral("restored design.vwd");
    prompts->queueAnswer(PromptOk);
    const QStringList failures = DoRestore(dm, work, BackupAll & ~(BackupWebCategories | BackupQuickViewDesign), services(savedDesign));
    EXPECT_TRUE(failures.isEmpty()) << failures.join("|").toStdString();
    EXPECT_EQ(prompts->texts(), QStringList{"You have selected to restore the \"Web Publish Design\" file. Select where you "
                                            "want to save it."});
    ASSERT_TRUE(dm.Connected());
    EXPECT_TRUE(dm.QueryAgency->isOpen());
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Mill Lane"));
    EXPECT_EQ(dm.ConnectedUsersCount(), 1);
    EXPECT_EQ(readFile(dm.PropertyImagesFolder() + QStringLiteral("house.jpg")), QByteArray("house"));
    EXPECT_FALSE(QFileInfo::exists(dm.PropertyImagesFolder() + QStringLiteral("new.jpg")));
    EXPECT_EQ(readFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm")), QByteArray("brochure v1"));
    EXPECT_EQ(WebPublishDesignFile, savedDesign);
    EXPECT_EQ(readFile(savedDesign), QByteArray("design v1"));
    EXPECT_EQ(checks, 1);
    // The replaced folders are in the trash, not deleted for good.
    EXPECT_EQ(readFile(trash() + QStringLiteral("temp_Data/Property Images/new.jpg")), QByteArray("new"));
    EXPECT_EQ(readFile(trash() + QStringLiteral("temp_Print Templates/Property/Brochure.rtm")), QByteArray("brochure v2"));
    EXPECT_EQ(titles.first(), QStringLiteral("Initializing restore ...@10"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Updating database ...@70")));
    EXPECT_EQ(titles.last(), QStringLiteral("Ready@100"));
    EXPECT_TRUE(QDir(dm.dataLocation()).entryList({QStringLiteral("temp_*")}, QDir::Dirs).size() <= 1);
}

TEST_F(RestoreFixture, ADatabaseWithoutPicturesKeepsTheCurrentPictures)
{
    const QString work = unpack(backupThenChange(BackupDatabase));
    const QStringList failures = DoRestore(dm, work, BackupDatabase, services());
    EXPECT_TRUE(failures.isEmpty()) << failures.join("|").toStdString();
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Mill Lane"));
    // The current pictures were carried into the restored data folder.
    EXPECT_EQ(readFile(dm.PropertyImagesFolder() + QStringLiteral("house.jpg")), QByteArray("house v2"));
    EXPECT_EQ(readFile(dm.ContactImagesFolder() + QStringLiteral("ann.png")), QByteArray("ann"));
    // Only templates: the database stays open and untouched.
    const QString work2 = unpack(backupThenChange(BackupPrintTemplates));
    checks = 0;
    EXPECT_TRUE(DoRestore(dm, work2, BackupPrintTemplates, services()).isEmpty());
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Changed"));
    EXPECT_EQ(readFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm")), QByteArray("brochure v1"));
}

// Photographs go into the archive as they are and the rest is deflated; that
// archive, and the same one as earlier versions wrote it (every entry
// deflated), restore the same bytes.
TEST_F(RestoreFixture, PhotographsAreStoredTheRestDeflatedAndBothKindsRestoreByteForByte)
{
    QImage picture(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 256, (x + y * 5) % 256));
    const struct {
        const char* name;
        const char* format;
    } photos[] = {{"front.jpg", "JPEG"}, {"BACK.JPEG", "JPEG"}, {"plan.PNG", "PNG"}, {"garden.png", "PNG"}};
    QMap<QString, QByteArray> originals;   // entry name -> bytes
    int id = 2;
    for (const auto& p : photos) {
        const QString file = dm.PropertyImagesFolder() + QLatin1String(p.name);
        ASSERT_TRUE(picture.save(file, p.format));
        originals[QStringLiteral("Data/Property Images/") + QLatin1String(p.name)] = readFile(file);
        dm.ExecSQL(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName) VALUES (%1, 7, '%2')").arg(id++).arg(QLatin1String(p.name)));
    }
    const QByteArray letter = QByteArray("Dear {Name}, thank you for your enquiry.\n").repeated(200);
    writeFile(loc.path() + QStringLiteral("Print Templates/Letters/Letter.rtm"), letter);
    originals[QStringLiteral("Print Templates/Letters/Letter.rtm")] = letter;
    const int content = BackupDatabase | BackupImages | BackupPrintTemplates;

    const QString archive = out + QStringLiteral("photos.vbk");
    ASSERT_EQ(DoBackup(dm, archive, content, {}), BackupResult::Done);
    prompts->clear();
    QStringList stored, deflated;
    for (const ZipEntryInfo& e : ZipReader(archive).entries())
        (e.stored ? stored : deflated) << e.name;
    for (const auto& p : photos)
        EXPECT_TRUE(stored.contains(QStringLiteral("Data/Property Images/") + QLatin1String(p.name))) << p.name;
    EXPECT_TRUE(deflated.contains(QStringLiteral("Data/properties.sqlite")));
    EXPECT_TRUE(deflated.contains(QStringLiteral("Print Templates/Letters/Letter.rtm")));
    const ZipReader reader(archive);
    const ZipEntryInfo letterEntry = reader.entry(reader.indexOf(QStringLiteral("Print Templates/Letters/Letter.rtm")));
    EXPECT_LT(letterEntry.compressedSize * 10, letterEntry.size);

    const QString old = out + QStringLiteral("old.vbk");
    ASSERT_EQ(PythonZip(old, {QStringLiteral("src = zipfile.ZipFile(r'%1')").arg(archive),
                              QStringLiteral("for i in src.infolist(): z.writestr(i, src.read(i), zipfile.ZIP_DEFLATED)")}),
              QString());
    for (const ZipEntryInfo& e : ZipReader(old).entries())
        EXPECT_FALSE(e.stored) << e.name.toStdString();

    for (const QString& file : {archive, old}) {
        SCOPED_TRACE(file.toStdString());
        dm.ExecSQL(QStringLiteral("UPDATE Properties SET City = 'Changed' WHERE PropertyID = 7"));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            writeFile(loc.path() + it.key(), "changed");
        const QStringList failures = DoRestore(dm, unpack(file), content, services());
        EXPECT_TRUE(failures.isEmpty()) << failures.join("|").toStdString();
        ASSERT_TRUE(dm.Connected());
        EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Mill Lane"));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            EXPECT_EQ(readFile(loc.path() + it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(RestoreFixture, FailuresAreCollectedAndTheDatabaseIsAlwaysOpenAgain)
{
    {
        SCOPED_TRACE("damaged database: nothing changes");
        const QString work = unpack(backupThenChange(BackupAll));
        QFile db(work + QStringLiteral("/Data/properties.sqlite"));
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        db.seek(4096);
        db.write(QByteArray(8192, '\xEE'));
        db.close();
        EXPECT_THROW(DoRestore(dm, work, BackupAll, services()), VornException);
        ASSERT_TRUE(dm.Connected());
        EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Changed"));
        EXPECT_EQ(readFile(dm.PropertyImagesFolder() + QStringLiteral("house.jpg")), QByteArray("house v2"));
        QDir(work).removeRecursively();
    }
    {
        SCOPED_TRACE("upgrade fails, templates missing");
        const QString work = unpack(backupThenChange(BackupDatabase));
        {
            DbConnection db(work + QStringLiteral("/Data/properties.sqlite"));
            db.exec(QStringLiteral("DROP TABLE DefaultTemplates"));
            db.exec(QStringLiteral("CREATE TABLE DefaultTemplates (Other TEXT)"));
            db.exec(QStringLiteral("UPDATE TableVersions SET UserMajorVersion = 100 WHERE TableName = 'DefaultTemplates'"));
        }
        prompts->clear();
        const QStringList failures = DoRestore(dm, work, BackupDatabase | BackupPrintTemplates, services());
        EXPECT_TRUE(failures.contains(QStringLiteral("The restored database could not be updated.")));
        EXPECT_TRUE(failures.contains(QStringLiteral("The print templates folder could not be restored.")));
        EXPECT_TRUE(prompts->texts().contains(QStringLiteral("Unable to restore %1. Temporary restore folder not found.")
                                                  .arg(QDir::toNativeSeparators(loc.path() + QStringLiteral("Print Templates")))));
        EXPECT_TRUE(dm.Connected());
        EXPECT_EQ(readFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm")), QByteArray("brochure v2"));
    }
}

TEST_F(RestoreFixture, SingleFilesAskWhereAndCanBeSkipped)
{
    const QString work = unpack(backupThenChange(BackupAll));
    QString option = QStringLiteral("unchanged");
    prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(RestoreSingleFile(work, QStringLiteral("webdesign.vwd"), QStringLiteral("Web Publish Design"), option,
                                   [](const QString&, const QString&) { return QStringLiteral("/never"); }));
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Restore of \"Web Publish Design\" file skipped."));
    EXPECT_EQ(option, QStringLiteral("unchanged"));
    prompts->queueAnswer(PromptOk);
    EXPECT_FALSE(RestoreSingleFile(work, QStringLiteral("webdesign.vwd"), QStringLiteral("Web Publish Design"), option,
                                   [](const QString&, const QString&) { return QString(); }));
    EXPECT_EQ(option, QStringLiteral("unchanged"));
    prompts->queueAnswer(PromptOk);
    QString proposed;
    EXPECT_TRUE(RestoreSingleFile(work, QStringLiteral("webdesign.vwd"), QStringLiteral("Web Publish Design"), option,
                                  [&](const QString& caption, const QString& name) {
                                      proposed = caption + QLatin1Char('|') + name;
                                      return out + QStringLiteral("x/saved.vwd");
                                  }));
    EXPECT_EQ(proposed, QStringLiteral("Web Publish Design|webdesign.vwd"));
    EXPECT_EQ(option, out + QStringLiteral("x/saved.vwd"));
    EXPECT_EQ(readFile(option), QByteArray("design v1"));
}

TEST_F(RestoreFixture, WizardUnpacksShowsComponentsAndCleansUp)
{
    const QString archive = backupThenChange(BackupDatabase | BackupImages | BackupPrintTemplates);
    TFormRestore wizard(dm);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Restore Vorn Property Ruror Data"));
    EXPECT_FALSE(wizard.ButtonNext->isEnabled());
    wizard.cxButtonEditFile->setText(out + QStringLiteral("missing.vbk"));
    EXPECT_FALSE(wizard.ButtonNext->isEnabled());
    wizard.cxButtonEditFile->setText(archive);
    ASSERT_TRUE(wizard.ButtonNext->isEnabled());
    wizard.ButtonNext->click();
    ASSERT_EQ(wizard.Pages->currentIndex(), 1);
    const QString work = wizard.WorkFolder;
    EXPECT_TRUE(work.startsWith(dm.dataLocation() + QStringLiteral("temp_restore")));
    EXPECT_TRUE(QFileInfo(work).isDir());
    QListWidget* list = wizard.cxCheckListBoxRestore;
    const auto enabled = [list](int row) { return bool(list->item(row)->flags() & Qt::ItemIsEnabled); };
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1));
    EXPECT_TRUE(enabled(2));
    EXPECT_FALSE(enabled(3));
    EXPECT_EQ(wizard.checkedContent(), 0);
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(wizard.checkedContent(), BackupDatabase | BackupImages);
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(wizard.checkedContent(), 0);

    // Back deletes the working folder; Next unpacks into a fresh one.
    wizard.ButtonBack->click();
    EXPECT_EQ(wizard.Pages->currentIndex(), 0);
    EXPECT_FALSE(QFileInfo::exists(work));
    wizard.ButtonNext->click();
    ASSERT_EQ(wizard.Pages->currentIndex(), 1);
    list->item(2)->setCheckState(Qt::Checked);
    wizard.ButtonNext->click();
    EXPECT_EQ(prompts->texts().last(), QStringLiteral("Database restore completed successfully."));
    EXPECT_EQ(wizard.result(), int(QDialog::Accepted));
    EXPECT_EQ(readFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm")), QByteArray("brochure v1"));
    EXPECT_TRUE(QDir(dm.dataLocation()).entryList({QStringLiteral("temp_restore*")}, QDir::Dirs).isEmpty());

    // A bad archive stays on page 1 with its message.
    TFormRestore second(dm);
    writeFile(out + QStringLiteral("bad.vbk"), "no archive");
    second.cxButtonEditFile->setText(out + QStringLiteral("bad.vbk"));
    prompts->clear();
    second.ButtonNext->click();
    EXPECT_EQ(second.Pages->currentIndex(), 0);
    EXPECT_EQ(prompts->texts(), QStringList{"File is not a zip file."});
    EXPECT_TRUE(QDir(dm.dataLocation()).entryList({QStringLiteral("temp_restore*")}, QDir::Dirs).isEmpty());
}

// A failure after the database was closed (the check of the restored
// database raising, with the database closed or open) still leaves the
// database open and no exclusive marker behind.
TEST_F(RestoreFixture, ARaisingCheckLeavesTheDatabaseOpenAndUnmarked)
{
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst);
        const QString work = unpack(backupThenChange(BackupDatabase));
        RestoreServices s = services();
        s.checkAndRepair = [closeFirst](TDataMod& d) -> bool {
            if (closeFirst)
                d.CloseDatabase();
            throw VornException(QStringLiteral("check failed"));
        };
        EXPECT_THROW(DoRestore(dm, work, BackupDatabase, s), VornException);
        ASSERT_TRUE(dm.Connected());
        EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
        // Another copy can open the data location again.
        TDataMod other;
        other.DataModuleCreate(loc.path());
        EXPECT_TRUE(other.Connected()) << other.LastConnectError.toStdString();
        QDir(work).removeRecursively();
    }
}

// The other copy of the tests below: opens the data location and saves a
// property when it gets in.
TEST(RestoreOtherCopy, OpensAndSaves)
{
    const QString location = qEnvironmentVariable(OtherCopyLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the other copy that the restore tests start";
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    QString said = QStringLiteral("saved");
    if (!dm.Connected()) {
        said = dm.LastConnectError;
    } else {
        try {
            dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, City) VALUES (:ID, 'Other copy')"),
                       {{QStringLiteral("ID"), qEnvironmentVariableIntValue(OtherCopyID)}});
        } catch (const VornException& e) {
            said = e.message();
        }
    }
    printf("OTHER-COPY: %s\n", said.simplified().toUtf8().constData());
    fflush(stdout);
}

// Another running copy that opens the data location at any moment of a
// restore, from before the first close until the restored database has been
// checked, is refused: nothing it could save is lost with the old data, and
// the check runs alone. Afterwards it gets in again.
TEST_F(RestoreFixture, AnotherCopyIsKeptOutFromTheFirstCloseToTheEndOfTheCheck)
{
    const QString work = unpack(backupThenChange(BackupDatabase | BackupImages | BackupPrintTemplates));
    QStringList seen;
    int id = 900;
    restoreStepHook() = [&](const QString& step) { seen << step + QStringLiteral(": ") + otherCopyOpensAndSaves(loc.path(), ++id); };
    struct Unhook {
        ~Unhook() { restoreStepHook() = nullptr; }
    } unhook;
    RestoreServices s = services();
    s.checkAndRepair = [&](TDataMod& d) {
        seen << QStringLiteral("check: ") + otherCopyOpensAndSaves(loc.path(), ++id);
        return CheckAndRepairDatabase(d, {});
    };
    const QStringList failures = DoRestore(dm, work, BackupDatabase | BackupImages | BackupPrintTemplates, s);
    restoreStepHook() = nullptr;
    EXPECT_TRUE(failures.isEmpty()) << failures.join("|").toStdString();
    ASSERT_GE(seen.size(), 3) << seen.join("|").toStdString();
    EXPECT_TRUE(seen.last().startsWith(QLatin1String("check: ")));
    for (const QString& s : std::as_const(seen))
        EXPECT_TRUE(s.endsWith(QStringLiteral(": ") + RestoreRefusal)) << s.toStdString();
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID > 900")), 0);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Mill Lane"));
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
    EXPECT_EQ(otherCopyOpensAndSaves(loc.path(), 999), QStringLiteral("saved"));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 999")), QStringLiteral("Other copy"));
}

// While another copy is connected the restore cannot have the database to
// itself, and then nothing at all is exchanged.
TEST_F(RestoreFixture, WithoutTheExclusiveOperationNothingIsExchanged)
{
    TDataMod other;
    other.DataModuleCreate(loc.path());
    ASSERT_TRUE(other.Connected());
    const QString work = unpack(backupThenChange(BackupDatabase | BackupImages | BackupPrintTemplates));
    checks = 0;
    EXPECT_THROW(DoRestore(dm, work, BackupDatabase | BackupImages | BackupPrintTemplates, services()), VornException);
    EXPECT_EQ(checks, 0);
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Changed"));
    EXPECT_EQ(readFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm")), QByteArray("brochure v2"));
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/Data/properties.sqlite")).isFile());
    EXPECT_EQ(dm.ConnectedUsersCount(), 2);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
}

// The restoring copy that the test below stops: it ends at once (as when
// killed) when the restore reaches the named step.
TEST(KilledRestore, EndsAtItsStep)
{
    const QString location = qEnvironmentVariable(KilledRestoreLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the copy that RestoreFixture.ARestoreEndedAtAnyStepIsFinishedOrUndoneAtTheNextStart stops";
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
    const QString stop = qEnvironmentVariable(KilledRestoreStep);
    restoreStepHook() = [stop](const QString& step) {
        if (step == stop)
            ::_exit(0);
    };
    try {
        // Unpacked once this copy has joined, as the restore wizard does.
        const QString work = GetUniqueFolderName(dm.dataLocation(), QStringLiteral("temp_restore"));
        UnpackBackup(qEnvironmentVariable(KilledRestoreArchive), work, {});
        DoRestore(dm, work, BackupDatabase | BackupPrintTemplates, {});
    } catch (const VornException& e) {
        printf("KILLED-RESTORE: %s\n", e.message().toUtf8().constData());
    }
    printf("KILLED-RESTORE: the step was never reached\n");
    fflush(stdout);
}

// A restore whose process ends at any of its steps: the next start of a copy
// leaves either all the old data or all the restored data, never a mix, says
// which, and lets the copy in; the current pictures, carried into the
// restored data folder, are never lost.
TEST_F(RestoreFixture, ARestoreEndedAtAnyStepIsFinishedOrUndoneAtTheNextStart)
{
    // Without pictures: the current ones move into the restored data folder.
    const QString archive = backupThenChange(BackupDatabase | BackupPrintTemplates);
    const QString where = QDir::toNativeSeparators(loc.path().chopped(1));
    const QString undone = QStringLiteral("The restore of the data location \"%1\" was interrupted before all the restored data "
                                          "was in place. It has been undone: the data location holds the data it held before "
                                          "the restore.").arg(where);
    const QString completed = QStringLiteral("The restore of the data location \"%1\" was interrupted after all the restored "
                                             "data was in place. It has now been completed: the data location holds the "
                                             "restored data.").arg(where);
    struct Case {
        const char* step;
        bool restored;
        bool said;
    };
    // Moves: data aside, restored data in, two picture folders across,
    // templates aside, restored templates in.
    // Each move is cut short once before it is recorded in the journal, and
    // some once after.
    const Case cases[] = {{"detached", false, false},  {"journal", false, true},    {"move 1", false, true},
                          {"recorded 1", false, true}, {"move 2", false, true},    {"move 3", false, true},
                          {"move 4", false, true},     {"recorded 4", false, true}, {"move 5", false, true},
                          {"move 6", true, true},      {"recorded 6", true, true},  {"exchanged", true, true},
                          {"discarded", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The old data, as it stands before each restore.
        ASSERT_TRUE(dm.Connected());
        dm.ExecSQL(QStringLiteral("UPDATE Properties SET City = 'Changed' WHERE PropertyID = 7"));
        writeFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm"), "brochure v2");
        dm.CloseDatabase();

        const TestChild::Result child = TestChild::run(
            {.test = QStringLiteral("KilledRestore.EndsAtItsStep"),
             .environment = {{KilledRestoreLocation, loc.path()}, {KilledRestoreArchive, archive}, {KilledRestoreStep, QString::fromLatin1(c.step)}},
             .channels = QProcess::ForwardedErrorChannel,
             .timeoutMs = 120000});
        ASSERT_TRUE(child.ended);
        // Ended at its step (an exit with 0) or said why not; a copy that failed on the way proves nothing.
        ASSERT_EQ(child.exitStatus, QProcess::NormalExit) << child.report();
        ASSERT_EQ(child.exitCode, 0) << child.report();
        const QString said = QString::fromUtf8(child.output);
        ASSERT_FALSE(said.contains(QLatin1String("KILLED-RESTORE:"))) << said.toStdString();

        prompts->clear();
        {
            TDataMod start;
            start.DataModuleCreate(loc.path());
            ASSERT_TRUE(start.Connected()) << start.LastConnectError.toStdString();
            EXPECT_EQ(prompts->texts().join(QLatin1Char('|')).toStdString(),
                      (c.said ? (c.restored ? completed : undone) : QString()).toStdString());
            EXPECT_EQ(start.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")),
                      c.restored ? QStringLiteral("Mill Lane") : QStringLiteral("Changed"));
            EXPECT_EQ(readFile(loc.path() + QStringLiteral("Print Templates/Property/Brochure.rtm")),
                      c.restored ? QByteArray("brochure v1") : QByteArray("brochure v2"));
            EXPECT_EQ(readFile(start.PropertyImagesFolder() + QStringLiteral("house.jpg")), QByteArray("house v2"));
            EXPECT_EQ(readFile(start.PropertyImagesFolder() + QStringLiteral("new.jpg")), QByteArray("new"));
            EXPECT_EQ(readFile(start.ContactImagesFolder() + QStringLiteral("ann.png")), QByteArray("ann"));
            // The ended copy's presence and marker hold nobody back.
            EXPECT_EQ(start.ConnectedUsersCount(), 1);
            EXPECT_EQ(start.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
            EXPECT_EQ(start.GetSQLStringValue(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            EXPECT_FALSE(QFileInfo::exists(loc.path() + QStringLiteral("Restore.journal")));
            // Nothing of the restore is left in the location.
            EXPECT_EQ(QDir(loc.path()).entryList({QStringLiteral("temp_*"), QStringLiteral("Restore.*")},
                                                 QDir::AllEntries | QDir::Hidden),
                      QStringList());
        }
        dm.OpenDatabase(loc.path());
    }
}

// The journal of a restore that is still running keeps every other copy out,
// and a journal that cannot be read is never acted on.
TEST_F(RestoreFixture, ARunningOrUnreadableJournalKeepsTheLocationClosed)
{
    QStringList said;
    const QString work = unpack(backupThenChange(BackupDatabase | BackupPrintTemplates));
    restoreStepHook() = [&](const QString& step) {
        if (step == QLatin1String("move 1")) {
            TDataMod other;
            other.DataModuleCreate(loc.path());
            said << (other.Connected() ? QStringLiteral("joined") : other.LastConnectError);
        }
    };
    struct Unhook {
        ~Unhook() { restoreStepHook() = nullptr; }
    } unhook;
    EXPECT_TRUE(DoRestore(dm, work, BackupDatabase | BackupPrintTemplates, services()).isEmpty());
    restoreStepHook() = nullptr;
    EXPECT_EQ(said, QStringList{RestoreRefusal});

    writeFile(loc.path() + QStringLiteral("Restore.journal"), "Vorn restore journal 1\nMove\t../../etc\tData\nEnd\n");
    dm.CloseDatabase();
    prompts->clear();
    dm.OpenDatabase(loc.path());
    EXPECT_FALSE(dm.Connected());
    EXPECT_TRUE(dm.LastConnectError.contains(QStringLiteral("cannot be read"))) << dm.LastConnectError.toStdString();
    EXPECT_TRUE(QFileInfo(loc.path() + QStringLiteral("Data/properties.sqlite")).isFile());
    QFile::remove(loc.path() + QStringLiteral("Restore.journal"));
    dm.OpenDatabase(loc.path());
    EXPECT_TRUE(dm.Connected());
}

// Folders that ended restores left go at the next start (and the next
// restore): working folders for good, previous data to the trash. Nothing of
// another naming is touched, and nothing while a restore's journal is there.
TEST_F(RestoreFixture, LeftoversOfEndedRestoresGoAtTheNextStart)
{
    const QStringList work = {"temp_restore", "temp_restore3"};
    const QStringList previous = {"temp_Data", "temp_Data2", "temp_Print Templates", "temp_Print Templates12"};
    const QStringList others = {"temp_Datafile", "temp_restore_notes", "my temp_Data", "temp_data", "Temp_restore", "temp_Data2b"};
    const auto makeAll = [&] {
        for (const QString& name : work + previous + others)
            writeFile(loc.path() + name + QStringLiteral("/inside.txt"), name.toUtf8());
    };
    const auto present = [&](const QStringList& names) {
        QStringList found;
        for (const QString& name : names)
            if (QFileInfo::exists(loc.path() + name))
                found << name;
        return found;
    };
    makeAll();
    dm.CloseDatabase();
    {
        // A journal another copy holds: the location stays closed and untouched.
        FileLock held;
        ASSERT_EQ(held.tryLock(loc.path() + QStringLiteral("Restore.journal")), FileLock::Result::Held);
        ASSERT_TRUE(held.write("Vorn restore journal 1\nMove\tData\ttemp_Data\nEnd\n"));
        dm.OpenDatabase(loc.path());
        EXPECT_FALSE(dm.Connected());
        EXPECT_EQ(dm.LastConnectError, RestoreRefusal);
        EXPECT_EQ(present(work + previous), work + previous);
        held.release(true);
    }
    dm.OpenDatabase(loc.path());
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(present(work + previous), QStringList());
    EXPECT_EQ(present(others), others);
    EXPECT_EQ(readFile(trash() + QStringLiteral("temp_Data2/inside.txt")), QByteArray("temp_Data2"));
    EXPECT_FALSE(QFileInfo::exists(trash() + QStringLiteral("temp_restore3")));
    // The restore wizard clears them too before it unpacks.
    makeAll();
    TFormRestore wizard(dm);
    wizard.cxButtonEditFile->setText(backupThenChange(BackupPrintTemplates));
    wizard.ButtonNext->click();
    ASSERT_EQ(wizard.Pages->currentIndex(), 1);
    EXPECT_EQ(present(previous), QStringList());
    EXPECT_EQ(present(work), QStringList{"temp_restore"});   // the wizard's own, fresh
    EXPECT_EQ(readFile(wizard.WorkFolder + QStringLiteral("/Print Templates/Property/Brochure.rtm")), QByteArray("brochure v1"));
    EXPECT_EQ(present(others), others);
}

// An entry that unpacks to more than its declared size (a picture that
// declares 1,000 bytes and inflates to 8 MB) is stopped there: the archive is
// refused with a message that says so, nothing of it stays, and the data
// location is untouched.
TEST_F(RestoreFixture, AnEntryLargerThanItDeclaresIsStoppedAndTheArchiveRefused)
{
    backupThenChange(BackupAll);
    for (const char* method : {"ZIP_DEFLATED", "ZIP_STORED"}) {
        SCOPED_TRACE(method);
        const QString archive = out + QStringLiteral("liar.vbk");
        QFile::remove(archive);
        ASSERT_EQ(PythonZip(archive, {QStringLiteral("z.writestr('Print Templates/a.rtm', b'A' * 100)"),
                                      QStringLiteral("z.writestr('Data/Property Images/big.jpg', b'\\0' * (8 * 1024 * 1024), "
                                                     "compress_type=zipfile.%1)").arg(QLatin1String(method))}),
                  QString());
        // Both headers of the picture say 1,000 bytes; its data and checksum stay those of 8 MB.
        QByteArray bytes = readFile(archive);
        const QByteArray name("Data/Property Images/big.jpg");
        int patched = 0;
        for (qsizetype at = bytes.indexOf("PK"); at >= 0; at = bytes.indexOf("PK", at + 2)) {
            const bool local = bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4) && bytes.mid(at + 30, name.size()) == name;
            const bool central = bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4) && bytes.mid(at + 46, name.size()) == name;
            if (!local && !central)
                continue;
            const qsizetype size = at + (local ? 22 : 24);
            bytes[size] = char(0xE8);   // 1000, little-endian
            bytes[size + 1] = char(0x03);
            bytes[size + 2] = 0;
            bytes[size + 3] = 0;
            ++patched;
        }
        ASSERT_EQ(patched, 2);
        writeFile(archive, bytes);
        const QString work = dm.dataLocation() + QStringLiteral("temp_restore");
        try {
            UnpackBackup(archive, work, {});
            ADD_FAILURE() << "the archive was unpacked";
        } catch (const VornException& e) {
            if (QLatin1String(method) == QLatin1String("ZIP_DEFLATED")) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("unpacks to more than its declared size of 1000 bytes")))
                    << e.message().toStdString();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(work));
        EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 7")), QStringLiteral("Changed"));
        EXPECT_EQ(readFile(dm.PropertyImagesFolder() + QStringLiteral("new.jpg")), QByteArray("new"));
        EXPECT_FALSE(QFileInfo::exists(dm.PropertyImagesFolder() + QStringLiteral("big.jpg")));
    }
    // Archives whose entries tell the truth still unpack, whichever way they were stored.
    const QString archive = out + QStringLiteral("honest.vbk");
    ASSERT_EQ(PythonZip(archive, {QStringLiteral("z.writestr('Print Templates/a.rtm', b'A' * 5000, compress_type=zipfile.ZIP_STORED)"),
                                  QStringLiteral("z.writestr('Print Templates/b.rtm', b'B' * 5000, compress_type=zipfile.ZIP_DEFLATED)")}),
              QString());
    const QString work = unpack(archive);
    EXPECT_EQ(readFile(work + QStringLiteral("/Print Templates/a.rtm")), QByteArray(5000, 'A'));
    EXPECT_EQ(readFile(work + QStringLiteral("/Print Templates/b.rtm")), QByteArray(5000, 'B'));
    QDir(work).removeRecursively();
}
