/*
 * Runs the check and repair code against real SQLite files and looks at what it leaves behind:
 * rows, indexes, picture files, trash, progress texts and prompts. The fixture opens a data module
 * on a test data folder and puts recorders in place of the repair hooks, so those steps only leave
 * their names, while table checks, last keys, selections and the picture sweep do real work.
 * Damage is done through a separate SQLite handle or by writing into the file, and the outcome is
 * read through a new connection or the module. Prompt answers have to be queued before the command
 * that asks for them is called.
 */
#include "DBCheckAndRepair.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "FrmDebugQueries.h"
#include "MaintenanceCommands.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Trash/files is where the freedesktop layout keeps the trashed files themselves. The closing
// slash lets callers append a bare file name.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/");
}

// Leaves a one-byte file at path, truncating one that is already there. The ASSERT returns from
// this helper only: if the open fails the test is marked as failed, but the caller goes on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Raw engine access for damaging a file the way a crash or a bad disk would.
void rawExec(const QString& file, const char* sql)
{
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &h), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
    // The text is copied, and the message and the handle are released, before the result is
    // asserted: a failing ASSERT_EQ returns at once and would leave the file open. err stays null
    // when the statements succeed.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(h);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The index on SelectionID is redefined over PropertyID behind the engine's
// back: its entries no longer match the rows until it is rebuilt.
void damageSelectionsIndex(const QString& file)
{
    // Only the definition text in sqlite_master changes; the index b-tree keeps its old entries. A
    // row with SelectionID 1 and PropertyID 999 is still filed under 1, while the new definition
    // expects 999. A connection opened afterwards reads the new text and so sees the mismatch.
    rawExec(file, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = "
                  "'CREATE INDEX PropertySelections_SelectionID ON PropertySelections (PropertyID)' "
                  "WHERE name = 'PropertySelections_SelectionID'; PRAGMA writable_schema=OFF;");
}

// Overwrites the first page of a table's b-tree with rubbish.
void damageTablePage(const QString& file, const QString& table)
{
    qint64 root = 0, pageSize = 0;
    {
        // The connection lives in this inner block so that it is gone before the file is
        // overwritten below.
        DbConnection db(file);
        root = db.intValue(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = :N"),
                           {{QStringLiteral("N"), table}});
        pageSize = db.intValue(QStringLiteral("PRAGMA page_size"));
    }
    // Page 1 holds the file header and the schema table, so a table's own root page is above 1.
    // Writing at page 1 would wreck the whole database instead of one table.
    ASSERT_GT(root, 1);
    QFile f(file);
    // ReadWrite keeps the existing content; WriteOnly alone would truncate the database to
    // nothing.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // SQLite counts pages from 1, hence the subtraction: root page 5 with 4096-byte pages starts
    // at byte 16384.
    ASSERT_TRUE(f.seek((root - 1) * pageSize));
    f.write(QByteArray(int(pageSize), '\xAB'));
}

// Collects progress texts and can cancel from inside a callback. The callbacks capture this, so
// the recorder must outlive the run and must not be moved or copied while they are in use. Nothing
// is cleared between runs: a reused recorder keeps adding to its lists, and once cancelled it
// stays cancelled.
struct RecordingProgress {
    QStringList totals, subs;
    QString cancelAt;   // cancels once a text starting with this was shown
    bool cancelled = false;
    CheckAndRepairProgress progress()
    {
        CheckAndRepairProgress p;
        p.beginTotalStep = [this](const QString& text, int position) {
            // Text and position are kept as one string, such as "Saving changes...@5", so a single
            // list comparison covers wording, order and percentage.
            totals << text + QLatin1Char('@') + QString::number(position);
            if (!cancelAt.isEmpty() && text.startsWith(cancelAt))
                cancelled = true;
        };
        p.setSubProgress = [this](const QString& text, int) {
            subs << text;
            if (!cancelAt.isEmpty() && text.startsWith(cancelAt))
                cancelled = true;
        };
        // Cancelling only sets a flag. The run learns of it when it next calls this function,
        // after the text that triggered it has been recorded.
        p.cancelled = [this] { return cancelled; };
        return p;
    }
};

