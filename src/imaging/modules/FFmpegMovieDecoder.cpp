// The module "vorn_movies": one frame of a video file, and its frame size,
// through FFmpeg's libraries, which only this module links.
#include "MovieDecoder.h"

#include "VornException.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;
// Applies to opening and to decoding separately, since movieFrame restarts the clock in between.
constexpr auto MovieTimeOut = std::chrono::seconds(10);

QString avError(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Ends a blocking open or read once the deadline has passed (a file on a
// stalled network share, a stream that never ends).
struct Deadline {
    // Measured on the steady clock, so a change of the system time neither shortens nor extends
    // it.
    Clock::time_point end = Clock::now() + MovieTimeOut;
    void restart() { end = Clock::now() + MovieTimeOut; }
    bool passed() const { return Clock::now() > end; }
    // FFmpeg calls this during blocking input; a result of 1 makes the pending call give up with
    // an error.
    static int interrupt(void* opaque) { return static_cast<Deadline*>(opaque)->passed() ? 1 : 0; }
};

// avformat_close_input closes the file as well as freeing the context. It wants the address of a
// pointer to clear, and the parameter copy serves for that.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// Opens the file and reads its stream layout; raises when it is no media file.
FormatPtr openMovie(const QString& fileName, Deadline& deadline)
{
    if (!QFileInfo(fileName).isFile())
        throw VornException(QStringLiteral("File \"%1\" not found.").arg(fileName), QStringLiteral("EFOpenError"));
    // Allocated by hand so that the interrupt callback is in place before the open does its first
    // read.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw VornException(QStringLiteral("Out of memory."), QStringLiteral("EOutOfMemory"));
    raw->interrupt_callback.callback = &Deadline::interrupt;
    // The context keeps this pointer for later reads, so the Deadline must outlive the FormatPtr.
    // Callers declare it first, which makes it go last.
    raw->interrupt_callback.opaque = &deadline;
    const QByteArray path = QFile::encodeName(fileName);
    int rc = avformat_open_input(&raw, path.constData(), nullptr, nullptr);
    if (rc < 0)   // raw is freed by the failed open
        throw VornException(QStringLiteral("Unable to open \"%1\": %2").arg(fileName, avError(rc)),
                            QStringLiteral("EMovieError"));
    // Ownership starts only here: held any earlier, a failed open would free the context twice.
    FormatPtr format(raw);
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0)
        throw VornException(QStringLiteral("Unable to read \"%1\": %2").arg(fileName, avError(rc)),
                            QStringLiteral("EMovieError"));
    return format;
}

// The first real video stream (cover pictures of sound files do not count).
AVStream* firstVideoStream(AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return s;
    }
    return nullptr;
}

// Length in seconds. The stream counts in its own time base, the container in AV_TIME_BASE units:
// 2500000 there is 2.5 s. 0 means neither knows it.
double streamLength(const AVFormatContext* format, const AVStream* stream)
{
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    return 0;
}

// Marked noreturn because callers go on without a return or a further check after it.
[[noreturn]] void frameFailed(const QString& fileName, const QString& reason)
{
    throw VornException(QStringLiteral("Unable to get frame from movie \"") + fileName +
                            QStringLiteral("\". GetBitmapBits failed.\n") + reason,
                        QStringLiteral("EMovieError"));
}

QImage toBitmap(const AVFrame* frame, const QString& fileName, qint64 maxPixels, MovieDecoder::TooLarge tooLarge)
{
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0)
        frameFailed(fileName, QStringLiteral("The frame is empty."));
    // Checked again on the decoded frame, whose size can differ from the one the stream's
    // parameters announced.
    if (qint64(w) * h > maxPixels)
        tooLarge(fileName, w, h);
    // Source and target size are the same, so this converts the pixel format only. BGRA byte order
    // is how Format_ARGB32 lies in memory on little-endian machines.
    std::unique_ptr<SwsContext, SwsCloser> sws(sws_getContext(w, h, AVPixelFormat(frame->format), w, h,
                                                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                                               nullptr));
    if (!sws)
        frameFailed(fileName, QStringLiteral("Unsupported pixel format."));
    QImage image(w, h, QImage::Format_ARGB32);
    if (image.isNull())
        frameFailed(fileName, QStringLiteral("Out of memory."));
    // BGRA is packed into a single plane, so the other three stay unused.
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
    return image;
}

