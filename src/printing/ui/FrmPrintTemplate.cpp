/*
 * Shows the template folders on disk as a tree and carries out the user's commands on the files
 * behind the nodes. A node's text is its name on disk and its image code is its kind, so paths are
 * rebuilt from the tree when a command needs them. Menu and tree signals start commands through
 * run(); a command takes the current node, changes the disk first and the tree only after that
 * succeeded. Selecting a node shows the defaults stored in the file's header, and changing them
 * writes the header back. A second tab edits the print button's default and menu templates in the
 * database, and a small dialog at the end edits a header's original mark and name.
 */
#include "FrmPrintTemplate.h"

#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "FrmReports.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PrintTemplateRoots.h"
#include "PrintTemplates.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString TemplateFilter = QStringLiteral("Vorn print templates (*.rtm);;All files (*)");
// Only labels the drag. The drop handlers recognise their own drag by its source and by dragged_,
// not by this type.
const QString TreeMime = QStringLiteral("application/x-vorn-template-node");
// Distance in pixels, horizontal plus vertical, that the mouse must travel with the left button
// down before a drag starts.
constexpr int DragThreshold = 10;
constexpr int ScrollMargin = 15;

// Removes trailing slashes but keeps a lone "/": "/data/T//" gives "/data/T" and "/" stays "/".
// Callers can then append a slash and a name.
QString withoutSlash(QString path)
{
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    return path;
}

QString fileNameOnly(const QString& path) { return QFileInfo(path).fileName(); }

// Fills the first "%s" of a stored message.
QString formatS(QString text, const QString& arg)
{
    // Only the first placeholder is filled and the inserted text is not searched again, so a path
    // that itself holds "%s" comes out unchanged. A text without a placeholder is returned as it
    // is.
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, arg);
    return text;
}

// Shows the wait cursor for the life of the object. The destructor also runs when a command
// throws, so the cursor cannot get stuck; Qt stacks override cursors, so nested use restores the
// outer one.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

const QString InvalidName = QStringLiteral(
    "Invalid name. A name cannot contain \"/\" or \"\\\", and cannot be \".\" or \"..\".");

} // namespace

// The name becomes one component of a path, so it must not contain a separator or step to another
// folder. A null character is refused as well, because it would end the name early in system
// calls. Dots inside a name are allowed: "Offer.v2" passes, ".." does not.
bool IsValidTemplateName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != u"." && name != u".." && !name.contains(QChar(0));
}

// ------------------------------------------------------------------ tree widget

void TemplateTreeWidget::mousePressEvent(QMouseEvent* event)
{
    // The right button selects the node under the cursor before its menu opens.
    QTreeWidget::mousePressEvent(event);
    // The position and the item are remembered for mouseMoveEvent, which decides whether this
    // press becomes a drag. A press with another button or on empty space leaves pressed_ null, so
    // no drag can start from it.
    pressPos_ = event->position().toPoint();
    pressed_ = event->button() == Qt::LeftButton ? itemAt(pressPos_) : nullptr;
    if (event->button() == Qt::RightButton)
        if (QTreeWidgetItem* item = itemAt(pressPos_))
            setCurrentItem(item);
}

void TemplateTreeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Set before the base call, because that call emits itemDoubleClicked and the connected slot
    // may open the template editor before it returns. Together with the cleared pressed_ it keeps
    // moves that follow the double click from starting a drag.
    afterDoubleClick_ = true;
    pressed_ = nullptr;
    QTreeWidget::mouseDoubleClickEvent(event);
}

// Starts the tree's own drag. The base class is not called here, so Qt does not begin a second
// drag or a drag selection of its own.
void TemplateTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !pressed_ || afterDoubleClick_) {
        // A move with the left button up ends the double click; until then moves are ignored.
        if (!(event->buttons() & Qt::LeftButton))
            afterDoubleClick_ = false;
        return;
    }
    // With a threshold of 10, moving 5 right and 4 down gives 9 and does nothing, while 6 right
    // and 4 down gives 10 and starts the drag.
    if ((event->position().toPoint() - pressPos_).manhattanLength() < DragThreshold)
        return;
    QTreeWidgetItem* item = pressed_;
    // Cleared before canDrag is asked, so one press asks once and starts at most one drag.
    pressed_ = nullptr;
    if (!canDrag || !canDrag(item))
        return;
    // The dragged node travels in this field, not in the mime data. It is valid only while exec()
    // runs, which returns after the drop or the cancel, so the drop handlers treat a null dragged_
    // as a foreign drag.
    dragged_ = item;
    // The drag object takes over the mime data, and Qt deletes the drag itself once it has ended,
    // so neither is freed here.
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(TreeMime, QByteArray("node"));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    dragged_ = nullptr;
}

