/*
 * Tests how contact names and salutations are composed, suggested and recognised, how a contact is
 * looked up by name, and how contacts are imported one by one or in a run. The composing tests are
 * plain tables; the others work on the fixture's database and check the stored rows, the returned
 * IDs and the messages shown. Several tests trace SQLite's statements or ask for its query plan,
 * so they also hold the code to the index it uses and the number of reads. Others open a second
 * connection to act as another copy of the program. The name order and style are globals that a
 * test sets before the calls depending on them.
 */
#include "ContactsFixture.h"

#include "ContactImport.h"
#include "DBUpdate.h"
#include "DBUtils.h"
#include "DbSchema.h"
#include "VornException.h"

#include <sqlite3.h>

using M = TDataModuleContacts;
using ContactImport = ContactsFixture;

// Order 1 is first, middle, last; order 2 puts the last name and a comma in front; order 3 does so
// without the comma, and 0 gives the same as 3. The comma appears only with something on both
// sides of it. Unicode spaces are trimmed and runs of spaces shrink to one, except after a
// quotation mark left open: there the two spaces in "A  B" stay, and so do the two around the
// empty middle name.
TEST(ContactNames, ComposeContactName)
{
    const struct {
        int order;
        const char *first, *middle, *last, *expected;
    } cases[] = {
        {1, "John", "Paul", "Smith", "John Paul Smith"},
        {1, "John", "", "Smith", "John Smith"},
        {1, " John ", "  ", " Smith", "John Smith"},
        {2, "John", "Paul", "Smith", "Smith, John Paul"},
        {2, "", "", "Smith", "Smith"},
        {2, "John", "", "", "John"},
        {2, "", "Paul", "Smith", "Smith, Paul"},
        {2, "", "", "", ""},
        {3, "John", "Paul", "Smith", "Smith John Paul"},
        {3, "", "", "Smith", "Smith"},
        {0, "John", "", "Smith", "Smith John"},
        {1, "Zoë", "", "Ørsted", "Zoë Ørsted"},
        {2, "John \"Jack\"", "", "O'Neill", "O'Neill, John \"Jack\""},
        {1, "Ann  Marie", "", "Lee", "Ann Marie Lee"},
        {1, "\xC2\xA0" "Ann\xE2\x80\x83", "", "\xE3\x80\x80Lee", "Ann Lee"},
        {1, "Ann \"A  B", "", "Lee", "Ann \"A  B  Lee"},
        {3, "", "", "", ""},
        {3, "\xE2\x80\x83", "Q", "", "Q"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M::ComposeContactName(c.order, QString::fromUtf8(c.first), QString::fromUtf8(c.middle), QString::fromUtf8(c.last)),
                  QString::fromUtf8(c.expected))
            << c.order << " " << c.first << "/" << c.middle << "/" << c.last;
}

// Style 1 is the first name, 2 title and last name, 3 adds the middle name between them, 4 joins
// the first names of contact and partner; 0 gives the same as 3. Style 4 without a first name
// yields nothing rather than "and Mary", and without a partner just "John".
TEST(ContactNames, ComposeDearName)
{
    const struct {
        int style;
        const char *title, *first, *middle, *last, *partner, *expected;
    } cases[] = {
        {1, "Mr", "John", "Paul", "Smith", "Mary", "John"},
        {2, "Mr", "John", "Paul", "Smith", "Mary", "Mr Smith"},
        {2, "", "John", "", "Smith", "", "Smith"},
        {3, "Dr", "John", "Paul", "Smith", "", "Dr Paul Smith"},
        {3, "Dr", "John", "", "Smith", "", "Dr Smith"},
        {4, "Mr", "John", "", "Smith", "Mary", "John and Mary"},
        {4, "Mr", "John", "", "Smith", "", "John"},
        {4, "Mr", "", "", "Smith", "Mary", ""},
        {0, "Ms", "Zoë", "Å", "Ørsted", "", "Ms Å Ørsted"},
        {2, " Mr & Mrs ", "", "", " O'Neill ", "", "Mr & Mrs O'Neill"},
        {3, "", "", "", "", "", ""},
        {1, "Mr", "\xE2\x80\x83", "", "Smith", "", ""},
        {4, "", "Ann  \"B", "", "", " Mary\xC2\xA0", "Ann \"B and Mary"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M::ComposeDearName(c.style, QString::fromUtf8(c.title), QString::fromUtf8(c.first), QString::fromUtf8(c.middle),
                                     QString::fromUtf8(c.last), QString::fromUtf8(c.partner)),
                  QString::fromUtf8(c.expected))
            << c.style << " " << c.expected;
}

TEST(ContactNames, SuggestionsStartWithTheCurrentTextAndNeverRepeat)
{
    // The old entry shows that the list is emptied before it is filled.
    QStringList list{QStringLiteral("stale")};
    M::GetDisplayNameSuggestions(list, QStringLiteral(" smith, john "), QStringLiteral("John"), QString(), QStringLiteral("Smith"));
    // The current text comes first, trimmed. "Smith, John" is missing because it differs from it
    // only in letter case.
    EXPECT_EQ(list, (QStringList{QStringLiteral("smith, john"), QStringLiteral("John Smith"), QStringLiteral("Smith John")}));
    M::GetDisplayNameSuggestions(list, QString(), QString(), QString(), QStringLiteral("Smith"));
    // With only a last name all three orders give "Smith", which is listed once; the empty current
    // text keeps its place at the top.
    EXPECT_EQ(list, (QStringList{QString(), QStringLiteral("Smith")}));
    M::GetDearNameSuggestions(list, QStringLiteral("Dear friend"), QStringLiteral("John"), QStringLiteral("Paul"),
                              QStringLiteral("Smith"), QStringLiteral("Mr"), QStringLiteral("Mary"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("Dear friend"), QStringLiteral("John"), QStringLiteral("John and Mary"),
                                 QStringLiteral("Mr Smith"), QStringLiteral("Mr Paul Smith")}));
    M::GetDearNameSuggestions(list, QStringLiteral("JOHN"), QStringLiteral("John"), QString(), QStringLiteral("Smith"),
                              QStringLiteral("Mr"), QString());
    // "JOHN" already covers the first name, alone or with no partner to add, and without a middle
    // name styles 2 and 3 both give "Mr Smith".
    EXPECT_EQ(list, (QStringList{QStringLiteral("JOHN"), QStringLiteral("Mr Smith")}));
}

// Where several patterns give the same text, 2 wins: an empty name, or "Smith" with only a last
// name, fits every order. 0 means that no pattern fits. Unlike the suggestions, detection minds
// letter case, so "john paul smith" is not recognised.
TEST(ContactNames, DetectionFindsTheFirstMatchingPattern)
{
    const QString j = QStringLiteral("John"), p = QStringLiteral("Paul"), s = QStringLiteral("Smith");
    EXPECT_EQ(M::DetectNameOrder(QStringLiteral("Smith, John Paul"), j, p, s), 2);
    EXPECT_EQ(M::DetectNameOrder(QStringLiteral("Smith John Paul"), j, p, s), 3);
    EXPECT_EQ(M::DetectNameOrder(QStringLiteral("John Paul Smith"), j, p, s), 1);
    EXPECT_EQ(M::DetectNameOrder(QStringLiteral("john paul smith"), j, p, s), 0);
    EXPECT_EQ(M::DetectNameOrder(QString(), {}, {}, {}), 2);
    EXPECT_EQ(M::DetectNameOrder(QStringLiteral("Smith"), {}, {}, s), 2);
    const QString mr = QStringLiteral("Mr"), mary = QStringLiteral("Mary");
    EXPECT_EQ(M::DetectDearNameStyle(QStringLiteral("Mr Smith"), mr, j, p, s, mary), 2);
    EXPECT_EQ(M::DetectDearNameStyle(QStringLiteral("Mr Paul Smith"), mr, j, p, s, mary), 3);
    EXPECT_EQ(M::DetectDearNameStyle(QStringLiteral("John"), mr, j, p, s, mary), 1);
    EXPECT_EQ(M::DetectDearNameStyle(QStringLiteral("John and Mary"), mr, j, p, s, mary), 4);
    EXPECT_EQ(M::DetectDearNameStyle(QStringLiteral("Sir"), mr, j, p, s, mary), 0);
    EXPECT_EQ(M::DetectDearNameStyle(QString(), {}, {}, {}, {}, {}), 2);
}

TEST_F(ContactImport, SetContactNameOrderRecomposesEveryNameWithoutLosingAny)
{
    dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, MiddleName, LastName, Name) VALUES "
                              "(1, 'John', NULL, 'Smith', 'x'), (2, NULL, NULL, 'Lee', 'x'), (3, 'Zoë', 'Å', 'Ørsted', 'x'), "
                              "(4, NULL, NULL, NULL, 'x')"));
    const struct {
        int order;
        QStringList names;
    } cases[] = {
        {1, {QStringLiteral("John Smith"), QStringLiteral("Lee"), QStringLiteral("Zoë Å Ørsted"), QString()}},
        {2, {QStringLiteral("Smith, John"), QStringLiteral("Lee"), QStringLiteral("Ørsted, Zoë Å"), QString()}},
        {3, {QStringLiteral("Smith John"), QStringLiteral("Lee"), QStringLiteral("Ørsted Zoë Å"), QString()}},
    };
    // Each pass starts from the names the pass before it left, and the result still comes from the
    // separate name parts. Contact 4 has no parts, so its 'x' must go; toString() reads NULL and
    // empty text alike, and either would pass.
    for (const auto& c : cases) {
        ContactNameOrder = c.order;
        contacts.SetContactNameOrder();
        QStringList names;
        for (const QVariantList& r : db().select(QStringLiteral("SELECT Name FROM Contacts ORDER BY ContactID")).rows)
            names << r[0].toString();
        EXPECT_EQ(names, c.names) << c.order;
    }
}

