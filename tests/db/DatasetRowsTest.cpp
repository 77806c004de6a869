#include "DatasetRows.h"
#include "Dataset.h"
#include "TestDatabase.h"

#include "Transaction.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct Rows : ::testing::Test {
    TestDataLocation loc;
    std::unique_ptr<DbConnection> db = loc.connect();
};

// Same type, same nullness (of the variant and of a string or byte array) and same value.
void expectSameVariant(const QVariant& got, const QVariant& want, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    EXPECT_EQ(got.isValid(), want.isValid());
    EXPECT_EQ(got.isNull(), want.isNull());
    EXPECT_EQ(got.typeId(), want.typeId());
    if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull());
        EXPECT_EQ(got.toString(), want.toString());
    } else if (want.typeId() == QMetaType::QByteArray) {
        EXPECT_EQ(got.toByteArray().isNull(), want.toByteArray().isNull());
        EXPECT_EQ(got.toByteArray(), want.toByteArray());
    } else if (want.typeId() == QMetaType::Double) {
        EXPECT_EQ(got.toDouble(), want.toDouble());
        EXPECT_EQ(std::signbit(got.toDouble()), std::signbit(want.toDouble()));
    } else {
        EXPECT_EQ(got, want);
    }
}

} // namespace

// Every kind of cell reads back as the engine's own conversion gives it.
TEST_F(Rows, CellsReadBackAsTheCursorConvertsThem)
{
    const QStringList expressions = {
        "'plain'",
        "'Ærøskøbing — Zürich, 東京 😀'",
        "''",
        "NULL",
        "CAST(x'C328' AS TEXT)",           // not valid UTF-8
        "CAST(x'410042' AS TEXT)",         // an embedded NUL
        "5000000000",
        "-9223372036854775808",
        "9223372036854775807",
        "0",
        "1.5e300",
        "-0.0",
        "0.1",
        "x'00FF0041'",
        "x''",
        "zeroblob(3)",
    };
    const QString sql = "SELECT " + expressions.join(", ");
    SqlCursor cursor(*db, sql);
    ASSERT_TRUE(cursor.next());
    DatasetRows rows;
    rows.clear(int(expressions.size()) + 1);   // one field past the query's, as a calculated one
    rows.appendFromCursor(cursor, cursor.columnCount());
    rows.appendFromCursor(cursor, cursor.columnCount());
    ASSERT_EQ(rows.size(), 2);
    for (int i = 0; i < expressions.size(); ++i)
        for (int r = 0; r < 2; ++r)
            expectSameVariant(rows.value(r, i), cursor.value(i), expressions[i]);
    EXPECT_EQ(rows.kind(0, 2), DatasetRows::Text);   // empty text is not NULL
    EXPECT_EQ(rows.kind(0, 3), DatasetRows::Null);
    EXPECT_EQ(rows.bytes(0, 5), QByteArrayView("A\0B", 3));
    EXPECT_EQ(rows.value(0, 6).toLongLong(), 5000000000LL);
    EXPECT_FALSE(rows.value(0, int(expressions.size())).isValid());
    EXPECT_FALSE(rows.value(2, 0).isValid());
    EXPECT_FALSE(rows.value(-1, 0).isValid());
    EXPECT_FALSE(rows.value(0, -1).isValid());
}

// Long texts, many rows (several blocks and arena pieces) keep their values.
TEST_F(Rows, ManyRowsAndLongTextsKeepTheirValues)
{
    const QString longText = QString::fromUtf8("é").repeated(70000);   // longer than an arena piece
    db->exec("CREATE TABLE Wide (n INTEGER, t TEXT)");
    {
        Transaction t(*db);
        for (int i = 0; i < 3000; ++i)
            db->exec("INSERT INTO Wide VALUES (:N, :T)",
                     {{"N", qint64(i) << 33}, {"T", i == 1500 ? longText : QStringLiteral("row %1 ü").arg(i)}});
        t.commit();
    }
    Dataset q(db.get(), "SELECT n, t FROM Wide ORDER BY n");
    q.setLive(false);
    q.open();
    ASSERT_EQ(q.rowCount(), 3000);
    for (int i : {0, 1, 255, 256, 257, 1499, 1500, 1501, 2999}) {
        EXPECT_EQ(q.value(i, 0).toLongLong(), qint64(i) << 33);
        EXPECT_EQ(q.value(i, 1).toString(), i == 1500 ? longText : QStringLiteral("row %1 ü").arg(i));
    }
}