// Accepts only a drag that this tree started, so files or nodes from elsewhere are turned away at
// once.
void TemplateTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this && dragged_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TemplateTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Near the top or bottom edge the tree scrolls one line.
    if (pos.y() < ScrollMargin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (pos.y() > viewport()->height() - ScrollMargin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    // Looked up after the scrolling above, so the node tested is the one now under the cursor. It
    // is null over empty space, which CanDrop refuses.
    QTreeWidgetItem* target = itemAt(pos);
    if (event->source() == this && dragged_ && canDrop && canDrop(dragged_, target))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TemplateTreeWidget::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // The target is tested again at the drop itself, and drop() is called while exec() in
    // mouseMoveEvent is still running, so dragged_ is still set. The base class is not called,
    // because it would insert nodes without moving any file.
    if (event->source() == this && dragged_ && canDrop && canDrop(dragged_, target) && drop) {
        event->setDropAction(Qt::IgnoreAction);   // the tree is rearranged by drop()
        event->accept();
        drop(dragged_, target);
    } else {
        event->ignore();
    }
}

void TemplateTreeWidget::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out, and the remaining modifiers must be exactly Ctrl and Shift,
    // so Ctrl+Shift+Alt+V goes to the tree as usual. The matching key is consumed even when no
    // callback is set.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_V && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (administration)
            administration();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// ------------------------------------------------------------------ the window

TFormPrintTemplate::TFormPrintTemplate(QWidget* parent) : QDialog(parent)
{
    // Builds the widgets first, then connects them, and fills the tree last, so the signals raised
    // by filling already find their slots and widgets in place.
    setWindowTitle(QStringLiteral("Print Templates Manager"));
    setObjectName(QStringLiteral("FormPrintTemplate"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    // Makes an action that belongs to the dialog. addAction() is needed for the shortcut: an
    // action that sits only in a menu would not get the WidgetWithChildrenShortcut context of the
    // dialog, in which the key works while the dialog or one of its children has the focus.
    auto action = [this](const QString& caption, const QKeySequence& key = {}) {
        auto* a = new QAction(caption, this);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    ActionEditTemplate = action(QStringLiteral("&Edit..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    ActionPrintTemplate = action(QStringLiteral("Print..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    ActionCloneTemplate = action(QStringLiteral("&Clone"));
    ActionCreateBlankTemplate = action(QStringLiteral("Create &Blank"));
    ActionDeleteTemplate = action(QStringLiteral("&Delete..."), QKeySequence(Qt::Key_Delete));
    ActionRenameTemplate = action(QStringLiteral("&Rename..."), QKeySequence(Qt::Key_F2));
    ActionImportTemplate = action(QStringLiteral("Import..."));
    ActionExportTemplate = action(QStringLiteral("Export..."));
    ActionRevertToOriginal = action(QStringLiteral("Revert To Original..."));
    ActionAdministration = action(QStringLiteral("Administration..."));
    // Hidden in the menus outside debug mode, but the command can still be reached by Ctrl+Shift+V
    // in the tree, through the administration callback set below.
    ActionAdministration->setVisible(DebugMode);
    ActionCreateFolder = action(QStringLiteral("&Create..."));
    ActionDeleteFolder = action(QStringLiteral("&Delete..."));
    ActionRenameFolder = action(QStringLiteral("&Rename..."));

    MenuTemplate = menuBar->addMenu(QStringLiteral("&Template"));
    PopupTree = new QMenu(this);
    // Both menus hold the same action objects, so enabling or hiding an action once changes it in
    // the menu bar and in the tree's popup.
    for (QMenu* m : {MenuTemplate, PopupTree}) {
        m->addAction(ActionEditTemplate);
        m->addAction(ActionPrintTemplate);
        m->addSeparator();
        m->addAction(ActionCloneTemplate);
        m->addAction(ActionCreateBlankTemplate);
        m->addAction(ActionDeleteTemplate);
        m->addAction(ActionRenameTemplate);
        m->addSeparator();
        m->addAction(ActionImportTemplate);
        m->addAction(ActionExportTemplate);
        m->addSeparator();
        m->addAction(ActionRevertToOriginal);
        m->addAction(ActionAdministration);
    }
    MenuFolder = menuBar->addMenu(QStringLiteral("&Folder"));
    MenuFolder->addAction(ActionCreateFolder);
    MenuFolder->addAction(ActionDeleteFolder);
    MenuFolder->addAction(ActionRenameFolder);
    // The enabled states are worked out again just before a menu opens, in addition to the update
    // on each change of the current node, because renaming the image of a node changes its kind
    // without moving the selection.
    for (QMenu* m : {MenuTemplate, MenuFolder, PopupTree})
        connect(m, &QMenu::aboutToShow, this, &TFormPrintTemplate::updateActions);

    PageControl = new QTabWidget;
    layout->addWidget(PageControl, 1);

    // General: the tree and the selected template's defaults.
    auto* general = new QWidget;
    auto* gl = new QVBoxLayout(general);
    TreeView = new TemplateTreeWidget;
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    // Both calls serve the drop side, which needs a view that accepts drops. The dragging itself
    // is started by TemplateTreeWidget and not by the view's drag mode.
    TreeView->setAcceptDrops(true);
    TreeView->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView->setAutoScroll(false);   // the tree scrolls one line itself near its edges
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    gl->addWidget(TreeView, 1);
    GroupDefaults = new QGroupBox(QStringLiteral("Default settings"));
    auto* dl = new QFormLayout(GroupDefaults);
    ComboPrintRange = new QComboBox;
    dl->addRow(QStringLiteral("Print range:"), ComboPrintRange);
    CheckPromotedOnly = new QCheckBox(QStringLiteral("Only print properties that are marked as \"Promote\""));
    dl->addRow(CheckPromotedOnly);
    gl->addWidget(GroupDefaults);
    LabelDebugFile = new QLabel;
    LabelDebugDate = new QLabel;
    LabelDebugFile->setVisible(DebugMode);
    LabelDebugDate->setVisible(DebugMode);
    LabelDebugFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    gl->addWidget(LabelDebugFile);
    gl->addWidget(LabelDebugDate);
    PageControl->addTab(general, QStringLiteral("General"));

    // Interface: the print button's default template and menu templates.
    auto* iface = new QWidget;
    auto* il = new QVBoxLayout(iface);
    il->addWidget(new QLabel(QStringLiteral("Default Print button template:")));
    auto* row = new QHBoxLayout;
    EditDefaultTemplate = new QLineEdit;
    EditDefaultTemplate->setReadOnly(true);
    ButtonDefaultTemplate = new QToolButton;
    ButtonDefaultTemplate->setText(QStringLiteral("..."));
    row->addWidget(EditDefaultTemplate, 1);
    row->addWidget(ButtonDefaultTemplate);
    il->addLayout(row);
    il->addWidget(new QLabel(QStringLiteral("Print button menu templates:")));
    auto* grid = new QHBoxLayout;
    GridMenuTemplates = new QTableWidget(0, 1);
    GridMenuTemplates->setHorizontalHeaderLabels({QStringLiteral("Template")});
    GridMenuTemplates->horizontalHeader()->setStretchLastSection(true);
    GridMenuTemplates->verticalHeader()->setVisible(false);
    GridMenuTemplates->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridMenuTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    GridMenuTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(GridMenuTemplates, 1);
    auto* gridButtons = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add..."));
    auto* remove = new QPushButton(QStringLiteral("Remove..."));
    gridButtons->addWidget(add);
    gridButtons->addWidget(remove);
    gridButtons->addStretch();
    grid->addLayout(gridButtons);
    il->addLayout(grid, 1);
    PageControl->addTab(iface, QStringLiteral("Interface"));

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("&Help"));
    auto* close = new QPushButton(QStringLiteral("&Close"));
    close->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Commands report failure by throwing, so the slots start them through run(), which executes
    // them inside RunShowingErrors instead of letting them throw directly out of a Qt slot.
    connect(ActionEditTemplate, &QAction::triggered, this, [this] { run([this] { EditTemplate(); }); });
    connect(ActionPrintTemplate, &QAction::triggered, this, [this] { run([this] { PrintSelectedTemplate(); }); });
    connect(ActionCloneTemplate, &QAction::triggered, this, [this] { run([this] { CloneTemplate(); }); });
    connect(ActionCreateBlankTemplate, &QAction::triggered, this, [this] { run([this] { CreateBlankTemplate(); }); });
    // The Delete key belongs to this action alone, so it has to serve folders too. The folder
    // menu's own delete action has no shortcut, which avoids two actions competing for one key.
    connect(ActionDeleteTemplate, &QAction::triggered, this, [this] {
        run([this] {
            if (IsFolderNode(selected()))
                DeleteFolder();
            else
                DeleteTemplate();
        });
    });
    connect(ActionRenameTemplate, &QAction::triggered, this, [this] { run([this] { RenameTemplate(); }); });
    connect(ActionImportTemplate, &QAction::triggered, this, [this] { run([this] { ImportTemplate(); }); });
    connect(ActionExportTemplate, &QAction::triggered, this, [this] { run([this] { ExportTemplate(); }); });
    connect(ActionRevertToOriginal, &QAction::triggered, this, [this] { run([this] { RevertToOriginal(); }); });
    connect(ActionAdministration, &QAction::triggered, this, [this] { run([this] { AdministerTemplate(); }); });
    connect(ActionCreateFolder, &QAction::triggered, this, [this] { run([this] { CreateFolder(); }); });
    connect(ActionDeleteFolder, &QAction::triggered, this, [this] { run([this] { DeleteFolder(); }); });
    connect(ActionRenameFolder, &QAction::triggered, this, [this] { run([this] { RenameFolder(); }); });
    // Only templates open the editor; a double click on a folder keeps the tree's usual expanding
    // and collapsing.
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (IsTemplateNode(item))
            run([this] { EditTemplate(); });
    });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { run([this] { UpdateDefaultsGroup(); }); });
    // The open and closed images both count as a folder in IsFolderNode, so switching between them
    // does not change which commands apply. Top-level record type nodes fail that test and keep
    // their own image.
    connect(TreeView, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (IsFolderNode(item))
            SetNodeImage(item, ImgFolderOpen);
    });
    connect(TreeView, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        if (IsFolderNode(item))
            SetNodeImage(item, ImgFolderClosed);
    });
    // The position is in viewport coordinates, so both itemAt() and the mapping to the screen use
    // the viewport. A click on empty space leaves the current node as it was, and the menu then
    // acts on that node.
    connect(TreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = TreeView->itemAt(pos))
            TreeView->setCurrentItem(item);
        PopupTree->popup(TreeView->viewport()->mapToGlobal(pos));
    });
    // A node without a parent is a record type folder, whose name decides the type of everything
    // below it, so it cannot be dragged.
    TreeView->canDrag = [](QTreeWidgetItem* item) {
        return item && item->parent() && (IsTemplateNode(item) || IsFolderNode(item));
    };
    TreeView->canDrop = [this](QTreeWidgetItem* d, QTreeWidgetItem* t) { return CanDrop(d, t); };
    // The node pointers are copied into the command, since the inner function must not refer to
    // the parameters by reference.
    TreeView->drop = [this](QTreeWidgetItem* d, QTreeWidgetItem* t) { run([=, this] { DropNode(d, t); }); };
    TreeView->administration = [this] { run([this] { AdministerTemplate(); }); };
    // Filling the combo box also emits this signal. Without the flag, merely selecting a template
    // would write its header and take away its mark as an original. The check box below is guarded
    // for the same reason.
    connect(ComboPrintRange, &QComboBox::currentIndexChanged, this, [this] {
        if (!fillingDefaults_)
            run([this] { SaveTemplateDefaults(TemplateDefault::PrintRange); });
    });
    connect(CheckPromotedOnly, &QCheckBox::toggled, this, [this] {
        if (!fillingDefaults_)
            run([this] { SaveTemplateDefaults(TemplateDefault::PromotedOnly); });
    });
    connect(ButtonDefaultTemplate, &QToolButton::clicked, this, [this] { run([this] { SelectDefaultTemplate(); }); });
    connect(add, &QPushButton::clicked, this, [this] { run([this] { AddMenuTemplate(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { run([this] { RemoveMenuTemplate(); }); });
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    setProperty("helpContext", HelpContext);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    PageControl->setCurrentIndex(0);
    // An empty path selects nothing, so there is no change of the current node that would update
    // the page; the explicit call that follows hides the defaults group and sets the actions.
    refillTree({});
    run([this] {
        UpdateDefaultsGroup();
        FillMenuTemplates();
    });
    resize(520, 560);
    setMinimumSize(470, 420);
}

TFormPrintTemplate::~TFormPrintTemplate() = default;

void TFormPrintTemplate::run(const std::function<void()>& command) { RunShowingErrors(command); }

// The image code stored under the user role doubles as the node's kind. A null node gives -1, so
// the kind tests can be called with the current item without checking it first.
int TFormPrintTemplate::NodeImageOf(const QTreeWidgetItem* node) { return node ? node->data(0, Qt::UserRole).toInt() : -1; }

// Stores the kind and sets the icon in one step so that they cannot drift apart. Changing the
// image therefore also changes which commands accept the node. A type folder looks like a closed
// folder but has a code of its own.
void TFormPrintTemplate::SetNodeImage(QTreeWidgetItem* node, int image)
{
    if (!node)
        return;
    node->setData(0, Qt::UserRole, image);
    const QStyle* style = QApplication::style();
    switch (image) {
    case ImgFolderClosed:
    case ImgTypeFolder: node->setIcon(0, style->standardIcon(QStyle::SP_DirClosedIcon)); break;
    case ImgFolderOpen: node->setIcon(0, style->standardIcon(QStyle::SP_DirOpenIcon)); break;
    case ImgOriginal: node->setIcon(0, style->standardIcon(QStyle::SP_FileDialogInfoView)); break;
    default: node->setIcon(0, style->standardIcon(QStyle::SP_FileIcon)); break;
    }
}

bool TFormPrintTemplate::IsTemplateNode(const QTreeWidgetItem* node)
{
    const int image = NodeImageOf(node);
    return image == ImgTemplate || image == ImgOriginal;
}

// Leaves out ImgTypeFolder on purpose of the commands built on it: a record type folder cannot be
// renamed, deleted or moved, although new templates and folders can be created in it.
bool TFormPrintTemplate::IsFolderNode(const QTreeWidgetItem* node)
{
    const int image = NodeImageOf(node);
    return image == ImgFolderClosed || image == ImgFolderOpen;
}

bool TFormPrintTemplate::IsOriginalTemplateNode(const QTreeWidgetItem* node) { return NodeImageOf(node) == ImgOriginal; }

// Fills any tree widget from a folder. The root gets no node of its own, so its subfolders become
// the top-level nodes. Entries come unsorted and top-level nodes are not yet marked as record
// types; refillTree does both for this window.
void TFormPrintTemplate::FillTemplateTree(QTreeWidget* tree, const QString& folder)
{
    tree->clear();
    LoadTemplateFolder(folder, QStringLiteral("*.rtm"), tree, nullptr, true);
}

// Adds one node for the folder, then calls itself for the subfolders and finally adds the files.
// For a root "/data/T" the file "/data/T/Contacts/Letters/Offer.rtm" ends up as Contacts, Letters,
// Offer. With isRoot set no node is made and the entries go directly under parentNode, or to the
// top level when that is null.
void TFormPrintTemplate::LoadTemplateFolder(const QString& folder, const QString& mask, QTreeWidget* tree,
                                            QTreeWidgetItem* parentNode, bool isRoot)
{
    QTreeWidgetItem* node = parentNode;
    const QDir dir(folder);
    if (!isRoot) {
        node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(tree);
        node->setText(0, dir.dirName());
        SetNodeImage(node, ImgFolderClosed);
    }
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)) {
        if (sub.fileName().contains(QLatin1Char('.')))
            continue;   // "Letters.old" and the like are not template folders
        LoadTemplateFolder(sub.filePath(), mask, tree, node, false);
    }
    for (const QFileInfo& file : dir.entryInfoList({mask}, QDir::Files, QDir::NoSort)) {
        auto* item = node ? new QTreeWidgetItem(node) : new QTreeWidgetItem(tree);
        // Only the last extension is dropped: "Offer.v2.rtm" is shown as "Offer.v2", and
        // GetTemplateFileName gets the file name back by appending ".rtm".
        item->setText(0, file.completeBaseName());
        TVornTemplateHeader header;
        ReadVornTemplateHeader(file.filePath(), header);
        // The original mark counts only in a header with the V2 magic; with another magic the file
        // is shown as an ordinary template whatever the flag says.
        SetNodeImage(item, header.magic() == VornTemplateMagicV2 && header.original() ? ImgOriginal : ImgTemplate);
    }
}

// Walks up from the node's parent, so a node is not its own ancestor; callers that must exclude
// the node itself test that separately.
bool TFormPrintTemplate::IsAncestorNode(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* node)
{
    for (const QTreeWidgetItem* n = node ? node->parent() : nullptr; n; n = n->parent())
        if (n == ancestor)
            return true;
    return false;
}

// Joins the texts from the top-level node down to this one and puts them behind the root: Contacts
// and Letters under "/data/T" give "/data/T/Contacts/Letters". The path follows the current texts,
// so a rename must take the old path before it changes the text. A template node gives its path
// without the extension.
QString TFormPrintTemplate::GetNodePath(const QTreeWidgetItem* node) const
{
    QStringList parts;
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        parts.prepend(n->text(0));
    QString root = PrintTemplatesFolder;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + parts.join(QLatin1Char('/'));
}

QString TFormPrintTemplate::GetTemplateFileName(const QTreeWidgetItem* node) const
{
    return GetNodePath(node) + QStringLiteral(".rtm");
}

// The type is not stored in the node; it follows from the name of its top-level folder, however
// deep the template lies. A null node or another top-level name throws.
quint8 TFormPrintTemplate::GetTemplateType(const QTreeWidgetItem* node) const
{
    const QTreeWidgetItem* top = node;
    while (top && top->parent())
        top = top->parent();
    const QString name = top ? top->text(0) : QString();
    if (name == u"Properties")
        return ptProperties;
    if (name == u"Contacts")
        return ptContacts;
    if (name == u"Companies")
        return ptCompanies;
    if (name == u"Enquiries")
        return ptEnquiries;
    if (name == u"Events")
        return ptEvents;
    throw EInternalError(QStringLiteral("Internal error: Unknown template type in FormPrintTemplate.GetTemplateType()"));
}

// The folder a new file or folder goes into: a folder node stands for itself, a template node for
// the folder it lies in, and no node for the root. The result has no trailing slash, so callers
// add one before the name.
QString TFormPrintTemplate::NodeFolder(const QTreeWidgetItem* node) const
{
    if (!node)
        return withoutSlash(PrintTemplatesFolder);
    if (IsTemplateNode(node))
        return node->parent() ? GetNodePath(node->parent()) : withoutSlash(PrintTemplatesFolder);
    return GetNodePath(node);
}

QTreeWidgetItem* TFormPrintTemplate::selected() const { return TreeView->currentItem(); }

// The tree's counterpart of NodeFolder: the node under which addNode must put what was created in
// that folder. Null stands for the top level.
QTreeWidgetItem* TFormPrintTemplate::folderNodeOf(QTreeWidgetItem* node) const
{
    return node && IsTemplateNode(node) ? node->parent() : node;
}

// Call this after the file or folder exists. Selecting the node makes the window read the new
// file's header. Sorting comes before selecting, so that the tree scrolls to the node's final
// place; the pointers stay valid when items are sorted.
QTreeWidgetItem* TFormPrintTemplate::addNode(QTreeWidgetItem* parent, const QString& text, int image)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView);
    item->setText(0, text);
    SetNodeImage(item, image);
    TreeView->sortItems(0, Qt::AscendingOrder);
    SelectNode(item);
    return item;
}

