#pragma once
// Installs the contact and company dialogs and pickers for the contacts data
// module (ContactDialogs).

void InstallContactDialogs();

class TFormMain;
// Connects the main window's commands that open the contact and enquiry windows.
void InstallContactWindowCommands(TFormMain& main);

class Dataset;
class QDialog;
#include <exception>
// A details dialog's save refused (another copy saved or deleted the row
// first, or the user declined to wait for its lock): says so in the program's
// words. A changed row is read again keeping the user's typing in the fields
// no other copy saved, and the dialog stays for another OK; a deleted one
// closes the dialog first. Other errors are shown as they are.
void TellRefusedDetailsSave(QDialog& dialog, Dataset& q, const std::exception& e);
