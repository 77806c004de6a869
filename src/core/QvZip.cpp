/*
 * Writes zip archives and unpacks them again through libzip. On the writing side, the add methods
 * merely register sources; files are opened and bytes flow during commit(), when zip_close pulls
 * each file through fileEntryCallback and pushes the archive out through archiveOutputCallback
 * into a temporary file, which is then renamed over the target. The sources share one read block
 * owned by the writer, so the libzip handle must be closed or discarded before that block goes
 * away. On the reading side, the constructor lists the entries once, and list position and libzip
 * index stay the same number, which read(), extractTo() and extractAll() rely on when they hand an
 * index to streamEntry().
 */
#include "QvZip.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QvFileUtils.h"

namespace {

// For calls that report a bare error code and leave no handle to ask, as zip_open does. The text
// is copied into the QString before zip_error_fini, which may free the string that
// zip_error_strerror returned.
QString zipErrorText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString s = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return s;
}

// The text belongs to za, so it has to be fetched before za is closed or discarded; the returned
// QString is a copy and outlives it.
QString archiveError(zip_t* za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// Used for names going in, names read and names searched for, so all three compare alike:
// "a\b.txt" becomes "a/b.txt".
QString normalizedName(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

// An empty archive: libzip writes no file for one without entries.
const QByteArray kEmptyArchive("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

} // namespace

// ---------------------------------------------------------------- writer

namespace {

// Files are read and the archive written in blocks of this size, through one
// buffer each for the whole archive: libzip's own file source and output
// work in 8 KB steps and take their buffers anew for every entry.
constexpr size_t kBlockSize = 1024 * 1024;

// The archive's bytes go straight into the file named, through one block.
// libzip writes each entry's header, its data, then seeks back to complete
// the header: a seek inside the block costs no system call.
struct ArchiveOutput {
    // Encoded for the system calls once, by ZipWriter, before libzip makes its first call.
    QByteArray path;
    int fd = -1;
    std::unique_ptr<char[]> block{new char[kBlockSize]};
    // block[0] up to block[fill] holds bytes not yet on disk, for the file offsets base to base +
    // fill. A seek changes pos alone; write() decides later whether the block can still take the
    // data.
    zip_uint64_t base = 0;   // file offset of block[0]
    size_t fill = 0;         // bytes of block in use
    zip_uint64_t pos = 0;    // write position
    // Counts bytes still waiting in the block as well, so that SEEK_END is right before a flush.
    zip_uint64_t end = 0;    // size of the file being written
    zip_error_t error;

    ArchiveOutput() { zip_error_init(&error); }
    ~ArchiveOutput()
    {
        if (fd >= 0)
            ::close(fd);
        zip_error_fini(&error);
    }
    // Keeps the error for ZIP_SOURCE_ERROR: the callback's own result can say no more than that
    // something failed, and libzip asks for the details afterwards.
    bool fail(int code, int sys = 0)
    {
        zip_error_set(&error, code, sys);
        return false;
    }
    zip_int64_t failed(int code, int sys = 0)
    {
        fail(code, sys);
        return -1;
    }
    // Writes all n bytes at offset at, however many calls it takes, since pwrite may accept only a
    // part. The offset is passed explicitly, so the descriptor's own file position plays no role.
    bool writeAll(const char* p, size_t n, zip_uint64_t at)
    {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, p, n, off_t(at));
            if (w < 0 && errno == EINTR)
                continue;
            // A result of 0 sets no errno and would make the loop spin for ever; it is reported as
            // a full disk.
            if (w <= 0)
                return fail(ZIP_ER_WRITE, w < 0 ? errno : ENOSPC);
            p += w;
            n -= size_t(w);
            at += zip_uint64_t(w);
        }
        return true;
    }
    // Writes out what is pending and restarts the block at pos, not at the end of the old data:
    // after a seek the next bytes belong there. On failure fill and base stay as they were.
    bool flush()
    {
        if (fill > 0 && !writeAll(block.get(), fill, base))
            return false;
        fill = 0;
        base = pos;
        return true;
    }
    // Example with the block of 1048576 bytes: base 0, fill and pos 1000000, n 100000. The sum
    // 1100000 does not fit, so the first 1000000 bytes go to offset 0, base becomes 1000000 and
    // the new data starts at block[0] with fill 100000. Going back to pos 14 for 12 bytes while
    // base is still 0 just overwrites block[14] to block[25].
    zip_int64_t write(const char* p, zip_uint64_t n)
    {
        // A position before the block, or past its used part, needs a flush too: a gap would
        // otherwise put stale block content into the file. Testing pos < base first also keeps the
        // unsigned pos - base from wrapping.
        if (pos < base || pos > base + fill || pos - base + n > kBlockSize) {
            if (!flush())
                return -1;
            // Data of a block or more gains nothing from being copied; the block is empty after
            // the flush, so writing directly keeps the order of the bytes.
            if (n >= kBlockSize) {
                if (!writeAll(p, size_t(n), pos))
                    return -1;
                pos += n;
                base = pos;
                end = std::max(end, pos);
                return zip_int64_t(n);
            }
        }
        memcpy(block.get() + (pos - base), p, size_t(n));
        pos += n;
        // A patch inside the used part must not shorten it, hence the maximum here and for end.
        fill = std::max(fill, size_t(pos - base));
        end = std::max(end, pos);
        return zip_int64_t(n);
    }
};

// libzip drives the output through these commands: BEGIN_WRITE, then writes and seeks, then
// COMMIT_WRITE or ROLLBACK_WRITE, and FREE at the very end. Negative results send it to
// ZIP_SOURCE_ERROR for the reason.
zip_int64_t archiveOutputCallback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* o = static_cast<ArchiveOutput*>(ud);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
        // Only new archives are written: there is nothing to read first.
        zip_error_set(&o->error, ZIP_ER_READ, ENOENT);
        // libzip takes a read error with ENOENT to mean that the archive does not exist yet, and
        // ZIP_CREATE lets it go on from there. Another error code would make zip_open_from_source
        // fail.
        return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&o->error, data, len);
    case ZIP_SOURCE_FREE:
        // From the moment the source is created libzip owns the ArchiveOutput, and this is where
        // it ends.
        delete o;
        return 0;
    // Reached from zip_close, so no temporary file exists while entries are still being collected.
    case ZIP_SOURCE_BEGIN_WRITE:
        o->fd = ::open(o->path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (o->fd < 0)
            return o->failed(ZIP_ER_OPEN, errno);
        o->base = o->pos = o->end = 0;
        o->fill = 0;
        return 0;
    case ZIP_SOURCE_WRITE:
        return o->write(static_cast<const char*>(data), len);
    case ZIP_SOURCE_SEEK_WRITE: {
        // Gives null and sets the error itself when len is too small for the argument structure.
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &o->error);
        if (!args)
            return -1;
        if (args->whence != SEEK_SET && args->whence != SEEK_CUR && args->whence != SEEK_END)
            return o->failed(ZIP_ER_INVAL);
        const zip_int64_t at = args->whence == SEEK_SET ? args->offset
                               : args->whence == SEEK_CUR ? zip_int64_t(o->pos) + args->offset
                                                          : zip_int64_t(o->end) + args->offset;
        // Offsets may be negative with SEEK_CUR and SEEK_END, but the resulting position may not;
        // the cast to unsigned below would turn it into a huge one.
        if (at < 0)
            return o->failed(ZIP_ER_INVAL);
        o->pos = zip_uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(o->pos);
    case ZIP_SOURCE_COMMIT_WRITE: {
        // The last block reaches the file here. The descriptor is closed even if that failed, and
        // fd is cleared first so that neither a rollback nor the destructor closes it again.
        const bool ok = o->flush();
        const int fd = o->fd;
        o->fd = -1;
        // Some file systems report a failed write only on close. After a failed flush the earlier
        // error is kept, as it names the real cause.
        if (::close(fd) != 0 && ok)
            return o->failed(ZIP_ER_WRITE, errno);
        return ok ? 0 : -1;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        if (o->fd >= 0)
            ::close(o->fd);
        o->fd = -1;
        // Pending bytes are dropped, since the file they were meant for is deleted.
        o->fill = 0;
        ::unlink(o->path.constData());
        return 0;
    default:
        return o->failed(ZIP_ER_OPNOTSUPP);
    }
}

