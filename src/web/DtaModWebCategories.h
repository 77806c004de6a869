#pragma once
// The web categories database: a small SQLite database unpacked from a
// categories file (".vca", a zip archive holding WebCategories.sqlite) into a
// private working folder, edited there and packed again on save.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "DbConnection.h"
#include "FileLock.h"

inline const QString WebCategoriesDatabaseFileName = QStringLiteral("WebCategories.sqlite");
inline constexpr int WebCategoriesTableVersion = 304;

class TDataModWebCategories : public QObject {
    Q_OBJECT
public:
    explicit TDataModWebCategories(QObject* parent = nullptr);
    ~TDataModWebCategories() override;

    // Unpacks a categories file into the working folder and connects to it.
    void OpenWebCategoriesFile(const QString& fileName);
    // Packs the working database into fileName; the old file goes to the trash
    // only once the new one is complete. Refused (raised) when fileName is the
    // file the categories were read from and another copy saved it since.
    void SaveWebCategoriesFile(const QString& fileName);
    // The open categories' file was rewritten here from what it held when
    // read (before: its digest then) with the open categories changed alike.
    void FileRewrittenAlike(const QString& fileName, const QString& before);
    // Brings the table to the current version; failures are shown, not raised.
    void UpgradeWebCategoriesTable();

    // One statement on the categories database, values bound.
    void ExecWebCategoriesSQL(const QString& sql, const SqlParams& params = {});
    // First column of the first row as text; empty when there is none.
    QString GetWebCategoriesValue(const QString& sql, const SqlParams& params = {});
    // -1 when the count cannot be had.
    int GetSubCategoryCount(const QString& id);
    int GetTableUserMajorVersion();

    bool Connected() const { return db_ != nullptr; }
    // The open categories database; raises when none is open.
    DbConnection& DatabaseWebcategories() const;
    const QString& WorkingFolder() const { return workingFolder_; }
    const QString& FileName() const { return fileName_; }
    void Disconnect();

private:
    void ensureWorkingFolder();

    std::unique_ptr<DbConnection> db_;
    QString workingFolder_;
    QString fileName_;
    // The file the open categories came from, and its digest when read.
    QString readFile_;
    QString readDigest_;
};

// A branch or lookup value renamed: every category whose query chose
// properties by oldName (table and column of the query builder's field) is
// made to choose them by newName. RenameValueInCategories works on an open
// categories database; RenameValueInCategoriesFile rewrites a categories
// file, replaced in one step and only when a category named oldName, and
// also the open categories database when it was read from that file. Both
// return how many categories changed.
int RenameValueInCategories(DbConnection& categories, const QString& table, const QString& column, const QString& oldName,
                            const QString& newName);
// The file is rewritten under the lock its saves take (LockWebFile), so
// that no copy's save and no rewrite replace each other's file unseen.
int RenameValueInCategoriesFile(const QString& fileName, const QString& table, const QString& column,
                                const QString& oldName, const QString& newName);
// Whether a rename of oldName would change a category of the file.
bool CategoriesFileNamesValue(const QString& fileName, const QString& table, const QString& column,
                              const QString& oldName);
// The categories files (".vca") of a folder, absolute, by name.
QStringList CategoriesFilesIn(const QString& folder);

// A web categories or design file is replaced by one copy at a time: a
// rename's rewrite never reads a file that another copy's save is about to
// replace, nor a save checks a file that a rewrite is about to replace. The
// lock is the file's own (no file is added beside it), held until the lock
// goes; nothing is held where none can be had (no file yet, a file no one
// may write to). Raises after waiting half a minute.
FileLock LockWebFile(const QString& target);

// The one instance, set while it exists.
extern TDataModWebCategories* DataModWebCategories;

// The program's private temporary folder for this user (mode 0700, never a
// symbolic link); created on first use.
QString WebUserTempRoot();
// A new folder Name, Name2, Name3 ... in parent, made atomically with mode 0700.
QString CreateUniqueFolder(const QString& parent, const QString& name);
