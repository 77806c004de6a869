/*
 * Runs the movie routines on short videos that TestVideo writes into a temporary directory. A
 * frame's grey level encodes its index, so one centre pixel tells a test which moment was decoded.
 * The fixture registers the movie formats before a test and removes them afterwards, which is what
 * lets the general picture routines open videos here. The cases cover choosing a frame by time or
 * share, failing files, parallel use and the image class that holds a frame.
 */
#include <gtest/gtest.h>

#include "ImgUtils.h"
#include "PictureFormats.h"
#include "TestEnv.h"
#include "TestVideo.h"
#include "VornException.h"
#include "qvMovies.h"

#include <QFile>
#include <QtConcurrent>

namespace {

// Mean grey of a frame's centre, which tells the frame's index.
int centreGrey(const QImage& image)
{
    const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
    return (qRed(p) + qGreen(p) + qBlue(p)) / 3;
}

// The RGB grey that the encoded luma level decodes to (limited range).
int rgbOfLevel(int level) { return std::clamp(int((level - 16) * 255.0 / 219.0 + 0.5), 0, 255); }

// Returns the message of the VornException that f raises; an exception of another type passes
// through and fails the test. Without an exception the result is an empty string after a recorded
// failure. ADD_FAILURE serves here because the ASSERT macros need a function returning void.
QString expectThrows(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VornException& e) {
        return e.message();
    }
    ADD_FAILURE() << "nothing raised";
    return {};
}

class MoviesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        RegisterMovieImage();
    }
    // One test removes the formats itself before this runs, so removing them twice has to work.
    void TearDown() override { UnregisterMovieImage(); }
    QString dir;
};

} // namespace

TEST_F(MoviesTest, FrameAtPercentIsTheFrameAtThatTime)
{
    const QString file = dir + "/walk-through.mp4";
    ASSERT_TRUE(TestVideo::makeVideo(file, 160, 120, 50, 25));   // 2 s
    struct Case {
        double percent;
        int frame;
    };
    // The clip has 50 frames at 25 a second, so 10 percent of 2 s is 0.2 s, frame 5, and 96
    // percent is 1.92 s, frame 48.
    for (const Case c : {Case{10, 5}, Case{50, 25}, Case{0, 0}, Case{96, 48}}) {
        QImage frame;
        GetMovieFrameAtPercent(file, frame, c.percent);
        ASSERT_EQ(frame.size(), QSize(160, 120)) << c.percent;
        EXPECT_EQ(frame.format(), QImage::Format_ARGB32);
        EXPECT_NEAR(centreGrey(frame), rgbOfLevel(TestVideo::greyLevel(c.frame, 50)), 4) << c.percent;
    }
    // An explicit time wins over the fraction; one past the end does not.
    QImage frame;
    // The time comes before the fraction, which runs to 1 and not to 100: 1.2 s is frame 30, where
    // 0.1 would give frame 5. Below, 99 s lies past the end and 0.5 picks 1 s, frame 25.
    ASSERT_TRUE(GetMovieFrame(file, frame, 1.2, 0.1));
    EXPECT_NEAR(centreGrey(frame), rgbOfLevel(TestVideo::greyLevel(30, 50)), 4);
    ASSERT_TRUE(GetMovieFrame(file, frame, 99, 0.5));
    EXPECT_NEAR(centreGrey(frame), rgbOfLevel(TestVideo::greyLevel(25, 50)), 4);

    int w = 0, h = 0;
    GetMovieSize(file, w, h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
}

TEST_F(MoviesTest, PictureRoutinesTakeVideosByExtension)
{
    const QString file = dir + "/Tour.AVI";
    ASSERT_TRUE(TestVideo::makeVideo(file, 96, 64, 30, 10));   // 3 s
    QImage bitmap;
    ASSERT_TRUE(LoadImage(bitmap, file));
    EXPECT_EQ(bitmap.size(), QSize(96, 64));
    // With no time given the frame comes from a tenth of the length: 0.3 s at 10 frames a second
    // is frame 3.
    EXPECT_NEAR(centreGrey(bitmap), rgbOfLevel(TestVideo::greyLevel(3, 30)), 4);

    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(file, info, true));
    EXPECT_EQ(info.Width, 96);
    EXPECT_EQ(info.Height, 64);
    EXPECT_EQ(info.ColorDepth, 6);
    EXPECT_TRUE(PictureFileExtensions().contains("MPG"));

    // Taken away again at the end, the file is no picture at all.
    UnregisterMovieImage();
    QImage none;
    EXPECT_FALSE(LoadImage(none, file));
    EXPECT_FALSE(PictureFileExtensions().contains("WMV"));
}

