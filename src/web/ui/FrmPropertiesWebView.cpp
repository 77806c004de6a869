/*
 * Shows generated quick view pages of properties in an embedded browser pane, and creates, saves
 * and opens galleries of them. Page creation goes through BuildQuickView, which saves pending
 * edits, picks the property IDs, runs the builder under a cancellable progress window and returns
 * the page file, or an empty string when there is nothing to build. Callers then pass that file to
 * navigate or to the desktop. The building_ flag is shared state that keeps a second build from
 * starting while the first one processes events. Toolbar commands run inside RunShowingErrors, so
 * failures and cancelling can be raised as exceptions.
 */
#include "FrmPropertiesWebView.h"

#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmProgress.h"
#include "FrmWebDesigner.h"
#include "Globals.h"
#include "PathDialog.h"
#include "PromptService.h"
#include "QuickView.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebEngineModule.h"
#include "WebSiteGenerator.h"

#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// A QPointer turns null by itself when the pane is destroyed, so users must test it first.
QPointer<TFormPropertiesWebView> FormPropertiesWebView;

namespace {

// Qt stacks override cursors, so each set needs its own restore. Doing that in the destructor
// keeps the pair balanced when a build raises an exception.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// Callers skip a null result, so the pane can also be built when there is no main window.
QAction* mainAction(const char* name)
{
    return FormMain ? FormMain->action(QLatin1String(name)) : nullptr;
}

} // namespace

