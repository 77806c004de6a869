#include "DtaModWebCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "Globals.h"
#include "Mapping.h"
#include "PromptService.h"
#include "VornException.h"
#include "WebArchive.h"
#include "WebSqlConnection.h"

TDataModWebCategories* DataModWebCategories = nullptr;

namespace {

VornException dbError(const QString& what, const QSqlError& error)
{
    return VornException(what + QLatin1Char('\n') + error.text(), QStringLiteral("EDatabaseError"));
}

void execOrThrow(QSqlDatabase db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw dbError(sql, q.lastError());
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw dbError(sql, q.lastError());
}

bool hasTable(QSqlDatabase db, const QString& table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = UPPER(?)"));
    q.addBindValue(table);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

} // namespace

QString WebUserTempRoot()
{
    // The running copy's private folder; without one (tools, tests) a private folder of the same name.
    if (!TempFolder.isEmpty() && QFileInfo(TempFolder).isDir())
        return TempFolder;
    return CreatePrivateTempFolder(QDir::tempPath(), ProgramTempFolderName);
}

QString CreateUniqueFolder(const QString& parent, const QString& name)
{
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = parent + QLatin1Char('/') + name + (n == 1 ? QString() : QString::number(n));
        if (mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    throw VornException(QStringLiteral("Unable to create folder \"%1\" in \"%2\".").arg(name, parent));
}

TDataModWebCategories::TDataModWebCategories(QObject* parent)
    : QObject(parent),
      connectionName_(QStringLiteral("webcategories-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    DataModWebCategories = this;
    try {
        ensureWorkingFolder();
    } catch (const VornException&) {
        // Retried when a file is opened, where the failure can be reported.
    }
}

TDataModWebCategories::~TDataModWebCategories()
{
    Disconnect();
    if (!workingFolder_.isEmpty())
        QDir(workingFolder_).removeRecursively();
    if (DataModWebCategories == this)
        DataModWebCategories = nullptr;
}

void TDataModWebCategories::ensureWorkingFolder()
{
    if (!workingFolder_.isEmpty() && QFileInfo(workingFolder_).isDir())
        return;
    workingFolder_ = CreateUniqueFolder(WebUserTempRoot(), QStringLiteral("webcatdata"));
}

QSqlDatabase TDataModWebCategories::DatabaseWebcategories() const
{
    return QSqlDatabase::database(connectionName_, false);
}

void TDataModWebCategories::Disconnect()
{
    CloseWebSqlConnection(connectionName_);
    connected_ = false;
}

void TDataModWebCategories::connectDatabase()
{
    OpenWebSqlConnection(connectionName_, workingFolder_ + QLatin1Char('/') + WebCategoriesDatabaseFileName, false);
    connected_ = true;
}

void TDataModWebCategories::OpenWebCategoriesFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file. File does not exist. Select a "
                                           "valid web categories file in the Web Publish Options.")
                                .arg(fileName));
    ensureWorkingFolder();
    // Unpack and check beside the working database, which stays in use until
    // the new one is known to be good.
    QTemporaryDir staging(WebUserTempRoot() + QStringLiteral("/webcatopen-XXXXXX"));
    if (!staging.isValid())
        throw VornException(QStringLiteral("Unable to create a temporary folder."));
    ExtractArchiveSafely(fileName, staging.path(), true);
    const QString stagedDb = staging.path() + QLatin1Char('/') + WebCategoriesDatabaseFileName;
    {
        const QString probe = connectionName_ + QStringLiteral("-probe");
        bool ok = false;
        if (QFileInfo(stagedDb).isFile()) {
            try {
                ok = hasTable(OpenWebSqlConnection(probe, stagedDb, true), QStringLiteral("WebCategories"));
            } catch (const VornException&) {
                ok = false;
            }
            CloseWebSqlConnection(probe);
        }
        if (!ok)
            throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file. It holds no web "
                                               "categories database.")
                                    .arg(fileName));
    }
    Disconnect();
    for (const QString& old : QDir(workingFolder_).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(workingFolder_ + QLatin1Char('/') + old);
    for (const QString& name : QDir(staging.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::rename(staging.path() + QLatin1Char('/') + name, workingFolder_ + QLatin1Char('/') + name))
            throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file.").arg(fileName));
    }
    connectDatabase();
    fileName_ = fileName;
    UpgradeWebCategoriesTable();
}

