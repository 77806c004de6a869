#pragma once
// The progress windows of the match runs: a TFormProgress for one enquiry, a
// TFormProgressDouble for all of them, owned by the run and freed at its end.

class QWidget;
class TDataModuleEnquiries;

// Installs the windows into the module's progress hooks; parent owns them while shown.
void InstallEnquiryMatchProgress(TDataModuleEnquiries& module, QWidget* parent = nullptr);
