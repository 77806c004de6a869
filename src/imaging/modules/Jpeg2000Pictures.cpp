// JPEG 2000 pictures through OpenJPEG, in the module "vorn_jpeg2000".

#include "PictureModules.h"

#include <QFile>

#include <algorithm>
#include <cmath>

#include <openjpeg.h>

namespace {

// Frees whatever was opened so far, so an exception at any step leaks nothing. The codec's message
// handlers hold its address, so it must stay in place while the codec lives.
struct OpjContext {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    QString error;
    ~OpjContext()
    {
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        if (image)
            opj_image_destroy(image);
    }
};

void opjError(const char* msg, void* client)
{
    // Keeps the first message; later ones often just follow from it.
    auto* ctx = static_cast<OpjContext*>(client);
    if (ctx->error.isEmpty())
        ctx->error = QString::fromUtf8(msg).trimmed();
}
void opjQuiet(const char*, void*) {}

// Opens the codestream and reads its header into ctx.
void openJpeg2000(const QString& fileName, bool jp2, OpjContext& ctx, const PictureModuleServices& services)
{
    ctx.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_set_error_handler(ctx.codec, opjError, &ctx);
    opj_set_warning_handler(ctx.codec, opjQuiet, &ctx);
    opj_set_info_handler(ctx.codec, opjQuiet, &ctx);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // The code relies on loadError not returning: the steps after each check use what the check
    // has just tested.
    if (!opj_setup_decoder(ctx.codec, &params))
        services.loadError(fileName, ctx.error);
    ctx.stream = opj_stream_create_default_file_stream(QFile::encodeName(fileName).constData(), OPJ_TRUE);
    if (!ctx.stream)
        services.loadError(fileName, QStringLiteral("Cannot open file"));
    if (!opj_read_header(ctx.stream, ctx.codec, &ctx.image) || !ctx.image || ctx.image->numcomps == 0)
        services.loadError(fileName, ctx.error.isEmpty() ? QStringLiteral("Invalid JPEG 2000 header") : ctx.error);
}

// Signed samples are first shifted up to start at 0, so -128 at 8 bits becomes 0. Deeper ones lose
// their low bits (4095 at 12 bits gives 255), shallower ones are stretched over the full range (7
// at 4 bits gives 7 * 255 / 15 = 119).
int to8Bit(int v, const opj_image_comp_t& c)
{
    if (c.sgnd)
        v += 1 << (c.prec - 1);
    if (c.prec > 8)
        v >>= (c.prec - 8);
    else if (c.prec < 8 && c.prec > 0)
        v = v * 255 / ((1 << c.prec) - 1);
    return std::clamp(v, 0, 255);
}

class OpenJpegDecoder final : public Jpeg2000Decoder {
public:
    void header(const QString& fileName, bool jp2, int& width, int& height, int& bitsTimesSamples,
                const PictureModuleServices& services) override
    {
        OpjContext ctx;
        openJpeg2000(fileName, jp2, ctx, services);
        // The image area need not begin at 0 on its grid: from 100 to 740 is 640 wide.
        width = int(ctx.image->x1 - ctx.image->x0);
        height = int(ctx.image->y1 - ctx.image->y0);
        // Takes the first component's depth for all: three components of 8 bits give 24.
        bitsTimesSamples = int(ctx.image->comps[0].prec * ctx.image->numcomps);
    }

    void decode(const QString& fileName, bool jp2, int boxWidth, int boxHeight, QImage& out,
                const PictureModuleServices& services) override
    {
        OpjContext ctx;
        openJpeg2000(fileName, jp2, ctx, services);
        const int fullW = int(ctx.image->x1 - ctx.image->x0);
        const int fullH = int(ctx.image->y1 - ctx.image->y0);
        // Tested on the full size, before any pixel is decoded.
        services.checkPixelCap(fileName, fullW, fullH);
        // Stays 1, so nothing can be skipped, when the codestream gives no information.
        int resolutions = 1;
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(ctx.codec)) {
            if (info->m_default_tile_info.tccp_info)
                resolutions = int(info->m_default_tile_info.tccp_info[0].numresolutions);
            opj_destroy_cstr_info(&info);
        }
        // Each skipped level halves both sides. With 6 resolutions at most 5 can be skipped, as
        // the smallest must remain.
        const int shift = services.reduction(fullW, fullH, boxWidth, boxHeight, std::max(0, resolutions - 1));
        // Has to come after the header is read and before decoding starts.
        if (shift > 0)
            opj_set_decoded_resolution_factor(ctx.codec, OPJ_UINT32(shift));
        if (!opj_decode(ctx.codec, ctx.stream, ctx.image) || !opj_end_decompress(ctx.codec, ctx.stream))
            services.loadError(fileName, ctx.error.isEmpty() ? QStringLiteral("JPEG 2000 decoding failed") : ctx.error);
        const opj_image_t* img = ctx.image;
        // Read after decoding, because a reduction makes the components smaller than the full size
        // above.
        const int w = int(img->comps[0].w);
        const int h = int(img->comps[0].h);
        // Checked once for all components, since sample() reads their data without tests.
        for (OPJ_UINT32 i = 0; i < img->numcomps; ++i)
            if (!img->comps[i].data || img->comps[i].w == 0 || img->comps[i].h == 0)
                services.loadError(fileName, QStringLiteral("JPEG 2000 component without data"));
        out = services.newImage(w, h, QImage::Format_ARGB32);
        if (out.isNull())
            services.loadError(fileName, QStringLiteral("Not enough memory"));
        const int n = int(img->numcomps);
        const bool colour = n >= 3;
        // Two components are grey with alpha; from four on, the fourth is alpha.
        const bool hasAlpha = n == 2 || n >= 4;
        const bool ycc = colour && (img->color_space == OPJ_CLRSPC_SYCC || img->color_space == OPJ_CLRSPC_EYCC);
        // Components may be stored at lower resolution than the first, so the position is scaled
        // to each one's own grid: with 320 samples for 640 pixels, x 101 reads sample 50. The
        // nearest lower sample is used, without blending.
        auto sample = [&](int ci, int x, int y) {
            const opj_image_comp_t& c = img->comps[ci];
            const int cx = int(qint64(x) * c.w / w);
            const int cy = int(qint64(y) * c.h / h);
            return to8Bit(c.data[qint64(cy) * c.w + cx], c);
        };
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                int r, g, b;
                if (colour) {
                    r = sample(0, x, y);
                    g = sample(1, x, y);
                    b = sample(2, x, y);
                    if (ycc) {
                        // Chroma is centred on 128, where it adds no colour. Y 100 with a red
                        // chroma of 178 gives red 100 + 1.402 * 50 = 170; the clamp catches sums
                        // outside 0..255.
                        const double Y = r, cb = g - 128.0, cr = b - 128.0;
                        r = std::clamp(int(std::lround(Y + 1.402 * cr)), 0, 255);
                        g = std::clamp(int(std::lround(Y - 0.344136 * cb - 0.714136 * cr)), 0, 255);
                        b = std::clamp(int(std::lround(Y + 1.772 * cb)), 0, 255);
                    }
                } else {
                    r = g = b = sample(0, x, y);
                }
                const int a = hasAlpha ? sample(n == 2 ? 1 : 3, x, y) : 255;
                row[x] = qRgba(r, g, b, a);
            }
        }
    }
};

} // namespace

extern "C" Q_DECL_EXPORT Jpeg2000Decoder* vornJpeg2000Decoder()
{
    // Shared by all callers and owned by the module; the state of a decode lives in its own
    // OpjContext.
    static OpenJpegDecoder decoder;
    return &decoder;
}
