#pragma once
// One frame of a video file through FFmpeg's libraries, and the video's
// frame size. Each call keeps its own decoder state, so any thread may call.

#include <QImage>
#include <QString>

// The frame of the first video stream at Time seconds into Bitmap
// (Format_ARGB32). A negative Time, or one past the end, becomes the length
// times Fraction. False for a file without a video stream or one shorter than
// 0.1 seconds; raises when the stream cannot be decoded. Opening and decoding
// each give up after 10 seconds.
bool GetMovieFrame(const QString& FileName, QImage& Bitmap, double Time, double Fraction);
// The frame at Percent of the length; raises "Unable to get frame from movie
// ..." with the reason on any failure.
void GetMovieFrameAtPercent(const QString& FileName, QImage& Bitmap, double Percent);
// The frame size of the first video stream; both left unchanged when the file
// has none (or cannot be read).
void GetMovieSize(const QString& FileName, int& Width, int& Height);

// Video frames as pictures: one frame of a video file, the frame at 10 per
// cent of its length.
class TMovieImage {
public:
    static const QStringList& Extensions();
    void LoadFromFile(const QString& FileName);
    // Height and Width start at -1 and get the video's frame size; ColorDepth is 6.
    static void GetInfo(const QString& FileName, int& Height, int& Width, int& ColorDepth);

    const QImage& bitmap() const { return bitmap_; }
    void assign(const QImage& image) { bitmap_ = image.convertToFormat(QImage::Format_ARGB32); }
    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }
    bool empty() const { return bitmap_.isNull(); }
    // A frame cannot be written back or resized.
    [[noreturn]] void SaveToStream() const;
    [[noreturn]] void SetWidth(int) const;
    [[noreturn]] void SetHeight(int) const;

private:
    QImage bitmap_;
};

// Joins video files to the picture routines (LoadImage, GetImageFileInfo) by
// extension; removes them again.
void RegisterMovieImage();
void UnregisterMovieImage();