TFormPropertiesWebView::TFormPropertiesWebView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormPropertiesWebView"));
    setWindowTitle(QStringLiteral("Properties Web View"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The pane shows local pages only; the site's links to the web open in
    // the desktop browser through the shell. Without the web engine the pane
    // stays empty and says why.
    QString reason;
    engine_ = LoadWebEngineModule(&reason);
    if (engine_) {
        WebBrowser1 = engine_->createLocalBrowser(this, [](const QUrl& url) { OpenDocument(url.toString()); });
    } else {
        // A plain widget takes the browser's place, so the layout and sizing below need no special
        // case. The error text is kept for CreatePropertiesWebView to show later.
        WebBrowser1 = new QWidget(this);
        engineError_ = WebEngineMissingMessage(reason);
    }
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setMinimumSize(120, 80);
    layout->addWidget(WebBrowser1, 1);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(ToolBar);

    // Turns a member function without arguments into a slot that reports its errors. ShowInBrowser
    // takes an argument, so its two actions are connected with their own lambdas.
    const auto run = [this](void (TFormPropertiesWebView::*command)()) {
        return [this, command] { RunShowingErrors([this, command] { (this->*command)(); }); };
    };
    ActionCreateAndShow = new QAction(QStringLiteral("&Create and Show"), this);
    ActionShow = new QAction(QStringLiteral("&Show"), this);
    ActionSaveToFolder = new QAction(QStringLiteral("Save to &Folder"), this);
    ActionEmptyOutputFolder = new QAction(QStringLiteral("Empty Quick View Output Folder..."), this);
    ActionBrowser = new QAction(themeIcon("internet-web-browser", QStyle::SP_DriveNetIcon), QStringLiteral("Browser"), this);
    ActionBrowser->setToolTip(QStringLiteral("Open the page in the web browser"));
    connect(ActionCreateAndShow, &QAction::triggered, this, run(&TFormPropertiesWebView::CreateAndShowGallery));
    connect(ActionShow, &QAction::triggered, this, [this] { RunShowingErrors([this] { ShowInBrowser(true); }); });
    connect(ActionSaveToFolder, &QAction::triggered, this, run(&TFormPropertiesWebView::SaveToFolder));
    connect(ActionEmptyOutputFolder, &QAction::triggered, this, run(&TFormPropertiesWebView::EmptyOutputFolder));
    connect(ActionBrowser, &QAction::triggered, this, [this] { RunShowingErrors([this] { ShowInBrowser(false); }); });

    auto* gallery = new QMenu(this);
    gallery->addAction(ActionCreateAndShow);
    gallery->setDefaultAction(ActionCreateAndShow);
    gallery->addAction(ActionShow);
    gallery->addSeparator();
    gallery->addAction(ActionSaveToFolder);
    gallery->addSeparator();
    gallery->addAction(ActionEmptyOutputFolder);
    ButtonGallery = new QToolButton(ToolBar);
    ButtonGallery->setObjectName(QStringLiteral("ButtonGallery"));
    ButtonGallery->setText(QStringLiteral("Gallery"));
    ButtonGallery->setToolTip(QStringLiteral("Create a gallery of all displayed properties"));
    ButtonGallery->setIcon(themeIcon("view-preview", QStyle::SP_FileDialogContentsView));
    ButtonGallery->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ButtonGallery->setMenu(gallery);
    ButtonGallery->setPopupMode(QToolButton::MenuButtonPopup);
    // With MenuButtonPopup only the arrow opens the menu; a click on the button itself arrives
    // here and starts the menu's default action.
    connect(ButtonGallery, &QToolButton::clicked, ActionCreateAndShow, &QAction::trigger);
    ToolBar->addWidget(ButtonGallery);
    ToolBar->addAction(ActionBrowser);
    ToolBar->addSeparator();

    // The main window's own First, Previous, Next and Last: it moves the row,
    // then the pane shows the property now current.
    for (const char* name : {"ActionViewFirstProperty", "ActionViewPreviousProperty", "ActionViewNextProperty",
                             "ActionViewLastProperty"}) {
        QAction* a = mainAction(name);
        if (!a)
            continue;
        ToolBar->addAction(a);
        // Qt runs directly connected slots in the order they were connected. The main window must
        // therefore have connected its own handler before this pane is created, or the page would
        // be built for the old row.
        connect(a, &QAction::triggered, this, [this] {
            RunShowingErrors([this] {
                // The destructor updates the buttons even when ShowPropertyPage raises, because
                // the row has moved whether or not its page could be built.
                struct Update {
                    TFormPropertiesWebView* view;
                    ~Update() { view->updateNavigation(); }
                } update{this};
                ShowPropertyPage();
            });
        });
    }
    setMinimumSize(layout->minimumSize());
}

TFormPropertiesWebView::~TFormPropertiesWebView() = default;

void TFormPropertiesWebView::updateNavigation()
{
    // Without the data module the actions keep their present state.
    if (DataModProperties)
        UpdateNavigationActions(DataModProperties->IsFirstProperty(), DataModProperties->IsLastProperty());
}

void TFormPropertiesWebView::RefreshQuickView()
{
    struct Update {
        TFormPropertiesWebView* view;
        ~Update() { view->updateNavigation(); }
    } update{this};
    ShowPropertyPage();
}

void TFormPropertiesWebView::UpdateNavigationActions(bool isFirst, bool isLast)
{
    // Each pair depends on one end of the list: on the first of five rows First and Previous are
    // disabled while Next and Last stay enabled. With a single row both flags are true and all
    // four are disabled.
    for (const char* name : {"ActionViewFirstProperty", "ActionViewPreviousProperty"})
        if (QAction* a = mainAction(name))
            a->setEnabled(!isFirst);
    for (const char* name : {"ActionViewNextProperty", "ActionViewLastProperty"})
        if (QAction* a = mainAction(name))
            a->setEnabled(!isLast);
}

void TFormPropertiesWebView::ShowPropertyPage()
{
    // Tested here as well as in BuildQuickView, whose empty result would otherwise make navigate
    // replace the current page with a blank one during a running build.
    if (building_)
        return;
    navigate(BuildQuickView(false, QuickViewOutputFolder));
}

void TFormPropertiesWebView::navigate(const QString& file)
{
    // Recorded even without a web engine; EmptyOutputFolder uses it to find out whether the page
    // shown has lost its file.
    pageFile_ = file;
    if (engine_)
        engine_->setBrowserUrl(WebBrowser1, file.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl::fromLocalFile(file));
}

QUrl TFormPropertiesWebView::BrowserUrl() const { return engine_ ? engine_->browserUrl(WebBrowser1) : QUrl(); }

QString WebEngineMissingMessage(const QString& reason)
{
    return QStringLiteral("Web pages cannot be shown: the web engine could not be loaded.\n") + reason;
}

QString TFormPropertiesWebView::BuildQuickView(bool gallery, const QString& outputFolder)
{
    // One build at a time: the progress window lets events through.
    if (building_)
        return QString();
    if (!QFileInfo(QuickViewDesignFile).isFile()) {
        ShowError(QuickViewDesignMissingMessage(QDir::toNativeSeparators(QuickViewDesignFile)));
        return QString();
    }
    if (!DataModProperties)
        return QString();
    // Comes before the builder is set up, so edits still pending in the property form are stored
    // before the page is made.
    DataModProperties->SavePropertyChanges();
    QuickViewBuilder builder;
    builder.Gallery = gallery;
    builder.OutputFolder = outputFolder;
    // A gallery takes the displayed properties, a single page only the current one. An empty list
    // leaves no IDs, and the build ends quietly before any window opens.
    if (gallery)
        builder.PropertyIDs = DataModProperties->GetDisplayedPropertyIDs();
    else if (DataModProperties->list()->rowCount() > 0)
        builder.PropertyIDs = {DataModProperties->currentPropertyID()};
    if (builder.PropertyIDs.isEmpty())
        return QString();
    // The web design editor open on the quick view design: its changes, saved first.
    if (FormWebDesigner && FormWebDesigner->ResultsMode == 1) {
        FormWebDesigner->SaveDesignChanges();
        // A pointer to the editor's own design, not a copy, so the editor must stay alive until
        // Build returns.
        builder.EditedDesign = &FormWebDesigner->design();
    }

    // Set only after the early returns above, which would otherwise leave it on. EndBuild clears
    // it on a normal return as well as when Build raises an error or is cancelled; without that,
    // later builds would be refused.
    building_ = true;
    struct EndBuild {
        bool& flag;
        ~EndBuild() { flag = false; }
    } end{building_};
    TFormProgress progress(window());
    progress.setWindowTitle(QStringLiteral("Creating quick view"));
    // The rest of the program waits; Cancel stays usable.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    // Esc reaches the window that has the keyboard: the progress window, so that Esc cancels.
    progress.activateWindow();
    progress.ButtonCancel->setFocus();
    progress.SetTitle(gallery ? QStringLiteral("Initializing") : QStringLiteral("Creating Quick View page"));
    progress.SetPosition(gallery ? 1 : 50);
    // Lets the progress window paint before the work starts.
    QCoreApplication::processEvents();
    // Cancelling is an exception, so it unwinds out of Build from within a callback and skips the
    // caller's navigation.
    const auto checkCancel = [&progress] {
        if (progress.Cancelled)
            throw VornException(QuickViewCancelledMessage());
    };
    builder.Progress = [&progress, checkCancel](int position, const QString& text) {
        // Checked on both sides of the update: the first stops a cancelled build at once, the
        // second catches a Cancel that arrives while the window is being updated.
        checkCancel();
        progress.SetPosition(position);
        progress.SetTitle(text);
        checkCancel();
    };
    // Gives the builder a way to keep Cancel responsive between progress reports: pending clicks
    // are handled first, then the flag is tested.
    builder.Poll = [checkCancel] {
        QCoreApplication::processEvents();
        checkCancel();
    };
    return builder.Build();
}

void TFormPropertiesWebView::CreateAndShowGallery()
{
    const int count = DataModProperties ? DataModProperties->list()->rowCount() : 0;
    if (AskQuestion(QStringLiteral("Create Quick View Gallery containing all %1 displayed properties?").arg(count),
                    PromptOk | PromptCancel, PromptOk) != PromptOk)
        return;
    const QString page = BuildQuickView(true, QuickViewOutputFolder);
    // Unlike ShowPropertyPage, an empty result leaves the page now shown in place.
    if (!page.isEmpty())
        navigate(page);
}

void TFormPropertiesWebView::SaveToFolder()
{
    TPathDialog dialog(this);
    dialog.Title = QStringLiteral("Select folder to save Quick View Gallery:");
    if (!dialog.Execute())
        return;
    SaveGalleryToFolder(dialog.Directory());
}

void TFormPropertiesWebView::SaveGalleryToFolder(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return;
    // Pages and pictures of the gallery replace files of the same names.
    if (QFileInfo(folder).isDir() && !IsFolderEmpty(folder)
        && AskQuestion(QStringLiteral("The folder \"%1\" is not empty. Files of the gallery will replace files of the same "
                                      "name in it. Save the Quick View Gallery to this folder?")
                           .arg(QDir::toNativeSeparators(folder)),
                       PromptYes | PromptNo, PromptNo) != PromptYes)
        return;
    QString page;
    {
        // The block ends the wait cursor before the finished page is opened. The pane does not
        // navigate to the saved gallery, so it keeps showing its own page.
        WaitCursor wait;
        page = BuildQuickView(true, folder);
    }
    if (!page.isEmpty() && QFileInfo(page).isFile())
        OpenDocument(page);
}

void TFormPropertiesWebView::ShowInBrowser(bool reportMissing)
{
    const QUrl url = BrowserUrl();
    // The tests run from left to right, so OpenDocument is reached only for an existing local
    // file. A blank page or a missing engine gives a URL that is not local: Show then raises the
    // error below, while Browser does nothing.
    const bool shown = url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() && OpenDocument(url.toLocalFile());
    if (!shown && reportMissing)
        throw VornException(QStringLiteral("Cannot show gallery. Index file not found. Create gallery first."));
}

void TFormPropertiesWebView::EmptyOutputFolder()
{
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(QuickViewOutputFolder));
    if (!AskYesNo(QStringLiteral("Delete all files in the quick view output folder \"%1\"?").arg(folder), PromptNo))
        return;
    DeleteQuickViewOutput();
    // Blanks the pane only if its page was really deleted; a page whose file still exists stays
    // visible.
    if (!pageFile_.isEmpty() && !QFileInfo(pageFile_).isFile())
        navigate(QString());
}

QWidget* CreatePropertiesWebView(QWidget* parent)
{
    auto* view = new TFormPropertiesWebView(parent);
    FormPropertiesWebView = view;
    if (!view->engineError_.isEmpty()) {
        const QString error = view->engineError_;
        // Delayed until the event loop runs, so the message does not hold up creation of the pane.
        // The text is captured by value, and passing view as context drops the call if the pane is
        // destroyed first.
        QTimer::singleShot(0, view, [error] { ShowError(error); });
        return view;
    }
    // Built once the main window shows the pane.
    QTimer::singleShot(0, view, [view] { RunShowingErrors([view] { view->RefreshQuickView(); }); });
    return view;
}
