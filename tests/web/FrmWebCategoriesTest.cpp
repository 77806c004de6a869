/*
 * Drives the web categories editor on a categories file set up by the test environment and checks
 * the outcome in the stored rows, the tree, the controls and the recorded prompts. An edit in the
 * controls reaches the database only when the category is left or a save is called, so the tests
 * move the focus or save before they read a row back. Categories are addressed by ID strings such
 * as {S} or {R}, with an empty ParentID for a top category. The steps in a test build on each
 * other, so their order matters.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>

#include "Dataset.h"
#include "FrmWeb.h"
#include "FrmWebCategories.h"
#include "QueryBuilderPanel.h"
#include "StoredQuery.h"
#include "WebCategoryTree.h"
#include "WebWindowsTestSupport.h"

using namespace webwin;

namespace {

// Env comes first, so the categories file exists before the window is made, and the destructor
// body deletes the window while env is still alive.
struct Editor {
    Env env;
    TFormWebCategories* w = new TFormWebCategories;
    Editor()
    {
        // With this attribute an accepted close() also deletes the window, which is why the
        // destructor must not rely on w.
        w->setAttribute(Qt::WA_DeleteOnClose);
        FormWebCategories = w;
        w->OpenFile(env.vca);
        w->show();
    }
    ~Editor()
    {
        // A test may have closed the window already. The global pointer is asked because w keeps
        // its old address whatever happened to the window.
        if (FormWebCategories)
            delete FormWebCategories.data();
    }
    // Looks the index up again on every call. A QModelIndex is good only until the model changes,
    // and renames, moves and deletes all change it.
    QModelIndex at(const QString& id) { return FindCategoryIndex(*w->TreeModel, id); }
    // Changing the current index makes the window save the category being left, so this serves to
    // write pending edits as well as to pick a category.
    void focus(const QString& id) { w->TreeCategories->setCurrentIndex(at(id)); }
    // The column name is joined into the SQL because a placeholder can stand only for a value;
    // callers pass literal names. The ID is bound. A deleted category reads as an empty string,
    // which the delete test uses.
    QString column(const QString& id, const QString& column)
    {
        return env.categoriesDb().stringValue("SELECT " + column + " FROM WebCategories WHERE ID = :ID", {{"ID", id}});
    }
    QString idOf(const QString& name)
    {
        return env.categoriesDb().stringValue("SELECT ID FROM WebCategories WHERE Name = :N", {{"N", name}});
    }
};

} // namespace

// Prefixes are unique over the whole file and not per level: the sub-category made under {H} gets
// number 3 because number 2 was given on the top level.
TEST(FrmWebCategories, NewCategoriesGetUniquePrefixesAndRenumberTheirLevel)
{
    Editor e;
    EXPECT_EQ(e.w->windowTitle(), "Web Categories Editor - cats.vca");
    // The file already holds a "New category" prefix: the first new one is numbered.
    e.focus("{R}");
    // The first argument asks for a child of the focused category and the second for a duplicate
    // of it; with both false an empty sibling is added.
    const QModelIndex first = e.w->NewCategory(false, false);
    const WebCategoryNode a = CategoryNodeAt(first);
    EXPECT_EQ(a.Name, "New category");
    EXPECT_EQ(a.FileNamePrefix, "New category2");
    // 38 characters are the 36 of a hyphenated GUID and the two braces.
    EXPECT_TRUE(a.ID.startsWith('{') && a.ID.endsWith('}') && a.ID.size() == 38);
    e.focus("{H}");
    const WebCategoryNode b = CategoryNodeAt(e.w->NewCategory(true, false));
    EXPECT_EQ(b.FileNamePrefix, "New category3");
    EXPECT_EQ(b.ParentID, "{H}");
    // The new top category went last on its level, numbered 1..n.
    const SqlRows rows = e.env.categoriesDb().select(
        "SELECT ID, SortID FROM WebCategories WHERE ParentID = '' ORDER BY SortID");
    // Three top categories were there before and one was added. The one made under {H} has a
    // parent, so the query leaves it out. The assertion stops the test here because row 3 is read
    // below.
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows.value(i, "SortID").toInt(), i + 1);
    EXPECT_EQ(rows.value(3, "ID").toString(), a.ID);
    // The toolbar's New: under a top category it adds a sub-category.
    e.focus("{S}");
    // No argument says where the new category goes; the toolbar command decides it from the
    // focused one.
    EXPECT_EQ(CategoryNodeAt(e.w->NewFromToolbar()).ParentID, "{S}");
}

TEST(FrmWebCategories, RenameBindsEveryValueAndKeepsPrefixesSafe)
{
    Editor e;
    struct Case {
        const char* name;
        const char* prefix;
    };
    // Column names, quotes, separators and other scripts are plain text here.
    const Case cases[] = {
        {"Name", "Name"},
        {"Headline", "Headline"},
        {"Sale/Rent", "SaleRent"},
        {"O'Brien \"Estates\"", "O'Brien \"Estates\""},
        {"..\\..\\x", "....x"},
        {"Дома у моря", "Дома у моря"},
    };
    // The cases rename the same category in turn, so each starts with the name and headline the
    // one before left. That is why the headline keeps following the name through the whole loop.
    for (const Case& c : cases) {
        e.w->RenameCategory(e.at("{R}"), QString::fromUtf8(c.name));
        EXPECT_EQ(e.column("{R}", "Name"), QString::fromUtf8(c.name));
        const QString prefix = e.column("{R}", "FileNamePrefix");
        EXPECT_FALSE(prefix.contains('/') || prefix.contains('\\')) << prefix.toStdString();
        // A name taken for a column would show here: Name = Name holds for every named row, so the
        // count would be more than 1.
        EXPECT_EQ(e.env.categoriesDb().intValue("SELECT COUNT(*) FROM WebCategories WHERE Name = :N", {{"N", QString::fromUtf8(c.name)}}), 1);
        EXPECT_EQ(prefix, QString::fromUtf8(c.prefix));
        // The headline followed the name, as it was equal to it.
        EXPECT_EQ(e.column("{R}", "Headline"), QString::fromUtf8(c.name));
    }
    // A headline the user wrote is kept.
    e.focus("{R}");
    // From here the headline differs from the name, which is what stops it from following the next
    // rename.
    e.w->cxMemoHeadLine->setPlainText("Homes to let");
    e.w->RenameCategory(e.at("{R}"), "Lettings");
    EXPECT_EQ(e.column("{R}", "Headline"), "Homes to let");
    EXPECT_EQ(e.column("{R}", "Name"), "Lettings");
    // A rename to a taken prefix gets a number; an empty one changes nothing.
    e.w->RenameCategory(e.at("{N}"), "sale");
    // Only the prefix is numbered. The name stays "sale", as the check after the blank rename
    // shows, since names need not be unique.
    EXPECT_EQ(e.column("{N}", "FileNamePrefix"), "sale2");
    // Blanks alone count as an empty name, so both the name and the prefix stay as they were.
    e.w->RenameCategory(e.at("{N}"), "   ");
    EXPECT_EQ(e.column("{N}", "Name"), "sale");
    // In-place editing goes the same way.
    QStandardItem* item = e.w->TreeModel->itemFromIndex(e.at("{A}"));
    // Setting the text on the model item stands for the end of an in-place edit; the window has to
    // notice it through the model.
    item->setText("  Flats  ");
    // Runs the event loop once, so that anything queued by the change is done before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(e.column("{A}", "Name"), "Flats");
    // The tree must show the trimmed name too, so the text typed into the item is put right and
    // not only the row.
    EXPECT_EQ(e.at("{A}").data().toString(), "Flats");
}

TEST(FrmWebCategories, FilterIsStoredAsTheBuilderWritesItAndDuplicatesCopyIt)
{
    Editor e;
    // The publisher window must exist before the filter is saved, as the test checks that it hears
    // of the change.
    FormWeb = new TFormWeb;
    FormWeb->show();
    e.focus("{R}");
    QbQuery q;
    // The apostrophe has to be doubled inside the SQL literal: O'Brien with Contains becomes
    // '%O''Brien%'.
    q.root.conditions.append({"Street", QbOperator::Contains, {QStringLiteral("O'Brien")}});
    // This fills the panel only. The row gets its query when the focus moves to {S}.
    e.w->Panel->setQuery(q);
    e.w->cxMemoIntroduction->setPlainText("It's \"ours\"");
    e.focus("{S}");   // leaving saves
    const QString sql = e.column("{R}", "Query");
    EXPECT_TRUE(sql.contains("'%O''Brien%'")) << sql.toStdString();
    EXPECT_TRUE(IsPropertyIDOnlyQuery(e.env.dm->ReadOnlyConnection(), sql));
    // The builder's definition is kept apart from the SQL text. The panel needs it to show the
    // conditions again, as checked further down.
    EXPECT_FALSE(e.column("{R}", "QuerySettings").isEmpty());
    EXPECT_EQ(e.column("{R}", "Introduction"), "It's \"ours\"");
    // The publisher was told: its tree holds the new query and its grid the one property.
    FormWeb->TreeCategories->setCurrentIndex(FindCategoryIndex(*FormWeb->TreeModel, "{R}"));
    // Just one property matches the street, and the status line must agree with the grid, in the
    // singular.
    EXPECT_EQ(FormWeb->QueryProperties->rowCount(), 1);
    EXPECT_EQ(FormWeb->LabelTopStatus->text(), "Rent (1 property)");

    // Showing it again gives the same definition back; a duplicate carries everything.
    e.focus("{R}");
    EXPECT_EQ(e.w->Panel->query().root.conditions.size(), 1);
    const WebCategoryNode copy = CategoryNodeAt(e.w->NewCategory(false, true));
    EXPECT_EQ(copy.Name, "Rent");
    // The name may repeat but the prefix may not, so "rent" is numbered while "Rent" is copied as
    // it is.
    EXPECT_EQ(copy.FileNamePrefix, "rent2");
    EXPECT_EQ(e.column(copy.ID, "Query"), sql);
    EXPECT_EQ(e.column(copy.ID, "Introduction"), "It's \"ours\"");
    EXPECT_EQ(e.column(copy.ID, "QuerySettings"), e.column("{R}", "QuerySettings"));

    // Deleting the filter empties both texts.
    e.focus("{R}");
    // Clears the filter of the category on show. Nothing is stored until the focus moves on, so
    // the row is read after that.
    e.w->DeleteFilter();
    e.focus("{S}");
    EXPECT_TRUE(e.column("{R}", "Query").isEmpty());
    EXPECT_TRUE(e.column("{R}", "QuerySettings").isEmpty());
    e.focus("{R}");
    EXPECT_EQ(e.w->LabelTopStatus->text(), "Rent (No properties filter set)");
    // The helper's destructor deals only with the editor window, so the publisher is deleted here,
    // while the environment still exists.
    delete FormWeb.data();
}

// {H} has an SQL query but no builder definition, so the panel cannot show it. Saving other fields
// must leave that query alone and not replace it with the panel's empty one.
TEST(FrmWebCategories, AQueryWithoutDefinitionSurvivesOtherEdits)
{
    Editor e;
    e.focus("{H}");
    const QString before = e.column("{H}", "Query");
    e.w->cxMemoHeadLine->setPlainText("Houses for sale");
    e.w->EditFileNamePrefix->setText("Big Houses");
    // A prefix typed in the field is put in lower case and gets the extension: "Big Houses" gives
    // "big houses.html". A rename, by contrast, keeps the case of the name.
    EXPECT_EQ(e.w->EditFileNameExample->text(), "big houses.html");
    // Saves the controls without moving the focus to another category.
    e.w->SaveCategoryGUIChanges();
    EXPECT_EQ(e.column("{H}", "Query"), before);
    EXPECT_EQ(e.column("{H}", "Headline"), "Houses for sale");
    EXPECT_EQ(e.column("{H}", "FileNamePrefix"), "big houses");
}

TEST(FrmWebCategories, DragAndDropRefusesTheOwnSubtreeAndRenumbersTheNewLevel)
{
    Editor e;
    // Onto itself or below itself: refused.
    EXPECT_FALSE(e.w->CanDrop(e.at("{S}"), e.at("{S}"), TFormWebCategories::DropOn));
    EXPECT_FALSE(e.w->CanDrop(e.at("{S}"), e.at("{H}"), TFormWebCategories::DropOn));
    // Dropping below {H} would give {S} the parent of {H}, which is {S} itself, so a place beside
    // a child is refused like the child itself.
    EXPECT_FALSE(e.w->CanDrop(e.at("{S}"), e.at("{H}"), TFormWebCategories::DropBelow));
    // The move makes the check on its own and does not count on a caller having asked CanDrop
    // first.
    EXPECT_FALSE(e.w->MoveCategory(e.at("{S}"), e.at("{A}"), TFormWebCategories::DropOn));
    EXPECT_EQ(e.column("{S}", "ParentID"), "");

    // Apartments above Sale: a top category before it.
    ASSERT_TRUE(e.w->MoveCategory(e.at("{A}"), e.at("{S}"), TFormWebCategories::DropAbove));
    EXPECT_EQ(e.column("{A}", "ParentID"), "");
    EXPECT_EQ(e.w->TreeModel->index(0, 0).data().toString(), "Apartments");
    // The whole level is renumbered from 1: {A} takes 1 and {S}, first until now, goes to 2.
    EXPECT_EQ(e.column("{A}", "SortID"), "1");
    EXPECT_EQ(e.column("{S}", "SortID"), "2");
    // Rent onto Houses: its last child.
    ASSERT_TRUE(e.w->MoveCategory(e.at("{R}"), e.at("{H}"), TFormWebCategories::DropOn));
    EXPECT_EQ(e.column("{R}", "ParentID"), "{H}");
    // The focus goes with the moved category, so commands that follow act on it in its new place.
    EXPECT_EQ(CategoryNodeAt(e.w->focused()).ID, "{R}");
}

TEST(FrmWebCategories, DeleteAndSortCommands)
{
    Editor e;
    e.focus("{S}");
    // The refusal comes without a question, so no answer is queued for it.
    e.w->DeleteCategory();
    EXPECT_EQ(e.env.prompts->texts().last(),
              "Cannot delete category. Category contains subcategories. Delete those first.");
    e.focus("{A}");
    // Answers are queued before the command, because the prompt is answered while DeleteCategory
    // is still running.
    e.env.prompts->queueAnswer(PromptNo);
    e.w->DeleteCategory();
    EXPECT_EQ(e.env.prompts->texts().last(), "Are you sure you want to delete the \"Apartments\" category?");
    EXPECT_FALSE(e.column("{A}", "Name").isEmpty());
    e.env.prompts->queueAnswer(PromptYes);
    // After the No, {A} is still focused, so the second call asks about the same category.
    e.w->DeleteCategory();
    EXPECT_TRUE(e.column("{A}", "Name").isEmpty());
    // The focus must pass to a category that still exists, here {H}.
    EXPECT_EQ(CategoryNodeAt(e.w->focused()).ID, "{H}");

    e.w->SortAllByName();
    // Every row ends with the same SortID, so the order of a level can come only from the names.
    EXPECT_EQ(e.env.categoriesDb().intValue("SELECT COUNT(*) FROM WebCategories WHERE SortID <> 999999"), 0);
    QStringList tops;
    for (int r = 0; r < e.w->TreeModel->rowCount(); ++r)
        tops << e.w->TreeModel->index(r, 0).data().toString();
    EXPECT_EQ(tops, QStringList({"New category", "Rent", "Sale"}));
}

TEST(FrmWebCategories, ModifiedComparesRowsAndSaveWritesTheFile)
{
    Editor e;
    EXPECT_FALSE(e.w->CategoriesModified());
    // The rename is already in the database, but the categories file does not have it until a
    // save, and that difference is what counts as modified.
    e.w->RenameCategory(e.at("{R}"), "Lettings");
    EXPECT_TRUE(e.w->CategoriesModified());
    // Cancel keeps the window; Yes saves into the file.
    e.env.prompts->queueAnswer(PromptCancel);
    // A refused close leaves the window alive, so e.w can still be used below.
    EXPECT_FALSE(e.w->close());
    EXPECT_EQ(e.env.prompts->texts().last(), "Save changes to \"" + e.env.vca + "\"?");
    EXPECT_TRUE(e.w->Save());
    EXPECT_FALSE(e.w->CategoriesModified());
    // Opening the file again shows that the name was written to it and not just held in the open
    // window.
    e.w->OpenFile(e.env.vca);
    EXPECT_EQ(e.column("{R}", "Name"), "Lettings");

    // A new file is compared with itself as first opened.
    e.w->NewFile();
    EXPECT_EQ(e.w->CurrentCategoriesFile(), "unnamed");
    EXPECT_FALSE(e.w->CategoriesModified());
    e.w->NewCategory(false, false);
    EXPECT_TRUE(e.w->CategoriesModified());
    const QString copy = e.env.root + "/copy.vca";
    // The target does not exist yet, so no question is asked and no answer is queued.
    EXPECT_TRUE(e.w->SaveAsFile(copy));
    EXPECT_FALSE(e.w->CategoriesModified());
    e.env.prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(e.w->SaveAsFile(e.env.vca));
    EXPECT_EQ(e.env.prompts->texts().last(),
              "File \"" + e.env.vca + "\" already exists. Do you want to overwrite this file?");
    // A cancelled overwrite must not switch the window to the other file.
    EXPECT_EQ(e.w->CurrentCategoriesFile(), copy);
    // Nothing changed since the copy was saved, so the window closes without a prompt.
    EXPECT_TRUE(e.w->close());
}

TEST(FrmWebCategories, ADuplicateOfAForeignPrefixIsMadeSafe)
{
    // The prefix comes straight from the file and never went through a rename, so it still has its
    // separators. The test needs its own rows, hence Env is used directly and not through the
    // helper.
    const std::vector<webtest::CategoryRow> rows = {{"{X}", "", "Foreign", 1, "", "../../x"}};
    Env env(rows);
    auto* w = new TFormWebCategories;
    FormWebCategories = w;
    w->OpenFile(env.vca);
    w->show();
    w->TreeCategories->setCurrentIndex(FindCategoryIndex(*w->TreeModel, "{X}"));
    const WebCategoryNode copy = CategoryNodeAt(w->NewCategory(false, true));
    EXPECT_FALSE(copy.FileNamePrefix.contains('/')) << copy.FileNamePrefix.toStdString();
    EXPECT_FALSE(copy.FileNamePrefix.isEmpty());
    // Deleted by hand before env goes, as there is no helper to do it.
    delete w;
}

// The Filter tab's sentence holds the all/any choice, and the status panel
// follows the filter as it is changed, saved and deleted.
TEST(FrmWebCategories, TheStatusFollowsTheFilterAndTheFilterSentenceHoldsItsChoice)
{
    Editor e;
    e.focus("{R}");
    e.w->Tabs->setCurrentIndex(1);
    // The tab has just been switched, so its layout must run before positions and visibility are
    // read.
    QCoreApplication::processEvents();
    QLabel* lead = nullptr;
    QLabel* tail = nullptr;
    for (QLabel* label : e.w->Tabs->currentWidget()->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains('@')) << label->text().toStdString();
        if (label->text() == "Select Properties that match")
            lead = label;
        if (label->text() == "of the following criteria:")
            tail = label;
    }
    // Both labels are used through their pointers below, so a changed wording has to stop the test
    // here.
    ASSERT_TRUE(lead && tail);
    // The choice reads in its place in the sentence: "... match [all] of the following criteria:".
    QComboBox* match = e.w->Panel->rootGroup()->matchCombo();
    EXPECT_EQ(match->currentText(), "all");
    EXPECT_TRUE(lead->isVisible() && match->isVisible() && tail->isVisible());
    // The three widgets may have different parents, so their corners are mapped to the window to
    // be comparable.
    const QPoint l = lead->mapTo(e.w, QPoint()), m = match->mapTo(e.w, QPoint()), t = tail->mapTo(e.w, QPoint());
    // The added 1 lets neighbours touch but not overlap: a label from x 10 with width 100 ends at
    // 110, so a box at 110 passes and one at 109 fails.
    EXPECT_LT(l.x() + lead->width(), m.x() + 1);
    EXPECT_LT(m.x() + match->width(), t.x() + 1);
    // The vertical centres may differ by less than half the height of the box, so the label and
    // the box stand on one line.
    EXPECT_LT(std::abs((l.y() + lead->height() / 2) - (m.y() + match->height() / 2)), match->height() / 2);

    EXPECT_EQ(e.w->LabelTopStatus->text(), "Rent (No properties filter set)");
    // A condition added: the status says so at once, and after the save.
    QbQuery q = e.w->Panel->query();
    // The condition is added to a local copy of the query, which reaches the panel only through
    // setQuery.
    q.root.conditions.append({"Street", QbOperator::Contains, {QStringLiteral("High")}});
    e.w->Panel->setQuery(q);
    EXPECT_EQ(e.w->LabelTopStatus->text(), "Rent");
    e.w->ActionSave->trigger();
    EXPECT_FALSE(e.column("{R}", "Query").isEmpty());
    EXPECT_EQ(e.w->LabelTopStatus->text(), "Rent");
    // Deleted: the status says so before and after the save.
    e.w->ActionDeleteFilter->trigger();
    // The row still holds the old query here, so the status has to follow the panel and not the
    // database.
    EXPECT_EQ(e.w->LabelTopStatus->text(), "Rent (No properties filter set)");
    e.w->ActionSave->trigger();
    EXPECT_TRUE(e.column("{R}", "Query").isEmpty());
    EXPECT_EQ(e.w->LabelTopStatus->text(), "Rent (No properties filter set)");
    EXPECT_TRUE(e.env.prompts->texts().isEmpty()) << e.env.prompts->texts().join("\n").toStdString();
}
