/*
 * Tests the window that shows named selections of properties, together with the functions that
 * create selections and add properties to them. The fixture stores properties 3, 5 and 8 and opens
 * the main window; a test then opens the selections window through an action or
 * ShowSelectionsWindow. Answers to questions are queued before the action that asks, and the
 * messages are checked afterwards. The current selection and the window placement live in globals,
 * which is how they survive closing and reopening.
 */
#include "FrmSelections.h"

#include "DataGrid.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "Globals.h"
#include "MainWindowFixture.h"
#include "PromptService.h"
#include "PropertySelections.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

struct SelectionsWindow : MainWindowFixture {
    void SetUp() override
    {
        SearchPanelVisible = false;
        // -1 means that no selection is current, the same value the window leaves behind once the
        // last selection is deleted.
        CurrentSelectionID = -1;
        CurrentSelectionName.clear();
        ConfirmSelectProperty = true;
        FormSelectionsStayOnTop = false;
        // Zero is below the minimum size, so the window starts with its own size unless a test
        // saves another.
        FormSelectionsWidth = FormSelectionsHeight = FormSelectionsLeft = FormSelectionsTop = 0;
        MainWindowFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the data module is used.
        if (HasFatalFailure())
            return;
        // Inserted before start(), so the main window finds the three properties when it loads.
        for (int id : {3, 5, 8})
            dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption) VALUES (:ID, :C)", {{"ID", id}, {"C", QString("House %1").arg(id)}});
        start();
        // Drops whatever start-up reported, so a test sees only its own messages.
        prompts->clear();
    }
    void TearDown() override
    {
        // FormSelections turns null when its window is destroyed, so this also works after a test
        // has closed it. The window has to go before the base class takes down the data it shows.
        if (FormSelections)
            delete FormSelections.data();
        MainWindowFixture::TearDown();
    }
    // Creates the selection, then looks its ID up by name.
    int selection(const QString& name)
    {
        CreateSelection(dm, name);
        return int(dm.GetSQLIntegerValue("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = :N", {{"N", name}}));
    }
    // Needs an open selections window, as it reads the names from its combo box.
    QStringList names()
    {
        QStringList n;
        for (int i = 0; i < FormSelections->comboSelections()->count(); ++i)
            n << FormSelections->comboSelections()->itemText(i);
        return n;
    }
};

} // namespace

TEST_F(SelectionsWindow, OpensOnTheSavedSelectionOrTheFirst)
{
    // Created out of alphabetical order, so the sorted list shows that names and not creation
    // order decide.
    selection("Viewing list");
    const int b = selection("A list");
    CurrentSelectionID = b;
    form->action("ActionViewSelections")->trigger();
    ASSERT_TRUE(FormSelections);
    EXPECT_EQ(FormSelections->windowTitle(), "Property Selections");
    EXPECT_EQ(names(), (QStringList{"A list", "Viewing list"}));
    EXPECT_EQ(FormSelections->comboSelections()->currentText(), "A list");
    EXPECT_EQ(CurrentSelectionName, "A list");
    delete FormSelections.data();
    EXPECT_FALSE(FormSelections);
    // Destroying the window must also close the query behind it.
    EXPECT_FALSE(dm.QueryPropertySelections->isOpen());
    // A saved selection that is gone: the first is shown.
    CurrentSelectionID = 999;
    ShowSelectionsWindow(form.get());
    EXPECT_EQ(FormSelections->comboSelections()->currentIndex(), 0);
    EXPECT_EQ(CurrentSelectionID, b);
}

// The window belongs to the main window: a property added once that has
// gone (a later start-up's data work, say) opens no window of its own.
TEST_F(SelectionsWindow, AddingAfterTheMainWindowHasGoneOpensNoWindow)
{
    CurrentSelectionID = selection("Viewing list");
    // Without this, adding would ask for confirmation first.
    ConfirmSelectProperty = false;
    ASSERT_TRUE(AddPropertyToSelection(dm, 3));
    ASSERT_TRUE(FormSelections);
    form.reset();
    EXPECT_FALSE(FormSelections);
    EXPECT_TRUE(AddPropertyToSelection(dm, 5));
    EXPECT_FALSE(FormSelections);
    // Properties 3 and 5 are both stored, so the second add reached the database without a window
    // to show it.
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = :S", {{"S", CurrentSelectionID}}), 2);
}

TEST_F(SelectionsWindow, CreateRefusesTakenNamesAndOpensTheNewOne)
{
    selection("Viewing List");
    ShowSelectionsWindow(form.get());
    // Differs from the existing name only in case, which is enough to count as taken. The message
    // repeats the name as typed.
    prompts->queueText("viewing list");
    FormSelections->action("ActionCreateSelection")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{"Selection viewing list already exists."});
    EXPECT_EQ(prompts->textRecords().at(0).request.caption, "Create new selection");
    EXPECT_EQ(prompts->textRecords().at(0).request.prompt, "Selection name");
    // Outer spaces are trimmed and the inner quotes kept, so the stored name is My "A" list.
    prompts->queueText("  My \"A\" list ");
    FormSelections->action("ActionCreateSelection")->trigger();
    EXPECT_EQ(names(), (QStringList{"My \"A\" list", "Viewing List"}));
    EXPECT_EQ(FormSelections->comboSelections()->currentText(), "My \"A\" list");
    EXPECT_EQ(CurrentSelectionName, "My \"A\" list");
}