TEST_F(ContactImport, FindContactByNameBindsCountsNullAsEmptyAndUsesTheIndex)
{
    // Contact 4 is named after the columns themselves, to show that such words are treated as
    // values and not as references to a column.
    dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, MiddleName, LastName) VALUES "
                              "(1, 'John \"Jack\"', NULL, 'Smith'), (2, 'Seán', '', 'O''Neill'), (3, NULL, NULL, 'Lee'), "
                              "(4, 'FirstName', NULL, 'LastName')"));
    EXPECT_EQ(contacts.FindContactByName(QStringLiteral("John \"Jack\""), QString(), QStringLiteral("Smith")), 1);
    EXPECT_EQ(contacts.FindContactByName(QStringLiteral("Seán"), QString(), QStringLiteral("O'Neill")), 2);
    EXPECT_EQ(contacts.FindContactByName(QString(), QString(), QStringLiteral("Lee")), 3);
    EXPECT_EQ(contacts.FindContactByName(QStringLiteral("FirstName"), QString(), QStringLiteral("LastName")), 4);
    // Only LastName fits contact 4 here. Were the words taken as column names, the comparison
    // could come out true for the wrong reason.
    EXPECT_EQ(contacts.FindContactByName(QStringLiteral("LastName"), QString(), QStringLiteral("LastName")), -1);
    // The match is exact in letter case, and -1 stands for no match. The next text, full of quotes
    // and SQL words, is likewise only compared as a name.
    EXPECT_EQ(contacts.FindContactByName(QStringLiteral("john \"jack\""), QString(), QStringLiteral("Smith")), -1);
    EXPECT_EQ(contacts.FindContactByName(QStringLiteral("\" OR \"\"=\""), QString(), QStringLiteral("Smith")), -1);
    // The plan is asked for without running the query; the last column of each of its rows is the
    // readable description, which names the index used.
    const SqlRows plan = db().select(QStringLiteral("EXPLAIN QUERY PLAN SELECT ContactID FROM Contacts WHERE LastName = :L AND "
                                                    "(FirstName = '' OR FirstName IS NULL) AND MiddleName = :M"),
                                     {{QStringLiteral("L"), QStringLiteral("x")}, {QStringLiteral("M"), QStringLiteral("y")}});
    QString detail;
    for (const QVariantList& r : plan.rows)
        detail += r.last().toString();
    EXPECT_TRUE(detail.contains(QStringLiteral("Contacts_Name"))) << detail.toStdString();
}

