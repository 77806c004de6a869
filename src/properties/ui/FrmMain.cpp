/*
 * Builds the program's main window and steers it from start-up to shutdown. Commands are created
 * first and kept in one table by name or caption; menus and toolbars then show those actions or
 * small mirrors of them. The globals ViewMode, SearchPanelVisible, TitelPanelVisible and
 * QuickDataLoadMode hold the state, and UpdateMainWindow carries it to the widgets. Signals from
 * the data modules refresh the title panel, status bar and command states. The first show event
 * runs FormShow, which attaches the data, logs in, places the window and loads the list; closing
 * saves edits, closes the database and stores the options.
 */
#include "FrmMain.h"
#include "TitleBand.h"

#include "BundledIcon.h"
#include "ElidingLabel.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleVorn.h"
#include "FrmAbout.h"
#include "FrmDatabaseUsers.h"
#include "FrmDebugQueries.h"
#include "FrmOptionDialogs.h"
#include "FrmProgress.h"
#include "FrmPropertiesGridView.h"
#include "FrmPropertiesRecordView.h"
#include "FrmSearch.h"
#include "FrmSelections.h"
#include "FrmSplash.h"
#include "FrmUsers.h"
#include "Globals.h"
#include "HelpContext.h"
#include "SystemInfo.h"
#include "MaintenanceCommands.h"
#include "Mapping.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "PropertySelections.h"
#include "RecordViewQueries.h"
#include "StickWindow.h"
#include "PromptService.h"
#include "StartupStatus.h"
#include "VornException.h"
#include "VornIO.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QStyle>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

// Set at the start of the constructor, so code called while the window is being built can already
// reach it, and cleared by the destructor if it still points to that window.
TFormMain* FormMain = nullptr;

// The services have to be filled in before the window is constructed: createActions tests the
// print hooks once, and a hook installed later leaves its command unwired. The login hook is read
// later, in FormShow, and the clean-up hooks in FormClose.
MainWindowServices& mainWindowServices()
{
    static MainWindowServices services;
    return services;
}

namespace {

// The design size is the window's first size and also splits the central area: 185 for the search
// panel leaves 755 - 185 = 570 for the views.
constexpr int kDesignWidth = 755;
constexpr int kDesignHeight = 534;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 440;

// Restores the cursor on every exit.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so these objects may be nested. Switching to the grid
    // pushes one in UpdateMainWindow and a second in ApplyViewMode, and the normal cursor returns
    // when both have gone.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The title panel: a grey vertical gradient with the view's name on the left
// and the selected property's summary on the right.
class TitlePanel : public QWidget {
public:
    explicit TitlePanel(QWidget* parent) : QWidget(parent) { setFixedHeight(27); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colours are read from the palette at each paint, so a change of the system's colours
        // shows at the next repaint without anything being stored here.
        const TitleBandColors c = TitleBandColorsFor(QApplication::palette());
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, c.start);
        g.setColorAt(1, c.end);
        p.fillRect(rect(), g);
    }
};

// The order of the calls matters. createMenus and createToolbars look actions up by name, so
// createActions runs first; connectDataModule uses the grid form and the status panels, so both
// parts have to exist before it.
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    FormMain = this;
    setObjectName(QStringLiteral("FormMain"));
    resize(kDesignWidth, kDesignHeight);
    // Below this the record view's fields and the bottom toolbar no longer fit.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    createActions();
    createMenus();
    createToolbars();
    createCentral();
    createStatusBar();
    DebugMode = false;
    ForcedClose = false;
    CloseOnActivate = false;
    // The pointer is not stored here, yet installProgressWindow dereferences DataModProperties
    // straight afterwards. The constructor of the data module therefore has to set that global
    // itself.
    if (!DataModProperties)
        new TDataModProperties(this);
    installProgressWindow();
    connectDataModule();
    // The filter sits on the application rather than on this window, because a key press goes to
    // the focused control and the window itself would see it only if the control let it through.
    qApp->installEventFilter(this);
    RegisterStickWindow(this, StickRole::Main);
}

TFormMain::~TFormMain()
{
    // Taken off first, so that no key event enters eventFilter while the menus and child windows
    // it looks at are being destroyed.
    qApp->removeEventFilter(this);
    // Owned windows (Selections, ...) go while this window is still whole: what they
    // close as they go reaches this window's handlers of the data modules' signals.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow())
            delete w;
    // Nothing from the data modules reaches the parts that are now going.
    for (QObject* source : std::initializer_list<QObject*>{DataMod, DataModProperties})
        if (source)
            source->disconnect(this);
    // embedRecordView connects to the edited record's dataset as well. That is a separate sender,
    // so disconnecting the two modules above does not cover it.
    if (DataMod && DataMod->QueryEditProperty)
        DataMod->QueryEditProperty->disconnect(this);
    if (FormMain == this)
        FormMain = nullptr;
}

// Registers a command under its name for action(). It hides the addAction of the base class, which
// is why the base version is called with its full name. The action starts disabled and stays so
// until wire, enable or outside code turns it on; a new command without a handler shows up greyed
// out.
QAction* TFormMain::addAction(const QString& name, const QString& category, const QString& caption,
                              const QKeySequence& shortcut, const QString& hint)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setProperty("category", category);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // With the window context a shortcut works wherever the focus is in this window, but not while
    // another top-level window is active.
    a->setShortcutContext(Qt::WindowShortcut);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    // Commands of windows built elsewhere stay disabled until they are connected.
    a->setEnabled(false);
    actions_.insert(name, a);
    // Adding the action to the window itself keeps its shortcut working even when no menu or
    // toolbar shows it, or when a menu shows a mirror made by createMenus instead.
    QMainWindow::addAction(a);
    return a;
}

// The caption doubles as the key in the action table. Changing a caption here means changing the
// same text wherever action() or the menu code looks it up. Unlike addAction, this does not add
// the action to the window, so a shortcut depends on the menu that holds it or on a separate call,
// as for Exit.
QAction* TFormMain::menuItem(const QString& caption)
{
    auto* a = new QAction(caption, this);
    a->setEnabled(false);
    actions_.insert(caption, a);
    return a;
}

