/*
 * Starts the main window on a temporary database and compares what it shows and stores with fixed
 * expectations: captions, titles, status texts, placement, prompts and option globals. A test
 * inserts its rows and sets its globals first, then calls start(), because the window builds its
 * list and reads its options while starting. After that it triggers actions, sends key events or
 * calls the form directly. Questions are answered by a scripted prompt service, so an answer has
 * to be queued before the step that asks, and the texts are read afterwards.
 */
#include "FrmMain.h"

#include "ElidingLabel.h"
#include "FrmDatabaseUsers.h"
#include "FrmPropertiesRecordView.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "Globals.h"
#include "MainWindowFixture.h"
#include "PromptService.h"
#include "TestEnv.h"
#include "VornIO.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The option globals belong to the process, not to the window, and tests here change them, for
// example by switching the title panel off or closing the form. They are therefore set again for
// each test, ahead of the base set-up so that it already runs with these values.
struct MainWindow : MainWindowFixture {
    void SetUp() override
    {
        TitelPanelVisible = true;
        SearchPanelVisible = true;
        FormMainMaximized = false;
        MainWindowFixture::SetUp();
    }
    // IDs are given explicitly so that tests can name the expected order. Omitted texts go in as
    // null strings, which the title panel is expected to leave out of the address. A row added
    // once the window is running does not reach its list until RefreshPropertiesQuery runs.
    void add(int id, const QString& street = {}, const QString& city = {}, const QString& post = {})
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, Street, City, PostCode) VALUES (:ID, :S, :C, :P)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("S"), street}, {QStringLiteral("C"), city}, {QStringLiteral("P"), post}});
    }
    // Looks an action up by its identifier. Apart from the caption table, callers dereference the
    // result at once, so the name has to exist. Entries without such an identifier are fetched
    // through form->action() by their caption instead.
    QAction* a(const char* name) { return form->action(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(MainWindow, ActionsCarryTheirCaptionsShortcutsAndHints)
{
    start();
    // An empty shortcut means that the action must have none. An empty hint means that the tooltip
    // is not compared.
    struct Row { const char* name; const char* caption; const char* shortcut; const char* hint; };
    const Row rows[] = {
        {"ActionViewPropertyRecords", "Records", "F5", "Switch to properties records view"},
        {"ActionViewPropertyGrid", "Grid", "F6", "Switch to properties grid view"},
        {"ActionViewPropertyQuickView", "Quick View", "F7", "Switch to properties quick view"},
        {"ActionSearch", "Search...", "Ctrl+F", "Search for properties"},
        {"ActionViewContacts", "Contacts Manager", "Ctrl+O", "View contacts manager"},
        {"ActionViewEnquiries", "Enquiries Manager...", "Ctrl+E", "View enquiries manager"},
        {"ActionViewFirstProperty", "First", "Ctrl+Home", "Show first property"},
        {"ActionViewPreviousProperty", "Previous", "Ctrl+PgUp", "Show previous property"},
        {"ActionViewNextProperty", "Next", "Ctrl+PgDown", "Show next property"},
        {"ActionCreateNewProperty", "Create", "Ctrl+Ins", "Create a new property"},
        {"ActionDeleteProperty", "Delete", "Ctrl+Del", "Delete property"},
        {"ActionHideProperty", "Hide", "Ctrl+H", "Hide property from display"},
        {"ActionUnHideAll", "Unhide All", "Ctrl+U", ""},
        {"ActionPrint", "Print...", "Ctrl+P", "Print property"},
        {"ActionSaveAsPDF", "Save as pdf...", "Ctrl+S", ""},
        {"ActionEmailPDF", "Email pdf...", "Ctrl+M", "Email property"},
        {"ActionChangePropertyID", "Change ID...", "Ctrl+I", ""},
        {"ActionDataModeQuick", "Quick Data Load Mode (less grid features)", "", ""},
        {"ActionHelpContents", "Contents and Index", "F1", ""},
    };
    for (const Row& r : rows) {
        QAction* act = a(r.name);
        // An assertion rather than an expectation, because the next lines dereference the pointer.
        // The streamed name tells which row of the table failed.
        ASSERT_NE(act, nullptr) << r.name;
        EXPECT_EQ(act->text(), QString::fromLatin1(r.caption)) << r.name;
        // Both sides are compared as parsed key sequences, so spellings such as PgDown or Ins do
        // not have to match the text Qt would print.
        EXPECT_EQ(act->shortcut(), QKeySequence(QString::fromLatin1(r.shortcut))) << r.name;
        // A QAction without its own tooltip returns one derived from its text, so the tooltip of
        // "Unhide All" would not be empty. Rows with an empty hint therefore pass through the
        // second half of the condition.
        EXPECT_EQ(act->toolTip() == QString::fromLatin1(r.hint) || !*r.hint, true) << r.name;
    }
    // Commands of windows that are not there yet are disabled, never silent.
    for (const char* name : {"ActionViewContacts", "ActionPrint", "ActionCreateNewProperty", "ActionMatchProperty"})
        EXPECT_FALSE(a(name)->isEnabled()) << name;
    EXPECT_FALSE(a("ActionViewPropertyQuickView")->isEnabled());
    // Only visible menus are collected, and the comparison below covers their order too. A debug
    // menu showing at this point would make the list too long; the hidden key test is the one that
    // brings it up.
    QStringList menus;
    for (QAction* m : form->menuBar()->actions())
        if (m->isVisible()) {
            // Each menu opens with Alt and its first letter.
            EXPECT_TRUE(m->text().startsWith(QLatin1Char('&'))) << m->text().toStdString();
            menus << QString(m->text()).remove(QLatin1Char('&'));
        }
    EXPECT_EQ(menus, (QStringList{QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Property"), QStringLiteral("Tools"),
                                  QStringLiteral("Administration"), QStringLiteral("Help")}));
}

TEST_F(MainWindow, HiddenKeysNeedExactlyCtrlShiftAlt)
{
    start();
    const auto mods = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    // One modifier too many is enough for a refusal: with Meta added, the same key returns false
    // and leaves the debug menu hidden.
    EXPECT_FALSE(form->handleHiddenKey(Qt::Key_D, mods | Qt::MetaModifier));
    EXPECT_FALSE(form->debugMenuVisible());
    // Sent as an event instead of a direct call, so the path from the window's key handling to the
    // hidden command is covered as well.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_D, mods);
    QApplication::sendEvent(form.get(), &press);
    EXPECT_TRUE(form->debugMenuVisible());
    EXPECT_TRUE(DebugMode);

    // The key is a toggle, so two presses must bring the global back to its first value. The
    // expected prompts name "enabled" first, which holds only if the feature starts switched off.
    const bool before = EnableOldWebPublishing;
    EXPECT_TRUE(form->handleHiddenKey(Qt::Key_O, mods));
    EXPECT_TRUE(form->handleHiddenKey(Qt::Key_O, mods));
    EXPECT_EQ(EnableOldWebPublishing, before);
    EXPECT_EQ(prompts->texts(), (QStringList{QStringLiteral("The old web publish feature has been enabled in the Tools menu."),
                                             QStringLiteral("The old web publish feature has been disabled.")}));
}

TEST_F(MainWindow, StartShowsTheListCountTitleAndStatus)
{
    // The three rows cover the shapes of an address: street with city, nothing at all, and street
    // with post code but no city. The gaps must not leave stray separators, so row 2 gives
    // "Address: " and row 3 gives "Address: Quay - DT7".
    add(1, QStringLiteral("1 Mill Lane"), QStringLiteral("Lyme"));
    add(2);
    add(3, QStringLiteral("Quay"), QString(), QStringLiteral("DT7"));
    start();
    // The flag is set when the log-in is refused, as the refused password test shows, so false
    // means that start-up let the user in.
    EXPECT_FALSE(form->CloseOnActivate);
    EXPECT_EQ(DataModProperties->GetDisplayedPropertyIDs(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(form->titleText(), QStringLiteral("Properties : Records : Main"));
    EXPECT_EQ(form->statusPanelText(2), QStringLiteral("3 properties"));
    EXPECT_EQ(form->statusPanelText(1), QStringLiteral("ID: 1"));
    EXPECT_EQ(form->summaryText(), QStringLiteral("Selected property: 1 - Owner: "));
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: 1 Mill Lane - Lyme"));
    EXPECT_TRUE(form->statusPanelHint(2).startsWith(QStringLiteral("Database location: Local\r\nLocation: ")));
    EXPECT_FALSE(form->isStatusProgressVisible());

    // Moves from property 1 to 2, whose address is empty. The last-property command then goes to
    // 3.
    a("ActionViewNextProperty")->trigger();
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: "));
    a("ActionViewLastProperty")->trigger();
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: Quay - DT7"));

    // Property 3 is current and gets hidden, leaving two of three. The second trigger hides
    // whichever property became current, leaving one, and the text has to switch to the singular
    // "1 property".
    a("ActionHideProperty")->trigger();
    EXPECT_EQ(form->statusPanelText(2), QStringLiteral("2 properties (1 hidden)"));
    a("ActionHideProperty")->trigger();
    EXPECT_EQ(form->statusPanelText(2), QStringLiteral("1 property (2 hidden)"));

    a("ActionViewPropertyGrid")->trigger();
    EXPECT_EQ(form->titleText(), QStringLiteral("Properties : Grid"));
    // View mode 1 is the grid. The title loses its third part here, since the tab name belongs to
    // the record view.
    EXPECT_EQ(form->ViewMode, 1);
    EXPECT_TRUE(form->gridView()->isVisible());
    // The command has to change both the stored option and the panel on screen, so the global and
    // the widget are checked separately.
    a("ActionViewTitlePanel")->trigger();
    EXPECT_FALSE(TitelPanelVisible);
    EXPECT_FALSE(form->isTitlePanelShown());
}

TEST_F(MainWindow, TitlePanelFollowsTypingAndNamesTheActiveTab)
{
    add(1, QStringLiteral("1 Mill Lane"), QStringLiteral("Lyme"));
    add(2, QStringLiteral("Quay"));
    start();
    auto* view = qobject_cast<TFormPropertiesRecordView*>(form->recordView());
    ASSERT_TRUE(view);
    EXPECT_EQ(form->titleText(), QStringLiteral("Properties : Records : Main"));
    auto* city = view->findChild<QLineEdit*>(QStringLiteral("City"));
    auto* street = view->findChild<QPlainTextEdit*>(QStringLiteral("Street"));
    // Both editors are found by object name, so renaming either of them in the record view ends
    // the test here instead of in a null dereference.
    ASSERT_TRUE(city && street);
    city->setFocus();
    // With the old text selected, the first typed letter replaces it. Without this the keys would
    // be added to "Lyme".
    city->selectAll();
    QTest::keyClicks(city, QStringLiteral("Bath"));
    // Nothing has been saved yet: the panel shows the pending text of the editor combined with the
    // stored street.
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: 1 Mill Lane - Bath"));
    street->setFocus();
    street->selectAll();
    QTest::keyClicks(street, QStringLiteral("2 New Road"));
    // Both pending edits show together, so the panel has to combine the live values of the two
    // fields and not just the last one typed in.
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: 2 New Road - Bath"));
    // A cancelled edit shows the stored address again.
    dm.QueryEditProperty->cancel();
    // Cancelling drops the street and the city at once, and the panel must notice although no key
    // was pressed and no other property was chosen.
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: 1 Mill Lane - Lyme"));
    // Saved by moving on: the list keeps what was typed.
    city->setFocus();
    city->selectAll();
    QTest::keyClicks(city, QStringLiteral("Wells"));
    a("ActionViewNextProperty")->trigger();
    // Read straight from the table, which proves that moving to the next property wrote the edit
    // and did not merely keep it in the display.
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 1")), QStringLiteral("Wells"));
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: Quay"));
    a("ActionViewPreviousProperty")->trigger();
    EXPECT_EQ(form->summaryText2(), QStringLiteral("Address: 1 Mill Lane - Wells"));

    // The expected name is taken from the tab itself, without its mnemonic mark, so added or
    // renamed tabs need no change here. The fixed "Details" check after the loop pins one real
    // caption.
    for (int tab = 0; tab < view->pageControl()->count(); ++tab) {
        view->setActiveTab(tab);
        EXPECT_EQ(form->titleText(), QStringLiteral("Properties : Records : ") + view->pageControl()->tabText(tab).remove(QLatin1Char('&')));
    }
    view->setActiveTab(1);
    EXPECT_EQ(form->titleText(), QStringLiteral("Properties : Records : Details"));
}

TEST_F(MainWindow, QuickViewWithoutDisplayedPropertiesShowsNoView)
{
    start();
    int made = 0;
    // The factory counts its calls and returns a bare widget owned by the given parent. That is
    // enough to see when the main window creates the view. The counter is captured by reference,
    // so the factory must not run after the test body ends.
    form->setQuickViewFactory([&](QWidget* parent) {
        ++made;
        return new QWidget(parent);
    });
    EXPECT_TRUE(form->isSearchPanelShown());
    form->ShowQuickView();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("There are no properties displayed. Display a property first.")});
    // The refusal comes before the factory is asked. The switch itself still happens: the title
    // names the quick view and the search panel goes away, although there is no view to show.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(form->titleText(), QStringLiteral("Properties : Quick View"));
    EXPECT_FALSE(form->isSearchPanelShown());
    EXPECT_EQ(form->statusPanelText(2), QStringLiteral("No properties"));

    add(4);
    // The row was inserted behind the list's back, so the list has to be queried again before the
    // quick view can find a property.
    DataModProperties->RefreshPropertiesQuery(true);
    form->ShowQuickView();
    EXPECT_EQ(made, 1);
    EXPECT_NE(form->quickView(), nullptr);
    form->ShowRecordView();
    // Returning to the records drops the quick view, so quickView() is null again and the search
    // panel comes back.
    EXPECT_EQ(form->quickView(), nullptr);
    EXPECT_TRUE(form->isSearchPanelShown());
}

TEST_F(MainWindow, RefusedPasswordClosesAtFirstActivation)
{
    users->SetPassword(QStringLiteral("Administrator"), QString(), QStringLiteral("secret"), QStringLiteral("secret"));
    // Forgets whatever was prompted while the password was being set, so that the count at the end
    // covers start-up alone.
    prompts->clear();
    // Queued before start(), because the password question is raised while start() is running.
    prompts->queueText(QString(), false);
    start();
    EXPECT_TRUE(form->CloseOnActivate);
    // The start-up still ran to its end.
    EXPECT_TRUE(DataModProperties->isListOpen());
    // One text prompt means that the refused answer was not followed by a second request.
    EXPECT_EQ(prompts->textRecords().size(), 1u);
}

TEST_F(MainWindow, DeleteOnEmptyListAndPlacement)
{
    // Placement options are read during start-up, so these unusable values have to be in place
    // before it. The width is too small and the height too large, which takes each dimension
    // through a different correction.
    FormMainWidth = 100;    // below 200: the design size
    FormMainHeight = 100000;   // larger than the screen: cut to it
    FormMainLeft = 10;
    FormMainTop = 10;
    start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The design width, grown to what the record view asks for (never past the screen, frame included).
    const int wanted = std::max(755, form->recordView()->minimumSizeHint().width() + form->recordView()->mapTo(form.get(), QPoint()).x());
    // width() leaves the window frame out while the screen limit includes it. With a 1000 pixel
    // screen, a frame adding 4 and a wanted width of 1100, the result is 996; a wanted width of
    // 800 stays 800.
    const int frameWidth = form->frameGeometry().width() - form->width();
    EXPECT_EQ(form->width(), std::min(wanted, screen.width() - frameWidth));
    EXPECT_LE(form->frameGeometry().height(), screen.height());
    // Checks position and size together: a window that fits by its size alone could still stick
    // out of the screen from its start at 10, 10.
    EXPECT_TRUE(screen.contains(form->frameGeometry()));

    // Nothing to delete: the command is off, and reached anyway it says so.
    EXPECT_FALSE(a("ActionDeleteProperty")->isEnabled());
    // QAction ignores trigger() while it is disabled, so the command is switched on by hand to
    // reach the handler's own check for an empty list.
    a("ActionDeleteProperty")->setEnabled(true);
    a("ActionDeleteProperty")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No property found.")});
}

TEST_F(MainWindow, SearchPanelWidthIsKeptFromOneStartToTheNext)
{
    add(1);
    // Starts without a stored width, so the 240 found later can only come from the splitter move
    // in this test.
    SearchPanelWidth = 0;
    start();
    auto* splitter = form->findChild<QSplitter*>();
    auto* panel = form->findChild<QWidget*>(QStringLiteral("PanelSearch"));
    ASSERT_TRUE(splitter && panel);
    ASSERT_TRUE(panel->isVisible());
    // A width the small test screen has room for beside the views' minimum.
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    // The two sizes add up to the present total, so the splitter has no difference to share out. A
    // total of 900, for example, gives 240 and 660.
    splitter->setSizes({240, total - 240});
    // Minimum sizes can overrule setSizes(), so the test stops here if the panel did not take the
    // width it is about to check.
    ASSERT_EQ(panel->width(), 240);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(SearchPanelWidth, 240);
    form.reset();
    // The next start reads what the last one saved.
    SearchPanelWidth = 0;
    // The global is zeroed first; reading 240 back then shows that closing wrote it to the stored
    // options and not just to memory.
    LoadGeneralOptions();
    EXPECT_EQ(SearchPanelWidth, 240);
    // Closing the form also closed the database, so the data module has to be connected again
    // before another window can start.
    dm.DataModuleCreate(loc.path());
    ASSERT_TRUE(dm.Connected());
    start();
    // The earlier panel went away with the first form, so it has to be looked up again in the new
    // one.
    panel = form->findChild<QWidget*>(QStringLiteral("PanelSearch"));
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->width(), 240);
    // Layout requests may still be waiting in the event queue. The width is checked once more
    // after they have run, since a late layout pass could undo the restored value.
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 240);
}

