// The print dialog over a real templates folder and property database: its
// modes, the template tree, printing, PDF files read back, previews and their
// clean-up, the e-mail hand-off and the remembered qualities.
#include <gtest/gtest.h>

#include "Email.h"
#include "FrmPrint.h"
#include "FrmReports.h"
#include "PrintingTestSupport.h"
#include "PromptService.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Takes string literals only, because QStringLiteral builds the QString at compile time; text held
// in a const char* goes through QLatin1String instead, as in the case tables below.
#define S QStringLiteral

// Prints one Caption line for each property, so a finished PDF can be checked by its "House n"
// lines. OrderBy fixes their order, which the save test compares.
const char* kBody = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT PropertyID, Caption, Promote FROM Properties</SQL><OrderBy>PropertyID</OrderBy></DataView>
 <Band type="detail" height="8" dataView="Query_Properties"><DBText left="0" top="0" width="80" height="6" field="Caption"/></Band>
</VornReport>)";

// Replaces the preview window and the printer dialog. The preview asks for printing at once, as if
// the user had pressed Print in it, and the printer dialog is then refused, so a print run goes
// through the whole chain without a printer.
class Devices : public ReportDevices {
public:
    int previews = 0;
    QList<int> copies;
    bool preview(TFormReports&, const ReportPages&, const std::function<bool()>& print) override
    {
        ++previews;
        return print();
    }
    bool printDialog(QPrinter& printer, int) override
    {
        // Noted before the refusal, so it shows what was preset on the printer: 3 when SpinCopies
        // stands at 3.
        copies << printer.copyCount();
        return false;   // cancelled: nothing reaches a printer
    }
};

