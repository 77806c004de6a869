#include "QuickView.h"

#include "DtaMod.h"
#include "Globals.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebDesign.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

QString QuickViewCancelledMessage()
{
    return QStringLiteral("Creating Quick View cancelled by user.");
}

QString QuickViewDesignMissingMessage(const QString& fileName)
{
    return QStringLiteral("Unable to create quick view. Quick view design file \"") + fileName
        + QStringLiteral("\" does not exist. Specify a valid quick view design file in the quick view options window.");
}

QString QuickViewBuilder::Build(DbConnection& propertyDb)
{
    DecodedPictureCount = 0;
    const QString designFile = DesignFile.isEmpty() ? QuickViewDesignFile : DesignFile;
    if (!QFileInfo(designFile).isFile())
        throw VornException(QuickViewDesignMissingMessage(QDir::toNativeSeparators(designFile)));
    QList<int> ids;
    for (int id : PropertyIDs)
        if (id > 0)
            ids << id;
    if (ids.isEmpty() || OutputFolder.trimmed().isEmpty())
        return QString();
    if (!Gallery)
        ids = ids.mid(0, 1);

    // The design: the editor's as saved, or the file unpacked into a private
    // folder of this copy's temporary folder (0700, never shared).
    std::unique_ptr<QTemporaryDir> work;
    WebDesign unpacked;
    WebDesign* design = EditedDesign;
    if (!design) {
        const QString parent = TempFolderPath.isEmpty() ? GetTempFolder() : TempFolderPath;
        QDir().mkpath(parent);
        work = std::make_unique<QTemporaryDir>(IncludeTrailingSlash(parent) + QStringLiteral("vornquickview-XXXXXX"));
        if (!work->isValid())
            throw VornException(QStringLiteral("Unable to create a folder in \"%1\".").arg(QDir::toNativeSeparators(parent)));
        // A folder that does not exist yet: the import then has nothing to replace.
        const QString folder = work->path() + QStringLiteral("/design");
        SetWebDesignPaths(unpacked, folder);
        ImportWebDesign(unpacked, designFile, folder, true);
        design = &unpacked;
    }

    QString output = QDir::fromNativeSeparators(OutputFolder);
    while (output.size() > 1 && output.endsWith(QLatin1Char('/')))
        output.chop(1);
    if (!QDir().mkpath(output))
        throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(QDir::toNativeSeparators(output)));
    TWebSiteGenerator generator(*design, propertyDb, output);
    generator.Progress = Progress;
    generator.Poll = Poll;
    if (!PropertyImagesFolder.isEmpty())
        generator.PropertyImagesFolder = PropertyImagesFolder;
    // Every build reads the templates of the design it renders.
    generator.LoadDesignTemplates = true;
    const QString page = generator.CreateQuickView(ids, !Gallery);
    DecodedPictureCount = generator.DecodedPictureCount();
    return page;
}

QString QuickViewBuilder::Build()
{
    if (!DataMod || !DataMod->Connected())
        throw VornException(QStringLiteral("Unable to create quick view. The database is not open."));
    return Build(DataMod->ReadOnlyConnection());
}
