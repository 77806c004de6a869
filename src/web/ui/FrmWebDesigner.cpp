/*
 * Edits a web design kept as one packed file. Opening unpacks it into a work folder and loads its
 * options into design_; saving packs that folder again. Controls bound to an option add a routine
 * to fillers_, which FillControls runs with updating_ set so that filling writes nothing back.
 * IsModified compares the work folder with a snapshot copy, so SaveDesignChanges has to bring
 * design_ to disk before a snapshot, a comparison or packing. readFile_ and readDigest_ let
 * WriteWebDesign notice that the file on disk is no longer the one last read or written.
 */
#include "FrmWebDesigner.h"

#include "FrmEditWebSearchFilter.h"
#include "FrmWeb.h"
#include "WebEditorFiles.h"
#include "WebWindowServices.h"

#include "DtaModWebCategories.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebArchive.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

// Becomes null by itself when the window is deleted, which is how WebDesignerInstance knows that
// it has to create a new one.
QPointer<TFormWebDesigner> FormWebDesigner;

// The single table of callbacks through which this window reaches its option dialogs and the HTML
// code view. Being a local static, it is built on the first call, so it can be filled before any
// window exists. An entry may be unset, hence the test before each call here.
WebDesignerHooks& webDesignerHooks()
{
    static WebDesignerHooks hooks;
    return hooks;
}

namespace {
constexpr int kHelpContext = 6600;

// Copies a folder tree (links are not followed); raises on failure.
void copyTree(const QString& from, const QString& to)
{
    // Also succeeds when the folder exists already, so copying into a folder that was just created
    // works.
    if (!QDir().mkpath(to))
        throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(to));
    // Hidden and system entries are included, because a file left out of the copy would later make
    // the two trees differ.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : entries) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        // Has to come before isDir(), which is also true for a link to a folder and would lead the
        // copy out of the tree.
        if (fi.isSymLink())
            continue;
        // QFile::copy never overwrites, so a file of the same name in the target ends the copy
        // with an exception.
        if (fi.isDir())
            copyTree(fi.filePath(), target);
        else if (!QFile::copy(fi.filePath(), target))
            throw VornException(QStringLiteral("Unable to copy file \"%1\".").arg(fi.filePath()));
    }
}

// Paths stored in a design may hold backslashes, which Qt takes as ordinary characters outside
// Windows. With "pics\logo.png" turned into "pics/logo.png", QFileInfo finds the file and its name
// on every platform.
QString normalPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

// The slash added to the folder keeps siblings apart: "C:/Design2/a.htm" does not count as inside
// "C:/Design". cleanPath resolves ".." first, so "C:/Design/../a.htm" is outside too. The folder
// itself is not inside itself.
bool isInside(const QString& path, const QString& folder)
{
    return QDir::cleanPath(normalPath(path)).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'), Qt::CaseInsensitive);
}
} // namespace

// Turns typed text into a number within the given range. For the range 1 to 10000 with default
// 100, "0" gives 1, "99999" gives 10000, and an empty text, "12.5" or "abc" gives 100. A number
// too long for 64 bits fails to parse and also gives the default. Clamping happens before the
// cast, so the int cannot overflow; minimum must not exceed maximum.
int WebDesignNumber(const QString& text, int minimum, int maximum, int defaultValue)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return defaultValue;
    return int(std::clamp<qlonglong>(value, minimum, maximum));
}

