#include "PropertyListReader.h"

#include "DbConnection.h"
#include "DbError.h"
#include "PropertyListModel.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

thread_local int lastReadParts = 1;

[[noreturn]] void fail(sqlite3* handle, int rc)
{
    const int code = rc & 0xff;
    const EDatabaseError::Kind kind = (code == SQLITE_BUSY || code == SQLITE_LOCKED) ? EDatabaseError::Locked
                                      : code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? EDatabaseError::Corrupt
                                                                                        : EDatabaseError::General;
    throw EDatabaseError(kind, QString::fromUtf8(sqlite3_errmsg(handle)), rc);
}

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

void bind(sqlite3* handle, sqlite3_stmt* st, int index, const QVariant& v)
{
    int rc = SQLITE_OK;
    if (v.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(st, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, index, v.toDouble());
            break;
        default: {
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(handle, rc);
}

void bindAll(sqlite3* handle, sqlite3_stmt* st, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i)
        bind(handle, st, i + 1, params[i]);
}

void prepare(sqlite3* handle, const QByteArray& text, Statement& s)
{
    const int rc = sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &s.st, nullptr);
    if (rc != SQLITE_OK)
        fail(handle, rc);
}

// Steps the statement to its end, every row into loader. tick runs after
// each row with the rows read so far.
template <typename Tick>
void readRows(sqlite3* handle, sqlite3_stmt* st, PropertyListModel::Loader& loader, Tick&& tick)
{
    const int n = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                loader.addInt(sqlite3_column_int64(st, i));
                break;
            case SQLITE_FLOAT:
                loader.addDouble(sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
                loader.addText(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
                break;
            case SQLITE_BLOB:
                loader.addBlob(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
                break;
            default:
                loader.addNull();
                break;
            }
        }
        tick(loader.rowCount());
    }
    if (rc != SQLITE_DONE)
        fail(handle, rc);
}

// The statement's first loop at the top of its plan, and whether the plan
// orders or groups its rows in a temporary tree (its output order is then
// not the loop's).
QString firstLoop(sqlite3* handle, const SqlClause& sql, bool& reorders)
{
    Statement s;
    prepare(handle, QByteArrayLiteral("EXPLAIN QUERY PLAN ") + sql.sql.toUtf8(), s);
    bindAll(handle, s.st, sql.params);
    QString first;
    reorders = false;
    while (sqlite3_step(s.st) == SQLITE_ROW) {
        if (sqlite3_column_int(s.st, 1) != 0)
            continue;
        const QString detail = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 3)));
        if (detail.startsWith(QLatin1String("USE TEMP B-TREE")))
            reorders = true;
        else if (first.isEmpty() && (detail.startsWith(QLatin1String("SCAN ")) || detail.startsWith(QLatin1String("SEARCH "))))
            first = detail;
    }
    return first;
}

int partCount(const PropertyListParts& parts, int expectedRows)
{
    if (parts.byRange.isEmpty())
        return 1;
    int n = parts.parts > 0 ? parts.parts : std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (parts.minRowsPerPart > 0)
        n = std::min(n, expectedRows / parts.minRowsPerPart);
    return std::max(n, 1);
}


// Reads the list in count parts by ranges of property IDs, part 0 on db's
// connection and the others on connections of their own at once. False,
// with nothing read, when the statement cannot be read in parts with the
// same rows in the same order.
// Whether the statement can be read in parts by key ranges with the same rows
// in the same order, with db's uncommitted changes none; sets the parts'
// bounds (part k holds the IDs from bound[k] to bound[k + 1] - 1). Runs on
// db's current snapshot.
bool planParts(sqlite3* handle, const SqlClause& whole, const PropertyListParts& parts, int count,
               std::vector<qint64>& bound)
{
    // Other connections would not see this one's uncommitted changes.
    if (!sqlite3_get_autocommit(handle) || parts.byRange.params.size() < 2)
        return false;
    const char* file = sqlite3_db_filename(handle, "main");
    if (!file || !*file)
        return false;
    {
        Statement journal;
        prepare(handle, QByteArrayLiteral("PRAGMA main.journal_mode"), journal);
        // In WAL mode readers do not stop commits.
        if (sqlite3_step(journal.st) != SQLITE_ROW
            || qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(journal.st, 0)), "wal") == 0)
            return false;
    }
    // Parts join in order only when the whole list comes in key order and
    // each part is a key range of it.
    bool reorders = false;
    if (firstLoop(handle, whole, reorders) != QLatin1String("SCAN Properties") || reorders)
        return false;
    if (firstLoop(handle, parts.byRange, reorders)
            != QLatin1String("SEARCH Properties USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)")
        || reorders)
        return false;
    Statement range;
    prepare(handle, QByteArrayLiteral("SELECT min(PropertyID), max(PropertyID) FROM Properties"), range);
    const int rc = sqlite3_step(range.st);
    if (rc != SQLITE_ROW)
        fail(handle, rc);
    if (sqlite3_column_type(range.st, 0) == SQLITE_NULL)
        return false;
    const qint64 lowest = sqlite3_column_int64(range.st, 0);
    const qint64 highest = sqlite3_column_int64(range.st, 1);
    bound.assign(size_t(count) + 1, 0);
    const __int128 span = __int128(highest) - lowest + 1;
    for (int k = 0; k <= count; ++k)
        bound[size_t(k)] = qint64(lowest + span * k / count);
    return true;
}

