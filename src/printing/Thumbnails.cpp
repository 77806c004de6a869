/*
 * Reads picture files and fits them into a box, turning decoding exceptions into a false or null
 * result so that a broken picture needs no handling by the caller.
 */
#include "Thumbnails.h"

#include "ImgUtils.h"

#include <QFileInfo>
#include <exception>

namespace {
// A picture that cannot be read is treated like no picture.
bool loadQuietly(QImage& picture, const QString& fileName, int maxHeight, int maxWidth)
{
    try {
        return LoadImage(picture, fileName, maxHeight, maxWidth) && !picture.isNull();
    } catch (const std::exception&) {
        return false;
    }
}
} // namespace

bool LoadBitmapFitted(QImage& Bitmap, const QString& FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    QImage picture;
    if (!loadQuietly(picture, FileName, 0, 0))
        return false;
    // The bitmap's size on entry is the box, so the width and height must be read before the
    // assignment replaces them.
    Bitmap = FitBitmap(picture, Bitmap.width(), Bitmap.height());
    return true;
}

QImage LoadFittedThumbnail(const QString& fileName, const QSize& box)
{
    if (!QFileInfo(fileName).isFile() || box.isEmpty())
        return {};
    TImageFileInfo info;
    QSize fullSize;
    try {
        if (GetImageFileInfo(fileName, info, false))
            fullSize = QSize(info.Width, info.Height);
    } catch (const std::exception&) {
    }
    QImage picture;
    if (!loadQuietly(picture, fileName, box.height(), box.width()))
        return {};
    // The picture may have been decoded smaller already, so the file's own size is passed along
    // when it is known.
    return FitBitmap(picture, box.width(), box.height(), fullSize.isValid() ? fullSize : picture.size());
}