// Builds the whole window, but loads no design: the controls get their values only when OpenDesign
// or NewDesign calls FillControls.
TFormWebDesigner::TFormWebDesigner(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormWebDesigner"));
    setWindowTitle(QStringLiteral("Web Design Editor"));
    setWindowFlag(Qt::Window);
    // file_ runs the save and close questions and reaches the design through these callbacks.
    // write reports failure by throwing, not by a return value. saved takes a new snapshot, so
    // that the state just written becomes the one later edits are measured against.
    file_.modified = [this] { return IsModified(); };
    file_.write = [this](const QString& target) { WriteWebDesign(target); };
    file_.saved = [this] {
        takeSnapshot();
        updateCaption();
    };
    file_.newFileFolder = [] { return UserWebDesignsFolder(); };

    // The window is the parent of each action and so deletes it. An empty key means no shortcut.
    const auto make = [this](const QString& text, const QString& key = QString()) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty())
            a->setShortcut(QKeySequence(key));
        return a;
    };
    // Commands that may throw run inside RunShowingErrors, since Qt does not support an exception
    // leaving a slot. fn is copied into the connection and outlives the constructor.
    const auto wire = [this](QAction* a, auto&& fn) {
        connect(a, &QAction::triggered, this, [fn] { RunShowingErrors(fn); });
    };
    ActionNew = make(QStringLiteral("New"));
    ActionOpenFile = make(QStringLiteral("Open..."), QStringLiteral("Ctrl+O"));
    ActionSaveFile = make(QStringLiteral("Save"), QStringLiteral("Ctrl+S"));
    ActionSaveAs = make(QStringLiteral("Save As..."));
    ActionClose = make(QStringLiteral("Close"));
    ActionEditFontAndStyleOptions = make(QStringLiteral("Font && Style..."));
    ActionEditNavigationOptions = make(QStringLiteral("Navigation..."));
    ActionEditAgencyOptions = make(QStringLiteral("Agency Info..."));
    ActionEditDocumentEncoding = make(QStringLiteral("Web Options..."));
    ActionEditPropertyListingTableOptions = make(QStringLiteral("Properties Table Options..."));
    ActionEditImageTableOptions = make(QStringLiteral("Images Table Options..."));
    ActionEditCustomHTML = make(QStringLiteral("Extra HTML Code..."));
    // Ctrl+C stays with copying in the fields.
    ActionViewVornHTMLCode = make(QStringLiteral("Vorn HTML Code..."), QStringLiteral("Ctrl+T"));
    ActionViewVornHTMLCode->setShortcutContext(Qt::WindowShortcut);
    ActionViewResults = make(QStringLiteral("Web Publisher..."), QStringLiteral("Ctrl+W"));
    ActionHelp = make(QStringLiteral("Web Design Editor Help..."));
    for (QAction* a : actions())
        addAction(a);

    wire(ActionNew, [this] {
        if (AskSaveChanges())
            NewDesign();
    });
    wire(ActionOpenFile, [this] {
        if (!AskSaveChanges())
            return;
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), WebDesignsFolder,
                                                          QStringLiteral("Vorn web design files (*.vwd);;All files (*)"));
        if (!file.isEmpty())
            OpenDesign(file);
    });
    wire(ActionSaveFile, [this] { Save(); });
    wire(ActionSaveAs, [this] { SaveAs(); });
    // Closing goes through closeEvent, which may still refuse it, so nothing is asked here.
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    wire(ActionViewResults, [this] { ViewResults(); });
    connect(ActionHelp, &QAction::triggered, this, [] { ShowHelpContext(kHelpContext); });
    setProperty("helpContext", kHelpContext);
    const auto dialog = [this](QAction* a, WebDesignDialog which) {
        // The enabled state is read once, here, so showDialog has to be set before the window is
        // built. The second test at the click covers a hook that was taken away since.
        a->setEnabled(bool(webDesignerHooks().showDialog));
        connect(a, &QAction::triggered, this, [this, which] {
            RunShowingErrors([this, which] {
                if (webDesignerHooks().showDialog)
                    webDesignerHooks().showDialog(*this, which);
            });
        });
    };
    dialog(ActionEditFontAndStyleOptions, WebDesignDialog::FontAndStyle);
    dialog(ActionEditNavigationOptions, WebDesignDialog::Navigation);
    dialog(ActionEditAgencyOptions, WebDesignDialog::AgencyInfo);
    dialog(ActionEditDocumentEncoding, WebDesignDialog::WebOptions);
    dialog(ActionEditPropertyListingTableOptions, WebDesignDialog::PropertyListingTable);
    dialog(ActionEditImageTableOptions, WebDesignDialog::ImageTable);
    dialog(ActionEditCustomHTML, WebDesignDialog::CustomHTML);
    ActionViewVornHTMLCode->setEnabled(bool(webDesignerHooks().showHTMLCode));
    wire(ActionViewVornHTMLCode, [this] {
        if (webDesignerHooks().showHTMLCode)
            webDesignerHooks().showHTMLCode(*this);
    });

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addActions({ActionNew, ActionOpenFile, ActionSaveFile, ActionSaveAs});
    file->addSeparator();
    file->addAction(ActionClose);
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->addActions({ActionEditFontAndStyleOptions, ActionEditNavigationOptions, ActionEditAgencyOptions,
                         ActionEditDocumentEncoding, ActionEditPropertyListingTableOptions, ActionEditImageTableOptions,
                         ActionEditCustomHTML});
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addActions({ActionViewVornHTMLCode, ActionViewResults});
    menuBar()->addMenu(QStringLiteral("&Help"))->addAction(ActionHelp);

    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    Tabs = new QTabWidget;
    root->addWidget(Tabs, 1);

    // Binds a combo to an alignment setting by position: the index is the stored value, 0 for
    // "Default" up to 3 for "Right". The order of the items is therefore part of the data and must
    // not change.
    const auto alignCombo = [this](int TWebDesignOptions::*setting) {
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("Default"), QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
        // Connected after the items were added, because the first item added to an empty combo
        // becomes current and would write 0 into the setting.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, setting](int i) {
            if (!updating_)
                design_.Options.*setting = i;
        });
        fillers_ << [this, combo, setting] {
            // A stored value outside 1 to 3 is shown as "Default". As updating_ is set while
            // filling, a stored 7 stays 7 in the design until the user picks another entry.
            const int v = design_.Options.*setting;
            combo->setCurrentIndex(v >= 1 && v <= 3 ? v : 0);
        };
        return combo;
    };
    // A button that stands for a menu action: it triggers the action and follows its enabled
    // state, so both always offer the same.
    const auto tableButton = [](QAction* action) {
        auto* b = new QPushButton(QStringLiteral("Table..."));
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setEnabled(action->isEnabled());
        QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
        QObject::connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        return b;
    };

    // Tab 1: category pages and their property listings.
    auto* categoryTab = new QWidget;
    auto* categoryLayout = new QVBoxLayout(categoryTab);
    auto* categoryGroup = new QGroupBox(QStringLiteral("Category pages"));
    auto* categoryForm = new QFormLayout(categoryGroup);
    ComboCategoryPageAlignment = alignCombo(&TWebDesignOptions::WebCategoryPageAlign);
    categoryForm->addRow(QStringLiteral("Alignment:"), ComboCategoryPageAlignment);
    CBWebCategoryAddAgencyInfo = checkBox(QStringLiteral("Add agency info"), &TWebDesignOptions::WebCategoryAddAgencyInfo);
    CBWebCategoryAddMainBranchInfo =
        checkBox(QStringLiteral("Add main branch info"), &TWebDesignOptions::WebCategoryAddMainBranchInfo);
    CBWebCategoryAddDisclaimer = checkBox(QStringLiteral("Add disclaimer"), &TWebDesignOptions::WebCategoryAddDisclaimer);
    categoryForm->addRow(CBWebCategoryAddAgencyInfo);
    categoryForm->addRow(CBWebCategoryAddMainBranchInfo);
    categoryForm->addRow(CBWebCategoryAddDisclaimer);
    EditWebLabelNoProperties = new QLineEdit;
    EditWebLabelNoProperties->setObjectName(QStringLiteral("EditWebLabelNoProperties"));
    // textEdited fires for typing only, not for setText, so the filler below does not come back
    // through here.
    connect(EditWebLabelNoProperties, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!updating_)
            design_.Options.WebLabelNoProperties = t;
    });
    fillers_ << [this] {
        EditWebLabelNoProperties->setText(design_.Options.WebLabelNoProperties);
        // Setting a text leaves the cursor at its end; moving it to the front shows the beginning
        // of a long text.
        EditWebLabelNoProperties->setCursorPosition(0);
    };
    categoryForm->addRow(QStringLiteral("Text when no properties are found:"), EditWebLabelNoProperties);
    categoryLayout->addWidget(categoryGroup);
    auto* listingsGroup = new QGroupBox(QStringLiteral("Property listings"));
    auto* listingsForm = new QFormLayout(listingsGroup);
    // The arguments after the setting are minimum, maximum and the value used when the text is no
    // number. Clearing this field therefore stores 1, while clearing the thumbnail width stores
    // 100.
    EditPropertyTableColumnCount = numberEdit(&TWebDesignOptions::PropertyTableColumnCount, 1, 10000, 1);
    EditPropertyTableRowCount = numberEdit(&TWebDesignOptions::PropertyTableRowCount, 1, 10000, 1);
    EditThumbnailMaxWidth = numberEdit(&TWebDesignOptions::ThumbnailMaxWidth, 1, 10000, 100);
    EditThumbnailMaxHeight = numberEdit(&TWebDesignOptions::ThumbnailMaxHeight, 1, 10000, 100);
    listingsForm->addRow(QStringLiteral("Listings per row:"), EditPropertyTableColumnCount);
    listingsForm->addRow(QStringLiteral("Rows per page:"), EditPropertyTableRowCount);
    listingsForm->addRow(QStringLiteral("Thumbnail width:"), EditThumbnailMaxWidth);
    listingsForm->addRow(QStringLiteral("Thumbnail height:"), EditThumbnailMaxHeight);
    listingsForm->addRow(QString(), tableButton(ActionEditPropertyListingTableOptions));
    categoryLayout->addWidget(listingsGroup);
    categoryLayout->addStretch();
    Tabs->addTab(categoryTab, QStringLiteral("Category pages"));

    // Tab 2: property pages and their pictures.
    auto* propertyTab = new QWidget;
    auto* propertyLayout = new QGridLayout(propertyTab);
    auto* propertyGroup = new QGroupBox(QStringLiteral("Property pages"));
    auto* propertyForm = new QFormLayout(propertyGroup);
    ComboPropertyPageAlignment = alignCombo(&TWebDesignOptions::WebPropertyPageAlign);
    propertyForm->addRow(QStringLiteral("Alignment:"), ComboPropertyPageAlignment);
    CBPropertyAddNavigation = checkBox(QStringLiteral("Add navigation"), &TWebDesignOptions::PropertyAddNavigation);
    CBWebPropertyAddAgencyInfo = checkBox(QStringLiteral("Add agency info"), &TWebDesignOptions::WebPropertyAddAgencyInfo);
    CBWebPropertyAddMainBranchInfo =
        checkBox(QStringLiteral("Add main branch info"), &TWebDesignOptions::WebPropertyAddMainBranchInfo);
    CBWebPropertyAddDisclaimer = checkBox(QStringLiteral("Add disclaimer"), &TWebDesignOptions::WebPropertyAddDisclaimer);
    propertyForm->addRow(CBPropertyAddNavigation);
    propertyForm->addRow(CBWebPropertyAddAgencyInfo);
    propertyForm->addRow(CBWebPropertyAddMainBranchInfo);
    propertyForm->addRow(CBWebPropertyAddDisclaimer);
    EditDefaultImageMaxWidth = numberEdit(&TWebDesignOptions::DefaultImageMaxWidth, 10, 10000, 300);
    EditDefaultImageMaxHeight = numberEdit(&TWebDesignOptions::DefaultImageMaxHeight, 10, 10000, 300);
    propertyForm->addRow(QStringLiteral("Default image width:"), EditDefaultImageMaxWidth);
    propertyForm->addRow(QStringLiteral("Default image height:"), EditDefaultImageMaxHeight);
    // Spans both rows of the left column, beside the thumbnail and full size groups stacked on the
    // right.
    propertyLayout->addWidget(propertyGroup, 0, 0, 2, 1);
    auto* thumbsGroup = new QGroupBox(QStringLiteral("Thumbnail images"));
    auto* thumbsForm = new QFormLayout(thumbsGroup);
    EditImageTableColumnCount = numberEdit(&TWebDesignOptions::ImageTableColumnCount, 1, 10000, 1);
    thumbsForm->addRow(QStringLiteral("Images per row:"), EditImageTableColumnCount);
    CBIncludeDefaultImageInImageTable = checkBox(QStringLiteral("Include default image in table"),
                                                 &TWebDesignOptions::IncludeDefaultImageInImageTable);
    thumbsForm->addRow(CBIncludeDefaultImageInImageTable);
    cxSpinEditImageMaxWidth = spinEdit(&TWebDesignOptions::ImageMaxWidth, 20, 10000);
    cxSpinEditImageMaxHeight = spinEdit(&TWebDesignOptions::ImageMaxHeight, 20, 10000);
    thumbsForm->addRow(QStringLiteral("Thumbnail width:"), cxSpinEditImageMaxWidth);
    thumbsForm->addRow(QStringLiteral("Thumbnail height:"), cxSpinEditImageMaxHeight);
    thumbsForm->addRow(QString(), tableButton(ActionEditImageTableOptions));
    propertyLayout->addWidget(thumbsGroup, 0, 1);
    auto* fullGroup = new QGroupBox(QStringLiteral("Full size images"));
    auto* fullForm = new QFormLayout(fullGroup);
    CBGenerateFullSizeImages = checkBox(QStringLiteral("Clicking a thumbnail opens full size image"),
                                        &TWebDesignOptions::GenerateFullSizeImages);
    // Connected after the handler inside checkBox, and Qt calls slots in the order of connection,
    // so the option is already written when updateEnabled runs.
    connect(CBGenerateFullSizeImages, &QCheckBox::toggled, this, &TFormWebDesigner::updateEnabled);
    fullForm->addRow(CBGenerateFullSizeImages);
    cxSpinEditFullSizeImageMaxWidth = spinEdit(&TWebDesignOptions::FullSizeImageMaxWidth, 20, 10000);
    cxSpinEditFullSizeImageMaxHeight = spinEdit(&TWebDesignOptions::FullSizeImageMaxHeight, 20, 10000);
    LabelFullSizeWidth = new QLabel(QStringLiteral("Image width:"));
    LabelFullSizeHeight = new QLabel(QStringLiteral("Image height:"));
    fullForm->addRow(LabelFullSizeWidth, cxSpinEditFullSizeImageMaxWidth);
    fullForm->addRow(LabelFullSizeHeight, cxSpinEditFullSizeImageMaxHeight);
    propertyLayout->addWidget(fullGroup, 1, 1);
    // The empty third row takes the spare height, which keeps the groups together at the top.
    propertyLayout->setRowStretch(2, 1);
    Tabs->addTab(propertyTab, QStringLiteral("Property pages"));

    // Tab 3: the search function.
    auto* searchTab = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchTab);
    auto* searchGroup = new QGroupBox(QStringLiteral("Search"));
    auto* searchGroupLayout = new QHBoxLayout(searchGroup);
    CBWebSearchAdd = checkBox(QStringLiteral("Activate search"), &TWebDesignOptions::WebSearchAdd);
    CBWebSearchAddSorting = checkBox(QStringLiteral("Add sorting"), &TWebDesignOptions::WebSearchAddSorting);
    connect(CBWebSearchAdd, &QCheckBox::toggled, this, &TFormWebDesigner::updateEnabled);
    connect(CBWebSearchAddSorting, &QCheckBox::toggled, this, &TFormWebDesigner::updateEnabled);
    ButtonSorting = new QPushButton(QStringLiteral("Sorting..."));
    ButtonTexts = new QPushButton(QStringLiteral("Texts..."));
    ButtonFilter = new QPushButton(QStringLiteral("Filter..."));
    searchGroupLayout->addWidget(CBWebSearchAdd);
    searchGroupLayout->addWidget(CBWebSearchAddSorting);
    searchGroupLayout->addWidget(ButtonSorting);
    searchGroupLayout->addStretch();
    searchGroupLayout->addWidget(ButtonTexts);
    searchGroupLayout->addWidget(ButtonFilter);
    searchLayout->addWidget(searchGroup);
    auto* fieldsGroup = new QGroupBox(QStringLiteral("Search fields"));
    auto* fieldsLayout = new QVBoxLayout(fieldsGroup);
    CheckListBoxSearch = new QListWidget;
    CheckListBoxSearch->setObjectName(QStringLiteral("CheckListBoxSearch"));
    CheckListBoxSearch->setMinimumHeight(80);
    fieldsLayout->addWidget(CheckListBoxSearch, 1);
    auto* labelRow = new QHBoxLayout;
    LabelSearchLabel = new QLabel(QStringLiteral("Label:"));
    EditSearchLabel = new QLineEdit;
    EditSearchLabel->setObjectName(QStringLiteral("EditSearchLabel"));
    LabelSearchLabel->setBuddy(EditSearchLabel);
    labelRow->addWidget(LabelSearchLabel);
    labelRow->addWidget(EditSearchLabel, 1);
    fieldsLayout->addLayout(labelRow);
    searchLayout->addWidget(fieldsGroup, 1);
    Tabs->addTab(searchTab, QStringLiteral("Search"));
    connect(CheckListBoxSearch, &QListWidget::currentRowChanged, this, &TFormWebDesigner::searchItemChosen);
    // itemChanged reports a new text as well as a new check mark, and also fires while the list is
    // being filled; updating_ filters out both cases. Rows match the positions in WebSearchItems
    // one to one, which is why the row can serve as the index, and the list must not be sorted on
    // its own.
    connect(CheckListBoxSearch, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (updating_)
            return;
        const int row = CheckListBoxSearch->row(item);
        if (row >= 0 && row < design_.WebSearchItems.Count())
            design_.WebSearchItems.GetItem(row).Selected = item->checkState() == Qt::Checked;
    });
    // A label edit goes into the search item chosen last and is mirrored in the list.
    // CurrentSearchItem is -1 when nothing is chosen, and the upper bound covers an index left
    // from a longer list.
    connect(EditSearchLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (updating_ || CurrentSearchItem < 0 || CurrentSearchItem >= design_.WebSearchItems.Count())
            return;
        design_.WebSearchItems.GetItem(CurrentSearchItem).Caption = text;
        if (QListWidgetItem* item = CheckListBoxSearch->item(CurrentSearchItem)) {
            // Changing the item's text emits itemChanged, so the guard is raised around it. The
            // former value is put back instead of false, so an outer guard would survive.
            const bool was = updating_;
            updating_ = true;
            item->setText(text);
            updating_ = was;
        }
    });
    // Same route to the hook as the menu's dialogs, but without a fixed enabled state:
    // updateEnabled decides about these buttons each time.
    const auto searchDialog = [this](QPushButton* b, WebDesignDialog which) {
        connect(b, &QPushButton::clicked, this, [this, which] {
            RunShowingErrors([this, which] {
                if (webDesignerHooks().showDialog)
                    webDesignerHooks().showDialog(*this, which);
            });
        });
    };
    searchDialog(ButtonSorting, WebDesignDialog::SortOptions);
    searchDialog(ButtonTexts, WebDesignDialog::SearchTexts);
    connect(ButtonFilter, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { EditSearchFilter(); }); });

    auto* bottom = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("&Help"));
    connect(help, &QPushButton::clicked, ActionHelp, &QAction::trigger);
    ButtonViewResults = new QPushButton(ActionViewResults->text());
    // Button and menu entry share one action, so ViewResults is the one place that decides what is
    // opened.
    connect(ButtonViewResults, &QPushButton::clicked, ActionViewResults, &QAction::trigger);
    ButtonClose = new QPushButton(QStringLiteral("Close"));
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(help);
    bottom->addStretch();
    bottom->addWidget(ButtonViewResults);
    bottom->addWidget(ButtonClose);
    root->addLayout(bottom);
    setCentralWidget(central);
    // Has to stay at the end, since it touches widgets of the second and third tab, which must all
    // exist by then.
    updateEnabled();
}

