#include "DbConnection.h"
#include "Transaction.h"

#include "PromptService.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QVarLengthArray>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>

#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// SQLite counts every allocation under one process-wide mutex, which site
// pages made on several threads queued on; nothing here reads the counts.
// Only possible before SQLite starts: later it refuses, and nothing changes.
void turnOffMemoryStatistics()
{
    [[maybe_unused]] static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

QAtomicInt connectionCounter;

// Unicode-aware UPPER and LOWER (SQLite's own change only ASCII letters).
void caseFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool upper)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    // Grids sort by LOWER(name) over every row: ASCII text, by far the most
    // common, changes case byte by byte without a round trip through UTF-16.
    int ascii = 0;
    while (ascii < bytes && static_cast<unsigned char>(text[ascii]) < 0x80)
        ++ascii;
    if (ascii == bytes) {
        QVarLengthArray<char, 256> out(bytes);
        for (int i = 0; i < bytes; ++i) {
            const char c = text[i];
            out[i] = upper ? (c >= 'a' && c <= 'z' ? char(c - 32) : c) : (c >= 'A' && c <= 'Z' ? char(c + 32) : c);
        }
        sqlite3_result_text(ctx, out.constData(), bytes, SQLITE_TRANSIENT);
        return;
    }
    const QString s = QString::fromUtf8(text, bytes);
    const QByteArray out = (upper ? s.toUpper() : s.toLower()).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}
void upperFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) { caseFunction(ctx, argc, argv, true); }
void lowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) { caseFunction(ctx, argc, argv, false); }

EDatabaseError::Kind kindOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EDatabaseError::Locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return EDatabaseError::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return EDatabaseError::Corrupt;
    default:
        return EDatabaseError::General;
    }
}

} // namespace

void CreateEmptyDatabaseFile(const QString& fileName)
{
    // SQLite would make the file 0644 whatever the umask, and its journals
    // copy the file's mode: another user sharing the folder's group could then
    // only read. An empty file made here takes the umask like any other file
    // the program writes, and SQLite takes an empty file as a new database.
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.close();
}

int SqlRows::columnIndex(const QString& name) const
{
    // Names equal but for case are as long (case folding keeps the length):
    // the length rules out most columns before any character is compared.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].size() == name.size() && columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant SqlRows::value(int row, const QString& column) const
{
    const int c = columnIndex(column);
    if (row < 0 || row >= rows.size() || c < 0)
        return {};
    return rows[row].value(c);
}

void DbConnection::raise(const QSqlError& error, const QString& sql)
{
    const int code = error.nativeErrorCode().toInt();
    QString message = error.databaseText();
    if (message.isEmpty())
        message = error.text();
    if (message.isEmpty())
        message = QStringLiteral("Database error");
    Q_UNUSED(sql);
    throw EDatabaseError(kindOf(code), message, code);
}

DbConnection::DbConnection(const QString& fileName, Mode mode, int busyTimeoutMs)
    : fileName_(fileName), name_(QStringLiteral("vorn-db-%1").arg(connectionCounter.fetchAndAddRelaxed(1))), mode_(mode), busyTimeoutMs_(busyTimeoutMs), busyWaitMs_(busyTimeoutMs)
{
    const QFileInfo info(fileName);
    if (mode != Mode::Create && !info.exists())
        throw EDatabaseError(EDatabaseError::Missing, QStringLiteral("Database file \"%1\" does not exist.").arg(fileName));
    turnOffMemoryStatistics();
    if (mode == Mode::Create && !info.exists())
        CreateEmptyDatabaseFile(fileName);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(fileName);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    if (mode == Mode::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db_.setConnectOptions(options);
    try {
        if (!db_.open())
            raise(db_.lastError());
        setUp();
    } catch (...) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw;
    }
}

DbConnection::~DbConnection()
{
    dropKeptStatements();
    if (depth_ > 0)
        db_.exec(QStringLiteral("ROLLBACK"));
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    if (numberTurnsFile_ >= 0)
        ::close(numberTurnsFile_);
}

void DbConnection::setUp()
{
    const QVariant h = db_.driver()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        handle_ = *static_cast<sqlite3* const*>(h.constData());
    if (!handle_)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("No SQLite handle for \"%1\".").arg(fileName_));
    sqlite3_busy_handler(handle_, &DbConnection::busyHandler, this);

    // "text" must be a string literal, never an identifier's fallback.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    for (const char* name : {"upper", "lower"}) {
        const bool upper = name[0] == 'u';
        sqlite3_create_function_v2(handle_, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   upper ? upperFunction : lowerFunction, nullptr, nullptr, nullptr);
    }
    // Reading the schema tells a damaged or foreign file at once.
    value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    if (mode_ != Mode::ReadOnly) {
        // SQLite quietly falls back to reading when it may not write; a copy
        // that cannot write must not start.
        const QFileInfo dir(QFileInfo(fileName_).absolutePath());
        if (sqlite3_db_readonly(handle_, "main") == 1 || !dir.isWritable())
            throw EDatabaseError(EDatabaseError::ReadOnly,
                                 QStringLiteral("Database \"%1\" is read-only.").arg(fileName_));
    }
    if (mode_ == Mode::ReadOnly) {
        exec(QStringLiteral("PRAGMA query_only = ON"));
        // Supplied SQL reaches no other database file either.
        sqlite3_limit(handle_, SQLITE_LIMIT_ATTACHED, 0);
    } else {
        // Not WAL: data locations live on network shares.
        const QString journal = stringValue(QStringLiteral("PRAGMA journal_mode = DELETE"));
        Q_UNUSED(journal);
        exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
}

