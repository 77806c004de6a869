#include "Startup.h"
#include "SettingsStore.h"
#include "QvFormUtils.h"

#include "BuiltInIconStyle.h"
#include "DBCheckAndRepair.h"
#include "DataLocation.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "DtaModWebCategories.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "DtaModProperties.h"
#include "FrmEnquiryResponse.h"
#include "FrmReports.h"
#include "DtaModuleVorn.h"
#include "FrmDebugQueries.h"
#include "FrmMain.h"
#include "FrmPrint.h"
#include "FrmPrintTemplate.h"
#include "FrmPropertiesWebView.h"
#include "FrmPublish.h"
#include "FrmWeb.h"
#include "FrmQuickViewOptions.h"
#include "FrmWebDesigner.h"
#include "FrmWebHTMLCode.h"
#include "FrmWebPublishOptions.h"
#include "WebWindowServices.h"
#include "FrmSplash.h"
#include "FrmDatabasePresets.h"
#include "FrmEventDetails.h"
#include "FrmAgencyDetails.h"
#include "FrmCreateNewProperty.h"
#include "FrmCustomFieldNames.h"
#include "FrmEnvironmentOptions.h"
#include "FrmViewImage.h"
#include "HelpContext.h"
#include "FileDialogFolders.h"
#include "FirstPaintThreads.h"
#include "KeyboardAccess.h"
#include "HTMLImage.h"
#include "WebEngineStart.h"
#include "Globals.h"
#include "Mapping.h"
#include "MessageBoxPromptService.h"
#include "PromptService.h"
#include "Publish.h"
#include "QvUtils.h"
#include "ReportWindows.h"
#include "FrmImageResize.h"
#include "FrmPropertiesRecordView.h"
#include "ContactDialogs.h"
#include "ContactWindows.h"
#include "FrmNewEquiryWizard.h"
#include "Email.h"
#include "PropertyImages.h"
#include "TemplateInstallHooks.h"
#include "VCardFileDialog.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryDetails.h"
#include "FrmEnquiryHotlistRemove.h"
#include "QvFileUtils.h"
#include "StartupStatus.h"
#include "StoredQuery.h"
#include "VornException.h"
#include "VornIO.h"
#include "WebDesignDialogs.h"
#include "WebDesign.h"
#include "WebEditorFiles.h"
#include "WebSiteGenerator.h"
#include "qvMovies.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

void InitializeUnits()
{
    InitializeGlobals();
    TempFolder = RegisterInstance();
    TempFolderPath = TempFolder + QLatin1Char('/');
    // The publishing unit keeps its options in the same settings; it must be
    // hooked in before they are read.
    InstallPublishOptionsIO();
    InstallTemplateHeaderHooks();
    InstallMaintenanceHooks();
    // Videos and web pages load wherever pictures do.
    RegisterMovieImage();
    RegisterHTMLImage();
    // The response outbox prints its letters with the report host.
    TFormEnquiryResponse::printLetter() = [](TFormReports& host, bool preview, bool showPrintDialog) {
        return host.PrintDefaultTemplate(1, preview, showPrintDialog);
    };
    // A user's very first start (no settings yet) on a machine where nobody
    // made the local data location: it is made here, as an installer would
    // have, instead of leaving the user at "Cannot connect" with a shared
    // folder as the only way out. Once the user has settings, a missing
    // location is an error to show, never replaced by an empty one.
    const bool firstStart = !QFileInfo::exists(UserSettingsFileName());
    LoadGeneralOptions();
    if (firstStart && !VornDataType && !QFileInfo::exists(VornDataPath + QStringLiteral("Data")))
        EnsureDataLocation();
}

