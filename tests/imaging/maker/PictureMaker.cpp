// Writes the test pictures whose writers link libraries the program loads
// only on first use (OpenJPEG), so that a test of that program can have them
// made by a second process without loading those libraries itself:
//   test_picture_maker <folder>
// writes there photo.jp2 (JPEG 2000, 64 x 48, flat 200/100/50), camera.dng
// (camera RAW, 32 x 24, red left half, blue right half), turned.jpg (64 x 48
// JPEG whose EXIF orientation turns it a quarter) and canon.jpg (a JPEG
// whose Canon maker note says "Macro Mode" is "Macro").

#include "ExifTestSupport.h"
#include "ImageCodecs.h"
#include "ImagingTestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_picture_maker <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    using namespace imagingtest;
    using namespace exiftest;
    if (!writeJpeg2000(makeFlat(64, 48, qRgb(200, 100, 50)), folder.filePath("photo.jp2"), true))
        return 1;
    writeAll(folder.filePath("camera.dng"), makeDng(32, 24));
    writeAll(folder.filePath("turned.jpg"), withExifOrientation(plainJpeg(64, 48), 6));
    const QByteArray canon = makerExif(true, "Canon", 2 + 12 + 4 + 2 * 8, [](quint32 at) {
        return noteIfd(true, {shorts(0x0001, {16, 1, 0, 3, 0, 0, 0, 0})}, at, 0);
    });
    writeAll(folder.filePath("canon.jpg"), withSections(plainJpeg(), {exifSection(canon)}));
    return 0;
}
