/*
 * Runs the Outlook and address book contact imports on vCard files in a temporary folder and
 * checks the questions asked, the progress calls and the rows left in the database. The fixture
 * replaces the shared file-chooser hook, so an import gets its path without a dialog, and stores
 * one contact that the default cards duplicate. Each test that runs an import queues its prompt
 * answers, and writes its own cards if it needs any, before making the call, because the import
 * has finished when the call returns. Answers are used in the order they were queued. A recording
 * progress object copies what it is told into a log owned by the fixture, which can still be read
 * after the import has freed the object.
 */
#include "ContactsFixture.h"

#include "ContactImport.h"
#include "ContactImportWindows.h"
#include "ContactSources.h"
#include "FrmContacts.h"
#include "FrmProgress.h"
#include "OutlookContacts.h"
#include "VCard.h"
#include "VornException.h"
#include "WinAddressBook.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Literals are read as UTF-8, so an escape such as \xC3\xA9 gives one character, not two.
QString S(const char* text) { return QString::fromUtf8(text); }

// Three people (one with only a company), a group and a duplicate of a stored contact.
const QByteArray Book =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;Mrs;\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:0101\r\nEMAIL:ann@example.com\r\n"
    "X-MS-SPOUSE:Tom Lee\r\nNOTE:Wants a garden\r\nADR;TYPE=HOME:;;1 Quay;Oslo;;0150;Norway\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Only Company Ltd\r\nFN:Only Company Ltd\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Buyers\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ray;Bo;;;\r\nTITLE:Surveyor\r\nORG:Acme;Valuations\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Day;Cy;;;\r\nFN:Cy Day\r\nEND:VCARD\r\n";

// A progress window that records what the import told it.
struct RecordingProgress : ContactImportProgress {
    // Kept apart from the window because the import owns and destroys the window before the test
    // makes its checks. Counting made against freed shows whether any window was leaked.
    struct Log {
        int made = 0, freed = 0, shown = 0;
        QString caption, text;
        QStringList texts;
        QList<int> positions;
        int cancelAfter = -1;   // texts seen before Cancel is pressed
        std::function<void()> onText;   // what happens meanwhile, as each contact is shown
    };
    // A reference, so that successive windows add to the same log. Texts and counts therefore
    // carry over from one run to the next within a test unless the test resets the log.
    Log& log;
    explicit RecordingProgress(Log& l) : log(l) { ++log.made; }
    ~RecordingProgress() override { ++log.freed; }
    // The starting position goes into the same list as the later ones, so the 10 that heads the
    // expected positions comes from here.
    void show(const QString& caption, const QString& text, int position) override
    {
        ++log.shown;
        log.caption = caption;
        log.text = text;
        log.positions << position;
    }
    void setText(const QString& text) override
    {
        // The text is recorded before the callback runs, so a callback that looks at texts.size()
        // already counts the contact being shown: it sees 1 for the first.
        log.texts << text;
        if (log.onText)
            log.onText();
    }
    void setPosition(int position) override { log.positions << position; }
    // With cancelAfter at 1 this is false after the first text and true from the second on; at 0
    // it is true once one text has been seen. The default of -1 means no cancel.
    bool cancelled() override { return log.cancelAfter >= 0 && log.texts.size() > log.cancelAfter; }
};

// Shared setup for both imports: a file holding Book, a chooser that returns it, and contact 9, Cy
// Day, already stored. Imported contacts get the IDs 10, 11 and so on, which the expected rows
// rely on.
struct SourceImport : ContactsFixture {
    QString file;
    QStringList asked;
    bool cancelFiles = false;
    RecordingProgress::Log log;
    std::function<QStringList(const QString&)> savedHook;

