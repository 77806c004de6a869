/*
 * Builds and checks file names, loads and saves whole files, and copies, moves, trashes and
 * deletes files and folders. Saves and copies that replace a file mostly write a temporary file in
 * the target's folder and rename it over the target, so the old content stays in place until the
 * new one is complete. Low-level helpers report failure by returning false, often with the reason
 * in errno, which has to be read before another system call changes it; the load and save
 * functions turn failures into VornException. Temporary names made through ownerTag carry host and
 * process id, and the leftover functions near the end take these apart again, so both sides must
 * agree on the format.
 */
#include "QvFileUtils.h"
#include "NewFileWrites.h"
#include "TextEncoding.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <QStorageInfo>
#include <QSysInfo>
#include <QDateTime>
#include <csignal>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QStringEncoder>

#include "IniFile.h"
#include "Mapping.h"
#include "QvEncrypt.h"
#include "QvUtils.h"
#include "PromptService.h"
#include "VornException.h"

#ifndef VORN_VERSION_MAJOR
// Only VORN_VERSION_MAJOR is tested, so a build that defines it has to define the other three as
// well.
#define VORN_VERSION_MAJOR 0
#define VORN_VERSION_MINOR 0
#define VORN_VERSION_PATCH 0
#define VORN_VERSION_BUILD 0
#endif

namespace {

// The backslash and the colon count as well as "/", so that Windows paths held in stored data are
// split correctly on this platform too.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':');
}

// Index of the dot that starts the extension, or -1.
qsizetype extensionDot(const QString& path)
{
    // Searching backwards and stopping at a separator keeps a dot in a folder name from being
    // taken for an extension: "a.b/c" gives -1, "a.b/c.d" gives 5. A leading dot counts too, so
    // ".profile" is all extension with an empty base.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == QLatin1Char('.'))
            return i;
        if (isSeparator(c))
            return -1;
    }
    return -1;
}

bool isRemovedChar(QChar c)
{
    static const QString removed = QStringLiteral("%*/:;<>?\\|");
    return removed.contains(c);
}

// A directory entry of that name exists (a dangling symlink counts too).
bool entryExists(const QString& path)
{
    // QFileInfo::exists follows a link and is false when its target is gone, hence the second
    // test. Without it a name held by a dangling link would be offered as free.
    QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// An empty folder stays empty, so that appending a name gives a relative path and not one in the
// root folder.
QString withTrailingSlash(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// The number goes before the extension: for "photo.jpg" and 2, separator "_" gives "photo_2.jpg"
// and an empty separator gives "photo[2].jpg".
QString candidateName(const QString& fileName, const QString& separator, int n)
{
    const qsizetype dot = extensionDot(fileName);
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot);
    if (separator.isEmpty())
        return base + QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + ext;
    return base + separator + QString::number(n) + ext;
}

void checkSeparator(const QString& separator)
{
    if (separator.size() > 1)
        throw EInternalError(QStringLiteral("Seperator is larger than 1 in GetUniqueFileName"));
}

// Paths are separated by NUL characters. Empty parts are dropped, so a list that ends in one or
// two NULs gives no extra entries.
QStringList splitList(const QString& list)
{
    QStringList out;
    for (const QString& s : list.split(QChar(0)))
        if (!s.isEmpty())
            out << QDir::fromNativeSeparators(s);
    return out;
}

// Wildcards work in the last part of the path only. A path without any is returned as it is, even
// when nothing exists there, so callers test for existence themselves; a pattern without a match
// gives an empty list.
QStringList expandWildcards(const QString& path)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return {path};
    QDir dir(fi.path());
    QStringList out;
    // "*.*" is widened to "*" because as a Qt filter it would miss names without a dot.
    const QStringList entries = dir.entryList({name == QLatin1String("*.*") ? QStringLiteral("*") : name},
                                              QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                              QDir::Name);
    for (const QString& e : entries)
        out << dir.filePath(e);
    return out;
}

bool removePermanently(const QString& path)
{
    // A link to a folder is removed as a link. Going into it would delete the contents of the
    // folder it points to.
    QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool copyFileReplacing(const QString& from, const QString& to)
{
    // Copy beside the target and rename, so a failed copy never leaves half a file.
    const QString temp = GetUniqueFileName(to + QStringLiteral(".part"));
    // QFile::copy refuses to overwrite, which is why the temporary name has to be a free one.
    if (!QFile::copy(from, temp))
        return false;
    QFile::setPermissions(temp, QFile::permissions(from));
    // Renamed over the old file: the name never stands empty meanwhile.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Copies a folder recursively and merges it into a target folder that already exists: files of the
// same name are replaced, others stay. The first failure ends the copy and leaves in place what
// was copied until then.
bool copyEntry(const QString& from, const QString& to)
{
    QFileInfo fi(from);
    if (fi.isDir() && !fi.isSymLink()) {
        if (!QDir().mkpath(to))
            return false;
        const QStringList entries = QDir(from).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& e : entries)
            if (!copyEntry(from + QLatin1Char('/') + e, to + QLatin1Char('/') + e))
                return false;
        return true;
    }
    return copyFileReplacing(from, to);
}

bool moveEntry(const QString& from, const QString& to)
{
    // QFile::rename does not overwrite, so an existing file is removed first. An existing folder
    // is left alone; when the rename onto it fails, copyEntry below merges into it.
    if (entryExists(to) && !QFileInfo(to).isDir())
        QFile::remove(to);
    if (QFileInfo(from).isDir() ? QDir().rename(from, to) : QFile::rename(from, to))
        return true;
    // Another file system: copy, then remove the original only once the copy is whole.
    return copyEntry(from, to) && removePermanently(from);
}

} // namespace

