// Property events while another copy of the program works on the same
// agency: an agent or customer it deletes after the user chose it is not
// stored with an event.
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
    // The record view on the property of the first event of that type, on
    // its events tab, with that event current.
    TFormPropertiesRecordView* openEvents(const QString& type)
    {
        const SqlRows rows = DbConnection(databaseFile())
                                 .select(QStringLiteral("SELECT e.PropertyID, e.PropertyEventID FROM PropertyEvents e JOIN PropertyEventTypes t "
                                                        "ON t.PropertyEventTypeID = e.PropertyEventTypeID WHERE t.PropertyEventType = :T "
                                                        "ORDER BY e.PropertyEventID LIMIT 1"),
                                         {{QStringLiteral("T"), type}});
        EXPECT_EQ(rows.size(), 1) << type.toStdString();
        if (rows.isEmpty())
            return nullptr;
        const int property = rows.rows[0].value(0).toInt();
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        TFormPropertiesRecordView* view = FormPropertiesRecordView;
        EXPECT_TRUE(waitFor([view] { return view && view->isVisible(); }));
        DataModProperties->ShowProperties(QString::number(property), false);
        EXPECT_EQ(DataModProperties->currentPropertyID(), property);
        for (int tab = 0; view->activeTabCaption() != QLatin1String("Events") && tab < 10; ++tab)
            view->setActiveTab(tab);
        EXPECT_EQ(view->activeTabCaption(), QStringLiteral("Events"));
        EXPECT_TRUE(DataMod->QueryEventsGrid->locate(QStringLiteral("PropertyEventID"), rows.rows[0].value(1)));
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

// The agent or customer the user chose for an event, deleted by the other copy
// before the event was saved: the save says so, once this copy has let go of
// the write lock, and stores no event of a missing agent or customer; the
// window stays open for another choice, and the event's other changes are
// kept.
TEST_F(EventsOtherCopy, AgentOrCustomerTheOtherCopyDeletedBeforeTheEventWasSavedIsNotStored)
{
    const int contact = agency.customerIDs.first();
    // Made an agent by the other copy, as its contact window makes one.
    writeElsewhere({QStringLiteral("UPDATE Contacts SET IsAgent = 1 WHERE ContactID = %1").arg(contact),
                    QStringLiteral("INSERT INTO Agents (BranchID, ContactID) VALUES (%1, %2)").arg(agency.branchIDs[1]).arg(contact)});
    const int agent = int(count(QStringLiteral("SELECT MAX(AgentID) FROM Agents")));
    const struct {
        const char* what;
        const char* type;       // the event's type
        const char* picker;     // the field's button in the window
        const char* field;
        const char* message;
    } cases[] = {
        {"agent", "Appointment", "AgentName", "AgentID",
         "The selected agent has been deleted by another user. Select another agent."},
        {"offer's customer", "Offer", "OfferCustomerName", "CustomerID",
         "The selected customer has been deleted by another user. Select another customer."},
        {"showing's customer", "Showing", "ShowingCustomerName", "CustomerID",
         "The selected customer has been deleted by another user. Select another customer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool isAgent = QLatin1String(c.field) == QLatin1String("AgentID");
        // A customer added by the other copy, chosen here and deleted there.
        int chosen = agent;
        QString name = text(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = %1").arg(contact));
        if (!isAgent) {
            name = QStringLiteral("Quistgaard, Pia (%1)").arg(QLatin1String(c.type));
            writeElsewhere({QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, IsCustomer) VALUES "
                                           "((SELECT MAX(ContactID) + 1 FROM Contacts), 'Pia', 'Quistgaard', '%1', 1)")
                                .arg(name)});
            chosen = int(count(QStringLiteral("SELECT MAX(ContactID) FROM Contacts")));
        }
        const QString removal = isAgent ? QStringLiteral("DELETE FROM Agents WHERE AgentID = %1").arg(agent)
                                        : QStringLiteral("DELETE FROM Contacts WHERE ContactID = %1").arg(chosen);
        TFormPropertiesRecordView* view = openEvents(QLatin1String(c.type));
        ASSERT_TRUE(view);
        Dataset* events = DataMod->QueryEventsGrid;
        ASSERT_TRUE(events->isOpen() && !events->isEmpty());
        const int event = int(events->asInt(QStringLiteral("PropertyEventID")));
        const QString fieldSql = QStringLiteral("SELECT COALESCE(%1, 0) FROM PropertyEvents WHERE PropertyEventID = %2").arg(QLatin1String(c.field)).arg(event);
        const QString before = text(fieldSql);
        ASSERT_NE(before, QString::number(chosen));

        bool driven = false;
        bool stayedOpen = false;
        int lockedWhileTold = 0;
        QString told;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (auto* picker = qobject_cast<TContactPickerForm*>(modal)) {
                picker->locateName(name);
                picker->choose(0);
                return true;
            }
            auto* details = qobject_cast<TFormEventDetails*>(modal);
            if (!details || driven)
                return false;
            driven = true;
            auto* pickerEdit = details->findChild<ButtonEdit*>(QLatin1String(c.picker));
            EXPECT_TRUE(pickerEdit && pickerEdit->isVisible() && pickerEdit->button()->isEnabled());
            if (!pickerEdit)
                return false;
            pickerEdit->button()->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(DataMod->QueryEditEvent->value(QLatin1String(c.field)).toInt(), chosen);
            details->findChild<QPlainTextEdit*>(QStringLiteral("PropertyEventNotes"))
                ->setPlainText(QStringLiteral("Keys with the vendor (%1)").arg(QLatin1String(c.what)));
            writeElsewhere({removal});
            prompts->clear();
            prompts->whileAsked = [&](const QString&) {
                if (!writeLockFreeElsewhere())
                    ++lockedWhileTold;
            };
            details->accept();
            stayedOpen = details->isVisible();
            told = warnings();
            prompts->clear();
            // Closed again as it stands now: the rest of the edit is saved.
            details->accept();
            return true;
        };
        view->button(QStringLiteral("EventDetails"))->click();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(stayedOpen) << "closed as if saved";
        EXPECT_EQ(told.toStdString(), c.message);
        EXPECT_EQ(lockedWhileTold, 0) << "the user was told while every other copy was locked out";
        EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE %1 = %2").arg(QLatin1String(c.field)).arg(chosen)), 0);
        EXPECT_EQ(text(fieldSql), before);
        EXPECT_EQ(text(QStringLiteral("SELECT PropertyEventNotes FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)),
                  QStringLiteral("Keys with the vendor (%1)").arg(QLatin1String(c.what)));
    }
}
