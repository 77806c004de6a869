// The main window's quick view pane in WebEngine: the current property's
// page, moving through the list, the gallery, Save to Folder, emptying the
// output folder, Cancel, links, and the web design editor's design.
#include "FrmPropertiesWebView.h"

#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmProgress.h"
#include "FrmWebDesigner.h"
#include "PropertyListModel.h"
#include "QuickView.h"
#include "TestChild.h"
#include "WebEngineStart.h"
#include "WebWindowServices.h"

#include "../QuickViewTestSupport.h"
#include "../WebWindowsTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Addresses the pane hands to the desktop browser.
class OpenedWebAddresses : public QObject {
    Q_OBJECT
public:
    // Takes over both web schemes, so that a link followed in a test lands in urls and no real
    // browser starts.
    OpenedWebAddresses()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~OpenedWebAddresses() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QStringList urls;
public slots:
    void open(const QUrl& url) { urls << url.toString(); }
};

// A main window on top of webwin::Env. The environment is declared first because the form needs
// its databases and globals; TearDown destroys the form while the environment and both address
// catchers are still alive.
struct QuickViewPane : ::testing::Test {
    webwin::Env env;
    webwin::OpenedFiles opened;
    OpenedWebAddresses web;
    std::unique_ptr<TFormMain> form;
    // Kept without a trailing slash for building expected paths and messages; SetUp adds the slash
    // for the global setting.
    QString quick = env.root + "/Quick View Output";
    QString shipped = TestEnv::systemDir() + "/System/Web Publishing/New Design.vwd";

    // Pictures, output folder and design are all in place before the main window is built.
    void SetUp() override
    {
        // Two photographs for each property.
        const QString images = env.dm->PropertyImagesFolder();
        QDir().mkpath(images);
        for (int id = 1; id <= 5; ++id)
            for (int n = 1; n <= 2; ++n) {
                const QString name = QString("p%1_%2.jpg").arg(id).arg(n);
                QImage picture(400, 300, QImage::Format_RGB32);
                // Each picture gets its own colour: property 3, picture 2 is rgb(120, 100, 120).
                // The largest values, 200 and 120, stay within 255.
                picture.fill(qRgb(40 * id, 100, 60 * n));
                picture.save(images + name, "JPEG", 90);
                env.dm->DatabaseProperties().exec(
                    "INSERT INTO Images (PropertyID, SortID, ImageFileName, ImageCaption) VALUES (:ID, :S, :F, 'Front')",
                    {{"ID", id}, {"S", n}, {"F", name}});
                // The first picture becomes the property's default. lastInsertId has to be read
                // here, before the next insert changes it.
                if (n == 1)
                    env.dm->DatabaseProperties().exec("UPDATE Properties SET DefaultImageID = :I WHERE PropertyID = :ID",
                                                      {{"I", env.dm->DatabaseProperties().lastInsertId()}, {"ID", id}});
            }
        QuickViewOutputFolder = quick + "/";
        // The mark "quick" turns up on a page as "DESIGN-quick", which lets tests tell which
        // design built it.
        QuickViewDesignFile = quickviewtest::makeMarkedDesign(env.root, shipped, "quick");
        form = std::make_unique<TFormMain>();
        // The form gets its quick view pane from this factory, so it is set before any test enters
        // the quick view.
        form->setQuickViewFactory(CreatePropertiesWebView);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The editor was created for the main window, so it is deleted ahead of it. Resetting the
        // two service tables afterwards keeps callbacks installed by one test from reaching the
        // next.
        if (FormWebDesigner)
            delete FormWebDesigner.data();
        form.reset();
        mainWindowServices() = {};
        webWindowServices() = {};
    }

    PropertyListModel* list() { return DataModProperties->list(); }
    QAction* a(const char* name) { return form->action(QLatin1String(name)); }

