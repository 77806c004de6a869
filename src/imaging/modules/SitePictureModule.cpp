// The site's pictures for a program that does not carry the picture code
// (see SitePictures.h): this module links it, with Qt's GUI library.

#include "SitePictureWriter.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT SitePictureWriter* vornSitePictureWriter() { return LinkedSitePictureWriter(); }