TEST_F(MainWindow, ClosingSavesPlacementAndClosesTheDatabase)
{
    add(1);
    start();
    form->resize(640, 480);
    form->move(20, 30);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(dm.Connected());
    // The stored size is the one given to resize(), which leaves out the window frame.
    EXPECT_EQ(FormMainWidth, 640);
    EXPECT_EQ(FormMainHeight, 480);
    EXPECT_FALSE(FormMainMaximized);
    // The status bar can still be refreshed after the close. It must cope with the closed database
    // and show its own text, which begins with a space.
    form->UpdateStatusBar();
    EXPECT_EQ(form->statusPanelText(1), QStringLiteral(" Database is not active"));
}

TEST_F(MainWindow, RenumberIsRefusedWhileAnotherCopyIsConnected)
{
    add(5);
    start();
    // A second data module on the same location counts as another user, which is what makes the
    // renumber command refuse.
    TDataMod other;
    other.DataModuleCreate(loc.path());
    ASSERT_EQ(dm.ConnectedUsersCount(), 2);
    form->action(QStringLiteral("Renumber Property ID's..."))->trigger();
    EXPECT_EQ(prompts->texts(),
              QStringList{QStringLiteral("Cannot renumber property ID's. There are other users connected to the database. "
                                         "Show connected users?")});
    // The refusal must come before any change, so the property keeps the number it was inserted
    // with.
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT PropertyID FROM Properties")), 5);
    EXPECT_EQ(FormDatabaseUsers, nullptr);
    // Yes opens the connected users window, as its own command does.
    EXPECT_TRUE(a("ActionDatabaseUsers")->isEnabled());
    // The same question as before, this time answered with Yes. The first run queued no answer and
    // opened no window.
    prompts->queueAnswer(PromptYes);
    form->action(QStringLiteral("Renumber Property ID's..."))->trigger();
    ASSERT_NE(FormDatabaseUsers, nullptr);
    EXPECT_TRUE(FormDatabaseUsers->isVisible());
    // The window is removed by hand while both data modules still exist. The global DataMod is
    // then pointed at the fixture's module, because "other" is destroyed at the end of this scope.
    delete FormDatabaseUsers;
    DataMod = &dm;
}

