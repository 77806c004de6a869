/*
 * Builds and runs the window that lists enquiries above their hotlisted properties, with a search
 * panel at the left that can be hidden. Both grids show datasets of the enquiries module, and
 * searching, matching and deleting are calls into that module. Commands are actions found by name;
 * menu entries, drop-down buttons and hotlist buttons pass clicks on to them and follow their
 * enabled state. The display mode (0 all, 1 search results, 2 never sent) and the module's
 * SearchFields must be set before OpenEnquiryList reads the list. Closing destroys the window, so
 * grid layouts and placement are saved on the way out and read back by the next one.
 */
#include "FrmEnquiries.h"

#include "BundledIcon.h"
#include "ContactDialogs.h"
#include "DataGrid.h"
#include "DbConnection.h"
#include "DatasetTableModel.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "EnquiryMatchProgress.h"
#include "EnquiryResponseRun.h"
#include "FrmEnquiryResponse.h"
#include "FrmProgress.h"
#include "Globals.h"
#include "GridLayoutFiles.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "SettingsStore.h"
#include "StickWindow.h"
#include "VornException.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QColor>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Turns null by itself when the window is destroyed, which is how ShowEnquiriesWindow knows that
// it must create a new one.
QPointer<TFormEnquiries> FormEnquiries;
// Set while RespondToEnquiries prepares the emails and null again afterwards, so code that reports
// progress must test it first.
TFormProgress* FormEnquiryProgress = nullptr;

namespace {

// storeLayouts writes under these two keys and restoreLayouts reads them. With a changed key the
// layouts users have saved would no longer be found.
const QString EnquiriesLayoutKey = QStringLiteral("Grids/Enquiries");
const QString HotlistLayoutKey = QStringLiteral("Grids/Hotlist");

// Override cursors form a stack in Qt: each object pushes one and pops one. Nested waits therefore
// stay balanced, and the cursor also comes back when an exception leaves the scope.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Theme icons where the desktop has them, the style's standard ones otherwise.
QIcon icon(const char* themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

// The main window's picture for the same command, so that Print or Search
// look alike everywhere; the theme's where the program ships none.
QIcon icon(const char* bundled, const char* themeName, QStyle::StandardPixmap fallback)
{
    const QIcon shipped = BundledIcon(QString::fromLatin1(bundled), QApplication::palette());
    return !shipped.isNull() ? shipped : icon(themeName, fallback);
}

// The field name is matched against the dataset and is read as Latin-1; the title is read as UTF-8
// and may hold other characters.
DatasetTableModel::Column column(const char* field, const char* title, int width, bool visible = true)
{
    DatasetTableModel::Column c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    c.visible = visible;
    return c;
}

} // namespace

// The object is created on the first call, so other code can fill in the hooks before a window
// exists, whatever the order of static initialisation. A hook left empty disables its command in
// UpdateActions, and the handlers test it again before calling.
EnquiriesWindowHooks& enquiriesWindowHooks()
{
    static EnquiriesWindowHooks hooks;
    return hooks;
}

// Returns a reference, so a caller can put another function in place of the default. The default
// runs the outbox modally and returns when it is closed; RespondToEnquiries depends on that,
// because the attachment folder is deleted soon after the call.
std::function<void(TDataModuleEnquiries&, QWidget*)>& TFormEnquiries::outboxWindow()
{
    static std::function<void(TDataModuleEnquiries&, QWidget*)> show = [](TDataModuleEnquiries& module, QWidget* parent) {
        TFormEnquiryResponse window(module, parent);
        window.exec();
    };
    return show;
}

// Keeps to a single window. When one is open already it is brought to the front, and the module
// and owner passed in are not used.
TFormEnquiries* ShowEnquiriesWindow(TDataModuleEnquiries& module, QWidget* owner)
{
    // The result of new is not kept, because the constructor stores the window in FormEnquiries
    // itself.
    if (!FormEnquiries)
        new TFormEnquiries(module, owner);
    FormEnquiries->show();
    FormEnquiries->raise();
    FormEnquiries->activateWindow();
    return FormEnquiries;
}

// Builds the widgets first, then the actions, then whatever looks actions up, and opens the
// datasets last. moduleAlive_ is tested in the destructor before the module is touched again.
TFormEnquiries::TFormEnquiries(TDataModuleEnquiries& module, QWidget* owner) : QMainWindow(owner, Qt::Window), module_(module), moduleAlive_(&module)
{
    setObjectName(QStringLiteral("FormEnquiries"));
    setWindowTitle(QStringLiteral("Enquiries Manager"));
    // Closing deletes the object instead of hiding it. State that must outlast the window has to
    // be saved in closeEvent or in the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    FormEnquiries = this;

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* displayRow = new QHBoxLayout;
    auto* displayLabel = new QLabel(QStringLiteral("&Display:"), central);
    ComboBoxDisplay = new QComboBox(central);
    ComboBoxDisplay->setObjectName(QStringLiteral("ComboBoxDisplay"));
    ComboBoxDisplay->addItems({QStringLiteral("All"), QStringLiteral("Search Results"), QStringLiteral("Never Sent Only")});
    ComboBoxDisplay->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    displayLabel->setBuddy(ComboBoxDisplay);
    displayRow->addWidget(displayLabel);
    displayRow->addWidget(ComboBoxDisplay);
    displayRow->addStretch(1);
    outer->addLayout(displayRow);

    SplitterSearch = new QSplitter(Qt::Horizontal, central);
    SplitterSearch->setObjectName(QStringLiteral("SplitterSearch"));
    // Dragging the handle cannot squeeze a pane down to nothing, so the panel disappears only
    // through SetSearchPanelShown, which keeps the command's check mark right.
    SplitterSearch->setChildrenCollapsible(false);
    PanelSearch = createSearchPanel(SplitterSearch);
    SplitterSearch->addWidget(PanelSearch);

    auto* right = new QWidget(SplitterSearch);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    SplitterGrids = new QSplitter(Qt::Vertical, right);
    SplitterGrids->setObjectName(QStringLiteral("SplitterGrids"));
    SplitterGrids->setChildrenCollapsible(false);
    tvEnquiries = new DataGrid(SplitterGrids);
    tvEnquiries->setObjectName(QStringLiteral("tvEnquiries"));
    auto* hotlistPane = new QWidget(SplitterGrids);
    auto* hotlistLayout = new QVBoxLayout(hotlistPane);
    hotlistLayout->setContentsMargins(0, 0, 0, 0);
    auto* hotlistCaption = new QLabel(QStringLiteral("Hotlisted properties"), hotlistPane);
    QFont bold = hotlistCaption->font();
    bold.setBold(true);
    hotlistCaption->setFont(bold);
    hotlistLayout->addWidget(hotlistCaption);
    tvHotlist = new DataGrid(hotlistPane);
    tvHotlist->setObjectName(QStringLiteral("tvHotlist"));
    hotlistLayout->addWidget(tvHotlist, 1);
    // Left empty here, as its buttons need actions that do not exist yet; createToolBar fills it.
    // updateLeastSize takes the window's narrowest width from this row.
    buttonsRow_ = new QHBoxLayout;
    hotlistLayout->addLayout(buttonsRow_);
    SplitterGrids->addWidget(tvEnquiries);
    SplitterGrids->addWidget(hotlistPane);
    SplitterGrids->setStretchFactor(0, 3);
    SplitterGrids->setStretchFactor(1, 2);
    rightLayout->addWidget(SplitterGrids, 1);
    SplitterSearch->addWidget(right);
    // With a factor of 0 the search panel keeps its width when the window is widened, and the
    // grids take the new space.
    SplitterSearch->setStretchFactor(0, 0);
    SplitterSearch->setStretchFactor(1, 1);
    SplitterSearch->setSizes({177, 600});
    outer->addWidget(SplitterSearch, 1);
    setCentralWidget(central);

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    statusBar()->addWidget(StatusText, 1);

    // Has to come before the next three calls, which look the actions up by name. createToolBar
    // also needs the hotlist grid and buttonsRow_ made above.
    createActions();
    createMenus();
    createToolBar();
    setUpGrids();

    // This signal comes for changes made by code as well as by the user. SearchEnquiries and
    // showEvent therefore block the combo's signals when they only want to move its index, or the
    // list would be opened twice.
    connect(ComboBoxDisplay, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!settingCombo_)
            RunShowingErrors([this, index] { setDisplayMode(index); });
    });
    connect(&module_, &TDataModuleEnquiries::enquiryStatusText, StatusText, &QLabel::setText);
    // DebugMode is read at each message, so switching it takes effect without connecting again.
    connect(&module_, &TDataModuleEnquiries::debugStatus, StatusText, [this](const QString& text) {
        if (DebugMode)
            StatusText->setText(text);
    });
    // Keeps the module's last word in hotlistRows_; UpdateActions combines it with the state of
    // the hotlist dataset.
    connect(&module_, &TDataModuleEnquiries::hotlistCommandsEnabled, this, [this](bool enabled) {
        hotlistRows_ = enabled;
        UpdateActions();
    });
    // The flag that comes with the signal is ignored, because UpdateActions works the state out
    // afresh.
    connect(&module_, &TDataModuleEnquiries::createEnquiryEnabled, this, [this](bool) { UpdateActions(); });
    // Disabling the window disables the grids, fields and buttons in it, so no second command can
    // be started from them while a match is running.
    connect(&module_, &TDataModuleEnquiries::matchRunning, this, [this](bool running) { setEnabled(!running); });
    // The hash maps old property IDs to new ones. If the field holds 12 and the hash has 12 to 57,
    // the field becomes 57 and the next search still means the same property. Text that is not a
    // whole number is left as typed.
    connect(&module_, &TDataModuleEnquiries::propertyIDsChanged, this, [this](const QHash<int, int>& newIDs) {
        bool ok = false;
        const int id = EditMatchingPropertyID->text().trimmed().toInt(&ok);
        if (ok && newIDs.contains(id))
            EditMatchingPropertyID->setText(QString::number(newIDs.value(id)));
    });
    connect(module_.QuerySelectEnquiries, &Dataset::rowsReset, this, &TFormEnquiries::UpdateActions);

    InstallEnquiryMatchProgress(module_, this);
    // The grids' data rows in display order are the "displayed" enquiries.
    module_.displayedEnquiryIDs = [this] {
        // The list stays empty when the dataset is closed or has no EnquiryID field. Row numbers
        // outside the dataset and rows with a null ID are left out. The function captures this
        // window, so the destructor has to take it out of the module again.
        TDynamicIntegerArray ids;
        const Dataset& list = *module_.QuerySelectEnquiries;
        const int field = list.fieldIndex(QStringLiteral("EnquiryID"));
        if (!list.isOpen() || field < 0)
            return ids;
        for (int row : tvEnquiries->displayedRows())
            if (row >= 0 && row < list.rowCount() && !list.value(row, field).isNull())
                ids << list.value(row, field).toInt();
        return ids;
    };

    RegisterStickWindow(this, StickRole::Enquiries);
    // Never smaller than its controls need, and at least 200 by 200.
    updateLeastSize();
    // Only a starting size: showEvent resizes once more, using the stored width and height.
    resize(820, 560);
    SetSearchPanelShown(false);

    // A new window starts on all enquiries with empty search fields, as it
    // shows: the last window's search may name a property gone since.
    EnquiriesDisplayMode = 0;
    module_.SearchFields.clear();
    RunShowingErrors([this] {
        module_.OpenEnquiryList();
        module_.QueryEnquiryProperties->open();
        // Remembers the SQL only if the list really opened in mode 0. When opening fails the text
        // stays empty, and showEvent then reads the list itself.
        if (EnquiriesDisplayMode == 0 && module_.QuerySelectEnquiries->isOpen())
            listOpenedAll_ = module_.QuerySelectEnquiries->sql();
    });
    // Needs the columns that setUpGrids has given the models, since a layout arranges existing
    // columns.
    restoreLayouts();
    UpdateActions();
}