void TFormPrintTemplate::SelectNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    TreeView->setCurrentItem(node);
    TreeView->scrollToItem(node);
}

// Goes down one level per path component and compares the texts exactly. Extra slashes are
// skipped, a missing component gives null at once, and so does an empty path.
QTreeWidgetItem* TFormPrintTemplate::FindNode(const QString& path) const
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QTreeWidgetItem* found = nullptr;
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        const int count = found ? found->childCount() : TreeView->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* c = found ? found->child(i) : TreeView->topLevelItem(i);
            if (c->text(0) == part)
                next = c;
        }
        if (!next)
            return nullptr;
        found = next;
    }
    return found;
}

// Reads the whole tree from disk again. This deletes the existing nodes, so pointers taken before
// the call must not be used after it. keepFolder is therefore a list of texts, not a node.
void TFormPrintTemplate::refillTree(const QStringList& keepFolder)
{
    FillTemplateTree(TreeView, PrintTemplatesFolder);
    // Top-level nodes get the type folder image whatever they were loaded as, which keeps them out
    // of the folder and template commands.
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i)
        SetNodeImage(TreeView->topLevelItem(i), ImgTypeFolder);
    TreeView->sortItems(0, Qt::AscendingOrder);
    // The deepest folder of the path that is still there stays chosen.
    for (QStringList path = keepFolder; !path.isEmpty(); path.removeLast())
        if (QTreeWidgetItem* node = FindNode(path.join(QLatin1Char('/')))) {
            // For Contacts, Letters, Old with "Old" deleted meanwhile, the loop first fails on the
            // full path and then stops here with Letters. If no part is left, nothing is selected.
            SelectNode(node);
            node->setExpanded(true);
            break;
        }
}