// Every key belongs to one action only: after the Property menu's submenus
// were opened and closed, Ctrl+Del and Ctrl+F still reach their commands.
TEST_F(MainWindow, ShortcutsStayWithOneActionAfterSubmenusWereOpened)
{
    add(1);
    start();
    // Maps each key to the captions that claim it. When two enabled actions in a window share a
    // key, Qt reports the press as ambiguous and triggers neither, so one duplicate is enough to
    // silence a command.
    QMap<QKeySequence, QStringList> owners;
    for (QAction* act : form->findChildren<QAction*>())
        for (const QKeySequence& key : act->shortcuts())
            owners[key] << act->text();
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toString().toStdString() << ": " << it.value().join(", ").toStdString();

    QMenu* property = nullptr;
    for (QAction* m : form->menuBar()->actions())
        if (m->text() == QStringLiteral("&Property"))
            property = m->menu();
    ASSERT_NE(property, nullptr);
    for (QAction* item : property->actions()) {
        if (!item->menu())
            continue;
        // popup() returns at once, where exec() would block the test. Processing events after
        // showing and after hiding lets the handlers of both steps run before the keys are tried.
        item->menu()->popup(form->geometry().center());
        QApplication::processEvents();
        item->menu()->hide();
        QApplication::processEvents();
    }
    // The menus still show the keys beside their captions.
    bool shown = false;
    // Qt draws the part of a menu text after a tab in the shortcut column. The key can thus be
    // shown there as plain text without the entry owning it.
    for (QAction* item : property->actions())
        shown = shown || item->text() == QStringLiteral("Delete...\tCtrl+Del");
    EXPECT_TRUE(shown);

    // Window shortcuts react only in the active window, so the test waits for activation before
    // sending keys.
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    int searches = 0, deletes = 0;
    QObject::connect(a("ActionSearch"), &QAction::triggered, [&] { ++searches; });
    QObject::connect(a("ActionDeleteProperty"), &QAction::triggered, [&] { ++deletes; });
    // Queued for the question the delete command may ask. The counters record that the actions
    // were triggered, whatever the answer leads to.
    prompts->queueAnswer(PromptNo);
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(deletes, 1);
}

