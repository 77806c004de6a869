#pragma once
// Advisory locks that the kernel drops the moment their holder's process
// ends (open file description locks): a copy that was killed frees its locks
// at once, without waiting for a time-out. Two locks taken through separate
// FileLock objects conflict also within one process.

#include <QByteArray>
#include <QString>

class FileLock {
public:
    enum class Result {
        Held,          // this object now holds the lock
        Busy,          // another holder has it
        Unsupported,   // no lock can be taken here (missing file, file system without locks)
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens path (creating it and its folder when create is set) and takes an
    // exclusive lock without waiting. A file this call created is removed
    // again when no lock could be had.
    Result tryLock(const QString& path, bool create = true);
    bool isHeld() const { return fd_ >= 0; }
    const QString& path() const { return path_; }

    // Replaces the file's contents, or adds to its end, and syncs to disk.
    bool write(const QByteArray& bytes);
    bool append(const QByteArray& bytes);
    // True (and path() becomes path) when the file at path is the locked one,
    // as after its folder was renamed.
    bool adoptPath(const QString& path);
    // Renames the locked file; the lock goes with it.
    bool renameTo(const QString& newPath);

    // Drops the lock; with removeFile the file goes first, while the lock is
    // still held, so that no other copy takes it over meanwhile.
    void release(bool removeFile = false);

private:
    bool writeAt(qint64 offset, const QByteArray& bytes);

    int fd_ = -1;
    QString path_;
};

// Whether locks on files in folder are seen by copies on other machines: true
// on local file systems; on network file systems they may be kept by each
// client alone, so there a lock tells only about copies on the same machine.
bool LocksSeenAcrossMachines(const QString& folder);
