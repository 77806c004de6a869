/*
 * Edits a tree of web categories held in an open working database, which saving writes to a file.
 * Commands that change the tree write the table in a transaction, rebuild the tree from it and
 * refresh the publisher window. The fields on the right belong to the category in shownID_ and are
 * stored when the focus moves or a command needs them. Three flags steer this: showing_ mutes the
 * change handlers while fields are filled, modified_ marks pending edits, and filterTouched_ marks
 * that the filter itself was changed.
 */
#include "FrmWebCategories.h"
#include "TitleBand.h"

#include "FrmWeb.h"
#include "WebEditorFiles.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModWebCategories.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QueryBuilderPanel.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "StoredQuery.h"
#include "Transaction.h"
#include "VornException.h"
#include "WebArchive.h"
#include "WebCategories.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

QPointer<TFormWebCategories> FormWebCategories;

namespace {
constexpr int kHelpContext = 6700;
// The SortID that SortAllByName gives to every row. SortLevelByName has the same number written
// out in its SQL text, so the two must be changed together.
constexpr int kUnsorted = 999999;
const QString kNewName = QStringLiteral("New category");
const QString kFileFilter = QStringLiteral("Vorn Categories files (*.vca);;All files (*)");

// The table reads and writes of this window take their connection here, so a command run while no
// categories file is open ends in an exception instead of using a missing database.
DbConnection& categoriesDb()
{
    if (!DataModWebCategories || !DataModWebCategories->Connected())
        throw VornException(QStringLiteral("Internal error: Web categories database is not active."));
    return DataModWebCategories->DatabaseWebcategories();
}

// The publisher window knows the extension of the publish design. While that window does not
// exist, html is assumed, which is also the value the publisher starts with.
QString pageExtension()
{
    return FormWeb ? FormWeb->pageExtension() : QStringLiteral("html");
}
} // namespace

// ---- tree view ----

WebCategoriesTreeView::WebCategoriesTreeView(TFormWebCategories* editor) : editor_(editor)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
}

// Turns Qt's drop indicator into the editor's own values. A drop on an item and a drop on the
// empty area both become DropOn; in the second case the target index is invalid, and the editor
// then takes the top level whatever the position.
int WebCategoriesTreeView::dropPosition() const
{
    switch (dropIndicatorPosition()) {
    case AboveItem:
        return TFormWebCategories::DropAbove;
    case BelowItem:
        return TFormWebCategories::DropBelow;
    default:
        return TFormWebCategories::DropOn;
    }
}

void WebCategoriesTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class must run first: it works out the drop indicator that dropPosition() reads,
    // and it may accept the event, which the check below then takes back.
    QTreeView::dragMoveEvent(event);
    const QModelIndex target = indexAt(event->position().toPoint());
    if (event->source() != this || !editor_->CanDrop(currentIndex(), target, TFormWebCategories::DropPosition(dropPosition())))
        event->ignore();
}

void WebCategoriesTreeView::dropEvent(QDropEvent* event)
{
    // The model is not asked to move rows: the editor writes the move and reloads.
    const QModelIndex target = indexAt(event->position().toPoint());
    const QModelIndex dragged = currentIndex();
    const auto position = TFormWebCategories::DropPosition(dropPosition());
    // Had the drag ended as a move, Qt would remove the dragged rows from the model on its own.
    // The drop is therefore reported as ignored, although the event itself is accepted.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // The base dropEvent is not called, so its tidying up is done here: scrolling stops, the
    // dragging state ends and the indicator is painted away.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    RunShowingErrors([&] { editor_->MoveCategory(dragged, target, position); });
}

// ---- window ----

