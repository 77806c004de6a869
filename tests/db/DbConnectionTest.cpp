/*
 * Drives the SQLite connection wrapper against real database files in temporary directories. Most
 * tests open a file with Mode::Create, change it through exec or execScript, and read it back
 * through the value, select and row helpers. Failures arrive as EDatabaseError, whose kind() tells
 * callers a missing, corrupt, locked or read-only database from a plain SQL error. Tests about
 * locks, read-only access and kept statements open several connections on one path. The later ones
 * also ask SQLite itself, through handle(), which statements still exist or are running.
 */
#include "DbConnection.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {
// Builds a path only; the file appears when a connection opens it with Mode::Create. The name is
// fixed and the tests create a table t in it, so they rely on getting a directory of their own. A
// test that needs two connections on one file must keep the returned path.
QString newFile() { return TestEnv::makeTempDir() + QStringLiteral("/x.sqlite"); }
}

TEST(DbConnection, SetsUpEveryConnection)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    EXPECT_EQ(db.stringValue("PRAGMA journal_mode").toLower(), "delete");
    // SQLite does not enforce foreign keys on this connection, so deleting a parent row neither
    // fails nor cascades.
    EXPECT_EQ(db.intValue("PRAGMA foreign_keys"), 0);
    EXPECT_EQ(db.busyWaitMs(), DbConnection::BusyTimeoutMs);
    // Double-quoted strings are identifiers only: a stray "text" literal fails.
    db.exec("CREATE TABLE t (Name VARCHAR(20))");
    // By default SQLite falls back to reading an unmatched double-quoted name as a string. Here
    // "x" must resolve to a column, so a misquoted value fails to compile instead of being stored
    // or compared as text.
    EXPECT_THROW(db.exec("INSERT INTO t (Name) VALUES (\"x\")"), EDatabaseError);
    EXPECT_THROW(db.exec("SELECT * FROM t WHERE Name = \"x\""), EDatabaseError);
    // Unicode-aware case functions.
    EXPECT_EQ(db.stringValue("SELECT UPPER(:s)", {{"s", QString::fromUtf8("café ærøskøbing")}}),
              QString::fromUtf8("CAFÉ ÆRØSKØBING"));
    // SQLite's built-in LOWER folds ASCII letters only and would give "École", with the first
    // letter unchanged.
    EXPECT_EQ(db.stringValue("SELECT LOWER(:s)", {{"s", QString::fromUtf8("ÉCOLE")}}), QString::fromUtf8("école"));
    EXPECT_TRUE(db.value("SELECT UPPER(NULL)").isNull());
}

TEST(DbConnection, CaseFunctionsAgreeWithQtOnAsciiAndOtherText)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    // The letters' neighbours in ASCII ('@', '[', '`', '{') must stay as they are.
    const QString longAscii = QStringLiteral("Mixed Case Name ").repeated(40);
    // The list mixes empty, short and long ASCII (16 characters repeated 40 times make 640) with
    // text beyond ASCII. "straße" matters because its upper case "STRASSE" is one letter longer,
    // so a result cannot be assumed to have the length of its input.
    const QStringList values = {QString(""), "a", "Z", "@AZ[`az{", "O'Neill-Smith 42", "MacDONALD", "tab\tand\nline",
                                longAscii, QString::fromUtf8("Zoë"), QString::fromUtf8("ÅSA"), QString::fromUtf8("straße"),
                                QString::fromUtf8("Ærøskøbing 東京")};
    for (const QString& v : values) {
        EXPECT_EQ(db.stringValue("SELECT LOWER(:s)", {{"s", v}}), v.toLower()) << v.toStdString();
        EXPECT_EQ(db.stringValue("SELECT UPPER(:s)", {{"s", v}}), v.toUpper()) << v.toStdString();
    }
    // Empty text stays text, numbers become their text, NULL stays NULL.
    const QVariant empty = db.value("SELECT LOWER('')");
    // isNull() has to be checked apart from the text, because a NULL would also read back as an
    // empty string.
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.toString(), QString());
    EXPECT_EQ(db.stringValue("SELECT TYPEOF(LOWER(12))"), "text");
    EXPECT_EQ(db.stringValue("SELECT LOWER(12.5)"), "12.5");
    EXPECT_TRUE(db.value("SELECT LOWER(NULL)").isNull());
    // Sorting by LOWER() puts ASCII and other names in one case-blind order.
    db.exec("CREATE TABLE t (Name TEXT)");
    for (const QString& v : {QStringLiteral("beta"), QStringLiteral("Alpha"), QString::fromUtf8("ÉCOLE"), QStringLiteral("ALPHA2"),
                             QStringLiteral("Beta2")})
        db.exec("INSERT INTO t (Name) VALUES (:n)", {{"n", v}});
    QStringList order;
    db.forEachRow("SELECT Name FROM t ORDER BY LOWER(Name), Name", {}, [&](const QVariantList& row) { order << row[0].toString(); });
    // The sort keys are alpha, alpha2, beta, beta2 and école. Sorting by Name alone would compare
    // bytes and give ALPHA2, Alpha, Beta2, beta.
    EXPECT_EQ(order, (QStringList{"Alpha", "ALPHA2", "beta", "Beta2", QString::fromUtf8("ÉCOLE")}));
}