QString MakeSafeFileName(const QString& name, bool useUnderscores, bool lowerCase)
{
    // Base and extension are cleaned by different rules and joined at the end. With both options
    // on, "My: trip 1.JPG" becomes "My trip 1", then "My_trip_1", and finally "my_trip_1.jpg".
    const qsizetype dot = extensionDot(name);
    const QString base = dot < 0 ? name : name.left(dot);
    QString ext;
    if (dot >= 0) {
        // The extension keeps its characters, except ones that could leave the folder or break the name.
        for (QChar c : name.mid(dot))
            if (c.unicode() >= 32 && c != QLatin1Char('/') && c != QLatin1Char('\\'))
                ext += c;
    }

    QString cleaned;
    cleaned.reserve(base.size());
    for (qsizetype i = 0; i < base.size(); ++i) {
        const QChar c = base[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A line break becomes a space unless a space already stands before it in the original
            // text, so "a \nb" gives "a b" and not two spaces.
            if (!(i > 0 && base[i - 1] == QLatin1Char(' ')))
                cleaned += QLatin1Char(' ');
        } else if (!isRemovedChar(c)) {
            cleaned += c;
        }
    }
    // Trims spaces and control characters from both ends of the base. This has to come before the
    // underscores are put in, or outer spaces would turn into underscores and stay.
    qsizetype from = 0, to = cleaned.size();
    while (from < to && cleaned[from].unicode() <= 32)
        ++from;
    while (to > from && cleaned[to - 1].unicode() <= 32)
        --to;
    cleaned = cleaned.mid(from, to - from);
    if (useUnderscores)
        cleaned.replace(QLatin1Char(' '), QLatin1Char('_'));

    QString result = cleaned + ext;
    if (lowerCase)
        result = result.toLower();
    // Matches the empty string as well as ".", ".." and longer runs of dots, none of which can
    // serve as a file name.
    static const QRegularExpression onlyDots(QStringLiteral("^\\.*$"));
    if (onlyDots.match(result).hasMatch())
        return QStringLiteral("Unnamed");
    return result;
}