// Texts that do not fit are shortened, never drawn over each other: a street
// of two lines stays on one line inside the title panel, the status bar's
// first panel shows its whole text at the default width, and at the smallest
// width no two panels overlap.
TEST_F(MainWindow, TitlePanelAndStatusBarTextsStayInsideTheirBoxes)
{
    add(12345, QStringLiteral("Flat 3, The Old Granary\r\nLong Harbour Road West"), QStringLiteral("Lyme Regis"),
        QStringLiteral("DT7 3QA"));
    // A modification date lengthens the first status text, which makes it a real test of the
    // available width.
    dm.ExecSQL(QStringLiteral("UPDATE Properties SET Modified = '2026-12-12 16:46:00.000'"));
    start();
    auto* title = form->findChild<ElidingLabel*>(QStringLiteral("LabelPropertySummary"));
    auto* address = form->findChild<ElidingLabel*>(QStringLiteral("LabelPropertySummary2"));
    ASSERT_TRUE(title && address);
    EXPECT_FALSE(address->text().contains(QLatin1Char('\n')));
    // Only the beginning is compared, so the way the date is written does not matter here.
    EXPECT_TRUE(form->statusPanelText(1).startsWith(QStringLiteral("ID: 12345 Modified: ")));
    QList<ElidingLabel*> panels;
    for (ElidingLabel* l : form->statusBar()->findChildren<ElidingLabel*>())
        panels << l;
    ASSERT_EQ(panels.size(), 4);
    // The first text panel is the one with the ID; at the default width it is whole.
    ElidingLabel* first = nullptr;
    // text() may already be shortened, so the panel is recognised by fullText().
    for (ElidingLabel* l : panels)
        if (l->fullText() == form->statusPanelText(1))
            first = l;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isElided()) << first->text().toStdString();

    // The second size cannot be reached: resize() stops at the window's minimum, which makes 1 by
    // 1 a request for the smallest width without naming it.
    for (const QSize size : {form->size(), QSize(1, 1)}) {
        form->resize(size);
        QApplication::processEvents();
        const QWidget* panel = title->parentWidget();
        for (const ElidingLabel* l : {title, address}) {
            const QRect r = l->geometry();
            EXPECT_TRUE(panel->rect().contains(r)) << size.width();
            // The box may lie inside the panel while its text is still too wide for it, so the
            // width of the drawn text is measured as well.
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), r.width()) << l->text().toStdString();
        }
        EXPECT_LE(title->geometry().bottom(), address->geometry().top());
        // findChildren() promises no left-to-right order, and the overlap check needs neighbours,
        // so the panels are sorted by position again for each size.
        std::sort(panels.begin(), panels.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (int i = 0; i < panels.size(); ++i) {
            if (!panels[i]->isVisible())
                continue;
            EXPECT_LE(panels[i]->geometry().right(), form->statusBar()->width()) << i << " at " << form->width();
            EXPECT_LE(panels[i]->fontMetrics().horizontalAdvance(panels[i]->text()), panels[i]->contentsRect().width() + 1)
                << panels[i]->text().toStdString();
            if (i + 1 < panels.size()) {
                // QRect::right() is the last pixel inside the box. A panel at 0 with a width of
                // 100 ends at 99 and its neighbour may begin at 100, hence the strict comparison.
                EXPECT_LT(panels[i]->geometry().right(), panels[i + 1]->geometry().left()) << i << " at " << form->width();
            }
        }
    }
}

