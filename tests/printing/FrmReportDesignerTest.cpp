// The report designer on a real template and property database: the
// palette, editing with undo, data views checked on the read-only
// connection, and saving only through the host.
#include <gtest/gtest.h>

#include "FrmReportDesigner.h"
#include "FrmReports.h"
#include "HelpContext.h"
#include "PrintingTestSupport.h"
#include "PromptService.h"
#include "ReportWindows.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <Qsci/qsciscintilla.h>

namespace {

const char* kBody = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT PropertyID, Caption, Photo FROM Properties</SQL></DataView>
 <Band type="detail" height="30" dataView="Query_Properties"><DBText name="Caption1" left="0" top="0" width="80" height="6" field="Caption"/></Band>
 <Barcode kind="EAN13">5012345678900</Barcode>
</VornReport>)";

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DesignerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        UseDataLocationPaths(dir);
        CommonAppDataFolder = dir + "/common/";
        QDir().mkpath(CommonAppDataFolder);
        QDir().mkpath(PropertiesPrintTemplatesPath);
        db = dir + "/properties.sqlite";
        {
            QSqlDatabase sqlite = QSqlDatabase::addDatabase("QSQLITE", "designer");
            sqlite.setDatabaseName(db);
            ASSERT_TRUE(sqlite.open());
            QSqlQuery q(sqlite);
            ASSERT_TRUE(q.exec("CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption TEXT, Photo TEXT)"));
            ASSERT_TRUE(q.exec("INSERT INTO Properties VALUES (1, 'House 1', ''), (2, 'House 2', 'a.jpg')"));
        }
        QSqlDatabase::removeDatabase("designer");
        printRecordSources() = PrintRecordSources();
        printRecordSources().databaseFile = [this] { return db; };
        TVornTemplateHeader h;
        InitVornTemplateHeader(h);
        h.Original = 1;
        h.PrintRange = prDefinedInTemplate;
        file = PropertiesPrintTemplatesPath + "Card.rtm";
        WriteTemplateFile(file, h, kBody);
        host = std::make_unique<TFormReports>();
        host->LoadTemplate(file);
        host->saveFileName = file;
    }
    void TearDown() override
    {
        host.reset();
        printRecordSources() = PrintRecordSources();
        setReportDevices(nullptr);
    }
    int rows()
    {
        int n = -1;
        {
            QSqlDatabase sqlite = QSqlDatabase::addDatabase("QSQLITE", "count");
            sqlite.setDatabaseName(db);
            sqlite.open();
            QSqlQuery q("SELECT COUNT(*) FROM Properties", sqlite);
            if (q.next())
                n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("count");
        return n;
    }

    ScopedScriptedPrompts prompts;
    QString dir, db, file;
    std::unique_ptr<TFormReports> host;
};

} // namespace

TEST_F(DesignerTest, PaletteOffersThePictureFromFileNameComponent)
{
    TFormReportDesigner designer(*host);
    EXPECT_EQ(designer.windowTitle(), "Vorn Print Template Editor");
    bool found = false;
    for (const auto& e : TFormReportDesigner::palette())
        if (e.type == ReportComponentType::DBImage) {
            found = true;
            EXPECT_EQ(e.page, "Data Components");
            EXPECT_EQ(e.caption, "TppDBImageFromFileName");
            EXPECT_EQ(e.hint, "DBImageFromFileName");
        }
    EXPECT_TRUE(found);
    QStringList captions;
    for (const auto& e : TFormReportDesigner::palette())
        captions << e.caption;
    for (const char* kind : {"Label", "DBText", "DBMemo", "Image", "Line", "Shape", "SystemVariable", "DBCalc"})
        EXPECT_TRUE(captions.contains(kind)) << kind;
}