QVariantList rangeParams(const PropertyListParts& parts, const std::vector<qint64>& bound, int k)
{
    QVariantList p = parts.byRange.params;
    p[p.size() - 2] = bound[size_t(k)];
    p[p.size() - 1] = bound[size_t(k) + 1] - 1;
    return p;
}

// Reads part k on a connection of its own (no waiting for locks); false when it could not.
bool readPart(const QString& file, const QByteArray& rangeText, const QVariantList& params, int columnCount,
              PropertyListModel::Loader& loader, std::atomic<int>* shown)
{
    try {
        DbConnection part(file, DbConnection::Mode::ReadOnly, 0);
        // A part reads its pages once: a small cache saves growing the heap page by page.
        part.exec(QStringLiteral("PRAGMA cache_size = 64"));
        Statement s;
        prepare(part.handle(), rangeText, s);
        if (sqlite3_column_count(s.st) != columnCount)
            return false;
        bindAll(part.handle(), s.st, params);
        readRows(part.handle(), s.st, loader, [&](int rows) {
            if (shown && (rows & 255) == 0)
                shown->store(rows, std::memory_order_relaxed);
        });
        return true;
    } catch (...) {
        return false;
    }
}

// Reads the list in count parts by ranges of property IDs, part 0 on db's
// connection and the others on connections of their own at once. False,
// with nothing read, when the statement cannot be read in parts with the
// same rows in the same order.
bool readInParts(DbConnection& db, const SqlClause& whole, const QStringList& columns, const PropertyListParts& parts,
                 int count, int expectedRows, const std::function<void(int)>& progress, PropertyListModel::Loader& out)
{
    sqlite3* handle = db.handle();
    // The read lock, held until every part is read: with a rollback journal
    // no copy can commit while it is held, so all parts see the same data.
    Statement hold;
    prepare(handle, QByteArrayLiteral("SELECT count(*) FROM Properties LIMIT 1"), hold);
    const int rc = sqlite3_step(hold.st);
    if (rc != SQLITE_ROW)
        fail(handle, rc);
    std::vector<qint64> bound;
    if (!planParts(handle, whole, parts, count, bound))
        return false;
    const QByteArray rangeText = parts.byRange.sql.toUtf8();

    std::vector<std::unique_ptr<PropertyListModel::Loader>> loaders(static_cast<size_t>(count));
    for (auto& l : loaders) {
        l = std::make_unique<PropertyListModel::Loader>(columns);
        l->reserveRows(expectedRows / count + 64);
    }
    std::vector<std::atomic<int>> read(static_cast<size_t>(count));
    std::vector<char> done(size_t(count), 0);
    std::vector<std::thread> threads;
    struct Join {
        std::vector<std::thread>& threads;
        ~Join()
        {
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    } join{threads};
    const QString partFile = db.fileName();
    const int columnCount = int(columns.size());
    for (int k = 1; k < count; ++k) {
        threads.emplace_back([&, k] {
            done[size_t(k)] = readPart(partFile, rangeText, rangeParams(parts, bound, k), columnCount,
                                       *loaders[size_t(k)], &read[size_t(k)]);
        });
    }

    Statement own;
    prepare(handle, rangeText, own);
    QElapsedTimer throttle;
    throttle.start();
    const auto tick = [&](int rows) {
        if (progress && throttle.elapsed() > 300) {
            throttle.restart();
            int total = rows;
            for (int k = 1; k < count; ++k)
                total += read[size_t(k)].load(std::memory_order_relaxed);
            progress(total);
        }
    };
    bindAll(handle, own.st, rangeParams(parts, bound, 0));
    readRows(handle, own.st, out, tick);
    for (std::thread& t : threads)
        t.join();
    for (int k = 1; k < count; ++k) {
        if (done[size_t(k)])
            continue;
        loaders[size_t(k)] = std::make_unique<PropertyListModel::Loader>(columns);
        sqlite3_reset(own.st);
        bindAll(handle, own.st, rangeParams(parts, bound, k));
        readRows(handle, own.st, *loaders[size_t(k)], tick);
    }
    for (int k = 1; k < count; ++k)
        out.append(std::move(*loaders[size_t(k)]));
    return true;
}

} // namespace

int LastPropertyListReadParts()
{
    return lastReadParts;
}

