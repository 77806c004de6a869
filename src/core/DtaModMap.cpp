#include "DtaMod.h"

#include "QvUtils.h"

// Apart from the rest of TDataMod: opening the browser needs the GUI
// library, which a program that only opens the database does not load.
void TDataMod::ShowPropertyMap()
{
    if (!QueryEditProperty || !QueryEditProperty->isOpen() || QueryEditProperty->isEmpty())
        return;
    const auto field = [this](const char* name) { return QueryEditProperty->asString(QLatin1String(name)); };
    OpenMapForAddress(field("Street"), field("City"), field("PostCode"), field("County"), field("Country"));
}
