/*
 * Builds the whole database under a temporary name beside the target, with schema and default rows
 * committed in one transaction, and only then renames it. The temporary file is removed when
 * building or renaming fails, and the caller gets an exception.
 */
#include "PropertyDatabase.h"

#include "DbConnection.h"
#include "DbSchema.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void CreatePropertyDatabase(const QString& fileName, const QString& definitionsFolder)
{
    if (QFileInfo::exists(fileName))
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("Database file \"%1\" already exists.").arg(fileName));
    // Read before the new file is created, so a missing script leaves nothing to clean up.
    QFile script(QDir(definitionsFolder).filePath(QLatin1String(DefaultDataScriptName)));
    if (!script.open(QIODevice::ReadOnly))
        throw EDatabaseError(EDatabaseError::Missing,
                             QStringLiteral("Cannot read \"%1\".").arg(QDir::toNativeSeparators(script.fileName())));
    const QString data = QString::fromUtf8(script.readAll());

    const QString temp = fileName + QStringLiteral(".new");
    QFile::remove(temp);
    try {
        DbConnection db(temp, DbConnection::Mode::Create);
        Transaction t(db);
        for (const QString& statement : PropertyDatabaseDdl())
            db.exec(statement);
        db.execScript(data);
        t.commit();
    } catch (...) {
        // Unwinding has already destroyed the transaction and the connection.
        QFile::remove(temp);
        throw;
    }
    if (!QFile::rename(temp, fileName)) {
        QFile::remove(temp);
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("Cannot create \"%1\".").arg(fileName));
    }
}
