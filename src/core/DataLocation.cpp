/*
 * Works out where the program's folders lie and moves the user's data location from one folder to
 * another. SetProgramFolderPaths and SetDataPaths fill the global path variables, the first from
 * the installation folder and the second from VornDataType and VornDataPath. SetProgramFolderPaths
 * has to run first, because SetDataPaths builds on SystemFolder and MakeDataLocation on the
 * shipped folders. SetDataLocation drives a move: it may copy the data, closes the database,
 * switches the paths, opens the new place and restarts, going back to the old location on failure.
 * Opening, closing, creating and restarting go through replaceable DataLocationServices.
 */
#include "DataLocation.h"

#include "DbConnection.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyDatabase.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "SpecialFolders.h"
#include "VornException.h"
#include "VornIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Default for openDatabase: it opens nothing and only proves that the folders can be reached. The
// outer folder is tested first, so a lost drive or share is reported as such and not as a missing
// Data folder.
void checkFolders()
{
    if (!QFileInfo(VornDataPath).isDir())
        throw VornException(QStringLiteral("Cannot connect to Vorn Data Location folder \"%1\".")
                                .arg(QDir::toNativeSeparators(VornDataPath)));
    if (!QFileInfo(DataFolder).isDir())
        throw VornException(QStringLiteral("Cannot connect to database folder \"%1\".").arg(DataFolder));
}

// A new location gets the property database made from the shipped definitions.
void createPropertyDatabase(const QString& root)
{
    // root must end in a slash, as "Data/" is appended directly. An existing database is never
    // replaced, and without the definitions folder none is made.
    const QString file = root + QStringLiteral("Data/") + QLatin1String(PropertyDatabaseFileName);
    if (!QFileInfo::exists(file) && QFileInfo(DatabaseDefinitionsPath).isDir())
        CreatePropertyDatabase(file, DatabaseDefinitionsPath);
}

// The new process gets the same arguments without the program name. exit only asks the event loop
// to end, so control returns to the caller first.
void restartApplication()
{
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::exit(0);
}

DataLocationServices defaultServices()
{
    DataLocationServices s;
    s.closeDatabase = [] {};
    s.openDatabase = checkFolders;
    s.createDatabase = createPropertyDatabase;
    s.restartApplication = restartApplication;
    return s;
}

// Journals, and the side file through which copies take turns at the
// counters: it belongs to the copies using that database file.
bool isTransientDatabaseFile(const QString& name)
{
    // Copying a journal beside a database that SQLite has written afresh would pair it with a file
    // it does not belong to. The endings are compared with case.
    return name.endsWith(QLatin1String("-journal")) || name.endsWith(QLatin1String("-wal")) ||
           name.endsWith(QLatin1String("-shm")) || name.endsWith(QLatin1String("-turns"));
}

// A copy that is a new file of this user: its permissions are the umask's,
// as for every file the program makes, not the source's. Templates shipped
// read-only, or a location moved to a folder shared by a group, stay
// writable for the users who share it.
bool copyAsNewFile(const QString& source, const QString& dest)
{
    QFile in(source);
    QFile out(dest);
    // NewOnly makes the open fail when dest exists, so callers remove or skip an existing target
    // first. That failure returns before the clean-up below, and the existing file is not touched.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = true;
    while (ok && !in.atEnd()) {
        // Reads at most 1 MiB (1 << 20 = 1048576 bytes) at a time. An empty chunk before the end
        // means a read error and stops the loop; an empty source never enters it and gives an
        // empty copy.
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    // Buffered data can still fail to reach a full disk, so flush and the state after close are
    // tested as well. A partial copy is removed.
    ok = ok && in.error() == QFileDevice::NoError && out.flush();
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        QFile::remove(dest);
        return false;
    }
    return true;
}

