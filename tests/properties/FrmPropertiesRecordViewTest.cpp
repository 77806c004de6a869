/*
 * Drives the property record view inside the main form and checks both what its widgets show and
 * what the database then holds. The fixture sets the globals, a test seeds rows with add() or
 * direct SQL, and start() opens the form and fetches the view from it. Seeds meant for the first
 * display therefore go before start(), while rows changed behind an open query need a refresh
 * before they are checked on screen. Dialogs are replaced by callbacks in recordViewHooks(), by
 * callbacks on the view itself and by answers queued in prompts. Many tests act through a button
 * or action, then compare the live query or a fresh SELECT with the expected value.
 */
#include "FrmPropertiesRecordView.h"

#include "ButtonEdit.h"
#include "DataGrid.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "MainWindowFixture.h"
#include "PromptService.h"
#include "PropertyEvents.h"
#include "RecordViewQueries.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QListView>
#include <QMimeData>
#include <QTabWidget>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include "PropertyImages.h"
#include <QTableView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Sends one key press per character straight to the widget, so each is handled before the loop
// goes on. The key code is 0 and the character travels as the event's text, which is what a line
// edit inserts; that way umlauts and symbols need no key mapping. No release events follow.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// The position is in the coordinates of w. For an item view, w has to be the viewport, since that
// is the widget which receives mouse events over the cells. Just the double click event is sent,
// without the press and release that come before it in real use.
void doubleClick(QWidget* w, const QPoint& pos)
{
    QMouseEvent e(QEvent::MouseButtonDblClick, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The view pointer stays null until start() has run, so child() must not be used before that. dm
// can be used earlier, which is what lets add() seed rows ahead of the form.
struct RecordView : MainWindowFixture {
    TFormPropertiesRecordView* view = nullptr;

    void SetUp() override
    {
        // Fixed values come before the base SetUp, so a test does not depend on what an earlier
        // one left in these settings. A test that needs other statuses overwrites the list before
        // start().
        SearchPanelVisible = false;
        FormMainMaximized = false;
        StatusListNotEmphasized = {QStringLiteral("For Sale"), QStringLiteral("To Rent")};
        MainWindowFixture::SetUp();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // The callbacks capture locals of the test body by reference, and those locals are gone
        // once the body has returned. Dropping the callbacks here keeps a later test from calling
        // into them; the form is torn down first.
        recordViewHooks() = {};
    }
    void add(int id, const QString& caption = {}, int status = 1)
    {
        // The VAT of 20 matters to the invoice test, which expects 20 % tax on the fees.
        dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption, PropertyStatusID, PropertyVAT) VALUES (:ID, :C, :S, 20)",
                   {{"ID", id}, {"C", caption}, {"S", status}});
    }
    void start()
    {
        // The fixed size gives each test the same starting layout. The view is stored in a member
        // instead of being returned because ASSERT_NE can be used only in a function returning
        // void.
        MainWindowFixture::start(QSize(900, 640));
        view = qobject_cast<TFormPropertiesRecordView*>(form->recordView());
        ASSERT_NE(view, nullptr);
    }
    // Reads the name from the table, so a test can compare a banner text without hard-coding it.
    QString status(int id) { return dm.GetSQLStringValue("SELECT PropertyStatus FROM PropertyStatuses WHERE PropertyStatusID = :ID", {{"ID", id}}); }
    template <class W>
    W* child(const char* name) { return view->findChild<W*>(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(RecordView, ShowsTheListsPropertyAndFollowsTheList)
{
    // IDs 4 and 9 are neither consecutive nor start at 1, so an ID box that showed the row's
    // position would not pass.
    add(4, "Mill House");
    add(9, "Quay Cottage");
    start();
    EXPECT_EQ(view->pageControl()->count(), 10);
    QStringList tabs;
    for (int i = 0; i < 10; ++i)
        tabs << view->pageControl()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Main", "Details", "Description", "Images", "Rooms", "Features", "Events", "Sale", "Custom", "Jotter"}));
    EXPECT_EQ(view->pageControl()->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>("EditPropertyID")->text(), "4");
    EXPECT_EQ(child<QLineEdit>("Caption")->text(), "Mill House");
    // isHidden() tells whether this widget itself was hidden, whereas isVisible() would also
    // depend on its parents being shown.
    EXPECT_FALSE(view->pageControl()->isHidden());
    // With two rows the first one has nothing before it, so First is off and Next is on. After the
    // step to row 9 the ends swap: First is on and Last is off.
    EXPECT_FALSE(form->action("ActionViewFirstProperty")->isEnabled());
    EXPECT_TRUE(form->action("ActionViewNextProperty")->isEnabled());
    form->action("ActionViewNextProperty")->trigger();
    EXPECT_EQ(child<QLineEdit>("EditPropertyID")->text(), "9");
    EXPECT_EQ(child<QLineEdit>("Caption")->text(), "Quay Cottage");
    EXPECT_TRUE(form->action("ActionViewFirstProperty")->isEnabled());
    EXPECT_FALSE(form->action("ActionViewLastProperty")->isEnabled());
}

TEST_F(RecordView, TypedTextReachesTheRecordAndStopsAtTheColumnSize)
{
    add(1, "Old");
    start();
    auto* caption = child<QLineEdit>("Caption");
    // The column size is checked through the edit's limit; the typed text itself is far shorter
    // than 100 characters.
    EXPECT_EQ(caption->maxLength(), 100);
    caption->setFocus();
    // With the old text selected, the first typed character replaces it; otherwise the new text
    // would be added to "Old".
    caption->selectAll();
    // The text mixes an umlaut, a slash, double quotes, a percent sign and an underscore,
    // characters that quoting, encoding or pattern matching could damage on the way to the table.
    typeText(caption, QString::fromUtf8("Kamin/Öl \"A\" 5%_"));
    EXPECT_EQ(caption->text(), QString::fromUtf8("Kamin/Öl \"A\" 5%_"));
    ASSERT_TRUE(DataModProperties->SavePropertyChanges());
    // Reads the table, not the open query, so this proves that the save really stored the text
    // unchanged.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT Caption FROM Properties WHERE PropertyID = 1"), QString::fromUtf8("Kamin/Öl \"A\" 5%_"));
}

TEST_F(RecordView, EmptyListAndVanishedPropertyShowTheirMessages)
{
    start();
    EXPECT_TRUE(view->pageControl()->isHidden());
    EXPECT_EQ(view->labelMessage()->text(), "No properties found");
    EXPECT_EQ(view->labelMessageSmall()->text(), "");

    add(3);
    // The row was inserted after start(), so the list has to be read again before the view can
    // leave its empty state.
    DataModProperties->RefreshPropertiesQuery(true);
    EXPECT_FALSE(view->pageControl()->isHidden());
    // Another copy deletes it; the edited row is read again.
    dm.ExecSQL("DELETE FROM Properties WHERE PropertyID = 3");
    // Just the edited row is read again, not the list. This makes the difference between a list
    // without properties and a listed property whose row has gone, and the message can still name
    // ID 3.
    dm.RefreshQuery(dm.QueryEditProperty);
    view->UpdateEmptyState();
    EXPECT_TRUE(view->pageControl()->isHidden());
    EXPECT_EQ(view->labelMessage()->text(), "Error: Property 3 not found.");
    EXPECT_EQ(view->labelMessageSmall()->text(), "The property may have been deleted by another user.");
}

TEST_F(RecordView, StatusBannerOnlyForEmphasisedStatuses)
{
    const SqlRows rows = dm.DatabaseProperties().select("SELECT PropertyStatusID, PropertyStatus FROM PropertyStatuses ORDER BY PropertyStatusID");
    // Two statuses are needed, as the next line reads rows 0 and 1.
    ASSERT_GE(rows.size(), 2);
    const int plain = rows.rows[0][0].toInt(), emphasised = rows.rows[1][0].toInt();
    // The list holds status names, not IDs. Naming the first status alone leaves the second one
    // emphasised, whatever the two are called.
    StatusListNotEmphasized = {rows.rows[0][1].toString()};
    add(1, "A", plain);
    add(2, "B", emphasised);
    start();
    EXPECT_TRUE(view->labelStatus()->isHidden());
    form->action("ActionViewNextProperty")->trigger();
    EXPECT_FALSE(view->labelStatus()->isHidden());
    EXPECT_EQ(view->labelStatus()->text(), status(emphasised));
    // Both widgets need the same parent, or their y() values could not be compared. The banner
    // lies over the picture, 5 pixels below its top edge.
    EXPECT_EQ(view->labelStatus()->parentWidget(), view->imageMain()->parentWidget());
    EXPECT_EQ(view->labelStatus()->y(), view->imageMain()->y() + 5);
}

TEST_F(RecordView, RadioPairsWriteTheirChoiceAndClearTheOtherValue)
{
    add(1);
    // The record starts with one side of each pair filled in: a joint agent with SoleAgents off,
    // and a discount amount with the percentage switch off. Each click below then has a value to
    // clear.
    dm.ExecSQL("UPDATE Properties SET SoleAgents = 0, JointAgents = 'Smith & Co', SellingPrice = 200000, "
               "UseFeesPercentage = 1, FeesPercentage = 3, UseDiscountPercentage = 0, DiscountAmount = 500 WHERE PropertyID = 1");
    start();
    EXPECT_TRUE(view->radio("Joint")->isChecked());
    EXPECT_TRUE(view->jointAgentsEdit()->isEnabled());
    EXPECT_TRUE(view->radio("DiscountAmount")->isChecked());
    EXPECT_TRUE(view->discountAmountEdit()->isEnabled());
    EXPECT_FALSE(view->discountPercentageEdit()->isEnabled());

    // click() emits clicked() as a user's click does, which setChecked() would not.
    view->radio("Exclusive")->click();
    EXPECT_FALSE(view->jointAgentsEdit()->isEnabled());
    // The unused value becomes null in the record, not zero or an empty text, and its edit is
    // disabled at the same time.
    EXPECT_TRUE(dm.QueryEditProperty->isNull("JointAgents"));
    EXPECT_TRUE(dm.QueryEditProperty->asBool("SoleAgents"));

    view->radio("DiscountPercentage")->click();
    EXPECT_TRUE(dm.QueryEditProperty->isNull("DiscountAmount"));
    EXPECT_TRUE(dm.QueryEditProperty->asBool("UseDiscountPercentage"));
    EXPECT_TRUE(view->discountPercentageEdit()->isEnabled());
    EXPECT_FALSE(view->discountAmountEdit()->isEnabled());
    // The invoice follows: 3 % of 200000, no discount, 20 % tax.
    EXPECT_DOUBLE_EQ(dm.QueryEditProperty->asFloat("FeesTotal"), 6000);
    // 3 % of 200000 is 6000, and 20 % tax adds 1200, which makes 7200. The totals are read before
    // the save, so they are already updated in the edited row.
    EXPECT_DOUBLE_EQ(dm.QueryEditProperty->asFloat("InvoiceTotal"), 7200);
    ASSERT_TRUE(DataModProperties->SavePropertyChanges());
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT SoleAgents FROM Properties WHERE PropertyID = 1"), 1);
    EXPECT_EQ(dm.GetSQLStringValue("SELECT JointAgents FROM Properties WHERE PropertyID = 1"), "");
}

TEST_F(RecordView, ContactPickersFollowTheirResult)
{
    add(1);
    dm.ExecSQL("INSERT INTO Contacts (ContactID, Name) VALUES (5, 'Ann Owner'), (6, 'Bob Buyer')");
    dm.ExecSQL("UPDATE Properties SET VendorID = 5 WHERE PropertyID = 1");
    QList<std::pair<int, int>> added;
    int answer = 5;
    // This first callback returns the owner already set and checks what the view passes in: the
    // current contact, 5, and type 0. It is replaced further down, because the current contact
    // changes with each choice.
    recordViewHooks().selectContact = [&](int current, int type) {
        EXPECT_EQ(type, 0);
        EXPECT_EQ(current, 5);
        return answer;
    };
    recordViewHooks().addContactType = [&](int id, int type, bool addAgentRow) {
        EXPECT_TRUE(addAgentRow);
        added << std::pair{id, type};
    };
    start();
    view->setActiveTab(TabDetails);
    EXPECT_EQ(view->buttonEdit("Owner")->text(), "Ann Owner");
    // The same owner again: nothing changes, no type added.
    emit view->buttonEdit("Owner")->buttonClicked();
    // Choosing the same contact must not even put the record into edit mode, or the user would
    // have an unsaved change without having changed anything.
    EXPECT_FALSE(dm.QueryEditProperty->isEditing());
    EXPECT_TRUE(added.isEmpty());
    answer = 6;
    // answer is captured by reference, so setting it to -1 later changes the result without
    // another callback.
    recordViewHooks().selectContact = [&](int, int) { return answer; };
    emit view->buttonEdit("Owner")->buttonClicked();
    EXPECT_EQ(dm.QueryEditProperty->asInt("VendorID"), 6);
    EXPECT_EQ(view->buttonEdit("Owner")->text(), "Bob Buyer");
    // Contact 6 is given type 1 exactly once; the earlier repeat of contact 5 left no entry.
    EXPECT_EQ(added, (QList<std::pair<int, int>>{{6, 1}}));
    answer = -1;
    emit view->buttonEdit("Owner")->buttonClicked();
    // The answer -1 stands for no contact. It is stored as null, not as -1, and the box empties
    // with it.
    EXPECT_TRUE(dm.QueryEditProperty->isNull("VendorID"));
    EXPECT_EQ(view->buttonEdit("Owner")->text(), "");
}

TEST_F(RecordView, DetailsButtonsNeedAContact)
{
    add(1);
    int shown = 0;
    recordViewHooks().showContactDetails = [&](int) { ++shown; };
    start();
    // Without an owner this button stays silent, while the solicitor button below explains itself.
    // Comparing the whole list of texts there also shows that no second message came up.
    view->button("OwnerDetails")->click();
    EXPECT_TRUE(prompts->texts().isEmpty());
    view->button("SolicitorDetails")->click();
    EXPECT_EQ(prompts->texts(), QStringList{"The selected vendor has no legal representative specified."});
    EXPECT_EQ(shown, 0);
    dm.ExecSQL("INSERT INTO Contacts (ContactID, Name) VALUES (5, 'Ann')");
    dm.ExecSQL("UPDATE Properties SET PurchaserID = 5 WHERE PropertyID = 1");
    // The purchaser was written by direct SQL behind the open record, so the record is read again
    // before the button can find a contact.
    dm.RefreshQuery(dm.QueryEditProperty);
    view->button("PurchaserDetails")->click();
    EXPECT_EQ(shown, 1);
}

TEST_F(RecordView, EventsTabShowsTheEventsAndEditsTheFocusedOne)
{
    add(1);
    add(2);
    start();
    view->setActiveTab(TabEvents);
    ASSERT_TRUE(dm.QueryEventsGrid->isOpen());
    EXPECT_FALSE(dm.QueryMainImage->isOpen());   // other tabs' queries closed
    // A double click on the empty grid does nothing.
    doubleClick(view->eventsGrid()->view()->viewport(), QPoint(20, 20));
    EXPECT_TRUE(prompts->texts().isEmpty());
    const int a = CreateNewEvent(dm, 1);
    const int b = CreateNewEvent(dm, 2);
    dm.ExecSQL("UPDATE PropertyEvents SET Subject = 'Zebra' WHERE PropertyEventID = :ID", {{"ID", a}});
    dm.ExecSQL("UPDATE PropertyEvents SET Subject = 'Apple' WHERE PropertyEventID = :ID", {{"ID", b}});
    dm.RefreshQuery(dm.QueryEventsGrid);
    EXPECT_EQ(view->GetEventIDs(), (TDynamicIntegerArray{a, b}));
    // Sorted by subject in the grid: the displayed order is the grid's.
    view->eventsGrid()->view()->sortByColumn(2, Qt::AscendingOrder);
    // Apple belongs to b and Zebra to a, so ascending order gives b before a, the reverse of the
    // order in which they were created.
    EXPECT_EQ(view->GetEventIDs(), (TDynamicIntegerArray{b, a}));
    // The function takes dm and no grid, yet has to return the order the grid displays, not the
    // query's own.
    EXPECT_EQ(GetDisplayedEventIDs(dm), (TDynamicIntegerArray{b, a}));
    // The lower case "zeb" finds "Zebra", so the filter ignores case and matches part of a text.
    // The hidden event also drops out of the IDs.
    view->eventsGrid()->setColumnFilter(2, "zeb");
    EXPECT_EQ(view->GetEventIDs(), TDynamicIntegerArray{a});
    view->eventsGrid()->clearColumnFilters();

    int edited = -1;
    // Stands in for the details dialog. It leaves the query in edit mode without saving, so
    // storing the change, closing the query and refreshing the grid are left to EditEvent().
    recordViewHooks().showEventDetails = [&] {
        ASSERT_TRUE(dm.QueryEditEvent->isOpen());
        edited = int(dm.QueryEditEvent->asInt("PropertyEventID"));
        dm.QueryEditEvent->edit();
        dm.QueryEditEvent->setValue("Subject", "Changed");
    };
    ASSERT_TRUE(dm.QueryEventsGrid->locate("PropertyEventID", a));
    view->EditEvent();
    EXPECT_EQ(edited, a);
    EXPECT_FALSE(dm.QueryEditEvent->isOpen());
    // The refresh after editing must return to the same event, since the delete button that
    // follows acts on the focused row.
    EXPECT_EQ(dm.QueryEventsGrid->asInt("PropertyEventID"), a);
    EXPECT_EQ(dm.QueryEventsGrid->asString("Subject"), "Changed");

    prompts->queueAnswer(PromptOk);
    view->button("EventDelete")->click();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyEvents"), 1);
}

TEST_F(RecordView, NewEventCreatesOfTheChosenTypeAndOpensIt)
{
    add(1);
    int dialogs = 0;
    // The callback has three outcomes: a type ID, -1 for OK without a type, and an empty optional
    // for cancel.
    recordViewHooks().newEventType = [] { return 3; };
    recordViewHooks().showEventDetails = [&] { ++dialogs; };
    start();
    view->setActiveTab(TabEvents);
    view->button("EventNew")->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT PropertyEventTypeID FROM PropertyEvents WHERE PropertyID = 1"), 3);
    // Cancelled: nothing is created.
    recordViewHooks().newEventType = [] { return std::optional<int>(); };
    view->button("EventNew")->click();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyEvents"), 1);
    // The dialog count is unchanged, so a cancel neither creates an event nor opens the details.
    EXPECT_EQ(dialogs, 1);
    // OK without a type: an untyped event, opened like any other.
    recordViewHooks().newEventType = [] { return std::optional<int>(-1); };
    view->button("EventNew")->click();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyEventTypeID = -1"), 1);
    EXPECT_EQ(dialogs, 2);
    // The grid's Type column names the typed event's type and calls the untyped one (-1, or none at all) "Event".
    dm.ExecSQL("INSERT INTO PropertyEvents (PropertyID, PropertyEventID, PropertyEventTypeID) VALUES (1, 900, NULL)");
    dm.RefreshQuery(dm.QueryEventsGrid);
    QAbstractItemModel* model = view->eventsGrid()->view()->model();
    QStringList types;
    for (int r = 0; r < model->rowCount(); ++r)
        types << model->index(r, 1).data().toString();
    // Both lists are sorted before they are compared, because the order of the rows is not what is
    // tested here.
    types.sort();
    const QString third = dm.GetSQLStringValue("SELECT PropertyEventType FROM PropertyEventTypes WHERE PropertyEventTypeID = 3");
    // Makes sure that type 3 has a name; with an empty one the comparison below would say little
    // about the column.
    ASSERT_FALSE(third.isEmpty());
    QStringList expected{"Event", "Event", third};
    expected.sort();
    EXPECT_EQ(types, expected);
}

TEST_F(RecordView, SearchResultsInDataLoadedSwitchTheSearchPanelOn)
{
    add(1);
    start();
    EXPECT_EQ(view->comboDataLoaded()->itemText(0), "All properties");
    EXPECT_EQ(view->comboDataLoaded()->itemText(1), "Search results");
    EXPECT_FALSE(form->isSearchPanelShown());
    // Emits the signal that a user's choice would send. Changing the current index from code would
    // not emit activated().
    view->comboDataLoaded()->activated(1);
    EXPECT_TRUE(form->isSearchPanelShown());
    EXPECT_EQ(DataLoadedType, 1);
    // Goes back to all properties, so the test does not end with DataLoadedType still at 1.
    view->comboDataLoaded()->activated(0);
}

TEST_F(RecordView, SortBySortsTheListTheGridShows)
{
    add(1, "Zebra");
    add(2, "Apple");
    start();
    // The items are the grid's sort items.
    ASSERT_TRUE(FormPropertiesGridView);
    QStringList gridItems = FormPropertiesGridView->sortItems();
    // Entries are looked up by the grid's caption for the field, so the test does not depend on
    // the wording or position of an item.
    const int at = view->comboSort()->findText(FormPropertiesGridView->captionOf("Caption"));
    ASSERT_GE(at, 0);
    QStringList items;
    for (int i = 0; i < view->comboSort()->count(); ++i)
        items << view->comboSort()->itemText(i);
    EXPECT_EQ(items, gridItems);
    view->comboSort()->activated(at);
    // Apple is property 2 and Zebra property 1, so sorting by caption gives 2, 1. The displayed
    // list itself is reordered, not just the text in the box.
    EXPECT_EQ(DataModProperties->GetDisplayedPropertyIDs(), (QList<int>{2, 1}));
    EXPECT_EQ(FormPropertiesGridView->cxComboSort->currentText(), FormPropertiesGridView->captionOf("Caption"));
    // Sorting in the grid shows in the record view's box.
    FormPropertiesGridView->SortGridByColumn(FormPropertiesGridView->captionOf("Price"));
    EXPECT_EQ(view->comboSort()->currentText(), FormPropertiesGridView->captionOf("Price"));
}

TEST_F(RecordView, CustomLabelsComeFromTheTable)
{
    add(1);
    // The label is changed before start(), so the view meets it while it is being set up. It
    // appears with a colon added.
    dm.ExecSQL("UPDATE CustomFields SET Label = 'Heating' WHERE ID = 'customstring1'");
    start();
    QStringList texts;
    for (QLabel* l : view->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Heating:"));
}


TEST_F(RecordView, ImagesTabOrdersDeletesAndSetsTheDefaultThroughTheGrid)
{
    add(1);
    for (int s = 1; s <= 3; ++s)
        dm.ExecSQL("INSERT INTO Images (PropertyID, SortID, ImageCaption) VALUES (1, :S, :C)", {{"S", s}, {"C", QString("Pic %1").arg(s)}});
    start();
    view->setActiveTab(TabImages);
    ASSERT_TRUE(dm.QueryImages->isOpen());
    DataGrid* grid = view->imagesGrid();
    ASSERT_EQ(grid->view()->model()->rowCount(), 3);
    // Reads the captions from the table by SortID, so the checks below see the stored order and
    // not just what the grid displays.
    const auto captions = [&] {
        QStringList c;
        for (const auto& r : dm.DatabaseProperties().select("SELECT ImageCaption FROM Images ORDER BY SortID").rows)
            c << r[0].toString();
        return c;
    };
    // A drop from row 3 onto row 1 of the same grid.
    const QRect first = grid->view()->visualRect(grid->view()->model()->index(0, 2));
    // Rows count from 0, so 2 is the third picture. The caller owns the returned data, hence the
    // unique_ptr, and the same data is used again for the refused drop.
    std::unique_ptr<QMimeData> data(grid->dragData(2));
    EXPECT_TRUE(grid->dropAt(first.center(), data.get()));
    // The dragged row takes the place of the row it is dropped on, and the rows from there on move
    // down by one.
    EXPECT_EQ(captions(), (QStringList{"Pic 3", "Pic 1", "Pic 2"}));
    // Below the last row, or from another grid: refused.
    EXPECT_FALSE(grid->dropAt(QPoint(5, grid->view()->viewport()->height() - 2), data.get()));
    // The rooms grid is empty here, but its data still serves: the images grid has to refuse it by
    // its origin, even at a position where its own row was accepted.
    std::unique_ptr<QMimeData> foreign(view->roomsGrid()->dragData(0));
    EXPECT_FALSE(grid->dropAt(first.center(), foreign.get()));
    EXPECT_EQ(captions(), (QStringList{"Pic 3", "Pic 1", "Pic 2"}));

    // Move Up at the top does nothing; Move Down moves.
    dm.QueryImages->first();
    // Starting from 3, 1, 2 with the cursor on Pic 3, Up changes nothing and Down swaps it with
    // Pic 1, giving 1, 3, 2. The cursor stays on the moved picture, so repeated moves carry the
    // same one along.
    view->viewAction("ActionImageUp")->trigger();
    view->viewAction("ActionImageDown")->trigger();
    EXPECT_EQ(captions(), (QStringList{"Pic 1", "Pic 3", "Pic 2"}));
    EXPECT_EQ(dm.QueryImages->asString("ImageCaption"), "Pic 3");

    // The tick column sets the default picture.
    grid->view()->clicked(grid->view()->model()->index(2, 0));
    // The inner SELECT needs no WHERE because there is just one property. Row index 2 is Pic 2
    // after the moves above.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT ImageCaption FROM Images WHERE ImageID = (SELECT DefaultImageID FROM Properties)"), "Pic 2");
    EXPECT_EQ(grid->view()->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Cancel comes first and must leave all three pictures in place; OK then removes one.
    prompts->queueAnswer(PromptCancel);
    view->button("ButtonDeleteImage")->click();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Images"), 3);
    prompts->queueAnswer(PromptOk);
    view->button("ButtonDeleteImage")->click();
    EXPECT_EQ(prompts->texts().last(), "Are you sure you want to delete the selected image?");
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Images"), 2);
}

TEST_F(RecordView, NewImagesComeFromTheChosenFilesAndMissingOnesLeaveAnEmptyBox)
{
    add(1);
    const QString dir = TestEnv::makeTempDir() + "/";
    // Real picture files are written in two formats, so the import works on files that can be
    // loaded.
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(dir + "front.jpg"));
    ASSERT_TRUE(img.save(dir + "back.png"));
    start();
    view->setActiveTab(TabImages);
    view->chooseImageFiles = [&](bool multiple) {
        EXPECT_TRUE(multiple);
        return QStringList{dir + "front.jpg", dir + "back.png"};
    };
    view->button("ButtonNewImage")->click();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Images WHERE PropertyID = 1"), 2);
    EXPECT_FALSE(view->imageProperty()->pixmap().isNull());
    // A file that is no picture: an empty box, nothing fails.
    const QString stored = GetPropertyImagePath(dm.QueryImages->asString("ImageFileName"));
    QFile garbage(stored);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not a picture at all");
    garbage.close();
    // There is no WHERE, so both records point to the spoilt file. Whichever row is current after
    // the query is reopened, the box meets the bad picture.
    dm.ExecSQL("UPDATE Images SET ImageFileName = :F", {{"F", QFileInfo(stored).fileName()}});
    dm.QueryImages->close();
    dm.QueryImages->open();
    EXPECT_TRUE(view->imageProperty()->pixmap().isNull());
    // The file vanishes: the box empties, nothing fails.
    QFile::remove(GetPropertyImagePath(dm.QueryImages->asString("ImageFileName")));
    // The name ".." leads to a directory and not to a file, which must empty the box just like a
    // missing picture.
    dm.ExecSQL("UPDATE Images SET ImageFileName = '..'");
    dm.RefreshQuery(dm.QueryImages);
    EXPECT_TRUE(view->imageProperty()->pixmap().isNull());
    // The details prompt must still open for a record whose picture cannot be loaded.
    view->viewAction("ImageDetails")->trigger();
    EXPECT_TRUE(prompts->texts().last().startsWith("Image file name: \r\n"));
}

TEST_F(RecordView, RoomsTabCreatesMovesAndDeletesRooms)
{
    add(1);
    start();
    view->setActiveTab(TabRooms);
    view->button("ButtonCreateRoom")->click();
    view->button("ButtonCreateRoom")->click();
    EXPECT_EQ(dm.QueryRooms->rowCount(), 2);
    // New rooms go to the end and become the current row, so the cursor is on number 2 after two
    // clicks.
    EXPECT_EQ(dm.QueryRooms->asInt("SortID"), 2);
    const qint64 second = dm.QueryRooms->asInt("RoomID");
    view->viewAction("ActionMoveRoomUp")->trigger();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT SortID FROM Rooms WHERE RoomID = :ID", {{"ID", second}}), 1);
    prompts->queueAnswer(PromptOk);
    view->button("ButtonDeleteRoom")->click();
    EXPECT_EQ(prompts->texts().last(), "Delete selected room?");
    // One room is left, so no WHERE is needed. Its SortID has to be 1 whichever room was deleted:
    // the numbering closes up and leaves no gap.
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT SortID FROM Rooms"), 1);
}

TEST_F(RecordView, FeaturesAreChosenInTheChooserAndStored)
{
    add(1);
    // The slash is part of one feature's name. A single row in the list below shows that the name
    // is not split into two.
    dm.ExecSQL("INSERT INTO Features (Feature) VALUES ('Kamin/Öl')");
    start();
    view->setActiveTab(TabFeatures);
    int asked = -1;
    // The first argument tells which list is being chosen, 0 for features and 1 for inclusions.
    // The choice goes back through the reference, and returning true accepts it.
    view->chooseLinks = [&](int which, QStringList& chosen) {
        asked = which;
        chosen = {"Kamin/Öl"};
        return true;
    };
    view->button("ButtonSelectInclusion")->click();
    EXPECT_EQ(asked, 1);
    view->button("ButtonSelectFeature")->click();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(view->featuresList(0)->model()->rowCount(), 1);
    EXPECT_EQ(view->featuresList(0)->model()->index(0, 0).data().toString(), "Kamin/Öl");
    view->chooseLinks = [&](int, QStringList&) { return false; };   // cancelled: nothing changes
    view->button("ButtonSelectFeature")->click();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyFeatures"), 1);
}

TEST_F(RecordView, ANarrowViewDropsTheNavigationCaptionsBeforeACommandFolds)
{
    add(4, "Mill House");
    start();
    QToolBar* commands = view->toolbar();
    auto* navigation = child<QToolBar>("TBXToolbarNavigation");
    ASSERT_NE(navigation, nullptr);
    // A toolbar hides the widgets of actions that no longer fit, so a command without a visible
    // widget counts as folded. Separators are skipped since they are no commands. Names are
    // returned so that a failure shows which command is affected.
    const auto folded = [&] {
        QStringList names;
        for (QAction* a : commands->actions()) {
            QWidget* w = commands->widgetForAction(a);
            if (!a->isSeparator() && (!w || !w->isVisible()))
                names << a->objectName();
        }
        return names;
    };
    const auto viewWidth = [&](int w) {
        // The view's width follows from the form's, so the form is resized by the difference. If
        // the view is 700 wide in a form of 900 and 1300 is wanted, the form becomes 1500.
        form->resize(form->width() + w - view->width(), form->height());
        QApplication::processEvents();
        QApplication::processEvents();   // the bars' layout after a caption change
    };
    viewWidth(1300);
    EXPECT_EQ(navigation->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(folded(), QStringList());
    // Has to be measured while the captions are showing, as the bar's size hint shrinks without
    // them.
    const int captioned = navigation->sizeHint().width();
    // Too narrow for the captions of First to Last, wide enough without them.
    viewWidth(commands->sizeHint().width() + captioned - 40);
    EXPECT_EQ(navigation->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Confirms that the bar without captions really fits into the space left over, so the chosen
    // width does test the intended range.
    EXPECT_LT(navigation->sizeHint().width(), captioned - 40);
    EXPECT_EQ(folded(), QStringList());
    // Widening the view again must bring the captions back, so the change works in both
    // directions.
    viewWidth(1300);
    EXPECT_EQ(navigation->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(folded(), QStringList());
}
