/*
 * Runs the web publisher window: the category tree on the left drives the introduction, status
 * line and property grid on the right, and the commands build, preview, empty or publish the
 * generated site. Showing the window reads the publish design's settings and then rebuilds the
 * tree. The tree's current item leads to focusChanged, which opens that category's query in
 * QueryProperties, and the grid commands take their property IDs from there. While the web
 * designer is open on the publish design, its design in memory takes the place of the file.
 */
#include "FrmWeb.h"
#include "TitleBand.h"

#include "FrmWebCategories.h"
#include "FrmWebDesigner.h"
#include "WebCategoryTree.h"
#include "WebWindowServices.h"

#include "Dataset.h"
#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModWebCategories.h"
#include "FrmProgress.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebCategories.h"
#include "WebDesign.h"
#include "WebRunState.h"
#include "WebSiteGenerator.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

QPointer<TFormWeb> FormWeb;

namespace {
constexpr int kHelpContext = 6500;

QLabel* statusPanel()
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("LabelTopStatus"));
    label->setMinimumHeight(24);
    // Plain text keeps a label text that holds characters such as < from being read as markup.
    label->setTextFormat(Qt::PlainText);
    StyleTitleBandLabel(label, QStringLiteral("font-weight: bold; padding: 2px 6px;"));
    return label;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    return label;
}
} // namespace

