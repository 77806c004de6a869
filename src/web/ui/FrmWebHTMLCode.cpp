/*
 * Shows a tree of HTML template and code segment files next to a text editor, and keeps the
 * design, its files and the editor in step. A fixed table supplies the tree rows; Refresh turns
 * them into nodes and showCurrent loads the selected node's file into the editor. SaveCurrent
 * writes the text back before the selection, template, view or window changes. The members
 * current_, loadedFile_, loadedText_ and hasLoaded_ tie the editor text to its node and file,
 * while filling_ mutes the signals raised when code fills the controls. Other windows reach this
 * one through the designer hooks set at the end.
 */
#include "FrmWebHTMLCode.h"
#include "CodeEditor.h"
#include "TitleBand.h"

#include "FrmWebDesigner.h"
#include "WebEditorFiles.h"

#include "DtaMod.h"
#include "FrmEnvironmentOptions.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebDesign.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Becomes null by itself when the window is deleted, which happens on close because of
// WA_DeleteOnClose. Test it before each use.
QPointer<TFormWebHTMLCode> FormWebHTMLCode;

namespace {
constexpr int kHelpContext = 6650;
// Item data under this role is the node's position in nodes_. The selection handler and selectRow
// use it to get from a tree item to its node, since the tree is nested and nodes_ is flat.
constexpr int kNodeRole = Qt::UserRole + 1;
const QString kTemplateFilter =
    QStringLiteral("Vorn HTML Templates (*.html *.htm *.php *.asp);;All files (*)");

// One row of the fixed tree. The rows stand in display order and level counts from 1, so a row's
// parent is the nearest earlier row with a smaller level. Kind 1 is the category page template, 2
// the property page template and 3 a code segment. The file name has to match a name known to
// WebTemplateFileName, or building the rows throws.
struct RowSpec {
    int level;
    bool advanced;
    const char* caption;
    quint8 kind;
    const char* file;
    const char* description;
};

// clang-format off
const RowSpec kRows[] = {
    {1, false, "Category Pages", 1, "category_template.html", "Main category pages template."},
    {2, false, "Property", 3, "category_property.html", "Contents of one cell in the properties table on the category page."},
    {3, true, "Table Begin", 3, "category_property_tablebegin.html", "Property table begin code."},
    {3, true, "Table End", 3, "category_property_tableend.html", "Property table end code."},
    {3, true, "Row Begin", 3, "category_property_rowbegin.html", "Property table row begin code."},
    {3, true, "Row End", 3, "category_property_rowend.html", "Property table row end code."},
    {3, true, "Cell Begin", 3, "category_property_cellbegin.html", "Property table cell begin code."},
    {3, true, "Cell End", 3, "category_property_cellend.html", "Property table cell end code."},
    {3, true, "Header", 3, "category_property_header.html", "Contents of header cell in the properties table on the category page. This is often empty."},
    {4, true, "Row Begin", 3, "category_property_header_rowbegin.html", "Header row begin code."},
    {4, true, "Row End", 3, "category_property_header_rowend.html", "Header row end code."},
    {4, true, "Cell Begin", 3, "category_property_header_cellbegin.html", "Header cell begin code."},
    {4, true, "Cell End", 3, "category_property_header_cellend.html", "Header cell end code."},
    {2, false, "Subcategory", 3, "category_subcategory.html", "One subcategory item."},
    {2, false, "No Properties", 3, "category_noproperties.html", "Shown when a category contains no properties or subcategories."},
    {2, false, "Search Form", 3, "search_form.html", "Form code used on search page."},
    {1, false, "Property Pages", 2, "property_template.html", "Main property page template."},
    {2, false, "Room", 3, "property_room.html", "One room item."},
    {2, false, "Image", 3, "property_image.html", "Contents of one property image in the images table."},
    {3, true, "Table Begin", 3, "property_image_tablebegin.html", "Image table begin code."},
    {3, true, "Table End", 3, "property_image_tableend.html", "Image table end code."},
    {3, true, "Row Begin", 3, "property_image_rowbegin.html", "Image table row begin code."},
    {3, true, "Row End", 3, "property_image_rowend.html", "Image table row end code."},
    {3, true, "Cell Begin", 3, "property_image_cellbegin.html", "Image table cell begin code."},
    {3, true, "Cell End", 3, "property_image_cellend.html", "Image table cell end code."},
    {2, false, "Feature", 3, "property_feature.html", "One feature item."},
    {2, false, "Inclusion", 3, "property_inclusion.html", "One inclusion item."},
    {2, false, "Service", 3, "property_service.html", "One service item."},
};
// clang-format on

TWebTemplateIndex templateIndexOf(const QString& fileName)
{
    // Tries the indexes from 0 up to WebTemplateCount - 1, which relies on the enumeration's
    // values being contiguous from 0.
    for (int i = 0; i < WebTemplateCount; ++i)
        if (WebTemplateFileName(static_cast<TWebTemplateIndex>(i)) == fileName)
            return static_cast<TWebTemplateIndex>(i);
    // A table row whose file has no template index stops the row building here instead of being
    // tied to a wrong template.
    throw VornException(QStringLiteral("Internal error: Unknown template \"%1\".").arg(fileName));
}

// Compares the cleaned paths as text and does not look at the disk. The added slash keeps
// neighbours apart: with the folder "/a/web", the file "/a/web/x.html" is inside but
// "/a/web2/x.html" is not. Cleaning resolves "..", so "/a/web/../x.html" counts as "/a/x.html" and
// is outside. An empty folder contains nothing.
bool isInsideFolder(const QString& file, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    return QDir::cleanPath(file).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// Template names are stored as the user typed them, so blanks and native separators are dealt with
// here, on reading.
QString toPath(const QString& stored)
{
    return QDir::fromNativeSeparators(stored.trimmed());
}
} // namespace

// Builds the flat node list, with 28 rows when advanced rows are wanted and 11 otherwise. FileName
// stays empty here; Refresh fills it for segments and showCurrent for templates. A node's position
// depends on withAdvanced, so a row number must not be kept across a change of that setting.
std::vector<TCodeSegmentNode> WebHTMLCodeRows(bool withAdvanced)
{
    std::vector<TCodeSegmentNode> rows;
    for (const RowSpec& r : kRows) {
        // Leaving rows out orphans nothing: the level 4 rows hang below "Header", which is
        // advanced as well and goes with them.
        if (r.advanced && !withAdvanced)
            continue;
        TCodeSegmentNode n;
        n.Caption = QString::fromLatin1(r.caption);
        n.Kind = r.kind;
        n.Description = QString::fromLatin1(r.description);
        n.Text = templateIndexOf(QString::fromLatin1(r.file));
        n.Level = r.level;
        n.Advanced = r.advanced;
        rows.push_back(n);
    }
    return rows;
}

// Returns a reference to one shared function object, so assigning to the result replaces what
// ExternalEdit opens. The default does nothing unless the data module exists and is connected.
std::function<void(QWidget*)>& TFormWebHTMLCode::environmentOptions()
{
    static std::function<void(QWidget*)> open = [](QWidget* parent) {
        if (!DataMod || !DataMod->Connected())
            return;
        TFormEnvironmentOptions form(*DataMod, parent);
        // The page is found by its caption. If no tab is called "Tools", the form opens on
        // whatever page it starts with.
        for (int i = 0; i < form.Pages->count(); ++i)
            if (form.Pages->tabText(i) == QLatin1String("Tools"))
                form.Pages->setCurrentIndex(i);
        form.exec();
    };
    return open;
}

// Replaceable in the same way as environmentOptions. The result tells whether the program could be
// started, and ExternalEdit falls back to its question when it is false. The arguments are passed
// as a list, so blanks in a file name need no quoting.
std::function<bool(const QString&, const QStringList&)>& TFormWebHTMLCode::startProgram()
{
    static std::function<bool(const QString&, const QStringList&)> start =
        [](const QString& program, const QStringList& arguments) { return QProcess::startDetached(program, arguments); };
    return start;
}

// Builds the controls and connects them but loads nothing. Refresh has to follow before the window
// shows a tree, as ShowWebHTMLCode does. The editor is both the Qt parent and the source of the
// design, so the window must not be used after that editor is gone.
TFormWebHTMLCode::TFormWebHTMLCode(TFormWebDesigner& editor) : QMainWindow(&editor), editor_(editor)
{
    setObjectName(QStringLiteral("FormWebHTMLCode"));
    setWindowTitle(QStringLiteral("Vorn HTML Code"));
    setWindowFlag(Qt::Window);

    ActionRevertToOriginal = new QAction(QStringLiteral("Revert to Original"), this);
    ActionViewAdvancedCodeSegments = new QAction(QStringLiteral("View Advanced Code Segments"), this);
    ActionViewAdvancedCodeSegments->setCheckable(true);
    ActionViewAdvancedCodeSegments->setChecked(WebDesignHTMLCodeShowAdvancedTags);
    ActionShowCodeFolder = new QAction(QStringLiteral("Vorn HTML Code Folder..."), this);
    ActionHelp = new QAction(QStringLiteral("HTML Code Help..."), this);
    ActionHelp->setShortcut(QKeySequence::HelpContents);
    addActions({ActionRevertToOriginal, ActionViewAdvancedCodeSegments, ActionShowCodeFolder, ActionHelp});
    // The called methods report trouble by throwing, and an exception must not escape from a Qt
    // slot. That is why the connections here go through RunShowingErrors.
    connect(ActionRevertToOriginal, &QAction::triggered, this, [this] { RunShowingErrors([this] { RevertToOriginal(); }); });
    // The triggered signal comes from a user's choice and not from setChecked, so Refresh can set
    // the check mark without starting another refresh.
    connect(ActionViewAdvancedCodeSegments, &QAction::triggered, this,
            [this](bool on) { RunShowingErrors([this, on] { ViewAdvancedCodeSegments(on); }); });
    connect(ActionShowCodeFolder, &QAction::triggered, this, [this] { RunShowingErrors([this] { ShowCodeFolder(); }); });
    connect(ActionHelp, &QAction::triggered, this, [] { ShowHelpContext(kHelpContext); });
    setProperty("helpContext", kHelpContext);

    menuBar()->addMenu(QStringLiteral("&Tag"))->addAction(ActionRevertToOriginal);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(ActionViewAdvancedCodeSegments);
    view->addSeparator();
    view->addAction(ActionShowCodeFolder);
    menuBar()->addMenu(QStringLiteral("&Help"))->addAction(ActionHelp);

    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    LabelTitle = new QLabel;
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    StyleTitleBandLabel(LabelTitle, QStringLiteral("font-weight: bold; padding: 6px;"));
    // Lets the label shrink below the width of its text. Otherwise a long title would set the
    // minimum width of the whole window.
    LabelTitle->setMinimumWidth(1);
    root->addWidget(LabelTitle);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(6, 6, 0, 6);
    auto* tagsLabel = new QLabel(QStringLiteral(" Tags"));
    VirtualStringTreeCode = new QTreeView;
    VirtualStringTreeCode->setObjectName(QStringLiteral("VirtualStringTreeCode"));
    TreeModel = new QStandardItemModel(this);
    // The model has to be set before the selection model is connected further down, because
    // setModel gives the view a new selection model.
    VirtualStringTreeCode->setModel(TreeModel);
    VirtualStringTreeCode->setHeaderHidden(true);
    VirtualStringTreeCode->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VirtualStringTreeCode->setSelectionMode(QAbstractItemView::SingleSelection);
    // The context menu is made from the tree's own actions, so it offers just the revert action
    // added on the next line.
    VirtualStringTreeCode->setContextMenuPolicy(Qt::ActionsContextMenu);
    VirtualStringTreeCode->addAction(ActionRevertToOriginal);
    VirtualStringTreeCode->setMinimumWidth(150);
    tagsLabel->setBuddy(VirtualStringTreeCode);
    leftLayout->addWidget(tagsLabel);
    leftLayout->addWidget(VirtualStringTreeCode, 1);
    splitter->addWidget(left);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 6, 6, 6);
    auto* explanationLabel = new QLabel(QStringLiteral(" Explanation:"));
    MemoExplanation = new QPlainTextEdit;
    MemoExplanation->setObjectName(QStringLiteral("MemoExplanation"));
    MemoExplanation->setReadOnly(true);
    MemoExplanation->setFocusPolicy(Qt::NoFocus);
    // Room for three lines of text plus 12 pixels for the frame and margins; a line spacing of 16
    // gives 60 pixels.
    MemoExplanation->setFixedHeight(MemoExplanation->fontMetrics().lineSpacing() * 3 + 12);
    rightLayout->addWidget(explanationLabel);
    rightLayout->addWidget(MemoExplanation);