    void SetUp() override
    {
        // The base setup comes first because addContact and dm below work on the database it
        // prepares.
        ContactsFixture::SetUp();
        file = TestEnv::makeTempDir() + S("/book.vcf");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Book);
        f.close();
        savedHook = contactSourceHooks().chooseVCardFiles;
        // The caption is recorded so that a test can count how often files were asked for. An
        // empty list stands for Cancel in the dialog, and file is read at call time, so changes a
        // test makes to these members take effect.
        contactSourceHooks().chooseVCardFiles = [this](const QString& caption) {
            asked << caption;
            return cancelFiles ? QStringList() : QStringList{file};
        };
        addContact(9, S("Cy"), S("Day"));
        // The duplicate card has no address, so this city shows whether an overwrite clears
        // columns for which the card has no value.
        dm.ExecSQL(S("UPDATE Contacts SET HomeCity = 'Kept' WHERE ContactID = 9"));
    }
    void TearDown() override
    {
        // The replacement hook captures this fixture, so the saved one must be put back before the
        // fixture is destroyed; otherwise a later caller would use a dangling pointer.
        contactSourceHooks().chooseVCardFiles = savedHook;
        ContactsFixture::TearDown();
    }
    // Returns a factory, not a window, so that the import decides when to create one. The lambda
    // captures the fixture, which outlives each import call.
    ContactImportProgressFactory progress()
    {
        return [this] { return std::make_unique<RecordingProgress>(log); };
    }
    // The columns are pasted into the SELECT as they stand, so a caller may pass expressions such
    // as COALESCE as well as names. Ordering by ContactID puts contact 9 first and the imported
    // ones after it in import order. NULL turns into an empty string, which equals {} in the
    // expected rows.
    QList<QStringList> stored(const char* columns)
    {
        QList<QStringList> rows;
        for (const QVariantList& r : db().select(QStringLiteral("SELECT %1 FROM Contacts ORDER BY ContactID").arg(QLatin1String(columns))).rows) {
            QStringList row;
            for (const QVariant& v : r)
                row << v.toString();
            rows << row;
        }
        return rows;
    }
};

} // namespace

// Of the five cards, Ann Lee and Bo Ray are imported. The company-only card, the group and Cy Day,
// whose overwrite is refused, make up the three skipped.
TEST_F(SourceImport, OutlookImportsNamedContactsAndSkipsTheRest)
{
    contacts.ImportAnswer = iaYesToAll;   // an earlier run's answer does not carry over
    prompts->queueAnswer(PromptOk);       // start importing
    prompts->queueAnswer(PromptNo);       // Cy Day exists: keep it
    ImportOutlookContacts(contacts, progress());
    // The rest of the test assumes that one import asks for files once.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(prompts->texts(),
              (QStringList{S("The Outlook address book contains 5 contacts. You can cancel the import from its progress "
                             "window; the contacts imported until then are kept. Do you want to start importing now?"),
                           S("The Vorn database already contains a contact named \"Day, Cy\"\n\nDo you want to overwrite the "
                             "existing contact?"),
                           S("Importing Contacts from MS Outlook completed successfully.\r\n\r\n2 contacts imported, 3 "
                             "skipped.")}));
    EXPECT_EQ(prompts->records()[0].request.buttons, PromptOk | PromptCancel);
    // One window made and one freed shows that a successful run releases its window before
    // returning.
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.freed, 1);
    EXPECT_EQ(log.caption, S("Importing contacts progress"));
    EXPECT_EQ(log.text, S("Importing contacts."));
    // Cards without a name part are skipped before they are shown.
    EXPECT_EQ(log.positions, (QList<int>{10, 20, 80, 100, 100}));
    // The middle text has no name because Bo Ray's card has no FN line; the text shown comes from
    // the formatted name, while the stored name is built from the N parts. The positions follow
    // the card number out of five: card 1 gives 20, card 4 gives 80 and card 5 gives 100, and a
    // further 100 ends the run.
    EXPECT_EQ(log.texts, (QStringList{S("Importing Ann Lee"), S("Importing "), S("Importing Cy Day")}));
    // The spouse fills both partner columns; names are composed in the configured order.
    EXPECT_EQ(stored("ContactID, FirstName, LastName, Name, Title, HomeStreet, HomeCity, HomePostcode, HomeCountry, HomePhone, "
                     "HomeEmail, PartnerLastName, PartnerName, ContactNotes, BusinessJobTitle, BusinessDepartment"),
              (QList<QStringList>{
                  {S("9"), S("Cy"), S("Day"), S("Cy Day"), {}, {}, S("Kept"), {}, {}, {}, {}, {}, {}, {}, {}, {}},
                  {S("10"), S("Ann"), S("Lee"), S("Lee, Ann"), S("Mrs"), S("1 Quay"), S("Oslo"), S("0150"), S("Norway"), S("0101"),
                   S("ann@example.com"), S("Tom Lee"), S("Tom Lee"), S("Wants a garden"), {}, {}},
                  {S("11"), S("Bo"), S("Ray"), S("Ray, Bo"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, S("Surveyor"), S("Valuations")}}));
    // The card's ORG is the contact's company, made since none had that name.
    EXPECT_EQ(stored("ContactID, CompanyID"), (QList<QStringList>{{S("9"), {}}, {S("10"), {}}, {S("11"), S("1")}}));
    // Bo Ray's ORG is "Acme;Valuations": the first component names the company and the second goes
    // to BusinessDepartment.
    EXPECT_EQ(db().stringValue(S("SELECT CompanyName FROM Companies WHERE CompanyID = 1")), S("Acme"));
}

