#pragma once
// The program's start-up and shutdown, in their set order. main() only calls
// RunProgram(); the steps are separate so that tests can drive them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class TFormSplash;
enum class LockWaitSubject;

// Before anything else: the shared state, this running copy's registration
// (which makes the private temporary folder, TempFolder) and the general
// options. Raises when this copy cannot be registered.
void InitializeUnits();
// Installs what the core layer reaches of the higher ones (check and repair, debug window).
void InstallMaintenanceHooks();
// After everything else, in the reverse order.
void FinalizeUnits();

// Title, help file and default font of the application; the windows' Alt
// letters, F1 and the file dialogs' first folders.
void SetUpApplication(QApplication& app);
class TFormMain;
// The administration menu's "Print Templates Manager..." opens the manager.
void InstallPrintTemplatesManager(TFormMain& main);
// The main window's Enquiries command and its match command open the enquiries window.
void InstallEnquiriesWindow(TFormMain& main);
// The main window's commands of the record dialogs: "Master Records...",
// "Custom Field Names", "Environment Options..." and creating properties.
void InstallRecordDialogs(TFormMain& main);
// The property menu's hotlist and match commands, through the enquiries module.
void InstallPropertyEnquiryCommands(TFormMain& main);
// The web windows' reach into the publish layer and the main window, and the
// main window's "Web Publisher..." command.
void InstallWebWindows(TFormMain& main);
// Every hook and service main() installs before the start-up objects are made
// (the prompt service aside), and the placement of windows on the screen.
void InstallProgramHooks();
// Every command of the main window that main() installs after making it.
void InstallMainWindowCommands(TFormMain& main);
// The splash window with "Starting...", shown and painted at once.
TFormSplash* ShowStartupSplash();

// The hooks through which the schema upgrade and the record view reach the
// contacts module (installed before the start-up objects are made).
void InstallContactHooks();
// The record view's and the contacts' picture commands open the Image Viewer.
void InstallImageViewerHooks();
// The viewer hook as installed: errors go to the error box.
void ShowImageViewerShowingErrors(const QString& fileName, const QString& title);
// The print dialog, the default-template print and the print-button templates
// for the main window and the record view (installed before the main window).
void InstallPrintServices();

// One window or data module made at start-up.
struct StartupObject {
    QString name;
    std::function<QObject*()> create;
};
class TDataMod;
// The property data module, opening the current data location's database;
// while it exists, a data location switch closes and reopens it.
TDataMod* CreatePropertyDataModule();

// The main window, then the six data modules, in their order.
std::vector<StartupObject> DefaultStartupObjects();

// Creates the objects in order under the hourglass cursor (restored also when
// a creation fails; the exception then propagates).
class StartupObjects {
public:
    ~StartupObjects();
    void create(const std::vector<StartupObject>& objects);
    // Destroys them in the reverse order of creation.
    void destroy();
    QStringList createdNames() const;

private:
    std::vector<std::pair<QString, QObject*>> created_;
};

// Makes the data location's folders when the current one is not a data location.
// Returns the location's folder.
QString EnsureDataLocation();

// The program between its application object and its event loop: the
// services and hooks, the units, the start-up objects and the main window's
// commands, in their order; what start() made is shut down in the reverse
// order when the session ends. main() and the program-level tests both run it.
class ProgramSession {
public:
    explicit ProgramSession(QApplication& app);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;
    // False when the start-up failed: the error was shown and what was made is gone.
    bool start();

private:
    QApplication& app_;
    StartupObjects objects_;
    bool started_ = false;
    // The lock-wait question of this thread before the session installed its own.
    std::function<bool(LockWaitSubject)> previousLockWait_;
    bool lockWaitInstalled_ = false;
    // The start-up splash, owned here: the global names whichever splash came
    // last (the main window's closing one takes it over).
    QPointer<TFormSplash> splash_;
};

// What a termination signal does once the message loop runs: every question
// from then on takes its default answer, open dialogs are cancelled, windows
// are closed as their close buttons would close them, and the loop ends even
// where a window refuses to close.
void EndOnTerminationSignal(QApplication& app);

// The whole program; returns the process exit code.
int RunProgram(int argc, char** argv);
