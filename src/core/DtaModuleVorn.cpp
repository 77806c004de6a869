/*
 * Protects the start of the program with a password whose hash sits in a users database.
 * Construction opens that database and creates its table if needed; LoginIfNeeded then asks
 * HasNoPassword whether to prompt at all, and passes each answer to CheckPassword. SetPassword and
 * ClearPassword go through the same CheckPassword before they write. Names and passwords are
 * lower-cased on the way in, so letter case plays no part in either. The connection db_ is the
 * shared state: while it is null, lookups report no user and no password.
 */
#include "DtaModuleVorn.h"

#include "DbConnection.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TDataModuleVorn* DataModuleVorn = nullptr;

namespace {
// The digest of the empty password in the old form: no password.
const QString kEmptyPasswordMD5 = QStringLiteral("d47674ac2c7e54972b55dccb0338e717");

// Binds the lower-cased name, so "Administrator" is looked up as "administrator".
SqlParams nameParam(const QString& userName)
{
    return {{QStringLiteral("UserName"), userName.toLower()}};
}
} // namespace

TDataModuleVorn::TDataModuleVorn(QObject* parent) : QObject(parent)
{
    DataModuleVorn = this;
    try {
        DataModuleCreate();
    } catch (const std::exception& e) {
        // Without its database the program starts without asking for a password.
        db_.reset();
        ShowError(UnableToMessage(QStringLiteral("Unable to open the users database."), e));
    }
}

// The global is cleared only if it still points here; a newer instance that has taken it over
// keeps it.
TDataModuleVorn::~TDataModuleVorn()
{
    close();
    if (DataModuleVorn == this)
        DataModuleVorn = nullptr;
}

void TDataModuleVorn::DataModuleCreate()
{
    open(VornDataPath, ApplicationDataFolder, DatabaseDefinitionsPath);
}

void TDataModuleVorn::close()
{
    db_.reset();
}

// Closes the old connection first, so each early return below leaves the module closed rather than
// on the previous folder. The data location must already exist; only the application data folder
// is created.
void TDataModuleVorn::open(const QString& dataLocationFolder, const QString& applicationDataFolder,
                           const QString& databaseDefinitionsPath)
{
    close();
    definitionsPath_ = databaseDefinitionsPath;
    if (dataLocationFolder.isEmpty() || !QDir(dataLocationFolder).exists())
        return;
    if (applicationDataFolder.isEmpty() || !QDir().mkpath(applicationDataFolder))
        return;
    db_ = std::make_unique<DbConnection>(QDir(applicationDataFolder).filePath(usersFileName()),
                                         DbConnection::Mode::Create);
    EnsureUsersTable();
}

// Needs definitionsPath_, which open() sets before it calls this. A table that is already there is
// left as it is.
void TDataModuleVorn::EnsureUsersTable()
{
    if (!db_ || db_->hasTable(QStringLiteral("Users")))
        return;
    const QString script = QDir(definitionsPath_).filePath(QStringLiteral("Users.sql"));
    QFile f(script);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("Unable to create Users table. SQL file \"") + QDir::toNativeSeparators(script)
                  + QStringLiteral("\" not found."));
        return;
    }
    const QString sql = QString::fromUtf8(f.readAll());
    // The commit is reached only when the whole script has run; an exception leaves the function
    // before it.
    Transaction t(*db_);
    db_->execScript(sql);
    t.commit();
}

