#pragma once
// One connection to one SQLite database file, set up the same way every time:
// double-quoted string literals off, Unicode UPPER/LOWER, journal mode DELETE,
// a busy time-out, foreign keys off. All SQL of the program runs through a
// connection's helpers or through a Dataset; values are always bound.

#include "DbError.h"
#include "SqlValue.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <initializer_list>

struct sqlite3;

// The rows of a finished SELECT.
struct SqlRows {
    QStringList columns;
    QList<QVariantList> rows;
    int columnIndex(const QString& name) const;   // case-insensitive; -1 when absent
    QVariant value(int row, const QString& column) const;
    bool isEmpty() const { return rows.isEmpty(); }
    int size() const { return int(rows.size()); }
};

// Makes fileName as an empty file with the permissions of any new file of
// this user (the umask's), unless it exists; SQLite opens it as a new database.
void CreateEmptyDatabaseFile(const QString& fileName);

class DbConnection {
public:
    enum class Mode {
        ReadWrite,      // the file must exist
        Create,         // read-write; a missing file is created
        ReadOnly,       // for SQL that users or exchanged files supply
    };
    static constexpr int BusyTimeoutMs = 5000;

    // Throws EDatabaseError (Missing, Corrupt, ReadOnly, Locked, General).
    explicit DbConnection(const QString& fileName, Mode mode = Mode::ReadWrite, int busyTimeoutMs = BusyTimeoutMs);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    const QString& fileName() const { return fileName_; }
    bool isReadOnly() const { return mode_ == Mode::ReadOnly; }
    int busyTimeoutMs() const { return busyTimeoutMs_; }
    // How long one statement waits for another copy's lock before it fails as
    // Locked; busyTimeoutMs() unless changed. The wait polls the lock in short
    // random steps, so that readers are not starved by copies writing back to
    // back.
    int busyWaitMs() const { return busyWaitMs_; }
    void setBusyWait(int ms) { busyWaitMs_ = ms; }

    // Runs one statement; returns the number of rows it changed.
    int exec(const QString& sql, const SqlParams& params = {});
    // First column of the first row; a null QVariant when there is no row.
    QVariant value(const QString& sql, const SqlParams& params = {});
    QString stringValue(const QString& sql, const SqlParams& params = {});   // empty for no row / NULL
    qint64 intValue(const QString& sql, const SqlParams& params = {});       // 0 for no row / NULL / empty
    SqlRows select(const QString& sql, const SqlParams& params = {});
    // Calls f for every row (values in column order) without keeping them.
    void forEachRow(const QString& sql, const SqlParams& params,
                    const std::function<void(const QVariantList& row)>& f);
    qint64 lastInsertId();
    // The one check of SQL that is stored or comes from files (saved filters,
    // web categories, the enquiry filter): empty when it is a single SELECT
    // (or WITH ... SELECT) that SQLite compiles here and reports read-only;
    // otherwise a sentence saying why not. Compiles, never runs: BEGIN,
    // SAVEPOINT or PRAGMA locking_mode count as read-only to SQLite but
    // would hold locks that block every other copy's writes.
    QString readOnlyQueryProblem(const QString& sql);
    // The part of that check that needs no database: the kind of statement
    // and that there is only one. holdsLocks tells a refusal for a statement
    // that would keep locks or reach other files (transaction control,
    // PRAGMA, ATTACH, a second statement) from one that is merely no SELECT.
    static QString readOnlyQueryShapeProblem(const QString& sql, bool* holdsLocks = nullptr);
    // True when readOnlyQueryProblem() finds nothing.
    bool isValidSql(const QString& sql);
    // Names of the columns the statement returns (compiled, not run); empty
    // when it does not compile.
    QStringList resultColumns(const QString& sql);
    // Runs a trusted script of several statements (the shipped definitions).
    void execScript(const QString& script);

    QStringList tables();                        // user tables, as stored
    bool hasTable(const QString& table);         // case-insensitive
    QStringList columns(const QString& table);   // as declared, in order
    bool hasColumn(const QString& table, const QString& column);

    // Transaction state; see Transaction.
    int transactionDepth() const { return depth_; }
    bool inTransaction() const { return depth_ > 0; }
    // Why the engine itself ended the transaction of the last outermost guard
    // after a failed statement (a full disk, an I/O error, ON CONFLICT
    // ROLLBACK), as the engine said it; empty when it did not. Everything of
    // that transaction is gone, and every later statement inside the guard
    // raises instead of running outside any transaction.
    const QString& lostTransactionReason() const { return lostReason_; }

    sqlite3* handle() const { return handle_; }
    // The descriptor of the side file through which copies taking numbers
    // take turns (GetNextNumber): -2 until first needed, -1 when there is
    // none to use. Closed with the connection.
    int& numberTurnsFile() { return numberTurnsFile_; }
    QSqlDatabase& database() { return db_; }
    // Turns a failed Qt query into the right EDatabaseError.
    [[noreturn]] static void raise(const QSqlError& error, const QString& sql = {});
    // The engine's last error on this connection as an EDatabaseError.
    [[noreturn]] void raiseEngineError(int code);
    // Raises when a guard's transaction is open but the engine has ended it.
    void checkTransactionAlive();

private:
    friend class Transaction;
    friend class Savepoint;
    friend class SqlCursor;
    void setUp();
    // Statements run lately, kept compiled and reset for their next run:
    // compiling costs more than running most of the program's small statements.
    struct KeptStatement {
        QByteArray sql;
        struct sqlite3_stmt* stmt;
    };
    struct sqlite3_stmt* takeStatement(const QByteArray& sql);
    void keepStatement(QByteArray sql, struct sqlite3_stmt* stmt);
    void dropKeptStatements();
    QList<KeptStatement> kept_;   // the most recently used last
    static int busyHandler(void* self, int count);

