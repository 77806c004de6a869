/*
 * Drives TFormReports from end to end: a template is written to a temporary data folder, saved or
 * printed as a PDF against a small SQLite database, and the text of that PDF is compared with the
 * rows expected. The fixture fills the global record sources that play the main window, and resets
 * them and the report devices afterwards, because both outlive a test. Prompts are scripted, so an
 * answer has to be queued before the call that asks for it. Refusals show up either as a recorded
 * prompt or as a VornException whose text is checked.
 */
#include <gtest/gtest.h>

#include "FrmReports.h"
#include "PrintTemplateRoots.h"
#include "PrintingTestSupport.h"
#include "PromptService.h"
#include "ReportRender.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// The %1 inside the data view takes a criterion or nothing; writeTemplate fills it. Each caption
// prints in a band of its own, which lets housesIn read one house per line, and the summary text
// does not start with "House ", so it is not counted.
const char* kPropertiesBody = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT PropertyID, Caption, Promote FROM Properties</SQL><OrderBy>PropertyID</OrderBy>%1</DataView>
 <Band type="detail" height="8" dataView="Query_Properties"><DBText left="0" top="0" width="80" height="6" field="Caption"/></Band>
 <Band type="summary" height="8"><Label left="0" top="0" width="80" height="6">End of list</Label></Band>
</VornReport>)";

// A data location's templates folder and a property database, with the
// record sources of a main window showing properties 1 to 3.
class ReportHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = TestEnv::makeTempDir();
        UseDataLocationPaths(dir_);
        for (const char* sub : {"Properties/Promotion", "Contacts", "Enquiries/Letters"})
            QDir().mkpath(dir_ + QStringLiteral("/Print Templates/") + QLatin1String(sub));
        db_ = dir_ + QStringLiteral("/properties.sqlite");
        {
            // The connection and the query live in an inner scope so that both are gone when
            // removeDatabase runs; Qt warns about a connection still in use otherwise.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fx"));
            db.setDatabaseName(db_);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption TEXT, Promote INTEGER)")));
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Enquiries (EnquiryID INTEGER PRIMARY KEY, Name TEXT)")));
            // House 2 is the one row with Promote 0, so a promoted-only run over all three leaves
            // House 1 and House 3.
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Properties VALUES (1, 'House 1', 1), (2, 'House 2', 0), (3, 'House 3', 1)")));
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Enquiries VALUES (7, 'Ann Smith'), (8, 'Bob Jones')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fx"));

        PrintRecordSources& s = printRecordSources();
        // Starting from a fresh value keeps a source set by an earlier test from answering in this
        // one.
        s = PrintRecordSources();
        s.databaseFile = [this] { return db_; };
        s.propertyListEmpty = [] { return false; };
        // Captured through this, so the source reads selected_ when it is called, not when it is
        // set up.
        s.selectedPropertyID = [this] { return selected_; };
        // Has to agree with the Promote column above, where property 2 is the unpromoted one.
        s.currentPropertyPromoted = [this] { return selected_ != 2; };
        s.displayedPropertyIDs = [] { return QList<int>{1, 2, 3}; };
        // Enquiry 7 mixes an unpromoted property (2) with a promoted one (3); any other number
        // gives an empty hotlist, which the listing test uses with enquiry 9.
        s.hotlistPropertyIDs = [](int enquiry) { return enquiry == 7 ? QList<int>{2, 3} : QList<int>{}; };
        s.printQueueEnquiryID = [] { return 8; };
        s.enquiriesWindowOpen = [] { return false; };
        s.contactsWindowOpen = [] { return false; };
    }
    void TearDown() override
    {
        // The sources hold lambdas that capture this fixture, so they must be dropped before it is
        // destroyed.
        printRecordSources() = PrintRecordSources();
        setReportDevices(nullptr);
    }

    // Writes a properties template with a header built from the arguments and returns its full
    // path. The relative name is appended as it is and may contain a subfolder that SetUp created.
    // A body passed in needs a %1, because the criteria are put in with arg().
    QString writeTemplate(const QString& relative, const QString& criteria = {}, quint8 range = prDisplayed,
                          bool promoted = false, const char* body = kPropertiesBody)
    {
        TVornTemplateHeader h;
        InitVornTemplateHeader(h);
        h.PrintRange = range;
        h.PromotedOnly = promoted ? 1 : 0;
        const QString file = PropertiesPrintTemplatesPath + relative;
        WriteTemplateFile(file, h, QString::fromUtf8(body).arg(criteria).toUtf8());
        return file;
    }

    // Returns the captions in the order they appear in the PDF text, so comparing with a list
    // checks the order of the rows as well as the choice.
    QStringList housesIn(const QString& pdf)
    {
        QStringList houses;
        for (const QString& line : pdfText(pdf).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("House ")))
                houses.append(line.trimmed());
        return houses;
    }

    QString dir_;
    QString db_;
    int selected_ = 2;
};

