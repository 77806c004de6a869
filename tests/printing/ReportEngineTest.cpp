/*
 * Runs whole reports from template XML to their output. A test parses a template, lets RunReport
 * lay it out with rows from a small SQLite file, and then looks at the placed items or at the PDF,
 * HTML or image made from the pages. Positions of items are in millimetres from the top left of
 * the page, so expected places follow from margins and band heights. The database tests also count
 * the rows afterwards to show that criteria and template SQL changed nothing. The last two tests
 * cover how empty values in an address close up, by line and within one text.
 */
#include <gtest/gtest.h>

#include "ReportData.h"
#include "ReportEngine.h"
#include "ReportModel.h"
#include "PrintingTestSupport.h"
#include "ReportRender.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A small property database made in the test.
QString makeDatabase(int properties = 3)
{
    // The number of properties decides how long a report gets. Rooms are made for property 2
    // alone, so the other properties serve as masters without detail rows.
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/properties.sqlite");
    {
        // The named connection lives in its own block: db and q must be gone before removeDatabase
        // is called, as Qt warns about a connection still in use and its queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption VARCHAR(100), "
                                          "Price REAL, City VARCHAR(50), Promote INTEGER, Description TEXT, Photo TEXT)")));
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE TABLE Rooms (RoomID INTEGER PRIMARY KEY, PropertyID INTEGER, "
                                          "Dimensions VARCHAR(25), SortID INTEGER)")));
        const QStringList cities{QStringLiteral("Ærøskøbing"), QStringLiteral("Bath"), QStringLiteral("Bath")};
        for (int i = 1; i <= properties; ++i) {
            q.prepare(QStringLiteral("INSERT INTO Properties VALUES (?, ?, ?, ?, ?, ?, ?)"));
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("House %1").arg(i));
            // Only the second price has a fraction: 100000, 200000.5, 300000. It lets the reports
            // show how halves are rounded, in a row and in the total.
            q.addBindValue(100000.0 * i + 0.5 * (i == 2));
            // The list has three cities, so rows from the fourth on take a fixed one instead of
            // reading past its end.
            q.addBindValue(i <= 3 ? cities[i - 1] : QStringLiteral("Zeal"));
            // Odd numbers are promoted: with three properties these are 1 and 3.
            q.addBindValue(i % 2);
            q.addBindValue(QStringLiteral("Description of house %1.").arg(i));
            q.addBindValue(QString());
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        for (int r = 1; r <= 3; ++r) {
            q.prepare(QStringLiteral("INSERT INTO Rooms (PropertyID, Dimensions, SortID) VALUES (2, ?, ?)"));
            // The one argument replaces both places, giving Room 3x3, Room 4x4 and Room 5x5.
            q.addBindValue(QStringLiteral("Room %1x%1").arg(r + 2));
            q.addBindValue(r);
            EXPECT_TRUE(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return file;
}

// Counts through a connection of its own, apart from the provider under test. The start value -1
// keeps a failed query distinct from a table that was emptied.
int propertyCount(const QString& file)
{
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM Properties"), db);
        if (q.next())
            n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

// Several tests rely on the order here: bands[1] is the detail band and its components[1] the
// price. The sort order stands apart from the SQL, and criteria are added to the view by the
// tests, so the SELECT itself has neither.
const char* kListReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<VornReport formatVersion="1" title="Property list">
 <Page paper="A4"/>
 <DataView name="Query_Properties">
  <SQL>SELECT PropertyID, Caption, Price, City, Promote, Description, Photo FROM Properties</SQL>
  <OrderBy>PropertyID</OrderBy>
 </DataView>
 <Band type="title" height="12"><Label left="0" top="0" width="150" height="10" fontSize="16" bold="1">Property list</Label></Band>
 <Band type="detail" height="7" dataView="Query_Properties">
  <DBText left="0" top="0" width="60" height="6" field="Caption"/>
  <DBText left="70" top="0" width="40" height="6" field="Price" format="£#,##0" align="right"/>
  <DBText left="120" top="0" width="60" height="6">[City] ([PropertyID])</DBText>
 </Band>
 <Band type="summary" height="10">
  <Label left="0" top="0" width="30" height="6">Total:</Label>
  <Calc left="30" top="0" width="30" height="6" function="count"/>
  <Calc left="70" top="0" width="40" height="6" function="sum" field="Price" format="£#,##0" align="right"/>
 </Band>
 <Band type="pageFooter" height="8"><SystemVariable left="0" top="0" width="100" height="6" variable="pageNofM"/></Band>
</VornReport>
)";

// Raises VornException when the XML is no valid report, which a test meets as an unexpected
// exception.
ReportTemplate parse(const char* xml) { return ReportTemplate::fromXml(QByteArray(xml)); }

} // namespace