TFormWeb::TFormWeb(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormWeb"));
    setWindowTitle(QStringLiteral("Vorn Web Publisher"));
    setWindowFlag(Qt::Window);
    setMinimumSize(520, 360);
    resize(820, 560);

    // The window is the parent and so the owner of each action made here. An empty key leaves the
    // action without a shortcut.
    const auto make = [this](const QString& text, const QString& key = QString()) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty())
            a->setShortcut(QKeySequence(key));
        return a;
    };
    ActionCreateWebPages = make(QStringLiteral("Create Web Pages"), QStringLiteral("F9"));
    ActionCreateWebPagesHTMLOnly = make(QStringLiteral("Create Website - HTML Only"), QStringLiteral("Ctrl+F9"));
    ActionPreview = make(QStringLiteral("Preview..."), QStringLiteral("F12"));
    ActionRefresh = make(QStringLiteral("Refresh"));
    ActionPublish = make(QStringLiteral("Publish..."));
    ActionBrowseOutputFolder = make(QStringLiteral("Browse Output Folder..."));
    ActionEmptyOutputFolder = make(QStringLiteral("Empty Output Folder..."));
    ActionDisplaySelected = make(QStringLiteral("Display Selected in Main Window..."));
    ActionDisplayAll = make(QStringLiteral("Display All in Main Window..."));
    ActionShowResults = make(QStringLiteral("Show Results..."));
    ActionHelp = make(QStringLiteral("Web Publisher Help..."));

    connect(ActionCreateWebPages, &QAction::triggered, this, [this] { run([this] { CreateWebPages(false); }); });
    connect(ActionCreateWebPagesHTMLOnly, &QAction::triggered, this, [this] { run([this] { CreateWebPages(true); }); });
    connect(ActionPreview, &QAction::triggered, this, [this] { run([this] { Preview(); }); });
    connect(ActionShowResults, &QAction::triggered, this, [this] { run([this] { Preview(); }); });
    connect(ActionRefresh, &QAction::triggered, this, [this] { run([this] { UpdateFromPublishDesign(); }); });
    connect(ActionPublish, &QAction::triggered, this, [this] { run([this] { Publish(); }); });
    connect(ActionBrowseOutputFolder, &QAction::triggered, this, [this] { run([this] { BrowseOutputFolder(); }); });
    connect(ActionEmptyOutputFolder, &QAction::triggered, this, [this] { run([this] { EmptyOutputFolder(); }); });
    connect(ActionDisplaySelected, &QAction::triggered, this, [this] { run([this] { DisplaySelectedInMainWindow(); }); });
    connect(ActionDisplayAll, &QAction::triggered, this, [this] { run([this] { DisplayAllInMainWindow(); }); });
    connect(ActionHelp, &QAction::triggered, this, [] { ShowHelpContext(kHelpContext); });
    setProperty("helpContext", kHelpContext);

    // Menus.
    QMenu* create = menuBar()->addMenu(QStringLiteral("&Create"));
    auto* webPages = create->addAction(QStringLiteral("Web Pages"));
    auto* htmlOnly = create->addAction(QStringLiteral("Web Pages - HTML Only"));
    // These menu entries are separate actions that pass the trigger on. They carry the key so that
    // the menu shows it, but with two window-wide actions on one key Qt would find the key
    // ambiguous and trigger neither.
    webPages->setShortcut(ActionCreateWebPages->shortcut());
    htmlOnly->setShortcut(ActionCreateWebPagesHTMLOnly->shortcut());
    webPages->setShortcutContext(Qt::WidgetShortcut);   // the actions own the keys
    htmlOnly->setShortcutContext(Qt::WidgetShortcut);
    connect(webPages, &QAction::triggered, ActionCreateWebPages, &QAction::trigger);
    connect(htmlOnly, &QAction::triggered, ActionCreateWebPagesHTMLOnly, &QAction::trigger);
    // The menus and the toolbar hold only stand-alone entries that forward to these two actions.
    // Adding them to the window itself is what makes F9 and Ctrl+F9 work.
    addAction(ActionCreateWebPages);
    addAction(ActionCreateWebPagesHTMLOnly);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addActions({ActionPreview, ActionRefresh});
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addActions({ActionPublish, ActionBrowseOutputFolder, ActionEmptyOutputFolder});
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(ActionHelp);

    // Toolbar: Create Web Pages (All, HTML Only), Preview, Publish.
    QToolBar* bar = addToolBar(QStringLiteral("Web Publisher"));
    bar->setObjectName(QStringLiteral("ToolBarWeb"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* createButton = new QToolButton;
    createButton->setText(QStringLiteral("Create Web Pages"));
    createButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* createMenu = new QMenu(createButton);
    createMenu->addAction(QStringLiteral("All"), ActionCreateWebPages, &QAction::trigger);
    createMenu->addAction(QStringLiteral("HTML Only"), ActionCreateWebPagesHTMLOnly, &QAction::trigger);
    createButton->setMenu(createMenu);
    connect(createButton, &QToolButton::clicked, ActionCreateWebPages, &QAction::trigger);
    bar->addWidget(createButton);
    bar->addAction(ActionPreview);
    bar->addAction(ActionPublish);

    // Left: the categories; right: the status, introduction and properties.
    auto* splitter = new QSplitter;
    splitter->setChildrenCollapsible(false);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 0, 4);
    leftLayout->addWidget(caption(QStringLiteral(" Categories")));
    TreeModel = new QStandardItemModel(this);
    TreeCategories = new QTreeView;
    TreeCategories->setObjectName(QStringLiteral("TreeCategories"));
    TreeCategories->setModel(TreeModel);
    TreeCategories->setHeaderHidden(true);
    TreeCategories->setMinimumWidth(160);
    TreeCategories->setContextMenuPolicy(Qt::ActionsContextMenu);
    TreeCategories->addAction(ActionShowResults);
    leftLayout->addWidget(TreeCategories);
    splitter->addWidget(left);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    LabelTopStatus = statusPanel();
    rightLayout->addWidget(LabelTopStatus);
    auto* introLabel = caption(QStringLiteral("Category introduction:"));
    rightLayout->addWidget(introLabel);
    MemoIntroduction = new QPlainTextEdit;
    MemoIntroduction->setObjectName(QStringLiteral("MemoIntroduction"));
    MemoIntroduction->setReadOnly(true);
    MemoIntroduction->setMinimumHeight(48);
    introLabel->setBuddy(MemoIntroduction);
    rightLayout->addWidget(MemoIntroduction, 1);
    LabelProperties = caption(QStringLiteral(" Filtered Properties"));
    rightLayout->addWidget(LabelProperties);
    // This statement is only a starting value. focusChanged sets the connection and the category's
    // own SQL before it opens the dataset.
    QueryProperties = new Dataset(nullptr, QStringLiteral("SELECT PropertyID FROM Properties;"), this);
    QueryProperties->setObjectName(QStringLiteral("QueryProperties"));
    QueryProperties->setLive(false);
    gridModel_ = new DatasetTableModel(QueryProperties, this);
    GridProperties = new QTableView;
    GridProperties->setObjectName(QStringLiteral("GridProperties"));
    GridProperties->setModel(gridModel_);
    GridProperties->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridProperties->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GridProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridProperties->verticalHeader()->hide();
    GridProperties->setMinimumHeight(80);
    GridProperties->installEventFilter(this);
    GridProperties->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridProperties, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The two actions are enabled to suit the grid only while the menu is up. exec returns
        // when the menu closes, and both are then enabled again.
        ActionDisplaySelected->setEnabled(GridProperties->selectionModel()->hasSelection());
        ActionDisplayAll->setEnabled(QueryProperties->isOpen() && QueryProperties->rowCount() > 0);
        QMenu menu(this);
        menu.addActions({ActionDisplaySelected, ActionDisplayAll});
        menu.exec(GridProperties->viewport()->mapToGlobal(pos));
        ActionDisplaySelected->setEnabled(true);
        ActionDisplayAll->setEnabled(true);
    });
    connect(GridProperties, &QAbstractItemView::doubleClicked, this,
            [this] { run([this] { DisplaySelectedInMainWindow(); }); });
    rightLayout->addWidget(GridProperties, 3);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 600});
    setCentralWidget(splitter);
    // Both stay hidden until focusChanged meets a category that has a query.
    LabelProperties->hide();
    GridProperties->hide();

    // The selection model belongs to the model set above, and another setModel call would replace
    // it and lose this connection. The tree is therefore refilled within TreeModel and the model
    // is not swapped.
    connect(TreeCategories->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { run([this] { focusChanged(); }); });
    setTabOrder(TreeCategories, MemoIntroduction);
    setTabOrder(MemoIntroduction, GridProperties);
}