int DbConnection::busyHandler(void* self, int count)
{
    // The engine's own time-out sleeps ever longer between tries (up to 100
    // ms), so a copy that only reads loses every race against copies that
    // write back to back. Short random steps give each waiting copy its turn.
    auto* db = static_cast<DbConnection*>(self);
    const qint64 now = QDeadlineTimer::current().deadline();
    if (count == 0)
        db->busySince_ = now;
    const qint64 left = db->busyWaitMs_ - (now - db->busySince_);
    if (left <= 0)
        return 0;
    // The first tries come within a millisecond: a lock held for one commit
    // is usually free again by then.
    if (count < 8) {
        QThread::usleep(ulong(QRandomGenerator::global()->bounded(200, 1000)));
        return 1;
    }
    const int step = int(QRandomGenerator::global()->bounded(1, qMin(count, 18) + 3));
    QThread::msleep(ulong(qMin<qint64>(step, left)));
    return 1;
}

int DbConnection::exec(const QString& sql, const SqlParams& params)
{
    const sqlite3_int64 before = sqlite3_total_changes64(handle_);
    SqlCursor c(*this, sql, params);
    while (c.next()) {
    }
    return int(sqlite3_total_changes64(handle_) - before);
}

QVariant DbConnection::value(const QString& sql, const SqlParams& params)
{
    SqlCursor c(*this, sql, params);
    if (c.next())
        return c.value(0);
    return {};
}

QString DbConnection::stringValue(const QString& sql, const SqlParams& params)
{
    const QVariant v = value(sql, params);
    return v.isNull() ? QString() : v.toString();
}

qint64 DbConnection::intValue(const QString& sql, const SqlParams& params)
{
    const QVariant v = value(sql, params);
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : qint64(v.toDouble());
}

SqlRows DbConnection::select(const QString& sql, const SqlParams& params)
{
    SqlCursor c(*this, sql, params);
    SqlRows result;
    const int n = c.columnCount();
    for (int i = 0; i < n; ++i)
        result.columns << c.columnName(i);
    while (c.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << c.value(i);
        result.rows << row;
    }
    return result;
}

void DbConnection::forEachRow(const QString& sql, const SqlParams& params,
                              const std::function<void(const QVariantList&)>& f)
{
    SqlCursor c(*this, sql, params);
    const int n = c.columnCount();
    QVariantList row;
    while (c.next()) {
        row.clear();
        for (int i = 0; i < n; ++i)
            row << c.value(i);
        f(row);
    }
}

void DbConnection::raiseEngineError(int code)
{
    QString message = QString::fromUtf8(sqlite3_errmsg(handle_));
    if (message.isEmpty())
        message = QStringLiteral("Database error");
    // The engine rolled the whole transaction back with this statement.
    if (depth_ > 0 && sqlite3_get_autocommit(handle_) && lostReason_.isEmpty()) {
        lostReason_ = message;
        lostCode_ = code;
    }
    throw EDatabaseError(kindOf(code), message, code);
}

