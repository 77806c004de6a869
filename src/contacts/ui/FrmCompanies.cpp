/*
 * Shows the companies in a grid window and runs the commands on the selected row.
 * ShowCompaniesWindow hands a factory and the global pointer FormCompanies to a shared helper; the
 * constructor sets that pointer and the destructor clears it. The commands that act on a row first
 * ask the data module whether that company still exists, because other copies of the program work
 * on the same data. While it is open the window also lends the module two callbacks, set once the
 * list is open and taken back before the window is gone.
 */
#include "FrmCompanies.h"

#include "ContactDialogs.h"
#include "DataGrid.h"
#include "DbConnection.h"
#include "DtaModuleContacts.h"
#include "FrmContacts.h"
#include "FrmPrint.h"
#include "Globals.h"
#include "PromptService.h"
#include "VornException.h"
#include "QvUtils.h"
#include "StickWindow.h"

#include <QAction>
#include <QToolBar>

TFormCompanies* FormCompanies = nullptr;

TFormCompanies* ShowCompaniesWindow(QWidget* parent)
{
    return ShowContactGridWindow(FormCompanies, [parent] {
        // The constructor takes the module by reference, so with no data module the factory yields
        // null instead of a window.
        return DataModuleContacts ? new TFormCompanies(*DataModuleContacts, parent) : nullptr;
    });
}

TFormCompanies::TFormCompanies(TDataModuleContacts& module, QWidget* parent)
    : TContactGridWindow(module,
                         {FormCompaniesLeft, FormCompaniesTop, FormCompaniesWidth, FormCompaniesHeight, 760, 200, 420, 150},
                         parent)
{
    setObjectName(QStringLiteral("FormCompanies"));
    setWindowTitle(QStringLiteral("Companies"));
    // Closing frees the window, and that runs the destructor, which clears the global pointer and
    // lets go of the list.
    setAttribute(Qt::WA_DeleteOnClose);
    FormCompanies = this;
    QToolBar* bar = addToolBar(QStringLiteral("Companies"));
    bar->setObjectName(QStringLiteral("ToolbarCompanies"));
    bar->setMovable(false);
    auto act = [this, bar](const QString& caption, std::function<void()> fn) {
        QAction* a = addCommand(caption, {}, std::move(fn));
        bar->addAction(a);
        return a;
    };
    // Decided once, here: UpdateCompanyActions does not name Create, so a later change of rows
    // does not touch it.
    act(QStringLiteral("Create"), [this] { createCompany(); })->setEnabled(ContactDialogsInstalled());
    act(QStringLiteral("Delete"), [this] { deleteCompany(); });
    act(QStringLiteral("Details"), [this] { companyDetails(); });
    act(QStringLiteral("Contacts"), [this] { showContacts(); });
    act(QStringLiteral("Print"), [this] {
        // The selected company another copy deleted would print as an empty list.
        if (!module_.CompanyStillExists(currentCompanyID()))
            return;
        TFormPrint dialog(this);
        dialog.PrintType = 2;
        dialog.exec();
    });

    createGrid(module.QueryAllCompanies,
               {{QStringLiteral("CompanyID"), QStringLiteral("ID"), 50},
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
                {QStringLiteral("CompanyWebSite"), QStringLiteral("Web Site"), 150}},
               this);
    setCentralWidget(grid_);
    // Changed company data may leave no row to act on, so the row commands are enabled or disabled
    // afresh each time.
    connect(&module, &TDataModuleContacts::companiesDataChanged, this, &TFormCompanies::UpdateCompanyActions);
    RegisterStickWindow(this, StickRole::Companies);
    module.db();
    // Kept open by an earlier window, the list is read again: other copies
    // may have changed companies since.
    if (module.QueryAllCompanies->isOpen())
        module.QueryAllCompanies->refresh();
    else
        module.QueryAllCompanies->open();
    // Only once the list is open: a window that failed to open is never asked.
    module.windows.companiesWindowExists = [] { return FormCompanies != nullptr; };
    // This callback captures the window itself, so it must not outlive it; the destructor resets
    // it.
    module.windows.displayedCompanyIDs = [this] { return grid_->displayedIntegers(QStringLiteral("CompanyID")); };
    setMinimumSize(360, 200);
    resize(760, 420);
    // Gives the commands their first state now that the list is loaded, without relying on a
    // signal having come.
    UpdateCompanyActions();
}

