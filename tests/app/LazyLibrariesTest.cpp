// The program starts without Qt WebEngine and FFmpeg: each comes in with the
// first web page or movie the user opens, as libcurl does with the first mail
// or publish. LibRaw, OpenJPEG, libexif and QScintilla come in with the first
// camera RAW picture, JPEG 2000 picture, maker note or SQL editor. A site
// build that does not carry the picture code loads it, with Qt's GUI library,
// only for the first picture it makes.

#include "ProgramFixture.h"

#include "CodeEditor.h"
#include "FrmMain.h"
#include "FrmPropertiesWebView.h"
#include "ImgUtils.h"
#include "QvExif.h"
#include "ShippedSiteBuild.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <memory>
#include <sys/stat.h>
#include <utime.h>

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

// Every file of a site but the build's own lists (".vorn_..."), by its path in the folder.
QMap<QString, QByteArray> siteFiles(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1String(".vorn_")))
            continue;
        QFile f(path);
        files.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unread)"));
    }
    return files;
}

// test_site_builder's line: GUI library loaded before the build, after it,
// picture module loaded after it, pictures decoded, files written, pages made.
QList<int> buildWithoutPictureCode(const QString& location, const QString& output, const QString& logo)
{
    QProcess builder;
    builder.start(QStringLiteral(VORN_SITE_BUILDER), {TestEnv::systemDir(), location, output, logo});
    if (!builder.waitForFinished(300000) || builder.exitStatus() != QProcess::NormalExit || builder.exitCode() != 0) {
        ADD_FAILURE() << "test_site_builder failed: " << builder.readAllStandardError().toStdString();
        return {};
    }
    QList<int> numbers;
    for (const QByteArray& word : builder.readAllStandardOutput().simplified().split(' '))
        numbers << word.toInt();
    return numbers;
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

TEST_F(LazyLibraries, SiteBuildWithoutThePictureCodeLoadsItForTheFirstPictureItMakes)
{
    const QString dir = TestEnv::makeTempDir();
    // A logo on the pictures: they go through the whole picture code, not only the JPEG planes.
    const QString logo = dir + "/logo.png";
    QImage mark(24, 12, QImage::Format_ARGB32);
    mark.fill(qRgba(255, 0, 0, 200));
    ASSERT_TRUE(mark.save(logo));

    const QString site = dir + "/site";
    const QList<int> first = buildWithoutPictureCode(agency.location, site, logo);
    ASSERT_EQ(first.size(), 6);
    EXPECT_EQ(first[0], 0) << "the GUI library is loaded before the build";
    EXPECT_EQ(first[1], 1) << "the pictures were made without the GUI library";
    EXPECT_EQ(first[2], 1) << "the picture module was not loaded";
    EXPECT_GE(first[3], agency.photographCount / 2);
    EXPECT_GT(first[4], first[3]);
    EXPECT_GT(first[5], 0);

    // Nothing changed: no picture made, nothing loaded.
    EXPECT_EQ(buildWithoutPictureCode(agency.location, site, logo), (QList<int>{0, 0, 0, 0, 0, 0}));

    // The program's own picture code makes the same site, byte for byte.
    {
        ShippedSiteBuild own(TestEnv::systemDir(), agency.location, dir + "/own", logo);
        own.generator->CreateWebsite(false);
        EXPECT_EQ(own.generator->DecodedPictureCount(), first[3]);
    }
    const QMap<QString, QByteArray> made = siteFiles(site), own = siteFiles(dir + "/own");
    EXPECT_EQ(made.keys(), own.keys());
    int pictures = 0;
    for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
        EXPECT_EQ(made.value(it.key()), it.value()) << qPrintable(it.key());
        pictures += it.key().endsWith(".jpg") && it.value().startsWith("\xFF\xD8");
    }
    EXPECT_GE(pictures, first[3]);

    // A photograph touched since: its pictures, and only they, are made again,
    // the picture code loaded for them.
    const QString photo = [&] {
        QDirIterator it(agency.location + "Data/Property Images", QDir::Files);
        QString used;
        const QByteArray list = TestEnv::fileBytes(site + "/.vorn_pictures");
        while (used.isEmpty() && it.hasNext()) {
            const QString path = it.next();
            if (list.contains(QFileInfo(path).absoluteFilePath().toUtf8() + "|"))
                used = path;
        }
        return used;
    }();
    ASSERT_FALSE(photo.isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(photo).constData(), &st), 0);
    const utimbuf later{st.st_atime, st.st_mtime + 60};
    ASSERT_EQ(::utime(QFile::encodeName(photo).constData(), &later), 0);
    const QList<int> touched = buildWithoutPictureCode(agency.location, site, logo);
    ASSERT_EQ(touched.size(), 6);
    EXPECT_EQ(touched[1], 1);
    EXPECT_EQ(touched[3], 1);
    EXPECT_GT(touched[4], 0);
    EXPECT_EQ(siteFiles(site), made);
    EXPECT_EQ(prompts->unexpected({}), QStringList());
}
