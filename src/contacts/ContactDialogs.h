#pragma once
// The dialogs that the contacts data module opens: the contact and company
// details dialogs, the two pickers, the choice of e-mail addresses and the
// file name for saving a contact photo. The windows layer installs an
// implementation at start-up; tests install a scripted one. Without one the
// commands that need a dialog are disabled (ContactDialogsInstalled()).

#include <QString>
#include <QStringList>
#include <memory>

class TDataModuleContacts;

class ContactDialogs {
public:
    virtual ~ContactDialogs() = default;

    // Modal details dialog on QueryEditContact (QueryEditCompany), which is
    // open on the row. True when the user confirmed; the dialog posts its own
    // edits, anything still pending afterwards is posted on OK and cancelled
    // otherwise by the module.
    virtual bool showContactDetails(TDataModuleContacts& module) = 0;
    virtual bool showCompanyDetails(TDataModuleContacts& module) = 0;

    // The pickers, on QuerySelectContact and QueryAllCompanies.
    enum class Pick { Chosen, None, Cancelled };
    struct PickResult {
        Pick pick = Pick::Cancelled;
        int id = -1;   // the chosen row when Chosen
    };
    // currentID above 0: the row shown first.
    virtual PickResult selectContact(TDataModuleContacts& module, int currentID, int contactType) = 0;
    virtual PickResult selectCompany(TDataModuleContacts& module, int currentID) = 0;

    // The two addresses of a contact, none ticked at first; addresses receives
    // the ticked ones. False when the user cancelled.
    virtual bool selectEmailAddresses(QStringList& addresses) = 0;

    // A save-picture dialog; empty when cancelled.
    virtual QString savePictureFileName(const QString& caption, const QString& filter, const QString& fileName) = 0;
};

// The installed dialogs, or null.
ContactDialogs* contactDialogs();
bool ContactDialogsInstalled();
// Installs dialogs and returns the previous ones.
std::unique_ptr<ContactDialogs> setContactDialogs(std::unique_ptr<ContactDialogs> dialogs);