TFormWebCategories::TFormWebCategories(QWidget* parent)
    : QMainWindow(parent), file_(this, currentFile_, kFileFilter, QStringLiteral("vca"))
{
    setObjectName(QStringLiteral("FormWebCategories"));
    baseCaption_ = QStringLiteral("Web Categories Editor");
    setWindowTitle(baseCaption_);
    setWindowFlag(Qt::Window);
    setMinimumSize(720, 420);
    resize(860, 600);
    // CategoriesModified also stores the pending edits, so merely asking whether something changed
    // can write to the working database.
    file_.modified = [this] { return CategoriesModified(); };
    file_.write = [this](const QString& target) { saveFile(target); };
    // Once the categories are in a file, CategoriesModified compares with that file, so the row
    // snapshot kept for an unnamed one is dropped.
    file_.saved = [this] {
        baseline_.clear();
        updateCaption();
    };
    file_.newFileFolder = [] { return UserWebCategoriesFolder(); };

    const auto make = [this](const QString& text, const QString& key = QString()) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty())
            a->setShortcut(QKeySequence(key));
        return a;
    };
    // Exceptions must not escape from a slot into Qt's event loop, so each wired command runs
    // inside RunShowingErrors. fn is captured by value because the connection outlives this call.
    const auto wire = [this](QAction* a, auto&& fn) {
        connect(a, &QAction::triggered, this, [fn] { RunShowingErrors(fn); });
    };
    ActionNew = make(QStringLiteral("New"));
    ActionOpen = make(QStringLiteral("Open..."), QStringLiteral("Ctrl+O"));
    ActionSave = make(QStringLiteral("Save"), QStringLiteral("Ctrl+S"));
    ActionSaveAs = make(QStringLiteral("Save As..."));
    ActionClose = make(QStringLiteral("Close"));
    ActionAddCategory = make(QStringLiteral("Add Category"));
    ActionAddSubCategory = make(QStringLiteral("Add Sub-Category"));
    ActionDuplicate = make(QStringLiteral("Duplicate"));
    ActionRename = make(QStringLiteral("Rename"));
    ActionDelete = make(QStringLiteral("Delete"));
    ActionSortLevel = make(QStringLiteral("Level by Name"));
    ActionSortAll = make(QStringLiteral("All by Name"));
    ActionDeleteFilter = make(QStringLiteral("Delete Filter"));
    ActionWebPublisher = make(QStringLiteral("Web Publisher..."));
    ActionHelp = make(QStringLiteral("Web Categories Editor Help..."));
    wire(ActionNew, [this] { NewFile(); });
    wire(ActionOpen, [this] {
        // The question comes before the file dialog, because OpenFile replaces the open categories
        // without asking.
        if (!CanDiscardChanges())
            return;
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), WebCategoriesFolder, kFileFilter);
        if (!file.isEmpty())
            OpenFile(file);
    });
    wire(ActionSave, [this] { Save(); });
    wire(ActionSaveAs, [this] { file_.SaveAs(); });
    // Needs no question of its own: close() leads to closeEvent, which asks and can refuse.
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    wire(ActionAddCategory, [this] { NewCategory(false, false); });
    wire(ActionAddSubCategory, [this] { NewCategory(true, false); });
    wire(ActionDuplicate, [this] { NewCategory(false, true); });
    wire(ActionRename, [this] {
        // Only opens the inline editor. The rename itself starts in itemRenamed, once the new text
        // has reached the model.
        if (focused().isValid())
            TreeCategories->edit(focused());
    });
    wire(ActionDelete, [this] { DeleteCategory(); });
    wire(ActionSortLevel, [this] { SortLevelByName(); });
    wire(ActionSortAll, [this] { SortAllByName(); });
    wire(ActionDeleteFilter, [this] { DeleteFilter(); });
    wire(ActionWebPublisher, [this] {
        // A publisher that already exists is reloaded before it is shown again; otherwise
        // ShowWebPublisher creates one.
        if (FormWeb)
            FormWeb->RefreshPublisher(false);
        ShowWebPublisher(parentWidget());
    });
    connect(ActionHelp, &QAction::triggered, this, [] { ShowHelpContext(kHelpContext); });
    setProperty("helpContext", kHelpContext);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({ActionNew, ActionOpen, ActionSave, ActionSaveAs});
    file->addSeparator();
    file->addAction(ActionClose);
    QMenu* category = menuBar()->addMenu(QStringLiteral("&Category"));
    category->addActions({ActionAddCategory, ActionAddSubCategory, ActionDuplicate, ActionRename, ActionDelete});
    QMenu* sort = category->addMenu(QStringLiteral("Sort"));
    sort->addActions({ActionSortLevel, ActionSortAll});
    menuBar()->addMenu(QStringLiteral("F&ilter"))->addAction(ActionDeleteFilter);
    menuBar()->addMenu(QStringLiteral("&View"))->addAction(ActionWebPublisher);
    menuBar()->addMenu(QStringLiteral("&Help"))->addAction(ActionHelp);

    // Left: toolbar and tree.
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 0, 4);
    auto* bar = new QToolBar;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* newButton = new QToolButton;
    newButton->setText(QStringLiteral("New"));
    newButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* newMenu = new QMenu(newButton);
    newMenu->addAction(QStringLiteral("New Category"), ActionAddCategory, &QAction::trigger);
    newMenu->addAction(QStringLiteral("New Sub-category..."), ActionAddSubCategory, &QAction::trigger);
    newMenu->addAction(QStringLiteral("Duplicate"), ActionDuplicate, &QAction::trigger);
    newButton->setMenu(newMenu);
    connect(newButton, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { NewFromToolbar(); }); });
    bar->addWidget(newButton);
    bar->addAction(ActionDelete);
    leftLayout->addWidget(bar);
    TreeModel = new QStandardItemModel(this);
    TreeCategories = new WebCategoriesTreeView(this);
    TreeCategories->setObjectName(QStringLiteral("TreeCategories"));
    TreeCategories->setModel(TreeModel);
    TreeCategories->setHeaderHidden(true);
    TreeCategories->setMinimumWidth(170);
    TreeCategories->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The Delete key is handled by eventFilter for the tree alone. As a shortcut of ActionDelete
    // it would also compete with the text fields, where the key must go on deleting characters.
    TreeCategories->installEventFilter(this);
    TreeCategories->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeCategories, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addActions({ActionAddCategory, ActionAddSubCategory, ActionDuplicate, ActionRename, ActionDelete});
        QMenu* s = menu.addMenu(QStringLiteral("Sort"));
        s->addActions({ActionSortLevel, ActionSortAll});
        s->setEnabled(focused().isValid());
        menu.exec(TreeCategories->viewport()->mapToGlobal(pos));
    });
    leftLayout->addWidget(TreeCategories);

    // Right: status and the three tabs.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    LabelTopStatus = new QLabel;
    LabelTopStatus->setObjectName(QStringLiteral("LabelTopStatus"));
    LabelTopStatus->setMinimumHeight(24);
    LabelTopStatus->setTextFormat(Qt::PlainText);
    StyleTitleBandLabel(LabelTopStatus, QStringLiteral("font-weight: bold; padding: 2px 6px;"));
    rightLayout->addWidget(LabelTopStatus);
    Tabs = new QTabWidget;
    rightLayout->addWidget(Tabs, 1);

    auto* categoryTab = new QWidget;
    auto* categoryLayout = new QVBoxLayout(categoryTab);
    auto* headlineLabel = new QLabel(QStringLiteral("Headline:"));
    cxMemoHeadLine = new QPlainTextEdit;
    cxMemoHeadLine->setObjectName(QStringLiteral("cxMemoHeadLine"));
    cxMemoHeadLine->setToolTip(QStringLiteral("The main heading on this category's web page."));
    cxMemoHeadLine->setTabChangesFocus(true);
    cxMemoHeadLine->setMinimumHeight(40);
    headlineLabel->setBuddy(cxMemoHeadLine);
    auto* introLabel = new QLabel(QStringLiteral("Introduction:"));
    cxMemoIntroduction = new QPlainTextEdit;
    cxMemoIntroduction->setObjectName(QStringLiteral("cxMemoIntroduction"));
    cxMemoIntroduction->setToolTip(QStringLiteral("Text to include underneath the Headline."));
    cxMemoIntroduction->setTabChangesFocus(true);
    introLabel->setBuddy(cxMemoIntroduction);
    categoryLayout->addWidget(headlineLabel);
    categoryLayout->addWidget(cxMemoHeadLine, 1);
    categoryLayout->addWidget(introLabel);
    categoryLayout->addWidget(cxMemoIntroduction, 3);
    Tabs->addTab(categoryTab, QStringLiteral("Category"));

    auto* filterTab = new QWidget;
    auto* filterLayout = new QVBoxLayout(filterTab);
    Panel = new QueryBuilderPanel;
    Panel->setObjectName(QStringLiteral("QueryPanel"));
    // The all/any choice stands in its sentence.
    Panel->rootGroup()->setCaption(QStringLiteral("Select Properties that match"),
                                   QStringLiteral("of the following criteria:"));
    // Without the main database the panel gets no connection, and repairedSQL then accepts its SQL
    // unchecked.
    if (DataMod && DataMod->Connected())
        Panel->setConnection(&DataMod->ReadOnlyConnection());
    // A category's query may return the property ID and nothing else. SaveCategoryGUIChanges
    // refuses any other result while the main database is connected.
    Panel->setPropertyIDResultField(true);
    Panel->resultCombo()->setEnabled(false);   // "Edit Result Set" (debug) frees it
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(Panel);
    filterLayout->addWidget(scroll, 1);
    // The builder's own order controls are the sort choice.
    ComboSort = Panel->orderCombo();
    CBSortDesc = Panel->orderDescending();
    CBSortDesc->setText(QStringLiteral("In reverse order"));
    auto* filterButtons = new QHBoxLayout;
    ButtonDeleteFilter = new QPushButton(QStringLiteral("Delete Filter"));
    ButtonDeleteFilter->setObjectName(QStringLiteral("ButtonDeleteFilter"));
    connect(ButtonDeleteFilter, &QPushButton::clicked, ActionDeleteFilter, &QAction::trigger);
    if (DebugMode) {
        auto* showSql = new QPushButton(QStringLiteral("SHOW SQL"));
        auto* saveFilter = new QPushButton(QStringLiteral("SAVE FILTER"));
        auto* saveSql = new QPushButton(QStringLiteral("SAVE SQL"));
        filterButtons->addWidget(showSql);
        filterButtons->addWidget(saveFilter);
        filterButtons->addWidget(saveSql);
        connect(showSql, &QPushButton::clicked, this, [this] {
            RunShowingErrors([this] {
                // The SQL shown is read from the tree node, which is brought up to date only by
                // saving the pending edits.
                SaveCategoryGUIChanges();
                const QString q = CategoryNodeAt(focused()).Query;
                if (q.isEmpty())
                    ShowWarning(QStringLiteral("Query is empty."));
                else
                    ShowMessage(q);
            });
        });
        connect(saveFilter, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { debugSave(true); }); });
        connect(saveSql, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { debugSave(false); }); });
        QMenu* debug = menuBar()->addMenu(QStringLiteral("&Debug"));
        debug->addAction(QStringLiteral("Edit Result Set"), this, [this] { Panel->resultCombo()->setEnabled(true); });
        debug->addAction(QStringLiteral("Reset result set"), this, [this] {
            Panel->setPropertyIDResultField(true);
            markModified();
        });
    }
    filterButtons->addStretch();
    filterButtons->addWidget(ButtonDeleteFilter);
    filterLayout->addLayout(filterButtons);
    Tabs->addTab(filterTab, QStringLiteral("Filter"));

    auto* publishTab = new QWidget;
    auto* publishLayout = new QVBoxLayout(publishTab);
    auto* group = new QGroupBox(QStringLiteral("File name"));
    auto* form = new QFormLayout(group);
    EditFileNamePrefix = new QLineEdit;
    EditFileNamePrefix->setObjectName(QStringLiteral("EditFileNamePrefix"));
    EditFileNamePrefix->setMaxLength(50);
    EditFileNameExample = new QLineEdit;
    EditFileNameExample->setObjectName(QStringLiteral("EditFileNameExample"));
    EditFileNameExample->setReadOnly(true);
    form->addRow(QStringLiteral("File name prefix:"), EditFileNamePrefix);
    form->addRow(QStringLiteral("Filename example:"), EditFileNameExample);
    publishLayout->addWidget(group);
    publishLayout->addStretch();
    Tabs->addTab(publishTab, QStringLiteral("Web Publish"));

    auto* splitter = new QSplitter;
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width goes to the right side, so the tree keeps its size when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 620});
    setCentralWidget(splitter);

    connect(cxMemoHeadLine, &QPlainTextEdit::textChanged, this, &TFormWebCategories::markModified);
    connect(cxMemoIntroduction, &QPlainTextEdit::textChanged, this, &TFormWebCategories::markModified);
    connect(EditFileNamePrefix, &QLineEdit::textChanged, this, [this] {
        markModified();
        updateExample();
    });
    connect(Panel, &QueryBuilderPanel::changed, this, [this] {
        if (showing_)
            return;
        filterTouched_ = true;
        markModified();
        updateStatus();
    });
    // activated is emitted for a choice made by the user and not when code sets the combo, so
    // showing_ needs no check here.
    connect(ComboSort, &QComboBox::activated, this, [this] {
        filterTouched_ = true;
        markModified();
    });
    // Connected only after setModel, because setting a model gives the view a new selection model
    // and a connection to the earlier one would be lost.
    connect(TreeCategories->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormWebCategories::currentChanged);
    connect(TreeModel, &QStandardItemModel::itemChanged, this, &TFormWebCategories::itemRenamed);
    setTabOrder(TreeCategories, Tabs);
    updateActions();
}

