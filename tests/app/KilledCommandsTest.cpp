// A copy killed (SIGKILL) half-way through a command that writes, as a power
// cut or a killed hung program ends it: what it committed is whole, nothing it
// left is taken for a finished file, and the next start and the other running
// copies carry on, the command itself again included.
#include "ProgramFixture.h"

#include "../printing/PrintingTestSupport.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmBackup.h"
#include "FrmContacts.h"
#include "FrmCreateNewProperty.h"
#include "FrmImportContacts.h"
#include "FrmMain.h"
#include "FrmProgress.h"
#include "FrmPrint.h"
#include "FrmProgressDouble.h"
#include "FrmReportPreview.h"
#include "FrmRestore.h"
#include "PropertyRecords.h"
#include "QvZip.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

// The copy the tests below kill: this test binary again, running only
// KilledCommandCopy.RunsItUntilKilled on the first copy's data location.
const char* const CopySettings = "VORN_TEST_KILLED_COMMAND_SETTINGS";
const char* const CopyCommand = "VORN_TEST_KILLED_COMMAND";
const char* const CopyFile = "VORN_TEST_KILLED_COMMAND_FILE";
const char* const CopyHalfWay = "VORN_TEST_KILLED_COMMAND_HALF_WAY";
const char* const CopyEnded = "VORN_TEST_KILLED_COMMAND_ENDED";
const char* const CopyGo = "VORN_TEST_KILLED_COMMAND_GO";

// A user who stops to think at one question: says so (the file of CopyHalfWay,
// holding the current property), and answers once told to go on.
struct ThinkingPrompts : AnsweringPrompts {
    QString at;
    void think()
    {
        at.clear();
        QFile marker(qEnvironmentVariable(CopyHalfWay));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(QByteArray::number(DataModProperties ? DataModProperties->currentPropertyID() : 0));
        marker.close();
        while (!QFileInfo::exists(qEnvironmentVariable(CopyGo)))
            QThread::msleep(5);
    }
    PromptAnswer ask(const PromptRequest& request) override
    {
        if (!at.isEmpty() && request.text.startsWith(at))
            think();
        return AnsweringPrompts::ask(request);
    }
    bool askText(const TextRequest& request, QString& text) override
    {
        if (!at.isEmpty() && request.prompt.startsWith(at))
            think();
        return AnsweringPrompts::askText(request, text);
    }
};

void touch(const QString& file)
{
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write("1");
}

template <class Window>
Window* visible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// A file of the folder whose name holds part, with bytes in it.
bool writtenFileWith(const QString& folder, const QString& part)
{
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (f.fileName().contains(part) && f.size() > 0)
            return true;
    return false;
}

// Bytes this process has handed to write() so far.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

// For a command that writes without an event loop: a thread watches for
// part of its output written and stops the whole copy there, as the power
// failing would, saying so in the half-way file. With file: a file of its
// folder of more than 64 KiB that is not file as it was; without (output
// that no name shows until it is whole): a megabyte written.
void stopOnceWritten(const QString& file)
{
    const qint64 earlier = QFileInfo(file).size();
    const QString folder = QFileInfo(file).path(), name = QFileInfo(file).fileName();
    const QString marker = qEnvironmentVariable(CopyHalfWay);
    const qint64 start = bytesWritten();
    std::thread([=] {
        for (;;) {
            bool written = false;
            if (file.isEmpty())
                written = bytesWritten() - start > (1 << 20);
            else
                for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                    written = written || (f.size() > 65536 && (f.fileName() != name || f.size() != earlier));
            if (written) {
                touch(marker);
                ::kill(::getpid(), SIGSTOP);
            }
            QThread::usleep(200);
        }
    }).detach();
}

// Answers the print preview by printing, and the print dialog by printing to pdf.
bool previewToFile(QWidget* modal, const QString& pdf)
{
    if (PrintToFile(modal, pdf))
        return true;
    auto* preview = qobject_cast<TFormReportPreview*>(modal);
    if (!preview)
        return false;
    preview->printReport();
    preview->accept();
    return true;
}

QString journalOf(const QString& database) { return database + QStringLiteral("-journal"); }

// The contacts window's import command for a file of cards (".vcf") or of
// delimited text, and the answer to its windows: the file chosen, and for
// text the wizard's three steps (its header names the columns).
QAction* importCommand(const QString& file)
{
    if (!FormContacts)
        FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    QCoreApplication::processEvents();
    if (!FormContacts)
        return nullptr;
    return MenuAction(FormContacts, file.endsWith(QLatin1String(".vcf"))
                                        ? QStringLiteral("Tools/Import Contacts/From Address Book (vCard files)...")
                                        : QStringLiteral("Tools/Import Contacts/From Text File..."));
}
bool answerImport(QWidget* modal, const QString& file)
{
    if (ChooseFiles(modal, {file}))
        return true;
    auto* wizard = qobject_cast<TFormImportContacts*>(modal);
    if (!wizard)
        return false;
    wizard->fileNameBox()->setText(file);
    wizard->delimiterButton(TImportContactsText::DelimiterComma)->setChecked(true);
    wizard->nextButton()->click();
    wizard->nextButton()->click();
    wizard->nextButton()->click();
    return true;
}