void DbConnection::checkTransactionAlive()
{
    if (depth_ == 0 || !sqlite3_get_autocommit(handle_))
        return;
    if (lostReason_.isEmpty()) {
        lostReason_ = QStringLiteral("the transaction was ended");
        lostCode_ = SQLITE_ERROR;
    }
    throw EDatabaseError(kindOf(lostCode_), QStringLiteral("The transaction was rolled back by the database: %1").arg(lostReason_),
                         lostCode_);
}

namespace {

constexpr int KeptStatements = 32;

// Statements that change the schema are compiled afresh each time, and the
// kept ones are dropped after them, so that none keeps an old column list.
bool changesSchema(const QByteArray& sql)
{
    int i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r'))
        ++i;
    const QByteArray word = sql.mid(i, 8).toUpper();
    for (const char* w : {"CREATE", "ALTER", "DROP", "ATTACH", "DETACH", "VACUUM", "REINDEX", "ANALYZE"})
        if (word.startsWith(w))
            return true;
    return false;
}

} // namespace

sqlite3_stmt* DbConnection::takeStatement(const QByteArray& sql)
{
    for (qsizetype i = kept_.size() - 1; i >= 0; --i) {
        if (kept_[i].sql == sql) {
            sqlite3_stmt* stmt = kept_[i].stmt;
            kept_.removeAt(i);
            return stmt;
        }
    }
    return nullptr;
}

void DbConnection::keepStatement(QByteArray sql, sqlite3_stmt* stmt)
{
    // Reset, it holds no lock and no bound value.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (kept_.size() >= KeptStatements) {
        sqlite3_finalize(kept_.front().stmt);
        kept_.removeFirst();
    }
    kept_.append({std::move(sql), stmt});
}

void DbConnection::dropKeptStatements()
{
    for (const KeptStatement& k : std::as_const(kept_))
        sqlite3_finalize(k.stmt);
    kept_.clear();
}

SqlCursor::SqlCursor(DbConnection& db, const QString& sql, const SqlParams& params) : db_(db)
{
    QByteArray text = sql.toUtf8();
    const bool schema = changesSchema(text);
    if (schema)
        db.dropKeptStatements();
    else if ((stmt_ = db.takeStatement(text))) {
        sql_ = std::move(text);
        bindOrDrop(params);
        columns_ = sqlite3_column_count(stmt_);
        return;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &stmt, &tail);
    if (rc != SQLITE_OK)
        db.raiseEngineError(rc);
    stmt_ = stmt;
    // One statement per call: text after it (other than blanks, ";" and
    // comments) is refused, never silently dropped or run.
    if (tail && *tail) {
        sqlite3_stmt* next = nullptr;
        const int rest = int(text.size() - (tail - text.constData()));
        const int tailRc = sqlite3_prepare_v2(db.handle(), tail, rest, &next, nullptr);
        sqlite3_finalize(next);
        if (tailRc != SQLITE_OK || next) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw EDatabaseError(EDatabaseError::General, QStringLiteral("Unable to execute multiple statements at a time"));
        }
    }
    bindOrDrop(params);
    columns_ = sqlite3_column_count(stmt);
    // A kept "*" would still name the columns it was compiled with until its
    // next step, after another copy changed the table.
    if (!schema && stmt_ && !(columns_ > 0 && text.contains('*')))
        sql_ = std::move(text);
}

void SqlCursor::rebind(const SqlParams& params)
{
    sqlite3_reset(stmt_);
    stepped_ = false;
    bind(params);
}

void SqlCursor::rebindIntegers(std::initializer_list<qint64> values)
{
    sqlite3_reset(stmt_);
    stepped_ = false;
    int i = 0;
    for (const qint64 v : values) {
        const int rc = sqlite3_bind_int64(stmt_, ++i, v);
        if (rc != SQLITE_OK)
            db_.raiseEngineError(rc);
    }
}

void SqlCursor::reset()
{
    sqlite3_reset(stmt_);
    stepped_ = false;
}