// Four runs share one fixture, so their order matters: the first two must leave the log without
// texts and the table with one contact, or the counts of the third would differ.
TEST_F(SourceImport, OutlookCancelAndFailuresAreReportedAsTheOneError)
{
    // Cancel in the file dialog: nothing, not even a message.
    cancelFiles = true;
    ImportOutlookContacts(contacts, progress());
    EXPECT_TRUE(prompts->texts().isEmpty());
    // Compared with each other rather than with a number, so the check holds whether or not a
    // window is made before the dialog is cancelled.
    EXPECT_EQ(log.freed, log.made);
    // Cancel on the question.
    cancelFiles = false;
    prompts->queueAnswer(PromptCancel);
    ImportOutlookContacts(contacts, progress());
    EXPECT_EQ(prompts->texts().size(), 1);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 1);
    // Cancel pressed during the run: what was imported stays, and is counted.
    prompts->clear();
    // Ann Lee is text 1 and is imported, the company-only card and the group are skipped without a
    // text, and Bo Ray is text 2, at which point cancelled() turns true. He is neither imported
    // nor counted, which gives 1 imported and 2 skipped.
    log.cancelAfter = 1;
    prompts->queueAnswer(PromptOk);
    ImportOutlookContacts(contacts, progress());
    EXPECT_EQ(prompts->texts().last(), S("Importing contacts cancelled by user. 1 contacts imported, 2 skipped."));
    EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Information);
    // Cy Day from the setup and Ann Lee from the cancelled run.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 2);
    EXPECT_EQ(log.freed, log.made);
    // An unreadable file.
    prompts->clear();
    // The chooser still returns this path, so the import meets a file that no longer exists. The
    // Outlook import turns the exception into a single message and does not let it reach the
    // caller.
    QFile::remove(file);
    ImportOutlookContacts(contacts, progress());
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].startsWith(
        S("Importing Contacts from Outlook failed with the following error message:\r\nException: Unable to read file \"")));
}

// Unlike the Outlook import, this one accepts the card that has only a company. With the overwrite
// of Cy Day accepted too, four cards are imported and the group is the one skipped.
TEST_F(SourceImport, AddressBookAnnouncesEveryEntryAndImportsTheMailUsers)
{
    prompts->queueAnswer(PromptOk);
    prompts->queueAnswer(PromptYes);   // overwrite Cy Day
    ImportWABContacts(contacts, progress());
    EXPECT_EQ(prompts->texts().first(), S("The address book (vCard files) contains 5 contacts. Import all these contacts?"));
    EXPECT_EQ(prompts->texts().last(), S("Importing Contacts from the address book (vCard files) completed successfully.\r\n\r\n"
                                         "4 contacts imported, 1 skipped."));
    // The group is skipped; a card with only a company is imported by its display name.
    EXPECT_EQ(log.texts, (QStringList{S("Importing Ann Lee"), S("Importing Only Company Ltd"), S("Importing Bo Ray"),
                                      S("Importing Cy Day")}));
    // Positions here count from zero: after the opening 10, cards 0, 1, 3 and 4 of five give 0,
    // 20, 60 and 80, and 100 closes the run. The missing 40 is the group at index 2.
    EXPECT_EQ(log.positions, (QList<int>{10, 0, 20, 60, 80, 100}));
    // Contact 9 keeps its ID and its city when overwritten, but its name changes from "Cy Day" to
    // "Day, Cy", the configured order.
    EXPECT_EQ(stored("ContactID, FirstName, LastName, Name, HomeCity, PartnerName, ContactNotes, BusinessJobTitle"),
              (QList<QStringList>{{S("9"), S("Cy"), S("Day"), S("Day, Cy"), S("Kept"), {}, {}, {}},
                                  {S("10"), S("Ann"), S("Lee"), S("Lee, Ann"), S("Oslo"), S("Tom Lee"), S("Wants a garden"), {}},
                                  {S("11"), S("Only Company Ltd"), {}, S("Only Company Ltd"), {}, {}, {}, {}},
                                  {S("12"), S("Bo"), S("Ray"), S("Ray, Bo"), {}, {}, {}, S("Surveyor")}}));

    // Each card's ORG became a company.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Companies")), 2);
    EXPECT_EQ(db().stringValue(S("SELECT c.CompanyName FROM Contacts p JOIN Companies c ON c.CompanyID = p.CompanyID "
                                 "WHERE p.ContactID = 11")),
              S("Only Company Ltd"));

    // Cancel keeps what was imported and says so; the progress is freed on every path.
    prompts->clear();
    // The first run left four texts in the log. Without this reset cancelled() would already be
    // true before the first card, and the freed count below would include the earlier window.
    log = {};
    log.cancelAfter = 0;
    prompts->queueAnswer(PromptOk);
    ImportWABContacts(contacts, progress());
    EXPECT_EQ(prompts->texts().last(), S("Importing contacts cancelled by user. 0 contacts imported, 0 skipped."));
    EXPECT_EQ(log.freed, 1);
    cancelFiles = true;
    ImportWABContacts(contacts, progress());
    // Still the question and the cancelled message from the previous run, so cancelling the file
    // dialog adds no prompt. It also shows that Ann Lee, stored by then, raised no overwrite
    // question, because the cancel was seen first.
    EXPECT_EQ(prompts->texts().size(), 2);
}

