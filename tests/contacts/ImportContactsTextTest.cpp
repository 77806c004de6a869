/*
 * Drives the import of delimited text files into the Contacts table, first through
 * TImportContactsText directly and then through the wizard window built on it. A test writes a
 * file into a temporary directory, calls ReadHeader to fill the field grid, ticks and maps fields,
 * calls BuildPreview to turn the rows into cells, and calls DoImport to store them. The order
 * matters: BuildPreview needs at least one ticked field with a column, and DoImport stores what
 * the preview holds, edits included. Messages and questions go to a scripted prompt service, so a
 * test queues its answers before the import and compares the texts afterwards. The larger tests
 * also look at commits, contact numbers and the transaction state, to show what is kept when rows
 * are refused, the user cancels or the database is full.
 */
#include "ContactsFixture.h"

#include "DBUtils.h"
#include "DelimitedText.h"
#include "FrmContacts.h"
#include "FrmImportContacts.h"
#include "ImportContactsText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

namespace {

// Decodes the literal as UTF-8, which the accented expectations such as "Zoë" and "Tromsø" need.
QString S(const char* text) { return QString::fromUtf8(text); }

struct TextImport : ContactsFixture {
    QString dir;
    void SetUp() override
    {
        ContactsFixture::SetUp();
        dir = TestEnv::makeTempDir();
        contacts.QueryContactGrid->close();
    }
    // Replaces a file of the same name, since WriteOnly truncates; the test on going back uses
    // that to change a header under the same path. The QFile closes when the function returns, so
    // the bytes are written out before the caller reads them. The open check is an EXPECT because
    // an ASSERT cannot be used in a function that returns a value.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Maps header fields (by position) onto Contacts columns.
    static void map(TImportContactsText& w, const QList<std::pair<int, const char*>>& mapping)
    {
        // setMapping also ticks the row when the column is one of the list's entries, so a mapped
        // field needs no separate setTicked.
        for (const auto& [row, column] : mapping)
            w.fields.setMapping(row, QLatin1String(column));
    }
    QList<QStringList> previewRows(const TImportContactsText& w)
    {
        QList<QStringList> rows;
        for (int r = 0; r < w.preview.rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < w.preview.columnCount(); ++c)
                row << w.preview.cell(r, c);
            rows << row;
        }
        return rows;
    }
    // The column list is spliced into the SQL as text, so callers pass constant names. Rows come
    // in ContactID order, which for newly imported contacts is file order. A NULL becomes a null
    // QString, which compares equal to an empty one, so an expected QString() matches both.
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

// One file holds the awkward cases together: blanks around a header, doubled quotes and a line
// break inside a quoted field, an empty line, a row with more values than headers, and a last row
// that is short and has no line end.
TEST_F(TextImport, CommaFileWithQuotedFieldsImportsEveryRow)
{
    const QString file = writeFile(QStringLiteral("people.csv"),
                                   "First Name, Surname ,Town,Notes,Unused\r\n"
                                   "Ann,Lee,Oslo,\"Likes \"\"sea\"\" views\r\nand gardens\",x\r\n"
                                   "\r\n"
                                   "  Bo,\"Ray, Jr\",,short,y,extra,values\r\n"
                                   "Cy,Day");
    TImportContactsText w(contacts);
    w.ReadHeader(file, TImportContactsText::delimiterFor(TImportContactsText::DelimiterComma, {}));
    // The leading blank of " Surname " is gone but the trailing one is kept here; the grid's
    // display text below has neither.
    EXPECT_EQ(w.HeaderFields, (QStringList{S("First Name"), S("Surname "), S("Town"), S("Notes"), S("Unused")}));
    ASSERT_EQ(w.fields.rowCount(), 5);
    EXPECT_EQ(w.fields.data(w.fields.index(1, 1), Qt::DisplayRole).toString(), S("Surname"));
    // "Surname" matches no contact column, so its row starts unticked and has to be mapped by
    // hand.
    EXPECT_EQ(w.fields.data(w.fields.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The drop-down: an empty entry, then the text columns sorted.
    const QStringList entries = w.fields.contactFieldEntries();
    EXPECT_EQ(entries.first(), QString());
    EXPECT_TRUE(entries.contains(S("ContactNotes")));
    EXPECT_FALSE(entries.contains(S("IsAgent")));
    EXPECT_FALSE(entries.contains(S("ContactID")));
    // The comparison starts after the empty entry and ignores letter case, as the sorting does.
    EXPECT_TRUE(std::is_sorted(entries.begin() + 1, entries.end(),
                               [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));

    map(w, {{0, "FirstName"}, {1, "LastName"}, {2, "HomeCity"}, {3, "ContactNotes"}});
    w.BuildPreview();
    EXPECT_EQ(w.preview.captions(), (QStringList{S("FirstName"), S("LastName"), S("HomeCity"), S("ContactNotes")}));
    // The empty line gives no row, the blanks before Bo are dropped, and the values beyond the
    // fifth header are ignored. Cy's row has two values for four mapped fields, so the last two
    // cells are empty.
    EXPECT_EQ(previewRows(w), (QList<QStringList>{{S("Ann"), S("Lee"), S("Oslo"), S("Likes \"sea\" views\r\nand gardens")},
                                                 {S("Bo"), S("Ray, Jr"), QString(), S("short")},
                                                 {S("Cy"), S("Day"), QString(), QString()}}));
    EXPECT_EQ(w.preview.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), S("LastName"));

    // A changed cell is what gets imported.
    EXPECT_TRUE(w.preview.setData(w.preview.index(2, 2), S("Bergen"), Qt::EditRole));
    EXPECT_EQ(w.DoImport(), 3);
    // Name is not in the file: it is put together as last name, comma, first name, so "Ray, Jr"
    // and "Bo" give "Ray, Jr, Bo".
    EXPECT_EQ(stored("FirstName, LastName, HomeCity, ContactNotes, Name"),
              (QList<QStringList>{{S("Ann"), S("Lee"), S("Oslo"), S("Likes \"sea\" views\r\nand gardens"), S("Lee, Ann")},
                                  {S("Bo"), S("Ray, Jr"), QString(), S("short"), S("Ray, Jr, Bo")},
                                  {S("Cy"), S("Day"), S("Bergen"), QString(), S("Day, Cy")}}));
    EXPECT_EQ(prompts->texts(), QStringList{S("Importing contacts ready.\r\n\r\n3 contacts imported, 0 skipped.")});
    EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Information);
}

// Tab files with empty fields, LF and CR line ends, and the encodings: every
// value lands in its own column.
TEST_F(TextImport, EmptyFieldsKeepTheirColumnInEveryLineEndAndEncoding)
{
    // Each entry holds the same header and two rows, with empty values at the start, middle and
    // end of a line, so that one lost field would shift the others. The UTF-8 signature is a
    // separate literal because the F of "First" would otherwise be read as part of the last hex
    // escape. The two UTF-16 entries carry only a marker; their bytes are built in the loop.
    const struct {
        const char* what;
        QByteArray bytes;
        int delimiter;
    } files[] = {
        {"tab, LF", "First\tMiddle\tLast\tCity\n\tQ\tLee\t\nAnn\t\tRay\tOslo\n", TImportContactsText::DelimiterTab},
        {"tab, CR", "First\tMiddle\tLast\tCity\r\tQ\tLee\t\rAnn\t\tRay\tOslo", TImportContactsText::DelimiterTab},
        {"comma, CR LF, UTF-8 signature", "\xEF\xBB\xBF" "First,Middle,Last,City\r\n,Q,Lee,\r\nAnn,,Ray,Oslo\r\n",
         TImportContactsText::DelimiterComma},
        {"tab, UTF-16", QByteArray(), TImportContactsText::DelimiterTab},
        {"tab, UTF-16 without signature", QByteArray("no signature"), TImportContactsText::DelimiterTab},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        QByteArray bytes = f.bytes;
        // Empty bytes stand for UTF-16 with the FF FE mark and "no signature" for UTF-16 without
        // it.
        if (bytes.isEmpty() || bytes == "no signature") {
            const QString text = S("First\tMiddle\tLast\tCity\r\n\tQ\tLee\t\r\nAnn\t\tRay\tOslo\r\n");
            // utf16() gives code units in the machine's own byte order, which agrees with the FF
            // FE mark on a little-endian machine. The length is given in bytes, two per unit,
            // because the text is full of zero bytes that would otherwise end it early.
            bytes = QByteArray(bytes.isEmpty() ? "\xFF\xFE" : "")
                    + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        }
        // The table is emptied for each file, so that stored() returns this file's two rows and no
        // duplicate question comes up.
        dm.ExecSQL(S("DELETE FROM Contacts"));
        prompts->clear();
        TImportContactsText w(contacts);
        w.ReadHeader(writeFile(QStringLiteral("f.txt"), bytes), TImportContactsText::delimiterFor(f.delimiter, {}));
        ASSERT_EQ(w.fields.rowCount(), 4);
        map(w, {{0, "FirstName"}, {1, "MiddleName"}, {2, "LastName"}, {3, "HomeCity"}});
        w.BuildPreview();
        EXPECT_EQ(previewRows(w), (QList<QStringList>{{QString(), S("Q"), S("Lee"), QString()}, {S("Ann"), QString(), S("Ray"), S("Oslo")}}));
        w.DoImport();
        EXPECT_EQ(stored("FirstName, MiddleName, LastName, HomeCity"),
                  (QList<QStringList>{{QString(), S("Q"), S("Lee"), QString()}, {S("Ann"), QString(), S("Ray"), S("Oslo")}}));
    }
    // Windows-1252 when the bytes are not UTF-8.
    TImportContactsText w(contacts);
    // The byte E9 followed by "n" is not valid UTF-8, so the whole file is read as Windows-1252,
    // where E9, EB and F6 are é, ë and ö.
    w.ReadHeader(writeFile(QStringLiteral("cp.csv"), "Pr\xE9nom;Ville\r\nZo\xEB;K\xF6ln\r\n"),
                 TImportContactsText::delimiterFor(TImportContactsText::DelimiterOther, S(";")));
    EXPECT_EQ(w.HeaderFields, (QStringList{S("Prénom"), S("Ville")}));
    map(w, {{0, "FirstName"}, {1, "HomeCity"}});
    w.BuildPreview();
    EXPECT_EQ(previewRows(w), (QList<QStringList>{{S("Zoë"), S("Köln")}}));
}

// Walks through the errors of each step and then reads the header again, with the file unchanged,
// deleted and altered, to see which ticks and mappings survive.
TEST_F(TextImport, StepErrorsAndGoingBackKeepTheMapping)
{
    const QString file = writeFile(QStringLiteral("a.csv"), "A,B,C\nx,y,z\n");
    TImportContactsText w(contacts);
    // The message is compared as well as the type, so this is a try block and not EXPECT_THROW;
    // FAIL is reached when nothing was thrown.
    try {
        TImportContactsText::delimiterFor(TImportContactsText::DelimiterOther, QString());
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), S("No delimiter specified."));
    }
    // The second argument counts for the Other choice; with Tab it has no effect.
    EXPECT_EQ(TImportContactsText::delimiterFor(TImportContactsText::DelimiterTab, S("ignored")), S("\t"));
    w.ReadHeader(file, S(","));
    // A, B and C match no contact column, so after ReadHeader nothing is ticked.
    try {
        w.BuildPreview();
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), S("No columns selected. Select at least one column."));
    }
    // A tick without a column.
    w.fields.setTicked(1, true);
    try {
        w.BuildPreview();
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), S("No contact field specified for \"B\"."));
    }
    // Choosing a column ticks, an empty choice unticks; only the list's own entries.
    w.fields.setMapping(1, QString());
    EXPECT_FALSE(w.fields.fieldRows()[1].ticked);
    // A text that is not among contactFieldEntries is refused, and the row stays unticked.
    w.fields.setMapping(2, S("LastName); DROP TABLE Contacts; --"));
    EXPECT_FALSE(w.fields.fieldRows()[2].ticked);
    w.fields.setMapping(0, S("FirstName"));
    w.fields.setMapping(2, S("HomeCity"));
    EXPECT_TRUE(w.fields.fieldRows()[0].ticked);

    // Back and forward with the same file keeps ticks and mapping; a changed
    // header resets the rows that changed.
    w.ReadHeader(file, S(","));
    EXPECT_EQ(w.fields.fieldRows()[0].contactField, S("FirstName"));
    EXPECT_TRUE(w.fields.fieldRows()[2].ticked);
    QFile::remove(file);
    w.ReadHeader(file, S(","));   // gone: the grid stays as it was
    EXPECT_EQ(w.fields.rowCount(), 3);
    // Rows 0 and 2 are still ticked and mapped, so what fails is the missing file: BuildPreview
    // needs it again, while ReadHeader above passed over its absence without an exception.
    EXPECT_THROW(w.BuildPreview(), VornException);
    // Rows are compared with the old header by position. A and C stand where they stood and keep
    // their mapping, Q replaces B and starts unticked, and D is new and empty.
    writeFile(QStringLiteral("a.csv"), "A,Q,C,D\nx,y,z,w\n");
    w.ReadHeader(file, S(","));
    ASSERT_EQ(w.fields.rowCount(), 4);
    EXPECT_TRUE(w.fields.fieldRows()[0].ticked);
    EXPECT_FALSE(w.fields.fieldRows()[1].ticked);
    EXPECT_EQ(w.fields.fieldRows()[2].contactField, S("HomeCity"));
    EXPECT_EQ(w.fields.fieldRows()[3].contactField, QString());
}

