/*
 * Fetches single frames and frame sizes of video files from a decoder module that is loaded at
 * first use, and offers them to the picture routines by file extension. Requests pass through
 * decoder(), which throws when the module is not there. The frame functions let that failure reach
 * the caller, while the size query swallows it. The outcome of loading is the only state shared
 * between calls, and it is kept until the program ends.
 */
#include "qvMovies.h"

#include "ImageCodecs.h"
#include "ImgUtils.h"
#include "MovieDecoder.h"
#include "PictureFormats.h"
#include "ProgramModules.h"
#include "VornException.h"

namespace {

// The decoder module, opened by the first call from any thread; null when it
// cannot be loaded, with the reason.
struct LoadedDecoder {
    MovieDecoder* decoder = nullptr;
    QString error;
};

const LoadedDecoder& loadedDecoder()
{
    // C++ runs this initialiser once, even when several threads arrive together. A failed load is
    // remembered too, so later calls report the same error without trying again.
    static const LoadedDecoder loaded = [] {
        LoadedDecoder l;
        // The cast is unchecked: the module's exported function must match MovieDecoderEntry
        // exactly.
        if (auto entry = reinterpret_cast<MovieDecoderEntry>(
                ResolveProgramModule(QStringLiteral("vorn_movies"), VORN_MOVIE_DECODER_ENTRY, &l.error)))
            l.decoder = entry();
        return l;
    }();
    return loaded;
}

MovieDecoder& decoder()
{
    const LoadedDecoder& l = loadedDecoder();
    if (!l.decoder)
        throw VornException(QStringLiteral("Movies cannot be read: the video decoders could not be loaded.\n") + l.error,
                            QStringLiteral("EMovieError"));
    return *l.decoder;
}

} // namespace

bool GetMovieFrame(const QString& FileName, QImage& Bitmap, double Time, double Fraction)
{
    // The module is handed the picture codecs' pixel limit and the function to call when a frame
    // exceeds it.
    return decoder().frame(FileName, Bitmap, Time, Fraction, imagecodecs::MaxPicturePixels, &imagecodecs::throwTooLarge);
}

void GetMovieFrameAtPercent(const QString& FileName, QImage& Bitmap, double Percent)
{
    try {
        // The negative time selects the fraction: 10 per cent becomes 0.1, which is second 6 of a
        // one-minute video. The exception for a false result is caught just below, so it gets the
        // same wording as a decoder failure.
        if (!GetMovieFrame(FileName, Bitmap, -1, Percent / 100))
            throw VornException(QStringLiteral("Getting frame failed."));
    } catch (const VornException& e) {
        throw VornException(QStringLiteral("Unable to get frame from movie \"") + FileName + QStringLiteral("\".\n") +
                                e.className() + QStringLiteral(": ") + e.message() +
                                QStringLiteral("\n\nMake sure the correct video codec has been installed."),
                            QStringLiteral("EMovieError"));
    } catch (const std::exception& e) {
        throw VornException(QStringLiteral("Unable to get frame from movie \"") + FileName + QStringLiteral("\".\n") +
                                QStringLiteral("Exception: ") + QString::fromUtf8(e.what()) +
                                QStringLiteral("\n\nMake sure the correct video codec has been installed."),
                            QStringLiteral("EMovieError"));
    }
}

void GetMovieSize(const QString& FileName, int& Width, int& Height)
{
    try {
        // The decoder writes into locals, so that a false result or an exception cannot leave half
        // an answer with the caller. A module that will not load ends up in the handler below as
        // well.
        int w = 0, h = 0;
        if (decoder().size(FileName, w, h)) {
            Width = w;
            Height = h;
        }
    } catch (const VornException&) {
        // An unreadable file has no frame size.
    }
}

const QStringList& TMovieImage::Extensions()
{
    static const QStringList list{QStringLiteral("3g2"), QStringLiteral("3gp"),  QStringLiteral("avi"),
                                  QStringLiteral("flv"), QStringLiteral("mov"),  QStringLiteral("mp4"),
                                  QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("wmv")};
    return list;
}

void TMovieImage::LoadFromFile(const QString& FileName)
{
    // Cleared first, so a failed load does not leave the previous frame in place.
    bitmap_ = QImage();
    GetMovieFrameAtPercent(FileName, bitmap_, 10);
}

void TMovieImage::GetInfo(const QString& FileName, int& Height, int& Width, int& ColorDepth)
{
    // These values survive when no size is found, and the info function in RegisterMovieImage()
    // takes them as failure. Mind the order: height comes first here, width first in
    // GetMovieSize().
    Height = -1;
    Width = -1;
    GetMovieSize(FileName, Width, Height);
    ColorDepth = 6;
}

void TMovieImage::SaveToStream() const
{
    throw VornException(QStringLiteral("TMovieImage error - Save to stream not supported"));
}

void TMovieImage::SetWidth(int) const
{
    throw VornException(QStringLiteral("TMovieImage error - Invalid graphic operation"));
}

void TMovieImage::SetHeight(int) const
{
    throw VornException(QStringLiteral("TMovieImage error - Invalid graphic operation"));
}

void RegisterMovieImage()
{
    // Makes a repeated call replace the earlier registration.
    UnregisterMovieImage();
    TPictureFormat format;
    format.description = QStringLiteral("Movie File");
    // The two unnamed numbers are ignored: the frame is passed on at the size the decoder gave it.
    format.load = [](QImage& bitmap, const QString& fileName, int, int) {
        TMovieImage movie;
        movie.LoadFromFile(fileName);
        bitmap = movie.bitmap();
        return !bitmap.isNull();
    };
    format.info = [](const QString& fileName, TImageFileInfo& info) {
        int depth = 0;
        TMovieImage::GetInfo(fileName, info.Height, info.Width, depth);
        info.ColorDepth = depth;
        return info.Width > 0 && info.Height > 0;
    };
    RegisterPictureFormat(TMovieImage::Extensions(), format);
}

void UnregisterMovieImage() { UnregisterPictureFormat(TMovieImage::Extensions()); }
