/*
 * Lets the user pick a folder in a modal file dialog and reports the steps through signals.
 * Execute() builds the dialog as a local object and publishes it in dialog_ while it runs, so
 * handlers can change the folder or the status text meanwhile. Signals sent from the dialog go
 * through runHandler(), which turns exceptions into messages.
 */
#include "PathDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QStandardPaths>
#include <QTimer>

#include <exception>

#include "PromptService.h"
#include "VornException.h"

TPathDialog::TPathDialog(QObject* owner) : QObject(owner) {}

void TPathDialog::setDirectory(const QString& value)
{
    QString v = value;
    // "/home/a/" becomes "/home/a"; the length test keeps the root "/" whole.
    if (v.size() > 1 && (v.endsWith(QLatin1Char('/')) || v.endsWith(QLatin1Char('\\'))))
        v.chop(1);
    directory_ = v;
    if (dialog_)
        dialog_->setDirectory(v.isEmpty() ? QDir::currentPath() : v);
}

void TPathDialog::setStatusText(const QString& value)
{
    statusText_ = value;
    if (dialog_ && ShowStatus)
        if (auto* status = dialog_->findChild<QLabel*>(QStringLiteral("PathDialogStatus")))
            status->setText(value);
}

void TPathDialog::runHandler(const std::function<void()>& handler)
{
    // A handler's failure is shown and the dialog stays open.
    try {
        handler();
    } catch (const VornException& e) {
        ShowMessage(e.message());
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
    }
}

bool TPathDialog::Execute()
{
    const QString root = RootItem == riDesktop
        ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
        : QStringLiteral("/");
    // The desktop location can come back empty; then no dialog is opened.
    if (root.isEmpty())
        return false;

    QWidget* ownerWindow = qobject_cast<QWidget*>(parent());
    if (!ownerWindow)
        ownerWindow = QApplication::activeWindow();
    QFileDialog dialog(ownerWindow ? ownerWindow->window() : nullptr, Title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog is a widget with a layout, which the status label below is added to.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (RootItem == riDesktop)
        dialog.setSidebarUrls({QUrl::fromLocalFile(root)});
    if (ShowStatus) {
        auto* status = new QLabel(statusText_, &dialog);
        status->setObjectName(QStringLiteral("PathDialogStatus"));
        if (dialog.layout())
            dialog.layout()->addWidget(status);
    }
    dialog_ = &dialog;
    dialog.setDirectory(directory_.isEmpty() ? QDir::currentPath() : directory_);
    connect(&dialog, &QFileDialog::currentChanged, this, [this](const QString& path) {
        // Anything but a folder is reported as an empty path.
        const QString folder = QFileInfo(path).isDir() ? path : QString();
        runHandler([&] { emit OnSelect(this, folder); });
    });
    connect(&dialog, &QFileDialog::directoryEntered, this, [this](const QString& path) {
        runHandler([&] { emit OnSelect(this, path); });
    });
    // Fires once the event loop in exec() runs, so OnShow finds the dialog open.
    QTimer::singleShot(0, &dialog, [this] { runHandler([&] { emit OnShow(this); }); });

    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The dialog is a local object: a pointer kept past this function would dangle.
    dialog_ = nullptr;
    if (!accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    // directory_ changes only after an accepted choice that is an existing folder.
    if (chosen.isEmpty() || !QFileInfo(chosen.first()).isDir())
        return false;
    directory_ = chosen.first();
    return true;
}