QString RemoveFileExt(const QString& path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? path : path.left(dot);
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString StoredFileName(const QString& storedName)
{
    // Keeps what follows the last slash of either kind: "C:\pics\a.jpg" gives "a.jpg". A name that
    // ends in a slash gives an empty result, as do "." and "..", so BuildImagePath cannot be led
    // out of its folder by a stored name.
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString BuildImagePath(const QString& folder, const QString& storedName)
{
    const QString name = StoredFileName(storedName);
    if (name.isEmpty())
        return QString();
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool IsFullPath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return true;
    // Windows forms count as full paths too: "\\server" and "C:\x". At least three characters are
    // needed, so a bare "C:" is not one; the length test also guards the access to path[1].
    return path.size() >= 3 && (path.startsWith(QLatin1String("\\\\")) || path[1] == QLatin1Char(':'));
}

bool IsNetworkFileSystemType(const QByteArray& type)
{
    static const QStringList network = {
        QStringLiteral("nfs"),   QStringLiteral("nfs4"),      QStringLiteral("cifs"),      QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"),    QStringLiteral("9p"),
        QStringLiteral("afs"),   QStringLiteral("ceph"),       QStringLiteral("glusterfs"), QStringLiteral("davfs"),
        QStringLiteral("fuse.davfs")};
    // The type is lower-cased before the lookup, so entries in the list have to be lower case.
    return network.contains(QString::fromLatin1(type).toLower());
}

bool IsLocalFixedDrive(const QString& path)
{
    // A file system the mount table does not list (inside a chroot, say) is
    // taken as local: only a known network file system is not.
    const QStorageInfo storage(path);
    return !storage.isValid() || !IsNetworkFileSystemType(storage.fileSystemType());
}

bool IsFolderShared(const QString& folder)
{
    // Samba user shares are the desktop's way of sharing a folder.
    const QString wanted = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QDir shares(QStringLiteral("/var/lib/samba/usershares"));
    if (!shares.exists())
        return false;
    const QStringList files = shares.entryList(QDir::Files);
    for (const QString& f : files) {
        QFile file(shares.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // 5 is the length of "path=".
            if (line.startsWith(QLatin1String("path=")) && QDir::cleanPath(line.mid(5)) == wanted)
                return true;
        }
    }
    return false;
}

QString GetProgramFilesFolder()
{
    return QStringLiteral("/usr/bin");
}

QString GetTempFolder()
{
    return withTrailingSlash(QDir::tempPath());
}

QString GetUniqueFileName(const QString& fileName, const QString& separator)
{
    // The given name is the first candidate and numbering starts at 2. The result is free at the
    // moment of the check but nothing reserves it; CreateUniqueFile is the one to use when another
    // process may want the same name.
    checkSeparator(separator);
    QString result = fileName;
    for (int n = 2; entryExists(result); ++n)
        result = candidateName(fileName, separator, n);
    return result;
}

// Finds a free name and claims it in one step. On return file is open for writing under the
// returned name, and the caller goes on with it.
QString CreateUniqueFile(const QString& fileName, const QString& separator, QFile& file)
{
    checkSeparator(separator);
    QString result = fileName;
    for (int n = 2;; ++n) {
        if (!entryExists(result)) {
            file.setFileName(result);
            // NewOnly makes the open fail when the file has come into being since the check above.
            // If the name exists after a failure, someone else took it and the next number is
            // tried; if it does not, the folder itself refuses the file, and trying further
            // numbers would never end.
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return result;
            if (!entryExists(result))
                throw VornException(QStringLiteral("Unable to create file \"%1\": %2").arg(result, file.errorString()));
        }
        result = candidateName(fileName, separator, n);
    }
}

QString GetUniqueFolderName(const QString& parent, const QString& name)
{
    const QString base = withTrailingSlash(parent) + name;
    QString result = base;
    // The number is appended without a separator or brackets, also behind a dot in the name:
    // "Trip" is followed by "Trip2", then "Trip3".
    for (int n = 2; entryExists(result); ++n)
        result = base + QString::number(n);
    return result;
}

QString GetUniqueTempFileName(const QString& name)
{
    return GetUniqueFileName(GetTempFolder() + name, QString());
}

QString GetUniqueTempFolderName(const QString& name)
{
    return GetUniqueFolderName(GetTempFolder(), name);
}

// Saving "Index.html" where "index.html" exists would leave two files on a case-sensitive file
// system. Renaming the old one first lets the save replace it. Nothing happens when the exact name
// exists, or when several names differ from it in case alone, since it is then unclear which one
// is meant.
void FixFileNameCase(const QString& path)
{
    const QFileInfo fi(path);
    if (entryExists(path) || !fi.dir().exists())
        return;
    // On a case-sensitive file system only a name that differs in case alone is renamed.
    const QStringList entries = fi.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    QString match;
    for (const QString& e : entries) {
        if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0) {
            if (!match.isEmpty())
                return;   // ambiguous
            match = e;
        }
    }
    if (!match.isEmpty())
        QFile::rename(fi.dir().filePath(match), path);
}

QString DecodeText(const QByteArray& bytes)
{
    return IniFile::decodeText(bytes);
}

QByteArray DecodeTextToUtf8(const QByteArray& bytes)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    // Bytes that are already UTF-8 are returned without a round trip through QString, less a byte
    // order mark. UTF-16 has to be ruled out first: plain English text in UTF-16 is also valid
    // UTF-8, with a NUL beside each letter.
    if (DetectUtf16(bytes) == Utf16Order::None && QByteArrayView(bytes).sliced(bom ? 3 : 0).isValidUtf8())
        return bom ? bytes.mid(3) : bytes;
    return DecodeText(bytes).toUtf8();
}

namespace {

QByteArray readTextFileBytes(const QString& fileName)
{
    QFile file(fileName);
    if (!file.exists())
        throw VornException(QStringLiteral("File: \"") + fileName + QStringLiteral("\" not found"));
    if (!file.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to read file \"%1\": %2.").arg(fileName, file.errorString()));
    return file.readAll();
}

} // namespace

QString LoadTextFile(const QString& fileName)
{
    return DecodeText(readTextFileBytes(fileName));
}

QByteArray LoadTextFileUtf8(const QString& fileName)
{
    return DecodeTextToUtf8(readTextFileBytes(fileName));
}

