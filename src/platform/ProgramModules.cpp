/*
 * Finds a module file in the program's folders, loads it with QLibrary and returns the address of
 * one function, reporting failure as null plus an optional text.
 */
#include "ProgramModules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QStringList ProgramModuleFolders()
{
    QStringList folders;
    // applicationDirPath() needs an application object, so before one exists this folder is left
    // out.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
#ifdef VORN_MODULE_DIR
    // Test and benchmark programs live elsewhere in the build tree.
    const QString built = QStringLiteral(VORN_MODULE_DIR);
    if (!folders.contains(built))
        folders << built;
#endif
    return folders;
}

QFunctionPointer ResolveProgramModule(const QString& name, const char* symbol, QString* error)
{
    const QString file = QStringLiteral("lib") + name + QStringLiteral(".so");
    QString path;
    for (const QString& folder : ProgramModuleFolders()) {
        const QString candidate = QDir(folder).filePath(file);
        // The first folder with a file of that name wins, even if loading it then fails; later
        // folders are not tried.
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("The module \"%1\" was not found in %2.")
                         .arg(file, ProgramModuleFolders().join(QStringLiteral(", ")));
        return nullptr;
    }
    // Never unloaded: its objects live as long as the windows that use them.
    QLibrary library(path);
    // The hint must be set before load() to take effect.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        if (error)
            *error = library.errorString();
        return nullptr;
    }
    QFunctionPointer fn = library.resolve(symbol);
    // A missing function still leaves the module loaded. On success *error is not touched.
    if (!fn && error)
        *error = QStringLiteral("The module \"%1\" has no function %2.").arg(path, QLatin1String(symbol));
    return fn;
}
