/*
 * Lets the user choose the design file, the categories file and the output folder for web
 * publishing, and opens the editors for the first two. The choices live in global settings:
 * FillControls copies them into the three edits, and the textChanged handlers copy usable entries
 * back as they are typed, so there is no cancel. An unusable entry stays in its field while the
 * setting keeps its last good value. Closing runs CheckOutputFolder on the output field, and a bad
 * folder is replaced by the default and keeps the window open. The free functions open the editors
 * and this window, reusing an instance that already exists.
 */
#include "FrmWebPublishOptions.h"

#include "FrmWeb.h"
#include "FrmWebCategories.h"
#include "FrmWebDesigner.h"
#include "WebEditorFiles.h"

#include "Globals.h"
#include "PathDialog.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvFormUtils.h"
#include "QvUtils.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

QPointer<TFormWebPublishOptions> FormWebPublishOptions;

namespace {
const QString kDesignFilter = QStringLiteral("Vorn Web Design files (*.vwd);;All files (*)");
const QString kCategoriesFilter = QStringLiteral("Vorn web category files (*.vca);;All files (*)");

// Strips any number of slashes of either kind, so "D:/Site//" gives "D:/Site"; a lone "/" is kept.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

// True for the folder itself and for anything below it, ignoring case.
bool startsWithFolder(const QString& path, const QString& folder)
{
    // Without this test an empty folder would become the prefix "/" and match every path that
    // starts with a slash.
    if (folder.isEmpty())
        return false;
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    // The slash added to the prefix makes the match end at a folder name: "C:/Vorn2/out" is not
    // below "C:/Vorn".
    return p.compare(f, Qt::CaseInsensitive) == 0 || p.startsWith(f + QLatin1Char('/'), Qt::CaseInsensitive);
}
} // namespace

QString DefaultWebPublishOutputFolder()
{
    return QDir::cleanPath(CommonAppDataFolder + QStringLiteral("Web Publish Output"));
}

// Checks both the folder of the running program and ProgramFolder, since the two can differ;
// either one is enough. An empty path counts as outside.
bool IsUnderInstallationFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString p = QDir::fromNativeSeparators(path);
    return startsWithFolder(p, QCoreApplication::applicationDirPath()) || startsWithFolder(p, ProgramFolder);
}

