#pragma once
// Installs the contact and company dialogs and pickers for the contacts data
// module (ContactDialogs).

void InstallContactDialogs();
