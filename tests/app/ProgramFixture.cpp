/*
 * Runs the whole program inside a test, on a sample agency, with code in place of the user who
 * answers prompts and dialogs. SetUp starts the mail and FTP servers, builds the agency on them,
 * installs the prompt answers and then starts the session; TearDown ends the session before it
 * takes those answers away. Prompts are answered directly in the call that asks, modal windows
 * from a timer that keeps running in their own event loops. The menu, file, print and agency
 * helpers act on windows such a timer finds or on the main window, and child processes write to or
 * lock the database from outside.
 */
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "FrmAgencyDetails.h"
#include "FrmMain.h"
#include "FrmOptionDialogs.h"
#include "FrmPrint.h"
#include "FrmSplash.h"
#include "ContactDialogs.h"
#include "FrmPropertiesRecordView.h"
#include "FrmReports.h"
#include "Globals.h"
#include "TestIsolation.h"
#include "HelpContext.h"
#include "PropertyDatabase.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QComboBox>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>

// A queued answer wins and is returned even if the request does not offer that button. Otherwise
// the first button of the accept or cancel list that the request offers is taken: for Yes, No and
// Cancel that is Yes when accepting and Cancel when not.
PromptAnswer AnsweringPrompts::ask(const PromptRequest& request)
{
    seen.push_back({request.kind, request.text});
    // Runs before the queue is read, so the callback can still queue the answer to this very
    // prompt.
    if (whileAsked)
        whileAsked(request.text);
    PromptAnswer answer;
    if (!queued.empty()) {
        answer.button = queued.front();
        queued.pop_front();
        return answer;
    }
    // Retry is never the accepting answer: a lock that stays would ask for ever.
    const PromptButton accept[] = {PromptYes, PromptOk, PromptYesToAll, PromptAll, PromptIgnore, PromptClose, PromptCancel};
    // Cancel stands before No, so a three-way question is backed out of rather than answered. Ok
    // comes last, for messages that offer nothing else.
    const PromptButton cancel[] = {PromptCancel, PromptNo, PromptNoToAll, PromptAbort, PromptClose, PromptOk};
    const PromptButton* first = accepting ? std::begin(accept) : std::begin(cancel);
    const PromptButton* last = accepting ? std::end(accept) : std::end(cancel);
    for (const PromptButton* b = first; b != last; ++b)
        if (request.buttons & *b) {
            answer.button = *b;
            return answer;
        }
    // Reached when no button of the list is offered, for example Retry alone while accepting.
    answer.button = request.defaultButton != PromptNone ? request.defaultButton : PromptOk;
    return answer;
}

// Follows the same order as ask: the queue first, then accepting. A queued value is written to
// text even when its accept flag is false.
bool AnsweringPrompts::askText(const TextRequest& request, QString& text)
{
    textsAsked << request.caption + QStringLiteral(": ") + request.prompt;
    if (!queuedTexts.empty()) {
        const auto [accept, value] = queuedTexts.front();
        queuedTexts.pop_front();
        text = value;
        return accept;
    }
    if (!accepting)
        return false;
    // Accepting never hands back an empty text, so a caller that insists on one does not ask again
    // for that reason.
    text = request.initialText.isEmpty() ? QStringLiteral("Sample") : request.initialText;
    return true;
}

// Looks only at warnings and errors; other kinds of prompt pass unnoticed. An expected entry
// matches as a case-sensitive part of the text, so a short fragment can cover several messages.
QStringList AnsweringPrompts::unexpected(const QStringList& expected) const
{
    QStringList out;
    for (const Seen& s : seen) {
        if (s.kind != PromptKind::Warning && s.kind != PromptKind::Error)
            continue;
        bool known = false;
        for (const QString& e : expected)
            known = known || s.text.contains(e);
        if (!known)
            out << (s.kind == PromptKind::Error ? QStringLiteral("error: ") : QStringLiteral("warning: ")) + s.text;
    }
    return out;
}

// A modal window blocks the code that opened it, but its event loop still delivers timer ticks, so
// polling can reach it. Without a running event loop nothing is answered.
ModalAnswerer::ModalAnswerer()
{
    timer_.setInterval(15);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

// Presses the dialog's OK (or Cancel) button as a user would, so that what
// the button does runs; false when it has none.
static bool pressButton(QWidget* dialog, bool accept)
{
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        // findChildren also goes into child dialogs, whose buttons must not be pressed for this
        // one.
        if (box->window() != dialog)
            continue;
        for (QAbstractButton* b : box->buttons()) {
            const QDialogButtonBox::ButtonRole role = box->buttonRole(b);
            const bool fits = accept ? role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole
                                     : role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::NoRole;
            if (fits && b->isEnabled() && b->isVisible()) {
                b->click();
                return true;
            }
        }
    }
    // Only accepting falls back on the default button. With no reject button the function returns
    // false and poll closes the window itself.
    if (accept)
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->window() == dialog && b->isDefault() && b->isEnabled() && b->isVisible()) {
                b->click();
                return true;
            }
    return false;
}

