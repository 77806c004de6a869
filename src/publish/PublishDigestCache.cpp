#include "PublishDigestCache.h"

#include "Mapping.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <QStandardPaths>
#include <sys/stat.h>
#include <time.h>

namespace {
const QByteArray Header = "vorn-publish-digests 1\n";
const QByteArray EndTag = "end ";
// Longer than a step of the clock that stamps files: the kernel's coarse
// clock moves in steps of a few milliseconds; file systems that keep whole
// seconds (FAT keeps two) show no fraction at all.
constexpr qint64 SettleFineNs = 100'000'000;
constexpr qint64 SettleCoarseNs = 3'000'000'000;
constexpr qint64 NsPerSecond = 1'000'000'000;

bool isMd5Hex(const QByteArray& text)
{
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
} // namespace

FileStamp StampOfFile(const QString& fileName)
{
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * NsPerSecond + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * NsPerSecond + st.st_ctim.tv_nsec;
    s.inode = quint64(st.st_ino);
    s.device = quint64(st.st_dev);
    return s;
}

qint64 FileClockNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * NsPerSecond + ts.tv_nsec;
}

bool StampSettled(const FileStamp& stamp, qint64 readStartNs)
{
    const bool coarse = stamp.mtimeNs % NsPerSecond == 0 && stamp.ctimeNs % NsPerSecond == 0;
    const qint64 settle = coarse ? SettleCoarseNs : SettleFineNs;
    return stamp.valid() && stamp.ctimeNs < readStartNs - settle && stamp.mtimeNs < readStartNs - settle;
}

QString PublishDigestCache::FileNameFor(const QString& localRootFolder)
{
    return UserCacheFileFor(QStringLiteral("vorn-publish-digests"), localRootFolder, QStringLiteral(".digests"));
}

bool PublishDigestCache::load(const QString& fileName)
{
    fileName_ = fileName;
    entries_.clear();
    dirty_ = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // The last line seals everything before it: a torn or edited file is
    // dropped whole rather than trusted in part.
    const qsizetype endAt = data.lastIndexOf("\n" + EndTag);
    if (!data.startsWith(Header) || endAt < 0 || !data.endsWith('\n'))
        return false;
    const QByteArray body = data.left(endAt + 1);
    const QByteArray seal = data.mid(endAt + 1 + EndTag.size()).trimmed();
    if (QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() != seal)
        return false;
    QHash<QString, Entry> entries;
    qsizetype pos = Header.size();
    while (pos < body.size()) {
        const qsizetype eol = body.indexOf('\n', pos);
        const QList<QByteArray> f = body.mid(pos, eol - pos).split('\t');
        pos = eol + 1;
        if (f.size() != 7 || !isMd5Hex(f[0]) || f[6].isEmpty())
            return false;
        Entry e;
        bool ok[5];
        e.stamp.size = f[1].toLongLong(&ok[0]);
        e.stamp.mtimeNs = f[2].toLongLong(&ok[1]);
        e.stamp.ctimeNs = f[3].toLongLong(&ok[2]);
        e.stamp.inode = f[4].toULongLong(&ok[3]);
        e.stamp.device = f[5].toULongLong(&ok[4]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]) || e.stamp.size < 0)
            return false;
        e.md5 = QString::fromLatin1(f[0]);
        entries.insert(QString::fromUtf8(f[6]), e);
    }
    entries_.swap(entries);
    return true;
}

QString PublishDigestCache::lookup(const QString& relativeName, const FileStamp& stamp)
{
    const auto it = entries_.find(relativeName);
    if (it == entries_.end())
        return {};
    it->used = true;
    return stamp.valid() && it->stamp == stamp ? it->md5 : QString();
}

void PublishDigestCache::store(const QString& relativeName, const FileStamp& stamp, const QString& md5)
{
    // Names with line breaks or tabs never reach the site's list either.
    if (!stamp.valid() || md5.size() != 32 || relativeName.isEmpty() || relativeName.contains(QLatin1Char('\n'))
        || relativeName.contains(QLatin1Char('\t')) || relativeName.contains(QLatin1Char('\r')))
        return;
    Entry& e = entries_[relativeName];
    if (!(e.used && e.stamp == stamp && e.md5 == md5))
        dirty_ = true;
    e.stamp = stamp;
    e.md5 = md5;
    e.used = true;
}

bool PublishDigestCache::save()
{
    if (fileName_.isEmpty())
        return false;
    bool pruned = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->used) {
            it = entries_.erase(it);
            pruned = true;
        } else {
            ++it;
        }
    }
    if (!dirty_ && !pruned)
        return true;
    QByteArray out = Header;
    out.reserve(Header.size() + entries_.size() * 120);
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        const FileStamp& s = it->stamp;
        out += it->md5.toLatin1() + '\t' + QByteArray::number(s.size) + '\t' + QByteArray::number(s.mtimeNs) + '\t'
            + QByteArray::number(s.ctimeNs) + '\t' + QByteArray::number(s.inode) + '\t' + QByteArray::number(s.device) + '\t'
            + it.key().toUtf8() + '\n';
    }
    const QByteArray seal = QCryptographicHash::hash(out, QCryptographicHash::Md5).toHex();
    out += EndTag + seal + '\n';
    // Written beside the old file and renamed over it. Not flushed to the
    // disk first: a file torn by a crash fails its seal and is read as empty,
    // which costs one reading of the site, while a flush costs every run.
    QTemporaryFile file(fileName_ + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open() || file.write(out) != out.size() || !file.flush())
        return false;
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(fileName_).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    dirty_ = false;
    return true;
}
