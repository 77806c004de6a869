#include "PropertyImages.h"

#include "DtaMod.h"
#include "Globals.h"
#include "ImgUtils.h"
#include "PromptService.h"
#include "PropertyRecords.h"
#include "RecordConflict.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

namespace {

ImageResizeQuestion& resizeQuestion()
{
    static ImageResizeQuestion question;
    return question;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString imagesFolderPath(TDataMod& dm)
{
    return dm.Connected() || !dm.dataLocation().isEmpty() ? dm.PropertyImagesFolder() : PropertyImagesFolderPath;
}

// Stored names come from a shared database: act only on regular files.
bool isRegularFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool samePath(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

QString replaceExtension(const QString& path, const QString& ext)
{
    return RemoveFileExt(path) + ext;
}

void requireOpen(Dataset* q, const char* name)
{
    if (!q || !q->isOpen())
        throw EInternalError(QStringLiteral("Internal error: %1 is not open.").arg(QLatin1String(name)));
}

// Gives the rows of a query SortID 1, 2, 3 ... in their order, in a
// transaction of their own.
void renumber(TDataMod& dm, Dataset* q, const QString& table, const QString& key, bool keepRow)
{
    requireOpen(q, table.toLatin1().constData());
    q->checkBrowseMode();
    const int row = q->currentRow();
    const qint64 keep = row >= 0 ? q->asInt(key) : -1;
    {
        Transaction t(dm.DatabaseProperties(), Transaction::RequireOutermost);
        for (int i = 0; i < q->rowCount(); ++i) {
            const qint64 id = q->value(i, q->fieldIndex(key)).toLongLong();
            dm.ExecSQL(QStringLiteral("UPDATE %1 SET SortID = :SortID WHERE %2 = :ID").arg(table, key),
                       {{QStringLiteral("SortID"), i + 1}, {QStringLiteral("ID"), id}});
        }
        t.commit();
    }
    dm.RefreshQuery(q);
    if (keepRow && keep >= 0)
        q->locate(key, keep);
}

} // namespace

QString GetPropertyImagePath(const QString& storedName)
{
    if (DataMod && !DataMod->dataLocation().isEmpty())
        return BuildImagePath(DataMod->PropertyImagesFolder(), storedName);
    return BuildImagePath(PropertyImagesFolderPath, storedName);
}

QString ResolveImageFileName(const QString& storedName)
{
    const QString name = StoredFileName(storedName);
    if (name.isEmpty())
        return QString();
    if (DataMod && DataMod->Connected()) {
        const QString logo = StoredFileName(DataMod->GetSQLStringValue(QStringLiteral("SELECT LogoFileName FROM Agency")));
        if (!logo.isEmpty() && logo == name)
            return CurrentAgencyLogoFile(*DataMod);
    }
    const QString path = GetPropertyImagePath(name);
    if (QFileInfo::exists(path))
        return path;
    const QString contacts = DataMod && !DataMod->dataLocation().isEmpty() ? DataMod->ContactImagesFolder()
                                                                          : ContactImagesFolderPath;
    return BuildImagePath(contacts, name);
}

void SetImageResizeQuestion(ImageResizeQuestion question)
{
    resizeQuestion() = std::move(question);
}

QString ImageResizeQuestionText(int width, int height)
{
    return QStringLiteral("The image is quite large (%1x%2 pixels). Do you want to resize it before storing it in the database?")
        .arg(width)
        .arg(height);
}

namespace {

// How a picture is stored: unchanged, or reduced to fit maxWidth x maxHeight.
struct Storing {
    TImageFileInfo info;
    int maxWidth = 0;
    int maxHeight = 0;
    bool reduced() const { return maxWidth > 0 && maxHeight > 0 && (maxWidth < info.Width || maxHeight < info.Height); }
};

// Asks the resize question when the options say so; empty when cancelled.
std::optional<Storing> howToStore(const QString& source)
{
    Storing how;
    GetImageFileInfo(source, how.info, true);
    if (DBImageResize == 1) {
        how.maxWidth = MaxDBImageWidth;
        how.maxHeight = MaxDBImageHeight;
    } else if (DBImageResize == 2 && (MaxDBImageWidth < how.info.Width || MaxDBImageHeight < how.info.Height)) {
        int w = 0, h = 0;
        const ImageResizeAnswer answer =
            resizeQuestion() ? resizeQuestion()(how.info.Width, how.info.Height, w, h) : ImageResizeAnswer::No;
        if (answer == ImageResizeAnswer::Cancel)
            return std::nullopt;
        if (answer == ImageResizeAnswer::Yes) {
            how.maxWidth = w;
            how.maxHeight = h;
        }
    }
    return how;
}

QImage reducedPicture(const QString& source, const Storing& how)
{
    QImage bitmap;
    if (!LoadImage(bitmap, source, 2 * how.maxHeight, 2 * how.maxWidth))
        throw VornException(QStringLiteral("Unable to load image %1.").arg(source));
    return FitBitmap(bitmap, how.maxWidth, how.maxHeight, QSize(how.info.Width, how.info.Height));
}

// Copies source into out, a file this copy has just created for it.
void copyInto(const QString& source, QFile& out)
{
    QFile in(source);
    bool copied = in.open(QIODevice::ReadOnly);
    while (copied && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    out.close();
    if (!copied || out.error() != QFileDevice::NoError)
        throw VornException(QStringLiteral("Unable to copy \"%1\" to \"%2\".").arg(source, out.fileName()));
}

// Stores the picture (reduced: already drawn, as a JPEG) under a free
// variant of wanted. The name is taken as it is chosen (the file created
// exclusively): another copy storing a picture under the same name at the
// same moment takes the next free one instead of writing over this one.
QString storeAsNewFile(const QString& source, const Storing& how, QImage& reduced, const QString& wanted,
                       const QString& separator)
{
    QFile file;
    const QString path = CreateUniqueFile(wanted, separator, file);
    try {
        if (how.reduced()) {
            file.close();
            SaveImage(path, reduced, DBImageJPEGQuality, ImageFormatJpeg, OpaqueWhite);
        } else {
            copyInto(source, file);
        }
    } catch (...) {
        file.close();
        QFile::remove(path);
        throw;
    }
    return path;
}

// CopyAndResizeImage once the question is answered.
void copyAndResize(const QString& source, QString& dest, const Storing& how)
{
    if (!how.reduced()) {
        // Re-importing the stored file itself: nothing to copy, and removing
        // the target first would destroy the only copy.
        if (samePath(source, dest))
            return;
        CopyFileReplacing(source, dest);
        return;
    }
    QImage out = reducedPicture(source, how);
    dest = storeAsNewFile(source, how, out, replaceExtension(dest, QStringLiteral(".jpg")), QString());
}

// StoreImageAsNewFile once the question is answered.
QString storeAsNew(const QString& source, const QString& wanted, const QString& separator, const Storing& how)
{
    QImage reduced = how.reduced() ? reducedPicture(source, how) : QImage();
    // A reduced picture is named as ever: the free name for its own
    // extension, made a JPEG.
    return how.reduced() ? storeAsNewFile(source, how, reduced,
                                          replaceExtension(GetUniqueFileName(wanted, separator), QStringLiteral(".jpg")), QString())
                         : storeAsNewFile(source, how, reduced, wanted, separator);
}

} // namespace

bool CopyAndResizeImage(const QString& source, QString& dest)
{
    const std::optional<Storing> how = howToStore(source);
    if (!how)
        return false;
    copyAndResize(source, dest, *how);
    return true;
}

bool StoreImageAsNewFile(const QString& source, const QString& wanted, const QString& separator, QString& dest)
{
    const std::optional<Storing> how = howToStore(source);
    if (!how)
        return false;
    dest = storeAsNew(source, wanted, separator, *how);
    return true;
}

namespace {

// How many rows of Images and Rooms name the picture file fileName (stored
// names may carry a folder part; only the file name counts).
int rowsNamingImageFile(TDataMod& dm, const QString& fileName)
{
    if (fileName.isEmpty())
        return 0;
    int n = 0;
    const SqlRows rows = dm.DatabaseProperties().select(
        QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageFileName LIKE :Pattern "
                       "UNION ALL SELECT ImageFileName FROM Rooms WHERE ImageFileName LIKE :Pattern"),
        {{QStringLiteral("Pattern"), QStringLiteral("%") + fileName}});
    for (const QVariantList& row : rows.rows)
        if (StoredFileName(row.value(0).toString()) == fileName)
            ++n;
    return n;
}

// A picture file goes to the trash only when no row names it any more.
void trashUnusedImageFile(TDataMod& dm, const QString& path)
{
    if (isRegularFile(path) && rowsNamingImageFile(dm, QFileInfo(path).fileName()) == 0)
        MoveToTrash(path);
}

// Whether the current row of q is still stored with the picture it is listed
// with. Another copy may have deleted the row or given it another picture
// since: the user is told which, and q is read again.
bool pictureRowAsListed(TDataMod& dm, Dataset* q, const QString& table, const QString& key)
{
    const SqlRows stored = dm.DatabaseProperties().select(
        QStringLiteral("SELECT ImageFileName FROM %1 WHERE %2 = :ID").arg(table, key), {{QStringLiteral("ID"), q->asInt(key)}});
    if (!stored.rows.isEmpty()
        && StoredFileName(stored.rows.first().value(0).toString()) == StoredFileName(q->asString(QStringLiteral("ImageFileName"))))
        return true;
    ShowWarning(stored.rows.isEmpty() ? RecordDeletedByAnotherUser : RecordChangedByAnotherUser());
    q->cancel();
    dm.RefreshQuery(q);
    return false;
}

// Stores source as the picture of the current row of q (a row of table, by
// key); wanted gives the path the picture would like in the images folder,
// separator how its free variants are named.
bool importImage(TDataMod& dm, Dataset* q, const QString& table, const QString& key, const QString& source,
                 const std::function<QString(const QString& folder)>& wanted, const QString& separator)
{
    const QString folder = imagesFolderPath(dm);
    if (!QFileInfo(folder).isDir())
        throw VornException(QStringLiteral("Database images folder %1 does not exist.").arg(folder));
    const std::optional<Storing> how = howToStore(source);
    if (!how)
        return false;
    // The picture the row is listed with is the one replaced, checked once the
    // question is answered: a row the other copy deleted or gave another
    // picture gets no file written for it.
    if (!pictureRowAsListed(dm, q, table, key))
        return false;
    const QString old = BuildImagePath(folder, q->asString(QStringLiteral("ImageFileName")));
    const QString want = wanted(folder);
    QString newPath = want;
    const bool ownName = !old.isEmpty() && QFileInfo(newPath).fileName() == QFileInfo(old).fileName();
    // Only the row's own file, when no other row shares it, is replaced in
    // place; every other picture gets a file of its own under a free name.
    bool created = false;
    if (ownName && rowsNamingImageFile(dm, QFileInfo(old).fileName()) <= 1) {
        copyAndResize(source, newPath, *how);
        created = newPath != want;
    } else {
        newPath = storeAsNew(source, newPath, ownName ? QStringLiteral("_") : separator, *how);
        created = true;
    }
    // The row names the new file before the old one goes, so that a failed
    // post never leaves it naming a deleted file; a file made for a row that
    // could not be saved goes again.
    try {
        if (!q->isEditing())
            q->edit();
        q->setValue(QStringLiteral("ImageFileName"), QFileInfo(newPath).fileName());
        q->post();
    } catch (...) {
        if (created)
            QFile::remove(newPath);
        throw;
    }
    if (!old.isEmpty() && old != newPath)
        trashUnusedImageFile(dm, old);
    dm.RefreshQuery(q);
    return true;
}

} // namespace

bool ImportPropertyImage(TDataMod& dm, const QString& source)
{
    Dataset* q = dm.QueryImages;
    requireOpen(q, "QueryImages");
    if (!q->isLive())
        throw EInternalError(QStringLiteral("QueryImages is not live!"));
    const qint64 propertyID = q->asInt(QStringLiteral("PropertyID"));
    return importImage(
        dm, q, QStringLiteral("Images"), QStringLiteral("ImageID"), source,
        [&](const QString& folder) {
            return withSlash(folder) + QStringLiteral("Property_") + QString::number(propertyID) + ExtractFileExt(source);
        },
        QStringLiteral("_"));
}

bool ImportRoomImage(TDataMod& dm, const QString& source)
{
    Dataset* q = dm.QueryRooms;
    requireOpen(q, "QueryRooms");
    // A picture chosen from the images folder itself is copied to a free name
    // too: two rows never share one file.
    return importImage(
        dm, q, QStringLiteral("Rooms"), QStringLiteral("RoomID"), source,
        [&](const QString& folder) { return withSlash(folder) + QFileInfo(source).fileName(); }, QString());
}

void CreateNewImage(TDataMod& dm, const QString& source)
{
    Dataset* q = dm.QueryImages;
    requireOpen(q, "QueryImages");
    q->checkBrowseMode();
    dm.CloseExecQuery();
    const qint64 propertyID = dm.QueryEditProperty->asInt(QStringLiteral("PropertyID"));
    // The file first, the row naming it after: a picture that is not stored
    // (the resize question cancelled, a failed copy, a copy ended half-way)
    // never leaves a row without a picture.
    const QString folder = imagesFolderPath(dm);
    if (!QFileInfo(folder).isDir())
        throw VornException(QStringLiteral("Database images folder %1 does not exist.").arg(folder));
    const std::optional<Storing> how = howToStore(source);
    if (!how)
        return;
    QImage reduced = how->reduced() ? reducedPicture(source, *how) : QImage();
    const QString path = storeAsNewFile(source, *how, reduced,
                                        withSlash(folder) + QStringLiteral("Property_") + QString::number(propertyID) +
                                            (how->reduced() ? QStringLiteral(".jpg") : ExtractFileExt(source)),
                                        QStringLiteral("_"));
    qint64 m = 0;
    try {
        inTransaction(dm.DatabaseProperties(), [&] {
            RequirePropertyExists(dm.DatabaseProperties(), propertyID);
            m = dm.GetSQLIntegerValue(QStringLiteral("SELECT Max(SortID) FROM Images WHERE PropertyID = :ID"),
                                      {{QStringLiteral("ID"), propertyID}});
            dm.ExecSQL(QStringLiteral("INSERT INTO Images (PropertyID , SortID , ImageFileName) VALUES (:ID , :SortID , :File)"),
                       {{QStringLiteral("ID"), propertyID}, {QStringLiteral("SortID"), m + 1},
                        {QStringLiteral("File"), QFileInfo(path).fileName()}});
        });
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    dm.RefreshQuery(q);
    if (!q->locate({QStringLiteral("PropertyID"), QStringLiteral("SortID")}, {propertyID, m + 1}))
        throw EInternalError(QStringLiteral("Internal error: QueryImages.Locate failed in CreateNewImage()"));
    const qint64 imageID = q->asInt(QStringLiteral("ImageID"));
    if (!DefaultImageExists(dm))
        SetDefaultImage(dm, imageID);
}

void ClearPropertyImage(TDataMod& dm)
{
    Dataset* q = dm.QueryImages;
    requireOpen(q, "QueryImages");
    if (q->isEmpty())
        return;
    const QString path = BuildImagePath(imagesFolderPath(dm), q->asString(QStringLiteral("ImageFileName")));
    if (!q->isEditing())
        q->edit();
    q->setValue(QStringLiteral("ImageFileName"), QVariant());
    // The row lets go of the file before the file goes: a failed post keeps both.
    q->post();
    // Another row may still name the file.
    trashUnusedImageFile(dm, path);
}

bool DefaultImageExists(TDataMod& dm)
{
    const QVariant id = dm.QueryEditProperty->value(QStringLiteral("DefaultImageID"));
    if (id.isNull() || id.toString().isEmpty())
        return false;
    const QString name = dm.GetSQLStringValue(QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageID = :ID"),
                                              {{QStringLiteral("ID"), id.toLongLong()}});
    return isRegularFile(BuildImagePath(imagesFolderPath(dm), name));
}

void SetDefaultImage(TDataMod& dm, qint64 imageID)
{
    Dataset* p = dm.QueryEditProperty;
    requireOpen(p, "QueryEditProperty");
    const QVariant current = p->value(QStringLiteral("DefaultImageID"));
    if (!current.isNull() && current.toLongLong() == imageID)
        return;
    // A picture the other copy deleted since it was listed never becomes the
    // main picture: the property would name no picture at all.
    if (dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Images WHERE ImageID = :ID AND PropertyID = :P"),
                              {{QStringLiteral("ID"), imageID}, {QStringLiteral("P"), p->value(QStringLiteral("PropertyID"))}})
        == 0) {
        ShowWarning(RecordDeletedByAnotherUser);
        if (dm.QueryImages->isOpen())
            dm.RefreshQuery(dm.QueryImages);
        return;
    }
    if (!p->isEditing())
        p->edit();
    p->setValue(QStringLiteral("DefaultImageID"), imageID);
    p->post();
    if (dm.QueryImages->isOpen())
        dm.RefreshQuery(dm.QueryImages);
}

void ClearDefaultImage(TDataMod& dm)
{
    Dataset* p = dm.QueryEditProperty;
    requireOpen(p, "QueryEditProperty");
    if (p->value(QStringLiteral("DefaultImageID")).isNull())
        return;
    if (!p->isEditing())
        p->edit();
    p->setValue(QStringLiteral("DefaultImageID"), QVariant());
    if (dm.QueryImages->isOpen())
        dm.RefreshQuery(dm.QueryImages);
}

void ChooseDefaultImage(TDataMod& dm)
{
    Dataset* q = dm.QueryImages;
    requireOpen(q, "QueryImages");
    const QString folder = imagesFolderPath(dm);
    const int nameField = q->fieldIndex(QStringLiteral("ImageFileName"));
    const int idField = q->fieldIndex(QStringLiteral("ImageID"));
    for (int i = 0; i < q->rowCount(); ++i) {
        if (isRegularFile(BuildImagePath(folder, q->value(i, nameField).toString()))) {
            const qint64 keep = q->currentRow() >= 0 ? q->asInt(QStringLiteral("ImageID")) : -1;
            SetDefaultImage(dm, q->value(i, idField).toLongLong());
            if (keep >= 0)
                q->locate(QStringLiteral("ImageID"), keep);
            return;
        }
    }
}

void RenumberImageSortIDs(TDataMod& dm)
{
    renumber(dm, dm.QueryImages, QStringLiteral("Images"), QStringLiteral("ImageID"), true);
}

void RenumberRoomSortIDs(TDataMod& dm)
{
    renumber(dm, dm.QueryRooms, QStringLiteral("Rooms"), QStringLiteral("RoomID"), false);
}

void RemoveOrphanedImageRows(TDataMod& dm)
{
    try {
        // NOT EXISTS: a NULL PropertyID in Properties would make NOT IN match nothing.
        dm.ExecSQL(QStringLiteral("DELETE FROM Images WHERE NOT EXISTS "
                                  "(SELECT 1 FROM Properties P WHERE P.PropertyID = Images.PropertyID)"));
    } catch (const VornException& e) {
        ShowError(e.className() + QStringLiteral(": ") + e.message());
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
    }
}

void CopyAgencyFilesToTemp(TDataMod& dm)
{
    Dataset* a = dm.QueryAgency;
    if (!a || !a->isOpen())
        throw EInternalError(QStringLiteral("Internal error: Agency table not open in CopyAgencyFilesToTemp"));
    WriteAgencyLogoTempFile(a->asString(QStringLiteral("LogoFileName")), a->asBytes(QStringLiteral("LogoImageFile")));
}