bool TDataModuleVorn::UserExists(const QString& userName)
{
    if (!db_)
        return false;
    return db_->intValue(QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = :UserName;"), nameParam(userName)) > 0;
}

QString TDataModuleVorn::GetPasswordHash(const QString& userName)
{
    if (!db_)
        return {};
    try {
        return db_->stringValue(QStringLiteral("SELECT PasswordHash FROM Users WHERE UserName = :UserName;"),
                                nameParam(userName))
            .trimmed();
    } catch (const std::exception&) {
        return {};
    }
}

// Both an empty hash and the digest of the empty string count as no password, in either letter
// case of the hex digits.
bool TDataModuleVorn::HasNoPassword(const QString& userName)
{
    if (!db_)
        return true;
    const QString hash = GetPasswordHash(userName);
    return hash.isEmpty() || hash.compare(kEmptyPasswordMD5, Qt::CaseInsensitive) == 0;
}

bool TDataModuleVorn::CheckPassword(const QString& userName, const QString& password)
{
    const QString name = userName.toLower();
    const QString pw = password.toLower();
    if (!UserExists(name))
        throw VornException(QStringLiteral("Password check failed. User \"") + name + QStringLiteral("\" does not exist."));
    const QString stored = GetPasswordHash(name);
    if (stored.isEmpty())
        return pw.isEmpty();
    bool needsRehash = false;
    if (!VerifyPassword(pw, stored, &needsRehash))
        return false;
    // An empty password is never rehashed: its salted hash would no longer equal
    // kEmptyPasswordMD5, and HasNoPassword would start to report a password.
    if (needsRehash && !pw.isEmpty()) {
        // Replace the old unsalted digest; a failure here leaves the old one working.
        try {
            Transaction t(*db_);
            db_->exec(QStringLiteral("UPDATE Users SET PasswordHash = :Hash WHERE UserName = :UserName;"),
                      {{QStringLiteral("Hash"), HashPassword(pw)}, {QStringLiteral("UserName"), name}});
            t.commit();
        } catch (const std::exception&) {
        }
    }
    return true;
}

void TDataModuleVorn::SetPassword(const QString& userName, const QString& currentPassword,
                                  const QString& newPassword, const QString& confirmPassword)
{
    const QString name = userName.toLower();
    const QString current = currentPassword.toLower();
    const QString next = newPassword.toLower();
    const QString confirm = confirmPassword.toLower();
    const QString failed = QStringLiteral("Setting password failed. ");
    // CheckPassword tests this too, but under its own wording; testing here first gives the
    // message that starts with "Setting password failed".
    if (!UserExists(name))
        throw VornException(failed + QStringLiteral("User \"") + name + QStringLiteral("\" does not exist."));
    // This may itself store a salted hash in a transaction of its own, which is over before the
    // one below begins, even if the new password is then refused.
    if (!CheckPassword(name, current))
        throw VornException(failed + QStringLiteral("Current password is incorrect."));
    if (next != confirm)
        throw VornException(failed + QStringLiteral("Confirmed password is not the same as the new password."));
    if (next.contains(QLatin1Char(' ')) || (!next.isEmpty() && (next.front() < QLatin1Char(' ') || next.back() < QLatin1Char(' '))))
        throw VornException(failed + QStringLiteral("Password cannot contain spaces."));
    // An empty new password ends here too: removing the password is left to ClearPassword. "abc"
    // with 3 characters is refused, "abcd" passes.
    if (next.size() < 4)
        throw VornException(failed + QStringLiteral("Password must be at least 4 characters long."));
    try {
        Transaction t(*db_);
        db_->exec(QStringLiteral("UPDATE Users SET PasswordHash = :Hash WHERE UserName = :UserName;"),
                  {{QStringLiteral("Hash"), HashPassword(next)}, {QStringLiteral("UserName"), name}});
        t.commit();
    } catch (const std::exception& e) {
        // A silent abort goes on unchanged, so that callers can still recognise it; other failures
        // are wrapped with the reason.
        if (IsSilentAbort(e))
            throw;
        throw VornException(UnableToMessage(QStringLiteral("Unable to change password."), e));
    }
    ShowMessage(QStringLiteral("Password successfully changed."));
}

void TDataModuleVorn::ClearPassword(const QString& userName, const QString& currentPassword)
{
    const QString name = userName.toLower();
    const QString current = currentPassword.toLower();
    if (!UserExists(name))
        throw VornException(QStringLiteral("Clearing password failed. User \"") + name + QStringLiteral("\" does not exist."));
    if (!CheckPassword(name, current))
        throw VornException(QStringLiteral("Clearing password failed. Current password is incorrect."));
    try {
        Transaction t(*db_);
        // An empty hash is the form that HasNoPassword and CheckPassword read as no password.
        db_->exec(QStringLiteral("UPDATE Users SET PasswordHash = '' WHERE UserName = :UserName;"), nameParam(name));
        t.commit();
    } catch (const std::exception& e) {
        if (IsSilentAbort(e))
            throw;
        throw VornException(UnableToMessage(QStringLiteral("Unable to clear password."), e));
    }
    ShowMessage(QStringLiteral("Password successfully cleared."));
}

bool TDataModuleVorn::LoginIfNeeded()
{
    if (HasNoPassword(administrator()))
        return true;
    TextRequest request;
    request.caption = QStringLiteral("Vorn Property Ruror Login");
    request.prompt = QStringLiteral("Password:");
    request.password = true;
    // A wrong entry and a VornException both lead to a message and a new prompt; other exceptions
    // leave the loop.
    for (;;) {
        QString text;
        if (!prompts().askText(request, text))
            return false;
        try {
            if (CheckPassword(administrator(), text))
                return true;
            ShowError(QStringLiteral("Invalid password."));
        } catch (const VornException& e) {
            ShowError(e.message());
        }
    }
}
