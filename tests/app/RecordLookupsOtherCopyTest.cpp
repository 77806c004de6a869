// The property record's lookup boxes (type, market, status, branch ...) while
// another copy adds or renames their values: a property the other copy gave
// a new type and a new branch shows them, and a market the other copy added
// can be chosen and is stored.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

namespace {

struct RecordLookupsOtherCopy : ProgramFixture {
    TFormPropertiesRecordView* openRecords()
    {
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        TFormPropertiesRecordView* view = FormPropertiesRecordView;
        if (!waitFor([view] { return view && view->isVisible(); }))
            return nullptr;
        for (int tab = 0; view->activeTabCaption() != QLatin1String("Main") && tab < 10; ++tab)
            view->setActiveTab(tab);
        return view->activeTabCaption() == QLatin1String("Main") ? view : nullptr;
    }
    static QStringList items(const QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
};

} // namespace

// The next property, given a type, a branch and an age the other copy added:
// each box shows the name as stored, not a blank.
TEST_F(RecordLookupsOtherCopy, PropertyShowsValuesTheOtherCopyAdded)
{
    TFormPropertiesRecordView* view = openRecords();
    ASSERT_TRUE(view);
    const int first = DataModProperties->currentPropertyID();
    ASSERT_GT(first, 0);
    FormMain->action(QStringLiteral("ActionViewNextProperty"))->trigger();
    QCoreApplication::processEvents();
    const int next = DataModProperties->currentPropertyID();
    ASSERT_NE(next, first);
    FormMain->action(QStringLiteral("ActionViewPreviousProperty"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(DataModProperties->currentPropertyID(), first);

    const qint64 type = count(QStringLiteral("SELECT MAX(PropertyTypeID) + 1 FROM PropertyTypes"));
    const qint64 age = count(QStringLiteral("SELECT MAX(AgeID) + 1 FROM Ages"));
    const qint64 branch = count(QStringLiteral("SELECT MAX(BranchID) + 1 FROM Branches"));
    writeElsewhere({QStringLiteral("INSERT INTO PropertyTypes (PropertyTypeID, PropertyType) VALUES (%1, 'Boathouse')").arg(type),
                    QStringLiteral("INSERT INTO Ages (AgeID, Age) VALUES (%1, 'Georgian')").arg(age),
                    QStringLiteral("INSERT INTO Branches (BranchID, AgencyID, BranchName) SELECT %1, AgencyID, 'Quayside' FROM Branches "
                                   "WHERE BranchID = %2").arg(branch).arg(agency.branchIDs.first()),
                    QStringLiteral("UPDATE Properties SET PropertyTypeID = %1, AgeID = %2, BranchID = %3 WHERE PropertyID = %4")
                        .arg(type).arg(age).arg(branch).arg(next)});

    FormMain->action(QStringLiteral("ActionViewNextProperty"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(DataModProperties->currentPropertyID(), next);

    const struct {
        const char* box;
        const char* shown;
    } cases[] = {{"PropertyTypeID", "Boathouse"},
                 {"AgeID", "Georgian"},
                 {"BranchID", "Quayside"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        auto* combo = view->findChild<QComboBox*>(QLatin1String(c.box));
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->currentText().toStdString(), std::string(c.shown)) << items(combo).join(QLatin1String(", ")).toStdString();
    }
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}

// A market the other copy added and a status it renamed after this copy
// started: opening the box offers them as stored; the market chosen is stored
// once the user moves on.
TEST_F(RecordLookupsOtherCopy, ValueTheOtherCopyAddedCanBeChosen)
{
    TFormPropertiesRecordView* view = openRecords();
    ASSERT_TRUE(view);
    const int id = DataModProperties->currentPropertyID();
    ASSERT_GT(id, 0);
    auto* markets = view->findChild<QComboBox*>(QStringLiteral("MarketID"));
    ASSERT_TRUE(markets && markets->isEnabled());
    const qint64 market = count(QStringLiteral("SELECT MAX(MarketID) + 1 FROM Markets"));
    writeElsewhere({QStringLiteral("INSERT INTO Markets (MarketID, Market) VALUES (%1, 'Auction Rooms')").arg(market)});

    auto* statuses = view->findChild<QComboBox*>(QStringLiteral("PropertyStatusID"));
    ASSERT_TRUE(statuses && statuses->isEnabled());
    const QString status = statuses->currentText();
    ASSERT_FALSE(status.isEmpty());
    writeElsewhere({QStringLiteral("UPDATE PropertyStatuses SET PropertyStatus = '%1 (agreed)' WHERE PropertyStatus = '%1'").arg(status)});
    QTest::keyClick(statuses, Qt::Key_F4);
    QCoreApplication::processEvents();
    statuses->hidePopup();
    EXPECT_EQ(statuses->currentText().toStdString(), (status + QStringLiteral(" (agreed)")).toStdString());
    EXPECT_FALSE(items(statuses).contains(status)) << items(statuses).join(QLatin1String(", ")).toStdString();

    QTest::mouseClick(markets, Qt::LeftButton);
    QCoreApplication::processEvents();
    const int at = markets->findText(QStringLiteral("Auction Rooms"));
    markets->hidePopup();
    ASSERT_GE(at, 0) << items(markets).join(QLatin1String(", ")).toStdString();
    markets->setCurrentIndex(at);
    emit markets->activated(at);
    FormMain->action(QStringLiteral("ActionViewNextProperty"))->trigger();
    QCoreApplication::processEvents();

    EXPECT_NE(DataModProperties->currentPropertyID(), id);
    EXPECT_EQ(count(QStringLiteral("SELECT MarketID FROM Properties WHERE PropertyID = %1").arg(id)), market);
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}

// The branch of the property shown renamed by another copy: once the record
// is shown again, its branch box shows the name as stored. Renamed again in
// this copy's Agency Details: the box shows the new name at once.
TEST_F(RecordLookupsOtherCopy, BranchBoxShowsTheBranchAsRenamed)
{
    TFormPropertiesRecordView* view = openRecords();
    ASSERT_TRUE(view);
    const int shown = DataModProperties->currentPropertyID();
    ASSERT_GT(shown, 0);
    auto* branch = view->findChild<QComboBox*>(QStringLiteral("BranchID"));
    ASSERT_TRUE(branch);
    const QString name = branch->currentText();
    ASSERT_FALSE(name.isEmpty());
    const QString elsewhere = name + QStringLiteral(" Quay"), here = name + QStringLiteral(" Harbour");

    writeElsewhere({QStringLiteral("UPDATE Branches SET BranchName = '%1' WHERE BranchName = '%2'").arg(elsewhere, name)});
    FormMain->action(QStringLiteral("ActionViewNextProperty"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(DataModProperties->currentPropertyID(), shown);
    FormMain->action(QStringLiteral("ActionViewPreviousProperty"))->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(DataModProperties->currentPropertyID(), shown);
    EXPECT_EQ(branch->currentText().toStdString(), elsewhere.toStdString());
    EXPECT_FALSE(items(branch).contains(name)) << items(branch).join(QLatin1String(", ")).toStdString();

    RenameBranchInAgencyDetails(elsewhere, here);
    QCoreApplication::processEvents();
    ASSERT_EQ(DataModProperties->currentPropertyID(), shown);
    EXPECT_EQ(branch->currentText().toStdString(), here.toStdString());
    EXPECT_FALSE(items(branch).contains(elsewhere)) << items(branch).join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}