// A missing or unreadable file gives an empty array, so a comparison with known content also fails
// when the file has been lost.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only; the calling test goes on after a failed open. The
// file is closed, and its bytes written out, when f goes out of scope.
void writeFile(const QString& file, const QByteArray& bytes)
{
    // QFile does not create folders when it opens a file, and the save test writes to "out", which
    // SetUp does not make.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a fresh data folder, database and set of templates for every test and points the
// program's globals and hooks at them. Tests call open(), choose a node with select() and then
// click the dialog's own buttons; what the dialog did is read from prompts, devices, opened and
// proposedNames.
struct PrintDialog : ::testing::Test {
    ScopedScriptedPrompts prompts;
    QString dir, db;
    // Not owned here: SetUp moves the object into setReportDevices, so this pointer must not be
    // used after TearDown has replaced the devices.
    Devices* devices = nullptr;
    QStringList opened;
    // Read by the openDocument hook at each call, so a test can change it between two previews.
    bool openResult = true;
    // Empty stands for a cancelled save dialog.
    QString saveAnswer;
    QStringList proposedNames;
    std::unique_ptr<TFormPrint> form;

    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        UseDataLocationPaths(dir);
        // Both folders are set after UseDataLocationPaths, so these are the values in force. The
        // closing slash matters, because file names are appended to TempFolderPath directly.
        TempFolderPath = dir + S("/tmp/");
        InstallAppDataFolder = dir + S("/appdata/");
        QDir().mkpath(TempFolderPath);
        QDir().mkpath(InstallAppDataFolder);
        // "Properties/Empty" gets no template; it is there to show that the tree lists empty
        // folders too.
        for (const char* sub : {"Properties/Letters", "Properties/Empty", "Contacts", "Enquiries"})
            QDir().mkpath(dir + S("/Print Templates/") + QLatin1String(sub));
        db = dir + S("/properties.sqlite");
        {
            // The inner block destroys the query and the connection handle before removeDatabase
            // is called, as Qt requires; otherwise it warns that the connection is still in use.
            QSqlDatabase c = QSqlDatabase::addDatabase(S("QSQLITE"), S("fx"));
            c.setDatabaseName(db);
            ASSERT_TRUE(c.open());
            QSqlQuery q(c);
            ASSERT_TRUE(q.exec(S("CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption TEXT, Promote INTEGER)")));
            // Properties 1 and 3 are promoted and 2 is not.
            ASSERT_TRUE(q.exec(S("INSERT INTO Properties VALUES (1, 'House 1', 1), (2, 'House 2', 0), (3, 'House 3', 1)")));
        }
        QSqlDatabase::removeDatabase(S("fx"));
        PrintRecordSources& s = printRecordSources();
        // Clears what an earlier test may have set, such as the contact picker, before this test's
        // own sources go in.
        s = PrintRecordSources();
        s.databaseFile = [this] { return db; };
        s.propertyListEmpty = [] { return false; };
        // Differs from the displayed list, so the two ranges can be told apart: the selected one
        // gives House 2 alone, the displayed one gives three houses.
        s.selectedPropertyID = [] { return 2; };
        s.currentPropertyPromoted = [] { return false; };
        s.displayedPropertyIDs = [] { return QList<int>{1, 2, 3}; };
        auto d = std::make_unique<Devices>();
        // Taken before the move, after which d is null.
        devices = d.get();
        setReportDevices(std::move(d));
        // Stands in for starting a PDF viewer: it notes the path and reports openResult, where
        // false means the viewer could not be started.
        TFormPrint::openDocument() = [this](const QString& f) {
            opened << f;
            return openResult;
        };
        TFormPrint::chooseSaveFile() = [this](QWidget*, const QString& proposed) {
            proposedNames << proposed;
            return saveAnswer;
        };
        // The two defaults differ, so a dialog that read the quality of the wrong mode would show
        // it: 2 belongs to saving and 1 to e-mail.
        SaveAsPDFDefaultQuality = 2;
        EmailPDFDefaultQuality = 1;
        // The headers differ in range and in the promoted flag, so that changing the selection
        // must change the controls.
        writeTemplate(S("Properties/List.rtm"), prDisplayed, false);
        writeTemplate(S("Properties/Letters/Defined.rtm"), prDefinedInTemplate, true);
        writeTemplate(S("Contacts/Labels.rtm"), prSelected, false);
    }
    // The form goes first, while the record sources and devices it was working with are still in
    // place.
    void TearDown() override
    {
        form.reset();
        printRecordSources() = PrintRecordSources();
        setReportDevices(nullptr);
    }
    void writeTemplate(const QString& relative, quint8 range, bool promoted)
    {
        TVornTemplateHeader h;
        // Fills in the defaults, so it has to come before the two fields that are set by hand.
        InitVornTemplateHeader(h);
        h.PrintRange = range;
        h.PromotedOnly = promoted ? 1 : 0;
        WriteTemplateFile(dir + S("/Print Templates/") + relative, h, QByteArray(kBody));
    }
    // The type and mode must be set before FormShow, which builds the tree and captions from them.
    // FormShow is called directly, so no modal loop has to be ended. Assigning form destroys the
    // previous dialog, and a reference from an earlier open() is dead from then on.
    TFormPrint& open(quint8 type, quint8 mode)
    {
        form = std::make_unique<TFormPrint>();
        form->PrintType = type;
        form->PrintFormType = mode;
        form->FormShow();
        return *form;
    }
    // Follows the captions level by level and returns null at the first part that is missing.
    // "Letters/Defined" looks for Letters among the top-level items, then for Defined among its
    // children; captions carry no ".rtm".
    QTreeWidgetItem* node(const QString& path) const
    {
        const QStringList parts = path.split('/');
        QTreeWidgetItem* found = nullptr;
        for (const QString& part : parts) {
            QTreeWidgetItem* next = nullptr;
            const int n = found ? found->childCount() : form->TreeView->topLevelItemCount();
            for (int i = 0; i < n && !next; ++i) {
                QTreeWidgetItem* c = found ? found->child(i) : form->TreeView->topLevelItem(i);
                if (c->text(0) == part)
                    next = c;
            }
            if (!next)
                return nullptr;
            found = next;
        }
        return found;
    }
    void select(const QString& path)
    {
        QTreeWidgetItem* n = node(path);
        ASSERT_TRUE(n) << path.toStdString();
        // Changing the current item makes the tree emit its selection signal, so the dialog reacts
        // as it would to a click.
        form->TreeView->setCurrentItem(n);
    }
    // Reads the PDF back as text and keeps the lines that begin with "House ", in the order found,
    // so both the choice of rows and their order can be checked.
    QStringList housesIn(const QString& pdf)
    {
        QStringList houses;
        for (const QString& line : pdfText(pdf).split('\n'))
            if (line.startsWith(S("House ")))
                houses.append(line.trimmed());
        return houses;
    }
    QStringList tempFolderFiles() const { return QDir(TempFolderPath).entryList(QDir::Files); }
};

} // namespace

