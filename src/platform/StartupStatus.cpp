/*
 * Forwards splash reports to the one registered sink and keeps the version text. The sink is not
 * owned: it must be reset to null before the object dies, since reports call straight through the
 * pointer.
 */
#include "StartupStatus.h"

namespace {
StartupStatusSink* g_sink = nullptr;
QString g_version;
} // namespace

void SetSplashStatus(const QString& text)
{
    if (g_sink)
        g_sink->setStatus(text);
}

void ShowSplashProgress()
{
    if (g_sink)
        g_sink->showProgress();
}

void SetSplashProgress(int percent)
{
    if (g_sink)
        g_sink->setProgress(percent);
}

bool SplashExists() { return g_sink != nullptr; }
void SetStartupStatusSink(StartupStatusSink* sink) { g_sink = sink; }
StartupStatusSink* CurrentStartupStatusSink() { return g_sink; }
void SetProgramVersionText(const QString& text) { g_version = text; }
QString ProgramVersionText() { return g_version; }
