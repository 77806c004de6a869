#include "WebArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include "VornException.h"

namespace {

constexpr qint64 kMaxEntrySize = qint64(1) << 30;   // no design or categories file holds more

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The entry's path below the target, or empty when it would leave it.
QString safeRelativePath(const QString& entryName, bool rootOnly)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return QString();
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return QString();
        if (part == QLatin1String("."))
            continue;
        if (part.contains(QChar(0)))
            return QString();
        parts << part;
    }
    if (parts.isEmpty())
        return QString();
    if (rootOnly && (parts.size() > 1 || name.endsWith(QLatin1Char('/'))))
        return QString();
    return parts.join(QLatin1Char('/')) + (name.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString());
}

bool isSymlinkEntry(zip_t* zip, zip_uint64_t index)
{
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &os, &attributes) != 0)
        return false;
    if (os != ZIP_OPSYS_UNIX)
        return false;
    const zip_uint32_t mode = attributes >> 16;
    return (mode & 0170000) == 0120000;
}

struct ZipCloser {
    zip_t* zip;
    ~ZipCloser()
    {
        if (zip)
            zip_discard(zip);
    }
};

} // namespace

void ExtractArchiveSafely(const QString& zipFile, const QString& folder, bool rootOnly)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        throw VornException(QStringLiteral("Unable to open archive \"%1\".\n%2")
                                .arg(QDir::toNativeSeparators(zipFile), zipErrorText(error)),
                            QStringLiteral("EZipException"));
    ZipCloser closer{zip};
    const QDir target(folder);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // Check every entry before writing anything.
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS));
        if (safeRelativePath(name, rootOnly).isEmpty() || isSymlinkEntry(zip, static_cast<zip_uint64_t>(i)))
            throw VornException(QStringLiteral("Archive entry \"%1\" is outside the target folder.").arg(name),
                                QStringLiteral("EZipException"));
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
            && st.size > static_cast<zip_uint64_t>(kMaxEntrySize))
            throw VornException(QStringLiteral("Archive entry \"%1\" is too large.").arg(name),
                                QStringLiteral("EZipException"));
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = QString::fromUtf8(zip_get_name(zip, index, ZIP_FL_ENC_GUESS));
        const QString relative = safeRelativePath(name, rootOnly);
        if (relative.endsWith(QLatin1Char('/'))) {
            if (!target.mkpath(relative))
                throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(relative),
                                    QStringLiteral("EZipException"));
            continue;
        }
        const QString path = target.filePath(relative);
        if (!target.mkpath(QFileInfo(relative).path()))
            throw VornException(QStringLiteral("Unable to create folder for \"%1\".").arg(relative),
                                QStringLiteral("EZipException"));
        zip_file_t* entry = zip_fopen_index(zip, index, 0);
        if (!entry)
            throw VornException(QStringLiteral("Unable to read archive entry \"%1\".\n%2")
                                    .arg(name, QString::fromUtf8(zip_strerror(zip))),
                                QStringLiteral("EZipException"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            zip_fclose(entry);
            throw VornException(QStringLiteral("Unable to write file \"%1\".\n%2").arg(path, out.errorString()),
                                QStringLiteral("EZipException"));
        }
        char buffer[65536];
        qint64 total = 0;
        zip_int64_t n = 0;
        while ((n = zip_fread(entry, buffer, sizeof buffer)) > 0) {
            total += n;
            if (total > kMaxEntrySize || out.write(buffer, n) != n) {
                n = -1;
                break;
            }
        }
        const QString entryError = QString::fromUtf8(zip_file_strerror(entry));
        zip_fclose(entry);
        out.close();
        if (n < 0)
            throw VornException(QStringLiteral("Unable to extract archive entry \"%1\".\n%2").arg(name, entryError),
                                QStringLiteral("EZipException"));
    }
}

void ZipFolderTree(const QString& folder, const QString& zipFile, int level, bool filesOnly)
{
    QFile::remove(zipFile);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw VornException(QStringLiteral("Unable to create archive \"%1\".\n%2")
                                .arg(QDir::toNativeSeparators(zipFile), zipErrorText(error)),
                            QStringLiteral("EZipException"));
    const QDir base(folder);
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    filesOnly ? QDirIterator::NoIteratorFlags : QDirIterator::Subdirectories);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    files.sort();   // stable archives for identical folders
    for (const QString& relative : std::as_const(files)) {
        zip_source_t* source = zip_source_file(zip, QFile::encodeName(base.filePath(relative)).constData(), 0, -1);
        const zip_int64_t index = source ? zip_file_add(zip, relative.toUtf8().constData(), source,
                                                        ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                                         : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            const QString text = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            throw VornException(QStringLiteral("Unable to add \"%1\" to the archive.\n%2").arg(relative, text),
                                QStringLiteral("EZipException"));
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level));
    }
    if (zip_close(zip) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        QFile::remove(zipFile);
        throw VornException(QStringLiteral("Unable to write archive \"%1\".\n%2")
                                .arg(QDir::toNativeSeparators(zipFile), text),
                            QStringLiteral("EZipException"));
    }
}