TEST_F(PrintDialog, EachModeShowsItsRowsAndCaptions)
{
    const struct {
        quint8 mode;
        const char* title;
        const char* button;
        bool preview, copies, quality, email;
        // Not looked at for pfPrint, which has no quality row; the 0 there is a filler.
        int quality0;
    } cases[] = {
        {pfPrint, "Print", "&Print...", false, true, false, false, 0},
        {pfSaveAsPDF, "Save as pdf", "Save...", true, false, true, false, 2},
        {pfEmailPDF, "Email pdf", "Email...", true, false, true, true, 1},
    };
    for (const auto& c : cases) {
        // The cast makes the trace show a number; a quint8 would be printed as a character.
        SCOPED_TRACE(int(c.mode));
        TFormPrint& f = open(ptProperties, c.mode);
        EXPECT_EQ(f.windowTitle(), QLatin1String(c.title));
        EXPECT_EQ(f.ButtonPrint->text(), QLatin1String(c.button));
        EXPECT_TRUE(f.ButtonPrint->isDefault());
        // isHidden tells whether the widget itself was hidden, so the check does not depend on the
        // dialog being on the screen, as isVisible would.
        EXPECT_EQ(f.ButtonPreview->isHidden(), !c.preview);
        EXPECT_EQ(f.SpinCopies->isHidden(), !c.copies);
        EXPECT_EQ(f.LabelCopies->isHidden(), !c.copies);
        EXPECT_EQ(f.ComboQuality->isHidden(), !c.quality);
        EXPECT_EQ(f.EditEmailTo->isHidden(), !c.email);
        EXPECT_TRUE(f.EditEmailTo->isReadOnly());
        EXPECT_FALSE(f.CheckPromotedOnly->isHidden());
        EXPECT_EQ(f.CheckPromotedOnly->text(), S("Only properties that are marked as \"Promote\""));
        EXPECT_EQ(f.ComboQuality->count(), 5);
        EXPECT_EQ(f.ComboQuality->itemText(4), S("Best (full images) - Large file"));
        if (c.mode != pfPrint) {
            EXPECT_EQ(f.GetCurrentPDFQuality(), c.quality0);
        }
        // Nothing can run until a template is chosen.
        EXPECT_FALSE(f.ButtonPrint->isEnabled());
        EXPECT_FALSE(f.GroupRange->isEnabled());
        EXPECT_EQ(f.SpinCopies->minimum(), 1);
        EXPECT_EQ(f.SpinCopies->maximum(), 1000000);
        EXPECT_GE(f.minimumWidth(), 500);
        EXPECT_GE(f.minimumHeight(), 300);
    }
    form = std::make_unique<TFormPrint>();
    // Not one of the three modes in the table, so SetGUI has to refuse it. The exception is caught
    // by hand because its exact text is compared, and ADD_FAILURE covers the case where nothing is
    // thrown.
    form->PrintFormType = 3;
    try {
        form->SetGUI();
        ADD_FAILURE() << "an unknown mode was accepted";
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), S("Internal error: Unknown PrintFormType in TFormPrint.SetGUI."));
    }
    // The list has five entries, 0 to 4, so 5 is the first index past its end.
    EXPECT_THROW(form->SetCurrentPDFQuality(5), EInternalError);
}

