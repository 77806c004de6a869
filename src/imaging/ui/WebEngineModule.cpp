#include "WebEngineModule.h"

#include "ProgramModules.h"

WebEngineModule* LoadWebEngineModule(QString* error)
{
    struct Loaded {
        WebEngineModule* module = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        if (auto entry = reinterpret_cast<WebEngineModuleEntry>(
                ResolveProgramModule(QStringLiteral("vorn_webengine"), VORN_WEBENGINE_MODULE_ENTRY, &l.error)))
            l.module = entry();
        return l;
    }();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}
