// Letters and print templates with another copy of the program running on
// the same data location: both copies print their response letters at once,
// one deleting an enquiry whose letter is queued; the other copy renames or
// deletes the template chosen in this copy's print window, or saves the
// template open in this copy's designer.
#include "ProgramFixture.h"

#include "../printing/PrintingTestSupport.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "EnquiryResponseRun.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "FrmPrint.h"
#include "FrmPrintTemplate.h"
#include "FrmReportDesigner.h"
#include "Globals.h"
#include "PrintTemplates.h"
#include "ReportModel.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The other copy: this test binary again, running only
// LettersCopy.RunsItsCommand on the first copy's settings, told what to do
// and talking back through files in a folder.
const char* const CopySettings = "VORN_TEST_LETTERS_COPY_SETTINGS";
const char* const CopyFolder = "VORN_TEST_LETTERS_COPY_FOLDER";
const char* const CopyCommand = "VORN_TEST_LETTERS_COPY_COMMAND";   // letters, rename, delete, range, design
const char* const CopyTemplate = "VORN_TEST_LETTERS_COPY_TEMPLATE"; // below the templates folder, no ".rtm"
const char* const CopyText = "VORN_TEST_LETTERS_COPY_TEXT";         // new name, range index, or the line the design adds

const QString DeletedElsewhere = S("has been deleted by another user");
const QString Unsent = S("You have unsent response messages.");
const QString ChangedElsewhere = S("has been changed by another user since you opened it");