    QString fileName_;
    QString name_;
    Mode mode_;
    int busyTimeoutMs_;
    int busyWaitMs_;
    qint64 busySince_ = 0;   // ms tick at which the current wait began
    int numberTurnsFile_ = -2;
    QSqlDatabase db_;
    sqlite3* handle_ = nullptr;
    int depth_ = 0;
    bool doomed_ = false;   // an inner level failed: the outermost must roll back
    QString lostReason_;
    int lostCode_ = 0;
};

// The refusal shown for a stored query that fails the check: What names the
// query ("The query of the \"Flats\" category").
QString ReadOnlyQueryRefusal(const QString& what, const QString& problem);

// Reads the rows of one SELECT straight from the engine (the fast path of
// datasets and of the row helpers). Values: qint64, double, QString,
// QByteArray, or a null QVariant.
class SqlCursor {
public:
    SqlCursor(DbConnection& db, const QString& sql, const SqlParams& params = {});
    ~SqlCursor();
    SqlCursor(const SqlCursor&) = delete;
    SqlCursor& operator=(const SqlCursor&) = delete;
    int columnCount() const { return columns_; }
    QString columnName(int i) const;
    bool next();              // false after the last row
    // Starts the statement again with new values (compiled once, run per row of a caller).
    void rebind(const SqlParams& params);
    // The same with integers for the parameters in the order they appear:
    // the fast path of a statement run once for each of many rows.
    void rebindIntegers(std::initializer_list<qint64> values);
    // Ends the current run without finalising, so no read lock stays behind.
    void reset();
    // One parameter (1-based, in the order they appear) for the next run,
    // after reset(): the fast path of a statement kept for many rows, without
    // a map of names. A null text binds NULL; other values as rebind() does.
    void bindText(int position, QStringView text);
    // The same for text already in UTF-8 (valid UTF-8; bytes given as they are stored).
    void bindUtf8(int position, QByteArrayView utf8);
    void bindInteger(int position, qint64 value);
    void bindValue(int position, const QVariant& value);
    QVariant value(int i) const;
    // The cell as the engine holds it, without converting: its SQLITE_* type,
    // and for text and blobs its bytes (valid until the next step).
    int columnType(int i) const;
    qint64 integerValue(int i) const;
    double realValue(int i) const;
    QByteArrayView bytesValue(int i) const;
    // The cell itself, for reading a row with sqlite3_value_* calls: one call
    // into the engine per cell instead of one per question (valid until the
    // next step; the cursor's connection is used on one thread only).
    struct sqlite3_value* cell(int i) const;

private:
    void bind(const SqlParams& params);
    void bindOrDrop(const SqlParams& params);
    void bindAt(int position, const QVariant& v);
    DbConnection& db_;
    QByteArray sql_;   // empty when the statement is not kept for its next run
    struct sqlite3_stmt* stmt_ = nullptr;
    int columns_ = 0;
    // The UTF-8 of each text bindText() bound, kept until its next value so the
    // engine need not copy it; reused from row to row.
    QList<QByteArray> texts_;
    bool stepped_ = false;   // a row came since the last reset
};

// Asks question (Yes/No, warning) each time fn fails because the database is
// locked by another copy; Yes runs fn again, No passes the error on. An error
// the user already answered (see setLockWaitHandler) is passed on unasked.
void retryWhileLocked(const QString& question, const std::function<void()>& fn);

// ---- Waiting for another copy's write lock
//
// A write of this copy that waited the busy time-out for another copy's lock
// fails as Locked. Where a handler is installed for the calling thread (the
// program installs one on its GUI thread), it is asked instead whether to
// wait on, at the places where nothing of the failed work was done and this
// copy holds no lock: the BEGIN IMMEDIATE of an outermost Transaction and a
// write outside any transaction. True tries the same step again; false
// raises the Locked error marked as answered (EDatabaseError::alreadyAnswered).
// Threads without a handler raise as before.

// What the waiting write was about: a record being edited in a form (the
// datasets that ask about a locked record) or any other table.
enum class LockWaitSubject { Table, Record };
using LockWaitHandler = std::function<bool(LockWaitSubject subject)>;
// Installs handler for the calling thread only; returns the one it replaces.
LockWaitHandler setLockWaitHandler(LockWaitHandler handler);
// True when a Locked failure on db may be asked about now: a handler is
// installed for this thread, no question is already on screen, no
// LockWaitQuiet scope is open, and db has no open transaction and no
// statement under way (so this copy holds no lock of it).
bool canAskLockWait(DbConnection& db);
// Asks the handler (after canAskLockWait); true for "try again".
bool askLockWait();

// While one lives, this thread's lock waits are about a record (see LockWaitSubject).
class LockWaitRecordScope {
public:
    LockWaitRecordScope();
    ~LockWaitRecordScope();
    LockWaitRecordScope(const LockWaitRecordScope&) = delete;
    LockWaitRecordScope& operator=(const LockWaitRecordScope&) = delete;

private:
    LockWaitSubject previous_;
};

// While one lives, this thread's Locked failures are raised unasked: work
// that asks at its own time (after giving up a turn it holds), or that must
// not interrupt the user (a heartbeat).
class LockWaitQuiet {
public:
    LockWaitQuiet();
    ~LockWaitQuiet();
    LockWaitQuiet(const LockWaitQuiet&) = delete;
    LockWaitQuiet& operator=(const LockWaitQuiet&) = delete;
};