// Returns the chosen file, or an empty string when the dialog is cancelled.
QString ChooseWebOptionsFile(QWidget* parent, const QString& current, const QString& otherwise, const QString& filter,
                             const QString& suffix)
{
    const QFileInfo info(QDir::fromNativeSeparators(current));
    QFileDialog dialog(parent, QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    // Only the folder of the current entry has to exist, not the file itself, so a mistyped file
    // name still opens the dialog in the right place. An empty entry starts in the folder given by
    // otherwise.
    dialog.setDirectory(!current.isEmpty() && info.absoluteDir().exists() ? info.absolutePath() : otherwise);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Opens the design in the one design editor, or a new design when the file does not exist. Errors
// from loading are passed on to the caller.
void EditWebDesignFile(QWidget* owner, const QString& designFile, bool quickView)
{
    // Must be read before WebDesignerInstance, which may create the editor; the catch block uses
    // it to tell a new editor from one that was already there.
    const bool created = !FormWebDesigner;
    TFormWebDesigner* editor = WebDesignerInstance(owner);
    try {
        // A visible editor may hold changes, so it is asked first. If the user declines, its
        // design stays loaded, but the window is still switched to the requested mode and brought
        // to the front.
        if (editor->isHidden() || editor->AskSaveChanges()) {
            SetWebDesignPaths(editor->design(), WebDesignWorkFolder);
            if (QFileInfo(designFile).isFile())
                editor->OpenDesign(designFile);
            else
                editor->NewDesign();
        }
    } catch (...) {
        // A design that cannot be read leaves no empty editor behind.
        if (created && FormWebDesigner)
            delete FormWebDesigner.data();
        throw;
    }
    if (quickView)
        editor->SetQuickViewMode();
    else
        editor->SetPublisherMode();
    editor->show();
    editor->raise();
    editor->activateWindow();
}

// Shows the editor for the categories file named in the settings. When the editor is absent or
// hidden, this goes straight to ShowWebCategoriesEditor.
void EditWebPublishCategories(QWidget* owner)
{
    const QString file = WebPublishCategoriesFile;
    if (FormWebCategories && FormWebCategories->isVisible()) {
        // The same file stays as it is edited; another one replaces it only
        // when its changes may go.
        const bool same = QFileInfo(file).isFile() && FormWebCategories->CurrentCategoriesFile() == file;
        if (same || (QFileInfo(file).isFile() && !FormWebCategories->CanDiscardChanges())) {
            FormWebCategories->show();
            FormWebCategories->raise();
            FormWebCategories->activateWindow();
            return;
        }
    }
    ShowWebCategoriesEditor(owner, file)->activateWindow();
}

TFormWebPublishOptions::TFormWebPublishOptions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormWebPublishOptions"));
    setWindowTitle(QStringLiteral("Web Publishing Options"));
    // A QWidget with a parent would otherwise be drawn inside that parent instead of as a window
    // of its own.
    setWindowFlag(Qt::Window);

    const auto browseButton = [] {
        auto* b = new QToolButton;
        b->setText(QStringLiteral("..."));
        return b;
    };
    const auto fieldRow = [](QLineEdit* edit, QToolButton* button) {
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        row->addWidget(edit, 1);
        row->addWidget(button);
        return row;
    };

    GroupDesign = new QGroupBox(QStringLiteral("Design"));
    auto* design = new QGridLayout(GroupDesign);
    cxButtonEditWebPublishDesignFile = new QLineEdit;
    cxButtonEditWebPublishDesignFile->setObjectName(QStringLiteral("cxButtonEditWebPublishDesignFile"));
    ButtonBrowseDesignFile = browseButton();
    auto* designLabel = new QLabel(QStringLiteral("Web Design File:"));
    designLabel->setBuddy(cxButtonEditWebPublishDesignFile);
    ButtonEditWebDesign = new QPushButton(QStringLiteral("Edit Web Design..."));
    design->addWidget(designLabel, 0, 0);
    design->addLayout(fieldRow(cxButtonEditWebPublishDesignFile, ButtonBrowseDesignFile), 1, 0);
    design->addWidget(ButtonEditWebDesign, 2, 0, Qt::AlignRight);

    GroupCategories = new QGroupBox(QStringLiteral("Categories"));
    auto* categories = new QGridLayout(GroupCategories);
    cxButtonEditWebPublishCategoriesFile = new QLineEdit;
    cxButtonEditWebPublishCategoriesFile->setObjectName(QStringLiteral("cxButtonEditWebPublishCategoriesFile"));
    ButtonBrowseCategoriesFile = browseButton();
    auto* categoriesLabel = new QLabel(QStringLiteral("Web Categories File:"));
    categoriesLabel->setBuddy(cxButtonEditWebPublishCategoriesFile);
    Button2 = new QPushButton(QStringLiteral("Edit Categories..."));
    categories->addWidget(categoriesLabel, 0, 0);
    categories->addLayout(fieldRow(cxButtonEditWebPublishCategoriesFile, ButtonBrowseCategoriesFile), 1, 0);
    categories->addWidget(Button2, 2, 0, Qt::AlignRight);

    GroupOutput = new QGroupBox(QStringLiteral("Output"));
    auto* output = new QGridLayout(GroupOutput);
    cxButtonEditWebPublishFolder = new QLineEdit;
    cxButtonEditWebPublishFolder->setObjectName(QStringLiteral("cxButtonEditWebPublishFolder"));
    ButtonBrowseOutputFolder = browseButton();
    auto* outputLabel = new QLabel(QStringLiteral("Output folder:"));
    outputLabel->setBuddy(cxButtonEditWebPublishFolder);
    output->addWidget(outputLabel, 0, 0);
    output->addLayout(fieldRow(cxButtonEditWebPublishFolder, ButtonBrowseOutputFolder), 1, 0);

    ButtonOK = new QPushButton(QStringLiteral("Close"));
    ButtonOK->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ButtonOK);

    // The Close button always stands below the last group.
    auto* root = new QVBoxLayout(this);
    root->addWidget(GroupDesign);
    root->addWidget(GroupCategories);
    root->addWidget(GroupOutput);
    root->addStretch();
    root->addLayout(bottom);
    setMinimumWidth(360);
    // The height comes from sizeHint, so this has to follow the filling of the layout.
    resize(520, sizeHint().height());

    connect(ButtonBrowseDesignFile, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { BrowseDesignFile(); }); });
    connect(ButtonBrowseCategoriesFile, &QToolButton::clicked, this,
            [this] { RunShowingErrors([this] { BrowseCategoriesFile(); }); });
    connect(ButtonBrowseOutputFolder, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { BrowseOutputFolder(); }); });
    connect(cxButtonEditWebPublishDesignFile, &QLineEdit::textChanged, this, &TFormWebPublishOptions::designChanged);
    connect(cxButtonEditWebPublishCategoriesFile, &QLineEdit::textChanged, this, &TFormWebPublishOptions::categoriesChanged);
    connect(cxButtonEditWebPublishFolder, &QLineEdit::textChanged, this, &TFormWebPublishOptions::outputChanged);
    // A shipped file is edited as the user's own copy of it, which the setting names from then on.
    connect(ButtonEditWebDesign, &QPushButton::clicked, this, [this] {
        RunShowingErrors([this] {
            // FillControls shows the path of the copy. It must run before the editor opens, so
            // that the field and the setting already agree.
            if (AdoptShippedWebFile(WebPublishDesignFile, UserWebDesignsFolder()))
                FillControls();
            // The editor gets this window's parent as its owner, not the window itself, which
            // ShowWebPublishOptions sets to be deleted on close.
            EditWebDesignFile(parentWidget(), WebPublishDesignFile, false);
        });
    });
    connect(Button2, &QPushButton::clicked, this, [this] {
        RunShowingErrors([this] {
            if (AdoptShippedWebFile(WebPublishCategoriesFile, UserWebCategoriesFolder()))
                FillControls();
            EditWebPublishCategories(parentWidget());
        });
    });
    connect(ButtonOK, &QPushButton::clicked, this, &QWidget::close);
    // Escape closes, as in any small options window (the close checks still run).
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // The signals are already connected here, but FillControls sets updating_, so the handlers
    // ignore this first fill.
    FillControls();
}