// The files below the location's restore work folders.
int unpackedFiles(const QString& location)
{
    int n = 0;
    for (const QString& work : QDir(location).entryList({QStringLiteral("temp_restore*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        for (QDirIterator it(location + work, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++n;
    return n;
}

struct KilledCommands : ProgramFixture {
    QString work;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        work = TestEnv::makeTempDir();
    }
    // Commands that need the database alone: this copy closes first.
    void closeProgram()
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
        session.reset();
    }
    // The next start, as a user starts the program again.
    void startAgain()
    {
        prompts->clear();
        session = std::make_unique<ProgramSession>(*qApp);
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(FormMain && DataMod);
        FormMain->show();
        QCoreApplication::processEvents();
    }
    // The other copy runs command on file and is killed once it says it is
    // half-way; false (with the reason) when it never got there.
    testing::AssertionResult killHalfWay(const QString& command, const QString& file)
    {
        const QString halfWay = work + QStringLiteral("/half-way"), ended = work + QStringLiteral("/ended");
        QFile::remove(halfWay);
        QFile::remove(ended);
        TestChild::Running other({.test = QStringLiteral("KilledCommandCopy.RunsItUntilKilled"),
                                  .environment = {{CopySettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                  {CopyCommand, command},
                                                  {CopyFile, file},
                                                  {CopyHalfWay, halfWay},
                                                  {CopyEnded, ended}},
                                  .channels = QProcess::ForwardedErrorChannel,
                                  .timeoutMs = 240000});
        if (!other.started())
            return testing::AssertionFailure() << "the other copy did not start";
        waitFor([&] { return QFileInfo::exists(halfWay) || QFileInfo::exists(ended) || !other.running(); }, 240000);
        if (!QFileInfo::exists(halfWay)) {
            const TestChild::Result r = other.finish(30000);
            return testing::AssertionFailure() << "the other copy ended before it was half-way: " << r.report();
        }
        other.kill();
        if (!other.finish(30000).ended)
            return testing::AssertionFailure() << "the killed copy did not end";
        return testing::AssertionSuccess();
    }
    // The other copy runs command up to its question, this copy then reads
    // (so that the other's commit waits for it), and the other is killed
    // once it has written (and written() holds); false when it never did.
    // The other copy's current property goes to property.
    testing::AssertionResult killBeforeItsCommit(const QString& command, int& property, const QString& file = {},
                                                 const std::function<bool()>& written = {})
    {
        const QString ready = work + QStringLiteral("/ready"), go = work + QStringLiteral("/go"),
                      ended = work + QStringLiteral("/ended");
        for (const QString& f : {ready, go, ended})
            QFile::remove(f);
        TestChild::Running other({.test = QStringLiteral("KilledCommandCopy.RunsItUntilKilled"),
                                  .environment = {{CopySettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                  {CopyCommand, command},
                                                  {CopyFile, file},
                                                  {CopyHalfWay, ready},
                                                  {CopyGo, go},
                                                  {CopyEnded, ended}},
                                  .channels = QProcess::ForwardedErrorChannel,
                                  .timeoutMs = 240000});
        if (!other.started())
            return testing::AssertionFailure() << "the other copy did not start";
        waitFor([&] { return QFileInfo(ready).size() > 0 || QFileInfo::exists(ended) || !other.running(); }, 240000);
        if (QFileInfo(ready).size() == 0)
            return testing::AssertionFailure() << "the other copy never asked: " << other.finish(30000).report();
        property = TestEnv::fileBytes(ready).toInt();
        DbConnection reader(databaseFile());
        reader.exec(QStringLiteral("BEGIN"));
        reader.intValue(QStringLiteral("SELECT COUNT(*) FROM Properties"));
        touch(go);
        const QString journal = journalOf(databaseFile());
        const auto wrote = [&] { return QFileInfo::exists(journal) && (!written || written()); };
        waitFor([&] { return wrote() || QFileInfo::exists(ended) || !other.running(); }, 240000);
        const bool writing = wrote();
        other.kill();
        const bool killed = other.finish(30000).ended;
        reader.exec(QStringLiteral("ROLLBACK"));
        if (!writing)
            return testing::AssertionFailure() << "the other copy ended before it wrote";
        if (!killed)
            return testing::AssertionFailure() << "the killed copy did not end";
        return testing::AssertionSuccess();
    }
    // Every property with its pictures' rows; and the named files missing.
    QString propertiesAndPictures() const
    {
        return DbConnection(databaseFile()).stringValue(QStringLiteral(
            "SELECT GROUP_CONCAT(p, ' ') FROM (SELECT p.PropertyID || ':' || COALESCE((SELECT GROUP_CONCAT(ImageFileName, ',') FROM "
            "(SELECT ImageFileName FROM Images i WHERE i.PropertyID = p.PropertyID ORDER BY ImageID)), '') AS p "
            "FROM Properties p ORDER BY p.PropertyID)"));
    }
    QStringList missingPictures() const
    {
        QStringList missing;
        DbConnection db(databaseFile());
        for (const QVariantList& row : db.select(QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageFileName IS NOT NULL")).rows)
            if (!QFileInfo(agency.location + QStringLiteral("Data/Property Images/") + row.value(0).toString()).isFile())
                missing << row.value(0).toString();
        return missing;
    }
    QStringList told() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            texts << s.text;
        return texts;
    }
    // The backup wizard of this copy, run to its end into archive.
    void backUp(const QString& archive)
    {
        QAction* backup = MenuAction(FormMain, QStringLiteral("Administration/Database/Backup..."));
        ASSERT_TRUE(backup && backup->isEnabled());
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* wizard = qobject_cast<TFormBackup*>(modal);
            if (!wizard)
                return false;
            wizard->EditBackup->setText(archive);
            wizard->ButtonNext->click();
            wizard->ButtonNext->click();
            return true;
        };
        backup->trigger();
        QCoreApplication::processEvents();
    }
};

// A vCard file of count contacts, "Card00001 Killimport" and on, each at one
// of fifty companies and with an address of its own.
QString writeCards(const QString& file, int count)
{
    const bool cards = file.endsWith(QLatin1String(".vcf"));
    QByteArray bytes = cards ? QByteArray() : QByteArray("FirstName,LastName,CompanyName,HomeEmail,BusinessPhone\r\n");
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(5, '0');
        const QByteArray company = "Kill Co " + QByteArray::number(i % 50);
        if (cards)
            bytes += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Killimport;Card" + n + ";;;\r\nFN:Card" + n + " Killimport\r\nORG:"
                     + company + "\r\nEMAIL;TYPE=WORK:card" + n + "@example.org\r\nTEL;TYPE=WORK:0100 " + n + "\r\nEND:VCARD\r\n";
        else
            bytes += "Card" + n + ",Killimport," + company + ",card" + n + "@example.org,0100 " + n + "\r\n";
    }
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return file;
}

// What is wrong with the imported contacts: each one whole (its address and
// telephone as its card gives them), at its company, every company once.
QStringList importedContactProblems(DbConnection& db)
{
    QStringList problems;
    db.forEachRow(QStringLiteral("SELECT c.FirstName, c.HomeEmail, c.BusinessPhone, c.CompanyID, co.CompanyName "
                                 "FROM Contacts c LEFT JOIN Companies co ON co.CompanyID = c.CompanyID "
                                 "WHERE c.LastName = 'Killimport' ORDER BY c.FirstName"),
                  {}, [&](const QVariantList& row) {
                      const QString first = row.value(0).toString();
                      const QString n = first.mid(4);
                      const int i = n.toInt();
                      if (row.value(1).toString() != QStringLiteral("card%1@example.org").arg(n)
                          || row.value(2).toString() != QStringLiteral("0100 %1").arg(n))
                          problems << first + QStringLiteral(": ") + row.value(1).toString() + QLatin1Char('/') + row.value(2).toString();
                      if (row.value(4).toString() != QStringLiteral("Kill Co %1").arg(i % 50))
                          problems << first + QStringLiteral(" at company ") + row.value(3).toString() + QLatin1Char(' ')
                                          + row.value(4).toString();
                  });
    if (db.intValue(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT UPPER(CompanyName)) FROM Companies WHERE CompanyName LIKE 'Kill Co %'"))
        != 0)
        problems << QStringLiteral("a company made twice");
    if (db.intValue(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT FirstName) FROM Contacts WHERE LastName = 'Killimport'")) != 0)
        problems << QStringLiteral("a contact imported twice");
    return problems;
}

} // namespace

// The program as main() starts it on the first copy's data location; it runs
// the command it is told and stops where that command is half-way (it writes
// a file saying so, then does nothing more, as when the power fails there)
// until it is killed. A command that ends first says so.
TEST(KilledCommandCopy, RunsItUntilKilled)
{
    const QString settings = qEnvironmentVariable(CopySettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that the KilledCommands cases kill";
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    auto answering = std::make_unique<ThinkingPrompts>();
    ThinkingPrompts* prompts = answering.get();
    auto previous = setPromptService(std::move(answering));
    ProgramSession session(*qApp);
    ASSERT_TRUE(session.start());
    FormMain->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(DataMod && DataMod->Connected()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();

    const QString command = qEnvironmentVariable(CopyCommand);
    const QString file = qEnvironmentVariable(CopyFile);
    const QString journal = journalOf(DataMod->DatabaseFileName());
    QAction* action = nullptr;
    ModalAnswerer answerer;
    std::function<bool()> halfWay;
    if (command == QLatin1String("backup")) {
        action = MenuAction(FormMain, QStringLiteral("Administration/Database/Backup..."));
        answerer.answer = [&](QWidget* modal, bool) {
            auto* wizard = qobject_cast<TFormBackup*>(modal);
            if (!wizard)
                return false;
            wizard->EditBackup->setText(file);
            wizard->ButtonNext->click();
            wizard->ButtonNext->click();
            return true;
        };
        // Compressing, part of the archive written.
        halfWay = [&] {
            const TFormProgress* progress = visible<TFormProgress>();
            return progress && progress->ProgressBar1->value() > 60 && progress->ProgressBar1->value() < 90
                   && writtenFileWith(QFileInfo(file).path(), QFileInfo(file).fileName() + QStringLiteral(".part"));
        };
    } else if (command == QLatin1String("import")) {
        action = importCommand(file);
        answerer.answer = [&](QWidget* modal, bool) { return answerImport(modal, file); };
        // Most cards read, some batches committed, one still open.
        halfWay = [&] {
            const TFormProgress* progress = visible<TFormProgress>();
            return progress && progress->ProgressBar1->value() >= 80 && QFileInfo::exists(journal);
        };
    } else if (command.startsWith(QLatin1String("restore-"))) {
        const bool exchange = command == QLatin1String("restore-exchange");
        action = MenuAction(FormMain, QStringLiteral("Administration/Database/Restore..."));
        answerer.answer = [&, exchange](QWidget* modal, bool) {
            auto* wizard = qobject_cast<TFormRestore*>(modal);
            if (!wizard)
                return false;
            wizard->cxButtonEditFile->setText(file);
            wizard->ButtonNext->click();
            if (exchange) {
                wizard->cxCheckListBoxRestore->item(0)->setCheckState(Qt::Checked);
                wizard->ButtonNext->click();
            }
            return true;
        };
        const QString location = DataMod->dataLocation();
        // Unpacking: some files out of the archive. Exchanging: the journal of the moves written.
        halfWay = [=] {
            if (!visible<TFormProgress>())
                return false;
            return exchange ? QFileInfo::exists(location + QStringLiteral("Restore.journal")) : unpackedFiles(location) > 0;
        };
    } else if (command == QLatin1String("change-id")) {
        action = FormMain->action(QStringLiteral("ActionChangePropertyID"));
        prompts->at = QStringLiteral("Select a new property ID");
        prompts->queuedTexts = {{true, QStringLiteral("9001")}};
        halfWay = [] { return false; };
    } else if (command == QLatin1String("copy")) {
        // Create, "Copy of current property", of the property file names.
        DataModProperties->ShowProperties(file, false);
        action = FormMain->action(QStringLiteral("ActionCreateNewProperty"));
        answerer.answer = [&](QWidget* modal, bool) {
            auto* form = qobject_cast<TFormCreateNewProperty*>(modal);
            if (!form)
                return false;
            prompts->think();
            form->RadioCopy->click();
            return false;   // OK
        };
        halfWay = [] { return false; };
    } else if (command == QLatin1String("delete")) {
        action = FormMain->action(QStringLiteral("ActionDeleteProperty"));
        prompts->at = QStringLiteral("Are you sure you want to permanently delete property");
        halfWay = [] { return false; };
    } else if (command == QLatin1String("renumber")) {
        action = FormMain->action(QStringLiteral("Renumber Property ID's..."));
        prompts->at = QStringLiteral("This will renumber all property ID's");
        halfWay = [] { return false; };
    } else if (command == QLatin1String("export-text")) {
        action = MenuAction(FormMain, QStringLiteral("Tools/Export Grid/To Text..."));
        answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {file}); };
        stopOnceWritten(QString());
        halfWay = [] { return false; };
    } else if (command == QLatin1String("print-pdf")) {
        // The particulars of every listed property, printed to a PDF file
        // through the print dialog's own "print to file".
        action = FormMain->action(QStringLiteral("ActionPrint"));
        answerer.answer = [&](QWidget* modal, bool) {
            if (previewToFile(modal, file))
                return true;
            auto* print = qobject_cast<TFormPrint*>(modal);
            if (!print)
                return false;
            print->RadioDisplayed->setChecked(true);
            return PrintReport(modal, QStringLiteral("Particulars (A4 Paper)"));
        };
        stopOnceWritten(file);
        halfWay = [] { return false; };
    } else if (command == QLatin1String("repair")) {
        action = FormMain->action(QStringLiteral("Check and Repair..."));
        // Rebuilding an index: the statement's changes not yet committed.
        halfWay = [&] { return visible<TFormProgressDouble>() && QFileInfo::exists(journal); };
    }
    ASSERT_TRUE(action && action->isEnabled()) << command.toStdString();
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!halfWay())
            return;
        touch(qEnvironmentVariable(CopyHalfWay));
        for (;;)
            QThread::sleep(1);
    });
    watch.start();
    action->trigger();
    QCoreApplication::processEvents();
    touch(qEnvironmentVariable(CopyEnded));
    ADD_FAILURE() << "the command ended before it was half-way; told: " << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    watch.stop();
    FormMain->ForcedClose = true;
    FormMain->close();
    QCoreApplication::processEvents();
    setPromptService(std::move(previous));
}

