// The program's windows from the keyboard and in a dark palette: Alt letters,
// shortcuts, buddies, F1, the commands' enabled state, the title bands'
// contrast, the file dialogs' first folder, the record view's navigation and
// its icons at a scale factor of 2.

#include <gtest/gtest.h>

#include "ContactWindows.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FileDialogFolders.h"
#include "DtaModuleEnquiries.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "FrmPublish.h"
#include "FrmWeb.h"
#include "FrmWebCategories.h"
#include "FrmWebDesigner.h"
#include "FrmWebHTMLCode.h"
#include "Globals.h"
#include "HelpContext.h"
#include "KeyboardAccess.h"
#include "PromptService.h"
#include "Startup.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace {
// The letter after a single "&", lower case; null when none.
QChar letterOf(const QString& text)
{
    // The bound i + 1 < size leaves out an "&" that ends the text, since no letter follows it.
    // "Font && &Style" gives 's': the pair is stepped over, then the single "&" is found.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        // "&&" stands for a printed ampersand. The extra step passes its second half; without it
        // "Font && Style" would report the space after the pair as its Alt letter.
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// findChildren also descends into dialogs parented to the window. window() gives the nearest
// enclosing top level, so widgets of such dialogs drop out here and are judged when their own
// window is.
bool ownWidget(const QWidget* w, const QWidget* window) { return w->window() == window; }

// A named widget of this window, not of a window it owns.
QWidget* named(QWidget* window, const char* name)
{
    // Two windows may use the same object name, as with "LabelTopStatus", which the palette test
    // looks up in several of them. A match by name alone could therefore return a label of an
    // owned window.
    for (QWidget* w : window->findChildren<QWidget*>(QLatin1String(name)))
        if (ownWidget(w, window))
            return w;
    return nullptr;
}

// Every Alt letter visible at once, for each page of each stack in turn.
QStringList mnemonicFaults(QWidget* window)
{
    // check() gathers the letters of one visible state. It runs once for the window as opened and
    // once for each page of each visible stack. The popup menus are then walked separately,
    // because their letters compete only within one menu.
    QStringList faults;
    const auto check = [&](const QString& state) {
        // The map starts empty for each state, so two pages may use the same letter as long as
        // they are not seen together. The first caption holding a letter keeps it, and later ones
        // are reported against that first one.
        QMap<QChar, QString> seen;
        const auto note = [&](const QString& text, const QString& what) {
            const QChar c = letterOf(text);
            if (c.isNull())
                return;
            if (seen.contains(c))
                faults << QStringLiteral("%1 (%2): Alt+%3 on \"%4\" and \"%5\"").arg(window->windowTitle(), state, c, seen[c], text);
            else
                seen.insert(c, text);
            Q_UNUSED(what);
        };
        // The captions of a menu bar belong to actions, not to child widgets, so the widget loop
        // below would miss them.
        for (QMenuBar* bar : window->findChildren<QMenuBar*>())
            if (ownWidget(bar, window) && bar->isVisible())
                for (QAction* a : bar->actions())
                    if (a->isVisible())
                        note(a->text(), QStringLiteral("menu"));
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // isVisible() is false for a widget on a page that is not current, which is why the
            // pages have to be switched to be checked.
            if (!ownWidget(w, window) || !w->isVisible())
                continue;
            // In rich text an ampersand can begin a character entity, whose first letter would be
            // taken for an Alt letter, so such labels are left out. A label skipped here matches
            // none of the casts that follow.
            if (auto* l = qobject_cast<QLabel*>(w); l && l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text()))
                note(l->text(), QStringLiteral("label"));
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                note(b->text(), QStringLiteral("button"));
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                note(g->title(), QStringLiteral("group"));
            else if (auto* t = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < t->count(); ++i)
                    if (t->isTabVisible(i))
                        note(t->tabText(i), QStringLiteral("tab"));
        }
    };
    check(QStringLiteral("as opened"));
    // QTabWidget keeps its pages in a QStackedWidget, so this loop covers tab pages too. One stack
    // is varied at a time while the others stay on their current page, and a stack on a page not
    // showing is skipped.
    for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
        if (!ownWidget(stack, window) || !stack->isVisible())
            continue;
        const int keep = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            check(QStringLiteral("%1 page %2").arg(stack->parentWidget() ? stack->parentWidget()->objectName() : QString()).arg(i));
        }
        // Puts the page back so that the next stack, and the caller's later checks, see the window
        // as it was opened.
        stack->setCurrentIndex(keep);
    }
    // Each menu: every item has a letter, no two alike.
    std::function<void(QMenu*)> menu = [&](QMenu* m) {
        // Each call has its own map, submenus included, because letters need to differ only within
        // one open menu. The lambda is held in a std::function so that it can call itself for
        // submenus.
        QMap<QChar, QString> seen;
        for (QAction* a : m->actions()) {
            if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
                continue;
            const QChar c = letterOf(a->text());
            if (c.isNull())
                faults << QStringLiteral("%1: menu item \"%2\" has no Alt letter").arg(window->windowTitle(), a->text());
            else if (seen.contains(c))
                faults << QStringLiteral("%1: menu \"%2\": Alt+%3 on \"%4\" and \"%5\"")
                              .arg(window->windowTitle(), m->title(), c, seen[c], a->text());
            else
                seen.insert(c, a->text());
            // The second test stops endless recursion should a menu's own action be listed among
            // its items.
            if (a->menu() && a->menu() != m)
                menu(a->menu());
        }
    };
    // Unlike the check above, this does not ask whether the bar is visible, only whether the
    // action on it is.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (ownWidget(bar, window))
            for (QAction* a : bar->actions())
                if (a->menu() && a->isVisible())
                    menu(a->menu());
    return faults;
}

