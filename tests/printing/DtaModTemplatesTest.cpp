#include <gtest/gtest.h>

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "FrmReports.h"
#include "PrintingTestSupport.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "ReportData.h"
#include "ReportEngine.h"
#include "ReportModel.h"
#include "ReportRender.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QFile>

namespace {

class PickingDevices : public ReportDevices {
public:
    QString answer;
    QString startedIn;
    bool preview(TFormReports&, const ReportPages&, const std::function<bool()>&) override { return false; }
    bool printDialog(QPrinter&, int) override { return true; }
    QString chooseTemplateFile(const QString& title, const QString& filter, const QString& folder) override
    {
        EXPECT_EQ(title, QStringLiteral("Select Vorn Print Template"));
        startedIn = folder;
        return answer;
    }
};

struct TemplatesFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TDataModTemplates> tm;
    void SetUp() override
    {
        printRecordSources() = PrintRecordSources();
        UseDataLocationPaths(loc.path());
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        tm = std::make_unique<TDataModTemplates>();
    }
    void TearDown() override
    {
        tm.reset();
        printRecordSources() = PrintRecordSources();
        setReportDevices(nullptr);
    }
    static void touch(const QString& file)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

} // namespace

TEST_F(TemplatesFixture, DefaultTemplateNames)
{
    EXPECT_EQ(DataModTemplates, tm.get());
    EXPECT_EQ(tm->GetDefaultPrintTemplateName(1), QStringLiteral("Letters\\Response Letter (A4 Paper).rtm"));
    EXPECT_EQ(tm->GetDefaultPrintTemplateFileName(1),
              EnquiriesPrintTemplatesPath + QStringLiteral("Letters/Response Letter (A4 Paper).rtm"));
    EXPECT_EQ(tm->GetDefaultPrintTemplateName(0), QString());
    EXPECT_EQ(tm->GetDefaultPrintTemplateFileName(0, QStringLiteral("kept")), QStringLiteral("kept"));

    // Names holding quotes and SQL are stored exactly as given.
    const QString name = QStringLiteral("Promotion\\My \"Best\" List's'); DELETE FROM DefaultTemplates; --.rtm");
    tm->SetDefaultPrintTemplateName(0, name);
    EXPECT_EQ(tm->GetDefaultPrintTemplateName(0), name);
    EXPECT_EQ(tm->GetDefaultPrintTemplateName(1), QStringLiteral("Letters\\Response Letter (A4 Paper).rtm"));
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM DefaultTemplates")), 2);

    dm.ExecSQL(QStringLiteral("INSERT INTO DefaultTemplates (TypeID, Name) VALUES (3, 'x.rtm')"));
    try {
        tm->GetDefaultPrintTemplateFileName(2);
        ADD_FAILURE();
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Internal error: Invalid aDefaultPrintTemplateType in "
                                              "TDataModTemplates.GetDefaultPrintTemplateFileName()"));
    }

    // The report host finds the default through the data module.
    EXPECT_FALSE(TFormReports().PrintDefaultTemplate(0, false, false));
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("No default property print template specified.")});
}

TEST_F(TemplatesFixture, PrintButtonMenu)
{
    QList<QStringList> spy;
    QObject::connect(tm.get(), &TDataModTemplates::PrintTemplatesMenuChanged, [&](const QStringList& items) { spy.append(items); });
    for (const char* name : {"Promotion\\A.rtm", "Old\\A.rtm", "b.rtm"})
        dm.ExecSQL(QStringLiteral("INSERT INTO PropertyMenuTemplates (TemplateName) VALUES (:n)"),
                   {{QStringLiteral("n"), QString::fromUtf8(name)}});
    tm->FillPrintTemplatesMenu();
    EXPECT_EQ(tm->PrintTemplatesMenuItems, (QStringList{QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("A")}));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0], tm->PrintTemplatesMenuItems);
    EXPECT_FALSE(tm->QueryPropertyMenuTemplates->isOpen());   // closed again as it was
    // Either "A" prints the first in the table's order.
    EXPECT_EQ(tm->PrintTemplatesMenuFileName(QStringLiteral("A")), PropertiesPrintTemplatesPath + QStringLiteral("Old/A.rtm"));

    dm.CloseDatabase();
    tm->FillPrintTemplatesMenu();
    EXPECT_TRUE(tm->PrintTemplatesMenuItems.isEmpty());
    EXPECT_EQ(spy.size(), 2);
}

TEST_F(TemplatesFixture, TemplatePickerStaysInsideTheTypeFolder)
{
    auto devices = std::make_unique<PickingDevices>();
    PickingDevices* picker = devices.get();
    setReportDevices(std::move(devices));
    const QString inside = PropertiesPrintTemplatesPath + QStringLiteral("Letters/Letter.rtm");
    const QString other = EnquiriesPrintTemplatesPath + QStringLiteral("Letter.rtm");
    touch(inside);
    touch(other);

    QString name = QStringLiteral("Letters\\Letter.rtm");
    EXPECT_FALSE(tm->SelectPrintTemplate(name, ptProperties));   // cancelled
    EXPECT_EQ(name, QStringLiteral("Letters\\Letter.rtm"));
    EXPECT_EQ(picker->startedIn, QDir::cleanPath(PropertiesPrintTemplatesPath + QStringLiteral("Letters")));

    picker->answer = other;
    try {
        tm->SelectPrintTemplate(name, ptProperties);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to print template. The template can only be selected from the ") +
                                   PropertiesPrintTemplatesPath + QStringLiteral(" folder or one of its subfolders."));
    }
    picker->answer = inside;
    name.clear();
    EXPECT_TRUE(tm->SelectPrintTemplate(name, ptProperties));
    EXPECT_EQ(name, QStringLiteral("Letters\\Letter.rtm"));
    EXPECT_EQ(picker->startedIn, PropertiesPrintTemplatesPath);
    EXPECT_THROW(tm->SelectPrintTemplate(name, ptNone), EInternalError);
}

