#include "WebRunState.h"

#include <atomic>

namespace {
std::atomic<bool> publishActive{false};
std::atomic<bool> buildRunning{false};
} // namespace

void SetPublishRunActive(bool active)
{
    publishActive = active;
}

bool PublishRunActive()
{
    return publishActive;
}

void SetWebBuildRunning(bool running)
{
    buildRunning = running;
}

bool WebBuildRunning()
{
    return buildRunning;
}