// A consistent copy of a database that other copies of the program may be
// writing: SQLite writes it from a read transaction of its own.
bool copyDatabase(const QString& source, const QString& dest)
{
    // Each call uses a connection name of its own, because adding a connection under a name in use
    // would replace that connection.
    const QString name = QStringLiteral("copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    // VACUUM INTO accepts a target that is missing or empty, so the file can be made beforehand;
    // one with content would be refused.
    CreateEmptyDatabaseFile(dest);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        // The source is opened for reading only, and a lock held by another copy is waited for up
        // to 10000 ms, that is 10 seconds.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.prepare(QStringLiteral("VACUUM INTO ?"));
            if (ok) {
                // The path is bound as a value, so quotes in a folder name need no escaping.
                q.addBindValue(dest);
                ok = q.exec();
            }
        }
        db.close();
    }
    // Qt wants all objects of a connection gone before it is removed; the inner block ends the
    // lives of the query and the database object first.
    QSqlDatabase::removeDatabase(name);
    if (!ok)
        QFile::remove(dest);
    return ok;
}

// Copies Source into Dest (made when missing); databases through SQLite,
// journals left out, other files replaced.
bool copyTree(const QString& source, const QString& dest)
{
    if (!QDir().mkpath(dest))
        return false;
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(source);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The path below source is kept: "Property Images/7.jpg" under source lands at the same
        // relative path under dest.
        const QString target = dest + QLatin1Char('/') + base.relativeFilePath(path);
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        if (isTransientDatabaseFile(info.fileName()))
            continue;
        // The old target has to go first, since copyAsNewFile refuses existing files and VACUUM
        // INTO refuses filled ones.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            return false;
        const bool ok = info.suffix() == QLatin1String("sqlite") ? copyDatabase(path, target)
                                                                 : copyAsNewFile(path, target);
        if (!ok)
            return false;
    }
    return true;
}

// Compares the text of the cleaned paths, so "/data/x/" equals "/data/x". Links are not followed,
// and case counts.
bool sameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

// One shared object, filled with the defaults at the first call; callers may replace single
// services in it.
DataLocationServices& dataLocationServices()
{
    static DataLocationServices services = defaultServices();
    return services;
}

// Assigns into the shared object, so references to it stay valid.
void ResetDataLocationServices() { dataLocationServices() = defaultServices(); }

// Most of these paths end in a slash so that file names can be appended directly;
// WebButtonsFolder, WebDesignsFolder and WebCategoriesFolder do not, and each has a FolderPath
// twin that does.
void SetProgramFolderPaths()
{
    ProgramFolder = IncludeTrailingSlash(InstallationFolder());
    HelpFileName = ProgramFolder + QStringLiteral("Help/index.html");
    OriginalPrintTemplatesPath = ProgramFolder + QStringLiteral("Original Print Templates/");
    DatabaseDefinitionsPath = ProgramFolder + QStringLiteral("Database Definitions/");
    SystemFolder = ProgramFolder + QStringLiteral("System/");
    SystemImagesFolder = SystemFolder + QStringLiteral("Images/");
    NoImageFileName = SystemImagesFolder + QStringLiteral("noimage/no_image_available.png");
    NoImageThumbnailFileName = SystemImagesFolder + QStringLiteral("noimage/no_image_available_thumbnail.png");
    SystemAgencyImagesFolder = SystemImagesFolder + QStringLiteral("Agency/");
    SystemEnquiriesFolder = SystemFolder + QStringLiteral("Enquiries/");
    WebPublishingQueriesFolder = SystemFolder + QStringLiteral("Web Publishing/Queries/");
    WebPublishingTemplatesFolder = SystemFolder + QStringLiteral("Web Publishing/Templates/");
    WebPublishingSearchFolder = SystemFolder + QStringLiteral("Web Publishing/Search/");
    WebPublishingSlimboxFolder = SystemFolder + QStringLiteral("Web Publishing/Slimbox/");
    WebPublishingNewDesignFile = SystemFolder + QStringLiteral("Web Publishing/New Design.vwd");
    WebPublishingNewCategoriesFile = SystemFolder + QStringLiteral("Web Publishing/New Categories.vca");
    GridsFolder = SystemFolder + QStringLiteral("Grids/");
    SystemPrintTemplatesPath = SystemFolder + PrintTemplatesFolderName + QLatin1Char('/');
    WebTemplatesPath = ProgramFolder + QStringLiteral("Web Templates/");
    WebButtonsFolder = ProgramFolder + QStringLiteral("Web/Buttons");
    WebButtonsFolderPath = WebButtonsFolder + QLatin1Char('/');
    WebDesignsFolder = ProgramFolder + QStringLiteral("Web/Designs");
    WebDesignsFolderPath = WebDesignsFolder + QLatin1Char('/');
    WebCategoriesFolder = ProgramFolder + QStringLiteral("Web/Categories");
    WebCategoriesFolderPath = WebCategoriesFolder + QLatin1Char('/');
}