// Returns false when there is no video stream or the length is unknown or under 0.1 s; other
// failures raise. Bitmap is set only when a frame was found.
bool movieFrame(const QString& FileName, QImage& Bitmap, double Time, double Fraction, qint64 maxPixels,
                MovieDecoder::TooLarge tooLarge)
{
    Deadline deadline;
    FormatPtr format = openMovie(FileName, deadline);
    AVStream* stream = firstVideoStream(format.get());
    if (!stream)
        return false;
    const AVCodecParameters* par = stream->codecpar;
    // Done before a decoder is opened, so that an oversized movie costs no decoding.
    if (qint64(par->width) * par->height > maxPixels)
        tooLarge(FileName, par->width, par->height);
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw VornException(QStringLiteral("Unknown media formattype"), QStringLiteral("EMovieError"));

    const double length = streamLength(format.get(), stream);
    if (length < 0.1)
        return false;
    // A time outside the movie selects the fraction instead: -1 with 0.25 in a 60 s movie gives 15
    // s.
    if (Time < 0 || Time > length)
        Time = length * Fraction;

    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0)
        throw VornException(QStringLiteral("Unknown media formattype"), QStringLiteral("EMovieError"));
    // One thread: frame threads each hold their own frames, and for a single
    // frame they cost more time to start than they save.
    decoder->thread_count = 1;
    int rc = avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0)
        frameFailed(FileName, avError(rc));

    // Seek to the key frame at or before the time, then decode forward to it.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Timestamps count from the stream's own start, which need not be 0. At 2.5 s with time base
    // 1/1024 and start 512 the target is 2560 + 512 = 3072.
    const int64_t target = start + int64_t(Time / av_q2d(stream->time_base));
    deadline.restart();
    // A failed seek is no error: decoding then goes on from the current position and the loop
    // still drops frames before the target. After a successful one the decoder must forget what it
    // held from the old position.
    if (av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(decoder.get());

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    // Keeps the latest frame before the target, in case none at or after it turns up.
    std::unique_ptr<AVFrame, FrameCloser> last(av_frame_alloc());
    if (!packet || !frame || !last)
        frameFailed(FileName, QStringLiteral("Out of memory."));
    bool haveLast = false;
    bool draining = false;
    QString lastError;
    for (;;) {
        if (deadline.passed())
            frameFailed(FileName, QStringLiteral("Decoding took longer than %1 seconds.")
                                      .arg(std::chrono::duration_cast<std::chrono::seconds>(MovieTimeOut).count()));
        // Take every frame the decoder has ready.
        for (;;) {
            // EAGAIN asks for more packets, EOF says the decoder is empty. rc keeps this result
            // for the checks after the inner loop.
            rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                break;
            if (rc < 0) {
                lastError = avError(rc);
                break;
            }
            const int64_t pts = frame->best_effort_timestamp;
            // A frame without a timestamp cannot be compared with the target, so it is taken at
            // once.
            if (pts == AV_NOPTS_VALUE || pts >= target) {
                Bitmap = toBitmap(frame.get(), FileName, maxPixels, tooLarge);
                return true;
            }
            // av_frame_move_ref overwrites its destination without releasing it, so the older
            // frame must be let go first.
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame.get());
            haveLast = true;
        }
        if (rc == AVERROR_EOF)
            break;
        // No more input can follow once draining, so a decoder error here ends the search too.
        if (draining)
            break;
        rc = av_read_frame(format.get(), packet.get());
        if (rc == AVERROR_EXIT)
            continue;   // the deadline check above reports it
        if (rc < 0) {
            // End of file or a read error: the null packet makes the decoder hand out the frames
            // it still holds back, which the next rounds collect.
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream->index) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // Not fatal, since later packets may still decode. The text is used only if no frame
            // comes out at all; damaged data is passed over without a note.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                lastError = avError(sent);
        }
        // Needed for packets of other streams too, as each read returns a new reference.
        av_packet_unref(packet.get());
    }
    // The time lies past the last frame: the last one shown.
    if (haveLast) {
        // Reached, for example, when Time equals the length, because the last frame starts before
        // that.
        Bitmap = toBitmap(last.get(), FileName, maxPixels, tooLarge);
        return true;
    }
    frameFailed(FileName, lastError.isEmpty() ? QStringLiteral("No frame could be decoded.") : lastError);
}

class FFmpegMovieDecoder final : public MovieDecoder {
public:
    bool frame(const QString& fileName, QImage& bitmap, double time, double fraction, qint64 maxPixels,
               TooLarge tooLarge) override
    {
        return movieFrame(fileName, bitmap, time, fraction, maxPixels, tooLarge);
    }
    // Takes the size from the stream's parameters without decoding. With no video stream it
    // returns false and leaves width and height untouched.
    bool size(const QString& fileName, int& width, int& height) override
    {
        Deadline deadline;
        FormatPtr format = openMovie(fileName, deadline);
        const AVStream* stream = firstVideoStream(format.get());
        if (!stream)
            return false;
        width = stream->codecpar->width;
        height = stream->codecpar->height;
        return true;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT MovieDecoder* vornMovieDecoder()
{
    // Shared by all callers and owned by the module; it has no fields, as each call opens its own
    // context.
    static FFmpegMovieDecoder decoder;
    return &decoder;
}