QStringList linesOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeFile(const QString& file, const QString& text)
{
    QFile f(file + S(".part"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    ASSERT_TRUE(QFile::rename(file + S(".part"), file));
}

// The band a line added to a template prints on once per page.
int pageHeaderBand(const QString& file)
{
    TVornTemplateHeader header{};
    ReportTemplate report;
    LoadTemplateFile(file, header, &report);
    for (int i = 0; i < report.bands.size(); ++i)
        if (report.bands[i].type == ReportBandType::PageHeader || report.bands[i].type == ReportBandType::Title)
            return i;
    return report.bands.isEmpty() ? -1 : 0;
}

// Adds a line of text at the top of the template open in the designer and saves it.
void addLineAndSave(TFormReportDesigner& designer, const QString& file, const QString& text)
{
    const int band = pageHeaderBand(file);
    ASSERT_GE(band, 0);
    designer.addComponent(ReportComponentType::Label, band, QPointF(5, 1));
    ASSERT_TRUE(designer.setProperty(S("Caption"), text));
    designer.save();
}

// The print-queue rows of this copy, in the order they print.
QList<std::pair<int, QString>> ownQueue()
{
    QList<std::pair<int, QString>> rows;
    for (const QVariantList& r : DataModuleEnquiries->db()
                                     .select(S("SELECT EnquiryID, CustomerName FROM EnquiriesPrintQueue WHERE PresenceGUID = :G ORDER BY rowid"),
                                             {{S("G"), DataMod->PresenceGUID}})
                                     .rows)
        rows.push_back({r.value(0).toInt(), r.value(1).toString()});
    return rows;
}

// The letters of a PDF file printed from the outbox, a text each: the sample
// agency's letter fills one page.
QStringList lettersIn(const QString& pdf)
{
    if (!QFileInfo::exists(pdf))
        return {};
    QStringList pages = pdfText(pdf).split(QLatin1Char('\f'));
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

// The program as main() starts it on the first copy's data location, running
// one command as a user would, and writing "result": what it was told, a line
// each warning or error.
//  letters: answers the enquiries of the list, half way through its run
//    writing the enquiries of its print queue ("half") and waiting for
//    "resume"; then writes the enquiries of its print queue and how many its
//    run left to the other copy ("ready"), waits for "go" (naming an
//    enquiry), deletes that enquiry ("deleted"), and prints its queue with
//    Print All into "letters.pdf" ("letters": that file).
//  rename / delete: renames or deletes a template in Print Templates Manager.
//  range: picks the template's print range in Print Templates Manager.
//  design: adds a line to a template in the designer and saves it.
TEST(LettersCopy, RunsItsCommand)
{
    const QString settings = qEnvironmentVariable(CopySettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that the LettersOtherCopy cases start";
    const QString folder = qEnvironmentVariable(CopyFolder);
    const QString command = qEnvironmentVariable(CopyCommand);
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* prompts = answering.get();
    auto previous = setPromptService(std::move(answering));
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        FormMain->show();
        if (command == u"letters") {
            FormMain->action(S("ActionViewEnquiries"))->trigger();
            ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->isOpen());
            const auto queuedNow = [] {
                QStringList queued;
                for (const auto& [id, name] : ownQueue())
                    queued << QString::number(id);
                return queued;
            };
            bool paused = false;
            EnquiryResponseProgress progress;
            progress.setPosition = [&](int position) {
                if (paused || position < 50 || ownQueue().isEmpty())
                    return;
                paused = true;
                writeFile(folder + S("/half"), queuedNow().join(QLatin1Char(' ')) + QLatin1Char('\n'));
                EXPECT_TRUE(ProgramFixture::waitFor([&] { return QFile::exists(folder + S("/resume")); }, 120000));
            };
            const int leftToOther = PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir(), progress);
            ASSERT_TRUE(paused);
            writeFile(folder + S("/ready"), queuedNow().join(QLatin1Char(' ')) + QLatin1Char('\n') + QString::number(leftToOther)
                                               + QLatin1Char('\n'));
            ASSERT_TRUE(ProgramFixture::waitFor([&] { return QFile::exists(folder + S("/go")); }, 120000));
            DataModuleEnquiries->DeleteEnquiry(linesOf(folder + S("/go")).value(0).toInt());
            writeFile(folder + S("/deleted"), S("1"));
            prompts->clear();
            TFormEnquiryResponse window(*DataModuleEnquiries, FormMain);
            window.show();
            QCoreApplication::processEvents();
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) { return PrintToFile(modal, folder + S("/letters.pdf")); };
            window.ButtonPrintAll->click();
            QCoreApplication::processEvents();
            writeFile(folder + S("/letters"), folder + S("/letters.pdf\n"));
            writeFile(folder + S("/left"), QString::number(ownQueue().size()));
            window.hide();
        } else {
            TFormPrintTemplate window(FormMain);
            window.show();
            QCoreApplication::processEvents();
            QTreeWidgetItem* node = window.FindNode(qEnvironmentVariable(CopyTemplate));
            ASSERT_TRUE(node);
            window.SelectNode(node);
            if (command == u"rename") {
                prompts->queuedTexts.push_back({true, qEnvironmentVariable(CopyText)});
                window.RenameTemplate();
            } else if (command == u"range") {
                // The user picks the print range (its index in the box).
                window.ComboPrintRange->setCurrentIndex(qEnvironmentVariable(CopyText).toInt());
                QCoreApplication::processEvents();
            } else if (command == u"delete") {
                window.DeleteTemplate();
            } else {
                ASSERT_EQ(command, S("design"));
                const QString file = window.GetTemplateFileName(node);
                ModalAnswerer answerer;
                answerer.answer = [&](QWidget* modal, bool) {
                    auto* designer = qobject_cast<TFormReportDesigner*>(modal);
                    if (!designer)
                        return false;
                    addLineAndSave(*designer, file, qEnvironmentVariable(CopyText));
                    designer->close();
                    return true;
                };
                window.EditTemplate();
            }
            window.hide();
        }
        QStringList told;
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Warning || s.kind == PromptKind::Error)
                told << s.text.simplified();
        writeFile(folder + S("/result"), told.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    setPromptService(std::move(previous));
}

namespace {

struct LettersOtherCopy : ProgramFixture {
    // The other copy's setup for a command.
    TestChild::Setup otherCopy(const QString& folder, const QString& command, const QString& templ = QString(),
                               const QString& text = QString())
    {
        return {.test = S("LettersCopy.RunsItsCommand"),
                .environment = {{CopySettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                {CopyFolder, folder},
                                {CopyCommand, command},
                                {CopyTemplate, templ},
                                {CopyText, text}},
                .channels = QProcess::ForwardedErrorChannel,
                .timeoutMs = 180000};
    }
    // Runs the other copy to its end; what it was told.
    QStringList runOtherCopy(const QString& command, const QString& templ, const QString& text = QString())
    {
        const QString folder = TestEnv::makeTempDir();
        const TestChild::Result other = TestChild::run(otherCopy(folder, command, templ, text));
        EXPECT_TRUE(other.ended);
        EXPECT_EQ(other.exitCode, 0) << other.report();
        EXPECT_TRUE(other.passedOne()) << other.report();
        return linesOf(folder + S("/result"));
    }
    bool told(const QString& text) const
    {
        for (const auto& s : prompts->seen)
            if (s.text.contains(text))
                return true;
        return false;
    }
    // A property template of its own for the case, made from the particulars.
    QString propertyTemplate(const QString& name)
    {
        const QString file = PropertiesPrintTemplatesPath + QLatin1Char('/') + name + S(".rtm");
        EXPECT_TRUE(QFile::copy(PropertiesPrintTemplatesPath + S("/Particulars (A4 Paper).rtm"), file));
        return QDir::cleanPath(file);
    }
    // The templates the print window's tree offers, by path.
    static QStringList offered(QTreeWidget* tree)
    {
        QStringList paths;
        std::function<void(QTreeWidgetItem*, const QString&)> walk = [&](QTreeWidgetItem* item, const QString& path) {
            const QString here = path.isEmpty() ? item->text(0) : path + QLatin1Char('/') + item->text(0);
            if (TFormPrintTemplate::IsTemplateNode(item))
                paths << here;
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), here);
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i), QString());
        return paths;
    }
};

} // namespace