// Two fields on one column fail every row with the import warning; the
// answer to the duplicate question starts afresh with each import.
TEST_F(TextImport, RepeatedColumnsFailEachRowAndEveryImportAsksAgain)
{
    TImportContactsText w(contacts);
    w.ReadHeader(writeFile(QStringLiteral("d.csv"), "Given,Other,Family\nAnn,Annie,Lee\nBo,,Ray\n"), S(","));
    // The second mapping to FirstName is accepted in the grid and in the preview; the conflict
    // shows up when a row is stored.
    map(w, {{0, "FirstName"}, {1, "FirstName"}, {2, "LastName"}});
    w.BuildPreview();
    // Bo's second value is empty, yet his row fails too, so it is the repeated column that counts
    // and not its contents. The names in the warnings use the first of the two values: "Lee, Ann",
    // not "Lee, Annie".
    EXPECT_EQ(w.DoImport(), 0);
    EXPECT_EQ(prompts->texts(), (QStringList{S("Failed to import contact \"Lee, Ann\""), S("Failed to import contact \"Ray, Bo\""),
                                             S("No contacts were imported: all 2 rows were skipped (already in the "
                                               "database and not overwritten, or failed).")}));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 0);

    addContact(7, S("Ann"), S("Lee"));
    // If DoImport kept this answer, Ann would be skipped without a question and the result below
    // would be 1 instead of 2.
    contacts.ImportAnswer = iaNoToAll;   // left from an earlier import
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    // An empty choice unticks the repeated field, which leaves one field per column.
    w.fields.setMapping(1, QString());
    w.BuildPreview();
    // Both rows count as imported: Ann overwrites the stored contact 7 and Bo is added, so the
    // table ends with 2 contacts and not 3.
    EXPECT_EQ(w.DoImport(), 2);
    ASSERT_GE(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts().first().startsWith(S("The Vorn database already contains a contact named \"Lee, Ann\"")));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 2);
}

