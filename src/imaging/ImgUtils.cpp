/*
 * Loads, measures, fits, flattens, watermarks and saves still pictures on top of imagecodecs. A
 * format found by FindPictureFormat is asked first; other files go to the built-in decoders.
 * Pictures for a set of boxes come by two routes: LoadImageBoxes decodes once in colour and passes
 * the result to FitBitmap for each box, while EncodeJpegBoxes and EncodeJpegSized resample a
 * JPEG's luma and chroma planes without converting them to colours. The plane route answers with
 * an empty result when it cannot handle a file, which leaves the file to the colour route.
 * Functions that decode call initialiseReaders first, and the plane buffers are kept per thread.
 */
#include "ImgUtils.h"

#include "ExifUtils.h"
#include "Exifrotation.h"
#include "GraphicFx.h"
#include "IPTCUtils.h"
#include "ImageCodecs.h"
#include "LanczosResampler.h"
#include "PictureFormats.h"
#include "QvExif.h"
#include "SitePictureWriter.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// Where the picture code is linked in, a site build makes its pictures with it
// rather than through the module.
[[maybe_unused]] const bool siteWriterLinked = (LinkSitePictureWriter(&LinkedSitePictureWriter), true);

// Called ahead of the decoding work by the functions that read pictures. Several threads may
// arrive together: one sets the limit while the others wait, so no decoder starts before it is in
// force.
void initialiseReaders()
{
    static std::once_flag once;
    // Qt refuses pictures above 128 MB by default, which is a 33-megapixel
    // photograph; our own cap of 250 megapixels is checked before decoding.
    std::call_once(once, [] { QImageReader::setAllocationLimit(1100); });
}

[[noreturn]] void throwMissing(const QString& fileName)
{
    throw VornException(QStringLiteral("Unable to load image \"%1\": the file does not exist.").arg(fileName));
}

// Header of a still picture; false when the file is of no kind we read.
bool readStillHeader(const QString& fileName, imagecodecs::Header& header)
{
    using namespace imagecodecs;
    if (!QFileInfo::exists(fileName))
        throwMissing(fileName);
    const Kind kind = detectKind(fileName);
    // A header that claims its kind but cannot be read raises here, so the second attempt below
    // runs only after a plain false.
    if (readHeader(fileName, kind, header))
        return true;
    // The first detection may have said Raw merely because of the extension. The file is then
    // judged by content alone, so another kind of picture under a RAW extension still gets its
    // size read.
    return kind == Kind::Raw && readHeader(fileName, detectKind(fileName, false), header);
}

// Compares only what follows the last dot, in lower case, so "a.b.JPG" matches "jpg". The listed
// extensions must therefore be lower case and without a dot.
bool hasImageExtension(const QString& fileName, std::initializer_list<const char*> extensions)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const char* e : extensions)
        if (suffix == QLatin1String(e))
            return true;
    return false;
}

} // namespace

namespace {

// LoadImage, but a picture that cannot be transparent comes as Format_RGB32.
bool loadPicture(QImage& bitmap, const QString& fileName, int maxHeight, int maxWidth)
{
    initialiseReaders();
    // Comes before the existence check, so a registered format deals with its own file names,
    // missing ones included.
    if (const auto format = FindPictureFormat(fileName)) {
        QImage picture;
        if (!format->load || !format->load(picture, fileName, maxHeight, maxWidth) || picture.isNull())
            return false;
        // Callers count on just two formats coming back: Format_RGB32 for opaque pictures and
        // Format_ARGB32 for the rest.
        bitmap = picture.convertToFormat(QImage::Format_ARGB32);
        return true;
    }
    if (!QFileInfo::exists(fileName))
        throwMissing(fileName);
    // A reduced decode needs both sides of the box; with either below 1 the picture is decoded in
    // full. Note the order: height comes first here, width first in decodeFile.
    const bool hint = maxHeight >= 1 && maxWidth >= 1;
    QImage picture;
    if (!imagecodecs::decodeFile(fileName, hint ? maxWidth : 0, hint ? maxHeight : 0, picture))
        return false;
    bitmap = std::move(picture);
    return true;
}

} // namespace

