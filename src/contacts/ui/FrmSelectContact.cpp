/*
 * Sets up a contact picker whose rows come from QuerySelectContact, narrowed by a contact type.
 * ContactType holds the current filter, and every reload here after construction passes it on. The
 * combo both changes and reloads, whereas SetContactType() changes the filter and the combo alone.
 * Creating or viewing a contact reloads the list and then finds the contact's row again.
 */
#include "FrmSelectContact.h"

#include "ContactDialogs.h"
#include "DataGrid.h"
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

namespace {
// Indexed by the combo's position, with 0 for all contacts: entry 3, "Legal Reps", gives
// ctLegalRepresentative. Keep the order in step with the combo's items and the switch in
// SetContactType().
const int TypeCodes[] = {0, ctOwner, ctCustomer, ctLegalRepresentative, ctAgent};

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
            // A fresh event with the same modifiers goes to the list, while focus stays in the
            // search box. sendEvent() handles it before returning, so a local object will do.
            QKeyEvent copy(QEvent::KeyPress, key, static_cast<QKeyEvent*>(e)->modifiers());
            QCoreApplication::sendEvent(view_, &copy);
            // Returning true keeps the key from the search box as well.
            return true;
        }
        return false;
    }

private:
    QTableView* view_;
};
} // namespace

TFormSelectContact::TFormSelectContact(TDataModuleContacts& module, QWidget* parent) : TContactPickerForm(module, parent)
{
    // An open query is kept with whatever type it was opened for, so a caller can open it first
    // and then match the combo through SetContactType().
    if (!module.QuerySelectContact->isOpen())
        module.OpenSelectContactQuery(0);

    display_ = new QComboBox(this);
    display_->addItems({QStringLiteral("All contacts"), QStringLiteral("Owners"), QStringLiteral("Customers"),
                        QStringLiteral("Legal Reps"), QStringLiteral("Agents")});
    // activated fires on a user's choice and not on setCurrentIndex(), which is why
    // SetContactType() causes no reload.
    connect(display_, &QComboBox::activated, this, [this](int i) {
        RunShowingErrors([this, i] {
            // qBound keeps the index within the five codes.
            ContactType = TypeCodes[qBound(0, i, 4)];
            module_.OpenSelectContactQuery(ContactType);
        });
    });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Display:"), this));
    top->addWidget(display_);
    top->addStretch();
    build({QStringLiteral("FormSelectContact"), QStringLiteral("Select Contact"), QStringLiteral("ContactID"),
           QStringLiteral("Name"), QStringLiteral("&Create Contact..."), QStringLiteral("&Contact Details...")},
          module.QuerySelectContact,
          {{QStringLiteral("Name"), QStringLiteral("Name"), 180},
           {QStringLiteral("Type"), QStringLiteral("Type"), 50},
           {QStringLiteral("HomePhone"), QStringLiteral("Home Phone"), 100},
           {QStringLiteral("BusinessPhone"), QStringLiteral("Business Phone"), 100},
           {QStringLiteral("CompanyName"), QStringLiteral("Company"), 140},
           {QStringLiteral("CompanyPhone"), QStringLiteral("Company Phone"), 100}},
          top);
    // The filter is a child of the form and is deleted with it.
    search_->installEventFilter(new ListKeys(grid_->view(), this));
    createButton_->setEnabled(ContactDialogsInstalled());
}

TFormSelectContact::~TFormSelectContact()
{
    // Closes the query even if it was open before the form was made, so opening it beforehand does
    // not keep it open afterwards.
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
    // An unknown code falls back to all contacts: 99 leaves ContactType at 0 and the combo at
    // index 0, so the two agree.
    default: ContactType = 0; break;
    }
    display_->setCurrentIndex(index);
}

void TFormSelectContact::createContact()
{
    const int id = module_.CreateContact(ContactType);
    // Reload before locating, since the new row is not in the rows fetched earlier. The reload
    // also runs when no contact was created; an id of 0 or less just skips the search.
    module_.OpenSelectContactQuery(ContactType);
    if (id > 0)
        module_.QuerySelectContact->locate(QStringLiteral("ContactID"), id);
}

void TFormSelectContact::contactDetails()
{
    // Take the ID before the reload, which replaces the rows and with them the current position.
    // It then serves to return to the same contact.
    const int id = currentID();
    if (id <= 0)
        return;
    module_.ShowContactDetails(id);
    module_.OpenSelectContactQuery(ContactType);
    module_.QuerySelectContact->locate(QStringLiteral("ContactID"), id);
}
