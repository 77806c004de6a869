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
void writeAll(const QString& fileName, const QByteArray& bytes);

// The JPEG with an EXIF block holding only the given orientation tag,
// inserted right after the start-of-image marker.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// Largest difference of any colour channel between two pictures of the
// same size; -1 when the sizes differ.
int maxChannelDiff(const QImage& a, const QImage& b);

// Names of the PNG chunks in file order.
QList<QByteArray> pngChunks(const QByteArray& png);

} // namespace imagingtest
