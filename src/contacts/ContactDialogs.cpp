/*
 * Holds the process's one owned dialogs object, null until one is installed.
 */
#include "ContactDialogs.h"

namespace {
std::unique_ptr<ContactDialogs>& installed()
{
    static std::unique_ptr<ContactDialogs> dialogs;
    return dialogs;
}
} // namespace

ContactDialogs* contactDialogs() { return installed().get(); }

bool ContactDialogsInstalled() { return installed() != nullptr; }

std::unique_ptr<ContactDialogs> setContactDialogs(std::unique_ptr<ContactDialogs> dialogs)
{
    // After the swap the parameter holds the previous object, whose ownership passes to the
    // caller.
    std::swap(installed(), dialogs);
    return dialogs;
}
