/*
 * Keeps a private temp folder shared by the running copies of the program and counts them, so that
 * the last one can delete it. Each copy holds a lock on a file of its own in the instances folder;
 * the system drops that lock when the process ends, even after a crash, which exposes a left-over
 * file. Registering takes instances.lock shared and deleting takes it exclusively, so the folder
 * cannot vanish during a registration. The first line of each lock file can carry a note for the
 * other copies.
 */
#include "Mapping.h"

#include "VornException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString ProgramTempFolderName = QStringLiteral("VornRezuderaZizazTemp");

namespace {

// This process's registration. It is registered while fd is 0 or more, and the lock lasts as long
// as that descriptor is open. The folder may stay set after fd is back to -1.
struct Registration {
    QString folder;
    QString lockFile;
    int fd = -1;
};

Registration& reg()
{
    static Registration r;
    return r;
}

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

QString osError(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A folder we may use: a real folder (not a link) owned by us, made private.
bool isOurFolder(const QString& path)
{
    // lstat looks at the link itself, so a link to a folder fails the test below.
    struct stat st {};
    if (::lstat(enc(path).constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The mask picks the rights of group and others: 0755 leaves 055 and is changed to 0700, while
    // 0700 leaves 0 and needs nothing.
    if ((st.st_mode & 077) != 0 && ::chmod(enc(path).constData(), 0700) != 0)
        return false;
    return true;
}

bool makePrivateFolder(const QString& path)
{
    // An existing path is no failure yet; isOurFolder decides whether it can be used.
    if (::mkdir(enc(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOurFolder(path);
}

QString instancesDir(const QString& folder) { return folder + QStringLiteral("/instances"); }

// Calls fn(path, fd) for each lock file in folder's instances folder but own,
// open for reading (closed again after fn); tells whether own was there.
template <class Fn> bool forEachOtherLockFile(const QString& folder, const QString& own, Fn fn)
{
    bool ownThere = false;
    const QDir dir(instancesDir(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        // The paths are compared as text, so own must be built from the same folder string. It is
        // not opened, since this process already holds its lock.
        if (path == own) {
            ownThere = true;
            continue;
        }
        const int fd = ::open(enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // The file may have gone between the listing and the opening, when its copy unregistered.
        if (fd < 0)
            continue;
        fn(path, fd);
        ::close(fd);
    }
    return ownThere;
}

// Counts the copies whose lock is held, this one included, and deletes files nobody holds. With
// our own file, two held ones and one left over, the result is 3 and the left-over file is gone.
int countIn(const QString& folder)
{
    const Registration& r = reg();
    int count = 0;
    const bool ownThere = forEachOtherLockFile(folder, r.fd >= 0 ? r.lockFile : QString(), [&](const QString& path, int fd) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(enc(path).constData());   // its copy has gone without unregistering
        else
            ++count;
    });
    return count + (ownThere ? 1 : 0);
}

// Opens Folder/instances.lock and takes it in Mode; -1 when the folder has
// been deleted (or replaced) meanwhile.
int lockFolder(const QString& folder, int mode)
{
    const QString path = folder + QStringLiteral("/instances.lock");
    const int fd = ::open(enc(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // Without LOCK_NB this waits for the holder, and a signal during the wait only starts it
    // again.
    while (::flock(fd, mode) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    struct stat held {}, now {};
    // The lock may have been granted on a file that was deleted during the wait. Only if the path
    // still leads to the same inode on the same device does the lock guard the present folder.
    if (::fstat(fd, &held) != 0 || ::stat(enc(path).constData(), &now) != 0 || held.st_ino != now.st_ino ||
        held.st_dev != now.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString CreatePrivateTempFolder(const QString& base, const QString& name)
{
    QDir().mkpath(base);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (makePrivateFolder(path))
        return path;
    // Taken by someone else (or a link planted there): a folder of our own.
    QTemporaryDir unique(path + QStringLiteral("-XXXXXX"));
    if (!unique.isValid())
        throw VornException(QStringLiteral("Unable to create the temporary folder \"%1\".").arg(path));
    // The folder must outlive this object, which would otherwise delete it on return.
    unique.setAutoRemove(false);
    return unique.path();
}

QString RegisterInstance(const QString& base)
{
    Registration& r = reg();
    // A second call gives the folder already in use and ignores base.
    if (r.fd >= 0)
        return r.folder;
    const QString root = base.isEmpty() ? QDir::tempPath() : base;
    QString folder = CreatePrivateTempFolder(root, ProgramTempFolderName);
    // Each round starts over when the folder was deleted under us; the limit keeps this from going
    // on for ever.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!makePrivateFolder(folder))
            folder = CreatePrivateTempFolder(root, ProgramTempFolderName);
        // Shared, so several copies can register at the same time while a deleting one waits.
        const int guard = lockFolder(folder, LOCK_SH);
        if (guard < 0)
            continue;   // the last copy was deleting the folder: make it again
        const QString dir = instancesDir(folder);
        if (!makePrivateFolder(dir)) {
            ::close(guard);
            throw VornException(osError(QStringLiteral("Unable to create the folder \"%1\"").arg(dir)));
        }
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString temp = dir + QLatin1Char('/') + pid + QStringLiteral(".new");
        const QString lock = dir + QLatin1Char('/') + pid + QStringLiteral(".lock");
        // The file appears under its counted name only once it is locked.
        const int fd = ::open(enc(temp).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        // The lock belongs to the open file and not to its name, so it survives the rename. Under
        // the final name an unlocked file would be taken for a left-over and deleted.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::rename(enc(temp).constData(), enc(lock).constData()) != 0) {
            // The message is made before the closes, which could change errno.
            const QString message = osError(QStringLiteral("Unable to register the running copy in \"%1\"").arg(dir));
            if (fd >= 0)
                ::close(fd);
            ::close(guard);
            throw VornException(message);
        }
        ::close(guard);
        // Set only after everything has succeeded, so a failed attempt leaves this process
        // unregistered.
        r.folder = folder;
        r.lockFile = lock;
        r.fd = fd;
        return folder;
    }
    throw VornException(QStringLiteral("Unable to register the running copy in \"%1\".").arg(folder));
}

int RunningInstanceCount()
{
    const Registration& r = reg();
    if (r.folder.isEmpty())
        return 0;
    return countIn(r.folder);
}

bool DeleteTempFolderIfLastInstance()
{
    Registration& r = reg();
    if (r.folder.isEmpty() || !QFileInfo(r.folder).isDir())
        return false;
    // Held during both the count and the removal, so no copy can register in between.
    const int guard = lockFolder(r.folder, LOCK_EX);
    if (guard < 0)
        return false;
    bool deleted = false;
    if (countIn(r.folder) <= 1) {
        deleted = QDir(r.folder).removeRecursively();
        if (r.fd >= 0) {
            ::close(r.fd);
            r.fd = -1;
        }
        // The folder's name stays, so RegisteredTempFolder still answers until UnregisterInstance.
        r.lockFile.clear();
    }
    ::close(guard);
    return deleted;
}

void UnregisterInstance()
{
    Registration& r = reg();
    if (r.fd >= 0) {
        ::unlink(enc(r.lockFile).constData());
        ::close(r.fd);
        r.fd = -1;
    }
    r.lockFile.clear();
    r.folder.clear();
}

QString RegisteredTempFolder() { return reg().folder; }

void SetInstanceNote(const QByteArray& note)
{
    const Registration& r = reg();
    if (r.fd < 0)
        return;
    // Readers take the text up to the first line break, so a longer older
    // note is never read past the new one's end.
    const QByteArray line = QByteArray(note).replace('\n', ' ') + '\n';
    // Written over the old text from the start and cut to length afterwards, so the file is not
    // empty in between.
    if (::pwrite(r.fd, line.constData(), size_t(line.size()), 0) != line.size())
        return;
    [[maybe_unused]] const int truncated = ::ftruncate(r.fd, line.size());
}

QList<QByteArray> OtherInstanceNotes()
{
    const Registration& r = reg();
    QList<QByteArray> notes;
    if (r.folder.isEmpty())
        return notes;
    forEachOtherLockFile(r.folder, r.lockFile, [&](const QString&, int fd) {
        // A file nobody holds is left by a copy that has gone.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return;
        char buffer[512];
        // Only the first 512 bytes are read, so a note of more than 511 bytes has no line break in
        // the buffer and is left out.
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
        const QByteArray text = got > 0 ? QByteArray(buffer, qsizetype(got)) : QByteArray();
        // A position of 0 is an empty note and -1 means no complete line; neither is listed.
        if (const qsizetype end = text.indexOf('\n'); end > 0)
            notes << text.left(end);
    });
    return notes;
}
