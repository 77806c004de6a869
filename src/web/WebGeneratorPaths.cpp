// The program's settings a site build starts from.

#include "WebSiteGenerator.h"

#include "DtaMod.h"
#include "Globals.h"
#include "PropertyImages.h"
#include "QvUtils.h"

#include <QDir>
#include <QFileInfo>

WebGeneratorPaths DefaultWebGeneratorPaths()
{
    WebGeneratorPaths p;
    p.noImage = NoImageFileName;
    p.noImageThumbnail = NoImageThumbnailFileName;
    p.propertyImages = DataMod && !DataMod->dataLocation().isEmpty() ? DataMod->PropertyImagesFolder()
                                                                     : PropertyImagesFolderPath;
    p.agencyLogo = AgencyLogoTempFile;
    p.siteOutput = WebPublishOutputFolder;
    p.productName = ProductName;
    return p;
}

void DeleteQuickViewOutput()
{
    if (QuickViewOutputFolder.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QuickViewOutputFolder);
    if (QFileInfo(folder).isDir() && !IsFolderEmpty(folder))
        DeleteFolder(folder, false);
}