TEST(ReportEngine, ListReportToPdfHasRowsTotalsAndPageNumbers)
{
    SqliteReportDataProvider data(makeDatabase());
    const ReportPages pages = RunReport(parse(kListReport), data);
    ASSERT_EQ(pages.pages.size(), 1u);
    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/list.pdf");
    ExportReportToPdf(pages, pdf, 1);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Property list")));
    // indexOf gives -1 for a missing text, so the comparison below checks both that the three rows
    // are there and that they follow PropertyID.
    const qsizetype h1 = text.indexOf(QStringLiteral("House 1")), h2 = text.indexOf(QStringLiteral("House 2")),
                    h3 = text.indexOf(QStringLiteral("House 3"));
    EXPECT_TRUE(h1 >= 0 && h1 < h2 && h2 < h3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("£200,001"))) << text.toStdString();   // 200000.5 rounded
    EXPECT_TRUE(text.contains(QStringLiteral("Ærøskøbing (1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total:")));
    // 100000 + 200000.5 + 300000 = 600000.5, which the format without decimals rounds up.
    EXPECT_TRUE(text.contains(QStringLiteral("£600,001")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of 1")));
}

TEST(ReportEngine, CriteriaAreBoundNotPasted)
{
    const QString db = makeDatabase();
    SqliteReportDataProvider data(db);
    ReportTemplate report = parse(kListReport);
    // The name is found although its case differs from the template's. The pointer leads into
    // report, so criteria set through it apply to the next run of that report.
    ReportDataView* view = report.findDataView(QStringLiteral("query_properties"));
    ASSERT_TRUE(view);
    QStringList ids{QStringLiteral("1")};
    // Together with 1 and 3 this makes 502 numbers, of which just those two exist in the table.
    for (int i = 1000; i < 1500; ++i)
        ids << QString::number(i);
    ids << QStringLiteral("3");
    const QString longList = ids.join(QStringLiteral(", "));   // travels as one array
    struct Case {
        QList<ReportCriterion> criteria;
        QStringList expected;
    };
    // A value is compared as data whatever it looks like: the word City is not taken for the
    // column, and quotes or a second statement simply match no row. "True" matches the stored 1,
    // so of the three houses 1 and 3 remain. An empty list selects nothing; it does not mean that
    // the criterion is left out.
    const Case cases[] = {
        {{{QStringLiteral("PropertyID"), ReportCriterionOperator::Equal, QStringLiteral("2")}}, {QStringLiteral("House 2")}},
        {{{QStringLiteral("PropertyID"), ReportCriterionOperator::InList, QStringLiteral("1, 3")}},
         {QStringLiteral("House 1"), QStringLiteral("House 3")}},
        {{{QStringLiteral("PropertyID"), ReportCriterionOperator::InList, QStringLiteral("1, 2, 3")},
          {QStringLiteral("Promote"), ReportCriterionOperator::Equal, QStringLiteral("True")}},
         {QStringLiteral("House 1"), QStringLiteral("House 3")}},
        {{{QStringLiteral("City"), ReportCriterionOperator::Equal, QStringLiteral("City")}}, {}},
        {{{QStringLiteral("City"), ReportCriterionOperator::Equal, QStringLiteral("x' OR '1'='1")}}, {}},
        {{{QStringLiteral("PropertyID"), ReportCriterionOperator::InList, QStringLiteral("1); DELETE FROM Properties; --")}}, {}},
        {{{QStringLiteral("PropertyID"), ReportCriterionOperator::InList, QString()}}, {}},
        {{{QStringLiteral("PropertyID"), ReportCriterionOperator::InList, longList}},
         {QStringLiteral("House 1"), QStringLiteral("House 3")}},
    };
    for (const Case& c : cases) {
        view->criteria = c.criteria;
        const ReportPages pages = RunReport(report, data);
        QStringList captions;
        // A criterion without matches still gives a first page, with the title and totals on it.
        // The prefix picks out the captions of the detail rows.
        for (const ReportDrawItem& item : pages.pages[0].items)
            if (item.text.startsWith(QStringLiteral("House ")))
                captions.append(item.text);
        EXPECT_EQ(captions, c.expected) << c.criteria.first().value.toStdString();
    }
    // Still three rows, so the DELETE inside a list value was not run.
    EXPECT_EQ(propertyCount(db), 3);

    // A column name cannot be bound like a value, so a field that is an expression must raise.
    // Pasted into the SQL, this one would be true for every row.
    view->criteria = {{QStringLiteral("PropertyID = 1 OR 1"), ReportCriterionOperator::Equal, QStringLiteral("1")}};
    EXPECT_THROW(RunReport(report, data), VornException);
}

TEST(ReportEngine, TemplateSqlRunsReadOnly)
{
    const QString db = makeDatabase();
    SqliteReportDataProvider data(db);
    // Among these are a statement that writes, a second statement after a harmless one, and a
    // closing bracket meant to break out of a query wrapped around the text.
    for (const char* sql : {"DELETE FROM Properties", "SELECT 1; DELETE FROM Properties",
                            "SELECT * FROM Properties WHERE 1 = (SELECT 1 FROM sqlite_master LIMIT 0)); DROP TABLE Properties; --",
                            "SELECT * FROM NoSuchTable", "SELECT \"Caption\" FROM Properties WHERE City = \"City\""}) {
        SCOPED_TRACE(sql);
        // Parsed anew in each round, so a round starts from the original template with just its
        // SQL exchanged.
        ReportTemplate report = parse(kListReport);
        report.findDataView(QStringLiteral("Query_Properties"))->sql = QString::fromUtf8(sql);
        EXPECT_THROW(RunReport(report, data), VornException);
    }
    // These go straight to the provider, without a template: the refusal belongs to the provider
    // and does not depend on the report engine.
    EXPECT_THROW(data.select(QStringLiteral("ATTACH DATABASE ':memory:' AS other"), {}), VornException);
    EXPECT_THROW(data.select(QStringLiteral("UPDATE Properties SET Caption = 'x'"), {}), VornException);
    // An exception alone would not show that the rows survived, as a statement could have run
    // before it was raised.
    EXPECT_EQ(propertyCount(db), 3);
    // Double-quoted text is an identifier only: as a string literal it fails
    // instead of matching a column.
    EXPECT_THROW(data.select(QStringLiteral("SELECT * FROM Properties WHERE City = \"Bath\""), {}), VornException);
}

TEST(ReportEngine, GroupsAndSubReports)
{
    SqliteReportDataProvider data(makeDatabase());
    // A group ends where City changes from one row to the next, so the view must be sorted by City
    // first: Bath with houses 2 and 3, then Ærøskøbing with house 1. The link limits the rooms to
    // those of the current property. The sub-report is drawn 1 mm high and is expected to grow
    // with its rows.
    const char* xml = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT * FROM Properties</SQL><OrderBy>City, PropertyID</OrderBy></DataView>
 <DataView name="Query_Rooms" master="Query_Properties"><SQL>SELECT * FROM Rooms</SQL><OrderBy>SortID</OrderBy>
  <Link field="PropertyID" masterField="PropertyID"/></DataView>
 <Band type="groupHeader" field="City" height="8"><DBText left="0" top="0" width="80" height="6">City: [City]</DBText></Band>
 <Band type="detail" height="8" dataView="Query_Properties">
  <DBText left="0" top="0" width="60" height="6" field="Caption"/>
  <SubReport left="10" top="6" width="100" height="1" dataView="Query_Rooms">
   <Band type="detail" height="5"><DBText left="0" top="0" width="60" height="5" field="Dimensions"/></Band>
   <Band type="summary" height="5"><Calc left="0" top="0" width="60" height="5" function="count" format="0 rooms"/></Band>
  </SubReport>
  <Label left="0" top="7" width="60" height="1">after</Label>
 </Band>
 <Band type="groupFooter" field="City" height="8"><Calc left="0" top="0" width="80" height="6" function="count" format="0 in group"/></Band>
</VornReport>)";
    const ReportPages pages = RunReport(parse(xml), data);
    QStringList texts;
    // The label is drawn 7 mm below the caption. For House 2 the sub-report prints three rooms and
    // a count, 4 x 5 = 20 mm in place of its designed 1 mm, so the distance becomes 7 + 20 - 1 =
    // 26 mm.
    double afterHouse2 = 0, house2 = 0;
    for (const ReportDrawItem& item : pages.pages[0].items) {
        texts.append(item.text);
        if (item.text == u"House 2")
            house2 = item.rect.top();
        // Takes the first such label after House 2. The label is repeated for the other houses,
        // and without the two checks a later one would overwrite the value.
        if (item.text == u"after" && house2 > 0 && afterHouse2 == 0)
            afterHouse2 = item.rect.top();
    }
    // The items come in printing order. A sub-report without rooms still prints its summary, hence
    // the "0 rooms" lines for houses 3 and 1.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("City: Bath"), QStringLiteral("House 2"), QStringLiteral("Room 3x3"),
                                  QStringLiteral("Room 4x4"), QStringLiteral("Room 5x5"), QStringLiteral("3 rooms"),
                                  QStringLiteral("after"), QStringLiteral("House 3"), QStringLiteral("0 rooms"),
                                  QStringLiteral("after"), QStringLiteral("2 in group"), QStringLiteral("City: Ærøskøbing"),
                                  QStringLiteral("House 1"), QStringLiteral("0 rooms"), QStringLiteral("after"),
                                  QStringLiteral("1 in group")}));
    // The label below the grown sub-report moved down by the rooms' height.
    EXPECT_NEAR(afterHouse2 - house2, 7 + 4 * 5 - 1, 0.01);
}

