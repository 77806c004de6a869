/*
 * Lets the user choose a report template and turns it into a print job, a saved PDF, an e-mail
 * attachment or a preview, depending on PrintFormType and PrintType, which ShowPrintDialog sets
 * before the dialog appears. The first show event fills the template tree and sets up the
 * controls; picking a template loads its stored range; the main button then hands the settings to
 * a TFormReports made for that one run. Temporary PDFs are collected in TempFiles and, between
 * dialogs, in a list file; closing deletes those it can and writes back the rest.
 */
#include "FrmPrint.h"

#include "FrmPrintTemplate.h"
#include "FrmReports.h"
#include "Email.h"
#include "Globals.h"
#include "PrintTemplateRoots.h"
#include "PrintTemplates.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "SettingsStore.h"
#include "VornException.h"
#include "VornIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {
const QString kFormsKey = QStringLiteral("Forms");
const QString kUnknownFormType = QStringLiteral("Internal error: Unknown PrintFormType in TFormPrint.SetGUI.");

// The range captions of each record type: selected, displayed.
bool rangeCaptions(quint8 printType, QString& selected, QString& displayed)
{
    // An unknown type leaves both captions untouched and gives false, which FormShow turns into an
    // internal error.
    switch (printType) {
    case ptProperties: selected = QStringLiteral("Selected property"); displayed = QStringLiteral("Displayed properties"); return true;
    case ptContacts: selected = QStringLiteral("Selected contact"); displayed = QStringLiteral("Displayed contacts"); return true;
    case ptCompanies: selected = QStringLiteral("Selected company"); displayed = QStringLiteral("Displayed companies"); return true;
    case ptEnquiries: selected = QStringLiteral("Selected enquiry"); displayed = QStringLiteral("Displayed enquiries"); return true;
    case ptEvents: selected = QStringLiteral("Selected event"); displayed = QStringLiteral("Displayed events"); return true;
    default: return false;
    }
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A new, empty file of a unique name in the program's temporary folder,
// reserved so that two copies can never write the same one.
QString reserveTempFile(const QString& name)
{
    // withSlash makes "/" of an empty path, so without this test the file would be created in the
    // root of the file system.
    if (TempFolderPath.isEmpty())
        throw EInternalError(QStringLiteral("Internal error: No temporary folder in TFormPrint."));
    QFile file;
    const QString result = CreateUniqueFile(withSlash(TempFolderPath) + name, QString(), file);
    file.close();
    return result;
}

// Only regular files inside the program's temporary folder are ever deleted:
// "tempfiles.txt" is a plain file anyone may have edited.
bool isDeletableTempFile(const QString& fileName)
{
    if (TempFolderPath.isEmpty())
        return false;
    const QFileInfo info(fileName);
    // isFile() follows links, so a link to a regular file would pass it; links are therefore
    // refused by a test of their own.
    if (!info.isAbsolute() || info.isSymLink() || !info.isFile())
        return false;
    // Both folders are resolved, links and ".." included, before they are compared. With the root
    // /tmp/v, the entry /tmp/v/../x.pdf resolves to /tmp/x.pdf and is refused, although its text
    // starts with the root. canonicalFilePath() returns an empty string for a folder that does not
    // exist, hence the test that follows.
    const QString root = QFileInfo(TempFolderPath).canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (root.isEmpty() || folder.isEmpty())
        return false;
    return IsPathInsideFolder(folder + QLatin1Char('/') + info.fileName(), root);
}
} // namespace