namespace {

// Creates the folder if needed, writes through QSaveFile and throws failurePrefix plus the reason
// when a step fails. Until commit succeeds the old file is untouched; a QSaveFile destroyed
// without it discards what was written.
void saveAtomically(const QString& fileName, const QByteArray& bytes, const QString& failurePrefix)
{
    QString error;
    const QFileInfo fi(fileName);
    if (!QDir().mkpath(fi.absolutePath())) {
        error = QStringLiteral("The folder \"%1\" could not be created").arg(fi.absolutePath());
    } else {
        // Must run before the save, while the file under the other spelling can still be renamed
        // to the wanted one.
        FixFileNameCase(fileName);
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            error = file.errorString();
        else if (file.write(bytes) != bytes.size())
            error = file.errorString();
        else if (!file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty())
        throw VornException(failurePrefix + error + QLatin1Char('.'));
}

} // namespace

QByteArray EncodeTextFile(const QString& text, bool asUtf8)
{
    QByteArray bytes;
    bool encoded = false;
    if (!asUtf8) {
        // The 8-bit form only when it holds every character.
        QStringEncoder cp1252("windows-1252");
        if (cp1252.isValid()) {
            bytes = cp1252.encode(text);
            // The bytes are decoded again and compared with the text, so a character the encoder
            // replaced without reporting an error is noticed too. "é" fits into one byte and keeps
            // the 8-bit form; a Cyrillic letter sends the whole text to UTF-8, as does a Qt
            // without this codec.
            encoded = !cp1252.hasError() && QStringDecoder("windows-1252").decode(bytes) == text;
        }
    }
    if (!encoded)
        bytes = text.toUtf8();
    return bytes;
}

void SaveTextFile(const QString& fileName, const QString& text, bool asUtf8)
{
    saveAtomically(fileName, EncodeTextFile(text, asUtf8),
                   QStringLiteral("Unable to save text file \"") + fileName + QStringLiteral("\"\n\n"));
}

void SaveBinaryFile(const QString& fileName, const QByteArray& bytes)
{
    saveAtomically(fileName, bytes, QStringLiteral("Unable to save file \"") + fileName + QStringLiteral("\"\n\n"));
}

bool SaveGeneratedFile(const QString& fileName, const QByteArray& bytes)
{
    {
        QFile existing(fileName);
        // Returning false for unchanged content leaves the file and its modification time alone.
        // Sizes are compared first to avoid reading files that cannot be equal. A missing file has
        // size 0 and so passes that test for empty bytes, but then fails to open and is written as
        // it should be.
        if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return false;
    }
    const QString failure = QStringLiteral("Unable to save file \"") + fileName + QStringLiteral("\"\n\n");
    const QFileInfo fi(fileName);
    const QString folder = fi.absolutePath();
    // Beside the target and renamed over it, so a reader never sees half a file;
    // not synced to disk, since a build can always write it again. Plain
    // calls: a site writes thousands of these, and the folder is made only
    // when it is found missing.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + fi.fileName()) + ".XXXXXX";
    const QByteArray tempPattern = temp;
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (!QDir().mkpath(folder))
            throw VornException(failure + QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        // mkostemp may have altered the X's in the failed call, and it needs them intact, so the
        // pattern is restored before the second try.
        temp = tempPattern;
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
    }
    if (fd < 0)
        throw VornException(failure + QString::fromLocal8Bit(strerror(errno)) + QLatin1Char('.'));
    // Leaves no temporary behind.
    const auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        throw VornException(failure + QString::fromLocal8Bit(strerror(error)) + QLatin1Char('.'));
    };
    if (!WriteAllBytes(fd, bytes))
        fail(errno);
    // mkostemp creates files readable by their owner alone; the finished file gets 0644 before it
    // appears under its name.
    if (::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        fail(errno);
    const int closed = ::close(fd);
    // Marks the descriptor as closed, so that fail does not close it again. After a close the
    // number may already belong to another file.
    fd = -1;
    if (closed != 0)
        fail(errno);
    if (::rename(temp.constData(), QFile::encodeName(fileName).constData()) != 0)
        fail(errno);
    return true;
}

// Writes all bytes or returns false with the reason in errno. Empty bytes succeed without a write.
bool WriteAllBytes(int fd, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        // write may take fewer bytes than offered: of 10000 it may take 4096, and the next round
        // offers the remaining 5904 from there. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, yet callers build their message from it, so a
            // general input/output error is put there.
            if (n == 0)
                errno = EIO;
            return false;
        }
        at += n;
    }
    return true;
}