namespace {

// Runs a step when a question with the given start is asked, then answers from the script.
struct HookedPrompts : ScriptedPromptService {
    QString questionStart;
    // May be left empty, in which case the class behaves like its base. Otherwise it runs for each
    // question that matches, not just the first.
    std::function<void()> onQuestion;
    PromptAnswer ask(const PromptRequest& request) override
    {
        // The step runs before the answer is returned, while the import is still waiting inside
        // ask. That is the moment at which another connection must be able to write.
        if (onQuestion && request.text.startsWith(questionStart))
            onQuestion();
        return ScriptedPromptService::ask(request);
    }
};

// Presses Cancel once the import has shown that many texts.
struct CancellingProgress : ContactImportProgress {
    int texts = 0;
    int cancelAfter;
    explicit CancellingProgress(int after) : cancelAfter(after) {}
    void show(const QString&, const QString&, int) override {}
    void setText(const QString&) override { ++texts; }
    void setPosition(int) override {}
    // The comparison is strict, so with cancelAfter at 700 the answer turns true at the 701st
    // text, when 700 contacts are done.
    bool cancelled() override { return texts > cancelAfter; }
};

// SQLite calls this at each commit of the connection it is installed on. The result must be 0,
// since any other value turns the commit into a rollback.
int countCommit(void* commits)
{
    ++*static_cast<int*>(commits);
    return 0;
}

} // namespace