// A backup killed while it writes its archive: no archive under the name a
// user would restore from, the copy's claim on the database alone holds
// nobody out, and the next backup into the same folder works and takes the
// killed one's leftovers away.
TEST_F(KilledCommands, BackupKilledWhileWritingTheArchive)
{
    const QString folder = work + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString archive = folder + QStringLiteral("/office.vbk");
    closeProgram();
    ASSERT_TRUE(killHalfWay(QStringLiteral("backup"), archive));
    EXPECT_FALSE(QFileInfo::exists(archive));
    ASSERT_FALSE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the kill left the archive half-written";

    startAgain();
    ASSERT_TRUE(DataMod->Connected()) << told().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told().isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);

    backUp(archive);
    EXPECT_TRUE(told().contains(QStringLiteral("Database backup completed successfully."))) << told().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("office.vbk")});
    ZipReader zip(archive);
    const int db = zip.indexOf(QStringLiteral("Data/properties.sqlite"));
    ASSERT_GE(db, 0);
    const QString copy = work + QStringLiteral("/restored.sqlite");
    zip.extractTo(db, copy);
    EXPECT_EQ(IntegrityCheck(copy), QStringLiteral("ok"));
    EXPECT_EQ(DbConnection(copy).intValue(QStringLiteral("SELECT COUNT(*) FROM Properties")),
              count(QStringLiteral("SELECT COUNT(*) FROM Properties")));
    // The next copy finds the database free again.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
}

