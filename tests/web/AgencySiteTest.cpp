// The web site and the quick view of an agency with branches, built from the
// shipped designs and categories over a real data location: every property
// page names the branch the property belongs to, however many threads make
// the pages, and a property without a branch keeps its page.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <map>

#include "DtaMod.h"
#include "Globals.h"
#include "QuickView.h"
#include "SiteGeneratorTestSupport.h"
#include "VornException.h"
#include "WebCategories.h"

using namespace sitetest;

namespace {

// The tests tell branches apart by address: branchOf points into kBranches, so a copy of a Branch
// would match nothing.
struct Branch {
    int id;
    const char* name;
    const char* phone;   // nullptr: none given
    const char* email;
};

// The main branch as a new office leaves it (no e-mail), a branch without a
// telephone and one with both.
const Branch kBranches[] = {
    {1, "Main Office", "01632 960000", nullptr},
    {2, "North Branch", nullptr, "north@harbour.example"},
    {3, "South Branch", "01632 960300", "south@harbour.example"},
};

// The "Contact" section of a property page of the shipped designs.
QString contactBox(const QString& page)
{
    // Cuts from the section's heading to the footer, so that a branch's name elsewhere on the page
    // does not count in the checks.
    const QString from = page.mid(page.indexOf("property_sectionheader\">Contact"));
    return from.left(from.indexOf("site_footer"));
}

// Maps each file below folder to its bytes. The key is the path with the folder cut off, such as
// "/images/property1.jpg", so the outputs of two different folders can be compared directly.
std::map<QString, QByteArray> files(const QString& folder)
{
    std::map<QString, QByteArray> all;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        all[path.mid(folder.size())] = webtest::readFile(path);
    }
    return all;
}

// Sets up three branches with two properties each and a seventh property without a branch.
// branchOf is the expected answer that the tests hold the generated pages against.
struct AgencySite : ::testing::Test {
    Site site;
    const QString installed = TestEnv::systemDir() + "/System/Web Publishing";
    const QString web = TestEnv::systemDir() + "/Web/";
    QString categoriesFile;
    std::map<int, const Branch*> branchOf;   // nullptr: no branch
    int noBranch = 0;

    void SetUp() override
    {
        SetWebPublishingSystemFolder(installed);
        TempFolderPath = site.root + "/temp/";
        QDir().mkpath(TempFolderPath);
        categoriesFile = site.root + "/Multi Level.vca";
        QFile::copy(web + "Categories/Multi Level - For Sale To Rent.vca", categoriesFile);

        DbConnection& db = *site.db;
        db.exec("UPDATE Agency SET AgencyName = 'Harbour Homes', Slogan = 'By the sea'");
        for (const Branch& b : kBranches) {
            // Clears any row that already has this ID, so the insert cannot clash with it.
            db.exec("DELETE FROM Branches WHERE BranchID = :ID", {{"ID", b.id}});
            // An invalid QVariant is stored as NULL, so a detail that was not given differs from
            // an empty text.
            db.exec("INSERT INTO Branches (BranchID, AgencyID, BranchName, BranchPhone, BranchEmail) VALUES (:ID, 1, :N, :P, :E)",
                    {{"ID", b.id}, {"N", b.name}, {"P", b.phone ? QVariant(b.phone) : QVariant()},
                     {"E", b.email ? QVariant(b.email) : QVariant()}});
        }
        const QVariant sale = db.value("SELECT MarketID FROM Markets WHERE Market = 'For Sale'");
        const QVariant let = db.value("SELECT MarketID FROM Markets WHERE Market = 'To Let'");
        ASSERT_TRUE(sale.isValid() && let.isValid());
        // Each branch has a house for sale and a flat to let, with photographs.
        int id = 0;
        // IDs run on across the branches: 1 and 2 go to the main office, 3 and 4 to the north, 5
        // and 6 to the south. Odd ones are houses for sale, even ones flats to let.
        for (const Branch& b : kBranches) {
            for (const QVariant& market : {sale, let}) {
                ++id;
                site.addProperty(id, QStringLiteral("%1 %2").arg(market == sale ? "House" : "Flat").arg(id), 2);
                db.exec("UPDATE Properties SET MarketID = :M, BranchID = :B WHERE PropertyID = :ID",
                        {{"M", market}, {"B", b.id}, {"ID", id}});
                // The loop variable must stay a reference, since the address kept here has to be
                // that of the kBranches entry.
                branchOf[id] = &b;
            }
        }
        // A room whose comments nobody wrote, and a property of no branch.
        db.exec("INSERT INTO Rooms (PropertyID, SortID, Dimensions) VALUES (1, 1, '4 x 5')");
        // This is property 7. The update below sets its market and, unlike the one above, no
        // BranchID.
        noBranch = ++id;
        site.addProperty(noBranch, "Cottage without a branch", 1);
        db.exec("UPDATE Properties SET MarketID = :M WHERE PropertyID = :ID", {{"M", sale}, {"ID", noBranch}});
        branchOf[noBranch] = nullptr;
    }
    void TearDown() override { TempFolderPath.clear(); }