void InstallMaintenanceHooks()
{
    // Check and repair reaches the property, contact and enquiry modules here;
    // each step runs only while its module exists.
    CheckAndRepairHooks& hooks = checkAndRepairHooks();
    hooks.savePropertyChanges = [] {
        if (DataModProperties)
            DataModProperties->SavePropertyChanges();
    };
    hooks.deletePropertiesWithoutID = [] {
        if (DataModProperties)
            DataModProperties->DeleteProperty(2);
    };
    hooks.removeOrphanedImageRows = [] {
        if (DataMod)
            RemoveOrphanedImageRows(*DataMod);
    };
    hooks.repairContactsTable = [] {
        if (DataModuleContacts)
            DataModuleContacts->RepairContactsTable();
    };
    hooks.deleteUnusedContactPhotos = [] {
        if (DataModuleContacts)
            DataModuleContacts->DeleteUnusedContactPhotos();
    };
    hooks.cleanEnquiryProperties = [] {
        if (DataModuleEnquiries)
            DataModuleEnquiries->CleanEnquiryProperties();
    };
    hooks.repairEnquiryDeletionDates = [] {
        if (DataModuleEnquiries)
            DataModuleEnquiries->RepairEnquiryDeletionDates();
    };
    // Every data module's open datasets show in the debug window.
    debugQueriesDataModules() = [] {
        QList<QObject*> modules;
        for (QObject* m : {static_cast<QObject*>(DataMod), static_cast<QObject*>(DataModProperties),
                           static_cast<QObject*>(DataModuleContacts), static_cast<QObject*>(DataModuleEnquiries)})
            if (m)
                modules << m;
        return modules;
    };
}

void FinalizeUnits()
{
    // The main window deletes the folder when it closes as the last copy; this
    // covers a start-up that ended before the window existed.
    if (!TempFolder.isEmpty() && QFileInfo(TempFolder).isDir())
        DeleteTempFolderIfLastInstance();
    UnregisterInstance();
    UnregisterHTMLImage();
    UnregisterMovieImage();
    FinalizeGlobals();
}

void SetUpApplication(QApplication& app)
{
    // Before any window: tool bars and line edits then need no image-format plugin.
    InstallBuiltInIconStyle();
    // The splash and the main window are painted without starting a thread per core.
    HoldPaintThreadsUntilFirstWindow(app);
    app.setApplicationName(ProductName);
    app.setApplicationDisplayName(ApplicationTitle);
    app.setApplicationVersion(QStringLiteral("6.0.3"));
    app.setProperty("helpFile", QString());
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        QFont font = QApplication::font();
        font.setFamily(QStringLiteral("Tahoma"));
        QApplication::setFont(font);
    }
    SetProgramVersionText(GetFileVersionString(QCoreApplication::applicationFilePath(), true));
    // Every window's Alt letters and F1, and where file dialogs start.
    InstallKeyboardAccess(app);
    InstallFileDialogFolders(app);
}

void InstallPrintTemplatesManager(TFormMain& main)
{
    QAction* manager = main.action(QStringLiteral("Print Templates Manager..."));
    if (!manager)
        return;
    manager->setEnabled(true);
    QObject::connect(manager, &QAction::triggered, &main, [&main] {
        TFormPrintTemplate window(&main);
        window.exec();
    });
}

