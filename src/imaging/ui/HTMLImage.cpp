/*
 * Turns a local web page, or the address in a shortcut file, into a picture by having the web
 * engine module draw it. LoadFromFile() settles the address first, then checks scheme, thread and
 * running snapshots, and only then loads the engine and waits for the result. A counter shared by
 * all objects of the class lets one snapshot run at a time. The registration functions connect
 * this to the picture routines by file extension.
 */
#include "HTMLImage.h"

#include "ImgUtils.h"
#include "PictureFormats.h"
#include "QvFileUtils.h"
#include "VornException.h"
#include "WebEngineModule.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

// Changed only past the main-thread check in LoadFromFile(), which is why a plain int is enough.
int activeSnapshots = 0;

// Lowers the count on each way out, exceptions included. A count left raised would make
// LoadFromFile() refuse all later pages.
struct ActiveGuard {
    ActiveGuard() { ++activeSnapshots; }
    ~ActiveGuard() { --activeSnapshots; }
};

QString noDocument(const QString& address)
{
    return QStringLiteral("Cannot load URL image \"") + address +
           QStringLiteral("\". The webbrowser document is nil. Make sure the URL is valid.");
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
        // Strict mode makes a malformed address invalid instead of repairing it, so it is refused
        // below.
        url = QUrl(address, QUrl::StrictMode);
    } else {
        address = FileName;
        if (!QFileInfo(FileName).isFile())
            throw VornException(QStringLiteral("File \"%1\" not found.").arg(FileName), QStringLiteral("EFOpenError"));
        // A file address needs the full path; a relative name is resolved against the current
        // directory.
        url = QUrl::fromLocalFile(QFileInfo(FileName).absoluteFilePath());
    }
    const QString scheme = url.scheme().toLower();
    // An address without a scheme, such as a bare host name in a shortcut, is refused here too, as
    // its scheme is empty.
    if (!url.isValid() || (scheme != u"file" && scheme != u"http" && scheme != u"https"))
        throw VornException(noDocument(address));
    if (!QApplication::instance() || QThread::currentThread() != QApplication::instance()->thread())
        throw VornException(QStringLiteral("Cannot load HTML image \"") + address +
                            QStringLiteral("\". Web pages can only be loaded on the main thread."));
    // The wait below handles events, so a second snapshot could start from one.
    if (activeSnapshots > 0)
        throw VornException(QStringLiteral("Cannot load HTML image \"") + address +
                            QStringLiteral("\". Another web page is being loaded."));
    // Has to come after the test above, which would otherwise count this very call. The old bitmap
    // is dropped at the same point: a call refused earlier keeps it, one that fails later leaves
    // it null.
    ActiveGuard guard;
    bitmap_ = QImage();

    QString reason;
    WebEngineModule* engine = LoadWebEngineModule(&reason);
    if (!engine)
        throw VornException(QStringLiteral("Cannot load HTML image \"") + address +
                            QStringLiteral("\". The web engine could not be loaded.\n") + reason);
    const int width = std::max(1, BrowserWidth);
    const int minHeight = std::max(1, MinHeight);
    // The snapshot clamps the page height between these two, which requires a maximum no lower
    // than the minimum. With 800 and 600 both become 800.
    const int maxHeight = std::max(minHeight, MaxHeight);
    QImage shot;
    // Seconds become milliseconds. They are widened first because 3,000,000 seconds would already
    // overflow 32 bits; a negative time-out counts as 0.
    switch (engine->snapshot(url, width, minHeight, maxHeight, qint64(std::max(0, TimeOut)) * 1000, shot)) {
    case WebEngineModule::Snapshot::NoDocument:
        throw VornException(noDocument(address));
    case WebEngineModule::Snapshot::NoPicture:
        throw VornException(QStringLiteral("Cannot load URL image \"") + address +
                            QStringLiteral("\". The browser control interface is nil. Make sure the URL is valid."));
    case WebEngineModule::Snapshot::Taken:
        break;
    }
    // The step through RGB32 discards transparency, so the ARGB32 result is fully opaque.
    bitmap_ = shot.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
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
    // Makes a repeated call replace the earlier registration.
    UnregisterHTMLImage();
    TPictureFormat format;
    format.description = QStringLiteral("HTML File");
    format.load = [](QImage& bitmap, const QString& fileName, int, int) {
        // A new object for each load, so the default sizes and time-out apply; the two unnamed
        // numbers are ignored.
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
        // Tells only that the file exists. A shortcut's address is not read until the picture is
        // loaded.
        return QFileInfo(fileName).isFile();
    };
    RegisterPictureFormat(THTMLImage::Extensions(), format);
}

void UnregisterHTMLImage() { UnregisterPictureFormat(THTMLImage::Extensions()); }