    // The site of a shipped design made by a generator with the given page threads.
    std::unique_ptr<TWebSiteGenerator> build(WebDesign& design, const QString& output, int threads)
    {
        site.categoriesModule->Disconnect();
        auto g = std::make_unique<TWebSiteGenerator>(design, *site.db, output);
        g->CategoriesFileName = categoriesFile;
        g->NoImageFile = site.noImage;
        g->NoImageThumbnailFile = site.noThumb;
        g->SystemPublishingFolder = installed;
        g->PropertyImagesFolder = site.images;
        g->AgencyLogoFile.clear();
        g->PageThreads = threads;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The prompts' texts are printed to show what the generator complained of.
        EXPECT_TRUE(g->CreateWebsite(false)) << site.prompts->texts().join("\n").toStdString();
        return g;
    }

    // Every property page of the output names its own branch with what is known of it, and nothing of another.
    void expectBranchesNamed(const QString& output, const char* what)
    {
        std::map<int, int> pages;
        // Takes the property's ID from the end of the file name: a name ending in
        // "_property12.html" gives 12. Files that do not match are skipped after the placeholder
        // check.
        static const QRegularExpression name("_property(\\d+)\\.html$");
        for (const auto& [file, bytes] : files(output)) {
            const QString text = QString::fromUtf8(bytes);
            // A {property...} or {mainbranch...} placeholder still in the output was never filled
            // in. This comes before the skip below, so index pages are checked as well.
            const QRegularExpressionMatch left = QRegularExpression("\\{(property|mainbranch)[^}]*\\}").match(text);
            EXPECT_FALSE(left.hasMatch()) << what << file.toStdString() << " " << left.captured().toStdString();
            const QRegularExpressionMatch m = name.match(file);
            if (!m.hasMatch())
                continue;
            const int id = m.captured(1).toInt();
            ++pages[id];
            // at throws for a page of an unknown property. With [] such a page would add a null
            // entry, pass as a property without a branch and also upset the size comparison below.
            const Branch* own = branchOf.at(id);
            const QString box = contactBox(text);
            ASSERT_FALSE(box.isEmpty()) << what << file.toStdString();
            for (const Branch& b : kBranches) {
                // For the property without a branch own is null, so mine is false for all three
                // and its page must name none of them.
                const bool mine = own == &b;
                EXPECT_EQ(box.contains(b.name), mine) << what << file.toStdString() << " " << b.name;
                // A detail the branch lacks gives no text to search for, so it is passed over.
                if (b.phone) {
                    EXPECT_EQ(box.contains(b.phone), mine) << what << file.toStdString() << " " << b.phone;
                }
                if (b.email) {
                    EXPECT_EQ(box.contains(QStringLiteral("mailto:") + b.email), mine) << what << file.toStdString();
                }
            }
            EXPECT_TRUE(text.contains("<img")) << what << file.toStdString();
        }
        // Listed in "Our Properties" and in its market's category.
        EXPECT_EQ(pages.size(), branchOf.size()) << what;
        // Counting per property also shows which one lacks a page or has one too many, where the
        // total alone would not.
        for (const auto& [id, count] : pages)
            EXPECT_EQ(count, 2) << what << " property " << id;
    }
};

} // namespace