void TDataModWebCategories::SaveWebCategoriesFile(const QString& fileName)
{
    if (!connected_)
        throw VornException(QStringLiteral("Unable to save the web categories file: no categories are open."));
    QTemporaryDir staging(WebUserTempRoot() + QStringLiteral("/webcatsave-XXXXXX"));
    if (!staging.isValid())
        throw VornException(QStringLiteral("Unable to create a temporary folder."));
    // A consistent copy of the database alone, never its journal.
    const QString snapshot = staging.path() + QLatin1Char('/') + WebCategoriesDatabaseFileName;
    execOrThrow(DatabaseWebcategories(), QStringLiteral("VACUUM INTO ?"), {snapshot});
    const QString target = QFileInfo(fileName).absoluteFilePath();
    if (QFileInfo(target).isDir())
        throw VornException(QStringLiteral("Unable to save the \"%1\" web categories file. A folder of that name exists.")
                                .arg(fileName));
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString temporary = target + QStringLiteral(".tmp");
    try {
        ZipFolderTree(staging.path(), temporary, 1, true);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    if (QFileInfo::exists(target) && !QFile::moveToTrash(target)) {
        // Without a trash the finished file still replaces the old one in one step.
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        throw VornException(QStringLiteral("Unable to save the \"%1\" web categories file.").arg(fileName));
    }
    fileName_ = fileName;
}

int TDataModWebCategories::GetTableUserMajorVersion()
{
    QSqlDatabase db = DatabaseWebcategories();
    if (!connected_ || !hasTable(db, QStringLiteral("TableVersions")))
        return 0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT UserMajorVersion FROM TableVersions WHERE UPPER(TableName) = UPPER(?)"));
    q.addBindValue(QStringLiteral("WebCategories"));
    if (q.exec() && q.next())
        return q.value(0).toInt();
    return 0;
}

void TDataModWebCategories::UpgradeWebCategoriesTable()
{
    try {
        QSqlDatabase db = DatabaseWebcategories();
        const int v = GetTableUserMajorVersion();
        struct Step {
            bool due;
            int version;
            QStringList sql;
        };
        const Step steps[] = {
            {v < 300, 300, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN Query TEXT")}},
            {v <= 300, 301, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN QuerySettings BLOB")}},
            {v < 302, 302, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN FileNamePrefix VARCHAR(50)")}},
            {v < 303, 303, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN Title TEXT")}},
            {v < 304, 304,
             {QStringLiteral("ALTER TABLE WebCategories RENAME COLUMN Title TO Headline"),
              QStringLiteral("ALTER TABLE WebCategories RENAME COLUMN Description TO Introduction")}},
        };
        for (const Step& step : steps) {
            if (!step.due)
                continue;
            // The column change and the version row go together or not at all.
            execOrThrow(db, QStringLiteral("BEGIN IMMEDIATE"));
            try {
                for (const QString& sql : step.sql)
                    execOrThrow(db, sql);
                execOrThrow(db, QStringLiteral("CREATE TABLE IF NOT EXISTS TableVersions "
                                               "(TableName VARCHAR(64) NOT NULL PRIMARY KEY, UserMajorVersion INTEGER)"));
                execOrThrow(db, QStringLiteral("DELETE FROM TableVersions WHERE UPPER(TableName) = UPPER(?)"),
                            {QStringLiteral("WebCategories")});
                execOrThrow(db, QStringLiteral("INSERT INTO TableVersions (TableName, UserMajorVersion) VALUES (?, ?)"),
                            {QStringLiteral("WebCategories"), step.version});
                execOrThrow(db, QStringLiteral("COMMIT"));
            } catch (...) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                throw;
            }
        }
    } catch (const std::exception& e) {
        ShowError(UnableToMessage(QStringLiteral("Unable to update web categories table"), e));
    }
}

void TDataModWebCategories::ExecWebCategoriesSQL(const QString& sql, const QVariantList& values)
{
    if (!connected_)
        throw VornException(QStringLiteral("The web categories database is not open."), QStringLiteral("EDatabaseError"));
    execOrThrow(DatabaseWebcategories(), sql, values);
}

QString TDataModWebCategories::GetWebCategoriesValue(const QString& sql, const QVariantList& values)
{
    if (!connected_)
        throw VornException(QStringLiteral("The web categories database is not open."), QStringLiteral("EDatabaseError"));
    QSqlQuery q(DatabaseWebcategories());
    if (!q.prepare(sql))
        throw dbError(sql, q.lastError());
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw dbError(sql, q.lastError());
    return q.next() ? q.value(0).toString() : QString();
}

int TDataModWebCategories::GetSubCategoryCount(const QString& id)
{
    try {
        bool ok = false;
        const int n = GetWebCategoriesValue(QStringLiteral("SELECT COUNT(*) FROM WebCategories WHERE ParentID = ?"), {id})
                          .toInt(&ok);
        return ok ? n : -1;
    } catch (const VornException&) {
        return -1;
    }
}
