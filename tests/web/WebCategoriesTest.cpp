/*
 * Checks the web categories code end to end: opening, upgrading and saving categories files,
 * building the category tree, naming pages, and running category queries on a property database.
 * Tests start from CategoriesFixture, which supplies a temporary folder, a read-only property
 * database, a design and a data module. A test writes a categories file with vca, has the module
 * open it, then builds a TWebCategories, which reads the rows of the open module although the
 * module is never passed to it. So the module must be open before LoadFromDatabase, while
 * LoadFromDatabaseKeeping can open the file named in CategoriesFileName itself. Expected names,
 * counts and indexes come from kTree, so a change to that table shifts figures in many tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DtaModWebCategories.h"
#include "PromptService.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "Transaction.h"
#include "VornException.h"
#include "WebCategories.h"
#include "WebDesign.h"
#include "WebTestSupport.h"

using namespace webtest;

namespace {

// Sale (sale) > Houses (1, 2), Apartments (2, 3) > Penthouses (4); Rent (no query) > Rooms (5);
// Empty (top, ParentID '' and no prefix).
const std::vector<CategoryRow> kTree = {
    {"{S}", nullptr, "Sale", 1, "", "sale"},
    {"{R}", nullptr, "Rent", 2, "", "rent"},
    {"{E}", "", "New category", 3, "", ""},
    {"{H}", "{S}", "Houses", 1, "SELECT PropertyID FROM Properties WHERE PropertyID IN (1, 2)", "houses"},
    {"{A}", "{S}", "Apartments", 2, "SELECT PropertyID FROM Properties WHERE PropertyID IN (2, 3) ORDER BY PropertyID", "apartments"},
    {"{P}", "{A}", "Penthouses", 1, "SELECT PropertyID FROM Properties WHERE PropertyID = 4", "penthouses"},
    {"{RR}", "{R}", "Rooms", 1, "SELECT PropertyID FROM Properties WHERE PropertyID = 5", "rooms"},
};

// Writes the data through a short-lived creating connection and hands back a second, read-only
// one, which the category queries then run on. The caller owns the returned connection.
std::unique_ptr<DbConnection> makePropertyDatabase(const QString& file)
{
    {
        // The inner block closes this writing connection before the read-only one is opened on the
        // same file.
        DbConnection rw(file, DbConnection::Mode::Create);
        rw.exec(QStringLiteral("CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Price REAL, Street TEXT)"));
        // Price is the ID times 1000, so property 12 costs 12000. Tests rely on the total of 78000
        // and on three properties costing 10000 or more.
        for (int id = 1; id <= 12; ++id)
            rw.exec(QStringLiteral("INSERT INTO Properties VALUES (:ID, :Price, :Street)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("Price"), id * 1000}, {QStringLiteral("Street"), QStringLiteral("Street %1").arg(id)}});
        rw.exec(QStringLiteral("CREATE TABLE Rooms (PropertyID INTEGER, RoomName TEXT)"));
        // Property 3 has exactly one room, which lets the detail query test expect one record and
        // then the end.
        rw.exec(QStringLiteral("INSERT INTO Rooms VALUES (2, 'Kitchen'), (2, 'Hall'), (3, 'Loft')"));
    }
    return std::make_unique<DbConnection>(file, DbConnection::Mode::ReadOnly);
}

// Members are set up in the order they are declared: root must exist before the database file is
// made in it, and db refers to the object that connection owns. Keep that order when adding
// fields.
struct CategoriesFixture {
    QString root = TestEnv::makeTempDir();
    std::unique_ptr<DbConnection> connection = makePropertyDatabase(root + QStringLiteral("/properties.sqlite"));
    DbConnection& db = *connection;
    WebDesign design;
    // Held by pointer so that a test can destroy the module early or put a new, unopened one in
    // its place, as a new process would have.
    std::unique_ptr<TDataModWebCategories> module = std::make_unique<TDataModWebCategories>();

    // Sets the query that fetches one property's columns. Its :PropertyID parameter takes the
    // current property, and PropertyField reads from the resulting row.
    CategoriesFixture()
    {
        design.Templates[PropertiesSQL] = QStringLiteral("SELECT * FROM Properties WHERE PropertyID = :PropertyID");
        SetWebDesignPaths(design, root + QStringLiteral("/Design"));
    }
    // Writes the rows as a categories file of the given version and returns its path. The default,
    // 304, is the version an upgraded file ends at. A test that needs two files side by side must
    // pass different names.
    QString vca(const std::vector<CategoryRow>& rows, int version = 304, const QString& name = QStringLiteral("cats.vca"))
    {
        const QString file = root + QLatin1Char('/') + name;
        makeCategoriesFile(file, version, rows);
        return file;
    }
    // Counts through the same connection the category queries use, so a row deleted by one of them
    // would be missed here.
    int propertyCount() { return int(db.intValue(QStringLiteral("SELECT COUNT(*) FROM Properties"))); }
};

// Goes by index instead of First and Next, which gives the iteration test something independent to
// compare with.
QStringList names(TWebCategories& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Items(i)->Name;
    return out;
}

// Every field of every category a build uses, with its place in the tree.
QStringList described(TWebCategories& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i) {
        const TWebCategory* c = list.Items(i);
        // The parent is turned from a pointer into its index, because two lists hold different
        // objects even when their trees are equal. A top category keeps -1.
        int parent = -1;
        for (int j = 0; j < list.Count(); ++j)
            if (list.Items(j) == c->Parent)
                parent = j;
        // The order of these fields matters to the kept tree test: Name is field 2 counted from 0,
        // and the line ends with PropertyCount and the IDs. Houses with properties 1 and 2 ends in
        // "|2|1,2".
        out << QStringList{c->ID, c->ParentID, c->Name, c->Headline, c->Introduction, c->Query, c->FileNamePrefix,
                           QString::number(c->SortID), QString::number(c->Level), QString::number(parent),
                           QString::number(c->PropertyCount), c->PropertyIDs.join(QLatin1Char(','))}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// Lists what is mapped into this process, shared libraries included. If the list cannot be read
// the result is empty, and the check that the libraries do appear at the end of the last test
// fails.
QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// Sets a file's modification time back to what it was, as a copy that keeps times would.
void setModified(const QString& file, const struct timespec& modified)
{
    // The first entry is the access time and the second the modification time; both get the same
    // value, down to the nanosecond. A failed ASSERT here leaves this helper, not the test that
    // called it.
    const struct timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

} // namespace

// One module goes through a missing file, an upgrade, an edit, a save and a save that fails; a
// second module reads the saved file back. The steps build on each other, so their order matters.
TEST(WebCategoriesTest, OpensUpgradesAndSavesCategoriesFiles)
{
    CategoriesFixture f;
    const QString missing = f.root + QStringLiteral("/none.vca");
    try {
        f.module->OpenWebCategoriesFile(missing);
        // Reached when nothing was thrown. The try block is used in place of EXPECT_THROW because
        // the exact message is checked too.
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to open the \"%1\" web categories file. File does not exist. Select a "
                                              "valid web categories file in the Web Publish Options.").arg(missing));
    }

    // A file of version 302 gets the two last steps.
    ScopedScriptedPrompts prompts;
    f.module->OpenWebCategoriesFile(f.vca(kTree, 302));
    // An upgrade that works asks and reports nothing.
    EXPECT_TRUE(prompts->records().empty());
    EXPECT_EQ(f.module->GetTableUserMajorVersion(), 304);
    EXPECT_EQ(f.module->GetWebCategoriesValue(QStringLiteral("SELECT Introduction FROM WebCategories WHERE ID = :ID"), {{QStringLiteral("ID"), QStringLiteral("{H}")}}),
              QStringLiteral("About Houses"));
    // COUNT of a column skips NULLs, so "0" shows both that the Headline column exists after the
    // upgrade and that no row has a value in it.
    EXPECT_EQ(f.module->GetWebCategoriesValue(QStringLiteral("SELECT COUNT(Headline) FROM WebCategories")), QStringLiteral("0"));
    EXPECT_EQ(f.module->GetSubCategoryCount(QStringLiteral("{S}")), 2);
    // The ID must be treated as data. Pasted into the SQL text, this one would close the string
    // and make the condition true for all rows; as a value it matches no parent.
    EXPECT_EQ(f.module->GetSubCategoryCount(QStringLiteral("x' OR '1'='1")), 0);

    // Edits survive a save and a reopen; the new file holds the database only.
    f.module->ExecWebCategoriesSQL(QStringLiteral("UPDATE WebCategories SET Headline = :H WHERE ID = :ID"),
                                   {{QStringLiteral("H"), QStringLiteral("O'Neill \"best\"")}, {QStringLiteral("ID"), QStringLiteral("{H}")}});
    const QString saved = f.root + QStringLiteral("/out/saved.vca");
    // Puts a file at the target first, so that the save has to replace something.
    writeFile(saved, "old file");
    f.module->SaveWebCategoriesFile(saved);
    EXPECT_FALSE(QFileInfo::exists(saved + QStringLiteral(".tmp")));
    EXPECT_NE(readFile(saved), QByteArray("old file"));
    // A new, empty folder, so that the listing below shows exactly what the archive held.
    // QDir::Hidden makes dot files count as well.
    const QString check = TestEnv::makeTempDir();
    ExtractArchiveSafely(saved, check, true);
    EXPECT_EQ(QDir(check).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("WebCategories.sqlite")});

    // Opened while the first module is still in use: the two must work in separate folders, or one
    // would overwrite the other's database.
    TDataModWebCategories other;
    other.OpenWebCategoriesFile(saved);
    EXPECT_EQ(other.GetWebCategoriesValue(QStringLiteral("SELECT Headline FROM WebCategories WHERE ID = :ID"), {{QStringLiteral("ID"), QStringLiteral("{H}")}}),
              QStringLiteral("O'Neill \"best\""));
    EXPECT_EQ(other.GetTableUserMajorVersion(), 304);
    EXPECT_NE(other.WorkingFolder(), f.module->WorkingFolder());

    // A target that cannot be written leaves what was there.
    const QString blocked = f.root + QStringLiteral("/blocked.vca");
    // Makes the target a folder with something in it, which a file cannot replace, so the save has
    // to fail. The inner folder must still be there afterwards.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_THROW(f.module->SaveWebCategoriesFile(blocked), VornException);
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
}

// A good file is opened first, then several bad ones. After each refusal the module must still be
// connected and answer from the good file.
TEST(WebCategoriesTest, BadCategoriesFilesLeaveTheOpenOneInUse)
{
    CategoriesFixture f;
    f.module->OpenWebCategoriesFile(f.vca(kTree));
    const QString outside = f.root + QStringLiteral("/evil.txt");

    // Pairs a label with a path; the label is printed when a check in the loop below fails,
    // telling which file it was.
    std::vector<std::pair<const char*, QString>> bad;
    const QString slip = f.root + QStringLiteral("/slip.vca");
    makeZip(slip, {{"../../evil.txt", "x"}, {"WebCategories.sqlite", "x"}});
    bad.emplace_back("dot-dot entry", slip);
    const QString nested = f.root + QStringLiteral("/nested.vca");
    makeZip(nested, {{"sub/WebCategories.sqlite", "x"}});
    bad.emplace_back("entry in a folder", nested);
    const QString foreign = f.root + QStringLiteral("/foreign.vca");
    makeZip(foreign, {{"webcategories.dat", "DBISAM"}, {"webcategories.blb", "x"}});
    bad.emplace_back("other database format", foreign);
    const QString notZip = f.root + QStringLiteral("/text.vca");
    writeFile(notZip, "not a zip");
    bad.emplace_back("not an archive", notZip);

    for (const auto& [what, file] : bad) {
        EXPECT_THROW(f.module->OpenWebCategoriesFile(file), VornException) << what;
        EXPECT_TRUE(f.module->Connected()) << what;
        // Houses and Apartments are the two children of Sale, so 2 means the rows of the first
        // file are still being read.
        EXPECT_EQ(f.module->GetSubCategoryCount(QStringLiteral("{S}")), 2) << what;
        EXPECT_FALSE(QFileInfo::exists(outside)) << what;
    }
}

TEST(WebCategoriesTest, UpgradeFailureIsShownAndTheFileStaysOpen)
{
    CategoriesFixture f;
    // Version 0 but the columns are already there: the first step fails.
    ScopedScriptedPrompts prompts;
    f.module->OpenWebCategoriesFile(f.vca(kTree, 0));
    // Stops the test here if the count is wrong, since the next lines read the first record.
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
    // The start of the text is compared, up to the line break; what follows it is left open.
    EXPECT_TRUE(prompts->records()[0].request.text.startsWith(QStringLiteral("Unable to update web categories table\n")));
    EXPECT_TRUE(f.module->Connected());
    // The failed step must not move the version on, so the file still reports the 0 it came with.
    EXPECT_EQ(f.module->GetTableUserMajorVersion(), 0);
}

// Covers the module's own folder first, then the choice of an unused name, then a private root
// that has been replaced by a link. The last part deletes the real root, so it must stay at the
// end.
TEST(WebCategoriesTest, WorkingFoldersArePrivate)
{
    CategoriesFixture f;
    const QString folder = f.module->WorkingFolder();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("webcatdata")));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives the owner full
    // access and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A name that is taken, even by a link, is never used.
    const QString parent = TestEnv::makeTempDir();
    // Takes the plain name with a folder and the name numbered 2 with a link, so the next one to
    // try is "webcatdata3".
    QDir().mkpath(parent + QStringLiteral("/webcatdata"));
    ASSERT_EQ(symlink("/tmp", QFile::encodeName(parent + QStringLiteral("/webcatdata2")).constData()), 0);
    EXPECT_EQ(CreateUniqueFolder(parent, QStringLiteral("webcatdata")), parent + QStringLiteral("/webcatdata3"));
    {
        TDataModWebCategories second;
        EXPECT_NE(second.WorkingFolder(), folder);
        EXPECT_TRUE(QFileInfo(second.WorkingFolder()).isDir());
    }

    // A link planted in place of the private root is never followed.
    const QString root = WebUserTempRoot();
    // The module goes first because the root folder is about to be deleted with all that is in it.
    f.module.reset();
    ASSERT_TRUE(QDir(root).removeRecursively());
    // The first argument is what the link points to, the second is where it is made: the old root
    // path now leads to parent.
    ASSERT_EQ(symlink(QFile::encodeName(parent).constData(), QFile::encodeName(root).constData()), 0);
    const QString other = WebUserTempRoot();
    EXPECT_NE(other, root);
    struct stat rootStat {};
    // Uses lstat because stat would follow a link and report the folder behind it. With lstat,
    // S_ISDIR holds for a real folder and not for a link to one.
    ASSERT_EQ(lstat(QFile::encodeName(other).constData(), &rootStat), 0);
    EXPECT_TRUE(S_ISDIR(rootStat.st_mode));
    EXPECT_EQ(rootStat.st_mode & 0777, 0700u);
    TDataModWebCategories third;
    EXPECT_FALSE(third.WorkingFolder().startsWith(root + QLatin1Char('/')));
    // Canonical paths have their links resolved, so this catches a folder that was reached through
    // a link even when its written path looks different.
    EXPECT_FALSE(QFileInfo(third.WorkingFolder()).canonicalFilePath().startsWith(QFileInfo(parent).canonicalFilePath()));
    // The three are webcatdata, webcatdata2 and the webcatdata3 that CreateUniqueFolder made
    // above.
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 3);   // nothing made through the link
    // Removes the link itself and leaves parent alone, so that later users of this path do not
    // find the link.
    unlink(QFile::encodeName(root).constData());
}

TEST(WebCategoriesTest, TreeLoadsInPreOrderWithCountsAndNames)
{
    CategoriesFixture f;
    f.module->OpenWebCategoriesFile(f.vca(kTree));
    TWebCategories list(f.design, f.db, f.root + QStringLiteral("/output/"));
    list.LoadFromDatabase();
    // A category comes right before its sub-tree, and siblings follow their SortID: Sale is 1,
    // Rent 2 and New category 3, with the children of Sale and Rent in between.
    EXPECT_EQ(names(list), (QStringList{QStringLiteral("Sale"), QStringLiteral("Houses"), QStringLiteral("Apartments"),
                                        QStringLiteral("Penthouses"), QStringLiteral("Rent"), QStringLiteral("Rooms"),
                                        QStringLiteral("New category")}));
    const TWebCategory* sale = list.Items(0);
    // PropertyCount covers a category's own query, and Sale has none. PropertyIDs gathers the
    // sub-tree: 1 and 2 from Houses, 2 and 3 from Apartments, 4 from Penthouses. Property 2 is
    // held once, so the total is 4 and not 5.
    EXPECT_EQ(sale->PropertyCount, 0);
    EXPECT_EQ(sale->PropertyIDs, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(sale->TotalPropertyCount(), 4);
    // Apartments counts 2 and 3 from its own query; property 4 belongs to Penthouses below it and
    // is not added.
    EXPECT_EQ(list.Items(2)->PropertyCount, 2);
    // Penthouses lies two steps below Sale, so levels count from 0 at the top.
    EXPECT_EQ(list.Items(3)->Level, 2);
    EXPECT_EQ(list.Items(3)->Parent, list.Items(2));
    // A category that lists no properties itself still has one page.
    EXPECT_EQ(list.PageCount(sale), 1);

    // Names: pages, property pages and pictures.
    EXPECT_EQ(list.PageFileName(sale, 1), QStringLiteral("sale.html"));
    // The first page carries no number; later ones get theirs right behind the prefix.
    EXPECT_EQ(list.PageFileName(sale, 3), QStringLiteral("sale3.html"));
    EXPECT_EQ(list.CategoryPagePath(sale, 2), f.root + QStringLiteral("/output/sale2.html"));
    EXPECT_EQ(list.PropertyPageFileName(list.Items(1), QStringLiteral("12")), QStringLiteral("houses_property12.html"));
    // This category has no prefix, so its file name is made from its name in lower case.
    EXPECT_EQ(list.PageFileName(list.Items(6), 1), QStringLiteral("new category.html"));
    EXPECT_EQ(list.SearchRowPath(QStringLiteral("7")), f.root + QStringLiteral("/output/search/property_rows/property7.html"));
    EXPECT_EQ(TWebCategories::DefaultImageFileName(QStringLiteral("7"), QStringLiteral(".jpg")), QStringLiteral("property7.jpg"));
    EXPECT_EQ(TWebCategories::FullSizeDefaultImageFileName(QStringLiteral("7"), QStringLiteral(".jpg")), QStringLiteral("property7_full.jpg"));
    EXPECT_EQ(TWebCategories::ThumbnailFileName(QStringLiteral("7"), QStringLiteral(".png")), QStringLiteral("property7_thumbnail.png"));
    EXPECT_EQ(TWebCategories::ImageFileName(QStringLiteral("7"), 2, QStringLiteral(".jpg")), QStringLiteral("property7_image2.jpg"));
    EXPECT_EQ(TWebCategories::FullSizeImageFileName(QStringLiteral("7"), 2, QStringLiteral(".jpg")), QStringLiteral("property7_fullimage2.jpg"));
    EXPECT_EQ(TWebCategories::RoomImageFileName(QStringLiteral("7"), 1, QStringLiteral(".jpg")), QStringLiteral("property7_room1.jpg"));
}

TEST(WebCategoriesTest, ABrokenTreeStillLoads)
{
    CategoriesFixture f;
    // A category without an ID would be the parent of every top category.
    std::vector<CategoryRow> rows = kTree;
    // This row has an empty ID and a NULL parent, which by its parent alone would make it a top
    // category.
    rows.push_back({"", nullptr, "No ID", 0, "", "noid"});
    // Names a parent that is not in the file, so it has no place in a tree that starts at the top
    // categories.
    rows.push_back({"{ORPHAN}", "{GONE}", "Orphan", 1, "", "orphan"});
    f.module->OpenWebCategoriesFile(f.vca(rows));
    TWebCategories list(f.design, f.db, f.root);
    list.LoadFromDatabase();
    // Nine rows went in and the two added ones are left out, which leaves the seven of kTree.
    EXPECT_EQ(list.Count(), 7);
    EXPECT_FALSE(names(list).contains(QStringLiteral("No ID")));
    EXPECT_FALSE(names(list).contains(QStringLiteral("Orphan")));
}

// A given prefix is trimmed and keeps its case; with an empty one the name is used in lower case.
// Slashes and backslashes are dropped while dots stay, so "a./../../x" becomes "a.....x". A result
// of just "." or "..", or nothing at all, becomes "Unnamed", since the first two stand for
// folders. A line break turns into two spaces, one for each of its characters.
TEST(WebCategoriesTest, PrefixesNeverLeaveTheOutputFolder)
{
    struct Case { const char* prefix; const char* name; const char* expected; };
    const Case cases[] = {
        {"sale", "Sale", "sale"},
        {"  Sale Homes ", "x", "Sale Homes"},
        {"", "Sale/Rent: Homes?", "salerent homes"},
        {"Sale/Rent", "x", "SaleRent"},
        {"..\\..\\x", "x", "....x"},
        {"a./../../x", "x", "a.....x"},
        {"..", "x", "Unnamed"},
        {".", "x", "Unnamed"},
        {"", "..", "Unnamed"},
        {"", "x./../evil", "x...evil"},
        {"", "", "Unnamed"},
        {"", "Caf\xC3\xA9 Line\r\nTwo", "caf\xC3\xA9 line  two"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFileNamePrefix(QString::fromUtf8(c.prefix), QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.prefix << " / " << c.name;
}

TEST(WebCategoriesTest, IterationSubCategoriesAndCrumbTrail)
{
    CategoriesFixture f;
    f.module->OpenWebCategoriesFile(f.vca(kTree));
    TWebCategories list(f.design, f.db, f.root);
    list.LoadFromDatabase();

    QStringList seen;
    for (list.First(); !list.Eof(); list.Next())
        seen << list.Current()->Name;
    EXPECT_EQ(seen, names(list));
    // A further step past the end must give -1 and not run on or start again.
    EXPECT_EQ(list.Next(), -1);

    // Sale's children, the second found behind the first one's sub-tree.
    list.CurrentIndex = 0;
    // Penthouses follows Apartments in the list but is a child of Apartments, so it must not turn
    // up among the children of Sale.
    QStringList subs;
    for (TWebCategory* c = list.FirstSubCategory(); c; c = list.NextSubCategory())
        subs << c->Name;
    EXPECT_EQ(subs, (QStringList{QStringLiteral("Houses"), QStringLiteral("Apartments")}));
    EXPECT_TRUE(list.SubCategoriesEOF());
    list.CurrentIndex = 1;   // Houses has none
    EXPECT_EQ(list.FirstSubCategory(), nullptr);

    list.CurrentIndex = 3;   // Penthouses
    // Climbs the parents from Penthouses through Apartments to Sale.
    EXPECT_EQ(list.TopCategoryName(), QStringLiteral("Sale"));
    EXPECT_EQ(list.TopCategoryURL(), QStringLiteral("sale.html"));
    // The argument decides whether the last category is a link: with false it is plain text, with
    // true it is linked like its parents.
    EXPECT_EQ(list.CrumbTrail(false), QStringLiteral("<a href=\"sale.html\">Sale</a> &gt; <a href=\"apartments.html\">Apartments</a> &gt; Penthouses"));
    EXPECT_EQ(list.CrumbTrail(true), QStringLiteral("<a href=\"sale.html\">Sale</a> &gt; <a href=\"apartments.html\">Apartments</a> &gt; "
                                                    "<a href=\"penthouses.html\">Penthouses</a>"));
    list.CurrentIndex = 4;   // Rent, a top category
    // A top category has no parents, so there is neither a link nor a separator.
    EXPECT_EQ(list.CrumbTrail(false), QStringLiteral("Rent"));
    list.CurrentIndex = 6;
    // The space in the file name is written as %20 inside the link, while the visible text keeps
    // it.
    EXPECT_EQ(list.CrumbTrail(true), QStringLiteral("<a href=\"new%20category.html\">New category</a>"));
}

TEST(WebCategoriesTest, PropertiesPagesNeighboursAndDetails)
{
    CategoriesFixture f;
    // One row of two columns gives two properties a page, so the twelve properties fill six pages.
    f.design.Options.PropertyTableColumnCount = 2;
    f.design.Options.PropertyTableRowCount = 1;
    f.module->OpenWebCategoriesFile(f.vca({{"{ALL}", nullptr, "All", 1, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "all"}}));
    TWebCategories list(f.design, f.db, f.root);
    list.LoadFromDatabase();
    ASSERT_EQ(list.First(), 0);
    EXPECT_EQ(list.PropertiesPerPage, 2);
    EXPECT_EQ(list.PageCount(list.Current()), 6);

    // OpenProperties runs the current category's query, so First has to come before it;
    // FirstProperty then moves to the first result.
    list.OpenProperties();
    list.FirstProperty();
    EXPECT_EQ(list.PropertyRecNo(), 1);
    // Column names are found whatever their case: the column is called Street in the table.
    EXPECT_EQ(list.PropertyField(QStringLiteral("street")).toString(), QStringLiteral("Street 1"));
    // At either end the neighbour is the property itself: before property 1 comes 1 again, and
    // further down, after 12 comes 12.
    EXPECT_EQ(list.PreviousPropertyID(), QStringLiteral("1"));
    EXPECT_EQ(list.NextPropertyID(), QStringLiteral("2"));
    EXPECT_EQ(list.FirstPropertyID(), QStringLiteral("1"));
    EXPECT_EQ(list.LastPropertyID(), QStringLiteral("12"));
    EXPECT_THROW(list.PropertyField(QStringLiteral("NoSuchColumn")), VornException);
    // Positions of names are kept while the columns stay: asked again, the same answers.
    EXPECT_THROW(list.PropertyField(QStringLiteral("NoSuchColumn")), VornException);
    EXPECT_EQ(list.PropertyField(QStringLiteral("STREET")).toString(), QStringLiteral("Street 1"));
    list.NextProperty();
    list.NextProperty();
    EXPECT_EQ(list.CurrentPropertyID(), QStringLiteral("3"));
    EXPECT_EQ(list.PropertyField(QStringLiteral("street")).toString(), QStringLiteral("Street 3"));
    // Another properties query, its columns in another order: fields follow it.
    const QString propertiesSql = f.design.Templates[PropertiesSQL];
    // Swaps the names of the two columns and adds one that was looked up in vain before.
    // Remembered positions, and remembered misses as well, must be dropped when the columns
    // change, or street would still give the street text.
    f.design.Templates[PropertiesSQL] =
        QStringLiteral("SELECT Street AS Price, Price AS Street, 'x' AS NoSuchColumn FROM Properties WHERE PropertyID = :PropertyID");
    // Moving to a property fetches its row with the template as it is now, so the new query takes
    // effect here.
    list.FirstProperty();
    EXPECT_EQ(list.PropertyField(QStringLiteral("street")).toDouble(), 1000.0);
    EXPECT_EQ(list.PropertyField(QStringLiteral("Price")).toString(), QStringLiteral("Street 1"));
    EXPECT_EQ(list.PropertyField(QStringLiteral("NoSuchColumn")).toString(), QStringLiteral("x"));
    // This query returns no PropertyID column. The ID still serves as the query's parameter, but
    // it cannot be read as a field.
    EXPECT_THROW(list.PropertyField(QStringLiteral("PropertyID")), VornException);
    // The usual query has to be back before the next moves, as the checks below expect the real
    // columns again.
    f.design.Templates[PropertiesSQL] = propertiesSql;
    list.NextProperty();
    list.NextProperty();
    EXPECT_EQ(list.PropertyField(QStringLiteral("Street")).toString(), QStringLiteral("Street 3"));
    // Property 3 is the third of two a page, so it falls on page 2, and the page's file is
    // "all2.html".
    EXPECT_EQ(list.CurrentPropertyPage(), 2);
    QString url = QStringLiteral("x/");
    // Adds to the string it is given, so the "x/" that was there stays in front.
    list.AppendCurrentPropertyPageURL(url);
    EXPECT_EQ(url, QStringLiteral("x/all2.html"));

    // The parameter may have any name; it receives the current property's ID. For property 3 that
    // finds the single room, Loft.
    list.SetDetailSQL(QStringLiteral("SELECT RoomName FROM Rooms WHERE PropertyID = :Anything ORDER BY RoomName"));
    list.OpenDetailQuery();
    EXPECT_EQ(list.DetailRecordCount(), 1);
    EXPECT_EQ(list.DetailField(QStringLiteral("RoomName")).toString(), QStringLiteral("Loft"));
    list.NextDetail();
    EXPECT_TRUE(list.DetailEOF());
    list.CloseDetailQuery();

    // The end check keeps the loop from running forever if property 12 is never reached.
    while (!list.PropertiesEOF() && list.CurrentPropertyID() != QStringLiteral("12"))
        list.NextProperty();
    EXPECT_EQ(list.NextPropertyID(), QStringLiteral("12"));
    list.NextProperty();
    EXPECT_TRUE(list.PropertiesEOF());

    TDynamicIntegerArray ids;
    // Gives the IDs as integers, where the list's own methods give strings.
    GetCategoryPropertyIDs(*list.Current(), f.db, ids);
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(ids.front(), 1);
}

TEST(WebCategoriesTest, CategoryQueriesCannotChangeTheDatabase)
{
    CategoriesFixture f;
    // The file opens without complaint, although its query would delete rows. The refusal comes
    // when the tree is loaded and the query is about to run.
    f.module->OpenWebCategoriesFile(f.vca({
        {"{D}", nullptr, "Delete", 1, "DELETE FROM Properties", "d"},
    }));
    TWebCategories list(f.design, f.db, f.root);
    try {
        list.LoadFromDatabase();
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to open query for \"Delete\" category.\r\n\r\n"))) << e.message().toStdString();
    }
    EXPECT_EQ(f.propertyCount(), 12);

    list.First();
    // The last one is a plain SELECT, but its text stands in double quotes, which SQL keeps for
    // names. SQLite may take an unknown name in double quotes as a string; here it must be an
    // error instead.
    for (const char* sql : {"SELECT PropertyID FROM Properties; DELETE FROM Properties",
                            "ATTACH DATABASE 'x.sqlite' AS other", "UPDATE Properties SET Price = 0",
                            "SELECT PropertyID FROM Properties WHERE Street = \"Street 1\""}) {
        EXPECT_THROW(list.OpenProperties(QString::fromUtf8(sql)), VornException) << sql;
    }
    EXPECT_EQ(f.propertyCount(), 12);
    // The sum of 1000 to 12000 in steps of 1000 is 78000, so this shows that the prices are
    // unchanged too, which the row count alone would not.
    EXPECT_EQ(f.db.intValue(QStringLiteral("SELECT SUM(Price) FROM Properties")), 78000);
}

// Tries statements that would take or keep a lock, both in a categories file and handed straight
// to OpenProperties. After each, a second connection must still be able to write to the same
// database.
TEST(WebCategoriesTest, CategoryQueriesThatHoldLocksAreRefusedAndBlockNoOtherCopy)
{
    CategoriesFixture f;
    f.module->OpenWebCategoriesFile(f.vca(kTree));
    const QString propertiesFile = f.root + QStringLiteral("/properties.sqlite");
    // Another copy writes through its own connection; a lock left behind would make it fail.
    auto otherCopyWrites = [&](int price) {
        DbConnection other(propertiesFile, DbConnection::Mode::ReadWrite, 300);
        Transaction t(other);
        other.exec(QStringLiteral("UPDATE Properties SET Price = :P WHERE PropertyID = 1"), {{QStringLiteral("P"), price}});
        t.commit();
    };
    // The spaces and lower case in the second entry check that a statement is recognised however
    // it is typed.
    const char* locking[] = {"BEGIN", "  begin immediate transaction", "SAVEPOINT keep",
                             "PRAGMA locking_mode = EXCLUSIVE", "ATTACH DATABASE 'x.sqlite' AS other"};
    // Goes up by one before each write, starting with 101, so that each read below can match
    // nothing but the write just made.
    int price = 100;
    for (const char* sql : locking) {
        // The bad query is in the second category, so the message has to name "Locked flats" and
        // not the first one.
        const QString file = f.vca({{"{S}", nullptr, "Sale", 1, "SELECT PropertyID FROM Properties", "sale"},
                                    {"{L}", "{S}", "Locked flats", 2, sql, "locked"}},
                                   304, QStringLiteral("locked.vca"));
        try {
            f.module->OpenWebCategoriesFile(file);
            ADD_FAILURE() << sql;
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to open the \"%1\" web categories file. The query "
                                                              "of the \"Locked flats\" web category is not a single "
                                                              "read-only SELECT statement")
                                                   .arg(file)))
                << sql << ": " << e.message().toStdString();
        }
        // The file open before stays in use.
        EXPECT_EQ(f.module->GetSubCategoryCount(QStringLiteral("{S}")), 2) << sql;

        // The same SQL handed to a category run is refused without running.
        {
            // The refused file did not replace kTree, so the list loads from that. The block also
            // ends the list before the other copy writes, as an unfinished SELECT in SQLite can
            // hold a read lock.
            TWebCategories list(f.design, f.db, f.root);
            list.LoadFromDatabase();
            list.First();
            EXPECT_THROW(list.OpenProperties(QString::fromUtf8(sql)), VornException) << sql;
            // After the refusal the same list must still be able to open its category normally.
            list.OpenProperties();
        }
        EXPECT_EQ(f.propertyCount(), 12);
        EXPECT_NO_THROW(otherCopyWrites(++price)) << sql;
        // Reads through the fixture's connection what the other one committed, which shows that
        // the write really arrived.
        EXPECT_EQ(f.db.intValue(QStringLiteral("SELECT Price FROM Properties WHERE PropertyID = 1")), price) << sql;
    }
    // A second statement loads (no part of it ever runs) and is refused when the category runs.
    {
        // Unlike the statements above, this query begins with a SELECT, so the file opens and it
        // is loading the tree that must refuse it.
        f.module->OpenWebCategoriesFile(f.vca({{"{S}", nullptr, "Sale", 1, "SELECT PropertyID FROM Properties; BEGIN", "sale"}},
                                              304, QStringLiteral("second.vca")));
        TWebCategories list(f.design, f.db, f.root);
        try {
            list.LoadFromDatabase();
            ADD_FAILURE();
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("It holds more than one statement."))) << e.message().toStdString();
        }
    }
    EXPECT_NO_THROW(otherCopyWrites(++price));
    EXPECT_EQ(f.db.intValue(QStringLiteral("SELECT Price FROM Properties WHERE PropertyID = 1")), price);
}

// Calls AddSearchCategory on one list three times: with no filter file, with a filter that cannot
// run, and with one that works. The filter file is read again at each call.
TEST(WebCategoriesTest, SearchCategory)
{
    CategoriesFixture f;
    makeSystemTemplates(f.root + QStringLiteral("/system"));   // no Search folder there
    f.module->OpenWebCategoriesFile(f.vca(kTree));
    TWebCategories list(f.design, f.db, f.root);
    list.LoadFromDatabase();
    try {
        list.AddSearchCategory();
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to create search category. No search filter found. Create a Filter for "
                                              "your the search in the Web Design Editor."));
    }
    writeFile(f.design.WebSearchSQLFileName, "SELECT PropertyID FROM Nowhere");
    try {
        list.AddSearchCategory();
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to add search category. The search category filter is invalid. Specify a "
                                              "new search filter in the Web Designer.\r\n\r\nFilter SQL:\r\nSELECT PropertyID FROM Nowhere"));
    }
    writeFile(f.design.WebSearchSQLFileName, "SELECT PropertyID FROM Properties WHERE Price >= 10000");
    list.AddSearchCategory();
    // Seven categories and the search. The two failed calls must have added nothing.
    ASSERT_EQ(list.Count(), 8);
    TWebCategory* search = list.Items(7);
    EXPECT_TRUE(search->IsSearch);
    // Prices of 10000, 11000 and 12000 meet the filter.
    EXPECT_EQ(search->PropertyCount, 3);
    EXPECT_EQ(search->FileNamePrefix, QStringLiteral("search"));

    list.CurrentIndex = 7;
    // The search category counts the first category in the list as its top one, which is why its
    // trail begins with Sale.
    EXPECT_EQ(list.TopCategory(), list.Items(0));
    EXPECT_EQ(list.CrumbTrail(true), QStringLiteral("<a href=\"sale.html\">Sale</a> &gt; Search"));
    // Once this is set, the trail gets a link to search.php ahead of the closing "Search", and
    // that last part stays plain text.
    search->SearchPagesDone = true;
    EXPECT_EQ(list.CrumbTrail(false), QStringLiteral("<a href=\"sale.html\">Sale</a> &gt; <a href=\"search.php\">Search</a> &gt; Search"));
}

// A build in a new process (a data module not yet open) takes the tree kept
// beside the site while the categories file is as it was, runs each category's
// query again, and reads the file again after any change to it.
TEST(WebCategoriesTest, KeptTreeIsTheFilesTreeUntilTheFileChanges)
{
    CategoriesFixture f;
    // Made as the changed files below are, so that their sizes can be the same.
    const QString file = f.root + QStringLiteral("/cats.vca");
    ASSERT_TRUE(QFile::rename(f.vca(kTree, 304, QStringLiteral("made.vca")), file));
    const QString kept = f.root + QStringLiteral("/output/.vorn_categories");
    QDir().mkpath(f.root + QStringLiteral("/output"));
    // Stands for a build in a new process: the new module is not open, so if it is connected
    // afterwards, the list had to unpack the categories file. That answer goes into fromFile, and
    // the tree comes back as text.
    auto load = [&](bool* fromFile) {
        f.module = std::make_unique<TDataModWebCategories>();
        TWebCategories list(f.design, f.db, f.root + QStringLiteral("/output/"));
        list.CategoriesFileName = file;
        list.LoadFromDatabaseKeeping(kept);
        *fromFile = f.module->Connected();
        return described(list);
    };
    // Loads straight from the open database without the kept file, which gives the tree that the
    // others are measured against.
    TWebCategories direct(f.design, f.db, f.root + QStringLiteral("/output/"));
    f.module->OpenWebCategoriesFile(file);
    direct.LoadFromDatabase();
    const QStringList expected = described(direct);
    ASSERT_EQ(expected.size(), 7);

    bool fromFile = false;
    EXPECT_EQ(load(&fromFile), expected);
    EXPECT_TRUE(fromFile);
    ASSERT_TRUE(QFileInfo(kept).isFile());
    // The first load found no kept tree, read the file and wrote one; this second load must use it
    // and leave the module closed.
    EXPECT_EQ(load(&fromFile), expected);
    EXPECT_FALSE(fromFile) << "the unchanged file was unpacked again";

    // The queries are run each time: a property another copy deleted leaves its categories.
    {
        DbConnection writer(f.root + QStringLiteral("/properties.sqlite"));
        writer.exec(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 1"));
    }
    const QStringList after = load(&fromFile);
    EXPECT_FALSE(fromFile);
    ASSERT_EQ(after.size(), 7);
    // Sale held 1, 2, 3 and 4 and now ends in "2,3,4". Houses had 1 and 2, so it is down to one
    // property, the 2.
    EXPECT_TRUE(after[0].endsWith(QStringLiteral("|2,3,4"))) << after[0].toStdString();
    EXPECT_TRUE(after[1].endsWith(QStringLiteral("|1|2"))) << after[1].toStdString();

    // Each change to the file, however its size and time look afterwards, is read.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The file made anew with the second category renamed; with sameSize, to
    // one of the names like "Houses" whose file is exactly as long as the one
    // it replaces.
    std::string renamed;
    // Takes the name by value because its first letter is overwritten while searching. The ASSERTs
    // inside leave this function and not the test.
    auto rewrite = [&](std::string name, bool sameSize, bool replace) {
        // Size and time are taken before the file is touched; they are what the new file is
        // matched with and set back to.
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        std::vector<CategoryRow> rows = kTree;
        QString made;
        for (char c = 'A'; c <= 'Z'; ++c) {
            // Skips the original name and the one now in the file, so the content really changes.
            // After a first call that settled on "Bouses", for instance, the second would pass
            // over both H and B.
            if (sameSize && (c == 'H' || std::string(1, c) + name.substr(1) == renamed))
                continue;
            if (sameSize)
                name[0] = c;
            // Row 3 of kTree is Houses, although it comes second in the loaded tree. The row keeps
            // a bare pointer, so name has to stay alive until the file is written.
            rows[3].name = name.c_str();
            made = f.vca(rows, 304, QStringLiteral("made.vca"));
            // Without sameSize the first file made is taken as it is. Otherwise letters are tried
            // until the archive comes out at the old length.
            if (!sameSize || QFileInfo(made).size() == qint64(before.st_size))
                break;
        }
        if (sameSize) {
            ASSERT_EQ(QFileInfo(made).size(), qint64(before.st_size)) << "no name made a file of the same size";
        }
        renamed = name;
        if (replace) {
            // The system's rename replaces an existing file, which QFile::rename refuses to do.
            // The path then leads to a different file.
            ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(file).constData()), 0);
        } else {
            QFile in(made), out(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            // ReadWrite opens the file without emptying it, so the bytes are written over the old
            // ones in the same file.
            ASSERT_TRUE(out.open(QIODevice::ReadWrite));
            const QByteArray bytes = in.readAll();
            ASSERT_EQ(out.write(bytes), bytes.size());
            // Cuts off what would be left of a longer old file.
            ASSERT_TRUE(out.resize(bytes.size()));
            // Closing writes out what is still buffered. It has to come before the time is set
            // back, or that write would move the time on again.
            out.close();
            QFile::remove(made);
        }
        // Size and modification time now look untouched, so a check of those two alone would
        // wrongly take the kept tree.
        if (sameSize)
            setModified(file, before.st_mtim);
    };
    // The changes run in this order and build on each other. The last two spoil the kept tree and
    // leave the categories file alone, so the expected name is still the one set by the third.
    const Change changes[] = {
        {"rewritten in place, same size, time set back", [&] { rewrite("Houses", true, false); }},
        {"replaced by another file of the same size, time set back", [&] { rewrite("Houses", true, true); }},
        {"rewritten in place", [&] { rewrite("Villas and Houses", false, false); }},
        {"kept tree cut short", [&] {
             QFile k(kept);
             ASSERT_TRUE(k.open(QIODevice::ReadWrite));
             ASSERT_TRUE(k.resize(k.size() - 3));
         }},
        {"kept tree of another file", [&] {
             const QString other = f.vca(kTree, 304, QStringLiteral("other.vca"));
             f.module = std::make_unique<TDataModWebCategories>();
             TWebCategories list(f.design, f.db, f.root + QStringLiteral("/output/"));
             list.CategoriesFileName = other;
             // Leaves a kept tree that is complete but was made from other.vca, where the second
             // category is still called Houses.
             list.LoadFromDatabaseKeeping(kept);
         }},
    };
    for (const Change& change : changes) {
        change.apply();
        const QStringList changed = load(&fromFile);
        EXPECT_TRUE(fromFile) << change.what;
        ASSERT_EQ(changed.size(), 7) << change.what;
        // Field 2 is the name, so this tells whether the tree came from the file as it is now.
        EXPECT_EQ(changed[1].section(QLatin1Char('|'), 2, 2), QString::fromStdString(renamed)) << change.what;
        // From the third category on, nothing may differ from the load made after property 1 was
        // deleted.
        EXPECT_EQ(changed.mid(2), after.mid(2)) << change.what;
        // A second load must give the same tree without unpacking, which shows that the reread
        // tree was kept in turn.
        EXPECT_EQ(load(&fromFile), changed) << change.what;
        EXPECT_FALSE(fromFile) << change.what;
    }

    // An open categories database (an editor's) is read as it is, whatever was kept.
    f.module = std::make_unique<TDataModWebCategories>();
    f.module->OpenWebCategoriesFile(file);
    // The edit is in the module's working database and not in cats.vca, so the kept tree still
    // matches the file. Reading it here would lose the edit.
    f.module->ExecWebCategoriesSQL(QStringLiteral("UPDATE WebCategories SET Name = 'Edited' WHERE ID = '{H}'"));
    TWebCategories open(f.design, f.db, f.root + QStringLiteral("/output/"));
    open.CategoriesFileName = file;
    open.LoadFromDatabaseKeeping(kept);
    EXPECT_TRUE(names(open).contains(QStringLiteral("Edited")));
}

// In a process of its own: the kept tree is read without libzip, and so
// without the cipher library libzip brings; both come with the first archive.
TEST(WebCategoriesTest, KeptTreeLoadsWithoutTheArchiveLibraries)
{
    // Tells the two runs of this test apart. Without the variable it prepares the files and starts
    // itself again as a child; with it, it is the child and makes the checks. Earlier tests in the
    // parent may have loaded the libraries already, and those stay mapped.
    constexpr const char* kRoot = "VORN_KEPT_TREE_ROOT";
    if (!qEnvironmentVariableIsSet(kRoot)) {
        CategoriesFixture f;
        const QString file = f.vca(kTree);
        QDir().mkpath(f.root + QStringLiteral("/output"));
        {
            TWebCategories list(f.design, f.db, f.root + QStringLiteral("/output/"));
            list.CategoriesFileName = file;
            list.LoadFromDatabaseKeeping(f.root + QStringLiteral("/output/.vorn_categories"));
            // Connected here means that the archive was read, which is the load that writes the
            // kept tree for the child.
            ASSERT_TRUE(f.module->Connected());
        }
        const TestChild::Result child = TestChild::run(
            {.test = QStringLiteral("WebCategoriesTest.KeptTreeLoadsWithoutTheArchiveLibraries"),
             .environment = {{QString::fromLatin1(kRoot), f.root}}});
        ASSERT_TRUE(child.ended);
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.report();
        EXPECT_EQ(child.exitCode, 0) << child.report();
        // An exit code of 0 is not enough by itself, as a run whose filter matches no test can end
        // that way too.
        EXPECT_TRUE(child.passedOne()) << child.report();
        return;
    }
    const QString root = qEnvironmentVariable(kRoot);
    // If a library were mapped from the start, finding it later would say nothing about what
    // loaded it.
    for (const char* library : {"libzip", "libcrypto"})
        ASSERT_FALSE(mappedFiles().contains(library)) << library << " is loaded at start";
    // Opens the parent's files directly; a new CategoriesFixture would make an empty folder of its
    // own with no kept tree in it.
    DbConnection db(root + QStringLiteral("/properties.sqlite"), DbConnection::Mode::ReadOnly);
    WebDesign design;
    design.Templates[PropertiesSQL] = QStringLiteral("SELECT * FROM Properties WHERE PropertyID = :PropertyID");
    SetWebDesignPaths(design, root + QStringLiteral("/Design"));
    TDataModWebCategories module;
    TWebCategories list(design, db, root + QStringLiteral("/output/"));
    list.CategoriesFileName = root + QStringLiteral("/cats.vca");
    list.LoadFromDatabaseKeeping(root + QStringLiteral("/output/.vorn_categories"));
    EXPECT_EQ(names(list), (QStringList{QStringLiteral("Sale"), QStringLiteral("Houses"), QStringLiteral("Apartments"),
                                        QStringLiteral("Penthouses"), QStringLiteral("Rent"), QStringLiteral("Rooms"),
                                        QStringLiteral("New category")}));
    ASSERT_EQ(list.Count(), 7);
    EXPECT_EQ(list.Items(0)->PropertyIDs, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    // The tree and its property IDs are there, yet the categories file was not opened, so they
    // came from the kept tree and the property database.
    EXPECT_FALSE(module.Connected());
    for (const char* library : {"libzip", "libcrypto"})
        EXPECT_FALSE(mappedFiles().contains(library)) << library << " came with the kept tree";

    // The file itself, unpacked: the libraries come with it.
    module.OpenWebCategoriesFile(list.CategoriesFileName);
    EXPECT_EQ(module.GetSubCategoryCount(QStringLiteral("{S}")), 2);
    // Also proves the check itself: had mappedFiles been unable to see these libraries, the test
    // for their absence above would have passed for nothing.
    for (const char* library : {"libzip", "libcrypto"})
        EXPECT_TRUE(mappedFiles().contains(library)) << library << " did not come with the first archive";
}
