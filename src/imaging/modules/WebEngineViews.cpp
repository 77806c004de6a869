// The module "vorn_webengine": everything of the program that uses Qt
// WebEngine, the only part that links it.
#include "WebEngineModule.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

namespace {

// ---- snapshots

// A page that opens no windows and shows no dialogs: a snapshot must never
// wait for a user.
class SnapshotPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// Runs the event loop until `done` is set or `ms` have passed.
void waitFor(const std::shared_ptr<bool>& done, qint64 ms)
{
    if (*done || ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, done] {
        if (*done)
            loop.quit();
    });
    timer.start(int(std::min<qint64>(ms, 24 * 3600 * 1000)));
    poll.start(20);
    loop.exec();
}

// A script's result; invalid when it did not answer in time.
QVariant runScript(QWebEnginePage* page, const QString& script, qint64 ms)
{
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<QVariant>();
    page->runJavaScript(script, [done, result](const QVariant& v) {
        *result = v;
        *done = true;
    });
    waitFor(done, ms);
    return *done ? *result : QVariant();
}

// ---- the local browser

bool isLocalPage(const QUrl& url)
{
    return url.isLocalFile() || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
}

using OpenOutside = std::function<void(const QUrl&)>;

// A page asked for in a new window: it never loads; the address goes to the
// browser when it is a local file, else outside.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(QWebEngineProfile* profile, QWebEnginePage* owner, OpenOutside openOutside)
        : QWebEnginePage(profile, owner), owner_(owner), openOutside_(std::move(openOutside))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (url.isLocalFile())
            owner_->setUrl(url);
        else if (!isLocalPage(url))
            openOutside_(url);
        deleteLater();
        return false;
    }

private:
    QWebEnginePage* owner_;
    OpenOutside openOutside_;
};

// Local pages only; links to the web go outside.
class LocalPage : public QWebEnginePage {
public:
    LocalPage(QObject* parent, OpenOutside openOutside) : QWebEnginePage(parent), openOutside_(std::move(openOutside)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isLocalPage(url))
            return true;
        if (isMainFrame || type == NavigationTypeLinkClicked)
            openOutside_(url);
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return new NewWindowPage(profile(), this, openOutside_); }

private:
    OpenOutside openOutside_;
};

class Module final : public WebEngineModule {
public:
    Snapshot snapshot(const QUrl& url, int width, int minHeight, int maxHeight, qint64 limit, QImage& shot) override;

    QWidget* createLocalBrowser(QWidget* parent, std::function<void(const QUrl&)> openOutside) override
    {
        auto* view = new QWebEngineView(parent);
        view->setPage(new LocalPage(view, std::move(openOutside)));
        view->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        return view;
    }
    void setBrowserUrl(QWidget* browser, const QUrl& url) override
    {
        if (auto* view = qobject_cast<QWebEngineView*>(browser))
            view->setUrl(url);
    }
    QUrl browserUrl(const QWidget* browser) override
    {
        const auto* view = qobject_cast<const QWebEngineView*>(browser);
        return view ? view->url() : QUrl();
    }
};

WebEngineModule::Snapshot Module::snapshot(const QUrl& url, int width, int minHeight, int maxHeight, qint64 limit,
                                           QImage& shot)
{
    // The snapshot owns its browser; no window of the program does.
    auto view = std::make_unique<QWebEngineView>();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new SnapshotPage(view.get());
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    view->setPage(page);
    view->resize(width, minHeight);
    view->show();

    QElapsedTimer started;
    started.start();
    auto loaded = std::make_shared<bool>(false);
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [loaded](bool) { *loaded = true; });
    page->load(url);
    waitFor(loaded, limit - started.elapsed());
    // A page that never finished is drawn as far as it got; its scripts get
    // a few seconds beyond the time-out to answer.
    const qint64 scriptTime = std::max<qint64>(limit - started.elapsed(), 3000);
    const QVariant scroll = runScript(
        page,
        QStringLiteral("(function(){var b=document.body;if(!b)return -1;var h=b.scrollHeight;"
                       "b.style.overflow='hidden';b.style.border='none';"
                       "document.documentElement.style.overflow='hidden';return h;})()"),
        scriptTime);
    bool ok = false;
    const int scrollHeight = scroll.toInt(&ok);
    if (!ok || scrollHeight < 0)
        return Snapshot::NoDocument;
    int height = minHeight;
    if (scrollHeight > height)
        height = std::clamp(scrollHeight, minHeight, maxHeight);
    view->resize(width, height);
    // Two animation frames after the resize the page has been drawn at its
    // size; a page whose scripts never yield gets no more than a few seconds.
    QElapsedTimer drawing;
    drawing.start();
    runScript(page,
              QStringLiteral("window.__vornFrames=0;requestAnimationFrame(function(){requestAnimationFrame("
                             "function(){window.__vornFrames=2;});});1"),
              3000);
    while (drawing.elapsed() < 3000) {
        if (runScript(page, QStringLiteral("window.__vornFrames"), 3000 - drawing.elapsed()).toInt() >= 2)
            break;
        waitFor(std::make_shared<bool>(false), 20);
    }
    waitFor(std::make_shared<bool>(false), 100);
    shot = view->grab().toImage();
    if (shot.isNull())
        return Snapshot::NoPicture;
    if (shot.size() != QSize(width, height))
        shot = shot.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    page->triggerAction(QWebEnginePage::Stop);
    view->hide();
    return Snapshot::Taken;
}

} // namespace

extern "C" Q_DECL_EXPORT WebEngineModule* vornWebEngineModule()
{
    static Module module;
    return &module;
}