// Handles the active modal window on each tick and answers each one once. A window moves from
// unseen to answered_, is in answering_ while the answer callback works on it, and counts as stuck
// if it is still the active one after that.
void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // Progress and splash windows are matched by class name and left alone; they are neither
    // answered nor listed in titles.
    const QString cls = QString::fromLatin1(modal->metaObject()->className());
    if (cls.contains(QLatin1String("Progress")) || cls.contains(QLatin1String("Splash")))
        return;
    // A modal window whose own commands a test is running.
    if (modal->property(kLeaveOpen).toBool())
        return;
    // The callback may run event loops of its own, so ticks arrive while it works. Without this
    // test the window, already in answered_, would be counted as stuck and closed under the
    // callback.
    if (answering_.contains(modal))
        return;
    for (const QPointer<QWidget>& done : answered_)
        if (done == modal) {
            // Answered and still there: a dialog that refuses to close is closed
            // by force after a while, and reported.
            if (stuck_ != modal) {
                // The count belongs to one window; another stuck window starts again from 0.
                stuck_ = modal;
                stuckPolls_ = 0;
            }
            // Closing may ask again: the user then gives in.
            if (stuckPolls_ >= 100 && stuckPolls_ % 100 == 50)
                if (auto* prompts = dynamic_cast<AnsweringPrompts*>(&::prompts()))
                    prompts->accepting = true;
            // At 15 ms a tick, the 100th poll comes after about 1.5 seconds: the problem is
            // reported once and the window is told to close. That is tried again at 200, 300 and
            // so on, and from 150 the prompts accept, so that a "close anyway?" question can no
            // longer hold the window open.
            if (++stuckPolls_ % 100 == 0) {
                if (stuckPolls_ == 100)
                    problems << QStringLiteral("%1 stayed open after it was answered").arg(WindowName(modal));
                if (auto* d = qobject_cast<QDialog*>(modal))
                    d->reject();
                else
                    modal->close();
            }
            return;
        }
    // Marked before the answer is given, so that the next tick does not answer a second time.
    answered_ << modal;
    titles << WindowName(modal);
    std::fprintf(stderr, "  modal %s\n", qPrintable(WindowName(modal)));
    const QString fit = WindowFitProblem(modal);
    if (!fit.isEmpty())
        problems << fit;
    // Answered from a call of its own: what the answer opens runs its own
    // event loop, in which this timer must go on polling.
    QPointer<QWidget> target(modal);
    // Taken now, so a change of accepting before the queued call runs does not alter this answer.
    const bool accept = accepting;
    QTimer::singleShot(0, this, [this, target, accept] {
        // The window may have been destroyed between the tick and this call; the QPointer is then
        // null.
        if (!target)
            return;
        answering_ << target;
        // The test's callback goes first. If it is not set or returns false, the usual button is
        // pressed.
        const bool answered = answer && answer(target, accept);
        answering_.removeAll(target);
        // Windows destroyed while they were being answered leave null pointers in the list.
        answering_.removeAll(nullptr);
        if (answered)
            return;
        // The callback may have destroyed the window even though it returned false.
        if (!target)
            return;
        if (pressButton(target, accept))
            return;
        // No fitting button was found, so the dialog is ended directly; a modal window that is no
        // QDialog can only be closed.
        if (auto* d = qobject_cast<QDialog*>(target.data())) {
            if (accept)
                d->accept();
            else
                d->reject();
        } else {
            target->close();
        }
    });
}

// Returns an empty string when the window fits. Position counts as well as size: on an area 1366
// wide starting at 0, a frame 400 wide at x 1000 would end at 1400 and is reported.
QString WindowFitProblem(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (frame.width() <= area.width() && frame.height() <= area.height() && area.contains(frame))
        return {};
    return QStringLiteral("%1 at %2,%3 %4x%5 (frame) does not fit the screen's %6x%7")
        .arg(WindowName(window))
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.width())
        .arg(area.height());
}

// Leaves out open menus and the splash window, which are top-level widgets too.
QList<QWidget*> VisibleWindows()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !w->inherits("QMenu") && !w->inherits("TFormSplash"))
            out << w;
    return out;
}