TFormWebDesigner::~TFormWebDesigner() = default;

// Creates a text field bound to an int option. What is typed is stored at once in corrected form,
// but the field keeps the typed text: with a minimum of 10, typing "5" stores 10 and still shows 5
// until the next FillControls.
QLineEdit* TFormWebDesigner::numberEdit(int TWebDesignOptions::*setting, int minimum, int maximum, int defaultValue)
{
    auto* edit = new QLineEdit;
    edit->setMaxLength(6);
    edit->setMaximumWidth(90);
    edit->setToolTip(QStringLiteral("%1 to %2").arg(minimum).arg(maximum));
    connect(edit, &QLineEdit::textEdited, this, [this, setting, minimum, maximum, defaultValue](const QString& text) {
        // Nothing is written while filling, nor before the window was first shown.
        if (updating_ || !shown_)
            return;
        design_.Options.*setting = WebDesignNumber(text, minimum, maximum, defaultValue);
    });
    // Shows the stored value as it is, without clamping, so a number outside the range stays
    // visible and unchanged until the user edits it.
    fillers_ << [this, edit, setting] { edit->setText(QString::number(design_.Options.*setting)); };
    return edit;
}

// Creates a spin box bound to an int option. Unlike numberEdit it needs no default, because the
// box itself holds its value within the range.
QSpinBox* TFormWebDesigner::spinEdit(int TWebDesignOptions::*setting, int minimum, int maximum)
{
    auto* spin = new QSpinBox;
    // Set before the signal is connected: a new box stands at 0, and a minimum of 20 moves it to
    // 20 and emits valueChanged.
    spin->setRange(minimum, maximum);
    spin->setMaximumWidth(100);
    connect(spin, &QSpinBox::valueChanged, this, [this, setting](int value) {
        if (updating_ || !shown_)
            return;
        design_.Options.*setting = value;
    });
    // The box clamps what it is given, so a stored 5 appears as 20 with this minimum. The handler
    // ignores that change while updating_ is set, and the design keeps 5.
    fillers_ << [this, spin, setting] { spin->setValue(design_.Options.*setting); };
    return spin;
}

