#pragma once
// The root folder of the print templates of each record type, and template
// names relative to it. Stored relative names use "\" between folders, as
// they always have; TemplatePathFromRelative() turns one into a path.

#include "PrintTemplates.h"

#include <QString>

// The roots are the data paths of Globals (PropertiesPrintTemplatesPath ...).
// Raises "Internal error: Unknown aPrintType type in GetPrintTemplatesRootPath()"
// for type 4 and unknown values.
QString GetPrintTemplatesRootPath(quint8 aPrintType);
// The file's name relative to its type's root, folders joined by "\". Raises
// an internal error for a missing file or one outside the root.
QString GetRelativePrintTemplateName(const QString& FileName, quint8 aPrintType);
// Root + a stored relative name ("\" or "/" between folders).
QString TemplatePathFromRelative(const QString& root, const QString& relativeName);
// True when `path` lies inside the folder `root`, compared folder by folder.
bool IsPathInsideFolder(const QString& path, const QString& root);
