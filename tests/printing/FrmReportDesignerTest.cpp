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
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTableWidget>
#include <QTest>
#include <QKeyEvent>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include "CodeEditor.h"

namespace {

// The DBText is component 0 of band 0, so whatever a test adds to that band becomes component 1.
// The Barcode element lies outside the bands and has to come through a save unchanged.
const char* kBody = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT PropertyID, Caption, Photo FROM Properties</SQL></DataView>
 <Band type="detail" height="30" dataView="Query_Properties"><DBText name="Caption1" left="0" top="0" width="80" height="6" field="Caption"/></Band>
 <Barcode kind="EAN13">5012345678900</Barcode>
</VornReport>)";

// Gives an empty array when the file cannot be opened.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own folder, database, template file and a host that has loaded it. A designer
// is created on that host and edits the host's report in place, which is why the tests can check
// host->report() directly. A designer must be gone before the host is, as it is when it is a local
// of the test body.
class DesignerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        UseDataLocationPaths(dir);
        // Set after UseDataLocationPaths, so that RBuilder.ini lands in the test's own folder.
        CommonAppDataFolder = dir + "/common/";
        QDir().mkpath(CommonAppDataFolder);
        QDir().mkpath(PropertiesPrintTemplatesPath);
        db = dir + "/properties.sqlite";
        {
            // A named connection in a block of its own: the handle and query must be destroyed
            // before removeDatabase.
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
        // Set so that a save from the designer can be seen to clear it, while PrintRange has to
        // survive the same save.
        h.Original = 1;
        h.PrintRange = prDefinedInTemplate;
        file = PropertiesPrintTemplatesPath + "Card.rtm";
        WriteTemplateFile(file, h, kBody);
        host = std::make_unique<TFormReports>();
        host->LoadTemplate(file);
        // The designer saves through the host, and this is the file the host writes.
        host->saveFileName = file;
    }
    void TearDown() override
    {
        host.reset();
        printRecordSources() = PrintRecordSources();
        setReportDevices(nullptr);
    }
    // Counts over a connection of its own, so it sees what is really in the file and not the state
    // of the designer's connection. It returns -1 when the query gives nothing, which cannot pass
    // for a count.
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
    // The palette is static and can be read without a designer. Of the entries checked here, the
    // picture is the one whose caption is not simply its kind.
    for (const auto& e : TFormReportDesigner::palette())
        if (e.type == ReportComponentType::DBImage) {
            found = true;
            EXPECT_EQ(e.page, "Data Components");
            EXPECT_EQ(e.caption, "Picture from file name");
            EXPECT_EQ(e.hint, "DBImageFromFileName");
        }
    EXPECT_TRUE(found);
    QStringList captions;
    for (const auto& e : TFormReportDesigner::palette())
        captions << e.caption;
    for (const char* kind : {"Label", "DBText", "DBMemo", "Image", "Line", "Shape", "SystemVariable", "DBCalc"})
        EXPECT_TRUE(captions.contains(kind)) << kind;
}

// The picture's data view and field are picked from the report's own data
// views and that view's fields, not typed.
TEST_F(DesignerTest, PictureDataFieldsArePickedFromTheReportsFields)
{
    TFormReportDesigner designer(*host);
    // Added to band 0 at 10 mm, 2 mm. The new component is selected at once, so the property calls
    // below concern the picture.
    designer.addComponent(ReportComponentType::DBImage, 0, QPointF(10, 2));
    // Finds the editor in the second column of a property's row. The name check also covers an
    // unknown property: indexOf gives -1, the row becomes 0, and its text is "Type" instead of the
    // name asked for. The result is null when the cell holds something other than a list.
    const auto combo = [&](const char* name) {
        const int row = designer.propertyNames().indexOf(QLatin1String(name)) + 1;   // after "Type"
        EXPECT_EQ(designer.Properties->item(row, 0)->text(), QLatin1String(name));
        return qobject_cast<QComboBox*>(designer.Properties->cellWidget(row, 1));
    };
    // Without a data view of its own the picture reads its band's fields.
    EXPECT_EQ(designer.property("DataPipeline"), "");
    QComboBox* views = combo("DataPipeline");
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->count(), 1);
    EXPECT_EQ(views->itemText(0), "Query_Properties");
    QComboBox* fields = combo("DataField");
    ASSERT_NE(fields, nullptr);
    QStringList offered;
    for (int i = 0; i < fields->count(); ++i)
        offered << fields->itemText(i);
    EXPECT_EQ(offered, (QStringList{"PropertyID", "Caption", "Photo"}));
    // No field has been chosen yet, so the list must not present its first entry as if it were the
    // value.
    EXPECT_EQ(fields->currentIndex(), -1);
    fields->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // signal is sent by hand.
    emit fields->activated(2);
    // Lets anything the editor has queued run before the model is read.
    QApplication::processEvents();
    EXPECT_EQ(designer.property("DataField"), "Photo");
    EXPECT_EQ(host->report().bands[0].components[1].dataField, "Photo");
}

