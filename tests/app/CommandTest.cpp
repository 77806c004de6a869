// Every command a user can reach from a menu or a toolbar, through the
// program's real wiring, on the sample agency: one row per command.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "FrmMain.h"
#include "FrmBackup.h"
#include "FrmRestore.h"
#include "Globals.h"
#include "ServerFileList.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QRegularExpression>
#include <QWidgetAction>

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

namespace {

// Collects the commands of a window's menus and toolbars, matches them by window class and path to
// rows of a table, triggers them and judges what follows. Control runs from walkEverything through
// walkWithWindows, walk and runRow to runOnce, with runLocked in between when another process
// holds the database's write lock. A row's callbacks share a RowRun: prepare notes counts or does
// damage, answer drives dialogs, check compares. Failures are gathered as text, so one bad command
// does not end the walk. The rows work on one shared database in the order the windows offer their
// commands, so a later row meets what earlier ones changed.
struct RowRun;

// One command: the window (its class) and the action's menu path, or
// "[toolbar] text" for a toolbar's own button.
struct CommandRow {
    // Both strings are compared exactly in walk: window with the class name from the meta object,
    // action with the path commandsOf builds. Mnemonic ampersands and text behind a tab are gone
    // from that path but trailing dots stay, so "&Property" holding "&Create..." is written
    // "Property/Create...".
    QString window;
    QString action;
    // Values of Flags joined with |, which gives an int. With 0 the command must be enabled, is
    // run accepting and then cancelling, and its windows are closed again without a walk of their
    // own.
    int flags = 0;
    // Warning and error texts (parts of them) the command may show.
    QStringList expected = {};
    // Before the accepting run (damage to repair, files to import ...).
    std::function<void(RowRun&)> prepare = {};
    // Answers the command's own dialogs; false leaves a dialog to the default
    // (accepted or rejected).
    std::function<bool(QWidget* modal, bool accepting, RowRun&)> answer = {};
    // What must hold after the accepting run.
    std::function<void(RowRun&)> check = {};
    // A fault being mended elsewhere: the row expects its failure and fails
    // once the command works, so that the mark is taken off.
    const char* knownFault = nullptr;
};

// The values are powers of two so that they combine: Writes | YesToo is 1 + 128 = 129, and each is
// tested with &. Disabled is compared in the walk without the lock; under the lock a command runs
// whenever it is enabled, whatever this bit says.
enum Flags {
    Writes = 1,          // changes data: the cancelling run must leave the tables as they were
    NoAccept = 2,        // only cancelled (leaving the program, switching its data location ...)
    Disabled = 4,        // disabled on the sample agency
    Opens = 8,           // opens a window whose commands are walked too
    Last = 16,           // run after every other command (leaving the program)
    StaysOpen = 32,      // its window stays open after its main button, for more
    Modal = 64,          // with Opens: a modal window, walked while it shows
    YesToo = 128,        // with Writes: run under the lock again, answered Yes once the other copy let go
};

// The state of one row while it runs. runRow makes one and hands it to prepare, answer and check,
// which lets these stateless callbacks pass counts on and report failures. It holds references, so
// it must not outlive the fixture or the row.
struct RowRun {
    ProgramFixture& fx;
    const CommandRow& row;
    QStringList failures = {};
    void fail(const QString& text) { failures << text; }
    qint64 count(const QString& sql) { return fx.count(sql); }
    // The key is the SQL text itself, or the file pattern for print templates. The remembering and
    // the comparing callback must therefore be given the same string; a key that was not stored
    // reads as 0.
    QHash<QString, qint64> before = {};   // counts taken by prepare, for check
};

// The tables whose row counts tell whether a command wrote anything.
const char* const kCountedTables[] = {"Properties", "Images", "Rooms", "PropertyFeatures", "PropertyEvents",
                                      "PropertySelections", "SelectionDefs", "Contacts", "Companies", "Enquiries",
                                      "EnquiryProperties", "EnquiryLocations", "EnquiryMarkets", "Emails",
                                      "Branches", "Agents", "Features", "Locations", "Markets", "SearchQueries"};

// Counts through a connection of its own on the file, so the result shows what has been committed
// rather than what the program's connection still holds open. The string, such as "Properties=12
// Images=30", is compared before and after a run. It holds row counts alone: a value changed in
// place is for the row's own check to find.
QString tableCounts(const QString& databaseFile)
{
    DbConnection db(databaseFile);
    QStringList parts;
    for (const char* t : kCountedTables)
        parts << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(db.intValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))));
    return parts.join(QLatin1Char(' '));
}

// Turns an action's text into the form used in the table. The part behind a tab, where a menu text
// carries its key, is cut first: "E&xit\tAlt+F4" becomes "E&xit" and then "Exit".
QString cleanText(QString text)
{
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    // The pattern takes out an ampersand that is not followed by another one. In "Find && Compare"
    // the first is followed by the second and stays, while the second is followed by a space and
    // goes, which leaves "Find & Compare" as the user reads it.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.trimmed();
}

// The list is made before the first command of a window runs, and a command can destroy actions or
// menus that come later in it. The guarded pointers then read as null, which walk tests before
// use.
struct FoundAction {
    QString path;
    QPointer<QAction> action;
    QList<QPointer<QMenu>> menus;   // the menus it is in, outermost first
};

// Goes through a menu depth first and appends its commands to out. The chain is passed by value,
// so a submenu gets its parents' list plus itself without changing what its siblings receive. An
// action met a second time is skipped, so it keeps the path where it was first found.
void collectMenu(QMenu* menu, const QString& prefix, QList<FoundAction>& out, QSet<QAction*>& seen,
                 QList<QPointer<QMenu>> chain = {})
{
    chain << menu;
    // Menus that enable their items as they open.
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        // A widget action shows a control inside the menu instead of a command text, so there is
        // nothing to trigger or to name in a row.
        if (a->isSeparator() || qobject_cast<QWidgetAction*>(a))
            continue;
        // An action that carries a submenu is not a command itself; its text just lengthens the
        // prefix. "Tools/" and "Export Grid" give "Tools/Export Grid/" for the commands inside.
        if (a->menu()) {
            collectMenu(a->menu(), prefix + cleanText(a->text()) + QLatin1Char('/'), out, seen, chain);
            continue;
        }
        if (seen.contains(a))
            continue;
        seen.insert(a);
        out << FoundAction{prefix + cleanText(a->text()), a, chain};
    }
}

// The menu and toolbar commands of a window, menus first.
QList<FoundAction> commandsOf(QWidget* window)
{
    QList<FoundAction> out;
    // One set serves menu bars and toolbars together. A toolbar button that shares its action with
    // a menu item is listed under the menu path alone, which is why the table has "[toolbar]" rows
    // just for buttons that no menu offers.
    QSet<QAction*> seen;
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        // findChildren searches the whole object tree, which includes dialogs and tool windows
        // parented to this one. Their bars belong to another top-level window and are listed when
        // that window is walked.
        if (bar->window() != window)
            continue;
        for (QAction* top : bar->actions())
            if (top->menu())
                collectMenu(top->menu(), cleanText(top->text()) + QLatin1Char('/'), out, seen);
    }
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        if (bar->window() != window)
            continue;
        // The object name is preferred because it does not depend on the displayed title; a
        // toolbar without one is named by its title.
        const QString name = bar->objectName().isEmpty() ? bar->windowTitle() : bar->objectName();
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || qobject_cast<QWidgetAction*>(a) || seen.contains(a))
                continue;
            if (a->menu()) {
                collectMenu(a->menu(), QStringLiteral("[%1] %2/").arg(name, cleanText(a->text())), out, seen);
                continue;
            }
            seen.insert(a);
            // A button that shows just an icon may have no text, so its tool tip names it. The
            // menu list stays empty: walk has no menu to open before it runs such a command.
            out << FoundAction{QStringLiteral("[%1] %2").arg(name, cleanText(a->text().isEmpty() ? a->toolTip() : a->text())), a, {}};
        }
    }
    return out;
}

