#pragma once
// Points the data paths at a data location folder made by the test.

#include "DataLocation.h"
#include "Globals.h"

#include <QString>

inline void UseDataLocationPaths(const QString& root)
{
    VornDataType = 1;
    VornDataPath = root;
    SetDataPaths();
}
