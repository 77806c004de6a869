/*
 * Builds the Contacts Manager window and turns its commands, display combo and search fields into
 * calls on the contacts data module. What the grid lists depends on two pieces of shared state,
 * ContactsDisplayMode for the filter and SearchFields for the search values, so a handler sets
 * them before it calls RefreshContactGrid. Details, Delete and Print take the selected row's ID
 * and first ask ContactStillExists, because another copy of the program may have deleted the
 * contact. The constructor also gives the module and the export hooks callbacks that reach back to
 * this window, and the destructor takes them back.
 */
#include "FrmContacts.h"

#include "ContactDialogs.h"
#include "ContactImportWindows.h"
#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmCompanies.h"
#include "FrmExportGridToText.h"
#include "FrmImportContacts.h"
#include "FrmPrint.h"
#include "Globals.h"
#include "GridExport.h"
#include "GridLayoutFiles.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "VornException.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "SettingsStore.h"
#include "StickWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFormContacts* FormContacts = nullptr;

namespace {

// Turns a position in the display combo into a display mode, because the two orders differ: index
// 2 (Owners) gives mode 3, index 3 (Customers) gives mode 2 and index 6 (Developers) gives mode 4.
// A new combo entry needs its mode at the same position here and a higher bound in
// displayModeOfIndex.
const int DisplayModes[] = {0, 1, 3, 2, 5, 7, 4, 6, 8};
// The constructor restores the grid layout under this key and closeEvent stores it there, so both
// must go on using the same one.
const QString GridKey = QStringLiteral("Grids/Contacts");

// One grid column: the dataset field it reads, its heading and whether it shows in the default
// layout. The constructor converts both strings with fromLatin1, so a heading with characters
// outside Latin-1 would come out garbled.
struct ColumnSpec {
    const char* field;
    const char* title;
    bool visible;
};
// The grid's columns in order; the hidden ones can be added back.
const ColumnSpec Columns[] = {
    {"ContactID", "ID", true},           {"Type", "Type", true},
    {"Title", "Title", false},           {"FirstName", "First Name", false},
    {"LastName", "Last Name", false},    {"Name", "Name", true},
    {"DearName", "Dear Name", false},    {"IsVendor", "Is Owner", false},
    {"HomeStreet", "Home Street", false}, {"HomePostcode", "Home Postcode", false},
    {"HomeCity", "Home City", true},     {"HomeCounty", "Home County", false},
    {"HomeCountry", "Home Country", false}, {"HomePhone", "Home Phone", true},
    {"HomeMobile", "Home Mobile", true}, {"HomeFax", "Home Fax", false},
    {"HomeEmail", "Home Email", true},   {"Company", "Company", true},
    {"CompanyPhone", "Company Phone", true}, {"BusinessJobTitle", "Business Job Title", false},
    {"BusinessDepartment", "Business Department", false}, {"BusinessOffice", "Business Office", false},
    {"BusinessPhone", "Work Phone", true}, {"BusinessPhone2", "Business Phone 2", false},
    {"BusinessMobile", "Business Mobile", false}, {"BusinessFax", "Business Fax", false},
    {"BusinessEmail", "Business Email", false}, {"PartnerName", "Partner Name", false},
    {"PartnerPhone", "Partner Phone", false}, {"PartnerMobile", "Partner Mobile", false},
    {"PartnerFax", "Partner Fax", false}, {"PartnerWorkPhone", "Partner Work Phone", false},
    {"ContactNotes", "Notes", false},    {"IsCustomer", "Is Customer", false},
    {"IsSolicitor", "Is Legal Rep", false}, {"IsAgent", "Is Agent", false},
    {"IsDeveloper", "Is Developer", false}, {"IsSupplier", "Is Supplier", false},
};

} // namespace

// The factory runs when a window has to be made and gives null without a contacts data module, so
// callers must be ready for a null result.
TFormContacts* ShowContactsWindow(QWidget* parent)
{
    return ShowContactGridWindow(FormContacts, [parent] {
        return DataModuleContacts ? new TFormContacts(*DataModuleContacts, parent) : nullptr;
    });
}

// An index outside 0 to 8 falls back to mode 0, all contacts. That covers the -1 a combo reports
// when nothing is selected.
int TFormContacts::displayModeOfIndex(int index) { return index >= 0 && index < 9 ? DisplayModes[index] : 0; }