    QString editorError;
    Editor = NewCodeEditor(CodeEditor::Language::Html, &editorError);
    // A reported problem leads to a warning, and the window is then built with the editor that was
    // returned.
    if (!editorError.isEmpty())
        ShowWarning(editorError);
    Editor->widget()->setObjectName(QStringLiteral("Editor"));
    Editor->widget()->setMinimumSize(200, 120);
    rightLayout->addWidget(Editor->widget(), 1);

    PanelTemplate = new QWidget;
    auto* panel = new QHBoxLayout(PanelTemplate);
    panel->setContentsMargins(0, 4, 0, 0);
    auto* templateLabel = new QLabel(QStringLiteral("Template location:"));
    cxButtonEditTemplate = new QLineEdit;
    cxButtonEditTemplate->setObjectName(QStringLiteral("cxButtonEditTemplate"));
    cxButtonEditTemplate->setMinimumWidth(80);
    templateLabel->setBuddy(cxButtonEditTemplate);
    ButtonBrowseTemplate = new QToolButton;
    ButtonBrowseTemplate->setText(QStringLiteral("..."));
    ButtonExternalEdit = new QPushButton(QStringLiteral("External Edit..."));
    ButtonCreateCopy = new QPushButton(QStringLiteral("Create Copy..."));
    panel->addWidget(templateLabel);
    panel->addWidget(cxButtonEditTemplate, 1);
    panel->addWidget(ButtonBrowseTemplate);
    panel->addWidget(ButtonExternalEdit);
    panel->addWidget(ButtonCreateCopy);
    rightLayout->addWidget(PanelTemplate);
    splitter->addWidget(right);
    // Extra width goes to the right pane when the window grows; the tree keeps its size.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 560});
    root->addWidget(splitter, 1);
    setCentralWidget(central);

