// The selections window and the commands that fill it while another copy of
// the program works on the same selections: a selection or a member the other
// copy deleted is explained, never asked about, filled or shown as an empty list.
#include "ProgramFixture.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmSelections.h"
#include "Globals.h"
#include "PropertyListModel.h"

#include <QAction>
#include <QComboBox>

namespace {

const QString DeletedElsewhere = QStringLiteral("has been deleted by another user");

struct SelectionsOtherCopy : ProgramFixture {
    // A selection made through the window, current there, holding the
    // current property; its ID.
    int makeSelection(const QString& name)
    {
        FormMain->action(QStringLiteral("ActionViewSelections"))->trigger();
        EXPECT_TRUE(waitFor([] { return FormSelections && FormSelections->isVisible(); }));
        if (!FormSelections)
            return 0;
        prompts->queuedTexts.push_back({true, name});
        FormSelections->action(QStringLiteral("ActionCreateSelection"))->trigger();
        const int id = int(count(QStringLiteral("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = '%1'").arg(name)));
        EXPECT_GT(id, 0);
        EXPECT_EQ(CurrentSelectionID, id);
        EXPECT_EQ(CurrentSelectionName, name);
        ConfirmSelectProperty = false;
        FormMain->action(QStringLiteral("ActionSelectProperty"))->trigger();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = %1").arg(id)), 1);
        prompts->clear();
        return id;
    }
    bool warnedDeleted() const
    {
        for (const auto& s : prompts->seen)
            if (s.text.contains(DeletedElsewhere))
                return true;
        return false;
    }
    QStringList listed() const
    {
        QStringList names;
        const auto* combo = FormSelections->findChild<QComboBox*>(QStringLiteral("cxComboBoxSelections"));
        for (int i = 0; combo && i < combo->count(); ++i)
            names << combo->itemText(i);
        return names;
    }
};

} // namespace

// Every command on a selection the other copy deleted while this window
// listed it: the user is told, asked nothing about the selection, no row is
// written for it, and the window lists the selections as they are now.
TEST_F(SelectionsOtherCopy, SelectionTheOtherCopyDeletedIsExplainedAndNotFilled)
{
    const struct {
        const char* action;
        bool inWindow;
    } cases[] = {
        {"ActionSelectProperty", false},   {"ActionSelectAllProperties", false}, {"ActionDeleteSelection", true},
        {"ActionRemoveProperty", true},    {"ActionRemoveAllProperties", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const QString name = QStringLiteral("Viewings %1").arg(++n);
        const int id = makeSelection(name);
        ASSERT_GT(id, 0);
        DataMod->QueryPropertySelections->first();
        writeElsewhere({QStringLiteral("DELETE FROM PropertySelections WHERE SelectionID = %1").arg(id),
                        QStringLiteral("DELETE FROM SelectionDefs WHERE SelectionID = %1").arg(id)});

        QAction* action = c.inWindow ? FormSelections->action(QLatin1String(c.action)) : FormMain->action(QLatin1String(c.action));
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();

        EXPECT_TRUE(warnedDeleted());
        for (const auto& s : prompts->seen)
            EXPECT_FALSE(s.text.contains(name)) << "asked about the deleted selection: " << s.text.toStdString();
        EXPECT_TRUE(prompts->unexpected({DeletedElsewhere}).isEmpty())
            << prompts->unexpected({DeletedElsewhere}).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = %1").arg(id)), 0);
        EXPECT_FALSE(listed().contains(name)) << listed().join(QLatin1Char(',')).toStdString();
        EXPECT_NE(CurrentSelectionID, id);
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
        prompts->clear();
    }
}

// A member whose property the other copy deleted: Show Property says so and
// leaves the property list as it was, instead of a search that finds nothing;
// Show All Properties shows the members still there.
TEST_F(SelectionsOtherCopy, MemberTheOtherCopyDeletedIsExplainedAndTheListKept)
{
    const int id = makeSelection(QStringLiteral("Shortlist"));
    ASSERT_GT(id, 0);
    const int gone = DataModProperties->currentPropertyID();
    const int kept = int(count(QStringLiteral("SELECT MAX(PropertyID) FROM Properties")));
    ASSERT_NE(gone, kept);
    writeElsewhere({QStringLiteral("INSERT INTO PropertySelections (PropertyID, SelectionID) VALUES (%1, %2)").arg(kept).arg(id)});
    FormSelections->RefreshSelectionList();
    Dataset* members = DataMod->QueryPropertySelections;
    ASSERT_EQ(members->rowCount(), 2);
    // Hidden here, so that showing it has to look it up.
    DataModProperties->HideProperty(gone);
    ASSERT_FALSE(DataModProperties->list()->isLoaded(gone));
    const int rows = DataModProperties->list()->rowCount();
    ASSERT_GT(rows, 1);
    writeElsewhere({QStringLiteral("DELETE FROM Properties WHERE PropertyID = %1").arg(gone),
                    QStringLiteral("DELETE FROM PropertySelections WHERE PropertyID = %1").arg(gone)});

    ASSERT_TRUE(members->locate(QStringLiteral("PropertyID"), gone));
    FormSelections->action(QStringLiteral("ActionShowProperty"))->trigger();

    EXPECT_TRUE(warnedDeleted());
    EXPECT_TRUE(prompts->unexpected({DeletedElsewhere}).isEmpty())
        << prompts->unexpected({DeletedElsewhere}).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(DataModProperties->list()->rowCount(), rows) << "the property list is left as it was";
    EXPECT_FALSE(members->locate(QStringLiteral("PropertyID"), gone)) << "the members are read again";

    prompts->clear();
    FormSelections->action(QStringLiteral("ActionShowAllProperties"))->trigger();
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(DataModProperties->currentPropertyID(), kept);
    EXPECT_FALSE(DataModProperties->list()->isLoaded(gone));
}

// Add All Displayed before the selections window was opened in this run:
// the question names the selection the properties go to.
TEST_F(SelectionsOtherCopy, AddAllDisplayedNamesTheSelectionItFills)
{
    writeElsewhere({QStringLiteral("INSERT INTO SelectionDefs (SelectionName) VALUES ('Open House')")});
    const int id = int(count(QStringLiteral("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = 'Open House'")));
    ASSERT_GT(id, 0);
    ASSERT_FALSE(FormSelections && FormSelections->isVisible());
    CurrentSelectionID = id;
    CurrentSelectionName.clear();   // as a start leaves it: only the ID is kept between runs

    FormMain->action(QStringLiteral("ActionSelectAllProperties"))->trigger();

    ASSERT_FALSE(prompts->seen.empty());
    EXPECT_EQ(prompts->seen.front().text.toStdString(), "Add all displayed properties to the Open House selection?");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = %1").arg(id)),
              DataModProperties->list()->rowCount());
}
