#include "FrmCompanies.h"

#include "ContactDialogs.h"
#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DtaModuleContacts.h"
#include "FrmContacts.h"
#include "FrmPrint.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "StickWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTableView>
#include <QToolBar>

TFormCompanies* FormCompanies = nullptr;

namespace {
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

TFormCompanies* ShowCompaniesWindow(QWidget* parent)
{
    if (!FormCompanies) {
        if (!DataModuleContacts)
            return nullptr;
        FormCompanies = new TFormCompanies(*DataModuleContacts, parent);
    }
    FormCompanies->show();
    FormCompanies->raise();
    FormCompanies->activateWindow();
    return FormCompanies;
}

TFormCompanies::TFormCompanies(TDataModuleContacts& module, QWidget* parent) : QMainWindow(parent, Qt::Window), module_(module)
{
    setObjectName(QStringLiteral("FormCompanies"));
    setWindowTitle(QStringLiteral("Companies"));
    setAttribute(Qt::WA_DeleteOnClose);
    FormCompanies = this;
    QToolBar* bar = addToolBar(QStringLiteral("Companies"));
    bar->setObjectName(QStringLiteral("ToolbarCompanies"));
    bar->setMovable(false);
    auto act = [this, bar](const QString& caption, std::function<void()> fn) {
        QAction* a = bar->addAction(caption);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, [fn] { RunShowingErrors(fn); });
        actions_ << a;
        return a;
    };
    act(QStringLiteral("Create"), [this] { createCompany(); })->setEnabled(ContactDialogsInstalled());
    act(QStringLiteral("Delete"), [this] { deleteCompany(); });
    act(QStringLiteral("Details"), [this] { companyDetails(); });
    act(QStringLiteral("Contacts"), [this] { showContacts(); });
    act(QStringLiteral("Print"), [this] {
        TFormPrint dialog(this);
        dialog.PrintType = 2;
        dialog.exec();
    });

    grid_ = new DataGrid(this);
    model_ = new DatasetTableModel(module.QueryAllCompanies, this);
    model_->setReadOnly(true);
    model_->setColumns({{QStringLiteral("CompanyID"), QStringLiteral("ID"), 50},
                        {QStringLiteral("CompanyName"), QStringLiteral("Name"), 180},
                        {QStringLiteral("CompanyStreet"), QStringLiteral("Street"), 150},
                        {QStringLiteral("CompanyCity"), QStringLiteral("Town/City"), 110},
                        {QStringLiteral("CompanyCounty"), QStringLiteral("State/County"), 100},
                        {QStringLiteral("CompanyPostcode"), QStringLiteral("Zip/Postcode"), 90},
                        {QStringLiteral("CompanyCountry"), QStringLiteral("Country"), 90},
                        {QStringLiteral("CompanyPhone"), QStringLiteral("Phone"), 100},
                        {QStringLiteral("CompanyPhone2"), QStringLiteral("Phone2"), 100},
                        {QStringLiteral("CompanyFax"), QStringLiteral("Fax"), 100},
                        {QStringLiteral("CompanyEmail"), QStringLiteral("Email"), 150},
                        {QStringLiteral("CompanyWebSite"), QStringLiteral("Web Site"), 150}});
    grid_->setDataModel(model_);
    grid_->setSortable(true);
    grid_->setFilterBarAlwaysShown(true);
    grid_->setFilterRowShown(true);
    grid_->setGroupingEnabled(true);
    grid_->setIncrementalSearch(true);
    grid_->view()->installEventFilter(this);
    connect(grid_, &DataGrid::rowDoubleClicked, this, [this](int) { RunShowingErrors([this] { companyDetails(); }); });
    setCentralWidget(grid_);
    connect(&module, &TDataModuleContacts::companiesDataChanged, this, &TFormCompanies::UpdateCompanyActions);
    module.windows.companiesWindowExists = [] { return FormCompanies != nullptr; };
    module.windows.displayedCompanyIDs = [this] { return grid_->displayedIntegers(QStringLiteral("CompanyID")); };
    RegisterStickWindow(this, StickRole::Companies);
    module.db();
    if (!module.QueryAllCompanies->isOpen())
        module.QueryAllCompanies->open();
    setMinimumSize(360, 200);
    resize(760, 420);
    UpdateCompanyActions();
}