// Layouts are stored here only when closeEvent has not done so, as when the owner deletes the
// window without closing it.
TFormEnquiries::~TFormEnquiries()
{
    if (!layoutsStored_)
        storeLayouts();
    savePlacement();
    // When the module was destroyed first, its datasets must not be touched any more.
    if (!moduleAlive_)
        return;
    // Taken out before the datasets are closed, because the function refers to this window and its
    // grid; a later call would reach a destroyed object.
    module_.displayedEnquiryIDs = nullptr;
    module_.QueryEnquiryProperties->close();
    module_.QuerySelectEnquiries->close();
}

// ---- Building ----

QAction* TFormEnquiries::addAction(const QString& name, const QString& caption, const std::function<void()>& handler,
                                   const QString& hint)
{
    // Creates a command and files it under its name. The name serves both as object name and as
    // key in actions_, so two commands need different names.
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    a->setShortcutContext(Qt::WindowShortcut);
    // The handler is captured by value, because the reference parameter ends with this call while
    // the connection lives as long as the action.
    connect(a, &QAction::triggered, this, [handler] { RunShowingErrors(handler); });
    actions_.insert(name, a);
    // This class's own addAction hides the one of the base class, so the base is named. Adding the
    // action to the window lets its shortcut work even if no menu or tool bar carries it.
    QMainWindow::addAction(a);
    return a;
}

// Makes a second menu entry with its own caption that triggers the source action. Icon and hints
// are copied once; only the enabled state is followed later. A check mark is not carried over, so
// the checkable search command is put into menus directly.
QAction* TFormEnquiries::proxy(QMenu* menu, const QString& caption, QAction* source)
{
    auto* a = menu->addAction(source->icon(), caption);
    a->setEnabled(source->isEnabled());
    a->setToolTip(source->toolTip());
    a->setStatusTip(source->statusTip());
    connect(a, &QAction::triggered, source, &QAction::trigger);
    // The new action is the context of the connection, so the connection ends when its menu is
    // destroyed.
    connect(source, &QAction::changed, a, [a, source] { a->setEnabled(source->isEnabled()); });
    return a;
}