    LabelStatus = new QLabel;
    // A long file path in the status bar must not widen the window either.
    LabelStatus->setMinimumWidth(1);
    statusBar()->addWidget(LabelStatus, 1);
    statusBar()->setSizeGripEnabled(true);

    connect(ButtonBrowseTemplate, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { BrowseTemplate(); }); });
    connect(ButtonExternalEdit, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { ExternalEdit(); }); });
    connect(ButtonCreateCopy, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { CreateCopy(); }); });
    // The signal also fires when code sets the text. showCurrent mutes it with filling_, whereas
    // BrowseTemplate and CreateCopy leave it active because they count on it to apply the chosen
    // file.
    connect(cxButtonEditTemplate, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!filling_)
            RunShowingErrors([this, &text] { templateChanged(text); });
    });
    // Refresh moves the current item as well, while it clears and refills the tree; filling_ keeps
    // those changes from saving or loading anything.
    connect(VirtualStringTreeCode->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (filling_)
                    return;
                const int row = index.isValid() ? index.data(kNodeRole).toInt() : -1;
                if (row == current_)
                    return;
                // The edited text goes to its file first; when that fails the
                // selection stays where the text belongs.
                bool saved = false;
                RunShowingErrors([this, &saved] {
                    SaveCurrent();
                    saved = true;
                });
                if (!saved) {
                    // This fires the same signal again, but the row then equals current_ and the
                    // nested call returns at once.
                    selectRow(current_);
                    return;
                }
                // Changed only after the save, because SaveCurrent uses current_ to find which
                // design template the text belongs to.
                current_ = row;
                RunShowingErrors([this] { showCurrent(); });
            });
    resize(820, 560);
}

