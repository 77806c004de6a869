#pragma once
// The program as main() starts it (ProgramSession: every hook installed), on
// the sample agency with its SMTP and FTP test servers, offscreen. Prompts
// are answered as a user who accepts or cancels; modal dialogs are answered
// by a timer that finds the active modal window.

#include "FtpTestServer.h"
#include "PromptService.h"
#include "SampleAgency.h"
#include "SmtpTestServer.h"
#include "Startup.h"

#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class QAction;
class QWidget;

// Answers every question as a user who accepts (Yes, OK) or cancels (Cancel,
// No), unless answers are queued; records what was asked.
class AnsweringPrompts : public PromptService {
public:
    struct Seen {
        PromptKind kind;
        QString text;
    };
    bool accepting = true;
    std::deque<PromptButton> queued;
    std::deque<std::pair<bool, QString>> queuedTexts;
    std::vector<Seen> seen;
    QStringList textsAsked;
    // Runs as each question is asked, before it is answered.
    std::function<void(const QString& text)> whileAsked;

    PromptAnswer ask(const PromptRequest& request) override;
    bool askText(const TextRequest& request, QString& text) override;
    // Warnings and errors whose text contains none of expected.
    QStringList unexpected(const QStringList& expected) const;
    void clear()
    {
        seen.clear();
        textsAsked.clear();
        queued.clear();
        queuedTexts.clear();
        whileAsked = nullptr;
    }
};

// Answers modal windows while it exists: each one once, by answer (or, when
// that returns false, by accepting or rejecting it as `accepting` says).
// Progress windows are left alone. Records their titles and the ones that do
// not fit the screen.
// Set to true on a modal window that no ModalAnswerer is to answer.
inline constexpr const char* kLeaveOpen = "leaveOpenInTests";

class ModalAnswerer : public QObject {
public:
    ModalAnswerer();
    bool accepting = true;
    std::function<bool(QWidget* modal, bool accepting)> answer;
    QStringList titles;
    QStringList problems;

private:
    void poll();
    QTimer timer_;
    QList<QPointer<QWidget>> answered_;
    QPointer<QWidget> stuck_;
    int stuckPolls_ = 0;
    // The dialogs whose answer is still running (a Next click doing a
    // restore): they stay open for as long as the work takes.
    QList<QPointer<QWidget>> answering_;
};

// Where a window falls short of the 1366x768 screen: empty when its frame,
// title bar included, lies inside the screen's available area.
QString WindowFitProblem(QWidget* window);
// Every visible top-level window.
QList<QWidget*> VisibleWindows();
// "[TFormX] title" of a window.
QString WindowName(QWidget* window);
// PRAGMA integrity_check of a database file.
QString IntegrityCheck(const QString& databaseFile);
// For a second copy that a test runs as this test binary again: copies the
// settings in folder (the first copy's XDG_CONFIG_HOME, naming its data
// location) into this process's own; false when one could not be copied.
bool CopySettingsOfFirstCopy(const QString& folder);
// The other copy of a two-copy case, run as this test binary again: the
// program started on the settings of the first copy (the folder that the
// environment variable settingsVariable names), act run in it, the program
// closed as the user closes it, and no question or warning asked but those
// whose text contains one of asked. Skips when the variable is not set: the
// case runs only as the first copy starts it.
void RunAsOtherCopy(const char* settingsVariable, const QStringList& asked,
                    const std::function<void(AnsweringPrompts& prompts)>& act);
// The command at a menu path of a window ("Enquiry/Respond/Respond...", texts
// without their '&'), its menus opened on the way as a user opens them; null
// when there is none.
QAction* MenuAction(QWidget* window, const QString& path);

class TFormEmailOptions;
// Run as the other copy of a two-copy test: starts the program, lets edit
// fill in E-mail Options, presses OK and closes the program as a user does.
// Fails the test on a prompt that allowed does not name.
void SaveEmailOptionsAndClose(const std::function<void(TFormEmailOptions&)>& edit, const QStringList& allowed);
class TFormAgencyDetails;
// Opens Agency Details from the menu as the user does, runs work while it is
// open and then closes it with Escape unless work closed it.
void WorkInAgencyDetails(const std::function<void(TFormAgencyDetails&)>& work);
// Renames the branch now named from to to in Agency Details, by typing into
// its branches grid, and closes the window as the user does.
void RenameBranchInAgencyDetails(const QString& from, const QString& to);
// Answers an open or save file dialog with files (absolute, in one folder) as
// a user who types their names; false when modal is no file dialog.
bool ChooseFiles(QWidget* modal, const QStringList& files);
// Answers a print dialog with its own "print to file" choice into pdf; false
// when modal is no print dialog.
bool PrintToFile(QWidget* modal, const QString& pdf);
// Answers the print window by printing the report of that caption (found in
// any folder of its tree) and closing it; false when modal is no print window
// or has no such report.
bool PrintReport(QWidget* modal, const QString& report);

// Pages and documents the program hands to the desktop, kept instead of opened.
class DesktopRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

struct ProgramFixture : ::testing::Test {
    DesktopRecorder desktop;
    SmtpTestServer smtp;
    FtpTestServer ftp;
    SampleAgency agency;
    AnsweringPrompts* prompts = nullptr;
    std::unique_ptr<PromptService> previousPrompts;
    std::unique_ptr<ProgramSession> session;
    // What the start-up installs process-wide, put back for the next case.
    std::function<void()> restoreHooks;

    void SetUp() override;
    void TearDown() override;
    QString databaseFile() const;
    qint64 count(const QString& sql) const;
    // Statements committed by another process, as another copy's save leaves them.
    // Gives up after timeoutSeconds of another copy's lock, as a waiting user would.
    void writeElsewhere(const QStringList& statements, int timeoutSeconds = 30);
    // Another process takes the write lock and keeps it until the file
    // release appears; the file held tells it has the lock.
    void holdWriteLockElsewhere(class QProcess& other, const QString& held, const QString& release);
    // The same, released by letWriteLockGo; this copy meanwhile waits only a
    // moment for the lock, not the five seconds a user's copy waits.
    void holdWriteLockAWhile(std::unique_ptr<QProcess>& other, QString& release);
    static void letWriteLockGo(QProcess* other, const QString& release);
    // Whether another process gets the write lock within a second: false
    // while this copy holds it (every other copy is locked out meanwhile).
    bool writeLockFreeElsewhere() const;
    // Runs the event loop until done() or a minute passed: it returns as soon
    // as done() holds, and two slow cores under the sanitizers need the time.
    static bool waitFor(const std::function<bool()>& done, int ms = 60000);
};