void TFormEnquiries::createActions()
{
    QAction* search = addAction(QStringLiteral("ActionShowSearchPanel"), QStringLiteral("&Search"), [this] {
        // Qt switches a checkable action before it emits triggered, so isChecked already tells the
        // wanted state. The fields are cleared only when the panel is opened by this command;
        // setDisplayMode opens it with its text kept.
        const bool show = action(QStringLiteral("ActionShowSearchPanel"))->isChecked();
        if (show)
            ClearSearchFields();
        SetSearchPanelShown(show);
    }, QStringLiteral("Search for enquiries"));
    search->setCheckable(true);
    search->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    search->setIcon(icon("search", "edit-find", QStyle::SP_FileDialogContentsView));
    addAction(QStringLiteral("ActionEnquiryCreate"), QStringLiteral("&Create..."), [this] { module_.CreateEnquiry(); },
              QStringLiteral("Create a new enquiry"))
        ->setIcon(icon("create", "document-new", QStyle::SP_FileIcon));
    action(QStringLiteral("ActionEnquiryCreate"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    addAction(QStringLiteral("ActionEnquiryDelete"), QStringLiteral("&Delete"), [this] { deleteEnquiry(); },
              QStringLiteral("Delete the selected enquiry"))
        ->setIcon(icon("edit-delete", QStyle::SP_TrashIcon));
    addAction(QStringLiteral("ActionEnquiryDetails"), QStringLiteral("&Details..."), [this] { enquiryDetails(); },
              QStringLiteral("Show the details of the selected enquiry"))
        ->setIcon(icon("document-properties", QStyle::SP_FileDialogDetailedView));
    addAction(QStringLiteral("ActionEnquiryPrint"), QStringLiteral("&Print..."), [this] { printEnquiry(); },
              QStringLiteral("Print enquiries"))
        ->setIcon(icon("print", "document-print", QStyle::SP_DialogSaveButton));
    action(QStringLiteral("ActionEnquiryPrint"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    addAction(QStringLiteral("ActionEnquiryMatch"), QStringLiteral("&Match"), [this] { module_.MatchCurrentEnquiry(); },
              QStringLiteral("Find matching properties for selected enquiry"))
        ->setIcon(icon("match", "system-search", QStyle::SP_FileDialogContentsView));
    addAction(QStringLiteral("ActionEnquiryBatchMatch"), QStringLiteral("&Match All &Enquiries"),
              [this] { module_.MatchAllEnquiries(); }, QStringLiteral("Find new matching properties for all enquiries"));
    addAction(QStringLiteral("ActionEnquiryRespond"), QStringLiteral("&Respond..."), [this] { RespondToEnquiries(true); },
              QStringLiteral("Respond to the selected enquiry"))
        ->setIcon(icon("email", "mail-send", QStyle::SP_ArrowForward));
    addAction(QStringLiteral("ActionEnquiryRespondAll"), QStringLiteral("Respond to &All..."),
              [this] { RespondToEnquiries(false); }, QStringLiteral("Respond to all enquiries of the list"));
    addAction(QStringLiteral("ActionEnquiryCheckDeletion"), QStringLiteral("&Check Deletion Dates..."),
              [this] { CheckDeletionDates(); }, QStringLiteral("Delete enquiries whose deletion date has passed"));

    addAction(QStringLiteral("ActionHotlistShowPropertyDetails"), QStringLiteral("Show Property Details..."),
              [this] { showPropertyDetails(); }, QStringLiteral("Show the selected property in the main window"));
    addAction(QStringLiteral("ActionHotlistShowAllProperties"), QStringLiteral("Show All Properties..."),
              [this] { showAllProperties(); }, QStringLiteral("Show all hotlisted properties in the main window"));
    addAction(QStringLiteral("ActionHotlistOwnerDetails"), QStringLiteral("Owner Details..."), [this] { ownerDetails(); },
              QStringLiteral("Show the owner of the selected property"));
    addAction(QStringLiteral("ActionRemove"), QStringLiteral("Remove"), [this] { module_.RemoveHotlistProperty(); },
              QStringLiteral("Remove the selected property from the hotlist"));
    addAction(QStringLiteral("ActionRemoveAll"), QStringLiteral("Remove &All"), [this] { module_.RemoveAllHotlistProperties(); },
              QStringLiteral("Remove all properties from the hotlist"));
    // Tests the hook at the moment of the click; UpdateActions also disables the command while the
    // hook is empty.
    addAction(QStringLiteral("ActionRemoveOnStatus"), QStringLiteral("Remove on Status..."), [] {
        if (enquiriesWindowHooks().removeOnStatus)
            enquiriesWindowHooks().removeOnStatus();
    }, QStringLiteral("Remove hotlist properties by their status"));

    addAction(QStringLiteral("ActionEnquiriesGridCustomize"), QStringLiteral("Customize..."), [this] { customize(tvEnquiries); });
    addAction(QStringLiteral("ActionHotlistGridCustomize"), QStringLiteral("Customize..."), [this] { customize(tvHotlist); });
    // Loading and saving pass the same string for a grid, "vegrid" here and "vhgrid" for the
    // hotlist. A change to one call must be made in its partner too.
    addAction(QStringLiteral("ActionEnquiriesGridLoadLayout"), QStringLiteral("Load Layout From File..."),
              [this] { tvEnquiries->loadLayoutFromFile(QStringLiteral("vegrid")); });
    // The names for loading and saving the hotlist layout are spelled HotList, with a capital L,
    // unlike the other hotlist names. Lookups compare case, so createMenus has to use the same
    // spelling.
    addAction(QStringLiteral("ActionHotListGridLoadLayout"), QStringLiteral("Load Layout From File..."),
              [this] { tvHotlist->loadLayoutFromFile(QStringLiteral("vhgrid")); });
    addAction(QStringLiteral("ActionEnquiriesGridSaveLayout"), QStringLiteral("Save Layout To File..."),
              [this] { tvEnquiries->saveLayoutToFile(QStringLiteral("vegrid")); });
    addAction(QStringLiteral("ActionHotListGridSaveLayout"), QStringLiteral("Save Layout To File..."),
              [this] { tvHotlist->saveLayoutToFile(QStringLiteral("vhgrid")); });
    addAction(QStringLiteral("ActionEnquiriesGridResetLayout"), QStringLiteral("Reset Layout..."), [this] { resetLayout(tvEnquiries); });
    addAction(QStringLiteral("ActionHotlistGridReset"), QStringLiteral("Reset Layout..."), [this] { resetLayout(tvHotlist); });
    addAction(QStringLiteral("ActionShowEnquirySQL"), QStringLiteral("Show enquiry SQL"),
              [this] { ShowMessage(module_.QuerySelectEnquiries->sql()); });
    addAction(QStringLiteral("ActionHelp"), QStringLiteral("Enquiries Help..."), [] { ShowHelpContext(HelpContext); });
    action(QStringLiteral("ActionHelp"))->setShortcut(QKeySequence::HelpContents);
    setProperty("helpContext", HelpContext);
    addAction(QStringLiteral("ActionClose"), QStringLiteral("&Close"), [this] { close(); });
    action(QStringLiteral("ActionClose"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
}

// Actions whose menu caption differs from their own go in through proxy, for instance "&Delete..."
// for "&Delete". The others are added directly and share caption, shortcut and check mark with the
// tool bar.
void TFormEnquiries::createMenus()
{
    const auto a = [this](const char* name) { return action(QString::fromLatin1(name)); };
    QMenu* enquiry = menuBar()->addMenu(QStringLiteral("&Enquiry"));
    menus_.insert(QStringLiteral("Enquiry"), enquiry);
    enquiry->addActions({a("ActionShowSearchPanel"), a("ActionEnquiryCreate")});
    proxy(enquiry, QStringLiteral("&Delete..."), a("ActionEnquiryDelete"));
    enquiry->addActions({a("ActionEnquiryDetails"), a("ActionEnquiryPrint")});
    enquiry->addSeparator();
    QMenu* match = enquiry->addMenu(QStringLiteral("&Match"));
    proxy(match, QStringLiteral("&Match..."), a("ActionEnquiryMatch"));
    proxy(match, QStringLiteral("&Match All &Enquiries..."), a("ActionEnquiryBatchMatch"));
    QMenu* respond = enquiry->addMenu(QStringLiteral("&Respond"));
    respond->addActions({a("ActionEnquiryRespond"), a("ActionEnquiryRespondAll")});
    enquiry->addSeparator();
    proxy(enquiry, QStringLiteral("Check Deletion Dates..."), a("ActionEnquiryCheckDeletion"));
    enquiry->addSeparator();
    QMenu* debug = enquiry->addMenu(QStringLiteral("Debug"));
    // Kept by name so that applyDebugMode can hide the menu when DebugMode is off.
    menus_.insert(QStringLiteral("Debug"), debug);
    debug->addAction(a("ActionShowEnquirySQL"));
    // With the Debug menu hidden, the separators before and after it meet; QMenu by default draws
    // such neighbours as one.
    enquiry->addSeparator();
    enquiry->addAction(a("ActionClose"));

    QMenu* hotlist = menuBar()->addMenu(QStringLiteral("H&otlist"));
    menus_.insert(QStringLiteral("Hotlist"), hotlist);
    hotlist->addActions({a("ActionHotlistShowPropertyDetails"), a("ActionHotlistShowAllProperties"), a("ActionHotlistOwnerDetails")});
    hotlist->addSeparator();
    proxy(hotlist, QStringLiteral("Remove Selected Property..."), a("ActionRemove"));
    proxy(hotlist, QStringLiteral("Remove All Properties..."), a("ActionRemoveAll"));
    proxy(hotlist, QStringLiteral("Remove Properties on Status..."), a("ActionRemoveOnStatus"));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    menus_.insert(QStringLiteral("Tools"), tools);
    QMenu* enquiriesGrid = tools->addMenu(QStringLiteral("Enquiries Grid"));
    enquiriesGrid->addActions({a("ActionEnquiriesGridCustomize"), a("ActionEnquiriesGridLoadLayout"),
                               a("ActionEnquiriesGridSaveLayout"), a("ActionEnquiriesGridResetLayout")});
    QMenu* hotlistGrid = tools->addMenu(QStringLiteral("Hotlist Grid"));
    hotlistGrid->addActions({a("ActionHotlistGridCustomize"), a("ActionHotListGridLoadLayout"), a("ActionHotListGridSaveLayout"),
                             a("ActionHotlistGridReset")});

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    menus_.insert(QStringLiteral("Help"), help);
    help->addAction(a("ActionHelp"));
}

// Fills the tool bar and also the row of buttons under the hotlist grid, so it runs after both the
// actions and the grids have been created.
void TFormEnquiries::createToolBar()
{
    const auto a = [this](const char* name) { return action(QString::fromLatin1(name)); };
    ToolBar = addToolBar(QStringLiteral("Enquiries"));
    ToolBar->setObjectName(QStringLiteral("ToolBarEnquiries"));
    ToolBar->setMovable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setIconSize(QSize(32, 32));
    ToolBar->addActions({a("ActionShowSearchPanel"), a("ActionEnquiryCreate"), a("ActionEnquiryDelete"), a("ActionEnquiryDetails"),
                         a("ActionEnquiryPrint")});
    ToolBar->addSeparator();
    // Makes a split button: its face runs the main action, and the arrow beside it opens a menu of
    // the items. The items are proxies, so they can have longer captions than the face of the
    // button.
    const auto dropDown = [this](QAction* main, const QList<std::pair<QString, QAction*>>& items) {
        auto* button = new QToolButton(ToolBar);
        button->setDefaultAction(main);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        auto* m = new QMenu(button);
        for (const auto& [caption, source] : items)
            proxy(m, caption, source);
        button->setMenu(m);
        ToolBar->addWidget(button);
        return button;
    };
    dropDown(a("ActionEnquiryMatch"), {{QStringLiteral("&Match Selected Enquiry"), a("ActionEnquiryMatch")},
                                       {QStringLiteral("Match All Enquiries"), a("ActionEnquiryBatchMatch")}})
        ->setObjectName(QStringLiteral("ButtonMatch"));
    dropDown(a("ActionEnquiryRespond"), {{QStringLiteral("Respond..."), a("ActionEnquiryRespond")},
                                         {QStringLiteral("Respond to All..."), a("ActionEnquiryRespondAll")}})
        ->setObjectName(QStringLiteral("ButtonRespond"));

    // The hotlist's own buttons under its grid.
    const auto button = [this](const QString& caption, QAction* source) {
        // The parent is the pane whose layout holds buttonsRow_. The buttons mirror their actions
        // as proxy does for menu entries: the tip is copied once, the enabled state is followed,
        // and a click triggers the action.
        auto* b = new QPushButton(caption, tvHotlist->parentWidget());
        b->setEnabled(source->isEnabled());
        b->setToolTip(source->toolTip());
        connect(b, &QPushButton::clicked, source, &QAction::trigger);
        connect(source, &QAction::changed, b, [b, source] { b->setEnabled(source->isEnabled()); });
        buttonsRow_->addWidget(b);
        return b;
    };
    button(QStringLiteral("Remove"), a("ActionRemove"))->setObjectName(QStringLiteral("ButtonRemove"));
    button(QStringLiteral("Remove All"), a("ActionRemoveAll"))->setObjectName(QStringLiteral("ButtonRemoveAll"));
    button(QStringLiteral("Property Details..."), a("ActionHotlistShowPropertyDetails"))
        ->setObjectName(QStringLiteral("ButtonPropertyDetails"));
    button(QStringLiteral("Owner Details..."), a("ActionHotlistOwnerDetails"))->setObjectName(QStringLiteral("ButtonOwnerDetails"));
    buttonsRow_->addStretch(1);
}

// Runs before createActions, so nothing here may look up an action straight away. The close button
// does reach one, through SetSearchPanelShown, but only when it is clicked.
QWidget* TFormEnquiries::createSearchPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("PanelSearch"));
    // Wide enough for the longest label.
    panel->setMinimumWidth(std::max(100, panel->fontMetrics().horizontalAdvance(QStringLiteral("Matching property ID:")) + 24));
    auto* outerLayout = new QVBoxLayout(panel);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(4, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Search for Enquiries"), panel);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setWordWrap(true);
    auto* closeButton = new QToolButton(panel);
    closeButton->setObjectName(QStringLiteral("ButtonCloseSearch"));
    closeButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton->setAutoRaise(true);
    closeButton->setToolTip(QStringLiteral("Close search panel"));
    connect(closeButton, &QToolButton::clicked, this, [this] { SetSearchPanelShown(false); });
    head->addWidget(caption, 1);
    head->addWidget(closeButton, 0, Qt::AlignTop);
    outerLayout->addLayout(head);
    // The fields scroll when the window is low.
    auto* scroll = new QScrollArea(panel);
    // The inner widget takes the width of the scroll area. Without this the fields could be wider
    // than the panel and, with the horizontal bar off, their right ends could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* fields = new QWidget(scroll);
    auto* l = new QVBoxLayout(fields);
    l->setContentsMargins(4, 0, 4, 0);
    scroll->setWidget(fields);
    outerLayout->addWidget(scroll, 1);
    // Adds a label and its edit field. The buddy link makes the label's underlined letter move the
    // focus to the field, and Return in the field starts the search. Capturing by reference is
    // good only while this method runs, so the connected handler captures just this.
    const auto field = [&](const char* label, const char* name) {
        auto* lab = new QLabel(QString::fromUtf8(label), fields);
        auto* edit = new QLineEdit(fields);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(100);
        lab->setBuddy(edit);
        l->addWidget(lab);
        l->addWidget(edit);
        connect(edit, &QLineEdit::returnPressed, this, [this] { RunShowingErrors([this] { SearchEnquiries(); }); });
        return edit;
    };
    EditEnquiryID = field("Enquiry &ID:", "EditEnquiryID");
    EditLastName = field("Customer &last name:", "EditLastName");
    EditFirstName = field("Customer &first name:", "EditFirstName");
    EditMatchingPropertyID = field("Matching &property ID:", "EditMatchingPropertyID");
    auto* buttons = new QHBoxLayout;
    ButtonSearch = new QPushButton(QStringLiteral("&Search"), fields);
    ButtonSearch->setObjectName(QStringLiteral("ButtonSearch"));
    ButtonSearch->setToolTip(QStringLiteral("Search now"));
    ButtonClear = new QPushButton(QStringLiteral("&Clear"), fields);
    ButtonClear->setObjectName(QStringLiteral("ButtonClear"));
    ButtonClear->setToolTip(QStringLiteral("Clear search fields"));
    connect(ButtonSearch, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { SearchEnquiries(); }); });
    connect(ButtonClear, &QPushButton::clicked, this, &TFormEnquiries::ClearSearchFields);
    buttons->addWidget(ButtonSearch);
    buttons->addWidget(ButtonClear);
    l->addLayout(buttons);
    l->addStretch(1);
    return panel;
}

// Connects the models to the module's two datasets, describes the columns and gives both grids the
// same behaviour. It uses actions for the context menus and double clicks, so they must exist by
// now.
void TFormEnquiries::setUpGrids()
{
    enquiriesModel_ = new DatasetTableModel(module_.QuerySelectEnquiries, this);
    enquiriesModel_->setReadOnly(true);
    DatasetTableModel::Column id = column("EnquiryID", "ID", 50);
    id.alignment = int(Qt::AlignRight | Qt::AlignVCenter);
    enquiriesModel_->setColumns({id, column("CustomerName", "Customer", 160), column("AgentName", "Agent", 120),
                                 column("LastResponse", "Last Response", 150), column("EnquiryDate", "Enquiry Date", 90),
                                 column("DeleteOnDate", "Delete On Date", 115), column("DeletionDate", "Deletion Date", 115),
                                 column("SendByEmail", "Email", 50), column("SendByPostalMail", "Postal Mail", 70)});
    // The model column is fixed by setColumns above, while the field's index in the dataset is
    // looked up at each call, as the query can be opened again with other SQL.
    const int lastResponse = enquiriesModel_->columnOf(QStringLiteral("LastResponse"));
    // Gives an enquiry without a last response the text "Not sent!" in bold red. An empty variant
    // is returned for other columns, for other roles and for rows that have a response.
    enquiriesModel_->cellRole = [this, lastResponse](int row, int col, int role) -> QVariant {
        if (col != lastResponse)
            return {};
        const Dataset& list = *module_.QuerySelectEnquiries;
        const int field = list.fieldIndex(QStringLiteral("LastResponse"));
        // A missing field or a row past the end also gives the empty variant, so the value is
        // never read outside the dataset.
        if (field < 0 || row >= list.rowCount() || !list.value(row, field).isNull())
            return {};
        switch (role) {
        case Qt::DisplayRole: return QStringLiteral("Not sent!");
        case Qt::ForegroundRole: return QColor(Qt::red);
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        default: return {};
        }
    };
    hotlistModel_ = new DatasetTableModel(module_.QueryEnquiryProperties, this);
    hotlistModel_->setReadOnly(true);
    DatasetTableModel::Column pid = column("PropertyID", "Property ID", 70);
    pid.alignment = int(Qt::AlignRight | Qt::AlignVCenter);
    // The columns from Built onwards are passed as not visible, so the plain column set starts
    // without them.
    hotlistModel_->setColumns({pid,
                               column("Caption", "Caption", 180),
                               column("OwnerName", "Owner", 120),
                               column("Market", "Market", 80),
                               column("Location", "Location", 100),
                               column("Price", "Price", 80),
                               column("PropertyStatus", "Status", 80),
                               column("Promote", "Promote", 60),
                               column("PropertyType", "Type", 80),
                               column("NumBedrooms", "Bedrooms", 60),
                               column("NumFloors", "Floors", 50),
                               column("FloorAreaValue", "Floor Area", 70),
                               column("PlotAreaValue", "Plot Area", 70),
                               column("Built", "Built", 60, false),
                               column("Age", "Age", 60, false),
                               column("PriceType", "Price Type", 80, false),
                               column("NumBathrooms", "Bathrooms", 60, false),
                               column("NumGarages", "Garages", 60, false),
                               column("NumReceptions", "Living Areas", 70, false),
                               column("Received", "Received", 80, false),
                               column("ExpiryDate", "Expiry Date", 80, false),
                               column("Street", "Street", 120, false),
                               column("PostCode", "Zip/PostCode", 80, false),
                               column("NegotiatorName", "Negotiator", 100, false),
                               column("SoleAgents", "Exclusive Agency", 90, false)});
    for (DataGrid* grid : {tvEnquiries, tvHotlist}) {
        // The model is set first because the proxy, sort and view settings below concern the
        // grid's view of that model.
        grid->setDataModel(grid == tvEnquiries ? enquiriesModel_ : hotlistModel_);
        grid->setSortable(true);
        grid->setFilterBarAlwaysShown(false);
        grid->setFilterRowShown(true);
        grid->setGroupingEnabled(true);
        grid->setIncrementalSearch(true);
        // Sorting goes by the raw value and not by the text shown. As text, 10 would come before
        // 9, and "Not sent!" would be sorted among the dates.
        grid->proxy()->setSortRole(DatasetTableModel::RawValueRole);
        QTableView* view = grid->view();
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // Lets eventFilter see key presses before the table view handles them.
        view->installEventFilter(this);
        // A few rows stay visible at the window's smallest size.
        view->setMinimumHeight(view->horizontalHeader()->sizeHint().height() + 4 * view->verticalHeader()->defaultSectionSize());
    }
    const auto a = [this](const char* name) { return action(QString::fromLatin1(name)); };
    auto* enquiryMenu = new QMenu(this);
    enquiryMenu->addAction(a("ActionEnquiryPrint"));
    // For a scrolling view Qt gives the menu position in viewport coordinates, so the viewport has
    // to translate it; using the view itself would shift the menu by the size of the headers.
    connect(tvEnquiries->view(), &QWidget::customContextMenuRequested, this,
            [this, enquiryMenu](const QPoint& pos) { enquiryMenu->exec(tvEnquiries->view()->viewport()->mapToGlobal(pos)); });
    auto* hotlistMenu = new QMenu(this);
    hotlistMenu->addActions({a("ActionHotlistShowPropertyDetails"), a("ActionHotlistShowAllProperties"), a("ActionHotlistOwnerDetails")});
    hotlistMenu->addSeparator();
    proxy(hotlistMenu, QStringLiteral("&Remove..."), a("ActionRemove"));
    proxy(hotlistMenu, QStringLiteral("Remove &All..."), a("ActionRemoveAll"));
    proxy(hotlistMenu, QStringLiteral("Remove on Status..."), a("ActionRemoveOnStatus"));
    connect(tvHotlist->view(), &QWidget::customContextMenuRequested, this,
            [this, hotlistMenu](const QPoint& pos) { hotlistMenu->exec(tvHotlist->view()->viewport()->mapToGlobal(pos)); });
    // Goes through the action and not straight to its handler, because triggering a disabled
    // action does nothing. A double click thus obeys UpdateActions like the menus do.
    connect(tvEnquiries, &DataGrid::rowDoubleClicked, this, [this](int) { action(QStringLiteral("ActionEnquiryDetails"))->trigger(); });
    connect(tvHotlist, &DataGrid::rowDoubleClicked, this,
            [this](int) { action(QStringLiteral("ActionHotlistShowPropertyDetails"))->trigger(); });
}

// ---- State ----

void TFormEnquiries::UpdateActions()
{
    // Works the states out from the hooks, the module and the hotlist, so it must be called after
    // a change in one of them. Commands not named here keep their state; Delete, for one, stays
    // enabled and deleteEnquiry checks the current enquiry when run.
    const EnquiriesWindowHooks& hooks = enquiriesWindowHooks();
    const auto set = [this](const char* name, bool enabled) { action(QString::fromLatin1(name))->setEnabled(enabled); };
    set("ActionEnquiryCreate", bool(module_.createWizard) && !module_.FormEnquiryWizard);
    set("ActionEnquiryDetails", bool(hooks.showEnquiryDetails));
    set("ActionEnquiryPrint", bool(hooks.printEnquiries));
    // Needs the module's word, an open dataset and at least one row. The open test comes first, so
    // that a closed dataset is not asked whether it is empty.
    const bool rows = hotlistRows_ && module_.QueryEnquiryProperties->isOpen() && !module_.QueryEnquiryProperties->isEmpty();
    set("ActionHotlistShowPropertyDetails", rows);
    set("ActionHotlistShowAllProperties", rows);
    set("ActionHotlistOwnerDetails", rows && ContactDialogsInstalled());
    set("ActionRemove", rows);
    set("ActionRemoveAll", rows);
    set("ActionRemoveOnStatus", rows && bool(hooks.removeOnStatus));
}

// Measures the window without the search panel, stores that in leastSize_, and adds the panel's
// width only if it is shown. isVisibleTo is used because isVisible would be false for the panel
// while the window itself is not on screen.
void TFormEnquiries::updateLeastSize()
{
    // Never smaller than the controls need (the hotlist's buttons set the
    // narrowest usable width), and at least 200 by 200.
    const bool panel = PanelSearch->isVisibleTo(this);
    // Hidden just for measuring, so that leastSize_ never includes the panel; SetSearchPanelShown
    // adds the panel's width itself and would otherwise count it twice.
    PanelSearch->setVisible(false);
    // Makes the layouts work out their sizes now, the inner one first. Otherwise the size hint
    // could still be the one from before the panel was hidden.
    centralWidget()->layout()->activate();
    layout()->activate();
    const QSize hint = minimumSizeHint();
    PanelSearch->setVisible(panel);
    // Takes the largest of three sizes in each direction. A button row of 500 gives 524; with a
    // hint 480 wide the result is 524, and a row of 150 with a hint of 160 ends at 200.
    leastSize_ = QSize(buttonsRow_->minimumSize().width() + 24, hint.height()).expandedTo(hint).expandedTo(QSize(200, 200));
    // With a least width of 524, a panel of 160 and a handle of 5, the window can be no narrower
    // than 689; without the panel 524 is enough.
    const int extra = panel ? PanelSearch->minimumWidth() + SplitterSearch->handleWidth() : 0;
    setMinimumSize(leastSize_.width() + extra, leastSize_.height());
}

// A submenu is hidden through the action that stands for it in its parent menu. showEvent calls
// this, so a changed DebugMode shows the next time the window is shown.
void TFormEnquiries::applyDebugMode()
{
    menus_.value(QStringLiteral("Debug"))->menuAction()->setVisible(DebugMode);
    action(QStringLiteral("ActionShowEnquirySQL"))->setEnabled(DebugMode);
}

// The one way to show or hide the panel: it also adjusts the window's minimum width, the check
// mark and the splitter. The text in the search fields is left alone.
void TFormEnquiries::SetSearchPanelShown(bool shown)
{
    SearchPanelShown = shown;
    PanelSearch->setVisible(shown);
    // Room for the panel beside the grids.
    if (!leastSize_.isEmpty()) {
        // Skipped until updateLeastSize has measured the window. The minimum width must shrink
        // again when the panel goes, or the window would stay wider than it needs to be.
        const int extra = shown ? PanelSearch->minimumWidth() + SplitterSearch->handleWidth() : 0;
        setMinimumWidth(leastSize_.width() + extra);
    }
    // Keeps the check mark in step however the panel was opened or closed. The command's handler
    // does not run again, since it hangs on triggered, which setChecked does not emit.
    QAction* a = action(QStringLiteral("ActionShowSearchPanel"));
    const QSignalBlocker block(a);
    a->setChecked(shown);
    // Applies when the splitter gives the panel less than its minimum width. A splitter 800 wide
    // is divided into 177 and 623; one of 300 asks for 177 and 200, so the grids are not left with
    // only 123.
    if (shown && SplitterSearch->sizes().value(0) < PanelSearch->minimumWidth())
        SplitterSearch->setSizes({177, std::max(200, SplitterSearch->width() - 177)});
    if (shown)
        EditEnquiryID->setFocus();
}

// Empties the edit fields only. The module's SearchFields keep the last search until
// SearchEnquiries or setDisplayMode copies the fields again.
void TFormEnquiries::ClearSearchFields()
{
    for (QLineEdit* e : {EditEnquiryID, EditLastName, EditFirstName, EditMatchingPropertyID})
        e->clear();
}

// Qt calls this at each showing, but what follows the placed_ test is done once per window. Later
// showings keep the user's size, display mode and list.
void TFormEnquiries::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    applyDebugMode();
    if (placed_)
        return;
    // savePlacement reads this flag too, so a window that was never shown does not overwrite the
    // stored placement.
    placed_ = true;
    updateLeastSize();
    resize(ValidFormWidth(FormEnquiriesWidth, width(), 200), ValidFormHeight(FormEnquiriesHeight, height(), 200));
    // All zeros means that no placement has been stored, and no point is passed. A left of -1200,
    // on a screen to the left of the main one, is not zero and counts as stored.
    PlaceForm(this, FormEnquiriesWidth > 0 || FormEnquiriesLeft != 0 || FormEnquiriesTop != 0
                        ? std::optional(QPoint(FormEnquiriesLeft, FormEnquiriesTop))
                        : std::nullopt);
    EnquiriesDisplayMode = 0;
    {
        // Blocked because a changed index would call setDisplayMode and open the list, which is
        // decided further down.
        const QSignalBlocker block(ComboBoxDisplay);
        ComboBoxDisplay->setCurrentIndex(0);
    }
    // Applied again after the resize, so that the panel's share is judged by the splitter's
    // present width.
    SetSearchPanelShown(SearchPanelShown);
    // The list the constructor has just opened in display mode 0 is the one
    // showing would open: reading it twice doubles the time to open the window.
    if (listOpenedAll_.isEmpty() || !module_.QuerySelectEnquiries->isOpen() || module_.QuerySelectEnquiries->sql() != listOpenedAll_)
        RunShowingErrors([this] { module_.OpenEnquiryList(); });
    listOpenedAll_.clear();
    UpdateActions();
}

// Stores the layouts while the grids are still complete. The flag set afterwards keeps the
// destructor from writing them a second time.
void TFormEnquiries::closeEvent(QCloseEvent* event)
{
    storeLayouts();
    layoutsStored_ = true;
    QMainWindow::closeEvent(event);
}

// A minimised or maximised window is skipped, because its size would come back as the normal one;
// the values stored earlier stay. x and y include the window frame, while width and height do not.
void TFormEnquiries::savePlacement()
{
    if (!placed_ || isMinimized() || isMaximized())
        return;
    FormEnquiriesLeft = x();
    FormEnquiriesTop = y();
    FormEnquiriesWidth = width();
    FormEnquiriesHeight = height();
}

// On either grid Return or Space opens the details and Delete deletes or removes, without modifier
// keys; Ctrl+Delete, for example, passes through to the view. The key is used up even if the
// action is disabled, so the table does not react to it.
bool TFormEnquiries::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool open = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)
                          && key->modifiers() == Qt::NoModifier;
        const bool del = key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier;
        if (watched == tvEnquiries->view() && (open || del)) {
            action(QString::fromLatin1(open ? "ActionEnquiryDetails" : "ActionEnquiryDelete"))->trigger();
            return true;
        }
        if (watched == tvHotlist->view() && (open || del)) {
            action(QString::fromLatin1(open ? "ActionHotlistShowPropertyDetails" : "ActionRemove"))->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Searching ----

void TFormEnquiries::setDisplayMode(int index)
{
    // The index is the position in ComboBoxDisplay, so the order of its items and these numbers
    // must change together. Mode 1 searches by whatever the fields hold now, which may be nothing.
    if (index == 1) {
        EnquiriesDisplayMode = 1;
        // Shown with the fields kept.
        if (!SearchPanelShown)
            SetSearchPanelShown(true);
        module_.SearchFields.enquiryID = EditEnquiryID->text();
        module_.SearchFields.lastName = EditLastName->text();
        module_.SearchFields.firstName = EditFirstName->text();
        module_.SearchFields.matchingPropertyID = EditMatchingPropertyID->text();
    } else {
        // An index other than 1 or 2 falls back to all enquiries, including the -1 of a combo
        // without a selection.
        EnquiriesDisplayMode = index == 2 ? 2 : 0;
    }
    module_.OpenEnquiryList();
}

void TFormEnquiries::SearchEnquiries()
{
    // Changes being made to a property are saved first and the list refreshed after that; in the
    // other order the refresh would read the data from before the save.
    if (DataModProperties) {
        DataModProperties->SavePropertyChanges();
        DataModProperties->RefreshPropertyList(true);
    }
    module_.SearchFields.enquiryID = EditEnquiryID->text();
    module_.SearchFields.lastName = EditLastName->text();
    module_.SearchFields.firstName = EditFirstName->text();
    module_.SearchFields.matchingPropertyID = EditMatchingPropertyID->text();
    EnquiriesDisplayMode = 1;
    {
        // Moves the combo to "Search Results" without calling setDisplayMode, which would open the
        // list once more.
        const QSignalBlocker block(ComboBoxDisplay);
        ComboBoxDisplay->setCurrentIndex(1);
    }
    module_.OpenEnquiryList();
    // After the list is open, a positive property ID is also matched against the enquiries. " 42 "
    // counts as 42; an empty field, "abc" or 0 ends with the list alone.
    bool ok = false;
    const int propertyID = EditMatchingPropertyID->text().trimmed().toInt(&ok);
    if (ok && propertyID > 0)
        module_.MatchPropertyToEnquiries(propertyID);
}

void TFormEnquiries::SearchEnquiriesForProperty(int PropertyID)
{
    // Shown before the search is set up, because the first showEvent resets the display mode to 0
    // and the combo to "All", which would undo the search.
    show();
    raise();
    activateWindow();
    ClearSearchFields();
    SetSearchPanelShown(true);
    EditMatchingPropertyID->setText(QString::number(PropertyID));
    SearchEnquiries();
}

// ---- Enquiry commands ----

void TFormEnquiries::deleteEnquiry()
{
    // The ID is taken before the question and the same one is deleted afterwards, so the answer
    // applies to the enquiry named in the question even if the current row moves meanwhile.
    const int id = module_.currentEnquiryID();
    // An ID of 0 or less means there is no current enquiry, and the check for its existence is
    // then not made.
    if (id <= 0 || !module_.CurrentEnquiryStillExists())
        return;
    if (AskQuestion(QStringLiteral("Are you sure you want to permanently delete the selected enquiry %1?").arg(id),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    module_.DeleteEnquiry(id);
}

void TFormEnquiries::enquiryDetails()
{
    const int id = module_.currentEnquiryID();
    if (id <= 0 || !enquiriesWindowHooks().showEnquiryDetails)
        return;
    // One another copy deleted is said so, and the list read again without it.
    if (!module_.CurrentEnquiryStillExists())
        return;
    // The list is read again afterwards, since the enquiry may have been changed while its details
    // were open.
    enquiriesWindowHooks().showEnquiryDetails(id);
    module_.RefreshEnquiries();
}

void TFormEnquiries::printEnquiry()
{
    // Tells the user why nothing is printed, where the delete and details commands just return.
    if (module_.currentEnquiryID() <= 0) {
        ShowError(QStringLiteral("Cannot print enquiry. Create an enquiry first."));
        return;
    }
    if (!enquiriesWindowHooks().printEnquiries)
        return;
    // The selected enquiry another copy deleted would print as an empty list.
    if (!module_.CurrentEnquiryStillExists())
        return;
    // Declared after the checks, so messages appear with the normal cursor; it is restored when
    // the method ends, even by an exception.
    WaitCursor wait;
    enquiriesWindowHooks().printEnquiries(this);
}

void TFormEnquiries::CheckDeletionDates() { CheckEnquiryDeletionDates(module_); }

// ---- Hotlist commands ----

void TFormEnquiries::showPropertyDetails()
{
    Dataset& hotlist = *module_.QueryEnquiryProperties;
    if (!hotlist.isOpen() || hotlist.isEmpty() || !DataModProperties)
        return;
    const QString id = hotlist.asString(QStringLiteral("PropertyID"));
    if (!id.isEmpty())
        DataModProperties->ShowProperties(id, true);
}

void TFormEnquiries::showAllProperties()
{
    // Asks the module for the IDs by enquiry and does not collect them from the grid's rows as
    // displayed.
    const int enquiryID = module_.currentEnquiryID();
    if (enquiryID <= 0 || !DataModProperties)
        return;
    QStringList ids;
    for (int id : module_.GetHotlistPropertyIDs(enquiryID))
        ids << QString::number(id);
    // ShowProperties takes the IDs as one text, so 12, 15 and 20 are passed as "12 , 15 , 20".
    // With an empty hotlist nothing is called, since there would be no ID to show.
    if (!ids.isEmpty())
        DataModProperties->ShowProperties(ids.join(QStringLiteral(" , ")), true);
}

void TFormEnquiries::ownerDetails()
{
    // The property is checked first, then its owner is read from the database, and only then are
    // the contact's details shown. Each missing piece ends the command without a message from
    // here.
    Dataset& hotlist = *module_.QueryEnquiryProperties;
    if (!hotlist.isOpen() || hotlist.isEmpty() || !DataModuleContacts)
        return;
    if (!module_.CurrentHotlistPropertyStillExists(false))
        return;
    // The owner as stored now: another copy may have given the property another since the hotlist was read.
    const int vendorID = int(module_.db().intValue(QStringLiteral("SELECT COALESCE(VendorID, 0) FROM Properties WHERE PropertyID = :ID"),
                                                   {{QStringLiteral("ID"), hotlist.asInt(QStringLiteral("PropertyID"))}}));
    // COALESCE turns a property without an owner into 0, which ends the command here.
    if (vendorID <= 0)
        return;
    DataModuleContacts->ShowContactDetails(vendorID);
    // The hotlist shows the owner's name, which may have been edited in the contact's details.
    hotlist.refresh();
}

// ---- Layouts ----

void TFormEnquiries::customize(DataGrid* grid)
{
    grid->customize();
}

void TFormEnquiries::resetLayout(DataGrid* grid)
{
    // One flag picks both the question and the default file, so the two always speak of the same
    // grid.
    const bool enquiries = grid == tvEnquiries;
    const QString question = enquiries ? QStringLiteral("Are you sure you want to reset the enquiries grid to the default layout?")
                                       : QStringLiteral("Are you sure you want to reset the hotlist grid to the default layout?");
    if (AskQuestion(question, PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
        return;
    // Folder and file name are simply joined, so GridsFolder has to end with a separator.
    grid->resetLayout(GridsFolder + (enquiries ? DefaultEnquiriesGridLayout : DefaultHotlistGridLayout));
}

// Both grids share one try block: if the layout of the enquiries grid throws, the hotlist is not
// restored either and keeps the columns from setUpGrids.
void TFormEnquiries::restoreLayouts()
{
    try {
        const auto settings = OpenUserSettings();
        // First use: the shipped layouts with their sort.
        tvEnquiries->restoreLayout(*settings, EnquiriesLayoutKey, GridsFolder + DefaultEnquiriesGridLayout);
        tvHotlist->restoreLayout(*settings, HotlistLayoutKey, GridsFolder + DefaultHotlistGridLayout);
    } catch (const std::exception&) {
        // A broken layout leaves the built-in columns.
    }
}

// Errors are swallowed because this runs from closeEvent and from the destructor, and an exception
// leaving a destructor would end the program. The cost of a failure is a layout that is not
// remembered.
void TFormEnquiries::storeLayouts()
{
    try {
        // Both in one write of the settings file.
        const auto settings = OpenUserSettings();
        tvEnquiries->storeLayout(*settings, EnquiriesLayoutKey);
        tvHotlist->storeLayout(*settings, HotlistLayoutKey);
        SyncSettings(*settings);
    } catch (const std::exception&) {
    }
}

// ---- The response run ----

void TFormEnquiries::RespondToEnquiries(bool OnlyCurrent)
{
    // An enquiry another copy deleted would only open an empty outbox.
    if (OnlyCurrent && !module_.CurrentEnquiryStillExists())
        return;
    // A private folder per run: another running copy never sees or deletes these files.
    const QString base = TempFolder.isEmpty() ? GetTempFolder() : TempFolderPath;
    // QTemporaryDir does not create missing parent folders, so the base has to exist first.
    QDir().mkpath(base);
    // Qt replaces the XXXXXX with random characters to get a new folder. The folder and its files
    // are deleted when this object goes out of scope, which is after the outbox call below, so the
    // attachments exist for as long as that call lasts.
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("vorn_email_enquiry_attachments-XXXXXX")));
    if (!folder.isValid())
        throw VornException(QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(base)));
    {
        // The enclosing block ends before the outbox opens, so neither the progress window nor the
        // wait cursor is left over it.
        FormEnquiryProgress = new TFormProgress(this);
        // Deletes the progress window on a normal end and on an exception alike. It is declared
        // before the wait cursor, so the cursor is restored first. Setting the pointer to null
        // lets later progress calls see that the window is gone.
        struct Cleanup {
            ~Cleanup()
            {
                delete FormEnquiryProgress;
                FormEnquiryProgress = nullptr;
            }
        } cleanup;
        FormEnquiryProgress->setWindowTitle(QStringLiteral("Creating emails"));
        FormEnquiryProgress->SetTitle(QStringLiteral("Creating emails"));
        FormEnquiryProgress->SetPosition(1);
        FormEnquiryProgress->show();
        WaitCursor wait;
        PrepareEnquiryResponses(OnlyCurrent, folder.path());
    }
    // Called while the folder object still exists. A replacement for the default must not return
    // before it has finished with the files.
    outboxWindow()(module_, this);
}

// Joins the progress window to the free function of the same name, which does the work; the
// leading :: in the call is needed, or this method would call itself.
void TFormEnquiries::PrepareEnquiryResponses(bool OnlyCurrent, const QString& Folder)
{
    EnquiryResponseProgress progress;
    // The callbacks look at the global pointer at each call and capture nothing, so this method
    // also works without a progress window: texts and positions are then dropped.
    progress.setTitle = [](const QString& text) {
        if (FormEnquiryProgress)
            FormEnquiryProgress->SetTitle(text);
    };
    progress.setPosition = [](int position) {
        if (FormEnquiryProgress)
            FormEnquiryProgress->SetPosition(position);
    };
    // Without a progress window this answers false, so the run counts as not cancelled.
    progress.cancelled = [] { return FormEnquiryProgress && FormEnquiryProgress->Cancelled; };
    ::PrepareEnquiryResponses(module_, OnlyCurrent, Folder, progress);
}