TEST_F(DesignerTest, EditsSnapToTheGridUndoAndSaveThroughTheHost)
{
    // The bytes as loaded; the file is compared with them after all the edits and before the save.
    const QByteArray before = readAll(file);
    {
        TFormReportDesigner designer(*host);
        EXPECT_FALSE(designer.canUndo());
        // Positions are rounded to whole millimetres: 10.4 becomes 10 and 2.6 becomes 3. The name
        // is the palette hint with a number added.
        const QString name = designer.addComponent(ReportComponentType::DBImage, 0, QPointF(10.4, 2.6));
        EXPECT_EQ(name, "DBImageFromFileName1");
        EXPECT_EQ(designer.property("Left"), "10");
        EXPECT_EQ(designer.property("Top"), "3");
        EXPECT_TRUE(designer.setProperty("DataField", "Photo"));
        EXPECT_TRUE(designer.setProperty("GraphicType", "MetaFile"));
        // Values outside the property's list, and text where a number is wanted, are refused with
        // false.
        EXPECT_FALSE(designer.setProperty("GraphicType", "Vector"));
        EXPECT_TRUE(designer.setProperty("AutoDisplay", "False"));
        EXPECT_FALSE(designer.setProperty("Width", "wide"));
        // 10 + 2.2 gives 12.2, which snaps to 12. The resize then adds 5 to the starting height of
        // 30.
        designer.moveSelection(2.2, 0);
        designer.resizeSelection(0, 5);
        EXPECT_EQ(designer.property("Left"), "12");
        EXPECT_EQ(designer.property("Height"), "35");
        EXPECT_EQ(GetDescription(host->report().bands[0].components[1]), "DBImageFromFileName1: Photo");

        // Each edit is one step, taken back in reverse order: first the resize, 35 to 30, then the
        // move, 12 to 10. The two redo calls repeat both.
        designer.undo();
        EXPECT_EQ(designer.property("Height"), "30");
        designer.undo();
        EXPECT_EQ(designer.property("Left"), "10");
        designer.redo();
        designer.redo();
        EXPECT_EQ(designer.property("Height"), "35");
        EXPECT_FALSE(designer.canRedo());

        designer.addBand(int(ReportBandType::PageHeader));
        // The page header goes in front of the detail band, so the indexes of existing bands shift
        // until the undo.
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
    // Left 12 from the move, top 3 from the snapping, width 40 as created and height 35 from the
    // resize.
    EXPECT_EQ(pic.rect, QRectF(12, 3, 40, 35));
    // The designer has no component for this element, yet saving has to keep it as it was.
    EXPECT_TRUE(readAll(file).contains("<Barcode kind=\"EAN13\">5012345678900</Barcode>"));
}

TEST_F(DesignerTest, DataViewSqlIsCheckedOnTheReadOnlyConnection)
{
    TFormReportDesigner designer(*host);
    // The names come in the order of the SELECT list.
    EXPECT_EQ(designer.fields("Query_Properties"), QStringList({"PropertyID", "Caption", "Photo"}));
    ASSERT_EQ(designer.FieldList->count(), 3);
    // One query that cannot run, two statements that write, and a harmless SELECT with a DELETE
    // behind it. The last shows that the text after the semicolon counts too.
    for (const char* bad : {"SELECT Nothing FROM Nowhere", "DELETE FROM Properties",
                            "UPDATE Properties SET Caption = 'x'", "SELECT 1; DELETE FROM Properties"}) {
        // Cleared in each round, so that exactly one message is counted for each refused
        // statement.
        prompts->clear();
        EXPECT_FALSE(designer.setDataViewSql("Query_Properties", bad)) << bad;
        EXPECT_EQ(prompts->texts().size(), 1u) << bad;
    }
    // Both rows are still there, so neither DELETE was carried out; a refused text also leaves the
    // data view's old SQL in place.
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(host->report().findDataView("Query_Properties")->sql, "SELECT PropertyID, Caption, Photo FROM Properties");
    EXPECT_TRUE(designer.setDataViewSql("Query_Properties", "SELECT PropertyID, Caption AS Title FROM Properties"));
    // The field list is renewed from the accepted SQL and uses the alias, Title, and not the
    // column name.
    EXPECT_EQ(designer.fields("Query_Properties"), QStringList({"PropertyID", "Title"}));
    EXPECT_EQ(designer.SqlEditor->text(), "SELECT PropertyID, Caption AS Title FROM Properties");
}

TEST_F(DesignerTest, ClosingAsksAndNoKeepsTheFile)
{
    const QByteArray before = readAll(file);
    {
        TFormReportDesigner designer(*host);
        designer.addComponent(ReportComponentType::Label, 0, QPointF(0, 10));
        // Queued before close(), because the question is asked while the window is closing. Cancel
        // makes close() return false and keeps the window; No lets it close and drops the label
        // that was added.
        prompts->queueAnswer(PromptCancel);
        EXPECT_FALSE(designer.close());
        prompts->queueAnswer(PromptNo);
        EXPECT_TRUE(designer.close());
        EXPECT_EQ(prompts->texts(), QStringList({"Save changes to the template?", "Save changes to the template?"}));
    }
    EXPECT_EQ(readAll(file), before);
    EXPECT_TRUE(QFile::exists(CommonAppDataFolder + "RBuilder.ini"));

    TFormReportDesigner designer(*host);
    // Starts from another value, so the 2500 below can only come from the action triggered here.
    ShowHelpContext(0);
    designer.show();
    // The action is found by the platform's help key and triggered directly, which does not depend
    // on the window having the keyboard focus.
    for (QAction* a : designer.actions())
        if (a->shortcut() == QKeySequence(QKeySequence::HelpContents))
            a->trigger();
    EXPECT_EQ(LastHelpContext(), 2500);
}

TEST_F(DesignerTest, EditTemplateOpensTheDesignerAndDamagedBodiesNever)
{
    InstallReportWindows();
    int shown = 0;
    // EditTemplate does not return while the designer is open, so the timer is set beforehand and
    // fires inside the modal loop. Saving before closing avoids the question about changes, which
    // would need a queued answer.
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
    // The DBText that was there and the line added in the timer.
    EXPECT_EQ(saved.bands[0].components.size(), 2);

    // A truncated or foreign body fails on loading: no designer, no change.
    for (const QByteArray& body : {QByteArray(kBody).left(120), QByteArray("object Report: TppReport\n  end\n")}) {
        TVornTemplateHeader h;
        InitVornTemplateHeader(h);
        WriteTemplateFile(file, h, body);
        // Read after the damaged body has been written, since that is the state which must be left
        // alone.
        const QByteArray before = readAll(file);
        shown = 0;
        // Would count and close a designer if one did open, so that a failure does not hang the
        // test in a modal loop.
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<TFormReportDesigner*>(QApplication::activeModalWidget())) {
                ++shown;
                d->close();
            }
        });
        TFormReports damaged;
        EXPECT_THROW(damaged.EditTemplate(file, QString()), VornException);
        // Loading threw before any event loop ran, so the timer is still waiting. It has to fire
        // now, for the count to mean something and before the next round sets another.
        QApplication::processEvents();
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(readAll(file), before);
    }
}

