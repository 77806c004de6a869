// The program's settings a site build starts from.

#include "WebSiteGenerator.h"

#include "DtaMod.h"
#include "Globals.h"
#include "PropertyImages.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebDesign.h"

#include <QDir>
#include <QFileInfo>

// Reads the globals anew on each call and returns a copy, so a caller that keeps the result does
// not see later changes to the settings.
WebGeneratorPaths DefaultWebGeneratorPaths()
{
    WebGeneratorPaths p;
    p.noImage = NoImageFileName;
    p.noImageThumbnail = NoImageThumbnailFileName;
    // The data module's picture folder counts only when the module exists and has a data location;
    // otherwise the global folder path is used.
    p.propertyImages = DataMod && !DataMod->dataLocation().isEmpty() ? DataMod->PropertyImagesFolder()
                                                                     : PropertyImagesFolderPath;
    p.agencyLogo = AgencyLogoTempFile;
    p.siteOutput = WebPublishOutputFolder;
    p.productName = ProductName;
    return p;
}

void DeleteQuickViewOutput()
{
    // An empty setting ends here, before any path is built from it for deleting.
    if (QuickViewOutputFolder.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QuickViewOutputFolder);
    if (QFileInfo(folder).isDir() && !IsFolderEmpty(folder))
        DeleteFolder(folder, false);
}

bool CreateWebPages(WebDesign& design, bool htmlOnly, const WebProgressCallback& progress)
{
    // Tested before the generator is made, because its second argument is fetched through DataMod.
    if (!DataMod || !DataMod->Connected())
        throw VornException(QStringLiteral("Unable to create web pages. The database is not open."));
    TWebSiteGenerator generator(design, DataMod->ReadOnlyConnection(), WebPublishOutputFolder);
    generator.CategoriesFileName = WebPublishCategoriesFile;
    generator.Progress = progress;
    return generator.CreateWebsite(htmlOnly);
}

bool CreateWebPages(bool htmlOnly, const WebProgressCallback& progress)
{
    if (!QFileInfo(WebPublishDesignFile).isFile())
        throw VornException(QStringLiteral("Unable to create web pages. Web design file \"%1\" does not exist. Select a "
                                           "web design in the Web Publish Options first.")
                                .arg(WebPublishDesignFile));
    const QString parent = TempFolderPath.isEmpty() ? GetTempFolder() : TempFolderPath;
    QDir().mkpath(parent);
    const QString folder = GetUniqueFolderName(parent, QStringLiteral("webdesignsettings"));
    // Deletes the unpacked design however the function ends. It is declared before the import, so
    // a failed import and an exception are covered too, and it runs after the build has returned,
    // when the design's files are no longer needed.
    struct RemoveFolder {
        QString path;
        ~RemoveFolder() { DeleteFolder(path, false); }
    } remove{folder};
    WebDesign design;
    SetWebDesignPaths(design, folder);
    if (!ImportWebDesign(design, WebPublishDesignFile, folder, true))
        return false;
    return CreateWebPages(design, htmlOnly, progress);
}