// The box is only a hint for the decoder, so the picture may come back larger than it; callers
// that need an exact size resample afterwards. The caller's bitmap is replaced only on success and
// keeps its content when false is returned or an exception passes through.
bool LoadImage(QImage& bitmap, const QString& fileName, int maxHeight, int maxWidth)
{
    QImage picture;
    if (!loadPicture(picture, fileName, maxHeight, maxWidth))
        return false;
    // Every alpha byte of an opaque picture is 255 already: a new label, no pass.
    if (picture.format() == QImage::Format_RGB32)
        picture.reinterpretAsFormat(QImage::Format_ARGB32);
    bitmap = std::move(picture);
    return true;
}

bool LoadFlattenedImage(QImage& bitmap, const QString& fileName, QRgb backgroundColor)
{
    QImage picture;
    // Zero for both sides asks for the full size.
    if (!loadPicture(picture, fileName, 0, 0) || picture.isNull())
        return false;
    if (picture.format() != QImage::Format_RGB32) {
        FlattenAlpha32(picture, backgroundColor);
        // Every pixel is opaque now: the label changes, the bytes stay.
        picture.reinterpretAsFormat(QImage::Format_RGB32);
    }
    bitmap = std::move(picture);
    return true;
}

// Maps bits per pixel to a small code: 24 (three samples of 8 bits) gives 6. Depths outside the
// list, such as 48, give 0, which GetImageFileInfo takes as unknown.
int ColorDepthCode(int bitsTimesSamples)
{
    switch (bitsTimesSamples) {
    case 1: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 4;
    case 16: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
    }
}

// With raiseErrors false, each standard exception becomes a plain false; with it true, the message
// is passed on behind a prefix. A file of no known kind gives false either way.
bool GetImageFileInfo(const QString& fileName, TImageFileInfo& info, bool raiseErrors)
{
    initialiseReaders();
    try {
        if (const auto format = FindPictureFormat(fileName))
            return format->info && format->info(fileName, info);
        imagecodecs::Header header;
        if (!readStillHeader(fileName, header))
            return false;
        info.Height = header.height;
        info.Width = header.width;
        // An unknown depth leaves the caller's ColorDepth as it was instead of overwriting it with
        // 0.
        if (const int code = ColorDepthCode(header.bitsTimesSamples))
            info.ColorDepth = code;
        return true;
    } catch (const std::exception& e) {
        if (!raiseErrors)
            return false;
        // A VornException carries its text as a QString; other exceptions offer only the bytes of
        // what(), read here as UTF-8.
        const auto* v = dynamic_cast<const VornException*>(&e);
        const QString message = v ? v->message() : QString::fromUtf8(e.what());
        throw VornException(QStringLiteral("Unable to get image file info (GetImageFileInfo)\r\n") + message);
    }
}

// Fits a size into a box, keeping its proportions and never enlarging. The longer side is set to
// its limit first, and if the other side then overshoots, that one is set to its limit instead. A
// picture 3000 high and 4000 wide in a box 450 high and 800 wide first becomes 600 x 800; 600
// exceeds 450, so the result is 450 high and 600 wide. Heights come before widths in the
// arguments.
void ScaleHeightWidth(int heightIn, int widthIn, int maxHeight, int maxWidth, int& heightOut, int& widthOut)
{
    if (heightIn <= 0 || widthIn <= 0)
        throw EInternalError(QStringLiteral("Internal error: Illegal heightIn in ScaleHeightWidth()"));
    if (maxHeight >= heightIn && maxWidth >= widthIn) {
        heightOut = heightIn;
        widthOut = widthIn;
    } else if (heightIn < widthIn) {
        widthOut = maxWidth;
        heightOut = mulDivRound(maxWidth, heightIn, widthIn);
        if (heightOut > maxHeight) {
            heightOut = maxHeight;
            widthOut = mulDivRound(maxHeight, widthIn, heightIn);
        }
    } else {
        heightOut = maxHeight;
        widthOut = mulDivRound(maxHeight, widthIn, heightIn);
        if (widthOut > maxWidth) {
            widthOut = maxWidth;
            heightOut = mulDivRound(maxWidth, heightIn, widthIn);
        }
    }
    // Very thin pictures can round to nothing: 4000 x 1 fitted to a width of 100 gives a height of
    // 0.025, hence 0. One pixel is kept so that a picture can still be made.
    heightOut = std::max(1, heightOut);
    widthOut = std::max(1, widthOut);
}