TEST_F(DesignerTest, LinksAndCriteriaAreCheckedAgainstTheViewsFields)
{
    TFormReportDesigner designer(*host);
    // Put straight into the host's report, as the designer works on that same object. The empty
    // braces leave the remaining members blank, with no master, links or criteria.
    host->report().dataViews.append({"Query_Rooms", "SELECT PropertyID, Caption AS Room FROM Properties", {}, {}, {}, {}, {}});
    // Only fields the views offer, and a master that exists.
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Nothing", {{"PropertyID", "PropertyID"}}));
    // Neither view has a field Size; in the next call it is the other name of the pair that does
    // not exist.
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Properties", {{"Size", "PropertyID"}}));
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Properties", {{"PropertyID", "Nothing"}}));
    // A view cannot be its own master.
    EXPECT_FALSE(designer.setDataViewLinks("Query_Rooms", "Query_Rooms", {}));
    EXPECT_TRUE(designer.setDataViewLinks("Query_Rooms", "Query_Properties", {{"PropertyID", "PropertyID"}}));
    EXPECT_FALSE(designer.setDataViewLinks("Query_Properties", "Query_Rooms", {}));   // a loop
    EXPECT_FALSE(designer.setDataViewCriteria("Query_Properties", {{"Price", ReportCriterionOperator::Equal, "1"}}));
    // The field must equal one of the view's field names as a whole. This text merely begins with
    // one and would otherwise become part of the SQL condition.
    EXPECT_FALSE(designer.setDataViewCriteria("Query_Properties",
                                              {{"Caption) OR (1=1", ReportCriterionOperator::Equal, "1"}}));
    EXPECT_TRUE(designer.setDataViewCriteria("Query_Properties", {{"PropertyID", ReportCriterionOperator::InList, "2, 3"}}));
    // One message for each refusal: five for links, counting the loop, and two for criteria. The
    // accepted calls add none.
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
    // The list "2, 3" leaves House 1 out. There is no property 3 in this database, so House 2 is
    // the one row printed.
    EXPECT_FALSE(texts.contains("House 1"));
    EXPECT_TRUE(texts.contains("House 2"));
}


