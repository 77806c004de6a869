#include "DtaModuleContacts.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QSet>

TDataModuleContacts* DataModuleContacts = nullptr;

TDataModuleContacts::TDataModuleContacts(QObject* parent) : QObject(parent) { DataModuleContacts = this; }

TDataModuleContacts::~TDataModuleContacts()
{
    if (DataModuleContacts == this)
        DataModuleContacts = nullptr;
}

TDataMod* TDataModuleContacts::dataMod() const { return dataMod_ ? dataMod_ : DataMod; }

DbConnection& TDataModuleContacts::db() const
{
    TDataMod* dm = dataMod();
    if (!dm)
        throw EInternalError(QStringLiteral("Internal error: No data module in TDataModuleContacts."));
    return dm->DatabaseProperties();
}

bool TDataModuleContacts::IsContactInAgents(int contactID)
{
    return !db().value(QStringLiteral("SELECT AgentID FROM Agents WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}})
                .isNull();
}

QString TDataModuleContacts::GetContactName(int contactID)
{
    return db().stringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}});
}

QString TDataModuleContacts::GetContactEmail(int contactID)
{
    return db()
        .stringValue(QStringLiteral("SELECT HomeEmail FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}})
        .trimmed();
}

void TDataModuleContacts::RepairContactsTable()
{
    try {
        DbConnection& d = db();
        Transaction t(d);
        d.exec(QStringLiteral("UPDATE Contacts SET IsAgent = 1 WHERE ContactID IN (SELECT DISTINCT ContactID FROM Agents)"));
        d.exec(QStringLiteral("DELETE FROM Contacts WHERE ContactID IS NULL"));
        t.commit();
    } catch (const VornException& e) {
        ShowError(QStringLiteral("Cannot check contacts table integrity.\nException %1: %2").arg(e.className(), e.message()));
    }
}

bool TDataModuleContacts::DeleteUnusedContactPhotos()
{
    TDataMod* dm = dataMod();
    const QString folder = dm && !dm->dataLocation().isEmpty() ? dm->ContactImagesFolder() : ContactImagesFolderPath;
    QSet<QString> named;
    db().forEachRow(QStringLiteral("SELECT ContactPhotoFileName FROM Contacts"), {}, [&](const QVariantList& row) {
        const QString name = StoredFileName(row.value(0).toString());
        if (!name.isEmpty())
            named.insert(name.toLower());
    });
    QStringList unused;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& file : files)
        if (!named.contains(file.toLower()))
            unused << QDir(folder).filePath(file);
    if (unused.isEmpty())
        return true;
    // One by one: a name holding "*" or "?" must never act as a pattern.
    int kept = 0;
    for (const QString& path : std::as_const(unused))
        if (!MoveToTrash(path))
            ++kept;
    if (kept > 0) {
        ShowError(QStringLiteral("Some unused contact photographs could not be moved to the trash. They were kept in \"%1\".")
                      .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    return true;
}
