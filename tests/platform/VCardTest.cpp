#include "ContactSources.h"
#include "OutlookContacts.h"
#include "TestEnv.h"
#include "VCard.h"
#include "VornException.h"
#include "WinAddressBook.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <thread>
#include <gtest/gtest.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

VCardContact only(const QByteArray& text)
{
    const QList<VCard> cards = ReadVCards(text);
    EXPECT_EQ(cards.size(), 1);
    return cards.isEmpty() ? VCardContact() : VCardContactOf(cards.first());
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = TestEnv::makeTempDir() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// An Outlook 2.1 export: quoted-printable with soft breaks, a Windows-1252
// charset, bare types and a base64 photo whose lines are not folded.
const QByteArray Outlook21 =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=Windows-1252:M\xFCller;J\xF6rg;Karl;Dr.;\r\n"
    "FN;CHARSET=Windows-1252:Dr. J\xF6rg M\xFCller\r\n"
    "ORG:Nordic Homes;Lettings\r\n"
    "TITLE:Agent\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:First line=0D=0ASecond line is long and is =\r\n"
    "broken softly=3D done\r\n"
    "TEL;WORK;VOICE:+47 1111\r\n"
    "TEL;WORK;VOICE:+47 2222\r\n"
    "TEL;HOME;VOICE:+47 3333\r\n"
    "TEL;CELL;VOICE:+47 4444\r\n"
    "TEL;HOME;FAX:+47 5555\r\n"
    "TEL;WORK;FAX:+47 6666\r\n"
    "ADR;WORK;PREF:;;Office St 1;Oslo;;0150;Norway\r\n"
    "ADR;HOME;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;;Storgata 5=0D=0ABakg=C3=A5rd;Troms=C3=B8;Troms;9008;Norway\r\n"
    "EMAIL;PREF;INTERNET:jorg@example.com\r\n"
    "EMAIL;INTERNET:other@example.com\r\n"
    "X-MS-SPOUSE;CHARSET=Windows-1252:Ingrid\r\n"
    "PHOTO;TYPE=JPEG;ENCODING=BASE64:\r\n"
    "/9j/4AAQSkZJRgABAQEAYABgAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0a\r\n"
    "HBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwhMjIyMjIy\r\n"
    "\r\n"
    "AGENT:\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N:Assistant;Nested\r\n"
    "END:VCARD\r\n"
    "END:VCARD\r\n";

// Every field of a contact, to compare two readings of one card.
QStringList fieldsOf(const VCardContact& c)
{
    return {c.firstName,     c.middleName,     c.lastName,    c.prefix,        c.fullName,    c.homeStreet,
            c.homeCity,      c.homeState,      c.homePostalCode, c.homeCountry, c.homePhone,   c.homeFax,
            c.mobilePhone,   c.email,          c.jobTitle,    c.company,       c.department,  c.businessPhone,
            c.businessPhone2, c.businessFax,   c.notes,       c.spouse,        c.isGroup ? S("group") : S("")};
}

} // namespace

TEST(VCard, Version21WithQuotedPrintableCharsetAndNestedCard)
{
    const VCardContact c = only(Outlook21);
    EXPECT_EQ(c.lastName, S("Müller"));
    EXPECT_EQ(c.firstName, S("Jörg"));
    EXPECT_EQ(c.middleName, S("Karl"));
    EXPECT_EQ(c.prefix, S("Dr."));
    EXPECT_EQ(c.fullName, S("Dr. Jörg Müller"));
    EXPECT_EQ(c.company, S("Nordic Homes"));
    EXPECT_EQ(c.department, S("Lettings"));
    EXPECT_EQ(c.jobTitle, S("Agent"));
    EXPECT_EQ(c.notes, S("First line\r\nSecond line is long and is broken softly= done"));
    EXPECT_EQ(c.businessPhone, S("+47 1111"));
    EXPECT_EQ(c.businessPhone2, S("+47 2222"));
    EXPECT_EQ(c.homePhone, S("+47 3333"));
    EXPECT_EQ(c.mobilePhone, S("+47 4444"));
    EXPECT_EQ(c.homeFax, S("+47 5555"));
    EXPECT_EQ(c.businessFax, S("+47 6666"));
    // The home address, not the work one that came first.
    EXPECT_EQ(c.homeStreet, S("Storgata 5\r\nBakgård"));
    EXPECT_EQ(c.homeCity, S("Tromsø"));
    EXPECT_EQ(c.homeState, S("Troms"));
    EXPECT_EQ(c.homePostalCode, S("9008"));
    EXPECT_EQ(c.homeCountry, S("Norway"));
    EXPECT_EQ(c.email, S("jorg@example.com"));
    EXPECT_EQ(c.spouse, S("Ingrid"));
    EXPECT_FALSE(c.isGroup);
}

