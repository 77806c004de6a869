#pragma once
// The users database of the data location ("Application Data/users.sqlite"):
// the single user "Administrator" and the application password.

#include <QObject>
#include <QString>
#include <memory>

class DbConnection;

class TDataModuleVorn : public QObject {
    Q_OBJECT
public:
    // Opens the users database of the current data location at once.
    explicit TDataModuleVorn(QObject* parent = nullptr);
    ~TDataModuleVorn() override;

    // Opens the users database of the current data location (VornDataPath,
    // ApplicationDataFolder, DatabaseDefinitionsPath). Without the data
    // location folder the database stays closed and no password is asked.
    void DataModuleCreate();
    // The same with the folders given.
    void open(const QString& dataLocationFolder, const QString& applicationDataFolder,
              const QString& databaseDefinitionsPath);
    void close();
    bool isConnected() const { return db_ != nullptr; }
    DbConnection* database() const { return db_.get(); }

    // Creates the Users table from "Users.sql" when the database has none.
    void EnsureUsersTable();
    bool UserExists(const QString& userName);
    QString GetPasswordHash(const QString& userName);   // empty on any failure
    bool HasNoPassword(const QString& userName);
    // Raises "Password check failed. User "<name>" does not exist." for an
    // unknown user. A hash of the old unsalted form is replaced by a salted
    // one after a successful check.
    bool CheckPassword(const QString& userName, const QString& password);
    // Raise their messages when refused; "Unable to change password." or
    // "Unable to clear password." with the reason when the update fails (the
    // old password then stays).
    void SetPassword(const QString& userName, const QString& currentPassword, const QString& newPassword,
                     const QString& confirmPassword);
    void ClearPassword(const QString& userName, const QString& currentPassword);

    // True at once without a password; otherwise asks for it until it is
    // right ("Invalid password.") or the user cancels (false).
    bool LoginIfNeeded();

    static QString usersFileName() { return QStringLiteral("users.sqlite"); }
    static QString administrator() { return QStringLiteral("Administrator"); }

private:
    std::unique_ptr<DbConnection> db_;
    QString definitionsPath_;
};

// The one instance, set while it exists.
extern TDataModuleVorn* DataModuleVorn;