// A contact import (of vCard files, and of delimited text) killed half-way,
// this copy running beside it: what the killed copy committed is whole (no
// contact without its company, no half contact), this copy and the next start
// carry on, and the import run again, told not to overwrite the contacts
// already there, brings in the rest once.
TEST_F(KilledCommands, ContactImportKilledHalfWayCanBeRunAgain)
{
    const int cards = 30000;
    for (const char* name : {"cards.vcf", "contacts.csv"}) {
        SCOPED_TRACE(name);
        writeElsewhere({QStringLiteral("DELETE FROM Contacts WHERE LastName = 'Killimport'"),
                        QStringLiteral("DELETE FROM Companies WHERE CompanyName LIKE 'Kill Co %'")});
        const QString file = writeCards(work + QLatin1Char('/') + QLatin1String(name), cards);
        const qint64 contactsBefore = count(QStringLiteral("SELECT COUNT(*) FROM Contacts"));
        ASSERT_TRUE(killHalfWay(QStringLiteral("import"), file));

        // This copy reads and writes on.
        const qint64 kept = count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE LastName = 'Killimport'"));
        EXPECT_GT(kept, 0) << "no batch was committed before the kill";
        EXPECT_LT(kept, cards);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), contactsBefore + kept);
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
        {
            DbConnection db(databaseFile());
            const QStringList problems = importedContactProblems(db);
            EXPECT_TRUE(problems.isEmpty()) << problems.mid(0, 10).join(QLatin1Char('\n')).toStdString();
        }

        // Run again: the contacts there are kept as they are, the others come in.
        QAction* import = importCommand(file);
        ASSERT_TRUE(import && import->isEnabled());
        prompts->clear();
        const bool cardsFile = file.endsWith(QLatin1String(".vcf"));
        // The cards' import asks first whether to import them all.
        prompts->queued = cardsFile ? std::deque<PromptButton>{PromptOk, PromptNoToAll} : std::deque<PromptButton>{PromptNoToAll};
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) { return answerImport(modal, file); };
            import->trigger();
            QCoreApplication::processEvents();
        }
        const QStringList asked = told();
        ASSERT_GE(asked.size(), cardsFile ? 3 : 2) << asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(asked[cardsFile ? 1 : 0].startsWith(QStringLiteral("The Vorn database already contains a contact named")))
            << asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(asked.last().contains(QStringLiteral("%1 contacts imported, %2 skipped.").arg(cards - kept).arg(kept)))
            << asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE LastName = 'Killimport'")), cards);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT CompanyName) FROM Companies WHERE CompanyName LIKE 'Kill Co %'")), 50);
        {
            DbConnection db(databaseFile());
            const QStringList problems = importedContactProblems(db);
            EXPECT_TRUE(problems.isEmpty()) << problems.mid(0, 10).join(QLatin1Char('\n')).toStdString();
        }

        // And the next start of the program.
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
        session.reset();
        startAgain();
        EXPECT_TRUE(DataMod->Connected()) << told().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told().isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
    }
}