// Works in three passes: the named commands are registered, those whose handlers are known here
// are wired, and then the caption-keyed menu items are made and connected. A command has to be
// registered before it is looked up by action().
void TFormMain::createActions()
{
    const auto ks = [](const char* s) { return QKeySequence(QString::fromLatin1(s)); };
    auto* views = new QActionGroup(this);
    // The action group is exclusive, so checking one view unchecks the other two. ShowRecordView,
    // ShowGridView and ShowQuickView rely on that and check just their own action.
    for (auto* a : {addAction(QStringLiteral("ActionViewPropertyRecords"), QStringLiteral("View"), QStringLiteral("Records"),
                              ks("F5"), QStringLiteral("Switch to properties records view")),
                    addAction(QStringLiteral("ActionViewPropertyGrid"), QStringLiteral("View"), QStringLiteral("Grid"),
                              ks("F6"), QStringLiteral("Switch to properties grid view")),
                    addAction(QStringLiteral("ActionViewPropertyQuickView"), QStringLiteral("View"),
                              QStringLiteral("Quick View"), ks("F7"), QStringLiteral("Switch to properties quick view"))}) {
        a->setCheckable(true);
        views->addAction(a);
    }
    action(QStringLiteral("ActionViewPropertyRecords"))->setChecked(true);
    addAction(QStringLiteral("ActionSearch"), QStringLiteral("View"), QStringLiteral("Search..."), ks("Ctrl+F"),
              QStringLiteral("Search for properties"))
        ->setCheckable(true);
    addAction(QStringLiteral("ActionViewTitlePanel"), QStringLiteral("View"), QStringLiteral("&Title Panel"))->setCheckable(true);
    addAction(QStringLiteral("ActionViewContacts"), QStringLiteral("View"), QStringLiteral("Contacts Manager"), ks("Ctrl+O"),
              QStringLiteral("View contacts manager"));
    addAction(QStringLiteral("ActionViewEnquiries"), QStringLiteral("View"), QStringLiteral("Enquiries Manager..."),
              ks("Ctrl+E"), QStringLiteral("View enquiries manager"));
    addAction(QStringLiteral("ActionViewCompanies"), QStringLiteral("View"), QStringLiteral("Companies"), {},
              QStringLiteral("View companies window"));
    addAction(QStringLiteral("ActionViewSelections"), QStringLiteral("View"), QStringLiteral("Selections..."), {},
              QStringLiteral("View selections window"));
    addAction(QStringLiteral("ActionViewFirstProperty"), QStringLiteral("View"), QStringLiteral("First"), ks("Ctrl+Home"),
              QStringLiteral("Show first property"));
    addAction(QStringLiteral("ActionViewPreviousProperty"), QStringLiteral("View"), QStringLiteral("Previous"),
              ks("Ctrl+PgUp"), QStringLiteral("Show previous property"));
    addAction(QStringLiteral("ActionViewNextProperty"), QStringLiteral("View"), QStringLiteral("Next"), ks("Ctrl+PgDown"),
              QStringLiteral("Show next property"));
    addAction(QStringLiteral("ActionViewLastProperty"), QStringLiteral("View"), QStringLiteral("Last"), ks("Ctrl+End"),
              QStringLiteral("Show last property"));
    addAction(QStringLiteral("ActionCreateNewProperty"), QStringLiteral("Property"), QStringLiteral("Create"), ks("Ctrl+Ins"),
              QStringLiteral("Create a new property"));
    addAction(QStringLiteral("ActionDeleteProperty"), QStringLiteral("Property"), QStringLiteral("Delete"), ks("Ctrl+Del"),
              QStringLiteral("Delete property"));
    addAction(QStringLiteral("ActionHideProperty"), QStringLiteral("Property"), QStringLiteral("Hide"), ks("Ctrl+H"),
              QStringLiteral("Hide property from display"));
    addAction(QStringLiteral("ActionUnHideAll"), QStringLiteral("Property"), QStringLiteral("Unhide All"), ks("Ctrl+U"));
    addAction(QStringLiteral("ActionSelectProperty"), QStringLiteral("Property"), QStringLiteral("Add Selected"), {},
              QStringLiteral("Add property to selection"));
    addAction(QStringLiteral("ActionSelection"), QStringLiteral("Property"), QStringLiteral("Selection"), {},
              QStringLiteral("Add property to selection"));
    addAction(QStringLiteral("ActionSelectAllProperties"), QStringLiteral("Property"), QStringLiteral("Add All Displayed..."),
              {}, QStringLiteral("Add all displayed properties to selection"));
    addAction(QStringLiteral("ActionHotlistProperty"), QStringLiteral("Property"), QStringLiteral("Hotlist"), {},
              QStringLiteral("Add property to enquiry hotlist"));
    addAction(QStringLiteral("ActionHotlistAllDisplayedProperties"), QStringLiteral("Property"),
              QStringLiteral("All Displayed..."), {}, QStringLiteral("Add all displayed properties to enquiry"));
    addAction(QStringLiteral("ActionMatchProperty"), QStringLiteral("Property"), QStringLiteral("Match"), {},
              QStringLiteral("Find matching enquiries"));
    addAction(QStringLiteral("ActionPrintDefault"), QStringLiteral("Property"), QStringLiteral("Print"), {},
              QStringLiteral("Print property"));
    addAction(QStringLiteral("ActionPrint"), QStringLiteral("Property"), QStringLiteral("Print..."), ks("Ctrl+P"),
              QStringLiteral("Print property"));
    addAction(QStringLiteral("ActionSaveAsPDF"), QStringLiteral("Property"), QStringLiteral("Save as pdf..."), ks("Ctrl+S"));
    addAction(QStringLiteral("ActionEmailPDF"), QStringLiteral("Property"), QStringLiteral("Email pdf..."), ks("Ctrl+M"),
              QStringLiteral("Email property"));
    addAction(QStringLiteral("ActionChangePropertyID"), QStringLiteral("Property"), QStringLiteral("Change ID..."), ks("Ctrl+I"));
    addAction(QStringLiteral("ActionViewWebPublisher"), QStringLiteral("Tools"), QStringLiteral("Web Publisher..."), {},
              QStringLiteral("View Web Publisher window"));
    addAction(QStringLiteral("ActionDataModeQuick"), QStringLiteral("Tools"),
              QStringLiteral("Quick Data Load Mode (less grid features)"))
        ->setCheckable(true);
    addAction(QStringLiteral("ActionCustomizePropertiesGrid"), QStringLiteral("Grid"), QStringLiteral("Customize..."));
    addAction(QStringLiteral("ActionResetPropertiesGrid"), QStringLiteral("Grid"), QStringLiteral("Reset Layout..."));
    addAction(QStringLiteral("ActionLoadGridFromFile"), QStringLiteral("Grid"), QStringLiteral("Load Layout From File"));
    addAction(QStringLiteral("ActionSaveGridToFile"), QStringLiteral("Grid"), QStringLiteral("Save Layout To File"));
    addAction(QStringLiteral("ActionEditSearchFilters"), QStringLiteral("Administration"),
              QStringLiteral("Edit Search Filters..."));
    addAction(QStringLiteral("ActionDatabaseUsers"), QStringLiteral("Database"), QStringLiteral("Connected Users..."));
    addAction(QStringLiteral("ActionHelpContents"), QString(), QStringLiteral("Contents and Index"), ks("F1"));

    // Commands built here.
    const auto wire = [this](const QString& name, auto&& fn) {
        // Enables the command and runs its handler through runCommand, so that an exception thrown
        // by the handler is reported there instead of leaving a Qt slot. The handler is copied
        // into the connection and may therefore be a temporary lambda.
        QAction* a = action(name);
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, fn] { runCommand(fn); });
    };
    wire(QStringLiteral("ActionViewPropertyRecords"), [this] { ShowRecordView(); });
    wire(QStringLiteral("ActionViewPropertyGrid"), [this] { ShowGridView(); });
    wire(QStringLiteral("ActionViewPropertyQuickView"), [this] { ShowQuickView(); });
    action(QStringLiteral("ActionViewPropertyQuickView"))->setEnabled(false);   // until a quick view exists
    // Qt has already flipped the action's check mark when the handler runs, but the handler turns
    // the global flag instead. UpdateMainWindow then sets the mark from the flag, so the two agree
    // even if they had drifted apart.
    wire(QStringLiteral("ActionSearch"), [this] { SetSearchPanelVisible(!SearchPanelVisible); });
    wire(QStringLiteral("ActionViewTitlePanel"), [this] {
        TitelPanelVisible = !TitelPanelVisible;
        UpdateMainWindow();
    });
    // The numbers 0 to 3 are the moves understood by moveInList: first, previous, next and last.
    wire(QStringLiteral("ActionViewFirstProperty"), [this] { moveInList(0); });
    wire(QStringLiteral("ActionViewPreviousProperty"), [this] { moveInList(1); });
    wire(QStringLiteral("ActionViewNextProperty"), [this] { moveInList(2); });
    wire(QStringLiteral("ActionViewLastProperty"), [this] { moveInList(3); });
    wire(QStringLiteral("ActionDeleteProperty"), [this] { deleteProperty(); });
    // An ID of 0 stands for no current property, and the command then does nothing.
    wire(QStringLiteral("ActionHideProperty"), [] {
        if (DataModProperties && DataModProperties->currentPropertyID() != 0)
            DataModProperties->HideProperty(DataModProperties->currentPropertyID());
    });
    wire(QStringLiteral("ActionUnHideAll"), [] {
        if (DataModProperties)
            DataModProperties->UnhideAllProperties();
    });
    wire(QStringLiteral("ActionChangePropertyID"), [] {
        if (DataModProperties)
            DataModProperties->ChangePropertyID();
    });
    // Selections: the window, and adding the edited or every displayed property.
    InstallSelectionsWindow(this);
    // Shared by two commands. The property is looked up again before it is added, because the
    // displayed list may still hold one that no longer exists in the database.
    const auto addSelected = [] {
        if (DataMod && DataModProperties && DataMod->Connected() && DataModProperties->CurrentPropertyStillExists())
            AddPropertyToSelection(*DataMod, DataModProperties->currentPropertyID());
    };
    wire(QStringLiteral("ActionViewSelections"), [this] { ShowSelectionsWindow(this); });
    wire(QStringLiteral("ActionSelectProperty"), addSelected);
    wire(QStringLiteral("ActionSelection"), addSelected);
    wire(QStringLiteral("ActionSelectAllProperties"), [] {
        if (!DataMod || !DataModProperties || !DataMod->Connected())
            return;
        // The window first: it makes the selection current and names it.
        if (!ShowCurrentSelection(*DataMod))
            return;
        if (AskQuestion(QStringLiteral("Add all displayed properties to the %1 selection?").arg(CurrentSelectionName),
                        PromptOk | PromptCancel, PromptOk) != PromptOk)
            return;
        AddPropertiesToSelection(*DataMod, DataModProperties->GetDisplayedPropertyIDs());
    });
    // The "wired" mark tells updatePropertyMenu, UpdatePrintAction and EnableMenus that a command
    // has a handler and may be enabled. Without it they would either leave a working command grey
    // or light up one that does nothing when chosen.
    for (const char* name : {"ActionViewSelections", "ActionSelectProperty", "ActionSelection", "ActionSelectAllProperties"})
        action(QLatin1String(name))->setProperty("wired", true);
    // Printing comes from a higher layer; without it the commands stay disabled.
    if (mainWindowServices().showPrintDialog) {
        // The modes passed on are 0 to print, 1 to save as PDF and 2 to send by email. wire
        // enables the three commands, so they are switched off again below until UpdatePrintAction
        // finds rows in the list.
        wire(QStringLiteral("ActionPrint"), [this] { ShowPrintDialog(0); });
        wire(QStringLiteral("ActionSaveAsPDF"), [this] { ShowPrintDialog(1); });
        wire(QStringLiteral("ActionEmailPDF"), [this] { ShowPrintDialog(2); });
        // Enabled once the list shows rows.
        for (const char* name : {"ActionPrint", "ActionSaveAsPDF", "ActionEmailPDF"}) {
            action(QLatin1String(name))->setProperty("wired", true);
            action(QLatin1String(name))->setEnabled(false);
        }
    }
    if (mainWindowServices().printDefaultTemplate) {
        wire(QStringLiteral("ActionPrintDefault"), [] {
            // Local to the handler, so the wait cursor is taken back before runCommand shows a
            // message for an exception thrown by the template printing.
            WaitCursor wait;
            mainWindowServices().printDefaultTemplate();
        });
        action(QStringLiteral("ActionPrintDefault"))->setProperty("wired", true);
    }
    wire(QStringLiteral("ActionDataModeQuick"), [this] {
        // The check mark has already changed when the handler runs, so isChecked gives the mode
        // the user wants, not the old one. ApplyDataLoadMode comes before the refresh so that the
        // list is read with the grid already set up for it.
        QuickDataLoadMode = action(QStringLiteral("ActionDataModeQuick"))->isChecked();
        ApplyDataLoadMode();
        // The list is read again in the new mode on the open connection:
        // leaving the database and joining it again would leave this copy
        // without one whenever another copy writes for long.
        if (DataMod && DataMod->Connected() && DataModProperties) {
            DataModProperties->RefreshPropertiesQuery(true);
            emit DataMod->ReapplyViewMode();
        }
    });

    // Menu items of windows built elsewhere.
    for (const char* caption :
         {"To Excel...", "To HTML...", "To Text...", "Environment Options...", "Agency Details...", "Backup...",
          "Restore...", "Master Records...", "Custom Field Names", "Check and Repair...", "Options...",
          "Vorn Data Location...", "Print Templates Manager...", "Web Publish Options...", "Quick View Options...",
          "Email Options...", "Enquiries Options...", "VornTools Web Site...", "VornTools Support Forum...", "About...",
          "Open datasets", "System info"})
        menuItem(QString::fromLatin1(caption));
    action(QStringLiteral("Open datasets"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+F5")));

    // Database maintenance and the debug window.
    const auto enable = [this](const QString& name, auto&& fn) {
        // Does the same as wire for commands set up further down. It accepts a command name or a
        // menu caption, since both kinds are kept in the same table.
        QAction* a = action(name);
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, fn] { runCommand(fn); });
    };
    enable(QStringLiteral("ActionDatabaseUsers"), [this] { ShowDatabaseUsers(this); });
    enable(QStringLiteral("Check and Repair..."), [this] {
        if (DataMod)
            CheckAndRepairCommand(*DataMod, this);
    });
    enable(QStringLiteral("Open datasets"), [this] { ShowDebugQueries(this); });
    enable(QStringLiteral("Backup..."), [this] {
        if (DataMod)
            BackupCommand(*DataMod, this);
    });
    enable(QStringLiteral("Restore..."), [this] {
        if (DataMod)
            RestoreCommand(*DataMod, this);
    });
    enable(QStringLiteral("Options..."), [this] { ShowDatabaseOptions(this); });
    enable(QStringLiteral("Vorn Data Location..."), [this] { ShowDataLocationWizard(this); });
    enable(QStringLiteral("Email Options..."), [this] { ShowEmailOptions(this); });

    // This item and the ones for the password, Exit, the SQL text and the map are missing from the
    // caption list above, so they are created here, before createMenus asks for them.
    QAction* renumber = menuItem(QStringLiteral("Renumber Property ID's..."));
    renumber->setEnabled(true);
    connect(renumber, &QAction::triggered, this, [this] { runCommand([this] { renumberProperties(); }); });
    QAction* password = menuItem(QStringLiteral("Change Password..."));
    password->setEnabled(true);
    connect(password, &QAction::triggered, this, [this] { runCommand([this] { changePassword(); }); });
    QAction* exitItem = menuItem(QStringLiteral("Exit"));
    exitItem->setEnabled(true);
    exitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exitItem->setShortcutContext(Qt::WindowShortcut);
    // Added to the window as well as to the File menu, in the same way as the commands made by
    // addAction, so that its key belongs to the window.
    QMainWindow::addAction(exitItem);
    // Exit takes the same way as the window's close button: close() sends a close event, and
    // closeEvent may still refuse it.
    connect(exitItem, &QAction::triggered, this, &QWidget::close);
    // Help, the maker's pages and the About box.
    enable(QStringLiteral("ActionHelpContents"), [] { OpenHelpContents(HelpFileName); });
    setProperty("helpContext", 1000);   // F1 opens this window's page
    enable(QStringLiteral("VornTools Web Site..."), [] { OpenProductWebsite(); });
    enable(QStringLiteral("VornTools Support Forum..."), [] { OpenOnlineForum(); });
    enable(QStringLiteral("About..."), [this] {
        TFormAbout about(this);
        about.exec();
    });
    enable(QStringLiteral("System info"), [] { ShowMessage(FormatSystemInfo(ReadSystemInfo(ProgramFolder))); });
    QAction* showSql = menuItem(QStringLiteral("Show properties SQL"));
    showSql->setEnabled(true);
    connect(showSql, &QAction::triggered, this, [] {
        ShowMessage(DataModProperties ? DataModProperties->listSQL() : QString());
    });
    QAction* map = menuItem(QStringLiteral("Show on Map"));
    map->setEnabled(true);
    connect(map, &QAction::triggered, this, [this] {
        runCommand([] {
            if (DataMod)
                DataMod->ShowPropertyMap();
        });
    });
}

