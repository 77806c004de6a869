// The saved search filters of the "Data loaded" box while another copy adds
// or deletes filters: the filter the user loaded stays the one loaded, one
// picked from a box filled before the other copy's change is the one picked,
// and one the other copy deleted is not shown as loaded.
#include "ProgramFixture.h"

#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "PropertyListModel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>

namespace {

struct SavedFiltersOtherCopy : ProgramFixture {
    int property(int i) const { return agency.propertyIDs.value(i); }
    // A saved filter as another copy's Data Loaded Filters window stores it.
    void addFilterElsewhere(const QString& id, const QString& name, const QList<int>& properties)
    {
        QStringList ids;
        for (int p : properties)
            ids << QString::number(p);
        writeElsewhere({QStringLiteral("INSERT INTO SearchQueries (QueryID, Name, SortID, SQL) VALUES ('{%1}', '%2', 0, "
                                       "'SELECT PropertyID FROM Properties WHERE PropertyID IN (%3)')")
                            .arg(id, name, ids.join(QLatin1Char(',')))});
    }
    QList<int> listed() const
    {
        QList<int> ids = DataModProperties->GetDisplayedPropertyIDs();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Picks an item of the grid view's box as the user does, by its place.
    static void pick(QComboBox* box, const QString& text)
    {
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
        emit box->activated(at);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(SavedFiltersOtherCopy, LoadedFilterStaysTheOneTheUserChose)
{
    addFilterElsewhere(QStringLiteral("00000000-0000-0000-0000-00000000000M"), QStringLiteral("M flats"), {property(1), property(2)});
    addFilterElsewhere(QStringLiteral("00000000-0000-0000-0000-00000000000P"), QStringLiteral("P houses"),
                       {property(3), property(4), property(5)});
    FormMain->action(QStringLiteral("ActionViewPropertyGrid"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormPropertiesGridView && FormPropertiesGridView->isVisible(); }));
    QComboBox* box = FormPropertiesGridView->ComboDataLoaded;
    FormPropertiesGridView->SyncDataLoadedCombo();
    pick(box, QStringLiteral("P houses"));
    ASSERT_EQ(listed(), (QList<int>{property(3), property(4), property(5)}));

    // Another copy adds a filter that sorts first; this copy's user hides a
    // property, which reads the list again.
    addFilterElsewhere(QStringLiteral("00000000-0000-0000-0000-00000000000A"), QStringLiteral("A land"), {property(6)});
    DataModProperties->list()->locate(property(3));
    ASSERT_EQ(DataModProperties->currentPropertyID(), property(3));
    FormMain->action(QStringLiteral("ActionHideProperty"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(listed(), (QList<int>{property(4), property(5)}));
    EXPECT_EQ(box->currentText().toStdString(), "P houses");
    FormMain->action(QStringLiteral("ActionUnHideAll"))->trigger();
    QCoreApplication::processEvents();

    // Another copy adds one more; this copy's box, not filled again, still
    // lists the filters as before, and the user picks "M flats" there.
    addFilterElsewhere(QStringLiteral("00000000-0000-0000-0000-00000000000B"), QStringLiteral("B offices"), {property(7)});
    pick(box, QStringLiteral("M flats"));
    EXPECT_EQ(listed(), (QList<int>{property(1), property(2)}));
    EXPECT_EQ(box->currentText().toStdString(), "M flats");

    // Another copy deletes the filter loaded: the list is all properties, and says so.
    writeElsewhere({QStringLiteral("DELETE FROM SearchQueries WHERE Name = 'M flats'")});
    DataModProperties->list()->locate(property(1));
    FormMain->action(QStringLiteral("ActionHideProperty"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(DataLoadedType, DataLoadedAll);
    EXPECT_EQ(box->currentText().toStdString(), box->itemText(0).toStdString());
    EXPECT_EQ(qsizetype(listed().size()), qsizetype(agency.propertyIDs.size() - 1)) << "every property but the one hidden";
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}
