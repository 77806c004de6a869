#include "HelpContext.h"

namespace {
std::function<void(int)> handler;
int lastContext = 0;
} // namespace

void ShowHelpContext(int context)
{
    lastContext = context;
    if (handler)
        handler(context);
}

void SetHelpContextHandler(std::function<void(int)> h) { handler = std::move(h); }

int LastHelpContext() { return lastContext; }