// Arranges the registered actions into menus. An entry whose text matches its command uses the
// action itself; one that needs another text gets a mirror from labelled. The menus that other
// methods have to find are kept in menus_.
void TFormMain::createMenus()
{
    QMenuBar* bar = menuBar();
    const auto add = [&](const QString& caption) {
        // Each menu opens with Alt and its first letter.
        QMenu* m = bar->addMenu(QLatin1Char('&') + caption);
        // The key is the caption without the ampersand. EnableMenus looks up View, Property and
        // Tools by these keys, so a renamed menu has to be renamed there too.
        menus_.insert(caption, m);
        return m;
    };
    const auto a = [this](const char* name) { return action(QString::fromLatin1(name)); };
    // Makes a menu entry that has its own text but leaves the work to an existing command.
    // Choosing the entry triggers the command, and the command's changed signal carries its
    // enabled and checked state back.
    const auto labelled = [this](QMenu* m, const char* name, const char* caption) {
        // The key stays with the one action: a second action with the same
        // shortcut makes Qt refuse the key as ambiguous. The menu only shows it.
        QAction* src = action(QString::fromLatin1(name));
        // Text after a tab is shown by QMenu in the shortcut column without being a shortcut:
        // "Search" and Ctrl+F give "Search", a tab and "Ctrl+F".
        QString text = QString::fromLatin1(caption);
        if (!src->shortcut().isEmpty())
            text += QLatin1Char('\t') + src->shortcut().toString(QKeySequence::NativeText);
        QAction* item = m->addAction(text);
        item->setEnabled(src->isEnabled());
        item->setCheckable(src->isCheckable());
        item->setChecked(src->isChecked());
        connect(item, &QAction::triggered, src, &QAction::trigger);
        // The entry is the context object of the connection, so Qt drops the connection when the
        // entry is destroyed and the captured pointer is not used afterwards.
        connect(src, &QAction::changed, item, [item, src] {
            item->setEnabled(src->isEnabled());
            item->setChecked(src->isChecked());
        });
        return item;
    };

    QMenu* file = add(QStringLiteral("File"));
    file->addAction(a("Exit"));

    QMenu* view = add(QStringLiteral("View"));
    view->addActions({a("ActionViewPropertyRecords"), a("ActionViewPropertyGrid"), a("ActionViewPropertyQuickView")});
    view->addSeparator();
    view->addAction(a("ActionViewSelections"));
    QMenu* nav = view->addMenu(QStringLiteral("Property"));
    // Keyed with its parent's name, because plain "Property" is the key of the top-level menu
    // added below.
    menus_.insert(QStringLiteral("View/Property"), nav);
    nav->addActions({a("ActionViewFirstProperty"), a("ActionViewPreviousProperty"), a("ActionViewNextProperty"),
                     a("ActionViewLastProperty")});
    // The moves are matched to the list's position as the menu opens. Without a data module both
    // tests are false and the entries stay enabled, which does no harm because moveInList then
    // returns at once.
    connect(nav, &QMenu::aboutToShow, this, [this] {
        const bool first = DataModProperties && DataModProperties->IsFirstProperty();
        const bool last = DataModProperties && DataModProperties->IsLastProperty();
        action(QStringLiteral("ActionViewFirstProperty"))->setEnabled(!first);
        action(QStringLiteral("ActionViewPreviousProperty"))->setEnabled(!first);
        action(QStringLiteral("ActionViewNextProperty"))->setEnabled(!last);
        action(QStringLiteral("ActionViewLastProperty"))->setEnabled(!last);
    });
    view->addSeparator();
    labelled(view, "ActionSearch", "Search");
    labelled(view, "ActionViewTitlePanel", "Title Panel");

    QMenu* property = add(QStringLiteral("Property"));
    labelled(property, "ActionCreateNewProperty", "Create...");
    labelled(property, "ActionDeleteProperty", "Delete...");
    property->addSeparator();
    property->addActions({a("ActionPrint"), a("ActionSaveAsPDF"), a("ActionEmailPDF")});
    property->addSeparator();
    property->addActions({a("ActionHideProperty"), a("ActionUnHideAll")});
    QMenu* toSelections = property->addMenu(QStringLiteral("Add to Selections"));
    toSelections->setToolTip(QStringLiteral("Add property to selection"));
    labelled(toSelections, "ActionSelectProperty", "&Selected");
    labelled(toSelections, "ActionSelectAllProperties", "&All Displayed...");
    QMenu* toHotlist = property->addMenu(QStringLiteral("Add to Hotlist"));
    labelled(toHotlist, "ActionHotlistProperty", "Selected");
    toHotlist->addAction(a("ActionHotlistAllDisplayedProperties"));
    property->addAction(a("ActionMatchProperty"));
    property->addSeparator();
    property->addAction(a("ActionChangePropertyID"));
    // The same update also runs on the data module's updateStatusBar signal; doing it here covers
    // changes that came without that signal.
    connect(property, &QMenu::aboutToShow, this, [this] { updatePropertyMenu(); });

    QMenu* tools = add(QStringLiteral("Tools"));
    tools->addAction(a("ActionViewEnquiries"));
    labelled(tools, "ActionViewContacts", "Contacts Manager...");
    labelled(tools, "ActionViewCompanies", "Companies...");
    tools->addSeparator();
    tools->addAction(a("ActionViewWebPublisher"));
    tools->addSeparator();
    QMenu* exportGrid = tools->addMenu(QStringLiteral("Export Grid"));
    menus_.insert(QStringLiteral("Export Grid"), exportGrid);
    exportGrid->addActions({a("To Excel..."), a("To HTML..."), a("To Text...")});
    QMenu* layout = tools->addMenu(QStringLiteral("Grid Layout"));
    layout->addAction(a("ActionCustomizePropertiesGrid"));
    layout->addSeparator();
    layout->addActions({a("ActionLoadGridFromFile"), a("ActionSaveGridToFile"), a("ActionResetPropertiesGrid")});
    tools->addSeparator();
    tools->addAction(a("Environment Options..."));

    QMenu* admin = add(QStringLiteral("Administration"));
    admin->addAction(a("Agency Details..."));
    labelled(admin, "ActionEditSearchFilters", "Data Loaded Filters...");
    admin->addSeparator();
    QMenu* database = admin->addMenu(QStringLiteral("Database"));
    database->addActions({a("Backup..."), a("Restore...")});
    database->addSeparator();
    database->addActions({a("Master Records..."), a("Custom Field Names")});
    database->addSeparator();
    database->addAction(a("ActionDatabaseUsers"));
    QMenu* maintenance = database->addMenu(QStringLiteral("Maintenance"));
    maintenance->addAction(a("Check and Repair..."));
    maintenance->addSeparator();
    maintenance->addAction(a("Renumber Property ID's..."));
    admin->addSeparator();
    admin->addActions({a("Options..."), a("Vorn Data Location...")});
    admin->addSeparator();
    admin->addAction(a("Print Templates Manager..."));
    admin->addSeparator();
    admin->addActions({a("Web Publish Options..."), a("Quick View Options...")});
    admin->addSeparator();
    admin->addActions({a("Email Options..."), a("Enquiries Options...")});
    admin->addSeparator();
    admin->addAction(a("Change Password..."));

    QMenu* help = add(QStringLiteral("Help"));
    help->addAction(a("ActionHelpContents"));
    help->addSeparator();
    help->addActions({a("VornTools Web Site..."), a("VornTools Support Forum...")});
    help->addSeparator();
    help->addAction(a("About..."));

    debugMenu_ = add(QStringLiteral("Debug"));
    debugMenu_->addActions({a("Open datasets"), a("Show properties SQL")});
    debugMenu_->addSeparator();
    debugMenu_->addAction(a("ActionDataModeQuick"));
    debugMenu_->addSeparator();
    debugMenu_->addAction(a("System info"));
    debugMenu_->addSeparator();
    debugMenu_->addAction(a("Show on Map"));
    // Hidden through its menu action, which is what the menu bar displays. handleHiddenKey makes
    // it visible, and menuForMnemonic skips it as long as it is hidden.
    debugMenu_->menuAction()->setVisible(false);
}

