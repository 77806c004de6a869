#pragma once
// What the web windows need from the layers above them (the publish window
// and the web server settings live in the publish layer, the quick view in
// the main window): src/app installs these at start-up. Empty members are
// skipped.

#include <functional>

class QWidget;

struct WebWindowServices {
    std::function<void()> loadWebServerSettings;
    std::function<void()> saveWebServerSettings;
    // Creates (once), sets up for the web output folder and shows the publish window.
    std::function<void(QWidget* owner)> showPublish;
    // Switches the main window to its quick view.
    std::function<void()> showQuickView;
};
WebWindowServices& webWindowServices();