void FlattenAlpha32(QImage& bitmap, QRgb backgroundColor)
{
    if (bitmap.isNull())
        return;
    // The loops below read each pixel as a QRgb, so the rows must be 32-bit by then.
    EnsureBitmap32(bitmap);
    const int br = qRed(backgroundColor), bg = qGreen(backgroundColor), bb = qBlue(backgroundColor);
    const int w = bitmap.width(), h = bitmap.height();
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(std::as_const(bitmap).constScanLine(y));
        // ANDing a whole row leaves 255 in the alpha byte only if each pixel has alpha 255, so one
        // test after the loop decides for the row.
        QRgb all = 0xff000000u;
        for (int x = 0; x < w; ++x)
            all &= line[x];
        if (qAlpha(all) == 255)   // an opaque row is left as it is (and not detached)
            continue;
        QRgb* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            const int a = qAlpha(c);
            if (a == 255)
                continue;
            // Ordinary blending with unmultiplied colours, rounded down. A channel of 200 with
            // alpha 128 over a background of 255 gives (255 * 127 + 200 * 128) / 255 = 227; alpha
            // 0 gives exactly the background.
            row[x] = qRgba((br * (255 - a) + qRed(c) * a) / 255, (bg * (255 - a) + qGreen(c) * a) / 255,
                           (bb * (255 - a) + qBlue(c) * a) / 255, 255);
        }
    }
}

void CopyMetadataToJpegStream(const QString& sourceFile, QByteArray& jpegStream, bool resetOrientation)
{
    const QFileInfo info(sourceFile);
    // Metadata is optional: a source that is missing or is a folder leaves the stream as it was.
    if (!info.isFile())
        return;
    const QString ext = info.suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
        TJpegSections sections;
        try {
            QFile file(sourceFile);
            if (!file.open(QIODevice::ReadOnly))
                throw VornException(file.errorString());
            TJpegSection exif, iptc, comment;
            // Only the first non-empty section of each sort is taken, wherever it stands in the
            // source. The list built below always has the order EXIF, IPTC, comment.
            for (const TJpegSection& s : ReadJpegSections(file)) {
                if (IsExifSection(s) && exif.Data.isEmpty())
                    exif = s;
                else if (s.Marker == JpegApp13 && iptc.Data.isEmpty())
                    iptc = s;
                else if (s.Marker == JpegComment && comment.Data.isEmpty())
                    comment = s;
            }
            for (const TJpegSection& s : {exif, iptc, comment})
                if (!s.Data.isEmpty())
                    sections.append(s);
        } catch (const VornException& e) {
            throw VornException(QStringLiteral("Unable to load IPTC information. ") + e.message());
        }
        if (sections.isEmpty())
            return;
        WriteJpegSections(jpegStream, sections);
        // imagecodecs has already turned the pixels as the EXIF orientation says, so a copied
        // orientation left in force would make viewers turn them again. This has to follow
        // WriteJpegSections, which brings the EXIF section into the stream.
        if (resetOrientation)
            WriteExifOrientation(jpegStream, 0);
    } else if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) {
        TExifInfo exif;
        // From a TIFF only the IPTC records are carried over, wrapped as the APP13 section in
        // which a JPEG holds them. Without any records the stream stays unchanged.
        if (!exif.LoadFromFile(sourceFile) || exif.IPTC.Records.isEmpty())
            return;
        const QByteArray app13 = BuildApp13Data(WrapIptcResource(BuildIptcBlock(exif.IPTC)));
        WriteJpegSections(jpegStream, {TJpegSection{JpegApp13, app13}});
    }
}

// Encodes in memory and writes no file; fileName serves for the extension check and the messages.
// The extension must agree with the format, or EInternalError is raised. The caller's bitmap
// itself is flattened, so its transparency is gone afterwards. Quality and metadataSource take
// effect for JPEG only.
QByteArray EncodeImageFile(const QString& fileName, QImage& bitmap, int quality, int format, QRgb backgroundColor,
                           const QString& metadataSource)
{
    if (format != ImageFormatJpeg && format != ImageFormatPng)
        throw EInternalError(QStringLiteral("Internal error in SaveImage(): unknown format %1").arg(format));
    if (bitmap.isNull())
        throw VornException(QStringLiteral("Unable to save image \"%1\": the picture is empty.").arg(fileName));
    FlattenAlpha32(bitmap, backgroundColor);
    QByteArray bytes;
    if (format == ImageFormatJpeg) {
        if (!hasImageExtension(fileName, {"jpg", "jpeg"}))
            throw EInternalError(QStringLiteral("Internal error in SaveImage(): File extension  of image \"")
                                 + fileName + QStringLiteral("\" is not a jpeg extension."));
        bytes = imagecodecs::encodeJpeg(bitmap, quality);
        if (!metadataSource.isEmpty())
            CopyMetadataToJpegStream(metadataSource, bytes, true);
    } else {
        if (!hasImageExtension(fileName, {"png", "ping"}))
            throw EInternalError(QStringLiteral("Internal error in SaveImage(): File extension  of image \"")
                                 + fileName + QStringLiteral("\" is not a ping extension."));
        bytes = imagecodecs::encodePng(bitmap);
    }
    return bytes;
}

