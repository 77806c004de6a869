#pragma once
// Digests of the site's local files kept between runs, so that a file that
// has not changed since it was last read is never read again. An entry holds
// the file's size, modification and change times (nanoseconds), inode and
// device; it answers only while all of them are the same. The change time
// cannot be set by programs, so a file rewritten with its old size and time
// stamp put back is still read again.
//
// The cache is private to the user (its own folder in the user's cache
// folder), one file per local site folder, replaced atomically. A missing,
// unreadable or damaged cache file is treated as empty: every file is then
// read and digested as without a cache.
//
// Not thread-safe: the publish window's thread owns it.

#include <QHash>
#include <QString>
#include <cstdint>

// What stat() says about a file; invalid when it is missing or not a
// regular file.
struct FileStamp {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool valid() const { return size >= 0; }
    bool operator==(const FileStamp& o) const
    {
        return size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs && inode == o.inode && device == o.device;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of a regular file (links followed, as opening it does).
FileStamp StampOfFile(const QString& fileName);
// The wall clock in nanoseconds, as file times are kept.
qint64 FileClockNs();
// Whether a digest read from a file with this stamp, starting at readStartNs,
// may be trusted in a later run: the file must have been last changed well
// before the read, so that a change after it always gives a new stamp
// (file systems keep times in coarse steps).
bool StampSettled(const FileStamp& stamp, qint64 readStartNs);

class PublishDigestCache {
public:
    // The cache file of a local site folder in the user's cache folder.
    static QString FileNameFor(const QString& localRootFolder);

    // Forgets everything and reads fileName; false (cache empty) when it is
    // missing or damaged.
    bool load(const QString& fileName);
    // The digest recorded for a relative name when its stamp is unchanged,
    // else empty. Names asked for are kept by the next save().
    QString lookup(const QString& relativeName, const FileStamp& stamp);
    // Records a digest read from a file with this stamp (caller checked
    // StampSettled).
    void store(const QString& relativeName, const FileStamp& stamp, const QString& md5);
    // Writes the entries looked up or stored since load() when anything
    // changed, through a temporary file renamed into place; false when it
    // could not be written (the old file then stays).
    bool save();

    QString fileName() const { return fileName_; }
    int size() const { return int(entries_.size()); }

private:
    struct Entry {
        FileStamp stamp;
        QString md5;
        bool used = false;
    };
    QString fileName_;
    QHash<QString, Entry> entries_;
    bool dirty_ = false;
};