TFormWebHTMLCode::~TFormWebHTMLCode() = default;

// An empty result means that the design has no code folder. It is passed on as empty so that
// callers can test for it before joining a file name to it.
QString TFormWebHTMLCode::codeFolder() const
{
    const QString folder = editor_.design().WebDesignHTMLCodeFolder;
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

// Valid for kinds 1 and 2 only; a code segment has no such template and throws.
QString TFormWebHTMLCode::defaultTemplate(quint8 kind) const
{
    if (kind == 1)
        return codeFolder() + QStringLiteral("/category_template.html");
    if (kind == 2)
        return codeFolder() + QStringLiteral("/property_template.html");
    throw VornException(QStringLiteral("Internal error: Unknown template type."));
}

// Each kind other than 1 reads the property template, so callers must rule out kind 3 first.
QString TFormWebHTMLCode::optionTemplate(quint8 kind) const
{
    const TWebDesignOptions& o = editor_.design().Options;
    return toPath(kind == 1 ? o.WebCategoryTemplateFileName : o.WebPropertyTemplateFileName);
}

// Stores the text unchanged, even if it names no file yet. An empty string makes showCurrent fall
// back to the template in the code folder.
void TFormWebHTMLCode::setOptionTemplate(quint8 kind, const QString& file)
{
    TWebDesignOptions& o = editor_.design().Options;
    if (kind == 1)
        o.WebCategoryTemplateFileName = file;
    else if (kind == 2)
        o.WebPropertyTemplateFileName = file;
    else
        throw VornException(QStringLiteral("Internal error: Unknown template type"));
}

// Only the base name counts: "/a/web/property_room.html" maps to "property_room.html" in the
// installed Templates folder, wherever the given file lies.
QString TFormWebHTMLCode::shippedFile(const QString& file) const
{
    return WebPublishingSystemFolder() + QStringLiteral("/Templates/") + QFileInfo(file).fileName();
}

// Puts a missing file back from the installed copy and never replaces an existing one. False
// covers several cases: nothing was missing, the file lies outside the code folder, or there is no
// installed copy. Callers therefore ignore the result and check for the file themselves.
bool TFormWebHTMLCode::restoreFromShipped(const QString& file) const
{
    if (file.isEmpty() || QFileInfo::exists(file))
        return false;
    // Only the design's own folder is ever written from the installed copies.
    if (!isInsideFolder(file, codeFolder()))
        return false;
    const QString source = shippedFile(file);
    if (!QFileInfo(source).isFile())
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    CopyFileReplacing(source, file);
    return true;
}

// Rebuilds the nodes and the tree from the table, selects the first row and loads it. Clearing
// hasLoaded_ drops unsaved editor text, so a caller that wants to keep it must call SaveCurrent
// first.
void TFormWebHTMLCode::Refresh()
{
    filling_ = true;
    // The destructor resets the flag on an exception too; a flag left set would mute the selection
    // and template signals for good.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{filling_};
    nodes_ = WebHTMLCodeRows(WebDesignHTMLCodeShowAdvancedTags);
    ActionViewAdvancedCodeSegments->setChecked(WebDesignHTMLCodeShowAdvancedTags);
    TreeModel->clear();
    std::vector<QStandardItem*> parents;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        TCodeSegmentNode& n = nodes_[i];
        // Segments have a fixed place in the code folder. The two main templates stay without a
        // name here, since theirs depends on an option that showCurrent reads when the row is
        // shown.
        n.FileName = n.Kind == 3 && !codeFolder().isEmpty() ? codeFolder() + QLatin1Char('/') + WebTemplateFileName(n.Text)
                                                             : QString();
        auto* item = new QStandardItem(n.Caption);
        item->setData(int(i), kNodeRole);
        item->setToolTip(n.Description);
        // parents[k] holds the latest item of level k + 1, and resizing drops entries deeper than
        // this row. "Header" at level 3 finds "Property" in parents[1] and stores itself in
        // parents[2], where the level 4 rows after it find it. "Subcategory" at level 2 then cuts
        // the list to two entries and hangs below parents[0], "Category Pages".
        parents.resize(size_t(n.Level));
        QStandardItem* parent = n.Level > 1 && parents[size_t(n.Level - 2)] ? parents[size_t(n.Level - 2)]
                                                                              : TreeModel->invisibleRootItem();
        parent->appendRow(item);
        parents[size_t(n.Level - 1)] = item;
    }
    VirtualStringTreeCode->expandAll();
    current_ = nodes_.empty() ? -1 : 0;
    hasLoaded_ = false;
    if (current_ >= 0)
        VirtualStringTreeCode->setCurrentIndex(TreeModel->index(0, 0));
    // Reset before showCurrent, which sets and clears the same flag itself.
    filling_ = false;
    showCurrent();
}

