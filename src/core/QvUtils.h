#pragma once
// Folders and files, shell open, small text tasks, byte sizes, HTML colours,
// the map link, the SMTP settings check, zip archives and the machine id.
// Window placement that needs widgets lives in QvFormUtils (core_ui).

#include <QColor>
#include <functional>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include "QvZip.h"

// Folders and files
bool IsFolderEmpty(const QString& folder);
// Deletes the folder with its contents: to the trash, or for good. False when
// it could not (nothing is then deleted for good in place of the trash).
bool DeleteFolder(const QString& folder, bool toRecycleBin);
// Appends the files under folder matching mask ("*.*" or "*.ext"), sorted by
// name within each folder; folder symlinks are not followed.
void FindFiles(const QString& folder, const QString& mask, QStringList& list, bool recursive);
qint64 GetFileSizeByName(const QString& fileName);
bool FilesAreEqual(const QString& fileNameA, const QString& fileNameB);

// Hourglass cursor for the life of the object, shown through the handler
// the program installs (nothing without one, as in programs without windows).
class HourglassCursor {
public:
    HourglassCursor();
    ~HourglassCursor();
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;

private:
    bool active_ = false;
};
// The handler shows (true) or takes back (false) one hourglass; the window
// program installs ShowWaitCursor.
void SetHourglassHandler(std::function<void(bool)> handler);
void ShowWaitCursor(bool on);

// Shell and application
bool OpenDocument(const QString& fileOrUrl);
void RestartApplication();

// Window placement, the part without widgets
int ValidFormHeight(int value, int defaultValue, int minimum);
int ValidFormWidth(int value, int defaultValue, int minimum);
// Where a window of frame `rect` ends up on a monitor with `workArea`, the
// virtual desktop being `desktop`; only sizeable windows are resized.
QRect FitRectToMonitor(const QRect& rect, const QRect& workArea, const QRect& desktop, bool sizeable, bool useWorkArea);

// Text
QString JoinIntegers(const QList<int>& values, bool compact);
bool IsInteger(const QString& text);
void SplitString(const QString& text, const QString& delimiters, QStringList& list);
QString FloatToStrDot(double value);
QString IncludeTrailingSlash(const QString& text);
QString UrlEncode(const QString& text);
// 1-based positions; 0 when not found.
int FindCharForward(const QString& text, int start, QChar ch, QChar stopCh);
int FindTextForward(const QString& subText, const QString& text, int start, QChar stopCh);
int FindTextBackward(const QString& subText, const QString& text, int start, QChar stopCh);

// Byte sizes
QString FormatSizeWithUnit(const QString& unitName, double value);
QString FormatByteSize(qint64 size, bool useNbsp, bool inKB);

// HTML colours; an invalid QColor stands for "no colour".
QColor HtmlColorToColor(const QString& value, const QString& itemType);
bool IsValidHtmlColor(const QString& value);
// The same reading without the error box (fields check as the user types).
bool TryHtmlColorToColor(const QString& value, const QString& itemType, QColor* color);
QString InvalidHtmlColorMessage(const QString& value);

// Map, mail and identity
QString MapUrlForAddress(const QString& address, const QString& city, const QString& zipCode, const QString& state,
                         const QString& country);
void OpenMapForAddress(const QString& address, const QString& city, const QString& zipCode, const QString& state,
                       const QString& country);
bool ValidateSmtpSettings(const QString& server, const QString& fromAddress, const QString& userName,
                          const QString& password, bool authenticationRequired);
void ShowSmtpSettingsWarning(const QString& reason);
QString GetComputerID();

// Zip archives (pack level 7). The progress callback may cancel (EZipCancelled).
void ZipFolder(const QString& zipName, const QString& folder, const ZipProgress& progress = {});
void ZipFile(const QString& fileName, const QString& zipName);
// Unpacks an archive of exactly one file to destFile, or over zipName when
// destFile is empty. maxSize caps the unpacked size (archives from a server).
void UnzipFile(const QString& zipName, const QString& destFile, qint64 maxSize = 512ll * 1024 * 1024);

// Whether this processor runs AVX2 code; asked once, for the vector paths.
bool CpuHasAvx2();
