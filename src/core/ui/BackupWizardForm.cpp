/*
 * Builds the dialog that the backup and restore wizards derive from and keeps its caption and
 * buttons in step with the page shown. The derived class supplies the texts, decides through
 * fileNameReady when page 0 may be left, and has to connect Back, Next and the browse button,
 * since Cancel is the one button connected here. Page changes go through showPage, which refreshes
 * the buttons by updateButtons; edits of the file name refresh them too. checkedContent turns the
 * ticked rows into a bit set.
 */
#include "BackupWizardForm.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The order matters: the row number is the bit number in checkedContent, so a new caption belongs
// at the end.
const char* const componentCaptions[] = {"Database", "Database images", "Print Templates", "Web Publish Design File",
                                         "Web Publish Categories File", "Quick View Design File"};
}

// Leaves the caption and the button states unset, because updateButtons calls fileNameReady, which
// is still pure virtual while the base class is being constructed. showPage(0) has to be called
// once the derived object exists.
TBackupWizardForm::TBackupWizardForm(const Texts& texts, Qt::ItemFlags itemFlags, Qt::CheckState itemState, QWidget* parent)
    : QDialog(parent), firstStep_(texts.firstStep), secondStep_(texts.secondStep)
{
    setObjectName(texts.objectName);
    setWindowTitle(texts.title);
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
    fileEdit_ = new QLineEdit(page1);
    fileEdit_->setObjectName(texts.fileEditName);
    ButtonBrowse = new QPushButton(QStringLiteral("..."), page1);
    ButtonBrowse->setObjectName(QStringLiteral("ButtonBrowse"));
    ButtonBrowse->setFixedWidth(32);
    // A focused auto-default button takes over the Enter key. Switching that off here and for Back
    // and Cancel keeps Enter on Next.
    ButtonBrowse->setAutoDefault(false);
    row->addWidget(fileEdit_, 1);
    row->addWidget(ButtonBrowse);
    p1->addLayout(row);
    p1->addStretch(1);
    Pages->addWidget(page1);

    auto* page2 = new QWidget(Pages);
    auto* p2 = new QVBoxLayout(page2);
    p2->setContentsMargins(0, 8, 0, 0);
    componentList_ = new QListWidget(page2);
    componentList_->setObjectName(texts.listName);
    for (const char* caption : componentCaptions) {
        auto* item = new QListWidgetItem(QString::fromLatin1(caption), componentList_);
        item->setFlags(itemFlags);
        item->setCheckState(itemState);
    }
    p2->addWidget(componentList_, 1);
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

    connect(fileEdit_, &QLineEdit::textChanged, this, &TBackupWizardForm::updateButtons);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(fileEdit_, ButtonBrowse);
    setTabOrder(ButtonBrowse, componentList_);
    setTabOrder(componentList_, ButtonBack);
    setTabOrder(ButtonBack, ButtonNext);
    setTabOrder(ButtonNext, ButtonCancel);
}

int TBackupWizardForm::checkedContent() const
{
    // Rows 0 and 2 ticked give 1 | 4 = 5, all six give 63, none gives 0.
    int content = 0;
    for (int i = 0; i < componentList_->count(); ++i)
        if (componentList_->item(i)->checkState() == Qt::Checked)
            content |= 1 << i;
    return content;
}

void TBackupWizardForm::updateButtons()
{
    const bool first = Pages->currentIndex() == 0;
    LabelStep->setText(first ? firstStep_ : secondStep_);
    ButtonBack->setEnabled(!first);
    ButtonNext->setText(first ? QStringLiteral("Next >") : QStringLiteral("Finish"));
    // Finish is enabled whatever is ticked; only page 0 can hold the user back.
    ButtonNext->setEnabled(!first || fileNameReady());
}

void TBackupWizardForm::showPage(int index)
{
    Pages->setCurrentIndex(index);
    updateButtons();
    if (index == 0)
        fileEdit_->setFocus();
    else
        componentList_->setFocus();
}

void TBackupWizardForm::browseArchive(const QString& caption, bool existing)
{
    QFileDialog dialog(this, caption, fileEdit_->text());
    dialog.setAcceptMode(existing ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (existing)
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Vorn backup files (*.vbk)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("vbk"));
    // With a name already in the field the dialog starts on that file.
    if (!fileEdit_->text().isEmpty())
        dialog.selectFile(fileEdit_->text());
    // A changed text triggers updateButtons, which enables Next if the name will do. Cancelling
    // leaves the field as it was.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        fileEdit_->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}