TFormContacts::TFormContacts(TDataModuleContacts& module, QWidget* parent)
    : TContactGridWindow(module, {FormContactsLeft, FormContactsTop, FormContactsWidth, FormContactsHeight, 900, 200, 520, 200},
                         parent)
{
    setObjectName(QStringLiteral("FormContacts"));
    setWindowTitle(QStringLiteral("Contacts Manager"));
    FormContacts = this;

    // The action is checkable so that it can show the panel's state. The command flips
    // SearchPanelVisible rather than reading the check mark, and setSearchPanelVisible then brings
    // the mark into line.
    searchAction_ = addCommand(QStringLiteral("Search"), {}, [this] { setSearchPanelVisible(!SearchPanelVisible); });
    searchAction_->setCheckable(true);
    QAction* create =
        addCommand(QStringLiteral("Create"), QKeySequence(QStringLiteral("Ctrl+Insert")), [this] { createContact(); });
    QAction* details = addCommand(QStringLiteral("Details"), {}, [this] { contactDetails(); });
    QAction* remove =
        addCommand(QStringLiteral("Delete"), QKeySequence(QStringLiteral("Ctrl+Delete")), [this] { deleteContact(); });
    QAction* print = addCommand(QStringLiteral("Print..."), {}, [this] {
        // The selected contact another copy deleted would print as an empty list.
        if (const int id = currentContactID(); id > 0 && !module_.ContactStillExists(id))
            return;
        HourglassCursor wait;
        TFormPrint dialog(this);
        dialog.PrintType = 1;
        // The wait cursor is meant for building the dialog, not for the time the user works in it.
        // The HourglassCursor above is still in scope and undoes its cursor when the lambda ends,
        // so this pop needs the matching push after exec; dropping either one would upset Qt's
        // cursor stack.
        QApplication::restoreOverrideCursor();
        dialog.exec();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    });
    QAction* email = addCommand(QStringLiteral("Email..."), {}, [this] {
        if (const int id = currentContactID(); id > 0)
            module_.EmailContact(id);
    });
    // Both states are read once, here. UpdateContactActions does not touch Email or Create, so
    // Email stays enabled without a selected row and its handler tests the ID itself.
    email->setEnabled(module.canEmailContact());
    create->setEnabled(ContactDialogsInstalled());

    // Menus
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(addCommand(QStringLiteral("Close"), {}, [this] { close(); }));
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(searchAction_);
    view->addAction(addCommand(QStringLiteral("Companies"), {}, [this] { ShowCompaniesWindow(parentWidget()); }));
    QMenu* contact = menuBar()->addMenu(QStringLiteral("&Contact"));
    contact->addActions({create, details, remove, print, email});
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    QMenu* customize = tools->addMenu(QStringLiteral("Customize Grid"));
    customize->addAction(addCommand(QStringLiteral("Customize"), {}, [this] { grid_->customize(); }));
    customize->addAction(addCommand(QStringLiteral("Load Layout From File"), {},
                                    [this] { grid_->loadLayoutFromFile(QStringLiteral("vcgrid")); }));
    customize->addAction(addCommand(QStringLiteral("Save Layout To File"), {},
                                    [this] { grid_->saveLayoutToFile(QStringLiteral("vcgrid")); }));
    customize->addAction(addCommand(QStringLiteral("Reset Layout..."), {}, [this] { resetLayout(); }));
    QMenu* exports = tools->addMenu(QStringLiteral("Export Grid"));
    exports->addAction(addCommand(QStringLiteral("To Excel..."), {}, [this] { exportGrid(true); }));
    exports->addAction(addCommand(QStringLiteral("To HTML..."), {}, [this] { exportGrid(false); }));
    exports->addAction(addCommand(QStringLiteral("To Text..."), {}, [this] {
        TFormExportGridToText dialog(this);
        dialog.ExportContacts = true;
        dialog.exec();
    }));
    QMenu* import = tools->addMenu(QStringLiteral("Import Contacts"));
    import->addAction(addCommand(QStringLiteral("From Microsoft Outlook..."), {},
                                 [this] { ImportOutlookContacts(module_, MakeContactImportProgress(this)); }));
    import->addAction(addCommand(QStringLiteral("From Text File..."), {}, [this] {
        TFormImportContacts wizard(module_, this);
        wizard.exec();
    }));
    import->addAction(addCommand(QStringLiteral("From Address Book (vCard files)..."), {},
                                 [this] { ImportWABContacts(module_, MakeContactImportProgress(this)); }));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(addCommand(QStringLiteral("Contacts Manager Help..."), {}, [] { ShowHelpContext(4000); }));

    // Toolbar
    QToolBar* bar = addToolBar(QStringLiteral("Contacts"));
    bar->setObjectName(QStringLiteral("ToolbarContacts"));
    bar->setMovable(false);
    bar->addActions({searchAction_, create, remove, details, print, email});
    debugMenu_ = new QMenu(QStringLiteral("Debug"), this);
    debugMenu_->addAction(addCommand(QStringLiteral("Enquiry Count"), {}, [this] {
        if (DataModuleEnquiries)
            ShowMessage(QString::number(DataModuleEnquiries->CountCustomerEnquiries(currentContactID())));
    }));
    QMenu* order = debugMenu_->addMenu(QStringLiteral("Name format"));
    // The number paired with each caption is what goes into ContactNameOrder, and it does not
    // follow the menu order: the entries set 2, 1 and 3. The module has to be told afterwards
    // through SetContactNameOrder.
    for (const auto& [caption, value] : {std::pair{"LastName, FirstName MiddleName", 2}, std::pair{"FirstName MiddleName LastName", 1},
                                         std::pair{"LastName FirstName MiddleName", 3}})
        order->addAction(addCommand(QString::fromLatin1(caption), {}, [this, value] {
            ContactNameOrder = value;
            module_.SetContactNameOrder();
        }));
    QMenu* insert = debugMenu_->addMenu(QStringLiteral("Insert"));
    for (int count : {10, 100, 1000, 5000})
        insert->addAction(addCommand(QStringLiteral("%1 random names").arg(count), {},
                                     [this, count] { module_.InsertRandomContacts(count); }));
    auto* debugButton = new QToolButton(bar);
    debugButton->setText(QStringLiteral("Debug"));
    debugButton->setMenu(debugMenu_);
    debugButton->setPopupMode(QToolButton::InstantPopup);
    // A widget in a toolbar is shown and hidden through the action addWidget returns, not through
    // the widget itself. The name is therefore given to that action, and showEvent finds it by
    // this name.
    bar->addWidget(debugButton)->setObjectName(QStringLiteral("DebugButton"));

    // Display combo, search panel and grid
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    display_ = new QComboBox(central);
    // The order must match DisplayModes. Index 1, Search results, is also set by number in
    // search().
    display_->addItems({QStringLiteral("All contacts"), QStringLiteral("Search results"), QStringLiteral("Owners"),
                        QStringLiteral("Customers"), QStringLiteral("Legal Reps"), QStringLiteral("Agents"),
                        QStringLiteral("Developers"), QStringLiteral("Suppliers"), QStringLiteral("Others")});
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so the
    // code can move the combo without starting a second refresh. Qt does not support exceptions
    // leaving a slot, which is why the database work runs inside RunShowingErrors.
    connect(display_, &QComboBox::activated, this, [this](int i) { RunShowingErrors([this, i] { setDisplayIndex(i); }); });
    auto* displayLabel = new QLabel(QStringLiteral("Display:"), central);
    displayLabel->setBuddy(display_);
    top->addWidget(displayLabel);
    top->addWidget(display_);
    top->addStretch();
    v->addLayout(top);

    splitter_ = new QSplitter(central);
    panel_ = new QWidget(splitter_);
    auto* pv = new QVBoxLayout(panel_);
    pv->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Search for Contacts"), panel_);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* closePanel = new QToolButton(panel_);
    closePanel->setText(QStringLiteral("×"));
    closePanel->setAutoRaise(true);
    connect(closePanel, &QToolButton::clicked, this, [this] { setSearchPanelVisible(false); });
    head->addWidget(caption, 1);
    head->addWidget(closePanel);
    pv->addLayout(head);
    auto* form = new QFormLayout;
    searchType_ = new QComboBox(panel_);
    // The position is passed to the module as the first of the SearchFields, so the order matters
    // here too. It is not the numbering of the display combo: Owners is 1 here, but index 2 and
    // mode 3 there. The blank first entry is what clearSearch returns to.
    searchType_->addItems({QString(), QStringLiteral("Owners"), QStringLiteral("Customers"), QStringLiteral("Legal Reps"),
                           QStringLiteral("Agents"), QStringLiteral("Developers"), QStringLiteral("Suppliers"),
                           QStringLiteral("Others")});
    last_ = new QLineEdit(panel_);
    first_ = new QLineEdit(panel_);
    company_ = new QLineEdit(panel_);
    form->addRow(QStringLiteral("Type:"), searchType_);
    form->addRow(QStringLiteral("Last name:"), last_);
    form->addRow(QStringLiteral("First name:"), first_);
    form->addRow(QStringLiteral("Company name:"), company_);
    pv->addLayout(form);
    auto* searchButton = new QPushButton(QStringLiteral("&Search"), panel_);
    searchButton->setToolTip(QStringLiteral("Search now"));
    auto* clearButton = new QPushButton(QStringLiteral("&Clear"), panel_);
    clearButton->setToolTip(QStringLiteral("Clear search fields"));
    connect(searchButton, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { search(); }); });
    connect(clearButton, &QPushButton::clicked, this, [this] { clearSearch(); });
    for (QLineEdit* e : {last_, first_, company_})
        connect(e, &QLineEdit::returnPressed, this, [this] { RunShowingErrors([this] { search(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(searchButton);
    buttons->addWidget(clearButton);
    pv->addLayout(buttons);
    pv->addStretch();

    QList<DatasetTableModel::Column> columns;
    for (const ColumnSpec& c : Columns) {
        DatasetTableModel::Column col;
        col.field = QString::fromLatin1(c.field);
        col.title = QString::fromLatin1(c.title);
        col.visible = c.visible;
        // Default widths in pixels: 50 for ContactID and Type, 160 for Name and Company and 110
        // for the rest.
        col.width = col.field == QLatin1String("ContactID") ? 50 : col.field == QLatin1String("Type") ? 50
                    : col.field == QLatin1String("Name") || col.field == QLatin1String("Company") ? 160 : 110;
        columns << col;
    }
    // This call must come before grid_ is used below. The two addWidget calls then fix the order
    // in the splitter, panel at 0 and grid at 1, and the stretch factor relies on it: when the
    // window widens, the extra room goes to the grid.
    createGrid(module.QueryContactGrid, columns, splitter_);
    splitter_->addWidget(panel_);
    splitter_->addWidget(grid_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({220, 700});
    // Hidden until showEvent applies SearchPanelVisible, which starts as false.
    panel_->hide();
    v->addWidget(splitter_, 1);
    setCentralWidget(central);
    statusBar()->setVisible(DebugMode);
    connect(&module, &TDataModuleContacts::contactStatusText, this, [this](const QString& t) { statusBar()->showMessage(t); });
    connect(&module, &TDataModuleContacts::contactGridDataChanged, this, &TFormContacts::UpdateContactActions);
    // A refresh can leave rows without a current one. Moving to the first row gives Details,
    // Delete and the other row commands a contact to work on.
    connect(&module, &TDataModuleContacts::contactGridRefreshed, this, [this] {
        if (module_.QueryContactGrid->rowCount() > 0 && module_.QueryContactGrid->currentRow() < 0)
            module_.QueryContactGrid->first();
    });
    module.windows.contactsWindowExists = [] { return FormContacts != nullptr; };
    module.windows.contactsWindowEverCreated = [] { return FormContacts != nullptr; };
    // The callback holds this, so it must not outlive the window; the destructor and the failure
    // path below both clear it.
    module.windows.displayedContactIDs = [this] { return grid_->displayedIntegers(QStringLiteral("ContactID")); };
    // The export can be asked for before the window was ever opened. It is then created here with
    // the given owner, and the result is null if that yields no window.
    gridExportHooks().contactsGrid = [](QWidget* owner) -> QTableView* {
        TFormContacts* f = FormContacts ? FormContacts : ShowContactsWindow(owner);
        return f ? f->grid()->view() : nullptr;
    };
    RegisterStickWindow(this, StickRole::Contacts);

    // The saved layout, then all contacts.
    grid_->restoreLayout(GridKey);
    // The mode is shared and not a member, so it is set to match combo index 0 before the first
    // refresh reads it.
    ContactsDisplayMode = 0;
    try {
        module.RefreshContactGrid();
    } catch (...) {
        // No list (no database, another copy's lock): the window is not made.
        module.windows.contactsWindowExists = nullptr;
        // C++ runs no destructor for an object whose constructor throws, so the callback holding
        // this has to be dropped here, before the exception is passed on.
        module.windows.displayedContactIDs = nullptr;
        throw;
    }
    display_->setCurrentIndex(0);
    // The grid's query joins the company columns itself; the company list is
    // read by the windows that list companies, when they open.
    if (module.QueryContactGrid->rowCount() > 0)
        module.QueryContactGrid->first();
    setMinimumSize(520, 320);
    resize(900, 520);
    UpdateContactActions();
}

TFormContacts::~TFormContacts()
{
    // The test keeps the destruction of one window from clearing a pointer that already refers to
    // another.
    if (FormContacts == this)
        FormContacts = nullptr;
    gridExportHooks().contactsGrid = nullptr;
    // At shutdown the data module can go before the main window that owns this one.
    if (DataModuleContacts != &module_)
        return;
    module_.windows.contactsWindowExists = nullptr;
    module_.windows.displayedContactIDs = nullptr;
}

// DebugMode is looked at on each show, so a change takes effect the next time the window appears.
// The search panel is set last from SearchPanelVisible, which brings back the state it had before
// the window was hidden.
void TFormContacts::showEvent(QShowEvent* event)
{
    debugMenu_->menuAction()->setVisible(DebugMode);
    if (auto* b = findChild<QAction*>(QStringLiteral("DebugButton")))
        b->setVisible(DebugMode);
    statusBar()->setVisible(DebugMode);
    TContactGridWindow::showEvent(event);
    setSearchPanelVisible(SearchPanelVisible);
}

// Coming back to this window is the moment to pick up contacts changed elsewhere. Activation
// changes are also reported when the window loses focus, hence the isActiveWindow test.
void TFormContacts::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RunShowingErrors([this] { module_.RefreshContactGridIfModified(true); });
}

void TFormContacts::closeEvent(QCloseEvent* event)
{
    grid_->storeLayout(GridKey);
    // Only hidden: the search fields and display mode stay for next time.
    TContactGridWindow::closeEvent(event);
}

// Flag, panel and check mark change together here. Showing or hiding panel_ directly would leave
// the other two behind, and the next showEvent would undo it.
void TFormContacts::setSearchPanelVisible(bool visible)
{
    SearchPanelVisible = visible;
    panel_->setVisible(visible);
    searchAction_->setChecked(visible);
}

// Can be called from code as well as from the combo, so it moves the combo itself. An index
// outside the list gives mode 0.
void TFormContacts::setDisplayIndex(int index)
{
    display_->setCurrentIndex(index);
    ContactsDisplayMode = quint8(displayModeOfIndex(index));
    if (ContactsDisplayMode == 1) {
        if (!SearchPanelVisible)
            setSearchPanelVisible(true);
        // Choosing Search results runs the search with whatever the fields hold now, so the values
        // are copied before the refresh. The panel is opened first so that the user can see what
        // the list was narrowed by.
        module_.SearchFields = {searchType_->currentIndex(), last_->text(), first_->text(), company_->text()};
    }
    HourglassCursor wait;
    module_.RefreshContactGrid();
}

// Works in the opposite direction to setDisplayIndex: the fields and the mode are set first, and
// the combo moves to Search results after the list has been read. If the refresh throws, the combo
// keeps its old entry although the mode is already 1.
void TFormContacts::search()
{
    module_.SearchFields = {searchType_->currentIndex(), last_->text(), first_->text(), company_->text()};
    ContactsDisplayMode = 1;
    {
        HourglassCursor wait;
        module_.RefreshContactGrid();
    }
    // The mode is tested again because it is shared and the refresh may have left it at another
    // value; the combo should not announce search results then.
    if (ContactsDisplayMode == 1)
        display_->setCurrentIndex(1);
}

// Empties the fields without touching the grid: the current list stays until the next search.
void TFormContacts::clearSearch()
{
    if (!SearchPanelVisible)
        setSearchPanelVisible(true);
    searchType_->setCurrentIndex(0);
    for (QLineEdit* e : {last_, first_, company_})
        e->clear();
}

// The fields are cleared first so that a last name or type left from an earlier search does not
// narrow the company's contacts. clearSearch also opens the panel, which shows the user the
// company name being searched for.
void TFormContacts::ShowCompanyContacts(const QString& CompanyName)
{
    clearSearch();
    company_->setText(CompanyName);
    search();
}

int TFormContacts::GetDisplayedContactID(int Row) const { return displayedID(Row, QStringLiteral("ContactID")); }

int TFormContacts::currentContactID() const { return currentID(QStringLiteral("ContactID")); }

// These names equal the captions passed to addCommand in the constructor, so a changed caption has
// to be changed here too.
void TFormContacts::UpdateContactActions() { enableRowCommands({"Delete", "Details", "Print..."}); }

// A result of 0 or less means there is no new contact to show. Otherwise the grid is refreshed and
// the new contact made current, so that the user finds it selected.
void TFormContacts::createContact()
{
    const int id = module_.CreateContact(0);
    if (id <= 0)
        return;
    Dataset* q = module_.QueryContactGrid;
    module_.RefreshContactGridIfModified(false);
    // A new customer, for example, is not found while the grid lists suppliers only. Switching to
    // all contacts and reading again lets the second locate reach it.
    if (!q->locate(QStringLiteral("ContactID"), id)) {
        // The display mode hides it: show all contacts.
        ContactsDisplayMode = 0;
        display_->setCurrentIndex(0);
        module_.RefreshContactGrid();
        q->locate(QStringLiteral("ContactID"), id);
    }
}

// The refresh afterwards runs however the dialog was closed, and RefreshContactGridIfModified
// decides whether the list needs reading again.
void TFormContacts::contactDetails()
{
    const int id = currentContactID();
    if (id <= 0 || !module_.ContactStillExists(id))
        return;
    module_.ShowContactDetails(id);
    module_.RefreshContactGridIfModified(true);
}

void TFormContacts::deleteContact()
{
    const int id = currentContactID();
    if (id <= 0 || !module_.ContactStillExists(id))
        return;
    Dataset* q = module_.QueryContactGrid;
    const QString name = q->asString(QStringLiteral("Name"));
    // The count only changes the wording of the question. Without the enquiries module it is 0,
    // and the shorter text is used.
    const int enquiries = DataModuleEnquiries ? DataModuleEnquiries->CountCustomerEnquiries(id) : 0;
    const QString text =
        enquiries == 0
            ? QStringLiteral("Are you sure you want to permanently delete the selected contact %1?").arg(name)
            : QStringLiteral("Are you sure you want to permanently delete the selected contact %1? The contact has %2 enquiries, "
                             "which will also be deleted.")
                  .arg(name)
                  .arg(enquiries);
    if (AskQuestion(text, PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
        return;
    try {
        HourglassCursor wait;
        module_.DeleteContact(id);
    } catch (const VornException& e) {
        // A contact still in use is an expected refusal and is shown as a warning, after which the
        // grid is still refreshed below. Other exceptions go on to the caller, and the refresh is
        // skipped.
        if (e.className() != ContactInUseClass)
            throw;
        ShowWarning(e.message());
    }
    module_.RefreshContactGridIfModified(false);
}

void TFormContacts::resetLayout()
{
    if (AskQuestion(QStringLiteral("Are you sure you want to reset the contacts grid to the default layout?"), PromptYes | PromptNo,
                    PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    // The default comes from a layout file in GridsFolder, not from the visible flags in Columns.
    grid_->resetLayout(QDir(GridsFolder).filePath(DefaultContactsGridLayout));
}

void TFormContacts::exportGrid(bool excel)
{
    const QString file = QFileDialog::getSaveFileName(
        this, QString(), QStringLiteral("Unnamed"),
        excel ? QStringLiteral("Excel file (*.xls)") : QStringLiteral("HTML file (*.html *.htm)"));
    if (file.isEmpty())
        return;
    QString name = file;
    // A name typed without an extension gets the one of the chosen format, so "Unnamed" becomes
    // "Unnamed.xls" or "Unnamed.html". A name that already has a suffix, such as "list.v2", is
    // kept as it is.
    if (QFileInfo(name).suffix().isEmpty())
        name += excel ? QStringLiteral(".xls") : QStringLiteral(".html");
    // The table is taken from the view rather than from the dataset. The Excel form is spreadsheet
    // XML text, which is why both formats can be written by SaveTextFile.
    const GridExportTable table = GridExportTableOfView(grid_->view());
    SaveTextFile(name, excel ? GridSpreadsheetML(table, QStringLiteral("Contacts")) : GridHtml(table, QStringLiteral("Contacts")), true);
}