TFormWeb::~TFormWeb()
{
    // The dataset is a child object, deleted only after this body has run. Closing it here also
    // covers a window destroyed along with its parent, which gets no close event.
    QueryProperties->close();
}

void TFormWeb::run(const std::function<void()>& command)
{
    // Qt does not support exceptions that leave a slot and pass through its event loop, so the
    // handlers hand their work to this wrapper.
    RunShowingErrors(command);
}

void TFormWeb::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;   // the window manager's, as after minimising: nothing changed here
    HourglassCursor hourglass;
    if (!shown_) {
        shown_ = true;
        RestoreFormPosition(this, QStringLiteral("Forms"), true);
        // The server settings are loaded once per window. The service is optional, and the wrapper
        // shows a failure here without stopping the tree from being filled below.
        run([] {
            if (webWindowServices().loadWebServerSettings)
                webWindowServices().loadWebServerSettings();
        });
    }
    UpdateFromPublishDesign();
}

void TFormWeb::UpdateFromPublishDesign()
{
    // The order matters: this step reads searchAdd_, which the tree needs to decide on its search
    // item. Each step has its own wrapper, so a design that cannot be read still leaves the tree
    // to be filled.
    run([this] { UpdatePageExtension(); });
    run([this] { RefreshPublisher(false); });
}

void TFormWeb::closeEvent(QCloseEvent* event)
{
    // Edits are saved while the window is still whole. Errors from this step and the next are
    // shown and closing goes on, as the event is accepted in the end.
    SavePendingEdits();
    run([] {
        if (webWindowServices().saveWebServerSettings)
            webWindowServices().saveWebServerSettings();
    });
    SaveFormPosition(this, QStringLiteral("Forms"), true);
    QueryProperties->close();
    event->accept();
}

