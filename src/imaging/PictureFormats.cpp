/*
 * Keeps one process-wide table from upper-case extension to handler, filled by registration and
 * read by the lookup and the extension list. Changes take the lock exclusively while readers share
 * it. Keys are upper-cased on both sides, so letter case makes no difference.
 */
#include "PictureFormats.h"

#include <QFileInfo>
#include <QHash>
#include <QReadWriteLock>

namespace {

struct Registry {
    QReadWriteLock lock;
    QHash<QString, TPictureFormat> formats;
};

Registry& registry()
{
    // Built on first use, so a registration made while other static objects are still being set up
    // finds it ready.
    static Registry r;
    return r;
}

QString normalise(QString extension)
{
    // One leading dot goes: ".mp4" and "mp4" both end as "MP4".
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return extension.toUpper();
}

} // namespace

void RegisterPictureFormat(const QStringList& extensions, const TPictureFormat& format)
{
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    for (const QString& e : extensions)
        r.formats.insert(normalise(e), format);
}

void UnregisterPictureFormat(const QStringList& extensions)
{
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    for (const QString& e : extensions)
        r.formats.remove(normalise(e));
}

std::optional<TPictureFormat> FindPictureFormat(const QString& fileName)
{
    // The part after the last dot: "a.tar.gz" is looked up as "GZ".
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return std::nullopt;
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    const auto it = r.formats.constFind(suffix.toUpper());
    if (it == r.formats.constEnd())
        return std::nullopt;
    // A copy, so the caller can run the handler after the lock is released, even if it is
    // unregistered meanwhile.
    return *it;
}

QStringList PictureFileExtensions()
{
    QStringList list{QStringLiteral("JPG"),  QStringLiteral("JPEG"), QStringLiteral("JPE"), QStringLiteral("PNG"),
                     QStringLiteral("GIF"),  QStringLiteral("BMP"),  QStringLiteral("TIF"), QStringLiteral("TIFF"),
                     QStringLiteral("WEBP"), QStringLiteral("JP2"),  QStringLiteral("J2K"), QStringLiteral("JPC"),
                     QStringLiteral("CR2"),  QStringLiteral("CR3"),  QStringLiteral("CRW"), QStringLiteral("NEF"),
                     QStringLiteral("NRW"),  QStringLiteral("ARW"),  QStringLiteral("DNG"), QStringLiteral("ORF"),
                     QStringLiteral("RW2"),  QStringLiteral("RAF"),  QStringLiteral("PEF"), QStringLiteral("SRW")};
    {
        Registry& r = registry();
        QReadLocker locker(&r.lock);
        // A handler may be registered for a built-in extension, which must not be listed twice.
        for (auto it = r.formats.constBegin(); it != r.formats.constEnd(); ++it)
            if (!list.contains(it.key()))
                list.append(it.key());
    }
    list.sort();
    return list;
}
