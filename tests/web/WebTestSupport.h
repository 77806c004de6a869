/*
 * Puts on disk the input that web tests run against: plain files, a folder of marked templates and
 * queries, zip archives and SQLite category databases. The helpers build on each other:
 * makeCategoriesFile has makeCategoriesDatabase write into a scratch folder and then zips that
 * folder, while makeSystemTemplates writes through writeFile before it points the program at the
 * new folder. None of them returns an error, so a failed open or statement shows in what is on
 * disk and not at the call.
 */
#pragma once
// Small helpers shared by the web tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <utility>
#include <vector>
#include <zip.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "HTMLTemplates.h"
#include "WebArchive.h"

namespace webtest {

// Parent folders are created first because QFile::open does not make them. WriteOnly truncates, so
// writing to an existing path replaces its content.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A file that cannot be opened and an empty file both give an empty array; check for existence
// separately where the difference matters.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A "Web Publishing" folder whose every template and query holds
// "system:" + its name; installed as the program's for the test.
inline QString makeSystemTemplates(const QString& root)
{
    const QString folder = root + QStringLiteral("/Web Publishing");
    for (int i = 0; i < WebTemplateCount; ++i) {
        const QString name = WebTemplateFileName(static_cast<TWebTemplateIndex>(i));
        writeFile(folder + QStringLiteral("/Templates/") + name, "system:" + name.toUtf8());
    }
    for (int i = 0; i < WebQueryCount; ++i) {
        const QString name = WebQueryFileName(static_cast<TWebQueryIndex>(i));
        writeFile(folder + QStringLiteral("/Queries/") + name, "system:" + name.toUtf8());
    }
    // Called after the files are written. The setting is program-wide and is not put back here, so
    // it holds until the next call.
    SetWebPublishingSystemFolder(folder);
    return folder;
}

// A zip archive with the given raw entry names (which may be hostile).
inline void makeZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QFile::remove(path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return;
    // libzip reads the buffers when the archive is closed, and the final 0 of zip_source_buffer
    // tells it not to free them, so the bytes in keep have to live until after zip_close.
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const auto& [name, data] : entries) {
        keep.push_back(data);
        zip_source_t* src = zip_source_buffer(zip, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
        // The name goes in as given, without cleaning. With ZIP_FL_OVERWRITE a repeated name
        // replaces the earlier entry, so the last of two duplicates stays.
        zip_file_add(zip, name.constData(), src, ZIP_FL_OVERWRITE);
    }
    // The archive is written here, not by the calls above. With no entries libzip leaves no file
    // at all.
    zip_close(zip);
}

// One row for makeCategoriesDatabase, its strings read as UTF-8. The id is the primary key, so a
// second row with the same id is not inserted.
struct CategoryRow {
    const char* id;
    const char* parentId;   // nullptr: NULL
    const char* name;
    int sortId;
    const char* query;
    const char* prefix;
};

// A categories database at the given table version, with rows.
inline void makeCategoriesDatabase(const QString& file, int version, const std::vector<CategoryRow>& rows)
{
    QFile::remove(file);
    const QString name = QStringLiteral("make-categories");
    {
        // A named connection leaves the default one alone. The inner block destroys db and q
        // before removeDatabase, which Qt requires: a connection still in use at that point draws
        // a warning and breaks its queries.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        // The number picks the table layout: 303 gives a single Description column, 304 gives
        // Introduction and Headline instead.
        const bool current = version >= 304;
        q.exec(current ? QStringLiteral("CREATE TABLE WebCategories (ID VARCHAR(38) NOT NULL PRIMARY KEY, ParentID VARCHAR(38), "
                                        "Name VARCHAR(50), SortID INTEGER, Introduction TEXT, Headline TEXT, Query TEXT, "
                                        "QuerySettings BLOB, FileNamePrefix VARCHAR(50))")
                       : QStringLiteral("CREATE TABLE WebCategories (ID VARCHAR(38) NOT NULL PRIMARY KEY, ParentID VARCHAR(38), "
                                        "Name VARCHAR(50), SortID INTEGER, Description TEXT, Query TEXT, QuerySettings BLOB, "
                                        "FileNamePrefix VARCHAR(50))"));
        q.exec(QStringLiteral("CREATE TABLE TableVersions (TableName VARCHAR(64) NOT NULL PRIMARY KEY, UserMajorVersion INTEGER)"));
        q.prepare(QStringLiteral("INSERT INTO TableVersions VALUES ('WebCategories', ?)"));
        q.addBindValue(version);
        q.exec();
        for (const CategoryRow& r : rows) {
            // Both statements name their columns in the same order and differ in the text column
            // alone, so one set of bindings serves either layout. Columns left out, such as
            // QuerySettings, stay NULL.
            q.prepare(current ? QStringLiteral("INSERT INTO WebCategories (ID, ParentID, Name, SortID, Introduction, Query, FileNamePrefix) "
                                               "VALUES (?, ?, ?, ?, ?, ?, ?)")
                              : QStringLiteral("INSERT INTO WebCategories (ID, ParentID, Name, SortID, Description, Query, FileNamePrefix) "
                                               "VALUES (?, ?, ?, ?, ?, ?, ?)"));
            q.addBindValue(QString::fromUtf8(r.id));
            // An invalid QVariant is bound as NULL.
            q.addBindValue(r.parentId ? QVariant(QString::fromUtf8(r.parentId)) : QVariant());
            q.addBindValue(QString::fromUtf8(r.name));
            q.addBindValue(r.sortId);
            // The text column is derived from the name: "Sale" gets "About Sale".
            q.addBindValue(QStringLiteral("About ") + QString::fromUtf8(r.name));
            q.addBindValue(QString::fromUtf8(r.query));
            q.addBindValue(QString::fromUtf8(r.prefix));
            q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A ".vca" holding such a database.
inline void makeCategoriesFile(const QString& vca, int version, const std::vector<CategoryRow>& rows)
{
    // The scratch folder lies beside the target, "cats.vca" giving "cats.vca.src". It is emptied
    // first so that leftovers of an earlier run do not end up in the archive.
    const QString folder = vca + QStringLiteral(".src");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    makeCategoriesDatabase(folder + QStringLiteral("/WebCategories.sqlite"), version, rows);
    // The database connection is already closed at this point, so the zipped file is complete.
    ZipFolderTree(folder, vca, 1, true);
    QDir(folder).removeRecursively();
}

} // namespace webtest