// Called by commands before they touch the selected template, as another copy of the program may
// have moved its file. It returns normally only if the file is there or the node is no template;
// otherwise it rebuilds the tree and throws, which stops the command.
void TFormPrintTemplate::requireTemplateFile(QTreeWidgetItem* node)
{
    if (!IsTemplateNode(node))
        return;
    const QString file = GetTemplateFileName(node);
    if (QFileInfo(file).isFile())
        return;
    // The names of the parent folders and the file name are collected first, because refillTree
    // deletes the node they come from.
    QStringList folder;
    for (const QTreeWidgetItem* n = node->parent(); n; n = n->parent())
        folder.prepend(n->text(0));
    refillTree(folder);
    UpdateDefaultsGroup();
    // The exception is also what keeps the caller from going on with its node pointer, which no
    // longer points to a node.
    throw VornException(formatS(ReportMessages::TemplateNotFound, QDir::toNativeSeparators(file)));
}

void TFormPrintTemplate::updateActions()
{
    QTreeWidgetItem* node = selected();
    const bool isTemplate = IsTemplateNode(node);
    for (QAction* a : {ActionEditTemplate, ActionPrintTemplate, ActionCloneTemplate, ActionRenameTemplate,
                       ActionExportTemplate, ActionRevertToOriginal, ActionAdministration})
        a->setEnabled(isTemplate);
    // Enabled for folders as well, since this action carries the Delete key and passes folders on
    // to DeleteFolder.
    ActionDeleteTemplate->setEnabled(isTemplate || IsFolderNode(node));
    ActionCreateBlankTemplate->setEnabled(node != nullptr);
    // Importing stays available without a selection; ImportTemplate then reports that no category
    // is selected.
    ActionImportTemplate->setEnabled(true);
    ActionCreateFolder->setEnabled(node != nullptr);
    ActionDeleteFolder->setEnabled(IsFolderNode(node));
    ActionRenameFolder->setEnabled(IsFolderNode(node));
}