// The print commands reach the print dialog through the installed service,
// each with its mode, and follow the list's rows; without the service they
// stay disabled.
TEST_F(MainWindow, PrintCommandsOpenThePrintDialogInTheirModes)
{
    start();
    for (const char* name : {"ActionPrint", "ActionSaveAsPDF", "ActionEmailPDF", "ActionPrintDefault"})
        EXPECT_FALSE(a(name)->isEnabled()) << name;
    // The first window was started without the services. It is discarded so that a new one can
    // start with them installed; the database stays open, as add() right below needs it.
    form.reset();

    QList<int> modes;
    int defaults = 0;
    mainWindowServices().showPrintDialog = [&](int mode) { modes << mode; };
    mainWindowServices().printDefaultTemplate = [&] { ++defaults; };
    add(1);
    start();
    form->UpdatePrintAction();
    for (const char* name : {"ActionPrint", "ActionSaveAsPDF", "ActionEmailPDF"})
        EXPECT_TRUE(a(name)->isEnabled()) << name;
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_M, Qt::ControlModifier);
    // Ctrl+P, Ctrl+S and Ctrl+M were pressed in that order, so print is mode 0, saving as pdf is 1
    // and emailing is 2.
    EXPECT_EQ(modes, (QList<int>{0, 1, 2}));
    // Enabled by hand because a disabled action ignores trigger(); what is checked here is the
    // route to the service.
    a("ActionPrintDefault")->setEnabled(true);
    a("ActionPrintDefault")->trigger();
    EXPECT_EQ(defaults, 1);

    // An empty list disables them.
    dm.ExecSQL(QStringLiteral("DELETE FROM Properties"));
    // The rows were deleted directly in the table, so the list must be read again before the print
    // actions can follow its new count.
    DataModProperties->RefreshPropertiesQuery(false);
    form->UpdatePrintAction();
    for (const char* name : {"ActionPrint", "ActionSaveAsPDF", "ActionEmailPDF"})
        EXPECT_FALSE(a(name)->isEnabled()) << name;
}