// Creates a check box bound to a bool option. Options that steer other controls get a second
// connection to updateEnabled at the place of creation.
QCheckBox* TFormWebDesigner::checkBox(const QString& caption, bool TWebDesignOptions::*setting)
{
    auto* box = new QCheckBox(caption);
    connect(box, &QCheckBox::toggled, this, [this, setting](bool on) {
        if (!updating_)
            design_.Options.*setting = on;
    });
    fillers_ << [this, box, setting] { box->setChecked(design_.Options.*setting); };
    return box;
}

// Derives the enabled state of dependent controls from the check boxes, not from design_, so it is
// right only once the boxes have been filled. Disabling changes no values: the sorting box keeps
// its check mark while search is off.
void TFormWebDesigner::updateEnabled()
{
    const bool full = CBGenerateFullSizeImages->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cxSpinEditFullSizeImageMaxWidth, cxSpinEditFullSizeImageMaxHeight,
                                                       LabelFullSizeWidth, LabelFullSizeHeight})
        w->setEnabled(full);
    const bool search = CBWebSearchAdd->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CBWebSearchAddSorting, CheckListBoxSearch, LabelSearchLabel,
                                                       EditSearchLabel, ButtonFilter})
        w->setEnabled(search);
    // Sorting and texts open through the showDialog hook and stay off without it, while the filter
    // dialog is created here and needs only the search. With search on and sorting off, the texts
    // button works and the sorting button does not.
    const bool dialogs = bool(webDesignerHooks().showDialog);
    ButtonTexts->setEnabled(search && dialogs);
    ButtonSorting->setEnabled(search && CBWebSearchAddSorting->isChecked() && dialogs);
}