TFormWebCategories::~TFormWebCategories() = default;

// The text signals also fire while ShowCategory fills the fields. Without the check, merely
// looking at a category would mark it as edited.
void TFormWebCategories::markModified()
{
    if (!showing_)
        modified_ = true;
}

void TFormWebCategories::updateCaption()
{
    setWindowTitle(baseCaption_ + QStringLiteral(" - ") + QFileInfo(currentFile_).fileName());
}

// Shows the name of page 1 for the prefix as typed, made safe but not yet unique. If saving adds a
// number to the prefix, it is written back to the field and the example follows.
void TFormWebCategories::updateExample()
{
    const WebCategoryNode node = CategoryNodeAt(focused());
    const QString prefix = MakeSafeFileName(EditFileNamePrefix->text().trimmed(), false, true);
    EditFileNameExample->setText(node.ID.isEmpty() ? QString()
                                                   : CategoryPageFileName(prefix, node.Name, pageExtension(), 1));
}

void TFormWebCategories::updateStatus()
{
    const QModelIndex index = FindCategoryIndex(*TreeModel, shownID_);
    if (!index.isValid())
        return;
    // Until the filter is touched the stored query decides, because the panel may be empty for a
    // definition it could not load. After that the panel is ahead of the table and decides
    // instead.
    const bool filter = filterTouched_ ? Panel->hasConditions() : !CategoryNodeAt(index).Query.isEmpty();
    LabelTopStatus->setText(CategoryStatusText(index, -1, filter));
}

// Add Category and the sort of all levels are left out of the list, since both work without a
// focused category.
void TFormWebCategories::updateActions()
{
    const bool any = focused().isValid();
    for (QAction* a : {ActionAddSubCategory, ActionDuplicate, ActionRename, ActionDelete, ActionSortLevel,
                       ActionDeleteFilter})
        a->setEnabled(any);
    Tabs->setEnabled(any);
}