// Megabytes of rows (the storage's largest slabs, values longer than a slab's
// half, texts packed between aligned cell blocks) keep every value, and a
// second load into the same rows starts afresh.
TEST_F(Rows, MegabytesOfRowsKeepEveryValue)
{
    const QString sql = QStringLiteral(
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 19999) "
        "SELECT i, CASE WHEN i % 4999 = 7 THEN printf('%.*c', 1500000, 'L') "
        "ELSE substr(replace(hex(zeroblob(200)), '00', 'a' || (i % 10)), 1, i % 397) END, "
        "i * 0.5, CASE WHEN i % 3 = 0 THEN NULL ELSE x'0102' END FROM c");
    const auto text = [](int i) {
        if (i % 4999 == 7)
            return QString(1500000, QLatin1Char('L'));
        return QStringLiteral("a%1").arg(i % 10).repeated(200).left(i % 397);
    };
    DatasetRows rows;
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        rows.clear(4);
        SqlCursor cursor(*db, sql);
        while (cursor.next())
            rows.appendFromCursor(cursor, cursor.columnCount());
        ASSERT_EQ(rows.size(), 20000);
        int wrong = 0;
        for (int i = 0; i < rows.size(); ++i) {
            const bool same = rows.value(i, 0) == QVariant(qint64(i)) && rows.value(i, 1).toString() == text(i)
                && rows.value(i, 2) == QVariant(i * 0.5)
                && (i % 3 == 0 ? rows.kind(i, 3) == DatasetRows::Null : rows.bytes(i, 3) == QByteArrayView("\x01\x02", 2));
            if (!same && ++wrong <= 3)
                ADD_FAILURE() << "row " << i;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Rows written from values hold what binding those values would store.
TEST(DatasetRowsValues, WrittenValuesReadBackAsStored)
{
    DatasetRows rows;
    rows.clear(7);
    const QVariantList first{QString::fromUtf8("Ærø 😀"), QString(""), QVariant(), qint64(1) << 40, 2.25,
                             QByteArray("a\0b", 3), true};
    rows.append(first);
    rows.append({QStringLiteral("second")});
    rows.insert(0, {QStringLiteral("zeroth")});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.value(0, 0).toString(), "zeroth");
    EXPECT_EQ(rows.kind(0, 1), DatasetRows::Null);   // missing values are NULL
    const QVariantList back = rows.row(1);
    ASSERT_EQ(back.size(), 7);
    EXPECT_EQ(back[0].toString(), QString::fromUtf8("Ærø 😀"));
    EXPECT_EQ(back[1].typeId(), QMetaType::QString);
    EXPECT_TRUE(back[1].toString().isEmpty());
    EXPECT_FALSE(back[1].isNull());
    EXPECT_FALSE(back[2].isValid());
    EXPECT_EQ(back[3].typeId(), QMetaType::LongLong);
    EXPECT_EQ(back[3].toLongLong(), qint64(1) << 40);
    EXPECT_EQ(back[4].typeId(), QMetaType::Double);
    EXPECT_EQ(back[4].toDouble(), 2.25);
    EXPECT_EQ(back[5].toByteArray(), QByteArray("a\0b", 3));
    EXPECT_EQ(back[6], QVariant(qint64(1)));   // Booleans are stored as 1/0

    rows.replace(1, {QStringLiteral("replaced"), QVariant(), QStringLiteral("")});
    EXPECT_EQ(rows.value(1, 0).toString(), "replaced");
    EXPECT_EQ(rows.kind(1, 1), DatasetRows::Null);
    EXPECT_EQ(rows.kind(1, 2), DatasetRows::Text);
    EXPECT_EQ(rows.value(2, 0).toString(), "second");
    rows.remove(1);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.value(1, 0).toString(), "second");
    rows.remove(5);   // outside: nothing
    EXPECT_EQ(rows.size(), 2);
    rows.clear(2);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_FALSE(rows.value(0, 0).isValid());
}