void TFormWebDesigner::updateCaption()
{
    setWindowTitle(QStringLiteral("Web Design Editor - ") + QFileInfo(DesignFileName).fileName());
}

// Shows design_ in all controls after it was replaced as a whole. updating_ stays set while the
// fillers run and the list is rebuilt, as their signals would otherwise write half-filled state
// back into the design.
void TFormWebDesigner::FillControls()
{
    updating_ = true;
    updateCaption();
    for (const auto& fill : std::as_const(fillers_))
        fill();
    // Gives option dialogs that are still open the chance to show the new design as well.
    if (webDesignerHooks().refreshDialogs)
        webDesignerHooks().refreshDialogs(*this);
    CheckListBoxSearch->clear();
    // Items are added in the order of WebSearchItems, which makes the list row valid as an index
    // into it.
    for (int i = 0; i < design_.WebSearchItems.Count(); ++i) {
        const TWebSearchItem& s = design_.WebSearchItems.GetItem(i);
        auto* item = new QListWidgetItem(s.Caption, CheckListBoxSearch);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.Selected ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
    // Chooses the first search field, or none with -1 when the design has no search fields.
    CheckListBoxSearch->setCurrentRow(design_.WebSearchItems.Count() > 0 ? 0 : -1);
    // Called directly because currentRowChanged stays silent when the row does not change. In an
    // empty list it is -1 before and after, and the label of the former design would stay in the
    // field.
    searchItemChosen(CheckListBoxSearch->currentRow());
    // The boxes emit toggled only when their state changes, so two designs with equal settings
    // would not bring this about by themselves.
    updateEnabled();
}

// Remembers the chosen row for the label field and shows its caption; row -1 or one out of range
// empties the field.
void TFormWebDesigner::searchItemChosen(int row)
{
    CurrentSearchItem = row;
    // Clearing the list in FillControls can lead here while updating_ is already set. Resetting it
    // to false instead of its former value would open the rest of the filling to write-backs.
    const bool was = updating_;
    updating_ = true;
    EditSearchLabel->setText(row >= 0 && row < design_.WebSearchItems.Count() ? design_.WebSearchItems.GetItem(row).Caption
                                                                               : QString());
    updating_ = was;
}

void TFormWebDesigner::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first showing restores the position, so a window that is hidden and shown again
    // stays where the user put it.
    if (!shown_)
        RestoreFormPosition(this, QStringLiteral("Forms"), false);
    // From here on the number fields and spin boxes may write to the design.
    shown_ = true;
}

