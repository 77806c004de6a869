#pragma once
// Opening the data location the way the benchmarks that run the program's
// data modules all start. Apart from BenchSupport.h: benchmarks that include
// that one do not all link the core library.

#include "DtaMod.h"

#include <QString>
#include <cstdio>

// Opens the data module on the location; false, with the reason on standard
// error, when its database could not be opened.
inline bool openBenchDataMod(TDataMod& dm, const QString& location)
{
    dm.DataModuleCreate(location);
    if (dm.Connected())
        return true;
    std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
    return false;
}
