#include "DtaModuleVorn.h"

TDataModuleVorn* DataModuleVorn = nullptr;

TDataModuleVorn::TDataModuleVorn(QObject* parent) : QObject(parent) { DataModuleVorn = this; }

TDataModuleVorn::~TDataModuleVorn()
{
    if (DataModuleVorn == this)
        DataModuleVorn = nullptr;
}