TEST_F(SelectionsWindow, AddingFromTheMainWindowShowsTheMembers)
{
    selection("List");
    ConfirmSelectProperty = false;
    form->action("ActionSelection")->trigger();   // the window opens on the first selection and property 3 goes in
    ASSERT_TRUE(FormSelections);
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 1);
    // Property 3 is already a member, so adding all of 3, 5 and 8 must give three rows, not four.
    prompts->queueAnswer(PromptOk);
    form->action("ActionSelectAllProperties")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{"Add all displayed properties to the List selection?"});
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 3);
    QTableView* view = FormSelections->grid()->view();
    // Rows follow the property ID: row 1 of 3, 5 and 8 is property 5, with its caption in column
    // 1.
    EXPECT_EQ(view->model()->index(1, 0).data().toString(), "5");
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), "House 5");
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), "Status");
}

TEST_F(SelectionsWindow, RemoveAndDeleteAskFirst)
{
    const int s = selection("List");
    CurrentSelectionID = s;
    ShowSelectionsWindow(form.get());
    // Adding while the window is open has to refresh its query, otherwise the locate below would
    // not find property 5.
    AddPropertiesToSelection(dm, {3, 5, 8});
    // The remove action works on the query's current row, so the row is placed first.
    ASSERT_TRUE(dm.QueryPropertySelections->locate("PropertyID", 5));
    // After No, nothing is removed and the row stays on property 5, which is why the second
    // question names it again. Only the Yes brings the count down to 2.
    prompts->queueAnswer(PromptNo);
    FormSelections->action("ActionRemoveProperty")->trigger();
    prompts->queueAnswer(PromptYes);
    FormSelections->action("ActionRemoveProperty")->trigger();
    EXPECT_EQ(prompts->texts(), (QStringList{"Remove property 5 from the List selection?", "Remove property 5 from the List selection?"}));
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 2);
    // Messages accumulate, so they are cleared before each new question is compared on its own.
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    FormSelections->action("ActionRemoveAllProperties")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{"Remove all properties from the List selection?"});
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 0);
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    FormSelections->action("ActionDeleteSelection")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{"Are you sure you want to delete the List selection?"});
    // Deleting the selection is asked as a warning.
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Warning);
    // The last selection went: none is current.
    EXPECT_EQ(names(), QStringList{});
    EXPECT_EQ(CurrentSelectionID, -1);
    EXPECT_EQ(CurrentSelectionName, "");
}

TEST_F(SelectionsWindow, ShowPropertiesInTheMainWindow)
{
    const int s = selection("List");
    CurrentSelectionID = s;
    ShowSelectionsWindow(form.get());
    // An empty selection has nothing to show: no command, no message.
    EXPECT_FALSE(FormSelections->action("ActionShowAllProperties")->isEnabled());
    FormSelections->action("ActionShowAllProperties")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{});
    // Adding members must enable the command in the window that is already open.
    AddPropertiesToSelection(dm, {3, 8});
    EXPECT_TRUE(FormSelections->action("ActionShowAllProperties")->isEnabled());
    FormSelections->action("ActionShowAllProperties")->trigger();
    EXPECT_EQ(DataModProperties->GetDisplayedPropertyIDs(), (QList<int>{3, 8}));
    // The IDs are handed over as search criteria, joined with a space on both sides of the comma.
    EXPECT_EQ(DataModProperties->searchCriteria.propertyIDs, "3 , 8");
    // Showing the whole selection leaves ViewMode at 1, while showing a single property further
    // down switches it to 0.
    EXPECT_EQ(form->ViewMode, 1);
    ASSERT_TRUE(dm.QueryPropertySelections->locate("PropertyID", 8));
    FormSelections->action("ActionShowProperty")->trigger();
    EXPECT_EQ(DataModProperties->currentPropertyID(), 8);
    EXPECT_EQ(form->ViewMode, 0);
}

TEST_F(SelectionsWindow, StayOnTopAndPlacementAreKept)
{
    FormSelectionsWidth = 50;   // below the minimum: the window's own size
    ShowSelectionsWindow(form.get());
    EXPECT_GE(FormSelections->width(), 100);
    FormSelections->action("ActionWindowStayOnTop")->trigger();
    EXPECT_TRUE(FormSelectionsStayOnTop);
    EXPECT_TRUE(FormSelections->windowFlags() & Qt::WindowStaysOnTopHint);
    FormSelections->resize(333, 222);
    FormSelections->close();
    QApplication::processEvents();
    EXPECT_EQ(FormSelectionsWidth, 333);
    EXPECT_EQ(FormSelectionsHeight, 222);
    // The reopened window takes its state from the globals; the window flag, the tick on the
    // action and the width must all agree with them.
    ShowSelectionsWindow(form.get());
    EXPECT_TRUE(FormSelections->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(FormSelections->action("ActionWindowStayOnTop")->isChecked());
    EXPECT_EQ(FormSelections->width(), 333);
}

TEST_F(SelectionsWindow, DeletingTheMainWindowWithTheSelectionsWindowOpenIsSafe)
{
    selection("List");
    ConfirmSelectProperty = false;
    form->action("ActionSelection")->trigger();   // opens the window with a member
    ASSERT_TRUE(FormSelections);
    EXPECT_EQ(dm.QueryPropertySelections->rowCount(), 1);
    // Resized after opening, so the 310 found later must have been saved while the window was
    // being destroyed.
    FormSelections->resize(310, 210);
    QApplication::processEvents();
    form.reset();
    // Lets events still queued from the destroyed windows run, so a late one would show up here.
    QApplication::processEvents();
    EXPECT_FALSE(FormSelections);
    // Its placement was kept, and the next main window opens it again.
    EXPECT_EQ(FormSelectionsWidth, 310);
    // Builds a second main window on the same data module, which outlives the first.
    start();
    ShowSelectionsWindow(form.get());
    ASSERT_TRUE(FormSelections);
    EXPECT_EQ(FormSelections->width(), 310);
}
