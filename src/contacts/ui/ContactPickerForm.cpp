/*
 * Builds a modal picker over a query and turns the user's choice into Result. A subclass calls
 * build before anything else here is used, since it sets the query, the grid and the field names.
 * Typing moves the query's current row, choose checks that row through currentID and closes the
 * dialog, and the caller then reads Result and currentID.
 */
#include "ContactPickerForm.h"

#include "DataGrid.h"
#include "Dataset.h"
#include "PromptService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TContactPickerForm::TContactPickerForm(TDataModuleContacts& module, QWidget* parent) : QDialog(parent), module_(module) {}

void TContactPickerForm::build(const Texts& texts, Dataset* query, const QList<DatasetTableModel::Column>& columns,
                               QLayout* top)
{
    setObjectName(texts.objectName);
    setWindowTitle(texts.title);
    query_ = query;
    idField_ = texts.idField;
    nameField_ = texts.nameField;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("EditSearch"));
    grid_ = new DataGrid(this);
    model_ = new DatasetTableModel(query, this);
    model_->setReadOnly(true);
    model_->setColumns(columns);
    grid_->setDataModel(model_);
    grid_->setSortable(true);
    connect(search_, &QLineEdit::textChanged, this, &TContactPickerForm::locateName);
    connect(grid_, &DataGrid::rowDoubleClicked, this, [this](int) { choose(0); });

    auto* select = new QPushButton(QStringLiteral("&Select"), this);
    // As the default button, Select answers Enter in the search box, so a name can be typed and
    // taken from the keyboard.
    select->setDefault(true);
    auto* none = new QPushButton(QStringLiteral("&Select None"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    createButton_ = new QPushButton(texts.createCaption, this);
    auto* details = new QPushButton(texts.detailsCaption, this);
    connect(select, &QPushButton::clicked, this, [this] { choose(0); });
    connect(none, &QPushButton::clicked, this, [this] { choose(1); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(createButton_, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { createRow(); }); });
    connect(details, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { showRowDetails(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(createButton_);
    buttons->addWidget(details);
    buttons->addStretch();
    buttons->addWidget(select);
    buttons->addWidget(none);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    if (top)
        layout->addLayout(top);
    layout->addWidget(new QLabel(QStringLiteral("Type name or select from list:"), this));
    layout->addWidget(search_);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);
    resize(720, 440);
    setMinimumSize(560, 260);
    // Centres over the parent's top-level window, and has to follow resize because rect() gives
    // the new size. With that centre at (800, 500), rect().center() is (359, 219) for 720 by 440,
    // so the dialog moves to (441, 281).
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
    search_->setFocus();
}

int TContactPickerForm::currentID() const
{
    if (!query_->isOpen() || query_->currentRow() < 0)
        return 0;
    return int(query_->asInt(idField_));
}

// Searches in displayed order, so the first match on screen wins: "smi" stops at Smith when Adams,
// Smith and Smithson are shown. Empty text or no match leaves the current row where it was.
void TContactPickerForm::locateName(const QString& text)
{
    if (!query_->isOpen() || text.isEmpty())
        return;
    const int f = query_->fieldIndex(nameField_);
    for (int row : grid_->displayedRows())
        if (row >= 0 && query_->value(row, f).toString().startsWith(text, Qt::CaseInsensitive)) {
            query_->moveTo(row);
            return;
        }
}

// Select without a current row, or with an ID of 0 or less, does nothing and the dialog stays
// open. Both 0 and 1 close through accept, so the return value of exec cannot tell them apart;
// Result does.
void TContactPickerForm::choose(int result)
{
    if (result == 0 && currentID() <= 0)
        return;
    Result = result;
    QDialog::accept();
}

// Escape and the window's close button also arrive here through QDialog, so each way of backing
// out sets Result to 2.
void TContactPickerForm::reject()
{
    Result = 2;
    QDialog::reject();
}