TEST_F(PrintDialog, RangeCaptionsFollowTheRecordType)
{
    const struct {
        quint8 type;
        const char* selected;
        const char* displayed;
    } cases[] = {
        {ptProperties, "Selected property", "Displayed properties"},
        {ptContacts, "Selected contact", "Displayed contacts"},
        {ptCompanies, "Selected company", "Displayed companies"},
        {ptEnquiries, "Selected enquiry", "Displayed enquiries"},
        {ptEvents, "Selected event", "Displayed events"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        TFormPrint& f = open(c.type, pfPrint);
        EXPECT_EQ(f.RadioSelected->text(), QLatin1String(c.selected));
        EXPECT_EQ(f.RadioDisplayed->text(), QLatin1String(c.displayed));
        EXPECT_EQ(f.RadioDefinedInTemplate->text(), S("Defined in template"));
        EXPECT_EQ(f.CheckPromotedOnly->isHidden(), c.type != ptProperties);
        EXPECT_TRUE(f.ComboQuality->isHidden());
    }
    // The contacts tree holds the contacts folder only.
    open(ptContacts, pfPrint);
    // A count of 1 shows two things: templates of other record types are left out, and the
    // Contacts folder itself is not a node.
    ASSERT_EQ(form->TreeView->topLevelItemCount(), 1);
    EXPECT_EQ(form->TreeView->topLevelItem(0)->text(0), S("Labels"));

    form = std::make_unique<TFormPrint>();
    form->PrintType = ptNone;
    try {
        form->FormShow();
        ADD_FAILURE() << "type 4 was accepted";
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), S("Internal error: Unknown PrintType in TFormPrint.FillTreeView()"));
    }
}

TEST_F(PrintDialog, SelectingNodesFollowsTheTemplateHeader)
{
    TFormPrint& f = open(ptProperties, pfPrint);
    // Letters comes from a subfolder holding a template and Empty from one without, and both have
    // to be in the tree.
    ASSERT_TRUE(node(S("Letters/Defined")));
    ASSERT_TRUE(node(S("Empty")));
    select(S("Letters/Defined"));
    EXPECT_TRUE(f.ButtonPrint->isEnabled());
    EXPECT_TRUE(f.RadioDefinedInTemplate->isChecked());
    EXPECT_TRUE(f.CheckPromotedOnly->isChecked());
    // The second template has the opposite settings, so both controls must be set back; a range or
    // tick left over from Letters/Defined would fail here.
    select(S("List"));
    EXPECT_TRUE(f.RadioDisplayed->isChecked());
    EXPECT_FALSE(f.CheckPromotedOnly->isChecked());
    // A folder disables every action.
    select(S("Letters"));
    for (QWidget* w : {static_cast<QWidget*>(f.ButtonPrint), static_cast<QWidget*>(f.SpinCopies),
                       static_cast<QWidget*>(f.GroupRange), static_cast<QWidget*>(f.CheckPromotedOnly)})
        EXPECT_FALSE(w->isEnabled());
    QString file;
    // Start values for the output arguments. The call has to throw, so they are not looked at
    // afterwards.
    quint8 range = 9;
    bool promoted = true;
    try {
        f.GetPrintSettings(file, range, promoted);
        ADD_FAILURE() << "a folder gave print settings";
    } catch (const VornException& e) {
        // The folder name is treated like a template name, which is why the path in the message
        // ends in "Letters.rtm".
        EXPECT_EQ(e.message(), S("Unable to print template \"Letters\". Template file \"") + dir +
                                   S("/Print Templates/Properties/Letters.rtm\" does not exist."));
    }
    // A folder node shows the open folder while expanded.
    QTreeWidgetItem* letters = node(S("Letters"));
    letters->setExpanded(true);
    EXPECT_EQ(letters->data(0, Qt::UserRole).toInt(), 1);
    letters->setExpanded(false);
    EXPECT_EQ(letters->data(0, Qt::UserRole).toInt(), 0);
}