// One file on disk as an entry, opened only while libzip copies it, read
// through the block the whole archive shares.
struct ReadBlock {
    std::unique_ptr<char[]> data{new char[kBlockSize]};
    // The FileEntrySource whose bytes the block holds, used just for comparison. Null means the
    // content belongs to nobody and must be read afresh.
    const void* owner = nullptr;
    size_t pos = 0, fill = 0;
};

// Created by addFile() and owned by libzip once its source exists. The block is borrowed from
// ZipWriter::Impl, so adding thousands of files costs neither descriptors nor buffers until
// commit().
struct FileEntrySource {
    QByteArray path;
    ReadBlock* block = nullptr;
    int fd = -1;
    // Counts bytes delivered, not bytes read ahead, so reading can resume at the right place even
    // after another source has taken over the block.
    zip_uint64_t offset = 0;   // bytes handed to libzip
    zip_error_t error;

    FileEntrySource() { zip_error_init(&error); }
    ~FileEntrySource()
    {
        if (fd >= 0)
            ::close(fd);
        zip_error_fini(&error);
    }
};

zip_int64_t fileEntryCallback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<FileEntrySource*>(ud);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st)
            return -1;
        struct stat info;
        // Goes by path and not by descriptor, because libzip may ask for the size while the file
        // is not open.
        if (::stat(s->path.constData(), &info) != 0) {
            zip_error_set(&s->error, ZIP_ER_READ, errno);
            return -1;
        }
        zip_stat_init(st);
        st->size = zip_uint64_t(info.st_size);
        st->mtime = info.st_mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return 0;
    }
    case ZIP_SOURCE_OPEN:
        s->fd = ::open(s->path.constData(), O_RDONLY | O_CLOEXEC);
        if (s->fd < 0) {
            zip_error_set(&s->error, ZIP_ER_OPEN, errno);
            return -1;
        }
        s->offset = 0;
        // The block may still hold bytes from an earlier pass; after reopening, reading has to
        // begin again at offset 0.
        s->block->owner = nullptr;
        return 0;
    // A 2500000 byte file normally takes reads at offsets 0, 1048576 and 2097152, the last giving
    // 402848 bytes, and one at 2500000 that gives 0. That 0 is returned as the end of the data. In
    // between, libzip's smaller requests are served from the block.
    case ZIP_SOURCE_READ: {
        ReadBlock& b = *s->block;
        if (b.owner != s || b.pos == b.fill) {
            ssize_t n;
            do
                n = ::pread(s->fd, b.data.get(), kBlockSize, off_t(s->offset));
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                zip_error_set(&s->error, ZIP_ER_READ, errno);
                return -1;
            }
            b.owner = s;
            b.pos = 0;
            b.fill = size_t(n);
        }
        const size_t n = std::min(size_t(len), b.fill - b.pos);
        memcpy(data, b.data.get() + b.pos, n);
        b.pos += n;
        s->offset += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        if (s->fd >= 0)
            ::close(s->fd);
        s->fd = -1;
        if (s->block->owner == s)
            s->block->owner = nullptr;
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        // A source allocated later could get this same address and would then seem to own the old
        // content.
        if (s->block->owner == s)
            s->block->owner = nullptr;
        delete s;
        return 0;
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// What the writer keeps between calls. za is null once commit() has used it up, which is how the
// add methods and a second commit() know to refuse.
struct ZipWriter::Impl {
    QString zipName;
    QString tempName;
    zip_t* za = nullptr;
    int entries = 0;
    // Set when the target file is in place; until then the destructor removes the temporary file.
    bool committed = false;
    qint64 lastCheck = 0;
    // The file sources in za point at this block. ~ZipWriter discards za in its body, before Impl
    // and the block are destroyed.
    ReadBlock readBlock;
};