TEST(DbConnection, BoundValuesAreStoredAndFoundExactlyAsTyped)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    db.exec("CREATE TABLE t (ID INTEGER PRIMARY KEY, Name TEXT, D DATE, B BOOLEAN)");
    // Each value would change the statement if it were pasted into the SQL: quotes, a closing
    // bracket with a second statement, text that looks like a parameter, and comment marks.
    const QStringList values = {"O'Neill", "\"City\"", "'); DROP TABLE t; --", QString::fromUtf8("Ærøskøbing"), ":Name",
                                "a -- b /* c */"};
    for (const QString& v : values)
        db.exec("INSERT INTO t (Name, D, B) VALUES (:Name, :D, :B)",
                {{"Name", v}, {"D", QDate(2024, 2, 29)}, {"B", true}});
    // The table still exists, so the DROP TABLE text was stored as data. Asking for "T" also shows
    // that table names are matched without regard to case.
    EXPECT_TRUE(db.hasTable("T"));
    for (const QString& v : values) {
        EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM t WHERE Name = :Name", {{"Name", v}}), 1) << v.toStdString();
        // The parameter is named with its colon here and without it above; both forms bind the
        // same placeholder.
        EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM t WHERE UPPER(Name) = UPPER(:Name)", {{":Name", v}}), 1);
    }
    // A bound QDate is stored as ISO text, so comparing dates as strings also puts them in
    // calendar order.
    EXPECT_EQ(db.stringValue("SELECT D FROM t LIMIT 1"), "2024-02-29");
    EXPECT_EQ(db.intValue("SELECT B FROM t LIMIT 1"), 1);
    // A parameter that is not supplied is NULL.
    EXPECT_TRUE(db.value("SELECT :Missing").isNull());
    // Quotes inside literals are not parameters.
    EXPECT_EQ(db.stringValue("SELECT ':NotAParam'"), ":NotAParam");
}