// Both copies answer the enquiries by letter at the same time, the other
// copy's run half done when this copy's begins, and print their queues at
// once, the other copy deleting an enquiry queued here: each enquiry is
// answered by one copy only, so every letter a single run would queue is
// printed exactly once overall (read back from each letter's PDF), none for
// the deleted enquiry; each copy is told how many enquiries it left to the
// other, prints its letters to the printer chosen for the first, and ends
// with its queue empty and every answered enquiry stamped.
TEST_F(LettersOtherCopy, TwoCopiesPrintTheirLettersAtOnce)
{
    // Every enquiry asks for a letter, and no e-mail.
    writeElsewhere({S("UPDATE Enquiries SET SendByPostalMail = 1, SendByEmail = 0, LastResponse = NULL")});
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    // What one copy alone answers: its queue after a run, emptied again.
    prompts->clear();
    EXPECT_EQ(PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir()), 0);
    QMap<int, QString> nameOf;
    for (const auto& [id, name] : ownQueue())
        nameOf.insert(id, name);
    DataModuleEnquiries->EmptyOutbox();
    ASSERT_GE(nameOf.size(), 4);

    const QString folder = TestEnv::makeTempDir();
    TestChild::Running other(otherCopy(folder, S("letters")));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + S("/half")) || !other.running(); }, 120000));
    ASSERT_TRUE(other.running()) << other.output().toStdString();
    const QStringList otherFirstHalf = linesOf(folder + S("/half")).value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_FALSE(otherFirstHalf.isEmpty());

    const QString pdf = TestEnv::makeTempDir() + S("/letters.pdf");
    QList<std::pair<int, QString>> queue;
    QStringList ready;
    QStringList ourLetters;
    int deleted = 0;
    int left = -1;
    prompts->clear();
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (PrintToFile(modal, pdf))
                return true;
            auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!outbox)
                return false;
            queue = ownQueue();
            // The other copy ends its run.
            writeFile(folder + S("/resume"), S("1"));
            EXPECT_TRUE(waitFor([&] { return QFile::exists(folder + S("/ready")) || !other.running(); }, 120000));
            ready = linesOf(folder + S("/ready"));
            if (queue.size() >= 3) {
                // The other copy deletes the second letter's enquiry, then both print.
                deleted = queue[1].first;
                writeFile(folder + S("/go"), QString::number(deleted));
                EXPECT_TRUE(waitFor([&] { return QFile::exists(folder + S("/deleted")) || !other.running(); }, 60000));
                outbox->ButtonPrintAll->click();
                QCoreApplication::processEvents();
                ourLetters = lettersIn(pdf);
                left = int(ownQueue().size());
            }
            outbox->ButtonClose->click();
            return true;
        };
        FormEnquiries->action(S("ActionEnquiryRespondAll"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    }
    const TestChild::Result ended = other.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.report();
    ASSERT_GE(queue.size(), 3) << "this copy answered the enquiries the other had not reached";
    ASSERT_GE(ready.size(), 2) << ended.report();
    const QStringList otherQueued = ready[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // Each enquiry in one queue only: the other copy's first half there, the rest here.
    QSet<int> here;
    for (const auto& [id, name] : queue)
        here.insert(id);
    for (const QString& id : otherFirstHalf)
        EXPECT_TRUE(otherQueued.contains(id)) << id.toStdString();
    for (const QString& id : otherQueued) {
        EXPECT_FALSE(here.contains(id.toInt())) << "queued by both copies: " << id.toStdString();
        EXPECT_TRUE(nameOf.contains(id.toInt())) << id.toStdString();
    }
    EXPECT_EQ(int(queue.size() + otherQueued.size()), int(nameOf.size())) << "none lost";
    EXPECT_EQ(ready[1].toInt(), int(queue.size())) << "the other copy left this copy's enquiries to it";
    const QString leftHere = EnquiriesLeftToOtherCopiesText(int(otherFirstHalf.size()));
    EXPECT_TRUE(told(leftHere)) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();

    // This copy: told once of the deletion and of what it left; its queue printed to the end.
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(told(DeletedElsewhere));
    EXPECT_TRUE(prompts->unexpected({DeletedElsewhere, Unsent, leftHere}).isEmpty())
        << prompts->unexpected({DeletedElsewhere, Unsent, leftHere}).join(QLatin1Char('\n')).toStdString();
    // The other copy: its queue printed to the end, nothing to tell.
    EXPECT_EQ(linesOf(folder + S("/left")).value(0), S("0")) << ended.report();
    const QStringList otherTold = linesOf(folder + S("/result"));
    EXPECT_TRUE(otherTold.isEmpty()) << otherTold.join(QLatin1Char('\n')).toStdString();

    // Every letter once overall, read back from the PDFs of both copies.
    const QStringList texts = ourLetters + lettersIn(linesOf(folder + S("/letters")).value(0));
    EXPECT_EQ(int(texts.size()), int(nameOf.size()) - 1) << "one letter per enquiry, none for the deleted one";
    QMap<QString, int> expected, printed;
    for (auto it = nameOf.cbegin(); it != nameOf.cend(); ++it)
        if (it.key() != deleted)
            ++expected[it.value()];
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        for (const QString& text : texts)
            if (text.contains(it.key()))
                ++printed[it.key()];
    EXPECT_EQ(printed, expected);
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(nameOf.value(deleted))) << "no letter for the deleted enquiry";

    // Every enquiry answered is stamped; the deleted one is not brought back.
    for (auto it = nameOf.cbegin(); it != nameOf.cend(); ++it) {
        if (it.key() == deleted)
            continue;
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1 AND LastResponse IS NOT NULL").arg(it.key())), 1)
            << it.key();
    }
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(deleted)), 0);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 0);
    EXPECT_EQ(IntegrityCheck(databaseFile()), S("ok"));
}