namespace {

// Three components placed so that each command changes something: A covers 10 to 50 mm across and
// 5 to 11 down, B 30 to 50 and 20 to 30, C 70 to 100 and 40 to 44. A and B share their right edge,
// so Rights moves C alone.
const char* kLayout = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT PropertyID, Caption, Photo FROM Properties</SQL></DataView>
 <Band type="detail" height="60" dataView="Query_Properties">
  <Label name="A" left="10" top="5" width="40" height="6">A</Label>
  <DBText name="B" left="30" top="20" width="20" height="10" field="Caption"/>
  <SystemVariable name="C" left="70" top="40" width="30" height="4" variable="date"/>
 </Band>
</VornReport>)";

// The same fixture with a report made for layout work, and helpers that turn millimetres into
// mouse positions.
class LayoutTest : public DesignerTest {
protected:
    void SetUp() override
    {
        // Comes first, because it creates the folder, the file name and the host used below.
        DesignerTest::SetUp();
        TVornTemplateHeader h;
        InitVornTemplateHeader(h);
        WriteTemplateFile(file, h, kLayout);
        host->LoadTemplate(file);
    }
    // Returns copies, so a list taken earlier keeps the old rectangles and can be compared after
    // an edit.
    QList<QRectF> rects() const
    {
        QList<QRectF> out;
        for (const ReportComponent& c : host->report().bands[0].components)
            out << c.rect;
        return out;
    }
    // The view point over a place on the canvas, mm from the top left of the
    // first band's area (below its caption).
    static QPoint at(TFormReportDesigner& d, double x, double y)
    {
        // The scene has 4 units to the millimetre and the band's caption takes 5 mm above its
        // area: (20, 8) becomes scene point (80, 52). mapFromScene then allows for zoom and
        // scrolling.
        return d.View->mapFromScene(QPointF(x * 4, (y + 5) * 4));
    }
    // Presses, moves in four equal steps and releases, so the view sees a real drag and not a
    // jump. The last step falls exactly on the end point.
    static void drag(TFormReportDesigner& d, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        QWidget* vp = d.View->viewport();
        QTest::mousePress(vp, Qt::LeftButton, mods, from);
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + (to - from) * step / 4;
            // Built by hand because QTest::mouseMove takes neither buttons nor modifiers, and a
            // drag needs the left button reported as held down.
            QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, mods, to);
        QApplication::processEvents();   // the model follows once the mouse is released
    }
};

} // namespace