QString WindowName(QWidget* window)
{
    // Both values go in with one arg call, so a "%1" inside the window title is not replaced.
    return QStringLiteral("[%1] %2").arg(QLatin1String(window->metaObject()->className()), window->windowTitle());
}

// SQLite answers with the single word "ok" for a sound database and with descriptions of the
// damage otherwise.
QString IntegrityCheck(const QString& databaseFile)
{
    DbConnection db(databaseFile);
    return db.value(QStringLiteral("PRAGMA integrity_check")).toString();
}

// Rebuilds the folder tree under this process's XDG_CONFIG_HOME. The folder must come without a
// trailing slash: for "/tmp/a", the file "/tmp/a/x/y.conf" leaves "/x/y.conf" to append.
bool CopySettingsOfFirstCopy(const QString& folder)
{
    const QString own = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString to = own + from.mid(folder.size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        // QFile::copy does not overwrite, so a settings file that already exists here makes the
        // whole copy fail.
        if (!QFile::copy(from, to))
            return false;
    }
    return true;
}

// Body of a test case that a second process runs. The variable names the first copy's settings
// folder; where it is unset, as in an ordinary run, the case is skipped.
void RunAsOtherCopy(const char* settingsVariable, const QStringList& asked,
                    const std::function<void(AnsweringPrompts& prompts)>& act)
{
    const QString settings = qEnvironmentVariable(settingsVariable);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the other copy that a two-copy case starts";
    // Must come before the session starts, so that the program finds the first copy's settings.
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* prompts = answering.get();
    auto previous = setPromptService(std::move(answering));
    {
        // The session lives in its own block so that it has ended, with its last prompts recorded,
        // before they are checked and the previous prompt service returns.
        ProgramSession session(*qApp);
        if (session.start()) {
            FormMain->show();
            act(*prompts);
            FormMain->ForcedClose = true;
            FormMain->close();
            QCoreApplication::processEvents();
        } else {
            ADD_FAILURE() << "the other copy did not start";
        }
    }
    EXPECT_TRUE(prompts->unexpected(asked).isEmpty()) << prompts->unexpected(asked).join(QLatin1Char('\n')).toStdString();
    setPromptService(std::move(previous));
}

// Walks a path such as "Administration/Email Options..." one menu level at a time and returns null
// when a part is missing or has no submenu. If two entries share a text, the later one is taken.
QAction* MenuAction(QWidget* window, const QString& path)
{
    // Reduces "&Open\tCtrl+O" to "Open", the form in which the path names its parts.
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0).trimmed(); };
    const QStringList parts = path.split(QLatin1Char('/'));
    QList<QAction*> level;
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->window() == window)
            level += bar->actions();
    for (int i = 0; i < parts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* a : level)
            if (!a->isSeparator() && plain(a->text()) == parts[i])
                found = a;
        if (!found || i == parts.size() - 1)
            return found;
        if (!found->menu())
            return nullptr;
        // Sent by hand because the menu is not really opened; a menu that fills itself on this
        // signal would otherwise lack its entries.
        emit found->menu()->aboutToShow();
        level = found->menu()->actions();
    }
    return nullptr;
}

// Works on Qt's own file dialog, not a native one, since it types into its line edit. Only the
// first file's folder is set, so all the files must lie in it. False means nothing was chosen.
bool ChooseFiles(QWidget* modal, const QStringList& files)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog || files.isEmpty())
        return false;
    dialog->setDirectory(QFileInfo(files.first()).absolutePath());
    QStringList names;
    // Several names are typed as "a.pdf" "b.pdf", each in quotes; a single name goes in bare.
    for (const QString& f : files)
        names << (files.size() > 1 ? QStringLiteral("\"%1\"") : QStringLiteral("%1")).arg(QFileInfo(f).fileName());
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return false;
    edit->setText(names.join(QLatin1Char(' ')));
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

// Opens the form through its menu action and runs work from the answerer's callback while the form
// is modal. Other modal windows that come up meanwhile get the usual answer.
void WorkInAgencyDetails(const std::function<void(TFormAgencyDetails&)>& work)
{
    QAction* action = FormMain->action(QStringLiteral("Agency Details..."));
    ASSERT_TRUE(action && action->isEnabled());
    bool ran = false;
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* form = qobject_cast<TFormAgencyDetails*>(modal);
        if (!form)
            return false;
        ran = true;
        work(*form);
        // Work may have closed the form itself; one left open would keep the program waiting.
        if (form->isVisible())
            form->reject();
        return true;
    };
    action->trigger();
    QCoreApplication::processEvents();
    // Fails when the form never came up, in which case work's own checks did not run either.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
}