void InstallEnquiriesWindow(TFormMain& main)
{
    QAction* view = main.action(QStringLiteral("ActionViewEnquiries"));
    if (!view || !DataModuleEnquiries)
        return;
    view->setEnabled(true);
    QObject::connect(view, &QAction::triggered, &main, [&main] {
        if (DataModuleEnquiries)
            RunShowingErrors([&main] { ShowEnquiriesWindow(*DataModuleEnquiries, &main); });
    });
    // The main window's match command searches in the enquiries window.
    QObject::connect(DataModuleEnquiries, &TDataModuleEnquiries::searchEnquiriesForProperty, &main, [&main](int propertyID) {
        if (DataModuleEnquiries)
            RunShowingErrors([&main, propertyID] {
                ShowEnquiriesWindow(*DataModuleEnquiries, &main)->SearchEnquiriesForProperty(propertyID);
            });
    });
    // The dialogs and the print dialog the window opens.
    EnquiriesWindowHooks& hooks = enquiriesWindowHooks();
    hooks.showEnquiryDetails = [](int enquiryID) { return ShowEnquiryDetails(FormEnquiries, enquiryID); };
    hooks.removeOnStatus = [] {
        if (!DataModuleEnquiries)
            return;
        TFormEnquiryHotlistRemove dialog(*DataModuleEnquiries, FormEnquiries);
        dialog.exec();
    };
    hooks.printEnquiries = [](QWidget* parent) { ShowPrintDialog(ptEnquiries, pfPrint, parent); };
    // A new enquiry written by the wizard is shown in the window.
    TFormNewEnquiryWizard::showCreatedEnquiry() = [&main](int enquiryID) {
        if (!DataModuleEnquiries)
            return;
        TFormEnquiries* window = ShowEnquiriesWindow(*DataModuleEnquiries, &main);
        DataModuleEnquiries->RefreshEnquiries();
        if (DataModuleEnquiries->isListOpen())
            DataModuleEnquiries->QuerySelectEnquiries->locate(QStringLiteral("EnquiryID"), enquiryID);
        window->UpdateActions();
    };
    // Closed while the data modules still exist.
    mainWindowServices().closeEnquiriesWindow = [] {
        if (FormEnquiries) {
            FormEnquiries->close();
            delete FormEnquiries.data();
        }
    };
}

void InstallRecordDialogs(TFormMain& main)
{
    const auto install = [&main](const QString& name, std::function<void(QWidget*)> show) {
        QAction* action = main.action(name);
        if (!action)
            return;
        action->setEnabled(true);
        QObject::connect(action, &QAction::triggered, &main, [&main, show] { RunShowingErrors([&main, show] { show(&main); }); });
    };
    install(QStringLiteral("Master Records..."), ShowDatabasePresets);
    install(QStringLiteral("Custom Field Names"), ShowCustomFieldNames);
    install(QStringLiteral("Environment Options..."), ShowEnvironmentOptions);
    install(QStringLiteral("Agency Details..."), ShowAgencyDetails);
    install(QStringLiteral("ActionCreateNewProperty"), ShowCreateNewProperty);
}

void InstallPropertyEnquiryCommands(TFormMain& main)
{
    const auto wire = [&main](const char* name, const std::function<void()>& command) {
        QAction* a = main.action(QLatin1String(name));
        if (!a || a->property("wired").toBool())
            return;
        a->setProperty("wired", true);
        a->setEnabled(DataModProperties && DataModProperties->isListOpen() && DataModProperties->list()->rowCount() > 0);
        QObject::connect(a, &QAction::triggered, &main, [command] { RunShowingErrors(command); });
    };
    wire("ActionHotlistProperty", [] {
        if (!DataModuleEnquiries || !DataModProperties)
            return;
        DataModProperties->SavePropertyChanges();
        const int id = DataModProperties->currentPropertyID();
        if (id > 0 && DataModProperties->CurrentPropertyStillExists())
            DataModuleEnquiries->AddPropertyToCurrentEnquiry(id, DataModProperties->IsPropertyPromoted(id));
    });
    wire("ActionHotlistAllDisplayedProperties", [] {
        if (DataModuleEnquiries)
            DataModuleEnquiries->AddAllDisplayedToHotlist();
    });
    wire("ActionMatchProperty", [] {
        // A property another copy deleted is said so, and the list read again without it.
        if (DataModuleEnquiries && DataModProperties && DataModProperties->CurrentPropertyStillExists())
            DataModuleEnquiries->MatchCurrentProperty();
    });
}

