#pragma once
// Pictures made by the tests themselves.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace imagingtest {

// A deterministic photograph-like picture: gradients, a few shapes and
// fine noise, opaque.
QImage makePhoto(int width, int height, quint32 seed = 1);

// A picture whose pixels are all one colour.
QImage makeFlat(int width, int height, QRgb colour);

QByteArray readAll(const QString& fileName);

// The quantisation tables of a JPEG: the payloads of its DQT segments, in
// file order, up to the first scan.
QByteArray jpegQuantisationTables(const QByteArray& jpeg);
void writeAll(const QString& fileName, const QByteArray& bytes);

// The JPEG with an EXIF block holding only the given orientation tag,
// inserted right after the start-of-image marker.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// Largest difference of any colour channel between two pictures of the
// same size; -1 when the sizes differ.
int maxChannelDiff(const QImage& a, const QImage& b);

// Names of the PNG chunks in file order.
QList<QByteArray> pngChunks(const QByteArray& png);

// Writers of formats our routines only read. Lossless for pictures of at
// most 256 colours (GIF) and any opaque picture (JPEG 2000, reversible).
bool writeGif(const QImage& image, const QString& fileName);
bool writeJpeg2000(const QImage& image, const QString& fileName, bool jp2Box, int resolutions = 3);

// A tiny uncompressed camera RAW file (DNG, RGGB mosaic, 16 bits) of a scene
// that is red on its left half and blue on its right half.
QByteArray makeDng(int width, int height, int orientation = 1);

// A CMYK JPEG as print shops send them (Adobe marker, inverted values) of a
// flat colour given as ink percentages.
QByteArray cmykJpeg(int width, int height, int c, int m, int y, int k);

// A YCbCr JPEG of the picture whose luma is sampled lumaH x lumaV times as
// densely as its chroma (2 x 2: 4:2:0, 2 x 1: 4:2:2, 1 x 1: 4:4:4).
QByteArray sampledJpeg(const QImage& picture, int lumaH, int lumaV, int quality = 90, bool progressive = false);

// A PNG that declares width x height but holds almost no data.
QByteArray pngBomb(quint32 width, quint32 height);

} // namespace imagingtest