// Returns a reference to a function-local static, so assigning to it replaces the chooser for the
// whole program. A replacement must return an empty string for a cancelled choice, which SaveAsPDF
// takes as the end of the command.
std::function<QString(QWidget*, const QString&)>& TFormPrint::chooseSaveFile()
{
    static std::function<QString(QWidget*, const QString&)> chooser = [](QWidget* parent, const QString& proposed) {
        QFileDialog dialog(parent, QStringLiteral("Save as pdf"), proposed,
                           QStringLiteral("PDF files (*.pdf);;All files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        // SaveAsPDF asks about replacing an existing file itself; with the dialog's own question
        // left on, the user would be asked twice.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    return chooser;
}

// Replaceable in the same way as chooseSaveFile(). An empty function may be assigned too:
// OpenPDFPreview tests for it and reports failure.
std::function<bool(const QString&)>& TFormPrint::openDocument()
{
    static std::function<bool(const QString&)> opener = [](const QString& file) { return OpenDocument(file); };
    return opener;
}

QString TFormPrint::TempFilesListName() { return withSlash(InstallAppDataFolder) + QStringLiteral("tempfiles.txt"); }

// PrintType and PrintFormType are assigned after construction, so nothing here may depend on them.
// The widgets get their property captions and are all created whatever the mode; FormShow and
// SetGUI adapt them later.
TFormPrint::TFormPrint(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPrint"));
    setWindowTitle(QStringLiteral("Print"));
    setSizeGripEnabled(true);
    setMinimumSize(500, 300);

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    auto* labelTree = new QLabel(QStringLiteral("Select template:"), this);
    labelTree->setBuddy(TreeView);

    GroupRange = new QGroupBox(QStringLiteral("Range"), this);
    RadioSelected = new QRadioButton(QStringLiteral("Selected property"), GroupRange);
    RadioDisplayed = new QRadioButton(QStringLiteral("Displayed properties"), GroupRange);
    RadioDefinedInTemplate = new QRadioButton(QStringLiteral("Defined in template"), GroupRange);
    auto* rangeLayout = new QVBoxLayout(GroupRange);
    rangeLayout->addWidget(RadioSelected);
    rangeLayout->addWidget(RadioDisplayed);
    rangeLayout->addWidget(RadioDefinedInTemplate);
    CheckPromotedOnly = new QCheckBox(QStringLiteral("Only properties that are marked as \"Promote\""), this);

    LabelCopies = new QLabel(QStringLiteral("Number of copies:"), this);
    SpinCopies = new QSpinBox(this);
    SpinCopies->setRange(1, 1000000);
    SpinCopies->setValue(1);
    LabelCopies->setBuddy(SpinCopies);
    LabelQuality = new QLabel(QStringLiteral("PDF file quality:"), this);
    ComboQuality = new QComboBox(this);
    // The position of an entry is the quality number 0 to 4 that is handed to the PDF export and
    // kept as the default for the next dialog. Reordering or inserting entries would change what
    // the stored numbers mean.
    ComboQuality->addItems({QStringLiteral("Low (150 dpi) - Small file"), QStringLiteral("Medium (200 dpi)"),
                            QStringLiteral("High (300 dpi)"), QStringLiteral("Very high (600 dpi)"),
                            QStringLiteral("Best (full images) - Large file")});
    LabelQuality->setBuddy(ComboQuality);
    LabelEmailTo = new QLabel(QStringLiteral("Email To:"), this);
    EditEmailTo = new QLineEdit(this);
    EditEmailTo->setReadOnly(true);
    ButtonEmailTo = new QToolButton(this);
    ButtonEmailTo->setText(QStringLiteral("..."));
    ButtonEmailTo->setToolTip(QStringLiteral("Select the contact to e-mail"));
    LabelEmailTo->setBuddy(ButtonEmailTo);
    auto* emailRow = new QHBoxLayout;
    emailRow->setContentsMargins(0, 0, 0, 0);
    emailRow->addWidget(EditEmailTo, 1);
    emailRow->addWidget(ButtonEmailTo);

    auto* fields = new QGridLayout;
    fields->addWidget(LabelCopies, 0, 0);
    fields->addWidget(SpinCopies, 0, 1, Qt::AlignLeft);
    fields->addWidget(LabelQuality, 1, 0);
    fields->addWidget(ComboQuality, 1, 1);
    fields->addWidget(LabelEmailTo, 2, 0);
    fields->addLayout(emailRow, 2, 1);
    fields->setColumnStretch(1, 1);

    ButtonPrint = new QPushButton(QStringLiteral("&Print..."), this);
    ButtonPrint->setDefault(true);
    ButtonPreview = new QPushButton(QStringLiteral("Preview..."), this);
    ButtonClose = new QPushButton(QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonPrint);
    buttons->addWidget(ButtonPreview);
    buttons->addWidget(ButtonClose);

    auto* left = new QVBoxLayout;
    left->addWidget(labelTree);
    left->addWidget(TreeView, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(GroupRange);
    right->addWidget(CheckPromotedOnly);
    right->addLayout(fields);
    right->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    main->addLayout(buttons);

    setTabOrder(TreeView, RadioSelected);
    setTabOrder(RadioSelected, RadioDisplayed);
    setTabOrder(RadioDisplayed, RadioDefinedInTemplate);
    setTabOrder(RadioDefinedInTemplate, CheckPromotedOnly);
    setTabOrder(CheckPromotedOnly, SpinCopies);
    setTabOrder(SpinCopies, ComboQuality);
    setTabOrder(ComboQuality, ButtonEmailTo);
    setTabOrder(ButtonEmailTo, ButtonPrint);
    setTabOrder(ButtonPrint, ButtonPreview);
    setTabOrder(ButtonPreview, ButtonClose);

    // The signal also arrives when the current item becomes null, which nodeSelected accepts.
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { run([this] { nodeSelected(); }); });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The state of the print button carries the result of nodeSelected's file test, so a
        // double click on a template whose file was missing does nothing. On a folder it does not
        // run the command either.
        if (TFormPrintTemplate::IsTemplateNode(item) && ButtonPrint->isEnabled())
            run([this] { ExecuteMainButton(); });
    });
    connect(TreeView, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (TFormPrintTemplate::IsFolderNode(item))
            TFormPrintTemplate::SetNodeImage(item, TFormPrintTemplate::ImgFolderOpen);
    });
    connect(TreeView, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        if (TFormPrintTemplate::IsFolderNode(item))
            TFormPrintTemplate::SetNodeImage(item, TFormPrintTemplate::ImgFolderClosed);
    });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { run([this] { ExecuteMainButton(); }); });
    connect(ButtonPreview, &QPushButton::clicked, this, [this] { run([this] { Preview(); }); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonEmailTo, &QToolButton::clicked, this, [this] { run([this] { SelectEmailRecipient(); }); });

    // Takes over the files that earlier dialogs could not delete, so that this one tries again
    // when it closes.
    loadTempFiles();
    resize(560, 380);
}