// Help, System info and Ctrl+Q: the help file's absence is reported with its
// path; System info shows nine lines; Ctrl+Q closes the window.
TEST_F(MainWindow, HelpSystemInfoAndQuit)
{
    start();
    // The path is a process-wide global and is put back right after the check, so that later tests
    // do not inherit it. The check in between is an expectation, which does not leave the test
    // early.
    const QString savedHelp = HelpFileName;
    HelpFileName = loc.path() + QStringLiteral("Help/index.html");
    a("ActionHelpContents")->trigger();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Help file ") + HelpFileName + QStringLiteral(" not be found.")});
    HelpFileName = savedHelp;
    // Removes the help message, so the system information is the only prompt when its lines are
    // counted.
    prompts->clear();
    QAction* info = form->action(QStringLiteral("System info"));
    ASSERT_TRUE(info->isEnabled());
    info->trigger();
    ASSERT_EQ(prompts->texts().size(), 1);
    const QStringList lines = prompts->texts()[0].split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("VolumeID: ")));
    EXPECT_EQ(lines[8], QStringLiteral("Registered Owner: "));
    for (const char* item : {"About...", "VornTools Web Site...", "VornTools Support Forum...", "ActionHelpContents"})
        EXPECT_TRUE(form->action(QString::fromLatin1(item))->isEnabled()) << item;
    // Windows of later parts stay disabled.
    for (const char* item : {"Environment Options...", "Agency Details...", "Master Records..."})
        EXPECT_FALSE(form->action(QString::fromLatin1(item))->isEnabled()) << item;

    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    // Lets anything the quit command left in the event queue run before visibility is checked.
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