// Two enabled commands of a window on one key, or an editing key taken by a command.
QStringList shortcutProblems(QWidget* window)
{
    QStringList problems;
    // Keys are collected by their portable text, "Ctrl+C" on every platform, so they can be looked
    // up among the editing keys below. The ordered map also keeps the report in the same order
    // from run to run.
    std::map<QString, QStringList> byKey;
    QSet<QObject*> seen;
    // Records one owner's keys. A disabled owner does not react to its key and cannot clash. The
    // seen set is needed because an action can turn up both as a child of the window and in its
    // action list, and would otherwise be reported as sharing a key with itself.
    const auto note = [&](QObject* owner, const QList<QKeySequence>& keys, const QString& text, bool enabled) {
        if (!enabled || seen.contains(owner))
            return;
        seen.insert(owner);
        for (const QKeySequence& k : keys)
            if (!k.isEmpty())
                byKey[k.toString(QKeySequence::PortableText)] << text;
    };
    // Two sources are joined: actions that are children of the window, and actions attached to it
    // but owned by some other object, such as a data module.
    QList<QAction*> actions = window->findChildren<QAction*>();
    actions += window->actions();
    for (QAction* a : actions) {
        QWidget* owner = qobject_cast<QWidget*>(a->parent());
        // An action owned by a widget of another top-level window is left to that window. An
        // action whose parent is no widget, such as an action group, passes and is judged here.
        if (owner && owner->window() != window)
            continue;
        // Qt reacts to an action's shortcut through a widget it has been added to. An action
        // without such an object cannot take the key from another.
        if (a->associatedObjects().isEmpty())
            continue;
        note(a, a->shortcuts(), cleanText(a->text()), a->isEnabled());
    }
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (auto* owner = qobject_cast<QWidget*>(s->parent()); owner && owner->window() == window)
            note(s, s->keys(), QStringLiteral("shortcut %1").arg(s->objectName()), s->isEnabled());
    // An editing key may belong to a command whose text contains the matching word, in any case.
    // "Copy" or "Copy Row" on Ctrl+C passes; "Contacts" on Ctrl+C is reported, because it would
    // take copying away from the window's edit fields.
    const QHash<QString, QString> editing = {{QStringLiteral("Ctrl+C"), QStringLiteral("Copy")},
                                              {QStringLiteral("Ctrl+V"), QStringLiteral("Paste")},
                                              {QStringLiteral("Ctrl+X"), QStringLiteral("Cut")},
                                              {QStringLiteral("Ctrl+Z"), QStringLiteral("Undo")},
                                              {QStringLiteral("Ctrl+A"), QStringLiteral("Select All")}};
    for (const auto& [key, texts] : byKey) {
        // Two commands on one key give one line naming both: with "Print" and "Preview" on Ctrl+P
        // the list has size 2.
        if (texts.size() > 1)
            problems << QStringLiteral("%1: %2 share %3").arg(WindowName(window), texts.join(QStringLiteral(", ")), key);
        if (editing.contains(key))
            for (const QString& t : texts)
                if (!t.contains(editing.value(key), Qt::CaseInsensitive))
                    problems << QStringLiteral("%1: %2 takes the editing key %3").arg(WindowName(window), t, key);
    }
    return problems;
}

// Takes the name from the meta object at run time, so windows can be matched by text without
// including their headers.
QString windowClass(QWidget* w) { return QString::fromLatin1(w->metaObject()->className()); }

// ---- What rows check ----

// Remembers a count before the accepting run ...
std::function<void(RowRun&)> remember(const QString& sql)
{
    // Meant for a row's prepare. The count is stored under the SQL itself, where changedBy looks
    // it up after the command has run.
    return [sql](RowRun& r) { r.before[sql] = r.count(sql); };
}
// ... and expects it changed by delta after it.
std::function<void(RowRun&)> changedBy(const QString& sql, int delta)
{
    // Compares with the count from prepare, not with a fixed number, since earlier rows have
    // already changed the tables. With 40 remembered and a delta of 1, 41 passes and 40 or 42
    // fails. A delta of 0 demands that nothing was added or removed.
    return [sql, delta](RowRun& r) {
        const qint64 now = r.count(sql);
        if (now != r.before.value(sql) + delta)
            r.fail(QStringLiteral("%1: %2 before, %3 after (expected %4)").arg(sql).arg(r.before.value(sql)).arg(now).arg(r.before.value(sql) + delta));
    };
}
std::function<void(RowRun&)> holds(const QString& sql, qint64 expected)
{
    // Needs no remembered count: it is for commands whose end state is known in full, such as one
    // property with ID 9000 or no damaged rows left.
    return [sql, expected](RowRun& r) {
        const qint64 now = r.count(sql);
        if (now != expected)
            r.fail(QStringLiteral("%1 is %2, expected %3").arg(sql).arg(now).arg(expected));
    };
}
std::function<void(RowRun&)> asked(const QString& text)
{
    // Searches the prompts of the latest run, as runOnce empties that list before it triggers the
    // command. Part of a text is enough, but upper and lower case must agree.
    return [text](RowRun& r) {
        for (const auto& s : r.fx.prompts->seen)
            if (s.text.contains(text))
                return;
        r.fail(QStringLiteral("never said \"%1\"").arg(text));
    };
}
std::function<void(RowRun&)> both(std::function<void(RowRun&)> a, std::function<void(RowRun&)> b)
{
    // Runs both checks even when the first one fails, so the report shows both results. Neither
    // argument may be an empty function, because calling one throws.
    return [a, b](RowRun& r) {
        a(r);
        b(r);
    };
}
std::function<void(RowRun&)> opensDesktop(const QString& part)
{
    // Looks at the latest address handed over and then empties the list, on failure too. Without
    // that, an address left by one Help command could satisfy the check of the next.
    return [part](RowRun& r) {
        if (r.fx.desktop.opened.isEmpty() || !r.fx.desktop.opened.last().contains(part))
            r.fail(QStringLiteral("handed nothing with \"%1\" to the desktop (%2)").arg(part, r.fx.desktop.opened.join(QLatin1Char(' '))));
        r.fx.desktop.opened.clear();
    };
}

// Every file under a folder by its path inside it, with its bytes.
std::map<QString, QByteArray> filesUnder(const QString& folder)
{
    // Keys are paths relative to the folder, so the output folder and the server's folder can be
    // compared although their roots differ: both hold "properties/p1.html". A missing folder gives
    // an empty map, and a file that cannot be opened is left out.
    std::map<QString, QByteArray> files;
    const QDir root(folder);
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            files[root.relativeFilePath(f.fileName())] = f.readAll();
    }
    return files;
}

// A command of the open publish window.
QAction* publishCommand(const QString& text)
{
    // Finds the action by its shown text in a visible publish window. The result is null when that
    // window is not open, so callers test it before use; in the locked walk runLocked asks for it
    // after every command.
    for (QWidget* w : VisibleWindows())
        if (w->inherits("TFormPublish"))
            for (QAction* a : w->findChildren<QAction*>())
                if (cleanText(a->text()) == text)
                    return a;
    return nullptr;
}