// Makes the target's folder if needed and prepares an empty archive in memory. Bad permissions or
// a full disk therefore show up in commit(), not here.
ZipWriter::ZipWriter(const QString& zipName) : d(std::make_unique<Impl>())
{
    d->zipName = zipName;
    QDir().mkpath(QFileInfo(zipName).absolutePath());
    // Build beside the target so that an existing archive survives a failure.
    d->tempName = GetUniqueFileName(zipName + QStringLiteral(".building"));
    zip_error_t err;
    zip_error_init(&err);
    auto* out = new ArchiveOutput;
    out->path = QFile::encodeName(d->tempName);
    zip_source_t* src = zip_source_function_create(archiveOutputCallback, out, &err);
    if (src) {
        d->za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
        // A failed open does not take over the source. Freeing it runs ZIP_SOURCE_FREE, which
        // deletes out; deleting out here as well would free it twice.
        if (!d->za)
            zip_source_free(src);
    } else {
        delete out;
    }
    if (!d->za) {
        const QString text = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        throw VornException(QStringLiteral("Unable to create zip file \"%1\": %2").arg(zipName, text));
    }
    zip_error_fini(&err);
}

// Without a successful commit() everything added is dropped unwritten. Removing a temporary file
// that was never created does no harm.
ZipWriter::~ZipWriter()
{
    if (d->za)
        zip_discard(d->za);
    if (!d->committed)
        QFile::remove(d->tempName);
}