// Alt and a menu's letter opens that menu ahead of the views' own letters;
// other modifiers and hidden menus do nothing.
TEST_F(MainWindow, AltAndAMenuLetterOpensTheMenu)
{
    add(1);
    start();
    // The rows without a menu each break one condition: D has no visible menu while debugging is
    // off, Z belongs to no menu, and P fails with an extra modifier or with none.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* menu;   // nullptr: none
    } cases[] = {
        {Qt::Key_F, Qt::AltModifier, "File"},     {Qt::Key_P, Qt::AltModifier, "Property"},
        {Qt::Key_T, Qt::AltModifier, "Tools"},    {Qt::Key_A, Qt::AltModifier, "Administration"},
        {Qt::Key_H, Qt::AltModifier, "Help"},     {Qt::Key_D, Qt::AltModifier, nullptr},
        {Qt::Key_P, Qt::AltModifier | Qt::ControlModifier, nullptr}, {Qt::Key_P, Qt::NoModifier, nullptr},
        {Qt::Key_Z, Qt::AltModifier, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form->menuForMnemonic(c.key, c.mods), c.menu ? form->menu(QString::fromLatin1(c.menu)) : nullptr)
            << c.key;
    // A control with the same letter has the focus: the menu still opens.
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The table above asked the lookup directly; this sends the real key through the window. The
    // Property menu has to open even though the views have letters of their own.
    QTest::keyClick(form.get(), Qt::Key_P, Qt::AltModifier);
    ASSERT_NE(form->menuBar()->activeAction(), nullptr);
    EXPECT_EQ(form->menuBar()->activeAction()->menu(), form->menu(QStringLiteral("Property")));
    // Closes the popup again, so that it is not still open when the window is taken down.
    form->menu(QStringLiteral("Property"))->hide();
}
