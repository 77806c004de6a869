#pragma once
// Separable Lanczos resampling (radius 3) of 32-bit bitmaps. When a picture
// is reduced the kernel is widened by the reduction factor, so that every
// source pixel contributes and fine detail does not alias into moire.

#include <QImage>

// The picture resampled to width x height (both at least 1). The result is
// Format_ARGB32; transparent pixels are weighted by their alpha.
QImage ResampleLanczos(const QImage& source, int width, int height);

// One plane of 8-bit samples (a JPEG's luma or one of its chroma planes)
// resampled into dst, with the kernel of ResampleLanczos. spanX and spanY
// are how many source samples the destination covers: the source's size
// (0), or a little more for a chroma plane of a picture of odd size, whose
// last sample stands for one pixel and its copy; halfLastX and halfLastY
// then put that sample's centre on its one pixel's, a quarter of a sample
// nearer the start. beginX and beginY are where in the source (in its
// samples) the destination begins: 0, or half a sample for a chroma plane
// mirrored across a side of odd size. False when memory runs out.
bool ResampleLanczosPlane(const uchar* src, qsizetype srcStride, int srcWidth, int srcHeight, uchar* dst,
                          qsizetype dstStride, int dstWidth, int dstHeight, double spanX = 0.0, double spanY = 0.0,
                          bool halfLastX = false, bool halfLastY = false, double beginX = 0.0, double beginY = 0.0);

// A plane of width x height samples turned and mirrored as EXIF orientation
// 1..8 asks, into dst (height x width for 5..8).
void TurnPlane(const uchar* src, qsizetype srcStride, int width, int height, uchar* dst, qsizetype dstStride,
               int orientation);

// Whether the processor has the vector (AVX2) passes, and switching them off
// and on (returns the previous setting), so tests can hold them against the
// plain loops. The result is the same either way.
bool LanczosHasVectorPaths();
bool LanczosVectorPaths(bool use);
