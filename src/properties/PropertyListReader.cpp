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

thread_local int lastReadParts = 1;

// Reads the list in count parts by ranges of property IDs, part 0 on db's
// connection and the others on connections of their own at once. False,
// with nothing read, when the statement cannot be read in parts with the
// same rows in the same order.
bool readInParts(DbConnection& db, const SqlClause& whole, const QStringList& columns, const PropertyListParts& parts,
                 int count, int expectedRows, const std::function<void(int)>& progress, PropertyListModel::Loader& out)
{
    sqlite3* handle = db.handle();
    // Other connections would not see this one's uncommitted changes.
    if (!sqlite3_get_autocommit(handle))
        return false;
    const QByteArray fileName = db.fileName().toUtf8();
    const char* file = sqlite3_db_filename(handle, "main");
    if (!file || !*file)
        return false;
    // The read lock, held until every part is read: with a rollback journal
    // no copy can commit while it is held, so all parts see the same data.
    Statement hold;
    prepare(handle, QByteArrayLiteral("SELECT min(PropertyID), max(PropertyID) FROM Properties"), hold);
    const int rc = sqlite3_step(hold.st);
    if (rc != SQLITE_ROW)
        fail(handle, rc);
    if (sqlite3_column_type(hold.st, 0) == SQLITE_NULL)
        return false;
    const qint64 lowest = sqlite3_column_int64(hold.st, 0);
    const qint64 highest = sqlite3_column_int64(hold.st, 1);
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

    // Part k holds the IDs from bound[k] to bound[k + 1] - 1.
    std::vector<qint64> bound(size_t(count) + 1);
    const __int128 span = __int128(highest) - lowest + 1;
    for (int k = 0; k <= count; ++k)
        bound[size_t(k)] = qint64(lowest + span * k / count);
    const QByteArray rangeText = parts.byRange.sql.toUtf8();
    const auto rangeParams = [&](int k) {
        QVariantList p = parts.byRange.params;
        p[p.size() - 2] = bound[size_t(k)];
        p[p.size() - 1] = bound[size_t(k) + 1] - 1;
        return p;
    };
    if (parts.byRange.params.size() < 2)
        return false;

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
            try {
                // No waiting for locks: a part that meets one is read on db's connection instead.
                DbConnection part(partFile, DbConnection::Mode::ReadOnly, 0);
                // A part reads its pages once: a small cache saves growing the heap page by page.
                part.exec(QStringLiteral("PRAGMA cache_size = 64"));
                Statement s;
                prepare(part.handle(), rangeText, s);
                if (sqlite3_column_count(s.st) != columnCount)
                    return;
                bindAll(part.handle(), s.st, rangeParams(k));
                std::atomic<int>& shown = read[size_t(k)];
                readRows(part.handle(), s.st, *loaders[size_t(k)], [&](int rows) {
                    if ((rows & 255) == 0)
                        shown.store(rows, std::memory_order_relaxed);
                });
                done[size_t(k)] = 1;
            } catch (...) {
            }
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
    bindAll(handle, own.st, rangeParams(0));
    readRows(handle, own.st, out, tick);
    for (std::thread& t : threads)
        t.join();
    for (int k = 1; k < count; ++k) {
        if (done[size_t(k)])
            continue;
        loaders[size_t(k)] = std::make_unique<PropertyListModel::Loader>(columns);
        sqlite3_reset(own.st);
        bindAll(handle, own.st, rangeParams(k));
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
    Statement s;
    prepare(handle, sql.sql.toUtf8(), s);
    if (!sqlite3_stmt_readonly(s.st))
        throw EDatabaseError(EDatabaseError::ReadOnly, QStringLiteral("The property list query must not change data."));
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