// Makes the results command open the publisher. Only the action and button texts and ResultsMode
// change; the connections stay, since ViewResults reads the mode when it is called.
void TFormWebDesigner::SetPublisherMode()
{
    ResultsMode = 0;
    ActionViewResults->setText(QStringLiteral("Web Publisher..."));
    ButtonViewResults->setText(ActionViewResults->text());
}

// Counterpart of SetPublisherMode for the quick view. The button holds its own copy of the text
// and has to be set along with the action.
void TFormWebDesigner::SetQuickViewMode()
{
    ResultsMode = 1;
    ActionViewResults->setText(QStringLiteral("Quick View..."));
    ButtonViewResults->setText(ActionViewResults->text());
}

// Opens what ResultsMode stands for: 1 is the quick view, anything else the publisher.
void TFormWebDesigner::ViewResults()
{
    if (ResultsMode == 1) {
        // Written out first so that the files in the work folder match the controls; the packed
        // design file is not touched by this.
        SaveDesignChanges();
        if (webWindowServices().showQuickView)
            webWindowServices().showQuickView();
        return;
    }
    TFormWeb* web = ShowWebPublisher(parentWidget());
    web->RefreshPublisher(false);
}

// Copies the work folder as the state that IsModified compares with, and drops the former copy.
// The options must have been saved to the work folder before, or the next comparison would find a
// change nobody made.
void TFormWebDesigner::takeSnapshot()
{
    // The test matters: a QDir with an empty path means the current directory, which
    // removeRecursively would then delete.
    if (!SnapshotFolder.isEmpty())
        QDir(SnapshotFolder).removeRecursively();
    SnapshotFolder = CreateUniqueFolder(WebUserTempRoot(), QStringLiteral("VornAfterOpenWebDesign"));
    copyTree(design_.WebDesignFolder, SnapshotFolder);
}

// Replaces the open design with the one in fileName without asking about unsaved changes; the menu
// command calls AskSaveChanges before. An exception from the import leaves DesignFileName,
// readFile_ and readDigest_ as they were.
void TFormWebDesigner::OpenDesign(const QString& fileName)
{
    HourglassCursor hourglass;
    // The file as read, before it is read: a save by another copy in between
    // counts as a change.
    const QString digest = MD5OfFile(fileName);
    SetWebDesignPaths(design_, WebDesignWorkFolder);
    ImportWebDesign(design_, fileName, WebDesignWorkFolder, true);
    DesignFileName = fileName;
    readFile_ = fileName;
    readDigest_ = digest;
    // The options file as this program writes it, so that only edits count as changes.
    SaveDesignChanges();
    takeSnapshot();
    FillControls();
}

// Starts from the template file, imported like any other design, but leaves the window without a
// file of its own. It asks nothing about unsaved changes either.
void TFormWebDesigner::NewDesign()
{
    HourglassCursor hourglass;
    SetWebDesignPaths(design_, WebDesignWorkFolder);
    ImportWebDesign(design_, WebPublishingNewDesignFile, WebDesignWorkFolder, true);
    SaveDesignChanges();
    takeSnapshot();
    DesignFileName = WebEditorFile::Unnamed;
    // With no file read, WriteWebDesign has nothing to compare a target with and skips its check
    // for changes by others.
    readFile_.clear();
    readDigest_.clear();
    FillControls();
}

// Brings the options and any code still pending in the HTML view into the work folder. It is not
// the user's save: the packed file changes only in WriteWebDesign.
void TFormWebDesigner::SaveDesignChanges()
{
    // No options file name means that no design has been set up yet, so there is nothing to write.
    if (design_.WebOptionsFileName.isEmpty())
        return;
    SaveWebDesignOptions(design_, design_.WebOptionsFileName);
    if (webDesignerHooks().savePendingCode)
        webDesignerHooks().savePendingCode(*this);
}

// Compares the work folder with the snapshot by file count, relative names and contents. It is no
// pure query, because it first writes the current options to the work folder; without that, edits
// held only in memory would go unseen.
bool TFormWebDesigner::IsModified()
{
    // Any doubt counts as a change: the user is asked rather than losing edits.
    try {
        SaveDesignChanges();
        // Without a snapshot there is nothing to compare with, which counts as modified.
        if (SnapshotFolder.isEmpty() || !QFileInfo(SnapshotFolder).isDir())
            return true;
        QStringList before, now;
        FindFiles(SnapshotFolder, QStringLiteral("*.*"), before, true);
        FindFiles(design_.WebDesignFolder, QStringLiteral("*.*"), now, true);
        if (before.size() != now.size())
            return true;
        // Length of the folder part including its slash. For a snapshot in "/tmp/s1" this is 8,
        // and "/tmp/s1/images/a.png" is cut to "images/a.png", which can be compared with the same
        // cut from the work folder.
        const int a = QDir::cleanPath(SnapshotFolder).size() + 1;
        const int b = QDir::cleanPath(design_.WebDesignFolder).size() + 1;
        for (int i = 0; i < before.size(); ++i) {
            // Files are compared pair by pair, which relies on both lists coming in the same
            // order. A renamed file shows up here even when the count is equal.
            if (before[i].mid(a) != now[i].mid(b))
                return true;
            // Reading contents comes last, after the cheaper tests of count and names.
            if (!FilesAreEqual(before[i], now[i]))
                return true;
        }
        return false;
    } catch (...) {
        return true;
    }
}