// Returns null when no row is current. The pointer is into nodes_ and is invalid after the next
// Refresh.
const TCodeSegmentNode* TFormWebHTMLCode::currentNode() const
{
    return current_ >= 0 && current_ < int(nodes_.size()) ? &nodes_[size_t(current_)] : nullptr;
}

// Searches the tree depth first for the item with node number i, because a node number says
// nothing about the item's place under its parent. If there is no such item, the selection stays
// as it is.
void TFormWebHTMLCode::selectRow(int i)
{
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int r = 0; r < TreeModel->rowCount(parent); ++r) {
            const QModelIndex index = TreeModel->index(r, 0, parent);
            if (index.data(kNodeRole).toInt() == i)
                return index;
            const QModelIndex below = find(index);
            if (below.isValid())
                return below;
        }
        return {};
    };
    const QModelIndex index = find({});
    if (index.isValid())
        VirtualStringTreeCode->setCurrentIndex(index);
}

// Loads the current node into the controls without saving what was there, so callers save first if
// the text matters. hasLoaded_ becomes true only at the very end; if loading throws halfway,
// SaveCurrent does nothing and cannot write an empty editor over a file.
void TFormWebHTMLCode::showCurrent()
{
    filling_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{filling_};
    // Nothing is written back while the controls fill.
    hasLoaded_ = false;
    loadedFile_.clear();
    loadedText_.clear();
    Editor->clear();
    TCodeSegmentNode* n = current_ >= 0 && current_ < int(nodes_.size()) ? &nodes_[size_t(current_)] : nullptr;
    if (!n) {
        MemoExplanation->clear();
        LabelTitle->clear();
        LabelStatus->clear();
        PanelTemplate->hide();
        return;
    }
    if (n->Kind != 3) {
        // A main template of the design's choosing, when it is there.
        const QString chosen = optionTemplate(n->Kind);
        if (!chosen.isEmpty() && QFileInfo(chosen).isFile())
            n->FileName = QFileInfo(chosen).absoluteFilePath();
        else
            n->FileName = codeFolder().isEmpty() ? QString() : defaultTemplate(n->Kind);
    }
    MemoExplanation->setPlainText(n->Description);
    LabelTitle->setText(TitleText());
    LabelStatus->setText(StatusText());
    if (n->Kind == 1 || n->Kind == 2) {
        PanelTemplate->show();
        cxButtonEditTemplate->setText(n->FileName);
        cxButtonEditTemplate->setCursorPosition(0);
    } else {
        PanelTemplate->hide();
        cxButtonEditTemplate->clear();
    }
    if (n->FileName.isEmpty()) {
        Editor->widget()->hide();
        return;
    }
    Editor->widget()->show();
    // A missing file in the code folder is first brought back from the installed copy; the check
    // that follows throws if there is still no file.
    restoreFromShipped(n->FileName);
    if (!QFileInfo(n->FileName).isFile())
        throw VornException(QStringLiteral("Vorn code segment file \"") + n->FileName + QStringLiteral("\" not found."));
    const QString text = LoadTextFile(n->FileName);
    // The design keeps the text in memory as well, so loading and saving both have to update it
    // along with the file.
    editor_.design().Templates[n->Text] = text;
    Editor->setText(text);
    Editor->setModified(false);
    loadedFile_ = n->FileName;
    loadedText_ = text;
    hasLoaded_ = true;
}

