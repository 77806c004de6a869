// Every window the program opens, measured on a small and an ordinary screen:
// default size and place inside the screen's available area, a minimum size
// that is what the window's layout needs and fits a small screen, Enter on
// OK or Close, and Esc closing a dialog.
#include <gtest/gtest.h>

#include "DataLocation.h"
#include "DtaMod.h"
#include "FrmMain.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFormUtils.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {
// The available areas of a 1024x600 and a 1366x768 screen under a 32 px panel,
// the latter also at twice the scale (683x368 logical pixels).
struct ScreenCase {
    // Goes into the offscreen platform's screen description and into the failure messages, which
    // tell by it which of the runs went wrong.
    const char* name;
    QSize size;
    // Kept as text because it is handed unchanged to the child process as QT_SCALE_FACTOR; a case
    // that leaves it out runs at 1.
    const char* scale = "1";
};
const ScreenCase kScreens[] = {{"small", {1024, 568}}, {"ordinary", {1366, 736}}, {"ordinary at 2x", {1366, 736}, "2"}};
// The bound for a window's smallest possible size, frame included. It is applied on every screen,
// so a window that needs 1100 pixels in width fails on the ordinary screen too, although it would
// fit there.
const QSize kSmallestArea(1024, 568);

QString plain(QString text)
{
    // A doubled ampersand is a real one and is parked as a control character while the single
    // ones, the Alt letters, are removed. "Font && Style..." becomes "Font & Style...", the form
    // the window table uses; without the detour both ampersands would be lost.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

// Top-level widgets include menus, tool tips and frameless helpers, none of which has a geometry
// to judge here. Hidden widgets are left out as well, so a window that was closed but not yet
// deleted is not taken for an open one.
bool isOurWindow(const QWidget* w)
{
    return w->isWindow() && w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
           && !(w->windowFlags() & Qt::FramelessWindowHint) && !qobject_cast<const QMenu*>(w);
}

// The title need only begin with the given text, so a window that adds something after it is still
// found. The order of the top-level widgets is not fixed; two open windows whose titles start
// alike could be mixed up.
QWidget* windowTitled(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isOurWindow(w) && w->windowTitle().startsWith(title))
            return w;
    return nullptr;
}

// A command of a window: an action or a button, by its text without Alt letters.
bool runCommand(QWidget* window, const QString& command)
{
    // The main window is first asked for the action by name. When it knows none, the search goes
    // on below by text, as for other windows.
    if (auto* main = qobject_cast<TFormMain*>(window))
        if (QAction* a = main->action(command)) {
            a->trigger();
            return true;
        }
    // Actions come before buttons, and either the visible text or the object name may match. A
    // true result says that a command was found and set off, not that a window came of it; open()
    // checks that separately.
    for (QAction* a : window->findChildren<QAction*>())
        if (plain(a->text()) == command || a->objectName() == command) {
            a->trigger();
            return true;
        }
    // A hidden button with the same text, for example on a page not shown, is passed over.
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (plain(b->text()) == command && b->isVisible()) {
            b->click();
            return true;
        }
    return false;
}

struct WindowCase {
    // The window's title (its start), then how it is reached: pairs of the
    // title of an open window ("" for the main window) and a command of it.
    QString title;
    // The last pair opens the window to be measured, the pairs before it open the windows on the
    // way. There must be at least one pair, since open() takes the last without asking.
    std::vector<std::pair<QString, QString>> path;
    // The default button a dialog has, when it is neither OK nor Close.
    QString defaultButton = {};
};

// Keeps a window that never appeared apart from one that appeared and had no faults. Each fault
// begins with the title of its case, so the lines of many windows can be joined into one report.
struct Measured {
    bool opened = false;
    QStringList faults;
};