TEST_F(LayoutTest, AlignCommandsLineUpWithTheFirstSelectedInOneUndoStep)
{
    using A = TFormReportDesigner::Align;
    // A (10,5 40x6) is the anchor; B (30,20 20x10) and C (70,40 30x4) follow it.
    const struct {
        A how;
        // Expected places of B and C. For Rights, A ends at 50, so C, 30 wide, starts at 20. For
        // HorizontalCentres A's middle is 30, which puts B at 30 - 10 = 20 and C at 30 - 15 = 15.
        // For Bottoms A ends at 11, so B starts at 1 and C at 7.
        QRectF b, c;
    } cases[] = {
        {A::Lefts, {10, 20, 20, 10}, {10, 40, 30, 4}},
        {A::Rights, {30, 20, 20, 10}, {20, 40, 30, 4}},
        {A::Tops, {30, 5, 20, 10}, {70, 5, 30, 4}},
        {A::Bottoms, {30, 1, 20, 10}, {70, 7, 30, 4}},
        {A::HorizontalCentres, {20, 20, 20, 10}, {15, 40, 30, 4}},
        {A::VerticalCentres, {30, 3, 20, 10}, {70, 6, 30, 4}},
        {A::SameWidth, {30, 20, 40, 10}, {70, 40, 40, 4}},
        {A::SameHeight, {30, 20, 20, 6}, {70, 40, 30, 6}},
        {A::SameSize, {30, 20, 40, 6}, {70, 40, 40, 6}},
    };
    TFormReportDesigner designer(*host);
    const QList<QRectF> original = rects();
    designer.selectComponent(0, 0);
    designer.alignSelection(A::Lefts);   // one selected: nothing to line up
    EXPECT_FALSE(designer.canUndo());
    // Finds a command by its menu text, with the & of the mnemonic. The cast on the last return
    // gives both returns the same type, which the lambda needs.
    auto action = [&](const QString& text) {
        for (QAction* a : designer.findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(action("Align &Left Edges"), nullptr);
    EXPECT_FALSE(action("Align &Left Edges")->isEnabled());
    // Needs no second component, unlike the edge commands, so it is available with one selected.
    EXPECT_TRUE(action("Align to &Grid")->isEnabled());
    EXPECT_FALSE(action("&Undo")->isEnabled());
    designer.toggleSelection(0, 1);
    designer.toggleSelection(0, 2);
    EXPECT_TRUE(action("Align &Left Edges")->isEnabled());
    action("Same &Size")->trigger();
    // Takes over A's size, 40 by 6, while C's own corner stays at 70, 40.
    EXPECT_EQ(rects()[2], QRectF(70, 40, 40, 6));
    EXPECT_TRUE(action("&Undo")->isEnabled());
    action("&Undo")->trigger();
    EXPECT_EQ(rects(), original);
    EXPECT_TRUE(action("&Redo")->isEnabled());
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.how));
        designer.alignSelection(c.how);
        // Compares the whole list, so it also fails if the anchor moves.
        EXPECT_EQ(rects(), QList<QRectF>({original[0], c.b, c.c}));
        designer.undo();
        EXPECT_EQ(rects(), original);
        // A single undo has emptied the history, so moving both components was one step.
        EXPECT_FALSE(designer.canUndo());
        designer.redo();
        EXPECT_EQ(rects()[1], c.b);
        // Goes back to the original rectangles, from which the next case starts.
        designer.undo();
    }
    // The selection outlives the rebuilds, anchor first.
    EXPECT_EQ(designer.selection(), (QList<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST_F(LayoutTest, SeveralSelectedMoveResizeAndDeleteTogether)
{
    TFormReportDesigner designer(*host);
    designer.selectComponent(0, 0);
    designer.toggleSelection(0, 1);
    designer.moveSelection(2, -1);
    EXPECT_EQ(rects()[0], QRectF(12, 4, 40, 6));
    EXPECT_EQ(rects()[1], QRectF(32, 19, 20, 10));
    EXPECT_EQ(rects()[2], QRectF(70, 40, 30, 4));   // not selected
    // The opposite edges stay where they are. A had its right edge at 52 and its bottom at 10, so
    // with the left at 10 and the top at 7 it becomes 42 wide and 3 high.
    designer.resizeSelectionEdges(Qt::LeftEdge | Qt::TopEdge, -2, 3);
    EXPECT_EQ(rects()[0], QRectF(10, 7, 42, 3));
    EXPECT_EQ(rects()[1], QRectF(30, 22, 22, 7));
    // An edge dragged past its opposite one stops there.
    designer.resizeSelectionEdges(Qt::BottomEdge, 0, -50);
    EXPECT_EQ(rects()[0].height(), 0);
    EXPECT_EQ(rects()[0].top(), 7);
    // Takes back the collapsed height alone; the move and the first resize remain.
    designer.undo();
    designer.toggleSelection(0, 0);   // takes A away
    EXPECT_EQ(designer.selection(), (QList<std::pair<int, int>>{{0, 1}}));
    designer.toggleSelection(0, 2);
    // B and C are selected here, and one undo has to bring both back.
    designer.deleteSelection();
    ASSERT_EQ(host->report().bands[0].components.size(), 1);
    EXPECT_EQ(host->report().bands[0].components[0].name, "A");
    designer.undo();
    EXPECT_EQ(host->report().bands[0].components.size(), 3);
    designer.selectAll();
    EXPECT_EQ(designer.selection().size(), 3);
}

TEST_F(LayoutTest, MouseSelectsByCtrlShiftAndRubberBandAndResizesByHandles)
{
    TFormReportDesigner designer(*host);
    // The window has to be shown so that the view has its real size and mouse positions can be
    // mapped.
    designer.show();
    QWidget* vp = designer.View->viewport();
    using Sel = QList<std::pair<int, int>>;
    designer.Zoom->setCurrentIndex(designer.Zoom->findText("200%"));
    // The smallest window at 200% leaves too little room for the whole band, so selecting C has to
    // scroll. The point checked, 85, 42, is C's middle.
    designer.resize(designer.minimumSize());
    designer.selectComponent(0, 2);   // far right and low: scrolled into sight
    EXPECT_TRUE(vp->rect().contains(at(designer, 85, 42))) << at(designer, 85, 42).x();
    designer.Zoom->setCurrentIndex(designer.Zoom->findText("75%"));   // the mouse works in the view's scale
    designer.resize(1000, 700);
    // Brings the canvas's top left corner back into sight after the scrolling, so that the points
    // used below lie in the viewport.
    designer.View->centerOn(0, 0);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(designer, 20, 8));   // A
    EXPECT_EQ(designer.selection(), (Sel{{0, 0}}));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, at(designer, 40, 25));   // B
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, at(designer, 80, 42));     // C
    EXPECT_EQ(designer.selection(), (Sel{{0, 0}, {0, 1}, {0, 2}}));
    // B is already selected, so clicking it again with Shift takes it out; the others keep their
    // order.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, at(designer, 40, 25));
    EXPECT_EQ(designer.selection(), (Sel{{0, 0}, {0, 2}}));
    EXPECT_EQ(designer.Properties->item(0, 1)->text(), "2 components");
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(designer, 5, 55));   // the band beside them
    EXPECT_TRUE(designer.selection().isEmpty());
    // With no component selected the table turns to the band, and its first row is no longer
    // "Type" but the height.
    EXPECT_EQ(designer.Properties->item(0, 0)->text(), "Band Height");

    // A rubber band from an empty place takes what it touches.
    drag(designer, at(designer, 2, 2), at(designer, 55, 33));
    // The frame from 2, 2 to 55, 33 reaches A and B; C starts at 70 and is left out. Selecting is
    // not an edit and adds nothing to undo.
    EXPECT_EQ(designer.selection(), (Sel{{0, 0}, {0, 1}}));
    EXPECT_FALSE(designer.canUndo());

    // Dragging one drags the selection, on the grid, as one step.
    drag(designer, at(designer, 20, 8), at(designer, 25, 10));
    // The pointer went 5 mm right and 2 mm down, and so did both components, though only A was
    // grabbed.
    EXPECT_EQ(rects()[0], QRectF(15, 7, 40, 6));
    EXPECT_EQ(rects()[1], QRectF(35, 22, 20, 10));
    designer.undo();
    EXPECT_EQ(rects()[0], QRectF(10, 5, 40, 6));
    EXPECT_EQ(rects()[1], QRectF(30, 20, 20, 10));

    // The right-edge handle of A widens both selected.
    drag(designer, at(designer, 50, 8), at(designer, 60, 8));
    // The drag began on A's right edge, at 50, and halfway down its side. Both widths grow by the
    // 10 mm dragged, and the left edges stay.
    EXPECT_EQ(rects()[0], QRectF(10, 5, 50, 6));
    EXPECT_EQ(rects()[1], QRectF(30, 20, 30, 10));
    designer.undo();
    EXPECT_EQ(rects()[0].width(), 40);
    EXPECT_FALSE(designer.canUndo());

    // The band's bottom edge sets its height.
    drag(designer, at(designer, 120, 60), at(designer, 120, 72.2));
    // Dropped at 72.2, which snaps to 72. The drag ran at 120 mm across, clear of C, which ends at
    // 100.
    EXPECT_EQ(host->report().bands[0].height, 72);
    EXPECT_EQ(designer.property("Band Height"), "72");
    designer.undo();
    EXPECT_EQ(host->report().bands[0].height, 60);
    EXPECT_EQ(rects()[2], QRectF(70, 40, 30, 4));
}