// Walks back through the flat node list and takes a caption each time the level drops. From the
// "Cell Begin" row at level 4 it skips rows of equal or deeper level and meets "Header",
// "Property" and "Category Pages", giving "Category Pages : Property : Header : Cell Begin (code
// segment)".
QString TFormWebHTMLCode::TitleText() const
{
    const TCodeSegmentNode* n = currentNode();
    if (!n)
        return QString();
    // The captions from the top level down to the row.
    QStringList captions{n->Caption};
    int level = n->Level;
    for (int i = current_ - 1; i >= 0 && level > 1; --i)
        if (nodes_[size_t(i)].Level < level) {
            captions.prepend(nodes_[size_t(i)].Caption);
            level = nodes_[size_t(i)].Level;
        }
    return captions.join(QStringLiteral(" : "))
        + (n->Kind == 3 ? QStringLiteral(" (code segment)") : QStringLiteral(" (template)"));
}

QString TFormWebHTMLCode::StatusText() const
{
    const TCodeSegmentNode* n = currentNode();
    return n ? QStringLiteral(" ") + n->FileName : QString();
}

// Does nothing when no file is loaded or the text is unchanged, so it can be called freely before
// any step that replaces the text. It writes to loadedFile_ and not to the node's FileName, so the
// text returns to the file it was read from.
void TFormWebHTMLCode::SaveCurrent()
{
    const TCodeSegmentNode* n = currentNode();
    if (!n || !hasLoaded_ || loadedFile_.isEmpty())
        return;
    const QString text = Editor->text();
    // Only what the user changed goes back, and only to the file it came from.
    if (text == loadedText_)
        return;
    // The file is written first. If that throws, loadedText_ still differs from the editor text
    // and the next call tries again.
    SaveTextFile(loadedFile_, text, true);
    editor_.design().Templates[n->Text] = text;
    loadedText_ = text;
    Editor->setModified(false);
}

// Runs for each change of the field, so also for each typed character. The text is stored as the
// option right away, but the editor switches only when the file in effect changes. While
// "/t/a.html" is being typed the default template stays loaded, and the file appears once the path
// names an existing one.
void TFormWebHTMLCode::templateChanged(const QString& text)
{
    TCodeSegmentNode* n = current_ >= 0 && current_ < int(nodes_.size()) ? &nodes_[size_t(current_)] : nullptr;
    if (!n)
        return;
    if (n->Kind != 1 && n->Kind != 2)
        throw VornException(QStringLiteral("Internal error: Unknown template type"));
    // Edits belong to the file loaded so far, and showCurrent below clears the editor.
    SaveCurrent();
    setOptionTemplate(n->Kind, text);
    const QString path = toPath(text);
    const QString file = !path.isEmpty() && QFileInfo(path).isFile() ? QFileInfo(path).absoluteFilePath()
                                                                      : defaultTemplate(n->Kind);
    // Spares a reload for each keystroke that leaves the same file in effect.
    if (file == n->FileName && hasLoaded_)
        return;
    // The editor shows the file it will write to; the field keeps what was typed.
    const int cursor = cxButtonEditTemplate->cursorPosition();
    showCurrent();
    // showCurrent has put the full file name into the field and cleared the flag on leaving. The
    // flag is needed again, or restoring the typed text would call this method once more.
    filling_ = true;
    cxButtonEditTemplate->setText(text);
    cxButtonEditTemplate->setCursorPosition(cursor);
    filling_ = false;
}