namespace {

// SQLite calls this as each traced statement starts, with the list passed at registration as seen.
// sqlite3_sql() gives the text with its placeholders still in it, so the test can ask for the plan
// of the very same statement later. Other statements are left out by their beginning.
int noteLookup(unsigned, void* seen, void* stmt, void*)
{
    const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    if (sql.startsWith(QStringLiteral("SELECT ContactID FROM Contacts WHERE")))
        *static_cast<QStringList*>(seen) << sql;
    return 0;
}

} // namespace

// Every shape of the look-up an import runs for each contact reads the name
// index alone, never the table rows of everyone with the same last name, and
// still finds the lowest ID of several namesakes.
TEST_F(ContactImport, NameLookupReadsOnlyTheNameIndex)
{
    // Contacts 9 and 4 differ only in NULL against empty text and count as namesakes, so Ann Lee
    // gives 4, the lower ID. Of 8 and 7, both Ann B Lee, it gives 7, though 8 was inserted first.
    dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, MiddleName, LastName) VALUES "
                              "(9, 'Ann', NULL, 'Lee'), (4, 'Ann', '', 'Lee'), (6, NULL, NULL, 'Lee'), (8, 'Ann', 'B', 'Lee'), "
                              "(7, 'Ann', 'B', 'Lee'), (5, 'Solo', NULL, NULL), (3, NULL, 'M', NULL)"));
    const struct {
        const char *first, *middle, *last;
        int id;
    } cases[] = {
        {"Ann", "", "Lee", 4}, {"", "", "Lee", 6}, {"Ann", "B", "Lee", 7}, {"Solo", "", "", 5},
        {"", "M", "", 3},      {"Bo", "", "Lee", -1}, {"Ann", "", "", -1},
    };
    QStringList seen;
    sqlite3_trace_v2(db().handle(), SQLITE_TRACE_STMT, &noteLookup, &seen);
    for (const auto& c : cases)
        EXPECT_EQ(contacts.FindContactByName(QString::fromUtf8(c.first), QString::fromUtf8(c.middle), QString::fromUtf8(c.last)), c.id)
            << c.first << "|" << c.middle << "|" << c.last;
    // Tracing ends before the plans are read, so the statements run below cannot reach a list that
    // is being walked through.
    sqlite3_trace_v2(db().handle(), 0, nullptr, nullptr);
    // One statement for each look-up; a second query as a fallback would show here.
    ASSERT_EQ(seen.size(), qsizetype(std::size(cases)));
    for (const QString& sql : std::as_const(seen)) {
        QString detail;
        // The values bound do not matter, as only the plan is read and nothing is searched for.
        for (const QVariantList& r : db().select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql,
                                                 {{QStringLiteral("LastName"), QStringLiteral("x")},
                                                  {QStringLiteral("FirstName"), QStringLiteral("y")},
                                                  {QStringLiteral("MiddleName"), QStringLiteral("z")}})
                                          .rows)
            detail += r.last().toString() + QLatin1Char(';');
        // SQLite says COVERING INDEX when the index alone answers the query and the table's rows
        // are not visited.
        EXPECT_TRUE(detail.contains(QStringLiteral("COVERING INDEX Contacts_Name"))) << sql.toStdString() << " " << detail.toStdString();
        EXPECT_FALSE(detail.contains(QStringLiteral("Contacts_LastName"))) << sql.toStdString() << " " << detail.toStdString();
    }
}