void SaveImage(const QString& fileName, QImage& bitmap, int quality, int format, QRgb backgroundColor,
               const QString& metadataSource)
{
    // Encoding is finished before the target is opened, so an error in it leaves the existing file
    // alone.
    const QByteArray bytes = EncodeImageFile(fileName, bitmap, quality, format, backgroundColor, metadataSource);
    // Written beside the target and renamed over it: an existing picture is
    // never left half-written.
    QSaveFile file(fileName);
    // The order matters: commit is reached only after a complete write. On a failure before that,
    // QSaveFile drops its temporary file and the old target stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw VornException(QStringLiteral("Unable to save image \"%1\": %2").arg(fileName, file.errorString()));
}

void ResizeImageFile(const QString& sourceFile, const QString& destFile, int maxWidth, int maxHeight, int quality)
{
    QImage bitmap;
    // The box lets the decoder work at a reduced scale that still covers the fitted size, so the
    // exact size is left to the resampling below.
    if (!LoadImage(bitmap, sourceFile, maxHeight, maxWidth) || bitmap.isNull())
        throw VornException(
            QStringLiteral("Unable to resize image \"%1\": it is not a picture that can be read.").arg(sourceFile));
    if (bitmap.width() > maxWidth || bitmap.height() > maxHeight) {
        // Flattened before resampling, so that colours hidden under transparent pixels do not
        // spread into their visible neighbours.
        FlattenAlpha32(bitmap, OpaqueWhite);
        int height = 0, width = 0;
        ScaleHeightWidth(bitmap.height(), bitmap.width(), maxHeight, maxWidth, height, width);
        bitmap = ResampleLanczos(bitmap, width, height);
        if (bitmap.isNull())
            throw VornException(QStringLiteral("Unable to resize image \"%1\": not enough memory.").arg(sourceFile));
    }
    const QString folder = QFileInfo(destFile).absolutePath();
    QDir().mkpath(folder);
    // Any name not ending in .png is written as JPEG, and SaveImage then insists on a jpg or jpeg
    // extension. The 100 passed for PNG has no effect.
    if (destFile.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        SaveImage(destFile, bitmap, 100, ImageFormatPng, OpaqueWhite);
    else
        SaveImage(destFile, bitmap, quality, ImageFormatJpeg, OpaqueWhite);
}

// Gives the logo's top left corner. Offsets count inwards from the edge the position names, and
// rightwards or downwards on a centred axis: bottom right with destW 1000, w 200 and offsetX 10
// gives x = 790. The result is negative when the logo does not fit, so callers must clip. An
// unknown position ignores the offsets.
QPoint LogoOrigin(int position, int destW, int destH, int w, int h, int offsetX, int offsetY)
{
    switch (position) {
    case lpCentre: return {offsetX + (destW - w) / 2, offsetY + (destH - h) / 2};
    case lpBottomLeft: return {offsetX, destH - offsetY - h};
    case lpBottomCentre: return {offsetX + (destW - w) / 2, destH - offsetY - h};
    case lpBottomRight: return {destW - w - offsetX, destH - offsetY - h};
    case lpTopLeft: return {offsetX, offsetY};
    case lpTopCentre: return {offsetX + (destW - w) / 2, offsetY};
    case lpTopRight: return {destW - w - offsetX, offsetY};
    case lpMiddleLeft: return {offsetX, offsetY + (destH - h) / 2};
    case lpMiddleRight: return {destW - w - offsetX, offsetY + (destH - h) / 2};
    default: return {0, 0};
    }
}

void DrawLogoBlended(QImage& dest, const QImage& logo, int position, int offsetX, int offsetY, int transparency)
{
    if (dest.isNull() || logo.isNull())
        return;
    EnsureBitmap32(dest);
    const QImage src = logo.convertToFormat(QImage::Format_ARGB32);
    // Turns a transparency in percent into an opacity of 0 to 255: 0 gives 255, 40 gives 153, 100
    // gives 0. The clamp covers percentages outside 0 to 100.
    const int master = std::clamp(255 - mulDivRound(transparency, 255, 100), 0, 255);
    const QPoint at = LogoOrigin(position, dest.width(), dest.height(), src.width(), src.height(), offsetX, offsetY);
    // The rectangle common to picture and logo, which keeps both row indexes in range. A logo
    // wholly outside leaves the loops nothing to do.
    const int x0 = std::max(0, at.x()), y0 = std::max(0, at.y());
    const int x1 = std::min(dest.width(), at.x() + src.width());
    const int y1 = std::min(dest.height(), at.y() + src.height());
    for (int y = y0; y < y1; ++y) {
        QRgb* d = reinterpret_cast<QRgb*>(dest.scanLine(y));
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y()));
        for (int x = x0; x < x1; ++x) {
            const QRgb f = s[x - at.x()];
            // The logo's own alpha scaled by the overall opacity, with 127 added to round to
            // nearest: alpha 128 at opacity 153 gives 77.
            const int a = (qAlpha(f) * master + 127) / 255;
            if (a == 0)
                continue;
            const QRgb b = d[x];
            auto mix = [a](int fc, int bc) { return (fc * a + bc * (255 - a) + 127) / 255; };
            // The last term keeps an opaque picture opaque: with a background alpha of 255 it adds
            // 255 - a to a.
            d[x] = qRgba(mix(qRed(f), qRed(b)), mix(qGreen(f), qGreen(b)), mix(qBlue(f), qBlue(b)),
                         a + (qAlpha(b) * (255 - a) + 127) / 255);
        }
    }
}

