#include "PropertyListModel.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
void fill(PropertyListModel& m)
{
    QVector<PropertyListModel::Row> rows{
        {5, QStringLiteral("beta"), 300.0, 120.5, QStringLiteral("m2")},
        {2, QStringLiteral("Alpha"), 100.0, QVariant(), QString()},
        {9, QStringLiteral("gamma"), 200.0, 10.0, QStringLiteral("sq ft")},
    };
    m.setRows({QStringLiteral("PropertyID"), QStringLiteral("Caption"), QStringLiteral("Price"),
               QStringLiteral("FloorAreaValue"), QStringLiteral("FloorAreaUnit")},
              rows);
}
} // namespace

TEST(PropertyListModel, DisplayedIDsFollowSortAndFilter)
{
    PropertyListModel m;
    fill(m);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 2, 9}));
    m.setDisplaySort(QStringLiteral("caption"), Qt::AscendingOrder);   // letter case ignored
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{2, 5, 9}));
    m.setDisplaySort(QStringLiteral("Price"), Qt::DescendingOrder);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 9, 2}));
    m.setColumnFilter([](const PropertyListModel& model, int) { return true; });
    m.setColumnFilter([](const PropertyListModel& model, int src) {
        return model.isLoaded(9) && src != 1;   // drop the second loaded row (ID 2)
    });
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 9}));
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.loadedRowCount(), 3);
    m.clearColumnFilter();
    EXPECT_EQ(m.rowCount(), 3);
}

TEST(PropertyListModel, AreaShowsNumberAndUnit)
{
    PropertyListModel m;
    fill(m);
    EXPECT_EQ(m.data(m.index(0, 3)).toString(), QStringLiteral("120.5 m2"));
    EXPECT_TRUE(m.data(m.index(1, 3)).isNull());
    EXPECT_EQ(m.data(m.index(0, 3), Qt::EditRole).toDouble(), 120.5);
}

TEST(PropertyListModel, FocusFirstLastAndLocate)
{
    PropertyListModel m;
    int signals_ = 0;
    QObject::connect(&m, &PropertyListModel::currentChanged, [&] { ++signals_; });
    fill(m);
    EXPECT_EQ(m.currentPropertyID(), 5);
    EXPECT_TRUE(m.isFirst());
    EXPECT_FALSE(m.isLast());
    m.moveNext();
    m.moveNext();
    m.moveNext();   // on the last row: stays
    EXPECT_EQ(m.currentPropertyID(), 9);
    EXPECT_TRUE(m.isLast());
    EXPECT_TRUE(m.locate(2));
    EXPECT_EQ(m.currentRow(), 1);
    EXPECT_FALSE(m.locate(77));
    EXPECT_EQ(m.currentRow(), 1);
    EXPECT_GE(signals_, 3);

    m.setDisplaySort(QStringLiteral("Caption"), Qt::AscendingOrder);   // focus follows the property
    EXPECT_EQ(m.currentPropertyID(), 2);
    EXPECT_EQ(m.currentRow(), 0);

    PropertyListModel empty;
    empty.clear();
    EXPECT_TRUE(empty.isFirst());
    EXPECT_TRUE(empty.isLast());
    EXPECT_EQ(empty.currentPropertyID(), 0);
}

TEST(PropertyListModel, RemovePropertyInPlaceMovesFocusToNext)
{
    PropertyListModel m;
    fill(m);
    m.locate(2);
    m.removeProperty(2);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 9}));
    EXPECT_EQ(m.currentPropertyID(), 9);
    m.removeProperty(9);   // the last row: focus to the new last
    EXPECT_EQ(m.currentPropertyID(), 5);
    m.removeProperty(5);
    EXPECT_EQ(m.currentRow(), -1);
    EXPECT_EQ(m.displayRowOf(5), -1);
}

