#pragma once
// Pixel effects on 32-bit bitmaps (QImage::Format_ARGB32: bytes blue, green,
// red, alpha in memory). Every routine works on the images it is given only,
// so it may run on any thread.

#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdint>

// a * b / c computed in 64 bits, rounded to the nearest integer, halves away
// from zero; -1 when c is 0 (the Windows MulDiv the stored sizes were made with).
// Inline: callers that draw no picture (a site build's progress) need not carry the picture code.
inline int mulDivRound(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 num = qint64(a) * qint64(b);
    const bool negative = (num < 0) != (c < 0);
    const quint64 n = quint64(num < 0 ? -num : num);
    const quint64 d = quint64(c < 0 ? -qint64(c) : qint64(c));
    const quint64 q = (n + d / 2) / d; // halves round away from zero
    const qint64 r = negative ? -qint64(q) : qint64(q);
    return int(std::clamp<qint64>(r, INT32_MIN, INT32_MAX));
}

// Colour value with the bytes red, green, blue from the low end (0x00BBGGRR).
quint32 LightenColor(quint32 color, int percent);
// 32-bit colour 0xAARRGGBB; the alpha byte is kept.
quint32 LightenColor32(quint32 color, int percent);

using TSharpenKernel = std::array<int, 9>;

void Convolve3x3(QImage& bitmap, const TSharpenKernel& weights, int divisor);
void GetSharpenKernel(int level, TSharpenKernel& weights, int& divisor);
void SharpenBitmap(QImage& bitmap, int level);
// The same sharpening of one plane of 8-bit samples (a JPEG's luma).
void SharpenPlane(uchar* plane, qsizetype stride, int width, int height, int level);
// Whether the processor has the vector (AVX2) pass of Convolve3x3 for kernels
// whose eight outer weights are equal, and switching it off and on (returns
// the previous setting), so tests can hold it against the plain loops.
bool ConvolveHasVectorPath();
bool ConvolveVectorPath(bool use);
void EmbossBitmap(const QImage& source, QImage& dest);
void WaterMarkBlend32(QImage& dest, const QImage& mask, int strength, bool invert);

// Intensity of a pixel as the embossing sees it.
inline int PixelIntensity(QRgb c) { return (qRed(c) * 61 + qGreen(c) * 174 + qBlue(c) * 21) >> 8; }

// Makes sure a bitmap is in the 32-bit layout the routines expect.
void EnsureBitmap32(QImage& bitmap);