// Finds the column by its header and the row by the old name, so neither depends on the order in
// the grid. If several branches bear the name, the last is renamed.
void RenameBranchInAgencyDetails(const QString& from, const QString& to)
{
    WorkInAgencyDetails([&](TFormAgencyDetails& form) {
        QAbstractItemModel* grid = form.GridBranches->model();
        int name = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Name"))
                name = c;
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->data(grid->index(r, name)).toString() == from)
                row = r;
        EXPECT_GE(row, 0) << "no branch " << from.toStdString();
        if (row >= 0) {
            form.GridBranches->setCurrentIndex(grid->index(row, name));
            EXPECT_TRUE(grid->setData(grid->index(row, name), to));
        }
        // Uses the form's own Close button, so its code runs instead of the reject that
        // WorkInAgencyDetails falls back on.
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (QString(b->text()).remove(QLatin1Char('&')) == QStringLiteral("Close"))
                b->click();
    });
}

// Prints through the print dialog's own "print to file" choice into pdf.
bool PrintToFile(QWidget* modal, const QString& pdf)
{
    auto* dialog = qobject_cast<QPrintDialog*>(modal);
    if (!dialog)
        return false;
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!printers || !file) {
        ADD_FAILURE() << "the print dialog has no printer list or file field";
        dialog->reject();
        // Counts as answered, since the failure is recorded and the dialog is already rejected.
        return true;
    }
    const int toFile = printers->findText(QStringLiteral("Print to File (PDF)"));
    EXPECT_GE(toFile, 0);
    // The printer is chosen before the file is typed, so whatever the choice puts into the field
    // gives way to pdf.
    printers->setCurrentIndex(toFile);
    file->setText(pdf);
    dialog->accept();
    return true;
}

// The report name must match a tree entry exactly, at any depth. An unknown name returns false,
// and the answerer then presses its usual button.
bool PrintReport(QWidget* modal, const QString& report)
{
    auto* print = qobject_cast<TFormPrint*>(modal);
    if (!print)
        return false;
    const QList<QTreeWidgetItem*> found = print->TreeView->findItems(report, Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    print->TreeView->setCurrentItem(found.first());
    // click returns only after the handlers have run, so Close is pressed once printing has come
    // back.
    print->ButtonPrint->click();
    print->ButtonClose->click();
    return true;
}

// The order matters: the servers must run before the agency is built with their port and address,
// and the prompts, URL handlers and hook snapshot must be in place before the session starts.
void ProgramFixture::SetUp()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // WindowFitProblem measures against this screen, so another size would change which windows
    // pass.
    ASSERT_EQ(screen.size(), QSize(1366, 768))
        << "run under ctest, or with QT_QPA_PLATFORM=offscreen:configfile=tests/support/screen-1366x768.json";
    ASSERT_TRUE(smtp.start()) << smtp.errorText().toStdString();
    ASSERT_TRUE(ftp.start()) << ftp.errorText().toStdString();
    agency = MakeSampleAgency(TestEnv::makeTempDir() + QStringLiteral("/Harbour & Hill"), {smtp.port(), &ftp});
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
    // Help pages go to the same recorder as other links, so no real browser opens.
    helpBrowser() = [this](const QUrl& url) {
        desktop.open(url);
        return true;
    };
    auto answering = std::make_unique<AnsweringPrompts>();
    prompts = answering.get();
    previousPrompts = setPromptService(std::move(answering));
    // Taken before the session starts, so that whatever the program installs in these hooks can be
    // undone.
    restoreHooks = TestIsolation::snapshot(recordViewHooks(), printRecordSources(), mainWindowServices());
    session = std::make_unique<ProgramSession>(*qApp);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(FormMain);
    FormMain->show();
    if (FormSplash)
        FormSplash->close();
    ASSERT_TRUE(waitFor([] { return FormMain->isVisible(); }));
    QCoreApplication::processEvents();
}