int ZipWriter::count() const { return d->entries; }

// Level 0 stores the data unchanged, other levels deflate it with that strength. By now src
// belongs to the archive, so a failure here must not free it.
static void setCompression(zip_t* za, zip_int64_t idx, int level, const QString& name)
{
    if (zip_set_file_compression(za, zip_uint64_t(idx), level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 zip_uint32_t(level)) < 0)
        throw VornException(QStringLiteral("Unable to add \"%1\" to the zip file: %2").arg(name, archiveError(za)));
}

// Adds src (which the archive takes over, or which is freed on failure) as
// entryName with the given compression; the new entry's index.
static zip_int64_t addEntry(zip_t* za, zip_source_t* src, const QString& entryName, int level)
{
    const QString name = normalizedName(entryName);
    // A name already present is replaced rather than added twice, and its index is returned.
    const zip_int64_t idx = zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
        zip_source_free(src);
        throw VornException(QStringLiteral("Unable to add \"%1\" to the zip file: %2").arg(name, archiveError(za)));
    }
    setCompression(za, idx, level, name);
    return idx;
}

// The file is checked now but read in commit(), so it must stay in place, unchanged, until then. A
// file that has vanished by that time makes commit() fail.
void ZipWriter::addFile(const QString& diskPath, const QString& entryName, int level)
{
    if (!d->za)
        throw EInternalError(QStringLiteral("Internal error: archive already written in ZipWriter::addFile()"));
    const QFileInfo fi(diskPath);
    if (!fi.isFile())
        throw VornException(QStringLiteral("File: \"") + diskPath + QStringLiteral("\" not found"));
    auto* state = new FileEntrySource;
    state->path = QFile::encodeName(diskPath);
    state->block = &d->readBlock;
    zip_source_t* src = zip_source_function(d->za, fileEntryCallback, state);
    if (!src) {
        // No source exists yet to own state, so it is freed here; later failures leave that to
        // ZIP_SOURCE_FREE.
        delete state;
        throw VornException(QStringLiteral("Unable to add \"%1\" to the zip file: %2").arg(diskPath, archiveError(d->za)));
    }
    const zip_int64_t idx = addEntry(d->za, src, entryName, level);
    zip_file_set_mtime(d->za, zip_uint64_t(idx), time_t(fi.lastModified().toSecsSinceEpoch()), 0);
    ++d->entries;
}

// Works on a copy because the archive reads it in commit(), when the caller's data may be gone.
// The extra byte in the allocation keeps the request above zero for empty data, where malloc may
// return null.
void ZipWriter::addData(const QString& entryName, const QByteArray& data, int level)
{
    if (!d->za)
        throw EInternalError(QStringLiteral("Internal error: archive already written in ZipWriter::addData()"));
    // libzip frees the copy once the archive is written.
    void* copy = malloc(size_t(data.size()) + 1);
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* src = zip_source_buffer(d->za, copy, zip_uint64_t(data.size()), 1);
    if (!src) {
        free(copy);
        throw VornException(QStringLiteral("Unable to add \"%1\" to the zip file: %2").arg(entryName, archiveError(d->za)));
    }
    addEntry(d->za, src, entryName, level);
    ++d->entries;
}

