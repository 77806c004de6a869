#include "DBUtils.h"

#include "DbSchema.h"
#include "Transaction.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

namespace {
// Table and column names here come from the program, never from users; they
// are still checked so that nothing else can reach the SQL text.
QString identifier(const QString& name)
{
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            throw EInternalError(QStringLiteral("Internal error: invalid SQL name \"%1\".").arg(name));
    if (name.isEmpty())
        throw EInternalError(QStringLiteral("Internal error: empty SQL name."));
    return name;
}
} // namespace

int GetTableUserMajorVersion(DbConnection& db, const QString& table)
{
    if (!db.hasTable(table))
        return -1;
    if (!db.hasTable(QLatin1String(TableVersionsTable)))
        return 0;
    return int(db.intValue(QStringLiteral("SELECT UserMajorVersion FROM TableVersions WHERE LOWER(TableName) = LOWER(:T)"),
                           {{QStringLiteral("T"), table}}));
}

void SetTableUserMajorVersion(DbConnection& db, const QString& table, int version)
{
    Transaction t(db);
    if (!db.hasTable(QLatin1String(TableVersionsTable)))
        db.exec(QStringLiteral("CREATE TABLE TableVersions (TableName VARCHAR(50) PRIMARY KEY, UserMajorVersion INTEGER NOT NULL)"));
    const SqlParams p{{QStringLiteral("T"), table}, {QStringLiteral("V"), version}};
    if (db.exec(QStringLiteral("UPDATE TableVersions SET UserMajorVersion = :V WHERE LOWER(TableName) = LOWER(:T)"), p) == 0)
        db.exec(QStringLiteral("INSERT INTO TableVersions (TableName, UserMajorVersion) VALUES (:T, :V)"), p);
    t.commit();
}

void CopyColumn(DbConnection& db, const QString& table, const QString& sourceField, const QString& destField)
{
    db.exec(QStringLiteral("UPDATE %1 SET %2 = CAST(%3 AS TEXT)").arg(identifier(table), identifier(destField), identifier(sourceField)));
}

namespace {
// A copy taking numbers back to back frees the write lock only for the
// moment between one commit and the next BEGIN: the other copies, waking at
// random times, would seldom find it free and could wait until their time
// runs out. A short pause before a number that follows the last one at once
// lets a waiting copy in; a copy alone loses only the pause.
constexpr qint64 BackToBackNs = 2'000'000;
constexpr unsigned long TurnPauseUs = 500;
thread_local qint64 lastNumberTakenNs = 0;
} // namespace

qint64 GetNextNumber(DbConnection& db, const QString& counterTable, int waitMs)
{
    const QString table = identifier(counterTable);
    if (lastNumberTakenNs != 0 && QDeadlineTimer::current().deadlineNSecs() - lastNumberTakenNs < BackToBackNs)
        QThread::usleep(TurnPauseUs);
    // The whole call waits at most waitMs: each attempt waits for the lock
    // only as long as is left.
    QElapsedTimer timer;
    timer.start();
    struct RestoreWait {
        DbConnection& db;
        int ms;
        ~RestoreWait() { db.setBusyWait(ms); }
    } restore{db, db.busyWaitMs()};
    auto* random = QRandomGenerator::global();
    QString reason;
    do {
        db.setBusyWait(int(qMax<qint64>(1, waitMs - timer.elapsed())));
        try {
            Transaction t(db);
            db.exec(QStringLiteral("UPDATE %1 SET LastKey = COALESCE(LastKey, 0) + 1").arg(table));
            const qint64 n = db.intValue(QStringLiteral("SELECT LastKey FROM %1").arg(table));
            t.commit();
            lastNumberTakenNs = QDeadlineTimer::current().deadlineNSecs();
            return n;
        } catch (const EDatabaseError& e) {
            if (e.kind() != EDatabaseError::Locked || db.inTransaction())
                throw;
            reason = e.message();
            QThread::msleep(random->bounded(1, 20));
        }
    } while (timer.elapsed() < waitMs);
    throw VornException(QStringLiteral("Could not get next number.(") + reason + QLatin1Char(')'));
}

void CopyDatabaseFile(DbConnection& db, const QString& destFile)
{
    db.exec(QStringLiteral("VACUUM INTO :Dest"), {{QStringLiteral("Dest"), destFile}});
}
