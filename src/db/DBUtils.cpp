#include "DBUtils.h"

#include "DbSchema.h"
#include "Transaction.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Copies taking numbers take turns through two byte-range locks on a side
// file beside the database, a door and a room. A taker locks the door, then
// the room, lets the door go, takes its number and leaves the room. A copy
// waiting for the room holds the door meanwhile, so the copy that just left
// cannot come back in before it: the turn passes at once, and a copy alone
// pays a few lock calls. The locks are open-file-description locks: each
// connection has its own, and they go when its process ends, however it
// ends. Never the database file itself: SQLite's locks on it are dropped
// whenever any descriptor of that file is closed.
constexpr off_t DoorByte = 0;
constexpr off_t RoomByte = 1;

enum class Turn { Taken, TimedOut, Unavailable };

int openNumberTurnsFile(const QString& databaseFile)
{
    if (databaseFile.isEmpty() || databaseFile == QLatin1String(":memory:") || databaseFile.startsWith(QLatin1String("file:")))
        return -1;
    const QString canonical = QFileInfo(databaseFile).canonicalFilePath();
    struct stat database {};
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &database) != 0)
        return -1;
    const QByteArray path = QFile::encodeName(NumberTurnsFileName(canonical));
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Every copy that may write the database may take turns, whatever
        // the umask of the copy that made the file.
        ::fchmod(fd, database.st_mode & 0666);
    } else if (errno == EEXIST) {
        fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    struct stat file {};
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = DoorByte;
    probe.l_len = 2;
    // Where the file system has no such locks, the caller pauses instead.
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || ::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int setByteLock(int fd, off_t byte, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

// A blocking wait for the lock could not be bounded, so the lock is polled:
// in steps of 10 us at first (a turn usually lasts one commit), then in
// steps of a sixteenth of the time waited so far, at most 2 ms, so that
// waiting adds little to a turn however long it lasts.
Turn lockByte(int fd, off_t byte, const QDeadlineTimer& deadline)
{
    if (setByteLock(fd, byte, F_WRLCK) == 0)
        return Turn::Taken;
    QElapsedTimer waited;
    waited.start();
    // The thread's timer slack (50 us) would be longer than the steps.
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > 1000)
        ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    Turn result = Turn::TimedOut;
    for (;;) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            result = Turn::Unavailable;
            break;
        }
        if (deadline.hasExpired())
            break;
        const qint64 stepUs = std::clamp<qint64>(waited.nsecsElapsed() / 16000, 10, 2000);
        ::usleep(useconds_t(qMin(stepUs, qMax<qint64>(1, deadline.remainingTimeNSecs() / 1000))));
        if (setByteLock(fd, byte, F_WRLCK) == 0) {
            result = Turn::Taken;
            break;
        }
    }
    if (slack > 1000)
        ::prctl(PR_SET_TIMERSLACK, ulong(slack), 0, 0, 0);
    return result;
}

class NumberTurn {
public:
    NumberTurn() = default;
    ~NumberTurn()
    {
        if (fd_ >= 0)
            setByteLock(fd_, RoomByte, F_UNLCK);
    }
    NumberTurn(const NumberTurn&) = delete;
    NumberTurn& operator=(const NumberTurn&) = delete;

    Turn take(DbConnection& db, const QDeadlineTimer& deadline)
    {
        int& fd = db.numberTurnsFile();
        if (fd == -2)
            fd = openNumberTurnsFile(db.fileName());
        if (fd < 0)
            return Turn::Unavailable;
        Turn turn = lockByte(fd, DoorByte, deadline);
        if (turn != Turn::Taken)
            return turn;
        turn = lockByte(fd, RoomByte, deadline);
        setByteLock(fd, DoorByte, F_UNLCK);
        if (turn == Turn::Taken)
            fd_ = fd;
        return turn;
    }

private:
    int fd_ = -1;   // set while this copy is in the room
};

// Where copies cannot take turns through the side file: a copy taking
// numbers back to back frees the write lock only for the moment between one
// commit and the next BEGIN, and the other copies, waking at random times,
// would seldom find it free and could wait until their time runs out. A
// short pause before a number that follows the last one at once lets a
// waiting copy in; a copy alone loses only the pause.
constexpr qint64 BackToBackNs = 2'000'000;
constexpr unsigned long TurnPauseUs = 500;
thread_local qint64 lastNumberTakenNs = 0;

const QString LockedReason = QStringLiteral("database is locked");
} // namespace

QString NumberTurnsFileName(const QString& databaseFile) { return databaseFile + QStringLiteral("-turns"); }

namespace {

// One try of GetNextNumber for at most waitMs; no number (and why in reason)
// when another copy kept the turn or the lock all that time.
std::optional<qint64> takeNextNumber(DbConnection& db, const QString& table, int waitMs, QString& reason)
{
    // The whole call waits at most waitMs: each attempt waits for the lock
    // only as long as is left.
    QElapsedTimer timer;
    timer.start();
    reason = LockedReason;
    // Inside the caller's transaction this copy holds the write lock already.
    NumberTurn turn;
    if (!db.inTransaction()) {
        switch (turn.take(db, QDeadlineTimer(qMax(0, waitMs)))) {
        case Turn::Taken:
            break;
        case Turn::TimedOut:
            return std::nullopt;
        case Turn::Unavailable:
            if (lastNumberTakenNs != 0 && QDeadlineTimer::current().deadlineNSecs() - lastNumberTakenNs < BackToBackNs)
                QThread::usleep(TurnPauseUs);
            break;
        }
    }
    struct RestoreWait {
        DbConnection& db;
        int ms;
        ~RestoreWait() { db.setBusyWait(ms); }
    } restore{db, db.busyWaitMs()};
    auto* random = QRandomGenerator::global();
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
    return std::nullopt;
}

} // namespace

qint64 GetNextNumber(DbConnection& db, const QString& counterTable, int waitMs)
{
    const QString table = identifier(counterTable);
    for (;;) {
        QString reason;
        {
            // Asked only below, once this copy's turn is given back: the
            // other copies take their numbers while the question is up.
            LockWaitQuiet quiet;
            if (const std::optional<qint64> n = takeNextNumber(db, table, waitMs, reason))
                return *n;
        }
        const QString message = QStringLiteral("Could not get next number.(") + reason + QLatin1Char(')');
        if (!canAskLockWait(db))
            throw VornException(message);
        if (askLockWait())
            continue;
        EDatabaseError answered(EDatabaseError::Locked, message, SQLITE_BUSY);
        answered.markAnswered();
        throw answered;
    }
}

void CopyDatabaseFile(DbConnection& db, const QString& destFile)
{
    const bool made = !QFileInfo::exists(destFile);
    CreateEmptyDatabaseFile(destFile);
    try {
        db.exec(QStringLiteral("VACUUM INTO :Dest"), {{QStringLiteral("Dest"), destFile}});
    } catch (...) {
        if (made)
            QFile::remove(destFile);
        throw;
    }
}
