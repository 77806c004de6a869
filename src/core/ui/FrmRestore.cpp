#include "FrmRestore.h"

#include "Backup.h"
#include "DtaMod.h"
#include "FrmCheckAndRepair.h"
#include "FrmProgress.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvZip.h"
#include "Restore.h"
#include "VornException.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const char* const componentCaptions[] = {"Database", "Database images", "Print Templates", "Web Publish Design File",
                                         "Web Publish Categories File", "Quick View Design File"};

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

TFormRestore::TFormRestore(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FormRestore"));
    setWindowTitle(QStringLiteral("Restore Vorn Property Ruror Data"));
    setMinimumSize(440, 300);
    resize(480, 320);

    auto* layout = new QVBoxLayout(this);
    LabelStep = new QLabel(this);
    QFont bold = LabelStep->font();
    bold.setBold(true);
    LabelStep->setFont(bold);
    layout->addWidget(LabelStep);

    Pages = new QStackedWidget(this);
    auto* page1 = new QWidget(Pages);
    auto* p1 = new QVBoxLayout(page1);
    p1->setContentsMargins(0, 8, 0, 0);
    auto* row = new QHBoxLayout;
    cxButtonEditFile = new QLineEdit(page1);
    cxButtonEditFile->setObjectName(QStringLiteral("cxButtonEditFile"));
    ButtonBrowse = new QPushButton(QStringLiteral("..."), page1);
    ButtonBrowse->setObjectName(QStringLiteral("ButtonBrowse"));
    ButtonBrowse->setFixedWidth(32);
    ButtonBrowse->setAutoDefault(false);
    row->addWidget(cxButtonEditFile, 1);
    row->addWidget(ButtonBrowse);
    p1->addLayout(row);
    p1->addStretch(1);
    Pages->addWidget(page1);

    auto* page2 = new QWidget(Pages);
    auto* p2 = new QVBoxLayout(page2);
    p2->setContentsMargins(0, 8, 0, 0);
    cxCheckListBoxRestore = new QListWidget(page2);
    cxCheckListBoxRestore->setObjectName(QStringLiteral("cxCheckListBoxRestore"));
    for (const char* caption : componentCaptions) {
        auto* item = new QListWidgetItem(QString::fromLatin1(caption), cxCheckListBoxRestore);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    p2->addWidget(cxCheckListBoxRestore, 1);
    Pages->addWidget(page2);
    layout->addWidget(Pages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonBack = new QPushButton(QStringLiteral("< Back"), this);
    ButtonNext = new QPushButton(QStringLiteral("Next >"), this);
    ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ButtonNext->setDefault(true);
    ButtonBack->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);
    buttons->addWidget(ButtonBack);
    buttons->addWidget(ButtonNext);
    buttons->addSpacing(8);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    connect(cxButtonEditFile, &QLineEdit::textChanged, this, &TFormRestore::updateButtons);
    connect(ButtonBrowse, &QPushButton::clicked, this, &TFormRestore::browse);
    connect(ButtonNext, &QPushButton::clicked, this, &TFormRestore::next);
    connect(ButtonBack, &QPushButton::clicked, this, &TFormRestore::back);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxCheckListBoxRestore, &QListWidget::itemChanged, this, &TFormRestore::itemChanged);
    setTabOrder(cxButtonEditFile, ButtonBrowse);
    setTabOrder(ButtonBrowse, cxCheckListBoxRestore);
    setTabOrder(cxCheckListBoxRestore, ButtonBack);
    setTabOrder(ButtonBack, ButtonNext);
    setTabOrder(ButtonNext, ButtonCancel);
    updateButtons();
}

TFormRestore::~TFormRestore() { deleteWorkFolder(); }

void TFormRestore::deleteWorkFolder()
{
    if (!WorkFolder.isEmpty() && QFileInfo::exists(WorkFolder))
        QDir(WorkFolder).removeRecursively();
    WorkFolder.clear();
}

void TFormRestore::done(int result)
{
    deleteWorkFolder();
    QDialog::done(result);
}

int TFormRestore::checkedContent() const
{
    int content = 0;
    for (int i = 0; i < cxCheckListBoxRestore->count(); ++i) {
        const QListWidgetItem* item = cxCheckListBoxRestore->item(i);
        if (item->checkState() == Qt::Checked)
            content |= 1 << i;
    }
    return content;
}

void TFormRestore::itemChanged(QListWidgetItem* item)
{
    if (cxCheckListBoxRestore->row(item) != 0)
        return;
    QSignalBlocker block(cxCheckListBoxRestore);
    const bool database = item->checkState() == Qt::Checked;
    cxCheckListBoxRestore->item(1)->setCheckState(database && HasImages ? Qt::Checked : Qt::Unchecked);
}

void TFormRestore::updateButtons()
{
    const bool first = Pages->currentIndex() == 0;
    LabelStep->setText(first ? QStringLiteral("Step 1 of 2: Select backup file")
                             : QStringLiteral("Step 2 of 2: Select components to restore"));
    ButtonBack->setEnabled(!first);
    ButtonNext->setText(first ? QStringLiteral("Next >") : QStringLiteral("Finish"));
    const QString name = QDir::fromNativeSeparators(cxButtonEditFile->text().trimmed());
    ButtonNext->setEnabled(!first || (!name.isEmpty() && QFileInfo(name).isFile()));
}

void TFormRestore::browse()
{
    QFileDialog dialog(this, QStringLiteral("Open"), cxButtonEditFile->text());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Vorn backup files (*.vbk)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("vbk"));
    if (!cxButtonEditFile->text().isEmpty())
        dialog.selectFile(cxButtonEditFile->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        cxButtonEditFile->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

bool TFormRestore::unpack()
{
    FileName = QDir::fromNativeSeparators(cxButtonEditFile->text().trimmed());
    deleteWorkFolder();
    WorkFolder = GetUniqueFolderName(dm_.dataLocation(), QStringLiteral("temp_restore"));
    WaitCursor wait;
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
        Pages->setCurrentIndex(1);
        updateButtons();
        cxCheckListBoxRestore->setFocus();
        return;
    }
    finish();
}

void TFormRestore::back()
{
    deleteWorkFolder();
    Pages->setCurrentIndex(0);
    updateButtons();
    cxButtonEditFile->setFocus();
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
    RestoreServices services;
    services.update = [&progress](const QString& title, int position) {
        progress.SetTitle(title);
        progress.SetPosition(position);
    };
    services.saveName = [this](const QString& caption, const QString& proposed) {
        QFileDialog dialog(this, QStringLiteral("Save ") + caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("All files (*)"));
        dialog.setDefaultSuffix(QFileInfo(proposed).suffix());
        dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    services.checkAndRepair = [this](TDataMod& dm) { return RunCheckAndRepairDatabase(dm, this); };
    TDataMod* dm = &dm_;
    services.reapplyViewMode = [dm] { emit dm->ReapplyViewMode(); };
    QStringList failures;
    try {
        failures = DoRestore(dm_, WorkFolder, content, services);
    } catch (const VornException& e) {
        progress.hide();
        ShowError(e.message());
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
