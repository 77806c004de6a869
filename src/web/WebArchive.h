#pragma once
// Zip archives of web designs and categories files. Extraction refuses any
// entry that would land outside the target folder.

#include <QString>

// Extracts every entry of zipFile into folder (which must exist). Entries
// with absolute paths, drive letters, ".." components or symbolic links are
// refused; with rootOnly, any entry inside a folder is refused too. Raises
// VornException naming the archive or entry.
void ExtractArchiveSafely(const QString& zipFile, const QString& folder, bool rootOnly = false);

// Writes folder's files into a new zipFile with paths relative to folder
// (recursively unless filesOnly), at the given deflate level.
void ZipFolderTree(const QString& folder, const QString& zipFile, int level, bool filesOnly = false);
