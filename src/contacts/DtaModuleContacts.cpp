#include "DtaModuleContacts.h"

#include "DbConnection.h"
#include "DtaMod.h"

TDataModuleContacts* DataModuleContacts = nullptr;

TDataModuleContacts::TDataModuleContacts(QObject* parent) : QObject(parent)
{
    DataModuleContacts = this;
}

TDataModuleContacts::~TDataModuleContacts()
{
    if (DataModuleContacts == this)
        DataModuleContacts = nullptr;
}

QString TDataModuleContacts::GetContactName(int contactID)
{
    if (!DataMod || !DataMod->Connected())
        return {};
    return DataMod->DatabaseProperties().stringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :C"),
                                                     {{QStringLiteral("C"), contactID}});
}

QString TDataModuleContacts::GetContactEmail(int contactID)
{
    if (!DataMod || !DataMod->Connected())
        return {};
    return DataMod->DatabaseProperties().stringValue(QStringLiteral("SELECT HomeEmail FROM Contacts WHERE ContactID = :C"),
                                                     {{QStringLiteral("C"), contactID}});
}
