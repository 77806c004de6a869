/*
 * Checks the grid's text, HTML and spreadsheet exports against exact expected output. Most tests
 * build a small table by hand and compare what the exporters return; one writes a file over an old
 * one and reads its bytes back. The last test sends a large property list through the file writer
 * and compares the result with GridText run on the same rows, so the two ways of producing text
 * have to stay identical. File tests work in temporary directories.
 */
#include "GridExport.h"

#include "PropertyListModel.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// The first column's caption differs from its field name on purpose: text output is expected to
// head it "PropertyID", HTML to head it "ID". With equal names a mix-up of the two lists would go
// unnoticed.
GridExportTable table(const QList<QStringList>& rows)
{
    GridExportTable t;
    t.fields = {QStringLiteral("PropertyID"), QStringLiteral("Street")};
    t.captions = {QStringLiteral("ID"), QStringLiteral("Street")};
    t.rows = rows;
    return t;
}
} // namespace

TEST(GridText, DelimitersAndLineBreaksFollowTheDocumentedFormat)
{
    struct Case {
        const char* name;
        QString value;
        // The text delimiter (td) encloses each value and the field delimiter (fd) follows it. An
        // empty td means that values are written bare, so an fd inside a value has to be dropped
        // to keep the columns apart.
        QString td, fd;
        QString expectedLine;
    };
    const QString tab = QStringLiteral("\t");
    const Case cases[] = {
        {"tab without text delimiter drops tabs", QStringLiteral("a\tb"), {}, tab, QStringLiteral("1\tab\t")},
        {"line breaks become one blank each", QStringLiteral("a\r\nb\nc\rd"), {}, tab, QStringLiteral("1\ta b c d\t")},
        {"quote delimiter drops every quote", QStringLiteral("say \"hi\", ok"), QStringLiteral("\""), QStringLiteral(","),
         QStringLiteral("\"1\",\"say hi, ok\",")},
        {"field delimiter inside values stays with a text delimiter", QStringLiteral("a;b"), QStringLiteral("'"),
         QStringLiteral(";"), QStringLiteral("'1';'a;b';")},
        {"other delimiter removed without text delimiter", QStringLiteral("a|b|c"), {}, QStringLiteral("|"),
         QStringLiteral("1|abc|")},
    };
    for (const Case& c : cases) {
        const QString text = GridText(table({{QStringLiteral("1"), c.value}}), c.td, c.fd);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Header, one row and the empty piece after the final line break make three. A line break
        // left inside a value would give a fourth.
        ASSERT_EQ(lines.size(), 3) << c.name;
        // The field delimiter also follows the last column, so a line ends with it.
        EXPECT_EQ(lines[0], c.td + QStringLiteral("PropertyID") + c.td + c.fd + c.td + QStringLiteral("Street") + c.td + c.fd)
            << c.name;
        EXPECT_EQ(lines[1], c.expectedLine) << c.name;
        EXPECT_TRUE(lines[2].isEmpty()) << c.name;
    }
}

TEST(GridText, AGridWithoutRowsWritesTheHeaderAlone)
{
    EXPECT_EQ(GridText(table({}), QStringLiteral("\""), QStringLiteral(",")),
              QStringLiteral("\"PropertyID\",\"Street\",\r\n"));
}

TEST(GridText, FileIsUtf8AndReplacedWhole)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/out.txt");
    {
        // The old content is longer than the new text, so any bytes left over from it would show
        // in the comparison below. The block closes the file before it is written again.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
    }
    WriteGridTextFile(table({{QStringLiteral("7"), QStringLiteral("Ærø Vej – 東京")}}), file, QStringLiteral("\""),
                      QStringLiteral(","));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Comparing bytes rather than decoded text also proves that no byte order mark comes before
    // the header.
    EXPECT_EQ(bytes, QStringLiteral("\"PropertyID\",\"Street\",\r\n\"7\",\"Ærø Vej – 東京\",\r\n").toUtf8());
}

TEST(GridExports, HtmlAndSpreadsheetEscapeTheirTexts)
{
    const GridExportTable t = table({{QStringLiteral("007"), QStringLiteral("<b>&\"x\"")}, {QStringLiteral("12.5"), QString()}});
    const QString html = GridHtml(t, QStringLiteral("Properties"));
    EXPECT_TRUE(html.contains(QStringLiteral("<th>ID</th><th>Street</th>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>&lt;b&gt;&amp;&quot;x&quot;</td>")));
    const QString xml = GridSpreadsheetML(t, QStringLiteral("Properties"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Data ss:Type=\"String\">&lt;b&gt;&amp;&quot;x&quot;</Data>")));
    // A code with a leading zero stays text; a plain number is a number.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Data ss:Type=\"String\">007</Data>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Data ss:Type=\"Number\">12.5</Data>")));
}

TEST(GridText, ThePropertyListIsWrittenRowByRowAsTheTableWouldBe)
{
    PropertyListModel list;
    QVector<PropertyListModel::Row> rows;
    // Enough rows for several written chunks, with values the format changes.
    for (int i = 0; i < 40000; ++i)
        rows << PropertyListModel::Row{i + 1, QStringLiteral("Street \"%1\"\nBack").arg(i), i % 3 == 0 ? QVariant(1) : QVariant(),
                                       QStringLiteral("Ærø, %1").arg(i % 7)};
    list.setRows({QStringLiteral("PropertyID"), QStringLiteral("Street"), QStringLiteral("Promote"), QStringLiteral("City")}, rows);
    // City descending puts "Ærø, 6" first. Its first row is i = 6: ID 7, and Promote is set
    // because 6 % 3 is 0. That is the first data line expected further down.
    list.setDisplaySort(QStringLiteral("City"), Qt::DescendingOrder);
    const QString dir = TestEnv::makeTempDir();
    // The numbers are model columns in output order: 3 is City, then PropertyID, Street and
    // Promote.
    WritePropertyListText(list, {3, 0, 1, 2}, dir + QStringLiteral("/list.txt"), QStringLiteral("\""), QStringLiteral(","));

    GridExportTable t;
    t.fields = QStringList{QStringLiteral("City"), QStringLiteral("PropertyID"), QStringLiteral("Street"), QStringLiteral("Promote")};
    // The expected rows are read through the model, so they follow its display sort. Promote is
    // taken from the edit role, where an empty value becomes 0 and so "False".
    for (int r = 0; r < list.rowCount(); ++r)
        t.rows << QStringList{list.data(list.index(r, 3)).toString(), list.data(list.index(r, 0)).toString(),
                              list.data(list.index(r, 1)).toString(),
                              list.data(list.index(r, 2), Qt::EditRole).toInt() ? QStringLiteral("True") : QStringLiteral("False")};
    QFile in(dir + QStringLiteral("/list.txt"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    EXPECT_EQ(text, GridText(t, QStringLiteral("\""), QStringLiteral(",")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\"City\",\"PropertyID\",\"Street\",\"Promote\",\r\n\"Ærø, 6\",\"7\",\"Street 6 Back\",\"True\",\r\n")));

    // A file that cannot be written is reported and nothing is left behind.
    const QString bad = dir + QStringLiteral("/list.txt/inside.txt");
    // list.txt is a plain file, so no file can be created beneath it and opening must fail. The
    // message has to name the full path.
    try {
        WritePropertyListText(list, {0}, bad, QStringLiteral("\""), QStringLiteral(","));
        ADD_FAILURE() << "no error";
    } catch (const VornException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to save text file \"") + bad)) << e.message().toStdString();
    }
}
