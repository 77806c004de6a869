/*
 * Records help requests by context number and turns a number into a page shown in the browser.
 * ShowHelpContext only remembers the number and calls the installed handler; OpenHelpContext finds
 * the page through the map file and opens it. Everything opened here goes through helpBrowser, so
 * replacing that one function redirects pages and web addresses alike.
 */
#include "HelpContext.h"

#include "VornException.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
std::function<void(int)> handler;
int lastContext = 0;

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The map's page for a context, as written in the file; empty when none.
QString mappedPage(const QString& helpFolder, int context)
{
    // The map is read afresh for each lookup, and the first line that matches wins.
    QFile map(withSlash(helpFolder) + QLatin1String(HelpContextMapFile));
    if (!map.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!map.atEnd()) {
        const QString line = QString::fromUtf8(map.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Lines without "=" or with nothing before it are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        bool ok = false;
        // ok is needed because toInt gives 0 for text that is no number, which would otherwise
        // match context 0.
        if (line.left(eq).trimmed().toInt(&ok) == context && ok)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}
} // namespace

void ShowHelpContext(int context)
{
    // Stored before the handler runs, so LastHelpContext is already right inside it.
    lastContext = context;
    if (handler)
        handler(context);
}

void SetHelpContextHandler(std::function<void(int)> h) { handler = std::move(h); }

int LastHelpContext() { return lastContext; }

std::function<bool(const QUrl&)>& helpBrowser()
{
    // A replacement must be callable, since an empty function would throw when a page is opened.
    static std::function<bool(const QUrl&)> browser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return browser;
}

QString HelpPageForContext(const QString& helpFolder, int context)
{
    const QString root = QDir::cleanPath(helpFolder);
    const QString page = mappedPage(helpFolder, context);
    if (!page.isEmpty() && !QDir::isAbsolutePath(page)) {
        // cleanPath resolves ".." first, so "../x.html" no longer starts with the root and the
        // contents page is used. The slash in the test keeps a sibling such as "help-old" from
        // passing for "help".
        const QString file = QDir::cleanPath(root + QLatin1Char('/') + page);
        if (file.startsWith(root + QLatin1Char('/')) && QFileInfo(file).isFile())
            return file;
    }
    return root + QLatin1Char('/') + QLatin1String(HelpContentsPage);
}

void OpenHelpContents(const QString& helpFile)
{
    if (!QFileInfo(helpFile).isFile())
        throw VornException(QStringLiteral("Help file %1 not be found.").arg(helpFile));
    helpBrowser()(QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath()));
}

void OpenHelpContext(const QString& helpFolder, int context)
{
    const QString page = HelpPageForContext(helpFolder, context);
    // The contents page is returned without a check that it exists, so that is tested here.
    if (QFileInfo(page).isFile())
        helpBrowser()(QUrl::fromLocalFile(page));
}

QString ProductWebsiteUrl() { return QStringLiteral("https://www.vorn-tools.example/"); }
QString OnlineForumUrl() { return QStringLiteral("https://www.vorn-tools.example/forum/"); }
bool OpenProductWebsite() { return helpBrowser()(QUrl(ProductWebsiteUrl())); }
bool OpenOnlineForum() { return helpBrowser()(QUrl(OnlineForumUrl())); }
