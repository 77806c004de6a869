/*
 * Watches the application's events for file dialogs being shown and moves those that have no
 * folder of their own to the one remembered for their kind. The change is made in the event
 * filter, before the dialog itself handles its first Show. From then on the dialog's signals keep
 * track of where it was last, which is how the next dialog's inherited folder is recognised, and
 * an accepted choice is written to the user's settings.
 */
#include "FileDialogFolders.h"

#include "SettingsStore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {
// Hashing turns filter text of any length, slashes included, into 32 hex digits.
QString settingsKey(const QString& kind)
{
    return QStringLiteral("FileDialogFolders/") +
           QString::fromLatin1(QCryptographicHash::hash(kind.toUtf8(), QCryptographicHash::Md5).toHex());
}

class FileDialogFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || dialog->property("startFolderSet").toBool())
            return false;
        // A dialog hidden and shown again keeps its folder and is not connected a second time.
        dialog->setProperty("startFolderSet", true);
        const QString kind = FileDialogKind(*dialog);
        // A dialog the caller gave no folder opens where Qt puts it: in the
        // folder any dialog was last in (its parent when that folder has
        // gone), else in the working folder.
        const QString start = QDir(dialog->directory()).absolutePath();
        if (start == QDir::currentPath() || isLastVisited(start)) {
            // The proposed file name is read before the folder changes and put back afterwards; a
            // selected folder is not a name to keep.
            const QStringList selected = dialog->selectedFiles();
            const QString name = selected.isEmpty() || QFileInfo(selected.first()).isDir()
                                     ? QString()
                                     : QFileInfo(selected.first()).fileName();
            dialog->setDirectory(FileDialogStartFolder(kind));
            if (!name.isEmpty())
                dialog->selectFile(name);
        }
        lastVisited_ = QDir(dialog->directory()).absolutePath();
        QPointer<QFileDialog> guard(dialog);
        // Qt takes the folder a dialog was last in for the next one, accepted
        // or not: follow it.
        connect(dialog, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
            lastVisited_ = QDir(folder).absolutePath();
        });
        connect(dialog, &QDialog::finished, this, [this, guard] {
            if (guard)
                lastVisited_ = QDir(guard->directory()).absolutePath();
        });
        connect(dialog, &QDialog::accepted, this, [guard, kind] {
            if (!guard)
                return;
            const QStringList files = guard->selectedFiles();
            const QString first = files.isEmpty() ? QString() : files.first();
            // A folder dialog notes the chosen folder itself, other dialogs the one around the
            // file: /a/b.txt gives /a.
            NoteFileDialogFolder(kind, QFileInfo(first).isDir() && guard->fileMode() == QFileDialog::Directory
                                           ? first
                                           : QFileInfo(first).absolutePath());
        });
        return false;
    }

private:
    bool isLastVisited(const QString& start) const
    {
        if (lastVisited_.isEmpty())
            return false;
        // If /a/b was last and no longer exists, a start in /a also counts as inherited.
        return start == lastVisited_ || (!QFileInfo(lastVisited_).isDir() && start == QFileInfo(lastVisited_).absolutePath());
    }

    QString lastVisited_;
};
} // namespace

QString FileDialogKind(const QFileDialog& dialog)
{
    if (dialog.fileMode() == QFileDialog::Directory)
        return QStringLiteral("folders");
    return dialog.nameFilters().join(QStringLiteral(";;"));
}

QString FileDialogStartFolder(const QString& kind)
{
    // A remembered folder may have been removed since, so it is checked on each use.
    const QString last = OpenUserSettings()->value(settingsKey(kind)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void NoteFileDialogFolder(const QString& kind, const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    auto settings = OpenUserSettings();
    SetSettingIfChanged(*settings, settingsKey(kind), QDir(folder).absolutePath());
    SyncSettings(*settings);
}

void InstallFileDialogFolders(QApplication& app)
{
    // The filter dies with the application object; the pointer then turns null and a new
    // application can install its own.
    static QPointer<FileDialogFilter> installed;
    if (installed)
        return;
    installed = new FileDialogFilter(&app);
    app.installEventFilter(installed);
}