// Check and repair killed while it rebuilds a damaged index: the next start
// finds every row there and the database as it was before (the index still
// to mend), with nobody held out, and the check run again mends it.
TEST_F(KilledCommands, CheckAndRepairKilledWhileRebuildingAnIndex)
{
    // Enough contacts for a rebuild that takes a while, and an index that no
    // longer fits its table: its definition names another column than the one
    // it was built on.
    QStringList rows{QStringLiteral("BEGIN IMMEDIATE")};
    const qint64 first = count(QStringLiteral("SELECT COALESCE(MAX(ContactID), 0) FROM Contacts")) + 1;
    rows << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999) "
                           "INSERT INTO Contacts (ContactID, FirstName, LastName, Name) SELECT %1 + i, 'Rebuild' || i, "
                           "'Zed' || (39999 - i), 'Rebuild ' || i FROM n")
                .arg(first);
    rows << QStringLiteral("UPDATE ContactKey SET LastKey = %1").arg(first + 39999);
    rows << QStringLiteral("COMMIT");
    writeElsewhere(rows);
    const QString index = QStringLiteral("Contacts_LastName");
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = '%1' AND sql LIKE '%(LastName)%'").arg(index)), 1);
    closeProgram();
    {
        DbConnection db(databaseFile());
        db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
        db.exec(QStringLiteral("UPDATE sqlite_master SET sql = REPLACE(sql, '(LastName)', '(FirstName)') WHERE name = :N"),
                {{QStringLiteral("N"), index}});
        db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
    }
    ASSERT_NE(IntegrityCheck(databaseFile()), QStringLiteral("ok")) << "the index was not damaged";
    const auto contacts = [this] {
        return DbConnection(databaseFile()).stringValue(
            QStringLiteral("SELECT COUNT(*) || '/' || SUM(ContactID) || '/' || SUM(LENGTH(FirstName) + LENGTH(LastName)) FROM Contacts"));
    };
    const QString before = contacts();

    ASSERT_TRUE(killHalfWay(QStringLiteral("repair"), QString()));
    EXPECT_TRUE(QFileInfo::exists(journalOf(databaseFile()))) << "the kill came between two writes";

    startAgain();
    ASSERT_TRUE(DataMod->Connected()) << told().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told().isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(journalOf(databaseFile())));
    EXPECT_EQ(contacts(), before);

    QAction* repair = FormMain->action(QStringLiteral("Check and Repair..."));
    ASSERT_TRUE(repair && repair->isEnabled());
    repair->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(told().contains(QStringLiteral("Database check and repair completed."))) << told().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
    EXPECT_EQ(contacts(), before);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
}