void DrawLogoEmbossed(QImage& dest, const QImage& logo, int position, int offsetX, int offsetY, int strength,
                      bool invert)
{
    if (dest.isNull() || logo.isNull())
        return;
    QImage mask(dest.size(), QImage::Format_ARGB32);
    if (mask.isNull())
        return;
    // The mask covers the whole picture in uniform grey, and only the relief's rectangle is
    // replaced, so the blend gets a mask of the same size as dest.
    mask.fill(qRgba(127, 127, 127, 255));
    QImage relief;
    EmbossBitmap(logo, relief);
    // Placed by the size of the relief, not of the logo, since it is the relief's rows that are
    // copied.
    const QPoint at = LogoOrigin(position, dest.width(), dest.height(), relief.width(), relief.height(), offsetX,
                                 offsetY);
    const int x0 = std::max(0, at.x()), y0 = std::max(0, at.y());
    const int x1 = std::min(mask.width(), at.x() + relief.width());
    const int y1 = std::min(mask.height(), at.y() + relief.height());
    for (int y = y0; y < y1; ++y) {
        QRgb* m = reinterpret_cast<QRgb*>(mask.scanLine(y));
        const QRgb* r = reinterpret_cast<const QRgb*>(relief.constScanLine(y - at.y()));
        for (int x = x0; x < x1; ++x)
            m[x] = r[x - at.x()];
    }
    WaterMarkBlend32(dest, mask, strength, invert);
}

// Strength and invert count only for the embossed logo, transparency only for the blended one.
void AddLogoToImage(QImage& dest, const QImage& logo, int position, int offsetX, int offsetY, bool embossed,
                    int strength, bool invert, int transparency)
{
    if (embossed)
        DrawLogoEmbossed(dest, logo, position, offsetX, offsetY, strength, invert);
    else
        DrawLogoBlended(dest, logo, position, offsetX, offsetY, transparency);
}