// Call it again whenever VornDataType or VornDataPath changes, as the other paths are not derived
// on use. Type 0 overrides VornDataPath with the common folder. With type 1 and "/srv/v",
// DataFolder is "/srv/v/Data" without a slash, while PrintTemplatesFolder ends in one.
void SetDataPaths()
{
    if (VornDataType == 0)
        VornDataPath = CommonAppDataFolder;
    VornDataPath = IncludeTrailingSlash(VornDataPath);
    DataFolder = VornDataPath + QStringLiteral("Data");
    PropertyImagesFolder = DataFolder + QStringLiteral("/Property Images");
    PropertyImagesFolderPath = PropertyImagesFolder + QLatin1Char('/');
    ContactImagesFolder = DataFolder + QStringLiteral("/Contact Images");
    ContactImagesFolderPath = ContactImagesFolder + QLatin1Char('/');
    ApplicationDataFolder = VornDataPath + QStringLiteral("Application Data");
    PrintTemplatesFolder = VornDataPath + PrintTemplatesFolderName + QLatin1Char('/');
    PropertiesPrintTemplatesPath = PrintTemplatesFolder + QStringLiteral("Properties/");
    ContactsPrintTemplatesPath = PrintTemplatesFolder + QStringLiteral("Contacts/");
    CompaniesPrintTemplatesPath = PrintTemplatesFolder + QStringLiteral("Companies/");
    EnquiriesPrintTemplatesPath = PrintTemplatesFolder + QStringLiteral("Enquiries/");
    EventsPrintTemplatesPath = PrintTemplatesFolder + QStringLiteral("Events/");
    SystemPrintTemplatesPath = SystemFolder + PrintTemplatesFolderName + QLatin1Char('/');
}

// Looks only for the two folders, not for the database file. The test for an empty name keeps it
// from being taken for a real root.
bool IsValidDataLocation(const QString& folder)
{
    const QString root = IncludeTrailingSlash(folder);
    return !folder.isEmpty() && QFileInfo(root + QStringLiteral("Data")).isDir() &&
           QFileInfo(root + PrintTemplatesFolderName).isDir();
}

bool IsLocalDataFolder(const QString& folder)
{
    // A folder still to be made lies where its nearest existing parent lies.
    QString probe = QDir::cleanPath(QDir(folder).absolutePath());
    // Climbs one level at a time: for "/mnt/a/b/c" with only "/mnt/a" present, the drive of
    // "/mnt/a" decides. The root ends the climb.
    while (!QFileInfo::exists(probe) && probe != QLatin1String("/"))
        probe = QFileInfo(probe).absolutePath();
    return IsLocalFixedDrive(probe);
}

// Can be run on a location that is partly there: mkpath accepts existing folders, and existing
// templates and an existing database are kept. A folder or template that cannot be made ends it
// with an exception.
void MakeDataLocation(const QString& root)
{
    const QString r = IncludeTrailingSlash(root);
    for (const QString& sub : {QStringLiteral("Data/Property Images"), QStringLiteral("Data/Contact Images"),
                               QStringLiteral("Application Data"), PrintTemplatesFolderName})
        if (!QDir().mkpath(r + sub))
            throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(r + sub));
    // The shipped templates seed a new location; templates already there stay.
    const QString originals = QDir::cleanPath(OriginalPrintTemplatesPath);
    if (!originals.isEmpty() && QFileInfo(originals).isDir()) {
        const QDir base(originals);
        QDirIterator it(originals, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = r + PrintTemplatesFolderName + QLatin1Char('/') + base.relativeFilePath(path);
            if (QFileInfo::exists(target))
                continue;
            // The result is not tested here; if the folder could not be made, the copy below fails
            // and throws.
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!copyAsNewFile(path, target))
                throw VornException(QStringLiteral("Unable to create file \"%1\".").arg(target));
        }
    }
    // The service gets the root with its trailing slash, which createPropertyDatabase relies on.
    if (dataLocationServices().createDatabase)
        dataLocationServices().createDatabase(r);
}