QStringList buddyFaults(QWidget* window)
{
    // QLabel passes its Alt letter on to its buddy; with no buddy the letter does nothing and the
    // "&" is drawn as it is. Visibility is not tested, so labels on pages not showing are covered
    // without switching pages.
    QStringList faults;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (ownWidget(l, window) && !letterOf(l->text()).isNull() && !Qt::mightBeRichText(l->text()) && !l->buddy())
            faults << QStringLiteral("%1: label \"%2\" has an Alt letter but no buddy").arg(window->windowTitle(), l->text());
    return faults;
}

QString plainCaption(QString text)
{
    // Removes each "&" not followed by another, so "Font && Style" becomes "Font & Style". With
    // the next line, "&Copy" followed by a tab and "Ctrl+C" becomes "Copy", and "Select &All..."
    // becomes "Select All", ready to compare with the editing captions.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.section(QLatin1Char('\t'), 0, 0).remove(QStringLiteral("...")).trimmed();
}

// No two enabled commands on one key; the editing keys stay with editing.
QStringList shortcutFaults(QWidget* window)
{
    QStringList faults;
    // The window's own list adds actions attached to it but owned elsewhere. One that is both
    // child and attached appears twice, so done is needed to keep it from clashing with itself.
    QList<QAction*> actions = window->findChildren<QAction*>() + window->actions();
    QSet<QAction*> done;
    QMap<QString, QString> keys;
    // Maps each editing key to the one caption allowed on it. A command named "Contacts" on the
    // Copy key is a fault, while one captioned "&Copy" passes.
    const QMap<QString, QString> editing = {
        {QKeySequence(QKeySequence::Copy).toString(), QStringLiteral("Copy")},
        {QKeySequence(QKeySequence::Paste).toString(), QStringLiteral("Paste")},
        {QKeySequence(QKeySequence::Cut).toString(), QStringLiteral("Cut")},
        {QKeySequence(QKeySequence::Undo).toString(), QStringLiteral("Undo")},
        {QKeySequence(QKeySequence::SelectAll).toString(), QStringLiteral("Select All")},
    };
    const auto take = [&](const QKeySequence& key, const QString& caption) {
        const QString k = key.toString();
        // This test and the next are independent, so one command can earn two faults. A command
        // that rightly holds Copy still enters keys, and a second enabled Copy on the same key is
        // then reported as a duplicate.
        if (editing.contains(k) && plainCaption(caption).compare(editing[k], Qt::CaseInsensitive) != 0)
            faults << QStringLiteral("%1: \"%2\" takes the editing key %3").arg(window->windowTitle(), caption, k);
        if (keys.contains(k))
            faults << QStringLiteral("%1: %2 on \"%3\" and \"%4\"").arg(window->windowTitle(), k, keys[k], caption);
        else
            keys.insert(k, caption);
    };
    for (QAction* a : actions) {
        // Disabled commands do not answer their keys, so commands that share a key but are enabled
        // in turn pass. A WidgetShortcut works only while its own widget has the focus and is left
        // out for that reason.
        if (done.contains(a) || !a->isEnabled() || a->shortcutContext() == Qt::WidgetShortcut)
            continue;
        done.insert(a);
        // Goes through the alternative keys as well as the main one; an action without shortcuts
        // adds nothing.
        for (const QKeySequence& key : a->shortcuts())
            take(key, a->text());
    }
    // The "shortcut " prefix keeps these captions from equalling an editing caption, so an enabled
    // QShortcut on an editing key is reported whatever its object name.
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (s->isEnabled() && s->context() != Qt::WidgetShortcut && !s->key().isEmpty())
            take(s->key(), QStringLiteral("shortcut ") + s->objectName());
    return faults;
}