void InstallWebWindows(TFormMain& main)
{
    WebWindowServices& services = webWindowServices();
    services.loadWebServerSettings = [] { LoadWebServerSettings(); };
    services.saveWebServerSettings = [] { SaveWebServerSettings(); };
    services.showPublish = [](QWidget* owner) { ShowPublishForm(owner); };
    services.showQuickView = [&main] { main.ShowQuickView(); };
    main.setQuickViewFactory(CreatePropertiesWebView);
    // The quick view's pages go when the program closes, without a question.
    mainWindowServices().deleteQuickViewOutput = [] { DeleteQuickViewOutput(); };
    InstallWebHTMLCodeWindow();
    const auto install = [&main](const QString& name, const std::function<void()>& show) {
        QAction* action = main.action(name);
        if (!action)
            return;
        action->setEnabled(true);
        QObject::connect(action, &QAction::triggered, &main, [show] { RunShowingErrors(show); });
    };
    install(QStringLiteral("ActionViewWebPublisher"), [&main] { ShowWebPublisher(&main); });
    install(QStringLiteral("Web Publish Options..."), [&main] { ShowWebPublishOptions(&main); });
    install(QStringLiteral("Quick View Options..."), [&main] { ShowQuickViewOptions(&main); });
}

TFormSplash* ShowStartupSplash()
{
    auto* splash = new TFormSplash();
    splash->setStatus(QStringLiteral("Starting..."));
    splash->show();
    splash->repaint();
    return splash;
}

TDataMod* CreatePropertyDataModule()
{
    SetSplashStatus(QStringLiteral("Opening database..."));
    // The module opens the data location in use while it is created; only a
    // missing location is left for it to report here.
    auto* module = new TDataMod();
    module->setDatabaseDefinitionsFolder(DatabaseDefinitionsPath);
    if (VornDataPath.isEmpty())
        module->DataModuleCreate(VornDataPath);

    // Switching the data location closes and opens this module's database.
    DataLocationServices& services = dataLocationServices();
    services.closeDatabase = [] {
        if (DataMod && DataMod->Connected())
            DataMod->CloseDatabase();
    };
    services.openDatabase = [] {
        if (!DataMod)
            return;
        DataMod->OpenDatabase(VornDataPath);
        if (!DataMod->Connected())
            throw VornException(DataMod->LastConnectError);
    };
    QObject::connect(module, &QObject::destroyed, [] {
        ResetDataLocationServices();
    });
    return module;
}

void InstallContactHooks()
{
    InstallContactUpgradeHooks();
    // The record view reaches the contacts module; the pickers and the details
    // dialog only once the contact dialogs are installed.
    RecordViewHooks& hooks = recordViewHooks();
    hooks.addContactType = [](int contactID, int typeCode, bool addAgentRow) {
        if (DataModuleContacts)
            DataModuleContacts->AddContactType(contactID, typeCode, addAgentRow);
    };
    if (ContactDialogsInstalled()) {
        hooks.selectContact = [](int currentID, int typeCode) {
            return DataModuleContacts ? DataModuleContacts->SelectContact(currentID, typeCode) : currentID;
        };
        hooks.showContactDetails = [](int contactID) {
            if (DataModuleContacts)
                DataModuleContacts->ShowContactDetails(contactID);
        };
        // The print dialog's e-mail recipient: any contact type.
        PrintRecordSources& print = printRecordSources();
        print.selectContact = [](int currentID) {
            return DataModuleContacts ? DataModuleContacts->SelectContact(currentID, 0) : currentID;
        };
    }
    PrintRecordSources& print = printRecordSources();
    print.contactEmailAddresses = [](int contactID) {
        QStringList addresses;
        if (DataModuleContacts)
            DataModuleContacts->GetContactEmailAddresses(contactID, addresses);
        return addresses;
    };
    print.contactName = [](int contactID) {
        return DataModTemplates ? DataModTemplates->GetSQLStringValue(
                                      QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"),
                                      {{QStringLiteral("ID"), contactID}})
                                : QString();
    };
    print.contactStillExists = [](int contactID) { return !DataModuleContacts || DataModuleContacts->ContactStillExists(contactID); };
    print.storedContactEmailAddresses = [](int contactID) {
        return DataModuleContacts ? DataModuleContacts->StoredContactEmailAddresses(contactID) : QStringList();
    };
}