TEST(DbConnection, HelpersReturnEmptyForNoRowAndRaiseOnErrors)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    db.exec("CREATE TABLE t (A INTEGER, B TEXT)");
    EXPECT_EQ(db.stringValue("SELECT B FROM t"), QString());
    // No row gives 0, the same as a stored 0. A caller that must tell them apart needs value() or
    // select().
    EXPECT_EQ(db.intValue("SELECT A FROM t"), 0);
    // exec returns the number of rows written, here two from one INSERT.
    EXPECT_EQ(db.exec("INSERT INTO t VALUES (1, 'x'), (2, NULL)"), 2);
    const SqlRows rows = db.select("SELECT A, B FROM t ORDER BY A");
    ASSERT_EQ(rows.size(), 2);
    // Rows count from 0, so index 1 is the second row in order of A, (2, NULL). Column names are
    // matched ignoring case.
    EXPECT_EQ(rows.value(1, "a").toInt(), 2);
    EXPECT_TRUE(rows.value(1, "B").isNull());
    EXPECT_EQ(db.columns("t"), (QStringList{"A", "B"}));
    EXPECT_TRUE(db.hasColumn("T", "b"));
    try {
        db.exec("SELEC nothing");
        // FAIL() records the failure and leaves the test, so the handler below sees only what exec
        // threw.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::General);
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST(DbConnection, IsValidSqlCompilesWithoutRunning)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    db.exec("CREATE TABLE t (A INTEGER)");
    db.exec("INSERT INTO t VALUES (1)");
    EXPECT_TRUE(db.isValidSql("SELECT A FROM t WHERE A > 0"));
    EXPECT_FALSE(db.isValidSql("SELECT FROM WHERE"));
    // Validity depends on the current schema: the syntax is fine, but t has no column Nope.
    EXPECT_FALSE(db.isValidSql("SELECT Nope FROM t"));
    EXPECT_FALSE(db.isValidSql("DELETE FROM t"));   // a statement that writes is never valid here
    EXPECT_TRUE(db.isValidSql("SELECT A FROM t;"));
    EXPECT_FALSE(db.isValidSql("SELECT A FROM t; DELETE FROM t"));
    // The row inserted above is still there, so checking the DELETE texts did not run them.
    EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM t"), 1);
}

// readOnlyQueryProblem returns an empty string for an acceptable query and otherwise the reason
// for refusing it; isValidSql must give the same verdict. SQLite's own read-only test is not
// enough, because it also reports a plain BEGIN or COMMIT as read-only.
TEST(DbConnection, StoredQueriesAreOnlySingleReadOnlySelects)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    db.exec("CREATE TABLE t (A INTEGER, B TEXT)");
    db.exec("INSERT INTO t VALUES (1, 'x;y')");
    struct Case {
        const char* sql;
        const char* problem;   // a word of the reason, or nullptr when accepted
    };
    // The expected reasons also fix which one wins. A text that starts with BEGIN is refused for
    // the transaction even when a SELECT follows, while a SELECT followed by BEGIN is refused as
    // more than one statement. WITH can lead to a SELECT or to a write, so the first word alone
    // cannot decide. Semicolons inside strings or comments do not split a statement.
    const Case cases[] = {
        {"SELECT A FROM t", nullptr},
        {"  -- comment\n /* c */ select A from t where B = 'x;y';", nullptr},
        {"WITH q AS (SELECT A FROM t) SELECT A FROM q", nullptr},
        {"SELECT A FROM t;;  -- done", nullptr},
        {"SELECT \"A\" FROM [t] WHERE B <> ';'", nullptr},
        {"BEGIN", "transactions (BEGIN)"},
        {"begin immediate", "transactions (BEGIN)"},
        {"BEGIN EXCLUSIVE TRANSACTION", "transactions (BEGIN)"},
        {"SAVEPOINT s1", "transactions (SAVEPOINT)"},
        {"RELEASE s1", "transactions (RELEASE)"},
        {"COMMIT", "transactions (COMMIT)"},
        {"END", "transactions (END)"},
        {"ROLLBACK", "transactions (ROLLBACK)"},
        {"/* x */ BEGIN; SELECT A FROM t", "transactions (BEGIN)"},
        {"PRAGMA locking_mode = EXCLUSIVE", "PRAGMA"},
        {"PRAGMA table_info(t)", "PRAGMA"},
        {"ATTACH DATABASE 'other.sqlite' AS o", "ATTACH"},
        {"DETACH DATABASE o", "DETACH"},
        {"SELECT A FROM t; SELECT B FROM t", "more than one statement"},
        {"SELECT A FROM t; BEGIN", "more than one statement"},
        {"SELECT A FROM t; -- x\n DELETE FROM t", "more than one statement"},
        {"EXPLAIN SELECT A FROM t", "not a SELECT"},
        {"EXPLAIN QUERY PLAN SELECT A FROM t", "not a SELECT"},
        {"VALUES (1)", "not a SELECT"},
        {"DELETE FROM t", "not a SELECT"},
        {"WITH q AS (SELECT A FROM t) DELETE FROM t WHERE A IN q", "changes data"},
        {"WITH q AS (SELECT 1) INSERT INTO t (A) SELECT * FROM q", "changes data"},
        {"SELECT Nope FROM t", "no such column"},
        {"", "empty"},
        {"  -- nothing\n", "empty"},
    };
    for (const Case& c : cases) {
        const QString problem = db.readOnlyQueryProblem(QString::fromUtf8(c.sql));
        if (!c.problem) {
            EXPECT_TRUE(problem.isEmpty()) << c.sql << ": " << problem.toStdString();
            EXPECT_TRUE(db.isValidSql(QString::fromUtf8(c.sql))) << c.sql;
        } else {
            // Only a fragment is compared, ignoring case, so the rest of the sentence can be
            // reworded without touching the table.
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem), Qt::CaseInsensitive))
                << c.sql << ": " << problem.toStdString();
            EXPECT_FALSE(db.isValidSql(QString::fromUtf8(c.sql))) << c.sql;
        }
    }
    // Nothing was run: no transaction is open and the row is still there.
    EXPECT_NE(sqlite3_get_autocommit(db.handle()), 0);
    EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM t"), 1);
    EXPECT_EQ(ReadOnlyQueryRefusal(QStringLiteral("The query of the \"Flats\" web category"),
                                   db.readOnlyQueryProblem(QStringLiteral("BEGIN"))),
              QStringLiteral("The query of the \"Flats\" web category is not a single read-only SELECT statement and "
                             "is not run. It controls transactions (BEGIN), which would block the other users' changes."));
}

