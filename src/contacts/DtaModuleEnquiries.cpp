#include "DtaModuleEnquiries.h"

TDataModuleEnquiries* DataModuleEnquiries = nullptr;

TDataModuleEnquiries::TDataModuleEnquiries(QObject* parent) : QObject(parent) { DataModuleEnquiries = this; }

TDataModuleEnquiries::~TDataModuleEnquiries()
{
    if (DataModuleEnquiries == this)
        DataModuleEnquiries = nullptr;
}