// Replaces the current file with the installed one and reloads it. Unsaved edits are dropped on
// purpose and not saved first, as the question warns.
void TFormWebHTMLCode::RevertToOriginal()
{
    TCodeSegmentNode* n = current_ >= 0 && current_ < int(nodes_.size()) ? &nodes_[size_t(current_)] : nullptr;
    if (!n || n->FileName.isEmpty())
        return;
    // A missing file has nothing to lose, so it is restored without asking. The preselected answer
    // is No.
    if (QFileInfo::exists(n->FileName)
        && AskQuestion(QStringLiteral("Are you sure you want to revert the selected tag to its orignal? All changes made "
                                      "to the current tag will be lost."),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning)
               != PromptYes)
        return;
    QString target = n->FileName;
    // Only kinds 1 and 2 can get here, since segment names are built from the code folder;
    // defaultTemplate and setOptionTemplate would throw for kind 3.
    if (!isInsideFolder(target, codeFolder())) {
        // A template kept elsewhere is not overwritten: the design goes back
        // to its own copy of the installed template.
        target = defaultTemplate(n->Kind);
        setOptionTemplate(n->Kind, QString());
    }
    const QString source = shippedFile(target);
    // Checked before copying, so a missing installed file leaves the target untouched.
    if (!QFileInfo(source).isFile())
        throw VornException(QStringLiteral("Vorn code segment file \"") + source + QStringLiteral("\" not found."));
    QDir().mkpath(QFileInfo(target).absolutePath());
    CopyFileReplacing(source, target);
    showCurrent();
}

// Saves first because Refresh discards the editor text. If the save throws, the setting and the
// tree stay as they were. Afterwards the first row is selected, since the row numbers differ
// between the two views.
void TFormWebHTMLCode::ViewAdvancedCodeSegments(bool on)
{
    SaveCurrent();
    WebDesignHTMLCodeShowAdvancedTags = on;
    Refresh();
}

void TFormWebHTMLCode::ShowCodeFolder()
{
    const QString folder = codeFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw VornException(QStringLiteral("Vorn HTML code folder \"") + folder + QStringLiteral("\"does not exist."));
    OpenDocument(folder);
}

