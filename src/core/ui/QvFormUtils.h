#pragma once
// Window placement saved in the user settings, fitting a window onto its
// monitor, and disabling every window during long work.

#include <QList>
#include <QMargins>
#include <QByteArray>
#include <QRect>
#include <QPoint>
#include <QString>
#include <optional>

class QDialog;
class QScreen;
class QWidget;

// Values "<objectName>Left", "Top", "Width", "Height" in the settings group registryKey.
// Left and Top are the frame's position; a window with none saved opens centred on its owner.
void RestoreFormPosition(QWidget* form, const QString& registryKey, bool withSize);
void SaveFormPosition(QWidget* form, const QString& registryKey, bool withSize);
// monitor nullptr: the monitor that holds the form. The whole frame, title bar
// included, ends up inside the monitor's available area; a sizeable window
// larger than that area is made smaller (never below its minimum size).
void FitFormToMonitor(QWidget* form, QScreen* monitor = nullptr, bool useWorkArea = false);
// Puts the frame's top-left corner at framePos, or with none centres the window on
// its owner (the parent's window, else the active window, else the screen), then
// fits it to the monitor. Once the window manager has framed the window the
// placement is checked again with the real frame.
void PlaceForm(QWidget* form, std::optional<QPoint> framePos);
// Where PlaceForm puts the frame's top-left corner when given no position:
// centred on the owner, else the active window, else the screen.
QPoint CentredFramePos(const QWidget* form);
// The frame around the window's client area: the real one once the window
// manager has framed it, else that of another framed window, else a title bar's.
QMargins FormFrameMargins(const QWidget* form);
// A minimum size set by hand is raised to what the window's layout needs, so
// that nothing is cut at the smallest size.
void FitMinimumToLayout(QWidget* form);
// Where a window's frame goes when other windows of the program already have
// theirs at its place: moved right and down by step until its top-left corner
// is free, starting again at the area's left or top edge where the frame
// would leave the area. Unchanged when the place is free.
QPoint CascadeFromTaken(const QRect& frame, const QList<QPoint>& taken, const QRect& area, int step);
// A window's frame as another running copy reads it: the desktop it is shown
// on and the frame. The frame is read back only on the same desktop.
QByteArray WindowPlaceNote(const QRect& frame);
std::optional<QRect> WindowPlaceFromNote(const QByteArray& note);
// Enter in a dialog presses its OK button, or Close where it has no OK; a "..."
// button (choosing a file or folder) is never the default.
void SetDialogDefaultButton(QDialog* dialog);
// From now on every window that has not placed itself opens centred on its
// owner, and every window opens with its frame on the screen.
void InstallWindowPlacement();
void DisableAllForms();
void EnableAllForms();
