#pragma once
// Help requests: a window asks for its topic by context number; the program
// installs what opens the help file.

#include <functional>

void ShowHelpContext(int context);
// Installs the handler (an empty one restores the default, which only
// remembers the request).
void SetHelpContextHandler(std::function<void(int)> handler);
// The context of the last request; 0 when none.
int LastHelpContext();