TEST_F(ContactImport, NewContactsGetTheirValuesNameAndSalutation)
{
    ContactNameOrder = 2;
    DearNameStyle = 2;
    // The street holds line breaks, a second equals sign and SQL text. It must be stored whole, so
    // an entry is split at its first equals sign only and its value is never read as part of the
    // statement.
    QStringList values{QStringLiteral("Title=Mr"), QStringLiteral("FirstName=John \"Jack\""), QStringLiteral("LastName=O'Neill"),
                       QStringLiteral("HomeEmail=j@x.example"), QStringLiteral("HomeCity="),
                       QStringLiteral("HomeStreet=1 Quay\r\nHarbour = Side; DROP TABLE Contacts")};
    const int id = contacts.ImportContact(values);
    EXPECT_EQ(id, 1);
    const SqlRows r = db().select(QStringLiteral("SELECT Name, DearName, FirstName, HomeEmail, HomeCity, IsVendor, IsAgent FROM Contacts"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.rows[0].mid(0, 4), (QVariantList{QStringLiteral("O'Neill, John \"Jack\""), QStringLiteral("Mr O'Neill"),
                                                  QStringLiteral("John \"Jack\""), QStringLiteral("j@x.example")}));
    // An entry with nothing after the equals sign is stored as NULL, not as empty text.
    EXPECT_TRUE(r.rows[0][4].isNull());
    EXPECT_EQ(r.rows[0][5], QVariant(0));
    EXPECT_EQ(r.rows[0][6], QVariant(0));
    // The caller's own list is changed: the composed name has been added to it.
    EXPECT_TRUE(values.contains(QStringLiteral("Name=O'Neill, John \"Jack\"")));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT HomeStreet FROM Contacts WHERE ContactID = 1")),
              QStringLiteral("1 Quay\r\nHarbour = Side; DROP TABLE Contacts"));

    // Only a Name: it becomes the first name too. Every value empty: "Unnamed".
    QStringList onlyName{QStringLiteral("Name=Zoë Ørsted")};
    const int second = contacts.ImportContact(onlyName);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT FirstName || '|' || Name FROM Contacts WHERE ContactID = :ID"),
                                   {{QStringLiteral("ID"), second}}),
              QStringLiteral("Zoë Ørsted|Zoë Ørsted"));
    QStringList empty{QStringLiteral("FirstName="), QStringLiteral("LastName="), QStringLiteral("Name=  ")};
    const int third = contacts.ImportContact(empty);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), third}}),
              QStringLiteral("Unnamed"));
    // A value longer than its column is cut to fit.
    QStringList longOne{QStringLiteral("LastName=") + QString(80, QLatin1Char('x')), QStringLiteral("Title=Professor Emeritus")};
    // "Professor Emeritus" is cut after ten characters to "Professor ", with the space at the end
    // kept, and the 80 letters of the last name to 50.
    const int fourth = contacts.ImportContact(longOne);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT LastName || '|' || Title FROM Contacts WHERE ContactID = :ID"),
                                   {{QStringLiteral("ID"), fourth}}),
              QString(50, QLatin1Char('x')) + QStringLiteral("|Professor "));
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ContactImport, AnUnknownColumnRefusesThatContactAndTheImportGoesOn)
{
    QStringList bad{QStringLiteral("FirstName=Bobby"), QStringLiteral("Name=Bobby Tables"),
                    QStringLiteral("LastName) VALUES (1); DROP TABLE Contacts; --=x")};
    EXPECT_EQ(contacts.ImportContact(bad), -1);
    // IsAgent is a real column of the table, yet an import may not set it; it is refused like a
    // name that does not exist.
    QStringList flag{QStringLiteral("FirstName=Eve"), QStringLiteral("IsAgent=1")};
    EXPECT_EQ(contacts.ImportContact(flag), -1);
    // The message uses the Name entry where the list has one and otherwise a name composed from
    // the parts.
    EXPECT_EQ(prompts->texts(), (QStringList{QStringLiteral("Failed to import contact \"Bobby Tables\""),
                                             QStringLiteral("Failed to import contact \"Eve\"")}));
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Warning);
    QStringList good{QStringLiteral("FirstName=Ann")};
    // The refused contacts left nothing behind and used up no number, so the first good one gets
    // ID 1.
    EXPECT_EQ(contacts.ImportContact(good), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 1);
}