// Through the dataset: editing, inserting, refreshing and locating keep the
// values exact, with non-ASCII text, empty text apart from NULL and keys past
// 32 bits.
TEST_F(Rows, DatasetEditsRefreshesAndLocatesOverCompactRows)
{
    const qint64 big = 5000000000LL;
    db->exec("INSERT INTO Properties (PropertyID, Caption, Street, Price) VALUES (:A, :C1, '', 99.5), (:B, :C2, NULL, NULL)",
             {{"A", big}, {"C1", QString::fromUtf8("Ærøskøbing Hus")}, {"B", big + 1}, {"C2", QStringLiteral("plain")}});
    Dataset q(db.get(), "SELECT PropertyID, Caption, Street, Price FROM Properties ORDER BY PropertyID");
    q.open();
    ASSERT_EQ(q.rowCount(), 2);
    EXPECT_EQ(q.asInt("PropertyID"), big);
    EXPECT_EQ(q.asString("Caption"), QString::fromUtf8("Ærøskøbing Hus"));
    EXPECT_FALSE(q.value("Street").isNull());
    EXPECT_EQ(q.value("Street").toString(), "");
    EXPECT_DOUBLE_EQ(q.asFloat("Price"), 99.5);
    q.next();
    EXPECT_TRUE(q.isNull("Street"));
    EXPECT_TRUE(q.isNull("Price"));

    // An edit posted reads back from the rows and from the file.
    q.edit();
    q.setValue("Caption", QString::fromUtf8("Café 東京"));
    q.setValue("Street", "");
    q.setValue("Price", 1234567.25);
    q.post();
    EXPECT_EQ(q.asString("Caption"), QString::fromUtf8("Café 東京"));
    EXPECT_EQ(q.value(1, 1).toString(), QString::fromUtf8("Café 東京"));
    EXPECT_DOUBLE_EQ(q.value(1, 3).toDouble(), 1234567.25);
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = :B", {{"B", big + 1}}),
              QString::fromUtf8("Café 東京"));
    // The original values of the posted row are checked on the next post: a
    // second edit of the same row succeeds.
    q.edit();
    q.setValue("Caption", QString::fromUtf8("Café 2"));
    q.post();
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = :B", {{"B", big + 1}}), QString::fromUtf8("Café 2"));

    // A row inserted in the middle, then another copy's change picked up by refresh.
    q.first();
    q.insert();
    q.setValue("PropertyID", big - 1);
    q.setValue("Caption", QString::fromUtf8("Ørsted"));
    q.post();
    ASSERT_EQ(q.rowCount(), 3);
    EXPECT_EQ(q.value(0, 0).toLongLong(), big - 1);
    EXPECT_EQ(q.value(1, 0).toLongLong(), big);
    auto other = loc.connect();
    other->exec("UPDATE Properties SET Caption = 'theirs' WHERE PropertyID = :A", {{"A", big}});
    q.moveTo(1);
    q.refresh();
    EXPECT_EQ(q.currentRow(), 1);
    EXPECT_EQ(q.asInt("PropertyID"), big);
    EXPECT_EQ(q.asString("Caption"), "theirs");
    EXPECT_EQ(q.value("Street").toString(), "");
    EXPECT_FALSE(q.value("Street").isNull());

    EXPECT_TRUE(q.locate("Caption", QString::fromUtf8("CAFÉ 2"), Qt::CaseInsensitive));
    EXPECT_EQ(q.asInt("PropertyID"), big + 1);
    EXPECT_TRUE(q.locate("PropertyID", big - 1));
    EXPECT_EQ(q.currentRow(), 0);
    q.remove();
    EXPECT_EQ(q.rowCount(), 2);
    EXPECT_EQ(q.asInt("PropertyID"), big);
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM Properties WHERE PropertyID = :A", {{"A", big - 1}}), 0);
}