// Takes the place of the preview window and the print dialog, answers as the flags say and counts
// the calls. The flags can be changed between two prints of one test.
class RecordingDevices : public ReportDevices {
public:
    bool printFromPreview = false;
    bool acceptDialog = true;
    int previews = 0;
    int dialogs = 0;
    bool preview(TFormReports&, const ReportPages&, const std::function<bool()>& print) override
    {
        ++previews;
        // The print callback runs only when the flag is set, and its result becomes the result of
        // the preview, so a cancelled dialog inside it still reads as not printed.
        return printFromPreview && print();
    }
    bool printDialog(QPrinter&, int) override
    {
        ++dialogs;
        return acceptDialog;
    }
};

} // namespace

// One template serves all four cases, and its header says displayed and not promoted, so what
// differs between the outputs comes from the arguments. With prDefinedInTemplate the promoted flag
// has no effect: the template has no criterion, and all three houses print.
TEST_F(ReportHost, SavePropertiesToPdfBindsEachRange)
{
    ScopedScriptedPrompts prompts;
    const QString tpl = writeTemplate(QStringLiteral("Promotion/List.rtm"));
    const struct {
        quint8 range;
        bool promoted;
        QStringList expected;
    } cases[] = {
        {prSelected, false, {QStringLiteral("House 2")}},
        {prDisplayed, false, {QStringLiteral("House 1"), QStringLiteral("House 2"), QStringLiteral("House 3")}},
        {prDisplayed, true, {QStringLiteral("House 1"), QStringLiteral("House 3")}},
        {prDefinedInTemplate, true, {QStringLiteral("House 1"), QStringLiteral("House 2"), QStringLiteral("House 3")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.range));
        // Both the range and the flag go into the name, because prDisplayed occurs twice and a
        // shared file could hide a save that wrote nothing.
        const QString pdf = dir_ + QStringLiteral("/out%1%2.pdf").arg(c.range).arg(c.promoted);
        TFormReports host;
        // The stored relative name with "\" resolves against the properties folder.
        host.SavePropertiesToPDF(pdf, QStringLiteral("Promotion\\List.rtm"), c.range, 1, c.promoted);
        EXPECT_EQ(housesIn(pdf), c.expected);
    }
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_TRUE(QFile::exists(tpl));
}

// The fixture selects property 2, which is not promoted, so asking for promoted only contradicts
// the selection. Cancel leaves no file; OK prints House 2 in spite of the flag.
TEST_F(ReportHost, PromotedOnlyWarningDecidesForAnUnpromotedSelection)
{
    ScopedScriptedPrompts prompts;
    writeTemplate(QStringLiteral("One.rtm"));
    const QString pdf = dir_ + QStringLiteral("/one.pdf");
    prompts->queueAnswer(PromptCancel);
    TFormReports().SavePropertiesToPDF(pdf, QStringLiteral("One.rtm"), prSelected, 1, true);
    EXPECT_FALSE(QFile::exists(pdf));
    prompts->queueAnswer(PromptOk);
    TFormReports().SavePropertiesToPDF(pdf, QStringLiteral("One.rtm"), prSelected, 1, true);
    EXPECT_EQ(housesIn(pdf), QStringList{QStringLiteral("House 2")});
    // One question for each of the two saves; the size is asserted first because the next lines
    // index into the records.
    ASSERT_EQ(prompts->records().size(), 2u);
    EXPECT_EQ(prompts->records()[0].request.text, ReportMessages::PromoteOnSave);
    EXPECT_EQ(prompts->records()[0].request.buttons, PromptOk | PromptCancel);

    // Printing asks with its own text; Cancel returns false.
    prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(TFormReports().PrintTemplate(QStringLiteral("One.rtm"), ptProperties, prSelected, true, false, false, 1));
    EXPECT_EQ(prompts->records().back().request.text, ReportMessages::PromoteOnPrint);

    // With the promoted flag off there is no question to ask, so the call goes straight to the
    // empty list, which is an exception and not a prompt.
    printRecordSources().propertyListEmpty = [] { return true; };
    try {
        TFormReports().SavePropertiesToPDF(pdf, QStringLiteral("One.rtm"), prSelected, 1, false);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to save property to PDF file: No property selected."));
    }
}

