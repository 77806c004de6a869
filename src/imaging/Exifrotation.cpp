/*
 * Patches the orientation value inside an existing JPEG byte array, so the stream keeps its
 * length; the first APP1 section that holds an Exif block decides the result, even when that is
 * failure.
 */
#include "Exifrotation.h"

#include "ExifUtils.h"

bool WriteExifOrientation(QByteArray& jpeg, int degrees)
{
    const quint16 value = degrees == 90 ? 8 : degrees == 180 ? 3 : degrees == 270 ? 6 : 1;
    for (const TJpegSectionPos& p : LocateJpegSections(jpeg)) {
        if (p.Marker != JpegApp1 || p.DataLength < ExifTiffStart + 8
            || !jpeg.mid(p.DataStart, ExifTiffStart).startsWith(QByteArray("Exif\0", 5)))
            continue;
        const qsizetype tiffStart = p.DataStart + ExifTiffStart;
        TTiffSource source(reinterpret_cast<const uchar*>(jpeg.constData()) + tiffStart, p.DataLength - ExifTiffStart);
        quint32 first = 0;
        if (!ReadTiffHeader(source, first))
            return false;
        const qint64 at = FindIfd0ShortValue(source, 0x0112);
        if (at < 0)
            return false;
        // The offset counts from the TIFF header, so tiffStart is added again.
        PutU16(reinterpret_cast<uchar*>(jpeg.data()) + tiffStart + at, value, source.order);
        return true;
    }
    return false;
}