TEST_F(TemplatesFixture, PrintButtonTemplateStaysInsideTheTemplatesFolder)
{
    struct Devices : ReportDevices {
        int previews = 0;
        bool preview(TFormReports&, const ReportPages&, const std::function<bool()>&) override
        {
            ++previews;
            return false;
        }
        bool printDialog(QPrinter&, int) override { return false; }
    };
    auto d = std::make_unique<Devices>();
    Devices* devices = d.get();
    setReportDevices(std::move(d));
    // A template outside the folder that a row of the shared database names.
    const QString outside = loc.path() + QStringLiteral("/Secret.rtm");
    QFile::copy(TestEnv::systemDir() + QStringLiteral("/System/Print Templates/Properties/New Template.rtm"), outside);
    printRecordSources().propertyListEmpty = [] { return false; };
    printRecordSources().currentPropertyPromoted = [] { return true; };
    printRecordSources().selectedPropertyID = [] { return 1; };
    // The selected property is stored: one that is not is refused before any template is read.
    dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID) VALUES (1)"));
    ASSERT_TRUE(QFile::exists(outside));
    QDir().mkpath(PropertiesPrintTemplatesPath + QStringLiteral("Mine"));
    ASSERT_TRUE(QFile::copy(outside, PropertiesPrintTemplatesPath + QStringLiteral("Mine/Good.rtm")));
    const QString absolute = QDir::cleanPath(outside);
    for (const QString& name : {QStringLiteral("..\\..\\Secret.rtm"), QStringLiteral("Mine\\Good.rtm"), absolute})
        dm.ExecSQL(QStringLiteral("INSERT INTO PropertyMenuTemplates (TemplateName) VALUES (:n)"), {{QStringLiteral("n"), name}});

    EXPECT_EQ(tm->PrintTemplatesMenuFileName(QStringLiteral("Secret")), QString());
    EXPECT_EQ(tm->PrintTemplatesMenuFileName(QStringLiteral("Good")), PropertiesPrintTemplatesPath + QStringLiteral("Mine/Good.rtm"));
    const struct {
        const char* item;
        QString message;
    } refused[] = {
        {"Secret", QStringLiteral("Template file Secret not found.")},
        {"Nothing", QStringLiteral("Template file Nothing not found.")},
    };
    for (const auto& c : refused) {
        try {
            tm->PrintMenuTemplate(QString::fromLatin1(c.item));
            ADD_FAILURE() << c.item;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_EQ(devices->previews, 0);
    // A row whose file is gone names the file.
    dm.ExecSQL(QStringLiteral("INSERT INTO PropertyMenuTemplates (TemplateName) VALUES ('Mine\\Gone.rtm')"));
    try {
        tm->PrintMenuTemplate(QStringLiteral("Gone"));
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Template file ") + PropertiesPrintTemplatesPath +
                                   QStringLiteral("Mine/Gone.rtm not found."));
    }
    // The good one goes to the preview.
    tm->PrintMenuTemplate(QStringLiteral("Good"));
    EXPECT_EQ(devices->previews, 1);
}

// Report pictures bound to a file-name field follow the record view's picture
// name rules: the agency logo's stored name prints the logo, and a stored
// Windows path prints the picture of that name in the property images folder.
TEST_F(TemplatesFixture, ReportPicturesResolveNamesAsTheRecordViewDoes)
{
    const auto picture = [](int width, QColor colour) {
        QImage image(width, width / 2, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    QByteArray logo;
    {
        QBuffer buffer(&logo);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture(64, Qt::blue).save(&buffer, "JPEG"));
    }
    dm.ExecSQL(QStringLiteral("UPDATE Agency SET LogoFileName = 'logo.jpg', LogoImageFile = :Logo"),
               {{QStringLiteral("Logo"), logo}});
    dm.RefreshQuery(dm.QueryAgency);
    CopyAgencyFilesToTemp(dm);
    ASSERT_TRUE(QFileInfo(AgencyLogoTempFile).isFile());
    ASSERT_TRUE(picture(96, Qt::red).save(dm.PropertyImagesFolder() + QStringLiteral("legacy.jpg"), "JPEG"));

    const ReportTemplate report = ReportTemplate::fromXml(QByteArrayLiteral(R"(<VornReport>
 <DataView name="Pictures"><SQL>SELECT 'logo.jpg' AS Photo UNION ALL SELECT 'C:\Photos\legacy.jpg' UNION ALL SELECT 'none.jpg'</SQL></DataView>
 <Band type="detail" height="60" dataView="Pictures"><DBImage name="Photo1" left="0" top="0" width="50" height="25" field="Photo" graphicType="MetaFile"/></Band>
</VornReport>)"));
    ASSERT_TRUE(bool(printRecordSources().resolveImageFileName));
    SqliteReportDataProvider data(dm.DatabaseFileName());
    const ReportPages pages = RunReport(report, data, printRecordSources().resolveImageFileName);
    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/pictures.pdf");
    ExportReportToPdf(pages, pdf, 0);
    // Drawn directly, each picture keeps its own width in the PDF.
    EXPECT_EQ(pdfImageWidths(pdf), (QList<int>{64, 96}));
}
