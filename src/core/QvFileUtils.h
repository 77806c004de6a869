#pragma once
// File names, unique names, text files, version numbers, shell file
// operations and file-type tests. Paths use "/"; "\" is accepted where a
// stored name may still carry it.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

class IniFile;
class QFile;

struct TFileVersion {
    qint32 Major = 0;
    qint32 Minor = 0;
    qint32 Release = 0;
    qint32 Build = 0;
};

// ShellFileOperation operations and flag bits.
enum ShellFileOperationCode { FileOpCopy = 0, FileOpMove = 1, FileOpDelete = 2 };
enum ShellFileOperationFlag : unsigned {
    FileOpNoConfirmation = 1,
    FileOpMultiDestFiles = 2,
    FileOpSilent = 4,
    FileOpNoUndo = 8,   // without it deletions go to the trash
};

// File names and folders
QString MakeSafeFileName(const QString& name, bool useUnderscores, bool lowerCase);
QString RemoveFileExt(const QString& path);
// The extension with its dot (after the last "." that follows every separator), or empty.
QString ExtractFileExt(const QString& path);
bool IsFullPath(const QString& path);
// The file-name part of a stored picture name ("/" or "\" separated); empty
// for an empty name and for the names "." and "..".
QString StoredFileName(const QString& storedName);
// The file in the user's private cache folder cacheName (made when missing)
// that belongs to the folder forFolder: named by the digest of its path, then suffix.
QString UserCacheFileFor(const QString& cacheName, const QString& forFolder, const QString& suffix);
// Folder + StoredFileName(storedName); empty when that is empty.
QString BuildImagePath(const QString& folder, const QString& storedName);
// False only on a known network file system; an unknown one counts as local.
bool IsLocalFixedDrive(const QString& path);
bool IsNetworkFileSystemType(const QByteArray& type);
bool IsFolderShared(const QString& folder);
QString GetProgramFilesFolder();
// The system's temporary folder, with a trailing "/".
QString GetTempFolder();
QString GetUniqueFileName(const QString& fileName, const QString& separator = QString());
// Like GetUniqueFileName, but creates the file exclusively and leaves it open
// in `file`, so that two writers can never end up with one name.
QString CreateUniqueFile(const QString& fileName, const QString& separator, QFile& file);
QString GetUniqueFolderName(const QString& parent, const QString& name);
QString GetUniqueTempFileName(const QString& name);
QString GetUniqueTempFolderName(const QString& name);
void FixFileNameCase(const QString& path);

// File contents
// Text is UTF-16 when it starts with a UTF-16 signature, else UTF-8 when valid,
// else Windows-1252; the signature is dropped.
QString DecodeText(const QByteArray& bytes);
// The text DecodeText reads, as UTF-8; bytes that are UTF-8 already are shared, not copied.
QByteArray DecodeTextToUtf8(const QByteArray& bytes);
QString LoadTextFile(const QString& fileName);
// LoadTextFile's text as UTF-8, for files too large to hold twice.
QByteArray LoadTextFileUtf8(const QString& fileName);
// Replaces the file atomically. asUtf8 false writes Windows-1252 when every
// character fits, else UTF-8, so that no character is ever lost.
void SaveTextFile(const QString& fileName, const QString& text, bool asUtf8);
// The bytes SaveTextFile writes for text.
QByteArray EncodeTextFile(const QString& text, bool asUtf8);
// Writes bytes atomically, creating missing folders; raises VornException.
void SaveBinaryFile(const QString& fileName, const QByteArray& bytes);
// For output a program run can make again (web pages): a file that already holds
// these bytes is left alone, anything else is replaced atomically without a sync
// to disk. True when the file was written.
bool SaveGeneratedFile(const QString& fileName, const QByteArray& bytes);
// Copies a file over another (replaced atomically); raises VornException.
void CopyFileReplacing(const QString& source, const QString& target);
QString GetUrlFromShortcut(const QString& fileName);
// Multi-line text kept in an INI section as numbered keys "0", "1", ...
QString ReadIniSectionText(const IniFile& ini, const QString& section);
// Replaces the section by one numbered key per line; an empty text is kept as "0= ".
void WriteIniSectionText(IniFile& ini, const QString& section, const QString& text);
void GetFileVersionNumbers(const QString& fileName, TFileVersion& version);
QString GetFileVersionString(const QString& fileName, bool withBuild);
int CompareVersions(const TFileVersion& a, const TFileVersion& b);

// File types by extension, any letter case
bool IsJpegFile(const QString& fileName);
bool IsTiffFile(const QString& fileName);
bool IsHtmlFile(const QString& fileName);
bool IsMovieFile(const QString& fileName);
// Pictures and videos whose format is compressed already: deflating them again
// costs time and saves next to nothing.
bool IsCompressedFormatFile(const QString& fileName);

// Copy, move or delete. Source and dest hold one path (wildcards allowed in the
// name part) or several separated by '\0'. Deletions go to the trash unless
// FileOpNoUndo is given; a file that cannot be trashed is left in place and the
// result is false. True when everything succeeded.
bool ShellFileOperation(const QString& source, const QString& dest, int operation, unsigned flags);
// Moves one file or folder to the user's trash; false (and nothing deleted) on
// failure. trashed: where it went.
bool MoveToTrash(const QString& path, QString* trashed = nullptr);
// fsync of a folder: the names created, renamed and removed in it reach the
// disk. False when it could not be done.
bool SyncFolder(const QString& folder);
// Puts temp, a finished file in target's folder, in target's place with one
// rename (synced first), so that the name never stands empty: a copy killed
// half-way leaves the old file or the new one whole. With oldToTrash the file
// replaced goes to the trash as a copy. Raises VornException, temp removed and
// target left as it was, when temp cannot take the name.
void ReplaceFileKeepingOldInTrash(const QString& temp, const QString& target, bool oldToTrash = true);
// A free name beside fileName to write its next version under: hidden, and
// naming this machine and copy, so that one a killed copy left can be told
// from one that is being written.
QString SaveTempFileName(const QString& fileName);
// A free name in folder for a temporary file or folder of this copy, made as
// SaveTempFileName makes its names from prefix (".vornsave", "vornbackup").
QString OwnedTempName(const QString& folder, const QString& prefix);
// Removes from folder the temporary files and folders that SaveTempFileName
// and ReplaceFileKeepingOldInTrash name after a copy of this machine that is
// no longer running (never one of a running copy, or of another machine), and
// the files whose names match olderOnes and that were last written more than
// olderThanSeconds ago.
// How old a leftover whose name tells no writer must be to be taken for one a
// killed copy left: a save takes moments, and clocks of machines sharing a
// folder may differ by some minutes.
inline constexpr int StaleSaveLeftoverSeconds = 6 * 3600;
void RemoveSaveLeftovers(const QString& folder, const QRegularExpression& olderOnes = {}, int olderThanSeconds = 0);
// Whether fileName, a name OwnedTempName made from prefix, was left by a copy
// that is no longer running: one of this machine whose process ended, or
// (of any machine) one last written more than olderThanSeconds ago.
bool IsOwnedLeftoverOfEndedCopy(const QString& fileName, const QString& prefix, int olderThanSeconds);

// Words
QString CapitalizeWords(const QString& text);
QChar LowerCaseChar(QChar ch);