bool TFormWeb::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GridProperties && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            run([this] { DisplaySelectedInMainWindow(); });
            // The key is consumed, so the table does not act on it as well; Space, for instance,
            // would otherwise change the selection.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormWeb::UpdatePageExtension()
{
    // The editor open on the publish design knows it; otherwise the publish
    // design file is read into a folder of its own and dropped again.
    if (FormWebDesigner && FormWebDesigner->ResultsMode == 0) {
        // searchAdd_ is left alone here, because searchAdded asks the open designer directly and
        // does not look at the field.
        pageExtension_ = SafeHTMLFileExtension(FormWebDesigner->design().Options.HTMLFileExtension);
        return;
    }
    // These defaults stand when no design file is set, when it does not exist or when the import
    // returns false: pages end in html and the tree gets no search item.
    pageExtension_ = QStringLiteral("html");
    searchAdd_ = false;
    if (WebPublishDesignFile.isEmpty() || !QFileInfo(WebPublishDesignFile).isFile())
        return;
    const QString folder = CreateUniqueFolder(WebUserTempRoot(), QStringLiteral("webdesignsettings"));
    // The guard removes the temporary folder on each way out, an exception from the import
    // included. It is declared before the design, so the design is destroyed first and the folder
    // after it.
    struct RemoveFolder {
        QString path;
        ~RemoveFolder() { QDir(path).removeRecursively(); }
    } remove{folder};
    WebDesign design;
    SetWebDesignPaths(design, folder);
    if (ImportWebDesign(design, WebPublishDesignFile, folder, true)) {
        pageExtension_ = SafeHTMLFileExtension(design.Options.HTMLFileExtension);
        searchAdd_ = design.Options.WebSearchAdd;
    }
}

bool TFormWeb::searchAdded() const
{
    if (FormWebDesigner && FormWebDesigner->ResultsMode == 0)
        return FormWebDesigner->design().Options.WebSearchAdd;
    return searchAdd_;
}

void TFormWeb::LoadPublisherTree(bool reopenFile)
{
    if (!DataModWebCategories)
        throw VornException(QStringLiteral("Internal error: Web categories database is not active."));
    const bool editorOpen = FormWebCategories && !FormWebCategories->isClosing();
    // The category editor works on the same data module. While it is open, a change of
    // WebPublishCategoriesFile alone does not switch the file under it; only reopenFile or a
    // missing connection does.
    if (editorOpen) {
        if (reopenFile || !DataModWebCategories->Connected())
            DataModWebCategories->OpenWebCategoriesFile(WebPublishCategoriesFile);
    } else if (reopenFile || !DataModWebCategories->Connected() || WebPublishCategoriesFile != openedFile_) {
        DataModWebCategories->OpenWebCategoriesFile(WebPublishCategoriesFile);
        // The name is noted only after the file has opened. If A was open and opening B throws,
        // openedFile_ still says A, so the next refresh sees a difference and tries B again.
        openedFile_ = WebPublishCategoriesFile;
    }
    // A refresh can come without UpdatePageExtension before it, so the extension is taken again
    // from an open designer.
    if (FormWebDesigner && FormWebDesigner->ResultsMode == 0)
        pageExtension_ = SafeHTMLFileExtension(FormWebDesigner->design().Options.HTMLFileExtension);
    // Without the block, replacing the rows would move the current item and run focusChanged, with
    // its saving and querying, on a half-built tree.
    QSignalBlocker block(TreeCategories->selectionModel());
    FillWebCategoryModel(*TreeModel, LoadWebCategoryRows(DataModWebCategories->DatabaseWebcategories()));
    if (searchAdded()) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        SetCategoryNode(item, SearchCategoryNode());
        TreeModel->appendRow(item);
    }
    block.unblock();
    // Setting the current item reaches focusChanged through the selection signal. An empty tree
    // gives no such signal, so the call is made directly to clear the right side.
    if (TreeModel->rowCount() > 0)
        TreeCategories->setCurrentIndex(TreeModel->index(0, 0));
    else
        focusChanged();
}