TEST(VCard, Versions30And40FoldedLinesEscapesAndGroups)
{
    const QByteArray v30 =
        "BEGIN:VCARD\n"
        "VERSION:3.0\n"
        "N:O'Neill;Cai;Ann,Marie;Ms;\n"
        "FN:Cai O'Neill\n"
        "item1.ADR;TYPE=pref:;Flat 2;1 Long Road\\, East;Leeds;West\\; Yorks;LS1;UK\n"
        "TEL;TYPE=HOME,VOICE:0113 1\n"
        "TEL;TYPE=cell:0777\n"
        "EMAIL;TYPE=INTERNET:cai@\n"
        " example.com\n"
        "NOTE:Line one\\nLine two\\, with comma\\; and \\\\ slash\n"
        "item2.X-ABRELATEDNAMES:Sam O'Neill\n"
        "item2.X-ABLabel:_$!<Spouse>!$_\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\n"
        " BBBB\n"
        "X-UNKNOWN;FOO=bar:whatever\n"
        "END:VCARD\n";
    VCardContact c = only(v30);
    EXPECT_EQ(c.lastName, S("O'Neill"));
    EXPECT_EQ(c.middleName, S("Ann Marie"));
    EXPECT_EQ(c.prefix, S("Ms"));
    EXPECT_EQ(c.homeStreet, S("1 Long Road, East\nFlat 2"));
    EXPECT_EQ(c.homeState, S("West; Yorks"));
    EXPECT_EQ(c.homePhone, S("0113 1"));
    EXPECT_EQ(c.mobilePhone, S("0777"));
    EXPECT_EQ(c.email, S("cai@example.com"));
    EXPECT_EQ(c.notes, S("Line one\nLine two, with comma; and \\ slash"));
    EXPECT_EQ(c.spouse, S("Sam O'Neill"));
    const QList<VCard> cards = ReadVCards(v30);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].first(S("PHOTO")), nullptr);
    EXPECT_EQ(cards[0].first(S("X-UNKNOWN")), nullptr);

    const QByteArray v40 =
        "BEGIN:VCARD\r\n"
        "VERSION:4.0\r\n"
        "KIND:individual\r\n"
        "FN:Dee Vee\r\n"
        "N:Vee;Dee;;;\r\n"
        "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+44-20-1\r\n"
        "TEL;VALUE=uri:tel:+44-20-2\r\n"
        "RELATED;TYPE=spouse;VALUE=uri:urn:uuid:03a0e51f\r\n"
        "RELATED;TYPE=spouse;VALUE=text:Pat Vee\r\n"
        "ADR;TYPE=work:;;Work 1;W;;;\r\n"
        "ADR:;;Home 2;H;;;\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\n"
        "VERSION:4.0\r\n"
        "KIND:group\r\n"
        "FN:Sellers\r\n"
        "MEMBER:urn:uuid:1\r\n"
        "END:VCARD\r\n";
    const QList<VCard> two = ReadVCards(v40);
    ASSERT_EQ(two.size(), 2);
    c = VCardContactOf(two[0]);
    EXPECT_EQ(c.businessPhone, S("+44-20-1"));
    EXPECT_EQ(c.homePhone, S("+44-20-2"));   // untyped: the home number
    EXPECT_EQ(c.spouse, S("Pat Vee"));
    EXPECT_EQ(c.homeStreet, S("Home 2"));
    EXPECT_EQ(c.homeCity, S("H"));
    EXPECT_FALSE(c.isGroup);
    c = VCardContactOf(two[1]);
    EXPECT_TRUE(c.isGroup);
    EXPECT_EQ(c.displayName(), S("Sellers"));

    // The exporters' own spouse and group properties.
    EXPECT_EQ(only("BEGIN:VCARD\nX-EVOLUTION-SPOUSE:Kim\nEND:VCARD\n").spouse, S("Kim"));
    EXPECT_EQ(only("BEGIN:VCARD\nX-KADDRESSBOOK-X-SpousesName:Lou\nEND:VCARD\n").spouse, S("Lou"));
    EXPECT_TRUE(only("BEGIN:VCARD\nX-EVOLUTION-LIST:TRUE\nFN:List\nEND:VCARD\n").isGroup);
    EXPECT_TRUE(only("BEGIN:VCARD\nX-ADDRESSBOOKSERVER-KIND:group\nEND:VCARD\n").isGroup);
    // Without FN the display name comes from the name parts.
    EXPECT_EQ(only("BEGIN:VCARD\nN:Lee;Ann;;;\nEND:VCARD\n").displayName(), S("Ann Lee"));
}