// Also runs after a failed SetUp, hence the tests for what was really set up.
void ProgramFixture::TearDown()
{
    if (session) {
        // Dialogs that come up during closing are cancelled; without an answerer one of them would
        // block the test run.
        ModalAnswerer answerer;
        answerer.accepting = false;
        if (FormMain) {
            FormMain->ForcedClose = true;
            FormMain->close();
        }
        QCoreApplication::processEvents();
        // Ends the program while the answering prompts are still installed. Putting the previous
        // service back destroys them, and the prompts pointer must not be used after that.
        session.reset();
    }
    if (previousPrompts)
        setPromptService(std::move(previousPrompts));
    if (restoreHooks)
        restoreHooks();
    setContactDialogs(nullptr);
    for (const char* scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

QString ProgramFixture::databaseFile() const
{
    return agency.location + QStringLiteral("Data/") + QLatin1String(PropertyDatabaseFileName);
}

// Lets another process take the write lock and returns with it held. The caller keeps the process
// and the release path and hands both to letWriteLockGo.
void ProgramFixture::holdWriteLockAWhile(std::unique_ptr<QProcess>& other, QString& release)
{
    const QString folder = TestEnv::makeTempDir();
    release = folder + QStringLiteral("/release");
    other = std::make_unique<QProcess>();
    holdWriteLockElsewhere(*other, folder + QStringLiteral("/held"), release);
    DataMod->DatabaseProperties().setBusyWait(300);
}

// Does nothing for a null or finished process, so it can be called again during cleanup.
void ProgramFixture::letWriteLockGo(QProcess* other, const QString& release)
{
    if (!other || other->state() == QProcess::NotRunning)
        return;
    // The file's existence is the signal; nothing is written to it.
    QFile(release).open(QIODevice::WriteOnly);
    other->waitForFinished(60000);
}

void ProgramFixture::holdWriteLockElsewhere(QProcess& other, const QString& held, const QString& release)
{
    StartWriteLockHolder(other, databaseFile(), held, release);
    // Also ends when the process dies early, so the next check can show its error output without
    // waiting out the full minute.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(held) || other.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(QFile::exists(held)) << other.readAllStandardError().toStdString();
}

// Asks from a second process, as another copy of the program would. BEGIN IMMEDIATE takes the
// write lock at once; if it is still held after the one-second timeout, Python ends with an error
// and the result is false. isolation_level=None keeps the Python module from opening transactions
// itself.
bool ProgramFixture::writeLockFreeElsewhere() const
{
    QProcess probe;
    probe.start(TestEnv::python(), {QStringLiteral("-c"),
                                    QStringLiteral("import sqlite3, sys\n"
                                                   "c = sqlite3.connect(sys.argv[1], timeout=1, isolation_level=None)\n"
                                                   "c.execute('BEGIN IMMEDIATE')\n"
                                                   "c.execute('ROLLBACK')\n"),
                                    databaseFile()});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The arguments after the script are the database, the timeout and then one statement each.
// Inserts, updates and deletes are committed together at the end.
void ProgramFixture::writeElsewhere(const QStringList& statements, int timeoutSeconds)
{
    const QStringList arguments = QStringList{QStringLiteral("-c"),
                                              QStringLiteral("import sqlite3, sys\n"
                                                             "c = sqlite3.connect(sys.argv[1], timeout=float(sys.argv[2]))\n"
                                                             "for s in sys.argv[3:]: c.execute(s)\n"
                                                             "c.commit()\n"),
                                              databaseFile(), QString::number(timeoutSeconds)}
                                  + statements;
    QProcess other;
    other.start(TestEnv::python(), arguments);
    // Events are not processed during this wait, so a lock the program itself holds is not
    // released by its timers meanwhile.
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
}

// Opens its own connection for each call, so it counts what has reached the file, apart from the
// program's connection.
qint64 ProgramFixture::count(const QString& sql) const
{
    DbConnection db(databaseFile());
    return db.intValue(sql);
}

// The condition is tested before the deadline, so one that already holds succeeds even with 0 ms,
// and work done in the last round still counts.
bool ProgramFixture::waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs a complete session of its own to change the e-mail options through the real dialog. The
// edit callback fills in the form and OK then saves it; allowed lists the warnings and errors that
// may appear.
void SaveEmailOptionsAndClose(const std::function<void(TFormEmailOptions&)>& edit, const QStringList& allowed)
{
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* prompts = answering.get();
    auto previous = setPromptService(std::move(answering));
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(FormMain);
        FormMain->show();
        bool answered = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* dialog = qobject_cast<TFormEmailOptions*>(modal);
            if (!dialog)
                return false;
            edit(*dialog);
            dialog->ButtonOK->click();
            answered = true;
            return true;
        };
        QAction* action = MenuAction(FormMain, QStringLiteral("Administration/Email Options..."));
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        QCoreApplication::processEvents();
        // Checked after the trigger, as the dialog is answered inside that call.
        ASSERT_TRUE(answered);
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    // The session has ended by here, so prompts from closing are included; the pointer stays valid
    // until the next line replaces the service.
    EXPECT_TRUE(prompts->unexpected(allowed).isEmpty()) << prompts->unexpected(allowed).join(QLatin1Char('\n')).toStdString();
    setPromptService(std::move(previous));
}
