#pragma once
// What the web engine needs before the application object exists.

#include <QString>

// The web engine refuses to start as root inside its sandbox, and the process
// dies with it. Run as root (euid 0), the sandbox is switched off
// (QTWEBENGINE_DISABLE_SANDBOX=1) unless it already is; the line saying so
// goes to the log (standard error) once and is returned. Empty when nothing
// was switched. Call before QApplication is made.
QString PrepareWebEngineStart();
// The same decision for a given user (tests).
QString PrepareWebEngineStart(bool runsAsRoot);