// Collects every fault rather than stopping at the first. The sizes are read before Esc is sent,
// because that normally closes the dialog.
void measure(QWidget* w, const WindowCase& c, Measured& m)
{
    m.opened = true;
    auto fault = [&](const QString& text) { m.faults << c.title + QStringLiteral(": ") + text; };
    const QRect area = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    // The differences are taken outwards on each side so that all four are positive: a frame that
    // starts at x 10 around contents at x 14 has a left margin of 4. They are needed because
    // minimum sizes exclude the frame, while the screen has to hold it.
    const QMargins frameMargins(w->geometry().left() - frame.left(), w->geometry().top() - frame.top(),
                                frame.right() - w->geometry().right(), frame.bottom() - w->geometry().bottom());
    auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    // A frame that touches the edges of the area still counts as inside, so a window may fill the
    // screen exactly.
    if (!area.contains(frame))
        fault(QStringLiteral("opens at %1, outside %2").arg(text(frame), text(area)));
    // The layout's total minimum includes its margins and a menu bar set on it. A window without a
    // layout is judged by its own size hint.
    const QSize needed = w->layout() ? w->layout()->totalMinimumSize() : w->minimumSizeHint();
    const QSize least = w->minimumSize();
    // Where the screen is smaller than that, the minimum is the screen's area.
    const QSize room = area.size().shrunkBy(frameMargins);
    // Width and height are checked apart. If a layout needs 800 pixels in width and only 683 are
    // there, a minimum of 683 less the frame is enough; with more room, the full 800 is asked for.
    if (least.width() < qMin(needed.width(), room.width()) || least.height() < qMin(needed.height(), room.height()))
        fault(QStringLiteral("minimum %1x%2 is less than its layout needs, %3x%4")
                  .arg(least.width()).arg(least.height()).arg(needed.width()).arg(needed.height()));
    // The larger of the stated minimum and the layout's need counts, so a window cannot pass by
    // stating a small minimum that its contents do not fit.
    const QSize smallest = least.expandedTo(needed).grownBy(frameMargins);
    if (smallest.width() > kSmallestArea.width() || smallest.height() > kSmallestArea.height())
        fault(QStringLiteral("cannot be smaller than %1x%2").arg(smallest.width()).arg(smallest.height()));

    auto* dialog = qobject_cast<QDialog*>(w);
    if (!dialog)
        return;
    // Exactly one visible default button is wanted. With none or several, Enter would do nothing
    // or be ambiguous, and the fault lists the names that were found.
    QStringList defaults;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isDefault() && b->isVisible())
            defaults << plain(b->text());
    const QStringList allowed = c.defaultButton.isEmpty() ? QStringList{QStringLiteral("OK"), QStringLiteral("Close")}
                                                          : QStringList{c.defaultButton};
    if (defaults.size() != 1 || !allowed.contains(defaults.value(0), Qt::CaseInsensitive))
        fault(QStringLiteral("default button is \"%1\"").arg(defaults.join(QStringLiteral("\", \""))));
    // Esc goes where a real key press would go, to the widget with the focus, and Qt hands it on
    // to the parents while nobody accepts it. A field that keeps Esc for itself therefore shows up
    // as a fault.
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &esc);
    if (w->isVisible())
        fault(QStringLiteral("Esc does not close it"));
}