// A restore killed while it unpacks the archive, and one killed while it
// exchanges the data folder: the next start finds the data location holding
// either all the old data or all the restored data, says which where the
// exchange had begun, and leaves nothing of the restore behind.
TEST_F(KilledCommands, RestoreKilledHalfWayLeavesTheOldOrTheRestoredData)
{
    const QString archive = work + QStringLiteral("/office.vbk");
    backUp(archive);
    ASSERT_TRUE(QFileInfo(archive).size() > 0) << told().join(QLatin1Char('\n')).toStdString();
    const qint64 id = count(QStringLiteral("SELECT MIN(PropertyID) FROM Properties"));
    const QString street = DbConnection(databaseFile()).stringValue(QStringLiteral("SELECT Street FROM Properties WHERE PropertyID = %1").arg(id));
    const QString location = agency.location;
    const QString where = QDir::toNativeSeparators(QDir::cleanPath(location));
    const QString undone = QStringLiteral("The restore of the data location \"%1\" was interrupted before all the restored data "
                                          "was in place. It has been undone: the data location holds the data it held before "
                                          "the restore.").arg(where);
    const QString completed = QStringLiteral("The restore of the data location \"%1\" was interrupted after all the restored "
                                             "data was in place. It has now been completed: the data location holds the "
                                             "restored data.").arg(where);
    for (const char* step : {"restore-unpack", "restore-exchange"}) {
        SCOPED_TRACE(step);
        writeElsewhere({QStringLiteral("UPDATE Properties SET Street = '99 Changed Street' WHERE PropertyID = %1").arg(id)});
        closeProgram();
        ASSERT_TRUE(killHalfWay(QLatin1String(step), archive));
        const bool exchanging = QFileInfo::exists(location + QStringLiteral("Restore.journal"));
        EXPECT_EQ(exchanging, QLatin1String(step) == QLatin1String("restore-exchange"));

        startAgain();
        ASSERT_TRUE(DataMod->Connected()) << told().join(QLatin1Char('\n')).toStdString();
        const QString now = DbConnection(databaseFile()).stringValue(QStringLiteral("SELECT Street FROM Properties WHERE PropertyID = %1").arg(id));
        if (!exchanging) {
            EXPECT_TRUE(told().isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(now, QStringLiteral("99 Changed Street"));
        } else {
            ASSERT_EQ(told().size(), 1) << told().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(told()[0] == undone || told()[0] == completed) << told()[0].toStdString();
            EXPECT_EQ(now, told()[0] == completed ? street : QStringLiteral("99 Changed Street"));
        }
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);
        EXPECT_EQ(QDir(location).entryList({QStringLiteral("temp_*"), QStringLiteral("Restore.*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
        // Every picture a row names is there.
        DbConnection db(databaseFile());
        for (const QVariantList& row : db.select(QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageFileName IS NOT NULL")).rows)
            EXPECT_TRUE(QFileInfo(DataMod->PropertyImagesFolder() + row.value(0).toString()).isFile()) << row.value(0).toString().toStdString();
    }
}

// Change ID, a property deleted with its photographs, and the renumbering of
// every property, each killed after it began writing and before its commit:
// the next start (and for the first two, this copy running beside it) finds
// every property with its own numbers and every photograph row with its file;
// the command then works here.
TEST_F(KilledCommands, PropertyNumbersAndDeletesKilledBeforeTheirCommit)
{
    // A property numbered far above the others, so that renumbering moves it.
    const int high = int(count(QStringLiteral("SELECT MAX(PropertyID) FROM Properties WHERE PropertyID IN "
                                              "(SELECT PropertyID FROM Images)")));
    {
        DbConnection db(databaseFile());
        ChangePropertyIDRows(db, high, 5000);
    }
    for (const char* command : {"change-id", "delete", "renumber"}) {
        SCOPED_TRACE(command);
        const bool alone = QLatin1String(command) == QLatin1String("renumber");
        if (alone)
            closeProgram();
        const QString before = propertiesAndPictures();
        ASSERT_TRUE(missingPictures().isEmpty());
        int property = 0;
        ASSERT_TRUE(killBeforeItsCommit(QLatin1String(command), property));
        ASSERT_GT(property, 0);

        if (alone) {
            startAgain();
            ASSERT_TRUE(DataMod->Connected()) << told().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(told().isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(propertiesAndPictures(), before);
        EXPECT_TRUE(missingPictures().isEmpty()) << missingPictures().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock")), 0);

        // Here the command runs to its end.
        prompts->clear();
        const qint64 pictures = count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = %1").arg(property));
        if (!alone) {
            DataModProperties->ShowProperties(QString::number(property), false);
            ASSERT_EQ(DataModProperties->currentPropertyID(), property);
        }
        if (QLatin1String(command) == QLatin1String("change-id"))
            prompts->queuedTexts = {{true, QStringLiteral("9001")}};
        FormMain->action(alone ? QStringLiteral("Renumber Property ID's...")
                               : QLatin1String(command) == QLatin1String("delete") ? QStringLiteral("ActionDeleteProperty")
                                                                                   : QStringLiteral("ActionChangePropertyID"))
            ->trigger();
        QCoreApplication::processEvents();
        const QStringList asked{QStringLiteral("permanently delete property"), QStringLiteral("renumber all property")};
        EXPECT_TRUE(prompts->unexpected(asked).isEmpty()) << prompts->unexpected(asked).join(QLatin1Char('\n')).toStdString();
        if (QLatin1String(command) == QLatin1String("change-id")) {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = 9001")), pictures);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(property)), 0);
        } else if (QLatin1String(command) == QLatin1String("delete")) {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(property)), 0);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = %1").arg(property)), 0);
        } else {
            EXPECT_EQ(count(QStringLiteral("SELECT MAX(PropertyID) FROM Properties")), count(QStringLiteral("SELECT COUNT(*) FROM Properties")));
        }
        EXPECT_TRUE(missingPictures().isEmpty()) << missingPictures().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
    }
}

// A property copied with Create, "Copy of current property", killed when its
// pictures' files are written and its rows wait for their commit: the data is
// as it was, and the files it made, which no row names, are gone once the next
// copy has run; that copy's own pictures are whole.
TEST_F(KilledCommands, PropertyCopyKilledBeforeItsCommitLeavesNoPictureFiles)
{
    const QString images = agency.location + QStringLiteral("Data/Property Images/");
    const QString pictured = QStringLiteral("SELECT PropertyID, ImageFileName FROM Images WHERE COALESCE(ImageFileName, '') <> '' "
                                            "UNION ALL SELECT PropertyID, ImageFileName FROM Rooms WHERE COALESCE(ImageFileName, '') <> ''");
    const int source = int(count(QStringLiteral("SELECT PropertyID FROM (%1) GROUP BY PropertyID HAVING COUNT(*) >= 2 "
                                                "ORDER BY PropertyID LIMIT 1").arg(pictured)));
    ASSERT_GT(source, 0);
    // The files a copy of it makes: one per row, of the sizes of the rows' files.
    qint64 pictures = 0, bytes = 0;
    for (const QVariantList& row : DbConnection(databaseFile()).select(QStringLiteral("SELECT ImageFileName FROM (%1) WHERE PropertyID = :ID").arg(pictured),
                                                                       {{QStringLiteral("ID"), source}}).rows) {
        const QFileInfo f(images + row.value(0).toString());
        ASSERT_TRUE(f.isFile()) << f.filePath().toStdString();
        ++pictures;
        bytes += f.size();
    }
    const auto listing = [&] { return QDir(images).entryList(QDir::Files | QDir::Hidden | QDir::System); };
    const QStringList before = listing();
    const auto added = [&] {
        QStringList now = listing();
        now.removeIf([&](const QString& name) { return before.contains(name); });
        return now;
    };
    // Its pictures all written, each whole (the list of them beside).
    const auto copied = [&] {
        qint64 n = 0, size = 0;
        for (const QString& name : added())
            if (!name.startsWith(QLatin1Char('.'))) {
                ++n;
                size += QFileInfo(images + name).size();
            }
        return n == pictures && size == bytes;
    };
    const QString rows = propertiesAndPictures();
    ASSERT_TRUE(missingPictures().isEmpty());

    int property = 0;
    ASSERT_TRUE(killBeforeItsCommit(QStringLiteral("copy"), property, QString::number(source), copied));
    ASSERT_EQ(property, source);
    EXPECT_EQ(propertiesAndPictures(), rows);
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
    ASSERT_FALSE(added().isEmpty()) << "killed before it wrote its pictures";

    // The next copy, here.
    prompts->clear();
    const qint64 properties = count(QStringLiteral("SELECT COUNT(*) FROM Properties"));
    DataModProperties->ShowProperties(QString::number(source), false);
    ASSERT_EQ(DataModProperties->currentPropertyID(), source);
    {
        ModalAnswerer answerer;
        answerer.answer = [](QWidget* modal, bool) {
            if (auto* form = qobject_cast<TFormCreateNewProperty*>(modal))
                form->RadioCopy->click();
            return false;
        };
        FormMain->action(QStringLiteral("ActionCreateNewProperty"))->trigger();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties")), properties + 1);
    const int copy = int(count(QStringLiteral("SELECT MAX(PropertyID) FROM Properties")));
    QStringList named;
    for (const QVariantList& row : DbConnection(databaseFile()).select(QStringLiteral("SELECT ImageFileName FROM (%1) WHERE PropertyID = :ID").arg(pictured),
                                                                       {{QStringLiteral("ID"), copy}}).rows)
        named << row.value(0).toString();
    EXPECT_EQ(named.size(), pictures);
    EXPECT_TRUE(missingPictures().isEmpty()) << missingPictures().join(QLatin1Char(' ')).toStdString();
    // In the folder now: what was there, and the files the new copy's rows name; nothing else.
    QStringList left = added();
    left.sort();
    named.sort();
    EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), named.join(QLatin1Char(' ')).toStdString());
}

// A print to a PDF file killed while it writes the pages: the file under the
// chosen name is the earlier print of that name, whole, not a part that a
// reader could take for the print; and the next print to the name works.
TEST_F(KilledCommands, PrintToPdfKilledWhileWritingItsPages)
{
    const QString folder = work + QStringLiteral("/Prints");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pdf = folder + QStringLiteral("/particulars.pdf");
    const auto printParticulars = [&](bool displayed) {
        QAction* print = FormMain->action(QStringLiteral("ActionPrint"));
        ASSERT_TRUE(print && print->isEnabled());
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (previewToFile(modal, pdf))
                return true;
            auto* window = qobject_cast<TFormPrint*>(modal);
            if (!window)
                return false;
            (displayed ? window->RadioDisplayed : window->RadioSelected)->setChecked(true);
            return PrintReport(modal, QStringLiteral("Particulars (A4 Paper)"));
        };
        prompts->clear();
        print->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
    };
    DbConnection db(databaseFile());
    const QString first = db.stringValue(QStringLiteral("SELECT Street FROM Properties ORDER BY PropertyID LIMIT 1"));
    ASSERT_TRUE(DataModProperties->list()->locate(int(count(QStringLiteral("SELECT MIN(PropertyID) FROM Properties")))));
    printParticulars(false);
    const QByteArray earlier = TestEnv::fileBytes(pdf);
    ASSERT_TRUE(earlier.startsWith("%PDF"));
    ASSERT_TRUE(pdfText(pdf).contains(first));
    const int earlierPages = pdfPages(pdf);

    ASSERT_TRUE(killHalfWay(QStringLiteral("print-pdf"), pdf));
    EXPECT_TRUE(TestEnv::fileBytes(pdf) == earlier)
        << "the chosen name holds " << QFileInfo(pdf).size() << " bytes, not the earlier print's " << earlier.size();

    printParticulars(true);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(first)) << text.left(2000).toStdString();
    EXPECT_GT(pdfPages(pdf), 10 * earlierPages) << "every listed property's particulars";
}

// The property grid's text export killed while it writes: the file under the
// chosen name is the earlier export, whole, and the next export to the name
// writes every listed property as stored now.
TEST_F(KilledCommands, GridTextExportKilledWhileWriting)
{
    // A list long enough to be caught half-way.
    QStringList copies;
    for (int i = 0; i < 9; ++i)
        copies << QStringLiteral("INSERT INTO Properties (Caption, Street, City, PostCode) SELECT Caption, Street, City, PostCode FROM Properties");
    writeElsewhere(copies);
    DataModProperties->RefreshPropertyList(false);
    const qint64 properties = count(QStringLiteral("SELECT COUNT(*) FROM Properties"));
    ASSERT_GT(properties, 30000);
    const QString folder = work + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/properties.txt");
    const auto exportText = [&] {
        QAction* command = MenuAction(FormMain, QStringLiteral("Tools/Export Grid/To Text..."));
        ASSERT_TRUE(command && command->isEnabled());
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {file}); };
        prompts->clear();
        command->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << told().join(QLatin1Char('\n')).toStdString();
    };
    exportText();
    const QByteArray earlier = TestEnv::fileBytes(file);
    ASSERT_EQ(earlier.count('\n'), properties + 1) << "a header line and a line a property";

    ASSERT_TRUE(killHalfWay(QStringLiteral("export-text"), file)) << earlier.size() << " bytes exported before";
    EXPECT_TRUE(TestEnv::fileBytes(file) == earlier)
        << "the chosen name holds " << QFileInfo(file).size() << " bytes, not the earlier export's " << earlier.size();

    writeElsewhere({QStringLiteral("UPDATE Properties SET Street = 'Exported Lane' WHERE PropertyID = (SELECT MAX(PropertyID) FROM Properties)")});
    DataModProperties->RefreshPropertyList(false);
    exportText();
    const QByteArray next = TestEnv::fileBytes(file);
    EXPECT_EQ(next.count('\n'), properties + 1);
    EXPECT_TRUE(next.contains("Exported Lane"));
}