double channel(int c)
{
    // Turns an sRGB channel from 0 to 255 into linear light from 0 to 1. Channel 10 gives 0.0392
    // and takes the straight branch; 11 gives 0.0431, above the 0.04045 limit, and takes the power
    // curve.
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double contrast(QRgb a, QRgb b)
{
    // Relative luminance as WCAG defines it; the three weights add up to 1. The ratio runs from 1
    // for equal colours to 1.05 / 0.05 = 21 for black and white. Taking the larger over the
    // smaller makes the order of the arguments irrelevant, and the 0.05 avoids a division by zero.
    const auto lum = [](QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString shippedCategories()
{
    return TestEnv::systemDir() + QStringLiteral("/Web/Categories/Multi Level - For Sale To Rent.vca");
}

QPalette darkPalette()
{
    QPalette p;
    // setColor without a colour group sets the active, inactive and disabled colours alike. White
    // on this grey has a contrast of about 12.3, so a band that follows the palette clears the 4.5
    // asked for by the test.
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// The program as main() starts it, on a data location with three properties.
class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept so that TearDown can put the global back for the tests that follow.
        saved_ = VornDataPath;
        {
            // The rows go in before the program's objects are created, so its first load can find
            // them. The inner block ends the life of db before startup begins on the same data.
            auto db = location_.connect();
            for (int id = 1; id <= 3; ++id)
                db->exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price) VALUES (:ID, :C, :P)"),
                         {{QStringLiteral("ID"), id}, {QStringLiteral("C"), QStringLiteral("House %1").arg(id)},
                          {QStringLiteral("P"), 100000 * id}});
        }
        // Set before SetUpApplication and create(), so that whatever reads it during startup gets
        // the temporary location.
        VornDataPath = location_.path();
        SetUpApplication(*qApp);
        objects_.create(DefaultStartupObjects());
        // The calls below dereference FormMain. A failed ASSERT leaves SetUp and skips the test
        // body, but TearDown still runs, so it has to cope with a main window that was not made.
        ASSERT_TRUE(FormMain);
        InstallPrintTemplatesManager(*FormMain);
        InstallEnquiriesWindow(*FormMain);
        InstallRecordDialogs(*FormMain);
        InstallPropertyEnquiryCommands(*FormMain);
        InstallContactWindowCommands(*FormMain);
        InstallWebWindows(*FormMain);
        FormMain->show();
        settle();
    }
    void TearDown() override
    {
        // Windows a test left open are hidden, not closed, since closing can ask about unsaved
        // work. The main window is passed over.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != FormMain && w->isVisible())
                w->hide();
        // The objects go while VornDataPath still names their data location; the old path comes
        // back only afterwards.
        objects_.destroy();
        VornDataPath = saved_;
        // The F1 test installs a handler that refers to a list local to its body. That list is
        // gone by now, so the handler must not outlive the test.
        SetHelpContextHandler({});
    }
    // Lets the windows finish showing (their letters are given once they have).
    static void settle()
    {
        // Several passes, because handling one event can queue another, such as a zero timer
        // started while a window is being shown.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the startup objects go before the data location
    // they work on, and the scripted prompts last of all. Keep this order when adding members.
    ScopedScriptedPrompts prompts_;
    TestDataLocation location_;
    StartupObjects objects_;
    QString saved_;
};

// One row per window: how it opens. Modal dialogs are looked at while open.
struct WindowCase {
    const char* name;
    // For a modal dialog this returns only once the dialog has closed, so the caller must arrange
    // the closing before calling it.
    std::function<void()> open;
};

QList<WindowCase> windowCases()
{
    // The inner lambda keeps just the pointer to the name, which stays valid because the callers
    // pass string literals. FormMain and the action are looked up when the case runs, not when the
    // list is built.
    const auto command = [](const char* name) { return [name] { FormMain->action(QLatin1String(name))->trigger(); }; };
    return {
        {"Main window", [] {}},
        {"Enquiries Manager", command("ActionViewEnquiries")},
        {"Contacts Manager", command("ActionViewContacts")},
        {"Companies", command("ActionViewCompanies")},
        {"Selections", command("ActionViewSelections")},
        {"Web Publisher", command("ActionViewWebPublisher")},
        {"Web Publish Options", command("Web Publish Options...")},
        {"Quick View Options", command("Quick View Options...")},
        {"Connected Users", command("ActionDatabaseUsers")},
        {"Web Design Editor", [] { WebDesignerInstance(FormMain)->show(); }},
        {"Vorn HTML Code", [] { ShowWebHTMLCode(*WebDesignerInstance(FormMain)); }},
        {"Web Categories", [] { ShowWebCategoriesEditor(FormMain, shippedCategories())->show(); }},
        {"Publish Files", [] { ShowPublishForm(FormMain); }},
        {"Agency Details", command("Agency Details...")},
        {"Data Loaded Filters", command("ActionEditSearchFilters")},
        {"Master Records", command("Master Records...")},
        {"Custom Field Names", command("Custom Field Names")},
        {"Environment Options", command("Environment Options...")},
        {"Database Options", command("Options...")},
        {"Data Location", command("Vorn Data Location...")},
        {"Email Options", command("Email Options...")},
        {"Enquiries Options", command("Enquiries Options...")},
        {"Print Templates Manager", command("Print Templates Manager...")},
        {"Change Password", command("Change Password...")},
        {"Create Property", command("ActionCreateNewProperty")},
        {"Enquiry Response", [] {
             // exec() blocks here until the test's timer closes the window, which is then
             // destroyed on leaving the lambda.
             TFormEnquiryResponse window(*DataModuleEnquiries, FormMain);
             window.exec();
         }},
    };
}

} // namespace