// A statement whose values cannot be bound is not kept for a later run.
void SqlCursor::bindOrDrop(const SqlParams& params)
{
    try {
        bind(params);
    } catch (...) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw;
    }
}

void SqlCursor::bind(const SqlParams& params)
{
    sqlite3_stmt* stmt = stmt_;
    // Every parameter of the statement is bound; one not supplied is NULL.
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(stmt, i);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw + 1);
        QVariant v;
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            QString key = it.key();
            if (key.startsWith(QLatin1Char(':')))
                key.remove(0, 1);
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                v = toSqlValue(it.value());
                break;
            }
        }
        bindAt(i, v);
    }
}

void SqlCursor::bindAt(int i, const QVariant& v)
{
    sqlite3_stmt* stmt = stmt_;
    int rc = SQLITE_OK;
    switch (sqlKindOf(v)) {
    case SqlKind::Null:
        rc = sqlite3_bind_null(stmt, i);
        break;
    case SqlKind::Integer:
        rc = sqlite3_bind_int64(stmt, i, v.toLongLong());
        break;
    case SqlKind::Real:
        rc = sqlite3_bind_double(stmt, i, v.toDouble());
        break;
    case SqlKind::Blob: {
        const QByteArray b = v.toByteArray();
        rc = sqlite3_bind_blob64(stmt, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case SqlKind::Text: {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text64(stmt, i, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK)
        db_.raiseEngineError(rc);
}

void SqlCursor::bindText(int position, QStringView text)
{
    if (text.isNull()) {
        bindAt(position, QVariant());
        return;
    }
    if (position < 1 || position > sqlite3_bind_parameter_count(stmt_))
        db_.raiseEngineError(SQLITE_RANGE);
    if (texts_.size() < position)
        texts_.resize(position);
    QByteArray& utf8 = texts_[position - 1];
    // At most three bytes for each UTF-16 unit; the buffer keeps its room for the next row.
    utf8.resize(text.size() * 3);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const char* end = encoder.appendToBuffer(utf8.data(), text);
    const int rc = sqlite3_bind_text64(stmt_, position, utf8.constData(), sqlite3_uint64(end - utf8.constData()), SQLITE_STATIC,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        db_.raiseEngineError(rc);
}

void SqlCursor::bindUtf8(int position, QByteArrayView utf8)
{
    if (position < 1 || position > sqlite3_bind_parameter_count(stmt_))
        db_.raiseEngineError(SQLITE_RANGE);
    if (texts_.size() < position)
        texts_.resize(position);
    // Kept, as bindText keeps its own, so the caller's bytes may go before the step.
    QByteArray& kept = texts_[position - 1];
    kept.resize(utf8.size());
    if (!utf8.isEmpty())
        std::memcpy(kept.data(), utf8.data(), size_t(utf8.size()));
    const int rc = sqlite3_bind_text64(stmt_, position, kept.constData(), sqlite3_uint64(kept.size()), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        db_.raiseEngineError(rc);
}

void SqlCursor::bindInteger(int position, qint64 value)
{
    const int rc = sqlite3_bind_int64(stmt_, position, value);
    if (rc != SQLITE_OK)
        db_.raiseEngineError(rc);
}

void SqlCursor::bindValue(int position, const QVariant& value)
{
    // An empty column of a row bound for each of many rows: no conversion to make.
    if (!value.isValid()) {
        if (const int rc = sqlite3_bind_null(stmt_, position); rc != SQLITE_OK)
            db_.raiseEngineError(rc);
        return;
    }
    bindAt(position, toSqlValue(value));
}

SqlCursor::~SqlCursor()
{
    if (stmt_ && !sql_.isEmpty())
        db_.keepStatement(std::move(sql_), stmt_);
    else
        sqlite3_finalize(stmt_);
}

QString SqlCursor::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(stmt_, i)); }

bool SqlCursor::next()
{
    // Never outside the guard's transaction once the engine has ended it.
    db_.checkTransactionAlive();
    for (;;) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            stepped_ = true;
            return true;
        }
        if (rc == SQLITE_DONE)
            return false;
        // A write outside any transaction that timed out on another copy's
        // lock did nothing (the engine rolled its own transaction back), so
        // it may run again once the user chose to wait.
        if ((rc & 0xff) == SQLITE_BUSY && !stepped_ && !sqlite3_stmt_readonly(stmt_) && db_.depth_ == 0
            && sqlite3_get_autocommit(db_.handle_)) {
            QString message = QString::fromUtf8(sqlite3_errmsg(db_.handle_));
            if (message.isEmpty())
                message = QStringLiteral("Database error");
            EDatabaseError error(EDatabaseError::Locked, message, rc);
            sqlite3_reset(stmt_);
            if (canAskLockWait(db_)) {
                if (askLockWait())
                    continue;
                error.markAnswered();
            }
            throw error;
        }
        db_.raiseEngineError(rc);
    }
}

QVariant SqlCursor::value(int i) const
{
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                                          sqlite3_column_bytes(stmt_, i)));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt_, i);
        return QVariant(QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, i)));
    }
    default:
        return QVariant();
    }
}

