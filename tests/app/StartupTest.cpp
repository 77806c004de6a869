/*
 * Exercises the program's start and stop against real folders, lock files and widgets.
 * InitializeUnits and FinalizeUnits bracket a run: they set up and clear the temporary folder, the
 * options and the instance count. StartupObjects creates the main window and then the data
 * modules, and destroys them in reverse when it leaves its scope, so checks on shutdown stand
 * after a closing brace. Results are read mostly through globals such as TempFolder, VornDataPath,
 * FormMain and DataMod, which carry state between calls, so a test that redirects VornDataPath has
 * to put it back.
 */
#include <gtest/gtest.h>

#include "DataLocation.h"
#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "DtaModWebCategories.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "DtaModuleVorn.h"
#include "FrmMain.h"
#include "FrmSplash.h"
#include "FrmWeb.h"
#include "FrmQuickViewOptions.h"
#include "FrmWebDesigner.h"
#include "FrmWebPublishOptions.h"
#include "Globals.h"
#include "Mapping.h"
#include "Startup.h"
#include "SettingsStore.h"
#include "FrmEnquiries.h"
#include "StartupStatus.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "VornException.h"
#include "VornIO.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QAction>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Startup, UnitsRegisterTheCopyAndLoadTheOptions)
{
    InitializeUnits();
    EXPECT_EQ(TempFolder, QDir::tempPath() + QStringLiteral("/VornRezuderaZizazTemp"));
    EXPECT_EQ(TempFolderPath, TempFolder + QLatin1Char('/'));
    struct stat st {};
    // lstat describes a symbolic link itself instead of its target, so the mode checked next
    // belongs to whatever really stands at TempFolder. Masking with 0777 drops the file type bits;
    // 0700 leaves access to the owner alone.
    ASSERT_EQ(::lstat(QFile::encodeName(TempFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(RunningInstanceCount(), 1);
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
    EXPECT_EQ(StatusListNotEmphasized, QStringList({QStringLiteral("For Sale"), QStringLiteral("To Rent")}));

    // Finalising undoes what was checked above: the count goes from 1 to 0, the status list is
    // emptied, and with no other copy counted the folder goes too.
    FinalizeUnits();
    EXPECT_FALSE(QFileInfo::exists(TempFolder)) << "the last copy removes the temporary folder";
    EXPECT_TRUE(StatusListNotEmphasized.isEmpty());
    EXPECT_EQ(RunningInstanceCount(), 0);
}

// A user's first start on a machine where nobody made the local data
// location: the program makes it and connects, rather than leaving the user
// at "Cannot connect". Once the user has settings, a local location that has
// gone is not replaced by an empty one.
TEST(Startup, AFirstStartMakesTheLocalDataLocationALaterOneDoesNot)
{
    // Without a settings file InitializeUnits treats the run as a first start. A file left by an
    // earlier run would turn this into the second half of the test.
    ASSERT_FALSE(QFileInfo::exists(UserSettingsFileName()));
    InitializeUnits();
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
    EXPECT_TRUE(IsValidDataLocation(VornDataPath));
    {
        // The inner scope destroys the module, and with it the connection, before the units are
        // finalised and the data folder is removed.
        TDataMod module;
        EXPECT_TRUE(module.Connected()) << module.LastConnectError.toStdString();
    }
    // Saving the options is what leaves a settings file behind, and that file makes the next
    // InitializeUnits a later start.
    SaveGeneralOptions();
    FinalizeUnits();
    ASSERT_TRUE(QFileInfo::exists(UserSettingsFileName()));

    // The user's data folder gone (a disk emptied, a folder moved away).
    ASSERT_TRUE(QDir(CommonAppDataFolder + QStringLiteral("Data")).removeRecursively());
    InitializeUnits();
    // The folder name is joined without a separator, so VornDataPath has to end in one for this to
    // look inside the location.
    EXPECT_FALSE(QFileInfo::exists(VornDataPath + QStringLiteral("Data"))) << "an empty location took the place of the missing one";
    FinalizeUnits();
}

TEST(Startup, AnotherRunningCopyKeepsTheTemporaryFolder)
{
    InitializeUnits();
    // Plays a second running copy: a lock file of its own in the instances folder, held locked
    // until the descriptor is closed.
    const QString other = TempFolder + QStringLiteral("/instances/900100.lock");
    const int fd = ::open(QFile::encodeName(other).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // flock ties a lock to the open file description, not to the process, so this one counts as
    // foreign even though the same process holds it. LOCK_NB makes a conflict fail at once instead
    // of hanging the test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // One for this copy and one for the lock held above.
    EXPECT_EQ(RunningInstanceCount(), 2);
    // Finalising gives up this copy's share but must leave the folder, since the other lock is
    // still held and that copy may be using its files.
    FinalizeUnits();
    EXPECT_TRUE(QFileInfo(TempFolder).isDir());
    EXPECT_TRUE(QFileInfo::exists(other));
    ::close(fd);
}

TEST(Startup, MainWindowThenTheSixDataModulesThenReverseOnShutdown)
{
    // Declared outside the block because the handlers connected below append to it while
    // StartupObjects is being destroyed.
    QStringList destroyed;
    {
        StartupObjects objects;
        // Creation follows the order of the list, and createdNames reports it in that same order,
        // main window first.
        objects.create(DefaultStartupObjects());
        EXPECT_EQ(objects.createdNames(),
                  QStringList({QStringLiteral("TFormMain"), QStringLiteral("TDataMod"),
                               QStringLiteral("TDataModuleContacts"), QStringLiteral("TDataModuleEnquiries"),
                               QStringLiteral("TDataModTemplates"), QStringLiteral("TDataModuleVorn"),
                               QStringLiteral("TDataModWebCategories")}));
        // Each name is the class really made, and each global points at it.
        EXPECT_STREQ(FormMain->metaObject()->className(), "TFormMain");
        EXPECT_STREQ(DataMod->metaObject()->className(), "TDataMod");
        EXPECT_STREQ(DataModuleContacts->metaObject()->className(), "TDataModuleContacts");
        EXPECT_STREQ(DataModuleEnquiries->metaObject()->className(), "TDataModuleEnquiries");
        EXPECT_STREQ(DataModTemplates->metaObject()->className(), "TDataModTemplates");
        EXPECT_STREQ(DataModuleVorn->metaObject()->className(), "TDataModuleVorn");
        EXPECT_STREQ(DataModWebCategories->metaObject()->className(), "TDataModWebCategories");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass goes after the last one";
        // The administration menu opens the print templates manager.
        QAction* manager = FormMain->action(QStringLiteral("Print Templates Manager..."));
        ASSERT_TRUE(manager);
        InstallPrintTemplatesManager(*FormMain);
        EXPECT_TRUE(manager->isEnabled());
        int opened = 0;
        // Triggering the command opens a modal window, which blocks inside trigger until it
        // closes. The timer is queued beforehand so that it fires in that window's own event loop,
        // adds 1 to opened if the title matches, and closes the window so that trigger can return.
        QTimer::singleShot(0, [&opened] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened += w->windowTitle() == QStringLiteral("Print Templates Manager");
                w->close();
            }
        });
        manager->trigger();
        EXPECT_EQ(opened, 1);

        // The Enquiries command opens the enquiries window once, and the main window's closing closes it.
        QAction* enquiries = FormMain->action(QStringLiteral("ActionViewEnquiries"));
        InstallEnquiriesWindow(*FormMain);
        EXPECT_TRUE(enquiries->isEnabled());
        enquiries->trigger();
        ASSERT_TRUE(FormEnquiries);
        EXPECT_TRUE(FormEnquiries->isVisible());
        EXPECT_EQ(FormEnquiries->windowTitle(), QStringLiteral("Enquiries Manager"));
        // Kept to compare after the second trigger: the same address means the existing window was
        // reused.
        TFormEnquiries* firstEnquiries = FormEnquiries;
        enquiries->trigger();
        EXPECT_EQ(FormEnquiries.data(), firstEnquiries);
        // The service the main window uses on closing. Afterwards the global is null and the data
        // module's list is closed as well, so no enquiries list stays open behind a vanished
        // window.
        mainWindowServices().closeEnquiriesWindow();
        EXPECT_FALSE(FormEnquiries);
        EXPECT_FALSE(DataModuleEnquiries->isListOpen());
        // The tools menu opens the web publisher, once, owned by the main window.
        QAction* publisher = FormMain->action(QStringLiteral("ActionViewWebPublisher"));
        ASSERT_TRUE(publisher);
        InstallWebWindows(*FormMain);
        EXPECT_TRUE(publisher->isEnabled());
        publisher->trigger();
        ASSERT_TRUE(FormWeb);
        EXPECT_EQ(FormWeb->windowTitle(), QStringLiteral("Vorn Web Publisher"));
        EXPECT_EQ(FormWeb->parent(), FormMain);
        TFormWeb* first = FormWeb;
        publisher->trigger();
        EXPECT_EQ(FormWeb, first);
        FormWeb->close();
        // The administration menu opens both option windows once each.
        for (const char* name : {"Web Publish Options...", "Quick View Options..."}) {
            QAction* options = FormMain->action(QLatin1String(name));
            ASSERT_TRUE(options);
            EXPECT_TRUE(options->isEnabled());
            // Triggered twice on purpose; the count of one TFormWebPublishOptions further down
            // shows that the second trigger made no new window.
            options->trigger();
            options->trigger();
        }
        ASSERT_TRUE(FormWebPublishOptions);
        ASSERT_TRUE(FormQuickViewOptions);
        EXPECT_EQ(FormWebPublishOptions->parent(), FormMain);
        EXPECT_EQ(FormQuickViewOptions->windowTitle(), QStringLiteral("Quick View Options"));
        EXPECT_EQ(FormMain->findChildren<TFormWebPublishOptions*>().size(), 1);
        FormQuickViewOptions->close();
        EXPECT_TRUE(bool(webDesignerHooks().showHTMLCode));
        // The quick view pane is installed, and the window's close empties its output folder without asking.
        EXPECT_TRUE(FormMain->action(QStringLiteral("ActionViewPropertyQuickView"))->isEnabled());
        // The trailing slash matters, as file names are appended directly to this path. The file
        // kept.html lies outside the folder, so its survival shows that the deletion stays within
        // QuickViewOutputFolder.
        const QString quick = TestEnv::makeTempDir() + QStringLiteral("/Quick View Output/");
        const QString kept = TestEnv::makeTempDir() + QStringLiteral("/kept.html");
        QDir().mkpath(quick + QStringLiteral("images"));
        for (const QString& file : {quick + QStringLiteral("quickview.html"), quick + QStringLiteral("images/p.jpg"), kept}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QuickViewOutputFolder = quick;
        // Records prompts shown while it is in scope, so the empty text list below proves that the
        // deletion asked nothing.
        ScopedScriptedPrompts prompts;
        ASSERT_TRUE(mainWindowServices().deleteQuickViewOutput);
        mainWindowServices().deleteQuickViewOutput();
        EXPECT_FALSE(QFileInfo::exists(quick));
        EXPECT_TRUE(QFileInfo::exists(kept));
        EXPECT_EQ(prompts->texts(), QStringList());
        // Empties the service so that later steps, such as destroying the main window, cannot run
        // the deletion through it again.
        mainWindowServices().deleteQuickViewOutput = {};

        for (QObject* o : std::initializer_list<QObject*>{FormMain, DataMod, DataModuleContacts, DataModuleEnquiries,
                                                          DataModTemplates, DataModuleVorn, DataModWebCategories}) {
            // The name is taken now and copied into the handler. QObject emits destroyed from its
            // own destructor, when the derived part is gone and metaObject would answer just
            // QObject.
            const QString name = QString::fromLatin1(o->metaObject()->className());
            QObject::connect(o, &QObject::destroyed, [&destroyed, name] { destroyed << name; });
        }
    }
    // Exact reverse of creation: modules go before the ones made earlier, and the main window goes
    // last.
    EXPECT_EQ(destroyed,
              QStringList({QStringLiteral("TDataModWebCategories"), QStringLiteral("TDataModuleVorn"),
                           QStringLiteral("TDataModTemplates"), QStringLiteral("TDataModuleEnquiries"),
                           QStringLiteral("TDataModuleContacts"), QStringLiteral("TDataMod"),
                           QStringLiteral("TFormMain")}));
    // The globals must be cleared on shutdown, or code running later would find pointers to
    // destroyed objects.
    EXPECT_EQ(FormMain, nullptr);
    EXPECT_EQ(DataMod, nullptr);
    EXPECT_EQ(DataModWebCategories, nullptr);
}

TEST(Startup, AFailingCreationRestoresTheCursorAndStops)
{
    StartupObjects objects;
    bool laterMade = false;
    // The middle entry throws, so the list shows both sides of a failure: the first object stays
    // recorded, and the third function must not run.
    std::vector<StartupObject> list = {
        {QStringLiteral("first"), [] { return new QObject(); }},
        {QStringLiteral("broken"), []() -> QObject* { throw VornException(QStringLiteral("Cannot open.")); }},
        {QStringLiteral("later"), [&] { laterMade = true; return new QObject(); }},
    };
    EXPECT_THROW(objects.create(list), VornException);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(laterMade);
    EXPECT_EQ(objects.createdNames(), QStringList({QStringLiteral("first")}));
}

TEST(Startup, ApplicationTitleAndDefaultFont)
{
    // Read before SetUpApplication, which may replace the font; the fallback branch needs the
    // earlier family to compare with.
    const QString before = QApplication::font().family();
    SetUpApplication(*qApp);
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Vorn Property Ruror 6.0.3"));
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Tahoma"));
    else
        EXPECT_EQ(QApplication::font().family(), before) << "without Tahoma the system font stays";
}

TEST(Startup, SplashShowsVersionAndSteps)
{
    SetUpApplication(*qApp);
    EXPECT_FALSE(SplashExists());
    TFormSplash* splash = ShowStartupSplash();
    ASSERT_EQ(FormSplash, splash);
    EXPECT_TRUE(SplashExists());
    EXPECT_EQ(splash->LabelStatus->text(), QStringLiteral("Starting..."));
    EXPECT_EQ(splash->Label1->text(), QStringLiteral("Vorn Property Ruror"));
    EXPECT_EQ(splash->LabelVersion->text(), QStringLiteral("Version: ") + ProgramVersionText());
    // The line above ties the label to ProgramVersionText; this one pins the literal text, so a
    // change in that function is noticed too.
    EXPECT_EQ(splash->LabelVersion->text(), QStringLiteral("Version: 6.0.3 (build 0)"));
    EXPECT_EQ(splash->size(), QSize(320, 174));
    EXPECT_FALSE(splash->cxProgressBar->isVisible());

    SetSplashStatus(QStringLiteral("Opening database..."));
    EXPECT_EQ(splash->LabelStatus->text(), QStringLiteral("Opening database..."));
    ShowSplashProgress();
    SetSplashProgress(100);
    // isVisible is true only when the parents are shown as well, so this also depends on the
    // splash itself being on screen.
    EXPECT_TRUE(splash->cxProgressBar->isVisible());
    EXPECT_EQ(splash->cxProgressBar->value(), 100);

    splash->close();   // frees itself
    // Deferred deletions wait for an event loop, and none is running here, so they are delivered
    // by hand. From here on the local splash pointer is dangling.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormSplash, nullptr);
    EXPECT_FALSE(SplashExists());
    SetSplashStatus(QStringLiteral("Closing..."));   // no splash: nothing happens
}

TEST(Startup, EnsureDataLocationMakesTheFoldersOnce)
{
    // These two calls set the paths without making the data location, so the location is still
    // invalid until EnsureDataLocation runs.
    InitializeGlobals();
    LoadGeneralOptions();
    EXPECT_FALSE(IsValidDataLocation(VornDataPath));
    EXPECT_EQ(EnsureDataLocation(), CommonAppDataFolder);
    EXPECT_TRUE(IsValidDataLocation(VornDataPath));
    EXPECT_TRUE(QFileInfo(PropertyImagesFolder).isDir());
    EXPECT_TRUE(QFileInfo(ApplicationDataFolder).isDir());
    // A file placed between the two calls; it would be lost if the second call rebuilt the folders
    // instead of accepting the existing ones.
    const QString marker = DataFolder + QStringLiteral("/keep.txt");
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EnsureDataLocation();
    EXPECT_TRUE(QFileInfo::exists(marker));
}

// On a real data location the start-up objects open the database once, with
// nothing to report.
TEST(Startup, TheDataModuleOpensTheLocationInUseOnceWithoutMessages)
{
    // Installed before the objects are created, so that messages raised while the database opens
    // are caught.
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    const QString saved = VornDataPath;
    VornDataPath = loc.path();
    {
        StartupObjects objects;
        objects.create(DefaultStartupObjects());
        ASSERT_NE(DataMod, nullptr);
        EXPECT_TRUE(DataMod->Connected()) << DataMod->LastConnectError.toStdString();
        EXPECT_EQ(DataMod->DatabaseFileName(), loc.databaseFile());
    }
    // Put back after the inner block, once the objects that worked on the temporary location are
    // gone.
    VornDataPath = saved;
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QLatin1Char('\n')).toStdString();
}
