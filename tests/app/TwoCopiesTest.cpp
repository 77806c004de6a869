// Two copies of the program on one data location: a row the other copy
// deletes while this one lists it is not brought back as half a record, not
// printed blank and not linked to from selections or hotlists.
#include "ProgramFixture.h"

#include "../printing/PrintingTestSupport.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleEnquiries.h"
#include "DtaModuleContacts.h"
#include "ContactPickerForm.h"
#include "FrmCompanies.h"
#include "FrmCompanyDetails.h"
#include "FrmContactDetails.h"
#include "FrmContacts.h"
#include "FrmDatabasePresets.h"
#include "LookupLists.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmEventDetails.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "PropertyListModel.h"
#include "RecordConflict.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QProcess>

namespace {

// Just a fragment of the warning, because it is matched with contains(): warnedDeleted() looks for
// it in the prompts seen, and several tests pass it to prompts->unexpected() as the one text they
// allow. Where the full wording matters, the tests compare with RecordDeletedByAnotherUser
// instead.
const QString DeletedElsewhere = QStringLiteral("has been deleted by another user");

// Shared helpers for the tests below. The Elsewhere methods change the database file behind the
// running program, trigger() runs a command with modal windows answered, and warnedDeleted() and
// askedToConfirm() read what the prompts recorded. The order matters: change the file first, then
// run the command, then ask about the prompts, since trigger() clears them at its start.
struct TwoCopies : ProgramFixture {
    // What the other copy's delete leaves in the file, written by another process.
    void deleteElsewhere(const QString& table, const QString& key, int id, const QStringList& links)
    {
        // The same key column is used for the main table and for each link table, so a table can
        // be listed in links only if it has a column of that name. For property 7 the list begins
        // with DELETE FROM Properties WHERE PropertyID = 7 and goes on with DELETE FROM
        // PropertySelections WHERE PropertyID = 7.
        QStringList statements{QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(table, key).arg(id)};
        for (const QString& link : links)
            statements << QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(link, key).arg(id);
        writeElsewhere(statements);
        // Confirms that the row is really gone before the program is tried on it. A fatal
        // assertion returns from the function it stands in, so a failure here ends this helper and
        // is recorded, while the calling test goes on to its next statement.
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3").arg(table, key).arg(id)), 0);
    }
    // Empties the six tables that refer to the property as well as its own row. Tests can
    // therefore expect a count of zero in those tables afterwards: a row found there was written
    // by the command under test, not left over from before the delete.
    void deletePropertyElsewhere(int id)
    {
        deleteElsewhere(QStringLiteral("Properties"), QStringLiteral("PropertyID"), id,
                        {QStringLiteral("PropertySelections"), QStringLiteral("EnquiryProperties"), QStringLiteral("Rooms"),
                         QStringLiteral("Images"), QStringLiteral("PropertyFeatures"), QStringLiteral("PropertyEvents")});
    }
    // Same scheme for an enquiry and its three link tables. EnquiryProperties holds the hotlist,
    // so a hotlist row found for this enquiry later must have been added after the delete.
    void deleteEnquiryElsewhere(int id)
    {
        deleteElsewhere(QStringLiteral("Enquiries"), QStringLiteral("EnquiryID"), id,
                        {QStringLiteral("EnquiryProperties"), QStringLiteral("EnquiryMarkets"), QStringLiteral("EnquiryLocations")});
    }
    // Runs a command as a user clicks it; the modal windows it opened.
    QStringList trigger(QAction* action)
    {
        // A fatal assertion cannot be used here because it returns without a value and this method
        // returns a list. The check is reported with EXPECT_TRUE and then repeated as a plain
        // test, so a missing or disabled action is not triggered.
        EXPECT_TRUE(action && action->isEnabled());
        if (!action || !action->isEnabled())
            return {};
        // The answerer has to exist before the action runs, because a modal window keeps trigger()
        // from returning until it is closed. Clearing the prompts at this point makes
        // warnedDeleted() and askedToConfirm() speak of this command alone, and the queued events
        // are run before the titles are read.
        ModalAnswerer answerer;
        prompts->clear();
        action->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        return answerer.titles;
    }
    // Looks through everything recorded since the prompts were last cleared, whatever kind of
    // prompt it was. Tests that need a particular kind or the exact wording go through
    // prompts->seen themselves.
    bool warnedDeleted() const
    {
        for (const auto& s : prompts->seen)
            if (s.text.contains(DeletedElsewhere))
                return true;
        return false;
    }
    // Whether a confirmation was asked before the command found the row gone.
    bool askedToConfirm() const
    {
        // Only the beginning is compared, so the rest of the question may name the record or the
        // kind of record. Questions are recorded with the prompts, not among the window titles
        // trigger() returns, which is why tests check both.
        for (const auto& s : prompts->seen)
            if (s.text.startsWith(QStringLiteral("Are you sure")))
                return true;
        return false;
    }
    // Brings up the enquiries window with an enquiry current, which the hotlist commands on the
    // main window need too. The form pointer is tested for null inside the wait, since the window
    // may not exist until the command has run.
    void openEnquiries()
    {
        FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
        ASSERT_GT(DataModuleEnquiries->currentEnquiryID(), 0);
    }
};

} // namespace