void InstallPrintServices()
{
    MainWindowServices& main = mainWindowServices();
    // Particulars of a property another copy has deleted would come out blank.
    main.showPrintDialog = [](int mode) {
        if (DataModProperties && !DataModProperties->CurrentPropertyStillExists())
            return;
        ShowPrintDialog(ptProperties, quint8(mode), FormMain);
    };
    main.printDefaultTemplate = [] {
        if (DataModProperties && !DataModProperties->CurrentPropertyStillExists())
            return;
        TFormReports host;
        host.PrintDefaultTemplate(0, true, true);
    };
    RecordViewHooks& view = recordViewHooks();
    view.showPrintDialog = [](int printType) { ShowPrintDialog(quint8(printType), pfPrint, FormMain); };
    view.fillPrintTemplatesMenu = [](QMenu* menu) {
        if (!DataModTemplates)
            return;
        DataModTemplates->FillPrintTemplatesMenu();
        // At most 50 entries, as the list always held.
        for (const QString& title : DataModTemplates->PrintTemplatesMenuItems.mid(0, 50))
            QObject::connect(menu->addAction(title), &QAction::triggered, menu, [title] {
                RunShowingErrors([&] {
                    // As the print commands: no blank particulars of a property another copy deleted.
                    if (DataModProperties && !DataModProperties->CurrentPropertyStillExists())
                        return;
                    if (DataModTemplates)
                        DataModTemplates->PrintMenuTemplate(title);
                });
            });
    };
}

void ShowImageViewerShowingErrors(const QString& fileName, const QString& title)
{
    RunShowingErrors([&] { ShowImageViewer(fileName, title); });
}

void InstallImageViewerHooks()
{
    recordViewHooks().viewImage = ShowImageViewerShowingErrors;
}

std::vector<StartupObject> DefaultStartupObjects()
{
    return {
        {QStringLiteral("TFormMain"), [] { return static_cast<QObject*>(new TFormMain()); }},
        {QStringLiteral("TDataMod"), [] { return static_cast<QObject*>(CreatePropertyDataModule()); }},
        {QStringLiteral("TDataModuleContacts"),
         [] {
             auto* module = new TDataModuleContacts();
             module->sendMapiMail = [](const QStringList& addresses) { SendMapiMail(addresses); };
             module->showImageViewer = ShowImageViewerShowingErrors;
             return static_cast<QObject*>(module);
         }},
        {QStringLiteral("TDataModuleEnquiries"),
         [] {
             auto* module = new TDataModuleEnquiries();
             InstallNewEnquiryWizard(*module);
             return static_cast<QObject*>(module);
         }},
        {QStringLiteral("TDataModTemplates"), [] { return static_cast<QObject*>(new TDataModTemplates()); }},
        {QStringLiteral("TDataModuleVorn"), [] { return static_cast<QObject*>(new TDataModuleVorn()); }},
        {QStringLiteral("TDataModWebCategories"), [] { return static_cast<QObject*>(new TDataModWebCategories()); }},
    };
}

StartupObjects::~StartupObjects() { destroy(); }

void StartupObjects::create(const std::vector<StartupObject>& objects)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    for (const StartupObject& object : objects)
        created_.emplace_back(object.name, object.create());
}

void StartupObjects::destroy()
{
    while (!created_.empty()) {
        QObject* object = created_.back().second;
        created_.pop_back();
        delete object;
    }
}

QStringList StartupObjects::createdNames() const
{
    QStringList names;
    for (const auto& entry : created_)
        names << entry.first;
    return names;
}

QString EnsureDataLocation()
{
    if (!IsValidDataLocation(VornDataPath))
        MakeDataLocation(VornDataPath);
    return VornDataPath;
}

namespace {

bool hasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// Window placement needs X11; under Wayland the program runs through XWayland.
void preferXcb()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

int g_signalFds[2] = {-1, -1};
// Set once a termination signal is seen (it may come while start-up still runs
// a dialog of its own, before the main loop).
bool g_terminating = false;

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalFds[0], &byte, 1);
}

// A session that ends (or a kill) closes the program as its close button would,
// so the normal shutdown runs: options saved, presence left, temp folder removed.
// The signals are caught from the very start; they are acted on once the
// message loop runs.
void catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void closeOnTerminationSignal(QApplication& app)
{
    if (g_signalFds[1] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalFds[1], &byte, 1);
        if (g_terminating)
            return;
        g_terminating = true;
        EndOnTerminationSignal(app);
    });
}