TEST_F(MoviesTest, FilesWithoutUsableVideoFailWithTheCodecMessage)
{
    const QString shortFile = dir + "/blink.mp4";
    ASSERT_TRUE(TestVideo::makeVideo(shortFile, 64, 48, 2, 25));   // 0.08 s
    const QString sound = dir + "/voice.avi";
    ASSERT_TRUE(TestVideo::makeSoundOnly(sound, 1.0));
    const QString corrupt = dir + "/broken.mp4";
    ASSERT_TRUE(TestVideo::makeVideo(corrupt, 64, 48, 20, 10));
    {
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        for (qsizetype i = 0; i < bytes.size(); i += 7)
            bytes[i] = char(bytes[i] ^ 0x5A);
        // readAll has left the position at the end; without going back, the damaged bytes would be
        // appended and the good video kept in front.
        f.seek(0);
        f.write(bytes);
    }
    const QString notVideo = dir + "/notes.mpg";
    {
        QFile f(notVideo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is a text file, not a film\n");
    }

    QImage frame;
    // For these two files GetMovieFrame reports false, while GetMovieFrameAtPercent below turns
    // the same failure into an exception.
    EXPECT_FALSE(GetMovieFrame(shortFile, frame, -1, 0.1));
    EXPECT_FALSE(GetMovieFrame(sound, frame, -1, 0.1));
    for (const QString& file : {shortFile, sound}) {
        const QString message = expectThrows([&] { GetMovieFrameAtPercent(file, frame, 10); });
        EXPECT_EQ(message, "Unable to get frame from movie \"" + file + "\".\nException: Getting frame failed.\n\n"
                           "Make sure the correct video codec has been installed.");
    }
    for (const QString& file : {corrupt, notVideo, dir + "/missing.mp4"}) {
        const QString message = expectThrows([&] { GetMovieFrameAtPercent(file, frame, 10); });
        EXPECT_TRUE(message.startsWith("Unable to get frame from movie \"" + file + "\".\n")) << message.toStdString();
        EXPECT_TRUE(message.endsWith("Make sure the correct video codec has been installed.")) << message.toStdString();
        // Through the picture routines the same failure is raised, not swallowed.
        QImage bitmap;
        EXPECT_THROW(LoadImage(bitmap, file), VornException);
    }

    int height = 0, width = 0, depth = 0;
    // Height comes before width in this call. The zeros set above show that -1 is really written
    // for a file with sound alone.
    TMovieImage::GetInfo(sound, height, width, depth);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(depth, 6);
}

TEST_F(MoviesTest, ManyThreadsTakeFramesAtOnce)
{
    const QString file = dir + "/clip.mov";
    ASSERT_TRUE(TestVideo::makeVideo(file, 128, 96, 40, 20));
    QList<int> percents;
    for (int i = 0; i < 16; ++i)
        percents << (i % 4) * 25;
    // blockingMapped waits for all results and keeps the input order, so greys[i] belongs to
    // percents[i] in the serial check below.
    const QList<int> greys = QtConcurrent::blockingMapped(percents, [&](int percent) {
        QImage frame;
        GetMovieFrameAtPercent(file, frame, percent);
        return centreGrey(frame);
    });
    for (int i = 0; i < percents.size(); ++i) {
        QImage frame;
        GetMovieFrameAtPercent(file, frame, percents[i]);
        EXPECT_EQ(greys[i], centreGrey(frame));
    }
}

TEST_F(MoviesTest, MovieImageKeepsItsFrame)
{
    const QString file = dir + "/house.mp4";
    ASSERT_TRUE(TestVideo::makeVideo(file, 80, 60, 20, 10));
    TMovieImage movie;
    EXPECT_TRUE(movie.empty());
    movie.LoadFromFile(file);
    EXPECT_FALSE(movie.empty());
    EXPECT_EQ(movie.width(), 80);
    EXPECT_EQ(movie.height(), 60);
    EXPECT_EQ(expectThrows([&] { movie.SaveToStream(); }), "TMovieImage error - Save to stream not supported");
    EXPECT_EQ(expectThrows([&] { movie.SetWidth(10); }), "TMovieImage error - Invalid graphic operation");
    EXPECT_EQ(movie.width(), 80);
}