// Builds the top and left toolbars from the registered actions. A button whose text must differ
// from its command's is a separate action that triggers the command and follows its enabled state
// through the changed signal.
void TFormMain::createToolbars()
{
    mainToolbar_ = addToolBar(QStringLiteral("TBXToolbarMain"));
    mainToolbar_->setObjectName(QStringLiteral("TBXToolbarMain"));
    mainToolbar_->setMovable(false);
    mainToolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The command's caption is "Print...", so the button gets an action of its own with the short
    // text.
    QAction* print = mainToolbar_->addAction(QStringLiteral("Print"));
    connect(print, &QAction::triggered, action(QStringLiteral("ActionPrint")), &QAction::trigger);
    print->setEnabled(false);
    connect(action(QStringLiteral("ActionPrint")), &QAction::changed, print,
            [this, print] { print->setEnabled(action(QStringLiteral("ActionPrint"))->isEnabled()); });
    mainToolbar_->addActions({action(QStringLiteral("ActionEmailPDF")), action(QStringLiteral("ActionViewWebPublisher"))});
    mainToolbar_->addSeparator();
    // Remembers the two mirrored buttons by caption, because the icon table below has to address
    // the buttons and not the commands behind them.
    QHash<QString, QAction*> items;
    for (const auto& [name, caption] : {std::pair{"ActionViewEnquiries", "Enquiries"}, std::pair{"ActionViewContacts", "Contacts"}}) {
        QAction* src = action(QString::fromLatin1(name));
        QAction* item = mainToolbar_->addAction(QString::fromLatin1(caption));
        items.insert(QString::fromLatin1(caption), item);
        item->setEnabled(src->isEnabled());
        connect(item, &QAction::triggered, src, &QAction::trigger);
        connect(src, &QAction::changed, item, [item, src] { item->setEnabled(src->isEnabled()); });
    }
    mainToolbar_->addAction(action(QStringLiteral("ActionViewCompanies")));

    leftToolbar_ = new QToolBar(QStringLiteral("TBXToolbarLeft"), this);
    leftToolbar_->setObjectName(QStringLiteral("TBXToolbarLeft"));
    leftToolbar_->setMovable(false);
    leftToolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::LeftToolBarArea, leftToolbar_);
    leftToolbar_->addActions({action(QStringLiteral("ActionViewPropertyRecords")), action(QStringLiteral("ActionViewPropertyGrid")),
                              action(QStringLiteral("ActionViewPropertyQuickView"))});
    leftToolbar_->addSeparator();
    leftToolbar_->addAction(action(QStringLiteral("ActionSearch")));
    QAction* selections = leftToolbar_->addAction(QStringLiteral("Selections"));
    QAction* src = action(QStringLiteral("ActionViewSelections"));
    selections->setEnabled(src->isEnabled());
    connect(selections, &QAction::triggered, src, &QAction::trigger);
    connect(src, &QAction::changed, selections, [selections, src] { selections->setEnabled(src->isEnabled()); });

    // Icons: the ones shipped with the program (vectors, sharp at any scale),
    // else the desktop theme's.
    const struct {
        QAction* item;
        const char* theme;
        const char* bundled;
        QStyle::StandardPixmap standard;
    } icons[] = {
        {print, "document-print", "print", QStyle::SP_DialogSaveButton},
        {action(QStringLiteral("ActionEmailPDF")), "mail-send", "email", QStyle::SP_DialogOpenButton},
        {action(QStringLiteral("ActionViewWebPublisher")), "internet-web-browser", "web", QStyle::SP_DriveNetIcon},
        {items.value(QStringLiteral("Enquiries")), "help-faq", "enquiries", QStyle::SP_MessageBoxQuestion},
        {items.value(QStringLiteral("Contacts")), "x-office-address-book", "contacts", QStyle::SP_DirHomeIcon},
        {action(QStringLiteral("ActionViewCompanies")), "go-home", "companies", QStyle::SP_ComputerIcon},
        {action(QStringLiteral("ActionViewPropertyRecords")), "x-office-document", "records", QStyle::SP_FileDialogDetailedView},
        {action(QStringLiteral("ActionViewPropertyGrid")), "view-list-details", "grid", QStyle::SP_FileDialogListView},
        {action(QStringLiteral("ActionViewPropertyQuickView")), "document-print-preview", "quickview", QStyle::SP_FileDialogContentsView},
        {action(QStringLiteral("ActionSearch")), "edit-find", "search", QStyle::SP_FileDialogContentsView},
        {selections, "view-list", "selections", QStyle::SP_DialogApplyButton},
    };
    // The bundled icon is tried first, then the desktop theme's icon of the given name, and last
    // the style's standard picture, which fromTheme returns when the theme has no such name. An
    // entry therefore gets a fallback even on a desktop without icon themes.
    for (const auto& i : icons) {
        const QIcon bundled = BundledIcon(QLatin1String(i.bundled), palette());
        i.item->setIcon(!bundled.isNull() ? bundled : QIcon::fromTheme(QLatin1String(i.theme), style()->standardIcon(i.standard)));
    }
    // The toolbar shows a stand-alone Print button, so the command in the Property menu is given
    // the same icon separately.
    action(QStringLiteral("ActionPrint"))->setIcon(print->icon());
    for (QToolBar* bar : {mainToolbar_, leftToolbar_})
        bar->setIconSize(QSize(20, 20));
}

// Lays out the title panel above a splitter with the search panel on the left and a stack of views
// on the right. The stack starts with an empty page, a placeholder for the record view and the
// grid; the record view itself comes in embedRecordView, once the data module exists.
void TFormMain::createCentral()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    titlePanel_ = new TitlePanel(central);
    UseTitleBandPalette(titlePanel_);
    auto* tl = new QHBoxLayout(titlePanel_);
    tl->setContentsMargins(6, 0, 6, 0);
    labelTopStatus_ = new QLabel(titlePanel_);
    labelTopStatus_->setObjectName(QStringLiteral("LabelTopStatus"));
    StyleTitleBandText(labelTopStatus_, QStringLiteral("font-family: Tahoma; font-size: 16px;"));
    labelSummary_ = new ElidingLabel(titlePanel_);
    labelSummary_->setObjectName(QStringLiteral("LabelPropertySummary"));
    labelSummary2_ = new ElidingLabel(titlePanel_);
    labelSummary2_->setObjectName(QStringLiteral("LabelPropertySummary2"));
    for (QLabel* l : {labelSummary_, labelSummary2_}) {
        StyleTitleBandText(l, QStringLiteral("font-family: Tahoma; font-size: 11px;"));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setToolTip(QStringLiteral("Summary information of selected property"));
    }
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(labelSummary_);
    right->addWidget(labelSummary2_);
    // The view's name keeps its room; the summary gives way and is shortened.
    labelTopStatus_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    tl->addWidget(labelTopStatus_);
    tl->addLayout(right, 1);
    outer->addWidget(titlePanel_);
    outer->addSpacing(4);

    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setHandleWidth(4);
    // Dragging the splitter cannot squeeze a side away entirely. Whether the search panel is shown
    // is thus decided by SearchPanelVisible and not by a handle position.
    splitter_->setChildrenCollapsible(false);
    panelSearch_ = new QWidget(splitter_);
    panelSearch_->setObjectName(QStringLiteral("PanelSearch"));
    panelSearch_->setMinimumWidth(50);
    auto* sl = new QVBoxLayout(panelSearch_);
    sl->setContentsMargins(0, 0, 0, 0);
    viewArea_ = new QStackedWidget(splitter_);
    splitter_->addWidget(panelSearch_);
    splitter_->addWidget(viewArea_);
    // Extra width goes to the views when the window grows, while the search panel, with stretch 0,
    // keeps its size.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({185, kDesignWidth - 185});
    outer->addWidget(splitter_, 1);
    setCentralWidget(central);

    // A blank page that ApplyViewMode shows between two views, and that stays up when no quick
    // view can be made.
    emptyView_ = new QWidget(viewArea_);
    viewArea_->addWidget(emptyView_);

    // A placeholder with just a message label, used until embedRecordView puts the record view in
    // its place. It gives ShowRecordView something to show and attachDataMod a place for a
    // connection error.
    auto* record = new QWidget(viewArea_);
    record->setObjectName(QStringLiteral("FormPropertiesRecordView"));
    auto* rl = new QVBoxLayout(record);
    recordMessage_ = new QLabel(record);
    recordMessage_->setAlignment(Qt::AlignCenter);
    rl->addWidget(recordMessage_);
    setRecordView(record);

    gridForm_ = new TFormPropertiesGridView(this, viewArea_);
    // A shortcut to the table inside the grid form, which keeps ownership of it.
    gridTable_ = gridForm_->tvProperties;
    gridForm_->connectMainCommands();
    setGridView(gridForm_);
}

void TFormMain::createStatusBar()
{
    QStatusBar* bar = statusBar();
    progress_ = new QProgressBar(bar);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(150);
    progress_->setRange(0, 100);
    progress_->hide();
    bar->addWidget(progress_);
    // The slot numbers start at 1 because the progress bar takes the first place. Slot 0 is null
    // and must not be dereferenced, which is why statusPanelText and statusPanelHint check their
    // range.
    statusPanels_[0] = nullptr;
    // Each panel asks for the width of its text and gives way, shortened,
    // when the window is too narrow for all of them.
    for (int i = 1; i < 5; ++i) {
        statusPanels_[i] = new ElidingLabel(bar);
        statusPanels_[i]->setContentsMargins(3, 0, 3, 0);
        // Panel 2, the property count, has stretch 1 and takes the spare width; the other panels
        // have stretch 0.
        bar->addWidget(statusPanels_[i], i == 2 ? 1 : 0);
    }
}