// Builds each design with one and with four threads into separate folders, checks the branches in
// both, and then compares the two outputs.
TEST_F(AgencySite, EveryShippedDesignNamesEachPropertysBranchOnOneAndOnSeveralThreads)
{
    for (const char* shipped : {"Basic Version 6.vwd", "Basic Quick View Version 6.vwd"}) {
        SCOPED_TRACE(shipped);
        WebDesign design;
        const QString folder = site.root + "/design-" + shipped;
        SetWebDesignPaths(design, folder);
        ASSERT_TRUE(ImportWebDesign(design, web + "Designs/" + shipped, folder, true));
        std::map<QString, QByteArray> made[2];
        for (int threads : {1, 4}) {
            const QString output = site.root + "/site-" + shipped + QString::number(threads);
            auto g = build(design, output, threads);
            expectBranchesNamed(output, threads == 1 ? "one thread: " : "four threads: ");
            for (const auto& [id, branch] : branchOf)
                EXPECT_TRUE(QFileInfo(output + QString("/images/property%1.jpg").arg(id)).isFile()) << id;
            // The comparison serves as the index: false (one thread) fills made[0], true (four
            // threads) fills made[1].
            made[threads > 1] = files(output);
            // Built again unchanged: nothing is made, and every byte stays.
            auto again = build(design, output, threads);
            // The second generator writes to the same output folder, so it finds the pages of the
            // first and has none to make.
            EXPECT_EQ(again->MadePageCount(), 0);
            EXPECT_EQ(files(output), made[threads > 1]);
        }
        // The number of threads must not change a single byte, nor which files exist.
        EXPECT_EQ(made[0], made[1]);
    }
    // No build may have raised a prompt, even one that it got past and still succeeded.
    EXPECT_TRUE(site.prompts->texts().isEmpty()) << site.prompts->texts().join("\n").toStdString();
}

// The web publisher's command: the publish design unpacked, the publish categories, the site's folder.
TEST_F(AgencySite, WebPublisherBuildNamesEachPropertysBranch)
{
    // CreateWebPages is given no database or paths here, so the test opens a data module on the
    // site's location and sets the globals below. They are not put back here; CoreState.cpp lists
    // them among the values restored between cases.
    TDataMod dm;
    dm.DataModuleCreate(site.loc.path());
    ASSERT_TRUE(dm.Connected());
    WebPublishDesignFile = web + "Designs/Basic Version 6.vwd";
    WebPublishCategoriesFile = categoriesFile;
    WebPublishOutputFolder = site.out;
    PropertyImagesFolderPath = site.images;
    site.categoriesModule->Disconnect();
    QStringList steps;
    // Progress is recorded as "position:text", so a finished run has "100:Finalizing" as its last
    // entry.
    ASSERT_TRUE(CreateWebPages(false, [&](int pos, const QString& text) { steps << QString::number(pos) + ":" + text; }))
        << site.prompts->texts().join("\n").toStdString();
    EXPECT_EQ(steps.last(), "100:Finalizing");
    expectBranchesNamed(site.out, "publisher: ");
    EXPECT_TRUE(site.prompts->texts().isEmpty()) << site.prompts->texts().join("\n").toStdString();
}

// Builds a quick view of each property by itself, then one gallery of them all, and checks the
// Contact section in both forms.
TEST_F(AgencySite, QuickViewOfEachPropertyAndOfAllNamesTheirBranches)
{
    // All the builds share this folder, so each must replace what the one before it, perhaps of
    // another design, left there.
    const QString quick = site.root + "/Quick View Output";
    for (const char* shipped : {"Basic Quick View Version 6.vwd", "Basic Version 6.vwd"}) {
        SCOPED_TRACE(shipped);
        QList<int> all;
        for (const auto& [id, branch] : branchOf) {
            all << id;
            QuickViewBuilder one;
            one.DesignFile = web + "Designs/" + shipped;
            one.PropertyIDs = {id};
            one.OutputFolder = quick;
            one.PropertyImagesFolder = site.images;
            // Build returns the path of the page it made, which is read at once, before the next
            // build writes to the same folder.
            const QString box = contactBox(QString::fromUtf8(webtest::readFile(one.Build(*site.db))));
            ASSERT_FALSE(box.isEmpty()) << id;
            for (const Branch& b : kBranches)
                EXPECT_EQ(box.contains(b.name), branch == &b) << id << " " << b.name;
        }
        QuickViewBuilder gallery;
        gallery.DesignFile = web + "Designs/" + shipped;
        gallery.PropertyIDs = all;
        gallery.Gallery = true;
        gallery.OutputFolder = quick;
        gallery.PropertyImagesFolder = site.images;
        // A gallery returns its start page; the properties' own pages lie beside it, named by ID,
        // such as quickview_property3.html.
        EXPECT_EQ(gallery.Build(*site.db), quick + "/quickview.html");
        for (const auto& [id, branch] : branchOf) {
            const QString box = contactBox(
                QString::fromUtf8(webtest::readFile(quick + QString("/quickview_property%1.html").arg(id))));
            ASSERT_FALSE(box.isEmpty()) << id;
            for (const Branch& b : kBranches)
                EXPECT_EQ(box.contains(b.name), branch == &b) << id << " " << b.name;
        }
    }
}
