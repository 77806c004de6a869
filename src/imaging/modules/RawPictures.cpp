// Camera RAW pictures through LibRaw, in the module "vorn_raw".

#include "PictureModules.h"

#include <QFile>

#include <memory>

#include <libraw/libraw.h>

namespace {

// LibRaw reports damaged data through a callback (by default onto stderr).
void rawDataError(void* data, const char*, const int offset)
{
    // This is the dataError pointer that openRaw() registered, so the caller's string must outlive
    // the LibRaw object. Both callers declare the string first, which makes it the last to be
    // destroyed.
    auto* message = static_cast<QString*>(data);
    // LibRaw can report more than once for a file; the first report is kept. A non-empty string
    // also serves decode() as the sign of damage.
    if (message->isEmpty())
        *message = offset < 0 ? QStringLiteral("Unexpected end of file")
                              : QStringLiteral("Corrupt data near offset %1").arg(offset);
}

// Opens a RAW file; null when LibRaw cannot make sense of it (the file may
// still be a picture of another kind under a RAW extension).
std::unique_ptr<LibRaw> openRaw(const QString& fileName, QString* dataError)
{
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(rawDataError, dataError);
    if (raw->open_file(QFile::encodeName(fileName).constData()) != LIBRAW_SUCCESS)
        return nullptr;
    return raw;
}

class LibRawDecoder final : public RawPictureDecoder {
public:
    bool header(const QString& fileName, int& width, int& height) override
    {
        QString dataError;
        auto raw = openRaw(fileName, &dataError);
        if (!raw)
            return false;
        // Works out the output size, rotation included, from the header without unpacking the
        // pixels.
        raw->adjust_sizes_info_only();
        width = raw->imgdata.sizes.iwidth;
        height = raw->imgdata.sizes.iheight;
        return width > 0 && height > 0;
    }

    bool decode(const QString& fileName, int boxWidth, int boxHeight, QImage& out,
                const PictureModuleServices& services) override
    {
        QString dataError;
        auto raw = openRaw(fileName, &dataError);
        if (!raw)
            return false;
        libraw_image_sizes_t& s = raw->imgdata.sizes;
        // Comes before unpack(), which allocates the memory for the sensor data.
        services.checkPixelCap(fileName, s.width, s.height);
        int w = s.width, h = s.height;
        // Bit 4 marks a quarter turn. A 6000x4000 picture with flip 6 is compared with the box as
        // 4000x6000; with flip 3, a half turn, it stays 6000x4000.
        if (s.flip & 4)
            std::swap(w, h);
        raw->imgdata.params.output_bps = 8;
        raw->imgdata.params.use_camera_wb = 1;
        // half_size makes one pixel of each 2x2 block of sensor cells, so 6000x4000 comes out as
        // about 3000x2000. It has to be set before the processing below.
        raw->imgdata.params.half_size = services.reduction(w, h, boxWidth, boxHeight, 1) == 1 ? 1 : 0;
        int rc = raw->unpack();
        if (rc == LIBRAW_SUCCESS)
            rc = raw->dcraw_process();
        // Damage fails the load even when LibRaw returns success. The code from here on counts on
        // loadError() not returning, since img is used right after its null check.
        if (rc != LIBRAW_SUCCESS || !dataError.isEmpty())
            services.loadError(fileName, dataError.isEmpty() ? QString::fromUtf8(libraw_strerror(rc)) : dataError);
        libraw_processed_image_t* img = raw->dcraw_make_mem_image(&rc);
        if (!img)
            services.loadError(fileName, QString::fromUtf8(libraw_strerror(rc)));
        // LibRaw allocated this block and must free it; the guard does so on an exception as well.
        std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> guard(img, LibRaw::dcraw_clear_mem);
        if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1))
            services.loadError(fileName, QStringLiteral("Unsupported RAW output"));
        out = services.newImage(img->width, img->height, QImage::Format_RGB32);
        if (out.isNull())
            services.loadError(fileName, QStringLiteral("Not enough memory"));
        // LibRaw's rows are packed without padding: 3000 pixels of 3 colours take 9000 bytes. The
        // QImage's rows are found through scanLine(), and a single grey value is repeated for red,
        // green and blue.
        const int stride = img->width * img->colors;
        for (int y = 0; y < img->height; ++y) {
            const uchar* p = img->data + qint64(y) * stride;
            QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < img->width; ++x, p += img->colors)
                row[x] = img->colors == 3 ? qRgb(p[0], p[1], p[2]) : qRgb(p[0], p[0], p[0]);
        }
        return true;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT RawPictureDecoder* vornRawPictureDecoder()
{
    // Belongs to the module, so the caller must not delete it.
    static LibRawDecoder decoder;
    return &decoder;
}