TFormPrint::~TFormPrint() = default;

// Button and tree commands and the show and close steps go through here, because Qt does not
// support exceptions that leave an event handler.
void TFormPrint::run(const std::function<void()>& command) { RunShowingErrors(command); }

void TFormPrint::loadTempFiles()
{
    TempFiles.clear();
    const QString list = TempFilesListName();
    if (!QFileInfo(list).isFile())
        return;
    // Trimming removes the "\r" of Windows line ends, and blank or repeated lines are dropped:
    // "a.pdf\r\n\r\na.pdf\n" gives the one entry "a.pdf".
    for (const QString& line : LoadTextFile(list).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !TempFiles.contains(name))
            TempFiles.append(name);
    }
}

void TFormPrint::addTempFile(const QString& fileName)
{
    // Changes the list in memory; the list file is not written until DeleteTempFiles runs.
    if (!TempFiles.contains(fileName))
        TempFiles.append(fileName);
}

void TFormPrint::showEvent(QShowEvent* event)
{
    // A dialog gets a show event each time it becomes visible again, but the setup must run once
    // or it would reset the user's choices. The flag is set before the call, so a setup that fails
    // is not repeated either.
    if (!shown_) {
        shown_ = true;
        run([this] { FormShow(); });
    }
    QDialog::showEvent(event);
}