// Rows ordered in the process come out as the engine's ORDER BY gives them:
// NULL first, numbers (integers beside reals compared exactly), text by its
// bytes (a shorter prefix first, letter case and accents as bytes), blobs
// last; later fields break ties, each in its own direction, and rows equal
// in every field keep the order they were read in.
TEST_F(Rows, RowOrderIsTheEnginesOrderBy)
{
    db->exec("CREATE TABLE Mixed (id INTEGER PRIMARY KEY, a, b)");
    const QStringList values = {
        "NULL", "0", "-1", "1", "1.0", "0.5", "-0.5", "9007199254740993", "9007199254740992.0", "-9223372036854775808",
        "9223372036854775807", "1e300", "-1e300", "''", "'a'", "'ab'", "'B'", "'b'", "'é'", "'e'", "'2026-01-05'",
        "'2026-01-05 '", "x''", "x'00'", "x'61'", "'10'", "'9'"};
    {
        Transaction t(*db);
        int id = 0;
        // Each value beside several second fields, inserted out of order.
        for (int round = 0; round < 3; ++round)
            for (int i = int(values.size()) - 1; i >= 0; --i) {
                const QString b = round == 0 ? "NULL" : round == 1 ? QString::number(i % 4) : "'" + QString::number(i % 3) + "'";
                db->exec(QStringLiteral("INSERT INTO Mixed (id, a, b) VALUES (%1, %2, %3)").arg(++id).arg(values[i], b));
            }
        t.commit();
    }
    const struct Case {
        QList<QPair<QString, Qt::SortOrder>> order;
        QString orderBy;
    } cases[] = {
        {{{"a", Qt::AscendingOrder}}, "a, id"},
        {{{"a", Qt::DescendingOrder}}, "a DESC, id"},
        {{{"a", Qt::DescendingOrder}, {"b", Qt::AscendingOrder}}, "a DESC, b, id"},
        {{{"b", Qt::DescendingOrder}, {"a", Qt::DescendingOrder}}, "b DESC, a DESC, id"},
        {{{"b", Qt::AscendingOrder}, {"id", Qt::DescendingOrder}}, "b, id DESC"},
        // A field the query lacks is left out.
        {{{"missing", Qt::AscendingOrder}, {"a", Qt::AscendingOrder}}, "a, id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orderBy.toStdString());
        QList<qint64> engine;
        db->forEachRow("SELECT id FROM Mixed ORDER BY " + c.orderBy, {}, [&](const QVariantList& r) { engine << r[0].toLongLong(); });
        // Read in key order: equal rows keep it.
        Dataset q(db.get(), "SELECT id, a, b FROM Mixed ORDER BY id");
        q.setLive(false);
        q.setRowOrder(c.order);
        q.open();
        QList<qint64> ours;
        for (int r = 0; r < q.rowCount(); ++r)
            ours << q.value(r, 0).toLongLong();
        EXPECT_EQ(ours, engine);
        // Read again, the rows are ordered again.
        db->exec("UPDATE Mixed SET a = -2 WHERE id = 5");
        q.refresh();
        engine.clear();
        db->forEachRow("SELECT id FROM Mixed ORDER BY " + c.orderBy, {}, [&](const QVariantList& r) { engine << r[0].toLongLong(); });
        ours.clear();
        for (int r = 0; r < q.rowCount(); ++r)
            ours << q.value(r, 0).toLongLong();
        EXPECT_EQ(ours, engine);
        db->exec("UPDATE Mixed SET a = 0 WHERE id = 5");
    }
}
