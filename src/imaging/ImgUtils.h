#pragma once
// Picture files and 32-bit bitmaps: loading any supported picture, reading a
// picture's size from its header, fitting a size into a box, resizing a file,
// stamping a logo or watermark, saving as JPEG or PNG.
//
// Bitmaps are QImage in Format_ARGB32 (blue, green, red, alpha in memory,
// alpha 255 opaque). Nothing here touches widgets or shared state other than
// the picture-format registry, so every routine may run on a worker thread.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

struct TImageFileInfo {
    int Height = 0;
    int Width = 0;
    int ColorDepth = 0; // 1..7, see ColorDepthCode
};

// SaveImage formats.
constexpr int ImageFormatJpeg = 0;
constexpr int ImageFormatPng = 1;

// Logo anchors of AddLogoToImage.
enum TLogoPosition : quint8 {
    lpCentre = 0,
    lpBottomLeft = 1,
    lpBottomCentre = 2,
    lpBottomRight = 3,
    lpTopLeft = 4,
    lpTopCentre = 5,
    lpTopRight = 6,
    lpMiddleLeft = 7,
    lpMiddleRight = 8,
};

constexpr QRgb OpaqueWhite = 0xFFFFFFFF;

// Loads any supported picture into bitmap (Format_ARGB32). With both hints at
// least 1 a large JPEG, JPEG 2000 or RAW picture is decoded at a reduced scale
// that still covers the picture fitted into MaxWidth x MaxHeight. A file of no
// recognised kind (zero bytes, text, ...) leaves bitmap unchanged and raises
// nothing; the result then is false. Raises on a failed load, on a missing
// file and on a picture above 250 megapixels.
bool LoadImage(QImage& bitmap, const QString& fileName, int maxHeight = 0, int maxWidth = 0);

// LoadImage without a size hint, every pixel then blended onto
// backgroundColor (FlattenAlpha32), as Format_RGB32 (alpha bytes 255). A
// picture that cannot be transparent (JPEG, RAW) skips the blending pass.
bool LoadFlattenedImage(QImage& bitmap, const QString& fileName, QRgb backgroundColor);

// Size and colour depth from the file's header, without decoding the picture.
bool GetImageFileInfo(const QString& fileName, TImageFileInfo& info, bool raiseErrors);

// ColorDepth code of bits per sample times samples per pixel; 0 for a product
// without a code.
int ColorDepthCode(int bitsTimesSamples);

// Fits a size into a box keeping the aspect ratio, never enlarging.
void ScaleHeightWidth(int heightIn, int widthIn, int maxHeight, int maxWidth, int& heightOut, int& widthOut);

// Writes bitmap as JPEG (format 0, quality 1..100) or PNG (format 1); pixels
// that are not opaque are first blended onto backgroundColor, in bitmap
// itself. The file is replaced only once the new one is complete. With a
// metadataSource a JPEG carries that picture's metadata, its orientation
// reset to 1 (the pixels are already turned); no caller passes one, so
// saved pictures carry nothing of their source.
void SaveImage(const QString& fileName, QImage& bitmap, int quality, int format, QRgb backgroundColor,
               const QString& metadataSource = QString());
// The bytes SaveImage writes to fileName, with its checks and messages; for
// output written another way (a site build's pictures, not synced to disk).
QByteArray EncodeImageFile(const QString& fileName, QImage& bitmap, int quality, int format, QRgb backgroundColor,
                           const QString& metadataSource = QString());

// Writes the metadata of sourceFile into a JPEG stream: a JPEG source's
// EXIF, IPTC and comment sections (orientation reset to 1 when asked), a
// TIFF source's IPTC records as an APP13 section. A missing source, or one
// of another kind, leaves the stream as it is. Raises as TExifInfo does.
void CopyMetadataToJpegStream(const QString& sourceFile, QByteArray& jpegStream, bool resetOrientation);

// Loads sourceFile, fits it into maxWidth x maxHeight when larger and saves it
// as destFile (PNG when its name ends in ".png", otherwise JPEG at quality).
void ResizeImageFile(const QString& sourceFile, const QString& destFile, int maxWidth, int maxHeight, int quality);

// Stamps logo onto dest at one of the nine anchors: drawn blended with the
// given transparency (percent), or embossed as a watermark of the given
// strength (percent).
void AddLogoToImage(QImage& dest, const QImage& logo, int position, int offsetX, int offsetY, bool embossed,
                    int strength, bool invert, int transparency);
void DrawLogoBlended(QImage& dest, const QImage& logo, int position, int offsetX, int offsetY, int transparency);
void DrawLogoEmbossed(QImage& dest, const QImage& logo, int position, int offsetX, int offsetY, int strength,
                      bool invert);
// Top-left corner of a w x h logo on a destW x destH picture.
QPoint LogoOrigin(int position, int destW, int destH, int w, int h, int offsetX, int offsetY);

// Blends every pixel that is not opaque onto backgroundColor.
void FlattenAlpha32(QImage& bitmap, QRgb backgroundColor);

// The picture fitted into maxWidth x maxHeight (aspect kept, never enlarged),
// resampled with the Lanczos kernel and sharpened at level 3 when its size
// changed. fullSize is the picture's size in its file when it was decoded at
// a reduced scale (the fit and the "changed" test use it).
QImage FitBitmap(const QImage& picture, int maxWidth, int maxHeight, QSize fullSize = QSize());

// Decodes a picture once and fits it into each box (width x height), as
// FitBitmap does. Empty when the file is of no recognised kind; raises as
// LoadImage does. decodeFor, when valid, is a box the decoding scale must
// cover too: a caller that makes the same box alone or with others gets the
// same picture when it always names the same decodeFor.
QList<QImage> LoadImageBoxes(const QString& fileName, const QList<QSize>& boxes, const QSize& decodeFor = QSize());

// LoadImageBoxes then a JPEG of each picture at quality, as SaveImage writes
// it, for an ordinary YCbCr JPEG (of any EXIF orientation: its planes are
// turned): worked on its luma and chroma planes, never made into colours,
// and only the luma sharpened. Empty when the file is not such a JPEG (LoadImageBoxes then
// takes it); raises as LoadImageBoxes does.
QList<QByteArray> EncodeJpegBoxes(const QString& fileName, const QList<QSize>& boxes, const QSize& decodeFor,
                                  int quality);

// A JPEG brought to exactly the size wanted(displayed size) asks for (not
// larger than it is) and encoded at quality, from its planes as
// EncodeJpegBoxes makes them, decoded at the same scale, resampled with the
// same kernel and not sharpened; size is set to what was made. Empty, with
// nothing set, when the file is not such a JPEG or no smaller size is asked
// for (the caller's colour path then takes it, and says what is wrong).
QByteArray EncodeJpegSized(const QString& fileName, const std::function<QSize(QSize)>& wanted, int quality, QSize& size);