// An import of agency size: batches instead of a synced commit per contact,
// a refused contact rolled back alone (its new company with it), no lock held
// while a question waits, and the counts said at the end.
TEST_F(TextImport, LargeImportsCommitInBatchesAndARefusedContactStopsNoOther)
{
    constexpr int Rows = 1200;
    QByteArray text = "First Name,last_name, COMPANY NAME ,Town\r\n";
    // Row 600 is the one to be refused and brings a company of its own. The others share Firm 0,
    // Firm 1 and Firm 2 by the remainder of i divided by 3, so companies are both created and
    // found again.
    for (int i = 1; i <= Rows; ++i) {
        if (i == 600)
            text += "Refused,Refused,Refused Ltd,Nowhere\r\n";
        else
            text += QStringLiteral("P%1,L%1,Firm %2,Oslo\r\n").arg(i).arg(i % 3).toUtf8();
    }
    // Row 900 has the same name, so it raises the duplicate question in the middle of the import.
    // This contact has no company, which matters for the company counts at the end.
    addContact(7, S("P900"), S("L900"));
    db().exec(S("INSERT INTO Companies (CompanyID, CompanyName) VALUES (5, 'firm 1')"));
    // A TEMP trigger belongs to this connection and leaves the schema in the file alone.
    // RAISE(ABORT) undoes the failing statement but keeps the transaction open, so the rest of the
    // batch can still be saved.
    db().exec(S("CREATE TEMP TRIGGER RefuseOne BEFORE INSERT ON Contacts WHEN NEW.LastName = 'Refused' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    TImportContactsText w(contacts);
    w.ReadHeader(writeFile(QStringLiteral("big.csv"), text), S(","));
    // Headers are matched to fields ignoring letter case, blanks and underscores.
    ASSERT_EQ(w.fields.rowCount(), 4);
    // "last_name" and " COMPANY NAME " are matched on their own, so this test needs no call to
    // map; Town matches nothing and shows as "-".
    QStringList mapped;
    for (const auto& row : w.fields.fieldRows())
        mapped << (row.ticked ? row.contactField : S("-"));
    EXPECT_EQ(mapped, (QStringList{S("FirstName"), S("LastName"), S("CompanyName"), S("-")}));
    w.BuildPreview();

    auto hooked = std::make_unique<HookedPrompts>();
    // setPromptService takes ownership of the object, so this plain pointer is the way to reach it
    // afterwards. It is valid until the previous service is put back.
    HookedPrompts* asked = hooked.get();
    std::unique_ptr<PromptService> previous = setPromptService(std::move(hooked));
    // Limits the step to the duplicate question; the warning for the refused contact does not run
    // it.
    asked->questionStart = S("The Vorn database already contains");
    bool otherCopyWrote = false;
    asked->onQuestion = [&] {
        // Another copy saves while the question waits: nothing of the import holds the lock.
        DbConnection other(dm.DatabaseFileName(), DbConnection::Mode::ReadWrite, 200);
        Transaction t(other);
        other.exec(S("UPDATE Agency SET AgencyName = 'Saved meanwhile'"));
        t.commit();
        otherCopyWrote = true;
    };
    // Answers are used in the order of the prompts: the warning comes at row 600, the question at
    // row 900.
    asked->queueAnswer(PromptOk);   // the refused contact's warning
    asked->queueAnswer(PromptNo);   // keep the stored P900
    int commits = 0;
    // Installed after the preparations, so their commits are not counted, and neither are those of
    // the other connection. It is taken off right after the import because it points to a local
    // variable.
    sqlite3_commit_hook(db().handle(), &countCommit, &commits);
    const int imported = w.DoImport();
    sqlite3_commit_hook(db().handle(), nullptr, nullptr);
    // Copied before the previous service returns, since the hooked one is destroyed at that point.
    const QStringList texts = asked->texts();
    setPromptService(std::move(previous));

    EXPECT_EQ(imported, Rows - 2);
    EXPECT_TRUE(otherCopyWrote);
    EXPECT_EQ(db().stringValue(S("SELECT AgencyName FROM Agency")), S("Saved meanwhile"));
    EXPECT_EQ(texts, (QStringList{S("Failed to import contact \"Refused, Refused\""),
                                  S("The Vorn database already contains a contact named \"L900, P900\"\n\nDo you want to "
                                    "overwrite the existing contact?"),
                                  S("Importing contacts ready.\r\n\r\n1198 contacts imported, 2 skipped.")}))
        << texts.join(S(" | ")).toStdString();
    // Far fewer commits than contacts: the rows went in batches.
    EXPECT_GE(commits, 2);
    EXPECT_LT(commits, Rows / 10);
    // The stored P900 plus the 1198 imported contacts, 1199 in all.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 1 + Rows - 2);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE LastName = 'Refused'")), 0);
    // The existing company is found whatever its letter case; the refused contact's company went with it.
    EXPECT_EQ(db().select(S("SELECT CompanyName, (SELECT COUNT(*) FROM Contacts WHERE Contacts.CompanyID = Companies.CompanyID) "
                            "FROM Companies ORDER BY CompanyName"))
                  .rows,
              (QList<QVariantList>{{S("Firm 0"), 398}, {S("Firm 2"), 400}, {S("firm 1"), 400}}));
    EXPECT_EQ(db().stringValue(S("SELECT Name FROM Contacts WHERE FirstName = 'P1'")), S("L1, P1"));
}

// A contact without a company is one statement: refused, it is undone alone
// with no savepoint of its own, and takes no number. The batch counts the
// numbers itself and stores the last when it commits, so a contact that
// another copy saves between two batches keeps its own.
TEST_F(TextImport, ARefusedContactTakesNoNumberAndOtherCopiesKeepTheirs)
{
    // Row 10 is refused and row 30 meets a stored contact. The headers are the column names
    // themselves, so the fields are mapped by ReadHeader and BuildPreview can follow at once.
    QByteArray text = "FirstName,LastName,HomeCity\r\n";
    for (int i = 1; i <= 40; ++i)
        text += (i == 10 ? QStringLiteral("Refused,Refused,Nowhere\r\n") : QStringLiteral("P%1,L%1,Oslo\r\n").arg(i)).toUtf8();
    addContact(3, S("P30"), S("L30"));
    db().exec(S("CREATE TEMP TRIGGER RefuseOne BEFORE INSERT ON Contacts WHEN NEW.LastName = 'Refused' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    TImportContactsText w(contacts);
    w.ReadHeader(writeFile(QStringLiteral("r.csv"), text), S(","));
    w.BuildPreview();

    auto hooked = std::make_unique<HookedPrompts>();
    HookedPrompts* asked = hooked.get();
    std::unique_ptr<PromptService> previous = setPromptService(std::move(hooked));
    asked->questionStart = S("The Vorn database already contains");
    // Stays -1 if the question is not asked, so the check for 32 also proves that the step ran.
    qint64 otherID = -1;
    asked->onQuestion = [&] {
        // Another copy takes the next number and saves a contact while the question waits.
        DbConnection other(dm.DatabaseFileName(), DbConnection::Mode::ReadWrite, 200);
        // The number and the contact that uses it are committed together, as one save by another
        // user would be.
        Transaction t(other);
        otherID = GetNextNumber(other, S("ContactKey"));
        other.exec(S("INSERT INTO Contacts (ContactID, FirstName, LastName, Name) VALUES (:ID, 'Other', 'Copy', 'Copy, Other')"),
                   {{S("ID"), otherID}});
        t.commit();
    };
    asked->queueAnswer(PromptOk);   // the refused contact's warning
    asked->queueAnswer(PromptNo);   // keep the stored P30
    // 40 rows less the refused one and P30, which is kept as stored.
    const int imported = w.DoImport();
    const QStringList texts = asked->texts();
    setPromptService(std::move(previous));

    EXPECT_EQ(imported, 38);
    // value() returns an empty text when the index is out of range, so a missing prompt fails the
    // comparison instead of ending the program.
    EXPECT_EQ(texts.value(0), S("Failed to import contact \"Refused, Refused\""));
    EXPECT_EQ(texts.value(2), S("Importing contacts ready.\r\n\r\n38 contacts imported, 2 skipped."));
    EXPECT_FALSE(db().inTransaction());
    // The stored contact 3, the 28 before the other copy's (4 to 31, none for
    // the refused one), the other copy's 32, then the last 10.
    EXPECT_EQ(otherID, 32);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 40);
    EXPECT_EQ(count(S("SELECT COUNT(DISTINCT ContactID) FROM Contacts")), 40);
    EXPECT_EQ(count(S("SELECT ContactID FROM Contacts WHERE FirstName = 'P29'")), 31);
    EXPECT_EQ(count(S("SELECT ContactID FROM Contacts WHERE FirstName = 'P31'")), 33);
    EXPECT_EQ(count(S("SELECT MAX(ContactID) FROM Contacts")), 42);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts WHERE LastName = 'Refused'")), 0);
    // The stored key equals the highest ContactID, so the next contact gets a fresh number.
    EXPECT_EQ(count(S("SELECT LastKey FROM ContactKey")), 42);
    EXPECT_EQ(db().stringValue(S("SELECT Name || '|' || DearName FROM Contacts WHERE FirstName = 'P40'")), S("L40, P40|L40"));
}

// Stopping is not undoing: the contacts saved before the cancel stay, and the message gives their
// number.
TEST_F(TextImport, CancelKeepsWhatWasImportedAndSaysHowMany)
{
    QByteArray text = "FirstName,LastName\r\n";
    for (int i = 1; i <= 900; ++i)
        text += QStringLiteral("P%1,L%1\r\n").arg(i).toUtf8();
    TImportContactsText w(contacts);
    w.ReadHeader(writeFile(QStringLiteral("c.csv"), text), S(","));
    w.BuildPreview();
    // DoImport takes a function that makes the progress display. The 701st text is set before the
    // cancel is noticed, so 700 of the 900 rows are stored.
    EXPECT_EQ(w.DoImport([] { return std::make_unique<CancellingProgress>(700); }), 700);
    EXPECT_EQ(prompts->texts(), QStringList{S("Importing contacts cancelled by user. 700 contacts imported, 0 skipped.")});
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 700);
    // The last, partly filled batch was committed and not left open.
    EXPECT_FALSE(db().inTransaction());
}

// A batch that the database rolls back itself (here the file cannot grow, as
// on a full disk) stops the import at once: nothing more is written outside
// a transaction, the counts said are those really stored, and the user is
// told how many were imported and why the rest were not.
TEST_F(TextImport, ADatabaseThatEndsTheBatchStopsTheImportAndSaysWhatWasKept)
{
    constexpr int Rows = 3000;
    // The text makes each contact take up room, and it also marks the imported ones: the contact
    // added below does not have it until it is overwritten.
    const QByteArray notes(300, 'n');
    QByteArray text = "FirstName,LastName,ContactNotes\r\n";
    for (int i = 1; i <= Rows; ++i)
        text += "P" + QByteArray::number(i) + ",L" + QByteArray::number(i) + "," + notes + "\r\n";
    // The duplicate question at row 150 commits the 149 before it.
    addContact(7, S("P150"), S("L150"));
    TImportContactsText w(contacts);
    w.ReadHeader(writeFile(QStringLiteral("full.csv"), text), S(","));
    w.BuildPreview();
    prompts->queueAnswer(PromptYes);
    // Room for some hundreds of the contacts, not for all.
    db().exec(S("PRAGMA max_page_count = %1").arg(db().intValue(S("PRAGMA page_count")) + 120));
    // Set to a value that no import returns, so an exception cannot be mistaken for an import of 0
    // contacts.
    int imported = -1;
    EXPECT_NO_THROW(imported = w.DoImport());
    // The limit is lifted again, because the second import below needs the room.
    db().exec(S("PRAGMA max_page_count = 1000000"));

    EXPECT_FALSE(db().inTransaction());
    const SqlParams imports{{S("Notes"), QString::fromLatin1(notes)}};
    const int stored = int(count(S("SELECT COUNT(*) FROM Contacts WHERE ContactNotes = :Notes"), imports));
    EXPECT_EQ(imported, stored);
    // The commit before the question makes 149 the least that can remain, however the batch after
    // it ends.
    EXPECT_GE(stored, 149);
    EXPECT_LT(stored, Rows / 2);
    // Only the first contacts of the file, none written after the lost batch
    // (the overwritten P150 among them only when its batch was committed).
    EXPECT_EQ(count(S("SELECT MAX(CAST(SUBSTR(FirstName, 2) AS INTEGER)) FROM Contacts WHERE ContactNotes = :Notes"), imports),
              stored);
    // With 149 stored, the old P150 is still there beside them, which makes 150. With 150 or more
    // it has been overwritten and is already in the count.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), qMax(stored, 150));
    // The numbers used by the lost batch are not left behind in ContactKey.
    EXPECT_EQ(count(S("SELECT LastKey FROM ContactKey")), count(S("SELECT MAX(ContactID) FROM Contacts")));
    EXPECT_EQ(prompts->texts(),
              (QStringList{S("The Vorn database already contains a contact named \"L150, P150\"\n\nDo you want to overwrite the "
                             "existing contact?"),
                           S("Importing contacts stopped: the database could not save them (database or disk is full).\r\n\r\n"
                             "%1 of the 3000 contacts were imported and are in the database. The other %2 were not imported.")
                               .arg(stored)
                               .arg(Rows - stored)}))
        << prompts->texts().join(S(" | ")).toStdString();
    EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Error);

    // Once there is room again, the same file imports as ever.
    prompts->clear();
    prompts->queueAnswer(PromptNoToAll);
    // The same preview is imported again without a new BuildPreview. The contacts already present
    // are skipped on one answer, and P150 is among them whether or not it was overwritten.
    EXPECT_EQ(w.DoImport(), Rows - qMax(stored, 150));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), Rows);
}