// The current letter of the outbox printed after another copy deleted its
// enquiry: the user is told, no print dialog opens, nothing is printed, and
// the row leaves the queue; the next letter prints.
TEST_F(LettersOtherCopy, LetterOfAnEnquiryTheOtherCopyDeletedIsNotPrinted)
{
    writeElsewhere({S("UPDATE Enquiries SET SendByPostalMail = 1, SendByEmail = 0")});
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    const QString pdf = TestEnv::makeTempDir() + S("/letter.pdf");
    QList<std::pair<int, QString>> queue;
    QStringList afterDelete;
    prompts->clear();
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (PrintToFile(modal, pdf))
                return true;
            auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!outbox)
                return false;
            queue = ownQueue();
            if (queue.size() >= 2) {
                const int gone = queue.first().first;
                writeElsewhere({S("DELETE FROM EnquiryProperties WHERE EnquiryID = %1").arg(gone),
                                S("DELETE FROM Enquiries WHERE EnquiryID = %1").arg(gone)});
                outbox->ButtonPrint->click();
                QCoreApplication::processEvents();
                afterDelete = answerer.titles;
                EXPECT_FALSE(QFileInfo::exists(pdf)) << "nothing printed for it";
                // The next letter prints as before.
                outbox->ButtonPrint->click();
                QCoreApplication::processEvents();
            }
            outbox->ButtonClose->click();
            return true;
        };
        FormEnquiries->action(S("ActionEnquiryRespondAll"))->trigger();
        QCoreApplication::processEvents();
    }
    ASSERT_GE(queue.size(), 2);
    EXPECT_EQ(afterDelete.size(), 1) << "no print dialog for it: " << afterDelete.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told(DeletedElsewhere));
    EXPECT_TRUE(prompts->unexpected({DeletedElsewhere, Unsent}).isEmpty())
        << prompts->unexpected({DeletedElsewhere, Unsent}).join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(pdfText(pdf).contains(queue[1].second));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1 AND LastResponse IS NOT NULL").arg(queue[1].first)), 1);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(queue.first().first)), 0);
}