void TFormMain::installProgressWindow()
{
    // Long record work (creating many properties) shows the progress window.
    auto window = std::make_shared<QPointer<TFormProgress>>();
    // The four callbacks share one guarded pointer to the progress window. If the window is
    // destroyed from elsewhere, for instance together with its parent, the pointer turns null and
    // the remaining calls do nothing.
    PropertyProgress& p = DataModProperties->progress;
    p.show = [this, window](const QString& caption) {
        auto* w = new TFormProgress(this);
        w->setWindowTitle(caption);
        w->show();
        *window = w;
    };
    p.update = [window](const QString& title, int position) {
        if (*window) {
            (*window)->SetTitle(title);
            (*window)->SetPosition(position);
        }
    };
    // Without a window the answer is false, so the work carries on.
    p.cancelled = [window] { return *window && (*window)->Cancelled; };
    // The window is hidden at once but deleted from the event loop, because an event of its own
    // may still be in progress. The pointer is cleared straight away, so later updates do not
    // touch the window that is going.
    p.close = [window] {
        if (*window) {
            (*window)->hide();
            (*window)->deleteLater();
            *window = nullptr;
        }
    };
}

// Connects the data module's signals to this window's methods and the grid's clicks back to the
// list. The connections have this window as receiver, which lets the destructor cut them all with
// one disconnect per sender.
void TFormMain::connectDataModule()
{
    if (!DataModProperties)
        return;
    auto* dm = DataModProperties;
    gridForm_->attachList(dm->list());
    connect(dm, &TDataModProperties::showStatusProgress, this, &TFormMain::ShowStatusProgress);
    connect(dm, &TDataModProperties::setStatusProgress, this, &TFormMain::SetStatusProgress);
    connect(dm, &TDataModProperties::hideStatusProgress, this, &TFormMain::HideStatusProgress);
    connect(dm, &TDataModProperties::updateStatusBar, this, &TFormMain::UpdateStatusBar);
    // The commands' keys work as the list changes, not only once their menu was opened.
    connect(dm, &TDataModProperties::updateStatusBar, this, &TFormMain::updatePropertyMenu);
    connect(dm, &TDataModProperties::updateTitlePanel, this, &TFormMain::UpdateTitlePanel);
    connect(dm, &TDataModProperties::showRecordViewRequested, this, &TFormMain::ShowRecordView);
    connect(dm, &TDataModProperties::showGridViewRequested, this, &TFormMain::ShowGridView);
    connect(dm, &TDataModProperties::bringToFrontRequested, this, [this] {
        raise();
        activateWindow();
    });
    // Panel 3 is shared: moveInList writes its timing there as well, and whichever text comes last
    // stays.
    connect(dm, &TDataModProperties::debugStatus, this, [this](const QString& t) { statusPanels_[3]->setFullText(t); });
    connect(dm, &TDataModProperties::recordMessage, this, [this](const QString& t) { recordMessage_->setText(t); });
    connect(dm, &TDataModProperties::currentPropertyChanged, this, [this](int) {
        if (gridTable_->model()) {
            // List rows and table rows are numbered differently, so both directions are
            // translated: listRowOf turns the focused index into a list row for the comparison,
            // and viewRowOf finds the table row to select. A current row of -1 means none, and the
            // selection is then left alone.
            const int row = DataModProperties->list()->currentRow();
            // A row already focused keeps its focused cell (incremental search, Tab).
            if (row >= 0 && gridForm_->listRowOf(gridTable_->currentIndex()) != row)
                gridTable_->selectRow(gridForm_->viewRowOf(row));
        }
        UpdatePrintAction();
    });
    // A negative list row means the click hit something that is no property, and the current
    // property stays. Otherwise setCurrentRow moves the list and its signal comes back to the
    // handler above, which finds that row already focused and does not select it again.
    connect(gridTable_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (DataModProperties && gridForm_->listRowOf(index) >= 0)
            DataModProperties->list()->setCurrentRow(gridForm_->listRowOf(index));
    });
    // A double click opens the property in the record view once the click is done.
    connect(gridTable_, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
        // Queued, so that the view changes after the table has finished its own handling of the
        // double click; otherwise the table would be hidden in the middle of it.
        QMetaObject::invokeMethod(this, [this] { action(QStringLiteral("ActionViewPropertyRecords"))->trigger(); },
                                  Qt::QueuedConnection);
    });
}

// Replaces the page used for view mode 0. removeWidget takes the old page out of the stack without
// deleting it, so the caller decides what becomes of it.
void TFormMain::setRecordView(QWidget* view)
{
    if (recordView_ && recordView_ != view)
        viewArea_->removeWidget(recordView_);
    recordView_ = view;
    viewArea_->addWidget(view);
}

// Swaps the placeholder for the record view once a data module exists. The cast shows whether that
// has been done already, so a second call has no effect and makes no second set of connections.
void TFormMain::embedRecordView()
{
    if (!DataMod || qobject_cast<TFormPropertiesRecordView*>(recordView_.data()))
        return;
    // The view receives a lookup function instead of this window, so its buttons can use the main
    // window's commands by name.
    auto* view = new TFormPropertiesRecordView(viewArea_, [this](const QString& name) { return action(name); });
    connect(view, &TFormPropertiesRecordView::titlePanelUpdateNeeded, this, &TFormMain::UpdateTitlePanel);
    // The address in the title panel follows the typing, and a cancel puts it back.
    connect(DataMod->QueryEditProperty, &Dataset::fieldChanged, this, [this](const QString& field) {
        // Field names are compared without regard to case, and just the three that make up the
        // title panel's address cause an update.
        for (const char* name : {"Street", "City", "PostCode"})
            if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                UpdateTitlePanel();
    });
    connect(DataMod->QueryEditProperty, &Dataset::stateChanged, this, [this] { UpdateTitlePanel(); });
    connect(view, &TFormPropertiesRecordView::searchPanelWanted, this, [this] { SetSearchPanelVisible(true); });
    if (gridForm_) {
        // The grid passes its sort columns and the selected one on to the record view. Signals
        // sent before this point did not reach the new view, so CopySortComboItems fetches the
        // present list once.
        connect(gridForm_, &TFormPropertiesGridView::sortItemsChanged, view, &TFormPropertiesRecordView::setSortItems);
        connect(gridForm_, &TFormPropertiesGridView::sortItemSelected, view, &TFormPropertiesRecordView::selectSortItem);
        view->CopySortComboItems();
    }
    // Taken before setRecordView overwrites recordView_. The placeholder is hidden and not
    // deleted, because recordMessage_ lives inside it and is still written to by signals.
    QWidget* placeholder = recordView_;
    setRecordView(view);
    if (placeholder && placeholder != view)
        placeholder->hide();
}

// Works like setRecordView, for the page of view mode 1; the previous page leaves the stack
// undeleted.
void TFormMain::setGridView(QWidget* view)
{
    if (gridView_ && gridView_ != view)
        viewArea_->removeWidget(gridView_);
    gridView_ = view;
    viewArea_->addWidget(view);
}

// The search panel becomes the form's owner. FormShow makes the standard search form if none has
// been set by then, so a form of another kind has to be handed over before the window is first
// shown.
void TFormMain::setSearchForm(QWidget* form)
{
    searchForm_ = form;
    form->setParent(panelSearch_);
    panelSearch_->layout()->addWidget(form);
}

// Keeps the function that builds a quick view and enables the command if it is not empty; passing
// an empty function switches the command off again. ApplyViewMode calls it anew for each change to
// the quick view.
void TFormMain::setQuickViewFactory(std::function<QWidget*(QWidget*)> factory)
{
    quickViewFactory_ = std::move(factory);
    action(QStringLiteral("ActionViewPropertyQuickView"))->setEnabled(bool(quickViewFactory_));
}

void TFormMain::runCommand(const std::function<void()>& command)
{
    RunShowingErrors(command);
}

// ---- Views ----

void TFormMain::ShowRecordView()
{
    // ViewMode is 0 for records, 1 for the grid and 2 for the quick view. setChecked does not emit
    // triggered, so marking the action here does not run the command a second time.
    ViewMode = 0;
    action(QStringLiteral("ActionViewPropertyRecords"))->setChecked(true);
    UpdateMainWindow();
}

void TFormMain::ShowGridView()
{
    ViewMode = 1;
    action(QStringLiteral("ActionViewPropertyGrid"))->setChecked(true);
    UpdateMainWindow();
}

void TFormMain::ShowQuickView()
{
    ViewMode = 2;
    action(QStringLiteral("ActionViewPropertyQuickView"))->setChecked(true);
    UpdateMainWindow();
}

void TFormMain::ReapplyViewMode()
{
    ApplyViewMode();
}

// Brings the widgets into line with the global flags. Code that changes such a flag calls this
// afterwards rather than touching the widgets itself, which keeps the menu marks, buttons and
// panels together.
void TFormMain::UpdateMainWindow()
{
    WaitCursor wait;
    action(QStringLiteral("ActionDataModeQuick"))->setChecked(QuickDataLoadMode);
    action(QStringLiteral("ActionViewTitlePanel"))->setChecked(TitelPanelVisible);
    action(QStringLiteral("ActionSearch"))->setChecked(SearchPanelVisible);
    titlePanel_->setVisible(TitelPanelVisible);
    ApplyViewMode();
    UpdateTitlePanel();
}

