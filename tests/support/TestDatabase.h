#pragma once
// A fresh data location for tests, made the way the program makes one: the
// folder, its "Data" folder and "Data/properties.sqlite" from the schema and
// system/Database Definitions.
//
//   TestDataLocation loc;                   // under the test's private folder
//   DbConnection db(loc.databaseFile());
//   TDataMod dm; dm.OpenDatabase(loc.path());

#include <QString>
#include <memory>

class DbConnection;
class QProcess;

class TestDataLocation {
public:
    TestDataLocation();                      // a new folder under TestEnv::makeTempDir()
    explicit TestDataLocation(const QString& folder);   // made inside folder (created when missing)

    const QString& path() const { return path_; }          // the data location, ending in "/"
    QString dataFolder() const;                              // path() + "Data/"
    QString databaseFile() const;                            // dataFolder() + "properties.sqlite"
    std::unique_ptr<DbConnection> connect() const;           // a read-write connection

private:
    QString path_;
};

// The shipped "Database Definitions" folder of the source tree.
QString TestDatabaseDefinitionsDir();

// Gives a second TableVersions row the key "Agents" behind the engine's back
// (as a damaged file holds it): a row is added under another name of the
// same length and its bytes in the table page are changed, so that the
// primary key index no longer matches. No connection may write meanwhile.
void DuplicateTableVersionsKey(const QString& databaseFile);

// Starts `other` as another process that takes databaseFile's write lock (as
// another copy's write does), makes the file `held` once it holds it, and
// commits once the file `release` exists. The caller waits for `held`.
void StartWriteLockHolder(QProcess& other, const QString& databaseFile, const QString& held, const QString& release);