    // The pane's browser, made by the web engine module.
    static QWebEngineView* browser(TFormPropertiesWebView* view)
    {
        // The pane holds its browser under a more general type, hence the cast.
        auto* b = qobject_cast<QWebEngineView*>(view->WebBrowser1);
        EXPECT_NE(b, nullptr) << "the pane has no web browser";
        return b;
    }
    // Enters the quick view and waits for its first page.
    TFormPropertiesWebView* enter()
    {
        form->ShowQuickView();
        // Null when the form has no pane of this type; callers check with ASSERT_TRUE before going
        // on.
        auto* view = qobject_cast<TFormPropertiesWebView*>(form->quickView());
        if (!view)
            return nullptr;
        EXPECT_EQ(FormPropertiesWebView.data(), view);
        // The spy can be attached after ShowQuickView because the first load finishes later, while
        // wait() runs the event loop.
        QSignalSpy loaded(browser(view), &QWebEngineView::loadFinished);
        // The browser's first page starts its engine: under the sanitizers on
        // a busy machine that alone has taken over 30 s.
        EXPECT_TRUE(loaded.wait(120000));
        return view;
    }
    // Runs command and waits until the browser has loaded a page.
    static bool loads(TFormPropertiesWebView* view, const std::function<void()>& command)
    {
        // The spy is attached before the command runs, so a load that finishes inside the command
        // counts too; wait() alone would miss it and time out. It counts finished loads without
        // looking at their success flag, so callers check the address or the text themselves.
        QSignalSpy loaded(browser(view), &QWebEngineView::loadFinished);
        command();
        return !loaded.isEmpty() || loaded.wait(60000);
    }
    static QString shownText(TFormPropertiesWebView* view)
    {
        QString text;
        // toPlainText answers through a callback, so a local event loop holds the caller until the
        // text arrives. After 30 seconds the timer ends the loop and the result is an empty
        // string.
        QEventLoop loop;
        browser(view)->page()->toPlainText([&](const QString& t) {
            text = t;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        return text;
    }
    QUrl pageUrl(const QString& name) { return QUrl::fromLocalFile(quick + "/" + name); }
};

} // namespace

TEST_F(QuickViewPane, ShowsTheCurrentPropertyAndFollowsTheMainWindowsMoves)
{
    // Row 1 of 0 to 4 is neither first nor last, so all four moves should be enabled once the pane
    // opens.
    list()->setCurrentRow(1);
    const int second = list()->currentPropertyID();
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    EXPECT_EQ(browser(view)->url(), pageUrl(QString("quickview_property%1.html").arg(second)));
    const QString text = shownText(view);
    EXPECT_TRUE(text.contains(QString("House %1").arg(second))) << text.toStdString();
    EXPECT_TRUE(text.contains("DESIGN-quick"));
    EXPECT_TRUE(QFileInfo::exists(quick + QString("/images/property%1.jpg").arg(second)));
    for (const char* name : {"ActionViewFirstProperty", "ActionViewPreviousProperty", "ActionViewNextProperty",
                             "ActionViewLastProperty"})
        EXPECT_TRUE(a(name)->isEnabled()) << name;

    // The pane carries the main window's moves; each shows the property now current.
    const QList<QAction*> bar = view->ToolBar->actions();
    // The toolbar holds the main window's own QAction objects, not copies, so the enabled state
    // checked through a() is also what the pane shows.
    EXPECT_TRUE(bar.contains(a("ActionViewNextProperty")));
    struct Step { const char* action; int row; bool first, last; };
    // Each step starts where the one before ended, so their order matters: from row 1 to 4, 3, 0
    // and back to 1. With five properties, row 4 is the last.
    const Step steps[] = {{"ActionViewLastProperty", 4, false, true},
                          {"ActionViewPreviousProperty", 3, false, false},
                          {"ActionViewFirstProperty", 0, true, false},
                          {"ActionViewNextProperty", 1, false, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        // The page arrives asynchronously; reading the address or text before the load is done
        // would give the previous property.
        ASSERT_TRUE(loads(view, [&] { a(s.action)->trigger(); }));
        EXPECT_EQ(list()->currentRow(), s.row);
        const int id = list()->currentPropertyID();
        EXPECT_EQ(view->PageFile(), quick + QString("/quickview_property%1.html").arg(id));
        EXPECT_EQ(browser(view)->url(), pageUrl(QString("quickview_property%1.html").arg(id)));
        EXPECT_TRUE(shownText(view).contains(QString("House %1").arg(id)));
        // At row 0 both First and Previous are off, at row 4 both Next and Last; in between all
        // four are on.
        EXPECT_EQ(a("ActionViewFirstProperty")->isEnabled(), !s.first);
        EXPECT_EQ(a("ActionViewPreviousProperty")->isEnabled(), !s.first);
        EXPECT_EQ(a("ActionViewNextProperty")->isEnabled(), !s.last);
        EXPECT_EQ(a("ActionViewLastProperty")->isEnabled(), !s.last);
    }
    EXPECT_EQ(env.prompts->texts(), QStringList());

    // Show and Browser hand the page to the desktop; leaving the view frees the pane.
    view->ActionShow->trigger();
    view->ActionBrowser->trigger();
    // One entry from each of the two actions, both for the page now shown.
    EXPECT_EQ(opened.files, QStringList({view->PageFile(), view->PageFile()}));
    form->ShowGridView();
    QApplication::processEvents();
    // The global pointer no longer holds a pane, so leaving the view destroyed it and did not just
    // hide it.
    EXPECT_FALSE(FormPropertiesWebView);
}

TEST_F(QuickViewPane, AMissingDesignShowsTheErrorAndNoPage)
{
    // Replaces the valid design from SetUp before the view is opened. enter() is not used here
    // because it waits for a page load, and this case expects no page.
    QuickViewDesignFile = env.root + "/missing.vwd";
    form->ShowQuickView();
    auto* view = qobject_cast<TFormPropertiesWebView*>(form->quickView());
    ASSERT_TRUE(view);
    QApplication::processEvents();
    EXPECT_EQ(env.prompts->texts(),
              QStringList({"Unable to create quick view. Quick view design file \"" + env.root
                           + "/missing.vwd\" does not exist. Specify a valid quick view design file in the quick view "
                             "options window."}));
    EXPECT_EQ(view->PageFile(), QString());
    // The design is checked before anything is written: not even the output folder appears.
    EXPECT_FALSE(QFileInfo::exists(quick));

    // Show before any page: the error; Browser: nothing.
    env.prompts->clear();
    view->ActionShow->trigger();
    view->ActionBrowser->trigger();
    // One message for two actions: Show reports the missing page, while Browser stays silent.
    EXPECT_EQ(env.prompts->texts(), QStringList({"Cannot show gallery. Index file not found. Create gallery first."}));
    EXPECT_EQ(opened.files, QStringList());
}

TEST_F(QuickViewPane, GalleryAsksThenShowsTheDisplayedPropertiesInDisplayOrder)
{
    // Displayed in descending order of the ID.
    QuickDataLoadMode = false;
    // Descending order puts property 5 first, so a gallery in plain ID order would fail the check
    // at the end.
    list()->setDisplaySort("PropertyID", Qt::DescendingOrder);
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    env.prompts->clear();
    // The answer is queued ahead of the click because the question is asked and answered while
    // click() runs.
    env.prompts->queueAnswer(PromptCancel);
    view->ButtonGallery->click();
    EXPECT_EQ(env.prompts->texts(), QStringList({"Create Quick View Gallery containing all 5 displayed properties?"}));
    // Cancel leaves no index page behind.
    EXPECT_FALSE(QFileInfo::exists(quick + "/quickview.html"));

    env.prompts->queueAnswer(PromptOk);
    ASSERT_TRUE(loads(view, [&] { view->ButtonGallery->click(); }));
    EXPECT_EQ(browser(view)->url(), pageUrl("quickview.html"));
    const QString page = QString::fromUtf8(webtest::readFile(quick + "/quickview.html"));
    const qsizetype h5 = page.indexOf("House 5"), h4 = page.indexOf("House 4"), h3 = page.indexOf("House 3");
    // indexOf gives -1 for a missing text. Once h5 is at least 0, the chain h5 < h4 < h3 also
    // proves that the other two were found.
    EXPECT_TRUE(h5 >= 0 && h5 < h4 && h4 < h3) << page.toStdString();
}

TEST_F(QuickViewPane, SaveToFolderAsksBeforeWritingIntoAFolderThatHoldsFiles)
{
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    // Blanks, quotes and a leading "-" are only a name: no shell sees it.
    const QString mine = env.root + "/-My \"Gallery\" 1";
    // One file is enough to make the folder count as not empty.
    webtest::writeFile(mine + "/notes.txt", "mine");
    env.prompts->clear();
    env.prompts->queueAnswer(PromptNo);
    view->SaveGalleryToFolder(mine);
    EXPECT_EQ(env.prompts->texts(),
              QStringList({"The folder \"" + mine + "\" is not empty. Files of the gallery will replace files of the "
                           "same name in it. Save the Quick View Gallery to this folder?"}));
    // After No the folder holds just what it held before, and nothing was opened.
    EXPECT_EQ(QDir(mine).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"notes.txt"}));
    EXPECT_EQ(opened.files, QStringList());