// The template chosen in this copy's print window, renamed or deleted by the
// other copy before Save is pressed: the user is told it is not there, the
// tree offers the templates as they are now, and the renamed one prints.
TEST_F(LettersOtherCopy, TemplateTheOtherCopyRenamedOrDeletedIsOfferedAsItIsNow)
{
    const struct {
        const char* command;
        const char* newName;   // rename only
    } cases[] = {{"rename", "Harbour Particulars Renamed"}, {"delete", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const QString name = S("Harbour Particulars ") + QLatin1String(c.command);
        propertyTemplate(name);
        const QString pdf = TestEnv::makeTempDir() + S("/particulars.pdf");
        QStringList before, after, otherTold;
        bool printed = false;
        prompts->clear();
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) {
                if (ChooseFiles(modal, {pdf}))
                    return true;
                auto* print = qobject_cast<TFormPrint*>(modal);
                if (!print)
                    return false;
                const QList<QTreeWidgetItem*> found = print->TreeView->findItems(name, Qt::MatchRecursive);
                EXPECT_EQ(found.size(), 1);
                if (found.isEmpty())
                    return false;
                print->TreeView->setCurrentItem(found.first());
                before = offered(print->TreeView);
                otherTold = runOtherCopy(QLatin1String(c.command), S("Properties/") + name,
                                         c.newName ? QLatin1String(c.newName) : QString());
                print->ButtonPrint->click();
                QCoreApplication::processEvents();
                after = offered(print->TreeView);
                EXPECT_FALSE(print->ButtonPrint->isEnabled()) << "nothing chosen to print";
                if (c.newName) {
                    const QList<QTreeWidgetItem*> renamed = print->TreeView->findItems(QLatin1String(c.newName), Qt::MatchRecursive);
                    EXPECT_EQ(renamed.size(), 1);
                    if (!renamed.isEmpty()) {
                        print->TreeView->setCurrentItem(renamed.first());
                        print->ButtonPrint->click();
                        QCoreApplication::processEvents();
                        printed = QFileInfo(pdf).size() > 0;
                    }
                }
                print->ButtonClose->click();
                return true;
            };
            FormMain->action(S("ActionSaveAsPDF"))->trigger();
            QCoreApplication::processEvents();
            EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_TRUE(otherTold.isEmpty()) << otherTold.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(before.contains(name));
        EXPECT_FALSE(after.contains(name)) << after.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told(S("does not exist")));
        EXPECT_TRUE(prompts->unexpected({S("does not exist")}).isEmpty())
            << prompts->unexpected({S("does not exist")}).join(QLatin1Char('\n')).toStdString();
        if (c.newName) {
            EXPECT_TRUE(after.contains(QLatin1String(c.newName)));
            EXPECT_TRUE(printed);
            if (printed) {
                EXPECT_FALSE(pdfText(pdf).trimmed().isEmpty());
            }
        } else {
            EXPECT_EQ(after.size(), before.size() - 1);
        }
    }
}