void TFormPrint::done(int result)
{
    // The Close button, Escape and the window's close button all end in done(), so this one place
    // covers them. The flag keeps a second call from saving the position and deleting the files
    // again.
    if (!closed_) {
        closed_ = true;
        run([this] { FormClose(); });
    }
    QDialog::done(result);
}

void TFormPrint::FormShow()
{
    // A first opening stays where the window system puts it.
    bool saved = false;
    {
        auto settings = OpenUserSettings();
        // The key is built from the object name, here "Forms/FormPrintLeft". Renaming the object
        // in the constructor would make a saved position look like a first opening.
        saved = settings->contains(kFormsKey + QLatin1Char('/') + objectName() + QStringLiteral("Left"));
    }
    if (saved)
        RestoreFormPosition(this, kFormsKey, true);
    // Saving and e-mailing each remember a quality of their own. In print mode the combo box is
    // hidden and stays at its first entry.
    if (PrintFormType == pfSaveAsPDF)
        SetCurrentPDFQuality(SaveAsPDFDefaultQuality);
    else if (PrintFormType == pfEmailPDF)
        SetCurrentPDFQuality(EmailPDFDefaultQuality);
    SetGUI();
    FillTreeView();
    QString selected, displayed;
    if (!rangeCaptions(PrintType, selected, displayed))
        throw EInternalError(QStringLiteral("Internal error: Unknown PrintType in TFormPrint.SetGUI()"));
    RadioSelected->setText(selected);
    RadioDisplayed->setText(displayed);
    CheckPromotedOnly->setVisible(PrintType == ptProperties);
    // Without an installed contact picker the button would have nothing to call, so it is greyed.
    ButtonEmailTo->setEnabled(bool(printRecordSources().selectContact));
    // Nothing can be printed until a template is picked; nodeSelected enables the controls then.
    EnableControls(false);
    TreeView->setFocus();
}

void TFormPrint::FormClose()
{
    SaveFormPosition(this, kFormsKey, true);
    // The quality is kept however the dialog was closed, even if no PDF was made. The combo box
    // index of 0 to 4 fits the quint8.
    if (PrintFormType == pfSaveAsPDF)
        SaveAsPDFDefaultQuality = quint8(GetCurrentPDFQuality());
    else if (PrintFormType == pfEmailPDF)
        EmailPDFDefaultQuality = quint8(GetCurrentPDFQuality());
    DeleteTempFiles();
}

void TFormPrint::SetGUI()
{
    switch (PrintFormType) {
    case pfPrint:
        setWindowTitle(QStringLiteral("Print"));
        ButtonPrint->setText(QStringLiteral("&Print..."));
        ButtonPreview->hide();
        for (QWidget* w : {static_cast<QWidget*>(LabelCopies), static_cast<QWidget*>(SpinCopies)})
            w->show();
        for (QWidget* w : {static_cast<QWidget*>(LabelQuality), static_cast<QWidget*>(ComboQuality),
                           static_cast<QWidget*>(LabelEmailTo), static_cast<QWidget*>(EditEmailTo),
                           static_cast<QWidget*>(ButtonEmailTo)})
            w->hide();
        break;
    case pfSaveAsPDF:
        // Hiding the copies row lets the quality row take its place.
        setWindowTitle(QStringLiteral("Save as pdf"));
        ButtonPrint->setText(QStringLiteral("Save..."));
        ButtonPreview->show();
        for (QWidget* w : {static_cast<QWidget*>(LabelCopies), static_cast<QWidget*>(SpinCopies),
                           static_cast<QWidget*>(LabelEmailTo), static_cast<QWidget*>(EditEmailTo),
                           static_cast<QWidget*>(ButtonEmailTo)})
            w->hide();
        LabelQuality->show();
        ComboQuality->show();
        break;
    case pfEmailPDF:
        setWindowTitle(QStringLiteral("Email pdf"));
        ButtonPrint->setText(QStringLiteral("Email..."));
        ButtonPreview->show();
        LabelCopies->hide();
        SpinCopies->hide();
        for (QWidget* w : {static_cast<QWidget*>(LabelQuality), static_cast<QWidget*>(ComboQuality),
                           static_cast<QWidget*>(LabelEmailTo), static_cast<QWidget*>(EditEmailTo),
                           static_cast<QWidget*>(ButtonEmailTo)})
            w->show();
        break;
    default: throw EInternalError(kUnknownFormType);
    }
}