// The displayed range would give houses 1 to 3, but the criterion in the template wins and only
// House 3 prints, with a message saying so. When the caller asks for prDefinedInTemplate that is
// the expected outcome, and no message appears.
TEST_F(ReportHost, TemplateWithOwnCriteriaPrintsItsOwnSelection)
{
    ScopedScriptedPrompts prompts;
    writeTemplate(QStringLiteral("Own.rtm"), QStringLiteral(R"(<Criterion field="PropertyID" operator="equal" value="3"/>)"));
    const QString pdf = dir_ + QStringLiteral("/own.pdf");
    TFormReports().SavePropertiesToPDF(pdf, QStringLiteral("Own.rtm"), prDisplayed, 1, false);
    EXPECT_EQ(housesIn(pdf), QStringList{QStringLiteral("House 3")});
    EXPECT_EQ(prompts->texts(), QStringList{ReportMessages::RangeInTemplate});
    // Without this the message of the first save would still be in the list checked below.
    prompts->clear();
    TFormReports().SavePropertiesToPDF(pdf, QStringLiteral("Own.rtm"), prDefinedInTemplate, 1, false);
    EXPECT_TRUE(prompts->texts().isEmpty());
}

// A listing takes its properties from the hotlist and keeps the promoted ones, although the
// template header here has PromotedOnly off. Cases that cannot be tied to the hotlist are refused,
// since printing them would list properties the enquiry does not have.
TEST_F(ReportHost, EnquiryListingListsOnlyTheHotlistOrNothing)
{
    ScopedScriptedPrompts prompts;
    const QString pdf = dir_ + QStringLiteral("/listing.pdf");
    writeTemplate(QStringLiteral("Listing.rtm"));
    TFormReports().SaveEnquiryListingToPDF(7, QStringLiteral("Listing.rtm"), pdf, 1);
    EXPECT_EQ(housesIn(pdf), QStringList{QStringLiteral("House 3")});   // House 2 is not promoted
    // The loop below checks after each refusal that no file exists, so the good listing must be
    // gone first.
    QFile::remove(pdf);

    // The view is named Other, so there is no Query_Properties to bind the hotlist to. The %1
    // stands outside the view and is filled with nothing.
    const char* noView = R"(<VornReport>%1<DataView name="Other"><SQL>SELECT Caption FROM Properties</SQL></DataView>
 <Band type="detail" height="8" dataView="Other"><DBText left="0" top="0" width="80" height="6" field="Caption"/></Band></VornReport>)";
    writeTemplate(QStringLiteral("NoView.rtm"), {}, prDisplayed, true, noView);
    // This criterion would print all three houses whatever the hotlist holds. An interactive save
    // only shows RangeInTemplate; the listing throws it.
    writeTemplate(QStringLiteral("Own.rtm"), QStringLiteral(R"(<Criterion field="PropertyID" operator="in list" value="1, 2, 3"/>)"));
    writeTemplate(QStringLiteral("Defined.rtm"), {}, prDefinedInTemplate);
    const struct {
        const char* file;
        int enquiry;
        QString message;
    } cases[] = {
        {"NoView.rtm", 7, ReportMessages::ListingWithoutProperties},
        {"Own.rtm", 7, ReportMessages::RangeInTemplate},
        {"Defined.rtm", 7, ReportMessages::ListingRangeInTemplate},
        {"Listing.rtm", 9, ReportMessages::NoDisplayedProperties},
        {"Missing.rtm", 7, QStringLiteral("Template file Missing.rtm not found.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            TFormReports().SaveEnquiryListingToPDF(c.enquiry, QLatin1String(c.file), pdf, 1);
            ADD_FAILURE() << "no exception";
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(QFile::exists(pdf));
    }
    EXPECT_TRUE(prompts->texts().isEmpty());   // an unattended run shows no boxes
}

// The window checks come before the template's queries are looked at: the same contacts call fails
// first on the closed window and, once that is reported open, on the missing contacts query.
TEST_F(ReportHost, ChecksBeforePrinting)
{
    ScopedScriptedPrompts prompts;
    writeTemplate(QStringLiteral("List.rtm"));
    const struct {
        quint8 type;
        quint8 range;
        QString message;
    } cases[] = {
        {ptContacts, prSelected, QStringLiteral("The contacts window must be open to print the selected contact.")},
        {ptContacts, prDisplayed, QStringLiteral("The contacts window must be open to print the displayed contacts.")},
        {ptCompanies, prSelected, QStringLiteral("The companies window must be open to print the selected company.")},
        {ptEnquiries, prDisplayed, QStringLiteral("The enquiries window must be open to print the displayed enquiries.")},
        {ptEvents, prSelected, QStringLiteral("Unable to print event: No event selected.")},
    };
    for (const auto& c : cases) {
        try {
            TFormReports().PrintTemplate(QStringLiteral("List.rtm"), c.type, c.range, false, false, false, 1);
            // The expected message identifies the case, as this loop sets no trace; ADD_FAILURE
            // lets the remaining cases run.
            ADD_FAILURE() << c.message.toStdString();
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A contacts template without its query cannot bind the selection.
    printRecordSources().contactsWindowOpen = [] { return true; };
    try {
        TFormReports().PrintTemplate(QStringLiteral("List.rtm"), ptContacts, prSelected, false, false, false, 1);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), ReportMessages::NoContactsQuery);
    }
}

TEST_F(ReportHost, PrintingThroughPreviewDialogAndPrinter)
{
    ScopedScriptedPrompts prompts;
    writeTemplate(QStringLiteral("List.rtm"));
    auto devices = std::make_unique<RecordingDevices>();
    // Taken before the move, which empties the unique_ptr. It is usable until TearDown replaces
    // the devices, which happens after the test body.
    RecordingDevices* rec = devices.get();
    setReportDevices(std::move(devices));

    // One host is used for all three prints because the PDF output is set on its own printer; a
    // new host would not have these settings.
    TFormReports host;
    const QString pdf = dir_ + QStringLiteral("/printed.pdf");
    host.printer().setOutputFormat(QPrinter::PdfFormat);
    host.printer().setOutputFileName(pdf);
    // Preview closed without printing.
    EXPECT_FALSE(host.PrintTemplate(QStringLiteral("List.rtm"), ptProperties, prDisplayed, false, true, true, 1));
    EXPECT_FALSE(QFile::exists(pdf));
    // Print dialog cancelled.
    rec->acceptDialog = false;
    EXPECT_FALSE(host.PrintTemplate(QStringLiteral("List.rtm"), ptProperties, prDisplayed, false, false, true, 1));
    EXPECT_FALSE(QFile::exists(pdf));
    // Printed from the preview, two copies, on the printer the host kept.
    rec->acceptDialog = true;
    rec->printFromPreview = true;
    EXPECT_TRUE(host.PrintTemplate(QStringLiteral("List.rtm"), ptProperties, prDisplayed, true, true, true, 2));
    EXPECT_EQ(host.printer().copyCount(), 2);
    EXPECT_EQ(housesIn(pdf), (QStringList{QStringLiteral("House 1"), QStringLiteral("House 3")}));
    // The first run stops in the preview, the second in the dialog, and the third goes through
    // both: previews 1, 1, 2 and dialogs 0, 1, 2.
    EXPECT_EQ(rec->previews, 2);
    EXPECT_EQ(rec->dialogs, 2);
}

TEST_F(ReportHost, DefaultTemplates)
{
    ScopedScriptedPrompts prompts;
    EXPECT_FALSE(TFormReports().PrintDefaultTemplate(0, false, false));
    EXPECT_EQ(prompts->texts(), QStringList{ReportMessages::NoDefaultTemplate});
    // An unsupported type is an internal error and throws, whereas type 0 without a default
    // template is something the user can cause and is only reported.
    EXPECT_THROW(TFormReports().PrintDefaultTemplate(2, false, false), EInternalError);

    // The enquiry letter prints the print-queue enquiry whatever its header says.
    const char* letter = R"(<VornReport>%1<DataView name="Query_Enquiries"><SQL>SELECT * FROM Enquiries</SQL></DataView>
 <Band type="detail" height="8" dataView="Query_Enquiries"><DBText left="0" top="0" width="80" height="6">Dear [Name]</DBText></Band></VornReport>)";
    // Written by hand because writeTemplate puts its files in the properties folder, and this one
    // belongs to enquiries.
    TVornTemplateHeader h;
    InitVornTemplateHeader(h);
    h.PrintRange = prDisplayed;
    const QString file = EnquiriesPrintTemplatesPath + QStringLiteral("Letters/Letter.rtm");
    WriteTemplateFile(file, h, QString::fromUtf8(letter).arg(QString()).toUtf8());
    // The file name is captured by value: the lambda stays in the global sources until TearDown,
    // after the local variable has gone.
    printRecordSources().defaultTemplateFileName = [file](quint8 type) { return type == 1 ? file : QString(); };
    TFormReports host;
    const QString pdf = dir_ + QStringLiteral("/letter.pdf");
    host.printer().setOutputFormat(QPrinter::PdfFormat);
    host.printer().setOutputFileName(pdf);
    EXPECT_TRUE(host.PrintDefaultTemplate(1, false, false));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Dear Bob Jones")));
    // The query itself selects both enquiries, so Ann Smith missing from the text shows that the
    // selection was bound to enquiry 8.
    EXPECT_FALSE(text.contains(QStringLiteral("Ann")));
}