TEST_F(DesignerTest, EditsSnapToTheGridUndoAndSaveThroughTheHost)
{
    const QByteArray before = readAll(file);
    {
        TFormReportDesigner designer(*host);
        EXPECT_FALSE(designer.canUndo());
        const QString name = designer.addComponent(ReportComponentType::DBImage, 0, QPointF(10.4, 2.6));
        EXPECT_EQ(name, "DBImageFromFileName1");
        EXPECT_EQ(designer.property("Left"), "10");
        EXPECT_EQ(designer.property("Top"), "3");
        EXPECT_TRUE(designer.setProperty("DataField", "Photo"));
        EXPECT_TRUE(designer.setProperty("GraphicType", "MetaFile"));
        EXPECT_FALSE(designer.setProperty("GraphicType", "Vector"));
        EXPECT_TRUE(designer.setProperty("AutoDisplay", "False"));
        EXPECT_FALSE(designer.setProperty("Width", "wide"));
        designer.moveSelection(2.2, 0);
        designer.resizeSelection(0, 5);
        EXPECT_EQ(designer.property("Left"), "12");
        EXPECT_EQ(designer.property("Height"), "35");
        EXPECT_EQ(GetDescription(host->report().bands[0].components[1]), "DBImageFromFileName1: Photo");

        designer.undo();
        EXPECT_EQ(designer.property("Height"), "30");
        designer.undo();
        EXPECT_EQ(designer.property("Left"), "10");
        designer.redo();
        designer.redo();
        EXPECT_EQ(designer.property("Height"), "35");
        EXPECT_FALSE(designer.canRedo());

        designer.addBand(int(ReportBandType::PageHeader));
        EXPECT_EQ(host->report().bands[0].type, ReportBandType::PageHeader);
        designer.undo();
        EXPECT_EQ(host->report().bands.size(), 1);
        EXPECT_EQ(readAll(file), before);   // nothing is written before Save
        designer.save();
        EXPECT_FALSE(designer.modified());
    }
    TVornTemplateHeader header;
    ReportTemplate saved;
    LoadTemplateFile(file, header, &saved);
    EXPECT_FALSE(header.original());        // saved from the designer: no longer the shipped one
    EXPECT_EQ(header.PrintRange, prDefinedInTemplate);
    ASSERT_EQ(saved.bands[0].components.size(), 2);
    const ReportComponent& pic = saved.bands[0].components[1];
    EXPECT_EQ(pic.type, ReportComponentType::DBImage);
    EXPECT_EQ(pic.graphicType, "MetaFile");
    EXPECT_FALSE(pic.autoDisplay);
    EXPECT_EQ(pic.rect, QRectF(12, 3, 40, 35));
    EXPECT_TRUE(readAll(file).contains("<Barcode kind=\"EAN13\">5012345678900</Barcode>"));
}

TEST_F(DesignerTest, DataViewSqlIsCheckedOnTheReadOnlyConnection)
{
    TFormReportDesigner designer(*host);
    EXPECT_EQ(designer.fields("Query_Properties"), QStringList({"PropertyID", "Caption", "Photo"}));
    ASSERT_EQ(designer.FieldList->count(), 3);
    for (const char* bad : {"SELECT Nothing FROM Nowhere", "DELETE FROM Properties",
                            "UPDATE Properties SET Caption = 'x'", "SELECT 1; DELETE FROM Properties"}) {
        prompts->clear();
        EXPECT_FALSE(designer.setDataViewSql("Query_Properties", bad)) << bad;
        EXPECT_EQ(prompts->texts().size(), 1u) << bad;
    }
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(host->report().findDataView("Query_Properties")->sql, "SELECT PropertyID, Caption, Photo FROM Properties");
    EXPECT_TRUE(designer.setDataViewSql("Query_Properties", "SELECT PropertyID, Caption AS Title FROM Properties"));
    EXPECT_EQ(designer.fields("Query_Properties"), QStringList({"PropertyID", "Title"}));
    EXPECT_EQ(designer.SqlEditor->text(), "SELECT PropertyID, Caption AS Title FROM Properties");
}

TEST_F(DesignerTest, ClosingAsksAndNoKeepsTheFile)
{
    const QByteArray before = readAll(file);
    {
        TFormReportDesigner designer(*host);
        designer.addComponent(ReportComponentType::Label, 0, QPointF(0, 10));
        prompts->queueAnswer(PromptCancel);
        EXPECT_FALSE(designer.close());
        prompts->queueAnswer(PromptNo);
        EXPECT_TRUE(designer.close());
        EXPECT_EQ(prompts->texts(), QStringList({"Save changes to the template?", "Save changes to the template?"}));
    }
    EXPECT_EQ(readAll(file), before);
    EXPECT_TRUE(QFile::exists(CommonAppDataFolder + "RBuilder.ini"));

    TFormReportDesigner designer(*host);
    ShowHelpContext(0);
    designer.show();
    for (QAction* a : designer.actions())
        if (a->shortcut() == QKeySequence(QKeySequence::HelpContents))
            a->trigger();
    EXPECT_EQ(LastHelpContext(), 2500);
}

