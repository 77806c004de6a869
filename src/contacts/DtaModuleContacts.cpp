#include "DtaModuleContacts.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "VornException.h"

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
