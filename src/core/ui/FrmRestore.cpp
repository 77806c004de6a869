/*
 * Runs the two-page restore wizard, from picking a backup archive to restoring the ticked parts.
 * The first page unpacks the archive into a work folder, whose contents decide which components
 * can be ticked; the second hands folder and ticks to DoRestore. WorkFolder is the state the steps
 * share: unpack sets it, the component page and the restore read it, and going back, closing or
 * destroying the wizard deletes it.
 */
#include "FrmRestore.h"

#include "Backup.h"
#include "DtaMod.h"
#include "FrmCheckAndRepair.h"
#include "FrmProgress.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "QvZip.h"
#include "Restore.h"
#include "VornException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

TFormRestore::TFormRestore(TDataMod& dm, QWidget* parent)
    : TBackupWizardForm({QStringLiteral("FormRestore"), QStringLiteral("Restore Vorn Property Ruror Data"),
                         QStringLiteral("cxButtonEditFile"), QStringLiteral("cxCheckListBoxRestore"),
                         QStringLiteral("Step 1 of 2: Select backup file"),
                         QStringLiteral("Step 2 of 2: Select components to restore")},
                        Qt::ItemIsUserCheckable | Qt::ItemIsSelectable, Qt::Unchecked, parent),
      dm_(dm)
{
    cxButtonEditFile = fileEdit_;
    cxCheckListBoxRestore = componentList_;
    connect(ButtonBrowse, &QPushButton::clicked, this, [this] { browseArchive(QStringLiteral("Open"), true); });
    connect(ButtonNext, &QPushButton::clicked, this, &TFormRestore::next);
    connect(ButtonBack, &QPushButton::clicked, this, &TFormRestore::back);
    connect(cxCheckListBoxRestore, &QListWidget::itemChanged, this, &TFormRestore::itemChanged);
    updateButtons();
}

TFormRestore::~TFormRestore() { deleteWorkFolder(); }

void TFormRestore::deleteWorkFolder()
{
    // QDir takes an empty path as the current directory, so the removal must not run without a
    // name. Clearing the name makes a second call do nothing, as when the destructor follows
    // done().
    if (!WorkFolder.isEmpty() && QFileInfo::exists(WorkFolder))
        QDir(WorkFolder).removeRecursively();
    WorkFolder.clear();
}

void TFormRestore::done(int result)
{
    // accept() and reject() both end in done(), so this one override cleans up after a finished
    // and an abandoned restore.
    deleteWorkFolder();
    QDialog::done(result);
}

void TFormRestore::itemChanged(QListWidgetItem* item)
{
    // Row 0 is the database, row 1 its images: ticking row 0 also ticks row 1 if the archive has
    // images, and unticking it clears row 1. The blocker keeps that second change from emitting
    // itemChanged again.
    if (cxCheckListBoxRestore->row(item) != 0)
        return;
    QSignalBlocker block(cxCheckListBoxRestore);
    const bool database = item->checkState() == Qt::Checked;
    cxCheckListBoxRestore->item(1)->setCheckState(database && HasImages ? Qt::Checked : Qt::Unchecked);
}

bool TFormRestore::fileNameReady() const
{
    const QString name = QDir::fromNativeSeparators(cxButtonEditFile->text().trimmed());
    return !name.isEmpty() && QFileInfo(name).isFile();
}

bool TFormRestore::unpack()
{
    FileName = QDir::fromNativeSeparators(cxButtonEditFile->text().trimmed());
    // The old folder goes before a new name is chosen, so files of two archives can't mix.
    deleteWorkFolder();
    RemoveRestoreLeftovers(dm_.dataLocation());
    WorkFolder = GetUniqueFolderName(dm_.dataLocation(), QStringLiteral("temp_restore"));
    HourglassCursor wait;
    // The progress callback handles events, so the wizard is disabled to keep a second Next or a
    // Back from starting during the unpacking. The struct's destructor enables it again on every
    // way out, exceptions included.
    setEnabled(false);
    struct Enable {
        QWidget* w;
        ~Enable() { w->setEnabled(true); }
    } enable{this};
    TFormProgress progress(this);
    progress.setWindowTitle(QStringLiteral("Progress"));
    progress.SetTitle(QStringLiteral("Checking restore categories..."));
    progress.show();
    try {
        // A fraction of 0.5 shows as 50. Events are handled before the flag is read, so that a
        // click on Cancel counts at once; returning false asks the unpacking to stop.
        UnpackBackup(FileName, WorkFolder, [&progress](double fraction) {
            progress.SetPosition(int(fraction * 100));
            QCoreApplication::processEvents();
            return !progress.Cancelled;
        });
    } catch (const EZipCancelled&) {
        WorkFolder.clear();
        return false;
    } catch (const VornException& e) {
        WorkFolder.clear();
        ShowError(e.message());
        return false;
    }
    return true;
}