// A column named twice, in any letter case, fails that contact even when one
// of the values is empty; the next contact goes in.
TEST_F(ContactImport, AColumnNamedTwiceFailsThatContact)
{
    // The column name is compared without regard to letter case or the space before the equals
    // sign, so "firstname =" repeats FirstName.
    QStringList twice{QStringLiteral("FirstName=Ann"), QStringLiteral("LastName=Lee"), QStringLiteral("firstname =")};
    EXPECT_EQ(contacts.ImportContact(twice), -1);
    // With Name itself given twice, the message shows the first of the two values.
    QStringList names{QStringLiteral("Name=Bo Ray"), QStringLiteral("NAME=Other")};
    EXPECT_EQ(contacts.ImportContact(names), -1);
    EXPECT_EQ(prompts->texts(), (QStringList{QStringLiteral("Failed to import contact \"Lee, Ann\""),
                                             QStringLiteral("Failed to import contact \"Bo Ray\"")}));
    QStringList once{QStringLiteral("FirstName=Ann"), QStringLiteral("LastName=Lee")};
    EXPECT_GT(contacts.ImportContact(once), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 1);
}

TEST_F(ContactImport, DuplicatesFollowTheAnswersAndAnOverwriteKeepsTheRest)
{
    // Contact 5 carries flags, a company, a photo, notes, an agent row and an enquiry, so that
    // anything lost by an overwrite would be noticed.
    dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, IsVendor, IsAgent, CompanyID, "
                              "ContactPhotoFileName, ContactNotes, HomeCity, DearName) VALUES "
                              "(5, 'Ann', 'Lee', 'Lee, Ann', 1, 1, 9, 'ann.jpg', 'keep me', 'Old Town', 'Dear Ann'), "
                              "(6, 'Bob', 'Ray', 'Ray, Bob', 0, 0, NULL, NULL, NULL, NULL, NULL), "
                              "(7, 'Cy', 'Day', 'Day, Cy', 0, 0, NULL, NULL, NULL, NULL, NULL)"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (5)"));
    addEnquiry(1, 5);
    auto list = [](const char* first, const char* last, const char* city) {
        return QStringList{QStringLiteral("FirstName=") + QLatin1String(first), QStringLiteral("LastName=") + QLatin1String(last),
                           QStringLiteral("HomeCity=") + QLatin1String(city)};
    };
    contacts.ResetImportAnswer();
    // -1 means that no standing answer has been given, so the next duplicate asks.
    EXPECT_EQ(contacts.ImportAnswer, -1);
    // No: skipped.
    prompts->queueAnswer(PromptNo);
    QStringList l = list("Ann", "Lee", "New Town");
    EXPECT_EQ(contacts.ImportContact(l), -1);
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.text,
              QStringLiteral("The Vorn database already contains a contact named \"Lee, Ann\"\n\nDo you want to overwrite the "
                             "existing contact?"));
    EXPECT_EQ(prompts->records()[0].request.buttons, PromptYes | PromptNo | PromptNoToAll | PromptYesToAll);
    // Yes: overwritten in place; what the list does not supply stays.
    prompts->queueAnswer(PromptYes);
    // The same list is offered again after the refusal, and now returns the ID of the existing
    // contact. Keeping that ID matters because the enquiry and the agent row refer to it.
    EXPECT_EQ(contacts.ImportContact(l), 5);
    const SqlRows r = db().select(QStringLiteral("SELECT HomeCity, IsVendor, IsAgent, CompanyID, ContactPhotoFileName, ContactNotes, "
                                                 "Name FROM Contacts WHERE ContactID = 5"));
    EXPECT_EQ(r.rows[0], (QVariantList{QStringLiteral("New Town"), 1, 1, 9, QStringLiteral("ann.jpg"), QStringLiteral("keep me"),
                                       QStringLiteral("Lee, Ann")}));
    EXPECT_EQ(count(QStringLiteral("SELECT CustomerID FROM Enquiries")), 5);
    EXPECT_TRUE(contacts.IsContactInAgents(5));
    // Yes to all: later duplicates are overwritten without asking.
    prompts->queueAnswer(PromptYesToAll);
    QStringList b = list("Bob", "Ray", "B City");
    EXPECT_EQ(contacts.ImportContact(b), 6);
    QStringList c = list("Cy", "Day", "C City");
    EXPECT_EQ(contacts.ImportContact(c), 7);
    // One question for each of the three answers queued so far; the overwrite of Cy Day took place
    // without a fourth.
    EXPECT_EQ(prompts->records().size(), 3u);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT HomeCity FROM Contacts WHERE ContactID = 7")), QStringLiteral("C City"));
    // A new run asks again; No to all skips the rest silently.
    contacts.ResetImportAnswer();
    prompts->queueAnswer(PromptNoToAll);
    QStringList b2 = list("Bob", "Ray", "B2");
    EXPECT_EQ(contacts.ImportContact(b2), -1);
    QStringList c2 = list("Cy", "Day", "C2");
    EXPECT_EQ(contacts.ImportContact(c2), -1);
    // The fourth question was for Bob Ray. Cy Day was skipped without one and keeps "C City" from
    // the run before.
    EXPECT_EQ(prompts->records().size(), 4u);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT HomeCity FROM Contacts WHERE ContactID = 7")), QStringLiteral("C City"));
    // A contact that is not a duplicate is still imported.
    QStringList d = list("Dee", "New", "D");
    // A standing "No to all" concerns duplicates only, and the new contact takes the next number
    // after 7.
    EXPECT_EQ(contacts.ImportContact(d), 8);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 4);
}