// EditFlag decides what a save does to the original mark. Loading sets the flag; cleared before
// saving, the file stays an original, while a save with it set drops the mark but keeps the print
// range and the original name.
TEST_F(ReportHost, LoadAndSaveApplyTheHeaderRules)
{
    const QString file = writeTemplate(QStringLiteral("Stamped.rtm"), {}, prDefinedInTemplate, false);
    StampTemplateHeader(file, true, QStringLiteral("Properties\\Stamped.rtm"));
    TFormReports host;
    host.LoadTemplate(file);
    EXPECT_TRUE(host.Header.original());
    EXPECT_TRUE(host.EditFlag);
    host.EditFlag = false;
    host.SaveTemplate(file);
    EXPECT_TRUE(IsOriginalTemplate(file));
    host.LoadTemplate(file);   // the designer's load and save
    host.report().title = QStringLiteral("Changed");
    host.SaveTemplate(file);
    TVornTemplateHeader back;
    ReadVornTemplateHeader(file, back);
    EXPECT_FALSE(back.original());
    EXPECT_EQ(back.PrintRange, prDefinedInTemplate);
    EXPECT_EQ(back.originalName(), QStringLiteral("Properties\\Stamped.rtm"));
    TVornTemplateHeader ignored;
    ReportTemplate again;
    // Read back by a separate loader, so the new title is known to come from the file and not from
    // the host's memory.
    LoadTemplateFile(file, ignored, &again);
    EXPECT_EQ(again.title, QStringLiteral("Changed"));
}

