#include "DtaModWebCategories.h"

TDataModWebCategories* DataModWebCategories = nullptr;

TDataModWebCategories::TDataModWebCategories(QObject* parent) : QObject(parent) { DataModWebCategories = this; }

TDataModWebCategories::~TDataModWebCategories()
{
    if (DataModWebCategories == this)
        DataModWebCategories = nullptr;
}