TEST(VCard, BadInputIsReadAsFarAsItIsSound)
{
    // No END: the card is kept as read. Text outside cards is ignored.
    EXPECT_EQ(only("junk before\r\nBEGIN:VCARD\r\nFN:Open Ended\r\nN:Ended;Open").fullName, S("Open Ended"));
    // A card inside a card is skipped; the outer card goes on after it.
    QList<VCard> cards = ReadVCards("BEGIN:VCARD\nFN:Outer\nBEGIN:VCARD\nFN:Inner\nEND:VCARD\nEMAIL:o@x\nEND:VCARD\n"
                                    "BEGIN:VCARD\nFN:Next\nEND:VCARD\n");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(VCardContactOf(cards[0]).fullName, S("Outer"));
    EXPECT_EQ(VCardContactOf(cards[0]).email, S("o@x"));
    EXPECT_EQ(VCardContactOf(cards[1]).fullName, S("Next"));
    // Broken quoted-printable stays as written; a trailing "=" at the end of the data goes.
    EXPECT_EQ(only("BEGIN:VCARD\nNOTE;QUOTED-PRINTABLE:a=ZZb=4\nEND:VCARD\n").notes, S("a=ZZb=4"));
    EXPECT_EQ(only("BEGIN:VCARD\nNOTE;QUOTED-PRINTABLE:tail=").notes, S("tail"));
    // Invalid UTF-8 without a charset is read as Windows-1252; an unknown charset as UTF-8.
    EXPECT_EQ(only("BEGIN:VCARD\nFN:Ren\xE9\nEND:VCARD\n").fullName, S("René"));
    EXPECT_EQ(only("BEGIN:VCARD\nFN;CHARSET=no-such-set:Zo\xC3\xAB\nEND:VCARD\n").fullName, S("Zoë"));
    EXPECT_TRUE(ReadVCards("").isEmpty());
    EXPECT_TRUE(ReadVCards("END:VCARD\nEND:VCARD\n").isEmpty());

    // A 50 MB photo and a megabyte line are skipped, the note kept whole.
    QByteArray big = "BEGIN:VCARD\r\nFN:Big\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:";
    const QByteArray chunk = QByteArray(75, 'A');
    for (int i = 0; i < 50 * 1024 * 1024 / 76; ++i)
        big += "\r\n " + chunk;
    big += "\r\nX-HUGE:" + QByteArray(4 * 1024 * 1024, 'x') + "\r\nNOTE:" + QByteArray(1024 * 1024, 'n') + "\r\nEND:VCARD\r\n";
    const VCardContact c = only(big);
    EXPECT_EQ(c.fullName, S("Big"));
    EXPECT_EQ(c.notes.size(), 1024 * 1024);
}

// Mutated cards: the reader always ends and never reads outside its input.
TEST(VCard, FuzzedInputIsReadSafely)
{
    QRandomGenerator rng(4105);
    const char alphabet[] = {'=', ';', ':', '\\', '"', ',', '\r', '\n', ' ', '\t', 'A', '\xC3', '\0', '.'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray text = Outlook21;
        const int edits = rng.bounded(1, 20);
        for (int e = 0; e < edits; ++e) {
            const int at = text.isEmpty() ? 0 : rng.bounded(int(text.size()));
            switch (rng.bounded(4)) {
            case 0: text.insert(at, alphabet[rng.bounded(int(sizeof alphabet))]); break;
            case 1: text.remove(at, rng.bounded(1, 40)); break;
            case 2: text.truncate(at); break;
            default:
                if (!text.isEmpty())
                    text[at] = alphabet[rng.bounded(int(sizeof alphabet))];
            }
        }
        const QByteArray exact(text.constData(), text.size());
        for (const VCard& card : ReadVCards(exact)) {
            const VCardContact c = VCardContactOf(card);
            ASSERT_LE(c.notes.size(), exact.size());
            ASSERT_LE(c.displayName().size(), exact.size() * 2);
        }
    }
}

