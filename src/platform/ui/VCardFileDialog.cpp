/*
 * Asks for vCard files in a file dialog that starts in the home folder, and hooks it into the
 * contact sources.
 */
#include "VCardFileDialog.h"

#include "ContactSources.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

QStringList ChooseVCardFiles(QWidget* parent, const QString& caption)
{
    // Linux file names keep their case: both spellings of the extension.
    return QFileDialog::getOpenFileNames(parent, caption, QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                         QStringLiteral("vCard Files (*.vcf *.VCF);;All Files (*)"));
}

void InstallVCardFileDialog()
{
    // The parent is looked up at each call, so the dialog opens over the window active then.
    contactSourceHooks().chooseVCardFiles = [](const QString& caption) {
        return ChooseVCardFiles(QApplication::activeWindow(), caption);
    };
}