// Opens the window by its path, measures it and closes it again.
Measured open(const WindowCase& c)
{
    // For "Vorn HTML Code" the path has three steps: the first opens "Web Publishing Options", the
    // second "Web Design Editor", the third the window to be measured. At the end the editor and
    // then the options are closed; the loop stops before index 0, so the main window stays open
    // for the next case.
    Measured m;
    QStringList opened;   // the windows of the path, closed again in the reverse order
    for (size_t i = 0; i + 1 < c.path.size(); ++i) {
        const auto& [title, command] = c.path[i];
        QWidget* owner = title.isEmpty() ? static_cast<QWidget*>(FormMain) : windowTitled(title);
        if (!owner || !runCommand(owner, command)) {
            m.faults << c.title + QStringLiteral(": no command \"") + command + QStringLiteral("\" on the way");
            return m;
        }
        // Lets the window just asked for appear before the next step looks for it by title.
        QCoreApplication::processEvents();
    }
    const auto& [title, command] = c.path.back();
    QWidget* owner = title.isEmpty() ? static_cast<QWidget*>(FormMain) : windowTitled(title);
    bool done = false;
    QObject guard;   // ends the inspection's timers with this function
    // Looks for the window every 20 ms, up to 100 more times after the first look, which is about
    // two seconds. It runs from timers because a modal dialog keeps the command that opened it
    // from returning, so no code after that command could measure it.
    std::function<void(int)> inspect = [&](int attempts) {
        if (done)
            return;
        QWidget* w = windowTitled(c.title);
        if (!w && attempts > 0) {
            QTimer::singleShot(20, &guard, [&inspect, attempts] { inspect(attempts - 1); });
            return;
        }
        // Set before measuring, so that events handled meanwhile cannot start a second inspection.
        done = true;
        if (!w)
            return;
        measure(w, c, m);
        // Windows that are not dialogs are still open here, and so is a dialog that ignored Esc. A
        // modal one left open would keep the command below from ever returning.
        if (w->isVisible())
            w->close();
    };
    // Has to be scheduled before the command runs; after it would be too late for a modal dialog.
    QTimer::singleShot(0, &guard, [&inspect] { inspect(100); });
    if (!owner || !runCommand(owner, command)) {
        done = true;
        m.faults << c.title + QStringLiteral(": no command \"") + command + QStringLiteral("\"");
        return m;
    }
    // A modeless window's command returns at once, and its inspection then runs from this loop.
    // After a modal dialog done is already true and the loop is skipped.
    for (int i = 0; i < 200 && !done; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Processing events may leave deleteLater() requests waiting, so they are carried out by
        // name and a closed window does not linger.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!m.opened)
        m.faults << c.title + QStringLiteral(": did not open");
    // Close what the path opened, innermost first.
    for (size_t i = c.path.size(); i-- > 1;)
        if (QWidget* w = windowTitled(c.path[i].first))
            w->close();
    QCoreApplication::processEvents();
    return m;
}

const QString M;   // the main window
// A command may be an action's name, such as "ActionViewContacts", or its text without Alt
// letters, such as "About..."; runCommand() accepts both. A new window of the program needs an
// entry here to be measured.
const std::vector<WindowCase>& windowTable()
{
    static const std::vector<WindowCase> table = {
        {QStringLiteral("Contacts Manager"), {{M, QStringLiteral("ActionViewContacts")}}},
        {QStringLiteral("Enquiries Manager"), {{M, QStringLiteral("ActionViewEnquiries")}}},
        {QStringLiteral("Companies"), {{M, QStringLiteral("ActionViewCompanies")}}},
        {QStringLiteral("Property Selections"), {{M, QStringLiteral("ActionViewSelections")}}},
        {QStringLiteral("Vorn Web Publisher"), {{M, QStringLiteral("ActionViewWebPublisher")}}},
        {QStringLiteral("Users Connected to Database"), {{M, QStringLiteral("ActionDatabaseUsers")}}},
        {QStringLiteral("Data Loaded Filters"), {{M, QStringLiteral("ActionEditSearchFilters")}}},
        {QStringLiteral("Environment Options"), {{M, QStringLiteral("Environment Options...")}}},
        {QStringLiteral("Agency Details"), {{M, QStringLiteral("Agency Details...")}}},
        {QStringLiteral("Print Templates Manager"), {{M, QStringLiteral("Print Templates Manager...")}}},
        {QStringLiteral("Change Application Password"), {{M, QStringLiteral("Change Password...")}}},
        {QStringLiteral("About"), {{M, QStringLiteral("About...")}}},
        {QStringLiteral("Web Publishing Options"), {{M, QStringLiteral("Web Publish Options...")}}},
        {QStringLiteral("Quick View Options"), {{M, QStringLiteral("Quick View Options...")}}},
        {QStringLiteral("Email Options"), {{M, QStringLiteral("Email Options...")}}},
        {QStringLiteral("Enquiries Options"), {{M, QStringLiteral("Enquiries Options...")}}},
        {QStringLiteral("Database Master Records"), {{M, QStringLiteral("Master Records...")}}},
        {QStringLiteral("Custom Field Names"), {{M, QStringLiteral("Custom Field Names")}}},
        {QStringLiteral("Create New Property"), {{M, QStringLiteral("ActionCreateNewProperty")}}},
        {QStringLiteral("Web Categories Editor"),
         {{M, QStringLiteral("Web Publish Options...")}, {QStringLiteral("Web Publishing Options"), QStringLiteral("Edit Categories...")}}},
        {QStringLiteral("Web Design Editor"),
         {{M, QStringLiteral("Web Publish Options...")}, {QStringLiteral("Web Publishing Options"), QStringLiteral("Edit Web Design...")}}},
        {QStringLiteral("Vorn HTML Code"),
         {{M, QStringLiteral("Web Publish Options...")},
          {QStringLiteral("Web Publishing Options"), QStringLiteral("Edit Web Design...")},
          {QStringLiteral("Web Design Editor"), QStringLiteral("Vorn HTML Code...")}}},
    };
    // Adds the windows that share the same first two steps, so that only their title and last
    // command have to be listed. The list is put together once, at the first call.
    static const std::vector<WindowCase> all = [] {
        std::vector<WindowCase> t = table;
        // The web design editor's option windows.
        const std::pair<const char*, const char*> options[] = {
            {"Font and Style Options", "Font & Style..."},
            {"Navigation Options", "Navigation..."},
            {"Web Publish Agency Details", "Agency Info..."},
            {"Web Options", "Web Options..."},
            {"Property Listings Table Options", "Properties Table Options..."},
            {"Property Images Table Options", "Images Table Options..."},
            {"Extra HTML Code", "Extra HTML Code..."},
        };
        for (const auto& [title, command] : options)
            t.push_back({QString::fromUtf8(title),
                         {{M, QStringLiteral("Web Publish Options...")},
                          {QStringLiteral("Web Publishing Options"), QStringLiteral("Edit Web Design...")},
                          {QStringLiteral("Web Design Editor"), QString::fromUtf8(command)}}});
        return t;
    }();
    return all;
}
} // namespace

