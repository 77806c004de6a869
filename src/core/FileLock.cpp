/*
 * Ties an exclusive lock to an open file descriptor: fd_ is -1 when nothing is held, and path_
 * names the locked file. tryLock sets both, the writing and renaming methods work on them, and
 * release or the destructor ends the lock by closing the descriptor. LocksSeenAcrossMachines
 * stands apart and judges a folder by its file system type.
 */
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// The source gives up the descriptor; otherwise its destructor would close it and drop the lock
// moved here.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

FileLock::Result FileLock::tryLock(const QString& path, bool create)
{
    release();
    if (create)
        QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // O_EXCL makes created true only for a file made by this very call, so that a failed lock does
    // not unlink a file that was already there.
    if (fd < 0 && create && errno == ENOENT) {
        // Copies of other users on a shared location must be able to test it (as the umask allows).
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        created = fd >= 0;
    }
    if (fd < 0)
        return Result::Unsupported;
    // The zeroed fields matter: l_len 0 covers the file to its end however far it grows, and l_pid
    // must be 0 for F_OFD_SETLK.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        // Saved first, since unlink and close may change errno.
        const int error = errno;
        if (created)
            ::unlink(name.constData());
        ::close(fd);
        return error == EAGAIN || error == EACCES ? Result::Busy : Result::Unsupported;
    }
    fd_ = fd;
    path_ = path;
    return Result::Held;
}

bool FileLock::write(const QByteArray& bytes)
{
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && writeAt(0, bytes);
}

bool FileLock::append(const QByteArray& bytes)
{
    struct stat st = {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && writeAt(qint64(st.st_size), bytes);
}

// pwrite may store only part: with 10 bytes and 6 written, the next round writes 4 at offset + 6.
// True means that fsync succeeded as well.
bool FileLock::writeAt(qint64 offset, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fsync(fd_) == 0;
}

bool FileLock::adoptPath(const QString& path)
{
    // Device and inode together identify a file, whatever name leads to it.
    struct stat held = {}, there = {};
    if (fd_ < 0 || ::fstat(fd_, &held) != 0 || ::stat(QFile::encodeName(path).constData(), &there) != 0
        || held.st_dev != there.st_dev || held.st_ino != there.st_ino)
        return false;
    path_ = path;
    return true;
}

bool FileLock::renameTo(const QString& newPath)
{
    if (fd_ < 0 || ::rename(QFile::encodeName(path_).constData(), QFile::encodeName(newPath).constData()) != 0)
        return false;
    path_ = newPath;
    return true;
}

void FileLock::release(bool removeFile)
{
    if (fd_ < 0)
        return;
    if (removeFile)
        ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);   // the lock belongs to this descriptor alone and ends with it
    fd_ = -1;
    path_.clear();
}

bool LocksSeenAcrossMachines(const QString& folder)
{
    struct statfs fs = {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    // Types not listed here count as local, while a failed statfs above counts as not seen.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:        // NFS
    case 0x517BUL:        // SMB
    case 0xFF534D42UL:    // CIFS
    case 0xFE534D42UL:    // SMB2
    case 0x65735546UL:    // FUSE (sshfs and the like)
    case 0x01021997UL:    // 9p
    case 0x00C36400UL:    // Ceph
    case 0x5346414FUL:    // AFS
    case 0x73757245UL:    // Coda
    case 0x01161970UL:    // GFS2
    case 0x7461636FUL:    // OCFS2
        return false;
    default:
        return true;
    }
}