// The template open in this copy's designer, saved meanwhile by the other
// copy's designer: this copy's save asks whether to replace the other
// copy's version. No keeps the other copy's template, Yes this copy's; the
// template then prints whole from the version kept, and never from both.
TEST_F(LettersOtherCopy, DesignerSaveAsksBeforeReplacingTheOtherCopysTemplate)
{
    const struct {
        PromptButton answer;
        bool oursKept;
    } cases[] = {{PromptNo, false}, {PromptYes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oursKept ? "replace" : "keep the other copy's");
        const QString name = c.oursKept ? S("Harbour Window Replaced") : S("Harbour Window Kept");
        const QString file = propertyTemplate(name);
        const QString theirs = S("OtherCopysLine");
        const QString ours = S("ThisCopysLine");
        QStringList otherTold;
        bool asked = false;
        prompts->clear();
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) {
                if (auto* designer = qobject_cast<TFormReportDesigner*>(modal)) {
                    otherTold = runOtherCopy(S("design"), S("Properties/") + name, theirs);
                    prompts->queued.push_back(c.answer);
                    addLineAndSave(*designer, file, ours);
                    asked = told(ChangedElsewhere);
                    // Closing with the changes unsaved: the user lets them go.
                    if (designer->modified())
                        prompts->queued.push_back(PromptNo);
                    designer->close();
                    return true;
                }
                auto* manager = qobject_cast<TFormPrintTemplate*>(modal);
                if (!manager)
                    return false;
                QTreeWidgetItem* node = manager->FindNode(S("Properties/") + name);
                EXPECT_TRUE(node);
                if (node) {
                    manager->SelectNode(node);
                    manager->EditTemplate();
                }
                manager->reject();
                return true;
            };
            QAction* open = FormMain->action(S("Print Templates Manager..."));
            ASSERT_TRUE(open && open->isEnabled());
            open->trigger();
            QCoreApplication::processEvents();
            EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_TRUE(otherTold.isEmpty()) << otherTold.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(asked) << "the user is asked before the other copy's template is replaced";

        // Printed whole, from the version kept: the particulars as the
        // shipped template prints them, and the one line kept.
        const auto printed = [&](const QString& report) {
            const QString pdf = TestEnv::makeTempDir() + S("/particulars.pdf");
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {pdf}) || PrintReport(modal, report); };
            FormMain->action(S("ActionSaveAsPDF"))->trigger();
            QCoreApplication::processEvents();
            EXPECT_GT(QFileInfo(pdf).size(), 0) << report.toStdString();
            return pdfText(pdf);
        };
        const QString text = printed(name);
        EXPECT_EQ(text.contains(ours), c.oursKept) << text.toStdString();
        EXPECT_EQ(text.contains(theirs), !c.oursKept) << text.toStdString();
        // Word for word: the line added may share a text line with the header.
        const QRegularExpression space(S("\\s+"));
        const QStringList shipped = printed(S("Particulars (A4 Paper)")).split(space, Qt::SkipEmptyParts);
        QStringList words = text.split(space, Qt::SkipEmptyParts);
        ASSERT_GT(shipped.size(), 20);
        for (const QString& word : shipped)
            EXPECT_TRUE(words.removeOne(word)) << word.toStdString();
        EXPECT_EQ(words, QStringList{c.oursKept ? ours : theirs});
    }
}

// Print Templates Manager's commands on a template the other copy deleted
// after this copy listed it: the user is told it is not found, before any
// question; nothing is opened, copied or renamed; and the tree shows the
// templates as they are now, the template's folder still chosen.
TEST_F(LettersOtherCopy, ManagerCommandOnATemplateTheOtherCopyDeletedSaysSo)
{
    const struct {
        const char* name;
        QAction* TFormPrintTemplate::*action;
    } cases[] = {{"Edit", &TFormPrintTemplate::ActionEditTemplate},
                 {"Rename", &TFormPrintTemplate::ActionRenameTemplate},
                 {"Delete", &TFormPrintTemplate::ActionDeleteTemplate},
                 {"Clone", &TFormPrintTemplate::ActionCloneTemplate}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = S("Harbour Gone ") + QLatin1String(c.name);
        const QString file = propertyTemplate(name);
        QStringList otherTold, windows;
        bool listedAfter = true;
        QString chosenAfter;
        prompts->clear();
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) {
                auto* manager = qobject_cast<TFormPrintTemplate*>(modal);
                if (!manager)
                    return false;
                QTreeWidgetItem* node = manager->FindNode(S("Properties/") + name);
                EXPECT_TRUE(node);
                if (node) {
                    manager->SelectNode(node);
                    otherTold = runOtherCopy(S("delete"), S("Properties/") + name);
                    QAction* command = manager->*c.action;
                    EXPECT_TRUE(command && command->isEnabled());
                    if (command)
                        command->trigger();
                    QCoreApplication::processEvents();
                    listedAfter = manager->FindNode(S("Properties/") + name) != nullptr;
                    chosenAfter = manager->TreeView->currentItem() ? manager->TreeView->currentItem()->text(0) : QString();
                }
                manager->reject();
                return true;
            };
            QAction* open = FormMain->action(S("Print Templates Manager..."));
            ASSERT_TRUE(open && open->isEnabled());
            open->trigger();
            QCoreApplication::processEvents();
            windows = answerer.titles;
        }
        EXPECT_TRUE(otherTold.isEmpty()) << otherTold.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(windows.size(), 1) << "nothing opened: " << windows.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told(S("not found."))) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(prompts->unexpected({S("not found.")}).isEmpty())
            << prompts->unexpected({S("not found.")}).join(QLatin1Char('\n')).toStdString();
        for (const auto& s : prompts->seen)
            EXPECT_FALSE(s.text.startsWith(S("Are you sure"))) << s.text.toStdString();
        EXPECT_TRUE(prompts->textsAsked.isEmpty()) << prompts->textsAsked.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(listedAfter) << "the tree is read again";
        EXPECT_EQ(chosenAfter, S("Properties"));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(PropertiesPrintTemplatesPath + S("/Copy of ") + name + S(".rtm")));
    }
}