TEST(PdfQuality, Table)
{
    const int expected[][2] = {{90, 150}, {90, 200}, {95, 300}, {96, 600}, {98, -1}};
    for (int q = 0; q < 5; ++q) {
        PdfQualitySetting s;
        ASSERT_TRUE(PdfQualitySettings(q, s));
        EXPECT_EQ(s.jpegQuality, expected[q][0]);
        EXPECT_EQ(s.resolution, expected[q][1]);
    }
    PdfQualitySetting s;
    // An index outside 0 to 4 returns false, so a caller has to test the result before using the
    // setting.
    EXPECT_FALSE(PdfQualitySettings(5, s));
    EXPECT_FALSE(PdfQualitySettings(-1, s));
}

// Each case spoils one thing in a good template and expects its own message from saving, an
// exception from printing, no PDF, and a file unchanged byte for byte.
TEST_F(ReportHost, DamagedTemplatesFailWithoutHarm)
{
    ScopedScriptedPrompts prompts;
    const QString good = writeTemplate(QStringLiteral("Good.rtm"));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    // Only the band's reference is renamed; the view keeps its name, so the XML parses and the
    // failure comes from looking the view up.
    const QString missingView = QString::fromUtf8(kPropertiesBody).arg(QString()).replace(
        QStringLiteral("dataView=\"Query_Properties\""), QStringLiteral("dataView=\"Query_Gone\""));
    // The XML is valid here as well, and the error is the one SQLite gives for the query.
    const QString badSql = QString::fromUtf8(kPropertiesBody).arg(QString()).replace(
        QStringLiteral("FROM Properties"), QStringLiteral("FROM NoSuchTable"));
    // The cases that start with the first 296 bytes keep the good file's beginning and replace
    // what follows, so it is the body that fails. Truncated stops at 150, inside that part;
    // Corrupt loses its last 40 bytes and with them the closing tag.
    const struct {
        const char* name;
        QByteArray content;
        const char* message;
    } cases[] = {
        {"Truncated.rtm", bytes.left(150), "is truncated."},
        {"Foreign.rtm", bytes.left(296) + "object ppReport1: TppReport\nend\n", "The file is not a Vorn print template."},
        {"Corrupt.rtm", bytes.left(bytes.size() - 40), "The print template is damaged"},
        {"MissingView.rtm", bytes.left(296) + missingView.toUtf8(), "Data view Query_Gone not found."},
        {"BadSql.rtm", bytes.left(296) + badSql.toUtf8(), "no such table: NoSuchTable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = PropertiesPrintTemplatesPath + QLatin1String(c.name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        // Closing writes the buffered bytes out before the template is read.
        out.close();
        const QString pdf = dir_ + QStringLiteral("/damaged.pdf");
        try {
            TFormReports().SavePropertiesToPDF(pdf, QLatin1String(c.name), prDisplayed, 1, false);
            ADD_FAILURE() << "no exception";
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
        }
        EXPECT_THROW(TFormReports().PrintTemplate(QLatin1String(c.name), ptProperties, prDisplayed, false, false, false, 1),
                     VornException);
        EXPECT_FALSE(QFile::exists(pdf));
        QFile check(file);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), c.content);
    }
}