// Puts the page for ViewMode on top and opens or closes the record queries to match. It may be
// called with an unchanged mode, for instance after the data was read again, and then rebuilds the
// page's state.
void TFormMain::ApplyViewMode()
{
    // Pending edits are saved before the view changes. If saving throws, nothing has been switched
    // or disabled yet.
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
    WaitCursor wait;
    // The view commands are disabled while the change runs, so that events handled on the way
    // cannot start a second change inside this one. Their former states are noted first, since the
    // quick view command may have been disabled already and must not come back enabled.
    QAction* views[3] = {action(QStringLiteral("ActionViewPropertyRecords")), action(QStringLiteral("ActionViewPropertyGrid")),
                         action(QStringLiteral("ActionViewPropertyQuickView"))};
    bool enabled[3];
    for (int i = 0; i < 3; ++i) {
        enabled[i] = views[i]->isEnabled();
        views[i]->setEnabled(false);
    }
    // Puts the states back when the method ends, also by an exception. It is declared after the
    // two arrays it points to, so it is destroyed before them.
    struct Restore {
        QAction** v;
        bool* e;
        ~Restore()
        {
            for (int i = 0; i < 3; ++i)
                v[i]->setEnabled(e[i]);
        }
    } restore{views, enabled};

    // The quick view takes the whole width. SearchPanelVisible itself is not changed, so the panel
    // returns with the records or the grid.
    const bool searchOn = SearchPanelVisible && ViewMode < 2;
    panelSearch_->setVisible(searchOn);
    // A quick view is thrown away at each call and built afresh from the factory. quickView_ is a
    // guarded pointer and turns null with the delete, so the next test is right.
    if (quickView_) {
        viewArea_->removeWidget(quickView_);
        delete quickView_.data();
    }
    viewArea_->setCurrentWidget(emptyView_);
    switch (ViewMode) {
    case 0:
        viewArea_->setCurrentWidget(recordView_);
        FitRecordView();
        // Opens the detail queries for the tab now in front. The cast fails for the placeholder,
        // which has no tabs and needs no queries.
        if (auto* view = qobject_cast<TFormPropertiesRecordView*>(recordView_.data()); view && DataMod)
            OpenRecordViewQueries(*DataMod, view->activeTab());
        break;
    case 1:
        viewArea_->setCurrentWidget(gridView_);
        // The grid does not show the record details, so their queries are closed while it is on
        // top.
        if (DataMod && qobject_cast<TFormPropertiesRecordView*>(recordView_.data()))
            CloseRecordViewQueries(*DataMod);
        break;
    case 2:
        // With no rows there is nothing to preview. The message is shown and the empty page stays
        // on top.
        if (!DataModProperties || DataModProperties->list()->rowCount() == 0) {
            ShowError(QStringLiteral("There are no properties displayed. Display a property first."));
        } else if (quickViewFactory_) {
            quickView_ = quickViewFactory_(viewArea_);
            viewArea_->addWidget(quickView_);
            viewArea_->setCurrentWidget(quickView_);
        }
        break;
    default:
        break;
    }
    emit viewModeChanged(ViewMode);
    UpdateTitlePanel();
}

// Works out how large the window must be for the record view, without resizing it. If the view
// needs 620 and the view area starts at 189, the width wanted is 809, so a 755 wide window grows
// while a 900 wide one stays. The result is then cut to the screen less the frame: with 800
// available and 16 of frame, 809 becomes 784. The last step raises it to the present size again,
// so the window is not shrunk.
QSize TFormMain::recordViewFitSize() const
{
    QSize client = size();
    if (ViewMode != 0 || !recordView_)
        return client;
    const QSize need = recordView_->minimumSizeHint();
    const int w = need.width() + viewArea_->x();
    const int h = need.height() + viewArea_->y() + statusBar()->height();
    if (client.width() < w)
        client.setWidth(w);
    if (client.height() < h)
        client.setHeight(h);
    // Never past the screen, frame included: the record view's pages scroll instead.
    if (const QScreen* s = screen())
        client = client.boundedTo(s->availableGeometry().size().shrunkBy(FormFrameMargins(this))).expandedTo(size());
    return client;
}

// Grows the window when the record view needs more room. A maximized window is left alone, as
// resizing it would break that state. Before the window is visible no repositioning is done,
// because placeWindow handles that during start-up.
void TFormMain::FitRecordView()
{
    const QSize client = recordViewFitSize();
    if (client != size() && !isMaximized()) {
        resize(client);
        if (isVisible())
            FitFormToMonitor(this);
    }
}

QString TFormMain::titleText() const { return labelTopStatus_->text(); }
// Returns the complete text; what the label displays may be shortened to fit.
QString TFormMain::summaryText() const { return labelSummary_->fullText(); }
QString TFormMain::summaryText2() const { return labelSummary2_->fullText(); }
QString TFormMain::statusPanelText(int panel) const { return panel >= 1 && panel < 5 ? statusPanels_[panel]->fullText() : QString(); }
QString TFormMain::statusPanelHint(int panel) const { return panel >= 1 && panel < 5 ? statusPanels_[panel]->toolTip() : QString(); }
// isHidden reports whether the widget itself was hidden. isVisible would also be false whenever
// the window around it is not on screen. The next two queries work the same way.
bool TFormMain::isStatusProgressVisible() const { return !progress_->isHidden(); }
bool TFormMain::isSearchPanelShown() const { return !panelSearch_->isHidden(); }
bool TFormMain::isTitlePanelShown() const { return !titlePanel_->isHidden(); }
bool TFormMain::debugMenuVisible() const { return debugMenu_->menuAction()->isVisible(); }

// Rebuilds the view name and the two summary lines from the current state. It changes nothing but
// label texts, so it can be called from as many signals as needed.
void TFormMain::UpdateTitlePanel()
{
    switch (ViewMode) {
    case 0: {
        const auto* view = qobject_cast<const TFormPropertiesRecordView*>(recordView_.data());
        const QString tab = view ? view->activeTabCaption() : QString();
        labelTopStatus_->setText(QStringLiteral("Properties : Records : ") + tab);
        break;
    }
    case 1:
        labelTopStatus_->setText(QStringLiteral("Properties : Grid"));
        break;
    default:
        labelTopStatus_->setText(QStringLiteral("Properties : Quick View"));
        break;
    }
    QString summary = QStringLiteral("Selected property: ");
    QString address = QStringLiteral("Address: ");
    if (DataModProperties && DataModProperties->isListOpen()) {
        const PropertyListModel* list = DataModProperties->list();
        const int row = list->currentRow();
        summary += list->value(row, QStringLiteral("PropertyID")).toString() + QStringLiteral(" - Owner: ")
                   + list->value(row, QStringLiteral("OwnerName")).toString();
        // The edited record is the list's current property as stored or as typed so far;
        // the list keeps what it read until it is read again.
        const Dataset* edit = DataMod ? DataMod->QueryEditProperty : nullptr;
        // The edited record is used if it is open, has a row or is being edited, and carries the
        // same PropertyID as the list's current row. The ID test matters when the list has moved
        // on and the edit query has not yet: without it the panel would join one property's ID to
        // another's address.
        const bool fromEdit = edit && edit->isOpen() && (edit->isEditing() || edit->currentRow() >= 0) && row >= 0
                              && edit->value(QStringLiteral("PropertyID")) == list->value(row, QStringLiteral("PropertyID"));
        auto field = [&](const QString& name) {
            return (fromEdit ? edit->value(name) : list->value(row, name)).toString();
        };
        address += field(QStringLiteral("Street"));
        const QString city = field(QStringLiteral("City"));
        const QString post = field(QStringLiteral("PostCode"));
        // Empty parts are left out together with their dash: street A, no city and postcode C give
        // "Address: A - C".
        if (!city.isEmpty())
            address += QStringLiteral(" - ") + city;
        if (!post.isEmpty())
            address += QStringLiteral(" - ") + post;
    } else {
        summary += QStringLiteral(" - Owner: ");
    }
    labelSummary_->setFullText(summary);
    labelSummary2_->setFullText(address);
}

void TFormMain::UpdateStatusBar()
{
    // The list changed: the print commands follow its rows.
    UpdatePrintAction();
    // Without an open list there is nothing to count, so panel 1 says so and the other panels keep
    // what they show.
    if (!DataModProperties || !DataModProperties->isListOpen()) {
        statusPanels_[1]->setFullText(QStringLiteral(" Database is not active"));
        return;
    }
    const PropertyListModel* list = DataModProperties->list();
    // Quick mode counts the rows that were loaded, while the normal mode counts the rows the list
    // currently offers.
    const int n = QuickDataLoadMode ? list->loadedRowCount() : list->rowCount();
    const int hidden = int(DataModProperties->hiddenPropertyIDs().size());
    // With n = 12 and 3 hidden properties the text becomes "12 properties (3 hidden)"; with n = 0
    // and none hidden it is "No properties".
    QString count = n == 0 ? QStringLiteral("No properties")
                           : (n == 1 ? QStringLiteral("1 property") : QString::number(n) + QStringLiteral(" properties"));
    if (hidden > 0)
        count += QStringLiteral(" (%1 hidden)").arg(hidden);
    statusPanels_[2]->setFullText(count);
    if (n < 1) {
        statusPanels_[1]->setFullText(QString());
    } else {
        const int row = list->currentRow();
        QString text = QStringLiteral("ID: ") + list->value(row, QStringLiteral("PropertyID")).toString();
        QDateTime modified;
        // The modification time comes from the edited record when that is open and not empty,
        // since it may be newer than the list. Otherwise the list's text is parsed as an ISO date
        // with milliseconds. A missing or unreadable date is invalid, and the text then ends after
        // the ID.
        if (DataMod && DataMod->QueryEditProperty && DataMod->QueryEditProperty->isOpen()
            && !DataMod->QueryEditProperty->isEmpty())
            modified = DataMod->QueryEditProperty->asDateTime(QStringLiteral("Modified"));
        else
            modified = QDateTime::fromString(list->value(row, QStringLiteral("Modified")).toString(), Qt::ISODateWithMs);
        if (modified.isValid())
            text += QStringLiteral(" Modified: ") + QLocale().toString(modified, QLocale::ShortFormat);
        statusPanels_[1]->setFullText(text);
    }
    // In normal use the database location is offered as a hint on the count panel. In debug mode
    // panel 4 tells instead whether the edit query is live.
    if (!DebugMode) {
        QString hint = VornDataType == 0 ? QStringLiteral("Database location: Local") : QStringLiteral("Database location: Shared");
        hint += QStringLiteral("\r\nLocation: ") + VornDataPath;
        if (QuickDataLoadMode)
            hint += QStringLiteral(", Quick Mode");
        statusPanels_[2]->setToolTip(hint);
    } else {
        const bool editLive = DataMod && DataMod->QueryEditProperty && DataMod->QueryEditProperty->isLive();
        statusPanels_[4]->setFullText(QStringLiteral("Debug: Edit: ") + (editLive ? QStringLiteral("Live") : QStringLiteral("Canned"))
                                  + QStringLiteral("; Grid: Canned"));
    }
}

