/*
 * Finds the program's folders from Qt's standard locations, an environment variable and the
 * executable's place. Computed paths go through clean(), so callers can append "/name"; nothing
 * here creates a folder or checks that it exists.
 */
#include "SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
QString clean(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString p = QDir::cleanPath(path);
    // The size test spares the root "/", which would otherwise become empty.
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}
} // namespace

QString UserAppDataShellFolder()
{
    return clean(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString LocalAppDataShellFolder() { return UserAppDataShellFolder(); }

QString CommonAppDataShellFolder() { return QString(); }

QString DocumentsFolder()
{
    return clean(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString InstallationFolder()
{
    const QString overridden = qEnvironmentVariable("VORN_SYSTEM_DIR");
    if (!overridden.isEmpty())
        return clean(QDir(overridden).absolutePath());
    QString dir = QCoreApplication::applicationDirPath();
    // Qt returns an empty path while no QCoreApplication exists.
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return clean(dir + QStringLiteral("/system"));
}