// fullSize is the size before any reduced decoding, and both the target size and the sharpening
// are decided from it. A 4000 x 3000 photograph decoded at 1000 x 750 for a box of that size is
// thus still sharpened, though the last step changed no dimension. Without a usable fullSize the
// picture's own size stands in.
QImage FitBitmap(const QImage& picture, int maxWidth, int maxHeight, QSize fullSize)
{
    if (picture.isNull())
        return {};
    if (!fullSize.isValid() || fullSize.isEmpty())
        fullSize = picture.size();
    int height = 0, width = 0;
    ScaleHeightWidth(fullSize.height(), fullSize.width(), maxHeight, maxWidth, height, width);
    QImage fitted = ResampleLanczos(picture, width, height);
    if (fitted.isNull())
        throw VornException(QStringLiteral("Unable to fit picture: not enough memory."));
    if (QSize(width, height) != fullSize)
        SharpenBitmap(fitted, 3);
    return fitted;
}

namespace {

// The largest of a picture's sizes fitted into each box (and decodeFor): a
// picture decoded once for all of them must cover it.
QSize largestFit(const imagecodecs::Header& info, const QList<QSize>& boxes, const QSize& decodeFor)
{
    int hintW = 0, hintH = 0;
    QList<QSize> scaleBoxes = boxes;
    if (decodeFor.isValid())
        scaleBoxes << decodeFor;
    // Width and height are maximised separately. For a 4000 x 3000 picture, boxes of 800 x 800 and
    // 400 x 600 fit as 800 x 600 and 400 x 300, so the answer is 800 x 600. decodeFor only raises
    // the decoding size; no picture is made for it.
    for (const QSize& box : std::as_const(scaleBoxes)) {
        int h = 0, w = 0;
        ScaleHeightWidth(info.height, info.width, box.height(), box.width(), h, w);
        hintW = std::max(hintW, w);
        hintH = std::max(hintH, h);
    }
    return QSize(hintW, hintH);
}

} // namespace

// Returns one picture per box, in the order of the boxes, or an empty list when the file is of no
// kind that can be read.
QList<QImage> LoadImageBoxes(const QString& fileName, const QList<QSize>& boxes, const QSize& decodeFor)
{
    QList<QImage> result;
    if (boxes.isEmpty())
        return result;
    QImage picture;
    QSize fullSize;
    if (FindPictureFormat(fileName)) {
        if (!LoadImage(picture, fileName))
            return result;
    } else {
        initialiseReaders();
        imagecodecs::Header info;
        if (!readStillHeader(fileName, info))
            return result;
        // A JPEG at the smallest scale M/8 that covers them (a half where a
        // third would do is nearly twice the pixels to decode and to fit).
        const QSize hint = largestFit(info, boxes, decodeFor);
        const int hintW = hint.width(), hintH = hint.height();
        const auto covering = [&](QSize) { return hint; };
        // False means the file is no JPEG; LoadImage then decodes it with the same size as its
        // hint.
        if (imagecodecs::decodeJpegCovering(fileName, covering, picture)) {
            picture.reinterpretAsFormat(QImage::Format_ARGB32);
        } else if (!LoadImage(picture, fileName, hintH, hintW)) {
            return result;
        }
        // Set only when the decoder really reduced the picture. Otherwise fullSize stays invalid
        // and FitBitmap goes by the picture itself.
        if (picture.width() < info.width && picture.height() < info.height)
            fullSize = QSize(info.width, info.height);
    }
    for (const QSize& box : boxes)
        result.append(FitBitmap(picture, box.width(), box.height(), fullSize));
    return result;
}