    env.prompts->queueAnswer(PromptYes);
    view->SaveGalleryToFolder(mine);
    EXPECT_EQ(opened.files, QStringList({mine + "/quickview.html"}));
    // Saving merges into the folder: files whose names the gallery does not use stay as they were.
    EXPECT_EQ(webtest::readFile(mine + "/notes.txt"), "mine");
    EXPECT_TRUE(QFileInfo::exists(mine + "/quickview_property5.html"));
    EXPECT_FALSE(QFileInfo::exists(quick + "/quickview.html")) << "the pane's own folder is not touched";

    // A new or empty folder is written without a question.
    env.prompts->clear();
    view->SaveGalleryToFolder(env.root + "/New Gallery");
    EXPECT_EQ(env.prompts->texts(), QStringList());
    // The list still holds the first save, so the newest entry is compared.
    EXPECT_EQ(opened.files.last(), env.root + "/New Gallery/quickview.html");
}

TEST_F(QuickViewPane, EmptyingTheOutputFolderAsksAndTouchesNothingElse)
{
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    const QString mine = env.root + "/My Gallery";
    // A second gallery outside the output folder shows later that emptying stays within its
    // bounds. The folder is new, so no answer has to be queued.
    view->SaveGalleryToFolder(mine);
    env.prompts->clear();
    env.prompts->queueAnswer(PromptNo);
    view->ActionEmptyOutputFolder->trigger();
    EXPECT_EQ(env.prompts->texts(),
              QStringList({"Delete all files in the quick view output folder \"" + quick + "\"?"}));
    EXPECT_TRUE(QFileInfo::exists(view->PageFile()));

    env.prompts->queueAnswer(PromptYes);
    // Emptying also makes the browser load a page, which loads() waits for; the old page's file is
    // gone by then.
    ASSERT_TRUE(loads(view, [&] { view->ActionEmptyOutputFolder->trigger(); }));
    EXPECT_FALSE(QFileInfo::exists(quick));
    EXPECT_EQ(view->PageFile(), QString());
    EXPECT_TRUE(QFileInfo::exists(mine + "/quickview.html")) << "a folder the user chose is never emptied";

    // The main window's close removes the output without a question.
    ASSERT_TRUE(loads(view, [&] { a("ActionViewNextProperty")->trigger(); }));
    // Moving to the next property builds a page again and so recreates the folder, which gives the
    // close below something to remove.
    EXPECT_TRUE(QFileInfo::exists(quick));
    // Closing the main window reaches the deletion through this service entry. TearDown clears it
    // again.
    mainWindowServices().deleteQuickViewOutput = [] { DeleteQuickViewOutput(); };
    env.prompts->clear();
    form->close();
    EXPECT_FALSE(QFileInfo::exists(quick));
    EXPECT_TRUE(QFileInfo::exists(mine + "/quickview.html"));
    EXPECT_EQ(env.prompts->texts(), QStringList());
}

