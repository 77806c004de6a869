// The program starts without Qt WebEngine and FFmpeg: each comes in with the
// first web page or movie the user opens, as libcurl does with the first mail
// or publish. LibRaw, OpenJPEG, libexif and QScintilla come in with the first
// camera RAW picture, JPEG 2000 picture, maker note or SQL editor.

#include "ProgramFixture.h"

#include "CodeEditor.h"
#include "FrmMain.h"
#include "FrmPropertiesWebView.h"
#include "ImgUtils.h"
#include "QvExif.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <memory>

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

// Runs the named case of this program in a child process (another case may
// already have loaded what the case checks is not loaded at start).
void runInChild(const char* testName, const QStringList& asanOptions = {})
{
    TestChild::Setup setup{.test = QStringLiteral("LazyLibraries.") + testName, .environment = {{kChild, "1"}}, .timeoutMs = 400000};
    if (!asanOptions.isEmpty()) {
        const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        setup.environment.append({"ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + asanOptions.join(':')});
    }
    const TestChild::Result child = TestChild::run(setup);
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.report();
    EXPECT_EQ(child.exitCode, 0) << child.report();
    EXPECT_TRUE(child.passedOne()) << child.report();
}

} // namespace

using LazyLibraries = ProgramFixture;

// Run in a process of its own: another case of this program may already have
// shown a film or a web page.
TEST_F(LazyLibraries, WebEngineAndFFmpegAreNotLoadedAtStartButOnFirstUse)
{
    if (!qEnvironmentVariableIsSet(kChild)) {
        // The child starts Qt WebEngine, a system library that frees some of
        // its objects through a base of another size and leaves others to the
        // end of the process (as the web tests say); those checks are off in
        // the child only.
        runInChild("WebEngineAndFFmpegAreNotLoadedAtStartButOnFirstUse",
                   {"new_delete_type_mismatch=0", "leak_check_at_exit=0"});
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

TEST_F(LazyLibraries, PictureAndEditorLibrariesAreNotLoadedAtStartButOnFirstUse)
{
    if (!qEnvironmentVariableIsSet(kChild)) {
        runInChild("PictureAndEditorLibrariesAreNotLoadedAtStartButOnFirstUse");
        return;
    }

    // The main window is up.
    const auto notLoaded = [](std::initializer_list<const char*> libraries, const char* when) {
        const QByteArray maps = mappedFiles();
        for (const char* library : libraries)
            EXPECT_FALSE(maps.contains(library)) << library << " is loaded " << when;
    };
    const auto loaded = [](std::initializer_list<const char*> libraries, const char* when) {
        const QByteArray maps = mappedFiles();
        for (const char* library : libraries)
            EXPECT_TRUE(maps.contains(library)) << library << " did not come with " << when;
    };
    notLoaded({"libraw_r", "libopenjp2", "libexif", "libqscintilla2", "libvorn_raw", "libvorn_jpeg2000",
               "libvorn_exif", "libvorn_editor"},
              "at start");

    // The pictures, made by a second process that links their writers.
    const QString dir = TestEnv::makeTempDir();
    ASSERT_EQ(QProcess::execute(QStringLiteral(VORN_PICTURE_MAKER), {dir}), 0);

    // A photograph turned by its EXIF orientation: read by our own code.
    QImage picture;
    ASSERT_TRUE(LoadImage(picture, dir + "/turned.jpg"));
    EXPECT_EQ(picture.size(), QSize(48, 64));
    notLoaded({"libexif", "libvorn_exif", "libraw_r", "libopenjp2"}, "by an EXIF orientation");

    // A JPEG 2000 picture.
    ASSERT_TRUE(LoadImage(picture, dir + "/photo.jp2"));
    ASSERT_EQ(picture.size(), QSize(64, 48));
    EXPECT_EQ(picture.pixel(32, 24) & 0xFFFFFF, qRgb(200, 100, 50) & 0xFFFFFF);
    loaded({"libopenjp2", "libvorn_jpeg2000"}, "the first JPEG 2000 picture");
    notLoaded({"libraw_r", "libexif"}, "by a JPEG 2000 picture");

    // A camera RAW picture: red on the left, blue on the right.
    ASSERT_TRUE(LoadImage(picture, dir + "/camera.dng"));
    ASSERT_EQ(picture.size(), QSize(32, 24));
    const QRgb left = picture.pixel(4, 12), right = picture.pixel(28, 12);
    EXPECT_GT(qRed(left), qBlue(left) + 100);
    EXPECT_GT(qBlue(right), qRed(right) + 100);
    loaded({"libraw_r", "libvorn_raw"}, "the first camera RAW picture");
    notLoaded({"libexif"}, "by a camera RAW picture");

    // A camera's maker note.
    TExifInfo info;
    ASSERT_TRUE(info.LoadFromFile(dir + "/canon.jpg"));
    QStringList notes;
    for (const TEXIFTag& tag : info.Tags)
        if (tag.Kind == TExifTagKind::MakerNote)
            notes << tag.Name + "=" + tag.ValueText;
    EXPECT_TRUE(notes.contains("Macro Mode=Macro")) << qPrintable(notes.join(" | "));
    loaded({"libexif", "libvorn_exif"}, "the first maker note");
    notLoaded({"libqscintilla2"}, "by pictures");

    // The SQL editor, with its colouring.
    QString error;
    std::unique_ptr<QWidget> owner;
    CodeEditor* editor = NewCodeEditor(CodeEditor::Language::Sql, &error);
    owner.reset(editor->widget());
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(editor->widget()->inherits("QsciScintilla"));
    editor->setText("SELECT Caption FROM Properties");
    EXPECT_EQ(editor->text(), "SELECT Caption FROM Properties");
    EXPECT_TRUE(editor->isModified());
    editor->setModified(false);
    EXPECT_FALSE(editor->isModified());
    loaded({"libqscintilla2", "libvorn_editor"}, "the first SQL editor");
    EXPECT_EQ(prompts->unexpected({}), QStringList());
}
