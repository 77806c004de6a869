// The program starts without Qt WebEngine and FFmpeg: each comes in with the
// first web page or movie the user opens, as libcurl does with the first mail
// or publish.

#include "ProgramFixture.h"

#include "FrmMain.h"
#include "FrmPropertiesWebView.h"
#include "ImgUtils.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>

namespace {

QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// A one-second film of 25 flat frames of luma `level` (YUV4MPEG2: raw
// frames behind a text header, which FFmpeg reads as any other film).
bool writeFilm(const QString& fileName, int level)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int w = 32, h = 24;
    QByteArray film = "YUV4MPEG2 W32 H24 F25:1 Ip A1:1 C420jpeg\n";
    const QByteArray frame = "FRAME\n" + QByteArray(w * h, char(level)) + QByteArray(w * h / 2, char(128));
    for (int i = 0; i < 25; ++i)
        film += frame;
    return f.write(film) == film.size();
}

constexpr const char* kChild = "VORN_LAZY_LIBRARIES_CHILD";

} // namespace

using LazyLibraries = ProgramFixture;

// Run in a process of its own: another case of this program may already have
// shown a film or a web page.
TEST_F(LazyLibraries, WebEngineAndFFmpegAreNotLoadedAtStartButOnFirstUse)
{
    if (!qEnvironmentVariableIsSet(kChild)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChild, "1");
        // The child starts Qt WebEngine, a system library that frees some of
        // its objects through a base of another size and leaves others to the
        // end of the process (as the web tests say); those checks are off in
        // the child only.
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") +
                                               "new_delete_type_mismatch=0:leak_check_at_exit=0");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LazyLibraries.WebEngineAndFFmpegAreNotLoadedAtStartButOnFirstUse"});
        ASSERT_TRUE(child.waitForFinished(400000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit)
            << QString::fromLocal8Bit(child.readAllStandardError()).right(3000).toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.right(4000).toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(4000).toStdString();
        return;
    }

    // The main window is up.
    QByteArray maps = mappedFiles();
    for (const char* library : {"libQt6WebEngineCore", "libQt6WebEngineWidgets", "libavformat", "libavcodec",
                                "libswscale", "libvorn_webengine", "libvorn_movies"})
        EXPECT_FALSE(maps.contains(library)) << library << " is loaded at start";

    // A film among the pictures: its frame, read through the video decoders.
    const QString film = TestEnv::makeTempDir() + QStringLiteral("/tour.avi");
    ASSERT_TRUE(writeFilm(film, 200));
    QImage frame;
    ASSERT_TRUE(LoadImage(frame, film));
    ASSERT_EQ(frame.size(), QSize(32, 24));
    // Video levels 16 to 235 become 0 to 255.
    EXPECT_NEAR(qGray(frame.pixel(16, 12)), (200 - 16) * 255 / 219, 3);
    maps = mappedFiles();
    for (const char* library : {"libavformat", "libavcodec", "libswscale", "libvorn_movies"})
        EXPECT_TRUE(maps.contains(library)) << library << " did not come with the first film";
    EXPECT_FALSE(maps.contains("libQt6WebEngineCore")) << "a film brought the web engine";

    // The quick view, the first web page.
    FormMain->ShowQuickView();
    auto* pane = qobject_cast<TFormPropertiesWebView*>(FormMain->quickView());
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->WebBrowser1->inherits("QWebEngineView"));
    maps = mappedFiles();
    for (const char* library : {"libQt6WebEngineCore", "libQt6WebEngineWidgets", "libvorn_webengine"})
        EXPECT_TRUE(maps.contains(library)) << library << " did not come with the quick view";
    EXPECT_EQ(prompts->unexpected({}), QStringList());
}
