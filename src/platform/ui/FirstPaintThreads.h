#pragma once
// Qt fills the wide areas of a window it paints (gradients, lines, blended
// spans) on the global thread pool, which starts one thread per core for
// the first such paint. A program's first window, a few hundred lines high,
// gains nothing from them and pays for starting every one; on a busy machine
// the paint also waits until each has been scheduled. The pool is therefore
// held to one thread until the first window other than the splash has been
// painted, and then given back its size, so that later work (digests, large
// picture scaling) keeps every core.

class QCoreApplication;

// Call once the application object exists, before any window is shown.
// Does nothing when a hold is already in place.
void HoldPaintThreadsUntilFirstWindow(QCoreApplication& app);
// True while the hold is in place.
bool PaintThreadsHeld();
