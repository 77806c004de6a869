#include "DtaMod.h"

TDataMod* DataMod = nullptr;

TDataMod::TDataMod(QObject* parent) : QObject(parent) { DataMod = this; }

TDataMod::~TDataMod()
{
    if (DataMod == this)
        DataMod = nullptr;
}