QString TFormPrint::templatesFolder() const
{
    // Both the tree and the file names built from its nodes start at this folder, so they must use
    // the same one for a node to lead back to its file.
    switch (PrintType) {
    case ptProperties:
    case ptContacts:
    case ptCompanies:
    case ptEnquiries:
    case ptEvents: return GetPrintTemplatesRootPath(PrintType);
    default: throw EInternalError(QStringLiteral("Internal error: Unknown PrintType in TFormPrint.FillTreeView()"));
    }
}

void TFormPrint::FillTreeView()
{
    TFormPrintTemplate::FillTemplateTree(TreeView, templatesFolder());
    TreeView->sortItems(0, Qt::AscendingOrder);
}

void TFormPrint::EnableControls(bool enabled)
{
    // The tree, the PDF quality and the recipient are left out on purpose of this list: they do
    // not depend on the chosen template and stay usable before one is picked.
    for (QWidget* w : {static_cast<QWidget*>(SpinCopies), static_cast<QWidget*>(ButtonPreview),
                       static_cast<QWidget*>(ButtonPrint), static_cast<QWidget*>(GroupRange),
                       static_cast<QWidget*>(CheckPromotedOnly)})
        w->setEnabled(enabled);
}

QTreeWidgetItem* TFormPrint::selectedNode() const { return TreeView->currentItem(); }

// Joins the captions from the top level down to the node, so the captions must equal the folder
// and file names. A node "Letter" below "Sales" gives "Sales/Letter.rtm" under the templates
// folder. A folder node gives a name as well, "Sales.rtm", and it is the callers' isFile() test
// that normally rules it out.
QString TFormPrint::GetTemplateFileName(const QTreeWidgetItem* node) const
{
    QStringList parts;
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        parts.prepend(n->text(0));
    return withSlash(templatesFolder()) + parts.join(QLatin1Char('/')) + QStringLiteral(".rtm");
}

void TFormPrint::nodeSelected()
{
    QTreeWidgetItem* node = selectedNode();
    const QString file = node ? GetTemplateFileName(node) : QString();
    if (!node || !QFileInfo(file).isFile()) {
        EnableControls(false);
        return;
    }
    // Controls first: a template whose header cannot be read can still be tried.
    EnableControls(true);
    TVornTemplateHeader header;
    ReadVornTemplateHeader(file, header);
    // The stored range replaces whatever was chosen for the previous template. A value other than
    // the two named here selects the first button, so one range is chosen in any case.
    switch (header.PrintRange) {
    case prDisplayed: RadioDisplayed->setChecked(true); break;
    case prDefinedInTemplate: RadioDefinedInTemplate->setChecked(true); break;
    default: RadioSelected->setChecked(true); break;
    }
    CheckPromotedOnly->setChecked(header.promotedOnly());
}

// Tests the file again although nodeSelected did, since it can be deleted or renamed while the
// dialog is open. Callers catch the exception to refresh the tree.
void TFormPrint::GetPrintSettings(QString& fileName, quint8& range, bool& promotedOnly) const
{
    QTreeWidgetItem* node = selectedNode();
    fileName = node ? GetTemplateFileName(node) : QString();
    if (!node || !QFileInfo(fileName).isFile())
        throw VornException(QStringLiteral("Unable to print template \"") + (node ? node->text(0) : QString()) +
                            QStringLiteral("\". Template file \"") + fileName + QStringLiteral("\" does not exist."));
    range = RadioDefinedInTemplate->isChecked() ? prDefinedInTemplate : RadioDisplayed->isChecked() ? prDisplayed : prSelected;
    // The box is hidden for types other than properties but still holds the flag from the
    // template's header, which is then passed on.
    promotedOnly = CheckPromotedOnly->isChecked();
}

