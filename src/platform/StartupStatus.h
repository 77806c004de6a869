#pragma once
// The start-up and shutdown steps reported on the splash window. Logic calls
// these; they do nothing while no splash window exists.

#include <QString>

class StartupStatusSink {
public:
    virtual ~StartupStatusSink() = default;
    virtual void setStatus(const QString& text) = 0;
    virtual void showProgress() = 0;
    virtual void setProgress(int percent) = 0;
};

// Sets the splash window's status line and repaints it at once.
void SetSplashStatus(const QString& text);
// Shows the splash window's progress bar / moves it (0..100).
void ShowSplashProgress();
void SetSplashProgress(int percent);
bool SplashExists();
// The splash window installs itself while it exists.
void SetStartupStatusSink(StartupStatusSink* sink);
StartupStatusSink* CurrentStartupStatusSink();

// The program version as the splash shows it after "Version: "; set at start-up.
void SetProgramVersionText(const QString& text);
QString ProgramVersionText();
