/*
 * Runs the web publisher window, the web designer and the search filter dialog the way a user
 * would, then checks widget text, the tree, recorded prompts and files on disk. Each test sets up
 * an Env before it creates a window; its prompts object answers questions from a queue and keeps
 * the texts shown. Selecting a category drives the status line, introduction and property grid.
 * The publish design comes from the global WebPublishDesignFile or from the designer when that is
 * open on it, so tests change the global or the shared designer instance and then refresh, show or
 * build to see the window follow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include "Dataset.h"
#include "DtaModProperties.h"
#include "FrmEditWebSearchFilter.h"
#include "FrmWeb.h"
#include "FrmWebCategories.h"
#include "FrmWebDesigner.h"
#include "QueryBuilderPanel.h"
#include "QvFileUtils.h"
#include "StoredQuery.h"
#include "WebCategories.h"
#include "WebCategoryTree.h"
#include "WebDesign.h"
#include "WebRunState.h"
#include "WebWindowsTestSupport.h"

using namespace webwin;

namespace {

// Gives an invalid index when the ID is not in the tree, which the tests use to prove that the
// search node is absent. They look an index up again after a refresh rather than keep an old one.
QModelIndex find(TFormWeb& w, const QString& id)
{
    return FindCategoryIndex(*w.TreeModel, id);
}

// Reads root rows only, in model order, so the result shows the sorting and leaves out
// subcategories.
QStringList topNames(QStandardItemModel& m)
{
    QStringList names;
    for (int r = 0; r < m.rowCount(); ++r)
        names << m.index(r, 0).data().toString();
    return names;
}

} // namespace

TEST(FrmWeb, ShowsTheTreeStatusAndTheFilteredProperties)
{
    Env env;
    TFormWeb w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Vorn Web Publisher");
    // SortID first, then the name ignoring case; no search node without WebSearchAdd.
    EXPECT_EQ(topNames(*w.TreeModel), QStringList({"Sale", "New category", "Rent"}));
    EXPECT_EQ(w.TreeModel->rowCount(find(w, "{S}")), 2);

    // One selected category and what the window must show for it. The row count is compared only
    // when the grid is expected to be visible.
    struct Case {
        const char* id;
        const char* status;
        bool grid;
        int rows;
    };
    // Covers the forms of the status line: a parent counts its categories, a filtered category
    // counts its properties with singular or plural wording, and one without a filter says so and
    // keeps the grid hidden.
    const Case cases[] = {
        {"{S}", "Sale (2 categories)", false, 0},
        {"{H}", "Sale : Houses (2 properties)", true, 2},
        {"{A}", "Sale : Apartments (1 property)", true, 1},
        {"{R}", "Rent (No properties filter set)", false, 0},
    };
    for (const Case& c : cases) {
        w.TreeCategories->setCurrentIndex(find(w, c.id));
        EXPECT_EQ(w.LabelTopStatus->text(), c.status) << c.id;
        // isVisible() is true only when the parent windows are shown too, so this check depends on
        // the earlier w.show().
        EXPECT_EQ(w.GridProperties->isVisible(), c.grid) << c.id;
        if (c.grid) {
            EXPECT_EQ(w.QueryProperties->rowCount(), c.rows) << c.id;
            EXPECT_EQ(w.MemoIntroduction->toPlainText(), "About " + CategoryNodeAt(find(w, c.id)).Name);
        }
    }
    EXPECT_TRUE(env.prompts->texts().isEmpty()) << env.prompts->texts().join("\n").toStdString();
    // An invalid index clears the current category. The texts of the last one, "{R}", must go away
    // rather than stay on screen.
    w.TreeCategories->setCurrentIndex({});
    EXPECT_TRUE(w.LabelTopStatus->text().isEmpty());
    EXPECT_TRUE(w.MemoIntroduction->toPlainText().isEmpty());
}

TEST(FrmWeb, DisplaysTheSelectedOrAllPropertiesInTheMainWindow)
{
    Env env;
    // The window is given no pointer to this object. Its display commands must still leave their
    // property IDs in searchCriteria here.
    TDataModProperties properties;
    properties.attachDataMod(env.dm.get());
    TFormWeb w;
    w.show();
    w.TreeCategories->setCurrentIndex(find(w, "{H}"));
    ASSERT_EQ(w.QueryProperties->rowCount(), 2);
    // Rows count from 0, so row 1 is the second property, the one with ID 2. Displaying all then
    // joins both IDs as "1 , 2", with a space on each side of the comma.
    w.GridProperties->selectRow(1);
    w.DisplaySelectedInMainWindow();
    EXPECT_EQ(properties.searchCriteria.propertyIDs, "2");
    w.DisplayAllInMainWindow();
    EXPECT_EQ(properties.searchCriteria.propertyIDs, "1 , 2");
}

TEST(FrmWeb, CategoryQueriesThatWriteOrFailNeverRunAndLeaveTheGridClosed)
{
    // Three queries must be refused for different reasons: the first writes, the second names a
    // table that does not exist, and the third puts a DELETE behind a valid SELECT. "{W}" is
    // accepted although it returns a second column.
    const std::vector<webtest::CategoryRow> rows = {
        {"{D}", "", "Delete", 1, "DELETE FROM Properties", "delete"},
        {"{B}", "", "Broken", 2, "SELECT PropertyID FROM Nowhere", "broken"},
        {"{T}", "", "Two statements", 3, "SELECT PropertyID FROM Properties; DELETE FROM Properties", "two"},
        {"{W}", "", "Wide", 4, "SELECT PropertyID, Caption FROM Properties", "wide"},
    };
    Env env(rows);
    TFormWeb w;
    w.show();
    for (const char* id : {"{D}", "{B}", "{T}"}) {
        // Selecting the valid category first opens the query, so the closed state checked below is
        // the result of the refusal and not a leftover. Prompts are cleared afterwards to count
        // only those of the refused category.
        w.TreeCategories->setCurrentIndex(find(w, "{W}"));
        env.prompts->clear();
        w.TreeCategories->setCurrentIndex(find(w, id));
        ASSERT_EQ(env.prompts->texts().size(), 1) << id;
        EXPECT_EQ(env.prompts->texts().first(),
                  "Category query is not valid.\r\n\r\nQuery:\r\n" + CategoryNodeAt(find(w, id)).Query);
        EXPECT_FALSE(w.QueryProperties->isOpen()) << id;
    }
    // All five properties are still there, so neither DELETE was executed.
    EXPECT_EQ(env.propertyCount(), 5);
    // A query returning more than PropertyID is shown; its IDs still come from PropertyID.
    env.prompts->clear();
    w.TreeCategories->setCurrentIndex(find(w, "{W}"));
    EXPECT_TRUE(env.prompts->texts().isEmpty());
    EXPECT_EQ(w.QueryProperties->rowCount(), 5);
    EXPECT_EQ(w.LabelTopStatus->text(), "Wide (5 properties)");
}

TEST(FrmWeb, PreviewOpensThePageTheGeneratorNamesAndReportsAMissingOne)
{
    Env env;
    // Collects the paths the window asks to have opened, so the test can compare them.
    OpenedFiles opened;
    TFormWeb w;
    w.show();
    w.TreeCategories->setCurrentIndex(find(w, "{N}"));
    // The stored prefix keeps its case: the page the generator writes.
    const QString page = CategoryPageFileName("New category", "New category", "html", 1);
    EXPECT_EQ(page, "New category.html");
    EXPECT_EQ(w.PageFile(), page);
    // No page has been generated yet, so the preview must name the full path in a prompt and open
    // nothing.
    w.Preview();
    ASSERT_EQ(env.prompts->texts().size(), 1);
    EXPECT_EQ(env.prompts->texts().first(),
              "Category web page \"" + env.out + "/New category.html\"not found. Create web pages first.");
    EXPECT_TRUE(opened.files.isEmpty());
    // Once a file with the expected name exists, the same selection previews without a prompt. The
    // content does not matter here.
    webtest::writeFile(env.out + "/New category.html", "<html></html>");
    env.prompts->clear();
    w.Preview();
    EXPECT_TRUE(env.prompts->texts().isEmpty());
    EXPECT_EQ(opened.files, QStringList({env.out + "/New category.html"}));
}

TEST(FrmWeb, OutputFolderCommandsCheckTheFolderAndEmptyItOnlyWhenAsked)
{
    Env env;
    OpenedFiles opened;
    TFormWeb w;
    webtest::writeFile(env.out + "/index.html", "x");
    webtest::writeFile(env.out + "/images/a.jpg", "y");
    // A name with a leading dot and the file in a subfolder check that emptying reaches beyond the
    // plain files at the top.
    webtest::writeFile(env.out + "/.manifest", "z");
    // The answer has to be queued before the command, because the question is asked and answered
    // inside the call.
    env.prompts->queueAnswer(PromptNo);
    w.EmptyOutputFolder();
    ASSERT_EQ(env.prompts->texts().size(), 1);
    EXPECT_EQ(env.prompts->texts().first(), "Delete all files in the web publish output folder \"" + env.out + "\"?");
    EXPECT_TRUE(QFileInfo::exists(env.out + "/index.html"));
    {
        // Not emptied from under another copy that builds or publishes it.
        SiteFolderLock other;
        // The lock object lives until this block closes, which leaves the folder free for the next
        // attempt.
        ASSERT_TRUE(other.tryLock(env.out));
        env.prompts->clear();
        env.prompts->queueAnswer(PromptYes);
        w.EmptyOutputFolder();
        // Index 0 is the confirmation question and index 1 the busy message, so the lock is
        // reported after the user has said yes. value(1) yields an empty string if the second
        // prompt is absent, which fails the comparison without an out-of-range access.
        EXPECT_EQ(env.prompts->texts().value(1),
                  SiteFolderBusyMessage("empty the web publish output folder", QDir::cleanPath(env.out)));
        EXPECT_TRUE(QFileInfo::exists(env.out + "/index.html"));
    }
    env.prompts->queueAnswer(PromptYes);
    w.EmptyOutputFolder();
    // The Hidden flag is needed for a leftover .manifest to be listed. The output folder itself
    // must survive, only its contents go.
    EXPECT_TRUE(QDir(env.out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFileInfo(env.out).isDir());

    w.BrowseOutputFolder();
    EXPECT_EQ(opened.files, QStringList({env.out}));
    QDir(env.out).removeRecursively();
    // Both commands must throw for a missing folder instead of prompting or creating it. The texts
    // are compared by their ending, which leaves room for words in front of the folder message.
    for (auto command : {&TFormWeb::BrowseOutputFolder, &TFormWeb::EmptyOutputFolder}) {
        try {
            (w.*command)();
            FAIL() << "no error for a missing folder";
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().endsWith("Folder \"" + env.out + "\" does not exist.")) << e.message().toStdString();
        }
    }
}

TEST(FrmWeb, RefreshKeepsTheFocusedCategoryAndTheSearchNodeFollowsTheDesign)
{
    Env env;
    TFormWeb w;
    w.show();
    w.TreeCategories->setCurrentIndex(find(w, "{A}"));
    // The refresh must put the selection back on the category with the same ID.
    w.RefreshPublisher(false);
    EXPECT_EQ(CategoryNodeAt(w.TreeCategories->currentIndex()).ID, "{A}");
    EXPECT_FALSE(find(w, "search").isValid());

    // The editor open on the publish design switches search on: the node follows the tops.
    TFormWebDesigner* designer = WebDesignerInstance();
    // The designer is a shared instance. Its check box is changed without saving, so the refresh
    // can only learn of the search function from the open editor, not from a file.
    designer->NewDesign();
    designer->SetPublisherMode();
    designer->CBWebSearchAdd->setChecked(true);
    w.RefreshPublisher(false);
    const QModelIndex search = find(w, "search");
    ASSERT_TRUE(search.isValid());
    // The search node comes last among the top nodes, whatever the sorting of the categories.
    EXPECT_EQ(search.row(), w.TreeModel->rowCount() - 1);
    w.TreeCategories->setCurrentIndex(search);
    EXPECT_EQ(w.LabelTopStatus->text(), "Search function");
    EXPECT_FALSE(w.GridProperties->isVisible());
    w.Preview();
    EXPECT_EQ(env.prompts->texts().last(),
              "Cannot preview the search function. It only works on a webserver with PHP support. Publish the "
              "generated files to your webserver and open the search.php file in a browser.");

    // Saved as the publish design, the publisher finds it without the editor.
    const QString vwd = env.root + "/publish.vwd";
    // The design is saved before the editor is deleted. From then on the file is the only source
    // for the search setting.
    ASSERT_TRUE(designer->SaveAsFile(vwd));
    delete designer;
    WebPublishDesignFile = vwd;
    w.UpdatePageExtension();
    w.RefreshPublisher(false);
    EXPECT_TRUE(find(w, "search").isValid());
}

TEST(FrmWeb, ShippedSearchFilterMakesTheShippedSearchSQL)
{
    Env env;
    QueryBuilderPanel panel;
    // Two shipped files have to agree: the filter, turned into SQL by the panel, must equal the
    // stored SQL text. Whoever changes one has to change the other. Trimming removes only white
    // space around the file's text, such as a final line break.
    panel.loadFromFile(DefaultWebSearchFilterFileName());
    EXPECT_EQ(panel.generateSQL().toStdString(), LoadTextFile(env.publishing + "/Search/websearchSQL.txt").trimmed().toStdString());
    EXPECT_TRUE(IsPropertyIDOnlyQuery(env.dm->ReadOnlyConnection(), panel.generateSQL()));
}

TEST(FrmWeb, SearchFilterDialogStoresOnlyPropertyIDQueriesAndSurvivesBadFiles)
{
    Env env;
    WebDesign design;
    SetWebDesignPaths(design, env.root + "/design");
    QDir().mkpath(design.WebDesignFolder);
    {
        // No filter of its own: the installation's is loaded.
        TFormEditWebSearchFilter dialog(design);
        EXPECT_EQ(dialog.windowTitle(), "Edit Web Search Filter");
        EXPECT_EQ(dialog.Panel->generateSQL().toStdString(),
                  LoadTextFile(env.publishing + "/Search/websearchSQL.txt").trimmed().toStdString());
        // A condition with a quote, and every column as the result.
        QbQuery q = dialog.Panel->query();
        // The apostrophe would end the SQL string literal early if it were written unescaped, and
        // the select below would then fail.
        q.root.conditions.append({"Street", QbOperator::Contains, {QStringLiteral("O'Brien")}});
        // Asks for every column. Accepting the dialog must still store a query that returns
        // PropertyID alone.
        q.propertyIDOnly = false;
        dialog.Panel->setQuery(q);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    const QString sql = LoadTextFile(design.WebSearchSQLFileName);
    EXPECT_TRUE(IsPropertyIDOnlyQuery(env.dm->ReadOnlyConnection(), sql)) << sql.toStdString();
    // Running the stored SQL proves that it is valid and that the condition finds exactly one
    // property.
    EXPECT_EQ(env.dm->ReadOnlyConnection().select(sql).size(), 1);
    EXPECT_TRUE(QFileInfo(design.WebSearchFilterFileName).isFile());
    {
        // Reopened, the dialog must rebuild the stored SQL from the design's own filter, so both
        // saved files describe the same search.
        TFormEditWebSearchFilter dialog(design);
        EXPECT_EQ(dialog.Panel->generateSQL().toStdString(), sql.toStdString());
    }

    // A damaged filter: said so, the default shown, the file left until OK.
    webtest::writeFile(design.WebSearchFilterFileName, "{not json");
    env.prompts->clear();
    {
        // Loading happens in the constructor, so the prompt is already there before anything is
        // done with the dialog.
        TFormEditWebSearchFilter dialog(design);
        ASSERT_EQ(env.prompts->texts().size(), 1);
        EXPECT_TRUE(env.prompts->texts().first().startsWith("Unable to load web search filter"));
        EXPECT_EQ(webtest::readFile(design.WebSearchFilterFileName), "{not json");
        dialog.reject();
    }
    EXPECT_EQ(webtest::readFile(design.WebSearchFilterFileName), "{not json");

    // No installed default.
    const QString empty = env.root + "/empty publishing";
    QDir().mkpath(empty);
    // With the system folder pointing to an empty directory and the design's filter removed,
    // neither source is left. The constructor must report this with one prompt and still finish.
    SetWebPublishingSystemFolder(empty);
    QFile::remove(design.WebSearchFilterFileName);
    env.prompts->clear();
    TFormEditWebSearchFilter dialog(design);
    EXPECT_EQ(env.prompts->texts(),
              QStringList({"Unable to find default websearchfilter file \"" + empty + "/Search/websearchfilter.vsf\"."}));
}

TEST(FrmWeb, CreateWebPagesBuildsWithTheEditorsDesignWhenItIsOpenOnThePublishDesign)
{
    Env env;
    env.dm->DatabaseProperties().exec("UPDATE Properties SET MarketID = 1, LocationID = 1, PropertyStatusID = 1");
    WebPublishDesignFile = env.publishing + "/New Design.vwd";
    WebPublishCategoriesFile = env.publishing + "/New Categories.vca";
    TFormWeb w;
    w.show();
    // Queues three Yes answers ahead of each build, since the questions come up while
    // CreateWebPages runs.
    const auto build = [&] {
        for (int i = 0; i < 3; ++i)
            env.prompts->queueAnswer(PromptYes);
        return w.CreateWebPages(true);
    };
    ASSERT_TRUE(build()) << env.prompts->texts().join("\n").toStdString();
    // The number of pages from the unedited design is the baseline for the second build.
    const QStringList pages = QDir(env.out).entryList({"*.html"}, QDir::Files);
    ASSERT_FALSE(pages.isEmpty());

    // The editor's unsaved numbers go into the next build: one listing a page makes more pages.
    TFormWebDesigner* designer = WebDesignerInstance();
    designer->OpenDesign(WebPublishDesignFile);
    designer->SetPublisherMode();
    designer->show();
    // setText() does not emit textEdited, which Qt reserves for typing by the user. The signal is
    // emitted by hand so the designer takes the numbers as an edit.
    for (QLineEdit* edit : {designer->EditPropertyTableColumnCount, designer->EditPropertyTableRowCount}) {
        edit->setText("1");
        emit edit->textEdited("1");
    }
    ASSERT_TRUE(build()) << env.prompts->texts().join("\n").toStdString();
    // With 1 column and 1 row a page holds one listing, so a category with two listings needs two
    // pages.
    EXPECT_GT(QDir(env.out).entryList({"*.html"}, QDir::Files).size(), pages.size());
    delete designer;
}

namespace {

// The shipped new design with its pages' extension and search function set.
QString designWith(const Env& env, const QString& name, const QString& extension, bool search)
{
    const QString folder = env.root + "/make-" + name;
    // Clears what an earlier call with the same name may have extracted, so no old file ends up in
    // the new archive.
    QDir(folder).removeRecursively();
    ExtractArchiveSafely(env.publishing + "/New Design.vwd", folder);
    WebDesign d;
    // Loads the options first and changes just two of them, so the others are written back with
    // their shipped values.
    LoadWebDesignOptions(d, folder + "/weboptions.ini");
    d.Options.HTMLFileExtension = extension;
    d.Options.WebSearchAdd = search;
    SaveWebDesignOptions(d, folder + "/weboptions.ini");
    const QString file = env.root + "/" + name + ".vwd";
    ZipFolderTree(folder, file, 6);
    return file;
}

} // namespace

// The publish design chosen while the publisher is open: its page extension
// and search function are taken on the next show, build and Refresh.
TEST(FrmWeb, APublishDesignChosenWhileOpenIsFollowedOnShowBuildAndRefresh)
{
    Env env;
    OpenedFiles opened;
    // The two designs differ in both extension and search function, so each switch can be seen in
    // pageExtension() and in the tree.
    const QString html = designWith(env, "plain", "html", false);
    const QString php = designWith(env, "scripted", "php", true);
    WebPublishDesignFile = html;
    TFormWeb* w = ShowWebPublisher();
    EXPECT_EQ(w->pageExtension(), "html");
    EXPECT_FALSE(find(*w, "search").isValid());

    // Chosen in the options window, then built from the publisher.
    WebPublishDesignFile = php;
    for (int i = 0; i < 3; ++i)
        env.prompts->queueAnswer(PromptYes);
    w->ActionCreateWebPagesHTMLOnly->trigger();
    // The .php name shows that the build itself picked up the newly chosen design, without a
    // refresh before it.
    ASSERT_TRUE(QFileInfo(env.out + "/houses.php").isFile()) << env.prompts->texts().join("\n").toStdString();
    EXPECT_EQ(w->pageExtension(), "php");
    const QModelIndex search = find(*w, "search");
    ASSERT_TRUE(search.isValid());
    EXPECT_EQ(search.row(), w->TreeModel->rowCount() - 1);
    w->TreeCategories->setCurrentIndex(find(*w, "{H}"));
    env.prompts->clear();
    w->ActionPreview->trigger();
    EXPECT_TRUE(env.prompts->texts().isEmpty()) << env.prompts->texts().join("\n").toStdString();
    EXPECT_EQ(opened.files, QStringList({env.out + "/houses.php"}));

    // Chosen again, the publisher shown again (it is open: no show event), then Refresh.
    WebPublishDesignFile = html;
    // The second call must return the same window and bring it up to date by itself.
    EXPECT_EQ(ShowWebPublisher(), w);
    EXPECT_EQ(w->pageExtension(), "html");
    EXPECT_FALSE(find(*w, "search").isValid());
    // "{H}" was selected before the preview and stays selected although the search node has been
    // removed from the tree.
    EXPECT_EQ(CategoryNodeAt(w->TreeCategories->currentIndex()).ID, "{H}");
    WebPublishDesignFile = php;
    w->ActionRefresh->trigger();
    EXPECT_EQ(w->pageExtension(), "php");
    EXPECT_TRUE(find(*w, "search").isValid());
    // Hidden and shown again.
    WebPublishDesignFile = html;
    // Hiding first makes the following show() deliver a real show event, the other way the window
    // learns of the new design.
    w->hide();
    w->show();
    EXPECT_EQ(w->pageExtension(), "html");
    EXPECT_FALSE(find(*w, "search").isValid());
    delete w;
}
