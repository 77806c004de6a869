#include "PropertyListReader.h"

#include "DbConnection.h"
#include "DbError.h"
#include "PropertyListModel.h"

#include <QElapsedTimer>
#include <sqlite3.h>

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

} // namespace

void ReadPropertyList(DbConnection& db, const SqlClause& sql, PropertyListModel& model,
                      const std::function<void(int)>& progress, int expectedRows)
{
    sqlite3* handle = db.handle();
    Statement s;
    const QByteArray text = sql.sql.toUtf8();
    int rc = sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &s.st, nullptr);
    if (rc != SQLITE_OK)
        fail(handle, rc);
    if (!sqlite3_stmt_readonly(s.st))
        throw EDatabaseError(EDatabaseError::ReadOnly, QStringLiteral("The property list query must not change data."));
    for (int i = 0; i < sql.params.size(); ++i)
        bind(handle, s.st, i + 1, sql.params[i]);

    const int n = sqlite3_column_count(s.st);
    QStringList columns;
    for (int i = 0; i < n; ++i)
        columns << QString::fromUtf8(sqlite3_column_name(s.st, i));
    PropertyListModel::Loader loader(columns);
    if (expectedRows > 0)
        loader.reserveRows(expectedRows);
    QElapsedTimer throttle;
    throttle.start();
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s.st, i)) {
            case SQLITE_INTEGER:
                loader.addInt(sqlite3_column_int64(s.st, i));
                break;
            case SQLITE_FLOAT:
                loader.addDouble(sqlite3_column_double(s.st, i));
                break;
            case SQLITE_TEXT:
                loader.addText(reinterpret_cast<const char*>(sqlite3_column_text(s.st, i)), sqlite3_column_bytes(s.st, i));
                break;
            case SQLITE_BLOB:
                loader.addBlob(static_cast<const char*>(sqlite3_column_blob(s.st, i)), sqlite3_column_bytes(s.st, i));
                break;
            default:
                loader.addNull();
                break;
            }
        }
        if (progress && throttle.elapsed() > 300) {
            throttle.restart();
            progress(loader.rowCount());
        }
    }
    if (rc != SQLITE_DONE)
        fail(handle, rc);
    loader.finish(model);
}