// Flags must include O_CREAT for the file to be made, and O_EXCL if an existing one must not be
// touched: after a failed write the path is unlinked, whoever made the file. On success written
// holds the result of fstat, taken before a possible fchmod, so its mode can differ from the final
// 0644.
bool WriteNewFile(const QByteArray& path, const QByteArray& bytes, int flags, struct stat& written)
{
    const int fd = ::open(path.constData(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The same permissions whatever the umask (or a folder's default ACL), as a
    // replaced file had: changed only when the creation did not already give them.
    const bool ok = WriteAllBytes(fd, bytes) && ::fstat(fd, &written) == 0
        && ((written.st_mode & 07777) == 0644 || ::fchmod(fd, 0644) == 0);
    // Kept because close and unlink below may overwrite the reason of an earlier failure.
    const int saved = errno;
    if (::close(fd) != 0 || !ok) {
        ::unlink(path.constData());
        errno = ok ? errno : saved;
        return false;
    }
    return true;
}

// Writes straight to the final name, without the temporary file and rename of SaveGeneratedFile,
// for a target expected not to exist. True means written, false means the name is already taken,
// and anything else throws.
bool SaveNewGeneratedFile(const QString& fileName, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(fileName);
    struct stat written;
    // O_EXCL: a file or link of this name, made meanwhile by another copy or left by
    // a killed one, is never written through; the caller replaces it as usual.
    bool done = WriteNewFile(native, bytes, O_CREAT | O_EXCL, written);
    // The folder is made only after an attempt has failed for lack of it, which saves a check per
    // file. The second attempt can again find the name taken, and is judged by the same tests
    // below.
    if (!done && errno == ENOENT) {
        const QString folder = QFileInfo(fileName).absolutePath();
        if (!QDir().mkpath(folder))
            throw VornException(QStringLiteral("Unable to save file \"") + fileName + QStringLiteral("\"\n\n")
                                + QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        done = WriteNewFile(native, bytes, O_CREAT | O_EXCL, written);
    }
    if (done)
        return true;
    if (errno == EEXIST)
        return false;
    throw VornException(QStringLiteral("Unable to save file \"") + fileName + QStringLiteral("\"\n\n")
                        + QString::fromLocal8Bit(strerror(errno)) + QLatin1Char('.'));
}

void CopyFileReplacing(const QString& source, const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!copyFileReplacing(source, target))
        throw VornException(QStringLiteral("Unable to copy \"%1\" to \"%2\".").arg(source, target));
}

QString GetUrlFromShortcut(const QString& fileName)
{
    const IniFile ini(fileName);
    const QString url = ini.readString(QStringLiteral("InternetShortcut"), QStringLiteral("URL"));
    return url.isEmpty() ? ini.readString(QStringLiteral("DEFAULT"), QStringLiteral("BASEURL")) : url;
}

QString ReadIniSectionText(const IniFile& ini, const QString& section)
{
    if (!ini.sectionExists(section))
        return QString();
    QStringList values;
    // Drops everything up to the first "=": "3=a=b" gives "a=b". Without a "=" indexOf returns -1,
    // so mid starts at 0 and keeps the whole line.
    for (const QString& line : ini.sectionValues(section))
        values << line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return values.join(QStringLiteral("\r\n")).trimmed();
}

void WriteIniSectionText(IniFile& ini, const QString& section, const QString& text)
{
    // "\r\n" stands first so that it counts as one break; otherwise each would add an empty line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // Empty text is written as "0= ", a line with a single space, which ReadIniSectionText trims
    // back to empty.
    if (text.isEmpty())
        lines = {QStringLiteral(" ")};
    QStringList numbered;
    // Each line gets its index as key, so "a\r\nb" is stored as "0=a" and "1=b".
    for (int i = 0; i < lines.size(); ++i)
        numbered << QString::number(i) + QLatin1Char('=') + lines[i];
    ini.writeSectionValues(section, numbered);
}

void GetFileVersionNumbers(const QString& fileName, TFileVersion& version)
{
    // Only the program's own executable carries a version here.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString file = QFileInfo(fileName).canonicalFilePath();
    // For another file, or one that does not exist, version is left as the caller set it.
    // Canonical paths are compared, so a link to the executable counts as the executable.
    if (file.isEmpty() || file != self)
        return;
    version.Major = VORN_VERSION_MAJOR;
    version.Minor = VORN_VERSION_MINOR;
    version.Release = VORN_VERSION_PATCH;
    version.Build = VORN_VERSION_BUILD;
}

QString GetFileVersionString(const QString& fileName, bool withBuild)
{
    TFileVersion v;
    // -1 cannot be a real version number; if it is still there after the call, the file has no
    // version and the result is empty.
    v.Major = -1;
    GetFileVersionNumbers(fileName, v);
    if (v.Major < 0)
        return QString();
    QString s = QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
    if (withBuild)
        s += QStringLiteral(" (build %1)").arg(v.Build);
    return s;
}

int CompareVersions(const TFileVersion& a, const TFileVersion& b)
{
    const qint32 pa[] = {a.Major, a.Minor, a.Release, a.Build};
    const qint32 pb[] = {b.Major, b.Minor, b.Release, b.Build};
    // The first part that differs decides, compared as a number: 1.10.0 is newer than 1.9.5
    // because 10 > 9 in the second part.
    for (int i = 0; i < 4; ++i) {
        if (pa[i] > pb[i])
            return 1;
        if (pa[i] < pb[i])
            return -1;
    }
    return 0;
}

namespace {
bool extIn(const QString& fileName, std::initializer_list<const char*> exts)
{
    // The extension is upper-cased with its dot, so lists passed in need the form ".JPG"; a
    // lower-case entry would never match.
    const QString ext = ExtractFileExt(fileName).toUpper();
    for (const char* e : exts)
        if (ext == QLatin1String(e))
            return true;
    return false;
}
} // namespace

bool IsJpegFile(const QString& f) { return extIn(f, {".JPG", ".JPEG"}); }
bool IsTiffFile(const QString& f) { return extIn(f, {".TIF", ".TIFF"}); }
bool IsHtmlFile(const QString& f) { return extIn(f, {".HTML", ".HTM", ".URL"}); }
bool IsMovieFile(const QString& f)
{
    return extIn(f, {".3G2", ".3GP", ".AVI", ".FLV", ".MOV", ".MP4", ".MPEG", ".MPG", ".WMV"});
}
bool IsCompressedFormatFile(const QString& f)
{
    return IsJpegFile(f) || IsMovieFile(f) || extIn(f, {".JPE", ".PNG", ".GIF", ".JP2", ".J2K", ".JPX", ".JPF", ".J2C"});
}

bool MoveToTrash(const QString& path, QString* trashed)
{
    if (!entryExists(path))
        return false;
    // Qt makes the trash folder but not a data folder that is not there yet.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    // An absolute path means a real trash took the entry. Only then is trashed set and true
    // returned.
    if (!QFileInfo(inTrash).isRelative()) {
        if (trashed)
            *trashed = inTrash;
        return true;
    }
    // No trash could be made, and Qt then puts the entry in "files" and
    // "info" under the working folder: bring it back and tidy those up.
    const QDir here = QDir::current();
    const QString name = QFileInfo(inTrash).fileName();
    QDir().rename(here.absoluteFilePath(inTrash), path);
    QFile::remove(here.absoluteFilePath(QStringLiteral("info/") + name + QStringLiteral(".trashinfo")));
    // rmdir removes empty folders only, so a "files" or "info" folder that holds anything else
    // stays.
    here.rmdir(QStringLiteral("files"));
    here.rmdir(QStringLiteral("info"));
    return false;
}

namespace {

bool syncPath(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    // close stands first in the condition so that it also runs when fsync has failed.
    return ::close(fd) == 0 && ok;
}

// The trash entry of a file trashed from inside a hidden folder records the
// path it had there; it is to be restored where the user had it.
void forgetHiddenFolder(const QString& inTrash, const QString& hiddenName)
{
    const QFileInfo entry(inTrash);
    // The trash keeps an entry in "files" and its description in the neighbouring "info" folder,
    // under the same name plus ".trashinfo".
    const QString info = entry.dir().absoluteFilePath(QStringLiteral("../info/") + entry.fileName()
                                                      + QStringLiteral(".trashinfo"));
    QFile file(info);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray text = file.readAll();
    file.close();
    // The hidden name is made of characters that percent-encoding leaves alone.
    const QByteArray hidden = '/' + hiddenName.toLatin1() + '/';
    const qsizetype path = text.indexOf("\nPath=");
    const qsizetype end = path < 0 ? -1 : text.indexOf('\n', path + 1);
    const qsizetype at = path < 0 ? -1 : text.indexOf(hidden, path);
    // The hidden folder has to occur within the Path line itself; a match further down, or none,
    // leaves the description as it is.
    if (at < 0 || (end >= 0 && at > end))
        return;
    // The two slashes around the name shrink to one: "/docs/.vornold-pc-812-aB3xYz/a.txt" becomes
    // "/docs/a.txt".
    text.replace(at, hidden.size(), "/");
    QSaveFile out(info);
    if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
        out.commit();
}

} // namespace

bool SyncFolder(const QString& folder)
{
    // Syncing a file does not secure its name. After a file is created or renamed, the folder has
    // to be synced as well for the entry to survive a power cut.
    return syncPath(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
}

namespace {

// This machine as it goes into a leftover's name: letters, digits and "-" only.
QString hostTag()
{
    QString host = QSysInfo::machineHostName();
    // Every other character becomes "-", so "pc.local" gives "pc-local". This keeps the name
    // within what the pattern in RemoveSaveLeftovers accepts.
    for (QChar& c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('-');
    return host.isEmpty() ? QStringLiteral("host") : host;
}

// "prefix-<host>-<pid>-": what this copy's leftovers start with.
QString ownerTag(const QString& prefix)
{
    return prefix + QLatin1Char('-') + hostTag() + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid())
           + QLatin1Char('-');
}

} // namespace

QString OwnedTempName(const QString& folder, const QString& prefix)
{
    const QString base = withTrailingSlash(folder) + ownerTag(prefix);
    for (int n = 1;; ++n)
        if (!entryExists(base + QString::number(n)))
            return base + QString::number(n);
}

QString SaveTempFileName(const QString& fileName)
{
    // The name lies in the target's own folder and therefore normally on the same file system,
    // which the later rename needs.
    return OwnedTempName(QFileInfo(fileName).absolutePath(), QStringLiteral(".vornsave"));
}

void RemoveSaveLeftovers(const QString& folder, const QRegularExpression& olderOnes, int olderThanSeconds)
{
    // The prefixes have to match those handed to ownerTag. The host part may contain "-" and takes
    // as much as it can: ".vornsave-my-pc-812-1" splits into host "my-pc" and process 812.
    static const QRegularExpression owned(QStringLiteral("^(\\.vornsave|\\.vornold|vornbackup)-([A-Za-z0-9-]+)-([0-9]+)-"));
    const QString host = hostTag();
    const QDir dir(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        bool stale = false;
        if (const QRegularExpressionMatch m = owned.match(name); m.hasMatch()) {
            // Only a copy of this machine is known gone: one elsewhere may be writing it.
            const qint64 pid = m.captured(3).toLongLong();
            // Signal 0 is not delivered; kill merely reports whether the process exists. ESRCH
            // means it has ended, while a refusal for lack of rights means it is alive. The range
            // test comes first because 0 and negative numbers address process groups, and a number
            // too large would be cut to another process's id.
            stale = m.captured(2) == host && pid > 0 && pid <= std::numeric_limits<pid_t>::max()
                    && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        } else if (olderOnes.isValid() && !olderOnes.pattern().isEmpty() && olderOnes.match(name).hasMatch()) {
            // Names that do not tell their writer: a write takes moments, so one
            // this old was left by a copy that ended.
            stale = !entry.isDir()
                    && entry.lastModified().toUTC().secsTo(now) > olderThanSeconds;
        }
        if (!stale)
            continue;
        // A link to a folder is removed as a link, and the folder it points to stays.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

// Looks at a single file. When the name shows a process of this host that has ended, the answer is
// true at once; in the other cases, such as another host or a name that cannot be taken apart, the
// age decides.
bool IsOwnedLeftoverOfEndedCopy(const QString& fileName, const QString& prefix, int olderThanSeconds)
{
    const QFileInfo entry(fileName);
    const QString name = entry.fileName();
    if (!name.startsWith(prefix + QLatin1Char('-')) || !entry.exists())
        return false;
    // "<prefix>-<host>-<pid>-<n>": the host may hold "-", the last two parts never do.
    const QStringList parts = name.mid(prefix.size() + 1).split(QLatin1Char('-'));
    if (parts.size() >= 3) {
        // The parts are counted from the end: with prefix ".vornsave", ".vornsave-my-pc-812-1"
        // gives "my", "pc", "812", "1", so the process is 812 and the rest joins to "my-pc".
        const QString host = parts.mid(0, parts.size() - 2).join(QLatin1Char('-'));
        bool ok = false;
        const qint64 pid = parts.at(parts.size() - 2).toLongLong(&ok);
        if (ok && host == hostTag() && pid > 0 && pid <= std::numeric_limits<pid_t>::max()
            && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return true;
    }
    return entry.lastModified().toUTC().secsTo(QDateTime::currentDateTimeUtc()) > olderThanSeconds;
}

// Takes over temp: it ends up renamed to target or, on failure, deleted before the exception is
// thrown. Both must be on the same file system, since rename does not cross from one to another.
void ReplaceFileKeepingOldInTrash(const QString& temp, const QString& target, bool oldToTrash)
{
    const QByteArray tempName = QFile::encodeName(temp), targetName = QFile::encodeName(target);
    const QFileInfo targetInfo(target);
    const auto fail = [&](int error) {
        ::unlink(tempName.constData());
        throw VornException(QStringLiteral("Unable to replace file \"%1\".\n\n%2.")
                                .arg(target, QString::fromLocal8Bit(strerror(error))));
    };
    // On disk before it takes the name: a power cut never leaves an empty file there.
    if (!syncPath(tempName, O_RDONLY))
        fail(errno);
    // The old file keeps a second name, in a hidden folder beside it, until the
    // new one has taken its place; from there it goes to the trash.
    QString keptFolder, kept;
    struct stat st;
    // Only a regular file is kept for the trash. lstat does not follow links, so a link at the
    // target is simply replaced.
    if (oldToTrash && ::lstat(targetName.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        QByteArray folder =
            QFile::encodeName(targetInfo.absolutePath() + QLatin1Char('/') + ownerTag(QStringLiteral(".vornold")))
            + "XXXXXX";
        if (::mkdtemp(folder.data())) {
            keptFolder = QFile::decodeName(folder);
            // The old file keeps its own name inside the hidden folder, so the trash shows it
            // under the name the user knows.
            kept = keptFolder + QLatin1Char('/') + targetInfo.fileName();
            const QByteArray keptName = QFile::encodeName(kept);
            // A hard link gives the second name at once without copying data; the copy is for file
            // systems without hard links. If both fail, the replacement goes on with nothing to
            // put in the trash.
            if (::link(targetName.constData(), keptName.constData()) != 0 && !QFile::copy(target, kept)) {
                QDir(keptFolder).removeRecursively();
                keptFolder.clear();
                kept.clear();
            }
        }
    }
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        // Saved first, since removing the folder may change errno.
        const int error = errno;
        if (!keptFolder.isEmpty())
            QDir(keptFolder).removeRecursively();
        fail(error);
    }
    // Makes the rename itself last through a power cut. The new file is already in place, so a
    // failure here is not reported.
    syncPath(QFile::encodeName(targetInfo.absolutePath()), O_RDONLY | O_DIRECTORY);
    if (keptFolder.isEmpty())
        return;
    QString inTrash;
    if (MoveToTrash(kept, &inTrash))
        forgetHiddenFolder(inTrash, QFileInfo(keptFolder).fileName());
    // Without a trash the old file goes: the user chose to replace it.
    QDir(keptFolder).removeRecursively();
}

// True means that no step failed. A source that does not exist makes the result false but the
// others are still handled; declining a deletion or cancelling a replacement ends the whole
// operation with false, and what was done before stays done.
bool ShellFileOperation(const QString& source, const QString& dest, int operation, unsigned flags)
{
    HourglassCursor wait;
    const bool confirm = !(flags & FileOpNoConfirmation);
    const QStringList sourcesGiven = splitList(source);
    const QStringList destsGiven = splitList(dest);
    if (sourcesGiven.isEmpty())
        return false;

    if (operation == FileOpDelete) {
        bool ok = true;
        for (const QString& pattern : sourcesGiven) {
            for (const QString& path : expandWildcards(pattern)) {
                if (!entryExists(path)) {
                    ok = false;
                    continue;
                }
                if (confirm && !AskYesNo(QStringLiteral("Are you sure you want to delete \"%1\"?").arg(path)))
                    return false;
                // Without FileOpNoUndo the entry goes to the trash. If that fails it stays where
                // it is and is not deleted instead.
                const bool done = (flags & FileOpNoUndo) ? removePermanently(path) : MoveToTrash(path);
                ok = ok && done;
            }
        }
        return ok;
    }
    if (operation != FileOpCopy && operation != FileOpMove)
        return false;

    // Pair every source with its target.
    QList<QPair<QString, QString>> pairs;
    // With this flag source and target are matched by position, so both lists must have the same
    // length, and wildcards in the sources are not expanded.
    if (flags & FileOpMultiDestFiles) {
        if (destsGiven.size() != sourcesGiven.size())
            return false;
        for (int i = 0; i < sourcesGiven.size(); ++i)
            pairs.append({sourcesGiven[i], destsGiven[i]});
    } else {
        if (destsGiven.size() != 1)
            return false;
        QStringList expanded;
        for (const QString& s : sourcesGiven)
            expanded << expandWildcards(s);
        const QString target = destsGiven.first();
        const bool intoFolder = expanded.size() > 1 || sourcesGiven.first() != expanded.value(0)
            || QFileInfo(target).isDir();
        for (const QString& s : expanded)
            pairs.append({s, intoFolder ? withTrailingSlash(target) + QFileInfo(s).fileName() : target});
    }

    bool ok = true;
    for (const auto& [from, to] : pairs) {
        if (!entryExists(from)) {
            ok = false;
            continue;
        }
        const QString fromAbs = QFileInfo(from).absoluteFilePath(), toAbs = QFileInfo(to).absoluteFilePath();
        // Source and target are the same: nothing to do, and not a failure. Going on would be
        // harmful, as moveEntry removes an existing target first.
        if (fromAbs == toAbs)
            continue;
        // Copying "/a" to "/a/b" would keep finding its own output. The added slash keeps "/a" to
        // "/ab" allowed.
        if (toAbs.startsWith(fromAbs + QLatin1Char('/'))) {   // a folder into itself
            ok = false;
            continue;
        }
        if (entryExists(to) && !QFileInfo(to).isDir() && confirm) {
            const PromptButton b = AskQuestion(
                QStringLiteral("The file \"%1\" already exists.\n\nDo you want to replace it?").arg(to),
                PromptYes | PromptNo | PromptCancel, PromptNo);
            if (b == PromptCancel)
                return false;
            // Keeping the old file is the user's choice, so the result stays true.
            if (b == PromptNo)
                continue;
        }
        if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
            ok = false;
            continue;
        }
        const bool done = operation == FileOpCopy ? copyEntry(from, to) : moveEntry(from, to);
        ok = ok && done;
    }
    return ok;
}

QString CapitalizeWords(const QString& text)
{
    QString r = text;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const char16_t c = r[i].unicode();
        // Only a space starts a new word, and only the letters A to Z are changed, whose cases lie
        // 32 apart: "new YORK-CITY" becomes "New York-city". Testing i == 0 first avoids reading
        // before the start.
        const bool wordStart = i == 0 || r[i - 1] == QLatin1Char(' ');
        if (wordStart && c >= 'a' && c <= 'z')
            r[i] = QChar(c - 32);
        else if (!wordStart && c >= 'A' && c <= 'Z')
            r[i] = QChar(c + 32);
    }
    return r;
}

QChar LowerCaseChar(QChar ch)
{
    const char16_t c = ch.unicode();
    // Changes A to Z only, unlike QChar::toLower, so accented letters come back unchanged.
    return (c >= 'A' && c <= 'Z') ? QChar(c + 32) : ch;
}

QString UserCacheFileFor(const QString& cacheName, const QString& forFolder, const QString& suffix)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = CreatePrivateTempFolder(base, cacheName);
    // The canonical path makes a folder reached through a link or a relative path share one cache
    // file. It is empty for a folder that does not exist, and then the cleaned path as given is
    // used.
    QString root = QDir(forFolder).canonicalPath();
    if (root.isEmpty())
        root = QDir::cleanPath(forFolder);
    // Hashing turns a path of any length, with its slashes, into 32 characters that fit in one
    // file name.
    return folder + QLatin1Char('/') + MD5OfString(root) + suffix;
}
