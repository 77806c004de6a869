#pragma once
// Parts of the program that bring in large libraries (the web engine, the
// video decoders) are built as modules of their own and opened the first time
// they are needed, so that a start which never uses them does not load them.

#include <QFunctionPointer>
#include <dlfcn.h>
#include <QString>
#include <QStringList>

// The function `symbol` of module `name` (the file lib<name>.so beside the
// executable, else in the build tree's module folder). Null when the module
// or the function cannot be loaded; *error then says why. A loaded module
// stays loaded for the rest of the process.
QFunctionPointer ResolveProgramModule(const QString& name, const char* symbol, QString* error = nullptr);
// The folders searched, first match wins.
QStringList ProgramModuleFolders();

// The object that the entry function `symbol` of module `name` returns,
// loaded by the first call from any thread and kept; null, with *error
// saying why, when it cannot be loaded. One module per Interface.
template <typename Interface>
Interface* ProgramModuleObject(const char* name, const char* symbol, QString* error = nullptr)
{
    struct Loaded {
        Interface* object = nullptr;
        QString error;
    };
    static const Loaded loaded = [&] {
        Loaded l;
        using Entry = Interface* (*)();
        if (auto entry = reinterpret_cast<Entry>(ResolveProgramModule(QLatin1String(name), symbol, &l.error)))
            l.object = entry();
        return l;
    }();
    if (!loaded.object && error)
        *error = loaded.error;
    return loaded.object;
}

// Sets fn to the function `name` of a library opened with dlopen (the system
// libraries that are loaded on first use); false when the library has none.
template <typename F> bool LookUpFunction(void* library, const char* name, F& fn)
{
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}
