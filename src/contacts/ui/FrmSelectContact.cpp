#include "FrmSelectContact.h"

#include "ContactDialogs.h"
#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DtaModuleContacts.h"
#include "Globals.h"
#include "PromptService.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const int TypeCodes[] = {0, ctOwner, ctCustomer, ctLegalRepresentative, ctAgent};

// Moves the grid to the first displayed row whose field begins with text.
void locatePrefix(DataGrid* grid, Dataset* q, const QString& field, const QString& text)
{
    if (!q->isOpen() || text.isEmpty())
        return;
    const int f = q->fieldIndex(field);
    for (int row : grid->displayedRows())
        if (row >= 0 && q->value(row, f).toString().startsWith(text, Qt::CaseInsensitive)) {
            q->moveTo(row);
            return;
        }
}

// Up and down in the search box move through the list.
class ListKeys : public QObject {
public:
    ListKeys(QTableView* view, QObject* parent) : QObject(parent), view_(view) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            QKeyEvent copy(QEvent::KeyPress, key, static_cast<QKeyEvent*>(e)->modifiers());
            QCoreApplication::sendEvent(view_, &copy);
            return true;
        }
        return false;
    }

private:
    QTableView* view_;
};
} // namespace

TFormSelectContact::TFormSelectContact(TDataModuleContacts& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormSelectContact"));
    setWindowTitle(QStringLiteral("Select Contact"));
    if (!module.QuerySelectContact->isOpen())
        module.OpenSelectContactQuery(0);

    display_ = new QComboBox(this);
    display_->addItems({QStringLiteral("All contacts"), QStringLiteral("Owners"), QStringLiteral("Customers"),
                        QStringLiteral("Legal Reps"), QStringLiteral("Agents")});
    connect(display_, &QComboBox::activated, this, [this](int i) {
        RunShowingErrors([this, i] {
            ContactType = TypeCodes[qBound(0, i, 4)];
            module_.OpenSelectContactQuery(ContactType);
        });
    });
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("EditSearch"));
    grid_ = new DataGrid(this);
    model_ = new DatasetTableModel(module.QuerySelectContact, this);
    model_->setReadOnly(true);
    model_->setColumns({{QStringLiteral("Name"), QStringLiteral("Name"), 180},
                        {QStringLiteral("Type"), QStringLiteral("Type"), 50},
                        {QStringLiteral("HomePhone"), QStringLiteral("Home Phone"), 100},
                        {QStringLiteral("BusinessPhone"), QStringLiteral("Business Phone"), 100},
                        {QStringLiteral("CompanyName"), QStringLiteral("Company"), 140},
                        {QStringLiteral("CompanyPhone"), QStringLiteral("Company Phone"), 100}});
    grid_->setDataModel(model_);
    grid_->setSortable(true);
    search_->installEventFilter(new ListKeys(grid_->view(), this));
    connect(search_, &QLineEdit::textChanged, this, &TFormSelectContact::locateName);
    connect(grid_, &DataGrid::rowDoubleClicked, this, [this](int) { choose(0); });

    auto* select = new QPushButton(QStringLiteral("&Select"), this);
    select->setDefault(true);
    auto* none = new QPushButton(QStringLiteral("&Select None"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* create = new QPushButton(QStringLiteral("&Create Contact..."), this);
    auto* details = new QPushButton(QStringLiteral("&Contact Details..."), this);
    create->setEnabled(ContactDialogsInstalled());
    connect(select, &QPushButton::clicked, this, [this] { choose(0); });
    connect(none, &QPushButton::clicked, this, [this] { choose(1); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { createContact(); }); });
    connect(details, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { contactDetails(); }); });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Display:"), this));
    top->addWidget(display_);
    top->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(create);
    buttons->addWidget(details);
    buttons->addStretch();
    buttons->addWidget(select);
    buttons->addWidget(none);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel(QStringLiteral("Type name or select from list:"), this));
    layout->addWidget(search_);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);
    resize(720, 440);
    setMinimumSize(560, 260);
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
    search_->setFocus();
}

TFormSelectContact::~TFormSelectContact()
{
    if (module_.QuerySelectContact->isOpen())
        module_.QuerySelectContact->close();
}

void TFormSelectContact::SetContactType(int Code)
{
    ContactType = Code;
    int index = 0;
    switch (Code) {
    case ctOwner: index = 1; break;
    case ctCustomer: index = 2; break;
    case ctLegalRepresentative: index = 3; break;
    case ctAgent: index = 4; break;
    default: ContactType = 0; break;
    }
    display_->setCurrentIndex(index);
}

int TFormSelectContact::currentID() const
{
    Dataset* q = module_.QuerySelectContact;
    if (!q->isOpen() || q->currentRow() < 0)
        return 0;
    return int(q->asInt(QStringLiteral("ContactID")));
}

void TFormSelectContact::locateName(const QString& text)
{
    locatePrefix(grid_, module_.QuerySelectContact, QStringLiteral("Name"), text);
}

void TFormSelectContact::createContact()
{
    const int id = module_.CreateContact(ContactType);
    module_.OpenSelectContactQuery(ContactType);
    if (id > 0)
        module_.QuerySelectContact->locate(QStringLiteral("ContactID"), id);
}

void TFormSelectContact::contactDetails()
{
    const int id = currentID();
    if (id <= 0)
        return;
    module_.ShowContactDetails(id);
    module_.OpenSelectContactQuery(ContactType);
    module_.QuerySelectContact->locate(QStringLiteral("ContactID"), id);
}

void TFormSelectContact::choose(int result)
{
    if (result == 0 && currentID() <= 0)
        return;
    Result = result;
    QDialog::accept();
}

void TFormSelectContact::reject()
{
    Result = 2;
    QDialog::reject();
}