// Finds the program to start, or returns an empty string; nothing is started here. The whole
// setting counts as the program, without arguments. A bare name such as "myeditor" is searched for
// on the system path, while one with a slash must name an executable file.
QString TFormWebHTMLCode::runningEditorProgram() const
{
    const QString program = DefaultHTMLEditor.trimmed();
    if (program.isEmpty())
        return QString();
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

// Saves first so that the other program opens the current text. Changes made there come back
// through changeEvent, which reloads the file when this window becomes active again.
void TFormWebHTMLCode::ExternalEdit()
{
    SaveCurrent();
    const TCodeSegmentNode* n = currentNode();
    if (!n || n->FileName.isEmpty())
        return;
    const QString file = QFileInfo(n->FileName).absoluteFilePath();
    restoreFromShipped(file);
    if (!QFileInfo(file).isFile())
        throw VornException(QStringLiteral("Template file \"") + file
                            + QStringLiteral("\" does not exist. Create a template first."));
    // The file goes as one argument, never through a shell; a full path
    // cannot be read as an option.
    const QString program = runningEditorProgram();
    // Having no usable program and failing to start one both lead to the question below.
    if (!program.isEmpty() && startProgram()(program, {file}))
        return;
    if (AskQuestion(QStringLiteral("No valid HTML editor specified. Do you want to specify an HTML editor?"),
                    PromptOk | PromptCancel, PromptOk, PromptKind::Warning)
        == PromptOk)
        environmentOptions()(this);
}

// Copies the template from the code folder, not the one currently chosen, and then makes the copy
// the chosen template. It works for kinds 1 and 2; the button's panel is hidden for segments.
void TFormWebHTMLCode::CreateCopy()
{
    // The file being edited may be the very source of the copy, so pending edits must reach it
    // first.
    SaveCurrent();
    const TCodeSegmentNode* n = currentNode();
    if (!n)
        return;
    const QString source = defaultTemplate(n->Kind);
    if (!QFileInfo(source).isFile())
        throw VornException(QStringLiteral("Template \"") + source + QStringLiteral("\" does not exist."));
    QFileDialog dialog(this, QStringLiteral("Save Vorn HTML Template"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(kTemplateFilter);
    dialog.setDefaultSuffix(QStringLiteral("html"));
    // The dialog's own overwrite question is off because ConfirmOverwriteFile asks below; the user
    // would otherwise be asked twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDirectory(QFileInfo(source).absolutePath());
    dialog.selectFile(QFileInfo(source).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    // Choosing the source itself is allowed: no question and no copy, the template is just
    // selected.
    if (QDir::cleanPath(target) != QDir::cleanPath(source) && !ConfirmOverwriteFile(target))
        return;
    if (QDir::cleanPath(target) != QDir::cleanPath(source))
        CopyFileReplacing(source, target);
    // Setting the text triggers templateChanged, which stores the option and loads the new file.
    cxButtonEditTemplate->setText(target);
    cxButtonEditTemplate->setCursorPosition(0);
}

void TFormWebHTMLCode::BrowseTemplate()
{
    QFileDialog dialog(this, QStringLiteral("Open Vorn HTML template"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(kTemplateFilter);
    dialog.setDefaultSuffix(QStringLiteral("html"));
    // For an empty field this would give the working directory, so the next line tests the text
    // too. The dialog then keeps its own starting folder.
    const QString folder = QFileInfo(toPath(cxButtonEditTemplate->text())).absolutePath();
    if (!cxButtonEditTemplate->text().trimmed().isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // As in CreateCopy, the change of text is what applies the choice.
    cxButtonEditTemplate->setText(dialog.selectedFiles().first());
    cxButtonEditTemplate->setCursorPosition(0);
}

// Picks up changes another program made to the loaded file. If the editor holds unsaved edits, or
// the file is gone, the text is left alone. The contents are compared, so a file that was merely
// saved again causes no reload and the cursor stays put.
void TFormWebHTMLCode::ReloadChangedFile()
{
    if (!hasLoaded_ || Editor->text() != loadedText_ || !QFileInfo(loadedFile_).isFile())
        return;
    if (LoadTextFile(loadedFile_) != loadedText_)
        showCurrent();
}

void TFormWebHTMLCode::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only gaining it is
    // of interest.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RunShowingErrors([this] { ReloadChangedFile(); });
}

void TFormWebHTMLCode::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window can be shown many times. The stored position is applied the first time only, so
    // that later shows do not undo where the user has moved it.
    if (!shown_) {
        shown_ = true;
        RestoreFormPosition(this, QStringLiteral("Forms"), true);
    }
}

// Saves before the event is accepted, because an accepted close deletes the window together with
// its text.
void TFormWebHTMLCode::closeEvent(QCloseEvent* event)
{
    bool saved = false;
    RunShowingErrors([this, &saved] {
        SaveCurrent();
        saved = true;
    });
    // Edits that could not be written keep the window open.
    if (!saved) {
        event->ignore();
        return;
    }
    SaveFormPosition(this, QStringLiteral("Forms"), true);
    event->accept();
}

// Keeps a single window for all designers. A window belongs to the editor it was created with, so
// one made for another editor is deleted and replaced. Deleting it sets the QPointer to null,
// which the next test relies on. An existing window for the same editor is just brought to the
// front, with its row and text kept.
TFormWebHTMLCode* ShowWebHTMLCode(TFormWebDesigner& editor)
{
    if (FormWebHTMLCode && FormWebHTMLCode->parent() != &editor)
        delete FormWebHTMLCode.data();
    if (!FormWebHTMLCode) {
        FormWebHTMLCode = new TFormWebHTMLCode(editor);
        FormWebHTMLCode->setAttribute(Qt::WA_DeleteOnClose);
        // Fills the window before it is first shown. An exception from loading the first file
        // passes on to the caller.
        FormWebHTMLCode->Refresh();
    }
    FormWebHTMLCode->show();
    FormWebHTMLCode->raise();
    FormWebHTMLCode->activateWindow();
    return FormWebHTMLCode;
}

// Connects the window to the designer through its hooks. Call it once: each further call would
// wrap refreshDialogs again and add another Refresh.
void InstallWebHTMLCodeWindow()
{
    WebDesignerHooks& hooks = webDesignerHooks();
    hooks.showHTMLCode = [](TFormWebDesigner& editor) { ShowWebHTMLCode(editor); };
    // Saves only if the open window belongs to the asking editor, and does nothing without a
    // window. An exception from SaveCurrent reaches the caller of the hook, which can then stop.
    hooks.savePendingCode = [](TFormWebDesigner& editor) {
        if (FormWebHTMLCode && FormWebHTMLCode->parent() == &editor)
            FormWebHTMLCode->SaveCurrent();
    };
    // The option dialogs refresh through the same hook: both are called.
    auto previous = hooks.refreshDialogs;
    // The earlier hook is captured by value, since the assignment replaces the original. It may be
    // empty, and calling an empty std::function throws, hence the test.
    hooks.refreshDialogs = [previous](TFormWebDesigner& editor) {
        if (previous)
            previous(editor);
        if (FormWebHTMLCode && FormWebHTMLCode->parent() == &editor)
            RunShowingErrors([] { FormWebHTMLCode->Refresh(); });
    };
}