// Folders get no entries of their own, so empty ones leave no trace in the archive.
void ZipWriter::addFolder(const QString& folder, const QString& prefix, int level)
{
    const QDir root(folder);
    if (!root.exists())
        throw VornException(QStringLiteral("Folder \"%1\" does not exist.").arg(folder));
    QStringList files;
    // No FollowSymlinks: a linked folder is listed but not entered, so loops cannot happen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Drops listed items that are not files, such as linked folders and broken links;
        // addFile() would raise on them.
        if (it.fileInfo().isFile())
            files << root.relativeFilePath(path);
    }
    // Directory order varies between file systems; sorting gives the same entry order for the same
    // content.
    files.sort();
    // With prefix "img", the file b/c.png below folder becomes "img/b/c.png"; "img/" gives the
    // same, and an empty prefix adds no leading slash.
    const QString pre = prefix.isEmpty() || prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    for (const QString& rel : files)
        addFile(root.filePath(rel), pre + rel, level);
}

namespace {
// Carries the caller's refusal from one libzip callback to the other: the progress callback cannot
// stop the work, so it sets the flag and onCancel passes it on when libzip asks.
struct CommitState {
    const ZipProgress* progress = nullptr;
    bool cancelled = false;
};
void onProgress(zip_t*, double fraction, void* ud)
{
    auto* s = static_cast<CommitState*>(ud);
    // Once cancelled, the caller's function is not called again, even if libzip still reports
    // progress.
    if (!s->cancelled && s->progress && *s->progress && !(*s->progress)(fraction))
        s->cancelled = true;
}
int onCancel(zip_t*, void* ud)
{
    return static_cast<CommitState*>(ud)->cancelled ? 1 : 0;
}
} // namespace

// Uses the writer up, whether it succeeds or raises after the first check: za is closed or
// discarded on all those paths. That also matters for state, a local whose address libzip holds.
void ZipWriter::commit(const ZipProgress& progress)
{
    if (!d->za)
        throw EInternalError(QStringLiteral("Internal error: archive already written in ZipWriter::commit()"));
    CommitState state;
    state.progress = &progress;
    if (progress) {
        // 0.005 is the smallest step worth a call, which keeps it to about 200 calls however large
        // the archive is.
        zip_register_progress_callback_with_state(d->za, 0.005, onProgress, nullptr, &state);
        zip_register_cancel_callback_with_state(d->za, onCancel, nullptr, &state);
    }
    // Writes the target directly, with no temporary file and no progress calls.
    if (d->entries == 0) {
        zip_discard(d->za);
        d->za = nullptr;
        SaveBinaryFile(d->zipName, kEmptyArchive);
        d->committed = true;
        return;
    }
    if (zip_close(d->za) < 0) {
        // After a failed zip_close the handle is still alive, so its error text is taken first and
        // the handle then has to be discarded.
        const QString error = archiveError(d->za);
        zip_discard(d->za);
        d->za = nullptr;
        QFile::remove(d->tempName);
        if (state.cancelled)
            throw EZipCancelled();
        throw VornException(QStringLiteral("Unable to write zip file \"%1\": %2").arg(d->zipName, error));
    }
    // A successful zip_close has freed the handle; discarding it later would free it again.
    d->za = nullptr;
    // The refusal can come with the last progress report, too late for libzip to stop. The archive
    // is then complete, but the target must still stay as it was.
    if (state.cancelled) {
        QFile::remove(d->tempName);
        throw EZipCancelled();
    }
    // The temporary name lies in the target's own folder, so rename swaps the file in one step and
    // readers see either the old archive or the new one.
    if (::rename(QFile::encodeName(d->tempName).constData(), QFile::encodeName(d->zipName).constData()) != 0) {
        // errno is read before QFile::remove, which may change it.
        const QString error = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(d->tempName);
        throw VornException(QStringLiteral("Unable to write zip file \"%1\": %2").arg(d->zipName, error));
    }
    d->committed = true;
}

