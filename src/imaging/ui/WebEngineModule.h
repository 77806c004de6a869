#pragma once
// Qt WebEngine comes with the module "vorn_webengine", opened the first time a
// web page is shown or snapshotted, so a start that shows none does not load
// the engine. The windows reach the engine only through this interface.

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

class WebEngineModule {
public:
    enum class Snapshot { Taken, NoDocument, NoPicture };

    virtual ~WebEngineModule() = default;

    // Draws url off-screen at width and between minHeight and maxHeight
    // (the page's own height when it lies between), waiting at most timeOutMs
    // for the page. Handles events while it waits; main thread only.
    virtual Snapshot snapshot(const QUrl& url, int width, int minHeight, int maxHeight, qint64 timeOutMs,
                              QImage& shot) = 0;

    // A browser (a QWebEngineView) that goes only to local pages: any other
    // address it is sent to, from a link or a new window, goes to openOutside.
    virtual QWidget* createLocalBrowser(QWidget* parent, std::function<void(const QUrl&)> openOutside) = 0;
    virtual void setBrowserUrl(QWidget* browser, const QUrl& url) = 0;
    virtual QUrl browserUrl(const QWidget* browser) = 0;
};

// The module, opened on the first call; null when it cannot be loaded, with
// the reason in *error.
WebEngineModule* LoadWebEngineModule(QString* error = nullptr);

extern "C" {
using WebEngineModuleEntry = WebEngineModule* (*)();
}
#define VORN_WEBENGINE_MODULE_ENTRY "vornWebEngineModule"
