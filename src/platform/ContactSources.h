#pragma once
// Where the Outlook and address-book imports get their contacts: Outlook
// automation and the Windows Address Book are not on this platform, so both
// read the vCard files that Outlook and every Linux address book export. The
// user picks the files; the window layer installs that dialog.

#include <QString>
#include <QStringList>
#include <functional>

struct ContactSourceHooks {
    // Asks for one or more ".vcf" files; empty when the user cancelled.
    std::function<QStringList(const QString& caption)> chooseVCardFiles;
};
ContactSourceHooks& contactSourceHooks();

// The chosen files; empty when the user cancelled. Raises VornException when
// no dialog is installed (no source can be reached).
QStringList ChooseContactSourceFiles(const QString& caption);