// A card's fields are stored as their text reads: blanks of any kind trimmed
// where the rules trim, escapes resolved, another charset decoded, and a value
// longer than its column cut to its characters (not its bytes); a card whose
// only names are blanks has no name.
TEST_F(SourceImport, CardFieldsAreStoredAsTheirTextTrimmedAndCutToTheirColumns)
{
    // The first is two bytes in UTF-8 and one UTF-16 unit; the second is four bytes and two units.
    // Together they tell a limit in bytes from one in units.
    const QByteArray e = "\xC3\xA9", smile = "\xF0\x9F\x98\x80";
    const QByteArray cards =
        "BEGIN:VCARD\r\nN:\xE3\x80\x80Lee\xC2\xA0;Ann;;;\r\nTEL;TYPE=HOME:tel:\xE2\x80\x83 01 23\xE3\x80\x80\r\n"
        "EMAIL: MAILTO:ann@example.com \r\nADR;TYPE=HOME:;;Flat 1\\, Quay;" + e.repeated(30) + ";;0150;\r\n"
        "NOTE;CHARSET=ISO-8859-1:Caf\xE9\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nN:Ray;Bo;;;\r\nADR;TYPE=HOME:;;;" + e.repeated(60) + ";;;\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nN:\xC2\xA0;;;;\r\nFN:\xE2\x80\x83\r\nTEL:0202\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nN:Sun;Al;;;\r\nADR;TYPE=HOME:;;;" + smile.repeated(26) + ";;;\r\nEND:VCARD\r\n";
    {
        // The inner block closes the file, and so flushes it, before the import opens the same
        // path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cards);
    }
    prompts->queueAnswer(PromptOk);
    // An empty factory is allowed: the import then runs without a progress window.
    ImportWABContacts(contacts, {});
    EXPECT_EQ(prompts->texts().last(), S("Importing Contacts from the address book (vCard files) completed successfully.\r\n\r\n"
                                         "3 contacts imported, 1 skipped."));
    // HomeCity holds 50 UTF-16 units. Sixty accented letters are cut to 50, while 26 smileys make
    // 52 units and are cut to 25 whole ones. Thirty accented letters are 60 bytes but 30 units, so
    // the first card's city is stored uncut.
    const QString e50 = S("\xC3\xA9").repeated(50), smile25 = S("\xF0\x9F\x98\x80").repeated(25);
    // In the phone, the blanks after "tel:" stay and the trailing one is trimmed. The mail prefix
    // is removed although it is in capitals and has a blank before it, and the Latin-1 byte E9 in
    // the note is stored as the same letter.
    EXPECT_EQ(stored("FirstName, LastName, Name, HomePhone, HomeEmail, HomeStreet, HomeCity, HomePostcode, ContactNotes"),
              (QList<QStringList>{{S("Cy"), S("Day"), S("Cy Day"), {}, {}, {}, S("Kept"), {}, {}},
                                  {S("Ann"), S("Lee"), S("Lee, Ann"), S("\xE2\x80\x83 01 23"), S("ann@example.com"),
                                   S("Flat 1, Quay"), S("\xC3\xA9").repeated(30), S("0150"), S("Caf\xC3\xA9")},
                                  {S("Bo"), S("Ray"), S("Ray, Bo"), {}, {}, {}, e50, {}, {}},
                                  {S("Al"), S("Sun"), S("Sun, Al"), {}, {}, {}, smile25, {}, {}}}));
}