// Copies from the folders the global paths name at the time of the call, so it must run before
// SetDataPaths points them at the new location.
void CopyDefaultDataFolders(const QString& newRoot)
{
    const QString root = QDir::cleanPath(newRoot);
    if (!QDir().mkpath(root))
        throw VornException(QStringLiteral("Unable to copy Vorn Data files"));
    const QList<std::pair<QString, QString>> pairs = {
        {ApplicationDataFolder, root + QStringLiteral("/Application Data")},
        {DataFolder, root + QStringLiteral("/Data")},
        {QDir::cleanPath(PrintTemplatesFolder), root + QLatin1Char('/') + PrintTemplatesFolderName},
    };
    // Missing folders are sorted out first, so their warnings all come before the copying starts.
    // A missing folder is only left out; a failed copy throws and leaves the files already copied
    // in place.
    QList<std::pair<QString, QString>> present;
    for (const auto& pair : pairs) {
        if (QFileInfo(pair.first).isDir())
            present.append(pair);
        else
            ShowWarning(QStringLiteral("Folder \"") + pair.first +
                        QStringLiteral("\" not found. The folder will not be copied."));
    }
    for (const auto& pair : present)
        if (!copyTree(pair.first, pair.second))
            throw VornException(QStringLiteral("Unable to copy Vorn Data files"));
}

void SetDataLocation(bool shared, const QString& folder)
{
    QString target = folder;
    // cleanPath removes a trailing slash, with which the link itself would not be seen. The link's
    // target is stored, so the location does not depend on the link later.
    const QFileInfo info(QDir::cleanPath(folder));
    if (info.isSymLink())
        target = info.symLinkTarget();
    target = IncludeTrailingSlash(target);

    if (!shared && !sameFolder(target, CommonAppDataFolder))
        throw EInternalError(
            QStringLiteral("Internal error: Local Vorn Data Path is not the same as the VornAppDataCommonPath."));

    // Kept for restoreOld, because the globals are changed before it is known whether the new
    // location works.
    const std::uint8_t oldType = VornDataType;
    const QString oldPath = VornDataPath;
    VornDataType = shared ? 1 : 0;
    VornDataPath = target;
    // The same folder needs neither copying nor a restart; only the type and the form of the path
    // may have changed.
    if (sameFolder(oldPath, target))
        return;

    // Puts back type and path and derives the other paths again, so the globals agree with each
    // other after a failure.
    auto restoreOld = [&] {
        VornDataType = oldType;
        VornDataPath = oldPath;
        SetDataPaths();
    };

    // Copying is offered only for a local folder that does not look like a data location yet. On
    // "no" the move goes on, and openDatabase decides whether the folder can be used.
    if (IsLocalDataFolder(target) && !IsValidDataLocation(target) &&
        AskYesNo(QStringLiteral("The selected folder does not seem to contain data. Do you want to copy all data "
                                "from the current location to the new location?"))) {
        try {
            CopyDefaultDataFolders(target);
        } catch (...) {
            // The database has not been closed yet, so restoring the paths is enough here and the
            // old location stays in use.
            restoreOld();
            throw;
        }
    }

    DataLocationServices& services = dataLocationServices();
    // Close properly first, so this copy's presence row leaves the old location.
    if (services.closeDatabase)
        services.closeDatabase();
    // Comes after closing, which still needs the old paths, and before opening, which reads the
    // new ones.
    SetDataPaths();
    try {
        if (services.openDatabase)
            services.openDatabase();
    } catch (...) {
        // The database is closed by now, so after restoring the paths the old one has to be opened
        // again. If that fails too, it is shown to the user, and the first exception is still the
        // one passed on.
        restoreOld();
        try {
            if (services.openDatabase)
                services.openDatabase();
        } catch (const std::exception& e) {
            ShowError(UnableToMessage(QStringLiteral("Unable to reopen the previous Vorn Data Location."), e));
        }
        throw;
    }

    // Saved only after the new location has opened, and before the restart, so a failed move is
    // not stored by this call and the new process can read the new setting.
    SaveGeneralOptions();
    ShowMessage(QStringLiteral(
        "Vorn Property Ruror will now be restarted to complete setting the new Vorn Data Location."));
    if (services.restartApplication)
        services.restartApplication();
}