// Copies the settings into the edits without the edits writing back. The settings are the source,
// so call this after code other than the handlers has changed them.
void TFormWebPublishOptions::FillControls()
{
    updating_ = true;
    cxButtonEditWebPublishDesignFile->setText(WebPublishDesignFile);
    cxButtonEditWebPublishCategoriesFile->setText(WebPublishCategoriesFile);
    cxButtonEditWebPublishFolder->setText(withoutTrailingSlash(WebPublishOutputFolder));
    for (QLineEdit* e : {cxButtonEditWebPublishDesignFile, cxButtonEditWebPublishCategoriesFile, cxButtonEditWebPublishFolder})
        e->setCursorPosition(0);
    updating_ = false;
}

// The saved position is restored on the first show only; showing the window again leaves it where
// the user put it.
void TFormWebPublishOptions::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        RestoreFormPosition(this, QStringLiteral("Forms"), true);
        resize(size().expandedTo(minimumSizeHint()));
        // Grown to what the layout needs, it is fitted to the screen again.
        FitFormToMonitor(this);
    }
}

// Close button, Escape and the title bar all end up here, so the folder check cannot be bypassed
// by choosing another way to close. The position is saved only when the close goes ahead.
void TFormWebPublishOptions::closeEvent(QCloseEvent* event)
{
    if (!CheckOutputFolder()) {
        event->ignore();
        return;
    }
    SaveFormPosition(this, QStringLiteral("Forms"), true);
    event->accept();
}

// Runs on every keystroke; the setting changes only once the text names an existing file, so
// half-typed paths never reach it.
void TFormWebPublishOptions::designChanged(const QString& text)
{
    if (updating_)
        return;
    if (text != WebPublishDesignFile && QFileInfo(text).isFile())
        WebPublishDesignFile = text;
}

void TFormWebPublishOptions::categoriesChanged(const QString& text)
{
    if (updating_)
        return;
    if (text == WebPublishCategoriesFile || !QFileInfo(text).isFile())
        return;
    WebPublishCategoriesFile = text;
    // A new categories file changes what the publisher window shows, so it is refreshed at once
    // when it exists.
    if (FormWeb)
        RunShowingErrors([] { FormWeb->RefreshPublisher(true); });
}

void TFormWebPublishOptions::outputChanged(const QString& text)
{
    if (updating_)
        return;
    // Only a usable folder reaches the settings: a half-typed or relative
    // one must never be where a build writes or what is saved at exit.
    const QString folder = withoutTrailingSlash(QDir::fromNativeSeparators(text.trimmed()));
    if (!IsFullPath(folder) || !QDir::isAbsolutePath(folder) || IsUnderInstallationFolder(folder))
        return;
    // The two globals hold the same folder without and with a trailing slash and must be changed
    // together. The folder does not have to exist yet.
    WebPublishOutputFolder = QDir::cleanPath(folder);
    WebPublishOutputPathDelim = IncludeTrailingSlash(WebPublishOutputFolder);
}