// The publish output: a few pages and a picture in folders of their own,
// found by the publish window as a user finds them before publishing.
void writeSite(RowRun& r)
{
    // Whatever earlier commands left in the output folder is removed first, so that the upload
    // consists of the files written here.
    QDir(WebPublishOutputFolder).removeRecursively();
    // The set mixes sizes and depths: an empty file, a page of 6 + 5000 + 7 = 5013 bytes, a
    // picture of 70000 bytes, and files at the root, one and two folders down. The upload has to
    // create folders as well as carry the bytes.
    const std::pair<const char*, QByteArray> files[] = {
        {"index.html", "<html><body>Harbour &amp; Hill</body></html>\n"},
        {"properties/p1.html", QByteArray("<html>").append(QByteArray(5000, 'x')).append("</html>")},
        {"properties/pictures/p1-1.jpg", QByteArray(70000, '\xd8')},
        {"empty.txt", QByteArray()},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = QDir(WebPublishOutputFolder).filePath(QLatin1String(name));
        // Opening a file for writing does not create its folder, so the path is made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    if (QAction* find = publishCommand(QStringLiteral("Find & Compare")))
        find->trigger();
    // What the search says has to be judged here: runOnce empties the prompt list before it
    // triggers Publish Now, and a message from this step would then be lost.
    if (r.fx.prompts->unexpected({}).size())
        r.fail(QStringLiteral("finding the files: ") + r.fx.prompts->unexpected({}).join(QLatin1String("; ")));
}

// The publish location's remote folder holds the output, byte for byte.
void siteOnServer(RowRun& r)
{
    // The upload runs on: it is done when Publish Now is offered again.
    QPointer<QAction> publish = publishCommand(QStringLiteral("Publish Now"));
    // The wait lasts up to 60 seconds and handles the window disappearing: the guarded pointer
    // becomes null, the wait ends, and the comparison of the files below decides. A publish
    // command that is missing from the start is a failure.
    if (!publish || !ProgramFixture::waitFor([&] { return !publish || publish->isEnabled(); }, 60000))
        r.fail(QStringLiteral("the upload did not end"));
    const auto local = filesUnder(WebPublishOutputFolder);
    const auto remote = filesUnder(r.fx.ftp.root() + QStringLiteral("/site"));
    // With no local files the first loop would have nothing to compare and the check could pass
    // without an upload, so an empty output folder is a failure of its own.
    if (local.empty())
        r.fail(QStringLiteral("nothing to publish in ") + WebPublishOutputFolder);
    for (const auto& [name, bytes] : local) {
        const auto it = remote.find(name);
        if (it == remote.end())
            r.fail(QStringLiteral("%1 is not on the server").arg(name));
        else if (it->second != bytes)
            r.fail(QStringLiteral("%1 on the server: %2 bytes, differing from the %3 here").arg(name).arg(it->second.size()).arg(bytes.size()));
    }
    // The reverse direction: the server may hold nothing that is not in the output folder. The one
    // exception is the file named by ServerListName.
    for (const auto& [name, bytes] : remote)
        if (!local.count(name) && name != QLatin1String(ServerListName))
            r.fail(QStringLiteral("%1 is on the server only").arg(name));
}

// Chooses a vCard file of two new contacts in the import's file dialog.
bool chooseCards(QWidget* modal, bool accepting, RowRun&)
{
    // Other dialogs and the cancelling run get false, which passes them on. runOnce then rejects a
    // file dialog itself, so cancelling chooses no file.
    auto* files = qobject_cast<QFileDialog*>(modal);
    if (!files || !accepting)
        return false;
    const QString path = QDir::tempPath() + QStringLiteral("/command-test-cards.vcf");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Quillfeather;Imogen;;;\r\nFN:Imogen Quillfeather\r\n"
                "EMAIL;TYPE=HOME:imogen@example.org\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Quillfeather;Rufus;;;\r\nFN:Rufus Quillfeather\r\nEND:VCARD\r\n");
    // Closing writes out what is still buffered, so the import finds complete cards when the
    // dialog is accepted below.
    f.close();
    // Typed into the name box, as a user would.
    files->setDirectory(QFileInfo(path).path());
    // "fileNameEdit" is the object name of the name box in Qt's own file dialog; a dialog drawn by
    // the platform has no such child. The folder is set beforehand, so the bare file name is
    // enough.
    if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
    // accept is protected in QFileDialog, so it is called by name through the meta object. On the
    // same thread this is a direct call, and the dialog has dealt with the choice when it returns.
    QMetaObject::invokeMethod(files, "accept");
    return true;
}
// The two cards written by chooseCards carry this surname, hence the expected change of 2 on the
// first import and 0 on the repeated one.
const QString kImported = QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE LastName = 'Quillfeather'");