// A field a card lacks is stored empty, whatever the cards before it held:
// each contact's values are its own, filled or empty, field by field.
TEST_F(SourceImport, EachContactKeepsOnlyItsOwnFieldsAfterFilledAndEmptyOnes)
{
    const QByteArray cards = "BEGIN:VCARD\r\nN:Ash;Al;;;\r\nTEL;TYPE=HOME:01\r\nORG:Acme\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Birch;Bo;;;\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Cedar;Cy;;;\r\nTEL;TYPE=HOME:03\r\nORG:Acme\r\nNOTE:n\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Dogwood;Di;;;\r\nNOTE:n\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Elm;Ed;;;\r\nTEL;TYPE=HOME:05\r\nEND:VCARD\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cards);
    }
    prompts->queueAnswer(PromptOk);
    ImportWABContacts(contacts, {});
    // stored() shows NULL and an empty string alike, so COALESCE marks the NULLs with '-': a
    // missing phone or note has to be NULL to pass. The company is compared as 0 or 1, which keeps
    // the test free of company IDs.
    EXPECT_EQ(stored("LastName, COALESCE(HomePhone, '-'), CompanyID IS NOT NULL, COALESCE(ContactNotes, '-')"),
              (QList<QStringList>{{S("Day"), S("-"), S("0"), S("-")},
                                  {S("Ash"), S("01"), S("1"), S("-")},
                                  {S("Birch"), S("-"), S("0"), S("-")},
                                  {S("Cedar"), S("03"), S("1"), S("n")},
                                  {S("Dogwood"), S("-"), S("0"), S("n")},
                                  {S("Elm"), S("05"), S("0"), S("-")}}));
}

// The book's cards are read from the file as they are imported: a file
// rewritten in place meanwhile stops the import with an error that names it,
// rather than importing other cards, and what was imported before is kept.
TEST_F(SourceImport, AFileRewrittenDuringTheImportStopsItKeepingWhatWasImported)
{
    // The note alone is one and a half times PieceSize, so the file cannot be held in a single
    // piece and has to be read again after the first card.
    const QByteArray cards = "BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Long;Note;;;\r\nNOTE:"
                             + QByteArray(VCardFile::PieceSize * 3 / 2, 'n')
                             + "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Ray;Bo;;;\r\nEND:VCARD\r\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cards);
    }
    log.onText = [this] {
        // Rewrites the file once, while Ann Lee is being shown. Her card has been read by then, so
        // she is still imported, and the change is met on the way to the next card.
        if (log.texts.size() != 1)
            return;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("BEGIN:VCARD\r\nN:Other;Card;;;\r\nEND:VCARD\r\n");
    };
    prompts->queueAnswer(PromptOk);
    // The address book import lets this exception reach its caller, whereas the Outlook import
    // reports a read failure in a message.
    try {
        ImportWABContacts(contacts, progress());
        ADD_FAILURE() << "the import went on over a changed file";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), S("The file \"%1\" was changed while its contacts were being read.").arg(file));
    }
    // The count of 3 is taken from the original file before the first card is imported.
    EXPECT_EQ(prompts->texts().first(), S("The address book (vCard files) contains 3 contacts. Import all these contacts?"));
    // The window is freed while the exception unwinds, not just on a normal return.
    EXPECT_EQ(log.freed, 1);
    EXPECT_EQ(stored("FirstName, LastName"),
              (QList<QStringList>{{S("Cy"), S("Day")}, {S("Ann"), S("Lee")}}));
}

