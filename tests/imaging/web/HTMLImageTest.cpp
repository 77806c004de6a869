#include <gtest/gtest.h>

#include "HTMLImage.h"
#include "ImgUtils.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <thread>

namespace {

void writeText(const QString& fileName, const QByteArray& text)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray page(int height, const char* colour)
{
    return QByteArray("<html><body style=\"margin:0;background:") + colour +
           "\"><div style=\"height:" + QByteArray::number(height) + "px\"></div></body></html>";
}

QString raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VornException& e) {
        return e.message();
    }
    return QStringLiteral("<nothing raised>");
}

class HTMLImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        RegisterHTMLImage();
    }
    void TearDown() override { UnregisterHTMLImage(); }
    QString dir;
};

} // namespace

TEST_F(HTMLImageTest, SnapshotIsBrowserWidthAndClampedHeight)
{
    struct Case {
        int pageHeight;
        int minHeight, maxHeight;
        QSize expected;
    };
    const Case cases[] = {
        {2000, 600, 600, {800, 600}},    // longer than the most
        {300, 600, 600, {800, 600}},     // shorter than the least
        {2000, 600, 1000, {800, 1000}},  // clamped to the most
        {800, 600, 1000, {800, 800}},    // its own height in between
    };
    const QString file = dir + "/listing.html";
    for (const Case& c : cases) {
        writeText(file, page(c.pageHeight, "#1060c0"));
        THTMLImage html;
        html.MinHeight = c.minHeight;
        html.MaxHeight = c.maxHeight;
        html.LoadFromFile(file);
        ASSERT_EQ(html.bitmap().size(), c.expected) << c.pageHeight;
        // The page's colour fills the snapshot, with no scroll bar at the edge.
        for (const QPoint p : {QPoint(400, 300), QPoint(795, 10), QPoint(5, c.expected.height() - 5)}) {
            const QRgb px = html.bitmap().pixel(p);
            EXPECT_NEAR(qRed(px), 0x10, 8) << c.pageHeight;
            EXPECT_NEAR(qBlue(px), 0xc0, 8) << c.pageHeight;
        }
    }
}

TEST_F(HTMLImageTest, ShortcutsAndPictureRoutines)
{
    const QString target = dir + "/brochure.htm";
    writeText(target, page(100, "#20a040"));
    const QString shortcut = dir + "/Brochure.URL";
    writeText(shortcut, "[InternetShortcut]\r\nURL=" + QUrl::fromLocalFile(target).toEncoded() + "\r\n");

    QImage bitmap;
    ASSERT_TRUE(LoadImage(bitmap, shortcut));
    EXPECT_EQ(bitmap.size(), QSize(800, 600));
    EXPECT_NEAR(qGreen(bitmap.pixel(100, 100)), 0xa0, 8);
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(target, info, true));
    EXPECT_EQ(info.Width, 800);
    EXPECT_EQ(info.Height, 600);

    const QString empty = dir + "/empty.url";
    writeText(empty, "[InternetShortcut]\r\n");
    EXPECT_EQ(raised([&] { THTMLImage().LoadFromFile(empty); }), "Cannot load HTML image. No URL specified.");
    const QString ftp = dir + "/ftp.url";
    writeText(ftp, "[InternetShortcut]\r\nURL=ftp://127.0.0.1/site/index.html\r\n");
    EXPECT_EQ(raised([&] { THTMLImage().LoadFromFile(ftp); }),
              "Cannot load URL image \"ftp://127.0.0.1/site/index.html\". The webbrowser document is nil. Make sure "
              "the URL is valid.");
    const QString script = dir + "/script.url";
    writeText(script, "[InternetShortcut]\r\nURL=javascript:alert(1)\r\n");
    EXPECT_TRUE(raised([&] { THTMLImage().LoadFromFile(script); }).startsWith("Cannot load URL image"));
}

TEST_F(HTMLImageTest, HostilePagesEndWithinTheTimeOut)
{
    // Opens windows, shows dialogs and loops forever in its script.
    const QString hostile = dir + "/hostile.html";
    writeText(hostile, "<html><body style=\"background:#ff0000\"><script>"
                       "window.open('about:blank');alert('hello');confirm('sure?');"
                       "setTimeout(function(){while(true){}},10);</script></body></html>");
    THTMLImage html;
    html.TimeOut = 3;
    QElapsedTimer timer;
    timer.start();
    try {
        html.LoadFromFile(hostile);
    } catch (const VornException&) {
        // A page whose script never yields may give no document; it must end.
    }
    // The bounds only show that the load ends: starting WebEngine under the
    // sanitizers on a busy machine takes tens of seconds by itself.
    EXPECT_LT(timer.elapsed(), 120000);

    // A server that accepts and never answers: drawn after the time-out.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            held << s;
    });
    const QString slow = dir + "/slow.url";
    writeText(slow, "[InternetShortcut]\r\nURL=http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/\r\n");
    THTMLImage waiting;
    // Long enough for a busy machine to start the page's own render process,
    // which draws the blank page once the time is up.
    waiting.TimeOut = 8;
    timer.restart();
    waiting.LoadFromFile(slow);
    EXPECT_GE(timer.elapsed(), 7900);
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(waiting.bitmap().size(), QSize(800, 600));
}

TEST_F(HTMLImageTest, OneSnapshotAtATimeOnTheMainThreadOnly)
{
    const QString file = dir + "/a.html";
    writeText(file, page(100, "#ffffff"));
    // Off the main thread the load fails with a message. A thread of its own:
    // waiting on a pool task that has not started yet runs it on this thread.
    QString message;
    std::thread worker([&] { message = raised([&] { THTMLImage().LoadFromFile(file); }); });
    worker.join();
    EXPECT_TRUE(message.contains("main thread")) << message.toStdString();

    // A snapshot started from an event handled during another one is refused.
    QString nested;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(THTMLImage::busy());
        nested = raised([&] { THTMLImage().LoadFromFile(file); });
    });
    THTMLImage outer;
    outer.LoadFromFile(file);
    EXPECT_FALSE(outer.empty());
    EXPECT_TRUE(nested.contains("Another web page is being loaded")) << nested.toStdString();
    EXPECT_FALSE(THTMLImage::busy());
    EXPECT_EQ(raised([&] { outer.SetHeight(5); }), "HTML image error - Invalid graphic operation");
}