// Windows are reached by two routes. A modal dialog blocks inside open(), so timers inspect and
// close it from within its own event loop. Other windows return at once and are found afterwards
// among the top-level widgets. seen records that one of the routes worked.
TEST_F(ProgramWindows, EveryWindowHasDistinctLettersKeysAndBuddies)
{
    QStringList faults;
    for (const WindowCase& c : windowCases()) {
        bool seen = false;
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        // Armed before open(), since nothing after that call runs while a modal dialog is up. The
        // second zero timer gives the dialog another turn of the loop to finish showing. Both
        // refer to locals of this iteration, so they have to fire before it ends, in the dialog's
        // loop or in settle().
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    faults << mnemonicFaults(modal) << buddyFaults(modal) << shortcutFaults(modal);
                    seen = true;
                    // Ends the dialog's event loop so that open() returns; otherwise the test
                    // would wait here for ever.
                    modal->close();
                }
            });
        });
        if (QString::fromLatin1(c.name) == QLatin1String("Main window")) {
            // Both views of the main window.
            for (const char* view : {"ActionViewPropertyRecords", "ActionViewPropertyGrid", "ActionViewPropertyRecords"}) {
                // The record view comes round a second time, so letters are also checked after a
                // switch to the grid and back.
                FormMain->action(QLatin1String(view))->trigger();
                settle();
                faults << mnemonicFaults(FormMain);
            }
            faults << buddyFaults(FormMain) << shortcutFaults(FormMain);
            seen = true;
        } else {
            // Compares what was visible, not what existed, so a window object created earlier and
            // only now shown still counts as opened.
            QSet<QWidget*> shown;
            for (QWidget* w : before)
                if (w->isVisible())
                    shown.insert(w);
            c.open();
            settle();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // After a modal dialog seen is already true and this loop does nothing. Otherwise
                // the first newly visible window is taken; popup menus are passed over, as they
                // are not the window asked for.
                if (!seen && w->isVisible() && !shown.contains(w) && !qobject_cast<QMenu*>(w)) {
                    faults << mnemonicFaults(w) << buddyFaults(w) << shortcutFaults(w);
                    seen = true;
                    w->hide();   // closing would ask about unsaved work
                    settle();
                }
            }
        }
        EXPECT_TRUE(seen) << c.name << " did not open";
    }
    // A clash in a menu or between captions in a repeated state is found again on each visit with
    // the same text, so repeats are dropped before reporting.
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ProgramWindows, WebDesignEditorLeavesCtrlCToCopying)
{
    TFormWebDesigner* editor = WebDesignerInstance(FormMain);
    editor->show();
    settle();
    // An action without a shortcut returns an empty sequence, which differs from Copy and passes.
    for (QAction* a : editor->findChildren<QAction*>())
        EXPECT_NE(a->shortcut(), QKeySequence(QKeySequence::Copy)) << a->text().toStdString();
    // Copying in one of its fields copies, and opens nothing.
    auto* field = editor->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    // The field can hold the keyboard focus only while its window is active, so activation is
    // waited for before setFocus() and the key press.
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    field->setFocus();
    field->setText(QStringLiteral("copied text"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    settle();
    int visibleNew = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        visibleNew += w->isVisible() && !before.contains(w);
    EXPECT_EQ(visibleNew, 0) << "Ctrl+C opened a window";
    editor->hide();
}

// Ctrl+H then Ctrl+U, with the Property menu opened once before anything was hidden.
TEST_F(ProgramWindows, UnhideAllFollowsTheHiddenListNotTheMenu)
{
    ASSERT_TRUE(DataModProperties);
    ASSERT_EQ(DataModProperties->list()->rowCount(), 3);
    QMenu* property = nullptr;
    // text() returns a copy, so removing the "&" for the comparison leaves the menu's caption
    // alone.
    for (QAction* a : FormMain->menuBar()->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == QLatin1String("Property"))
            property = a->menu();
    ASSERT_TRUE(property);
    // Opening the menu now settles its state while nothing is hidden. If Unhide All were refreshed
    // only here, it would still be disabled after Ctrl+H and the checks below would fail.
    emit property->aboutToShow();   // as if it had been opened: nothing hidden yet
    QAction* unhide = FormMain->action(QStringLiteral("ActionUnHideAll"));
    EXPECT_FALSE(unhide->isEnabled());

    FormMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormMain));
    QTest::keyClick(FormMain, Qt::Key_H, Qt::ControlModifier);
    settle();
    // One of the three rows from SetUp is now hidden, leaving two in the list.
    ASSERT_EQ(DataModProperties->hiddenPropertyIDs().size(), 1);
    EXPECT_EQ(DataModProperties->list()->rowCount(), 2);
    EXPECT_TRUE(unhide->isEnabled()) << "Unhide All waits for the menu";
    // A disabled action ignores its shortcut. Had Unhide All stayed disabled, this key would do
    // nothing and the list would stay at two rows.
    QTest::keyClick(FormMain, Qt::Key_U, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(DataModProperties->hiddenPropertyIDs().isEmpty());
    EXPECT_EQ(DataModProperties->list()->rowCount(), 3);
    EXPECT_FALSE(unhide->isEnabled());
}

// F1 opens the focused window's page, else the index.
TEST_F(ProgramWindows, F1OpensTheHelpOfTheFocusedWindow)
{
    QList<int> asked;
    SetHelpContextHandler([&asked](int context) { asked << context; });
    const auto pressF1 = [](QWidget* window) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        // The key goes to the focused widget, as it would from a real keyboard, or to the window
        // itself when nothing in it has the focus.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_F1);
        settle();
    };
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        int context;
    } cases[] = {
        {"main window", [] { return static_cast<QWidget*>(FormMain); }, 1000},
        {"enquiries", [] {
             FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
             return static_cast<QWidget*>(FormEnquiries.data());
         }, TFormEnquiries::HelpContext},
        {"web design editor", [] {
             TFormWebDesigner* editor = WebDesignerInstance(FormMain);
             editor->show();
             return static_cast<QWidget*>(editor);
         }, 6600},
        {"connected users (no page of its own)", [] {
             FormMain->action(QStringLiteral("ActionDatabaseUsers"))->trigger();
             settle();
             // Gives null when the main window is still the active one, so the ASSERT below fails
             // instead of the main window being tested under this name.
             return QApplication::activeWindow() != FormMain ? QApplication::activeWindow() : nullptr;
         }, 0},
    };
    for (const auto& c : cases) {
        // With the list emptied for each case, the comparison below demands exactly one request,
        // carrying this window's context.
        asked.clear();
        QWidget* window = c.open();
        ASSERT_TRUE(window) << c.name;
        settle();
        // Starting from a field inside the window shows that F1 finds the page of the window
        // around the focused widget, not just when the window itself gets the key.
        if (QLineEdit* field = window->findChild<QLineEdit*>(); field && field->isVisible())
            field->setFocus();
        pressF1(window);
        EXPECT_EQ(asked, QList<int>{c.context}) << c.name;
        if (window != FormMain)
            window->hide();
    }
    // A context's page from the shipped help map; no page of its own gives the index.
    const QString help = TestEnv::systemDir() + QStringLiteral("/Help");
    EXPECT_TRUE(HelpPageForContext(help, 1000).endsWith(QStringLiteral("/main-window.html")));
    EXPECT_TRUE(HelpPageForContext(help, 0).endsWith(QStringLiteral("/index.html")));
}