// A large book is read a card at a time: first where each card begins, then
// each card again from there. Read so, every card is the one read with all the
// others, whatever the lines before it held.
TEST(VCard, CardsReadOneAtATimeAreTheCardsReadTogether)
{
    const struct {
        const char* what;
        QByteArray text;
        QStringList names;
    } cases[] = {
        {"two Outlook cards", Outlook21 + Outlook21, {S("Dr. Jörg Müller"), S("Dr. Jörg Müller")}},
        {"a signature first", "\xEF\xBB\xBF" "BEGIN:VCARD\nFN:Signed\nEND:VCARD\n", {S("Signed")}},
        // A soft break and a fold carry a BEGIN line into a value: no card begins there.
        {"soft break",
         "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:soft=\nBEGIN:VCARD\nFN:Same\nEND:VCARD\n"
         "BEGIN:VCARD\nFN:Second\nEND:VCARD\n",
         {S("Same"), S("Second")}},
        // So do the soft breaks of properties not kept, however the encoding is written.
        {"soft break in skipped properties",
         "BEGIN:VCARD\nX-NOTE;encoding=quoted-printable:soft=\nBEGIN:VCARD\nFN:Same\nEND:VCARD\n"
         "BEGIN:VCARD\nPHOTO;TYPE=x;\"QUOTED-PRINTABLE\":a=\nBEGIN:VCARD\nFN:Second\nEND:VCARD\n",
         {S("Same"), S("Second")}},
        // The last encoding counts: this "=" is no soft break, and a nested card begins.
        {"encoding named twice",
         "BEGIN:VCARD\nFN:Outer\nX-A;ENCODING=QUOTED-PRINTABLE;ENCODING=8BIT:x=\nBEGIN:VCARD\nFN:Inner\nEND:VCARD\n"
         "END:VCARD\nBEGIN:VCARD\nFN:Next\nEND:VCARD\n",
         {S("Outer"), S("Next")}},
        {"fold", "BEGIN:VCARD\nNOTE:folded\n BEGIN:VCARD\nFN:One\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Two\r\nEND:VCARD",
         {S("One"), S("Two")}},
        {"nested and unfinished",
         "BEGIN:VCARD\nFN:Outer\nBEGIN:VCARD\nFN:Inner\nEND:VCARD\nEMAIL:o@x\nEND:VCARD\nBEGIN:VCARD\nFN:Open",
         {S("Outer"), S("Open")}},
    };
    auto sameCards = [](const QByteArray& text) {
        const QList<VCard> together = ReadVCards(text);
        const std::vector<qsizetype> starts = VCardStarts(text);
        EXPECT_EQ(qsizetype(starts.size()), together.size());
        QStringList names;
        VCard card;   // one card reused, as the address book does
        for (size_t k = 0; k < starts.size() && qsizetype(k) < together.size(); ++k) {
            EXPECT_TRUE(ReadVCardAt(text, starts[k], card));
            EXPECT_EQ(fieldsOf(VCardContactOf(card)), fieldsOf(VCardContactOf(together[qsizetype(k)]))) << k;
            names << VCardContactOf(card).displayName();
        }
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sameCards(c.text), c.names);
    }
    EXPECT_EQ(VCardContactOf(ReadVCards(cases[2].text).value(0)).notes, S("softBEGIN:VCARD"));
    VCard none;
    EXPECT_FALSE(ReadVCardAt("junk\n", 0, none));
    EXPECT_FALSE(ReadVCardAt("BEGIN:VCARD\nFN:x\nEND:VCARD\n", 1000, none));

    // Mutated cards, several to a text.
    QRandomGenerator rng(2711);
    const char alphabet[] = {'=', ';', ':', '\\', '"', ',', '\r', '\n', ' ', '\t', 'B', '\xC3', '.'};
    for (int round = 0; round < 500; ++round) {
        QByteArray text = Outlook21 + "BEGIN:VCARD\nFN:Between\nEND:VCARD\n" + Outlook21;
        for (int e = rng.bounded(1, 20); e > 0; --e) {
            const int at = text.isEmpty() ? 0 : rng.bounded(int(text.size()));
            if (rng.bounded(2))
                text.insert(at, alphabet[rng.bounded(int(sizeof alphabet))]);
            else
                text.remove(at, rng.bounded(1, 30));
        }
        SCOPED_TRACE(text.toStdString());
        sameCards(text);
        if (HasFailure())
            break;
    }
}

