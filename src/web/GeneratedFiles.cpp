// Writing the files of a build: a file that already holds the bytes a build
// makes is left alone. A hidden list in the output folder keeps each file's
// digest, size and modification time, so that an unchanged file is known
// without reading it back.

#include "WebSiteGenerator.h"

#include "QvFileUtils.h"
#include "NewFileWrites.h"
#include "VornException.h"
#include "WebDesign.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString DigestListName = QStringLiteral(".vorn_files");

bool statFile(const QByteArray& path, qint64& size, qint64& modified)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = st.st_size;
    modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Writes bytes to temp and renames it to target, holding an exclusive lock on
// temp until it has its new name: a later build sweeping leftovers of copies
// that were killed never takes a file that is being written. False with errno set.
bool writeThroughTemp(const QByteArray& temp, const QByteArray& target, const QByteArray& bytes, struct stat& written)
{
    int fd = -1;
    // A sweep may have removed the name between our open and our lock: open again.
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        fd = ::open(temp.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat opened, named;
        if (locked == 0 && (::fstat(fd, &opened) != 0 || ::lstat(temp.constData(), &named) != 0
                            || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        errno = EAGAIN;
        return false;
    }
    // The same permissions whatever the umask, as a replaced page had.
    bool ok = ::fchmod(fd, 0644) == 0 && WriteAllBytes(fd, bytes) && ::fstat(fd, &written) == 0;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    const int saved = errno;
    if (!ok)
        ::unlink(temp.constData());
    if (::close(fd) != 0 && ok)
        return false;
    errno = saved;
    return ok;
}

// Whether a process of this number runs on this machine.
bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

} // namespace

namespace {

// The process number of a name ".<name>.<pid>~" (pid 1 to 9 digits, name at
// least one character, no line break before the number), else -1.
long leftoverWriter(const char* name)
{
    const size_t n = std::strlen(name);
    if (n < 5 || name[0] != '.' || name[n - 1] != '~')
        return -1;
    size_t digits = 0;
    while (digits < n - 2 && name[n - 2 - digits] >= '0' && name[n - 2 - digits] <= '9')
        ++digits;
    const size_t dot = n - 2 - digits;
    if (digits < 1 || digits > 9 || dot < 2 || name[dot] != '.' || std::memchr(name + 1, '\n', dot - 1))
        return -1;
    long pid = 0;
    std::from_chars(name + dot + 1, name + n - 1, pid);
    return pid;
}

void removeLeftoverWrites(const QByteArray& folder)
{
    // Listed as the bytes read: a site's picture folders hold thousands of files, none of them leftovers.
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    std::vector<QByteArray> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = e->d_type;
        const long pid = leftoverWriter(name);
        if (type == DT_UNKNOWN) {
            struct stat st;
            const QByteArray path = folder + '/' + name;
            type = ::lstat(path.constData(), &st) != 0 ? DT_UNKNOWN
                : S_ISDIR(st.st_mode)                 ? DT_DIR
                : S_ISREG(st.st_mode)                 ? DT_REG
                                                      : DT_UNKNOWN;
        }
        // Never through a link: only the folder's own subfolders.
        if (type == DT_DIR)
            subfolders.push_back(folder + '/' + name);
        if (type != DT_REG || pid < 0 || pid == ::getpid() || processAlive(pid_t(pid)))
            continue;
        // A copy on another machine sharing the folder may have the same
        // number: it holds the lock while it writes.
        const QByteArray native = folder + '/' + name;
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::lstat(native.constData(), &named) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
            ::unlink(native.constData());
        ::close(fd);
    }
    ::closedir(dir);
    for (const QByteArray& subfolder : subfolders)
        removeLeftoverWrites(subfolder);
}

} // namespace

void RemoveLeftoverWrites(const QString& folder)
{
    QByteArray native = QFile::encodeName(folder);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    removeLeftoverWrites(native);
}

