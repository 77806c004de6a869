// The search panel's lists of statuses, markets, locations and types while
// another copy adds, renames or deletes their values in its Master Records:
// the list a user opens offers what is stored, and a search on a value the
// other copy added finds its properties.
#include "ProgramFixture.h"

#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmSearch.h"
#include "PropertyListModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

struct SearchListsOtherCopy : ProgramFixture {
    TFormSearch* panel()
    {
        if (!FormSearch || !FormSearch->isVisible())
            FormMain->SetSearchPanelVisible(true);
        QCoreApplication::processEvents();
        return FormSearch && FormSearch->isVisible() ? FormSearch : nullptr;
    }
    // The values a user sees when opening the list.
    static QStringList opened(CheckComboBox* combo)
    {
        combo->showPopup();
        QCoreApplication::processEvents();
        QStringList items;
        for (int row = 0; row < combo->count(); ++row)
            items << combo->itemText(row);
        combo->hidePopup();
        QCoreApplication::processEvents();
        return items;
    }
};

} // namespace

// Each list, after the other copy added a value and gave one property that
// value, and renamed another: the opened list offers the new names and not
// the old one, and ticking the added value finds that one property.
TEST_F(SearchListsOtherCopy, OpenedListOffersWhatTheOtherCopyStored)
{
    TFormSearch* search = panel();
    ASSERT_TRUE(search);
    const int property = agency.propertyIDs.value(7);
    ASSERT_GT(property, 0);
    const struct {
        const char* name;
        CheckComboBox* combo;
        QString table, key, field;
    } cases[] = {
        {"types", search->cxCheckComboSearchType, QStringLiteral("PropertyTypes"), QStringLiteral("PropertyTypeID"),
         QStringLiteral("PropertyType")},
        {"statuses", search->cxCheckComboSearchStatus, QStringLiteral("PropertyStatuses"), QStringLiteral("PropertyStatusID"),
         QStringLiteral("PropertyStatus")},
        {"markets", search->cxCheckComboSearchMarket, QStringLiteral("Markets"), QStringLiteral("MarketID"), QStringLiteral("Market")},
        {"locations", search->cxCheckComboSearchLocation, QStringLiteral("Locations"), QStringLiteral("LocationID"),
         QStringLiteral("Location")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        search->ButtonClear->click();
        const QStringList before = opened(c.combo);
        ASSERT_GE(before.size(), 2);
        const QString added = QStringLiteral("Added Elsewhere ") + QLatin1String(c.name);
        const QString renamed = before.last();
        const QString newName = renamed + QStringLiteral(" (renamed)");
        ASSERT_FALSE(before.contains(added));
        const qint64 id = count(QStringLiteral("SELECT MAX(%1) + 1 FROM %2").arg(c.key, c.table));
        writeElsewhere({QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, '%5')").arg(c.table, c.key, c.field).arg(id).arg(added),
                        QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %2 = '%4'").arg(c.table, c.field, newName, renamed),
                        QStringLiteral("UPDATE Properties SET %1 = %2 WHERE PropertyID = %3").arg(c.key).arg(id).arg(property)});

        const QStringList after = opened(c.combo);
        EXPECT_TRUE(after.contains(added)) << after.join(QLatin1String(", ")).toStdString();
        EXPECT_TRUE(after.contains(newName)) << after.join(QLatin1String(", ")).toStdString();
        EXPECT_FALSE(after.contains(renamed)) << after.join(QLatin1String(", ")).toStdString();

        c.combo->setChecked(added, true);
        ASSERT_EQ(c.combo->checkedItems(), QStringList{added});
        search->ButtonSearch->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(DataModProperties->list()->rowCount(), 1);
        EXPECT_EQ(DataModProperties->currentPropertyID(), property);
        EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    }
}

// A ticked value the other copy deleted stays ticked when the list is opened
// again: the search the user set up is not widened behind their back.
TEST_F(SearchListsOtherCopy, TickedValueTheOtherCopyDeletedStaysTicked)
{
    TFormSearch* search = panel();
    ASSERT_TRUE(search);
    CheckComboBox* types = search->cxCheckComboSearchType;
    search->ButtonClear->click();
    const QStringList before = opened(types);
    ASSERT_GE(before.size(), 2);
    const QString gone = before.first();
    types->setChecked(gone, true);
    const qint64 typed = count(QStringLiteral("SELECT COUNT(*) FROM Properties p JOIN PropertyTypes t ON t.PropertyTypeID = "
                                              "p.PropertyTypeID WHERE t.PropertyType = '%1'").arg(gone));
    writeElsewhere({QStringLiteral("DELETE FROM PropertyTypes WHERE PropertyType = '%1'").arg(gone)});

    const QStringList after = opened(types);
    EXPECT_EQ(types->checkedItems(), QStringList{gone});
    EXPECT_EQ(after.size(), before.size()) << "the ticked value is kept, nothing else is added";
    search->ButtonSearch->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(DataModProperties->list()->rowCount(), 0) << typed << " properties had the type; none has it now";
}