void TFormRestore::showComponents()
{
    // Bit i stands for row i: a result of 5 (binary 101) enables rows 0 and 2. Signals are blocked
    // because a change to row 0 would make itemChanged write to row 1 during the loop.
    const int present = DetectRestoreComponents(WorkFolder, &HasImages);
    QSignalBlocker block(cxCheckListBoxRestore);
    for (int i = 0; i < cxCheckListBoxRestore->count(); ++i) {
        QListWidgetItem* item = cxCheckListBoxRestore->item(i);
        item->setCheckState(Qt::Unchecked);
        // "Database images" follows "Database" and is never chosen alone.
        const bool enabled = i != 1 && (present & (1 << i));
        item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
}

void TFormRestore::next()
{
    if (Pages->currentIndex() == 0) {
        if (!ButtonNext->isEnabled() || !unpack())
            return;
        showComponents();
        showPage(1);
        return;
    }
    finish();
}

void TFormRestore::back()
{
    // Nothing unpacked survives a step back, so Next unpacks again even for the same archive.
    deleteWorkFolder();
    showPage(0);
}

void TFormRestore::finish()
{
    const int content = checkedContent();
    if (content == 0) {
        accept();
        return;
    }
    if ((content & BackupDatabase) && !(content & BackupImages)
        && AskQuestion(QStringLiteral("You are restoring a database without \"Database Images\". Are you sure you want to proceed?"),
                       PromptOk | PromptCancel, PromptCancel, PromptKind::Warning)
               != PromptOk)
        return;

    TFormProgress progress(this);
    progress.setWindowTitle(QStringLiteral("Restore Progress"));
    progress.ButtonCancel->setEnabled(false);   // the exchange runs to its end
    progress.show();
    // The callbacks hold a reference to the local progress window, so they must not be kept or
    // called after this function returns.
    RestoreServices services;
    services.update = [&progress](const QString& title, int position) {
        progress.SetTitle(title);
        progress.SetPosition(position);
    };
    // Windows opened during the run belong to the progress window, which
    // stays on top: owned by it they open above it, not hidden behind.
    services.saveName = [&progress](const QString& caption, const QString& proposed) {
        QFileDialog dialog(&progress, QStringLiteral("Save ") + caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("All files (*)"));
        dialog.setDefaultSuffix(QFileInfo(proposed).suffix());
        dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    services.checkAndRepair = [&progress](TDataMod& dm) { return RunCheckAndRepairDatabase(dm, &progress); };
    TDataMod* dm = &dm_;
    services.reapplyViewMode = [dm] { emit dm->ReapplyViewMode(); };
    QStringList failures;
    try {
        failures = DoRestore(dm_, WorkFolder, content, services);
    } catch (const VornException& e) {
        progress.hide();
        ShowError(e.message());
        // The unpacked folder is still there: the wizard stays open with the ticks cleared, and
        // the user can try again without unpacking.
        showComponents();
        return;
    }
    progress.hide();
    if (failures.isEmpty())
        ShowMessage(QStringLiteral("Database restore completed successfully."));
    else
        ShowWarning(QStringLiteral("Database restore completed with errors:\n") + failures.join(QLatin1Char('\n')));
    accept();
}

void ShowRestoreWizard(TDataMod& dm, QWidget* parent)
{
    TFormRestore wizard(dm, parent);
    wizard.exec();
}