TEST_F(PrintDialog, PrintingPassesCopiesRangeAndReportsErrorsInTheDialog)
{
    TFormPrint& f = open(ptProperties, pfPrint);
    select(S("List"));
    f.SpinCopies->setValue(3);
    f.ButtonPrint->click();
    // One preview and one refused printer dialog. Refusing it is the user's choice and not an
    // error, so no box may appear.
    EXPECT_EQ(devices->previews, 1);
    EXPECT_EQ(devices->copies, QList<int>{3});
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join('|').toStdString();

    // A template removed after the tree was filled: the error box, the dialog stays.
    select(S("Letters/Defined"));
    // Removed after it was selected, so that the failure comes from printing and not from choosing
    // the node.
    QFile::remove(dir + S("/Print Templates/Properties/Letters/Defined.rtm"));
    f.ButtonPrint->click();
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
    EXPECT_TRUE(prompts->texts()[0].startsWith(S("Unable to print template \"Defined\".")));
    // Still 1 from the first run: the missing file is noticed before a preview is opened.
    EXPECT_EQ(devices->previews, 1);
}

TEST_F(PrintDialog, SaveAsPdfAsksBeforeReplacing)
{
    TFormPrint& f = open(ptProperties, pfSaveAsPDF);
    // Called directly, because the button is disabled without a template. The method throws; the
    // error box belongs to the click.
    EXPECT_THROW(f.SaveAsPDF(), VornException);   // "No template selected."
    select(S("List"));
    saveAnswer = dir + S("/out/list.pdf");
    writeFile(saveAnswer, "old");

    // The answer has to be waiting before the click, since the question is asked and answered
    // inside it.
    prompts->queueAnswer(PromptNo);
    f.ButtonPrint->click();
    EXPECT_EQ(readAll(saveAnswer), QByteArray("old"));
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.text, saveAnswer + S(" already exists. Do you want to replace it?"));
    EXPECT_EQ(prompts->records()[0].request.buttons, unsigned(PromptYes | PromptNo));
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Warning);
    // The proposed name is the template's caption with ".pdf".
    EXPECT_EQ(proposedNames, QStringList{S("List.pdf")});

    prompts->queueAnswer(PromptYes);
    f.ButtonPrint->click();
    EXPECT_EQ(housesIn(saveAnswer), (QStringList{S("House 1"), S("House 2"), S("House 3")}));

    // Cancelled save dialog: nothing asked, nothing written.
    prompts->clear();
    // An empty answer cancels the save dialog. The old prompts were cleared just before, so
    // whatever is recorded from here on belongs to the later clicks.
    saveAnswer.clear();
    f.ButtonPrint->click();
    EXPECT_TRUE(prompts->texts().isEmpty());

    // A target that cannot be written reaches the error box.
    saveAnswer = dir + S("/missing folder/") + QString(300, 'x') + S(".pdf");
    f.ButtonPrint->click();
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
}

TEST_F(PrintDialog, PreviewsGetDistinctFilesDeletedWhenTheDialogCloses)
{
    TFormPrint& f = open(ptProperties, pfSaveAsPDF);
    select(S("List"));
    f.ButtonPreview->click();
    f.ButtonPreview->click();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(QFileInfo(opened[0]).fileName(), S("List.pdf"));
    // The first preview is still on disk, so the second takes "List[2].pdf" and does not overwrite
    // a file that a viewer may have open.
    EXPECT_EQ(QFileInfo(opened[1]).fileName(), S("List[2].pdf"));
    EXPECT_EQ(housesIn(opened[1]).size(), 3);
    EXPECT_EQ(f.TempFiles, opened);

    // A viewer that cannot be started.
    openResult = false;
    f.ButtonPreview->click();
    EXPECT_EQ(prompts->texts(), QStringList{S("Unable to open pdf preview. Make sure you have a PDF viewer installed (for example Evince or Okular) and set as the desktop's default application for PDF files.")});
    // The PDF was made before the viewer failed to start, so it is listed as well and is deleted
    // with the others on closing.
    EXPECT_EQ(f.TempFiles.size(), 3);

    f.reject();
    EXPECT_TRUE(tempFolderFiles().isEmpty()) << tempFolderFiles().join(',').toStdString();
    EXPECT_FALSE(QFile::exists(TFormPrint::TempFilesListName()));
}