// ------------------------------------------------------------------ defaults

void TFormPrintTemplate::UpdateDefaultsGroup()
{
    // The default template's name lives in the database, so the field is left alone while there is
    // no connection.
    if (DataModTemplates && DataMod && DataMod->Connected())
        EditDefaultTemplate->setText(DataModTemplates->GetDefaultPrintTemplateName(0));
    QTreeWidgetItem* node = selected();
    updateActions();
    const bool show = IsTemplateNode(node) && node->parent();
    GroupDefaults->setVisible(show);
    if (!show)
        return;
    // Worked out before fillingDefaults_ is set. GetTemplateType may throw, and a flag left on
    // would stop later changes by the user from being saved.
    const quint8 type = GetTemplateType(node);
    fillingDefaults_ = true;
    QStringList entries;
    // The order of the entries is part of the file format: the index 0, 1 or 2 is what
    // SaveTemplateDefaults writes as the print range. Only the wording depends on the record type;
    // the default branch serves properties.
    switch (type) {
    case ptContacts: entries = {QStringLiteral("Selected Contact"), QStringLiteral("Displayed Contacts")}; break;
    case ptCompanies: entries = {QStringLiteral("Selected Company"), QStringLiteral("Displayed Companies")}; break;
    case ptEnquiries: entries = {QStringLiteral("Selected Enquiry"), QStringLiteral("Displayed Enquiries")}; break;
    case ptEvents: entries = {QStringLiteral("Selected Event"), QStringLiteral("Displayed Events")}; break;
    default: entries = {QStringLiteral("Selected Property"), QStringLiteral("Displayed Properties")}; break;
    }
    entries << QStringLiteral("Defined in template");
    ComboPrintRange->clear();
    ComboPrintRange->addItems(entries);
    CheckPromotedOnly->setVisible(type == ptProperties);
    // Released before ShowTemplateDefaults, which sets and clears the same flag itself while it
    // puts in the stored values.
    fillingDefaults_ = false;
    ShowTemplateDefaults();
}

// Shows what the file's header holds now. If the file is gone the controls are only disabled, so
// they cannot save to it. The flag keeps the values set here from being taken for changes by the
// user.
void TFormPrintTemplate::ShowTemplateDefaults()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        return;
    fillingDefaults_ = true;
    const QString file = GetTemplateFileName(node);
    const bool exists = QFileInfo(file).isFile();
    ComboPrintRange->setEnabled(exists);
    CheckPromotedOnly->setEnabled(exists);
    if (exists) {
        TVornTemplateHeader header;
        ReadVornTemplateHeader(file, header);
        // The range is one byte in the file and may be larger than the list: a stored 7 is shown
        // as entry 2, "Defined in template".
        ComboPrintRange->setCurrentIndex(std::min<int>(header.PrintRange, 2));
        CheckPromotedOnly->setChecked(header.promotedOnly());
        if (DebugMode) {
            LabelDebugFile->setText(file);
            LabelDebugDate->setText(QFileInfo(file).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    }
    fillingDefaults_ = false;
}

// Writes one changed value into the header of the selected template. The parameter tells which
// control was changed, so that the other control's shown value is not written along with it.
void TFormPrintTemplate::SaveTemplateDefaults(TemplateDefault changed)
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        return;
    requireTemplateFile(node);
    WaitCursor wait;
    const QString file = GetTemplateFileName(node);
    // Only the header changes; the layout stays byte for byte. The header is
    // the one stored now, and only the value the user changed is written:
    // the other one may have been changed by another copy since it was shown.
    TVornTemplateHeader header;
    InitVornTemplateHeader(header);
    const QByteArray body = LoadTemplateFile(file, header);
    // The clamp also covers a combo box without a current entry: its index -1 is stored as 0.
    if (changed == TemplateDefault::PrintRange)
        header.PrintRange = quint8(std::clamp(ComboPrintRange->currentIndex(), 0, 2));
    else
        header.PromotedOnly = CheckPromotedOnly->isChecked() ? 1 : 0;
    header.Original = 0;   // the template is no longer the shipped one
    header.setMagic(VornTemplateMagicV2);
    WriteTemplateFile(file, header, body);
    SetNodeImage(node, ImgTemplate);
    // Reads the header back, so the other control also shows its stored value if that has changed
    // since it was displayed.
    ShowTemplateDefaults();
}

// ------------------------------------------------------------------ template commands

void TFormPrintTemplate::EditTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    const QString file = GetTemplateFileName(node);
    {
        WaitCursor wait;
        // The report host lives only in this block. It and the wait cursor are gone before the
        // node and the defaults are updated from the edited file.
        TFormReports host(this);
        host.EditTemplate(file, QString());
    }
    // Saving in the editor can take away the original mark. The file is asked again only if the
    // node still shows that mark and the file still exists.
    if (IsOriginalTemplateNode(node) && QFileInfo(file).isFile() && !IsOriginalTemplate(file))
        SetNodeImage(node, ImgTemplate);
    ShowTemplateDefaults();
}

void TFormPrintTemplate::PrintSelectedTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    // Uses the settings as shown in the group. Index 0 means the selected record and 1 the
    // displayed ones; 2, and also -1 for no entry, leave the range to the template.
    const int index = ComboPrintRange->currentIndex();
    const quint8 range = index == 0 ? prSelected : index == 1 ? prDisplayed : prDefinedInTemplate;
    WaitCursor wait;
    TFormReports host(this);
    host.PrintTemplate(GetTemplateFileName(node), GetTemplateType(node), range, CheckPromotedOnly->isChecked(), true,
                       true, 1);
}

