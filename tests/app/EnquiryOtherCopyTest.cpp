// Enquiries made and edited while another copy on the same data location
// deletes or changes what they name: the customer picked in the new enquiry
// wizard, the properties on its hotlist, and the enquiry itself.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaModuleEnquiries.h"
#include "FrmEnquiryDetails.h"
#include "FrmMain.h"
#include "FrmNewEquiryWizard.h"
#include "FrmSelectContact.h"
#include "Globals.h"
#include "RecordConflict.h"
#include "DtaMod.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct EnquiryOtherCopy : ProgramFixture {
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.stringValue(sql);
    }
    QString warnings() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Warning || s.kind == PromptKind::Error)
                texts << s.text;
        return texts.join(QLatin1Char('\n'));
    }
    // Enquiries whose customer is not on file.
    qint64 orphans() const
    {
        return count(S("SELECT COUNT(*) FROM Enquiries e WHERE NOT EXISTS "
                       "(SELECT 1 FROM Contacts c WHERE c.ContactID = e.CustomerID)"));
    }
};

// The wizard opened from the Enquiries menu, with "add the displayed properties" declined.
TFormNewEnquiryWizard* openWizard()
{
    DataModuleEnquiries->CreateEnquiry();
    auto* wizard = dynamic_cast<TFormNewEnquiryWizard*>(DataModuleEnquiries->FormEnquiryWizard);
    if (!wizard)
        return nullptr;
    // The checked one of two radio buttons is not unchecked: "No" is clicked.
    wizard->addDisplayedNo()->click();
    return wizard->addDisplayedYes()->isChecked() ? nullptr : wizard;
}

// The wizard's "Select customer" with name picked in the contact picker as a user picks it.
int pickCustomer(TFormNewEnquiryWizard* wizard, const QString& name)
{
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* picker = qobject_cast<TFormSelectContact*>(modal);
        if (!picker)
            return false;
        picker->searchBox()->setText(name);
        return false;   // accepted with the located row
    };
    RunShowingErrors([&] { wizard->selectCustomer(); });
    return wizard->SelectedCustomerID;
}

} // namespace

// The customer picked in the wizard is deleted by the other copy before
// Finish: no enquiry is made for a customer who is not on file. The user is
// told, the typed details stay, and the next Finish makes the customer anew.
// Hotlisted properties the other copy deleted meanwhile are left off; those
// it repriced or withdrew stay on, as they are stored now.
TEST_F(EnquiryOtherCopy, CustomerAndPropertiesTheOtherCopyChangedBeforeFinish)
{
    writeElsewhere({S("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeEmail) "
                      "VALUES ((SELECT MAX(ContactID) + 1 FROM Contacts), 'Pia', 'Quistgaard', 'Quistgaard, Pia', "
                      "'pia@example.com')")});
    const int customer = int(count(S("SELECT ContactID FROM Contacts WHERE LastName = 'Quistgaard'")));
    const qint64 enquiries = count(S("SELECT COUNT(*) FROM Enquiries"));
    const qint64 contacts = count(S("SELECT COUNT(*) FROM Contacts"));
    const int deleted = agency.propertyIDs[3], repriced = agency.propertyIDs[4], withdrawn = agency.propertyIDs[5];

    QPointer<TFormNewEnquiryWizard> wizard = openWizard();
    ASSERT_TRUE(wizard);
    wizard->show();
    for (int i = 0; wizard && wizard->step() < 3 && i < 5; ++i)
        RunShowingErrors([&] { wizard->next(); });
    ASSERT_TRUE(wizard);
    ASSERT_EQ(pickCustomer(wizard, S("Quistgaard, Pia")), customer);
    ASSERT_EQ(wizard->field(S("HomeEmail"))->text(), S("pia@example.com"));
    DataModuleEnquiries->AddPropertiesToHotlist({deleted, repriced, withdrawn}, true);
    ASSERT_EQ(wizard->hotlist()->count(), 3);
    for (int i = 0; wizard && wizard->step() < 8 && i < 10; ++i)
        RunShowingErrors([&] { wizard->next(); });
    ASSERT_TRUE(wizard);
    ASSERT_EQ(wizard->step(), 8) << warnings().toStdString();
    if (wizard->agents()->currentIndex() < 0)
        wizard->agents()->setCurrentIndex(0);

    writeElsewhere({S("DELETE FROM Contacts WHERE ContactID = %1").arg(customer),
                    S("DELETE FROM Properties WHERE PropertyID = %1").arg(deleted),
                    S("UPDATE Properties SET Price = 123456 WHERE PropertyID = %1").arg(repriced),
                    S("UPDATE Properties SET PropertyStatusID = (SELECT MAX(PropertyStatusID) FROM PropertyStatuses) WHERE PropertyID = %1").arg(withdrawn)});
    prompts->clear();
    RunShowingErrors([&] { wizard->next(); });
    ASSERT_TRUE(wizard && wizard->isVisible()) << "the wizard closed as if the enquiry were made";
    EXPECT_EQ(warnings().toStdString(),
              "The selected customer has been deleted by another user. Click Finish to add the customer as a new "
              "contact, or select another customer.");
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), enquiries);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(wizard->SelectedCustomerID, -1);
    EXPECT_EQ(wizard->field(S("LastName"))->text(), S("Quistgaard"));

    prompts->clear();
    RunShowingErrors([&] { wizard->next(); });
    EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
    EXPECT_FALSE(wizard && wizard->isVisible()) << "the second Finish did not make the enquiry";
    ASSERT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), enquiries + 1);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), contacts);
    const int made = int(count(S("SELECT MAX(EnquiryID) FROM Enquiries")));
    EXPECT_EQ(text(S("SELECT c.HomeEmail FROM Enquiries e JOIN Contacts c ON c.ContactID = e.CustomerID "
                     "WHERE e.EnquiryID = %1").arg(made)),
              S("pia@example.com"));
    EXPECT_EQ(text(S("SELECT GROUP_CONCAT(PropertyID) FROM (SELECT PropertyID FROM EnquiryProperties "
                     "WHERE EnquiryID = %1 ORDER BY PropertyID)").arg(made)),
              S("%1,%2").arg(repriced).arg(withdrawn));
    EXPECT_EQ(IntegrityCheck(databaseFile()), S("ok"));
}