TEST_F(ProgramWindows, TitleBandsReadInLightAndDarkPalettes)
{
    const QPalette original = QApplication::palette();
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {{"light", QApplication::style()->standardPalette()}, {"dark", darkPalette()}};
    // Each band: the window, the band and the text drawn on it.
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        const char* band;
        const char* text;
    } bands[] = {
        {"main title panel", [] { return static_cast<QWidget*>(FormMain); }, "LabelTopStatus", "LabelTopStatus"},
        {"search caption", [] { FormMain->SetSearchPanelVisible(true); return static_cast<QWidget*>(FormMain); },
         "PanelSearchCaption", "LabelSearchCaption"},
        {"search close button", [] { FormMain->SetSearchPanelVisible(true); return static_cast<QWidget*>(FormMain); },
         "PanelSearchCaption", "SpeedButtonCloseSearch"},
        {"web publisher status", [] {
             FormMain->action(QStringLiteral("ActionViewWebPublisher"))->trigger();
             return static_cast<QWidget*>(FormWeb.data());
         }, "LabelTopStatus", "LabelTopStatus"},
        {"web categories status", [] { return static_cast<QWidget*>(ShowWebCategoriesEditor(FormMain, shippedCategories())); },
         "LabelTopStatus", "LabelTopStatus"},
        {"HTML code title", [] { return static_cast<QWidget*>(ShowWebHTMLCode(*WebDesignerInstance(FormMain))); },
         "LabelTitle", "LabelTitle"},
    };
    for (const auto& p : palettes) {
        QApplication::setPalette(p.palette);
        settle();
        for (const auto& b : bands) {
            QWidget* window = b.open();
            ASSERT_TRUE(window) << b.name;
            window->show();
            settle();
            // Where band and text have the same name, the label normally paints its own ground and
            // is grabbed alone. The main title panel is the exception: its parent is grabbed, as
            // the ground is painted there.
            QWidget* text = named(window, b.text);
            ASSERT_TRUE(text) << b.name;
            // The main title panel's label sits on the painted panel.
            QWidget* band = QLatin1String(b.band) == QLatin1String(b.text) && text->parentWidget() &&
                                    QLatin1String(b.name) == QLatin1String("main title panel")
                                ? text->parentWidget()
                                : named(window, b.band);
            ASSERT_TRUE(band) << b.name;
            // Solid blocks: their middle is the text colour itself, unsoftened.
            const QString blocks = QStringLiteral("\u2588\u2588\u2588\u2588");
            if (auto* l = qobject_cast<QLabel*>(text))
                l->setText(blocks);
            else if (auto* t = qobject_cast<QAbstractButton*>(text))
                t->setText(blocks);
            settle();
            const QImage image = band->grab().toImage();
            // The text's rectangle in the band's coordinates, cut to the image. Using widget
            // coordinates as pixel positions relies on a device pixel ratio of 1.
            const QRect at = QRect(text->mapTo(band, QPoint(0, 0)), text->size()) & image.rect();
            ASSERT_FALSE(at.isEmpty()) << b.name;
            // A placeholder: contrast is at least 1 and best starts at 0, so the first pixel
            // examined replaces it. The loop ends with the pixel that stands out most from the top
            // left ground, which is taken as the text colour.
            QRgb ink = image.pixel(1, image.height() / 2);
            // Two opposite corners, one pixel in from the edge, so that a band whose colour
            // changes across it is measured at both ends.
            const QList<QRgb> grounds = {image.pixel(1, 1), image.pixel(image.width() - 2, image.height() - 2)};
            double best = 0;
            for (int y = at.top(); y <= at.bottom(); ++y)
                for (int x = at.left(); x <= at.right(); ++x)
                    if (const double c = contrast(image.pixel(x, y), grounds[0]); c > best) {
                        best = c;
                        ink = image.pixel(x, y);
                    }
            // WCAG asks for 4.5 for text of normal size. White on #767676 just passes at about
            // 4.54, while white on #777777 fails at about 4.48.
            for (QRgb ground : grounds)
                EXPECT_GE(contrast(ink, ground), 4.5) << p.name << " palette, " << b.name << ": text "
                                                      << QColor(ink).name().toStdString() << " on "
                                                      << QColor(ground).name().toStdString();
            if (window != FormMain)
                window->hide();
        }
    }
    QApplication::setPalette(original);
}