// A run finds the company the single look-up finds: the trimmed name in any
// letter case (the connection's Unicode UPPER), only spaces trimmed from the
// stored name, the lowest ID of namesakes; and after a batch what another
// copy added or renamed meanwhile.
TEST_F(ContactImport, ARunFindsTheCompanyTheLookupFinds)
{
    // Two stored names are padded on purpose: the spaces around 'Harbour Homes' are ignored, while
    // the tab after 'Tabbed' makes it a different name. 'Twin' and 'TWIN' are namesakes of which
    // the lower ID, 2, is expected.
    dm.ExecSQL(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (3, 'Acme Ltd'), (7, '  Harbour Homes  '), "
                              "(5, 'Twin'), (2, 'TWIN'), (9, 'Ørsted & Co'), (11, 'Old Name'), (13, 'Tabbed' || char(9))"));
    const struct {
        // The cases must stay sorted by batch, since the loop commits whenever this number
        // changes.
        int batch;
        const char* company;
        int id;
    } cases[] = {
        {1, "acme ltd", 3},
        {1, "Harbour Homes", 7},
        {1, "  HARBOUR homes\t", 7},
        {1, "twin", 2},
        {1, "ørsted & CO", 9},
        {1, "Old Name", 11},
        {1, "New Co", 14},   // made by the run, with the next free number
        {1, "NEW CO ", 14},
        {1, "Tabbed", 15},   // a tab is no space: a new company
        {1, "tabbed", 15},
        // Between the batches another copy added 'Elsewhere Ltd' (40) and a
        // lower namesake of Acme (1), and renamed 'Old Name' (11).
        {2, "elsewhere LTD", 40},
        {2, "Acme Ltd", 1},
        {2, "quay lettings", 11},
        {2, "Old Name", 41},
        {2, "new co", 14},
    };
    {
        ContactImportRun run(contacts);
        int batch = 1;
        for (int i = 0; i < int(std::size(cases)); ++i) {
            if (cases[i].batch != batch) {
                // The batch has to be committed first: SQLite allows one writer at a time, and the
                // second connection could not write while the run's transaction is open.
                run.commitBatch();
                auto other = loc.connect();
                other->exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (40, 'Elsewhere Ltd'), "
                                           "(1, 'ACME LTD')"));
                other->exec(QStringLiteral("UPDATE Companies SET CompanyName = 'Quay Lettings' WHERE CompanyID = 11"));
                batch = cases[i].batch;
            }
            // The last name is unique to each case, so no contact counts as a duplicate and the
            // check below can find it by its number.
            QStringList values{QStringLiteral("LastName=Case%1").arg(i),
                               QStringLiteral("CompanyName=") + QString::fromUtf8(cases[i].company)};
            ASSERT_TRUE(run.import(values, QString(), 0));
        }
        run.finish();
    }
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE LastName = 'Case%1'").arg(i)), cases[i].id)
            << cases[i].batch << " " << cases[i].company;
    // The highest ID at the start is 13, so the run's new companies get 14 and 15. After the other
    // copy has added 40, the next one gets 41; "Old Name" is new by then because company 11 was
    // renamed.
    EXPECT_EQ(db().select(QStringLiteral("SELECT CompanyID, CompanyName FROM Companies WHERE CompanyID IN (14, 15, 41) "
                                         "ORDER BY 1"))
                  .rows,
              (QList<QVariantList>{{14, QStringLiteral("New Co")}, {15, QStringLiteral("Tabbed")},
                                   {41, QStringLiteral("Old Name")}}));
    // Seven at the start, two from the other copy and three made by the run.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Companies")), 12);
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QLatin1Char('|')).toStdString();
}

