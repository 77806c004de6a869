// The agency logo's temporary copy (declared in PropertyImages.h). Apart from
// the picture code: the web site's build reads it without carrying that code.

#include "PropertyImages.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString AgencyLogoTempFile;

void DeleteAgencyLogoTempFile()
{
    if (!AgencyLogoTempFile.isEmpty() && QFileInfo(AgencyLogoTempFile).isFile())
        QFile::remove(AgencyLogoTempFile);
    AgencyLogoTempFile.clear();
}

namespace {

// Only the file-name part, made safe: the name comes from the shared database.
QString safeLogoName(const QString& stored)
{
    const QString name = MakeSafeFileName(StoredFileName(stored), false, false);
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

} // namespace

void WriteAgencyLogoTempFile(const QString& storedName, const QByteArray& logo)
{
    DeleteAgencyLogoTempFile();
    const QString name = safeLogoName(storedName);
    if (logo.isEmpty() || name.isEmpty())
        return;
    const QString folder = TempFolderPath.isEmpty() ? GetTempFolder() : TempFolderPath;
    QDir().mkpath(folder);
    QFile file;
    const QString path = CreateUniqueFile(IncludeTrailingSlash(folder) + name, QString(), file);
    const bool written = file.write(logo) == logo.size();
    file.close();
    if (!written) {
        QFile::remove(path);
        throw VornException(QStringLiteral("Unable to write file \"%1\".").arg(path));
    }
    AgencyLogoTempFile = path;
}

QString CurrentAgencyLogoFile(TDataMod& dm)
{
    const SqlRows r = dm.DatabaseProperties().select(QStringLiteral("SELECT LogoFileName, LogoImageFile FROM Agency"));
    const QString stored = r.isEmpty() ? QString() : r.value(0, QStringLiteral("LogoFileName")).toString();
    const QByteArray logo = r.isEmpty() ? QByteArray() : r.value(0, QStringLiteral("LogoImageFile")).toByteArray();
    // Another copy may have loaded or cleared the logo since this one wrote its file.
    bool current = false;
    if (!AgencyLogoTempFile.isEmpty() && !logo.isEmpty()
        && QFileInfo(AgencyLogoTempFile).suffix() == QFileInfo(safeLogoName(stored)).suffix()) {
        QFile file(AgencyLogoTempFile);
        current = file.size() == logo.size() && file.open(QIODevice::ReadOnly) && file.readAll() == logo;
    }
    if (!current)
        WriteAgencyLogoTempFile(stored, logo);
    return AgencyLogoTempFile;
}
