#include "DtaModuleContacts.h"

TDataModuleContacts* DataModuleContacts = nullptr;

TDataModuleContacts::TDataModuleContacts(QObject* parent) : QObject(parent) { DataModuleContacts = this; }

TDataModuleContacts::~TDataModuleContacts()
{
    if (DataModuleContacts == this)
        DataModuleContacts = nullptr;
}