// ---------------------------------------------------------------- reader

struct ZipReader::Impl {
    QString zipName;
    zip_t* za = nullptr;
    QList<ZipEntryInfo> entries;
};

// Reads the directory of the archive, not the data; damaged content shows up when an entry is
// unpacked.
ZipReader::ZipReader(const QString& zipName) : d(std::make_unique<Impl>())
{
    d->zipName = zipName;
    if (!QFileInfo(zipName).isFile())
        throw VornException(QStringLiteral("File: \"") + zipName + QStringLiteral("\" not found"));
    int err = 0;
    d->za = zip_open(QFile::encodeName(zipName).constData(), ZIP_RDONLY, &err);
    if (!d->za) {
        if (err == ZIP_ER_NOZIP || err == ZIP_ER_INCONS)
            throw VornException(QStringLiteral("File is not a zip file."));
        throw VornException(QStringLiteral("Unable to open zip file \"%1\": %2").arg(zipName, zipErrorText(err)));
    }
    const zip_int64_t n = zip_get_num_entries(d->za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(d->za, zip_uint64_t(i), 0, &st) < 0)
            throw VornException(QStringLiteral("Unable to open zip file \"%1\": %2").arg(zipName, archiveError(d->za)));
        ZipEntryInfo e;
        // libzip returns the name as UTF-8 whatever encoding it guessed. A missing name becomes
        // empty, which unsafeReason() refuses.
        const char* raw = zip_get_name(d->za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        e.name = normalizedName(QString::fromUtf8(raw ? raw : ""));
        // A size that is not known counts as 0, and streamEntry() then accepts no bytes for that
        // entry.
        e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        e.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        // Tested on the normalized name, so "a\b\" is a folder too.
        e.isFolder = e.name.endsWith(QLatin1Char('/'));
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(d->za, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX)
            e.isSymLink = ((attr >> 16) & S_IFMT) == S_IFLNK;
        d->entries.append(e);
    }
}

ZipReader::~ZipReader()
{
    if (d->za)
        zip_discard(d->za);
}

int ZipReader::count() const { return int(d->entries.size()); }
// An index out of range gives a default entry with an empty name, not an error.
ZipEntryInfo ZipReader::entry(int index) const { return d->entries.value(index); }
QList<ZipEntryInfo> ZipReader::entries() const { return d->entries; }

// Returns the first match in archive order, or -1. Passing that -1 on to read() raises, as libzip
// finds no such entry.
int ZipReader::indexOf(const QString& name, Qt::CaseSensitivity cs) const
{
    const QString wanted = normalizedName(name);
    for (int i = 0; i < d->entries.size(); ++i)
        if (d->entries[i].name.compare(wanted, cs) == 0)
            return i;
    return -1;
}

// Expects a name already normalized, as the constructor makes it: "..\x" is caught because it
// arrives as "../x".
QString ZipReader::unsafeReason(const ZipEntryInfo& e)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (e.isSymLink)
        return QStringLiteral("it is a symbolic link");
    if (e.name.isEmpty() || e.name.contains(QChar(0)))
        return QStringLiteral("it has no valid name");
    if (e.name.startsWith(QLatin1Char('/')) || drive.match(e.name).hasMatch())
        return QStringLiteral("it has an absolute path");
    const QStringList parts = e.name.split(QLatin1Char('/'));
    // Compares whole path parts: "a/../b" is refused although it would end up inside, while
    // "a..b/c" passes.
    if (parts.contains(QStringLiteral("..")))
        return QStringLiteral("it would be written outside the target folder");
    return QString();
}