void TFormWeb::RefreshPublisher(bool reopenFile)
{
    // Called back from a focus change (the editor saving its category): the
    // tree is rebuilt once that change is over.
    if (inFocusChange_) {
        // A zero timer fires once control is back in the event loop, after the focus change has
        // finished. With this window as its context, it is dropped if the window is deleted first.
        QTimer::singleShot(0, this, [this, reopenFile] { RunShowingErrors([&] { RefreshPublisher(reopenFile); }); });
        return;
    }
    // The ID must be kept before the load, which moves to the first row and so makes focusChanged
    // overwrite focusedID_. With the third category focused, the load selects row 0 and the lookup
    // below then returns to the third. If that category is gone, the first row stays current.
    const QString id = focusedID_;
    LoadPublisherTree(reopenFile);
    const QModelIndex again = FindCategoryIndex(*TreeModel, id);
    if (again.isValid()) {
        TreeCategories->setCurrentIndex(again);
        TreeCategories->scrollTo(again);
    }
}

void TFormWeb::SavePendingEdits()
{
    // Each editor is saved in its own wrapper, so a failure in one is shown and the other is still
    // saved. A category editor that is already closing is left out.
    if (FormWebCategories && !FormWebCategories->isClosing())
        RunShowingErrors([] { FormWebCategories->SaveCategoryGUIChanges(); });
    if (FormWebDesigner && webDesignerHooks().savePendingCode)
        RunShowingErrors([] { webDesignerHooks().savePendingCode(*FormWebDesigner); });
}

void TFormWeb::focusChanged()
{
    // Saving below can call back into RefreshPublisher, which would rebuild the tree in the middle
    // of this change; the flag makes it wait. The guard clears the flag on each return and also
    // when the query code throws, or later refreshes would be put off again and again.
    inFocusChange_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inFocusChange_};
    SavePendingEdits();
    QueryProperties->close();
    const QModelIndex index = TreeCategories->currentIndex();
    ActionShowResults->setEnabled(index.isValid());
    ActionPreview->setEnabled(index.isValid());
    // With no current item the right side is emptied, and the ID is cleared so that a later
    // refresh has no old category to go back to.
    if (!index.isValid()) {
        focusedID_.clear();
        MemoIntroduction->clear();
        LabelTopStatus->clear();
        LabelProperties->hide();
        GridProperties->hide();
        return;
    }
    const WebCategoryNode node = CategoryNodeAt(index);
    focusedID_ = node.ID;
    MemoIntroduction->setPlainText(node.Introduction);
    // The grid is shown only for a category with a query of its own, not for the search item or a
    // category that has none.
    const bool hasQuery = !node.IsSearch && !node.Query.isEmpty();
    LabelProperties->setVisible(hasQuery);
    GridProperties->setVisible(hasQuery);
    if (node.IsSearch) {
        LabelTopStatus->setText(QStringLiteral("Search function"));
        return;
    }
    // -1 stands for an unknown count and stays so for a category without a query. A query that
    // runs but finds nothing gives 0, so the two cases differ.
    int count = -1;
    // The status is shown even when the query fails below.
    LabelTopStatus->setText(CategoryStatusText(index, -1));
    if (hasQuery) {
        // Property edits still in progress are saved before the query runs, so that its result can
        // take them in.
        if (DataModProperties)
            DataModProperties->SavePropertyChanges();
        if (!DataMod || !DataMod->Connected())
            throw VornException(QStringLiteral("Unable to open query for \"") + node.Name
                                + QStringLiteral("\" category.\r\n\r\nThe database is not open."));
        // The check comes before the dataset is touched. When it fails, the grid stays closed and
        // the status keeps its text without a count.
        if (!DataMod->IsValidSQL(node.Query)) {
            ShowError(QStringLiteral("Category query is not valid.\r\n\r\nQuery:\r\n") + node.Query);
            return;
        }
        try {
            QueryProperties->setConnection(&DataMod->ReadOnlyConnection());
            QueryProperties->setSql(node.Query);
            QueryProperties->open();
            count = QueryProperties->rowCount();
        } catch (const std::exception& e) {
            // Closing after a failure leaves no half-opened dataset for the grid or propertyIDs to
            // read. The new exception adds the category's name to the cause.
            QueryProperties->close();
            throw VornException(QStringLiteral("Unable to open query for \"") + node.Name
                                + QStringLiteral("\" category.\r\n\r\n") + QString::fromUtf8(e.what()));
        }
    }
    LabelTopStatus->setText(CategoryStatusText(index, count));
}

