#pragma once
// The video decoding behind qvMovies: FFmpeg's libraries come with the module
// "vorn_movies", opened the first time a movie is read, so a start that shows
// no movie does not load them. Calls may raise VornException.

#include <QImage>
#include <QString>

class MovieDecoder {
public:
    // Raises the picture routines' "too large" error.
    using TooLarge = void (*)(const QString& fileName, qint64 width, qint64 height);

    virtual ~MovieDecoder() = default;
    // As GetMovieFrame; tooLarge is called for a frame of more than maxPixels.
    virtual bool frame(const QString& fileName, QImage& bitmap, double time, double fraction, qint64 maxPixels,
                       TooLarge tooLarge) = 0;
    // The first video stream's frame size; false when there is none.
    virtual bool size(const QString& fileName, int& width, int& height) = 0;
};

// The module's entry point.
extern "C" {
using MovieDecoderEntry = MovieDecoder* (*)();
}
#define VORN_MOVIE_DECODER_ENTRY "vornMovieDecoder"
