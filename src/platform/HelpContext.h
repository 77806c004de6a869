#pragma once
// Help requests: a window asks for its topic by context number; the program
// installs what opens the help. The help is a folder of short HTML pages
// ("Help" beside the executable) with its contents page "index.html" and the
// context map "CSHelp.txt" (lines "number=page.html"), shown in the desktop's
// browser.

#include <QString>
#include <functional>

class QUrl;

void ShowHelpContext(int context);
// Installs the handler (an empty one restores the default, which only
// remembers the request).
void SetHelpContextHandler(std::function<void(int)> handler);
// The context of the last request; 0 when none.
int LastHelpContext();

// The contents page and the context map inside a help folder.
inline constexpr const char* HelpContentsPage = "index.html";
inline constexpr const char* HelpContextMapFile = "CSHelp.txt";

// The page of a context: the map's page when the map names one that exists
// inside the folder, else the contents page. Pages that lead outside the
// folder are ignored.
QString HelpPageForContext(const QString& helpFolder, int context);
// Opens the contents page (the help file); raises "Help file %s not be found."
// with its path when it does not exist.
void OpenHelpContents(const QString& helpFile);
// Opens a context's page; nothing happens without a help folder.
void OpenHelpContext(const QString& helpFolder, int context);

// The maker's web site and its online forum in the browser.
QString ProductWebsiteUrl();
QString OnlineForumUrl();
bool OpenProductWebsite();
bool OpenOnlineForum();

// What opens a page or an address in the desktop's browser (tests replace it).
std::function<bool(const QUrl&)>& helpBrowser();