bool TFormWebDesigner::AskSaveChanges()
{
    return file_.AskSaveChanges();
}

bool TFormWebDesigner::Save()
{
    return file_.Save();
}

bool TFormWebDesigner::SaveAs()
{
    return file_.SaveAs();
}

bool TFormWebDesigner::SaveAsFile(const QString& fileName)
{
    return file_.SaveAsFile(fileName);
}

// Variant of WriteWebDesign for callers that want a result instead of an exception: it shows the
// message itself and returns false.
bool TFormWebDesigner::SaveWebDesign(const QString& targetFile)
{
    try {
        WriteWebDesign(targetFile);
        return true;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
}

// Writes the design to targetFile in a fixed order: check for changes by others, save the options,
// gather pictures and templates into the work folder, pack it, replace the target. It throws on
// failure and asks nothing. DesignFileName, caption and snapshot are not touched here.
void TFormWebDesigner::WriteWebDesign(const QString& targetFile)
{
    QString temp;
    // The lock is held to the end of this block, so it also covers packing and the new digest. The
    // check applies only when the target exists and is the file that was read; canonical paths
    // recognise it through links or another spelling. Saving under a different name is never
    // refused here.
    try {
        // No other copy's save or rename rewrite between the check and the replace.
        const FileLock lock = LockWebFile(targetFile);
        // Another copy saved the file this one read since: its design is not
        // replaced unseen.
        if (!readFile_.isEmpty() && QFileInfo(targetFile).isFile()
            && QFileInfo(targetFile).canonicalFilePath() == QFileInfo(readFile_).canonicalFilePath()
            && MD5OfFile(targetFile) != readDigest_)
            throw VornException(QStringLiteral("The file has been changed by another user since it was opened."));
        SetWebDesignPaths(design_, WebDesignWorkFolder);
        // The options file is part of what gets packed, so it has to be current before the folder
        // is read.
        SaveDesignChanges();
        const QString designFolder = QDir::cleanPath(design_.WebDesignFolder);
        const QString imagesFolder = QDir::cleanPath(design_.WebDesignImagesFolder);
        // Set when a stored path was altered after the options were saved above, which makes a
        // second save necessary.
        bool changed = false;

        // The referenced pictures, and only those, go into a fresh images folder.
        const QString fresh = GetUniqueFolderName(QFileInfo(imagesFolder).absolutePath(), WebImagesFolderName);
        if (!QDir().mkpath(fresh))
            throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(fresh));
        // Pointers into design_, so that assigning through them alters the design itself. The list
        // must name every setting that holds a picture: the old images folder is deleted below,
        // and a picture missing from the list would go with it.
        QList<QString*> refs{&design_.style(Style_Category_Default).background_image,
                             &design_.style(Style_Property_Default).background_image};
        for (TWebNavigationIndex i :
             {Navigation_Category_Search, Navigation_Category_Home, Navigation_Category_TopCategory,
              Navigation_Category_First, Navigation_Category_Previous, Navigation_Category_Next, Navigation_Category_Last,
              Navigation_Property_Search, Navigation_Property_Home, Navigation_Property_TopCategory,
              Navigation_Property_Category, Navigation_Property_First, Navigation_Property_Previous,
              Navigation_Property_Next, Navigation_Property_Last})
            refs << &design_.navigation(i).image;
        refs << &design_.Options.WebImagesLogoFileName;
        for (QString* ref : std::as_const(refs)) {
            const QString source = normalPath(*ref);
            // An empty reference or one to a file that is not there is left as it stands and
            // copies nothing.
            if (source.isEmpty() || !QFileInfo(source).isFile())
                continue;
            // With a logo at "D:/pics/logo.png", dest is "logo.png" in the fresh folder. A second
            // reference to an equal file finds it there and shares it; a different picture of the
            // same name is given a unique name by the next step.
            QString dest = fresh + QLatin1Char('/') + QFileInfo(source).fileName();
            // Another picture of the same name from elsewhere gets a name of its own.
            if (QFileInfo::exists(dest) && !FilesAreEqual(source, dest))
                dest = GetUniqueFileName(dest);
            if (!QFileInfo::exists(dest) && !QFile::copy(source, dest))
                throw VornException(QStringLiteral("Unable to copy file \"%1\".").arg(source));
            // The reference gets the final folder, not the fresh one it was copied to, because the
            // fresh folder takes over that name after the loop.
            const QString final = imagesFolder + QLatin1Char('/') + QFileInfo(dest).fileName();
            if (*ref != final) {
                *ref = final;
                changed = true;
            }
        }
        // When no images folder existed, the unique name can be the final name itself; then there
        // is nothing to swap, and deleting would remove the new copies.
        if (QDir::cleanPath(fresh) != imagesFolder) {
            // The old folder may go only now, since pictures already in the design were copied out
            // of it. It has to go before the rename, because QDir::rename does not replace an
            // existing folder.
            if (QFileInfo(imagesFolder).isDir() && !QDir(imagesFolder).removeRecursively())
                throw VornException(QStringLiteral("Unable to delete folder \"%1\".").arg(imagesFolder));
            if (!QDir().rename(fresh, imagesFolder))
                throw VornException(QStringLiteral("Unable to rename folder \"%1\".").arg(fresh));
        }

        // Templates from outside the design are taken into it.
        for (QString* ref : {&design_.Options.WebCategoryTemplateFileName, &design_.Options.WebPropertyTemplateFileName}) {
            const QString source = normalPath(*ref);
            // Templates inside the design are packed with it anyway; empty and absent ones are
            // left alone.
            if (source.isEmpty() || !QFileInfo(source).isFile() || isInside(source, designFolder))
                continue;
            QDir().mkpath(design_.WebDesignHTMLCodeFolder);
            const QString dest = design_.WebDesignHTMLCodeFolder + QLatin1Char('/') + QFileInfo(source).fileName();
            // Replaces a template of the same name in the code folder, so the design holds the
            // state of the outside file at the time of this save.
            CopyFileReplacing(source, dest);
            *ref = dest;
            changed = true;
        }
        // The options file written earlier still holds the old paths and would be packed with
        // them.
        if (changed)
            SaveWebDesignOptions(design_, design_.WebOptionsFileName);

        // Packed beside the target and renamed over it: the old file stays whole until then.
        const QFileInfo target(targetFile);
        // The target's folder may not exist yet, and the temporary file needs it as well.
        if (!QDir().mkpath(target.absolutePath()))
            throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(target.absolutePath()));
        // What killed copies left here goes first; names of earlier versions tell no owner but their age.
        static const QRegularExpression legacy(QStringLiteral("^(\\[[0-9]+\\])?\\.vornsave(\\[[0-9]+\\])?(\\.[A-Za-z0-9]{6})?$"));
        RemoveSaveLeftovers(target.absolutePath(), legacy, StaleSaveLeftoverSeconds);
        temp = SaveTempFileName(target.absoluteFilePath());
        ZipFolderTree(designFolder, temp, 1);
        // Taken from the packed file before the replace. The content stays the same under the new
        // name, so this is the digest the target will have, and the next save from this window
        // does not take its own file for another user's.
        const QString digest = MD5OfFile(temp);
        ReplaceFileKeepingOldInTrash(temp, target.absoluteFilePath(), false);
        // The temporary file now is the target; the empty name tells the handler below that there
        // is nothing to remove.
        temp.clear();
        // Recorded only after the replace succeeded. After saving under a new name, later checks
        // refer to that file.
        readFile_ = targetFile;
        readDigest_ = digest;
    } catch (const std::exception& e) {
        // A failure before the name was chosen leaves temp empty, and a failure during packing or
        // replacing must not leave a partial file beside the target.
        if (!temp.isEmpty())
            QFile::remove(temp);
        // Wraps the cause in a message naming the file, so callers can show it as it is.
        throw VornException(QStringLiteral("Unable to save web design file \"") + targetFile + QStringLiteral("\".\r\n")
                            + QString::fromUtf8(e.what()));
    }
}