int SqlCursor::columnType(int i) const { return sqlite3_column_type(stmt_, i); }
qint64 SqlCursor::integerValue(int i) const { return sqlite3_column_int64(stmt_, i); }
double SqlCursor::realValue(int i) const { return sqlite3_column_double(stmt_, i); }

QByteArrayView SqlCursor::bytesValue(int i) const
{
    // The pointer first: asking for the length before it may convert the text.
    const char* data = sqlite3_column_type(stmt_, i) == SQLITE_BLOB
                           ? static_cast<const char*>(sqlite3_column_blob(stmt_, i))
                           : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return QByteArrayView(data, sqlite3_column_bytes(stmt_, i));
}

sqlite3_value* SqlCursor::cell(int i) const { return sqlite3_column_value(stmt_, i); }

qint64 DbConnection::lastInsertId()
{
    return sqlite3_last_insert_rowid(handle_);
}

namespace {

// Skips blanks and comments.
int skipBlanks(const QString& s, int i)
{
    const int n = int(s.size());
    while (i < n) {
        if (s[i].isSpace()) {
            ++i;
        } else if (s[i] == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
        } else if (s[i] == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const int end = int(s.indexOf(QStringLiteral("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return i;
}

} // namespace

QString DbConnection::readOnlyQueryShapeProblem(const QString& sql, bool* holdsLocks)
{
    bool locks = false;
    if (!holdsLocks)
        holdsLocks = &locks;
    *holdsLocks = true;
    const int n = int(sql.size());
    const int start = skipBlanks(sql, 0);
    if (start >= n) {
        *holdsLocks = false;
        return QStringLiteral("The query is empty.");
    }
    int end = start;
    while (end < n && (sql[end].isLetter() || sql[end] == QLatin1Char('_')))
        ++end;
    const QString word = sql.mid(start, end - start).toUpper();
    static const QStringList transactionWords{QStringLiteral("BEGIN"), QStringLiteral("COMMIT"), QStringLiteral("END"),
                                              QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT"),
                                              QStringLiteral("RELEASE")};
    if (transactionWords.contains(word))
        return QStringLiteral("It controls transactions (%1), which would block the other users' changes.").arg(word);
    if (word == QLatin1String("PRAGMA"))
        return QStringLiteral("It is a PRAGMA statement, which may change how the database is used or locked.");
    if (word == QLatin1String("ATTACH") || word == QLatin1String("DETACH"))
        return QStringLiteral("It attaches or detaches another database file (%1).").arg(word);
    if (word != QLatin1String("SELECT") && word != QLatin1String("WITH")) {
        *holdsLocks = false;
        return QStringLiteral("It is not a SELECT statement.");
    }
    // One statement: nothing but blanks, comments and semicolons after the
    // first semicolon outside quotes.
    for (int i = end; i < n;) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const int stop = int(sql.indexOf(close, i + 1));
            if (stop < 0)
                break;   // the compiler reports the open quote
            i = stop + 1;
        } else if ((c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-'))
                   || (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*'))) {
            i = skipBlanks(sql, i);
        } else if (c == QLatin1Char(';')) {
            int rest = skipBlanks(sql, i + 1);
            while (rest < n && sql[rest] == QLatin1Char(';'))
                rest = skipBlanks(sql, rest + 1);
            if (rest < n) {
                *holdsLocks = false;   // refused when run: no part of it ever runs
                return QStringLiteral("It holds more than one statement.");
            }
            break;
        } else {
            ++i;
        }
    }
    *holdsLocks = false;
    return {};
}

QString DbConnection::readOnlyQueryProblem(const QString& sql)
{
    const QString shape = readOnlyQueryShapeProblem(sql);
    if (!shape.isEmpty())
        return shape;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, text.constData(), int(text.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(handle_));
        sqlite3_finalize(stmt);
        return QStringLiteral("It is not valid: %1.").arg(message);
    }
    if (!stmt)
        return QStringLiteral("The query is empty.");
    const bool readOnly = sqlite3_stmt_readonly(stmt) != 0;
    const bool explain = sqlite3_stmt_isexplain(stmt) != 0;
    const int columns = sqlite3_column_count(stmt);
    sqlite3_finalize(stmt);
    if (!readOnly)
        return QStringLiteral("It changes data.");
    if (explain || columns == 0)
        return QStringLiteral("It is not a SELECT statement.");
    // One statement, compiled, never stepped.
    sqlite3_stmt* next = nullptr;
    const int rest = int(text.size() - (tail - text.constData()));
    const int tailRc = sqlite3_prepare_v2(handle_, tail, rest, &next, nullptr);
    sqlite3_finalize(next);
    if (tailRc != SQLITE_OK || next)
        return QStringLiteral("It holds more than one statement.");
    return {};
}

bool DbConnection::isValidSql(const QString& sql)
{
    return readOnlyQueryProblem(sql).isEmpty();
}

QString ReadOnlyQueryRefusal(const QString& what, const QString& problem)
{
    return what + QStringLiteral(" is not a single read-only SELECT statement and is not run. ") + problem;
}

QStringList DbConnection::resultColumns(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    QStringList names;
    if (sqlite3_prepare_v2(handle_, text.constData(), int(text.size()), &stmt, nullptr) == SQLITE_OK && stmt
        && sqlite3_stmt_readonly(stmt))
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    sqlite3_finalize(stmt);
    return names;
}

void DbConnection::execScript(const QString& script)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(handle_, script.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QStringLiteral("Database error");
        sqlite3_free(error);
        throw EDatabaseError(kindOf(rc), message, rc);
    }
}

QStringList DbConnection::tables()
{
    QStringList names;
    forEachRow(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
               {}, [&](const QVariantList& row) { names << row[0].toString(); });
    return names;
}

bool DbConnection::hasTable(const QString& table)
{
    return intValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND LOWER(name) = LOWER(:Name)"),
                    {{QStringLiteral("Name"), table}}) > 0;
}

QStringList DbConnection::columns(const QString& table)
{
    QStringList names;
    forEachRow(QStringLiteral("SELECT name FROM pragma_table_info(:Table)"), {{QStringLiteral("Table"), table}},
               [&](const QVariantList& row) { names << row[0].toString(); });
    return names;
}

bool DbConnection::hasColumn(const QString& table, const QString& column)
{
    return columns(table).contains(column, Qt::CaseInsensitive);
}

void retryWhileLocked(const QString& question, const std::function<void()>& fn)
{
    for (;;) {
        try {
            fn();
            return;
        } catch (const EDatabaseError& e) {
            if (e.kind() != EDatabaseError::Locked || e.alreadyAnswered())
                throw;
            PromptRequest r;
            r.kind = PromptKind::Warning;
            r.text = question;
            r.buttons = PromptYes | PromptNo;
            r.defaultButton = PromptYes;
            if (prompts().ask(r).button != PromptYes)
                throw;
        }
    }
}

// ---- Waiting for another copy's lock

namespace {

thread_local LockWaitHandler lockWaitHandler;
thread_local LockWaitSubject lockWaitSubject = LockWaitSubject::Table;
thread_local int lockWaitQuiet = 0;
thread_local bool lockWaitAsking = false;

} // namespace

LockWaitHandler setLockWaitHandler(LockWaitHandler handler)
{
    LockWaitHandler previous = std::move(lockWaitHandler);
    lockWaitHandler = std::move(handler);
    return previous;
}

bool canAskLockWait(DbConnection& db)
{
    // A question already on screen (its event loop may run a write of its
    // own) is not asked over.
    if (!lockWaitHandler || lockWaitAsking || lockWaitQuiet > 0 || db.inTransaction() || !db.handle())
        return false;
    sqlite3* h = db.handle();
    if (!sqlite3_get_autocommit(h))
        return false;
    // A statement under way keeps a read lock, which would hold up the other
    // copy's commit for as long as the question is on screen.
    for (sqlite3_stmt* s = sqlite3_next_stmt(h, nullptr); s; s = sqlite3_next_stmt(h, s))
        if (sqlite3_stmt_busy(s))
            return false;
    return true;
}

bool askLockWait()
{
    const LockWaitHandler handler = lockWaitHandler;
    if (!handler)
        return false;
    lockWaitAsking = true;
    struct Done {
        ~Done() { lockWaitAsking = false; }
    } done;
    return handler(lockWaitSubject);
}

LockWaitRecordScope::LockWaitRecordScope() : previous_(lockWaitSubject) { lockWaitSubject = LockWaitSubject::Record; }
LockWaitRecordScope::~LockWaitRecordScope() { lockWaitSubject = previous_; }

LockWaitQuiet::LockWaitQuiet() { ++lockWaitQuiet; }
LockWaitQuiet::~LockWaitQuiet() { --lockWaitQuiet; }

// ---- Transaction

Transaction::Transaction(DbConnection& db, Nesting nesting) : db_(db)
{
    if (db_.depth_ > 0) {
        if (nesting == RequireOutermost)
            throw EInternalError(QStringLiteral("Internal error: a transaction is already active."));
        ++db_.depth_;
        return;
    }
    // A BEGIN IMMEDIATE that timed out on another copy's write lock took no
    // lock and did nothing: the engine counts it as a write, so the cursor
    // that runs it asks whether to wait on (SqlCursor::next).
    db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
    db_.lostReason_.clear();
    db_.lostCode_ = 0;
    db_.depth_ = 1;
    db_.doomed_ = false;
    outermost_ = true;
}

Transaction::~Transaction()
{
    if (finished_)
        return;
    if (!outermost_) {
        db_.doomed_ = true;
        --db_.depth_;
        return;
    }
    QSqlQuery q(db_.db_);
    q.exec(QStringLiteral("ROLLBACK"));
    db_.depth_ = 0;
    db_.doomed_ = false;
}

void Transaction::commit()
{
    if (finished_)
        throw EInternalError(QStringLiteral("Internal error: transaction committed twice."));
    if (!outermost_) {
        finished_ = true;
        --db_.depth_;
        return;
    }
    if (db_.doomed_) {
        finished_ = true;
        QSqlQuery q(db_.db_);
        q.exec(QStringLiteral("ROLLBACK"));
        db_.depth_ = 0;
        db_.doomed_ = false;
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("The transaction was rolled back after an error."));
    }
    // A failed COMMIT (readers still busy) leaves the transaction open: the
    // destructor then rolls it back.
    db_.exec(QStringLiteral("COMMIT"));
    finished_ = true;
    db_.depth_ = 0;
}

Savepoint::Savepoint(DbConnection& db) : db_(db), depth_(db.depth_), doomed_(db.doomed_)
{
    if (db_.depth_ == 0)
        throw EInternalError(QStringLiteral("Internal error: a savepoint needs an open transaction."));
    db_.exec(QStringLiteral("SAVEPOINT VornPart"));
}

Savepoint::~Savepoint()
{
    if (finished_)
        return;
    db_.depth_ = depth_;
    // The engine may have ended the whole transaction itself (a full disk):
    // then the enclosing transaction is lost and must not commit.
    bool undone = false;
    if (!sqlite3_get_autocommit(db_.handle_)) {
        QSqlQuery q(db_.db_);
        undone = q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT VornPart")) && q.exec(QStringLiteral("RELEASE SAVEPOINT VornPart"));
    }
    db_.doomed_ = undone ? doomed_ : true;
}

void Savepoint::release()
{
    if (finished_)
        throw EInternalError(QStringLiteral("Internal error: savepoint released twice."));
    if (db_.doomed_ != doomed_)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("The transaction was rolled back after an error."));
    db_.exec(QStringLiteral("RELEASE SAVEPOINT VornPart"));
    finished_ = true;
}