// Run by the case below in a process of its own with one screen of the given size.
TEST(WindowGeometry, DISABLED_EveryWindowOnThisScreen)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    InstallProgramHooks();
    InitializeUnits();
    SetUpApplication(*qApp);
    VornDataPath = loc.path();
    {
        // The objects live in a block of their own so that they are gone before FinalizeUnits()
        // runs.
        StartupObjects objects;
        objects.create(DefaultStartupObjects());
        ASSERT_TRUE(FormMain);
        InstallMainWindowCommands(*FormMain);
        FormMain->show();
        QCoreApplication::processEvents();
        const QRect area = FormMain->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(FormMain->frameGeometry())) << "the main window is on the screen";
        // Its content shrinks with it: the record view's bottom bar is not cut.
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        QCoreApplication::processEvents();
        auto* navigation = FormMain->findChild<QToolBar*>(QStringLiteral("TBXToolbarNavigation"));
        ASSERT_TRUE(navigation && navigation->isVisible());
        // The toolbar's position is relative to its parent, so it is mapped into the main window
        // before it is compared with the status bar.
        const QRect bar(navigation->mapTo(FormMain, QPoint(0, 0)), navigation->size());
        // QRect::bottom() is top + height - 1: a bar ending right above a status bar at y 500 has
        // a bottom of 499 and passes.
        EXPECT_LE(bar.bottom(), FormMain->statusBar()->geometry().top()) << "the record view's bottom bar is cut";

        // Faults are gathered over all windows, so one run reports every window that is wrong.
        QStringList faults;
        for (const WindowCase& c : windowTable()) {
            try {
                faults << open(c).faults;
            } catch (const std::exception& e) {
                // An exception that leaves open() becomes a fault of its window, and the windows
                // after it are still measured.
                faults << c.title + QStringLiteral(": ") + QString::fromUtf8(e.what());
            }
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\nMessages:\n"
                                      << prompts->texts().join(QLatin1Char('\n')).toStdString();
        FormMain->close();
    }
    FinalizeUnits();
}

// The platform plug-in, its screen and the scale factor are settled when the application object is
// made, so each screen needs a process of its own.
TEST(WindowGeometry, EveryWindowFitsASmallAndAnOrdinaryScreen)
{
    for (const ScreenCase& screen : kScreens) {
        const QString config = TestEnv::makeTempDir() + QStringLiteral("/screen.json");
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
            "screens": [{"name": "%1", "x": 0, "y": 0, "width": %2, "height": %3,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                    .arg(QLatin1String(screen.name))
                    .arg(screen.size.width())
                    .arg(screen.size.height())
                    .toUtf8());
        // Closing writes the buffered text out; the child would otherwise find an empty or partial
        // file.
        f.close();
        // The DISABLED_ prefix keeps that case out of an ordinary run, which has some other
        // screen, and the child is asked for it by its full name. Both output channels are merged
        // so that the report holds the messages in order.
        const TestChild::Result child =
            TestChild::run({.test = QStringLiteral("WindowGeometry.DISABLED_EveryWindowOnThisScreen"),
                            .environment = {{"QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=") + config},
                                            {"QT_SCALE_FACTOR", QLatin1String(screen.scale)}},
                            .channels = QProcess::MergedChannels});
        ASSERT_TRUE(child.ended) << screen.name;
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << screen.name << "\n" << child.report();
        EXPECT_EQ(child.exitCode, 0) << screen.name << "\n" << child.report();
        // A gtest program whose filter matches nothing also exits with 0, so the exit code alone
        // would not prove that the windows were measured.
        EXPECT_TRUE(child.passedOne()) << child.report();
    }
}