TEST_F(ProgramWindows, RecordViewKeepsNavigationVisibleAndSharpAtTwiceTheScale)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    // This comes to 755 by 534 whatever the size hint, because the hint is first raised to that
    // size and then cut to it. Only a larger minimum size changes it: a minimum of 800 by 400
    // gives 800 by 534.
    FormMain->resize(FormMain->sizeHint().expandedTo(QSize(755, 534)).boundedTo(QSize(755, 534)).expandedTo(FormMain->minimumSize()));
    FormMain->SetSearchPanelVisible(true);
    settle();
    auto* view = FormMain->findChild<TFormPropertiesRecordView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->isVisible());
    for (const char* name : {"ActionViewFirstProperty", "ActionViewPreviousProperty", "ActionViewNextProperty",
                             "ActionViewLastProperty"}) {
        QAction* a = FormMain->action(QLatin1String(name));
        QWidget* button = nullptr;
        // widgetForAction() gives null for a bar that does not hold the action, so button stays
        // null, and the ASSERT fails, when none of the bars has it.
        for (QToolBar* bar : view->findChildren<QToolBar*>())
            if (QWidget* w = bar->widgetForAction(a))
                button = w;
        ASSERT_TRUE(button) << name;
        // QToolBar hides the buttons it has no room for behind its extension button, which makes
        // them not visible.
        EXPECT_TRUE(button->isVisible()) << name << " is folded away";
        // A widget can count as visible and still lie outside the area of its parent, so its
        // rectangle is also checked against the view.
        const QRect inView(button->mapTo(view, QPoint(0, 0)), button->size());
        EXPECT_TRUE(view->rect().contains(inView)) << name;
    }
    // Every icon of its toolbars, and of the main window's, is drawn from
    // vectors or has a picture for twice its size.
    QStringList blurred;
    for (QToolBar* bar : FormMain->findChildren<QToolBar*>()) {
        const QSize twice = bar->iconSize() * 2;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || a->icon().isNull())
                continue;
            // With an icon size of 16, some picture must be at least 32 by 32. Pictures of 16 and
            // 24 alone are listed as blurred. An icon that is not null yet reports no sizes is
            // taken to be drawn from vectors.
            const QList<QSize> sizes = a->icon().availableSizes();
            bool sharp = sizes.isEmpty();
            for (const QSize& s : sizes)
                sharp = sharp || (s.width() >= twice.width() && s.height() >= twice.height());
            if (!sharp)
                blurred << bar->objectName() + QLatin1Char('/') + a->text();
        }
    }
    EXPECT_TRUE(blurred.isEmpty()) << blurred.join(QStringLiteral(", ")).toStdString();
}