// One thread writing the pages of a build in the order they were made, so
// that the next page is made meanwhile. A failure stops it: the pages after
// it are dropped and the failure is raised on the building thread.
class TWebSiteGenerator::PageWriter {
public:
    explicit PageWriter(TWebSiteGenerator& generator) : generator_(generator), thread_([this] { run(); }) {}
    ~PageWriter()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    void add(const QString& path, const QString& text, const QString& charset, PageFinish finish)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A few pages ahead at most: memory stays flat on any size of site.
        room_.wait(lock, [this] { return queue_.size() < 32 || failure_; });
        raiseFailure();
        queue_.push_back({path, text, charset, std::move(finish), {}, {}});
        // The writer is woken for a few pages at a time (it waits only on an
        // empty queue): a wake-up for every page costs more than the write.
        const bool wake = queue_.size() == 4;
        lock.unlock();
        if (wake)
            ready_.notify_one();
    }

    // A page already encoded, with the digest of its bytes.
    void add(const QString& path, const QByteArray& bytes, const QByteArray& digest)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < 32 || failure_; });
        raiseFailure();
        queue_.push_back({path, QString(), QString(), {}, bytes, digest});
        const bool wake = queue_.size() == 4;
        lock.unlock();
        if (wake)
            ready_.notify_one();
    }

    void finish()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.notify_one();
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
        raiseFailure();
    }

private:
    struct Page {
        QString path, text, charset;
        PageFinish finish;
        QByteArray bytes, digest;   // set: encoded already
    };

    void raiseFailure()
    {
        if (!failure_)
            return;
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Page page = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            room_.notify_one();
            std::exception_ptr failed;
            try {
                if (!page.digest.isEmpty()) {
                    generator_.writeGeneratedNow(page.path, page.bytes, page.digest);
                } else {
                    const QString text = page.finish ? page.finish(std::move(page.text)) : page.text;
                    generator_.writeGeneratedNow(page.path, EncodeWebPage(EncodeCurrencySymbols(text), page.charset));
                }
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            if (failed) {
                if (!failure_)
                    failure_ = failed;
                queue_.clear();
                room_.notify_all();
            }
            if (queue_.empty())
                idle_.notify_all();
        }
    }

    TWebSiteGenerator& generator_;
    std::mutex mutex_;
    std::condition_variable ready_, room_, idle_;
    std::deque<Page> queue_;
    std::exception_ptr failure_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;   // last: started once the rest is ready
};

void TWebSiteGenerator::startPageWriter()
{
    pageWriter_ = std::make_shared<PageWriter>(*this);
}

void TWebSiteGenerator::queuePage(const QString& path, const QString& text, PageFinish finish)
{
    if (pageWriter_)
        pageWriter_->add(path, text, design_.Options.HTMLEncoding, std::move(finish));
    else
        writeGeneratedNow(path, EncodeWebPage(EncodeCurrencySymbols(finish ? finish(text) : text), design_.Options.HTMLEncoding));
}

void TWebSiteGenerator::queuePage(const QString& path, const QByteArray& bytes, const QByteArray& digest)
{
    if (pageWriter_)
        pageWriter_->add(path, bytes, digest);
    else
        writeGeneratedNow(path, bytes, digest);
}

void TWebSiteGenerator::finishPageWrites()
{
    if (pageWriter_)
        pageWriter_->finish();
}

bool TWebSiteGenerator::writeGenerated(const QString& file, const QByteArray& bytes)
{
    finishPageWrites();
    return writeGeneratedNow(file, bytes);
}

bool TWebSiteGenerator::writeGeneratedNow(const QString& file, const QByteArray& bytes, const QByteArray& bytesDigest)
{
    const QString path = QDir::cleanPath(file);
    const QString root = QDir::cleanPath(output_) + QLatin1Char('/');
    const QString relative = path.startsWith(root) ? path.mid(root.size()) : QString();
    if (relative.isEmpty()) {
        const bool wrote = SaveGeneratedFile(path, bytes);
        written_ += wrote ? 1 : 0;
        return wrote;
    }
    const QByteArray native = QFile::encodeName(path);
    const QByteArray digest = bytesDigest.isEmpty() ? QCryptographicHash::hash(bytes, QCryptographicHash::Md5) : bytesDigest;
    const QString failure = QStringLiteral("Unable to save file \"") + path + QStringLiteral("\"\n\n");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash);
    auto makeFolder = [&] {
        if (folders_.contains(folder))
            return;
        if (!QDir().mkpath(folder))
            throw VornException(failure + QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        folders_.insert(folder);
    };
    // Whether the file already holds these bytes (then recorded as such).
    bool present = false;
    auto unchangedOnDisk = [&] {
        qint64 size = -1, modified = -1;
        present = statFile(native, size, modified);
        if (!present || size != bytes.size())
            return false;
        const auto known = digests_.constFind(relative);
        if (known != digests_.constEnd() && known->digest == digest && known->size == size && known->modified == modified)
            return true;
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
            digests_.insert(relative, {digest, size, modified});
            digestsChanged_ = true;
            return true;
        }
        return false;
    };
    // A file the last build did not write is most likely not there: it is created at
    // once, and looked at as any other only when it is there after all.
    const bool recorded = digests_.contains(relative);
    if (recorded && unchangedOnDisk())
        return false;
    makeFolder();
    // A new file is written in place: there is no good page a failed write could spoil, and the
    // digest list only learns of it once written. A file that exists is replaced through a
    // name beside it, so a reader never sees half a page.
    // O_EXCL also refuses a symbolic link, which is then replaced like a file.
    struct stat st;
    bool done = false;
    if (!recorded || !present) {
        done = WriteNewFile(native, bytes, O_CREAT | O_EXCL, st);
        if (!done && errno == EEXIST && !recorded && unchangedOnDisk())
            return false;
    }
    if (!done) {
        const QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + path.mid(slash + 1)
                                                  + QLatin1Char('.') + QString::number(::getpid()) + QLatin1Char('~'));
        if (!writeThroughTemp(temp, native, bytes, st))
            throw VornException(failure + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.'));
    }
    ++written_;
    // Renaming keeps the written file's size and modification time.
    digests_.insert(relative, {digest, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    digestsChanged_ = true;
    return true;
}

void TWebSiteGenerator::copyGenerated(const QString& source, const QString& dest)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to copy \"%1\" to \"%2\".").arg(source, dest));
    writeGenerated(QDir::cleanPath(dest), in.readAll());
}

