#pragma once
// The web site's pictures: each source decoded once and fitted into its boxes,
// the logo laid on where asked, then encoded. That code needs Qt's picture
// classes, and with them the GUI library and some thirty libraries it loads,
// which a build that makes no picture has no use for: a program that carries
// the picture code uses its own writer, any other opens the module
// "vorn_sitepictures" when the first picture must be made.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class SitePictureLogo;   // a decoded logo, known only to the writer

class SitePictureWriter {
public:
    struct Picture {
        QString dest;    // its file: ".png" is written as PNG, anything else as JPEG
        QSize box;       // fitted into
        bool logo = false;
    };
    struct Options {
        QSize decodeFor;   // the scale every source is decoded at (see LoadImageBoxes)
        int quality = 85;
        int logoPosition = 0;
        bool watermark = false;
    };
    virtual ~SitePictureWriter() = default;
    // Large picture buffers are kept for reuse while the returned object lives.
    virtual std::shared_ptr<void> keepBuffers() = 0;
    // The logo decoded; null when the file cannot be read as a picture. May
    // raise as LoadImage does.
    virtual std::shared_ptr<const SitePictureLogo> loadLogo(const QString& fileName) = 0;
    // As ResizeImageFile (the agency logo).
    virtual void resizeFile(const QString& source, const QString& dest, int maxWidth, int maxHeight, int quality) = 0;
    // Makes the pictures of source in order, handing each to save (its index
    // and the bytes of its file) as soon as it is made; makes no more once
    // stop is set. Raises VornException when the source cannot be read.
    virtual void make(const QString& source, const QList<Picture>& pictures, const Options& options,
                      const SitePictureLogo* logo, const std::atomic<bool>& stop,
                      const std::function<void(qsizetype index, const QByteArray& bytes)>& save) = 0;
};

// The writer linked into this program, else the module's, loaded by the first
// call (from any thread). Raises VornException when the module cannot be loaded.
SitePictureWriter& SitePictures();

// Set while the picture code is linked in (from its static initialisation).
void LinkSitePictureWriter(SitePictureWriter* (*linked)());

// The module's entry point.
extern "C" {
using SitePictureWriterEntry = SitePictureWriter* (*)();
}
#define VORN_SITE_PICTURE_WRITER_ENTRY "vornSitePictureWriter"