TEST_F(LayoutTest, PropertyEditorShowsVariablesCalculationsAndSharedValues)
{
    {
        TFormReportDesigner designer(*host);
        designer.selectComponent(0, 2);
        EXPECT_TRUE(designer.propertyNames().contains("VarType"));
        EXPECT_TRUE(designer.propertyNames().contains("DisplayFormat"));
        // The file says "date"; the editor shows the name in its own spelling.
        EXPECT_EQ(designer.property("VarType"), "Date");
        EXPECT_FALSE(designer.setProperty("VarType", "Weather"));
        // Letter case is ignored on entry, and the value is then shown in the listed spelling.
        EXPECT_TRUE(designer.setProperty("VarType", "pagenofm"));
        EXPECT_EQ(designer.property("VarType"), "PageNofM");
        // Enumerated values are offered in a list.
        const int row = designer.propertyNames().indexOf("VarType") + 1;
        auto* box = qobject_cast<QComboBox*>(designer.Properties->cellWidget(row, 1));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentText(), "PageNofM");
        EXPECT_EQ(box->count(), 7);

        // The last argument is the field to calculate. The new component is selected and becomes
        // number 3 of the band.
        designer.addComponent(ReportComponentType::Calc, 0, QPointF(0, 50), "PropertyID");
        EXPECT_TRUE(designer.propertyNames().contains("CalcType"));
        EXPECT_EQ(designer.property("CalcType"), "Sum");
        EXPECT_TRUE(designer.setProperty("CalcType", "Avg"));
        EXPECT_TRUE(designer.setProperty("DisplayFormat", "#,##0.00"));

        // Two selected: the properties both have, values where they agree.
        designer.selectComponent(0, 0);
        designer.toggleSelection(0, 1);
        // Name belongs to one component alone, and Caption is missing because B, a DBText, has
        // none.
        EXPECT_FALSE(designer.propertyNames().contains("Name"));
        EXPECT_FALSE(designer.propertyNames().contains("Caption"));
        EXPECT_TRUE(designer.propertyNames().contains("FontSize"));
        // The widths are 40 and 20, so the value is left empty; the font size is 10 for both and
        // is shown.
        EXPECT_EQ(designer.property("Width"), "");
        EXPECT_EQ(designer.property("FontSize"), "10");
        // Setting a shared property writes it to both components as a single step.
        EXPECT_TRUE(designer.setProperty("Width", "25"));
        EXPECT_TRUE(designer.setProperty("Bold", "True"));
        EXPECT_EQ(designer.property("Width"), "25");
        EXPECT_FALSE(designer.setProperty("FontSize", "huge"));
        EXPECT_EQ(rects()[0].width(), 25);
        EXPECT_EQ(rects()[1].width(), 25);
        // Takes back Bold, not the refused font size: a refused value leaves no step behind.
        designer.undo();
        EXPECT_EQ(rects()[0].width(), 25);   // Bold went back, not Width
        EXPECT_FALSE(host->report().bands[0].components[1].font.bold);
        designer.undo();
        EXPECT_EQ(rects()[0].width(), 40);
        EXPECT_EQ(rects()[1].width(), 20);

        // A name another component has is refused and said.
        designer.selectComponent(0, 1);
        // Names are compared without regard to case, so "a" collides with component A, and B keeps
        // its name.
        EXPECT_FALSE(designer.setProperty("Name", "a"));
        ASSERT_FALSE(prompts->texts().isEmpty());
        EXPECT_EQ(prompts->texts().last(), "A component named \"a\" already exists.");
        EXPECT_EQ(designer.property("Name"), "B");
        designer.save();
    }
    ReportTemplate saved;
    TVornTemplateHeader header;
    LoadTemplateFile(file, header, &saved);
    const QList<ReportComponent>& c = saved.bands[0].components;
    ASSERT_EQ(c.size(), 4);
    // The edits made before the two undos are still there: those took back no more than Bold and
    // Width.
    EXPECT_EQ(c[2].variable, ReportSystemVariable::PageNofM);
    EXPECT_EQ(c[3].type, ReportComponentType::Calc);
    EXPECT_EQ(c[3].function, ReportCalcFunction::Avg);
    EXPECT_EQ(c[3].displayFormat, "#,##0.00");
}