TEST(VCard, OutlookItemsAndAddressBookEntriesUseTheirSourcesNames)
{
    const QString a = writeFile(QStringLiteral("a.vcf"), Outlook21);
    const QString b = writeFile(QStringLiteral("b.VCF"),
                                "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Buyers\nEND:VCARD\n"
                                "BEGIN:VCARD\nVERSION:3.0\nORG:Only A Company\nEND:VCARD\n");
    TOutlookContactsFolder folder;
    folder.FileNames = {a, b};
    folder.Load();
    ASSERT_EQ(folder.Count(), 3);
    const TOutlookContactItem& item = folder.Item(1);
    const struct {
        const char* name;
        const char* value;
    } outlook[] = {
        {"FirstName", "Jörg"}, {"MiddleName", "Karl"}, {"LastName", "Müller"}, {"FullName", "Dr. Jörg Müller"},
        {"Title", "Dr."}, {"HomeAddressStreet", "Storgata 5\r\nBakgård"}, {"HomeAddressCity", "Tromsø"},
        {"HomeAddressState", "Troms"}, {"HomeAddressCountry", "Norway"}, {"HomeAddressPostalCode", "9008"},
        {"HomeTelephoneNumber", "+47 3333"}, {"HomeFaxNumber", "+47 5555"}, {"MobileTelephoneNumber", "+47 4444"},
        {"Email1Address", "jorg@example.com"}, {"Spouse", "Ingrid"}, {"JobTitle", "Agent"}, {"Department", "Lettings"},
        {"OfficeLocation", ""}, {"BusinessTelephoneNumber", "+47 1111"}, {"Business2TelephoneNumber", "+47 2222"},
        {"BusinessFaxNumber", "+47 6666"}, {"CompanyName", "Nordic Homes"},
    };
    for (const auto& o : outlook)
        EXPECT_EQ(item.value(QLatin1String(o.name)), S(o.value)) << o.name;
    EXPECT_TRUE(item.value(S("Body")).startsWith(S("First line")));
    EXPECT_EQ(item.FullName(), S("Dr. Jörg Müller"));
    EXPECT_TRUE(folder.Item(2).isDistributionList());
    EXPECT_THROW(folder.Item(0), EInternalError);
    EXPECT_THROW(folder.Item(4), EInternalError);

    TWinAddressBook book;
    book.FileNames = {a, b};
    book.LoadFile();
    ASSERT_EQ(book.Count(), 3);
    TWABContact& entry = book.Contacts(0);
    EXPECT_EQ(entry.DisplayName, S("Dr. Jörg Müller"));
    EXPECT_EQ(entry.Kind, 0);
    EXPECT_EQ(entry.Book, &book);
    const struct {
        const char* name;
        const char* value;
    } mapi[] = {
        {"GIVEN_NAME", "Jörg"}, {"MIDDLE_NAME", "Karl"}, {"SURNAME", "Müller"}, {"DISPLAY_NAME", "Dr. Jörg Müller"},
        {"DISPLAY_NAME_PREFIX", "Dr."}, {"HOME_ADDRESS_CITY", "Tromsø"}, {"HOME_ADDRESS_STATE_OR_PROVINCE", "Troms"},
        {"HOME_ADDRESS_POSTAL_CODE", "9008"}, {"HOME_TELEPHONE_NUMBER", "+47 3333"}, {"EMAIL_ADDRESS", "jorg@example.com"},
        {"SPOUSE_NAME", "Ingrid"}, {"TITLE", "Agent"}, {"DEPARTMENT_NAME", "Lettings"}, {"OFFICE_LOCATION", ""},
        {"BUSINESS_TELEPHONE_NUMBER", "+47 1111"}, {"BUSINESS_FAX_NUMBER", "+47 6666"}, {"MOBILE_TELEPHONE_NUMBER", "+47 4444"},
    };
    for (const auto& m : mapi)
        EXPECT_EQ(entry.Value(QLatin1String(m.name)), S(m.value)) << m.name;
    EXPECT_TRUE(entry.Properties().contains(S("SURNAME=Müller")));
    EXPECT_EQ(book.Contacts(1).Kind, 1);
    EXPECT_EQ(book.Contacts(1).DisplayName, S("Buyers"));
    try {
        book.Contacts(3);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), S("Internal error: WAB Contacts index out of range\r\nIndex: 3, Count: 3"));
    }
    book.FileNames = {a + S(".gone")};
    EXPECT_THROW(book.LoadFile(), VornException);
}