// Every cell comes back with its type and value, wherever it sits in the row:
// integers at the edges of each stored width, whole doubles staying doubles,
// texts at the short/long boundary, blobs and nulls.
TEST(PropertyListModel, PackedRowsKeepEveryValueAndType)
{
    const QString shortMax(247, QLatin1Char('s')), longMin(248, QLatin1Char('l'));
    const QList<QVariant> values{
        QVariant(),
        qint64(0), qint64(-1), qint64(127), qint64(-128), qint64(128), qint64(-129),
        qint64(32767), qint64(-32768), qint64(32768), qint64(-32769),
        qint64(2147483647), qint64(-2147483647 - 1), qint64(2147483648LL), qint64(-2147483649LL),
        std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
        41.0, -0.5, 1e300,
        QString(), QStringLiteral("Café ☕"), shortMax, longMin, QString(70000, QLatin1Char('x')),
        QByteArray("\0\1\2", 3), QByteArray(),
    };
    QStringList columns{QStringLiteral("PropertyID")};
    for (int i = 0; i < values.size(); ++i)
        columns << QStringLiteral("C%1").arg(i);
    QVector<PropertyListModel::Row> rows;
    for (int id = 1; id <= 3; ++id) {
        PropertyListModel::Row row{id};
        for (int i = 0; i < values.size(); ++i)
            row << values[(i + id) % values.size()];   // each value in other columns per row
        rows << row;
    }
    PropertyListModel m;
    m.setRows(columns, rows);
    const auto check = [&](int displayRow, int id) {
        for (int i = 0; i < values.size(); ++i) {
            const QVariant expected = values[(i + id) % values.size()];
            const QVariant got = m.data(m.index(displayRow, i + 1), Qt::EditRole);
            SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(id).arg(i).toStdString());
            EXPECT_EQ(got.isNull(), expected.isNull());
            if (expected.isNull())
                continue;
            const bool integer = expected.typeId() == QMetaType::LongLong;
            EXPECT_EQ(got.typeId(), integer ? QMetaType::LongLong : expected.typeId());
            EXPECT_EQ(got, expected);
        }
    };
    for (int r = 0; r < 3; ++r)
        check(r, r + 1);
    EXPECT_EQ(m.propertyID(2), 3);

    // A saved row replaces its values only; the others stay as they were.
    PropertyListModel::Row changed = rows[1];
    changed[3] = QStringLiteral("changed");
    m.updateProperty(2, changed);
    EXPECT_EQ(m.data(m.index(1, 3), Qt::EditRole).toString(), QStringLiteral("changed"));
    check(0, 1);
    check(2, 3);
    m.removeProperty(1);
    check(1, 3);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{2, 3}));
}

// Enough rows, of many lengths, that rows start new store chunks part-way
// through (from the first small chunk up to the largest) and a row's text is
// longer than a whole small chunk; every row reads back whole, a reload
// replaces them, and a saved row lands beside the loaded ones.
TEST(PropertyListModel, RowsCrossingStoreChunksReadBackWhole)
{
    const QStringList columns{QStringLiteral("PropertyID"), QStringLiteral("Caption"), QStringLiteral("Price"),
                              QStringLiteral("Notes"), QStringLiteral("Received")};
    const auto text = [](int id) {
        // Lengths 0 to 600: short and long texts, with a 100 KB one now and then.
        const int length = id % 997 == 0 ? 100000 : (id * 37) % 601;
        return QString(length, QLatin1Char(char('a' + id % 26)));
    };
    const auto row = [&](int id, int reload) -> PropertyListModel::Row {
        return {id, text(id + reload), double(id) * 1.5 + reload, id % 3 ? QVariant(text(id * 7)) : QVariant(),
                qint64(id) * 100000 + reload};
    };
    for (int reload = 0; reload < 2; ++reload) {
        const int count = reload ? 9000 : 40000;
        QVector<PropertyListModel::Row> rows;
        for (int id = 1; id <= count; ++id)
            rows << row(id, reload);
        PropertyListModel m;
        m.setRows(columns, rows);
        if (reload)
            m.setRows(columns, rows);   // replaces, not appends
        ASSERT_EQ(m.rowCount(), count);
        for (int r = 0; r < count; ++r) {
            const int id = r + 1;
            const PropertyListModel::Row expected = row(id, reload);
            for (int c = 0; c < columns.size(); ++c)
                if (m.data(m.index(r, c), Qt::EditRole) != expected[c]) {
                    ADD_FAILURE() << "row " << id << " column " << c;
                    return;
                }
        }
        PropertyListModel::Row saved = row(count / 2, reload);
        saved[1] = text(997);
        m.updateProperty(count / 2, saved);
        EXPECT_EQ(m.value(count / 2 - 1, QStringLiteral("Caption")), QVariant(text(997)));
        EXPECT_EQ(m.value(count / 2 - 2, QStringLiteral("Caption")), row(count / 2 - 1, reload)[1]);
        EXPECT_EQ(m.value(count / 2, QStringLiteral("Notes")), row(count / 2 + 1, reload)[3]);
        EXPECT_EQ(m.value(count - 1, QStringLiteral("Received")), row(count, reload)[4]);
    }
}