// Returns the IDs in the order shown, ready to be changed and passed to renumber. An invalid
// parent stands for the top level.
QStringList TFormWebCategories::childIDs(const QModelIndex& parent) const
{
    QStringList ids;
    for (int r = 0; r < TreeModel->rowCount(parent); ++r)
        ids << CategoryNodeAt(TreeModel->index(r, 0, parent)).ID;
    return ids;
}

void TFormWebCategories::LoadCategoriesTree()
{
    // Throws when no categories file is open, before the tree or the fields are touched.
    categoriesDb();
    reloadAndFocus(QString());
    updateCaption();
}

// Rebuilds the whole model from the table, so an index held before the call must not be used after
// it; callers keep the ID instead. An unknown or empty id falls back to the first top-level
// category, and an empty tree clears the fields. edit opens the name for typing, as wanted for a
// new category.
void TFormWebCategories::reloadAndFocus(const QString& id, bool edit)
{
    // The category on the right has just been written; reloading must not write it again.
    modified_ = false;
    showing_ = true;
    {
        // Filling the model and making its items editable would emit itemChanged, and the
        // selection would report focus changes among half-built rows. The view hears nothing of
        // all this, so the reset() below makes it read the model again.
        QSignalBlocker blockModel(TreeModel);
        QSignalBlocker blockSelection(TreeCategories->selectionModel());
        FillWebCategoryModel(*TreeModel, LoadWebCategoryRows(categoriesDb()));
        for (const QModelIndex& i : AllCategoryIndexes(*TreeModel))
            TreeModel->itemFromIndex(i)->setEditable(true);
    }
    TreeCategories->reset();
    showing_ = false;
    // With no shown category, the save that currentChanged starts when the index is set below
    // finds nothing to write.
    shownID_.clear();
    QModelIndex index = FindCategoryIndex(*TreeModel, id);
    if (!index.isValid() && TreeModel->rowCount() > 0)
        index = TreeModel->index(0, 0);
    if (index.isValid()) {
        // Setting the index fires currentChanged, which shows the category. Only the empty tree
        // has to call ShowCategory itself.
        TreeCategories->setCurrentIndex(index);
        TreeCategories->scrollTo(index);
        if (edit)
            TreeCategories->edit(index);
    } else {
        ShowCategory({});
    }
    updateActions();
}

// An error in the publisher is shown here and does not reach the calling command, which has
// already written its own change. Does nothing while the publisher does not exist.
void TFormWebCategories::refreshPublisher(bool reopen)
{
    if (FormWeb)
        RunShowingErrors([reopen] { FormWeb->RefreshPublisher(reopen); });
}

