/*
 * Fits a picture file to a label's current size, so the label must have its size first.
 */
#include "ThumbnailLoader.h"

#include "Thumbnails.h"

#include <QLabel>
#include <QPixmap>

void LoadThumbnail(QLabel* Image, const QString& FileName)
{
    if (!Image)
        return;
    const QImage picture = LoadFittedThumbnail(FileName, Image->size());
    if (!picture.isNull())
        Image->setPixmap(QPixmap::fromImage(picture));
}