// Long work blocks the event loop, so an ordinary update would not be painted until the end.
// repaint draws the bar at once.
void TFormMain::ShowStatusProgress()
{
    progress_->setValue(0);
    progress_->show();
    statusBar()->repaint();
}

// Borrows panels 1 and 2 for the progress texts. They keep the last text after HideStatusProgress,
// until UpdateStatusBar writes the ID and the count again.
void TFormMain::SetStatusProgress(int percent, const QString& text1, const QString& text2)
{
    progress_->setValue(percent);
    statusPanels_[1]->setFullText(text1);
    statusPanels_[2]->setFullText(text2);
    statusPanels_[1]->repaint();
    statusPanels_[2]->repaint();
}

void TFormMain::HideStatusProgress()
{
    progress_->hide();
    statusBar()->repaint();
}

// Enables the print commands when the list has rows, leaving out those without the "wired" mark.
// While the list is closed it returns early and the commands keep their state.
void TFormMain::UpdatePrintAction()
{
    if (!DataModProperties || !DataModProperties->isListOpen())
        return;
    const bool rows = DataModProperties->list()->rowCount() > 0;
    for (const char* name : {"ActionPrint", "ActionSaveAsPDF", "ActionEmailPDF", "ActionPrintDefault"})
        if (QAction* a = action(QLatin1String(name)); a->property("wired").toBool())
            a->setEnabled(rows);
}

void TFormMain::ShowPrintDialog(int mode)
{
    // Tested again although createActions has checked it, because this method can also be called
    // directly, and an empty std::function throws when it is called.
    if (mainWindowServices().showPrintDialog)
        mainWindowServices().showPrintDialog(mode);
}

// Just notes the wish to close. changeEvent acts on it when this window becomes the active one,
// and FormShow does so at the end of start-up if the window is active by then.
void TFormMain::RequestClose()
{
    CloseOnActivate = true;
}

// The flag has to be set before close(), because FormCloseQuery reads it during that call to drop
// the Cancel choice and to overrule a refusal.
void TFormMain::ForceClose()
{
    ForcedClose = true;
    close();
}

void TFormMain::ShowStartupStatus(const QString& text)
{
    SetSplashStatus(text);
}

// The quick view has no search panel, so a request made there first switches to the grid. The flag
// is set before that, so the grid already comes up with the panel as wanted.
void TFormMain::SetSearchPanelVisible(bool visible)
{
    SearchPanelVisible = visible;
    if (ViewMode == 2)
        ShowGridView();
    UpdateMainWindow();
}

// Used at start-up when there is no database connection. File, Administration and Help are not
// touched, which keeps Exit, the data location and Restore within reach. Search and Selections are
// switched separately because they also have keys and buttons outside these menus, and Selections
// is enabled only if it has a handler.
void TFormMain::EnableMenus(bool enabled)
{
    for (const char* caption : {"View", "Property", "Tools"})
        menus_.value(QString::fromLatin1(caption))->setEnabled(enabled);
    menus_.value(QStringLiteral("Export Grid"))->setEnabled(enabled);
    action(QStringLiteral("ActionSearch"))->setEnabled(enabled);
    action(QStringLiteral("ActionViewSelections"))->setEnabled(enabled && action(QStringLiteral("ActionViewSelections"))->property("wired").toBool());
    mainToolbar_->setEnabled(enabled);
}

// Quick mode does without the grid's filter and display sort, so leftovers of both are cleared
// before the grid form adapts. Otherwise rows could stay hidden by a filter the user no longer
// sees.
void TFormMain::ApplyDataLoadMode()
{
    if (!DataModProperties)
        return;
    if (QuickDataLoadMode) {
        DataModProperties->list()->clearColumnFilter();
        DataModProperties->list()->clearDisplaySort();
    }
    gridForm_->applyDataLoadMode();
}

// Moves the list's current row: 0 is first, 1 previous, 2 next and anything else last. The grid
// and the panels are not touched here; they follow through the list's signals. In debug mode the
// time taken is shown in panel 3.
void TFormMain::moveInList(int how)
{
    if (!DataModProperties)
        return;
    WaitCursor wait;
    QElapsedTimer timer;
    timer.start();
    PropertyListModel* list = DataModProperties->list();
    switch (how) {
    case 0: list->moveFirst(); break;
    case 1: list->movePrior(); break;
    case 2: list->moveNext(); break;
    default: list->moveLast(); break;
    }
    if (DebugMode)
        statusPanels_[3]->setFullText(QStringLiteral("Debug: %1 ms").arg(timer.elapsed()));
}

// Unhide All depends on the hidden properties and not on the rows, since the list can be empty
// precisely because everything in it was hidden. Delete, Hide and Change ID have handlers from the
// start, so rows alone decide; the second group also needs its "wired" mark.
void TFormMain::updatePropertyMenu()
{
    const bool rows = DataModProperties && DataModProperties->isListOpen() && DataModProperties->list()->rowCount() > 0;
    action(QStringLiteral("ActionUnHideAll"))->setEnabled(DataModProperties && !DataModProperties->hiddenPropertyIDs().isEmpty());
    for (const char* name : {"ActionDeleteProperty", "ActionHideProperty", "ActionChangePropertyID"})
        action(QString::fromLatin1(name))->setEnabled(rows);
    for (const char* name : {"ActionSelectProperty", "ActionSelectAllProperties", "ActionHotlistProperty",
                             "ActionHotlistAllDisplayedProperties", "ActionMatchProperty", "ActionPrint",
                             "ActionSaveAsPDF", "ActionEmailPDF"}) {
        QAction* a = action(QString::fromLatin1(name));
        if (a->property("wired").toBool())
            a->setEnabled(rows);
    }
}

void TFormMain::deleteProperty()
{
    // The exception is the message to the user: runCommand, which calls this for the command,
    // turns it into an error box.
    if (!DataModProperties || DataModProperties->list()->rowCount() == 0)
        throw VornException(QStringLiteral("No property found."));
    DataModProperties->DeleteProperty(0);
}

void TFormMain::renumberProperties()
{
    if (!DataMod || !DataModProperties)
        return;
    // No other copy may join while the numbers change.
    RunExclusiveOperation(*DataMod, QStringLiteral("Renumber Property ID's"),
                          QStringLiteral("Cannot renumber property ID's. There are other users connected to the database. "
                                         "Show connected users?"),
                          [] { DataModProperties->RenumberPropertyIDs(); }, this);
}

void TFormMain::changePassword()
{
    // Without the module that holds the users there is no password to change, and the command does
    // nothing.
    if (!DataModuleVorn)
        return;
    TFormUsers dialog(*DataModuleVorn, this);
    dialog.exec();
}

// ---- Start-up and shutdown ----

void TFormMain::showEvent(QShowEvent* event)
{
    // The start-up work hangs on the first show event. Later ones, as after hiding and showing the
    // window again, just note its place.
    QMainWindow::showEvent(event);
    noteWindowPlace();
    if (!shown_) {
        // Set before the call, because FormShow can open dialogs and handle events; another show
        // event arriving meanwhile must not start it again.
        shown_ = true;
        FormShow();
    }
}

// Sets size and place from the stored options, in that order, since fitting to the screen and
// cascading both need the final size.
void TFormMain::placeWindow()
{
    // At the smallest size the search panel and the views keep what they need.
    FitMinimumToLayout(this);
    // A window stored as maximized skips the rest, including the search for a free place next to
    // other copies.
    if (FormMainMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    resize(ValidFormWidth(FormMainWidth, width(), 200), ValidFormHeight(FormMainHeight, height(), 200));
    // The record view grows the window to what it needs as the view is
    // shown: places are compared at the size the window will have then.
    if (QLayout* l = layout())
        l->activate();
    resize(recordViewFitSize());
    // Left and Top are the frame's, as the closing stores them.
    const QMargins m = FormFrameMargins(this);
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    std::optional<QPoint> pos;
    // Left and top of 0 can mean a corner position or nothing stored. A width above 0 shows that a
    // place was saved: width 800 with 0, 0 is the corner, while width 0 with 0, 0 leaves pos
    // empty.
    if (FormMainWidth > 0 || FormMainLeft != 0 || FormMainTop != 0)
        pos = QPoint(FormMainLeft, FormMainTop);
    // Another copy of the program has its window at this place on this
    // desktop: this one goes a title bar lower and to the right, so that it
    // is seen to open.
    QList<QPoint> taken;
    // Notes that do not contain a place, such as the empty one of a maximized window, give no
    // value and are passed over.
    for (const QByteArray& note : OtherInstanceNotes())
        if (const std::optional<QRect> other = WindowPlaceFromNote(note))
            taken << other->topLeft();
    if (!taken.isEmpty() && area.isValid()) {
        const QPoint wanted = pos ? *pos : CentredFramePos(this);
        // The wanted place is fitted to the screen before the comparison, because the other copies
        // noted where their frames really are, not what they had asked for. The size is grown by
        // the frame margins for the same reason.
        const QRect fitted = FitRectToMonitor(QRect(wanted, size().grownBy(m)), area, area, false, true);
        if (taken.contains(fitted.topLeft()))
            pos = CascadeFromTaken(fitted, taken, area, qMax(m.top(), 1));
    }
    PlaceForm(this, pos);
}

// Publishes this window's frame for other copies, which compare its top left corner in
// placeWindow. While hidden or minimized the last note stands, as the geometry then says nothing
// useful.
void TFormMain::noteWindowPlace()
{
    if (!isVisible() || isMinimized())
        return;
    // A maximized window takes no place another could cascade from.
    SetInstanceNote(isMaximized() ? QByteArray() : WindowPlaceNote(frameGeometry()));
}

void TFormMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    noteWindowPlace();
}

// Called on resizing too, since maximizing or restoring the window changes what should be noted.
void TFormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    noteWindowPlace();
}