TEST_F(DesignerTest, EditTemplateOpensTheDesignerAndDamagedBodiesNever)
{
    InstallReportWindows();
    int shown = 0;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<TFormReportDesigner*>(QApplication::activeModalWidget())) {
            ++shown;
            d->addComponent(ReportComponentType::Line, 0, QPointF(0, 20));
            d->save();
            d->close();
        }
    });
    TFormReports editing;
    editing.EditTemplate(file, QString());
    EXPECT_EQ(shown, 1);
    ReportTemplate saved;
    TVornTemplateHeader header;
    LoadTemplateFile(file, header, &saved);
    EXPECT_EQ(saved.bands[0].components.size(), 2);

    // A truncated or foreign body fails on loading: no designer, no change.
    for (const QByteArray& body : {QByteArray(kBody).left(120), QByteArray("object Report: TppReport\n  end\n")}) {
        TVornTemplateHeader h;
        InitVornTemplateHeader(h);
        WriteTemplateFile(file, h, body);
        const QByteArray before = readAll(file);
        shown = 0;
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<TFormReportDesigner*>(QApplication::activeModalWidget())) {
                ++shown;
                d->close();
            }
        });
        TFormReports damaged;
        EXPECT_THROW(damaged.EditTemplate(file, QString()), VornException);
        QApplication::processEvents();
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(readAll(file), before);
    }
}

TEST_F(DesignerTest, LinksAndCriteriaAreCheckedAgainstTheViewsFields)
{
    TFormReportDesigner designer(*host);
    host->report().dataViews.append({"Query_Rooms", "SELECT PropertyID, Caption AS Room FROM Properties", {}, {}, {}, {}, {}});
    // Only fields the views offer, and a master that exists.
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Nothing", {{"PropertyID", "PropertyID"}}));
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Properties", {{"Size", "PropertyID"}}));
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Properties", {{"PropertyID", "Nothing"}}));
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Rooms", {}));
    EXPECT_TRUE(designer.setDataViewLinks("Query_Rooms", "Query_Properties", {{"PropertyID", "PropertyID"}}));
    EXPECT_FALSE(designer.setDataViewLinks("Query_Properties", "Query_Rooms", {}));   // a loop
    EXPECT_FALSE(designer.setDataViewCriteria("Query_Properties", {{"Price", ReportCriterionOperator::Equal, "1"}}));
    EXPECT_FALSE(designer.setDataViewCriteria("Query_Properties",
                                              {{"Caption) OR (1=1", ReportCriterionOperator::Equal, "1"}}));
    EXPECT_TRUE(designer.setDataViewCriteria("Query_Properties", {{"PropertyID", ReportCriterionOperator::InList, "2, 3"}}));
    EXPECT_EQ(prompts->texts().size(), 7u);
    designer.save();

    TVornTemplateHeader header;
    ReportTemplate saved;
    LoadTemplateFile(file, header, &saved);
    const ReportDataView* rooms = saved.findDataView("Query_Rooms");
    ASSERT_TRUE(rooms);
    EXPECT_EQ(rooms->master, "Query_Properties");
    ASSERT_EQ(rooms->links.size(), 1);
    EXPECT_EQ(rooms->links[0].masterField, "PropertyID");
    ASSERT_EQ(saved.findDataView("Query_Properties")->criteria.size(), 1);
    // The saved criteria select the rows when printed.
    host->LoadTemplate(file);
    const ReportPages pages = host->layout();
    QStringList texts;
    for (const ReportPage& page : pages.pages)
        for (const ReportDrawItem& item : page.items)
            texts << item.text;
    EXPECT_FALSE(texts.contains("House 1"));
    EXPECT_TRUE(texts.contains("House 2"));
}
