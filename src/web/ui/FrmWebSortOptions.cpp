/*
 * Edits the sort settings held in the designer's current design, with no copy of its own.
 * afterFill rebuilds the list from WebSortItems, and list row i stands for item i, so the two must
 * keep the same order and length. Check marks and label edits go straight back into the design
 * from the signal handlers. CurrentSortItem links the label field to the chosen row, and updating_
 * keeps changes made by the code from being stored as user input.
 */
#include "FrmWebSortOptions.h"

#include "QvFormUtils.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

// Turns null by itself once the dialog is deleted, as it is a QPointer.
QPointer<TFormWebSortOptions> FormWebSortOptions;

TFormWebSortOptions::TFormWebSortOptions(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebSortOptions"), QStringLiteral("Sort Options"))
{
    auto* root = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    EditSortControlLabel = textEdit([this]() -> QString& { return design().Options.WebSearchSortControlLabel; });
    top->addRow(QStringLiteral("Sort control label:"), EditSortControlLabel);
    root->addLayout(top);
    auto* fields = new QGroupBox(QStringLiteral("Sort fields"));
    auto* fieldsLayout = new QVBoxLayout(fields);
    CheckListBoxSort = new QListWidget;
    CheckListBoxSort->setObjectName(QStringLiteral("CheckListBoxSort"));
    CheckListBoxSort->setMinimumHeight(90);
    fieldsLayout->addWidget(CheckListBoxSort, 1);
    auto* labelRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Label:"));
    EditSortLabel = new QLineEdit;
    EditSortLabel->setObjectName(QStringLiteral("EditSortLabel"));
    label->setBuddy(EditSortLabel);
    labelRow->addWidget(label);
    labelRow->addWidget(EditSortLabel, 1);
    fieldsLayout->addLayout(labelRow);
    root->addWidget(fields, 1);
    addCloseButton(root);
    setMinimumSize(320, 300);
    resize(360, 360);

    connect(CheckListBoxSort, &QListWidget::currentRowChanged, this, &TFormWebSortOptions::sortItemChosen);
    connect(CheckListBoxSort, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (updating_)
            return;
        // Every check change stores the flag of every option.
        TWebSortItems& items = design().WebSortItems;
        // Both bounds are needed because rows are added one at a time, so the list can be shorter
        // than the items.
        for (int i = 0; i < items.Count() && i < CheckListBoxSort->count(); ++i)
            items.GetItem(i).Selected = CheckListBoxSort->item(i)->checkState() == Qt::Checked;
    });
    connect(EditSortLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (updating_ || CurrentSortItem < 0 || CurrentSortItem >= design().WebSortItems.Count())
            return;
        design().WebSortItems.GetItem(CurrentSortItem).Caption = text;
        // A text change emits itemChanged just as a check change does, hence the wrapper.
        if (QListWidgetItem* item = CheckListBoxSort->item(CurrentSortItem))
            whileUpdating([item, text] { item->setText(text); });
    });
}

void TFormWebSortOptions::afterFill()
{
    CheckListBoxSort->clear();
    const TWebSortItems& items = design().WebSortItems;
    for (int i = 0; i < items.Count(); ++i) {
        auto* item = new QListWidgetItem(items.GetItem(i).Caption, CheckListBoxSort);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(items.GetItem(i).Selected ? Qt::Checked : Qt::Unchecked);
    }
    CheckListBoxSort->setCurrentRow(items.Count() > 0 ? 0 : -1);
    // Called directly for the empty list: setting row -1 when it is already -1 emits nothing, and
    // the label field must still be emptied and disabled.
    sortItemChosen(CheckListBoxSort->currentRow());
}

void TFormWebSortOptions::sortItemChosen(int row)
{
    CurrentSortItem = row;
    whileUpdating([this, row] {
        const TWebSortItems& items = design().WebSortItems;
        EditSortLabel->setText(row >= 0 && row < items.Count() ? items.GetItem(row).Caption : QString());
        EditSortLabel->setEnabled(row >= 0);
    });
}

void TFormWebSortOptions::showEvent(QShowEvent* event)
{
    // The saved position is applied on the first show only, so showing the dialog again leaves it
    // where the user moved it.
    if (!placed_) {
        placed_ = true;
        RestoreFormPosition(this, QStringLiteral("Forms"), false);
    }
    TWebOptionDialog::showEvent(event);
}

void TFormWebSortOptions::closeEvent(QCloseEvent* event)
{
    SaveFormPosition(this, QStringLiteral("Forms"), false);
    TWebOptionDialog::closeEvent(event);
}