// In the record view, Tab after a page's last field goes to the tab bar.
TEST_F(ProgramWindows, TabStaysInTheRecordView)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    FormMain->SetSearchPanelVisible(true);
    FormMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormMain));
    settle();
    auto* view = FormMain->findChild<TFormPropertiesRecordView*>();
    ASSERT_TRUE(view);
    for (int tab : {1, 7}) {   // Details and Sale
        view->pageControl()->setCurrentIndex(tab);
        settle();
        QWidget* page = view->pageControl()->currentWidget();
        QTabBar* bar = view->pageControl()->tabBar();
        // The page's fields in Tab order.
        QList<QWidget*> chain;
        // The focus chain is a ring through the whole window, so the walk ends on coming back to
        // the tab bar. Widgets outside the page are filtered out, as is one whose focus proxy is
        // already listed, since focusing it would land on that proxy.
        for (QWidget* w = bar->nextInFocusChain(); w != bar; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                !chain.contains(w->focusProxy() ? w->focusProxy() : w))
                chain << w;
        // last() below needs a list that is not empty.
        ASSERT_FALSE(chain.isEmpty());
        QStringList names;
        // An unnamed editor inside a compound control goes by its parent's name. names runs
        // parallel to chain, so its last entry names the last field.
        for (QWidget* w : chain)
            names << (w->objectName().isEmpty() && w->parentWidget() ? w->parentWidget()->objectName() : w->objectName());
        if (tab == 7) {
            const qsizetype vat = names.indexOf(QStringLiteral("PropertyVAT"));
            const qsizetype invoice = names.indexOf(QStringLiteral("InvoiceDate"));
            // indexOf() gives -1 for a missing name. Without these checks a missing InvoiceDate
            // would count as coming before PropertyVAT and the order test would pass.
            ASSERT_GE(vat, 0) << names.join(QLatin1Char(' ')).toStdString();
            ASSERT_GE(invoice, 0) << names.join(QLatin1Char(' ')).toStdString();
            EXPECT_LT(invoice, vat) << "reading order: " << names.join(QLatin1Char(' ')).toStdString();
        }
        // Tab on the last field goes to the tab bar, not out of the view.
        chain.last()->setFocus(Qt::TabFocusReason);
        // Makes sure the Tab press starts from the last field; if the focus had landed elsewhere,
        // the result would say nothing about leaving the page.
        ASSERT_EQ(QApplication::focusWidget(), chain.last()) << names.last().toStdString();
        QTest::keyClick(chain.last(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), bar)
            << "tab " << tab << ": Tab after " << names.last().toStdString() << " went to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("nothing"));
    }
}