bool TFormWeb::CreateWebPages(bool htmlOnly)
{
    // Property, category and design code edits are saved before the build starts, so that it does
    // not work from older data.
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
    SavePendingEdits();
    TFormProgress progress(this);
    progress.setWindowTitle(QStringLiteral("Creating web pages"));
    progress.show();
    // Cancelling works by exception: the next progress report after the user cancels throws, which
    // unwinds out of the generator to the catch below. A cancel therefore takes effect only when
    // the generator reports progress.
    const WebProgressCallback callback = [&progress](int position, const QString& text) {
        if (progress.Cancelled)
            throw VornException(WebBuildCancelledMessage());
        progress.SetTitle(text);
        progress.SetPosition(position);
    };
    // The pages were made with the design as it is now, whatever happened.
    struct Update {
        // The guard sits outside the try, so the refresh also follows a cancel or an error, after
        // the cancel message has been shown. UpdateFromPublishDesign wraps its steps in run, which
        // matters because an exception leaving a destructor would end the program.
        TFormWeb* w;
        ~Update() { w->UpdateFromPublishDesign(); }
    } update{this};
    try {
        if (FormWebDesigner && FormWebDesigner->ResultsMode == 0) {
            // The open designer's changes are saved first, and its design in memory is then passed
            // to the build directly.
            FormWebDesigner->SaveDesignChanges();
            // The leading :: is needed, as the member function of the same name hides the global
            // ones.
            return ::CreateWebPages(FormWebDesigner->design(), htmlOnly, callback);
        }
        return ::CreateWebPages(htmlOnly, callback);
    } catch (const VornException& e) {
        // A cancel is told from a real failure by its message text alone, so the callback and this
        // test must use the same WebBuildCancelledMessage. Other errors go on to the caller.
        if (QString::fromUtf8(e.what()) == WebBuildCancelledMessage()) {
            ShowMessage(WebBuildCancelledMessage());
            return false;
        }
        throw;
    }
}

QString TFormWeb::PageFile() const
{
    const WebCategoryNode node = CategoryNodeAt(TreeCategories->currentIndex());
    // The result is empty when there is no category page to name. Otherwise the name is worked out
    // without looking at the disk, so it depends on pageExtension_ being current, and Preview
    // checks that the file exists.
    if (node.ID.isEmpty() || node.IsSearch)
        return QString();
    return CategoryPageFileName(node.FileNamePrefix, node.Name, pageExtension_, 1);
}

void TFormWeb::Preview()
{
    const WebCategoryNode node = CategoryNodeAt(TreeCategories->currentIndex());
    if (node.ID.isEmpty())
        return;
    if (node.IsSearch) {
        ShowWarning(QStringLiteral("Cannot preview the search function. It only works on a webserver with PHP support. "
                                   "Publish the generated files to your webserver and open the search.php file in a "
                                   "browser."));
        return;
    }
    // The two parts are joined as they are, so the path setting has to end in its own separator.
    const QString file = WebPublishOutputPathDelim + PageFile();
    if (!QFileInfo(file).isFile()) {
        ShowError(QStringLiteral("Category web page \"") + file + QStringLiteral("\"not found. Create web pages first."));
        return;
    }
    OpenDocument(file);
}

void TFormWeb::BrowseOutputFolder()
{
    if (WebPublishOutputFolder.isEmpty() || !QFileInfo(WebPublishOutputFolder).isDir())
        throw VornException(QStringLiteral("Unable to open web publish output folder. Folder \"") + WebPublishOutputFolder
                            + QStringLiteral("\" does not exist."));
    OpenDocument(WebPublishOutputFolder);
}