// One template in both copies' Print Templates Managers: the other copy picks
// its print range while this copy shows the range as it was, and this
// copy's user then turns "promoted only" over. Each copy writes only the value
// its user changed, so the template keeps both, and this copy shows the
// range as the other copy stored it.
TEST_F(LettersOtherCopy, RangeAndPromotedOnlyChosenInTwoCopiesAreBothKept)
{
    const QString file = propertyTemplate(S("Harbour Particulars range"));
    TVornTemplateHeader header{};
    ReadVornTemplateHeader(file, header);
    ASSERT_EQ(header.PrintRange, 0);
    const bool promoted = header.promotedOnly();
    TFormPrintTemplate window(FormMain);
    window.show();
    QCoreApplication::processEvents();
    QTreeWidgetItem* node = window.FindNode(S("Properties/Harbour Particulars range"));
    ASSERT_TRUE(node);
    window.SelectNode(node);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.ComboPrintRange->currentIndex(), 0);
    ASSERT_TRUE(window.CheckPromotedOnly->isEnabled());
    ASSERT_EQ(window.CheckPromotedOnly->isChecked(), promoted);
    prompts->clear();

    const QStringList otherTold = runOtherCopy(S("range"), S("Properties/Harbour Particulars range"), S("1"));
    EXPECT_TRUE(otherTold.isEmpty()) << otherTold.join(QLatin1Char('\n')).toStdString();
    ReadVornTemplateHeader(file, header);
    ASSERT_EQ(header.PrintRange, 1) << "the other copy stored its range";
    ASSERT_EQ(window.ComboPrintRange->currentIndex(), 0) << "shown as it was read here";

    window.CheckPromotedOnly->click();
    QCoreApplication::processEvents();

    ReadVornTemplateHeader(file, header);
    EXPECT_EQ(header.PrintRange, 1) << "the other copy's range is kept";
    EXPECT_EQ(header.promotedOnly(), !promoted) << "this copy's choice is stored";
    EXPECT_EQ(window.ComboPrintRange->currentIndex(), 1) << "shown as stored";
    EXPECT_EQ(window.CheckPromotedOnly->isChecked(), !promoted);
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    window.hide();
}

// Print All into a file: the print dialog opens once, and the file holds
// every letter of the queue, one after the other in the queue's order, not
// only the last; every enquiry answered is stamped and the queue is empty.
TEST_F(LettersOtherCopy, PrintAllToAFileKeepsEveryLetter)
{
    writeElsewhere({S("UPDATE Enquiries SET SendByPostalMail = 1, SendByEmail = 0, LastResponse = NULL")});
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    const QString pdf = TestEnv::makeTempDir() + S("/letters.pdf");
    QList<std::pair<int, QString>> queue;
    int dialogs = 0;
    int left = -1;
    prompts->clear();
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (PrintToFile(modal, pdf)) {
                ++dialogs;
                return true;
            }
            auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!outbox)
                return false;
            queue = ownQueue();
            outbox->ButtonPrintAll->click();
            QCoreApplication::processEvents();
            left = int(ownQueue().size());
            outbox->ButtonClose->click();
            return true;
        };
        FormEnquiries->action(S("ActionEnquiryRespondAll"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_GE(queue.size(), 3);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(left, 0);
    const QStringList letters = lettersIn(pdf);
    ASSERT_EQ(letters.size(), queue.size()) << "one letter per queued enquiry in the file";
    for (int i = 0; i < queue.size(); ++i) {
        EXPECT_TRUE(letters[i].contains(queue[i].second)) << "letter " << i << " is " << queue[i].second.toStdString();
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1 AND LastResponse IS NOT NULL").arg(queue[i].first)), 1)
            << queue[i].first;
    }
    EXPECT_TRUE(prompts->unexpected({Unsent}).isEmpty()) << prompts->unexpected({Unsent}).join(QLatin1Char('\n')).toStdString();
}
