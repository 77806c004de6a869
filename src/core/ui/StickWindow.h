#pragma once
// Main windows snap to each other and to the screen edges while moved or
// resized. Each window registers itself once; snapping needs a window system
// that lets programs place windows (X11), elsewhere it stays off.

#include <QWidget>

#include "Stick.h"

// The windows others snap to, in the order they are tried.
enum class StickRole { Main, Selections, Contacts, Companies, Enquiries, ImageViewer, None };

// Registers form (None: snaps to the others but is no target) and starts
// snapping it. The registration ends when the form is destroyed.
void RegisterStickWindow(QWidget* form, StickRole role);
// The outer rectangles of the registered target windows other than form, in role order.
QList<QRect> StickTargets(const QWidget* form);
// Adjusts a proposed position of form against the registered windows and its monitor.
void StickWindowPos(QWidget* form, TWindowPos& pos);
// True where snapping is applied to real moves.
bool StickSupported();