TEST_F(PrintDialog, DeleteTempFilesTouchesOnlyFilesInsideTheTemporaryFolder)
{
    const QString outside = dir + S("/outside.pdf");
    writeFile(outside, "keep");
    const QString inside = TempFolderPath + S("Old.pdf");
    writeFile(inside, "preview");
    const QString folder = TempFolderPath + S("folder");
    QDir().mkpath(folder);
    writeFile(folder + S("/inner.pdf"), "keep");
    const QString link = TempFolderPath + S("link.pdf");
    // The link lies inside the temporary folder but points out of it. Neither the link nor its
    // target may be deleted.
    ASSERT_TRUE(QFile::link(outside, link));
    // Begins with the temporary folder's path and yet names the file outside it, so comparing the
    // beginning of the path would not be enough.
    const QString dotdot = TempFolderPath + S("../outside.pdf");
    // Written before the dialog is created, because its constructor reads the list. Of the eight
    // entries the empty last one is dropped, which leaves the 7 expected below; the rest are
    // judged when they are deleted, not when they are loaded.
    writeFile(TFormPrint::TempFilesListName(),
              (QStringList{inside, outside, folder, link, dotdot, S("relative.pdf"), TempFolderPath + S("gone.pdf"), S("")}
                   .join('\n'))
                  .toUtf8());

    form = std::make_unique<TFormPrint>();
    EXPECT_EQ(form->TempFiles.size(), 7);
    form->DeleteTempFiles();
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_EQ(readAll(outside), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(folder + S("/inner.pdf")));
    // Refused and missing entries leave the list too, so they are not tried again next time.
    EXPECT_TRUE(form->TempFiles.isEmpty());
    EXPECT_FALSE(QFile::exists(TFormPrint::TempFilesListName()));
}