void TFormWebPublishOptions::BrowseDesignFile()
{
    const QString file = ChooseWebOptionsFile(this, cxButtonEditWebPublishDesignFile->text(), WebDesignsFolder,
                                              kDesignFilter, QStringLiteral("vwd"));
    // Setting the text is enough: designChanged then takes the file into the settings.
    if (!file.isEmpty())
        cxButtonEditWebPublishDesignFile->setText(file);
}

void TFormWebPublishOptions::BrowseCategoriesFile()
{
    const QString file = ChooseWebOptionsFile(this, cxButtonEditWebPublishCategoriesFile->text(), WebCategoriesFolder,
                                              kCategoriesFilter, QStringLiteral("vca"));
    // categoriesChanged takes it from here, including the refresh of the publisher window.
    if (!file.isEmpty())
        cxButtonEditWebPublishCategoriesFile->setText(file);
}

void TFormWebPublishOptions::BrowseOutputFolder()
{
    TPathDialog dialog(this);
    dialog.Title = QStringLiteral("Select Web Publish output folder:");
    dialog.RootItem = riDesktop;
    const QString current = cxButtonEditWebPublishFolder->text();
    if (QDir::isAbsolutePath(current) && QFileInfo(current).isDir())
        dialog.setDirectory(current);
    if (dialog.Execute())
        OutputFolderChosen(dialog.Directory());
}

// Puts a folder picked in the dialog into the field, adding a "properties" subfolder when the pick
// already holds other files. For example, "D:/Site" with files in it becomes "D:/Site/properties",
// while an empty "D:/New" is used as it is. A typed folder does not pass through here.
void TFormWebPublishOptions::OutputFolderChosen(const QString& chosen)
{
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(chosen));
    // Picking the folder already shown changes nothing, so a user who removed the "properties"
    // part does not get it added again.
    if (folder == QDir::cleanPath(cxButtonEditWebPublishFolder->text()))
        return;
    const QString name = QFileInfo(folder).fileName();
    // Hidden and system entries count too, so a folder that merely looks empty is still treated as
    // in use.
    const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!empty && name.compare(QLatin1String("Web Publish Output"), Qt::CaseInsensitive) != 0
        && name.compare(QLatin1String("properties"), Qt::CaseInsensitive) != 0) {
        ShowMessage(QStringLiteral("To prevent web pages generated by Vorn Property Ruror from mixing with your website "
                                   "pages a \"properties\" subfolder has been added. You can remove it if you are sure "
                                   "you do not want it."));
        folder = IncludeTrailingSlash(folder) + QStringLiteral("properties");
    }
    cxButtonEditWebPublishFolder->setText(folder);
    cxButtonEditWebPublishFolder->setCursorPosition(0);
}

// Judges the text in the field, not the setting, because outputChanged drops bad entries silently
// and the setting would look fine. Returns true when the window may close.
bool TFormWebPublishOptions::CheckOutputFolder()
{
    const QString folder = withoutTrailingSlash(cxButtonEditWebPublishFolder->text().trimmed());
    const QString fallback = DefaultWebPublishOutputFolder();
    QString error;
    if (!IsFullPath(folder) || !QDir::isAbsolutePath(QDir::fromNativeSeparators(folder)))
        error = QStringLiteral("Output folder \"") + folder + QStringLiteral("\" is not a valid folder. ")
            + QStringLiteral("The folder will be reset to the default \"") + fallback + QStringLiteral("\".");
    else if (IsUnderInstallationFolder(folder))
        error = QStringLiteral("Due to Windows restrictions the Output folder may not be in the \"Program Files\" folder. "
                               "The folder will be reset to the default \"")
            + fallback + QStringLiteral("\".");
    if (error.isEmpty())
        return true;
    ShowError(error);
    // outputChanged runs on this text as on a typed one. Returning false keeps the window open, so
    // the user sees the reset folder and can change it or close again.
    cxButtonEditWebPublishFolder->setText(fallback);
    cxButtonEditWebPublishFolder->setFocus();
    return false;
}

// Brings the existing window to the front or creates it; parent is used only when it is created.
TFormWebPublishOptions* ShowWebPublishOptions(QWidget* parent)
{
    if (!FormWebPublishOptions) {
        FormWebPublishOptions = new TFormWebPublishOptions(parent);
        // The window deletes itself after an accepted close, which sets the QPointer to null, so
        // the next call builds a new one from the current settings. Callers should not keep the
        // returned pointer beyond that.
        FormWebPublishOptions->setAttribute(Qt::WA_DeleteOnClose);
    }
    FormWebPublishOptions->show();
    FormWebPublishOptions->raise();
    FormWebPublishOptions->activateWindow();
    return FormWebPublishOptions;
}
