// Property events while another copy of the program works on the same
// agency: an agent it deletes after the user chose it is not stored with an
// event.
#include "ProgramFixture.h"

#include "ButtonEdit.h"
#include "ContactPickerForm.h"
#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmEventDetails.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"

#include <QAction>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

struct EventsOtherCopy : ProgramFixture {
    // The record view on a property with events, on its events tab.
    TFormPropertiesRecordView* openEvents()
    {
        const int property = int(count(QStringLiteral("SELECT MIN(PropertyID) FROM PropertyEvents")));
        EXPECT_GT(property, 0);
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        TFormPropertiesRecordView* view = FormPropertiesRecordView;
        EXPECT_TRUE(waitFor([view] { return view && view->isVisible(); }));
        DataModProperties->ShowProperties(QString::number(property), false);
        EXPECT_EQ(DataModProperties->currentPropertyID(), property);
        for (int tab = 0; view->activeTabCaption() != QLatin1String("Events") && tab < 10; ++tab)
            view->setActiveTab(tab);
        EXPECT_EQ(view->activeTabCaption(), QStringLiteral("Events"));
        return view;
    }
    QString warnings() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            texts << s.text;
        return texts.join(QLatin1Char('\n'));
    }
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.value(sql).toString();
    }
};

} // namespace

// The agent the user chose for an event, deleted by the other copy before the
// event was saved: the save says so and stores no event of a missing agent;
// the window stays open for another choice, and the event's other changes are
// kept.
TEST_F(EventsOtherCopy, AgentTheOtherCopyDeletedBeforeTheEventWasSavedIsNotStored)
{
    const int contact = agency.customerIDs.first();
    // Made an agent by the other copy, as its contact window makes one.
    writeElsewhere({QStringLiteral("UPDATE Contacts SET IsAgent = 1 WHERE ContactID = %1").arg(contact),
                    QStringLiteral("INSERT INTO Agents (BranchID, ContactID) VALUES (%1, %2)").arg(agency.branchIDs[1]).arg(contact)});
    const int agent = int(count(QStringLiteral("SELECT MAX(AgentID) FROM Agents")));
    const QString name = text(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = %1").arg(contact));
    TFormPropertiesRecordView* view = openEvents();
    ASSERT_TRUE(view);
    Dataset* events = DataMod->QueryEventsGrid;
    ASSERT_TRUE(events->isOpen() && !events->isEmpty());
    const int event = int(events->asInt(QStringLiteral("PropertyEventID")));
    const QString before = text(QStringLiteral("SELECT AgentID FROM PropertyEvents WHERE PropertyEventID = %1").arg(event));
    ASSERT_NE(before, QString::number(agent));

    bool driven = false;
    bool stayedOpen = false;
    QString told;
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        if (auto* picker = qobject_cast<TContactPickerForm*>(modal)) {
            picker->locateName(name);
            picker->choose(0);
            return true;
        }
        auto* details = qobject_cast<TFormEventDetails*>(modal);
        if (!details)
            return false;
        auto* agentEdit = details->findChild<ButtonEdit*>(QStringLiteral("AgentName"));
        EXPECT_TRUE(agentEdit && agentEdit->button()->isEnabled());
        if (!agentEdit)
            return false;
        agentEdit->button()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(DataMod->QueryEditEvent->value(QStringLiteral("AgentID")).toInt(), agent);
        details->findChild<QPlainTextEdit*>(QStringLiteral("PropertyEventNotes"))->setPlainText(QStringLiteral("Keys with the vendor"));
        writeElsewhere({QStringLiteral("DELETE FROM Agents WHERE AgentID = %1").arg(agent)});
        prompts->clear();
        details->accept();
        stayedOpen = details->isVisible();
        told = warnings();
        prompts->clear();
        // Closed again as it stands now: the rest of the edit is saved.
        details->accept();
        driven = true;
        return true;
    };
    view->button(QStringLiteral("EventDetails"))->click();
    QCoreApplication::processEvents();

    ASSERT_TRUE(driven);
    EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stayedOpen) << "closed as if saved";
    EXPECT_EQ(told.toStdString(), "The selected agent has been deleted by another user. Select another agent.");
    EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE AgentID = %1").arg(agent)), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT AgentID FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)), before);
    EXPECT_EQ(text(QStringLiteral("SELECT PropertyEventNotes FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)),
              QStringLiteral("Keys with the vendor"));
}