// Without replace an existing target is an error, because QFile::copy() refuses to overwrite; the
// callers that create files choose a free name first. With replace the target is overwritten. Both
// ways end in the same message, which carries the underlying reason on its second line.
void TFormPrintTemplate::copyTemplate(const QString& source, const QString& target, bool replace)
{
    QString reason;
    if (replace) {
        try {
            CopyFileReplacing(source, target);
            return;
        } catch (const VornException& e) {
            reason = e.message();
        }
    } else {
        QFile in(source);
        if (in.copy(target))
            return;
        reason = in.errorString();
    }
    throw VornException(QStringLiteral("Unable to copy template ") + source + QStringLiteral(" to ") + target +
                        QStringLiteral(".\n") + reason);
}

void TFormPrintTemplate::CloneTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    const QString file = GetTemplateFileName(node);
    // The copy stays in the folder of its source: "Offer.rtm" is proposed as "Copy of Offer.rtm",
    // and GetUniqueFileName settles the name that is really used. The node text is taken from that
    // result.
    const QString target = GetUniqueFileName(QFileInfo(file).absolutePath() + QStringLiteral("/Copy of ") + fileNameOnly(file));
    copyTemplate(file, target);
    // The file is copied with its header, so the clone of an original can carry the mark too. The
    // copy itself is asked for the right image.
    addNode(node->parent(), QFileInfo(target).completeBaseName(), IsOriginalTemplate(target) ? ImgOriginal : ImgTemplate);
}

void TFormPrintTemplate::CreateBlankTemplate()
{
    // The same blank file is used for every record type, although it is stored under Properties.
    // It is checked before the selection, so a missing file is reported even when no node is
    // selected.
    const QString blank = TemplatePathFromRelative(SystemPrintTemplatesPath, QStringLiteral("Properties\\New Template.rtm"));
    if (!QFileInfo(blank).isFile())
        throw VornException(formatS(QStringLiteral("Cannot create new blank template. \"%s\" file not found."), blank));
    QTreeWidgetItem* node = selected();
    if (!node)
        return;
    const QString folder = NodeFolder(node);
    if (!QFileInfo(folder).isDir())
        return;
    const QString target = GetUniqueFileName(folder + QStringLiteral("/New Template.rtm"));
    copyTemplate(blank, target);
    // With a template selected, the new one is added beside it, matching the folder NodeFolder
    // returned above.
    addNode(folderNodeOf(node), QFileInfo(target).completeBaseName(), ImgTemplate);
}

// Shared by the template and folder delete commands. "No" is the preselected answer. The node is
// deleted only after the path has gone to the trash; a folder's child nodes go with it. The caller
// must not use the node afterwards.
void TFormPrintTemplate::trashNode(QTreeWidgetItem* node, const QString& path, const QString& question,
                                   const QString& failure)
{
    if (!AskYesNo(question, PromptNo))
        return;
    if (!MoveToTrash(path))
        throw VornException(failure);
    delete node;
    UpdateDefaultsGroup();
}

// Returns the new name, or an empty string when there is nothing to do: the question was
// cancelled, the name is unchanged after trimming, or it is invalid and the error has been shown.
// An emptied field counts as invalid, so an empty result is never a name.
QString TFormPrintTemplate::askNodeName(QTreeWidgetItem* node, const QString& title, const QString& label)
{
    QString name = node->text(0);
    if (!prompts().askText({title, label, name}, name))
        return {};
    name = name.trimmed();
    if (name == node->text(0))
        return {};
    if (!IsValidTemplateName(name)) {
        ShowError(InvalidName);
        return {};
    }
    return name;
}

// Both paths must be built before the call, as they depend on the node's old text. The text
// changes only after the rename on disk worked, so a failure leaves the tree matching the disk.
void TFormPrintTemplate::renameNode(QTreeWidgetItem* node, const QString& name, const QString& path,
                                    const QString& target, const QString& nameTaken, const QString& failure)
{
    if (QFileInfo::exists(target))
        throw VornException(nameTaken);
    if (!QDir().rename(path, target))
        throw VornException(failure);
    node->setText(0, name);
    TreeView->sortItems(0, Qt::AscendingOrder);
    SelectNode(node);
}

void TFormPrintTemplate::DeleteTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    const QString file = GetTemplateFileName(node);
    trashNode(node, file, QStringLiteral("Are you sure you want to move \"") + fileNameOnly(file) +
                              QStringLiteral("\" to the trash?"),
              QStringLiteral("Unable to delete template ") + file + QStringLiteral("."));
}

// The child nodes need no check of their own, because the whole directory is moved. A record type
// folder is not a folder node and ends in the exception.
void TFormPrintTemplate::DeleteFolder()
{
    QTreeWidgetItem* node = selected();
    if (!IsFolderNode(node))
        throw VornException(QStringLiteral("No folder selected."));
    const QString folder = GetNodePath(node);
    trashNode(node, folder,
              QStringLiteral("Are you sure you want to move the folder \"") + node->text(0) +
                  QStringLiteral("\" and all of its contents to the trash?"),
              QStringLiteral("Unable to delete folder ") + folder + QStringLiteral("."));
}

void TFormPrintTemplate::RenameTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    const QString name = askNodeName(node, QStringLiteral("Rename template"), QStringLiteral("Template name"));
    if (name.isEmpty())
        return;
    const QString file = GetTemplateFileName(node);
    renameNode(node, name, file, QFileInfo(file).absolutePath() + QLatin1Char('/') + name + QStringLiteral(".rtm"),
               QStringLiteral("Cannot rename template: A template with the name you specified already exists. "
                              "Specify a different name."),
               QStringLiteral("Unable to rename template ") + file + QStringLiteral("."));
}

// Copies a chosen file into the selected folder. A file with the same name is not replaced, since
// the target name goes through GetUniqueFileName first: the imported template gets another name
// instead.
void TFormPrintTemplate::ImportTemplate()
{
    const QString source =
        reportDevices().chooseTemplateFile(QStringLiteral("Select Vorn Print Template"), TemplateFilter, QString());
    if (source.isEmpty())
        return;
    QTreeWidgetItem* node = selected();
    if (!node)
        throw VornException(QStringLiteral("Cannot import template file. No category selected."));
    const QString folder = NodeFolder(node);
    const QString target = GetUniqueFileName(folder + QLatin1Char('/') + fileNameOnly(source));
    copyTemplate(source, target);
    addNode(folderNodeOf(node), QFileInfo(target).completeBaseName(), ImgTemplate);
}

void TFormPrintTemplate::ExportTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    const QString file = GetTemplateFileName(node);
    // The save dialog asks before an existing file is replaced.
    const QString target = reportDevices().chooseSaveFile(QStringLiteral("Save Vorn Print Template As"),
                                                         TemplateFilter, QStringLiteral("rtm"), fileNameOnly(file));
    if (target.isEmpty())
        return;
    // Replacing is allowed here because the user has already agreed to it in the dialog.
    copyTemplate(file, target, true);
}