TFormCompanies::~TFormCompanies()
{
    // Only this window's own entry is cleared; a pointer to another window stays as it is.
    if (FormCompanies == this)
        FormCompanies = nullptr;
    // At shutdown the data module can go before the main window that owns this one.
    if (DataModuleContacts != &module_)
        return;
    module_.windows.companiesWindowExists = nullptr;
    module_.windows.displayedCompanyIDs = nullptr;
    // Comes last: the callbacks are gone by now, so the module cannot count this window or call
    // into it while it decides.
    module_.CloseCompaniesIfUnused();
}

int TFormCompanies::GetDisplayedCompanyID(int Row) const { return displayedID(Row, QStringLiteral("CompanyID")); }

int TFormCompanies::currentCompanyID() const { return currentID(QStringLiteral("CompanyID")); }

// Create is left out because it needs no selected row.
void TFormCompanies::UpdateCompanyActions() { enableRowCommands({"Delete", "Details", "Print", "Contacts"}); }

void TFormCompanies::createCompany() { module_.CreateCompanyInList(); }

void TFormCompanies::companyDetails()
{
    const int id = currentCompanyID();
    if (module_.CompanyStillExists(id))
        module_.ShowCompanyDetailsInList(id);
}

void TFormCompanies::deleteCompany()
{
    const int id = currentCompanyID();
    // An id of zero or below counts as no selection, and a company already deleted elsewhere ends
    // the command before any question is asked.
    if (id <= 0 || !module_.CompanyStillExists(id))
        return;
    // Read before the delete, while the row is still the current one; both questions below show
    // it.
    const QString name = module_.QueryAllCompanies->asString(QStringLiteral("CompanyName"));
    if (AskQuestion(QStringLiteral("Are you sure you want to permanently delete the selected company %1?").arg(name),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    bool withContacts = false;
    // The second question comes only when the company has contacts. With 3 of them, Yes deletes
    // the company and its 3 contacts, No passes false and asks for the company alone to go, and
    // Cancel leaves both. With none, withContacts simply stays false.
    if (const int n = module_.CountCompanyContacts(id); n > 0) {
        const PromptButton answer =
            AskQuestion(QStringLiteral("The company %1 contains %2 contacts. Do you want to delete these contacts too?").arg(name).arg(n),
                        PromptYes | PromptNo | PromptCancel, PromptCancel, PromptKind::Confirmation);
        if (answer == PromptCancel)
            return;
        withContacts = answer == PromptYes;
    }
    try {
        // Lives only inside the try block, so the normal cursor is back before the warning below
        // is shown.
        HourglassCursor wait;
        module_.DeleteCompany(id, withContacts);
    } catch (const VornException& e) {
        // One of its contacts may not go: neither does the company.
        if (e.className() != ContactInUseClass)
            throw;
        ShowWarning(e.message());
    }
    // Reached after a refusal as well as after a delete, so the list is read again in both cases.
    module_.QueryAllCompanies->refresh();
    // The delete can change contacts too, so their grid is read again when its window exists or
    // its query is still open.
    if (FormContacts || module_.QueryContactGrid->isOpen())
        module_.RefreshContactGrid();
}

void TFormCompanies::showContacts()
{
    const int id = currentCompanyID();
    if (id <= 0 || !module_.CompanyStillExists(id))
        return;
    // The name as stored now: another copy may have renamed the company since it was listed.
    const QString name = module_.db().stringValue(QStringLiteral("SELECT CompanyName FROM Companies WHERE CompanyID = :ID"),
                                                  {{QStringLiteral("ID"), id}});
    // The contacts window is given the name and not the id, which is why the name has to be the
    // current one. Null means no window could be had, and then nothing more happens.
    if (TFormContacts* contacts = ShowContactsWindow(nullptr))
        contacts->ShowCompanyContacts(name);
}
