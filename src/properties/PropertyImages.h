#pragma once
// Photographs of a property and of its rooms: files kept in the data
// location's "Property Images" folder, the database holding only their names.
// Bringing a picture into that folder (unchanged or reduced to a JPEG), naming,
// replacing and deleting the files, the main picture of a property, the order
// of pictures and rooms, resolving stored names to paths and the temporary
// copy of the agency logo.
//
// The operations work on the edited property of the data module
// (QueryEditProperty, QueryImages, QueryRooms, QueryAgency).

#include "QvFileUtils.h"   // BuildImagePath

#include <QString>
#include <functional>

class TDataMod;

// The temporary copy of the agency logo; empty when the agency has no logo.
extern QString AgencyLogoTempFile;

QString GetPropertyImagePath(const QString& storedName);
// For report pictures: the agency logo's temporary copy when the name is the
// agency's logo name, else the property picture, else the contact photograph.
QString ResolveImageFileName(const QString& storedName);

// The resize question asked when a picture is larger than the maximum and the
// option says to ask. On Yes, maxWidth and maxHeight receive the chosen box.
enum class ImageResizeAnswer { Yes, No, Cancel };
using ImageResizeQuestion =
    std::function<ImageResizeAnswer(int width, int height, int& maxWidth, int& maxHeight)>;
// The windows install the dialog; without one the question is answered No.
void SetImageResizeQuestion(ImageResizeQuestion question);
// The text of the question for a picture of width x height.
QString ImageResizeQuestionText(int width, int height);

// Copies source to dest, or stores it reduced as a JPEG (dest then gets the
// extension ".jpg" and a free name). False when the user cancelled.
bool CopyAndResizeImage(const QString& source, QString& dest);
// Stores source (asking the resize question as CopyAndResizeImage does) as a
// new file under a free variant of wanted (separator as for GetUniqueFileName;
// a reduced picture as a JPEG), the name claimed as it is chosen so that no
// other copy writes there too. dest receives the path. False when cancelled.
bool StoreImageAsNewFile(const QString& source, const QString& wanted, const QString& separator, QString& dest);

// Store source as the current picture row's (room's) picture; false when
// nothing was stored: the question cancelled, or the row deleted or given
// another picture by another copy since it was listed (the user is told).
bool ImportPropertyImage(TDataMod& dm, const QString& source);
bool ImportRoomImage(TDataMod& dm, const QString& source);
void CreateNewImage(TDataMod& dm, const QString& source);
void ClearPropertyImage(TDataMod& dm);
bool DefaultImageExists(TDataMod& dm);
void SetDefaultImage(TDataMod& dm, qint64 imageID);
void ClearDefaultImage(TDataMod& dm);
void ChooseDefaultImage(TDataMod& dm);
void RenumberImageSortIDs(TDataMod& dm);
void RenumberRoomSortIDs(TDataMod& dm);
// Database check and repair: picture rows of properties that no longer exist.
void RemoveOrphanedImageRows(TDataMod& dm);
// Writes the agency logo blob to a temporary file (after QueryAgency opens).
void CopyAgencyFilesToTemp(TDataMod& dm);
void DeleteAgencyLogoTempFile();
// Writes the logo (as stored under storedName) to a new temporary file; none without a logo.
void WriteAgencyLogoTempFile(const QString& storedName, const QByteArray& logo);
// The temporary logo file with the logo as stored now, written again when
// another copy loaded or cleared the logo since; empty without a logo.
QString CurrentAgencyLogoFile(TDataMod& dm);