void TFormPrint::refreshWhenTemplateGone()
{
    // Acts just when a template node is selected and its file has gone. For a folder or no
    // selection the tree stays as it is.
    QTreeWidgetItem* node = selectedNode();
    if (!node || !TFormPrintTemplate::IsTemplateNode(node) || QFileInfo(GetTemplateFileName(node)).isFile())
        return;
    // The folder the user was in stays open and chosen, when it is still there.
    QStringList path;
    // The path is kept as captions, because refilling the tree may delete the nodes that these
    // pointers refer to.
    for (const QTreeWidgetItem* n = node->parent(); n; n = n->parent())
        path.prepend(n->text(0));
    FillTreeView();
    QTreeWidgetItem* folder = nullptr;
    for (const QString& part : path) {
        QTreeWidgetItem* next = nullptr;
        const int count = folder ? folder->childCount() : TreeView->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* c = folder ? folder->child(i) : TreeView->topLevelItem(i);
            // A template may have the same caption as a folder, so the kind of node is compared
            // too. When a level is missing the search stops at the last one found: for "Sales/Old"
            // with "Old" gone, "Sales" is chosen.
            if (c->text(0) == part && TFormPrintTemplate::IsFolderNode(c))
                next = c;
        }
        if (!next)
            break;
        folder = next;
        folder->setExpanded(true);
    }
    // A null folder clears the selection. The controls are disabled explicitly afterwards, because
    // no change signal comes when the current item stays the same.
    TreeView->setCurrentItem(folder);
    EnableControls(false);
}

void TFormPrint::ExecuteMainButton()
{
    switch (PrintFormType) {
    case pfPrint: PrintSelectedTemplate(); break;
    case pfSaveAsPDF: SaveAsPDF(); break;
    case pfEmailPDF: EmailPDF(); break;
    default: throw EInternalError(kUnknownFormType);
    }
}

void TFormPrint::PrintSelectedTemplate()
{
    if (!selectedNode())
        return;
    QString file;
    quint8 range = prSelected;
    bool promotedOnly = false;
    // The tree is refreshed before the error goes on, so the vanished template is no longer
    // offered once the message appears. The bare throw passes on the original exception.
    try {
        GetPrintSettings(file, range, promotedOnly);
    } catch (const VornException&) {
        refreshWhenTemplateGone();
        throw;
    }
    HourglassCursor wait;
    TFormReports host;
    host.PrintTemplate(file, PrintType, range, promotedOnly, true, true, SpinCopies->value());
}

// Shared by saving, e-mailing and previewing, which differ in the target name and in what happens
// to the file afterwards. It raises when the template file is gone, so a caller's later steps do
// not run without a PDF.
void TFormPrint::SaveSelectedTemplateToPDF(const QString& fileName)
{
    QString file;
    quint8 range = prSelected;
    bool promotedOnly = false;
    try {
        GetPrintSettings(file, range, promotedOnly);
    } catch (const VornException&) {
        refreshWhenTemplateGone();
        throw;
    }
    HourglassCursor wait;
    TFormReports host;
    host.SavePropertiesToPDF(fileName, file, range, GetCurrentPDFQuality(), promotedOnly);
}