void TWebSiteGenerator::loadFileDigests()
{
    digests_.clear();
    folders_.clear();
    written_ = 0;
    digestsChanged_ = false;
    digestsAsRead_ = false;
    QByteArray bytes;
    if (!ReadWholeFile(output_ + DigestListName, bytes))
        return;
    // Read a line at a time in place. As it is written: sorted, each name
    // once, every line ended and in the one form.
    bool asWritten = bytes.isEmpty() || (bytes.endsWith('\n') && bytes.isValidUtf8());
    auto canonical = [](QByteArrayView text, qint64 value) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return text == QByteArrayView(buffer, end - buffer);
    };
    digests_.reserve(LineCount(bytes));
    QString last;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line(bytes.constData() + at, end - at);
        at = end + 1;
        QByteArrayView parts[4];
        qsizetype from = 0;
        int n = 0;
        for (; n < 4 && from <= line.size(); ++n) {
            qsizetype tab = line.indexOf('\t', from);
            if (tab < 0 || n == 3)
                tab = line.size();
            parts[n] = line.sliced(from, tab - from);
            from = tab + 1;
        }
        if (n != 4 || parts[3].indexOf('\t') >= 0) {
            asWritten = false;
            continue;
        }
        FileDigest d;
        bool sizeOk = false, timeOk = false;
        d.size = parts[1].toLongLong(&sizeOk);
        d.modified = parts[2].toLongLong(&timeOk);
        d.digest = QByteArray::fromHex(QByteArray::fromRawData(parts[3].data(), parts[3].size()));
        if (sizeOk && timeOk && d.digest.size() == 16) {
            QString name = QString::fromUtf8(parts[0]);
            asWritten = asWritten && (digests_.isEmpty() || last < name) && canonical(parts[1], d.size)
                && canonical(parts[2], d.modified) && parts[3] == d.digest.toHex();
            digests_.insert(name, d);
            last = std::move(name);
        } else {
            asWritten = false;
        }
    }
    digestsAsRead_ = asWritten;
}

void TWebSiteGenerator::saveFileDigests()
{
    finishPageWrites();
    // Nothing written or read back, every file of the list made again: it would be written with the bytes it holds.
    if (digestsAsRead_ && !digestsChanged_
        && std::all_of(digests_.keyBegin(), digests_.keyEnd(), [this](const QString& name) { return generated_.contains(QStringView(name)); }))
        return;
    QStringList names = digests_.keys();
    names.sort();
    QByteArray text;
    for (const QString& name : std::as_const(names)) {
        // Only files of this build: a withdrawn page's entry goes with the page.
        if (!generated_.contains(QStringView(name)))
            continue;
        const FileDigest& d = digests_[name];
        text += name.toUtf8() + '\t' + QByteArray::number(d.size) + '\t' + QByteArray::number(d.modified) + '\t'
            + d.digest.toHex() + '\n';
    }
    try {
        SaveGeneratedFile(output_ + DigestListName, text);
    } catch (const VornException&) {
        // Without the list the next build reads its files back to compare them.
    }
}