// One enquiry edited in this copy's Enquiry Details while the other copy saves
// or deletes it: OK does not store over what the other copy saved in the same
// field (its markets or locations included); the user is told in the usual
// words, the dialog shows the enquiry as stored now with the user's typing
// kept where the other copy left a field alone, and the next OK stores that.
// An enquiry the other copy deleted closes the dialog. What the other copy
// changed elsewhere in the enquiry stays beside this copy's save.
TEST_F(EnquiryOtherCopy, DetailsSavedOverTheOtherCopysSaveAreExplainedNotStored)
{
    enum List { None, Markets, Locations };
    const struct {
        const char* what;
        QStringList other;          // the other copy's statements, %1 the enquiry, %2 a market or location
        List chosen;                // this copy chooses markets or locations too
        const char* notes;          // the notes stored afterwards; null: the enquiry is gone
        bool conflict;              // this copy's first OK is refused
    } cases[] = {
        {"other field", {S("UPDATE Enquiries SET MaxPrice = 777000 WHERE EnquiryID = %1")}, None, "Mine", false},
        {"same field", {S("UPDATE Enquiries SET Notes = 'Theirs' WHERE EnquiryID = %1")}, None, "Theirs", true},
        {"markets", {S("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (%1, %2)")}, Markets, "Mine", true},
        {"locations", {S("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (%1, %2)")}, Locations, "Mine", true},
        {"deleted",
         {S("DELETE FROM EnquiryMarkets WHERE EnquiryID = %1"), S("DELETE FROM Enquiries WHERE EnquiryID = %1")},
         None, nullptr, true},
    };
    const int enquiry = agency.enquiryIDs[2];
    DbConnection db(databaseFile());
    const SqlRows markets = db.select(S("SELECT MarketID, Market FROM Markets WHERE Market <> '' ORDER BY MarketID"));
    const SqlRows locations = db.select(S("SELECT LocationID, Location FROM Locations WHERE Location <> '' ORDER BY LocationID"));
    ASSERT_GE(markets.size(), 2);
    ASSERT_GE(locations.size(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SqlRows& names = c.chosen == Locations ? locations : markets;
        const int theirs = names.rows[0].value(0).toInt();
        const QString theirName = names.rows[0].value(1).toString();
        const QString mine = names.rows[1].value(1).toString();
        writeElsewhere({S("DELETE FROM EnquiryMarkets WHERE EnquiryID = %1").arg(enquiry),
                        S("DELETE FROM EnquiryLocations WHERE EnquiryID = %1").arg(enquiry),
                        S("UPDATE Enquiries SET Notes = 'Before', MaxBedrooms = 2, MatchMarkets = 1, MatchLocations = 1 "
                          "WHERE EnquiryID = %1").arg(enquiry)});
        prompts->clear();
        bool seen = false, stayed = false, closedAtSecondOK = false;
        QString notesShown, listShown;
        int bedroomsShown = -1;
        QStringList firstWarnings;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* details = qobject_cast<TFormEnquiryDetails*>(modal);
            if (!details || seen)
                return false;
            seen = true;
            QPointer<TFormEnquiryDetails> open = details;
            details->findChild<QPlainTextEdit*>(S("Notes"))->setPlainText(S("Mine"));
            details->findChild<QSpinBox*>(S("MaxBedrooms"))->setValue(7);
            if (c.chosen != None) {
                details->chooseNames = [&](const QString&, const QStringList&, const QStringList&, QStringList& chosen) {
                    chosen = QStringList{mine};
                    return true;
                };
                if (c.chosen == Markets)
                    details->SelectEnquiryMarkets();
                else
                    details->SelectEnquiryLocations();
            }
            QStringList other;
            for (const QString& statement : c.other)
                other << QString(statement).replace(S("%1"), QString::number(enquiry)).replace(S("%2"), QString::number(theirs));
            writeElsewhere(other);
            details->accept();
            firstWarnings = QStringList{warnings()};
            stayed = open && details->isVisible();
            if (!stayed)
                return true;
            notesShown = details->findChild<QPlainTextEdit*>(S("Notes"))->toPlainText();
            bedroomsShown = details->findChild<QSpinBox*>(S("MaxBedrooms"))->value();
            QListWidget* list = c.chosen == Locations ? details->locationsList() : details->marketsList();
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            listShown = items.join(QLatin1Char(','));
            prompts->clear();
            details->accept();
            closedAtSecondOK = !open || !details->isVisible();
            if (open && details->isVisible())
                details->reject();
            return true;
        };
        RunShowingErrors([&] { ShowEnquiryDetails(FormMain, enquiry); });
        ASSERT_TRUE(seen);
        const QString expected = !c.conflict ? QString() : c.notes ? RecordChangedByAnotherUser() : RecordDeletedByAnotherUser;
        EXPECT_EQ(firstWarnings.join(QString()).toStdString(), expected.toStdString());
        if (!c.notes) {
            EXPECT_FALSE(stayed) << "the dialog stayed open on an enquiry that is gone";
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), 0);
            EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiryMarkets WHERE EnquiryID = %1").arg(enquiry)), 0);
            continue;
        }
        EXPECT_EQ(stayed, c.conflict) << "OK closed the dialog as if it had stored";
        if (c.conflict) {
            // As stored now, with what the other copy left alone as typed.
            EXPECT_EQ(notesShown.toStdString(), c.notes);
            EXPECT_EQ(bedroomsShown, 7);
            if (c.chosen != None) {
                EXPECT_EQ(listShown, theirName);
            }
            EXPECT_TRUE(closedAtSecondOK) << "the second OK did not store: " << warnings().toStdString();
            EXPECT_TRUE(warnings().isEmpty()) << warnings().toStdString();
        }
        EXPECT_EQ(text(S("SELECT Notes FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)).toStdString(), c.notes);
        EXPECT_EQ(count(S("SELECT MaxBedrooms FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), 7);
        if (QLatin1String(c.what) == QLatin1String("other field")) {
            EXPECT_EQ(count(S("SELECT MaxPrice FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), 777000);
        }
        if (c.chosen == Markets) {
            EXPECT_EQ(text(S("SELECT GROUP_CONCAT(MarketID) FROM EnquiryMarkets WHERE EnquiryID = %1").arg(enquiry)),
                      QString::number(theirs));
        }
        if (c.chosen == Locations) {
            EXPECT_EQ(text(S("SELECT GROUP_CONCAT(LocationID) FROM EnquiryLocations WHERE EnquiryID = %1").arg(enquiry)),
                      QString::number(theirs));
        }
    }
}
