#include "SitePictures.h"

#include "ProgramModules.h"
#include "VornException.h"

namespace {

// Constant-initialised: set by the picture code's static initialisation, in whatever order that runs.
std::atomic<SitePictureWriter* (*)()> linkedWriter{nullptr};

} // namespace

void LinkSitePictureWriter(SitePictureWriter* (*linked)()) { linkedWriter = linked; }

SitePictureWriter& SitePictures()
{
    if (const auto linked = linkedWriter.load())
        return *linked();
    QString error;
    if (auto* writer = ProgramModuleObject<SitePictureWriter>("vorn_sitepictures", VORN_SITE_PICTURE_WRITER_ENTRY, &error))
        return *writer;
    throw VornException(QStringLiteral("The web pictures cannot be made: %1").arg(error));
}