// Cards exported by Windows tools in UTF-16 (with or without a signature) are
// read; files that give no contact say why instead of reporting success.
TEST_F(SourceImport, Utf16CardsAreReadAndAnImportOfNothingSaysWhy)
{
    const QString text = QString::fromUtf8(Book);
    // utf16() gives units in the machine's own byte order, which is little-endian on the platforms
    // this is built for, at two bytes per unit. The size is passed explicitly because ASCII text
    // in UTF-16 is full of zero bytes that would otherwise end the array.
    QByteArray le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray be;
    // Swaps each pair of bytes to make the big-endian form: 42 00 for "B" becomes 00 42.
    for (qsizetype i = 0; i < le.size(); i += 2)
        be += le[i + 1], be += le[i];
    const struct {
        const char* what;
        QByteArray bytes;
    } encodings[] = {{"UTF-16LE without signature", le}, {"UTF-16BE with signature", QByteArray("\xFE\xFF") + be},
                     {"UTF-16BE without signature", be}};
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.what);
        // Puts the table back to Cy Day alone. Otherwise the contacts from the previous encoding
        // would count as duplicates, and "no to all" would skip them instead of importing three.
        dm.ExecSQL(S("DELETE FROM Contacts WHERE ContactID <> 9"));
        prompts->clear();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(e.bytes);
        // Closed explicitly because the import runs while f is still in scope, and buffered bytes
        // might not have reached the file.
        f.close();
        prompts->queueAnswer(PromptOk);
        prompts->queueAnswer(PromptNoToAll);
        ImportWABContacts(contacts, progress());
        EXPECT_EQ(prompts->texts().first(), S("The address book (vCard files) contains 5 contacts. Import all these contacts?"));
        EXPECT_EQ(prompts->texts().last(), S("Importing Contacts from the address book (vCard files) completed successfully."
                                             "\r\n\r\n3 contacts imported, 2 skipped."));
        EXPECT_EQ(db().stringValue(S("SELECT HomeEmail FROM Contacts WHERE LastName = 'Lee'")), S("ann@example.com"));
    }

    // 200,000 nested BEGIN:VCARD lines: one card that names nobody.
    QByteArray nested;
    for (int i = 0; i < 200000; ++i)
        nested += "BEGIN:VCARD\r\n";
    const struct {
        const char* what;
        QByteArray bytes;
        QString message;
    } empty[] = {
        {"nested cards", nested, S("No contacts were imported. Of the 1 cards in the chosen files: 1 without a name.")},
        {"a group only", "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Buyers\r\nEND:VCARD\r\n",
         S("No contacts were imported. Of the 1 cards in the chosen files: 1 contact groups.")},
        {"no card", "Name,Town\r\nAnn,Oslo\r\n",
         S("No contacts were imported: the chosen files hold no contact cards (no \"BEGIN:VCARD\" line followed by an "
           "\"END:VCARD\" line was found).\r\n\r\n")
             + file},
    };
    for (const auto& e : empty) {
        SCOPED_TRACE(e.what);
        prompts->clear();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(e.bytes);
        f.close();
        // Taken afresh for each case, since the encodings above have left contacts in the table.
        const int before = count(S("SELECT COUNT(*) FROM Contacts"));
        prompts->queueAnswer(PromptOk);
        ImportWABContacts(contacts, progress());
        EXPECT_EQ(prompts->texts().last(), e.message);
        // An import that brings in nothing ends with a warning, where a finished or cancelled one
        // gives an information message.
        EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Warning);
        for (const QString& t : prompts->texts())
            EXPECT_FALSE(t.contains(S("completed successfully"))) << t.toStdString();
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), before);
    }
}