TEST(DbConnection, ReadOnlyConnectionRefusesWrites)
{
    const QString file = newFile();
    {
        // The inner block closes this connection before the read-only one opens, so the row read
        // below comes from the file.
        DbConnection db(file, DbConnection::Mode::Create);
        db.exec("CREATE TABLE t (A INTEGER)");
        db.exec("INSERT INTO t VALUES (1)");
    }
    DbConnection ro(file, DbConnection::Mode::ReadOnly);
    EXPECT_TRUE(ro.isReadOnly());
    EXPECT_EQ(ro.intValue("SELECT COUNT(*) FROM t"), 1);
    for (const char* sql : {"DELETE FROM t", "DROP TABLE t", "INSERT INTO t VALUES (2)"}) {
        try {
            ro.exec(sql);
            // ADD_FAILURE notes the problem and goes on with the next statement, where FAIL would
            // end the test.
            ADD_FAILURE() << sql;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), EDatabaseError::ReadOnly) << sql;
        }
    }
    EXPECT_EQ(ro.intValue("SELECT COUNT(*) FROM t"), 1);
    // ATTACH creates a database that does not exist when the connection may write. Both the error
    // and the absent file are checked, since an error alone would not show that nothing was left
    // on disk.
    EXPECT_THROW(ro.exec("ATTACH DATABASE :F AS other", {{"F", file + "2"}}), EDatabaseError);
    EXPECT_FALSE(QFile::exists(file + "2"));
}

TEST(DbConnection, MissingAndCorruptFilesAreReported)
{
    const QString dir = TestEnv::makeTempDir();
    try {
        // The default mode opens existing files only. A mistyped path must give Missing and must
        // not leave a new empty database behind, as checked after the handler.
        DbConnection db(dir + "/none.sqlite");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Missing);
    }
    EXPECT_FALSE(QFile::exists(dir + "/none.sqlite"));
    QFile f(dir + "/bad.sqlite");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes lack the SQLite file header. SQLite does not read a file when merely opening it,
    // so for the constructor to throw Corrupt it has to touch the contents itself.
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
        DbConnection db(dir + "/bad.sqlite");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Corrupt);
    }
}

