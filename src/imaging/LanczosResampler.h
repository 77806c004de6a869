#pragma once
// Separable Lanczos resampling (radius 3) of 32-bit bitmaps. When a picture
// is reduced the kernel is widened by the reduction factor, so that every
// source pixel contributes and fine detail does not alias into moire.

#include <QImage>

// The picture resampled to width x height (both at least 1). The result is
// Format_ARGB32; transparent pixels are weighted by their alpha.
QImage ResampleLanczos(const QImage& source, int width, int height);

// Whether the processor has the vector (AVX2) passes, and switching them off
// and on (returns the previous setting), so tests can hold them against the
// plain loops. The result is the same either way.
bool LanczosHasVectorPaths();
bool LanczosVectorPaths(bool use);