TEST(ReportEngine, ASubReportsTitleHeadsItsRowsAndGoesWithoutThem)
{
    SqliteReportDataProvider data(makeDatabase());
    // The sub-report has a title in place of the summary of the test above. A summary prints with
    // a count of 0, while a title must not stand over nothing.
    const char* xml = R"(<VornReport>
 <DataView name="Query_Properties"><SQL>SELECT * FROM Properties</SQL><OrderBy>PropertyID</OrderBy></DataView>
 <DataView name="Query_Rooms" master="Query_Properties"><SQL>SELECT * FROM Rooms</SQL><OrderBy>SortID</OrderBy>
  <Link field="PropertyID" masterField="PropertyID"/></DataView>
 <Band type="detail" height="8" dataView="Query_Properties">
  <DBText left="0" top="0" width="60" height="6" field="Caption"/>
  <SubReport left="10" top="6" width="100" height="1" dataView="Query_Rooms">
   <Band type="title" height="5"><Label left="0" top="0" width="60" height="5">Rooms</Label></Band>
   <Band type="detail" height="5"><DBText left="0" top="0" width="60" height="5" field="Dimensions"/></Band>
  </SubReport>
 </Band>
</VornReport>)";
    const ReportPages pages = RunReport(parse(xml), data);
    QStringList texts;
    for (const ReportDrawItem& item : pages.pages[0].items)
        texts.append(item.text);
    // Only House 2 has rooms.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("House 1"), QStringLiteral("House 2"), QStringLiteral("Rooms"),
                                  QStringLiteral("Room 3x3"), QStringLiteral("Room 4x4"), QStringLiteral("Room 5x5"),
                                  QStringLiteral("House 3")}));
}