// An empty new name saves over the source. A bare name goes to the properties folder itself, not
// to the source's Promotion subfolder, and an absolute path is kept. The extension test is
// case-sensitive, so Copy.RTM gets a second extension and becomes Copy.RTM.rtm.
TEST_F(ReportHost, EditTemplateNamesTheFileTheDesignerSavesTo)
{
    ScopedScriptedPrompts prompts;
    writeTemplate(QStringLiteral("Promotion/Card.rtm"));
    const struct {
        const char* newName;
        QString expected;
    } cases[] = {
        {"", PropertiesPrintTemplatesPath + QStringLiteral("Promotion/Card.rtm")},
        {"Copy", PropertiesPrintTemplatesPath + QStringLiteral("Copy.rtm")},
        {"Copy.RTM", PropertiesPrintTemplatesPath + QStringLiteral("Copy.RTM.rtm")},
        {"Cards\\Copy.rtm", PropertiesPrintTemplatesPath + QStringLiteral("Cards/Copy.rtm")},
        {"/elsewhere/Copy.rtm", QStringLiteral("/elsewhere/Copy.rtm")},
    };
    for (const auto& c : cases) {
        TFormReports host;
        host.EditTemplate(QStringLiteral("Promotion\\Card.rtm"), QString::fromUtf8(c.newName));
        EXPECT_EQ(host.saveFileName, c.expected);
        EXPECT_TRUE(host.EditFlag);
    }
    TFormReports host;
    host.EditTemplate(QStringLiteral("Nothing.rtm"), QString());
    // A missing template is reported and not thrown. The list holds this one message, so the five
    // edits above prompted for nothing.
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Template file Nothing.rtm not found.")});
    EXPECT_TRUE(host.saveFileName.isEmpty());
}
