#pragma once
// The windows of the Outlook and address-book imports: every other window
// disabled and a progress window for the length of one import.

#include "ContactImport.h"

class QWidget;

// A factory for ImportOutlookContacts and ImportWABContacts.
ContactImportProgressFactory MakeContactImportProgress(QWidget* parent);