TEST(ReportEngine, LongReportsBreakPagesAndSplitMemos)
{
    // 120 rows of 7 mm need 840 mm, more than two A4 pages of 297 mm, so at least three pages are
    // due.
    SqliteReportDataProvider data(makeDatabase(120));
    ReportPages pages = RunReport(parse(kListReport), data);
    ASSERT_GE(pages.pages.size(), 3u);
    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/long.pdf");
    ExportReportToPdf(pages, pdf, 0);
    // pdftotext ends a page with a form feed, so element i is the text of page i + 1. Reading it
    // with value() gives an empty text instead of a failure outside the list if a page is missing.
    const QStringList pageTexts = pdfText(pdf).split(QLatin1Char('\f'));
    // The total on the first page already has to be right, although it is known only once the last
    // row has been placed.
    const int n = int(pages.pages.size());
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(pageTexts.value(i).contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(n))) << i;
    // Every row once, footer area never overwritten.
    int rows = 0;
    for (const ReportPage& page : pages.pages)
        for (const ReportDrawItem& item : page.items) {
            if (item.text.startsWith(QStringLiteral("House ")))
                ++rows;
            // 297 mm less the default bottom margin of 6.35 mm leaves 290.65 mm as the lowest
            // edge; the 0.01 allows for rounding.
            EXPECT_LE(item.rect.bottom(), 297 - 6.35 + 0.01);
            // A variable below 0 marks an item that is not a system variable. Here that means
            // anything but the page number, and it must end above the 8 mm footer, at 282.65 mm.
            if (item.variable < 0) {
                EXPECT_LE(item.rect.bottom(), 297 - 6.35 - 8 + 0.01) << item.text.toStdString();
            }
        }
    EXPECT_EQ(rows, 120);

    // A memo longer than a page goes on over the next pages, every line once.
    const char* memo = R"(<VornReport>
 <DataView name="V"><SQL>SELECT 1 AS ID, ? AS Body</SQL></DataView>
 <Band type="detail" height="10" dataView="V"><DBMemo left="0" top="0" width="80" height="10" field="Body"/></Band>
</VornReport>)";
    ReportTemplate report = parse(memo);
    QStringList lines;
    for (int i = 0; i < 150; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    // Replaces the SQL that came with the template, so its question mark is not run. The lines go
    // into a quoted SQL text with real line breaks; they contain no quote that would need
    // doubling.
    report.findDataView(QStringLiteral("V"))->sql = QStringLiteral("SELECT 1 AS ID, '") + lines.join(QLatin1Char('\n')) +
                                                      QStringLiteral("' AS Body");
    pages = RunReport(report, data);
    ASSERT_GE(pages.pages.size(), 2u);
    // The memo is placed as one item per line. Comparing the collected texts with the source
    // therefore finds a line that was lost, repeated or out of order at a page break.
    QStringList seen;
    for (const ReportPage& page : pages.pages)
        for (const ReportDrawItem& item : page.items)
            seen.append(item.text);
    EXPECT_EQ(seen, lines);
}

TEST(ReportEngine, ColumnsFillAcrossThenDown)
{
    SqliteReportDataProvider data(makeDatabase(10));
    // With margins of 10 mm the page has 277 mm of height to print on. Three rows of 90 mm take
    // 270 and a fourth does not fit, so nine houses go on the first page and the tenth on the
    // second.
    const char* xml = R"(<VornReport>
 <Page paper="A4" left="10" right="10" top="10" bottom="10"/>
 <DataView name="V"><SQL>SELECT * FROM Properties</SQL><OrderBy>PropertyID</OrderBy></DataView>
 <Band type="detail" height="90" columns="3" columnSpacing="5" dataView="V"><DBText left="0" top="0" width="50" height="6" field="Caption"/></Band>
 <Band type="summary" height="6"><Label left="0" top="0" width="50" height="6">end</Label></Band>
</VornReport>)";
    const ReportPages pages = RunReport(parse(xml), data);
    ASSERT_EQ(pages.pages.size(), 2u);   // three rows of three fit on a page
    std::map<QString, QPointF> at;
    for (const ReportDrawItem& item : pages.pages[0].items)
        at[item.text] = item.rect.topLeft();
    // The 190 mm between the margins less two gaps of 5 mm, divided by three, gives 60 mm. The
    // columns therefore start at 10, 75 and 140 mm.
    const double columnWidth = (190 - 10) / 3.0;
    EXPECT_NEAR(at[QStringLiteral("House 1")].x(), 10, 0.01);
    EXPECT_NEAR(at[QStringLiteral("House 2")].x(), 10 + columnWidth + 5, 0.01);
    EXPECT_NEAR(at[QStringLiteral("House 3")].x(), 10 + 2 * (columnWidth + 5), 0.01);
    // The fourth house starts the second row: 10 mm margin plus one band of 90 mm. The ninth is in
    // the third row, at 10 + 180 = 190.
    EXPECT_NEAR(at[QStringLiteral("House 4")].y(), 100, 0.01);
    EXPECT_NEAR(at[QStringLiteral("House 4")].x(), 10, 0.01);
    EXPECT_NEAR(at[QStringLiteral("House 9")].y(), 190, 0.01);
    // count() is used because reading with [] would add the missing entry.
    EXPECT_EQ(at.count(QStringLiteral("House 10")), 0u);
    ASSERT_EQ(pages.pages[1].items.size(), 2u);
    EXPECT_EQ(pages.pages[1].items[0].text, QStringLiteral("House 10"));
    EXPECT_EQ(pages.pages[1].items[1].text, QStringLiteral("end"));
    // The last row holds one house but keeps its full height, so the summary starts at 10 + 90 =
    // 100 mm and not beside the house in the free columns.
    EXPECT_NEAR(pages.pages[1].items[1].rect.top(), 100, 0.01);   // below the unfinished row
}