namespace {

// The planes of a decoded JPEG resampled to a picture of w x h with its
// chroma at half of that, as encodeJpegPlanes takes them.
void resamplePlanes(const imagecodecs::YCbCrPlanes& source, int w, int h, imagecodecs::YCbCrPlanes& fitted)
{
    const imagecodecs::Plane& y = source.y;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Each chroma sample made stands for two pixels of the result, the
    // last one of an odd side for one and its copy (as the encoder pads).
    const double spanX = 2.0 * cw * y.width / (double(w) * source.chromaX);
    // Spans are counted in source chroma samples and may run past the plane. With w = 5, a luma
    // width of 100 and chromaX 2, three samples are made and spanX is 6 * 100 / (5 * 2) = 60,
    // though the plane has 50: each takes 20, which is two result pixels, and the last one reaches
    // over the edge.
    const double spanY = 2.0 * ch * y.height / (double(h) * source.chromaY);
    bool ok = true;
    // A failed allocation is caught here so that it ends in the same VornException as a resampler
    // that returns false.
    try {
        fitted.y.reset(w, h);
        fitted.cb.reset(cw, ch);
        fitted.cr.reset(cw, ch);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ok = ok && ResampleLanczosPlane(y.row(0), y.stride, y.width, y.height, fitted.y.row(0), fitted.y.stride, w, h);
    for (int c = 0; ok && c < 2; ++c) {
        const imagecodecs::Plane& from = c ? source.cr : source.cb;
        imagecodecs::Plane& to = c ? fitted.cr : fitted.cb;
        ok = ResampleLanczosPlane(from.row(0), from.stride, from.width, from.height, to.row(0), to.stride, cw, ch,
                                  spanX, spanY, w % 2, h % 2, source.chromaBeginX, source.chromaBeginY);
    }
    if (!ok)
        throw VornException(QStringLiteral("Unable to fit picture: not enough memory."));
}

} // namespace

// Returns one JPEG per box in order, or an empty list when the plane route does not apply, in
// which case the caller has to take the colour route.
QList<QByteArray> EncodeJpegBoxes(const QString& fileName, const QList<QSize>& boxes, const QSize& decodeFor,
                                  int quality)
{
    QList<QByteArray> result;
    // A missing file is left to the colour path, which says so.
    if (boxes.isEmpty() || FindPictureFormat(fileName) || !QFileInfo::exists(fileName))
        return result;
    initialiseReaders();
    // The size comes from the frame the decoder reads (the planes are only made
    // when it is displayed as stored): the file is opened and read once.
    imagecodecs::Header info;
    // The planes' buffers are kept by each thread for its next photograph:
    // freeing them handed their pages back and the next one faulted them in again.
    thread_local imagecodecs::YCbCrPlanes source, fitted;
    // Called back during decoding with the displayed size. It must be stored before largestFit
    // reads it, as ScaleHeightWidth raises on the zeros info starts with.
    const auto covering = [&](QSize size) {
        info.width = size.width();
        info.height = size.height();
        return largestFit(info, boxes, decodeFor);
    };
    try {
        if (!imagecodecs::decodeJpegPlanesCovering(fileName, covering, source))
            return result;
    } catch (const VornException&) {
        return result;   // the colour path reads it again and says what is wrong with it
    }
    const imagecodecs::Plane& y = source.y;
    const QSize fullSize = y.width < info.width && y.height < info.height ? QSize(info.width, info.height)
                                                                         : QSize(y.width, y.height);
    for (const QSize& box : boxes) {
        // As FitBitmap: the same size, the same kernel, luma sharpened when the size changed.
        int h = 0, w = 0;
        ScaleHeightWidth(fullSize.height(), fullSize.width(), box.height(), box.width(), h, w);
        w = std::max(1, w);
        h = std::max(1, h);
        // source is only read, so one decode serves all boxes; fitted is overwritten for each, and
        // its padding is filled by the encoder.
        resamplePlanes(source, w, h, fitted);
        if (QSize(w, h) != fullSize)
            SharpenPlane(fitted.y.row(0), fitted.y.stride, w, h, 3);
        result.append(imagecodecs::encodeJpegPlanes(fitted, quality));
    }
    return result;
}

// Makes one JPEG of exactly the size wanted returns. An empty result means nothing was made, and
// size is then left untouched.
QByteArray EncodeJpegSized(const QString& fileName, const std::function<QSize(QSize)>& wanted, int quality, QSize& size)
{
    if (FindPictureFormat(fileName) || !QFileInfo::exists(fileName))
        return {};
    initialiseReaders();
    QSize need;
    const auto covering = [&](QSize shown) {
        // Kept outside the lambda because the resampling below needs it. An invalid size makes the
        // decoder return false: for a picture shown at 1600 x 1200, a wish for 2000 x 1500 would
        // enlarge it and ends that way.
        need = wanted(shown);
        // Nothing decoded for a size it cannot be brought to.
        if (need.isValid() && (need.isEmpty() || need.width() > shown.width() || need.height() > shown.height()))
            need = QSize();
        return need;
    };
    // As EncodeJpegBoxes, the buffers kept by each thread.
    thread_local imagecodecs::YCbCrPlanes source, fitted;
    try {
        if (!imagecodecs::decodeJpegPlanesCovering(fileName, covering, source))
            return {};
    } catch (const VornException&) {
        return {};   // the colour path reads it again and says what is wrong with it
    }
    resamplePlanes(source, need.width(), need.height(), fitted);
    size = need;
    return imagecodecs::encodeJpegPlanes(fitted, quality);
}
