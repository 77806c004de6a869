#pragma once
// Pictures fitted into a target size for forms, web pages and response texts.

#include <QImage>
#include <QSize>
#include <QString>

// Loads the picture fitted into the bitmap's current size (aspect kept, never
// enlarged, Lanczos resampling); the bitmap takes the fitted size. A reduced
// picture is sharpened. A missing or unreadable file leaves the bitmap
// unchanged; returns false then.
bool LoadBitmapFitted(QImage& Bitmap, const QString& FileName);
// Loads a picture for a control of the given size: decoded near that size,
// fitted, resampled and sharpened. A null image when the file is missing or
// not a picture.
QImage LoadFittedThumbnail(const QString& fileName, const QSize& box);