TEST(FileDialogFolders, StartInTheFolderLastUsedForTheKindElseDocuments)
{
    QApplication& app = *qApp;
    InstallFileDialogFolders(app);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    // A QFileDialog given no folder can start in the current directory. Were that the same as
    // Documents, the checks below could not tell the two apart.
    ASSERT_NE(QDir(documents).absolutePath(), QDir::currentPath());
    const QString used = TestEnv::makeTempDir();
    const auto startOf = [](const QString& filter, const std::function<void(QFileDialog&)>& then = {}) {
        // The empty third argument means that the caller names no folder, the case in which a
        // remembered one may be used.
        QFileDialog dialog(nullptr, QStringLiteral("Save"), QString(), filter);
        // Qt's own dialog is used so that its folder and selection can be read and its accept slot
        // invoked without a user.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(QStringLiteral("Unnamed"));
        dialog.show();
        QCoreApplication::processEvents();
        // Read before then() runs, because that callback moves the dialog to another folder.
        const QString start = dialog.directory().absolutePath();
        const QStringList selected = dialog.selectedFiles();
        if (then)
            then(dialog);
        // When then() has not accepted the dialog, closing it counts as cancelling, so the calls
        // without a callback also show that a cancelled dialog leaves the remembered folder alone.
        dialog.close();
        return std::make_pair(start, selected.value(0));
    };
    const QString text = QStringLiteral("Text file (*.txt)");
    const auto [first, name] = startOf(text, [&](QFileDialog& d) {
        d.setDirectory(used);
        d.selectFile(used + QStringLiteral("/list.txt"));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        // In save mode the chosen file need not exist.
        QMetaObject::invokeMethod(&d, "accept");
    });
    EXPECT_EQ(first, QDir(documents).absolutePath());
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("Unnamed")) << "the proposed name stays";
    EXPECT_EQ(startOf(text).first, QDir(used).absolutePath()) << "the folder last used for text files";
    // The folder is remembered per kind of file: the one just chosen for text files does not carry
    // over to HTML files.
    EXPECT_EQ(startOf(QStringLiteral("HTML file (*.html)")).first, QDir(documents).absolutePath());
    // A dialog of another kind left open in its own folder, or a chosen
    // folder that has gone since, does not decide where the next one starts.
    EXPECT_EQ(startOf(text).first, QDir(used).absolutePath()) << "after a cancelled dialog of another kind";
    const QString gone = TestEnv::makeTempDir() + QStringLiteral("/gone");
    QDir().mkpath(gone);
    startOf(QStringLiteral("PDF file (*.pdf)"), [&](QFileDialog& d) {
        d.setDirectory(gone);
        d.selectFile(gone + QStringLiteral("/list.pdf"));
        QMetaObject::invokeMethod(&d, "accept");
    });
    // The folder has to be really gone, or the two checks below would not exercise the fallback.
    // Text files keep their own folder, while PDF files return to Documents.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_EQ(startOf(text).first, QDir(used).absolutePath()) << "after the folder last chosen has gone";
    EXPECT_EQ(startOf(QStringLiteral("PDF file (*.pdf)")).first, QDir(documents).absolutePath());
    // A folder the caller gives is kept.
    QFileDialog given(nullptr, QString(), TestEnv::systemDir(), text);
    // The filter is the text one, which already has a remembered folder, so this shows that a
    // folder given by the caller wins over it.
    given.setOption(QFileDialog::DontUseNativeDialog, true);
    given.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(given.directory().absolutePath(), QDir(TestEnv::systemDir()).absolutePath());
}

TEST(KeyboardAccess, LettersAreKeptGivenOrMadeUniqueAcrossWhatIsSeenTogether)
{
    // Captions and where the letter goes.
    const struct {
        const char* text;
        // Counts in the caption without its old marker: in "Min price" position 5 is the 'r',
        // hence "Min p&rice". A negative position removes the letter, and a printed "&&" is left
        // as it is.
        qsizetype at;
        const char* expected;
    } moves[] = {{"S&tatus:", 0, "&Status:"}, {"Min &price", 5, "Min p&rice"}, {"Font && Style", 0, "&Font && Style"},
                 {"&Help", -1, "Help"}};
    for (const auto& m : moves)
        EXPECT_EQ(WithMnemonicAt(QString::fromUtf8(m.text), m.at), QString::fromUtf8(m.expected)) << m.text;
    // The letter comes back in lower case, so captions that differ only in case compare as equal,
    // and the "&&" before it is not mistaken for a marker.
    EXPECT_EQ(MnemonicOf(QStringLiteral("Font && &Style")), QLatin1Char('s'));
    EXPECT_TRUE(MnemonicOf(QStringLiteral("Font && Style")).isNull());
}
