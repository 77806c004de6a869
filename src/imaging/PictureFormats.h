#pragma once
// Picture kinds that are not still-picture files (video frames, web-page
// snapshots, ...) plug into LoadImage and GetImageFileInfo here, by file
// extension. A registered extension takes precedence over the built-in
// still-picture readers, which recognise files by their content.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct TImageFileInfo;

struct TPictureFormat {
    QString description; // e.g. "Video files"
    // Fills bitmap (Format_ARGB32) from the file; maxHeight and maxWidth are
    // the caller's size hint (0 = none). Returns false when the file is not
    // of this kind after all; raises on a failed load.
    std::function<bool(QImage& bitmap, const QString& fileName, int maxHeight, int maxWidth)> load;
    // Fills info from the file, decoding as little as possible.
    std::function<bool(const QString& fileName, TImageFileInfo& info)> info;
};

// Registers (or replaces) the handler of the given extensions (with or
// without the dot, any letter case). Thread-safe.
void RegisterPictureFormat(const QStringList& extensions, const TPictureFormat& format);
void UnregisterPictureFormat(const QStringList& extensions);

// The handler registered for the file's extension, if any.
std::optional<TPictureFormat> FindPictureFormat(const QString& fileName);

// Upper-case extensions without the dot: the still pictures read by content
// and every registered one, sorted (for file dialogs).
QStringList PictureFileExtensions();