namespace {

// Counts the statements that read company names. Inserting a company does not count, as its text
// has no "FROM Companies".
int noteCompanyRead(unsigned, void* seen, void* stmt, void*)
{
    const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    if (sql.contains(QStringLiteral("FROM Companies")) && sql.contains(QStringLiteral("CompanyName")))
        ++*static_cast<int*>(seen);
    return 0;
}

} // namespace

// A batch that changes more pages than the run's page cache holds keeps
// them in memory until it commits: written to the file half-way, they would
// lock every other copy out of reading until then.
TEST_F(ContactImport, ABatchLargerThanThePageCacheLeavesOtherCopiesReading)
{
    const QString note = QStringLiteral("n").repeated(64 * 1024);
    const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM Contacts"));
    DbConnection other(loc.databaseFile(), DbConnection::Mode::ReadWrite, 0);
    // held is the number of note bytes imported since the last commit the other connection could
    // see, mostHeld the largest such amount, and seen the number of contacts it last read.
    qint64 held = 0, mostHeld = 0, seen = before;
    {
        ContactImportRun run(contacts);
        // 1280 bytes for each KiB of cache is a quarter more than the cache holds. With a cache of
        // 1024 KiB that would be 1,310,720 bytes, or 20 notes of 64 KiB, and the 21st contact
        // would end the loop. The limit of 400 ends it when commits keep coming too early.
        for (int i = 0; mostHeld <= ContactImportRun::ImportCacheKiB * 1280LL && i < 400; ++i) {
            QStringList values{QStringLiteral("LastName=Long%1").arg(i), QStringLiteral("ContactNotes=") + note};
            ASSERT_TRUE(run.import(values, QString(), 0));
            held += note.size();
            qint64 now = -1;
            // The other connection reads after every contact, so a lock taken at any point of the
            // batch is noticed at once and reported with the amount held by then.
            try {
                now = other.intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts"));
            } catch (const VornException& e) {
                FAIL() << "another copy could not read while " << held << " bytes were imported: "
                       << e.message().toStdString();
            }
            // The other connection sees new contacts only after a commit, so a changed number
            // marks a new batch. Counting starts again with the contact just imported.
            if (now != seen) {   // a batch committed on its clock
                seen = now;
                held = note.size();
            }
            mostHeld = std::max(mostHeld, held);
        }
        run.finish();
    }
    // If no single batch grew past the cache, the case was never put to the test, and the result
    // is reported as skipped instead of passed.
    if (mostHeld <= ContactImportRun::ImportCacheKiB * 1280LL)
        GTEST_SKIP() << "here every batch committed on its clock before it outgrew the page cache";
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), before + ContactImportRun::ImportCacheKiB / 64);
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QLatin1Char('|')).toStdString();
}

