#pragma once
// Window placement saved in the user settings, fitting a window onto its
// monitor, and disabling every window during long work.

#include <QString>

class QScreen;
class QWidget;

// Values "<objectName>Left", "Top", "Width", "Height" in the settings group registryKey.
void RestoreFormPosition(QWidget* form, const QString& registryKey, bool withSize);
void SaveFormPosition(QWidget* form, const QString& registryKey, bool withSize);
// monitor nullptr: the monitor that holds the form.
void FitFormToMonitor(QWidget* form, QScreen* monitor = nullptr, bool useWorkArea = false);
void DisableAllForms();
void EnableAllForms();
