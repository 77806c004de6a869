/*
 * Opens the web design option dialogs by their WebDesignDialog value and refills those that exist.
 * The shared state is one global QPointer for each dialog class: it is set on first use and turns
 * null when the dialog is freed, so a later request creates a new one. InstallWebDesignDialogs
 * puts both actions into the designer's hooks.
 */
#include "WebDesignDialogs.h"

#include "FrmWebAgency.h"
#include "FrmWebCustomHTML.h"
#include "FrmWebGeneral.h"
#include "FrmWebImagesTable.h"
#include "FrmWebLabels.h"
#include "FrmWebNavigationOptions.h"
#include "FrmWebPropertiesTable.h"
#include "FrmWebSortOptions.h"
#include "FrmWebStyles.h"

namespace {
template <typename Form>
TWebOptionDialog* showForm(QPointer<Form>& global, TFormWebDesigner& editor)
{
    // editor counts only for a new dialog; an existing one keeps the editor it was created with.
    if (!global)
        global = new Form(editor);
    global->show();
    // A visible dialog may lie behind other windows, where show() alone changes nothing.
    global->raise();
    global->activateWindow();
    return global;
}
} // namespace

TWebOptionDialog* ShowWebDesignDialog(TFormWebDesigner& editor, WebDesignDialog dialog)
{
    switch (dialog) {
    case WebDesignDialog::FontAndStyle:
        return showForm(FormWebStyles, editor);
    case WebDesignDialog::Navigation:
        return showForm(FormWebNavigationOptions, editor);
    case WebDesignDialog::AgencyInfo:
        return showForm(FormWebAgency, editor);
    case WebDesignDialog::WebOptions:
        return showForm(FormWebGeneral, editor);
    case WebDesignDialog::PropertyListingTable:
        return showForm(FormWebPropertiesTable, editor);
    case WebDesignDialog::ImageTable:
        return showForm(FormWebImagesTable, editor);
    case WebDesignDialog::CustomHTML:
        return showForm(FormWebCustomHTML, editor);
    case WebDesignDialog::SortOptions:
        return showForm(FormWebSortOptions, editor);
    case WebDesignDialog::SearchTexts:
        return showForm(FormWebLabels, editor);
    }
    return nullptr;
}

void RefreshWebDesignDialogs()
{
    // The QPointers become plain pointers here, null for a dialog that does not exist, hence the
    // test in the loop.
    const QList<TWebOptionDialog*> open{FormWebAgency,     FormWebCustomHTML,      FormWebGeneral,
                                        FormWebImagesTable, FormWebNavigationOptions, FormWebPropertiesTable,
                                        FormWebStyles,     FormWebSortOptions,     FormWebLabels};
    for (TWebOptionDialog* d : open)
        if (d)
            d->RefreshControls();
}

void InstallWebDesignDialogs()
{
    WebDesignerHooks& hooks = webDesignerHooks();
    hooks.showDialog = [](TFormWebDesigner& editor, WebDesignDialog dialog) { ShowWebDesignDialog(editor, dialog); };
    // The HTML code window may refresh through the same hook: both run.
    auto previous = hooks.refreshDialogs;
    // previous is captured by value because its hook is overwritten here. Calling this function
    // twice would wrap the hook again and refill the dialogs twice for each refresh.
    hooks.refreshDialogs = [previous](TFormWebDesigner& editor) {
        if (previous)
            previous(editor);
        RefreshWebDesignDialogs();
    };
}