// Each command on the property the other copy deleted: the user is told, the
// list drops it, and nothing is written for it or printed.
TEST_F(TwoCopies, PropertyDeletedInTheOtherCopyIsNotSelectedHotlistedOrPrinted)
{
    openEnquiries();
    // The two commands that work on all displayed properties are held to less: they must write no
    // row for the deleted property, but they need not warn, and whether they open a window or
    // refresh the list is not checked.
    const struct {
        const char* action;
        bool warns;   // commands on the current property say why they stop
    } cases[] = {
        {"ActionSelectProperty", true},   {"ActionSelectAllProperties", false},
        {"ActionHotlistProperty", true},  {"ActionHotlistAllDisplayedProperties", false},
        {"ActionPrintDefault", true},     {"ActionPrint", true},
        {"ActionSaveAsPDF", true},        {"ActionEmailPDF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Read again in each pass, because the property of the pass before is gone. Eight cases
        // use up eight properties, so the test data must start with at least that many in the list
        // or this assertion stops the test.
        const int id = DataModProperties->currentPropertyID();
        ASSERT_GT(id, 0);
        // The list must still hold the property when the other copy deletes it. Otherwise the
        // later check that it was dropped would pass without the command having done anything.
        ASSERT_TRUE(DataModProperties->list()->isLoaded(id));
        deletePropertyElsewhere(id);

        const QStringList opened = trigger(FormMain->action(QLatin1String(c.action)));

        // Both tables were emptied for this property by deletePropertyElsewhere(), so a count of 1
        // here would mean that the command added a selection or hotlist row pointing at a property
        // that no longer exists.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertySelections WHERE PropertyID = %1").arg(id)), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE PropertyID = %1").arg(id)), 0);
        if (c.warns) {
            // No window at all may open, neither a print dialog nor a file or mail window: the
            // command has to notice the missing row before it gets that far.
            EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(warnedDeleted());
            EXPECT_FALSE(DataModProperties->list()->isLoaded(id)) << "the list is refreshed";
        }
        // Commands that do not have to warn do not have to refresh either, so the test does it for
        // them. Without this the deleted property could still be current in the next pass, and the
        // next command would be tried on a row deleted one pass earlier.
        if (DataModProperties->list()->isLoaded(id))
            DataModProperties->RefreshPropertyList(false);
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The enquiry the other copy deleted gets no hotlist rows from a match or a
// hotlist command, is not asked about before a delete and opens no outbox;
// the enquiry list drops it.
TEST_F(TwoCopies, EnquiryDeletedInTheOtherCopyGetsNoHotlistRows)
{
    openEnquiries();
    // The flag says which window owns the action: hotlisting a property is a command of the main
    // window, the other three belong to the enquiries window. Four passes delete four enquiries
    // and the match after the loop needs one more, so the data must hold at least five.
    const struct {
        const char* action;
        bool enquiryWindow;
    } cases[] = {{"ActionEnquiryMatch", true},
                 {"ActionHotlistProperty", false},
                 {"ActionEnquiryDelete", true},
                 {"ActionEnquiryRespond", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const int enquiry = DataModuleEnquiries->currentEnquiryID();
        ASSERT_GT(enquiry, 0);
        deleteEnquiryElsewhere(enquiry);
        // Counted after the other copy's delete, so the expected number already leaves that
        // enquiry out. If 9 enquiries remain here, 9 must remain after the command; 8 would mean
        // that the delete command had moved on to a neighbouring enquiry and removed that one.
        const qint64 enquiries = count(QStringLiteral("SELECT COUNT(*) FROM Enquiries"));

        QAction* action = c.enquiryWindow ? FormEnquiries->action(QLatin1String(c.action)) : FormMain->action(QLatin1String(c.action));
        const QStringList opened = trigger(action);

        EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(askedToConfirm());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), enquiries) << "no other enquiry is touched";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = %1").arg(enquiry)), 0);
        EXPECT_TRUE(warnedDeleted());
        // A changed current enquiry shows that the list was read again. It also gives the next
        // pass a different enquiry, as nothing else in the loop moves the current row.
        EXPECT_NE(DataModuleEnquiries->currentEnquiryID(), enquiry) << "the list is refreshed";
    }
    // The enquiry now listed is matched as before.
    ASSERT_GT(DataModuleEnquiries->currentEnquiryID(), 0);
    // trigger() clears the prompts first, so the warnings from the loop do not count in the check
    // that follows. The call shows that matching still works after the refusals.
    trigger(FormEnquiries->action(QStringLiteral("ActionEnquiryMatch")));
    EXPECT_FALSE(warnedDeleted());
    // Either result is accepted, since it depends on the data whether the enquiry has new matches.
    // What counts is that the match ran to its end and reported something.
    bool matched = false;
    for (const auto& s : prompts->seen)
        matched = matched || s.text.contains(QStringLiteral("matches have been found")) ||
                  s.text.contains(QStringLiteral("No new matching properties found"));
    EXPECT_TRUE(matched);
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A hotlisted property the other copy deleted is not shown as a record.
TEST_F(TwoCopies, HotlistedPropertyDeletedInTheOtherCopyIsNotShown)
{
    openEnquiries();
    Dataset* hotlist = DataModuleEnquiries->QueryEnquiryProperties;
    ASSERT_TRUE(hotlist->isOpen());
    ASSERT_FALSE(hotlist->isEmpty());
    // Taken from the current row of the hotlist, which is the row the command acts on.
    const int id = int(hotlist->asInt(QStringLiteral("PropertyID")));
    ASSERT_TRUE(DataModProperties->list()->isLoaded(id));
    // The property must be loaded but not current. If it were current already, the check below
    // that it did not become current could not tell a refused command from one that showed the
    // record.
    ASSERT_NE(DataModProperties->currentPropertyID(), id);
    deletePropertyElsewhere(id);

    trigger(FormEnquiries->action(QStringLiteral("ActionHotlistShowPropertyDetails")));

    EXPECT_TRUE(warnedDeleted());
    EXPECT_NE(DataModProperties->currentPropertyID(), id);
    EXPECT_FALSE(DataModProperties->list()->isLoaded(id)) << "the list is refreshed";
}

// A contact the other copy deleted: Delete says so and refreshes the list
// instead of asking to delete a contact that is no longer there.
TEST_F(TwoCopies, ContactDeletedInTheOtherCopyIsNotAskedAbout)
{
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    Dataset* grid = DataModuleContacts->QueryContactGrid;
    ASSERT_TRUE(grid->isOpen());
    ASSERT_FALSE(grid->isEmpty());
    const int contact = int(grid->asInt(QStringLiteral("ContactID")));
    ASSERT_GT(contact, 0);
    deleteElsewhere(QStringLiteral("Contacts"), QStringLiteral("ContactID"), contact, {QStringLiteral("Agents")});
    // Taken after the contact and its Agents rows have gone, so any further drop comes from the
    // command deleting some other contact.
    const qint64 contacts = count(QStringLiteral("SELECT COUNT(*) FROM Contacts"));

    const QStringList opened = trigger(FormContacts->command(QStringLiteral("Delete")));

    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(askedToConfirm());
    EXPECT_TRUE(warnedDeleted());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), contacts) << "no other contact is touched";
    // The file count says nothing about the rows held in the grid, so the grid itself is walked.
    // This moves its current row to the end, which does no harm because nothing after it depends
    // on the current contact.
    bool listed = false;
    for (grid->first(); !grid->eof(); grid->next())
        listed = listed || grid->asInt(QStringLiteral("ContactID")) == contact;
    EXPECT_FALSE(listed) << "the list is refreshed";
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// The enquiry answered by e-mail after the other copy moved its customer to a
// new address under a new name and deleted one of its hotlisted properties:
// the e-mail goes to the new address, greets the customer by the new name and
// lists the property that is left.
TEST_F(TwoCopies, EmailResponseReachesTheCustomerAsTheOtherCopyLeftThem)
{
    openEnquiries();
    const int enquiry = DataModuleEnquiries->currentEnquiryID();
    // count() returns the single number a query yields, so it serves here to read an ID as well.
    // The same use comes back for MIN, MAX and price queries in other tests.
    const int customer = int(count(QStringLiteral("SELECT CustomerID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)));
    ASSERT_GT(customer, 0);
    // The response goes through the outbox by e-mail only for an enquiry marked this way, so the
    // test data must have the mark set on the enquiry that is current first.
    ASSERT_EQ(count(QStringLiteral("SELECT SendByEmail FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)), 1);
    // The lowest and the highest property on the hotlist stand for the one that stays and the one
    // that goes. They are the same when the hotlist has a single entry, and then nothing would be
    // left to list, hence the assertion that they differ.
    const int kept = int(count(QStringLiteral("SELECT MIN(PropertyID) FROM EnquiryProperties WHERE EnquiryID = %1").arg(enquiry)));
    const int gone = int(count(QStringLiteral("SELECT MAX(PropertyID) FROM EnquiryProperties WHERE EnquiryID = %1").arg(enquiry)));
    ASSERT_NE(kept, gone);
    // The address when the list was read.
    const QString listed = DbConnection(databaseFile())
                               .stringValue(QStringLiteral("SELECT HomeEmail FROM Contacts WHERE ContactID = :C"),
                                            {{QStringLiteral("C"), customer}});
    ASSERT_FALSE(listed.isEmpty());

    // Written after the enquiries window has loaded its data, so whatever the program holds about
    // the customer is out of date by the time the response is made. The address and the greeting
    // are what the test checks afterwards.
    writeElsewhere({QStringLiteral("UPDATE Contacts SET HomeEmail = 'winifred@moved.example', FirstName = 'Winifred', "
                                   "DearName = 'Winifred', Name = 'Moor, Winifred', HomeStreet = '7 Ferry Steps' "
                                   "WHERE ContactID = %1").arg(customer)});
    deletePropertyElsewhere(gone);

    // The server may already hold messages, so the test waits for one more than before. With 2
    // messages beforehand it waits for 3, takes the last as its own, and fails if a fourth has
    // arrived by the time the number is compared.
    const size_t sent = smtp.messages().size();
    ModalAnswerer answerer;
    // The outbox is driven through its own buttons, sending before closing. For any other window
    // the callback returns false without touching it.
    answerer.answer = [](QWidget* modal, bool) {
        auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
        if (!outbox)
            return false;
        outbox->ButtonSendAll->click();
        outbox->ButtonClose->click();
        return true;
    };
    // trigger() is not used because it creates an answerer of its own without a callback, and the
    // outbox has to be operated here. The clearing of the prompts is therefore repeated by hand.
    prompts->clear();
    FormEnquiries->action(QStringLiteral("ActionEnquiryRespond"))->trigger();
    ASSERT_TRUE(smtp.waitForMessages(int(sent) + 1));
    EXPECT_TRUE(answerer.titles.join(QLatin1Char('\n')).contains(QStringLiteral("TFormEnquiryResponse")));
    // With an empty list of expected texts, any prompt the user would not expect in a plain run is
    // reported. The other copy's changes to the customer and the hotlist are to be taken up
    // without a message.
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(smtp.messages().size(), sent + 1);
    const SmtpTestServer::Message message = smtp.messages().back();
    EXPECT_EQ(message.recipients, QStringList{QStringLiteral("winifred@moved.example")}) << "not " << listed.toStdString();
    // Quoted-printable: soft line breaks joined.
    const QString body = QString::fromUtf8(QByteArray(message.data).replace("=\r\n", ""));
    // A greeting split as "Dear Wini=", line break, "fred" reads "Dear Winifred" once the soft
    // breaks are removed. Other quoted-printable escapes stay undecoded, which does not matter for
    // this plain ASCII text. The replacement works on a copy, so the raw message is intact for the
    // attachment below.
    EXPECT_TRUE(body.contains(QStringLiteral("Dear Winifred"))) << body.left(3000).toStdString();
    // The listing names the property left on the hotlist only.
    const QByteArray data = message.data;
    // The PDF is cut out of the raw message in three steps: find its content type, then the blank
    // line that ends the headers of that part, then the boundary line that ends its body. The
    // search has to go forward from the type, since earlier parts have blank lines and boundaries
    // too.
    const qsizetype type = data.indexOf("application/pdf");
    ASSERT_GE(type, 0) << body.left(3000).toStdString();
    const qsizetype start = data.indexOf("\r\n\r\n", type);
    const qsizetype end = data.indexOf("\r\n--", start);
    const QString pdf = TestEnv::makeTempDir() + QStringLiteral("/listing.pdf");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 4 skips the two line ends of the blank line. With start at 100 and end at 500, the 396
    // bytes from 104 on are decoded. The line breaks inside the base64 text need no removal,
    // because fromBase64 skips characters outside its alphabet by default.
    file.write(QByteArray::fromBase64(data.mid(start + 4, end - start - 4)));
    // Closing writes out what QFile still buffers; read any earlier, the PDF could be incomplete.
    file.close();
    const QString listing = pdfText(pdf);
    // The word boundary at the end keeps a short number from matching the start of a longer one:
    // looking for property 12 must not succeed on "Ref. 123".
    const auto names = [&listing](int property) {
        return listing.contains(QRegularExpression(QStringLiteral("Ref\\. %1\\b").arg(property)));
    };
    EXPECT_TRUE(names(kept)) << listing.toStdString();
    EXPECT_FALSE(names(gone)) << listing.toStdString();
    // No row may remain in the Emails table once the message has gone out.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Emails")), 0);
}

// Rooms, events, features and pictures added in the record view to a property
// the other copy deleted, before the command or while its dialog was open:
// nothing is written for the property, the user is told and the list drops it.
TEST_F(TwoCopies, PropertyDeletedInTheOtherCopyGetsNoRoomsEventsFeaturesOrPictures)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    // The global pointer is copied once, after the command has run, so the window must exist by
    // then. The wait that follows is for it to become visible; a null copy would make the wait
    // fail, not crash.
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    // The picture command needs a real image file to choose. The pixels of a new QImage are
    // uninitialised, so it is filled before it is saved as a JPEG.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString photograph = TestEnv::makeTempDir() + QStringLiteral("/porch.jpg");
    ASSERT_TRUE(picture.save(photograph, "JPEG", 85));
    const QString images = DataMod->PropertyImagesFolder();
    // The other copy's deletes remove rows and leave the image files alone, so this number is
    // expected to hold through all passes. One file more would be a picture copied into the folder
    // although its row was refused.
    const qsizetype pictures = QDir(images).entryList(QDir::Files).size();

    // Each kind of addition is tried with the property gone before the click, and all but the room
    // also with the property deleted while the dialog is open. The seven passes use up seven
    // properties, and each of these must have at least one feature to pass the assertion in the
    // loop.
    const struct {
        const char* tab;
        const char* button;
        const char* table;
        bool whileDialogOpen;
    } cases[] = {
        {"Rooms", "ButtonCreateRoom", "Rooms", false},
        {"Events", "EventNew", "PropertyEvents", false},
        {"Events", "EventNew", "PropertyEvents", true},
        {"Features", "ButtonSelectFeature", "PropertyFeatures", false},
        {"Features", "ButtonSelectFeature", "PropertyFeatures", true},
        {"Images", "ButtonNewImage", "Images", false},
        {"Images", "ButtonNewImage", "Images", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.whileDialogOpen ? " while its dialog is open" : " after the delete"));
        const int id = DataModProperties->currentPropertyID();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(DataModProperties->list()->isLoaded(id));
        // With features on record beforehand, a command that writes back the set it had read would
        // show up in the count of PropertyFeatures afterwards.
        ASSERT_GT(count(QStringLiteral("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = %1").arg(id)), 0);
        // Tabs are found by caption, so their order may change. The caption is tested before each
        // step, and the limit of ten ends the search when no tab has that caption, in which case
        // the next assertion fails.
        for (int tab = 0; view->activeTabCaption() != QLatin1String(c.tab) && tab < 10; ++tab)
            view->setActiveTab(tab);
        ASSERT_EQ(view->activeTabCaption(), QLatin1String(c.tab));
        QPushButton* button = view->button(QLatin1String(c.button));
        ASSERT_TRUE(button && button->isEnabled());
        if (!c.whileDialogOpen)
            deletePropertyElsewhere(id);

        ModalAnswerer answerer;
        QStringList dialogs;
        answerer.answer = [&](QWidget* modal, bool) {
            // The delete has to come before the class name is added, since the empty list is what
            // marks the first dialog. A second dialog in the same pass finds the list filled and
            // does not delete again.
            if (c.whileDialogOpen && dialogs.isEmpty())
                deletePropertyElsewhere(id);
            dialogs << QString::fromLatin1(modal->metaObject()->className());
            return ChooseFiles(modal, {photograph});
        };
        prompts->clear();
        button->click();
        QCoreApplication::processEvents();

        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE PropertyID = %2").arg(QLatin1String(c.table)).arg(id)), 0);
        // A save made for the new child row must not bring the property itself back, so the
        // Properties row is checked along with the child table.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(id)), 0);
        EXPECT_TRUE(warnedDeleted()) << dialogs.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(prompts->unexpected({DeletedElsewhere}).isEmpty()) << prompts->unexpected({DeletedElsewhere}).join(QLatin1Char('\n')).toStdString();
        // One dialog is accepted, because in the passes with an open dialog it was on screen when
        // the row went. A second would mean that the command carried on, for example from choosing
        // a picture to entering its details.
        EXPECT_LE(dialogs.size(), 1) << "no dialog follows on the deleted property: " << dialogs.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(DataModProperties->list()->isLoaded(id)) << "the list is refreshed";
        EXPECT_EQ(QDir(images).entryList(QDir::Files).size(), pictures) << "no picture is left without its row";
        // The check above is not fatal, so after a failure the list could still hold the property.
        // Refreshing here lets the remaining cases start from a property that exists.
        if (DataModProperties->list()->isLoaded(id))
            DataModProperties->RefreshPropertyList(false);
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A lookup value renamed in the Master Records window after the other copy
// renamed or deleted it: the user is told which, the list shows the value as
// the other copy left it, and the name typed is not stored anywhere.
TEST_F(TwoCopies, LookupValueTheOtherCopyChangedIsNotRenamedSilently)
{
    DbConnection db(databaseFile());
    const QString floor = db.value(QStringLiteral("SELECT Floor FROM Floors ORDER BY FloorID")).toString();
    ASSERT_FALSE(floor.isEmpty());
    // For each table this holds the value to rename, the other copy's statement, and the value
    // expected in its place, where an empty string means the row was deleted. The values are
    // pasted between single quotes in the SQL, so they must not contain an apostrophe.
    const struct {
        QString table, column, value, elsewhere, left;
        const char* told;
    } cases[] = {
        {QStringLiteral("Features"), QStringLiteral("Feature"), agency.ownFeature,
         QStringLiteral("UPDATE Features SET Feature = 'Solar Roof' WHERE Feature = '%1'").arg(agency.ownFeature), QStringLiteral("Solar Roof"),
         "has been changed by another user"},
        {QStringLiteral("PropertyTypes"), QStringLiteral("PropertyType"), agency.ownPropertyType,
         QStringLiteral("DELETE FROM PropertyTypes WHERE PropertyType = '%1'").arg(agency.ownPropertyType), QString(),
         "has been deleted by another user"},
        {QStringLiteral("Floors"), QStringLiteral("Floor"), floor,
         QStringLiteral("DELETE FROM Floors WHERE Floor = '%1'").arg(floor), QString(), "has been deleted by another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        // The value must be there exactly once: then the other copy's statement hits one row, and
        // the row the window selects is that same row.
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '%3'").arg(c.table, c.column, c.value)), 1);
        const QString typed = c.value + QStringLiteral(" (new)");
        bool driven = false;
        QStringList listed;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            // Floors are renamed in an editor window of their own, opened from inside the Master
            // Records window. This callback is then entered a second time while its first call is
            // still waiting in EditFloor(), and here it just fills in the new name. The other two
            // tables take the name from the queued text prompt.
            if (auto* edit = qobject_cast<TFormFloorTypesEdit*>(modal)) {
                edit->EditFloorType->setText(typed);
                return false;
            }
            auto* form = qobject_cast<TFormDatabasePresets*>(modal);
            if (!form)
                return false;
            form->showList(c.table);
            EXPECT_TRUE(form->selectValue(c.value));
            // The change is made after the value has been selected, so the window still shows the
            // old value and acts on it. Made any earlier, the list could already have been read in
            // its new state and there would be no conflict.
            writeElsewhere({c.elsewhere});
            prompts->queuedTexts.push_back({true, typed});
            RunShowingErrors([&] {
                if (c.table == QLatin1String("Floors"))
                    form->EditFloor();
                else
                    form->RenameValue();
            });
            // The list is read before the window is closed, as its widgets are not available to
            // the test afterwards. A table without a list widget yields a null pointer and leaves
            // the result empty.
            if (QListWidget* values = form->valueList(c.table))
                for (int i = 0; i < values->count(); ++i)
                    listed << values->item(i)->text();
            // Set at the end of the steps, so it proves that they were all reached. Without it the
            // check that the old value is not listed would pass on an empty list if the window had
            // never opened.
            driven = true;
            form->reject();
            return true;
        };
        prompts->clear();
        FormMain->action(QStringLiteral("Master Records..."))->trigger();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '%3'").arg(c.table, c.column, typed)), 0);
        bool told = false;
        // The kind is checked with the text: the conflict has to be shown as a warning, and the
        // same words in another kind of prompt would not do.
        for (const auto& s : prompts->seen)
            told = told || (s.kind == PromptKind::Warning && s.text.contains(QLatin1String(c.told)));
        EXPECT_TRUE(told) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        // Word for word the texts the property editor uses for the same conflicts.
        const QString whole =
            QLatin1String(c.told).contains(QLatin1String("changed")) ? RecordChangedByAnotherUser() : RecordDeletedByAnotherUser;
        for (const auto& s : prompts->seen)
            if (s.text.contains(QLatin1String(c.told))) {
                EXPECT_EQ(s.text, whole);
            }
        EXPECT_TRUE(prompts->unexpected({QLatin1String(c.told)}).isEmpty())
            << prompts->unexpected({QLatin1String(c.told)}).join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(listed.contains(c.value)) << "the list is refreshed";
        // After a rename the other copy's value must be in the list; after a delete there is
        // nothing to look for, and the absence of the old value checked above is enough.
        if (!c.left.isEmpty()) {
            EXPECT_TRUE(listed.contains(c.left));
        }
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A lookup value deleted in the Master Records window after the other copy
// deleted it and added another, which took the freed ID: nothing is deleted,
// the user is told in the usual words, and the list shows the values as
// stored, the other copy's new one included.
TEST_F(TwoCopies, LookupValueTheOtherCopyDeletedIsNotDeletedSilently)
{
    DbConnection db(databaseFile());
    const struct {
        QString table, column, id;
    } cases[] = {
        {QStringLiteral("PropertyTypes"), QStringLiteral("PropertyType"), QStringLiteral("PropertyTypeID")},
        {QStringLiteral("Features"), QStringLiteral("Feature"), QStringLiteral("FeatureID")},
        {QStringLiteral("Locations"), QStringLiteral("Location"), QStringLiteral("LocationID")},
        {QStringLiteral("Floors"), QStringLiteral("Floor"), QStringLiteral("FloorID")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        // The value with the highest ID is taken so that its ID can be handed out again. If it is
        // the last row of the table with ID 9, deleting it leaves 8 as the maximum, and the insert
        // below stores the new value under MAX + 1, which is 9 again.
        const QString value = db.value(QStringLiteral("SELECT %1 FROM %2 WHERE %1 <> '' ORDER BY %3 DESC").arg(c.column, c.table, c.id)).toString();
        ASSERT_FALSE(value.isEmpty());
        const QString added = c.table + QStringLiteral(" added elsewhere");
        bool driven = false;
        QStringList listed;
        QString current;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* form = qobject_cast<TFormDatabasePresets*>(modal);
            if (!form)
                return false;
            form->showList(c.table);
            EXPECT_TRUE(form->selectValue(value));
            // The order of the two statements matters: the maximum has to be read after the
            // delete, or the new row would get the next higher ID and a delete by ID alone would
            // not hit it.
            writeElsewhere({QStringLiteral("DELETE FROM %1 WHERE %2 = '%3'").arg(c.table, c.column, value),
                            QStringLiteral("INSERT INTO %1 (%2, %3) SELECT MAX(%2) + 1, '%4' FROM %1").arg(c.table, c.id, c.column, added)});
            // Cleared inside the callback, after the window has opened and the value is selected,
            // so that just the prompts of the delete are compared below.
            prompts->clear();
            RunShowingErrors([&] { form->DeleteValue(); });
            if (QListWidget* values = form->valueList(c.table)) {
                for (int i = 0; i < values->count(); ++i)
                    listed << values->item(i)->text();
            } else if (Dataset* rows = FindLookupList(c.table)->query(*DataMod)) {
                // Tables the window shows without a list widget are read from the dataset behind
                // them. It is read by row number, which leaves the current row where DeleteValue()
                // put it.
                for (int i = 0; i < rows->rowCount(); ++i)
                    listed << rows->value(i, rows->fieldIndex(c.column)).toString();
            }
            current = form->currentValue();
            driven = true;
            form->reject();
            return true;
        };
        FormMain->action(QStringLiteral("Master Records..."))->trigger();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        // Here the question may be asked, as the missing row comes to light only when the delete
        // is carried out. Apart from it, exactly one prompt is allowed: the texts are joined, so a
        // second message of any kind would make the comparison fail.
        EXPECT_EQ(prompts->unexpected({QStringLiteral("Are you sure you want to delete")}).join(QLatin1Char('\n')).toStdString(),
                  "warning: " + RecordDeletedByAnotherUser.toStdString());
        EXPECT_FALSE(listed.contains(value)) << "the list shows the values as stored";
        EXPECT_TRUE(listed.contains(added)) << "the list shows the values as stored";
        EXPECT_NE(current, value);
        // The row added elsewhere may carry the very ID the window had selected. It survives only
        // if the delete compares the stored value as well as the ID.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '%3'").arg(c.table, c.column, added)), 1);
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// Delete and Details of a company, and Details of a contact, that the other
// copy deleted: the user is told, nothing is asked or opened, the company's
// contacts are not deleted with it, and the list drops the row.
TEST_F(TwoCopies, CompanyOrContactDeletedInTheOtherCopyIsNotAskedAboutOrOpened)
{
    FormMain->action(QStringLiteral("ActionViewCompanies"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormCompanies && FormCompanies->isVisible(); }));
    Dataset* companies = DataModuleContacts->QueryAllCompanies;
    // Searches by row number, so the current row stays as the command left it. The key is compared
    // as a number.
    const auto listed = [](Dataset* q, const QString& key, int id) {
        for (int row = 0; row < q->rowCount(); ++row)
            if (q->value(row, q->fieldIndex(key)).toInt() == id)
                return true;
        return false;
    };
    for (const char* command : {"Delete", "Details"}) {
        SCOPED_TRACE(command);
        // A company with contacts, which stay when only the company goes.
        const int company = int(count(QStringLiteral("SELECT MIN(c.CompanyID) FROM Contacts c JOIN Companies o ON o.CompanyID = c.CompanyID")));
        ASSERT_GT(company, 0);
        // The company was picked by a query on the file, so it has to be made the current row
        // before the window's command can act on it. This must come before the delete, while the
        // list still shows it.
        ASSERT_TRUE(companies->locate(QStringLiteral("CompanyID"), company));
        // No link tables are given, so the contacts keep the ID of the company that is gone. The
        // assertion below makes sure there are some, as otherwise an unchanged number of contacts
        // would prove little.
        deleteElsewhere(QStringLiteral("Companies"), QStringLiteral("CompanyID"), company, {});
        const qint64 contacts = count(QStringLiteral("SELECT COUNT(*) FROM Contacts"));
        ASSERT_GT(count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE CompanyID = %1").arg(company)), 0);

        const QStringList opened = trigger(FormCompanies->command(QLatin1String(command)));

        EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(askedToConfirm());
        EXPECT_TRUE(warnedDeleted());
        EXPECT_TRUE(prompts->unexpected({DeletedElsewhere}).isEmpty()) << prompts->unexpected({DeletedElsewhere}).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), contacts) << "no contact is deleted";
        EXPECT_FALSE(listed(companies, QStringLiteral("CompanyID"), company)) << "the list is refreshed";
    }

    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    Dataset* grid = DataModuleContacts->QueryContactGrid;
    ASSERT_TRUE(grid->isOpen() && !grid->isEmpty());
    const int contact = int(grid->asInt(QStringLiteral("ContactID")));
    // Contacts are looked at second and with Details alone; Delete on a missing contact has a test
    // of its own above.
    deleteElsewhere(QStringLiteral("Contacts"), QStringLiteral("ContactID"), contact, {QStringLiteral("Agents")});

    const QStringList opened = trigger(FormContacts->command(QStringLiteral("Details")));

    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnedDeleted());
    EXPECT_TRUE(prompts->unexpected({DeletedElsewhere}).isEmpty()) << prompts->unexpected({DeletedElsewhere}).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(listed(grid, QStringLiteral("ContactID"), contact)) << "the list is refreshed";
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A contact's or company's details saved while the other copy saved or
// deleted the same record: a field only the other copy saved is kept without
// a word; one both saved is refused with the program's message, the dialog
// shows the stored value and keeps the user's other typing, and the next OK
// stores that; a deleted record closes the dialog, is told and leaves the list.
TEST_F(TwoCopies, ContactOrCompanyDetailsSavedOverTheOtherCopysSaveAreExplainedAndReadAgain)
{
    enum Case { OtherField, SameField, Deleted };
    // The field names serve twice: as column names in the SQL and as object names by which the
    // line edits are found in the dialog. An entry works only if both are the same.
    const struct Dialog {
        const char* what;
        const char* view;      // the main window's command of its window
        const char* table;
        const char* key;
        const char* mine;      // typed in this copy, the other copy saves it too in SameField
        const char* alsoMine;  // typed in this copy only
        const char* theirs;    // saved by the other copy only in OtherField
    } dialogs[] = {
        {"contact", "ActionViewContacts", "Contacts", "ContactID", "HomePhone", "HomeMobile", "HomeCity"},
        {"company", "ActionViewCompanies", "Companies", "CompanyID", "CompanyPhone", "CompanyFax", "CompanyCity"},
    };
    for (const Dialog& d : dialogs) {
        FormMain->action(QLatin1String(d.view))->trigger();
        const bool contacts = QLatin1String(d.table) == QLatin1String("Contacts");
        ASSERT_TRUE(waitFor([contacts] {
            return contacts ? FormContacts && FormContacts->isVisible() : FormCompanies && FormCompanies->isVisible();
        }));
        Dataset* list = contacts ? DataModuleContacts->QueryContactGrid : DataModuleContacts->QueryAllCompanies;
        // Deleted has to come last, because the first two passes need the row to remain, while
        // this one removes it.
        for (const Case c : {OtherField, SameField, Deleted}) {
            SCOPED_TRACE(std::string(d.what) + (c == OtherField ? " other field" : c == SameField ? " same field" : " deleted"));
            ASSERT_TRUE(list->isOpen() && !list->isEmpty());
            list->first();
            const int id = int(list->asInt(QLatin1String(d.key)));
            const QString where = QStringLiteral("%1 = %2").arg(QLatin1String(d.key)).arg(id);
            // All three fields are reset so that "mine" and "theirs" both differ from what is
            // stored when the dialog opens. Without it, the second pass would start with "mine"
            // already saved from the first, and the check that the user's typing was stored would
            // prove nothing.
            writeElsewhere({QStringLiteral("UPDATE %1 SET %2 = 'before', %3 = 'before', %4 = 'before' WHERE %5")
                                .arg(QLatin1String(d.table), QLatin1String(d.mine), QLatin1String(d.alsoMine), QLatin1String(d.theirs), where)});
            QString other;
            if (c == OtherField)
                other = QStringLiteral("UPDATE %1 SET %2 = 'theirs' WHERE %3").arg(QLatin1String(d.table), QLatin1String(d.theirs), where);
            else if (c == SameField)
                other = QStringLiteral("UPDATE %1 SET %2 = 'theirs' WHERE %3").arg(QLatin1String(d.table), QLatin1String(d.mine), where);
            else
                other = QStringLiteral("DELETE FROM %1 WHERE %2").arg(QLatin1String(d.table), where);

            bool seen = false, stayed = false, closedAtSecondOK = false;
            QString mineShown, alsoMineShown;
            QStringList firstWarnings;
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) {
                auto* dialog = qobject_cast<QDialog*>(modal);
                // The flag limits the steps to the first details dialog. Any window opened later
                // in the pass, or of another class, is left to the answerer.
                if (!dialog || seen || (!qobject_cast<TFormContactDetails*>(modal) && !qobject_cast<TFormCompanyDetails*>(modal)))
                    return false;
                seen = true;
                // The dialog may be destroyed when it closes. QPointer becomes null then, and
                // since it is tested first, isVisible() is not called on a deleted object.
                QPointer<QDialog> open = dialog;
                for (const char* field : {d.mine, d.alsoMine}) {
                    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(field));
                    EXPECT_TRUE(edit) << field;
                    if (!edit)
                        return false;
                    edit->setText(QStringLiteral("mine"));
                    // setText() does not send textEdited, which Qt keeps for typing by the user.
                    // The signal is sent by hand so that the dialog treats the new text as typed.
                    emit edit->textEdited(edit->text());
                }
                // The other copy saves after the typing and before OK, so the dialog was opened on
                // the old values and finds the change only as it saves.
                writeElsewhere({other});
                prompts->clear();
                dialog->accept();
                // The texts are copied now because the prompts are cleared again before the second
                // OK.
                for (const auto& said : prompts->seen)
                    firstWarnings << said.text;
                stayed = open && dialog->isVisible();
                if (!stayed)
                    return true;
                mineShown = dialog->findChild<QLineEdit*>(QLatin1String(d.mine))->text();
                alsoMineShown = dialog->findChild<QLineEdit*>(QLatin1String(d.alsoMine))->text();
                prompts->clear();
                // The second OK is meant to succeed: the refused save has left the dialog with the
                // stored values, so there is no conflict any more. If it stays open all the same,
                // it is cancelled below, as the command cannot return while the dialog is on
                // screen.
                dialog->accept();
                closedAtSecondOK = !open || !dialog->isVisible();
                if (open && dialog->isVisible())
                    dialog->reject();
                return true;
            };
            prompts->clear();
            FormMain->activateWindow();
            (contacts ? FormContacts->command(QStringLiteral("Details")) : FormCompanies->command(QStringLiteral("Details")))->trigger();
            QCoreApplication::processEvents();
            ASSERT_TRUE(seen);
            EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
            // An empty string stands for silence: in the OtherField case the joined warnings must
            // be empty, so any message at all fails the comparison.
            const QString expected = c == OtherField ? QString() : c == SameField ? RecordChangedByAnotherUser() : RecordDeletedByAnotherUser;
            EXPECT_EQ(firstWarnings.join(QLatin1Char('\n')).toStdString(), expected.toStdString());
            if (c == Deleted) {
                EXPECT_FALSE(stayed) << "the dialog stayed open on a record that is gone";
                EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(QLatin1String(d.table), where)), 0);
                bool listed = false;
                for (int row = 0; row < list->rowCount(); ++row)
                    listed = listed || list->value(row, list->fieldIndex(QLatin1String(d.key))).toInt() == id;
                EXPECT_FALSE(listed) << "the list still holds the deleted record";
                // With the row gone there are no stored fields to read, so the remaining checks
                // are skipped.
                continue;
            }
            const auto stored = [&](const char* field) {
                DbConnection db(databaseFile());
                return db.stringValue(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(QLatin1String(field), QLatin1String(d.table), where));
            };
            // Holds for both remaining cases, though by different ways: with OtherField the first
            // OK stores it, with SameField the second.
            EXPECT_EQ(stored(d.alsoMine).toStdString(), "mine");
            if (c == OtherField) {
                EXPECT_FALSE(stayed);
                EXPECT_EQ(stored(d.mine).toStdString(), "mine");
                EXPECT_EQ(stored(d.theirs).toStdString(), "theirs");
            } else {
                EXPECT_TRUE(stayed) << "the refused dialog closed";
                EXPECT_EQ(mineShown.toStdString(), "theirs") << "the field the other copy saved shows what is stored";
                EXPECT_EQ(alsoMineShown.toStdString(), "mine") << "the user's other typing is kept";
                EXPECT_TRUE(closedAtSecondOK) << "the second OK did not save";
                // For the contact's phone the values run as follows: "before" when the dialog
                // opens, "mine" typed, "theirs" saved by the other copy. The first OK is refused
                // and the field changes to "theirs", so the second OK leaves "theirs" stored and
                // adds "mine" for the mobile number.
                EXPECT_EQ(stored(d.mine).toStdString(), "theirs");
                // The message after the check is put together only when the check fails, so
                // front() is not called on an empty list.
                EXPECT_TRUE(prompts->seen.empty()) << prompts->seen.front().text.toStdString();
            }
        }
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A room edited in the record view while the other copy saved a new price for
// the same property: both are kept when this copy moves on, nobody is told of
// a conflict that is none, and the property shows both again.
TEST_F(TwoCopies, RoomEditedWhileTheOtherCopySavedThePropertyIsKept)
{
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    const int id = DataModProperties->currentPropertyID();
    ASSERT_GT(id, 0);
    view->setActiveTab(4);
    ASSERT_EQ(view->activeTabCaption(), QStringLiteral("Rooms"));
    Dataset* rooms = DataMod->QueryRooms;
    ASSERT_TRUE(rooms->isOpen() && !rooms->isEmpty());
    const int room = int(rooms->asInt(QStringLiteral("RoomID")));
    const QString dimensions = QStringLiteral("5.2m x 3.9m");
    // The new value must differ from the stored one, or the checks below could not tell whether it
    // was saved.
    ASSERT_NE(rooms->asString(QStringLiteral("Dimensions")), dimensions);
    // The edit is begun and left open. Moving to the next property is what has to store it, with
    // the other copy's save of the property falling in between.
    rooms->edit();
    rooms->setValue(QStringLiteral("Dimensions"), dimensions);
    // The price and the modification time change in the property's row, not in the room's. The
    // program therefore finds the property newer than it read it, while the room it is about to
    // save is untouched by the other copy.
    writeElsewhere({QStringLiteral("UPDATE Properties SET Price = 312500, Modified = '2026-01-02 03:04:05.000' "
                                   "WHERE PropertyID = %1").arg(id)});

    const QStringList opened = trigger(FormMain->action(QStringLiteral("ActionViewNextProperty")));

    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    DbConnection db(databaseFile());
    EXPECT_EQ(db.value(QStringLiteral("SELECT Dimensions FROM Rooms WHERE RoomID = %1").arg(room)).toString(), dimensions);
    EXPECT_EQ(count(QStringLiteral("SELECT CAST(Price AS INTEGER) FROM Properties WHERE PropertyID = %1").arg(id)), 312500);
    EXPECT_NE(DataModProperties->currentPropertyID(), id);

    // Going back makes the program show the property once more, which checks that its datasets,
    // and not just the file, have both changes.
    DataModProperties->ShowProperties(QString::number(id), false);
    ASSERT_EQ(DataModProperties->currentPropertyID(), id);
    ASSERT_TRUE(rooms->isOpen() && rooms->locate(QStringLiteral("RoomID"), room));
    EXPECT_EQ(rooms->asString(QStringLiteral("Dimensions")), dimensions);
    EXPECT_EQ(DataMod->QueryEditProperty->asInt(QStringLiteral("Price")), 312500);
}

// "Company Details..." inside an open contact for a company the other copy
// deleted: the user is told as for any deleted row, no company window opens,
// and OK writes no link to the missing company. A company chosen in the dialog
// gives way to the stored one; a stored link stays as it was.
TEST_F(TwoCopies, CompanyDeletedInTheOtherCopyIsNotShownOrLinkedFromAnOpenContact)
{
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    Dataset* grid = DataModuleContacts->QueryContactGrid;
    // The pass with the chosen company comes first because it leaves the contact's own company in
    // place. The second pass can then take the same contact again and delete the stored company.
    for (const bool chosenInDialog : {true, false}) {
        SCOPED_TRACE(chosenInDialog ? "company chosen in the dialog" : "stored company");
        const int contact = int(count(QStringLiteral("SELECT MIN(c.ContactID) FROM Contacts c JOIN Companies o ON o.CompanyID = c.CompanyID")));
        ASSERT_GT(contact, 0);
        const int stored = int(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE ContactID = %1").arg(contact)));
        // The lowest company other than the stored one: with company 1 stored this is the next in
        // the table, with company 3 stored it may be 1. Since the first pass deletes its choice
        // and the second needs one too, at least three companies are required.
        const int chosen = int(count(QStringLiteral("SELECT MIN(CompanyID) FROM Companies WHERE CompanyID <> %1").arg(stored)));
        ASSERT_GT(chosen, 0);
        const int gone = chosenInDialog ? chosen : stored;
        DbConnection db(databaseFile());
        // Both names are read now, because the row of one of them will be gone when they are
        // needed.
        const QString storedName =
            db.value(QStringLiteral("SELECT CompanyName FROM Companies WHERE CompanyID = %1").arg(stored)).toString();
        const QString chosenName =
            db.value(QStringLiteral("SELECT CompanyName FROM Companies WHERE CompanyID = %1").arg(chosen)).toString();
        ASSERT_FALSE(storedName.isEmpty());
        ASSERT_FALSE(chosenName.isEmpty());
        DataModuleContacts->RefreshContactGrid();
        ASSERT_TRUE(grid->locate(QStringLiteral("ContactID"), contact));

        const auto button = [](QWidget* window, const QString& text) -> QPushButton* {
            for (QPushButton* b : window->findChildren<QPushButton*>())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
        bool driven = false;
        QStringList opened;
        QVariant linkInDialog;
        QString companyShown;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            // Windows are recorded here as they come, the contact's own dialog and the company
            // picker included. The list is emptied right before "Company Details..." is pressed,
            // so what it holds at the end was opened by that button or later.
            opened << QString::fromLatin1(modal->metaObject()->className());
            // Reached while the first call of this callback is still inside the click on "Select
            // Company...". It picks the company by the name read earlier.
            if (auto* picker = qobject_cast<TContactPickerForm*>(modal)) {
                picker->locateName(chosenName);
                picker->choose(0);
                return true;
            }
            auto* details = qobject_cast<TFormContactDetails*>(modal);
            if (!details)
                return false;
            Dataset* edit = DataModuleContacts->QueryEditContact;
            // The choice has to be made while the company still exists. It goes into the open edit
            // dataset and is not yet stored, as the dialog has not been accepted.
            if (chosenInDialog) {
                QPushButton* select = button(details, QStringLiteral("Select Company..."));
                EXPECT_TRUE(select);
                if (select)
                    select->click();
                EXPECT_EQ(edit->asInt(QStringLiteral("CompanyID")), chosen);
            }
            deleteElsewhere(QStringLiteral("Companies"), QStringLiteral("CompanyID"), gone, {});
            opened.clear();
            prompts->clear();
            if (QPushButton* companyDetails = button(details, QStringLiteral("Company Details...")))
                companyDetails->click();
            QCoreApplication::processEvents();
            // The link and the name are read between the button and OK, to show that the dialog
            // itself went back to the stored company and not merely that the save left it out.
            linkInDialog = edit->value(QStringLiteral("CompanyID"));
            if (auto* name = details->findChild<QLineEdit*>(QStringLiteral("Company_CompanyName")))
                companyShown = name->text();
            driven = true;
            details->accept();
            return true;
        };
        FormContacts->command(QStringLiteral("Details"))->trigger();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(opened.isEmpty()) << "no company window: " << opened.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(warnedDeleted());
        EXPECT_TRUE(prompts->unexpected({DeletedElsewhere}).isEmpty())
            << prompts->unexpected({DeletedElsewhere}).join(QLatin1Char('\n')).toStdString();
        // Both passes end at the stored ID. If 1 is stored and 2 was chosen, the dialog returns
        // from 2 to 1; if 1 itself was deleted, the link stays 1 and only the name shown becomes
        // blank.
        EXPECT_EQ(linkInDialog.toInt(), stored);
        EXPECT_EQ(companyShown, chosenInDialog ? storedName : QString());
        EXPECT_EQ(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE ContactID = %1").arg(contact)), stored);
        // The query looks at one contact, so it gives 1 if its link points to a missing company
        // and 0 otherwise. In the stored pass 1 is right, because the other copy removed the
        // company and left the link in place.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts c WHERE ContactID = %1 AND c.CompanyID IS NOT NULL AND NOT EXISTS "
                                       "(SELECT 1 FROM Companies o WHERE o.CompanyID = c.CompanyID)")
                            .arg(contact)),
                  chosenInDialog ? 0 : 1)
            << "a link to a missing company is only the one the other copy left";
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// An open contact whose company the other copy deletes or renames meanwhile:
// once the contact is closed (saved or cancelled, whether or not "Company
// Details..." found the company gone) the contacts list behind it shows the
// company as stored, for that contact and the company's other contacts, and
// the contact stays the current row.
TEST_F(TwoCopies, ContactsListShowsTheCompanyAsStoredOnceTheOpenContactCloses)
{
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    Dataset* grid = DataModuleContacts->QueryContactGrid;
    // What the list shows as the company of a contact.
    const auto companyListed = [grid](int contact) {
        // Rows are read by number, which keeps the current row for the check at the end of the
        // pass. A contact that is missing gives a text of its own, so it cannot be mistaken for
        // one whose company is blank.
        const int id = grid->fieldIndex(QStringLiteral("ContactID")), name = grid->fieldIndex(QStringLiteral("Company"));
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->value(row, id).toInt() == contact)
                return grid->value(row, name).toString();
        return QStringLiteral("(not listed)");
    };
    // The rename comes first because it keeps the company, so the second pass finds the same
    // contact under the new name and deletes that company. The join then passes over it, and the
    // third pass needs another contact with a company.
    const struct {
        const char* name;
        bool deleted;           // else renamed
        bool companyDetails;    // "Company Details..." pressed in the open contact
        bool ok;
    } cases[] = {
        {"renamed, OK", false, false, true},
        {"deleted, Company Details, OK", true, true, true},
        {"deleted, Cancel", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int contact = int(count(QStringLiteral("SELECT MIN(c.ContactID) FROM Contacts c JOIN Companies o ON o.CompanyID = c.CompanyID")));
        ASSERT_GT(contact, 0);
        const int company = int(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE ContactID = %1").arg(contact)));
        // All contacts of the company are collected before the window opens, since the list has to
        // be right for each of them and not just for the one being edited.
        QList<int> members;
        DbConnection db(databaseFile());
        for (const QVariantList& row : db.select(QStringLiteral("SELECT ContactID FROM Contacts WHERE CompanyID = :C"),
                                                 {{QStringLiteral("C"), company}}).rows)
            members << row.value(0).toInt();
        const QString before =
            db.value(QStringLiteral("SELECT CompanyName FROM Companies WHERE CompanyID = :C"), {{QStringLiteral("C"), company}}).toString();
        ASSERT_FALSE(before.isEmpty());
        const QString after = c.deleted ? QString() : QStringLiteral("Harbourside Holdings");
        // The pass before changed the file, so the grid is read again and the row located before
        // the window opens. The assertion below then makes sure that the list starts with the old
        // name.
        DataModuleContacts->RefreshContactGrid();
        ASSERT_TRUE(grid->locate(QStringLiteral("ContactID"), contact));
        ASSERT_EQ(companyListed(contact), before);

        bool driven = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* details = qobject_cast<TFormContactDetails*>(modal);
            if (!details)
                return false;
            if (c.deleted)
                deleteElsewhere(QStringLiteral("Companies"), QStringLiteral("CompanyID"), company, {});
            else
                writeElsewhere({QStringLiteral("UPDATE Companies SET CompanyName = '%1' WHERE CompanyID = %2").arg(after).arg(company)});
            prompts->clear();
            if (c.companyDetails)
                for (QPushButton* b : details->findChildren<QPushButton*>())
                    if (b->text() == QLatin1String("Company Details..."))
                        b->click();
            QCoreApplication::processEvents();
            driven = true;
            if (c.ok)
                details->accept();
            else
                details->reject();
            return true;
        };
        FormContacts->command(QStringLiteral("Details"))->trigger();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        // The warning belongs to the button alone: pressing it on the missing company warns, while
        // closing the contact with OK or Cancel must update the list without saying that anything
        // was deleted.
        EXPECT_EQ(warnedDeleted(), c.companyDetails);
        for (int member : std::as_const(members))
            EXPECT_EQ(companyListed(member), after) << "contact " << member;
        // The refresh when the contact closes must find its way back to this row; the checks above
        // did not move it.
        EXPECT_EQ(grid->asInt(QStringLiteral("ContactID")), contact) << "the contact stays current";
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// Event details saved over the other copy's save of the same event: one
// warning in the program's usual words, the other copy's values are kept and
// shown, and a field the other copy left alone is saved without a word.
TEST_F(TwoCopies, EventTheOtherCopyChangedOrDeletedIsExplainedAndNotOverwritten)
{
    // The lowest property that has an event is shown, so that the events grid has a row to open.
    // With no events at all the test stops at the assertion.
    const int property = int(count(QStringLiteral("SELECT MIN(PropertyID) FROM PropertyEvents")));
    ASSERT_GT(property, 0);
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    DataModProperties->ShowProperties(QString::number(property), false);
    ASSERT_EQ(DataModProperties->currentPropertyID(), property);
    for (int tab = 0; view->activeTabCaption() != QLatin1String("Events") && tab < 10; ++tab)
        view->setActiveTab(tab);
    ASSERT_EQ(view->activeTabCaption(), QStringLiteral("Events"));
    Dataset* events = DataMod->QueryEventsGrid;

    // The name of a case is also part of its data: the notes typed are "Mine: " followed by it, so
    // "other field" must stay in step with the expected "Mine: other field". A null subject means
    // that the subject is not checked.
    const struct {
        const char* name;
        QString elsewhere;   // %1: the event
        QString told;        // empty: no message at all
        QString notesLeft;   // empty: the row is gone
        const char* subjectLeft;
    } cases[] = {
        {"same field", QStringLiteral("UPDATE PropertyEvents SET PropertyEventNotes = 'Theirs: keys with the vendor' WHERE PropertyEventID = %1"),
         RecordChangedByAnotherUser(), QStringLiteral("Theirs: keys with the vendor"), nullptr},
        {"other field", QStringLiteral("UPDATE PropertyEvents SET Subject = 'Second viewing' WHERE PropertyEventID = %1"), QString(),
         QStringLiteral("Mine: other field"), "Second viewing"},
        {"deleted", QStringLiteral("DELETE FROM PropertyEvents WHERE PropertyEventID = %1"), RecordDeletedByAnotherUser, QString(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(events->isOpen() && !events->isEmpty());
        // The current event is read in each pass, so the same one may serve more than once. The
        // case that deletes it stands last.
        const int event = int(events->asInt(QStringLiteral("PropertyEventID")));
        ASSERT_GT(event, 0);
        bool driven = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* details = qobject_cast<TFormEventDetails*>(modal);
            if (!details)
                return false;
            auto* notes = details->findChild<QPlainTextEdit*>(QStringLiteral("PropertyEventNotes"));
            EXPECT_TRUE(notes);
            if (notes)
                notes->setPlainText(QStringLiteral("Mine: ") + QLatin1String(c.name));
            // Setting the text must have put the dataset into edit mode. If it had not, OK would
            // have nothing to store and no conflict could arise, whatever the other copy did.
            EXPECT_TRUE(DataMod->QueryEditEvent->isEditing());
            // The event ID is filled in here, since it is not known when the cases are set up. The
            // write comes while the dialog holds unsaved notes, and the prompts are cleared after
            // it so that only OK can add to them.
            writeElsewhere({c.elsewhere.arg(event)});
            prompts->clear();
            driven = true;
            details->accept();
            return true;
        };
        view->button(QStringLiteral("EventDetails"))->click();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        QStringList warnings;
        for (const auto& s : prompts->seen)
            warnings << s.text;
        // The whole list is compared, so a second copy of the warning fails as much as a missing
        // one, and the case without a conflict allows no prompt of any kind.
        EXPECT_EQ(warnings, c.told.isEmpty() ? QStringList() : QStringList{c.told});
        if (c.notesLeft.isEmpty()) {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)), 0);
            EXPECT_FALSE(events->locate(QStringLiteral("PropertyEventID"), event)) << "the events are refreshed";
            continue;
        }
        DbConnection db(databaseFile());
        EXPECT_EQ(db.value(QStringLiteral("SELECT PropertyEventNotes FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)).toString(),
                  c.notesLeft);
        // Only the case with separate fields sets this. The notes typed here and the subject saved
        // by the other copy must both be in the row, so the save may write back only what was
        // changed in this dialog.
        if (c.subjectLeft) {
            EXPECT_EQ(db.value(QStringLiteral("SELECT Subject FROM PropertyEvents WHERE PropertyEventID = %1").arg(event)).toString(),
                      QLatin1String(c.subjectLeft));
        }
        // Locating the event again makes it current, so the notes read next belong to it even if
        // the refresh moved the grid to another row.
        ASSERT_TRUE(events->locate(QStringLiteral("PropertyEventID"), event));
        EXPECT_EQ(events->asString(QStringLiteral("PropertyEventNotes")), c.notesLeft) << "the events show what is stored";
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}
