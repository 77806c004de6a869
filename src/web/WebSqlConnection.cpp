#include "WebSqlConnection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

#include "VornException.h"

QSqlDatabase OpenWebSqlConnection(const QString& connectionName, const QString& fileName, bool readOnly)
{
    CloseWebSqlConnection(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(fileName);
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString text = db.lastError().text();
        // Qt expects no QSqlDatabase copy to be in use when a connection is removed, so the local
        // one is emptied first. The error text has to be read before that.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw VornException(QStringLiteral("Unable to open database \"%1\".\n%2").arg(fileName, text),
                            QStringLiteral("EDatabaseError"));
    }
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        // data() points at the stored handle, not at the database, hence the extra dereference.
        if (auto* native = *static_cast<sqlite3* const*>(handle.data())) {
            // String literals in double quotes are errors, not silent identifiers.
            sqlite3_db_config(native, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
            sqlite3_db_config(native, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
            if (readOnly)
                sqlite3_limit(native, SQLITE_LIMIT_ATTACHED, 0);
        }
    }
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    if (readOnly)
        pragma.exec(QStringLiteral("PRAGMA query_only=ON"));
    return db;
}

void CloseWebSqlConnection(const QString& connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        // The inner scope ends this copy before removeDatabase; false fetches the connection
        // without opening it.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}