TEST(DbConnection, LockedByAnotherConnectionBecomesLockedError)
{
    const QString file = newFile();
    DbConnection a(file, DbConnection::Mode::Create);
    a.exec("CREATE TABLE t (A INTEGER)");
    // The short wait of 50 ms keeps the test quick; the insert below has to sit it out before it
    // fails.
    DbConnection b(file, DbConnection::Mode::ReadWrite, 50);
    // IMMEDIATE takes the write lock at once. A plain BEGIN takes no lock until its first
    // statement, and the insert through b would succeed.
    a.exec("BEGIN IMMEDIATE");
    try {
        b.exec("INSERT INTO t VALUES (1)");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
    }
    a.exec("COMMIT");
    b.exec("INSERT INTO t VALUES (1)");
    // One row, not two: the insert that timed out left nothing behind, and its repeat after the
    // COMMIT was stored.
    EXPECT_EQ(a.intValue("SELECT COUNT(*) FROM t"), 1);
}

TEST(DbConnection, ExecScriptRunsSeveralStatements)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    // The semicolon inside 'a;b' and the comment between statements must not upset the splitting;
    // two rows show that both inserts ran.
    db.execScript("CREATE TABLE t (A TEXT); INSERT INTO t VALUES ('a;b'); -- comment\nINSERT INTO t VALUES ('c');");
    EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM t"), 2);
    EXPECT_THROW(db.execScript("INSERT INTO nowhere VALUES (1);"), EDatabaseError);
}

TEST(DbConnection, OneStatementPerCall)
{
    DbConnection db(newFile(), DbConnection::Mode::Create);
    db.exec("CREATE TABLE t (A INTEGER)");
    // Semicolons, blanks and comments after the statement do not count as a second one.
    db.exec("INSERT INTO t VALUES (1); -- a comment\n ;  ");
    for (const char* sql : {"SELECT A FROM t; DELETE FROM t", "SELECT A FROM t; DELETE FROM t; --",
                            "INSERT INTO t VALUES (2); DROP TABLE t"})
        EXPECT_THROW(db.exec(sql), EDatabaseError) << sql;
    EXPECT_FALSE(db.isValidSql("SELECT A FROM t; -- x\n DELETE FROM t"));
    EXPECT_TRUE(db.isValidSql("SELECT A FROM t; -- x"));
    // Still one row, so in "INSERT ...; DROP ..." the INSERT did not run either: such text is
    // refused before its first statement is executed.
    EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM t"), 1);
}

namespace {
// Counts the process's open descriptors from the Linux /proc listing. Other parts of the process
// hold descriptors too, so only the difference between two calls means anything.
int openFileCount() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }
}

// A statement refused after it was compiled (text after it, a value too long
// to bind) is finalised at once, so the connection closes with nothing left.
TEST(DbConnection, RefusedStatementsLeaveNothingOpen)
{
    const QString file = newFile();
    { DbConnection create(file, DbConnection::Mode::Create); create.exec("CREATE TABLE t (A TEXT)"); }
    const int filesBefore = openFileCount();
    {
        DbConnection db(file);
        // Lowers SQLite's limit for a string or blob to 100 bytes on this connection, so that
        // binding the 500-byte values below fails after their statements have compiled.
        sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 100);
        struct Case { const char* sql; SqlParams params; };
        // The cases stop at different points: text left over after compiling, a failure to
        // compile, and a failure to bind, once as text and once as a blob.
        const Case cases[] = {
            {"SELECT A FROM t; DELETE FROM t", {}},
            {"SELECT A FROM nowhere", {}},
            {"INSERT INTO t (A) VALUES (:A)", {{"A", QString(500, QLatin1Char('x'))}}},
            {"SELECT A FROM t WHERE A = :A", {{"A", QByteArray(500, 'x')}}},
        };
        // Statements run before are kept compiled and reset for their next
        // run; a refused one is neither kept nor left running.
        const auto statements = [&db] {
            int n = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
                ++n;
            return n;
        };
        // The baseline is taken after opening, because the connection may already keep statements
        // of its own.
        const int kept = statements();
        // Looks for a running statement, one with the refused text, or a changed count. The count
        // is needed because SQLite keeps only the text of the statement it compiled, so "SELECT A
        // FROM t; DELETE FROM t" would not match by its text.
        const auto refusedLeftOpen = [&](const char* sql) {
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
                if (sqlite3_stmt_busy(s) || qstrcmp(sqlite3_sql(s), sql) == 0)
                    return true;
            return statements() != kept;
        };
        for (const Case& c : cases) {
            EXPECT_THROW(db.exec(c.sql, c.params), EDatabaseError) << c.sql;
            EXPECT_FALSE(refusedLeftOpen(c.sql)) << c.sql;
        }
        EXPECT_THROW(db.select("SELECT A FROM t; SELECT 1"), EDatabaseError);
        EXPECT_FALSE(refusedLeftOpen("SELECT A FROM t; SELECT 1"));
    }
    // A statement that was never finalised would keep SQLite from fully closing the connection,
    // and the file's descriptor would stay open.
    EXPECT_EQ(openFileCount(), filesBefore);
}