// Tries the base, then the base with 2, 3 and so on until no other category has it: with "sale"
// and "sale2" taken, "sale" becomes "sale3". excludeID skips the category's own prefix, so saving
// an unchanged one does not add a number. With an empty excludeID all categories count.
QString TFormWebCategories::MakeUniqueFileNamePrefix(const QString& prefix, const QString& excludeID) const
{
    QString base = prefix.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("unnamed");
    base = base.left(48);   // room for the number within the column's 50
    QSet<QString> taken;
    for (const QModelIndex& i : AllCategoryIndexes(*TreeModel)) {
        const WebCategoryNode n = CategoryNodeAt(i);
        if (n.ID != excludeID)
            taken.insert(n.FileNamePrefix);
    }
    QString candidate = base;
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

// Numbers start at 1, so a list of three IDs gets 1, 2 and 3. One transaction covers the list, so
// that a level is not left half renumbered.
void TFormWebCategories::renumber(const QString& parentID, const QStringList& orderedIDs)
{
    Q_UNUSED(parentID);
    DbConnection& db = categoriesDb();
    try {
        Transaction t(db);
        for (int n = 0; n < orderedIDs.size(); ++n)
            db.exec(QStringLiteral("UPDATE WebCategories SET SortID = :SortID WHERE ID = :ID"),
                    {{QStringLiteral("SortID"), n + 1}, {QStringLiteral("ID"), orderedIDs[n]}});
        t.commit();
    } catch (const std::exception&) {
        // The order is only cosmetic: a failure leaves the old numbers.
    }
}

// Adds a row and focuses it with its name open for typing. sub puts it under the focused category;
// otherwise it becomes a sibling, or a top-level category when nothing is focused. duplicate
// copies the texts and the filter of the focused category but not its subcategories.
QModelIndex TFormWebCategories::NewCategory(bool sub, bool duplicate)
{
    // Must come first: a duplicate copies what the tree node holds, and the reload further down
    // drops whatever is still pending in the fields.
    SaveCategoryGUIChanges();
    const QModelIndex current = focused();
    if ((sub || duplicate) && !current.isValid())
        throw VornException(QStringLiteral("No category selected."));
    const QModelIndex parent = sub ? current : (current.isValid() ? current.parent() : QModelIndex());
    const QString parentID = CategoryNodeAt(parent).ID;
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    DbConnection& db = categoriesDb();
    {
        Transaction t(db);
        if (duplicate) {
            const WebCategoryNode source = CategoryNodeAt(current);
            // No ID is excluded when the prefix is made unique, so the source counts as taken and
            // a copy of "sale" gets "sale2" or the next free number.
            db.exec(QStringLiteral("INSERT INTO WebCategories (ID, ParentID, Name, FileNamePrefix, Introduction, Headline, "
                                   "Query, QuerySettings) VALUES (:ID, :ParentID, :Name, :FileNamePrefix, :Introduction, "
                                   ":Headline, :Query, :QuerySettings)"),
                    {{QStringLiteral("ID"), id},
                     {QStringLiteral("ParentID"), parentID},
                     {QStringLiteral("Name"), source.Name},
                     {QStringLiteral("FileNamePrefix"),
                      MakeUniqueFileNamePrefix(MakeSafeFileName(source.FileNamePrefix, false, false), QString())},
                     {QStringLiteral("Introduction"), source.Introduction},
                     {QStringLiteral("Headline"), source.Headline},
                     {QStringLiteral("Query"), source.Query},
                     {QStringLiteral("QuerySettings"), source.QuerySettings.toUtf8()}});
        } else {
            // The headline starts equal to the name, which lets RenameCategory carry it along when
            // the user types the real name. Introduction and filter are left unset.
            db.exec(QStringLiteral("INSERT INTO WebCategories (ID, ParentID, Name, FileNamePrefix, Headline) "
                                   "VALUES (:ID, :ParentID, :Name, :FileNamePrefix, :Headline)"),
                    {{QStringLiteral("ID"), id},
                     {QStringLiteral("ParentID"), parentID},
                     {QStringLiteral("Name"), kNewName},
                     {QStringLiteral("FileNamePrefix"), MakeUniqueFileNamePrefix(kNewName, QString())},
                     {QStringLiteral("Headline"), kNewName}});
        }
        t.commit();
    }
    // The tree does not hold the new row yet, so its ID is appended by hand and gets the last
    // number of its level.
    renumber(parentID, childIDs(parent) << id);
    reloadAndFocus(id, true);
    refreshPublisher();
    return focused();
}

// Chooses by depth: with nothing focused it adds a top-level category, on a top-level category it
// adds a subcategory, and on a deeper one it adds a sibling.
QModelIndex TFormWebCategories::NewFromToolbar()
{
    const QModelIndex current = focused();
    if (!current.isValid())
        return NewCategory(false, false);
    if (!current.parent().isValid())
        return NewCategory(true, false);
    return NewCategory(false, false);
}

void TFormWebCategories::itemRenamed(QStandardItem* item)
{
    if (showing_ || !item)
        return;
    // The node still holds the stored name while the item already has the typed text. Equal texts
    // mean that something other than the name changed, and there is nothing to do.
    const WebCategoryNode node = CategoryNodeAt(item->index());
    const QString text = item->text();
    if (node.ID.isEmpty() || text == node.Name)
        return;
    // The model is still inside setData: the rename (which rebuilds the tree) runs after it.
    QTimer::singleShot(0, this, [this, id = node.ID, text] {
        // The ID was captured instead of the index, because the tree may have been rebuilt or the
        // category removed before the timer fires.
        const QModelIndex index = FindCategoryIndex(*TreeModel, id);
        if (!index.isValid())
            return;
        RunShowingErrors([&] { RenameCategory(index, text); });
        // Whatever happened, the tree shows what the table holds.
        const QModelIndex again = FindCategoryIndex(*TreeModel, id);
        if (again.isValid()) {
            // Unblocked, the corrected text would come back to itemRenamed. Blocked, the view does
            // not learn of it either, which is why update() is called for the row.
            QSignalBlocker block(TreeModel);
            TreeModel->itemFromIndex(again)->setText(CategoryNodeAt(again).Name);
            TreeCategories->update(again);
        }
    });
}

// Changes the name together with what follows from it. The file name prefix is always made anew
// from the name. The headline follows only while it is empty or equal to the old name: renaming
// "Sale" to "Offers" turns the headline "Sale" into "Offers" but leaves "Homes for sale" alone.
// Names are cut to 50 characters, and an empty or unchanged one is ignored.
void TFormWebCategories::RenameCategory(const QModelIndex& index, const QString& newName)
{
    WebCategoryNode node = CategoryNodeAt(index);
    const QString name = newName.trimmed().left(50);
    if (node.ID.isEmpty() || name.isEmpty() || name == node.Name)
        return;
    SaveCategoryGUIChanges();
    // Saving may just have stored a new headline for this category. The node is read again, or the
    // UPDATE below would put the old headline back.
    node = CategoryNodeAt(FindCategoryIndex(*TreeModel, node.ID));
    if (node.Headline.isEmpty() || node.Headline == node.Name)
        node.Headline = name;
    // The prefix names files: it must be safe (a "/" would leave the output folder).
    node.FileNamePrefix = MakeUniqueFileNamePrefix(MakeSafeFileName(name, false, false), node.ID);
    node.Name = name;
    DbConnection& db = categoriesDb();
    Transaction t(db);
    db.exec(QStringLiteral("UPDATE WebCategories SET Name = :Name, Headline = :Headline, FileNamePrefix = :FileNamePrefix "
                           "WHERE ID = :ID"),
            {{QStringLiteral("Name"), node.Name},
             {QStringLiteral("Headline"), node.Headline},
             {QStringLiteral("FileNamePrefix"), node.FileNamePrefix},
             {QStringLiteral("ID"), node.ID}});
    t.commit();
    reloadAndFocus(node.ID);
    refreshPublisher();
}

void TFormWebCategories::DeleteCategory()
{
    const QModelIndex current = focused();
    if (!current.isValid()) {
        ShowError(QStringLiteral("No category selected."));
        return;
    }
    const WebCategoryNode node = CategoryNodeAt(current);
    // The table is asked as well as the tree, so a subcategory that the tree does not show also
    // prevents the deletion.
    if (TreeModel->rowCount(current) > 0
        || (DataModWebCategories && DataModWebCategories->GetSubCategoryCount(node.ID) > 0)) {
        ShowError(QStringLiteral("Cannot delete category. Category contains subcategories. Delete those first."));
        return;
    }
    if (AskQuestion(QStringLiteral("Are you sure you want to delete the \"") + node.Name + QStringLiteral("\" category?"),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    DbConnection& db = categoriesDb();
    {
        Transaction t(db);
        db.exec(QStringLiteral("DELETE FROM WebCategories WHERE ID = :ID"), {{QStringLiteral("ID"), node.ID}});
        t.commit();
    }
    // A neighbour takes the focus: the next sibling, else the previous, else the parent.
    QModelIndex neighbour = current.sibling(current.row() + 1, 0);
    if (!neighbour.isValid())
        neighbour = current.sibling(current.row() - 1, 0);
    if (!neighbour.isValid())
        neighbour = current.parent();
    // The tree still holds the deleted row, so the neighbour can be found there, but the reload
    // invalidates its index and only the ID is carried over. After the very last category there is
    // no neighbour, and the fields are cleared.
    const QString nextID = CategoryNodeAt(neighbour).ID;
    // Anything still pending in the fields belongs to the deleted category and has no row to go
    // to.
    modified_ = false;
    reloadAndFocus(nextID);
    refreshPublisher();
}

// Tells whether a move would keep the tree sound. An invalid target means the empty area, hence
// the top level, and is allowed for any dragged category. MoveCategory repeats this check, so it
// holds for calls that do not come from dragging as well.
bool TFormWebCategories::CanDrop(const QModelIndex& dragged, const QModelIndex& target, DropPosition position) const
{
    if (!dragged.isValid())
        return false;
    const QModelIndex newParent = !target.isValid() ? QModelIndex() : position == DropOn ? target : target.parent();
    if (target == dragged)
        return false;
    // Walks from the new parent up to the top. Meeting the dragged category on the way means it
    // would be placed inside its own branch, which would then hang from nothing.
    for (QModelIndex p = newParent; p.isValid(); p = p.parent())
        if (p == dragged)
            return false;
    return true;
}

// Writes the new parent, then the order of the level the category arrives in. Returns false, with
// nothing changed, when CanDrop refuses the move.
bool TFormWebCategories::MoveCategory(const QModelIndex& dragged, const QModelIndex& target, DropPosition position)
{
    if (!CanDrop(dragged, target, position))
        return false;
    // This updates the tree node in place and does not rebuild the model, so dragged and target
    // can still be used below.
    SaveCategoryGUIChanges();
    const QString id = CategoryNodeAt(dragged).ID;
    const QModelIndex newParent = !target.isValid() ? QModelIndex() : position == DropOn ? target : target.parent();
    const QString parentID = CategoryNodeAt(newParent).ID;
    QStringList order = childIDs(newParent);
    // Within the same level the dragged ID is already in the list. It is taken out first, so that
    // it does not appear twice or shift the position worked out next.
    order.removeAll(id);
    if (!target.isValid() || position == DropOn) {
        order << id;
    } else {
        // In a level A, B, C, dragging A below C leaves B, C; C stands at 1, one more is 2, and
        // the result is B, C, A. Dragging C above A inserts at 0 and gives C, A, B.
        int at = order.indexOf(CategoryNodeAt(target).ID);
        if (position == DropBelow)
            ++at;
        order.insert(std::clamp<int>(at, 0, order.size()), id);
    }
    DbConnection& db = categoriesDb();
    {
        Transaction t(db);
        db.exec(QStringLiteral("UPDATE WebCategories SET ParentID = :ParentID WHERE ID = :ID"),
                {{QStringLiteral("ParentID"), parentID}, {QStringLiteral("ID"), id}});
        t.commit();
    }
    // Uses the list worked out above, since the tree still shows the old place. The level that was
    // left needs no new numbers: a gap does not change the order of the others.
    renumber(parentID, order);
    reloadAndFocus(id);
    refreshPublisher();
    return true;
}

// Gives all siblings of the focused category, and itself, one and the same SortID. The numbers
// then no longer tell them apart, and their order is left to the loading of the rows. Other levels
// keep their numbers.
void TFormWebCategories::SortLevelByName()
{
    const QModelIndex current = focused();
    if (!current.isValid())
        return;
    SaveCategoryGUIChanges();
    const QString id = CategoryNodeAt(current).ID;
    DbConnection& db = categoriesDb();
    try {
        Transaction t(db);
        for (const QString& sibling : childIDs(current.parent()))
            db.exec(QStringLiteral("UPDATE WebCategories SET SortID = 999999 WHERE ID = :ID"), {{QStringLiteral("ID"), sibling}});
        t.commit();
    } catch (const std::exception&) {
    }
    // The tree is reloaded whether or not the write succeeded, so it shows what the table holds.
    reloadAndFocus(id);
    refreshPublisher();
}

// The UPDATE has no condition and so covers all levels at once. It also works with nothing
// focused; the reload then focuses the first category.
void TFormWebCategories::SortAllByName()
{
    SaveCategoryGUIChanges();
    const QString id = CategoryNodeAt(focused()).ID;
    DbConnection& db = categoriesDb();
    try {
        Transaction t(db);
        db.exec(QStringLiteral("UPDATE WebCategories SET SortID = :SortID"), {{QStringLiteral("SortID"), kUnsorted}});
        t.commit();
    } catch (const std::exception&) {
    }
    reloadAndFocus(id);
    refreshPublisher();
}

void TFormWebCategories::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (showing_)
        return;
    Q_UNUSED(previous);
    // The tree already has its new focus here, but the fields still hold the previous category.
    // The save finds that one through shownID_, so it must run before ShowCategory overwrites the
    // fields.
    RunShowingErrors([this] { SaveCategoryGUIChanges(); });
    // Saving may have reloaded the tree; show what is focused now.
    RunShowingErrors([this, current] {
        const QModelIndex now = FindCategoryIndex(*TreeModel, CategoryNodeAt(current).ID);
        ShowCategory(now.isValid() ? now : focused());
    });
    updateActions();
}

// Generates the panel's SQL and, when it is invalid or returns more than the property ID, resets
// the result field and generates once more. valid tells how the last attempt went; the SQL is
// returned either way, so that callers can quote it in their message. Without a connected main
// database nothing can be checked and valid is true.
QString TFormWebCategories::repairedSQL(bool& valid)
{
    QString sql = Panel->generateSQL();
    valid = !DataMod || !DataMod->Connected() || DataMod->IsValidSQL(sql);
    if (!valid || !Panel->propertyIDOnly()) {
        Panel->setPropertyIDResultField(true);
        sql = Panel->generateSQL();
        valid = !DataMod || !DataMod->Connected() || DataMod->IsValidSQL(sql);
    }
    return sql;
}

// Fills the right side from a tree node and makes it the shown category. Pending edits are
// forgotten here, so they must be saved before the call. An invalid index empties the fields, as
// for a tree without categories.
void TFormWebCategories::ShowCategory(const QModelIndex& index)
{
    showing_ = true;
    // Ends the muting on every way out, also by an exception. Left set, showing_ would keep later
    // edits from being noticed and saved.
    struct Done {
        TFormWebCategories* w;
        ~Done() { w->showing_ = false; }
    } done{this};
    const WebCategoryNode node = CategoryNodeAt(index);
    shownID_ = node.ID;
    modified_ = false;
    filterTouched_ = false;
    updateCaption();
    bool repaired = false;
    // Emptied first, so that a category without a filter does not show the conditions of the one
    // before it.
    Panel->setQuery(QbQuery{});
    Panel->setPropertyIDResultField(true);
    if (!node.QuerySettings.isEmpty()) {
        try {
            Panel->loadDefinition(node.QuerySettings);
            bool valid = true;
            // Must be read before repairedSQL, which may reset the result field and so hide that
            // the stored definition needed a repair.
            const bool wasIDOnly = Panel->propertyIDOnly();
            const QString sql = repairedSQL(valid);
            if (!valid)
                ShowError(QStringLiteral("Category query is not valid.\r\n\r\nQuery:\r\n") + sql);
            else if (!wasIDOnly || sql != node.Query)
                repaired = true;
        } catch (const std::exception& e) {
            // A definition this builder cannot read is kept as it is until the filter is changed.
            ShowError(QStringLiteral("Unable to load the filter of the \"") + node.Name + QStringLiteral("\" category.\r\n\r\n")
                      + QString::fromUtf8(e.what()));
            // The failed load may have left part of a definition in the panel. filterTouched_ is
            // still false, so emptying the panel does not touch the stored filter.
            Panel->setQuery(QbQuery{});
            Panel->setPropertyIDResultField(true);
        }
    }
    cxMemoHeadLine->setPlainText(node.Headline);
    cxMemoIntroduction->setPlainText(node.Introduction);
    // A category without a prefix shows one made from its name. That is only a proposal, which
    // reaches the table with a later save.
    EditFileNamePrefix->setText(node.FileNamePrefix.isEmpty() ? MakeSafeFileName(node.Name, false, true)
                                                              : node.FileNamePrefix);
    updateExample();
    LabelTopStatus->setText(index.isValid() ? CategoryStatusText(index, -1) : QString());
    if (repaired) {
        // The repaired definition is stored at once.
        showing_ = false;
        // The handlers were muted while the definition was loaded, so both flags are set by hand.
        // Without modified_ the save would return at once, and without filterTouched_ it would
        // keep the old query.
        modified_ = true;
        filterTouched_ = true;
        SaveCategoryGUIChanges();
    }
}

// Writes the fields to the category in shownID_ rather than the focused one, because the focus may
// already have moved on. Returns at once when nothing is pending. An invalid filter throws before
// anything is written and leaves modified_ set. The row is written first, and the tree node
// follows once the transaction is committed.
void TFormWebCategories::SaveCategoryGUIChanges()
{
    if (!modified_ || shownID_.isEmpty())
        return;
    const QModelIndex index = FindCategoryIndex(*TreeModel, shownID_);
    if (!index.isValid())
        return;
    WebCategoryNode node = CategoryNodeAt(index);
    WebCategoryNode changed = node;
    changed.Headline = cxMemoHeadLine->toPlainText().trimmed();
    changed.Introduction = cxMemoIntroduction->toPlainText().trimmed();
    changed.FileNamePrefix =
        MakeUniqueFileNamePrefix(MakeSafeFileName(EditFileNamePrefix->text().trimmed(), false, true), node.ID);
    // An untouched filter keeps its stored query and settings exactly as they are, so changing a
    // headline cannot lose a definition the builder was unable to load.
    if (filterTouched_) {
        // A filter without conditions is stored as no filter: SQL and definition are both emptied.
        // This is how DeleteFilter takes effect.
        if (!Panel->hasConditions()) {
            changed.Query.clear();
            changed.QuerySettings.clear();
        } else {
            bool valid = true;
            const QString sql = repairedSQL(valid);
            if (!valid)
                throw VornException(QStringLiteral("Category query is not valid.\r\n\r\nQuery:\r\n") + sql);
            // Checks the columns the database really returns, beyond what the panel reports about
            // itself. The message lists them with numbers from 0, such as 0: "PropertyID".
            if (DataMod && DataMod->Connected() && !IsPropertyIDOnlyQuery(DataMod->ReadOnlyConnection(), sql)) {
                QString fields;
                const QStringList columns = DataMod->ReadOnlyConnection().resultColumns(sql);
                for (int i = 0; i < columns.size(); ++i)
                    fields += QString::number(i) + QStringLiteral(": \"") + columns[i] + QStringLiteral("\"\r\n");
                throw EInternalError(QStringLiteral("Internal error in TFormWebCategories.SaveCategoryGUIChanges(): "
                                                    "Result set does not contain only the propertyID.\r\n\r\nResult set:\r\n")
                                     + fields);
            }
            // Stored as the builder writes it: its literals are already SQL-correct.
            changed.Query = sql;
            changed.QuerySettings = Panel->definitionText().trimmed();
        }
    }
    // Cleared before the comparison, so typing that was taken back, or that trimming removes, also
    // ends with nothing pending. Equal values then skip both the write and the publisher refresh.
    modified_ = false;
    if (changed.Headline == node.Headline && changed.Introduction == node.Introduction
        && changed.FileNamePrefix == node.FileNamePrefix && changed.Query == node.Query
        && changed.QuerySettings == node.QuerySettings)
        return;
    DbConnection& db = categoriesDb();
    {
        Transaction t(db);
        db.exec(QStringLiteral("UPDATE WebCategories SET Headline = :Headline, Introduction = :Introduction, "
                               "FileNamePrefix = :FileNamePrefix, Query = :Query, QuerySettings = :QuerySettings "
                               "WHERE ID = :ID"),
                {{QStringLiteral("Headline"), changed.Headline},
                 {QStringLiteral("Introduction"), changed.Introduction},
                 {QStringLiteral("FileNamePrefix"), changed.FileNamePrefix},
                 {QStringLiteral("Query"), changed.Query},
                 {QStringLiteral("QuerySettings"), changed.QuerySettings.toUtf8()},
                 {QStringLiteral("ID"), node.ID}});
        t.commit();
    }
    {
        // Only this node is replaced, without a reload, so indexes held by callers such as
        // MoveCategory stay usable. The signals are blocked because this is no rename by the user.
        QSignalBlocker block(TreeModel);
        SetCategoryNode(TreeModel->itemFromIndex(index), changed);
    }
    filterTouched_ = false;
    updateStatus();
    // The stored prefix can differ from the typed one: entering "sale" when another category has
    // it gives "sale2". The field is set to the stored value, with showing_ on so that this does
    // not count as a new edit.
    if (!showing_) {
        showing_ = true;
        EditFileNamePrefix->setText(changed.FileNamePrefix);
        showing_ = false;
    }
    refreshPublisher();
}

// Only clears the panel and marks the change; the stored query goes with the next save. Both flags
// are set here, so the deletion does not depend on a signal from the panel.
void TFormWebCategories::DeleteFilter()
{
    if (!focused().isValid())
        return;
    Panel->clearConditions();
    filterTouched_ = true;
    modified_ = true;
    updateStatus();
}

// Reads the table in a form that can be compared with ==. Sorting by ID makes the result
// independent of how the rows are stored, while SortID is among the columns, so a changed order
// still counts as a change.
QList<QStringList> TFormWebCategories::categoryRows(DbConnection& db) const
{
    QList<QStringList> out;
    const SqlRows rows = db.select(QStringLiteral("SELECT ID, ParentID, Name, SortID, Introduction, Headline, Query, "
                                                  "QuerySettings, FileNamePrefix FROM WebCategories ORDER BY ID"));
    for (const QVariantList& row : rows.rows) {
        QStringList values;
        // QuerySettings is written as UTF-8 bytes, so binary values are decoded the same way. A
        // NULL becomes an empty text and therefore equals one.
        for (const QVariant& v : row)
            values << (v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString());
        out << values;
    }
    return out;
}

// Compares contents instead of keeping a flag, so a change that was undone by hand no longer
// counts. Pending edits are stored first, or they would be missing from the comparison. With no
// categories file open nothing can be modified.
bool TFormWebCategories::CategoriesModified()
{
    SaveCategoryGUIChanges();
    if (!DataModWebCategories || !DataModWebCategories->Connected())
        return false;
    const QList<QStringList> now = categoryRows(categoriesDb());
    // An unnamed set, or one whose file has gone from the disk, has no file to compare with, so
    // the snapshot decides. For an opened file the snapshot is empty, so after its file has
    // vanished any row counts as a change.
    if (file_.isUnnamed() || !QFileInfo(currentFile_).isFile())
        return now != baseline_;
    // The file's rows, read from a private copy of its database.
    const QString folder = CreateUniqueFolder(WebUserTempRoot(), QStringLiteral("VornWebCategories"));
    // Deletes the temporary folder on every way out. The connection lives in the inner block and
    // is therefore closed before its database file is removed.
    struct Remove {
        QString path;
        ~Remove() { QDir(path).removeRecursively(); }
    } remove{folder};
    try {
        ExtractArchiveSafely(currentFile_, folder, true);
        DbConnection file(folder + QLatin1Char('/') + WebCategoriesDatabaseFileName, DbConnection::Mode::ReadOnly);
        return categoryRows(file) != now;
    } catch (const std::exception&) {
        return true;   // a file that cannot be read is not what we hold
    }
}

// A false answer means the user wants to keep the current state, and the caller must stop without
// opening anything.
bool TFormWebCategories::CanDiscardChanges()
{
    return file_.AskSaveChanges();
}

void TFormWebCategories::NewFile()
{
    if (!CanDiscardChanges())
        return;
    // Comes after the question, so the user does not have to answer it under a wait cursor.
    HourglassCursor hourglass;
    DataModWebCategories->OpenWebCategoriesFile(WebPublishingNewCategoriesFile);
    currentFile_ = WebEditorFile::Unnamed;
    // The snapshot is taken before the tree is loaded, because showing a category may store a
    // repaired filter, and that counts as a change.
    baseline_ = categoryRows(categoriesDb());
    LoadCategoriesTree();
    refreshPublisher();
}

void TFormWebCategories::OpenFile(const QString& fileName)
{
    HourglassCursor hourglass;
    if (!DataModWebCategories)
        throw VornException(QStringLiteral("Internal error: Web categories database is not active."));
    DataModWebCategories->OpenWebCategoriesFile(fileName);
    // Set only after the file was opened, so an exception leaves the earlier name in place. The
    // snapshot is emptied because CategoriesModified reads a named file itself.
    currentFile_ = fileName;
    baseline_.clear();
    LoadCategoriesTree();
    refreshPublisher();
}

// Reached through the write callback of file_. The file is made from the working database, so
// edits still in the fields must be stored there first.
void TFormWebCategories::saveFile(const QString& fileName)
{
    SaveCategoryGUIChanges();
    HourglassCursor hourglass;
    DataModWebCategories->SaveWebCategoriesFile(fileName);
}

bool TFormWebCategories::Save()
{
    return file_.Save();
}

bool TFormWebCategories::SaveAsFile(const QString& fileName)
{
    return file_.SaveAsFile(fileName);
}

// Writes the filter to a file of the user's choice: the builder's definition when definition is
// true, else the plain SQL. A definition only needs PropertyID among its columns, in upper or
// lower case, while SQL must return nothing else. Without the main database neither is checked.
void TFormWebCategories::debugSave(bool definition)
{
    const QString file = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      definition ? QStringLiteral("Vorn filter files (*.vsf)")
                                                                 : QStringLiteral("Text files (*.txt)"));
    if (file.isEmpty())
        return;
    // Runs after the dialog, so cancelling leaves everything untouched. An invalid filter throws
    // here, and no file is written.
    SaveCategoryGUIChanges();
    const QString sql = Panel->generateSQL();
    if (DataMod && DataMod->Connected()) {
        DbConnection& db = DataMod->ReadOnlyConnection();
        if (definition && !db.resultColumns(sql).contains(QStringLiteral("PropertyID"), Qt::CaseInsensitive)) {
            ShowError(QStringLiteral("Result set does not contain the propertyID.\r\n") + sql);
            return;
        }
        if (!definition && !IsPropertyIDOnlyQuery(db, sql)) {
            ShowError(kNotPropertyIDOnly + QStringLiteral("\r\n") + sql);
            return;
        }
    }
    if (definition)
        SaveQueryDefinitionFile(file, Panel->definitionText());
    else
        SaveTextFile(file, sql, true);
}

bool TFormWebCategories::eventFilter(QObject* watched, QEvent* event)
{
    // While a name is being edited the key belongs to the inline editor and must not delete the
    // category.
    if (watched == TreeCategories && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !TreeCategories->isEditing()) {
        RunShowingErrors([this] { DeleteCategory(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormWebCategories::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open with its data.
    if (!file_.MayClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    // Unlike the other commands, closing asks the publisher to reopen its file. Edits went to the
    // working database as they were made, so changes the user chose not to save could otherwise
    // stay visible there.
    refreshPublisher(true);
    event->accept();
}

// Keeps a single editor window: the first call creates it, and later calls load the wanted file
// into the same one and bring it to the front.
TFormWebCategories* ShowWebCategoriesEditor(QWidget* parent, const QString& fileName)
{
    if (!FormWebCategories) {
        FormWebCategories = new TFormWebCategories(parent);
        // The window deletes itself when closed and the QPointer then turns null, so the next call
        // builds a new one.
        FormWebCategories->setAttribute(Qt::WA_DeleteOnClose);
    }
    // An empty name or a file that does not exist starts an unnamed set instead of failing.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        FormWebCategories->NewFile();
    else
        FormWebCategories->OpenFile(fileName);
    FormWebCategories->show();
    FormWebCategories->raise();
    return FormWebCategories;
}
