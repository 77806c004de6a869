// The hooks of src/properties that the main window and the program install:
// each test case starts from what the process had before it (a hook left by
// an earlier case may point at that case's windows).
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "PropertySelections.h"
#include "TestIsolation.h"

namespace {
const TestIsolation::Registration propertiesHooks([] {
    return TestIsolation::snapshot(selectionsWindowHooks(), recordViewHooks(), mainWindowServices());
});
} // namespace