namespace {

// Streams one entry into sink; raises on corrupt data or when maxSize is passed.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry may not unpack to more than the size it declares: a lying entry
// would otherwise fill the disk.
template <typename Sink>
void streamEntry(zip_t* za, int index, const QString& zipName, const ZipEntryInfo& entry, qint64 maxSize, Sink&& sink)
{
    const QString& name = entry.name;
    // Closes the entry on every way out, including an exception thrown by sink.
    std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za, zip_uint64_t(index), 0));
    if (!zf)
        throw VornException(QStringLiteral("Unable to read \"%1\" from zip file \"%2\": %3").arg(name, zipName, archiveError(za)));
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // libzip checks the checksum when it reaches the end, so bytes may have gone to sink
        // before damage is found. Callers must throw away what they received when this raises.
        const zip_int64_t n = zip_fread(zf.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0)
            throw VornException(QStringLiteral("Unable to read \"%1\" from zip file \"%2\": %3")
                                    .arg(name, zipName, QString::fromUtf8(zip_file_strerror(zf.get()))));
        if (n == 0)
            break;
        total += n;
        // Both limits are tested before sink sees the chunk. If an entry declares 1000 bytes and
        // the first read gives 262144, nothing of it is passed on.
        if (total > entry.size)
            throw VornException(QStringLiteral("The zip file \"%1\" is damaged: its entry \"%2\" unpacks to more than its "
                                               "declared size of %3 bytes.")
                                    .arg(zipName, name)
                                    .arg(entry.size));
        if (maxSize >= 0 && total > maxSize)
            throw VornException(QStringLiteral("The entry \"%1\" of zip file \"%2\" is larger than allowed.").arg(name, zipName));
        sink(buffer.constData(), qint64(n));
    }
}

} // namespace

QByteArray ZipReader::read(int index, qint64 maxSize) const
{
    const ZipEntryInfo e = entry(index);
    QByteArray out;
    streamEntry(d->za, index, d->zipName, e, maxSize, [&](const char* p, qint64 n) { out.append(p, n); });
    return out;
}

// destFile alone decides where the data goes; the entry's name is used just for messages, so
// unsafeReason() is not consulted.
void ZipReader::extractTo(int index, const QString& destFile, qint64 maxSize) const
{
    const ZipEntryInfo e = entry(index);
    if (e.isSymLink || e.isFolder)
        throw VornException(QStringLiteral("The entry \"%1\" of zip file \"%2\" is not a file.").arg(e.name, d->zipName));
    QDir().mkpath(QFileInfo(destFile).absolutePath());
    QSaveFile out(destFile);
    if (!out.open(QIODevice::WriteOnly))
        throw VornException(QStringLiteral("Unable to create file \"%1\": %2").arg(destFile, out.errorString()));
    // An exception leaves out uncommitted, and QSaveFile then discards its temporary file and
    // keeps the old destFile.
    streamEntry(d->za, index, d->zipName, e, maxSize, [&](const char* p, qint64 n) {
        if (out.write(p, n) != n)
            throw VornException(QStringLiteral("Unable to write file \"%1\": %2").arg(destFile, out.errorString()));
    });
    if (!out.commit())
        throw VornException(QStringLiteral("Unable to write file \"%1\": %2").arg(destFile, out.errorString()));
}