void TFormPrint::SaveAsPDF()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        throw VornException(QStringLiteral("No template selected."));
    const QString file = chooseSaveFile()(this, node->text(0) + QStringLiteral(".pdf"));
    if (file.isEmpty())
        return;
    // No is the default answer, and any answer but Yes leaves the existing file alone. A name that
    // is not in use yet is not asked about.
    if (QFileInfo::exists(file) &&
        AskQuestion(file + QStringLiteral(" already exists. Do you want ") + QStringLiteral("to replace it?"),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
        return;
    SaveSelectedTemplateToPDF(file);
}

void TFormPrint::EmailPDF()
{
    if (!selectedNode())
        throw VornException(QStringLiteral("No template selected."));
    const QString file = reserveTempFile(QStringLiteral("Property_Info.pdf"));
    // Listed first, so that a file left by a failure is still deleted later.
    addTempFile(file);
    // The destructor runs on each way out after this point: a refused recipient, an exception from
    // the export or the mail call, and the normal end. If the file cannot be removed its entry
    // stays in TempFiles, and DeleteTempFiles tries again when the dialog closes.
    struct RemoveAttachment {
        TFormPrint* form;
        QString file;
        // The hand-off keeps its own copy of the attachment.
        ~RemoveAttachment()
        {
            if (!QFileInfo::exists(file) || QFile::remove(file))
                form->TempFiles.removeAll(file);
        }
    } remove{this, file};
    // Checked before the export, so that no PDF is rendered for a mail that cannot go out. On
    // false the recipient field already shows the new state and the user can choose again.
    if (!CheckEmailRecipient())
        return;
    SaveSelectedTemplateToPDF(file);
    // The mail program as last saved, by this copy or another.
    FollowSavedEmailOptions();
    SendMapiMailWithAttachment(EmailAddresses, file);
}

void TFormPrint::Preview()
{
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        throw VornException(QStringLiteral("No template selected."));
    const QString file = reserveTempFile(node->text(0) + QStringLiteral(".pdf"));
    // Unlike the e-mail attachment, this file is not removed at the end of the command, since the
    // viewer opens it and may still be reading. It is listed before the export, so a failed one is
    // cleaned up as well, at closing.
    addTempFile(file);
    SaveSelectedTemplateToPDF(file);
    if (!OpenPDFPreview(file))
        ShowError(QStringLiteral("Unable to open pdf preview. Make sure you have a PDF viewer installed (for example Evince or Okular) and set as the desktop's default application for PDF files."));
}

// False both when no opener is installed and when the opener fails; Preview shows the same message
// for either.
bool TFormPrint::OpenPDFPreview(const QString& fileName) { return openDocument() && openDocument()(fileName); }

void TFormPrint::DeleteTempFiles()
{
    // Another dialog may have listed files since this one read the list.
    const QStringList ours = TempFiles;
    loadTempFiles();
    for (const QString& f : ours)
        addTempFile(f);
    // Runs backwards because removeAt() moves the later entries down. Going forwards, removing
    // entry 1 would put the old entry 2 in its place and the loop would skip it.
    for (int i = int(TempFiles.size()) - 1; i >= 0; --i) {
        const QString name = TempFiles[i];
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink()) {
            TempFiles.removeAt(i);
            continue;
        }
        // Anything but our own temporary files is dropped from the list untouched.
        if (!isDeletableTempFile(name)) {
            TempFiles.removeAt(i);
            continue;
        }
        // A file that cannot be deleted, for example because a viewer holds it open, stays listed
        // for the next dialog.
        if (QFile::remove(name))
            TempFiles.removeAt(i);
    }
    const QString list = TempFilesListName();
    // The list file is rewritten with the entries that are left, or deleted when there are none;
    // loadTempFiles takes a missing file as an empty list.
    if (!TempFiles.isEmpty()) {
        QDir().mkpath(QFileInfo(list).absolutePath());
        SaveTextFile(list, TempFiles.join(QLatin1Char('\n')) + QLatin1Char('\n'), true);
    } else if (QFileInfo::exists(list)) {
        QFile::remove(list);
    }
}

int TFormPrint::GetCurrentPDFQuality() const { return ComboQuality->currentIndex(); }