int makeDataLocationOnly(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(ProductName);
    try {
        InitializeGlobals();
        LoadGeneralOptions();
        const QString folder = EnsureDataLocation();
        std::printf("%s\n", QFile::encodeName(QDir::toNativeSeparators(folder)).constData());
        FinalizeGlobals();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace

void EndOnTerminationSignal(QApplication& app)
{
    // No more questions: whatever is asked from now on takes its default
    // answer, and the dialogs already open are cancelled.
    static std::unique_ptr<PromptService> shown = setPromptService(std::make_unique<ScriptedPromptService>());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    QApplication::closeAllWindows();
    // Not quit(): a window that still refuses to close (a save refused with
    // the default answers) would cancel it and leave the program running.
    app.exit(0);
}

// A branch or lookup value renamed: every categories file and every design's
// web search filter of the office chooses the same properties by the new
// name, whichever user publishes with it. A shipped categories file this
// user publishes with that names the value becomes the office's own copy
// first (as editing it would make it): the installation's files stay as
// shipped.
static void RenameValueInWebFiles(const QString& table, const QString& column, const QString& oldName,
                                  const QString& newName)
{
    const auto warn = [](const QString& file, const std::exception& e) {
        ShowWarning(UnableToMessage(QStringLiteral("Unable to update the web categories file \"%1\".").arg(file), e));
    };
    try {
        if (IsShippedWebFile(WebPublishCategoriesFile)
            && CategoriesFileNamesValue(WebPublishCategoriesFile, table, column, oldName))
            AdoptShippedWebFile(WebPublishCategoriesFile, UserWebCategoriesFolder());
    } catch (const std::exception& e) {
        warn(WebPublishCategoriesFile, e);
    }
    QStringList files = CategoriesFilesIn(UserWebCategoriesFolder());
    files << WebPublishCategoriesFile;
    if (DataModWebCategories && DataModWebCategories->Connected())
        files << DataModWebCategories->FileName();
    // Each of the office's own files once, however many names lead to it.
    QSet<QString> done;
    const auto eachOnce = [&](const QStringList& list, const std::function<void(const QString&)>& rename) {
        for (const QString& file : list) {
            if (file.isEmpty() || !QFileInfo(file).isFile() || IsShippedWebFile(file))
                continue;
            if (const QString key = QFileInfo(file).canonicalFilePath(); !done.contains(key))
                done.insert(key);
            else
                continue;
            rename(file);
        }
    };
    eachOnce(files, [&](const QString& file) {
        try {
            RenameValueInCategoriesFile(file, table, column, oldName, newName);
        } catch (const std::exception& e) {
            warn(file, e);
        }
    });
    // The web search filter of every design of the office follows alike.
    QStringList designs;
    for (const QString& name : QDir(UserWebDesignsFolder()).entryList({QStringLiteral("*.vwd")}, QDir::Files, QDir::Name))
        designs << QDir(UserWebDesignsFolder()).absoluteFilePath(name);
    designs << WebPublishDesignFile << QuickViewDesignFile;
    // The design open in this copy's editor takes the rename too: its save
    // is then no refused "changed by another user", and its own edits stay.
    if (FormWebDesigner)
        FormWebDesigner->RenameValueInOpenDesign(table, column, oldName, newName);
    eachOnce(designs, [&](const QString& file) {
        try {
            QString before, after;
            if (RenameValueInDesignFile(file, table, column, oldName, newName, &before, &after) && FormWebDesigner)
                FormWebDesigner->DesignFileRewritten(file, before, after);
        } catch (const std::exception& e) {
            ShowWarning(UnableToMessage(QStringLiteral("Unable to update the web design file \"%1\".").arg(file), e));
        }
    });
}

static void InstallStoredQueryHooks()
{
    storedQueryHooks().valueRenamed = RenameValueInWebFiles;
}

void InstallProgramHooks()
{
    SetHourglassHandler(ShowWaitCursor);
    InstallVCardFileDialog();
    SetHelpContextHandler([](int context) { OpenHelpContext(QFileInfo(HelpFileName).absolutePath(), context); });
    InstallReportWindows();
    InstallImageResizeQuestion();
    InstallContactDialogs();
    InstallContactHooks();
    InstallImageViewerHooks();
    InstallPrintServices();
    InstallEventDialogs();
    InstallWebDesignDialogs();
    InstallStoredQueryHooks();
    InstallWindowPlacement();
}

void InstallMainWindowCommands(TFormMain& main)
{
    InstallPrintTemplatesManager(main);
    InstallEnquiriesWindow(main);
    InstallRecordDialogs(main);
    InstallPropertyEnquiryCommands(main);
    InstallContactWindowCommands(main);
    InstallWebWindows(main);
}

// A write of the GUI thread that waited the busy time-out for another copy's
// lock asks the user whether to wait on, instead of failing with the
// engine's text. Worker threads keep failing: they have nobody to ask.
static bool AskWhetherToWaitForLock(LockWaitSubject subject)
{
    PromptRequest r;
    r.kind = PromptKind::Warning;
    r.text = subject == LockWaitSubject::Record ? RecordLockedQuestion : TableLockedQuestion;
    r.buttons = PromptYes | PromptNo;
    r.defaultButton = PromptYes;
    return prompts().ask(r).button == PromptYes;
}

ProgramSession::ProgramSession(QApplication& app) : app_(app) {}

bool ProgramSession::start()
{
    previousLockWait_ = setLockWaitHandler(AskWhetherToWaitForLock);
    lockWaitInstalled_ = true;
    InstallProgramHooks();
    app_.setApplicationName(ProductName);
    try {
        InitializeUnits();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }

    SetUpApplication(app_);
    splash_ = ShowStartupSplash();
    try {
        objects_.create(DefaultStartupObjects());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        // Deleted now: no event loop may run after a failed start to take a closed one.
        delete splash_.data();
        objects_.destroy();
        FinalizeUnits();
        return false;
    }
    if (FormMain)
        InstallMainWindowCommands(*FormMain);
    started_ = true;
    return true;
}

ProgramSession::~ProgramSession()
{
    struct RestoreLockWait {
        ProgramSession& session;
        ~RestoreLockWait()
        {
            if (session.lockWaitInstalled_)
                setLockWaitHandler(std::move(session.previousLockWait_));
        }
    } restoreLockWait{*this};
    if (!started_)
        return;
    // Closed when the main window showed, but a closed splash goes only when
    // an event loop runs; and one the main window never got to close is no
    // longer the one FormSplash names once the window's closing splash came.
    delete splash_.data();
    if (FormSplash)
        delete FormSplash;
    delete FormViewImage;
    objects_.destroy();
    // The main window saves them as it closes; saving again writes only what
    // changed since (nothing, as a rule) and keeps them when it never got that far.
    SaveGeneralOptions();
    FinalizeUnits();
}

int RunProgram(int argc, char** argv)
{
    // Used by run.sh: make the data location's folders when there is none, then stop.
    if (hasArgument(argc, argv, "--make-data-location"))
        return makeDataLocationOnly(argc, argv);

    catchTerminationSignals();
    preferXcb();
    // Before the application object: the web engine reads it when it starts.
    PrepareWebEngineStart();
    // No shared OpenGL context at start: the web engine sets that up when it
    // is first loaded (LoadWebEngineModule).
    QApplication app(argc, argv);
    closeOnTerminationSignal(app);
    setPromptService(std::make_unique<MessageBoxPromptService>());
    int code = 0;
    {
        ProgramSession program(app);
        if (!program.start())
            return 1;
        if (FormMain) {
            FormMain->show();
            // The main window's first showing closes the splash; make sure it goes.
            QTimer::singleShot(0, [] {
                if (FormSplash)
                    FormSplash->close();
            });
            if (!g_terminating)
                code = app.exec();
        }
    }
    return code;
}
