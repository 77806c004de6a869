#include "HTMLImage.h"

#include "ImgUtils.h"
#include "PictureFormats.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

namespace {

int activeSnapshots = 0;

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

struct ActiveGuard {
    ActiveGuard() { ++activeSnapshots; }
    ~ActiveGuard() { --activeSnapshots; }
};

QString noDocument(const QString& address)
{
    return QStringLiteral("Cannot load URL image \"") + address +
           QStringLiteral("\". The webbrowser document is nil. Make sure the URL is valid.");
}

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

} // namespace

const QStringList& THTMLImage::Extensions()
{
    static const QStringList list{QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("url")};
    return list;
}

bool THTMLImage::busy() { return activeSnapshots > 0; }

void THTMLImage::LoadFromFile(const QString& FileName)
{
    fileName_ = FileName;
    QString address;
    QUrl url;
    if (QFileInfo(FileName).suffix().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0) {
        address = GetUrlFromShortcut(FileName).trimmed();
        if (address.isEmpty())
            throw VornException(QStringLiteral("Cannot load HTML image. No URL specified."));
        url = QUrl(address, QUrl::StrictMode);
    } else {
        address = FileName;
        if (!QFileInfo(FileName).isFile())
            throw VornException(QStringLiteral("File \"%1\" not found.").arg(FileName), QStringLiteral("EFOpenError"));
        url = QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath());
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"file" && scheme != u"http" && scheme != u"https"))
        throw VornException(noDocument(address));
    if (!QApplication::instance() || QThread::currentThread() != QApplication::instance()->thread())
        throw VornException(QStringLiteral("Cannot load HTML image \"") + address +
                            QStringLiteral("\". Web pages can only be loaded on the main thread."));
    // The wait below handles events, so a second snapshot could start from one.
    if (activeSnapshots > 0)
        throw VornException(QStringLiteral("Cannot load HTML image \"") + address +
                            QStringLiteral("\". Another web page is being loaded."));
    ActiveGuard guard;
    bitmap_ = QImage();

    const int width = std::max(1, BrowserWidth);
    const int minHeight = std::max(1, MinHeight);
    const int maxHeight = std::max(minHeight, MaxHeight);
    // The loader owns the browser; no window of the program does.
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
    const qint64 limit = qint64(std::max(0, TimeOut)) * 1000;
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
        throw VornException(noDocument(address));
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
    QImage shot = view->grab().toImage();
    if (shot.isNull())
        throw VornException(QStringLiteral("Cannot load URL image \"") + address +
                            QStringLiteral("\". The browser control interface is nil. Make sure the URL is valid."));
    if (shot.size() != QSize(width, height))
        shot = shot.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    bitmap_ = shot.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
    page->triggerAction(QWebEnginePage::Stop);
    view->hide();
}

void THTMLImage::SetWidth(int) const
{
    throw VornException(QStringLiteral("HTML image error - Invalid graphic operation"));
}

void THTMLImage::SetHeight(int) const
{
    throw VornException(QStringLiteral("HTML image error - Invalid graphic operation"));
}

void RegisterHTMLImage()
{
    UnregisterHTMLImage();
    TPictureFormat format;
    format.description = QStringLiteral("HTML File");
    format.load = [](QImage& bitmap, const QString& fileName, int, int) {
        THTMLImage html;
        html.LoadFromFile(fileName);
        bitmap = html.bitmap();
        return !bitmap.isNull();
    };
    // With the default settings every snapshot has the same size: no page
    // needs to be drawn to tell it.
    format.info = [](const QString& fileName, TImageFileInfo& info) {
        const THTMLImage html;
        info.Width = html.BrowserWidth;
        info.Height = html.MinHeight;
        info.ColorDepth = 6;
        return QFileInfo(fileName).isFile();
    };
    RegisterPictureFormat(THTMLImage::Extensions(), format);
}

void UnregisterHTMLImage() { UnregisterPictureFormat(THTMLImage::Extensions()); }
