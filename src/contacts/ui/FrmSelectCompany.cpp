#include "FrmSelectCompany.h"

#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DtaModuleContacts.h"
#include "PromptService.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFormSelectCompany::TFormSelectCompany(TDataModuleContacts& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormSelectCompany"));
    setWindowTitle(QStringLiteral("Select Company"));
    wasOpen_ = module.QueryAllCompanies->isOpen();
    if (!wasOpen_) {
        module.db();
        module.QueryAllCompanies->open();
    }
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("EditSearch"));
    grid_ = new DataGrid(this);
    model_ = new DatasetTableModel(module.QueryAllCompanies, this);
    model_->setReadOnly(true);
    model_->setColumns({{QStringLiteral("CompanyName"), QStringLiteral("Name"), 180},
                        {QStringLiteral("CompanyStreet"), QStringLiteral("Street"), 140},
                        {QStringLiteral("CompanyCity"), QStringLiteral("City"), 100},
                        {QStringLiteral("CompanyPostcode"), QStringLiteral("Postcode"), 80},
                        {QStringLiteral("CompanyCounty"), QStringLiteral("County"), 90},
                        {QStringLiteral("CompanyCountry"), QStringLiteral("Country"), 90},
                        {QStringLiteral("CompanyPhone"), QStringLiteral("Phone"), 100},
                        {QStringLiteral("CompanyPhone2"), QStringLiteral("Phone2"), 100},
                        {QStringLiteral("CompanyFax"), QStringLiteral("Fax"), 100},
                        {QStringLiteral("CompanyEmail"), QStringLiteral("Email"), 140},
                        {QStringLiteral("CompanyWebSite"), QStringLiteral("Web Site"), 140}});
    grid_->setDataModel(model_);
    grid_->setSortable(true);
    connect(search_, &QLineEdit::textChanged, this, &TFormSelectCompany::locateName);
    connect(grid_, &DataGrid::rowDoubleClicked, this, [this](int) { choose(0); });

    auto* select = new QPushButton(QStringLiteral("&Select"), this);
    select->setDefault(true);
    auto* none = new QPushButton(QStringLiteral("&Select None"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* create = new QPushButton(QStringLiteral("&Create Company..."), this);
    auto* details = new QPushButton(QStringLiteral("&Company Details..."), this);
    connect(select, &QPushButton::clicked, this, [this] { choose(0); });
    connect(none, &QPushButton::clicked, this, [this] { choose(1); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { createCompany(); }); });
    connect(details, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { companyDetails(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(create);
    buttons->addWidget(details);
    buttons->addStretch();
    buttons->addWidget(select);
    buttons->addWidget(none);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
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

TFormSelectCompany::~TFormSelectCompany()
{
    // The contacts and companies windows share the list: close only what was opened here.
    if (!wasOpen_ && module_.QueryAllCompanies->isOpen())
        module_.QueryAllCompanies->close();
}

int TFormSelectCompany::currentID() const
{
    Dataset* q = module_.QueryAllCompanies;
    if (!q->isOpen() || q->currentRow() < 0)
        return 0;
    return int(q->asInt(QStringLiteral("CompanyID")));
}

void TFormSelectCompany::locateName(const QString& text)
{
    Dataset* q = module_.QueryAllCompanies;
    if (!q->isOpen() || text.isEmpty())
        return;
    const int f = q->fieldIndex(QStringLiteral("CompanyName"));
    for (int row : grid_->displayedRows())
        if (row >= 0 && q->value(row, f).toString().startsWith(text, Qt::CaseInsensitive)) {
            q->moveTo(row);
            return;
        }
}

void TFormSelectCompany::createCompany()
{
    const int id = module_.CreateCompany();
    module_.QueryAllCompanies->refresh();
    if (id > 0)
        module_.QueryAllCompanies->locate(QStringLiteral("CompanyID"), id);
}

void TFormSelectCompany::companyDetails()
{
    const int id = currentID();
    if (id <= 0)
        return;
    module_.ShowCompanyDetails(id);
    module_.QueryAllCompanies->refresh();
    module_.QueryAllCompanies->locate(QStringLiteral("CompanyID"), id);
}

void TFormSelectCompany::choose(int result)
{
    if (result == 0 && currentID() <= 0)
        return;
    Result = result;
    QDialog::accept();
}

void TFormSelectCompany::reject()
{
    Result = 2;
    QDialog::reject();
}