void TFormPrintTemplate::RevertToOriginal()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        throw VornException(QStringLiteral("No template selected."));
    requireTemplateFile(node);
    // Decided by the node's image, which the commands keep in step with the header.
    if (IsOriginalTemplateNode(node))
        throw VornException(QStringLiteral("No need to revert to original. Template has not changed."));
    const QString file = GetTemplateFileName(node);
    TVornTemplateHeader header;
    ReadVornTemplateHeader(file, header);
    // The header names the original by a path relative to the originals folder. Templates made
    // from a blank one may have no such name.
    const QString originalName = header.originalName().trimmed();
    if (originalName.isEmpty())
        throw VornException(
            QStringLiteral("Template has no original template. It was probably derived from a blank template."));
    const QString original = TemplatePathFromRelative(OriginalPrintTemplatesPath, originalName);
    // A header may name any path; only the shipped originals are copied.
    bool inside = IsPathInsideFolder(original, OriginalPrintTemplatesPath);
    if (inside && QFileInfo(original).exists()) {
        // The first test looks only at the path's text. This one resolves symbolic links on both
        // sides, so a link inside the originals folder that leads elsewhere is refused. It needs
        // an existing file, because canonicalFilePath() is empty for a missing one.
        const QString realRoot = QFileInfo(OriginalPrintTemplatesPath).canonicalFilePath();
        inside = IsPathInsideFolder(QFileInfo(original).canonicalFilePath(), realRoot);
    }
    if (!inside || !QFileInfo(original).isFile())
        throw VornException(formatS(QStringLiteral("Original template \"%s\" not found."), original));
    if (AskQuestion(QStringLiteral("Are you sure you want to discard your changes and revert to the original Vorn "
                                   "template?"),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
        return;
    // The whole file is replaced, header included, so the defaults are those of the original again
    // and have to be shown anew.
    CopyFileReplacing(original, file);
    SetNodeImage(node, ImgOriginal);
    ShowTemplateDefaults();
    ShowMessage(QStringLiteral("Template successfully reverted to original"));
}

// Returns silently when no template is selected, unlike the other commands, since the key
// combination in the tree can be pressed on any node.
void TFormPrintTemplate::AdministerTemplate()
{
    QTreeWidgetItem* node = selected();
    if (!IsTemplateNode(node))
        return;
    requireTemplateFile(node);
    const QString file = GetTemplateFileName(node);
    TVornTemplateHeader header;
    ReadVornTemplateHeader(file, header);
    // Turns the full path into the form in which original names are stored, relative and with
    // backslashes: "/data/T/Contacts/Offer.rtm" under "/data/T" becomes "Contacts\Offer.rtm". The
    // loop removes the slash that remains if the root is written without one.
    QString relative = file.mid(PrintTemplatesFolder.size());
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    TFormDefaultTemplateAdministration dialog(QString::fromLatin1(header.magic()), header.Version, header.original(),
                                              header.originalName(), relative, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool original = dialog.CheckOriginal->isChecked();
    const QString name = dialog.EditOriginalName->text().left(255);
    // Compared with the values read before the dialog opened, so that confirming without a change
    // does not write the file.
    if (original == header.original() && name == header.originalName())
        return;
    StampTemplateHeader(file, original, name);
    SetNodeImage(node, original ? ImgOriginal : ImgTemplate);
}

// ------------------------------------------------------------------ folder commands

void TFormPrintTemplate::CreateFolder()
{
    QTreeWidgetItem* node = selected();
    if (!node)
        return;
    QString name;
    // Only a cancelled question ends quietly. An empty name has its own message below and is
    // tested before the general name rule, which would refuse it too.
    if (!prompts().askText({QStringLiteral("New folder"), QStringLiteral("Folder name"), QString()}, name))
        return;
    name = name.trimmed();
    if (name.isEmpty()) {
        ShowError(QStringLiteral("Cannot create category. No name specified."));
        return;
    }
    if (!IsValidTemplateName(name)) {
        ShowError(InvalidName);
        return;
    }
    // With a template selected, the folder is created beside that template.
    const QString folder = NodeFolder(node) + QLatin1Char('/') + name;
    if (QFileInfo::exists(folder)) {
        ShowError(QStringLiteral("Cannot create category. Category already exists."));
        return;
    }
    // Creates one level only, so it fails if the parent folder has disappeared meanwhile, and the
    // tree then stays unchanged.
    if (!QDir().mkdir(folder))
        throw VornException(QStringLiteral("Unable to create folder ") + folder + QStringLiteral("."));
    addNode(folderNodeOf(node), name, ImgFolderOpen);
}

void TFormPrintTemplate::RenameFolder()
{
    QTreeWidgetItem* node = selected();
    if (!IsFolderNode(node))
        throw VornException(QStringLiteral("No folder selected."));
    const QString name = askNodeName(node, QStringLiteral("Rename folder"), QStringLiteral("Folder name"));
    if (name.isEmpty())
        return;
    // The old path is taken before renameNode changes the text. The templates below need no
    // update, because their paths are built from the texts of their parents.
    const QString folder = GetNodePath(node);
    renameNode(node, name, folder, QFileInfo(folder).absolutePath() + QLatin1Char('/') + name,
               QStringLiteral("Cannot rename template folder: A folder with the name you specified already exists. "
                              "Specify a different folder name."),
               QStringLiteral("Unable to rename folder ") + folder + QStringLiteral("."));
}

// Decides whether a drop would move anything. Dropping on a template means dropping into its
// folder. Record type folders can receive nodes but cannot be moved themselves. It is called for
// each drag move, and again before the move on disk.
bool TFormPrintTemplate::CanDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const
{
    if (!dragged || !target || !dragged->parent())
        return false;
    if (IsTemplateNode(dragged)) {
        QTreeWidgetItem* folder = IsTemplateNode(target) ? target->parent() : target;
        return folder && folder != dragged->parent();
    }
    if (!IsFolderNode(dragged))
        return false;
    if (target == dragged || target == dragged->parent())
        return false;
    // A sibling template stands for the folder the dragged one already lies in, so nothing would
    // change.
    if (IsTemplateNode(target) && target->parent() == dragged->parent())
        return false;
    // A folder cannot be moved into its own subtree: with Letters containing Old, dropping Letters
    // on Old or on a template inside it is refused.
    return !IsAncestorNode(dragged, target);
}

// Moves the file or folder on disk and then its node. A template dropped under another top-level
// folder changes its record type with that, because GetTemplateType reads it from the tree.
void TFormPrintTemplate::DropNode(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    if (!CanDrop(dragged, target))
        return;
    QTreeWidgetItem* folderNode = IsTemplateNode(target) ? target->parent() : target;
    const QString source = IsTemplateNode(dragged) ? GetTemplateFileName(dragged) : GetNodePath(dragged);
    const QString dest = GetNodePath(folderNode) + QLatin1Char('/') + QFileInfo(source).fileName();
    // Checked before the move, so an existing file or folder of that name is reported in words and
    // stays as it is.
    if (QFileInfo::exists(dest))
        throw VornException(QStringLiteral("Unable to move ") + source + QStringLiteral(": ") + dest +
                            QStringLiteral(" already exists."));
    if (!QDir().rename(source, dest))
        throw VornException(QStringLiteral("Unable to move ") + source + QStringLiteral(" to ") + dest +
                            QStringLiteral("."));
    // Reached only after the disk move worked. takeChild() detaches the node with its children
    // without deleting it, and it must come first, because addChild() does not take an item that
    // still has a parent.
    QTreeWidgetItem* parent = dragged->parent();
    parent->takeChild(parent->indexOfChild(dragged));
    folderNode->addChild(dragged);
    TreeView->sortItems(0, Qt::AscendingOrder);
    SelectNode(dragged);
}

// ------------------------------------------------------------------ interface tab

void TFormPrintTemplate::FillMenuTemplates()
{
    GridMenuTemplates->setRowCount(0);
    if (!DataModTemplates || !DataMod || !DataMod->Connected())
        return;
    // The query returns a single string, so the names are joined with line feeds and split again
    // below. The inner select orders them without regard to case. An empty table yields no rows,
    // as empty parts are skipped.
    const QString rows = DataModTemplates->GetSQLStringValue(QStringLiteral(
        "SELECT group_concat(TemplateName, char(10)) FROM (SELECT TemplateName FROM PropertyMenuTemplates ORDER BY "
        "TemplateName COLLATE NOCASE)"));
    for (const QString& name : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int row = GridMenuTemplates->rowCount();
        GridMenuTemplates->insertRow(row);
        GridMenuTemplates->setItem(row, 0, new QTableWidgetItem(name));
    }
}

void TFormPrintTemplate::SelectDefaultTemplate()
{
    if (!DataModTemplates)
        return;
    // The current default is passed in as the starting value, and SelectPrintTemplate puts the
    // choice in the same variable. When it returns false, neither the setting nor the field
    // changes.
    QString name = DataModTemplates->GetDefaultPrintTemplateName(0);
    if (!DataModTemplates->SelectPrintTemplate(name, ptProperties))
        return;
    DataModTemplates->SetDefaultPrintTemplateName(0, name);
    EditDefaultTemplate->setText(name);
}

void TFormPrintTemplate::AddMenuTemplate()
{
    if (!DataModTemplates)
        return;
    QString name;
    if (!DataModTemplates->SelectPrintTemplate(name, ptProperties))
        return;
    // Bound: file names may hold quotes.
    const QString found = DataModTemplates->GetSQLStringValue(
        QStringLiteral("SELECT COUNT(*) FROM PropertyMenuTemplates WHERE TemplateName = :Name"),
        {{QStringLiteral("Name"), name}});
    // Keeps a template from appearing twice in the menu. The exception ends the command before the
    // insert.
    if (found.toInt() > 0)
        throw VornException(QStringLiteral("Template is already in list."));
    DataModTemplates->ExecSQL(QStringLiteral("INSERT INTO PropertyMenuTemplates (TemplateName) VALUES (:Name)"),
                              {{QStringLiteral("Name"), name}});
    // The menu and the grid are both filled again after the table has changed, so they show what
    // is stored and not what was added by hand.
    DataModTemplates->FillPrintTemplatesMenu();
    FillMenuTemplates();
}

void TFormPrintTemplate::RemoveMenuTemplate()
{
    if (!DataModTemplates)
        return;
    const int row = GridMenuTemplates->currentRow();
    // currentRow() is -1 while no row is chosen, for instance in an empty grid.
    if (row < 0 || !GridMenuTemplates->item(row, 0))
        return;
    if (AskQuestion(QStringLiteral("Are you sure you want to remove the selected print button menu item?"),
                    PromptYes | PromptNo, PromptNo) != PromptYes)
        return;
    // A row another copy removed meanwhile simply deletes nothing.
    DataModTemplates->ExecSQL(QStringLiteral("DELETE FROM PropertyMenuTemplates WHERE TemplateName = :Name"),
                              {{QStringLiteral("Name"), GridMenuTemplates->item(row, 0)->text()}});
    DataModTemplates->FillPrintTemplatesMenu();
    FillMenuTemplates();
}

// ------------------------------------------------------------------ administration

TFormDefaultTemplateAdministration::TFormDefaultTemplateAdministration(const QString& magic, qint32 version,
                                                                       bool original, const QString& originalName,
                                                                       const QString& currentName, QWidget* parent)
    : QDialog(parent), currentName_(currentName)
{
    // The dialog writes no file. It only collects the values; AdministerTemplate reads the check
    // box and the name field after OK and stamps them into the header.
    setWindowTitle(QStringLiteral("Default Template Administration"));
    auto* layout = new QVBoxLayout(this);
    // The cut applies to the whole text: the caption takes 10 of the 35 characters, which leaves
    // 25 for the header's magic.
    LabelHeaderID = new QLabel((QStringLiteral("HeaderID: ") + magic).left(35));
    LabelVersion = new QLabel(QStringLiteral("Version: ") + QString::number(version));
    CheckOriginal = new QCheckBox(QStringLiteral("Original Template"));
    CheckOriginal->setChecked(original);
    EditOriginalName = new QLineEdit(originalName);
    // The same limit as in AdministerTemplate, which also cuts the name to 255 characters.
    EditOriginalName->setMaxLength(255);
    layout->addWidget(LabelHeaderID);
    layout->addWidget(LabelVersion);
    layout->addWidget(CheckOriginal);
    layout->addWidget(new QLabel(QStringLiteral("Original Name:")));
    layout->addWidget(EditOriginalName);
    auto* group = new QGroupBox(QStringLiteral("Original Path"));
    auto* gl = new QVBoxLayout(group);
    LabelCurrentName = new QLabel(QStringLiteral("Current name: ") + currentName);
    LabelCurrentName->setWordWrap(true);
    ButtonCurrentName = new QPushButton(QStringLiteral("Current Name"));
    gl->addWidget(LabelCurrentName);
    gl->addWidget(ButtonCurrentName, 0, Qt::AlignLeft);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonCurrentName, &QPushButton::clicked, this, [this] { EditOriginalName->setText(currentName_); });
    // Listens to clicked, which is emitted for the user's clicks and not for setChecked(). Ticking
    // proposes the current path only if the field is empty, so a name already there is kept;
    // clearing the tick empties the field, since such a template has no original name to keep.
    connect(CheckOriginal, &QCheckBox::clicked, this, [this](bool on) {
        if (on && EditOriginalName->text().isEmpty())
            EditOriginalName->setText(currentName_);
        else if (!on)
            EditOriginalName->clear();
    });
    setMinimumWidth(360);
}
