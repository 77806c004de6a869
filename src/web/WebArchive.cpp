/*
 * Unpacks and builds zip archives through ZipReader and ZipWriter, adding limits of its own: a 1
 * GiB cap on extraction and, on request, files at the top level only.
 */
#include "WebArchive.h"

#include <QDir>
#include <QDirIterator>

#include "QvZip.h"
#include "VornException.h"

namespace {
constexpr qint64 kMaxTotalSize = qint64(1) << 30;   // no design or categories file holds more
} // namespace

void ExtractArchiveSafely(const QString& zipFile, const QString& folder, bool rootOnly)
{
    const ZipReader reader(zipFile);
    // All entries are looked at before any is extracted, so an archive refused here leaves nothing
    // in the folder.
    if (rootOnly) {
        for (const ZipEntryInfo& e : reader.entries())
            if (e.isFolder || e.name.contains(QLatin1Char('/')))
                throw VornException(QStringLiteral("The zip file \"%1\" holds the entry \"%2\", which cannot be extracted: "
                                                   "only files at the top level belong in it.")
                                        .arg(zipFile, e.name));
    }
    reader.extractAll(folder, {}, kMaxTotalSize);
}

void ZipFolderTree(const QString& folder, const QString& zipFile, int level, bool filesOnly)
{
    ZipWriter writer(zipFile);
    if (filesOnly) {
        const QDir base(folder);
        // Hidden files are asked for by flag, since entryList() leaves them out otherwise.
        for (const QString& name : base.entryList(QDir::Files | QDir::Hidden, QDir::Name))
            writer.addFile(base.filePath(name), name, level);
    } else {
        writer.addFolder(folder, QString(), level);
    }
    writer.commit();
}