// Statements are kept compiled for their next run: they must still follow
// the schema as this or another connection changes it, take values afresh,
// hold no lock between runs, and go with their connection.
TEST(DbConnection, KeptStatementsFollowTheSchemaAndHoldNothing)
{
    const QString file = newFile();
    { DbConnection create(file, DbConnection::Mode::Create); create.exec("CREATE TABLE t (A TEXT)"); }
    const int filesBefore = openFileCount();
    {
        DbConnection db(file);
        DbConnection other(file);
        for (const char* a : {"one", "two"})
            db.exec("INSERT INTO t (A) VALUES (:A)", {{"A", QString::fromLatin1(a)}});
        EXPECT_EQ(db.stringValue("SELECT A FROM t WHERE A = :A", {{"A", "two"}}), "two");
        // A value not given is NULL again, not the one bound before.
        EXPECT_EQ(db.value("SELECT COUNT(A) FROM t WHERE A = :A").toInt(), 0);
        EXPECT_EQ(db.select("SELECT * FROM t").columns, QStringList{"A"});
        // Read twice, then another connection writes and changes the table.
        EXPECT_EQ(db.select("SELECT A FROM t ORDER BY A").size(), 2);
        // The same text again, so this run can use the statement kept from the line before.
        EXPECT_EQ(db.select("SELECT A FROM t ORDER BY A").size(), 2);
        other.exec("INSERT INTO t (A) VALUES ('three')");
        other.exec("ALTER TABLE t ADD COLUMN B TEXT");
        other.exec("UPDATE t SET B = 'b'");
        EXPECT_EQ(db.select("SELECT A FROM t ORDER BY A").size(), 3);
        // SQLite recompiles an outdated statement only when it is stepped. Column names read from
        // the kept statement before that would still be just A.
        EXPECT_EQ(db.select("SELECT * FROM t").columns, (QStringList{"A", "B"}));
        EXPECT_EQ(db.stringValue("SELECT B FROM t WHERE A = 'one'"), "b");
        // This connection changes it too.
        db.exec("ALTER TABLE t ADD COLUMN C TEXT DEFAULT 'c'");
        EXPECT_EQ(db.select("SELECT * FROM t").columns, (QStringList{"A", "B", "C"}));
        EXPECT_EQ(db.stringValue("SELECT C FROM t WHERE A = 'one'"), "c");
        db.exec("DROP TABLE t");
        // The kept statement must not outlive its table; once the other connection creates t
        // again, the same text works and finds no rows.
        EXPECT_THROW(db.select("SELECT A FROM t ORDER BY A"), EDatabaseError);
        other.exec("CREATE TABLE t (A TEXT)");
        EXPECT_EQ(db.select("SELECT A FROM t ORDER BY A").size(), 0);
        for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
            EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);
        // Nothing kept holds a lock: another connection writes at once.
        other.setBusyWait(0);
        EXPECT_NO_THROW(other.exec("INSERT INTO t (A) VALUES ('x')"));
        // SQLite refuses VACUUM while another statement on the same connection is running, so
        // success shows that the kept ones are all reset.
        EXPECT_NO_THROW(db.exec("VACUUM"));
    }
    EXPECT_EQ(openFileCount(), filesBefore);
}