TEST_F(QuickViewPane, CancelStopsTheBuildAndKeepsThePreviousPage)
{
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    const QUrl before = browser(view)->url();
    env.prompts->clear();
    // This answers the gallery question so that the build starts; the cancel itself comes from the
    // timer.
    env.prompts->queueAnswer(PromptOk);
    QString caption;
    // trigger() does not return until the build has ended, so the button has to be pressed from
    // inside it. The timer fires while the build lets events through.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The progress window is looked up among the top-level widgets on each tick; ticks before
        // it is visible do nothing.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<TFormProgress*>(w); progress && progress->isVisible()) {
                caption = progress->windowTitle();
                EXPECT_TRUE(view->isBuilding());
                progress->ButtonCancel->click();
            }
    });
    press.start(1);
    view->ActionCreateAndShow->trigger();
    press.stop();
    EXPECT_EQ(caption, "Creating quick view");
    EXPECT_EQ(env.prompts->texts(), QStringList({"Create Quick View Gallery containing all 5 displayed properties?",
                                                 "Creating Quick View cancelled by user."}));
    // The build state is cleared and the browser still shows the address it had before.
    EXPECT_FALSE(view->isBuilding());
    EXPECT_EQ(browser(view)->url(), before);
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TFormProgress*>(w) && w->isVisible()) << "the progress window is gone";
    // Hidden entries are listed too, so a leftover whose name starts with a dot would also fail
    // the check.
    EXPECT_EQ(QDir(env.root + "/temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the working folder is gone";
}

TEST_F(QuickViewPane, GoesOnlyToLocalFilesAndHandsOtherLinksToTheDesktop)
{
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    const QUrl before = browser(view)->url();
    QWebEnginePage* page = browser(view)->page();
    // Two ways out of the page are tried: one replaces the current page, the other asks for a new
    // window.
    page->runJavaScript("window.location.href = 'https://www.example.com/listing';");
    page->runJavaScript("window.open('http://www.example.com/other', '_blank');");
    QElapsedTimer timer;
    timer.start();
    // Scripts run asynchronously in the page, so the handler's list is polled. qWait keeps events
    // running, and after 20 seconds the comparison below reports whatever is missing.
    while (web.urls.size() < 2 && timer.elapsed() < 20000)
        QTest::qWait(20);
    // The two requests may arrive in either order. Sorting puts "http:" ahead of "https:" because
    // a colon sorts before "s".
    web.urls.sort();
    EXPECT_EQ(web.urls, QStringList({"http://www.example.com/other", "https://www.example.com/listing"}));
    // Neither request moved the pane off its local page.
    EXPECT_EQ(browser(view)->url(), before);
}

TEST_F(QuickViewPane, TheWebDesignEditorsQuickViewDesignShowsWithItsUnsavedChanges)
{
    WebDesignWorkFolder = env.root + "/work/design";
    // A second design with its own mark, so the page text shows whether the editor's design or the
    // quick view's was used.
    const QString publish = quickviewtest::makeMarkedDesign(env.root, shipped, "publish");
    TFormWebDesigner* editor = WebDesignerInstance(form.get());
    // Open on the publishing design: the quick view keeps to its own.
    editor->OpenDesign(publish);
    editor->SetPublisherMode();
    TFormPropertiesWebView* view = enter();
    ASSERT_TRUE(view);
    QString text = shownText(view);
    EXPECT_TRUE(text.contains("DESIGN-quick")) << text.toStdString();
    // An open editor does not by itself take over the pane: its design is for publishing here, and
    // the page still comes from QuickViewDesignFile.
    EXPECT_FALSE(text.contains("DESIGN-publish"));

    // Open on the quick view design, with a change not yet saved to its file.
    editor->OpenDesign(QuickViewDesignFile);
    editor->SetQuickViewMode();
    // Changes the editor's design in memory and leaves the file alone, so the text can reach a
    // page through the open editor and not from disk.
    editor->design().Options.WebPropertyCustomHTMLTop = "<p>CHANGED-IN-EDITOR</p>";
    // The page already shown is not rebuilt by the change; moving to another property builds a new
    // one.
    ASSERT_TRUE(loads(view, [&] { a("ActionViewNextProperty")->trigger(); }));
    text = shownText(view);
    EXPECT_TRUE(text.contains("CHANGED-IN-EDITOR")) << text.toStdString();
    // The mark from the file is still there, so the page is the same design with the change added.
    EXPECT_TRUE(text.contains("DESIGN-quick"));
}

// Run as root, the web engine starts only with its sandbox off; the program
// switches it off itself, without the tests' setting of that switch.
TEST_F(QuickViewPane, AsRootThePaneStartsItsEngineWithoutTheTestsSandboxSwitch)
{
    // This test runs in two processes. The parent starts the test program again for this one test
    // with the variable set, and the child finds it and does the real work.
    const char* child = "VORN_QUICKVIEW_ROOT_CHILD";
    const QString line = "Running as root: the web engine's sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1).";
    if (qEnvironmentVariableIsSet(child)) {
        // The test main sets the switch when it is missing: gone again before the engine starts.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // Has to come before enter(): the engine reads the variable when it starts. The returned
        // text is the same line the parent looks for in the child's error output.
        EXPECT_EQ(PrepareWebEngineStart(), line);
        TFormPropertiesWebView* view = enter();
        ASSERT_TRUE(view);
        EXPECT_TRUE(shownText(view).contains(QString("House %1").arg(list()->currentPropertyID())));
        return;
    }
    // Placed after the child branch, so it applies to the parent alone.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine refuses its sandbox to root only";
    // A process of its own is needed because the engine starts once per process, and an earlier
    // test may have started it here already. The limit of 400 seconds leaves room for the 120 that
    // enter() may wait and the 30 of shownText().
    const TestChild::Result process =
        TestChild::run({.test = "QuickViewPane.AsRootThePaneStartsItsEngineWithoutTheTestsSandboxSwitch",
                        .environment = {{child, "1"}},
                        .unset = {"QTWEBENGINE_DISABLE_SANDBOX"},
                        .timeoutMs = 400000});
    ASSERT_TRUE(process.ended);
    EXPECT_EQ(process.exitStatus, QProcess::NormalExit) << process.report();
    EXPECT_EQ(process.exitCode, 0) << process.report();
    // A run whose filter matches no test also exits with 0, so the exit code alone would not prove
    // that the child ran this one.
    EXPECT_TRUE(process.passedOne()) << process.report();
    // The notice has to appear exactly once; both a missing and a repeated line fail.
    EXPECT_EQ(QString::fromLocal8Bit(process.errors).count(line), 1) << process.report();
}

#include "QuickViewPaneTest.moc"
