/*
 * Encodes generated grey pictures or a generated tone into a media file through FFmpeg. Both
 * makers take a local Output through the same order: open allocates, the maker fills in the codec
 * settings, start opens the encoder and writes the header, send takes the frames, and finish
 * writes what is left. Settings the encoder needs must be in place before start. Any step that
 * fails makes the maker return false, and Output's destructor frees what was allocated by then.
 */
#include "TestVideo.h"

#include <QFile>
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace TestVideo {

namespace {

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Output()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // avformat_free_context does not close the file, so that comes first; pb is still null
            // when start never reached avio_open.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool open(const QString& fileName, const AVCodec* encoder)
    {
        const QByteArray path = QFile::encodeName(fileName);
        // With no format named, FFmpeg picks the container from the file name's extension. The
        // encoder is null when this FFmpeg was built without it.
        if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.constData()) < 0 || !encoder)
            return false;
        codec = avcodec_alloc_context3(encoder);
        stream = avformat_new_stream(format, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        return codec && stream && frame && packet;
    }

    bool start(const QString& fileName)
    {
        // Containers such as MP4 keep the codec's headers once in the file header, and the encoder
        // must know this before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec, codec->codec, nullptr) < 0)
            return false;
        if (avcodec_parameters_from_context(stream->codecpar, codec) < 0)
            return false;
        // This is a request: avformat_write_header may choose another time base, which is why send
        // rescales.
        stream->time_base = codec->time_base;
        const QByteArray path = QFile::encodeName(fileName);
        if (avio_open(&format->pb, path.constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        return avformat_write_header(format, nullptr) >= 0;
    }

    bool send(AVFrame* f)
    {
        if (avcodec_send_frame(codec, f) < 0)
            return false;
        // One frame in can give no packet or several, so packets are taken until the encoder wants
        // more input (EAGAIN) or is drained (EOF).
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            // With a codec base of 1/25 and a stream base of 1/12800, a timestamp of 3 becomes
            // 1536.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }

    // A null frame tells the encoder to hand out what it still holds; no frame can be sent after
    // it.
    bool finish() { return send(nullptr) && av_write_trailer(format) >= 0; }
};

} // namespace

// Five frames give 16, 66, 116, 166 and 216. The max keeps a single frame from dividing by zero,
// and levels stay distinct up to 201 frames.
int greyLevel(int frame, int frames) { return 16 + (frame * 200) / std::max(1, frames - 1); }

bool makeVideo(const QString& fileName, int width, int height, int frames, int fps)
{
    Output out;
    if (!out.open(fileName, avcodec_find_encoder(AV_CODEC_ID_MPEG4)))
        return false;
    out.codec->width = width;
    out.codec->height = height;
    out.codec->time_base = AVRational{1, fps};
    out.codec->framerate = AVRational{fps, 1};
    out.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    out.codec->gop_size = 10;
    out.codec->max_b_frames = 0;
    out.codec->bit_rate = 2'000'000;
    if (!out.start(fileName))
        return false;
    out.frame->format = AV_PIX_FMT_YUV420P;
    out.frame->width = width;
    out.frame->height = height;
    if (av_frame_get_buffer(out.frame, 0) < 0)
        return false;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the last frame's buffer, in which case this gives the frame a
        // new one.
        if (av_frame_make_writable(out.frame) < 0)
            return false;
        const int level = greyLevel(i, frames);
        for (int y = 0; y < height; ++y)
            memset(out.frame->data[0] + y * out.frame->linesize[0], level, size_t(width));
        // The colour planes are half size, rounded up (width 5 gives 3), and 128 in both means no
        // colour.
        for (int y = 0; y < (height + 1) / 2; ++y) {
            memset(out.frame->data[1] + y * out.frame->linesize[1], 128, size_t((width + 1) / 2));
            memset(out.frame->data[2] + y * out.frame->linesize[2], 128, size_t((width + 1) / 2));
        }
        out.frame->pts = i;
        if (!out.send(out.frame))
            return false;
    }
    return out.finish();
}

bool makeSoundOnly(const QString& fileName, double seconds)
{
    Output out;
    if (!out.open(fileName, avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE)))
        return false;
    const int rate = 8000;
    out.codec->sample_rate = rate;
    out.codec->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&out.codec->ch_layout, 1);
    out.codec->time_base = AVRational{1, rate};
    if (!out.start(fileName))
        return false;
    const int chunk = 800;
    const int total = int(seconds * rate);
    // Whole chunks are written, so 0.25 seconds (2000 samples) becomes three chunks, 2400 samples.
    for (int done = 0; done < total; done += chunk) {
        // Set again on each pass because av_frame_unref below resets these fields along with the
        // buffer.
        out.frame->format = AV_SAMPLE_FMT_S16;
        out.frame->nb_samples = chunk;
        out.frame->sample_rate = rate;
        av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout);
        if (av_frame_get_buffer(out.frame, 0) < 0)
            return false;
        auto* samples = reinterpret_cast<int16_t*>(out.frame->data[0]);
        // A sawtooth from -10000 to 9500 that repeats every 40 samples, 200 times a second.
        for (int i = 0; i < chunk; ++i)
            samples[i] = int16_t(((done + i) % 40) * 500 - 10000);
        out.frame->pts = done;
        if (!out.send(out.frame))
            return false;
        av_frame_unref(out.frame);
    }
    return out.finish();
}

} // namespace TestVideo