// The order of the members matters: prompts is built first, so it is in place when the module
// opens, and dm is destroyed before the data location it works in.
struct CheckAndRepairFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    QStringList hookCalls;
    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        auto& h = checkAndRepairHooks();
        // Builds a hook that appends its name to hookCalls. The name is kept as a pointer, which
        // is fine for the string literals passed here but would dangle for a temporary string.
        const auto rec = [this](const char* name) { return [this, name] { hookCalls << QString::fromLatin1(name); }; };
        h.savePropertyChanges = rec("save");
        h.deletePropertiesWithoutID = rec("deleteNoID");
        h.repairContactsTable = rec("contacts");
        h.cleanEnquiryProperties = rec("cleanEnquiries");
        h.repairEnquiryDeletionDates = rec("deletionDates");
        h.removeOrphanedImageRows = rec("imageRows");
        h.deleteUnusedContactPhotos = rec("contactPhotos");
    }
    // The hooks capture this fixture, so they must be emptied before it is destroyed; otherwise a
    // later run could call into a dead object.
    void TearDown() override { checkAndRepairHooks() = {}; }
    QString images() const { return dm.PropertyImagesFolder(); }
};

} // namespace

// The counter ends as the larger of its old value and the largest ID: IDs 3, 9, 4 with counter 5
// give 9, while IDs 3, 4 with counter 20 leave 20. The largest ID is put in the middle of the
// first case, so taking the last row would fail.
TEST_F(CheckAndRepairFixture, LastKeysAreRaisedToTheLargestIdAndNeverLowered)
{
    DbConnection& db = dm.DatabaseProperties();
    struct Case {
        const char* name;
        QList<int> ids;          // rows of Properties
        QVariant lastKey;        // null: no counter row
        qint64 expected;
    };
    const Case cases[] = {
        {"below the largest ID", {3, 9, 4}, 5, 9},
        {"above the largest ID stays", {3, 4}, 20, 20},
        {"equal", {7}, 7, 7},
        {"empty table keeps the counter", {}, 12, 12},
        {"missing counter row is made", {2, 6}, QVariant(), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied for each case, so neither the rows nor the counter of the case
        // before can affect the result.
        db.exec(QStringLiteral("DELETE FROM Properties"));
        db.exec(QStringLiteral("DELETE FROM PropertyKey"));
        for (int id : c.ids)
            db.exec(QStringLiteral("INSERT INTO Properties (PropertyID) VALUES (:ID)"), {{QStringLiteral("ID"), id}});
        // A null lastKey leaves PropertyKey empty, so the row count of 1 below shows that the call
        // inserted the row itself.
        if (!c.lastKey.isNull())
            db.exec(QStringLiteral("INSERT INTO PropertyKey (LastKey) VALUES (:K)"), {{QStringLiteral("K"), c.lastKey}});
        RaiseLastKeyToMax(db, QStringLiteral("PropertyKey"), QStringLiteral("Properties"), QStringLiteral("PropertyID"));
        // The count is checked as well as the value, because a second counter row beside the right
        // one could go unnoticed by the LastKey query.
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM PropertyKey")), 1);
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT LastKey FROM PropertyKey")), c.expected);
    }
}

// The stages share one database file and build on each other: healthy, index damaged and rebuilt,
// table page broken, then cancelled. The index has to be mended in the second stage for the third
// to report Rooms alone.
TEST_F(CheckAndRepairFixture, TablesAreCheckedReindexedAndLastingDamageIsReported)
{
    DbConnection& db = dm.DatabaseProperties();
    // PropertyID runs from 999 down to 950 while SelectionID runs from 1 to 50, so the two differ
    // in each row. With equal values the redefined index would still match and the damage would
    // not show.
    for (int i = 1; i <= 50; ++i)
        db.exec(QStringLiteral("INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (:S, :P)"),
                {{QStringLiteral("S"), i}, {QStringLiteral("P"), 1000 - i}});
    RecordingProgress rec;
    EXPECT_TRUE(RepairAllTables(dm.DatabaseFileName(), rec.progress()).isEmpty());
    const QStringList tables = db.tables();
    // A healthy run gives one sub text per table and nothing else, beginning with the first table
    // that tables() returns.
    ASSERT_EQ(rec.subs.size(), tables.size());
    EXPECT_EQ(rec.subs.first(), QStringLiteral("Checking table \"") + tables.first() + QLatin1Char('"'));

    // An index out of step with its rows is rebuilt.
    dm.CloseDatabase();
    damageSelectionsIndex(loc.databaseFile());
    {
        DbConnection check(loc.databaseFile());
        // Proves that the damage took hold. Without this, the "ok" after the repair could come
        // from an index that was never out of step.
        EXPECT_NE(check.stringValue(QStringLiteral("PRAGMA integrity_check(PropertySelections)")), QStringLiteral("ok"));
    }
    EXPECT_TRUE(RepairAllTables(loc.databaseFile(), rec.progress()).isEmpty());
    {
        DbConnection check(loc.databaseFile());
        EXPECT_EQ(check.stringValue(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    // A broken table page stays broken: it is named, the others pass.
    damageTablePage(loc.databaseFile(), QStringLiteral("Rooms"));
    // Lasting damage comes back as a list of table names, with no exception and no prompt; telling
    // the user is left to the caller.
    EXPECT_EQ(RepairAllTables(loc.databaseFile(), rec.progress()), QStringList{QStringLiteral("Rooms")});
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();

    // Cancel during the checks ends the run with the cancel message.
    rec.cancelAt = QStringLiteral("Checking table");
    try {
        // Cancelling is reported by an exception, so it cannot be mistaken for the empty list that
        // means all tables passed. FAIL is reached only if the call returns normally.
        RepairAllTables(loc.databaseFile(), rec.progress());
        FAIL() << "not cancelled";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Database check and repair cancelled by user."));
    }
}

TEST_F(CheckAndRepairFixture, OrphanedPicturesGoToTheTrashNamedOnesStay)
{
    DbConnection& db = dm.DatabaseProperties();
    // Names are gathered from both Images and Rooms, and only the part after the last slash or
    // backslash counts: 'sub/kitchen.jpg' keeps kitchen.jpg in the top folder. The NULL name must
    // be passed over without ending the run.
    db.exec(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName) VALUES (1, 1, 'C:\\Photos\\House.JPG')"));
    db.exec(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName) VALUES (2, 1, NULL)"));
    db.exec(QStringLiteral("INSERT INTO Rooms (RoomID, PropertyID, ImageFileName) VALUES (1, 1, 'sub/kitchen.jpg')"));
    // "*.jpg" is a real file name here. If it were taken as a pattern when moved, house.jpg and
    // kitchen.jpg would go with it. ".hidden.png" shows that the scan includes hidden files.
    for (const char* name : {"house.jpg", "kitchen.jpg", "orphan.jpg", "*.jpg", ".hidden.png"})
        touch(images() + QString::fromLatin1(name));
    QDir().mkpath(images() + QStringLiteral("folder"));

    RecordingProgress rec;
    EXPECT_TRUE(RemoveOrphanedPropertyImages(dm, rec.progress()));
    // Case-insensitive match and "\" paths keep the named files.
    EXPECT_TRUE(QFileInfo::exists(images() + QStringLiteral("house.jpg")));
    EXPECT_TRUE(QFileInfo::exists(images() + QStringLiteral("kitchen.jpg")));
    EXPECT_TRUE(QFileInfo::exists(images() + QStringLiteral("folder")));
    // Each orphan is looked for in both places, since a plain delete would also make it vanish
    // from the pictures folder.
    for (const char* name : {"orphan.jpg", "*.jpg", ".hidden.png"}) {
        EXPECT_FALSE(QFileInfo::exists(images() + QString::fromLatin1(name))) << name;
        EXPECT_TRUE(QFileInfo::exists(trashFolder() + QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(rec.subs.mid(0, 3), (QStringList{"Building property images list...", "Building rooms images list...",
                                              "Finding image files..."}));
    // The expected text has two spaces after "Checking", unlike the table check text, which has
    // one.
    EXPECT_TRUE(rec.subs.contains(QStringLiteral("Checking  \"house.jpg\"")));
    EXPECT_TRUE(prompts->texts().isEmpty());

    // Nothing orphaned: nothing moved, no message.
    const int trashed = int(QDir(trashFolder()).entryList(QDir::Files | QDir::Hidden).size());
    // The count is compared with the one taken just before, not with a fixed number, as the trash
    // may hold files from elsewhere. QDir::Hidden is needed for ".hidden.png" to be counted.
    EXPECT_TRUE(RemoveOrphanedPropertyImages(dm, rec.progress()));
    EXPECT_EQ(QDir(trashFolder()).entryList(QDir::Files | QDir::Hidden).size(), trashed);
}

// What the folder scan counts as a picture file, and how names match: every
// entry but folders, names compared without regard to case (accented letters
// too), whatever the stored name's form.
TEST_F(CheckAndRepairFixture, OrphanScanListsEveryFileButFoldersAndMatchesNamesInAnyCase)
{
    DbConnection& db = dm.DatabaseProperties();
    struct Stored {
        int id;
        QVariant name;
    };
    // The doubled backslashes are C++ escapes; the stored value is \server\share\Attic.jpg, which
    // keeps attic.JPG. The number 12345 is compared as text and keeps the file called "12345".
    const Stored stored[] = {
        {1, QStringLiteral("Café.JPG")},         // stored in other cases, accent included
        {2, QStringLiteral("\\server\\share\\Attic.jpg")},
        {3, QStringLiteral("..")},                // no file name: keeps nothing
        {4, QStringLiteral("")},
        {5, 12345},                                // a number where a name belongs
        {6, QStringLiteral("exact.jpg")},
    };
    for (const Stored& s : stored)
        db.exec(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName) VALUES (:I, 1, :N)"),
                {{QStringLiteral("I"), s.id}, {QStringLiteral("N"), s.name}});
    struct File {
        const char* name;
        bool kept;
    };
    // Whole names are compared: the stored "exact.jpg" does not protect "Exact.jpg.bak", nor does
    // the stored ".." protect "..jpg".
    const File files[] = {
        {"CAFÉ.jpg", true}, {"attic.JPG", true}, {"12345", true}, {"exact.jpg", true},
        {"cafe.jpg", false},   // without the accent it is another name
        {"Exact.jpg.bak", false}, {"..jpg", false},
    };
    // These names hold an accented letter in UTF-8, so fromLatin1 would turn it into two
    // characters and create a different file.
    for (const File& f : files)
        touch(images() + QString::fromUtf8(f.name));
    // Links: to a folder it is a folder and stays; to a file it is an entry like a file.
    const QString elsewhere = loc.path() + QStringLiteral("elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, images() + QStringLiteral("linked folder")));
    // No row names link.jpg, so it is an orphan although the file it points to is kept.
    ASSERT_TRUE(QFile::link(images() + QStringLiteral("exact.jpg"), images() + QStringLiteral("link.jpg")));

    RecordingProgress rec;
    EXPECT_TRUE(RemoveOrphanedPropertyImages(dm, rec.progress()));
    for (const File& f : files)
        EXPECT_EQ(QFileInfo::exists(images() + QString::fromUtf8(f.name)), f.kept) << f.name;
    EXPECT_TRUE(QFileInfo(images() + QStringLiteral("linked folder")).isSymLink());
    EXPECT_TRUE(QDir(elsewhere).exists());
    // isSymLink looks at the link itself, whereas exists() would follow it and answer for the
    // target. Here and in the trash the question is where the link went; that exact.jpg stayed is
    // checked in the loop above.
    EXPECT_FALSE(QFileInfo(images() + QStringLiteral("link.jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo(trashFolder() + QStringLiteral("link.jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + QStringLiteral("cafe.jpg")));
    // Shown in name order, each file once at most.
    QStringList shown;
    // as_const keeps the range loop from detaching the shared list. The filter drops the
    // "Building" and "Finding" texts, which are not in name order.
    for (const QString& text : std::as_const(rec.subs))
        if (text.startsWith(QStringLiteral("Checking  \"")))
            shown << text;
    // QString compares by character code, so capitals come before small letters: "Exact.jpg.bak"
    // sorts ahead of "attic.JPG".
    EXPECT_TRUE(std::is_sorted(shown.cbegin(), shown.cend())) << shown.join("|").toStdString();
    // "linked folder" would sort after "link.jpg", because '.' comes before 'e'. With link.jpg
    // last, the linked folder was not shown as a file.
    EXPECT_EQ(shown.last(), QStringLiteral("Checking  \"link.jpg\""));
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
}

// Only the index that is gone is made again; the others are left as they are.
TEST_F(CheckAndRepairFixture, AMissingIndexIsMadeAgainBesideTheTablesOtherIndexes)
{
    // Queries through dm at each call, so the same lambda serves before the close and after the
    // reopen.
    const auto indexSql = [&](const char* name) {
        return dm.GetSQLStringValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = :N"),
                                    {{QStringLiteral("N"), QString::fromLatin1(name)}});
    };
    const QString kept = indexSql("Properties_VendorID");
    ASSERT_FALSE(kept.isEmpty());
    const int before = int(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'")));
    // The module lets go of the file before another handle changes its schema, and opens it again
    // below to read the result.
    dm.CloseDatabase();
    rawExec(loc.databaseFile(), "DROP INDEX Agents_ContactID;");
    RecordingProgress rec;
    EXPECT_TRUE(RepairAllTables(loc.databaseFile(), rec.progress()).isEmpty());
    dm.OpenDatabase(loc.path());
    ASSERT_TRUE(dm.Connected());
    EXPECT_EQ(indexSql("Agents_ContactID"), QStringLiteral("CREATE INDEX Agents_ContactID ON Agents (ContactID)"));
    EXPECT_EQ(indexSql("Properties_VendorID"), kept);
    // An equal total means that the dropped index came back and that no extra one was made under
    // another name.
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'")), before);
}

// The rows are chosen so that each real step leaves a trace: property 40 with counter 3 forces a
// raise to 40, contact 77 with counter 100 must leave 100, and selection (1, 41) names a property
// that does not exist, so only (1, 40) remains.
TEST_F(CheckAndRepairFixture, TheSequenceRunsEveryStepInOrder)
{
    DbConnection& db = dm.DatabaseProperties();
    db.exec(QStringLiteral("INSERT INTO Properties (PropertyID) VALUES (40)"));
    db.exec(QStringLiteral("UPDATE PropertyKey SET LastKey = 3"));
    db.exec(QStringLiteral("INSERT INTO Contacts (ContactID) VALUES (77)"));
    db.exec(QStringLiteral("DELETE FROM ContactKey"));
    db.exec(QStringLiteral("INSERT INTO ContactKey (LastKey) VALUES (100)"));
    db.exec(QStringLiteral("INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (1, 40), (1, 41)"));
    touch(images() + QStringLiteral("orphan.jpg"));
    // CheckAndRepairDatabase is called directly here, so the test takes the exclusive lock itself
    // and has to give it back at the end.
    ASSERT_TRUE(dm.BeginExclusiveOperation(QStringLiteral("Check and Repair")));

    RecordingProgress rec;
    EXPECT_TRUE(CheckAndRepairDatabase(dm, rec.progress()));
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
    // Texts are compared letter for letter. Positions never fall but may repeat: closing the
    // database and the structural check both stand at 10.
    EXPECT_EQ(rec.totals,
              (QStringList{"Saving changes...@5", "Closing database...@10", "Check database structural integrity...@10",
                           "Opening database...@15", "Check property last key...@20", "Check property event last key@25",
                           "Remove properties with no ID...@30", "Remove orphaned selections...@35",
                           "Check contacts database...@40", "Clean equiries table...@50",
                           "Repair invalid deletion dates@55", "Remove orphaned records from images table...@56",
                           "Remove orphaned property images...@60", "Remove orphaned contact images...@65"}));
    // Saving is the one hook that runs before the database is closed; the other six follow after
    // it has been opened again.
    EXPECT_EQ(hookCalls, (QStringList{"save", "deleteNoID", "contacts", "cleanEnquiries", "deletionDates", "imageRows",
                                      "contactPhotos"}));
    // db was obtained before the run closed and reopened the database, so the module has to keep
    // the same DbConnection object across that.
    EXPECT_EQ(db.intValue(QStringLiteral("SELECT LastKey FROM PropertyKey")), 40);
    EXPECT_EQ(db.intValue(QStringLiteral("SELECT LastKey FROM ContactKey")), 100);   // never lowered
    EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM PropertySelections")), 1);
    EXPECT_FALSE(QFileInfo::exists(images() + QStringLiteral("orphan.jpg")));
    // The queries are closed; this copy stays registered and alone.
    EXPECT_FALSE(dm.QueryAgency->isOpen());
    // The one row is the lock taken above: the run neither drops it nor adds a second.
    EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 1);
    dm.EndExclusiveOperation();
    // The run leaves the queries closed, so it takes this call to open them for normal work.
    dm.ReopenDatabase();
    EXPECT_TRUE(dm.QueryAgency->isOpen());
    EXPECT_EQ(dm.ConnectedUsersCount(), 1);
}

// A failed run returns false and shows its reason in a prompt; no exception reaches the caller.
TEST_F(CheckAndRepairFixture, CancelAndLastingDamageEndWithoutSuccess)
{
    {
        SCOPED_TRACE("cancel");
        RecordingProgress rec;
        rec.cancelAt = QStringLiteral("Checking table");
        EXPECT_FALSE(CheckAndRepairDatabase(dm, rec.progress()));
        EXPECT_EQ(prompts->texts(), QStringList{"Unable to complete checking and repairing database.\n"
                                                "Exception: Database check and repair cancelled by user."});
        // Saving comes before the table checks, so it is the only hook to have run when the cancel
        // takes effect.
        EXPECT_EQ(hookCalls, QStringList{"save"});
    }
    // Prompts and hook calls belong to the fixture and would carry over into the second part.
    prompts->clear();
    hookCalls.clear();
    dm.ReopenDatabase();
    {
        SCOPED_TRACE("damaged pictures table");
        // A full run would move this file to the trash, so finding it afterwards shows that the
        // run stopped before the picture step.
        touch(images() + QStringLiteral("orphan.jpg"));
        damageTablePage(loc.databaseFile(), QStringLiteral("Images"));
        RecordingProgress rec;
        EXPECT_FALSE(CheckAndRepairDatabase(dm, rec.progress()));
        // Files are never deleted on the word of a damaged table.
        EXPECT_TRUE(QFileInfo::exists(images() + QStringLiteral("orphan.jpg")));
        ASSERT_FALSE(prompts->texts().isEmpty());
        EXPECT_EQ(prompts->texts().last(), QStringLiteral("Unable to complete checking and repairing database.\n"
                                                          "EDatabaseError: The following tables are still damaged after "
                                                          "the check and repair: Images.\nPlease restore the database "
                                                          "from a backup."));
        EXPECT_FALSE(prompts->texts().join("|").contains(QStringLiteral("completed")));
    }
}

TEST_F(CheckAndRepairFixture, TheCommandKeepsOtherCopiesOutAndReopens)
{
    {
        SCOPED_TRACE("another copy connected");
        // The second module lives only in this block, so it is gone before the next part needs to
        // be the sole copy.
        TDataMod other;
        other.DataModuleCreate(loc.path());
        ASSERT_TRUE(other.Connected());
        // Answers the question whether to show the connected users. With No the command ends
        // there: no hook runs and the queries stay open.
        prompts->queueAnswer(PromptNo);
        CheckAndRepairCommand(dm);
        EXPECT_EQ(prompts->texts(), QStringList{"Cannot check and repair database. There are other users connected to the "
                                                "database. Show connected users?"});
        EXPECT_TRUE(hookCalls.isEmpty());
        EXPECT_TRUE(dm.QueryAgency->isOpen());
    }
    prompts->clear();
    {
        SCOPED_TRACE("cancelled at the warning");
        prompts->queueAnswer(PromptCancel);
        CheckAndRepairCommand(dm);
        EXPECT_EQ(prompts->texts().size(), 1);
        EXPECT_TRUE(hookCalls.isEmpty());
        EXPECT_TRUE(dm.QueryAgency->isOpen());
        // Backing out at the warning must leave no lock row, or other copies would stay shut out.
        EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
    }
    prompts->clear();
    {
        SCOPED_TRACE("runs");
        prompts->queueAnswer(PromptOk);
        CheckAndRepairCommand(dm);
        EXPECT_EQ(prompts->texts().last(), QStringLiteral("Database check and repair completed."));
        // Seven is the number of hooks set in SetUp, so the whole sequence ran.
        EXPECT_EQ(hookCalls.size(), 7);
        ASSERT_TRUE(dm.Connected());
        EXPECT_TRUE(dm.QueryAgency->isOpen());
        EXPECT_EQ(dm.ConnectedUsersCount(), 1);
        EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
        // Another copy may join again.
        TDataMod other;
        other.DataModuleCreate(loc.path());
        EXPECT_TRUE(other.Connected());
    }
}

// The form is compared with the static list it shows, so the test does not depend on how many
// datasets the module opens.
TEST_F(CheckAndRepairFixture, DebugQueriesListsTheOpenDatasets)
{
    const QStringList lines = TFormDebugQueries::OpenDatasetLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("QueryAgency, Live, Browse"))) << lines.join("|").toStdString();
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("QuerySelectProperties")));   // not open
    ShowDebugQueries();
    ASSERT_NE(FormDebugQueries, nullptr);
    EXPECT_EQ(FormDebugQueries->windowTitle(), QStringLiteral("Debug Queries"));
    EXPECT_EQ(FormDebugQueries->LabelActiveDatasets->text(), QStringLiteral("Active datasets: %1").arg(lines.size()));
    EXPECT_EQ(FormDebugQueries->Memo->toPlainText(), lines.join(QLatin1Char('\n')));
    dm.CloseDatabase();
    // The list is a snapshot, so it has to be refreshed after the close before it can show 0.
    FormDebugQueries->RefreshList();
    EXPECT_EQ(FormDebugQueries->LabelActiveDatasets->text(), QStringLiteral("Active datasets: 0"));
    FormDebugQueries->close();
    // The form is deleted through a posted event, and no event loop runs here to deliver it.
    // Sending it by hand destroys the form, after which the global pointer must be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormDebugQueries, nullptr);
}

// Damage the run mends ends in success, saying what it removed; damage it
// cannot mend ends with the failure message and names the table.
TEST_F(CheckAndRepairFixture, DamageIsMendedOrNamedNeverPassedOverAsSuccess)
{
    struct Case {
        const char* name;
        std::function<void(const QString& file)> damage;   // with the database closed
        bool mended;
        QString message;                       // the one message before the last, or the failure text
        std::function<void(DbConnection&)> check;
    };
    // Four kinds of damage: two that the run can mend and two that it can only name. The %1 in the
    // first message stands for the row number, which is known only once the damage is done.
    const Case cases[] = {
        {"duplicate primary key", [](const QString& file) { DuplicateTableVersionsKey(file); }, true,
         QStringLiteral("Database table TableVersions held several rows with the same key. The first row of each key "
                        "was kept and these rows were removed:\nTableName \"Agents\" (row %1)"),
         [](DbConnection& db) {
             EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM TableVersions WHERE TableName = 'Agents'")), 1);
             EXPECT_NE(db.intValue(QStringLiteral("SELECT UserMajorVersion FROM TableVersions WHERE TableName = 'Agents'")),
                       777)
                 << "the first row stays";
             EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM TableVersions WHERE TableName = 'Qgents'")), 0);
         }},
        {"missing index",
         [](const QString& file) { rawExec(file, "DROP INDEX Agents_ContactID; DROP INDEX Properties_VendorID;"); }, true, QString(),
         [](DbConnection& db) {
             EXPECT_EQ(db.stringValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Agents_ContactID'")),
                       QStringLiteral("CREATE INDEX Agents_ContactID ON Agents (ContactID)"));
             EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Properties_VendorID'")), 1);
         }},
        {"broken table page", [](const QString& file) { damageTablePage(file, QStringLiteral("Rooms")); }, false,
         QStringLiteral("Unable to complete checking and repairing database.\nEDatabaseError: The following tables are "
                        "still damaged after the check and repair: Rooms.\nPlease restore the database from a backup."),
         {}},
        {"missing table", [](const QString& file) { rawExec(file, "DROP TABLE PropertyInclusions;"); }, false,
         QStringLiteral("Unable to complete checking and repairing database.\nEDatabaseError: The following tables are "
                        "still damaged after the check and repair: PropertyInclusions.\nPlease restore the database from a backup."),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataLocation fresh;
        // Each case starts from its own data location, so damage does not add up. The order
        // counts: dm closes before loc is replaced, and opens only after the file is damaged, so
        // it reads the damaged schema.
        dm.CloseDatabase();
        loc = fresh;
        c.damage(loc.databaseFile());
        dm.OpenDatabase(loc.path());
        ASSERT_TRUE(dm.Connected());
        // The later of the two rows is the one to be removed, and its number must be read before
        // the repair deletes it. NOT INDEXED makes SQLite scan the table itself, because an index
        // out of step with the rows could hide the duplicate.
        qint64 duplicateRow = 0;
        if (QString::fromLatin1(c.name) == QLatin1String("duplicate primary key"))
            duplicateRow = dm.GetSQLIntegerValue(QStringLiteral("SELECT MAX(rowid) FROM TableVersions NOT INDEXED "
                                                                "WHERE TableName = 'Agents'"));
        prompts->clear();
        prompts->queueAnswer(PromptOk);
        CheckAndRepairCommand(dm);
        const QStringList texts = prompts->texts();
        // At least the opening warning and the closing message are shown; the checks below count
        // back from the end.
        ASSERT_GE(texts.size(), 2);
        if (c.mended) {
            EXPECT_EQ(texts.last(), QStringLiteral("Database check and repair completed."));
            // An empty message means that nothing may be reported between the two: rebuilding an
            // index loses no data. Otherwise the report stands just before the closing message.
            if (c.message.isEmpty())
                EXPECT_EQ(texts.size(), 2) << texts.join("|").toStdString();
            else
                EXPECT_EQ(texts.at(texts.size() - 2), c.message.arg(duplicateRow));
            // The mended file is judged through a connection of its own, not by the module that
            // ran the repair.
            DbConnection check(loc.databaseFile());
            EXPECT_EQ(check.stringValue(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            c.check(check);
        } else {
            EXPECT_EQ(texts.last(), c.message);
            EXPECT_FALSE(texts.join("|").contains(QStringLiteral("completed"))) << texts.join("|").toStdString();
        }
        // Mended or not, the command must leave the module connected.
        ASSERT_TRUE(dm.Connected());
    }
}
