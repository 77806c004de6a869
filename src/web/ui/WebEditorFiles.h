#pragma once
// The file questions the web editors (design, categories, HTML code) ask in
// the same words.

#include <QString>
#include <functional>

class QWidget;

// "Save changes to "<fileName>"?": Yes runs save, No drops the changes,
// Cancel keeps them. True when the caller may go on.
bool AskSaveFileChanges(const QString& fileName, const std::function<bool()>& save);
// Asks before an existing file is replaced; true when it may be written.
bool ConfirmOverwriteFile(const QString& fileName);
// The "Save As" dialog (our own overwrite question follows it); a name
// without an extension gets suffix. Empty when cancelled.
QString AskSaveAsFileName(QWidget* parent, const QString& start, const QString& filter, const QString& suffix);