// Ties this window to the data module once. If a module is still missing, the method returns
// without setting the flag, so a later call can do the work.
void TFormMain::attachDataMod()
{
    if (dataModAttached_ || !DataMod || !DataModProperties)
        return;
    dataModAttached_ = true;
    // The database opens with the data module; open it here when nothing did.
    if (!DataMod->Connected() && DataMod->dataLocation().isEmpty() && !VornDataPath.isEmpty()) {
        // The definitions folder is given before the database is opened by the next call.
        DataMod->setDatabaseDefinitionsFolder(DatabaseDefinitionsPath);
        DataMod->DataModuleCreate(VornDataPath);
    }
    DataModProperties->attachDataMod(DataMod);
    // Made after the opening above, so signals sent while connecting do not reach this window. A
    // failed connection is read from LastConnectError further down instead.
    connect(DataMod, &TDataMod::RequestClose, this, &TFormMain::RequestClose);
    connect(DataMod, &TDataMod::ReapplyViewMode, this, &TFormMain::ReapplyViewMode);
    connect(DataMod, &TDataMod::PropertyListDataChanged, this, [this] {
        UpdateStatusBar();
        UpdateTitlePanel();
    });
    connect(DataMod, &TDataMod::EditPropertyDataChanged, this, &TFormMain::UpdatePrintAction);
    if (!DataMod->Connected() && !DataMod->LastConnectError.isEmpty())
        recordMessage_->setText(QStringLiteral("Error: No database connection\n") + DataMod->LastConnectError);
}

// Runs the start-up in a fixed order. The data module is attached first, because the record view
// and the search form need it; login comes before the main window's data is shown; the window is
// placed before the splitter is set; and the load mode is applied before the list is read.
void TFormMain::FormShow()
{
    auto& s = mainWindowServices();
    attachDataMod();
    // The list is read on other threads while the windows are made.
    if (DataModProperties && DataModProperties->isConnected())
        DataModProperties->ReadPropertyListAhead();
    embedRecordView();
    // A form that was set beforehand is kept. Without a connection none is made, and the panel
    // stays empty.
    if (!searchForm_ && DataModProperties && DataModProperties->isConnected())
        setSearchForm(new TFormSearch(panelSearch_));
    // An installed login hook takes the place of the built-in login. If there is neither a hook
    // nor the user module, start-up goes on without asking.
    const bool allowed = s.login ? s.login() : (DataModuleVorn ? DataModuleVorn->LoginIfNeeded() : true);
    if (!allowed)
        RequestClose();

    // The splash window goes however this ends.
    struct SplashCloser {
        // FormSplash is looked up at the end and not remembered here, because the splash window
        // may have been closed in the meantime.
        ~SplashCloser()
        {
            if (FormSplash)
                FormSplash->close();
        }
    } splashCloser;

    ShowStartupStatus(QStringLiteral("Opening main window..."));
    setWindowTitle(QApplication::applicationDisplayName());
    placeWindow();
    const bool connected = DataModProperties && DataModProperties->isConnected();
    if (!connected)
        EnableMenus(false);
    // Done after placeWindow, when the width is final: a 900 wide window with a stored 200 gives
    // 200 and 700. Stored values up to the panel's minimum of 50 are ignored, and the views get at
    // least 100.
    if (SearchPanelVisible && SearchPanelWidth > 50)
        splitter_->setSizes({SearchPanelWidth, std::max(width() - SearchPanelWidth, 100)});

    ShowSplashProgress();
    ShowStartupStatus(QStringLiteral("Loading grid data..."));
    ApplyDataLoadMode();
    if (DataModProperties) {
        // The custom field labels are applied ahead of the refresh and of the first
        // UpdateMainWindow, so the views come up with the right names.
        DataModProperties->ApplyCustomFieldLabels();
        DataModProperties->RefreshPropertiesQuery(true);
    }
    if (connected && DataModProperties) {
        SetSplashProgress(100);
        ShowStartupStatus(QStringLiteral("Grid data loaded: %1 properties").arg(DataModProperties->list()->loadedRowCount()));
    }
    if (DataModProperties)
        DataModProperties->FillDataLoadedCombos();
    UpdateMainWindow();
    UpdateStatusBar();
    // Handles a close that was asked for during start-up, also by a refused login. It is queued so
    // that the window is not closed from within its own show event. If the window is not active
    // yet, changeEvent does this on activation.
    if (CloseOnActivate && isActiveWindow())
        QMetaObject::invokeMethod(this, &TFormMain::ForceClose, Qt::QueuedConnection);
}

void TFormMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // closing_ keeps activation changes during the shutdown, such as dialogs going away, from
    // starting another close.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && CloseOnActivate && !closing_)
        QMetaObject::invokeMethod(this, &TFormMain::ForceClose, Qt::QueuedConnection);
}

// Decides whether the window may close and, if so, already shuts the list and the database. A true
// result therefore has to be followed by the closing itself, as closeEvent does.
bool TFormMain::FormCloseQuery()
{
    try {
        bool canClose = true;
        if (DataModProperties) {
            // Saving is tried first; the question then deals with changes that could not be saved.
            // On a forced close the argument is false, which takes away the choice to cancel.
            DataModProperties->SavePropertyChanges();
            // A refused save is not dropped unasked; Cancel keeps the program open.
            canClose = DataModProperties->AskSaveOrDiscardPropertyChanges(!ForcedClose);
        }
        // Windows owned by this one are closed one after another, and the first that refuses stops
        // the loop and keeps the program open, unless the close is forced.
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!canClose)
                break;
            if (w && w->isWindow() && w->isVisible())
                canClose = w->close();
        }
        if (ForcedClose)
            canClose = true;
        if (canClose) {
            auto* splash = new TFormSplash(this);
            splash->setAttribute(Qt::WA_DeleteOnClose);
            splash->setStatus(QStringLiteral("Closing..."));
            splash->show();
            // Closing the database blocks the event loop, so the splash window is painted
            // immediately.
            splash->repaint();
            splash->setStatus(QStringLiteral("Closing database..."));
            // The list is closed before the connection it reads from.
            if (DataModProperties)
                DataModProperties->closeList();
            if (DataMod && DataMod->Connected())
                DataMod->CloseDatabase();
        }
        return canClose;
    } catch (const std::exception& e) {
        // A forced close goes through even after an error and without a message. Otherwise the
        // error is shown and the window stays open.
        if (ForcedClose)
            return true;
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
}

void TFormMain::FormClose()
{
    // When maximized, just that fact is stored and the last normal place and size are kept for a
    // later start. A minimized window changes nothing.
    if (isMaximized()) {
        FormMainMaximized = true;
    } else if (!isMinimized()) {
        FormMainMaximized = false;
        // x and y include the window frame while width and height do not; placeWindow reads them
        // back in the same way.
        FormMainTop = y();
        FormMainLeft = x();
        FormMainWidth = width();
        FormMainHeight = height();
    }
    if (SearchPanelVisible && panelSearch_)
        SearchPanelWidth = panelSearch_->width();
    try {
        auto& s = mainWindowServices();
        // The grid's layout goes in the same write as the options.
        SaveGeneralOptions([this](QSettings& settings) {
            if (gridForm_)
                gridForm_->storeLayout(settings);
        });
        if (s.deleteQuickViewOutput)
            s.deleteQuickViewOutput();
        if (s.closeEnquiriesWindow)
            s.closeEnquiriesWindow();
        // The folder is handed over for deletion only when one is set and registered; the function
        // called then leaves it alone if other copies still use it.
        if (!TempFolder.isEmpty() && !RegisteredTempFolder().isEmpty())
            DeleteTempFolderIfLastInstance();
        if (FormSplash)
            FormSplash->close();
    } catch (const std::exception& e) {
        if (!ForcedClose)
            ShowError(QString::fromUtf8(e.what()));
    }
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // A second close event can arrive once closing has been decided. It is accepted without asking
    // again or storing the options twice.
    if (closing_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Set before FormClose, because windows closed in there can activate this one and changeEvent
    // checks the flag.
    closing_ = true;
    FormClose();
    event->accept();
}

// Handles two keys pressed with Ctrl, Shift and Alt together: D shows the Debug menu and switches
// debug mode on, O turns the old web publishing option on or off. The keypad modifier is ignored,
// and true means the key is used up.
bool TFormMain::handleHiddenKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers wanted = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    if ((modifiers & ~Qt::KeypadModifier) != wanted)
        return false;
    if (key == Qt::Key_D) {
        debugMenu_->menuAction()->setVisible(true);
        DebugMode = true;
        return true;
    }
    if (key == Qt::Key_O) {
        EnableOldWebPublishing = !EnableOldWebPublishing;
        ShowMessage(EnableOldWebPublishing ? QStringLiteral("The old web publish feature has been enabled in the Tools menu.")
                                           : QStringLiteral("The old web publish feature has been disabled."));
        return true;
    }
    return false;
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    // Seen before the focused control, as long as this window is the active one.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        // The application filter sees events for objects of many kinds, including ones that are no
        // widgets, for which the cast gives null. Keys meant for dialogs and other windows fail
        // the window test and pass through.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Alt and a menu's letter opens the menu, before any control's
            // own letter (the views' labels use the same letters).
            if (QMenu* m = menuForMnemonic(key->key(), key->modifiers())) {
                // Before a key press Qt offers the key as a ShortcutOverride. Accepting it keeps
                // the shortcut system from using the key, so it arrives as an ordinary KeyPress,
                // and that second event opens the menu.
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                menuBar()->setActiveAction(m->menuAction());
                return true;
            }
            // Restricted to KeyPress because one stroke can produce both event types. Handling
            // both would flip the web publishing option twice and leave it as it was.
            if (event->type() == QEvent::KeyPress && handleHiddenKey(key->key(), key->modifiers()))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Finds the top-level menu opened by Alt and a letter, or null. Alt has to be the sole modifier
// besides the keypad one. Key F is 5 after A, which gives 'f' and matches "&File". Hidden or
// disabled menus are passed over, so Alt+D reaches Debug once that menu is visible.
QMenu* TFormMain::menuForMnemonic(int key, Qt::KeyboardModifiers modifiers) const
{
    if ((modifiers & ~Qt::KeypadModifier) != Qt::AltModifier || key < Qt::Key_A || key > Qt::Key_Z)
        return nullptr;
    const QChar letter = QChar(u'a' + (key - Qt::Key_A));
    for (QAction* a : menuBar()->actions()) {
        const QString text = a->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        // The length is checked before the character after the ampersand is read, since a text
        // could end with the ampersand.
        if (a->menu() && a->isVisible() && a->isEnabled() && amp >= 0 && amp + 1 < text.size() &&
            text[amp + 1].toLower() == letter)
            return a->menu();
    }
    return nullptr;
}