void TFormWeb::EmptyOutputFolder()
{
    // The folder is copied once, so the question, the lock and the deletion all concern the same
    // folder even if the setting changes in between.
    const QString folder = WebPublishOutputFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw VornException(QStringLiteral("Unable to empty web publish output folder. Folder \"") + folder
                            + QStringLiteral("\" does not exist."));
    // No is the default button, and an answer other than Yes leaves the folder untouched.
    if (AskQuestion(QStringLiteral("Delete all files in the web publish output folder \"%1\"?").arg(folder),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
        return;
    // Not from under another copy that builds or publishes the folder.
    SiteFolderLock folderLock;
    // The lock is tried only after the user has agreed, so it is not held while the question is
    // open.
    if (!folderLock.tryLock(folder)) {
        ShowWarning(SiteFolderBusyMessage(QStringLiteral("empty the web publish output folder"), QDir::cleanPath(folder)));
        return;
    }
    HourglassCursor hourglass;
    // Everything goes to the trash; what the trash refuses stays where it is.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The listing covers the top level only, hidden entries included, and a subfolder is moved as
    // one entry. A refused entry is noted and the loop goes on, so one message at the end can name
    // them all.
    QStringList refused;
    for (const QFileInfo& entry : entries)
        if (!MoveToTrash(entry.absoluteFilePath()))
            refused << entry.fileName();
    if (!refused.isEmpty())
        ShowError(QStringLiteral("Unable to move these files of the web publish output folder to the recycle bin; they "
                                 "were not deleted:\r\n")
                  + refused.join(QStringLiteral("\r\n")));
}

void TFormWeb::Publish()
{
    if (webWindowServices().showPublish)
        webWindowServices().showPublish(this);
}

QList<int> TFormWeb::propertyIDs(bool selectedOnly) const
{
    QList<int> ids;
    if (!QueryProperties->isOpen())
        return ids;
    // A category query may lack this column. The list is then empty, just as for a closed dataset,
    // and the display commands do nothing.
    const int field = QueryProperties->fieldIndex(QStringLiteral("PropertyID"));
    if (field < 0)
        return ids;
    QList<int> rows;
    if (selectedOnly) {
        for (const QModelIndex& i : GridProperties->selectionModel()->selectedRows())
            rows << i.row();
        // Selected rows come in no promised order. Sorting makes the IDs follow the grid: rows 7,
        // 2 and 5 are read as 2, 5 and 7.
        std::sort(rows.begin(), rows.end());
    } else {
        for (int r = 0; r < QueryProperties->rowCount(); ++r)
            rows << r;
    }
    // A grid row number is used as a dataset row number, which holds because the table shows the
    // dataset's model directly. A sorting or filtering proxy in between would need its rows mapped
    // back here.
    for (int r : rows) {
        bool ok = false;
        const int id = QueryProperties->value(r, field).toInt(&ok);
        // A value that does not convert to an integer is skipped, so there can be fewer IDs than
        // rows. Repeated IDs are kept.
        if (ok)
            ids << id;
    }
    return ids;
}

void TFormWeb::showProperties(const QString& ids)
{
    // With no IDs the main window is left as it is.
    if (ids.isEmpty() || !DataModProperties)
        return;
    DataModProperties->ShowProperties(ids, true);
}

void TFormWeb::DisplaySelectedInMainWindow()
{
    showProperties(JoinIntegers(propertyIDs(true), false));
}

void TFormWeb::DisplayAllInMainWindow()
{
    showProperties(JoinIntegers(propertyIDs(false), false));
}

TFormWeb* ShowWebPublisher(QWidget* parent)
{
    // Closing deletes the window and so clears this QPointer. The next call then builds a new
    // window with shown_ false, which restores its position and loads the server settings again.
    if (!FormWeb) {
        FormWeb = new TFormWeb(parent);
        FormWeb->setAttribute(Qt::WA_DeleteOnClose);
    } else if (FormWeb->isVisible()) {
        // Shown again while open: no show event comes.
        FormWeb->UpdateFromPublishDesign();
    }
    FormWeb->show();
    FormWeb->raise();
    FormWeb->activateWindow();
    return FormWeb;
}
