#pragma once
// Installs the contact and company dialogs and pickers for the contacts data
// module (ContactDialogs).

void InstallContactDialogs();

class TFormMain;
// Connects the main window's commands that open the contact and enquiry windows.
void InstallContactWindowCommands(TFormMain& main);
