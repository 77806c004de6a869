#include "DtaModTemplates.h"

TDataModTemplates* DataModTemplates = nullptr;

TDataModTemplates::TDataModTemplates(QObject* parent) : QObject(parent) { DataModTemplates = this; }

TDataModTemplates::~TDataModTemplates()
{
    if (DataModTemplates == this)
        DataModTemplates = nullptr;
}
