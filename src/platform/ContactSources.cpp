/*
 * Holds the process-wide hook for picking vCard files and forwards requests to it, raising
 * VornException while none is installed.
 */
#include "ContactSources.h"

#include "VornException.h"

ContactSourceHooks& contactSourceHooks()
{
    static ContactSourceHooks hooks;
    return hooks;
}

QStringList ChooseContactSourceFiles(const QString& caption)
{
    if (!contactSourceHooks().chooseVCardFiles)
        throw VornException(QStringLiteral("No contact source is available."));
    return contactSourceHooks().chooseVCardFiles(caption);
}
