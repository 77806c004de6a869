#include "FrmBackup.h"

#include "Backup.h"
#include "DBCheckAndRepair.h"
#include "FrmProgress.h"
#include "Globals.h"
#include "PromptService.h"
#include "VornException.h"

#include <QCoreApplication>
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
}

TFormBackup::TFormBackup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormBackup"));
    setWindowTitle(QStringLiteral("Backup Vorn Property Ruror Data"));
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
    EditBackup = new QLineEdit(page1);
    EditBackup->setObjectName(QStringLiteral("EditBackup"));
    ButtonBrowse = new QPushButton(QStringLiteral("..."), page1);
    ButtonBrowse->setObjectName(QStringLiteral("ButtonBrowse"));
    ButtonBrowse->setFixedWidth(32);
    ButtonBrowse->setAutoDefault(false);
    row->addWidget(EditBackup, 1);
    row->addWidget(ButtonBrowse);
    p1->addLayout(row);
    p1->addStretch(1);
    Pages->addWidget(page1);

    auto* page2 = new QWidget(Pages);
    auto* p2 = new QVBoxLayout(page2);
    p2->setContentsMargins(0, 8, 0, 0);
    CheckListBoxItems = new QListWidget(page2);
    CheckListBoxItems->setObjectName(QStringLiteral("CheckListBoxItems"));
    for (const char* caption : componentCaptions) {
        auto* item = new QListWidgetItem(QString::fromLatin1(caption), CheckListBoxItems);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
    }
    p2->addWidget(CheckListBoxItems, 1);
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

    // The last folder used, else the current one.
    if (DBBackupFolder.isEmpty() || !QDir(DBBackupFolder).exists())
        DBBackupFolder = QDir::currentPath();
    EditBackup->setText(DefaultBackupFileName(DBBackupFolder, QDate::currentDate()));

    connect(EditBackup, &QLineEdit::textChanged, this, &TFormBackup::updateButtons);
    connect(ButtonBrowse, &QPushButton::clicked, this, &TFormBackup::browse);
    connect(ButtonNext, &QPushButton::clicked, this, [this] {
        try {
            next();
        } catch (const VornException& e) {
            ShowError(e.message());
        }
    });
    connect(ButtonBack, &QPushButton::clicked, this, &TFormBackup::back);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckListBoxItems, &QListWidget::itemChanged, this, &TFormBackup::itemChanged);
    setTabOrder(EditBackup, ButtonBrowse);
    setTabOrder(ButtonBrowse, CheckListBoxItems);
    setTabOrder(CheckListBoxItems, ButtonBack);
    setTabOrder(ButtonBack, ButtonNext);
    setTabOrder(ButtonNext, ButtonCancel);
    updateButtons();
}

int TFormBackup::checkedContent() const
{
    int content = 0;
    for (int i = 0; i < CheckListBoxItems->count(); ++i)
        if (CheckListBoxItems->item(i)->checkState() == Qt::Checked)
            content |= 1 << i;
    return content;
}

void TFormBackup::itemChanged(QListWidgetItem* item)
{
    if (CheckListBoxItems->row(item) != 0)
        return;
    QListWidgetItem* images = CheckListBoxItems->item(1);
    const bool database = item->checkState() == Qt::Checked;
    QSignalBlocker block(CheckListBoxItems);
    if (!database)
        images->setCheckState(Qt::Unchecked);
    images->setFlags(database ? images->flags() | Qt::ItemIsEnabled : images->flags() & ~Qt::ItemIsEnabled);
}

void TFormBackup::updateButtons()
{
    const bool first = Pages->currentIndex() == 0;
    LabelStep->setText(first ? QStringLiteral("Step 1 of 2: Specify backup file name")
                             : QStringLiteral("Step 2 of 2: Select components to backup"));
    ButtonBack->setEnabled(!first);
    ButtonNext->setText(first ? QStringLiteral("Next >") : QStringLiteral("Finish"));
    ButtonNext->setEnabled(!first || !EditBackup->text().trimmed().isEmpty());
}

void TFormBackup::browse()
{
    QFileDialog dialog(this, QStringLiteral("Save As"), EditBackup->text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Vorn backup files (*.vbk)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("vbk"));
    dialog.selectFile(EditBackup->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        EditBackup->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TFormBackup::back()
{
    Pages->setCurrentIndex(0);
    updateButtons();
    EditBackup->setFocus();
}

void TFormBackup::next()
{
    if (Pages->currentIndex() == 0) {
        if (EditBackup->text().trimmed().isEmpty())
            return;
        Pages->setCurrentIndex(1);
        updateButtons();
        CheckListBoxItems->setFocus();
        return;
    }
    const int content = checkedContent();
    if ((content & BackupImages) && !(content & BackupDatabase))
        throw EInternalError(
            QStringLiteral("Internal error: \"Database\" must be selected when \"Database Images\" is selected."));
    if ((content & BackupDatabase) && !(content & BackupImages)
        && AskQuestion(QStringLiteral("You are backing up a database without Images. Are you sure you want to proceed?"),
                       PromptOk | PromptCancel, PromptCancel, PromptKind::Warning)
               != PromptOk)
        return;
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
    if (checkAndRepairHooks().savePropertyChanges)
        checkAndRepairHooks().savePropertyChanges();
    TFormProgress progress(parent);
    progress.setWindowTitle(QStringLiteral("Backup progress"));
    BackupProgress report;
    report.update = [&progress](const QString& title, int position) {
        if (!progress.isVisible())
            progress.show();
        progress.SetTitle(title);
        progress.SetPosition(position);
    };
    report.cancelled = [&progress] {
        QCoreApplication::processEvents();
        return progress.Cancelled;
    };
    report.hide = [&progress] { progress.hide(); };
    DoBackup(dm, wizard.FileName, wizard.Content, report);
}