TEST_F(DesignerTest, SubReportsShowTheirInnerBandsAndPushDownWhatLiesBelow)
{
    TVornTemplateHeader h;
    InitVornTemplateHeader(h);
    // The subreport is 1 mm high in the file, at 10 mm from the top. Below starts under it, at 12,
    // and Beside above it, at 2, so only one of the two labels may shift on the canvas.
    WriteTemplateFile(file, h, R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT PropertyID, Caption FROM Properties</SQL></DataView>
 <DataView name="Query_Features" master="Query_Properties"><SQL>SELECT PropertyID, Caption AS Feature FROM Properties</SQL></DataView>
 <Band type="detail" height="30" dataView="Query_Properties">
  <SubReport name="Features" left="0" top="10" width="100" height="1" dataView="Query_Features">
   <Band type="detail" height="5"><DBText name="F" left="4" top="0" width="80" height="5">- [Feature]</DBText></Band>
  </SubReport>
  <Label name="Below" left="0" top="12" width="30" height="5">Rooms</Label>
  <Label name="Beside" left="0" top="2" width="30" height="5">Features</Label>
 </Band>
</VornReport>)");
    host->LoadTemplate(file);
    TFormReportDesigner designer(*host);
    QStringList texts;
    QMap<QString, QRectF> frames;
    // Reads the canvas as drawn. Graphics items are not QObjects, hence dynamic_cast. Component
    // frames are recognised by their tooltip, which holds the name, and dividing by 4 turns scene
    // units into millimetres.
    for (QGraphicsItem* item : designer.View->scene()->items()) {
        if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            texts << t->text();
        if (auto* r = dynamic_cast<QGraphicsRectItem*>(item); r && !item->toolTip().isEmpty())
            frames[item->toolTip()] = QRectF(r->rect().topLeft() / 4, r->rect().size() / 4);
    }
    // The inner band names no data view of its own, so its caption shows the one given on the
    // subreport.
    EXPECT_TRUE(texts.contains("Detail: Query_Features")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("- [Feature]")) << texts.join('|').toStdString();
    // Grown by its caption (4), the inner caption (3.5) and band (5): 12.5 tall.
    ASSERT_TRUE(frames.contains("Features"));
    EXPECT_DOUBLE_EQ(frames["Features"].height(), 12.5);
    // The growth is the drawn height less the stored one: 12.5 - 1 = 11.5, which puts Below at
    // 28.5.
    EXPECT_DOUBLE_EQ(frames["Below"].top(), 5 + 12 + 11.5);   // band caption, own top, growth
    EXPECT_DOUBLE_EQ(frames["Beside"].top(), 5 + 2);
    // The shift exists on the canvas alone. If it reached the report, a save would store the wrong
    // place and the next opening would add the growth again.
    EXPECT_EQ(host->report().bands[0].components[1].rect.top(), 12);   // the model is untouched
    EXPECT_FALSE(designer.canUndo());
}