void ZipReader::extractAll(const QString& destFolder, const ZipProgress& progress, qint64 maxTotal) const
{
    for (const ZipEntryInfo& e : d->entries) {
        const QString reason = unsafeReason(e);
        if (!reason.isEmpty())
            throw VornException(QStringLiteral("The zip file \"%1\" holds the entry \"%2\", which cannot be extracted: %3.")
                                    .arg(d->zipName, e.name, reason));
    }
    if (!QDir().mkpath(destFolder))
        throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(destFolder));
    // Taken after mkpath, because canonicalFilePath is empty for a path that does not exist. Links
    // are resolved here so that insideRoot compares real paths with a real root.
    const QString root = QFileInfo(destFolder).canonicalFilePath();

    // The denominator for progress. streamEntry() holds each entry to its declared size, so
    // written cannot pass it: with sizes 300000 and 100000, the end of the first entry reports
    // 0.75.
    qint64 expected = 0;
    for (const ZipEntryInfo& e : d->entries)
        expected += e.size;
    qint64 written = 0;

    // Hold just what this call made, parents before children. A file that replaced an existing one
    // is in neither list and keeps its new content after a later failure.
    QStringList createdFiles, createdFolders;
    auto makeFolder = [&](const QString& path) {
        // Create each missing level, remembering it for clean-up.
        QStringList missing;
        // Climbs until a level exists or root is reached. For root /t and path /t/a/b with nothing
        // there, the list becomes /t/a, /t/a/b, the order mkdir needs.
        for (QString p = path; !QFileInfo::exists(p) && p.size() > root.size(); p = QFileInfo(p).path())
            missing.prepend(p);
        for (const QString& p : missing) {
            if (!QDir().mkdir(p))
                throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(p));
            createdFolders << p;
        }
    };
    // path must exist, or its canonical form is empty and the answer is false; hence makeFolder
    // runs first. The added slash keeps /t/out2 from counting as inside /t/out.
    auto insideRoot = [&](const QString& path) {
        const QString canon = QFileInfo(path).canonicalFilePath();
        return canon == root || canon.startsWith(root + QLatin1Char('/'));
    };

    try {
        for (int i = 0; i < d->entries.size(); ++i) {
            const ZipEntryInfo& e = d->entries[i];
            QString rel = e.name;
            while (rel.endsWith(QLatin1Char('/')))
                rel.chop(1);
            const QString target = root + QLatin1Char('/') + rel;
            if (e.isFolder) {
                makeFolder(target);
                if (!insideRoot(target))
                    throw VornException(QStringLiteral("The zip file \"%1\" holds the entry \"%2\", which cannot be extracted: it would be written outside the target folder.").arg(d->zipName, e.name));
                continue;
            }
            const QString parent = QFileInfo(target).path();
            makeFolder(parent);
            // An existing link inside the folder must not carry a file elsewhere.
            if (!insideRoot(parent) || QFileInfo(target).isSymLink())
                throw VornException(QStringLiteral("The zip file \"%1\" holds the entry \"%2\", which cannot be extracted: it would be written outside the target folder.").arg(d->zipName, e.name));
            // Also true when an earlier entry had the same name; the later one then replaces it.
            const bool existed = QFileInfo::exists(target);
            // A file that is replaced goes through a temporary name; a new one is
            // written in place (and removed again on failure), without a disk
            // sync per file, which would make unpacking many pictures slow.
            std::unique_ptr<QFileDevice> out;
            if (existed) {
                out = std::make_unique<QSaveFile>(target);
                if (!out->open(QIODevice::WriteOnly))
                    throw VornException(QStringLiteral("Unable to create file \"%1\": %2").arg(target, out->errorString()));
            } else {
                out = std::make_unique<QFile>(target);
                // NewOnly fails if the file has appeared since the check. The name is listed only
                // after a successful open, so clean-up cannot delete a file made by someone else.
                if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    throw VornException(QStringLiteral("Unable to create file \"%1\": %2").arg(target, out->errorString()));
                createdFiles << target;
            }
            streamEntry(d->za, i, d->zipName, e, -1, [&](const char* p, qint64 n) {
                written += n;
                if (maxTotal >= 0 && written > maxTotal)
                    throw VornException(QStringLiteral("The zip file \"%1\" unpacks to more data than allowed.").arg(d->zipName));
                if (out->write(p, n) != n)
                    throw VornException(QStringLiteral("Unable to write file \"%1\": %2").arg(target, out->errorString()));
                // expected is 0 when all entries declare no data, and must not be divided by.
                if (progress && expected > 0 && !progress(double(written) / double(expected)))
                    throw EZipCancelled();
            });
            // The cast matches the type chosen by existed above. QSaveFile must be finished with
            // commit() and does not allow close(); for QFile, flush() comes first because close()
            // ignores errors from writing the last buffered bytes.
            const bool ok = existed ? static_cast<QSaveFile*>(out.get())->commit() : (out->flush(), out->error() == QFileDevice::NoError);
            if (!existed)
                out->close();
            if (!ok)
                throw VornException(QStringLiteral("Unable to write file \"%1\": %2").arg(target, out->errorString()));
        }
    } catch (...) {
        // Runs for cancellation as well. Unwinding has already closed the file being written.
        for (const QString& f : createdFiles)
            QFile::remove(f);
        // Children go before their parents, and rmdir leaves a folder alone that still holds
        // something.
        for (auto it = createdFolders.crbegin(); it != createdFolders.crend(); ++it)
            QDir().rmdir(*it);
        throw;
    }
    if (progress)
        progress(1.0);
}