// Bad files: read as far as they are sound, never a crash.
TEST_F(TextImport, BadFilesAreReadAsFarAsTheyAreSound)
{
    {
        TImportContactsText w(contacts);
        // An empty file gives an empty grid and no exception; the next step fails because there is
        // nothing to tick.
        w.ReadHeader(writeFile(QStringLiteral("empty.csv"), ""), S(","));
        EXPECT_EQ(w.fields.rowCount(), 0);
        EXPECT_THROW(w.BuildPreview(), VornException);
    }
    {
        TImportContactsText w(contacts);
        // A header without rows is valid: the preview is built with no rows, and the import
        // returns 0.
        w.ReadHeader(writeFile(QStringLiteral("header.csv"), "First,Last"), S(","));
        map(w, {{1, "LastName"}});
        w.BuildPreview();
        EXPECT_EQ(w.preview.rowCount(), 0);
        EXPECT_EQ(w.DoImport(), 0);
    }
    {
        // Lines of delimiters only carry no contact; NUL bytes are dropped.
        TImportContactsText w(contacts);
        // The length of 28 is given because the text holds NUL bytes, and without it the array
        // would end after "Fi". The third line has blanks around its delimiter and still counts as
        // empty.
        w.ReadHeader(writeFile(QStringLiteral("nul.csv"), QByteArray("Fi\0rst,Last\n,,\n , \nA\0nn,Lee\n", 28)), S(","));
        EXPECT_EQ(w.HeaderFields.first(), S("First"));
        map(w, {{0, "FirstName"}, {1, "LastName"}});
        w.BuildPreview();
        EXPECT_EQ(previewRows(w), (QList<QStringList>{{S("Ann"), S("Lee")}}));
    }
    {
        // An unclosed quote: the rest of its line is ordinary text.
        TImportContactsText w(contacts);
        w.ReadHeader(writeFile(QStringLiteral("quote.csv"), "First,Last\n\"Ann,Lee\nBo,Ray\n"), S(","));
        map(w, {{0, "FirstName"}, {1, "LastName"}});
        w.BuildPreview();
        // The quote stays in the value, and the damage ends with the line: Bo's row is read as
        // usual.
        EXPECT_EQ(previewRows(w), (QList<QStringList>{{S("\"Ann"), S("Lee")}, {S("Bo"), S("Ray")}}));
    }
    {
        // 100,000 columns.
        QByteArray header, line;
        // The trailing delimiter leaves an empty field after F99999; it gets no row in the grid.
        for (int i = 0; i < 100000; ++i) {
            header += "F" + QByteArray::number(i) + ",";
            line += QByteArray::number(i) + ",";
        }
        TImportContactsText w(contacts);
        w.ReadHeader(writeFile(QStringLiteral("wide.csv"), header + "\n" + line + "\n"), S(","));
        ASSERT_EQ(w.fields.rowCount(), 100000);
        // Mapped in reverse on purpose: the preview columns follow the position in the file, not
        // the order of the calls, so "5" comes first.
        map(w, {{99999, "LastName"}, {5, "FirstName"}});
        w.BuildPreview();
        EXPECT_EQ(previewRows(w), (QList<QStringList>{{S("5"), S("99999")}}));
    }
    {
        // Binary bytes: whatever they decode to, the wizard goes on.
        QByteArray junk(70000, '\0');
        // A fixed starting value gives the same bytes on each run, so a failure can be repeated.
        // Unsigned arithmetic wraps round without undefined behaviour, and the top byte is used.
        quint32 x = 12345;
        for (char& c : junk) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        TImportContactsText w(contacts);
        w.ReadHeader(writeFile(QStringLiteral("junk.bin"), junk), S(","));
        // Whether a header comes out depends on how the bytes are decoded. When one does, field 0
        // is mapped so that BuildPreview has a column to work on.
        if (w.fields.rowCount() > 0) {
            w.fields.setMapping(0, S("ContactNotes"));
            w.BuildPreview();
            for (int r = 0; r < w.preview.rowCount(); ++r)
                EXPECT_FALSE(w.preview.cell(r, 0).contains(QChar(0)));
        }
    }
}