TFormCompanies::~TFormCompanies()
{
    if (FormCompanies == this)
        FormCompanies = nullptr;
    module_.windows.companiesWindowExists = nullptr;
    module_.windows.displayedCompanyIDs = nullptr;
    module_.CloseCompaniesIfUnused();
}

QAction* TFormCompanies::command(const QString& caption) const
{
    for (QAction* a : actions_)
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

void TFormCompanies::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    resize(ValidFormWidth(FormCompaniesWidth, 760, 200), ValidFormHeight(FormCompaniesHeight, 420, 150));
    if (FormCompaniesLeft != 0 || FormCompaniesTop != 0)
        move(FormCompaniesLeft, FormCompaniesTop);
    FitFormToMonitor(this);
}

void TFormCompanies::closeEvent(QCloseEvent* event)
{
    FormCompaniesLeft = x();
    FormCompaniesTop = y();
    FormCompaniesWidth = width();
    FormCompaniesHeight = height();
    event->accept();
}

bool TFormCompanies::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_->view() && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->modifiers() == Qt::NoModifier && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            RunShowingErrors([this] { companyDetails(); });
            return true;
        }
        if (k->modifiers() == Qt::NoModifier && k->key() == Qt::Key_Delete) {
            RunShowingErrors([this] { deleteCompany(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

int TFormCompanies::GetDisplayedCompanyID(int Row) const
{
    const int row = grid_->displayedRow(Row);
    if (row < 0)
        return -1;
    Dataset* q = module_.QueryAllCompanies;
    return q->value(row, q->fieldIndex(QStringLiteral("CompanyID"))).toInt();
}

int TFormCompanies::currentCompanyID() const
{
    Dataset* q = module_.QueryAllCompanies;
    if (!q->isOpen() || q->currentRow() < 0)
        return 0;
    return int(q->asInt(QStringLiteral("CompanyID")));
}

void TFormCompanies::UpdateCompanyActions()
{
    const bool rows = module_.QueryAllCompanies->isOpen() && module_.QueryAllCompanies->rowCount() > 0;
    for (const char* name : {"Delete", "Details", "Print", "Contacts"})
        if (QAction* a = command(QString::fromLatin1(name)))
            a->setEnabled(rows);
    if (QAction* a = command(QStringLiteral("Details")))
        a->setEnabled(rows && ContactDialogsInstalled());
}

void TFormCompanies::createCompany()
{
    const int id = module_.CreateCompany();
    module_.QueryAllCompanies->refresh();
    if (id > 0)
        module_.QueryAllCompanies->locate(QStringLiteral("CompanyID"), id);
}

void TFormCompanies::companyDetails()
{
    const int id = currentCompanyID();
    if (id <= 0)
        return;
    module_.ShowCompanyDetails(id);
    module_.QueryAllCompanies->refresh();
    module_.QueryAllCompanies->locate(QStringLiteral("CompanyID"), id);
}

void TFormCompanies::deleteCompany()
{
    const int id = currentCompanyID();
    if (id <= 0)
        return;
    const QString name = module_.QueryAllCompanies->asString(QStringLiteral("CompanyName"));
    if (AskQuestion(QStringLiteral("Are you sure you want to permanently delete the selected company %1?").arg(name),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    bool withContacts = false;
    if (const int n = module_.CountCompanyContacts(id); n > 0) {
        const PromptButton answer =
            AskQuestion(QStringLiteral("The company %1 contains %2 contacts. Do you want to delete these contacts too?").arg(name).arg(n),
                        PromptYes | PromptNo | PromptCancel, PromptCancel, PromptKind::Confirmation);
        if (answer == PromptCancel)
            return;
        withContacts = answer == PromptYes;
    }
    WaitCursor wait;
    module_.DeleteCompany(id, withContacts);
    module_.QueryAllCompanies->refresh();
    if (FormContacts || module_.QueryContactGrid->isOpen())
        module_.RefreshContactGrid();
}

void TFormCompanies::showContacts()
{
    const int id = currentCompanyID();
    if (id <= 0)
        return;
    const QString name = module_.QueryAllCompanies->asString(QStringLiteral("CompanyName"));
    if (TFormContacts* contacts = ShowContactsWindow(nullptr))
        contacts->ShowCompanyContacts(name);
}
