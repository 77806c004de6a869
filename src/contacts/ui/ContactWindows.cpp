/*
 * Connects the contacts data module and the main window to the actual dialogs. Each
 * WidgetContactDialogs method runs a modal dialog on the stack and hands back plain values, read
 * before the dialog is destroyed. InstallContactDialogs registers that object,
 * InstallContactWindowCommands wires the menu actions, and TellRefusedDetailsSave handles the
 * exception from a details dialog's failed save.
 */
#include "ContactWindows.h"

#include "ContactDialogs.h"
#include "DtaModuleContacts.h"
#include "DtaMod.h"
#include "FrmCompanies.h"
#include "FrmCompanyDetails.h"
#include "FrmContacts.h"
#include "FrmEnquiriesOptions.h"
#include "FrmMain.h"
#include "PromptService.h"
#include "FrmContactDetails.h"
#include "FrmSelectCompany.h"
#include "FrmSelectContact.h"
#include "FrmSelectEmailAddress.h"

#include "Dataset.h"
#include "DbError.h"
#include "RecordConflict.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>

namespace {

// Asked at each call, so a dialog opened from another dialog belongs to that one; null when no
// window of the program is active.
QWidget* owner() { return QApplication::activeWindow(); }

class WidgetContactDialogs : public ContactDialogs {
public:
    bool showContactDetails(TDataModuleContacts& module) override
    {
        TFormContactDetails dialog(module, owner());
        dialog.exec();
        return dialog.Saved;
    }
    bool showCompanyDetails(TDataModuleContacts& module) override
    {
        TFormCompanyDetails dialog(module, owner());
        dialog.exec();
        return dialog.Saved;
    }
    PickResult selectContact(TDataModuleContacts& module, int, int contactType) override
    {
        TFormSelectContact dialog(module, owner());
        dialog.SetContactType(contactType);
        dialog.exec();
        // The current row's ID counts only when a row was chosen; None and Cancelled both carry
        // -1, so callers have to look at pick first.
        return result(dialog.Result, dialog.Result == 0 ? dialog.currentID() : -1);
    }
    PickResult selectCompany(TDataModuleContacts& module, int) override
    {
        TFormSelectCompany dialog(module, owner());
        dialog.exec();
        return result(dialog.Result, dialog.Result == 0 ? dialog.currentID() : -1);
    }
    // addresses is both the input and the output: it is replaced only on OK, and a cancel returns
    // false before the assignment.
    bool selectEmailAddresses(QStringList& addresses) override
    {
        TFormSelectEmailAddress dialog(addresses, owner());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        addresses = dialog.checkedAddresses();
        return true;
    }
    QString savePictureFileName(const QString& caption, const QString& filter, const QString& fileName) override
    {
        // "Name (*.x)|*.x" pairs as the file dialog wants them.
        QStringList parts = filter.split(QLatin1Char('|'));
        QStringList filters;
        // Steps over name and pattern pairs and keeps the names, whose bracketed pattern is what
        // Qt reads. "Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg" gives "Bitmap (*.bmp);;JPEG
        // (*.jpg)"; a last name without a pattern is dropped.
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i];
        return QFileDialog::getSaveFileName(owner(), caption, fileName, filters.join(QStringLiteral(";;")));
    }

private:
    static PickResult result(int code, int id)
    {
        PickResult r;
        r.pick = code == 0 ? Pick::Chosen : code == 1 ? Pick::None : Pick::Cancelled;
        r.id = id;
        return r;
    }
};

} // namespace

void InstallContactDialogs() { setContactDialogs(std::make_unique<WidgetContactDialogs>()); }

void InstallContactWindowCommands(TFormMain& main)
{
    auto connectAction = [&main](const QString& name, std::function<void()> command) {
        QAction* a = main.action(name);
        if (!a)
            return;
        a->setEnabled(true);
        // The command is captured by value because it outlives this call; main as the context
        // object ends the connection with the window.
        QObject::connect(a, &QAction::triggered, &main, [command] { RunShowingErrors(command); });
    };
    connectAction(QStringLiteral("Enquiries Options..."), [&main] {
        // Checked when the command is triggered, not when it is installed, because the dialog
        // needs the data module at that moment.
        if (!DataMod)
            return;
        TFormEnquiriesOptions dialog(*DataMod, &main);
        dialog.exec();
    });
    connectAction(QStringLiteral("ActionViewContacts"), [&main] { ShowContactsWindow(&main); });
    connectAction(QStringLiteral("ActionViewCompanies"), [&main] { ShowCompaniesWindow(&main); });
}

void TellRefusedDetailsSave(QDialog& dialog, Dataset& q, const std::exception& e)
{
    if (IsSilentAbort(e))
        return;
    const auto* refused = dynamic_cast<const EDatabaseError*>(&e);
    // Only a row changed or deleted by someone else goes on to the reread; any other error is
    // shown with its own text and the dialog is left as it is.
    if (!refused || (refused->kind() != EDatabaseError::Changed && refused->kind() != EDatabaseError::Deleted)) {
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    bool kept = false;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            // The user's edits are gathered before the reread and laid over the fresh row; false
            // means the row no longer exists.
            kept = q.rereadKeeping(q.rowEdits());
        } catch (...) {
            // Override cursors stack, so the one set above needs exactly one restore on either
            // path, and before any message appears.
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    }
    if (!kept) {
        // Nothing left to edit: closed before the user is told.
        dialog.reject();
        ShowWarning(RecordDeletedByAnotherUser);
        return;
    }
    ShowWarning(RecordChangedByAnotherUser());
}
