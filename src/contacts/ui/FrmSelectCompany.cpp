/*
 * Sets up a company picker on the module's QueryAllCompanies and leaves the searching and the
 * result to the base form. The constructor opens the query if needed, then hands its columns to
 * build(). The destructor uses wasOpen_ to put the query back as it was found. Creating and
 * showing companies is passed on to the module.
 */
#include "FrmSelectCompany.h"

#include "DtaModuleContacts.h"

TFormSelectCompany::TFormSelectCompany(TDataModuleContacts& module, QWidget* parent) : TContactPickerForm(module, parent)
{
    // Must be read before open(), or the destructor could not tell a borrowed list from its own. A
    // list that is already open is used as it stands, without a reload.
    wasOpen_ = module.QueryAllCompanies->isOpen();
    if (!wasOpen_) {
        module.db();
        module.QueryAllCompanies->open();
    }
    // The last argument is the place for an extra row of controls. The contact picker passes its
    // type filter there; this one has none.
    build({QStringLiteral("FormSelectCompany"), QStringLiteral("Select Company"), QStringLiteral("CompanyID"),
           QStringLiteral("CompanyName"), QStringLiteral("&Create Company..."), QStringLiteral("&Company Details...")},
          module.QueryAllCompanies,
          {{QStringLiteral("CompanyName"), QStringLiteral("Name"), 180},
           {QStringLiteral("CompanyStreet"), QStringLiteral("Street"), 140},
           {QStringLiteral("CompanyCity"), QStringLiteral("City"), 100},
           {QStringLiteral("CompanyPostcode"), QStringLiteral("Postcode"), 80},
           {QStringLiteral("CompanyCounty"), QStringLiteral("County"), 90},
           {QStringLiteral("CompanyCountry"), QStringLiteral("Country"), 90},
           {QStringLiteral("CompanyPhone"), QStringLiteral("Phone"), 100},
           {QStringLiteral("CompanyPhone2"), QStringLiteral("Phone2"), 100},
           {QStringLiteral("CompanyFax"), QStringLiteral("Fax"), 100},
           {QStringLiteral("CompanyEmail"), QStringLiteral("Email"), 140},
           {QStringLiteral("CompanyWebSite"), QStringLiteral("Web Site"), 140}},
          nullptr);
}

// With the companies window already using the list, wasOpen_ is true and the query stays open. The
// isOpen() test covers a list that was closed in the meantime.
TFormSelectCompany::~TFormSelectCompany()
{
    // The contacts and companies windows share the list: close only what was opened here.
    if (!wasOpen_ && module_.QueryAllCompanies->isOpen())
        module_.QueryAllCompanies->close();
}

void TFormSelectCompany::createCompany() { module_.CreateCompanyInList(); }

void TFormSelectCompany::companyDetails() { module_.ShowCompanyDetailsInList(currentID()); }