// The lines each source hands to ImportContact, in the mapping's order.
TEST_F(SourceImport, SourceLinesFollowTheMappingTable)
{
    TOutlookContactsFolder folder;
    folder.FileNames = {file};
    folder.Load();
    // Outlook items are numbered from 1 and address book contacts from 0, so Item(1) and
    // Contacts(0) are both Ann Lee.
    const QStringList outlook = OutlookContactValues(folder.Item(1));
    const QStringList columns{S("FirstName"), S("MiddleName"), S("LastName"), S("Name"), S("Title"), S("HomeStreet"), S("HomeCity"),
                              S("HomeCounty"), S("HomeCountry"), S("HomePhone"), S("HomeFax"), S("HomeMobile"), S("HomeEmail"),
                              S("HomePostcode"), S("PartnerFirstName"), S("PartnerMiddleName"), S("PartnerLastName"),
                              S("PartnerName"), S("PartnerPhone"), S("PartnerFax"), S("PartnerMobile"), S("PartnerWorkPhone"),
                              S("BusinessJobTitle"), S("BusinessDepartment"), S("BusinessOffice"), S("BusinessPhone"),
                              S("BusinessPhone2"), S("BusinessFax"), S("BusinessMobile"), S("BusinessEmail"), S("ContactNotes"),
                              S("ContactPhotoFileName"), S("CompanyName")};
    // The sizes must match before the loop indexes both lists. The '=' in the comparison keeps
    // "BusinessPhone" from matching a "BusinessPhone2=" line.
    ASSERT_EQ(outlook.size(), columns.size());
    for (int i = 0; i < columns.size(); ++i)
        EXPECT_TRUE(outlook[i].startsWith(columns[i] + QLatin1Char('='))) << outlook[i].toStdString();
    // The card has one spouse text and no separate name parts, so the whole of it goes into both
    // columns.
    EXPECT_EQ(outlook[16], S("PartnerLastName=Tom Lee"));
    EXPECT_EQ(outlook[17], S("PartnerName=Tom Lee"));

    TWinAddressBook book;
    book.FileNames = {file};
    book.LoadFile();
    const QStringList wab = WABContactValues(book.Contacts(0));
    ASSERT_EQ(wab.size(), columns.size());
    // With name parts the name is left to be composed in the configured order;
    // a card with none keeps its formatted name.
    EXPECT_EQ(wab[3], S("Name="));
    EXPECT_EQ(WABContactValues(book.Contacts(1))[3], S("Name=Only Company Ltd"));
    // A field the card lacks still yields a line with nothing after the '=', so the positions in
    // the list stay fixed from card to card.
    EXPECT_EQ(wab.last(), S("CompanyName="));
    EXPECT_EQ(WABContactValues(book.Contacts(3)).last(), S("CompanyName=Acme"));
    EXPECT_EQ(wab[26], S("BusinessPhone2="));   // the address book has none
}

// The real progress window and the disabled windows of the contacts manager.
TEST_F(SourceImport, ContactsWindowRunsTheImportsBehindTheProgressWindow)
{
    TFormContacts window(contacts);
    window.show();
    bool disabledDuring = false, progressShown = false;
    // The chooser runs in the middle of the command, which makes it the place to see whether the
    // window is disabled while an import is going on.
    contactSourceHooks().chooseVCardFiles = [&](const QString&) {
        disabledDuring = !window.isEnabled();
        return QStringList{file};
    };
    prompts->queueAnswer(PromptOk);
    prompts->queueAnswer(PromptNoToAll);
    window.command(S("From Address Book (vCard files)..."))->trigger();
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(window.isEnabled());
    // Looks for a progress window among all top-level widgets, hidden ones included, so one that
    // was merely hidden and not freed would be found.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TFormProgress*>(w))
            progressShown = true;
    EXPECT_FALSE(progressShown);   // freed at the end
    EXPECT_EQ(prompts->texts().last(), S("Importing Contacts from the address book (vCard files) completed successfully.\r\n\r\n"
                                         "3 contacts imported, 2 skipped."));
    // Cy Day plus three imported contacts. The grid must show the same number, so its query has
    // been refreshed after the import.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 4);
    EXPECT_EQ(contacts.QueryContactGrid->rowCount(), 4);

    // Cancel pressed in the real progress window.
    prompts->clear();
    prompts->queueAnswer(PromptOk);
    contactSourceHooks().chooseVCardFiles = [&](const QString&) {
        // The command does not return until the import ends, so the click has to be scheduled
        // beforehand. A zero timer fires when events are next processed, after this hook has
        // returned, and by then the progress window is there to be clicked.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<TFormProgress*>(w))
                    p->ButtonCancel->click();
        });
        return QStringList{file};
    };
    window.command(S("From Microsoft Outlook..."))->trigger();
    EXPECT_TRUE(prompts->texts().last().contains(S("Importing contacts cancelled by user.")));
    // The contacts window must be enabled again after a cancelled import as well as a completed
    // one.
    EXPECT_TRUE(window.isEnabled());
}