// The print templates (kind "*.rtm") or their folders (kind empty) of the location.
qint64 templatesOf(RowRun& r, const QString& kind)
{
    qint64 n = 0;
    // The folder name is joined on directly, so the agency's location has to end in a path
    // separator. The search goes through subfolders; when folders are counted, this root itself is
    // not among them.
    const QString root = r.fx.agency.location + QStringLiteral("Print Templates");
    for (QDirIterator it(root, kind.isEmpty() ? QStringList() : QStringList{kind}, kind.isEmpty() ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++n;
    return n;
}
std::function<void(RowRun&)> rememberTemplates(const QString& kind)
{
    // Stores the number of files or folders under its kind, for templatesChangedBy to find.
    // Templates are files on disk, so SQL counts cannot show a change to them.
    return [kind](RowRun& r) { r.before[kind] = templatesOf(r, kind); };
}
std::function<void(RowRun&)> templatesChangedBy(const QString& kind, int delta)
{
    // The file system's counterpart of changedBy: with 12 templates remembered, Clone must lead to
    // 13, and Delete to one fewer than before it ran.
    return [kind, delta](RowRun& r) {
        const qint64 now = templatesOf(r, kind);
        if (now != r.before.value(kind) + delta)
            r.fail(QStringLiteral("%1 %2 before, %3 after (expected %4)").arg(kind.isEmpty() ? QStringLiteral("template folders") : kind)
                       .arg(r.before.value(kind)).arg(now).arg(r.before.value(kind) + delta));
    };
}
const QString kTemplate = QStringLiteral("*.rtm");

// The name is fixed because two rows share the file: Backup writes it and Restore reads it.
// Restore therefore depends on Backup having run before it, which the order of the menu provides.
QString backupFile() { return QDir::tempPath() + QStringLiteral("/command-test-backup.zip"); }

const QString kProperties = QStringLiteral("SELECT COUNT(*) FROM Properties");
const QString M = QStringLiteral("TFormMain");

// ---- The table ----

const std::vector<CommandRow>& commandTable()
{
    // The table is built once and stays unchanged for the whole run. The walker keeps pointers to
    // rows in its lists of postponed commands, so the rows must not be moved or rebuilt. Their
    // order here groups them for the reader; the windows' menus decide the order of the runs.
    static const std::vector<CommandRow> rows = {
        {M, "File/Exit", Last, {}, {}, {},
         [](RowRun& r) {
             // The check accepts both outcomes of leaving: the main window may be hidden or
             // already destroyed.
             if (FormMain && FormMain->isVisible())
                 r.fail(QStringLiteral("the main window is still open"));
         }},
        {M, "View/Records"},
        {M, "View/Grid"},
        {M, "View/Quick View"},
        {M, "View/Selections...", Opens},
        // The list starts on its first property.
        {M, "View/Property/First", Disabled},
        {M, "View/Property/Previous", Disabled},
        {M, "View/Property/Next"},
        {M, "View/Property/Last"},
        {M, "View/Search"},
        {M, "View/Title Panel"},
        {M, "Property/Create...", Writes | YesToo, {}, remember(kProperties), {}, changedBy(kProperties, 1)},
        {M, "Property/Delete...", Writes | YesToo, {QStringLiteral("permanently delete property")}, remember(kProperties), {}, changedBy(kProperties, -1)},
        // The print window stays open for the next print.
        {M, "Property/Print...", StaysOpen},
        {M, "Property/Save as pdf...", StaysOpen},
        {M, "Property/Email pdf...", StaysOpen},
        {M, "Property/Hide"},
        {M, "Property/Unhide All"},
        {M, "Property/Add to Selections/Selected", Writes, {QStringLiteral("is already in the")}},
        {M, "Property/Add to Selections/All Displayed...", Writes},
        {M, "Property/Add to Hotlist/Selected", Writes},
        {M, "Property/Add to Hotlist/All Displayed...", Writes},
        {M, "Property/Match", Opens},
        {M, "Property/Change ID...", Writes | YesToo, {},
         [](RowRun& r) { r.fx.prompts->queuedTexts.push_back({true, QStringLiteral("9000")}); }, {},
         holds(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = 9000"), 1)},
        // Opened after the matched property took a new ID.
        {M, "Tools/Enquiries Manager...", Opens},
        {M, "Tools/Contacts Manager...", Opens},
        {M, "Tools/Companies...", Opens},
        {M, "Tools/Web Publisher...", Opens},
        {M, "Tools/Export Grid/To Excel..."},
        {M, "Tools/Export Grid/To HTML..."},
        {M, "Tools/Export Grid/To Text..."},
        {M, "Tools/Grid Layout/Customize..."},
        {M, "Tools/Grid Layout/Load Layout From File"},
        {M, "Tools/Grid Layout/Save Layout To File"},
        {M, "Tools/Grid Layout/Reset Layout...", 0, {QStringLiteral("reset the properties grid")}},
        {M, "Tools/Environment Options..."},
        {M, "Administration/Agency Details..."},
        {M, "Administration/Data Loaded Filters..."},
        {M, "Administration/Database/Backup...", 0, {QStringLiteral("without Images")},
         [](RowRun&) { QFile::remove(backupFile()); },
         [](QWidget* modal, bool accepting, RowRun&) {
             // The cancelling run gets false here, which leaves the wizard to the default answer.
             // In the accepting run the file name is entered before the first step forward, as a
             // user would do it.
             auto* wizard = qobject_cast<TFormBackup*>(modal);
             if (!wizard || !accepting)
                 return false;
             wizard->EditBackup->setText(backupFile());
             wizard->next();
             wizard->next();
             return true;
         },
         [](RowRun& r) {
             QFile f(backupFile());
             // A zip archive starts with the letters PK. Since prepare removed the file
             // beforehand, finding them shows that this run wrote an archive, not that one was
             // left from an earlier run.
             if (!f.open(QIODevice::ReadOnly) || f.read(2) != "PK")
                 r.fail(QStringLiteral("no backup archive at ") + backupFile());
         }},
        {M, "Administration/Database/Restore...", Writes, {},
         // A change made after the backup is gone after the restore.
         [](RowRun& r) {
             // The connection is local and closes when this callback ends, before the command
             // starts, so the restore does not meet a second open connection from the test. The
             // changed name lets the check tell a database that was really replaced from one where
             // just the message appeared.
             DbConnection db(r.fx.databaseFile());
             db.exec(QStringLiteral("UPDATE Agency SET AgencyName = 'Changed after the backup'"));
         },
         [](QWidget* modal, bool accepting, RowRun&) {
             auto* wizard = qobject_cast<TFormRestore*>(modal);
             if (!wizard || !accepting)
                 return false;
             wizard->cxButtonEditFile->setText(backupFile());
             wizard->next();
             // The database and its pictures.
             wizard->cxCheckListBoxRestore->item(0)->setCheckState(Qt::Checked);
             wizard->next();
             return true;
         },
         both(asked(QStringLiteral("Database restore completed successfully.")),
              holds(QStringLiteral("SELECT COUNT(*) FROM Agency WHERE AgencyName = 'Harbour & Hill Estates'"), 1))},
        {M, "Administration/Database/Master Records..."},
        {M, "Administration/Database/Custom Field Names"},
        {M, "Administration/Database/Connected Users..."},
        {M, "Administration/Database/Maintenance/Check and Repair...", Writes, {QStringLiteral("Check and repair the database?")},
         // Damage of each kind it mends: rows naming properties, enquiries or markets that are gone.
         [](RowRun& r) {
             // The IDs 777777, 888888 and 999999 belong to no record of the sample agency, so
             // these rows point at nothing. The check adds up four counts; as none can be
             // negative, a sum of 0 means that all four kinds were removed.
             DbConnection db(r.fx.databaseFile());
             db.exec(QStringLiteral("INSERT INTO Images (PropertyID, SortID, ImageFileName) VALUES (777777, 1, 'gone.jpg')"));
             db.exec(QStringLiteral("INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (1, 777777)"));
             db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (888888, 1)"));
             db.exec(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (1, 999999)"));
         },
         {},
         both(asked(QStringLiteral("Database check and repair completed.")),
              holds(QStringLiteral("SELECT (SELECT COUNT(*) FROM Images WHERE PropertyID = 777777) + "
                                   "(SELECT COUNT(*) FROM PropertySelections WHERE PropertyID = 777777) + "
                                   "(SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = 888888) + "
                                   "(SELECT COUNT(*) FROM EnquiryMarkets WHERE MarketID = 999999)"), 0))},
        {M, "Administration/Database/Maintenance/Renumber Property ID's...", Writes, {QStringLiteral("renumber all property ID's")}, {}, {},
         holds(QStringLiteral("SELECT MAX(PropertyID) - COUNT(*) FROM Properties"), 0)},
        {M, "Administration/Options..."},
        {M, "Administration/Vorn Data Location...", NoAccept},
        {M, "Administration/Print Templates Manager...", Opens | Modal},
        {M, "Administration/Web Publish Options..."},
        {M, "Administration/Quick View Options..."},
        {M, "Administration/Email Options..."},
        {M, "Administration/Enquiries Options..."},
        {M, "Administration/Change Password..."},
        {M, "Help/Contents and Index", 0, {}, {}, {}, opensDesktop(QStringLiteral("index"))},
        {M, "Help/VornTools Web Site...", 0, {}, {}, {}, opensDesktop(QStringLiteral("http"))},
        {M, "Help/VornTools Support Forum...", 0, {}, {}, {}, opensDesktop(QStringLiteral("http"))},
        {M, "Help/About..."},
        {M, "Debug/Open datasets"},
        {M, "Debug/Show properties SQL"},
        {M, "Debug/Quick Data Load Mode (less grid features)"},
        {M, "Debug/System info"},
        {M, "Debug/Show on Map", 0, {}, {}, {}, opensDesktop(QStringLiteral("map"))},
        {M, "[TBXToolbarMain] Print", StaysOpen},
        {M, "[TBXToolbarMain] Enquiries"},
        {M, "[TBXToolbarMain] Contacts"},
        {M, "[TBXToolbarMain] Companies"},
        {M, "[TBXToolbarLeft] Search..."},
        {M, "[TBXToolbarLeft] Selections"},
        {M, "[TBXToolbarGrid] Create", Writes, {}, remember(kProperties), {}, changedBy(kProperties, 1)},
        // The first property is in the selection already.
        {M, "[TBXToolbarRecords] Selection", 0, {QStringLiteral("is already in the")}},
        {M, "[TBXToolbarRecords] Hotlist", Writes, {QStringLiteral("NOT to promote")}},
        {M, "[TBXToolbarRecords] Print", StaysOpen, {QStringLiteral("NOT to promote")}},
        // TFormSelections
        {QStringLiteral("TFormSelections"), "Selection/Create..."},
        {QStringLiteral("TFormSelections"), "Selection/Delete...", Writes, {QStringLiteral("Are you sure you want to delete the")}},
        {QStringLiteral("TFormSelections"), "Contents/Remove..."},
        {QStringLiteral("TFormSelections"), "Contents/Remove All..."},
        {QStringLiteral("TFormSelections"), "Contents/Show Property...", Disabled},
        // The selection is empty by now.
        {QStringLiteral("TFormSelections"), "Contents/Show All Properties...", Disabled},
        {QStringLiteral("TFormSelections"), "Window/Stay On Top"},
        // TFormEnquiries
        {QStringLiteral("TFormEnquiries"), "Enquiry/Search"},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Create..."},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Delete...", Writes, {QStringLiteral("permanently delete the selected enquiry")}},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Details..."},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Print...", StaysOpen},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Match/Match..."},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Match/Match All Enquiries..."},
        // Responding fills the outbox; accepting sends it by SMTP, and the window
        // then closes (cancelling: the unsent messages are deleted on closing).
        {QStringLiteral("TFormEnquiries"), "Enquiry/Respond/Respond...", 0, {QStringLiteral("unsent response messages")}, {},
         [](QWidget* modal, bool accepting, RowRun& r) {
             if (!modal->inherits("TFormEnquiryResponse"))
                 return false;
             // Sending can close and delete the window from within the click, so it is held by a
             // guarded pointer and tested before it is touched again.
             QPointer<QWidget> window(modal);
             if (accepting)
                 for (QPushButton* b : modal->findChildren<QPushButton*>())
                     if (b->text() == QLatin1String("&Send All Emails") && b->isEnabled())
                         b->click();
             if (window) {
                 // The answer is queued before the reject, because closing with unsent messages
                 // asks a question and waits for it.
                 r.fx.prompts->queued.push_back(PromptOk);
                 qobject_cast<QDialog*>(window.data())->reject();
             }
             return true;
         },
         [](RowRun& r) {
             if (!r.fx.smtp.waitForMessages(1))
                 r.fail(QStringLiteral("no response reached the SMTP server"));
         }},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Respond/Respond to All...", StaysOpen, {QStringLiteral("unsent response messages")}},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Check Deletion Dates..."},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Debug/Show enquiry SQL", Disabled},
        {QStringLiteral("TFormEnquiries"), "Enquiry/Close", Last},
        {QStringLiteral("TFormEnquiries"), "Hotlist/Show Property Details..."},
        {QStringLiteral("TFormEnquiries"), "Hotlist/Show All Properties..."},
        {QStringLiteral("TFormEnquiries"), "Hotlist/Owner Details..."},
        {QStringLiteral("TFormEnquiries"), "Hotlist/Remove Selected Property..."},
        {QStringLiteral("TFormEnquiries"), "Hotlist/Remove All Properties..."},
        {QStringLiteral("TFormEnquiries"), "Hotlist/Remove Properties on Status...", Disabled},
        {QStringLiteral("TFormEnquiries"), "Tools/Enquiries Grid/Customize..."},
        {QStringLiteral("TFormEnquiries"), "Tools/Enquiries Grid/Load Layout From File..."},
        {QStringLiteral("TFormEnquiries"), "Tools/Enquiries Grid/Save Layout To File..."},
        {QStringLiteral("TFormEnquiries"), "Tools/Enquiries Grid/Reset Layout...", 0, {QStringLiteral("reset the enquiries grid")}},
        {QStringLiteral("TFormEnquiries"), "Tools/Hotlist Grid/Customize..."},
        {QStringLiteral("TFormEnquiries"), "Tools/Hotlist Grid/Load Layout From File..."},
        {QStringLiteral("TFormEnquiries"), "Tools/Hotlist Grid/Save Layout To File..."},
        {QStringLiteral("TFormEnquiries"), "Tools/Hotlist Grid/Reset Layout...", 0, {QStringLiteral("reset the hotlist grid")}},
        {QStringLiteral("TFormEnquiries"), "Help/Enquiries Help..."},
        {QStringLiteral("TFormEnquiries"), "[ToolBarEnquiries] Delete", Writes, {QStringLiteral("permanently delete the selected enquiry")}},
        // TFormContacts
        {QStringLiteral("TFormContacts"), "File/Close", Last},
        {QStringLiteral("TFormContacts"), "View/Search"},
        {QStringLiteral("TFormContacts"), "View/Companies"},
        {QStringLiteral("TFormContacts"), "Contact/Create", StaysOpen, {QStringLiteral("No name specified")}},
        {QStringLiteral("TFormContacts"), "Contact/Details", Disabled},
        {QStringLiteral("TFormContacts"), "Contact/Delete", Disabled, {QStringLiteral("permanently delete the selected contact")}},
        {QStringLiteral("TFormContacts"), "Contact/Print...", Disabled},
        {QStringLiteral("TFormContacts"), "Contact/Email..."},
        {QStringLiteral("TFormContacts"), "Tools/Customize Grid/Customize"},
        {QStringLiteral("TFormContacts"), "Tools/Customize Grid/Load Layout From File"},
        {QStringLiteral("TFormContacts"), "Tools/Customize Grid/Save Layout To File"},
        {QStringLiteral("TFormContacts"), "Tools/Customize Grid/Reset Layout...", 0, {QStringLiteral("reset the contacts grid")}},
        {QStringLiteral("TFormContacts"), "Tools/Export Grid/To Excel..."},
        {QStringLiteral("TFormContacts"), "Tools/Export Grid/To HTML..."},
        {QStringLiteral("TFormContacts"), "Tools/Export Grid/To Text..."},
        // Imported once: the second run finds the contacts there and keeps them.
        {QStringLiteral("TFormContacts"), "Tools/Import Contacts/From Microsoft Outlook...", Writes | YesToo, {}, remember(kImported),
         chooseCards, changedBy(kImported, 2)},
        {QStringLiteral("TFormContacts"), "Tools/Import Contacts/From Text File...", StaysOpen},
        {QStringLiteral("TFormContacts"), "Tools/Import Contacts/From Address Book (vCard files)...", Writes, {},
         remember(kImported), chooseCards, changedBy(kImported, 0)},
        {QStringLiteral("TFormContacts"), "Help/Contacts Manager Help..."},
        // TFormCompanies
        {QStringLiteral("TFormCompanies"), "[ToolbarCompanies] Create", StaysOpen, {QStringLiteral("Company name is empty")}},
        {QStringLiteral("TFormCompanies"), "[ToolbarCompanies] Delete", Writes, {QStringLiteral("permanently delete the selected company")}},
        {QStringLiteral("TFormCompanies"), "[ToolbarCompanies] Details"},
        {QStringLiteral("TFormCompanies"), "[ToolbarCompanies] Contacts"},
        {QStringLiteral("TFormCompanies"), "[ToolbarCompanies] Print", StaysOpen},
        // TFormWeb
        {QStringLiteral("TFormWeb"), "Create/Web Pages", 0, {}, {}, {},
         // A page for each promoted property at least.
         [](RowRun& r) {
             // Pages for other purposes may come on top, so the number of promoted properties is a
             // lower bound: with 8 promoted properties, 8 or 11 pages pass and 7 fail.
             int pages = 0;
             for (QDirIterator it(WebPublishOutputFolder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
                 ++pages;
             const qint64 promoted = r.count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE Promote"));
             if (pages < promoted)
                 r.fail(QStringLiteral("%1 pages for %2 promoted properties").arg(pages).arg(promoted));
         }},
        {QStringLiteral("TFormWeb"), "Create/Web Pages - HTML Only"},
        {QStringLiteral("TFormWeb"), "View/Preview..."},
        {QStringLiteral("TFormWeb"), "View/Refresh"},
        {QStringLiteral("TFormWeb"), "Tools/Publish...", Opens},
        {QStringLiteral("TFormWeb"), "Tools/Browse Output Folder..."},
        {QStringLiteral("TFormWeb"), "Tools/Empty Output Folder...", 0, {QStringLiteral("Delete all files in the web publish output folder")}},
        {QStringLiteral("TFormWeb"), "Help/Web Publisher Help..."},
        // TFormPublish (the web site's output folder to the FTP test server)
        {QStringLiteral("TFormPublish"), "File/Close", Last},
        // Nothing is selected in the list yet.
        {QStringLiteral("TFormPublish"), "Edit/Check", Disabled},
        {QStringLiteral("TFormPublish"), "Edit/Uncheck", Disabled},
        {QStringLiteral("TFormPublish"), "Edit/Select All"},
        {QStringLiteral("TFormPublish"), "Edit/Remove \"Delete from server\" Tasks", Disabled},
        {QStringLiteral("TFormPublish"), "Actions/Find & Compare"},
        {QStringLiteral("TFormPublish"), "Actions/Publish Now", 0, {}, writeSite, {}, siteOnServer},
        {QStringLiteral("TFormPublish"), "Actions/Show Website..."},
        {QStringLiteral("TFormPublish"), "View/All Files"},
        {QStringLiteral("TFormPublish"), "View/Modified Files Only"},
        {QStringLiteral("TFormPublish"), "View/View Log..."},
        {QStringLiteral("TFormPublish"), "Options/Publish Location..."},
        {QStringLiteral("TFormPublish"), "Options/Publish Options..."},
        {QStringLiteral("TFormPublish"), "Help/Publish Help..."},
        // TFormPrintTemplate (modal)
        {QStringLiteral("TFormPrintTemplate"), "Template/Edit..."},
        {QStringLiteral("TFormPrintTemplate"), "Template/Print..."},
        {QStringLiteral("TFormPrintTemplate"), "Template/Clone", 0, {}, rememberTemplates(kTemplate), {}, templatesChangedBy(kTemplate, 1)},
        {QStringLiteral("TFormPrintTemplate"), "Template/Create Blank", 0, {}, rememberTemplates(kTemplate), {}, templatesChangedBy(kTemplate, 1)},
        {QStringLiteral("TFormPrintTemplate"), "Template/Delete...", 0, {}, rememberTemplates(kTemplate), {}, templatesChangedBy(kTemplate, -1)},
        {QStringLiteral("TFormPrintTemplate"), "Template/Rename..."},
        {QStringLiteral("TFormPrintTemplate"), "Template/Import..."},
        {QStringLiteral("TFormPrintTemplate"), "Template/Export..."},
        // The shipped template is its original still.
        {QStringLiteral("TFormPrintTemplate"), "Template/Revert To Original...", 0, {QStringLiteral("No need to revert to original")}},
        // Hidden outside debug mode.
        {QStringLiteral("TFormPrintTemplate"), "Template/Administration...", Disabled},
        {QStringLiteral("TFormPrintTemplate"), "Folder/Create...", 0, {}, rememberTemplates({}), {}, templatesChangedBy({}, 1)},
        // The folder just made.
        {QStringLiteral("TFormPrintTemplate"), "Folder/Delete...", 0, {}, rememberTemplates({}), {}, templatesChangedBy({}, -1)},
        // For sub-folders only.
        {QStringLiteral("TFormPrintTemplate"), "Folder/Rename...", Disabled},
    };
    return rows;
}

// Texts of the engine or of its errors that a user must never be shown.
const char* const kEngineTexts[] = {"locked", "SQLITE", "SQL logic error", "disk I/O error", "unable to open database",
                                    "disk image is malformed", "no such table", "no such column", "constraint failed",
                                    "Unable to fetch row", "cannot commit", "cannot start a transaction",
                                    "readonly database", "EDatabaseError"};

// The whole text must match. A message that merely mentions a lock is therefore not taken for the
// question and is searched for engine texts like the rest.
bool isLockQuestion(const QString& text) { return text == TableLockedQuestion || text == RecordLockedQuestion; }

struct CommandsTest : ProgramFixture {
    QStringList failures;
    // Class names of the windows walked so far. Several commands can open the same window; it is
    // walked the first time, and this also ends the recursion when two windows open each other.
    QSet<QString> walkedWindows;
    QSet<QString> covered;   // window + action of each row run
    // Commands that leave the program, held back until every window has been walked. The row
    // pointers refer to the static table; the actions are guarded, as their window may be gone by
    // then.
    std::vector<std::pair<const CommandRow*, QPointer<QAction>>> last;
    // Set from inside a modal window's event loop. It tells walkWithWindows that the null returned
    // by such an opener means the window was dealt with, not that none appeared.
    bool walkedWhileModal = false;
    // Commands that close the window being walked. walkWithWindows takes the list away before it
    // goes into the windows opened from there, since the nested walk empties and refills this
    // member.
    std::vector<std::pair<const CommandRow*, QPointer<QAction>>> closing;
    // The second walk: another copy holds the write lock through every
    // accepting run, and the user answers No to waiting for it.
    bool underLock = false;
    std::unique_ptr<QProcess> holder;
    // Path of a file whose creation tells the other process to give up the lock; letGo creates it.
    QString release;
    QStringList lockQuestions;
    // Rows whose command asked to wait, by name, for the walk's report.
    QStringList askedRows;

    void TearDown() override
    {
        // The other process is released before the base fixture cleans up, so that a test which
        // stopped half-way does not leave the database locked during the clean-up.
        letGo();
        ProgramFixture::TearDown();
    }

    // Another copy takes the write lock; this copy waits only a moment for it.
    bool holdLock(RowRun& run)
    {
        const QString folder = TestEnv::makeTempDir();
        release = folder + QStringLiteral("/release");
        holder = std::make_unique<QProcess>();
        holdWriteLockElsewhere(*holder, folder + QStringLiteral("/held"), release);
        // The "held" file is the other process's sign that it has the lock. Without it the run
        // would prove nothing about waiting, so it is reported and given up.
        if (!QFile::exists(folder + QStringLiteral("/held"))) {
            run.fail(QStringLiteral("the other copy did not get the write lock"));
            return false;
        }
        // Both waits are cut to 300 so that a command meets the lock soon instead of sitting out
        // its normal wait. The properties database is reached just while connected. letGo puts
        // both back.
        DataMod->setBusyTimeout(300);
        if (DataMod->Connected())
            DataMod->DatabaseProperties().setBusyWait(300);
        return true;
    }
    void letGo()
    {
        // Makes a second call harmless: runLocked lets go in answer to the question and again
        // afterwards, and TearDown calls it as well.
        if (!holder || holder->state() == QProcess::NotRunning)
            return;
        // The temporary object creates the empty file and closes it again at the end of the
        // statement. Waiting for the process to end then makes sure that the lock is gone before
        // the next statement touches the database.
        QFile(release).open(QIODevice::WriteOnly);
        holder->waitForFinished(60000);
        DataMod->setBusyTimeout(DbConnection::BusyTimeoutMs);
        if (DataMod->Connected())
            DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
    }

    // Runs a row once; returns the windows it opened (left open when keepOpen).
    QList<QWidget*> runOnce(const CommandRow& row, QAction* action, bool accepting, RowRun& run, bool keepOpen = false)
    {
        // Windows visible beforehand are noted, so that what the command opened can be told apart
        // after it returns.
        const QList<QWidget*> before = VisibleWindows();
        prompts->seen.clear();
        prompts->textsAsked.clear();
        // Queued answers come from a row's prepare and are meant for the accepting run, such as
        // the new ID 9000. Any left over would answer a question of the cancelling run and turn it
        // into a real change.
        if (!accepting) {
            prompts->queued.clear();
            prompts->queuedTexts.clear();
        }
        prompts->accepting = accepting;
        ModalAnswerer answerer;
        answerer.accepting = accepting;
        // The row's own answer is asked first. The cases below serve rows that have none, and
        // false at the end leaves the dialog to the default, accepted or rejected by the kind of
        // run.
        answerer.answer = [&row, &run](QWidget* modal, bool acc) {
            if (row.answer && row.answer(modal, acc, run))
                return true;
            // No printer here; the preview is closed as a user would.
            if (modal->inherits("QPrintDialog")) {
                qobject_cast<QDialog*>(modal)->reject();
                return true;
            }
            if (modal->inherits("TFormReportPreview")) {
                modal->close();
                return true;
            }
            // Never a real file: choosing one is the row's business.
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                files->reject();
                return true;
            }
            return false;
        };
        // Written before the command is triggered, so that if it hangs or brings the program down,
        // the last line of the output names it.
        std::fprintf(stderr, "%s%s %s | %s\n", holder && holder->state() != QProcess::NotRunning ? "locked " : "", accepting ? "accept" : "cancel",
                     qPrintable(row.window), qPrintable(row.action));
        // A modal dialog runs its own event loop inside this call, so the call returns after the
        // answerer has dealt with the dialogs.
        action->trigger();
        QCoreApplication::processEvents();
        // processEvents can leave deleteLater requests waiting. They are carried out here so that
        // a window already on its way out is not counted as opened.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& s : prompts->seen)
            std::fprintf(stderr, "  said: %s\n", qPrintable(s.text.left(300)));
        QList<QWidget*> opened;
        for (QWidget* w : VisibleWindows())
            if (!before.contains(w))
                opened << w;
        const QString mode = accepting ? QStringLiteral("accepting") : QStringLiteral("cancelling");
        // Just the complaint "stayed open" is excused, and just for a StaysOpen row or under the
        // lock. Other problems with the same dialog are reported in either case.
        for (const QString& p : answerer.problems)
            // A dialog whose save was refused may stay open for another try.
            if (!((row.flags & StaysOpen) || underLock) || !p.contains(QLatin1String("stayed open")))
                run.fail(mode + QStringLiteral(": ") + p);
        for (QWidget* w : opened) {
            const QString fit = WindowFitProblem(w);
            if (!fit.isEmpty())
                run.fail(mode + QStringLiteral(": ") + fit);
        }
        // Works on a copy, as the row belongs to the constant table. In the locked walk both
        // questions about waiting are allowed on top of the row's own texts.
        QStringList expected = row.expected;
        if (underLock)
            expected << TableLockedQuestion << RecordLockedQuestion;
        for (const QString& p : prompts->unexpected(expected))
            run.fail(mode + QStringLiteral(": ") + p);
        if (!keepOpen)
            closeWindows(opened);
        return opened;
    }

    static void closeWindows(const QList<QWidget*>& windows)
    {
        // Closing a window may itself ask something, for example about unsaved input. This
        // answerer declines such dialogs for as long as the windows are being closed.
        ModalAnswerer answerer;
        answerer.accepting = false;
        for (QWidget* w : windows) {
            QPointer<QWidget> p(w);
            if (p && p->isVisible())
                p->close();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Whether the row's own check holds now (without reporting).
    bool checkHolds(const CommandRow& row, const RowRun& run)
    {
        // Runs the check on a throwaway record with the same remembered counts, so that failures
        // found here do not reach the report. The row must have a check; runLocked makes sure of
        // that before it calls.
        RowRun probe{*this, row};
        probe.before = run.before;
        row.check(probe);
        return probe.failures.isEmpty();
    }

    // The accepting run while another copy holds the write lock: every
    // question to wait is answered No. Nothing may be stored, nothing but the
    // question said about the lock, and the question is asked once at most.
    // With yes, the question is answered Yes once the other copy let go:
    // then the command's work is stored whole.
    void runLocked(const CommandRow& row, QAction* action, RowRun& run, bool yes = false)
    {
        // Taken before the other process gets the lock, to be compared once it has let go.
        const QString counts = tableCounts(databaseFile());
        prompts->seen.clear();
        // The check of a row that writes tells whether its work was stored.
        const bool checked = row.check && (row.flags & Writes);
        // Some checks are true before the command runs: changedBy with a delta of 0 is one. Such a
        // check cannot show whether work was stored, so it counts later only if it was false here.
        // A delta of 1 is false now, and if it became true after a No, the change was stored.
        const bool heldBefore = checked && checkHolds(row, run);
        if (!holdLock(run))
            return;
        lockQuestions.clear();
        // Runs while a prompt is up and ignores those that are not about the lock. For No, the
        // answer goes to the front of the queue, ahead of answers that prepare queued for other
        // prompts. For Yes, the lock is released first, so that the command can succeed once it
        // tries again.
        prompts->whileAsked = [this, yes](const QString& text) {
            if (!isLockQuestion(text))
                return;
            lockQuestions << text;
            if (yes)
                letGo();
            else
                prompts->queued.push_front(PromptNo);
        };
        runOnce(row, action, true, run);
        // Work the command left running (an upload) ends while the lock is held.
        if (QPointer<QAction> publish = publishCommand(QStringLiteral("Publish Now")))
            if (!waitFor([&] { return !publish || publish->isEnabled(); }))
                run.fail(QStringLiteral("the upload did not end while the other copy held the lock"));
        // Removed before the lock is released, so that later prompts are neither counted nor
        // answered as part of this run.
        prompts->whileAsked = nullptr;
        // A copy, because events handled after the release can add to the prompts, and those no
        // longer belong to the time under the lock.
        const auto said = prompts->seen;
        // Ends the lock after a No, and also after a Yes run in which the question was not asked.
        // If the question already released it, nothing happens.
        letGo();
        QCoreApplication::processEvents();
        if (!lockQuestions.isEmpty())
            askedRows << row.window + QStringLiteral(" | ") + row.action;
        // After an answer the command has to finish one way or the other. A second question would
        // mean that a single command makes the user decide repeatedly.
        if (lockQuestions.size() > 1)
            run.fail(QStringLiteral("asked %1 times whether to wait after a %2").arg(lockQuestions.size()).arg(yes ? "Yes" : "No"));
        for (const auto& s : said) {
            if (isLockQuestion(s.text))
                continue;
            for (const char* engine : kEngineTexts)
                if (s.text.contains(QLatin1String(engine), Qt::CaseInsensitive))
                    run.fail(QStringLiteral("said the engine's \"%1\": %2").arg(QLatin1String(engine), s.text));
        }
        if (yes) {
            if (lockQuestions.isEmpty())
                run.fail(QStringLiteral("Yes: never asked whether to wait"));
            // A separate record, so that its failures can be marked "Yes: ". The check is called
            // without a test, so a row with YesToo must have one.
            RowRun stored{*this, row};
            stored.before = run.before;
            row.check(stored);
            for (const QString& f : std::as_const(stored.failures))
                run.fail(QStringLiteral("Yes: ") + f);
            return;
        }
        // Row counts must match those from before the lock. This covers rows without a check and
        // side effects in tables that a row's check does not look at.
        const QString after = tableCounts(databaseFile());
        if (after != counts)
            run.fail(QStringLiteral("stored work without the lock: ") + counts + QStringLiteral(" -> ") + after);
        // What the command does when it can write did not happen.
        if (checked && !heldBefore && checkHolds(row, run))
            run.fail(QStringLiteral("its change was stored although the user did not wait"));
    }

    void runRow(const CommandRow& row, QPointer<QAction> action)
    {
        RowRun run{*this, row};
        // Read once before anything runs: the command may disable or destroy its own action, and
        // the branches below depend on how it stood at the start.
        const bool enabled = action->isEnabled();
        const auto checkIntegrity = [&](const QString& after) {
            const QString integrity = IntegrityCheck(databaseFile());
            if (integrity != QLatin1String("ok"))
                run.fail(QStringLiteral("integrity check after ") + after + QStringLiteral(": ") + integrity);
        };
        if (underLock) {
            // What the first walk changed is not there: a command is run
            // under the lock whenever it is enabled.
            if (enabled && !(row.flags & NoAccept)) {
                // prepare runs again before the Yes run below, so that the remembered counts and
                // queued answers belong to the run about to start and not to the one before.
                if (row.prepare)
                    row.prepare(run);
                runLocked(row, action, run);
                checkIntegrity(QStringLiteral("accepting"));
                if ((row.flags & YesToo) && action && action->isEnabled()) {
                    if (row.prepare)
                        row.prepare(run);
                    runLocked(row, action, run, true);
                    checkIntegrity(QStringLiteral("Yes"));
                }
            }
        } else if (bool(row.flags & Disabled) != !enabled) {
            // Reached when the flag and the action disagree, in either direction. A row marked
            // Disabled whose action is enabled fails here without being run; when both say
            // disabled, there is nothing more to do.
            run.fail(enabled ? QStringLiteral("enabled, the row expects it disabled") : QStringLiteral("disabled on the sample agency"));
        } else if (enabled) {
            if (!(row.flags & NoAccept)) {
                if (row.prepare)
                    row.prepare(run);
                // The accepting run comes first and is checked before the cancelling one, which
                // empties the prompts and would take away what asked looks for.
                runOnce(row, action, true, run);
                checkIntegrity(QStringLiteral("accepting"));
                if (row.check)
                    row.check(run);
            }
            // After accepting, the action may be gone or disabled, for instance when the last
            // record was deleted; cancelling is then skipped. A Last command has closed its
            // window, so it is not run again.
            if (action && action->isEnabled() && !(row.flags & Last)) {
                // Counted after the accepting run, so that its own changes are not blamed on the
                // cancelling run.
                const QString counts = tableCounts(databaseFile());
                runOnce(row, action, false, run);
                if (row.flags & Writes) {
                    const QString after = tableCounts(databaseFile());
                    if (after != counts)
                        run.fail(QStringLiteral("cancelling changed the data: ") + counts + QStringLiteral(" -> ") + after);
                }
            }
        }
        const QString name = row.window + QStringLiteral(" | ") + row.action;
        if (row.knownFault && !underLock) {
            // A marked row is turned round: its failures are just printed, and having none becomes
            // the failure. In the locked walk the mark has no effect and failures are reported as
            // usual.
            if (run.failures.isEmpty())
                failures << name + QStringLiteral(": works now; take its known-fault mark off (") + QLatin1String(row.knownFault) + QLatin1Char(')');
            else
                std::fprintf(stderr, "known fault %s: %s\n", qPrintable(name), qPrintable(run.failures.join(QStringLiteral("; "))));
        } else {
            for (const QString& f : run.failures)
                failures << name + QStringLiteral(": ") + f;
        }
    }

    // Walks a window's commands, then the windows they open, each opened
    // again the same way while this one is still open.
    void walkWithWindows(QWidget* window)
    {
        // Holds a name for the report and a function that opens the window again. Windows are
        // opened one at a time, after the commands of this window have run.
        std::vector<std::pair<QString, std::function<QWidget*()>>> queue;
        closing.clear();
        walk(window, queue);
        // The list is moved out because walking an opened window goes through this method again
        // and clears the member. This window's closing commands would be lost otherwise.
        const auto closeRows = std::exchange(closing, {});
        for (const auto& [name, open] : queue) {
            // Reset for each entry; a flag left from an earlier modal window would make the next
            // opener pass without having shown a window.
            walkedWhileModal = false;
            QPointer<QWidget> opened = open();
            if (walkedWhileModal)
                continue;
            if (!opened) {
                failures << name + QStringLiteral(": opened no window to walk");
                continue;
            }
            if (!walkedWindows.contains(windowClass(opened)))
                walkWithWindows(opened);
            // The pointer is null if the walk has already run the window's own Close command and
            // the window was deleted with it.
            if (opened)
                closeWindows({opened});
        }
        // Now the windows opened from here are done and this one may close. An action that has
        // gone with its window is passed over.
        for (const auto& [row, action] : closeRows)
            if (action)
                runRow(*row, action);
    }

    // Walks a window's commands; the windows they open are queued.
    void walk(QWidget* window, std::vector<std::pair<QString, std::function<QWidget*()>>>& queue)
    {
        const QString cls = windowClass(window);
        // Entered before the commands run, so that a command which leads back to the same kind of
        // window does not start another walk of it.
        walkedWindows.insert(cls);
        // As a user starts: the templates manager's commands need a template.
        if (cls == QLatin1String("TFormPrintTemplate"))
            for (QTreeWidget* tree : window->findChildren<QTreeWidget*>())
                for (QTreeWidgetItemIterator it(tree); *it; ++it)
                    if ((*it)->parent() && (*it)->childCount() == 0 && (*it)->text(0).contains(QLatin1String("Particulars"))) {
                        // The item chosen has a parent and no children, which makes it a template
                        // inside a folder and not a folder. The break ends the search in this
                        // tree.
                        tree->setCurrentItem(*it);
                        break;
                    }
        // Shortcuts are judged before the commands run, since running them can enable or disable
        // others and change which keys clash.
        failures << shortcutProblems(window);
        const bool dump = qEnvironmentVariableIsSet("VORN_DUMP_COMMANDS");
        std::vector<std::pair<const CommandRow*, QPointer<QAction>>> localLast;
        for (const FoundAction& found : commandsOf(window)) {
            if (!found.action)
                continue;
            const CommandRow* row = nullptr;
            for (const CommandRow& r : commandTable())
                if (r.window == cls && r.action == found.path)
                    row = &r;
            if (!row) {
                // A new menu item or button without a row fails the test, which makes sure that an
                // expectation is written for it. With VORN_DUMP_COMMANDS set, a line to start the
                // row from is printed as well.
                failures << QStringLiteral("%1 | %2: a command without a row").arg(cls, found.path);
                if (dump)
                    std::printf("        {\"%s\", \"%s\"},\n", qPrintable(cls), qPrintable(found.path));
                continue;
            }
            // Marked even if the command turns out to be disabled, as the question at the end is
            // whether a window offers it at all.
            covered.insert(cls + QLatin1Char('|') + found.path);
            if (!QPointer<QWidget>(window))
                break;
            QAction* action = found.action;
            // Windows it opens are walked later, opened again the same way.
            if ((row->flags & Opens) && (row->flags & Modal)) {
                // trigger does not return while a modal window is up, so this window cannot be
                // opened first and walked afterwards like the others. The opener arranges for the
                // walk to happen from within the dialog's event loop.
                QPointer<QAction> again = action;
                queue.emplace_back(cls + QLatin1Char('|') + found.path, [this, again]() -> QWidget* {
                    if (!again)
                        return nullptr;
                    // Walked from inside its own event loop, then closed.
                    QTimer::singleShot(0, qApp, [this] {
                        // By the time the timer fires, the triggered dialog is running its event
                        // loop and is the active modal window. If none appeared, the flag stays
                        // false and walkWithWindows reports it.
                        QPointer<QWidget> modal = QApplication::activeModalWidget();
                        if (!modal)
                            return;
                        walkedWhileModal = true;
                        modal->setProperty(kLeaveOpen, true);
                        if (!walkedWindows.contains(windowClass(modal)))
                            walkWithWindows(modal);
                        if (modal)
                            closeWindows({modal});
                    });
                    // Blocks until the timer's function has walked the dialog and closed it. The
                    // return value is null in every case; walkedWhileModal carries the outcome.
                    again->trigger();
                    QCoreApplication::processEvents();
                    return nullptr;
                });
            } else if (row->flags & Opens) {
                QPointer<QAction> again = action;
                const CommandRow* r = row;
                queue.emplace_back(cls + QLatin1Char('|') + found.path, [this, again, r]() -> QWidget* {
                    if (!again)
                        return nullptr;
                    // Opens the window as the accepting run did, but leaves it open for the walk.
                    // The record is local and not reported, because runRow judges this row
                    // separately.
                    RowRun run{*this, *r};
                    const QList<QWidget*> opened = runOnce(*r, again, true, run, true);
                    // A command may show several windows; the last new one in the list is taken
                    // for the walk.
                    return opened.isEmpty() ? nullptr : opened.last();
                });
            }
            // As a user opens the menus: they enable their items as they open.
            for (const QPointer<QMenu>& m : found.menus)
                if (m)
                    emit m->aboutToShow();
            // Put aside so that the rest of the list still has its window. Afterwards the main
            // window's entries go to last and those of other windows to closing.
            if (row->flags & Last)
                localLast.emplace_back(row, action);
            else
                runRow(*row, action);
        }
        // Closing the window comes after the windows it opens; leaving the
        // program after every window.
        for (const auto& entry : localLast)
            (window == FormMain ? last : closing).push_back(entry);
    }

    // Every window's commands, leaving the program last; then the rows whose
    // command no window offers any more.
    void walkEverything()
    {
        walkWithWindows(FormMain);
        for (const auto& [row, action] : last)
            if (action)
                runRow(*row, action);
        // The counterpart of "a command without a row": together the two keep the table and the
        // menus in step, so a removed or renamed command shows up here.
        for (const CommandRow& r : commandTable())
            if (!covered.contains(r.window + QLatin1Char('|') + r.action))
                failures << QStringLiteral("%1 | %2: a row whose command was not found").arg(r.window, r.action);
    }
};

} // namespace

// The walk without a lock, which also compares enabled states and does the cancelling runs.
// Everything is judged by one expectation at the end, so a single run lists all failures.
TEST_F(CommandsTest, EveryCommandOfEveryWindow)
{
    walkEverything();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// The same walk while another copy holds the database's write lock for
// longer than this copy waits, each question to wait answered No.
TEST_F(CommandsTest, EveryCommandWhileAnotherCopyHoldsTheWriteLock)
{
    // Has to be set before the walk starts: runRow, runOnce and their expected texts depend on it.
    underLock = true;
    walkEverything();
    // The list shows which commands came up against the lock. The names checked below guard
    // against a walk that passes because commands that write were skipped or did not try to write.
    std::fprintf(stderr, "asked to wait: %s\n", qPrintable(askedRows.join(QStringLiteral("; "))));
    // The walk reached the commands that write.
    for (const char* row : {"TFormMain | Property/Delete...", "TFormMain | Property/Create...",
                            "TFormEnquiries | Enquiry/Delete...", "TFormCompanies | [ToolbarCompanies] Delete"})
        EXPECT_TRUE(askedRows.contains(QLatin1String(row))) << row << " never asked to wait";
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}