// A file is read in pieces: a line, a CRLF, a fold or a soft break cut by a
// piece reads as it does in the whole file, wherever the cut falls.
TEST(VCard, FilesReadInPiecesHoldTheCardsOfTheWholeFile)
{
    const QByteArray bytes = "\xEF\xBB\xBF" "BEGIN:VCARD\r\nN:Lee;Ann\r\nNOTE:a long note\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE:x=\r\nBEGIN:VCARD\r\nFN:Cy\r\nEND:VCARD\r"
                             "BEGIN:VCARD\nFN:Dee\r\n item\r\nEND:VCARD\r\n\r\nBEGIN:VCARD\r\nFN:Open";
    const QString file = writeFile(S("pieces.vcf"), bytes);
    const QList<VCard> whole = ReadVCards(bytes);
    ASSERT_EQ(whole.size(), 4);
    // Pieces of every size up to the file's, so that a cut falls at every byte.
    for (qsizetype size = 1; size <= bytes.size() + 1; ++size) {
        SCOPED_TRACE(size);
        VCardFile pieces(size);
        pieces.open(file);
        ASSERT_EQ(pieces.count(), whole.size());
        VCard card;
        QStringList names;
        // Backwards as well, so that each card is read from the file again.
        for (int k = pieces.count() - 1; k >= 0; --k) {
            pieces.read(k, card);
            EXPECT_EQ(fieldsOf(VCardContactOf(card)), fieldsOf(VCardContactOf(whole[k])));
            names.prepend(VCardContactOf(card).displayName());
        }
        EXPECT_EQ(names, (QStringList{S("Ann Lee"), S("Cy"), S("Deeitem"), S("Open")}));
        if (HasFailure())
            break;
    }
    VCardFile none;
    EXPECT_THROW(none.open(file + S(".gone")), VornException);
    EXPECT_EQ(none.count(), 0);
}