TEST_F(PrintDialog, EmailHandsThePdfToTheMailProgramWithTheChosenAddresses)
{
    const QString mail = TestEnv::makeTempDir();
    {
        QFile f(mail + S("/mailer.sh"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script stands in for the mail program. It appends each argument as a line to "args"
        // and copies an absolute .pdf path to "sent.pdf", both in its own folder, so the PDF can
        // still be read after the dialog has deleted its copy.
        f.write("#!/bin/sh\nd=$(dirname \"$0\")\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$d/args\"\n"
                "for a in \"$@\"; do case \"$a\" in /*.pdf) cp \"$a\" \"$d/sent.pdf\";; esac; done\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A global that TearDown does not put back, so the test restores it at its end.
    const QString oldCommand = MailHandOffCommand;
    MailHandOffCommand = mail + S("/mailer.sh");
    int picked = 5;
    QList<int> pickerCalls;
    PrintRecordSources& s = printRecordSources();
    // Captures by reference, so changing picked alters the answer of the next click.
    s.selectContact = [&](int current) {
        pickerCalls << current;
        return picked;
    };
    s.contactEmailAddresses = [](int id) {
        return id == 5 ? QStringList{S("ann@example.com"), S("ann@work.example")} : QStringList{};
    };
    s.contactName = [](int id) { return id == 5 ? S("Ann Smith") : S("Bob"); };

    TFormPrint& f = open(ptProperties, pfEmailPDF);
    EXPECT_TRUE(f.ButtonEmailTo->isEnabled());
    select(S("List"));
    // No recipient: the PDF is made and dropped, nothing is handed over.
    f.ButtonPrint->click();
    EXPECT_FALSE(QFile::exists(mail + S("/args")));
    EXPECT_TRUE(tempFolderFiles().isEmpty());

    f.ButtonEmailTo->click();
    EXPECT_EQ(f.EmailContactID, 5);
    // The contact's name, then the addresses in brackets, separated by a comma and a space; the
    // mailto argument below joins them with a comma alone.
    EXPECT_EQ(f.EditEmailTo->text(), S("Ann Smith (ann@example.com, ann@work.example)"));
    f.ButtonPrint->click();
    const QStringList args = QString::fromUtf8(readAll(mail + S("/args"))).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(args.last(), S("mailto:ann@example.com,ann@work.example"));
    EXPECT_EQ(housesIn(mail + S("/sent.pdf")).size(), 3);
    // Our copy is gone at once (the hand-off keeps its own) and is no longer listed.
    EXPECT_TRUE(tempFolderFiles().isEmpty());
    EXPECT_TRUE(f.TempFiles.isEmpty());

    // Cancel returns the current choice: the addresses are read again.
    f.ButtonEmailTo->click();
    // The picker is given the current choice: -1, meaning none, at the first click and 5 at the
    // second.
    EXPECT_EQ(pickerCalls, (QList<int>{-1, 5}));
    EXPECT_EQ(f.EmailAddresses.size(), 2);
    // None clears the choice; none again changes nothing.
    picked = -1;
    f.ButtonEmailTo->click();
    EXPECT_EQ(f.EmailContactID, -1);
    EXPECT_TRUE(f.EditEmailTo->text().isEmpty());
    EXPECT_TRUE(f.EmailAddresses.isEmpty());
    // A contact without addresses leaves the edit empty.
    picked = 8;
    f.ButtonEmailTo->click();
    // The contact stays chosen although it has no address; only the text is empty.
    EXPECT_EQ(f.EmailContactID, 8);
    EXPECT_TRUE(f.EditEmailTo->text().isEmpty());
    MailHandOffCommand = oldCommand;
}

TEST_F(PrintDialog, ClosingRemembersTheQualityOfItsMode)
{
    TFormPrint& f = open(ptProperties, pfEmailPDF);
    f.SetCurrentPDFQuality(4);
    f.reject();
    EXPECT_EQ(EmailPDFDefaultQuality, 4);
    EXPECT_EQ(SaveAsPDFDefaultQuality, 2);
    // Opening again destroys the dialog f refers to; from here on the tests go through form.
    EXPECT_EQ(open(ptProperties, pfEmailPDF).GetCurrentPDFQuality(), 4);
    EXPECT_EQ(open(ptProperties, pfSaveAsPDF).GetCurrentPDFQuality(), 2);
    form->SetCurrentPDFQuality(0);
    // Closing with accept stores the quality just as reject does, and index 0 is stored like any
    // other.
    form->accept();
    EXPECT_EQ(SaveAsPDFDefaultQuality, 0);
    EXPECT_EQ(EmailPDFDefaultQuality, 4);
    // The print mode stores nothing.
    open(ptProperties, pfPrint).reject();
    EXPECT_EQ(SaveAsPDFDefaultQuality, 0);
    EXPECT_EQ(EmailPDFDefaultQuality, 4);
}

TEST_F(PrintDialog, AFolderOnlyTreeOrACorruptTemplateNeverCrashes)
{
    // Two nested folders without a single template, so the tree has nodes but nothing to print.
    QDir(dir + S("/Print Templates/Enquiries")).mkpath(S("A/B"));
    TFormPrint& f = open(ptEnquiries, pfPrint);
    select(S("A/B"));
    EXPECT_FALSE(f.ButtonPrint->isEnabled());
    // A corrupt template can be chosen; printing it ends in an error box.
    writeFile(dir + S("/Print Templates/Enquiries/Broken.rtm"), "garbage");
    // The file was added after the dialog had filled its tree, so the tree has to be filled again
    // before the node exists.
    f.FillTreeView();
    select(S("Broken"));
    EXPECT_TRUE(f.ButtonPrint->isEnabled());
    // With no readable header to follow, the range stands at the selected record.
    EXPECT_TRUE(f.RadioSelected->isChecked());
    f.ButtonPrint->click();
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
}