void ReadPropertyList(DbConnection& db, const SqlClause& sql, PropertyListModel& model,
                      const std::function<void(int)>& progress, int expectedRows, const PropertyListParts& parts)
{
    sqlite3* handle = db.handle();
    // A saved filter's SQL is the list query: it passes the one check of stored queries.
    const QString problem = db.readOnlyQueryProblem(sql.sql);
    if (!problem.isEmpty())
        throw EDatabaseError(EDatabaseError::ReadOnly,
                             ReadOnlyQueryRefusal(QStringLiteral("The property list query"), problem));
    Statement s;
    prepare(handle, sql.sql.toUtf8(), s);
    bindAll(handle, s.st, sql.params);

    const int n = sqlite3_column_count(s.st);
    QStringList columns;
    for (int i = 0; i < n; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(s.st, i));
    PropertyListModel::Loader loader(columns);
    lastReadParts = 1;
    const int count = partCount(parts, expectedRows);
    if (count > 1 && readInParts(db, sql, columns, parts, count, expectedRows, progress, loader)) {
        lastReadParts = count;
        loader.finish(model);
        return;
    }
    if (expectedRows > 0)
        loader.reserveRows(expectedRows);
    QElapsedTimer throttle;
    throttle.start();
    readRows(handle, s.st, loader, [&](int rows) {
        if (progress && throttle.elapsed() > 300) {
            throttle.restart();
            progress(rows);
        }
    });
    loader.finish(model);
}

// ---- Reading ahead ----

struct PropertyListPrefetch::State {
    SqlClause sql;
    QStringList columns;
    int count = 0;
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    qint64 changes = 0;
    std::vector<std::unique_ptr<PropertyListModel::Loader>> loaders;
    std::vector<char> done;
    std::vector<std::thread> threads;

    void join()
    {
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
    }
    ~State() { join(); }
};

namespace {
// What tells a commit since: another connection's bumps data_version, this
// connection's own changes its change count, and any schema change the
// schema version.
void versions(DbConnection& db, qint64& data, qint64& schema, qint64& changes)
{
    data = db.intValue(QStringLiteral("PRAGMA main.data_version"));
    schema = db.intValue(QStringLiteral("PRAGMA main.schema_version"));
    changes = sqlite3_total_changes64(db.handle());
}
} // namespace

PropertyListPrefetch::PropertyListPrefetch(DbConnection& db, const SqlClause& sql, const PropertyListParts& parts,
                                           int expectedRows)
    : db_(&db)
{
    const int count = partCount(parts, expectedRows);
    if (count < 2)
        return;
    try {
        sqlite3* handle = db.handle();
        auto d = std::make_unique<State>();
        d->sql = sql;
        d->count = count;
        {
            Statement s;
            if (!db.readOnlyQueryProblem(sql.sql).isEmpty())
                return;
            prepare(handle, sql.sql.toUtf8(), s);
            for (int i = 0; i < sqlite3_column_count(s.st); ++i)
                d->columns << QString::fromUtf8(sqlite3_column_name(s.st, i));
        }
        // The versions are read first: whatever is committed after them is
        // seen when the rows are taken, and the rows are then read again.
        versions(db, d->dataVersion, d->schemaVersion, d->changes);
        auto bound = std::make_shared<std::vector<qint64>>();
        if (!planParts(handle, sql, parts, count, *bound))
            return;
        d->done.assign(size_t(count), 0);
        for (int k = 0; k < count; ++k) {
            d->loaders.push_back(std::make_unique<PropertyListModel::Loader>(d->columns));
            d->loaders.back()->reserveRows(expectedRows / count + 64);
        }
        const QString file = db.fileName();
        const QByteArray rangeText = parts.byRange.sql.toUtf8();
        const int columnCount = int(d->columns.size());
        for (int k = 0; k < count; ++k) {
            d->threads.emplace_back([state = d.get(), file, rangeText, params = rangeParams(parts, *bound, k), columnCount, k] {
                state->done[size_t(k)] = readPart(file, rangeText, params, columnCount, *state->loaders[size_t(k)], nullptr);
            });
        }
        d_ = std::move(d);
    } catch (...) {
        // Reading ahead is only a head start: the list is read as usual.
    }
}

PropertyListPrefetch::~PropertyListPrefetch()
{
    if (d_)
        d_->join();
}

void PropertyListPrefetch::wait()
{
    if (d_)
        d_->join();
}

bool PropertyListPrefetch::take(const SqlClause& sql, PropertyListModel& model)
{
    if (!d_)
        return false;
    const std::unique_ptr<State> d = std::move(d_);
    d->join();
    if (sql.sql != d->sql.sql || sql.params != d->sql.params)
        return false;
    for (char ok : d->done)
        if (!ok)
            return false;
    qint64 data = 0, schema = 0, changes = 0;
    try {
        versions(*db_, data, schema, changes);
    } catch (...) {
        return false;
    }
    if (data != d->dataVersion || schema != d->schemaVersion || changes != d->changes)
        return false;
    PropertyListModel::Loader& out = *d->loaders[0];
    for (int k = 1; k < d->count; ++k)
        out.append(std::move(*d->loaders[size_t(k)]));
    lastReadParts = d->count;
    out.finish(model);
    return true;
}