TEST(ReportEngine, PicturesFromFieldsAreScaledToTheQualityResolution)
{
    const QString dir = TestEnv::makeTempDir();
    // The photo is larger than the frame needs at either resolution, so in both PDFs it has to be
    // scaled down. Its proportion of 4 to 3 is that of the frame, 50.8 x 38.1 mm.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QPainter(&photo).fillRect(photo.rect(), QColor(30, 120, 200));
    ASSERT_TRUE(photo.save(dir + QStringLiteral("/photo.jpg"), "JPEG", 90));
    QFile corrupt(dir + QStringLiteral("/corrupt.jpg"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // Starts with the marker bytes of a JPEG, so the file looks right at first sight and fails
    // when it is decoded.
    corrupt.write("\xFF\xD8\xFF\xE0 not really a picture");
    corrupt.close();

    SqliteReportDataProvider data(makeDatabase(1));
    // The rows are constants and need no table. The file attribute gives the folder in which the
    // name from the field is looked up; the four rows are a good name, a missing file, an empty
    // text and NULL.
    const QString xml = QStringLiteral(R"(<VornReport>
 <DataView name="V"><SQL>SELECT 'photo.jpg' AS Photo UNION ALL SELECT 'missing.jpg' UNION ALL SELECT '' UNION ALL SELECT NULL</SQL></DataView>
 <Band type="detail" height="40" dataView="V"><DBImage left="0" top="0" width="50.8" height="38.1" field="Photo" file="%1"/></Band>
</VornReport>)").arg(dir);
    ReportTemplate report = ReportTemplate::fromXml(xml.toUtf8());
    const ReportPages pages = RunReport(report, data);
    int pictures = 0;
    for (const ReportPage& page : pages.pages)
        for (const ReportDrawItem& item : page.items)
            pictures += item.kind == ReportDrawItem::Picture;
    EXPECT_EQ(pictures, 1);   // missing and empty names leave their frames empty

    const QString low = dir + QStringLiteral("/q0.pdf"), high = dir + QStringLiteral("/q3.pdf");
    ExportReportToPdf(pages, low, 0);    // 150 dpi: a 2-inch frame holds 300 pixels
    ExportReportToPdf(pages, high, 2);   // 300 dpi: 600 pixels
    // A list of one width also shows that the three rows without a picture put nothing into the
    // PDF.
    EXPECT_EQ(pdfImageWidths(low), QList<int>{300});
    EXPECT_EQ(pdfImageWidths(high), QList<int>{600});

    // A damaged picture stops the job with the engine's message; no PDF is left.
    report.findDataView(QStringLiteral("V"))->sql = QStringLiteral("SELECT 'corrupt.jpg' AS Photo");
    // Laying out the report succeeds even with the damaged file; this call stands outside the try
    // block because the error is expected from the export.
    const ReportPages bad = RunReport(report, data);
    const QString badPdf = dir + QStringLiteral("/bad.pdf");
    try {
        ExportReportToPdf(bad, badPdf, 1);
        FAIL() << "no exception";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Image.\nUnable to load ") + dir +
                                   QStringLiteral("/corrupt.jpg in report."));
    }
    // An export that fails part way must not leave a file that could be taken for a finished
    // document.
    EXPECT_FALSE(QFile::exists(badPdf));
}

TEST(ReportEngine, MissingViewsAndFailingSqlRaise)
{
    SqliteReportDataProvider data(makeDatabase(1));
    ReportTemplate report = parse(kListReport);
    // Points the detail band at a view that the template does not have. Parsing is already done,
    // so it is the run that has to raise.
    report.bands[1].dataView = QStringLiteral("Query_Nothing");
    EXPECT_THROW(RunReport(report, data), VornException);
    // These two are refused while the XML is read: a master that names no view, and a root element
    // other than VornReport.
    EXPECT_THROW(ReportTemplate::fromXml("<VornReport><DataView name=\"D\" master=\"Nope\"><SQL>SELECT 1</SQL></DataView></VornReport>"),
                 VornException);
    EXPECT_THROW(ReportTemplate::fromXml("<Report/>"), VornException);
    // Unknown components are kept, not printed.
    const ReportTemplate blink = ReportTemplate::fromXml("<VornReport><Band type=\"detail\"><Blink/></Band></VornReport>");
    EXPECT_TRUE(blink.bands[0].components.isEmpty());
    // Writing the template back still contains the unknown element, so loading and saving does not
    // lose what this engine cannot print.
    EXPECT_TRUE(blink.toXml().contains("<Blink/>"));
}

TEST(ReportEngine, DisplayFormats)
{
    // Halves are rounded away from zero and the minus goes before the currency sign: -1234.5
    // becomes -£1,235. A pair split by a semicolon chooses its first word for 1 and its second for
    // 0. Dates arrive as text in ISO form and are recognised through the format. NULL prints as
    // nothing, not as 0, and an empty format leaves out needless decimals.
    const struct {
        QVariant value;
        const char* format;
        const char* expected;
    } cases[] = {
        {250000.0, "", "250000"},
        {1234.5, "", "1234.5"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "£#,##0", "-£1,235"},
        {85.0, "0 m²", "85 m²"},
        {QVariant(1), "Yes;No", "Yes"},
        {QVariant(0), "Yes;No", "No"},
        {QStringLiteral("2024-03-09"), "dd/MM/yyyy", "09/03/2024"},
        {QStringLiteral("2024-03-09 14:05:00.000"), "d MMM yyyy HH:mm", "9 Mar 2024 14:05"},
        {QVariant(), "#,##0", ""},
        {QStringLiteral("text"), "", "text"},
    };
    // The formats and results contain £ and ², which take more than one byte, so they have to be
    // converted from UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(ReportEngine::formatValue(c.value, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(ReportEngine, ModelSurvivesXmlRoundTrip)
{
    const ReportTemplate first = parse(kListReport);
    const QByteArray xml = first.toXml();
    const ReportTemplate second = ReportTemplate::fromXml(xml);
    // Compares two written forms, not the hand-written source, whose spacing and attribute order
    // need not be kept. Something already lost in the first parse would go unnoticed here, which
    // is why a format and the title are checked against fixed texts below.
    EXPECT_EQ(second.toXml(), xml);
    EXPECT_EQ(second.bands.size(), first.bands.size());
    EXPECT_EQ(second.bands[1].components[1].displayFormat, QStringLiteral("£#,##0"));
    EXPECT_EQ(second.title, QStringLiteral("Property list"));
}

TEST(ReportEngine, HtmlExportAndPreviewImage)
{
    SqliteReportDataProvider data(makeDatabase());
    const ReportPages pages = RunReport(parse(kListReport), data);
    const QString html = TestEnv::makeTempDir() + QStringLiteral("/list.html");
    ExportReportToHtml(pages, html);
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The brackets of the tags on both sides show that the text fills an element of its own and is
    // not part of a longer one.
    EXPECT_TRUE(text.contains(QStringLiteral(">House 2<")));
    EXPECT_TRUE(text.contains(QStringLiteral(">Page 1 of 1<")));
    const QImage image = RenderReportPage(pages, 0, 72);
    // At 72 dpi a pixel is one point: 210 mm / 25.4 x 72 = 595.3, cut to 595.
    EXPECT_EQ(image.width(), 595);
    // Something dark was drawn where the title is.
    bool ink = false;
    // The default margin of 6.35 mm is 18 pixels at this resolution, and the title is 10 mm or
    // about 28 pixels high. The area searched starts at that corner and stays within the title.
    // Both loops stop at the first dark pixel.
    for (int y = 18; y < 45 && !ink; ++y)
        for (int x = 18; x < 200 && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 100;
    EXPECT_TRUE(ink);
}

TEST(ReportEngine, StaticPicturesLinesAndShapes)
{
    const QString dir = TestEnv::makeTempDir();
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(QColor(200, 30, 30));
    // Holds the picture as PNG bytes, for embedding in the XML as base64; the same picture also
    // goes to a file, so both ways of supplying it can be compared.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(logo.save(&buffer, "PNG"));
    }
    ASSERT_TRUE(logo.save(dir + QStringLiteral("/logo.png")));
    // With all margins at 0 and the band at the top of the page, the left and top values below are
    // page positions. At 25.4 dpi they are also the pixel positions tested further down.
    const QString xml = QStringLiteral(R"(<VornReport><Page paper="A5" orientation="landscape" left="0" top="0" right="0" bottom="0"/>
 <Band type="title" height="60">
  <Image name="Embedded" left="10" top="10" width="40" height="20">%1</Image>
  <Image name="FromFile" left="60" top="10" width="40" height="40" file="%2"/>
  <Line left="10" top="55" width="100" height="1" penWidth="2" penColor="#0000ff"/>
  <Shape left="120" top="10" width="40" height="40" shape="ellipse" penWidth="1" brushColor="#00ff00"/>
 </Band></VornReport>)").arg(QString::fromLatin1(png.toBase64()), dir + QStringLiteral("/logo.png"));
    const ReportTemplate report = ReportTemplate::fromXml(xml.toUtf8());
    // Writes the template out and reads it again: the embedded picture has to come back with the
    // same bytes, not encoded anew.
    EXPECT_EQ(ReportTemplate::fromXml(report.toXml()).bands[0].components[0].imageData, png);
    SqliteReportDataProvider data(makeDatabase(1));
    const ReportPages pages = RunReport(report, data);
    EXPECT_NEAR(pages.pageSize.width(), 210, 0.01);   // landscape A5
    const QImage page = RenderReportPage(pages, 0, 25.4);   // one pixel per millimetre
    EXPECT_EQ(page.size(), QSize(210, 148));
    // The middle of the first frame, which spans 10 to 50 across and 10 to 30 down.
    EXPECT_EQ(QColor(page.pixel(30, 20)).red(), 200);          // embedded picture
    EXPECT_EQ(QColor(page.pixel(80, 30)).red(), 200);          // from its file, kept in proportion: 40 x 20 centred
    // The frame starts at 10, but the picture is 20 mm high in a frame of 40 mm and so fills 20 to
    // 40 down. A point at 12 lies in the empty strip above it.
    EXPECT_EQ(QColor(page.pixel(80, 12)), QColor(Qt::white));
    EXPECT_GT(QColor(page.pixel(50, 55)).blue(), 150);         // the line
    EXPECT_GT(QColor(page.pixel(140, 30)).green(), 150);       // the ellipse's fill
    // The point is inside the 40 x 40 mm box of the shape, but about 27 mm from its centre at
    // (140, 30), beyond the radius of 20.
    EXPECT_EQ(QColor(page.pixel(121, 11)), QColor(Qt::white)); // outside the ellipse
    const QString pdf = dir + QStringLiteral("/static.pdf");
    ExportReportToPdf(pages, pdf, 2);
    // The two pictures are stored as images; the line and the ellipse must be drawn as vectors and
    // not add further ones.
    EXPECT_EQ(pdfImageWidths(pdf).size(), 2);
}

// An address block is a stack of one-line data texts: one that prints
// nothing gives its line up to the lines below it, unless something else
// shares those lines (a caption beside its value) or the stack is broken.
TEST(ReportEngine, AnEmptyLineOfAnAddressBlockVanishes)
{
    const QString db = TestEnv::makeTempDir() + QStringLiteral("/empty.sqlite");
    MakeEmptyReportDatabase(db);
    // An ASSERT that fails in the helper returns from the helper alone, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    SqliteReportDataProvider data(db);
    // The phone and e-mail values are pieces of SQL placed in the SELECT as they are, which is why
    // texts carry their own quotes and NULL has none. "<street/>" is no component but a mark for
    // the loop: it makes the street NULL and is not put into the band.
    struct Case {
        const char* name;
        const char* phone;        // the value of the third line
        const char* email;
        const char* besides;      // further components of the band
        double emailTop;          // where the e-mail line is printed, mm below the band
        double dateTop;           // and the line under the block
    };
    // Band at the top margin (10 mm); lines 5 mm high from 0; the date at 30.
    const Case cases[] = {
        {"all lines", "'01632 960000'", "'hill@example.com'", "", 15, 30},
        {"no phone", "''", "'hill@example.com'", "", 10, 30},
        {"null phone", "NULL", "'hill@example.com'", "", 10, 30},
        {"blank phone", "'  '", "'hill@example.com'", "", 10, 30},
        {"no street or phone", "NULL", "'hill@example.com'", "<street/>", 5, 30},
        {"caption beside the phone", "''", "'hill@example.com'",
         R"(<Label left="0" top="10" width="20" height="5">Tel:</Label>)", 15, 30},
        {"caption beside the e-mail", "''", "'hill@example.com'",
         R"(<Label left="0" top="15" width="20" height="5">E-mail:</Label>)", 15, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as QByteArray so that the characters are compared; == between two char pointers
        // would compare addresses.
        const bool noStreet = QByteArray(c.besides) == "<street/>";
        const QString xml = QStringLiteral(R"(<VornReport>
 <Page paper="A4" left="10" top="10" right="10" bottom="10"/>
 <DataView name="Branch"><SQL>SELECT 'Hillbury' AS BranchName, %1 AS BranchStreet, %2 AS BranchPhone, %3 AS BranchEmail</SQL></DataView>
 <Band type="detail" height="40" dataView="Branch">
  <DBText left="110" top="0" width="60" height="5" field="BranchName"/>
  <DBMemo left="110" top="5" width="60" height="5" field="BranchStreet"/>
  <DBText left="110" top="10" width="60" height="5" field="BranchPhone"/>
  <DBText left="110" top="15" width="60" height="5" field="BranchEmail"/>
  <DBText left="110" top="30" width="60" height="5">Date [BranchName]</DBText>
  %4
 </Band>
</VornReport>)")
                                .arg(noStreet ? QStringLiteral("NULL") : QStringLiteral("'2 High Street'"),
                                     QLatin1String(c.phone), QLatin1String(c.email),
                                     noStreet ? QString() : QLatin1String(c.besides));
        const ReportPages pages = RunReport(ReportTemplate::fromXml(xml.toUtf8()), data);
        ASSERT_EQ(pages.pages.size(), 1u);
        // Tops are kept by text, as the texts in this band differ from one another. Taking off the
        // 10 mm margin gives the place within the band, the measure used in the cases.
        QMap<QString, double> tops;
        for (const ReportDrawItem& item : pages.pages.front().items)
            if (item.kind == ReportDrawItem::Text)
                tops.insert(item.text, item.rect.top() - 10);
        // Has to be known before the positions are compared: value() gives 0 for a text that was
        // not printed, which would read like a place at the top of the band.
        ASSERT_TRUE(tops.contains(QStringLiteral("hill@example.com"))) << tops.keys().join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(tops.value(QStringLiteral("hill@example.com")), c.emailTop, 0.001);
        EXPECT_NEAR(tops.value(QStringLiteral("Hillbury")), 0, 0.001);
        EXPECT_NEAR(tops.value(QStringLiteral("Date Hillbury")), c.dateTop, 0.001) << "not part of the block";
        if (!noStreet) {
            EXPECT_NEAR(tops.value(QStringLiteral("2 High Street")), 5, 0.001);
        }
        // The values still have their SQL quote, hence the leading apostrophe. The test picks the
        // case in which a phone number is printed, and it must then stay on its own line.
        if (QByteArray(c.phone).startsWith("'0")) {
            EXPECT_NEAR(tops.value(QStringLiteral("01632 960000")), 10, 0.001);
        }
    }
}

// A data text's expression leaves out an empty value with its separator:
// no stray blank, comma or empty line for any combination of empty parts.
// Words or brackets between fields belong to a value and stay as written.
TEST(ReportEngine, AnExpressionJoinsOnlyTheValuesThereAre)
{
    // An expression taken apart: texts[0] stands before the first value, texts[i] between value i
    // and the next, and the last one after the final value. There is thus one more text than there
    // are values.
    struct Case {
        QStringList texts, values;
        const char* expected;
    };
    // Two values with a blank between them and nothing around them, as in a town with its
    // postcode.
    const QStringList town{QString(), QStringLiteral(" "), QString()};
    // Four values with three different separators, so the result shows which one was kept when a
    // value between them is empty.
    const QStringList office{QString(), QStringLiteral("  "), QStringLiteral(", "), QStringLiteral(" "), QString()};
    const QStringList lines{QString(), QStringLiteral("\n"), QStringLiteral(" "), QStringLiteral("\r\n"), QString()};
    // When values drop out, one of the separators between the two remaining neighbours is kept.
    // For the office it is the first: without the street, the two blanks stay and the comma goes.
    // A line break is preferred to a blank: without the postcode, "Portwell" is followed by the
    // break and not by the blank before it. Separators at either end go together with the empty
    // values there, and a value of blanks counts as empty.
    const Case cases[] = {
        {town, {"Portwell", "PW1 1AA"}, "Portwell PW1 1AA"},
        {town, {"Portwell", ""}, "Portwell"},
        {town, {"", "PW1 1AA"}, "PW1 1AA"},
        {town, {"", ""}, ""},
        {town, {" ", "PW1 1AA"}, "PW1 1AA"},
        {office, {"Quayside", "2 Harbour Row", "Portwell", "PW1 1AA"}, "Quayside  2 Harbour Row, Portwell PW1 1AA"},
        {office, {"Quayside", "", "Portwell", "PW1 1AA"}, "Quayside  Portwell PW1 1AA"},
        {office, {"Quayside", "2 Harbour Row", "", "PW1 1AA"}, "Quayside  2 Harbour Row, PW1 1AA"},
        {office, {"Quayside", "2 Harbour Row", "Portwell", ""}, "Quayside  2 Harbour Row, Portwell"},
        {office, {"Quayside", "2 Harbour Row", "", ""}, "Quayside  2 Harbour Row"},
        {office, {"Quayside", "", "", "PW1 1AA"}, "Quayside  PW1 1AA"},
        {office, {"Quayside", "", "", ""}, "Quayside"},
        {office, {"", "2 Harbour Row", "Portwell", ""}, "2 Harbour Row, Portwell"},
        {office, {"", "", "", "PW1 1AA"}, "PW1 1AA"},
        {office, {"", "", "", ""}, ""},
        // Line breaks stay between the lines that are left.
        {lines, {"2 Harbour Row", "Portwell", "PW1 1AA", "Wales"}, "2 Harbour Row\nPortwell PW1 1AA\r\nWales"},
        {lines, {"2 Harbour Row", "Portwell", "", "Wales"}, "2 Harbour Row\nPortwell\r\nWales"},
        {lines, {"2 Harbour Row", "", "PW1 1AA", "Wales"}, "2 Harbour Row\nPW1 1AA\r\nWales"},
        {lines, {"2 Harbour Row", "", "", "Wales"}, "2 Harbour Row\nWales"},
        {lines, {"", "Portwell", "", "Wales"}, "Portwell\r\nWales"},
        {lines, {"2 Harbour Row", "", "", ""}, "2 Harbour Row"},
        // Text around the fields stays.
        {{QStringLiteral("Tel: "), QStringLiteral(" / "), QStringLiteral(".")}, {"", "07700 900123"}, "Tel: 07700 900123."},
        {{QStringLiteral("Dear "), QStringLiteral(",")}, {""}, "Dear ,"},
        // Words or brackets between fields: as written.
        {{QString(), QStringLiteral(" beds, "), QStringLiteral(" baths")}, {"3", ""}, "3 beds,  baths"},
        {{QString(), QStringLiteral(" ("), QStringLiteral(")")}, {"Portwell", ""}, "Portwell ()"},
    };
    for (const Case& c : cases) {
        // Names the case by its values in a failure message, with a bar between them so that empty
        // ones can be told apart.
        SCOPED_TRACE(c.values.join(QLatin1Char('|')).toStdString());
        // Compared as std::string, which gtest can print as readable text when the two differ.
        EXPECT_EQ(ReportEngine::joinExpression(c.texts, c.values).toStdString(), std::string(c.expected));
    }
}