// A book may be a file for each card: a small file is held and closed, so a
// book of thousands of files does not run out of open files.
TEST(VCard, AnAddressBookOfSmallFilesKeepsNoneOpen)
{
    auto openFiles = [] { return QDir(S("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const QString folder = TestEnv::makeTempDir();
    TWinAddressBook book;
    for (int i = 0; i < 40; ++i) {
        const QString name = folder + S("/c%1.vcf").arg(i);
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nN:Card;No" + QByteArray::number(i) + "\r\nEND:VCARD\r\n");
        book.FileNames << name;
    }
    const qsizetype before = openFiles();
    book.LoadFile();
    EXPECT_EQ(openFiles(), before);
    ASSERT_EQ(book.Count(), 40);
    EXPECT_EQ(book.Contacts(39).Value(S("GIVEN_NAME")), S("No39"));
    EXPECT_EQ(book.Contacts(0).Value(S("GIVEN_NAME")), S("No0"));
    EXPECT_EQ(openFiles(), before);
}

// The book reads a card from its file when its entry is asked for, in any
// order. A file replaced meanwhile (as exporters save) leaves the book as it
// was read; one rewritten in place is refused, never read as other cards.
TEST(VCard, AddressBookEntriesAreReadWhenAskedFor)
{
    const QString a = writeFile(QStringLiteral("a.vcf"), Outlook21);
    // Larger than the piece read ahead: the last cards are read from the file again.
    const QByteArray cards = "BEGIN:VCARD\r\nN:Lee;Ann\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nN:Long;Note\r\nNOTE:"
                             + QByteArray(VCardFile::PieceSize * 3 / 2, 'n')
                             + "\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nN:Ray;Bo\r\nTEL;CELL:07 1\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nKIND:group\r\nFN:Sellers\r\nEND:VCARD\r\n";
    const QString b = writeFile(QStringLiteral("b.vcf"), cards);
    TWinAddressBook book;
    book.FileNames = {a, b};
    book.LoadFile();
    ASSERT_EQ(book.Count(), 5);
    EXPECT_EQ(book.Contacts(4).Kind, 1);
    EXPECT_EQ(book.Contacts(4).DisplayName, S("Sellers"));
    EXPECT_EQ(book.Contacts(0).DisplayName, S("Dr. Jörg Müller"));
    EXPECT_EQ(book.Contacts(0).Kind, 0);
    EXPECT_EQ(book.Contacts(3).DisplayName, S("Bo Ray"));
    EXPECT_EQ(book.Contacts(1).Value(S("SURNAME")), S("Lee"));
    TWABContact& bo = book.Contacts(3);
    EXPECT_EQ(bo.Value(S("MOBILE_TELEPHONE_NUMBER")), S("07 1"));
    EXPECT_EQ(bo.Value(S("GIVEN_NAME")), S("Bo"));
    EXPECT_EQ(&book.Contacts(3), &bo);
    EXPECT_EQ(book.Contacts(2).Value(S("COMMENT")).size(), VCardFile::PieceSize * 3 / 2);
    EXPECT_EQ(book.Contacts(0).Value(S("SURNAME")), S("Müller"));
    EXPECT_EQ(book.OpenEntry(book.Contacts(1).EntryID), (QStringList{S("GIVEN_NAME=Ann"), S("SURNAME=Lee")}));
    EXPECT_EQ(book.OpenEntry(book.Contacts(0).EntryID).value(0), S("DISPLAY_NAME=Dr. Jörg Müller"));
    EXPECT_EQ(book.Card(QByteArray("\x05\0\0\0", 4)), nullptr);
    EXPECT_EQ(book.Card(QByteArray("x")), nullptr);

    // Replaced by another file of other cards: the book reads the one it opened.
    const QString other = writeFile(QStringLiteral("other.vcf"), "BEGIN:VCARD\r\nN:Other;Card\r\nEND:VCARD\r\n");
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(b).constData()), 0);
    EXPECT_EQ(book.Contacts(1).Value(S("SURNAME")), S("Lee"));
    EXPECT_EQ(book.Contacts(3).Value(S("SURNAME")), S("Ray"));
    EXPECT_EQ(book.Contacts(1).Value(S("SURNAME")), S("Lee"));

    // Rewritten in place: refused when a card must be read from it again.
    {
        QFile again(b);
        ASSERT_TRUE(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
        again.write(cards);
    }
    book.LoadFile();
    ASSERT_EQ(book.Count(), 5);
    EXPECT_EQ(book.Contacts(1).Value(S("SURNAME")), S("Lee"));
    {
        QFile again(b);
        ASSERT_TRUE(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
        again.write("BEGIN:VCARD\r\nN:Other;Card\r\nEND:VCARD\r\n");
    }
    try {
        book.Contacts(3);
        ADD_FAILURE() << "read a card from a changed file";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), S("The file \"%1\" was changed while its contacts were being read.").arg(b));
    }

    // Loaded again, the book starts afresh.
    book.FileNames = {a};
    book.LoadFile();
    EXPECT_EQ(book.Count(), 1);
    EXPECT_EQ(book.Contacts(0).Value(S("SURNAME")), S("Müller"));
    EXPECT_THROW(book.Contacts(1), EInternalError);
}

namespace {

// Every field of a card's bytes, telling a null field from an empty one.
QList<QByteArray> bytesOf(const VCardContactBytes& c)
{
    QList<QByteArray> out;
    for (const QByteArray* f : {&c.firstName, &c.middleName, &c.lastName, &c.prefix, &c.fullName, &c.homeStreet,
                                &c.homeCity, &c.homeState, &c.homePostalCode, &c.homeCountry, &c.homePhone, &c.homeFax,
                                &c.mobilePhone, &c.email, &c.jobTitle, &c.company, &c.department, &c.businessPhone,
                                &c.businessPhone2, &c.businessFax, &c.notes, &c.spouse})
        out << (f->isNull() ? QByteArray("<null>") : QByteArray("=") + *f);
    out << QByteArray::number(c.isGroup);
    return out;
}

// Cards of every kind, several megabytes of them, so that they fill many
// blocks and the book reads its file again at several cards.
QByteArray manyCards()
{
    QByteArray cards;
    QRandomGenerator random(7);
    for (int i = 0; i < 12000; ++i) {
        const QByteArray n = QByteArray::number(i);
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last" + n + ";First" + n + ";;Mr;\r\n";
        switch (random.bounded(6)) {
        case 0: cards += "ORG:Acme " + n + ";Sales\r\nTEL;TYPE=WORK:01 " + n + "\r\n"; break;
        case 1: cards += "KIND:group\r\nFN:Group " + n + "\r\n"; break;
        case 2: cards += "NOTE;ENCODING=QUOTED-PRINTABLE:Caf=C3=A9 =\r\n" + n + "\r\n"; break;
        case 3: cards += "NOTE:" + QByteArray(int(random.bounded(3000)), 'n') + "\r\nTEL:\r\n"; break;
        case 4: cards += "ADR;TYPE=HOME:;;1 Quay\\, Flat " + n + ";Oslo;;0150;\r\n FN:folded\r\n"; break;
        default: cards += "EMAIL:c" + n + "@example.com\r\nX-MS-SPOUSE:Tom\r\n"; break;
        }
        if (i == 5000)   // longer than a piece
            cards += "NOTE:" + QByteArray(VCardFile::PieceSize * 3 / 2, 'l') + "\r\n";
        cards += "END:VCARD\r\n";
    }
    return cards;
}

} // namespace

// Read ahead on a worker, a book gives the cards CardBytes gives, field for
// field; a file changed under it stops the reading at the card CardBytes
// would have stopped at, with its error, and the cards before are given.
TEST(VCard, AnAddressBookReadAheadGivesTheCardsOneByOne)
{
    const QByteArray cards = manyCards();
    ASSERT_GT(cards.size(), 4 * VCardFile::PieceSize);
    const QString small = writeFile(S("small.vcf"), Outlook21), big = writeFile(S("big.vcf"), cards);
    TWinAddressBook one, ahead;
    one.FileNames = ahead.FileNames = {small, big, small};
    one.LoadFile();
    ahead.LoadFile();
    ASSERT_EQ(ahead.Count(), 12002);
    // The cards the book reads from the file again (each of its pieces' first).
    QList<int> fromFile;
    QList<QList<QByteArray>> expected;
    {
        TWABCardsAhead read(ahead);
        for (int k = 0; k < one.Count(); ++k) {
            if (!one.CardInMemory(k))
                fromFile << k;
            expected << bytesOf(one.CardBytes(k));
            ASSERT_EQ(bytesOf(read.next()), expected.last()) << k;
        }
        EXPECT_THROW(read.next(), EInternalError);
    }
    ASSERT_GT(fromFile.size(), 4);
    EXPECT_EQ(fromFile.first(), 1);   // the small file is held

    // Stopped half-way, the worker is let go.
    ahead.LoadFile();
    {
        TWABCardsAhead read(ahead);
        EXPECT_EQ(read.next().lastName, QByteArray("M\xC3\xBCller"));
    }

    // Rewritten in place while the cards are taken, after the worker has read
    // the next piece: that piece's cards are not given.
    const int stop = fromFile[3];
    auto rewrite = [&big](const QByteArray& bytes) {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const QString changed = S("The file \"%1\" was changed while its contacts were being read.").arg(big);
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "changed before the reading" : "changed while the cards are taken");
        rewrite(cards);
        ahead.LoadFile();
        // Changed before the reading begins, the worker finds it itself at
        // its first read of the file.
        if (before)
            rewrite(cards.left(cards.size() / 2));
        TWABCardsAhead read(ahead);
        int k = 0;
        try {
            for (; k < ahead.Count(); ++k) {
                if (!before && k == stop) {
                    // Once the worker has read that card from the file.
                    while (read.cardsRead() <= stop)
                        std::this_thread::yield();
                    rewrite(cards.left(cards.size() / 2));
                }
                ASSERT_EQ(bytesOf(read.next()), expected[k]) << k;
            }
            ADD_FAILURE() << "read every card of a changed file";
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), changed);
        }
        EXPECT_EQ(k, before ? fromFile[0] : stop);
    }
}

TEST(VCard, ContactSourceFilesComeFromTheInstalledDialog)
{
    const auto saved = contactSourceHooks().chooseVCardFiles;
    contactSourceHooks().chooseVCardFiles = nullptr;
    EXPECT_THROW(ChooseContactSourceFiles(S("x")), VornException);
    QString asked;
    contactSourceHooks().chooseVCardFiles = [&asked](const QString& caption) {
        asked = caption;
        return QStringList{S("/tmp/one.vcf")};
    };
    EXPECT_EQ(ChooseContactSourceFiles(S("Pick")), QStringList{S("/tmp/one.vcf")});
    EXPECT_EQ(asked, S("Pick"));
    contactSourceHooks().chooseVCardFiles = saved;
}