// A run reads the companies by name once, not once for each new name, and
// again only in a batch after another copy wrote.
TEST_F(ContactImport, ARunReadsTheCompaniesOnceUntilAnotherCopyWrites)
{
    // Makes the companies 1 to 300, named 'Company 1' to 'Company 300', so that name and ID can be
    // worked out from each other.
    dm.ExecSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                              "INSERT INTO Companies (CompanyID, CompanyName) SELECT i, 'Company ' || i FROM n"));
    int reads = 0;
    int person = 0;
    sqlite3_trace_v2(db().handle(), SQLITE_TRACE_STMT, &noteCompanyRead, &reads);
    {
        ContactImportRun run(contacts);
        // Every fifth contact has no company; the rest name a company in
        // steps of 7, the known ones and as many new ones.
        auto importBatch = [&](int contacts) {
            // person goes on counting from batch to batch, so the four batches cover persons 0 to
            // 100 without repeating a name.
            for (int i = 0; i < contacts; ++i, ++person) {
                QStringList values{QStringLiteral("LastName=Person%1").arg(person)};
                // Person 42 names company 294, which exists; person 43 names 301, which the run
                // has to make.
                if (person % 5 != 0)
                    values << QStringLiteral("CompanyName=company %1").arg(person * 7);
                ASSERT_TRUE(run.import(values, QString(), 0));
            }
            run.commitBatch();
        };
        importBatch(1);
        // Person 0 is a multiple of 5 and names no company, so the list is not read before it is
        // needed.
        EXPECT_EQ(reads, 0);   // nothing to look up yet
        importBatch(40);
        importBatch(40);
        // One read serves both batches of 40, even though the second names companies that are not
        // stored yet. The run's own additions and commits must not cause another.
        EXPECT_EQ(reads, 1);
        auto other = loc.connect();
        // Adds the name that person 86 will ask for, 86 x 7 = 602, under an ID far from those the
        // run gives out.
        other->exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (1000, 'Company 602')"));
        importBatch(20);
        EXPECT_EQ(reads, 2);
        run.finish();
    }
    sqlite3_trace_v2(db().handle(), 0, nullptr, nullptr);
    // Person 86 named 'company 602': the other copy's, not a new one.
    EXPECT_EQ(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE LastName = 'Person86'")), 1000);
    EXPECT_EQ(count(QStringLiteral("SELECT CompanyID FROM Contacts WHERE LastName = 'Person42'")), 294);
    // The multiples of 5 from 0 to 100.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE CompanyID IS NULL")), 21);
    // The 300, the other copy's, and one for each of the 45 new names (7 x 43
    // up to 7 x 100, but for multiples of 5 and the other copy's).
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Companies")), 346);
}

TEST_F(ContactImport, UpgradeFrom239ComposesSalutationsAndAddsTheNameIndex)
{
    // Takes the current database back to the state of version 239 by removing the index and the
    // five columns and setting the older version number, so that the upgrade has something to add.
    auto old = loc.connect();
    old->exec(QStringLiteral("DROP INDEX Contacts_Name"));
    SetTableUserMajorVersion(*old, QStringLiteral("Contacts"), 239);
    for (const char* c : {"DearName", "PartnerFirstName", "PartnerMiddleName", "PartnerLastName", "ContactPhotoFileName"})
        old->exec(QStringLiteral("ALTER TABLE Contacts DROP COLUMN %1").arg(QLatin1String(c)));
    old->exec(QStringLiteral("INSERT INTO Contacts (ContactID, Title, FirstName, MiddleName, LastName) VALUES "
                             "(1, 'Mr', 'John', 'Paul', 'O''Neill'), (2, NULL, 'Zoë', NULL, 'Ørsted')"));
    // The hook is shared by the whole process, so the earlier one is kept and put back after the
    // upgrade; later tests would otherwise run with this one.
    const auto saved = databaseUpgradeHooks().composeDearName;
    InstallContactUpgradeHooks();
    // Set before the upgrade, which composes the salutations in this style: title, middle and last
    // name. The second contact has only a last name to use and becomes "Ørsted".
    DearNameStyle = 3;
    UpdateDatabase(*old);
    databaseUpgradeHooks().composeDearName = saved;
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(GetTableUserMajorVersion(*old, QStringLiteral("Contacts")), 241);
    EXPECT_EQ(old->select(QStringLiteral("SELECT DearName FROM Contacts ORDER BY ContactID")).rows,
              (QList<QVariantList>{{QStringLiteral("Mr Paul O'Neill")}, {QStringLiteral("Ørsted")}}));
    EXPECT_EQ(old->intValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'Contacts_Name'")), 1);
}
