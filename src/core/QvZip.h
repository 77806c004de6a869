#pragma once
// The one way the program reads and writes zip archives (libzip underneath).
// Entry names are stored with "/"; on reading "\" counts as a separator too.
// Extraction refuses entries that would land outside the target folder.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "VornException.h"

// Called with the fraction done (0..1); returning false cancels the work.
using ZipProgress = std::function<bool(double fraction)>;

// Raised when a progress callback cancelled the work.
class EZipCancelled : public VornException {
public:
    EZipCancelled() : VornException(QStringLiteral("Operation cancelled."), QStringLiteral("EZipCancelled")) {}
};

struct ZipEntryInfo {
    QString name;            // as stored, with "\" turned into "/"
    qint64 size = 0;         // uncompressed
    qint64 compressedSize = 0;
    bool stored = false;     // kept as is, not compressed
    bool isFolder = false;
    bool isSymLink = false;
};

// Collects entries and writes the archive in one go at commit(); until then the
// file named is untouched, and a failed or cancelled commit leaves it as it was.
class ZipWriter {
public:
    explicit ZipWriter(const QString& zipName);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void addFile(const QString& diskPath, const QString& entryName, int level = 7);
    void addData(const QString& entryName, const QByteArray& data, int level = 7);
    // Every file below folder (sorted by path, folder symlinks not followed),
    // stored as prefix + its path relative to folder.
    void addFolder(const QString& folder, const QString& prefix = QString(), int level = 7);
    void commit(const ZipProgress& progress = {});
    int count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class ZipReader {
public:
    // Raises "File is not a zip file." for anything that is not a readable archive.
    explicit ZipReader(const QString& zipName);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    int count() const;
    ZipEntryInfo entry(int index) const;
    QList<ZipEntryInfo> entries() const;
    int indexOf(const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The entry's bytes; raises when they are corrupt or exceed maxSize (-1: no limit).
    QByteArray read(int index, qint64 maxSize = -1) const;
    // Writes one entry to destFile (replaced atomically).
    void extractTo(int index, const QString& destFile, qint64 maxSize = -1) const;
    // Extracts every entry below destFolder. All names are checked before
    // anything is written; on any failure the files and folders this call
    // created are removed again. maxTotal caps the bytes written (-1: none).
    void extractAll(const QString& destFolder, const ZipProgress& progress = {}, qint64 maxTotal = -1) const;
    // Empty when the name is safe to extract, else the reason.
    static QString unsafeReason(const ZipEntryInfo& entry);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