void TFormPrint::SetCurrentPDFQuality(int quality)
{
    // Setting an index that does not exist would leave the combo box without a choice.
    // GetCurrentPDFQuality would then return -1, which FormClose would store as 255.
    if (quality < 0 || quality > 4)
        throw EInternalError(QStringLiteral("Internal error: Invalid pdf quality in TFormPrint.SetCurrentPDFQuality()"));
    ComboQuality->setCurrentIndex(quality);
}

void TFormPrint::SelectEmailRecipient()
{
    const PrintRecordSources& src = printRecordSources();
    if (!src.selectContact)
        return;
    const int chosen = src.selectContact(EmailContactID);
    // With no contact before and none chosen now there is nothing to change. With contact 12
    // before and a result of 0, the code goes on, sets the ID to -1 and so removes the recipient.
    if (chosen <= 0 && EmailContactID <= 0)
        return;
    EmailContactID = chosen > 0 ? chosen : -1;
    // Cleared before the lookup, so the addresses of the previous contact cannot remain beside the
    // new ID when no lookup is installed or it raises.
    EmailAddresses.clear();
    EditEmailTo->clear();
    if (EmailContactID <= 0)
        return;
    if (src.contactEmailAddresses)
        EmailAddresses = src.contactEmailAddresses(EmailContactID);
    showEmailRecipient();
}

void TFormPrint::showEmailRecipient()
{
    EditEmailTo->clear();
    // A contact without addresses is shown as an empty field, although EmailContactID keeps it.
    if (EmailContactID <= 0 || EmailAddresses.isEmpty())
        return;
    const PrintRecordSources& src = printRecordSources();
    const QString name = src.contactName ? src.contactName(EmailContactID) : QString();
    EditEmailTo->setText(name + QStringLiteral(" (") + EmailAddresses.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

// True lets EmailPDF go on, false stops it. The contact may have been deleted or edited since it
// was picked, so ID and addresses are compared with the stored state and brought up to date here.
bool TFormPrint::CheckEmailRecipient()
{
    // Having no contact is allowed: the mail is then handed over with an empty address list.
    if (EmailContactID <= 0)
        return true;
    const PrintRecordSources& src = printRecordSources();
    if (src.contactStillExists && !src.contactStillExists(EmailContactID)) {
        EmailContactID = -1;
        EmailAddresses.clear();
        showEmailRecipient();
        return false;
    }
    if (!src.storedContactEmailAddresses)
        return true;
    const QStringList now = src.storedContactEmailAddresses(EmailContactID);
    // An empty list counts as not kept, so a contact picked without addresses is looked up again.
    // Otherwise each picked address must still be stored: with a picked and a, b stored the choice
    // stands, with a, b picked and only a stored it is renewed.
    bool kept = !EmailAddresses.isEmpty();
    for (const QString& address : EmailAddresses)
        kept = kept && now.contains(address);
    if (kept)
        return true;
    // Changed since it was picked: its addresses now, chosen as at the pick.
    EmailAddresses = src.contactEmailAddresses ? src.contactEmailAddresses(EmailContactID) : now;
    showEmailRecipient();
    // A renewed list that is not empty lets the mail go on at once, to the addresses now shown;
    // with none left the command stops.
    return !EmailAddresses.isEmpty();
}

void ShowPrintDialog(quint8 PrintType, quint8 PrintFormType, QWidget* parent)
{
    const PrintRecordSources& src = printRecordSources();
    // Pending edits are saved before the dialog opens, so they are stored before any report is
    // started from it.
    if (src.savePropertyChanges)
        src.savePropertyChanges();
    // Declared outside the block so that the form outlives the wait cursor, which ends before
    // exec() waits for the user. Both types must be set by then, because FormShow reads them at
    // the first show event.
    std::unique_ptr<TFormPrint> form;
    {
        HourglassCursor wait;
        form = std::make_unique<TFormPrint>(parent);
        form->PrintType = PrintType;
        form->PrintFormType = PrintFormType;
    }
    form->exec();
}
