// The site picture writer over this library's picture code: what a site build
// did with its pictures itself, behind SitePictures().

#include "SitePictureWriter.h"

#include "ImageCodecs.h"
#include "ImgUtils.h"
#include "VornException.h"

#include <QImage>

// Holds the decoded logo, so that it is loaded once and then only read by each make call.
class SitePictureLogo {
public:
    QImage picture;
};

namespace {

bool jpegName(const QString& dest)
{
    return dest.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) || dest.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

class LinkedWriter final : public SitePictureWriter {
public:
    // The shared_ptr<void> still destroys the real type, so the buffer-keeping object lives until
    // the caller drops its last copy.
    std::shared_ptr<void> keepBuffers() override { return std::make_shared<imagecodecs::KeepPictureBuffers>(); }

    std::shared_ptr<const SitePictureLogo> loadLogo(const QString& fileName) override
    {
        auto logo = std::make_shared<SitePictureLogo>();
        if (!LoadImage(logo->picture, fileName) || logo->picture.isNull())
            return nullptr;
        return logo;
    }

    void resizeFile(const QString& source, const QString& dest, int maxWidth, int maxHeight, int quality) override
    {
        ResizeImageFile(source, dest, maxWidth, maxHeight, quality);
    }

    // Tries to encode all the JPEGs straight from the source first, and otherwise loads one image
    // per box, adds logos and encodes each. The index given to save is the position in pictures.
    void make(const QString& source, const QList<Picture>& pictures, const Options& o, const SitePictureLogo* logo,
              const std::atomic<bool>& stop, const std::function<void(qsizetype, const QByteArray&)>& save) override
    {
        QList<QSize> boxes;
        boxes.reserve(pictures.size());
        bool plain = true;   // JPEGs without a logo: made from the source's planes where it allows
        for (const Picture& p : pictures) {
            boxes << p.box;
            // One picture that needs a logo or is not a JPEG by name sends the whole batch down
            // the slower path.
            plain = plain && !(p.logo && logo) && jpegName(p.dest);
        }
        if (plain) {
            const QList<QByteArray> jpegs = EncodeJpegBoxes(source, boxes, o.decodeFor, o.quality);
            // On a count mismatch nothing has been saved yet, so the general path can start
            // afresh.
            if (jpegs.size() == boxes.size()) {
                for (qsizetype i = 0; i < boxes.size() && !stop; ++i)
                    save(i, jpegs[i]);
                return;
            }
        }
        QList<QImage> made = LoadImageBoxes(source, boxes, o.decodeFor);
        if (made.size() != boxes.size())
            throw VornException(QStringLiteral("Unable to load image %1.").arg(source));
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            // Checked between pictures only: one already begun is still finished and saved.
            if (stop)
                return;
            const Picture& p = pictures[i];
            QImage& picture = made[i];
            if (p.logo && logo)
                AddLogoToImage(picture, logo->picture, o.logoPosition, 0, 0, o.watermark, 100, false, 0);
            // Any name not ending in .png is encoded as JPEG.
            const bool png = p.dest.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
            save(i, EncodeImageFile(p.dest, picture, o.quality, png ? ImageFormatPng : ImageFormatJpeg, OpaqueWhite));
        }
    }
};

} // namespace

SitePictureWriter* LinkedSitePictureWriter()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static LinkedWriter writer;
    return &writer;
}