// Applies a renamed database value to the work folder and to the snapshot alike. Changing only the
// work folder would make IsModified report the rename as an edit by the user.
void TFormWebDesigner::RenameValueInOpenDesign(const QString& table, const QString& column, const QString& oldName,
                                               const QString& newName)
{
    if (!design_.WebDesignFolder.isEmpty() && QFileInfo(design_.WebDesignFolder).isDir())
        RenameValueInDesignFolder(design_.WebDesignFolder, table, column, oldName, newName);
    if (!SnapshotFolder.isEmpty() && QFileInfo(SnapshotFolder).isDir())
        RenameValueInDesignFolder(SnapshotFolder, table, column, oldName, newName);
}

// Tells the window that its file was rewritten on disk, from digest before to digest after. The
// known digest moves on only if the file held what this window had read. If it was A and the
// rewrite went from A to B, B is accepted at the next save; if the rewrite started from C, someone
// else had saved in between, A stays, and the save is refused.
void TFormWebDesigner::DesignFileRewritten(const QString& fileName, const QString& before, const QString& after)
{
    if (!readFile_.isEmpty() && !before.isEmpty() && before == readDigest_
        && QFileInfo(fileName).canonicalFilePath() == QFileInfo(readFile_).canonicalFilePath())
        readDigest_ = after;
}

// Writes the options and pending code first, so the work folder is up to date while the dialog is
// open. exec() returns only when the dialog is closed.
void TFormWebDesigner::EditSearchFilter()
{
    SaveDesignChanges();
    TFormEditWebSearchFilter dialog(design_, this);
    dialog.exec();
}

// Deletes the work folder and the snapshot, after which the design can no longer be saved or
// compared. Only closeEvent calls it, once closing is settled.
void TFormWebDesigner::removeFolders()
{
    HourglassCursor hourglass;
    // As in takeSnapshot, an empty name would mean the current directory, so it must not reach
    // removeRecursively.
    if (!design_.WebDesignFolder.isEmpty())
        QDir(design_.WebDesignFolder).removeRecursively();
    if (!SnapshotFolder.isEmpty())
        QDir(SnapshotFolder).removeRecursively();
    SnapshotFolder.clear();
}

// A refused close has to leave everything in place, so the position is saved and the folders are
// deleted only after MayClose agreed. The order also matters for saving, which still needs the
// work folder.
void TFormWebDesigner::closeEvent(QCloseEvent* event)
{
    if (!file_.MayClose()) {
        event->ignore();
        return;
    }
    SaveFormPosition(this, QStringLiteral("Forms"), false);
    removeFolders();
    event->accept();
}

// Returns the one designer window and creates it when there is none. parent counts only at
// creation. The window is neither shown nor given a design here; that is up to the caller.
TFormWebDesigner* WebDesignerInstance(QWidget* parent)
{
    if (!FormWebDesigner) {
        FormWebDesigner = new TFormWebDesigner(parent);
        // Closing deletes the window, which clears FormWebDesigner, so a pointer returned from
        // here must not be kept beyond that.
        FormWebDesigner->setAttribute(Qt::WA_DeleteOnClose);
    }
    return FormWebDesigner;
}
