/*
 * Asks for an archive name and a set of components, then runs the backup with a progress window.
 * The constructor picks a starting folder and wires the buttons; next() moves from the first page
 * to the second and, from there, checks the choice, stores it in FileName and Content and accepts.
 * ShowBackupWizard reads those two fields after exec(), so they hold a result just when the dialog
 * was accepted. DBBackupFolder is shared program state that carries the chosen folder to the next
 * wizard.
 */
#include "FrmBackup.h"

#include "Backup.h"
#include "DBCheckAndRepair.h"
#include "FrmProgress.h"
#include "Globals.h"
#include "PromptService.h"
#include "VornException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>

TFormBackup::TFormBackup(QWidget* parent)
    : TBackupWizardForm({QStringLiteral("FormBackup"), QStringLiteral("Backup Vorn Property Ruror Data"),
                         QStringLiteral("EditBackup"), QStringLiteral("CheckListBoxItems"),
                         QStringLiteral("Step 1 of 2: Specify backup file name"),
                         QStringLiteral("Step 2 of 2: Select components to backup")},
                        Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable, Qt::Checked, parent)
{
    EditBackup = fileEdit_;
    CheckListBoxItems = componentList_;

    // The last folder used, else the user's documents folder; never a folder of
    // the data location being backed up (the program's working folder often is one).
    const auto inDataLocation = [](const QString& folder) {
        // canonicalPath resolves links and gives an empty string for a folder that doesn't exist,
        // so an unset or missing data location matches nothing.
        const QString root = VornDataPath.isEmpty() ? QString() : QDir(VornDataPath).canonicalPath();
        const QString path = QDir(folder).canonicalPath();
        // The added slash keeps siblings apart: with the root /a/data, /a/data/x is inside but
        // /a/data2 is not.
        return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
    };
    if (DBBackupFolder.isEmpty() || !QDir(DBBackupFolder).exists() || inDataLocation(DBBackupFolder)) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        DBBackupFolder = !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
    }
    EditBackup->setText(DefaultBackupFileName(DBBackupFolder, QDate::currentDate()));

    connect(ButtonBrowse, &QPushButton::clicked, this, [this] { browseArchive(QStringLiteral("Save As"), false); });
    connect(ButtonNext, &QPushButton::clicked, this, [this] {
        // Caught here because an exception must not travel out of a slot through Qt's event loop;
        // the wizard stays open with its choices.
        try {
            next();
        } catch (const VornException& e) {
            ShowError(e.message());
        }
    });
    connect(ButtonBack, &QPushButton::clicked, this, &TFormBackup::back);
    connect(CheckListBoxItems, &QListWidget::itemChanged, this, &TFormBackup::itemChanged);
    updateButtons();
}

// Keeps row 1 (images) dependent on row 0 (database). Clearing the database also clears and
// disables the images; checking it again enables them but leaves them unchecked, so the user has
// to choose them anew.
void TFormBackup::itemChanged(QListWidgetItem* item)
{
    if (CheckListBoxItems->row(item) != 0)
        return;
    QListWidgetItem* images = CheckListBoxItems->item(1);
    const bool database = item->checkState() == Qt::Checked;
    // The changes below would emit itemChanged again and re-enter this slot. The list still
    // repaints, since its model's signals are not blocked.
    QSignalBlocker block(CheckListBoxItems);
    if (!database)
        images->setCheckState(Qt::Unchecked);
    images->setFlags(database ? images->flags() | Qt::ItemIsEnabled : images->flags() & ~Qt::ItemIsEnabled);
}

bool TFormBackup::fileNameReady() const { return !EditBackup->text().trimmed().isEmpty(); }

void TFormBackup::back() { showPage(0); }

void TFormBackup::next()
{
    if (Pages->currentIndex() == 0) {
        if (EditBackup->text().trimmed().isEmpty())
            return;
        showPage(1);
        return;
    }
    // A set of bit flags, so the components are tested one by one with &. A database without
    // images needs a confirmation, and any answer but OK leaves the wizard on this page.
    const int content = checkedContent();
    if ((content & BackupImages) && !(content & BackupDatabase))
        throw EInternalError(
            QStringLiteral("Internal error: \"Database\" must be selected when \"Database Images\" is selected."));
    if ((content & BackupDatabase) && !(content & BackupImages)
        && AskQuestion(QStringLiteral("You are backing up a database without Images. Are you sure you want to proceed?"),
                       PromptOk | PromptCancel, PromptCancel, PromptKind::Warning)
               != PromptOk)
        return;
    // The fields are filled before accept(), which ends the exec() that ShowBackupWizard is
    // waiting in.
    FileName = QDir::fromNativeSeparators(EditBackup->text().trimmed());
    Content = content;
    DBBackupFolder = QFileInfo(FileName).absolutePath();
    accept();
}

void ShowBackupWizard(TDataMod& dm, QWidget* parent)
{
    TFormBackup wizard(parent);
    if (wizard.exec() != QDialog::Accepted)
        return;
    // The hook is optional. It runs before DoBackup so that pending edits are in the data being
    // archived.
    if (checkAndRepairHooks().savePropertyChanges)
        checkAndRepairHooks().savePropertyChanges();
    TFormProgress progress(parent);
    progress.setWindowTitle(QStringLiteral("Backup progress"));
    BackupProgress report;
    // The window appears with the first report, and comes back with the next one after a hide. The
    // callbacks refer to the local progress window and so are valid just until this function
    // returns.
    report.update = [&progress](const QString& title, int position) {
        if (!progress.isVisible())
            progress.show();
        progress.SetTitle(title);
        progress.SetPosition(position);
    };
    report.cancelled = [&progress] {
        // The backup runs inside this call, so a click on Cancel is delivered when events are
        // processed here.
        QCoreApplication::processEvents();
        return progress.Cancelled;
    };
    report.hide = [&progress] { progress.hide(); };
    DoBackup(dm, wizard.FileName, wizard.Content, report);
}