// ---- The window ----

namespace {

// Adds the shown wizard to the import fixture, so that tests press its buttons while the file,
// database and prompt helpers stay available.
struct ImportWizardUi : TextImport {
    std::unique_ptr<TFormImportContacts> form;
    void SetUp() override
    {
        TextImport::SetUp();
        form = std::make_unique<TFormImportContacts>(contacts);
        form->show();
    }
    void TearDown() override
    {
        // The wizard was built on contacts, so it is destroyed before the base fixture takes its
        // parts down.
        form.reset();
        TextImport::TearDown();
    }
    // A real mouse click, which a disabled button ignores. On step 3 the same button is Finish, so
    // this also starts the import.
    void clickNext() { QTest::mouseClick(form->nextButton(), Qt::LeftButton); }
};

} // namespace

// Goes through the whole wizard in one run: each step is tried first with input that must hold it
// back, then with input that lets it pass.
TEST_F(ImportWizardUi, StepsButtonsAndMessagesFollowTheWizard)
{
    EXPECT_EQ(form->windowTitle(), S("Import Contacts From Text File Wizard"));
    EXPECT_EQ(form->step(), 1);
    EXPECT_EQ(form->stepCaption()->text(), S("Step 1 of 3: Select file to import"));
    EXPECT_FALSE(form->backButton()->isEnabled());
    EXPECT_FALSE(form->nextButton()->isEnabled());
    EXPECT_TRUE(form->delimiterButton(TImportContactsText::DelimiterComma)->isChecked());
    EXPECT_TRUE(form->nextButton()->isDefault());

    // Headers that name no field: nothing is mapped by itself.
    const QString file = writeFile(QStringLiteral("w.txt"), "Full name;Town\nAnn Lee;Oslo\nBo Ray;Rome\n");
    // Next depends on the file being there and not merely on text in the box.
    form->fileNameBox()->setText(file + S(".missing"));
    EXPECT_FALSE(form->nextButton()->isEnabled());
    form->fileNameBox()->setText(file);
    EXPECT_TRUE(form->nextButton()->isEnabled());

    // Other without a delimiter: the error, and step 1 stays.
    form->delimiterButton(TImportContactsText::DelimiterOther)->setChecked(true);
    EXPECT_TRUE(form->otherDelimiterBox()->isEnabled());
    clickNext();
    EXPECT_EQ(form->step(), 1);
    EXPECT_EQ(prompts->texts(), QStringList{S("No delimiter specified.")});
    EXPECT_EQ(prompts->records().back().request.kind, PromptKind::Error);
    form->otherDelimiterBox()->setText(S(";"));
    clickNext();
    ASSERT_EQ(form->step(), 2);
    EXPECT_EQ(form->stepCaption()->text(), S("Step 2 of 3: Select and map the fields to import"));
    EXPECT_TRUE(form->backButton()->isEnabled());
    QAbstractItemModel* fields = form->tvFields()->model();
    EXPECT_EQ(fields->headerData(1, Qt::Horizontal).toString(), S("Text file field"));
    EXPECT_EQ(fields->headerData(2, Qt::Horizontal).toString(), S("Vorn contact field"));
    EXPECT_EQ(fields->rowCount(), 2);

    // Nothing is ticked yet, so the error from BuildPreview is shown and the wizard stays on step
    // 2.
    clickNext();
    EXPECT_EQ(form->step(), 2);
    EXPECT_EQ(prompts->texts().last(), S("No columns selected. Select at least one column."));

    // The drop-down of a mapping cell ticks its row.
    const QModelIndex cell = fields->index(0, 2);
    form->tvFields()->setCurrentIndex(cell);
    form->tvFields()->edit(cell);
    // edit() has opened the cell's editor, and indexWidget returns it as the combo box.
    auto* box = qobject_cast<QComboBox*>(form->tvFields()->indexWidget(cell));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->itemText(0), QString());
    box->setCurrentIndex(box->findText(S("Name")));
    // Qt sends activated for a choice made by the user and not for setCurrentIndex, so the test
    // sends it itself.
    emit box->activated(box->currentIndex());
    EXPECT_EQ(fields->data(fields->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The second field is mapped through the model, which ticks its row just as the drop-down
    // does; its values turn up as column 1 of the preview.
    fields->setData(fields->index(1, 2), S("HomeCity"), Qt::EditRole);

    clickNext();
    ASSERT_EQ(form->step(), 3);
    EXPECT_EQ(form->stepCaption()->text(), S("Step 3 of 3: Check and confirm"));
    EXPECT_EQ(form->nextButton()->text(), S("Finish"));
    QAbstractItemModel* data = form->tvData()->model();
    EXPECT_EQ(data->rowCount(), 2);
    EXPECT_EQ(data->headerData(0, Qt::Horizontal).toString(), S("Name"));
    EXPECT_EQ(data->data(data->index(1, 1)).toString(), S("Rome"));

    // Back to 2 and 1, forward again: the mapping is kept.
    QTest::mouseClick(form->backButton(), Qt::LeftButton);
    EXPECT_EQ(form->step(), 2);
    EXPECT_EQ(form->nextButton()->text(), S("Next >"));
    QTest::mouseClick(form->backButton(), Qt::LeftButton);
    EXPECT_EQ(form->step(), 1);
    // Two clicks lead from step 1 to step 3. The first reads the header of the unchanged file
    // again, which keeps ticks and mappings.
    clickNext();
    clickNext();
    ASSERT_EQ(form->step(), 3);
    // The preview has been built again, so its model is fetched anew rather than taken from the
    // earlier pointer.
    data = form->tvData()->model();
    data->setData(data->index(0, 1), S("Tromsø"), Qt::EditRole);

    // Cancel asks; Cancel on the question keeps the wizard.
    prompts->queueAnswer(PromptCancel);
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(prompts->records().back().request.text, S("Cancel Import Contacts Wizard?"));
    EXPECT_EQ(prompts->records().back().request.buttons, PromptOk | PromptCancel);
    EXPECT_TRUE(form->isVisible());

    // Removes the earlier errors and the cancel question, so that the final message can be
    // compared as the complete list.
    prompts->clear();
    clickNext();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    EXPECT_EQ(prompts->texts(), QStringList{S("Importing contacts ready.\r\n\r\n2 contacts imported, 0 skipped.")});
    // Name only: it becomes the first name too.
    EXPECT_EQ(stored("FirstName, Name, HomeCity"),
              (QList<QStringList>{{S("Ann Lee"), S("Ann Lee"), S("Tromsø")}, {S("Bo Ray"), S("Bo Ray"), S("Rome")}}));
}

// Escape takes the same way out as the Cancel button: the question comes first, and Ok closes the
// wizard as rejected with nothing stored.
TEST_F(ImportWizardUi, EscapeAndOkCloseWithoutImporting)
{
    form->fileNameBox()->setText(writeFile(QStringLiteral("e.csv"), "A\nb\n"));
    clickNext();
    ASSERT_EQ(form->step(), 2);
    prompts->queueAnswer(PromptOk);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), int(QDialog::Rejected));
    EXPECT_EQ(prompts->texts(), QStringList{S("Cancel Import Contacts Wizard?")});
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Contacts")), 0);
}

// Opens the wizard from the contacts window by its menu command and checks that it is modal and on
// its first step.
TEST_F(TextImport, ContactsWindowOpensTheWizardAndEnablesTheImports)
{
    TFormContacts window(contacts);
    window.show();
    for (const char* caption : {"From Microsoft Outlook...", "From Text File...", "From Address Book (vCard files)..."}) {
        QAction* a = window.command(QLatin1String(caption));
        ASSERT_NE(a, nullptr) << caption;
        EXPECT_TRUE(a->isEnabled()) << caption;
    }
    bool seen = false;
    // Queued before the command is triggered, because trigger() returns only after the modal
    // wizard closes. The timer fires in the wizard's own event loop, finds it among the top-level
    // widgets, notes its state and closes it.
    QTimer::singleShot(0, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wizard = qobject_cast<TFormImportContacts*>(w); wizard && wizard->isVisible()) {
                seen = wizard->isModal() && wizard->step() == 1;
                wizard->done(QDialog::Rejected);
            }
    });
    window.command(S("From Text File..."))->trigger();
    EXPECT_TRUE(seen);
}
