#pragma once
// The program's private temporary folder and the count of running copies that
// share it. Each running copy holds an exclusive lock on its own file
// "instances/<pid>.lock" in the folder for its whole life, so a copy that
// crashes is never counted again. Registration holds "instances.lock" shared,
// and the deletion at exit holds it exclusively, so a starting copy never
// registers into a folder that is being deleted. The last copy deletes the folder.

#include <QByteArray>
#include <QList>
#include <QString>

// Name of the temporary folder inside the system's temporary folder.
extern const QString ProgramTempFolderName;   // "VornRezuderaZizazTemp"

// Makes Base/Name private to this user (mode 0700) and returns it. When it
// exists as a symbolic link, as something else than a folder or as another
// user's folder, a new private folder with a unique name is made instead.
// Raises VornException when no folder can be made.
QString CreatePrivateTempFolder(const QString& base, const QString& name);

// Makes the temporary folder (in QDir::tempPath(), honouring TMPDIR) and
// registers this copy in it; returns the folder (no trailing "/"). Raises
// VornException when the folder or the lock cannot be made. Base overrides the
// system's temporary folder (tests).
QString RegisterInstance(const QString& base = QString());
// Number of running copies registered in the folder, this one included; lock
// files left by copies that ended without unregistering are removed and not counted.
int RunningInstanceCount();
// When this is the last running copy, deletes the temporary folder with its
// contents (true); otherwise leaves it. Safe against a copy that is starting.
bool DeleteTempFolderIfLastInstance();
// Releases this copy's lock and removes its lock file.
void UnregisterInstance();
// The folder this copy registered in, empty when not registered.
QString RegisteredTempFolder();
// A line of text this copy shows the others (where its main window is, say),
// kept in its own lock file while it runs; a line break ends it.
void SetInstanceNote(const QByteArray& note);
// The notes of the other running copies registered in the same folder.
QList<QByteArray> OtherInstanceNotes();
