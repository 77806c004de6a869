/*
 * Edits one contact in a dialog with tabs. Most boxes are bound to QueryEditContact, the read-only
 * company boxes to QueryCompany, and the name lists are wired by hand in bindNameCombo. Name edits
 * are also reported to the names helper, which reads and writes the same dataset through its get
 * and set functions. The first showEvent finishes the setup: position, photograph and company
 * query. After that accept checks the names and posts, while done drops an unsaved edit and closes
 * the company query if this dialog opened it.
 */
#include "FrmContactDetails.h"

#include "DatasetBinder.h"
#include "ContactWindows.h"
#include "DtaModuleContacts.h"
#include "PictureFormats.h"
#include "PromptService.h"
#include "QvFormUtils.h"
#include "Thumbnails.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shows the wait cursor for as long as the object lives. Qt keeps override cursors on a stack, so
// each one set must be restored once; the destructor does this even when an exception leaves the
// scope.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Builds the filter text for the file dialog. The extensions jpg and png would give a first entry
// with the patterns "*.jpg *.png"; the two semicolons separate it from the entry for all files.
QString pictureFilter()
{
    QStringList all;
    for (const QString& e : PictureFileExtensions())
        all << QStringLiteral("*.") + e.toLower();
    return QStringLiteral("Common Graphic Files (%1);;All Files (*)").arg(all.join(QLatin1Char(' ')));
}

// Both the largest size of a shown photograph and the size of the empty frame.
const QSize PhotoBox(100, 100);

} // namespace

// Replaces the list entries with fresh suggestions and keeps what stands in the edit box.
void SuggestCombo::fillSuggestions()
{
    // Without a supplier function the present entries stay as they are.
    if (!suggestions)
        return;
    // Kept aside because clear() empties the edit box as well as the list; setEditText puts it
    // back.
    const QString text = currentText();
    // The refill is not a choice by the user, so the combo's own signals stay quiet until the
    // function ends.
    const QSignalBlocker block(this);
    clear();
    addItems(suggestions());
    setEditText(text);
}

// The list is refilled each time it drops down, so it follows name changes made since it was last
// open.
void SuggestCombo::showPopup()
{
    fillSuggestions();
    QComboBox::showPopup();
}

TFormContactDetails::TFormContactDetails(TDataModuleContacts& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormContactDetails"));
    BaseCaption = QStringLiteral("Contact Details");
    setWindowTitle(BaseCaption);
    Dataset* q = module.QueryEditContact;
    binder_ = new DatasetBinder(q, this);
    companyBinder_ = new DatasetBinder(module.QueryCompany, this);
    // A closed dataset reads as empty text, so callers need not check whether it is open.
    names.get = [q](const QString& field) { return q->isOpen() ? q->asString(field) : QString(); };
    // The first write puts the dataset into editing, so callers can store a value without
    // preparing it.
    names.set = [q](const QString& field, const QString& value) {
        if (!q->isEditing())
            q->edit();
        q->setValue(field, value);
    };

    // The box takes the field's name as its object name unless another is given; showEvent later
    // finds the first name box by that name.
    auto line = [this](const QString& field, const QString& name = {}) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name.isEmpty() ? field : name);
        binder_->bind(e, field);
        return e;
    };
    auto memo = [this](const QString& field) {
        auto* e = new QPlainTextEdit(this);
        e->setObjectName(field);
        e->setTabChangesFocus(true);
        binder_->bind(e, field);
        return e;
    };
    // The company is only displayed here, from QueryCompany through its own binder. The prefix
    // gives object names such as Company_CompanyName.
    auto companyLine = [this](const QString& field) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Company_") + field);
        e->setReadOnly(true);
        companyBinder_->bind(e, field);
        // Set once more after binding, so the box ends up read-only whatever bind did to it.
        e->setReadOnly(true);
        return e;
    };

    pages_ = new QTabWidget(this);

    // Main
    auto* main = new QWidget;
    auto* mainLayout = new QGridLayout(main);
    auto* idEdit = line(QStringLiteral("ContactID"));
    idEdit->setReadOnly(true);
    // The ID cannot be changed, so neither Tab nor a click stops at it.
    idEdit->setFocusPolicy(Qt::NoFocus);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(new QLabel(QStringLiteral("Contact ID:")));
    idRow->addWidget(idEdit, 1);
    mainLayout->addLayout(idRow, 0, 1);
    photo_ = new QLabel(main);
    photo_->setObjectName(QStringLiteral("ImageContact"));
    photo_->setFixedSize(PhotoBox);
    photo_->setFrameShape(QFrame::Box);
    photo_->setAlignment(Qt::AlignCenter);
    photo_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release instead.
    photo_->installEventFilter(this);
    imageButton_ = new QPushButton(QStringLiteral("Image..."), main);
    connect(imageButton_, &QPushButton::clicked, this, [this] { imageMenu(); });
    auto* photoColumn = new QVBoxLayout;
    photoColumn->addWidget(photo_, 0, Qt::AlignHCenter);
    photoColumn->addSpacing(6);
    photoColumn->addWidget(imageButton_, 0, Qt::AlignHCenter);
    photoColumn->addStretch();
    // The photograph column spans the three rows that hold the ID, the name group and the type
    // group beside it.
    mainLayout->addLayout(photoColumn, 0, 0, 3, 1);

    auto* nameGroup = new QGroupBox(QStringLiteral("Name"), main);
    auto* nameForm = new QGridLayout(nameGroup);
    auto* title = new QComboBox(nameGroup);
    title->setObjectName(QStringLiteral("Title"));
    title->setEditable(true);
    title->addItems({QStringLiteral("Mr"), QStringLiteral("Mrs"), QStringLiteral("Ms"), QStringLiteral("Mr & Mrs"), QStringLiteral("Dr")});
    // The line edit inside the combo is bound, which covers typing; a pick from the list is
    // handled next.
    binder_->bind(title->lineEdit(), QStringLiteral("Title"));
    // A pick from the list changes the line edit without its textEdited signal, so the value is
    // stored here, then the names helper is told and the caption is brought up to date. The helper
    // must come after the store to find the new title.
    connect(title, &QComboBox::activated, this, [this, title](int) {
        names.set(QStringLiteral("Title"), title->currentText());
        names.nameFieldChanged();
        updateCaption();
    });
    displayName_ = new SuggestCombo(nameGroup);
    displayName_->setObjectName(QStringLiteral("Name"));
    // Called when the list is filled, so the name parts are those in the dataset at that moment
    // and not those from when the dialog was built.
    displayName_->suggestions = [this] {
        QStringList list;
        TDataModuleContacts::GetDisplayNameSuggestions(list, displayName_->currentText(), names.get(QStringLiteral("FirstName")),
                                                       names.get(QStringLiteral("MiddleName")), names.get(QStringLiteral("LastName")));
        return list;
    };
    // The caption shows the display name, so it has to follow each edit; the dear name and partner
    // name below need no such step.
    bindNameCombo(displayName_, QStringLiteral("Name"), [this](const QString& t) {
        names.displayNameEdited(t);
        updateCaption();
    });
    auto* dearName = new SuggestCombo(nameGroup);
    dearName->setObjectName(QStringLiteral("DearName"));
    dearName->suggestions = [this, dearName] {
        QStringList list;
        TDataModuleContacts::GetDearNameSuggestions(list, dearName->currentText(), names.get(QStringLiteral("FirstName")),
                                                    names.get(QStringLiteral("MiddleName")), names.get(QStringLiteral("LastName")),
                                                    names.get(QStringLiteral("Title")), names.get(QStringLiteral("PartnerFirstName")));
        return list;
    };
    bindNameCombo(dearName, QStringLiteral("DearName"), [this](const QString& t) { names.dearNameEdited(t); });
    auto* firstName = line(QStringLiteral("FirstName"));
    auto* lastName = line(QStringLiteral("LastName"));
    auto* middleName = line(QStringLiteral("MiddleName"));
    // At the window's least size a name must still be readable: the boxes
    // shrank to a few letters beside the fixed photograph column.
    const int letter = fontMetrics().averageCharWidth();
    // The widths scale with the font. At an average letter of 7 pixels the first and last names
    // get at least 98 pixels, the middle name and title 56.
    firstName->setMinimumWidth(letter * 14);
    lastName->setMinimumWidth(letter * 14);
    middleName->setMinimumWidth(letter * 8);
    title->setMinimumWidth(letter * 8);
    nameForm->addWidget(new QLabel(QStringLiteral("First:")), 0, 0);
    nameForm->addWidget(firstName, 0, 1);
    nameForm->addWidget(new QLabel(QStringLiteral("Title:")), 0, 2);
    nameForm->addWidget(title, 0, 3);
    nameForm->addWidget(new QLabel(QStringLiteral("Last:")), 1, 0);
    nameForm->addWidget(lastName, 1, 1);
    nameForm->addWidget(new QLabel(QStringLiteral("Middle:")), 1, 2);
    nameForm->addWidget(middleName, 1, 3);
    // Tab goes along the rows as they read: the name boxes were made after
    // the lists beside and below them.
    QWidget::setTabOrder(imageButton_, firstName);
    QWidget::setTabOrder(firstName, title);
    QWidget::setTabOrder(title, lastName);
    QWidget::setTabOrder(lastName, middleName);
    QWidget::setTabOrder(middleName, displayName_);
    QWidget::setTabOrder(displayName_, dearName);
    nameForm->addWidget(new QLabel(QStringLiteral("Display Name:")), 2, 0);
    nameForm->addWidget(displayName_, 2, 1, 1, 3);
    nameForm->addWidget(new QLabel(QStringLiteral("Dear Name:")), 3, 0);
    nameForm->addWidget(dearName, 3, 1, 1, 3);
    // Spare width is shared two to one between the long name boxes and the title and middle name.
    nameForm->setColumnStretch(1, 2);
    nameForm->setColumnStretch(3, 1);
    mainLayout->addWidget(nameGroup, 1, 1);

    auto* typeGroup = new QGroupBox(QStringLiteral("Select contact type"), main);
    auto* typeGrid = new QGridLayout(typeGroup);
    // Pairs of caption and field. The two do not always match: Owner is stored in IsVendor and
    // Legal Representative in IsSolicitor.
    const QList<QPair<QString, QString>> types = {{QStringLiteral("Owner"), QStringLiteral("IsVendor")},
                                                  {QStringLiteral("Customer"), QStringLiteral("IsCustomer")},
                                                  {QStringLiteral("Developer"), QStringLiteral("IsDeveloper")},
                                                  {QStringLiteral("Legal Representative"), QStringLiteral("IsSolicitor")},
                                                  {QStringLiteral("Supplier"), QStringLiteral("IsSupplier")},
                                                  {QStringLiteral("Agent"), QStringLiteral("IsAgent")}};
    for (int i = 0; i < types.size(); ++i) {
        auto* box = new QCheckBox(types[i].first, typeGroup);
        box->setObjectName(types[i].second);
        binder_->bind(box, types[i].second);
        // Fills the grid column by column, three boxes to each. Entry 3, Legal Representative,
        // lands in row 0 of column 1, and entry 5, Agent, in row 2 of column 1.
        typeGrid->addWidget(box, i % 3, i / 3);
    }
    mainLayout->addWidget(typeGroup, 2, 1);
    mainLayout->setColumnStretch(1, 1);
    // Row 3 holds nothing and takes the spare height, so the groups above stay together at the
    // top.
    mainLayout->setRowStretch(3, 1);
    pages_->addTab(main, QStringLiteral("Main"));

    // Home
    auto* home = new QWidget;
    auto* homeForm = new QFormLayout(home);
    auto* street = memo(QStringLiteral("HomeStreet"));
    street->setFixedHeight(street->fontMetrics().lineSpacing() * 3 + 12);
    homeForm->addRow(QStringLiteral("Street:"), street);
    homeForm->addRow(QStringLiteral("Town/City:"), line(QStringLiteral("HomeCity")));
    homeForm->addRow(QStringLiteral("State/County:"), line(QStringLiteral("HomeCounty")));
    homeForm->addRow(QStringLiteral("Zip/Postcode:"), line(QStringLiteral("HomePostcode")));
    homeForm->addRow(QStringLiteral("Country:"), line(QStringLiteral("HomeCountry")));
    homeForm->addRow(QStringLiteral("Mobile:"), line(QStringLiteral("HomeMobile")));
    homeForm->addRow(QStringLiteral("Phone:"), line(QStringLiteral("HomePhone")));
    homeForm->addRow(QStringLiteral("Fax:"), line(QStringLiteral("HomeFax")));
    homeForm->addRow(QStringLiteral("Email:"), line(QStringLiteral("HomeEmail")));
    pages_->addTab(home, QStringLiteral("Home"));

    // Work
    auto* work = new QWidget;
    auto* workLayout = new QVBoxLayout(work);
    auto* companyGroup = new QGroupBox(QStringLiteral("Company details"), work);
    auto* companyGrid = new QGridLayout(companyGroup);
    companyGrid->addWidget(new QLabel(QStringLiteral("Company name:")), 0, 0);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyName")), 0, 1, 1, 3);
    companyGrid->addWidget(new QLabel(QStringLiteral("Street:")), 1, 0);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyStreet")), 1, 1, 1, 3);
    companyGrid->addWidget(new QLabel(QStringLiteral("Town/City:")), 2, 0);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyCity")), 2, 1);
    companyGrid->addWidget(new QLabel(QStringLiteral("Zip/Postcode:")), 2, 2);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyPostcode")), 2, 3);
    companyGrid->addWidget(new QLabel(QStringLiteral("State/County:")), 3, 0);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyCounty")), 3, 1);
    companyGrid->addWidget(new QLabel(QStringLiteral("Country:")), 3, 2);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyCountry")), 3, 3);
    companyGrid->addWidget(new QLabel(QStringLiteral("Phone:")), 4, 0);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyPhone")), 4, 1);
    companyGrid->addWidget(new QLabel(QStringLiteral("Email:")), 4, 2);
    companyGrid->addWidget(companyLine(QStringLiteral("CompanyEmail")), 4, 3);
    auto* companyButtons = new QHBoxLayout;
    auto* companyDetails = new QPushButton(QStringLiteral("Company Details..."), companyGroup);
    auto* selectCompanyButton = new QPushButton(QStringLiteral("Select Company..."), companyGroup);
    companyButtons->addStretch();
    companyButtons->addWidget(companyDetails);
    companyButtons->addWidget(selectCompanyButton);
    companyGrid->addLayout(companyButtons, 5, 0, 1, 4);
    companyGrid->setColumnStretch(1, 1);
    companyGrid->setColumnStretch(3, 1);
    connect(companyDetails, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { showCompanyDetails(); }); });
    connect(selectCompanyButton, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { selectCompany(); }); });
    workLayout->addWidget(companyGroup);
    auto* officeGroup = new QGroupBox(QStringLiteral("Employee/Office details"), work);
    auto* officeGrid = new QGridLayout(officeGroup);
    // The order matters: the entries alternate between the left and the right half of the grid.
    const QList<QPair<QString, QString>> office = {
        {QStringLiteral("Office:"), QStringLiteral("BusinessOffice")},   {QStringLiteral("Mobile:"), QStringLiteral("BusinessMobile")},
        {QStringLiteral("Job Title:"), QStringLiteral("BusinessJobTitle")}, {QStringLiteral("Phone:"), QStringLiteral("BusinessPhone")},
        {QStringLiteral("Department:"), QStringLiteral("BusinessDepartment")}, {QStringLiteral("Fax:"), QStringLiteral("BusinessFax")},
        {QStringLiteral("Email:"), QStringLiteral("BusinessEmail")},     {QStringLiteral("Phone 2:"), QStringLiteral("BusinessPhone2")}};
    for (int i = 0; i < office.size(); ++i) {
        // Two pairs go in a row, each with its label and then its box. Entry 3, the phone, gets
        // row 1 with the label in column 2 and the box in column 3.
        officeGrid->addWidget(new QLabel(office[i].first), i / 2, (i % 2) * 2);
        officeGrid->addWidget(line(office[i].second), i / 2, (i % 2) * 2 + 1);
    }
    officeGrid->setColumnStretch(1, 1);
    officeGrid->setColumnStretch(3, 1);
    workLayout->addWidget(officeGroup);
    workLayout->addStretch();
    pages_->addTab(work, QStringLiteral("Work"));

    // Partner
    auto* partner = new QWidget;
    auto* partnerLayout = new QVBoxLayout(partner);
    auto* phoneGroup = new QGroupBox(QStringLiteral("Phone"), partner);
    auto* phoneForm = new QFormLayout(phoneGroup);
    phoneForm->addRow(QStringLiteral("Mobile:"), line(QStringLiteral("PartnerMobile")));
    phoneForm->addRow(QStringLiteral("Phone:"), line(QStringLiteral("PartnerPhone")));
    phoneForm->addRow(QStringLiteral("Fax:"), line(QStringLiteral("PartnerFax")));
    phoneForm->addRow(QStringLiteral("Work phone:"), line(QStringLiteral("PartnerWorkPhone")));
    partnerLayout->addWidget(phoneGroup);
    auto* partnerNameGroup = new QGroupBox(QStringLiteral("Name"), partner);
    auto* partnerForm = new QFormLayout(partnerNameGroup);
    partnerForm->addRow(QStringLiteral("First:"), line(QStringLiteral("PartnerFirstName")));
    partnerForm->addRow(QStringLiteral("Last:"), line(QStringLiteral("PartnerLastName")));
    partnerForm->addRow(QStringLiteral("Middle:"), line(QStringLiteral("PartnerMiddleName")));
    auto* partnerName = new SuggestCombo(partnerNameGroup);
    partnerName->setObjectName(QStringLiteral("PartnerName"));
    // Works like the display name list, but from the partner's own three name fields.
    partnerName->suggestions = [this, partnerName] {
        QStringList list;
        TDataModuleContacts::GetDisplayNameSuggestions(list, partnerName->currentText(),
                                                       names.get(QStringLiteral("PartnerFirstName")),
                                                       names.get(QStringLiteral("PartnerMiddleName")),
                                                       names.get(QStringLiteral("PartnerLastName")));
        return list;
    };
    bindNameCombo(partnerName, QStringLiteral("PartnerName"), [this](const QString& t) { names.partnerNameEdited(t); });
    partnerForm->addRow(QStringLiteral("Display Name:"), partnerName);
    partnerLayout->addWidget(partnerNameGroup);
    partnerLayout->addStretch();
    pages_->addTab(partner, QStringLiteral("Partner"));

    // Notes
    auto* notes = new QWidget;
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->addWidget(memo(QStringLiteral("ContactNotes")));
    pages_->addTab(notes, QStringLiteral("Notes"));

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* email = new QPushButton(QStringLiteral("Email"), this);
    // Asked once while the dialog is built; the button does not change afterwards.
    email->setEnabled(module.canEmailContact());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(email, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { emailContact(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(email);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    // A name change recomposes the names the user has not typed freely.
    connect(binder_, &DatasetBinder::fieldEdited, this, [this](const QString& field) {
        names.fieldChanged(field);
        // Runs after fieldChanged, which may have recomposed the display name that the caption
        // shows.
        updateCaption();
    });
}

TFormContactDetails::~TFormContactDetails() = default;

// Ties an editable list to a field in both directions. The show function copies the dataset's text
// into the box; the store function writes the user's text to the dataset and then calls edited, so
// the names helper learns that this name came from the user.
void TFormContactDetails::bindNameCombo(SuggestCombo* combo, const QString& field, std::function<void(const QString&)> edited)
{
    combo->setEditable(true);
    // Typed text is not added to the list when Enter is pressed; the entries come from the
    // suggestions alone.
    combo->setInsertPolicy(QComboBox::NoInsert);
    Dataset* q = module_.QueryEditContact;
    // For a Char column, typing stops at the size in the column definition. A field with no
    // definition or of another type gets no limit here.
    if (const ColumnDef* def = q->fieldDef(field); def && def->type == ColumnType::Char)
        combo->lineEdit()->setMaxLength(def->size);
    auto show = [combo, q, field] {
        const QString text = q->isOpen() ? q->asString(field) : QString();
        // Storing a typed letter changes the dataset, and that comes straight back here. Rewriting
        // equal text would move the caret to the end while the user types in the middle of a name,
        // so equal text is left alone.
        if (combo->currentText() != text) {
            const QSignalBlocker block(combo);
            combo->setEditText(text);
        }
    };
    // Three signals lead to the same refresh: a changed value, newly loaded rows and a change of
    // state. The combo is the context object, so the connections end with it.
    connect(q, &Dataset::fieldChanged, combo, show);
    connect(q, &Dataset::rowsReset, combo, show);
    connect(q, &Dataset::stateChanged, combo, show);
    // Shows the present value at once, as no signal need come before the dialog appears.
    show();
    auto store = [this, field, edited](const QString& text) {
        // The value goes into the dataset first, so the callback already finds it there.
        names.set(field, text);
        edited(text);
    };
    // The textEdited signal comes from typing and not from setEditText, so text written by show is
    // not mistaken for a free edit by the user.
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, store);
    // Choosing an entry does not raise textEdited, so it needs its own way to the same store.
    connect(combo, &QComboBox::activated, this, [combo, store](int) { store(combo->currentText()); });
}

// Takes the name from the box and not from the dataset. Without a box or a name the plain caption
// stands; otherwise the name follows it after a dash.
void TFormContactDetails::updateCaption()
{
    const QString name = displayName_ ? displayName_->currentText() : QString();
    setWindowTitle(name.isEmpty() ? BaseCaption : BaseCaption + QStringLiteral(" - ") + name);
}

// Does the setup that belongs to the first showing. Later show events, such as after the dialog
// was hidden, return early and so keep the chosen page and the focus.
void TFormContactDetails::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (names.Shown)
        return;
    RestoreFormPosition(this, QStringLiteral("Forms"), false);
    pages_->setCurrentIndex(0);
    // Typing starts with the first name, not on the page tabs.
    if (auto* firstName = findChild<QLineEdit*>(QStringLiteral("FirstName")))
        firstName->setFocus(Qt::OtherFocusReason);
    names.detect();
    ShowPhoto();
    // Remembered so that done closes the query only if it was opened here; another user of the
    // query may still need it.
    CompanyQueryWasOpen = module_.QueryCompany->isOpen();
    if (!CompanyQueryWasOpen && module_.QueryEditContact->isOpen())
        module_.QueryCompany->open();
    // Needed even when the query was already open, so that the company boxes show what it holds
    // now.
    companyBinder_->refresh();
    updateCaption();
    // Set last: if a step above throws, the next showing goes through the setup again.
    names.Shown = true;
}

// Opens the photograph when the mouse button is released over it and there is one to view. The
// event is still passed on, so the label handles it as usual.
bool TFormContactDetails::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == photo_ && event->type() == QEvent::MouseButtonRelease && module_.canViewContactPhoto())
        RunShowingErrors([this] { module_.ViewContactPhoto(); });
    return QDialog::eventFilter(watched, event);
}

void TFormContactDetails::ShowPhoto()
{
    // Starts from the empty frame at full size, so each early return below leaves a clean blank
    // box in place of an old picture.
    photo_->setFixedSize(PhotoBox);
    photo_->clear();
    const QString path = module_.GetContactPhotoFullPath(names.get(QStringLiteral("ContactPhotoFileName")));
    // No photograph set, a missing file and a path that names a folder all end with the blank
    // frame and no error message.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QImage picture = LoadFittedThumbnail(path, PhotoBox);
    // A file that cannot be read as a picture is treated like a missing one.
    if (picture.isNull())
        return;
    photo_->setPixmap(QPixmap::fromImage(picture));
    // The label shrinks to the picture plus one pixel of frame on each side: a thumbnail of 100 by
    // 75 gives a label of 102 by 77.
    photo_->setFixedSize(picture.size() + QSize(2, 2));
}

// The menu is built anew each time, so View is enabled according to the photograph the contact has
// at that moment.
void TFormContactDetails::imageMenu()
{
    QMenu menu(this);
    QAction* view = menu.addAction(QStringLiteral("View"), this, [this] { RunShowingErrors([this] { module_.ViewContactPhoto(); }); });
    view->setEnabled(module_.canViewContactPhoto());
    menu.addAction(QStringLiteral("Load..."), this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select contact image"), QString(), pictureFilter());
        // An empty name means the file dialog was cancelled, and the present photograph stays.
        if (!file.isEmpty())
            RunShowingErrors([this, file] { loadPhoto(file); });
    });
    menu.addAction(QStringLiteral("Save..."), this, [this] { RunShowingErrors([this] { module_.SaveContactPhotoAs(); }); });
    menu.addAction(QStringLiteral("Clear..."), this, [this] { RunShowingErrors([this] { clearPhoto(); }); });
    // Waits until the menu closes, so the local menu object outlives the choice made in it.
    menu.exec(QCursor::pos());
}

// Hands the file to the module and then draws from the contact's photo field. If the module
// throws, the old picture stays on show and the wait cursor is still removed.
void TFormContactDetails::loadPhoto(const QString& fileName)
{
    WaitCursor wait;
    module_.LoadContactPhoto(fileName);
    ShowPhoto();
}

void TFormContactDetails::clearPhoto()
{
    module_.ClearContactPhoto();
    // Draws from the field again instead of just blanking the label, so the dialog shows what the
    // dataset really holds.
    ShowPhoto();
}

// Lets the user pick another company for the contact and puts the choice into the pending edit.
void TFormContactDetails::selectCompany()
{
    Dataset* q = module_.QueryEditContact;
    // A contact without a company is passed on as 0.
    const int current = q->isNull(QStringLiteral("CompanyID")) ? 0 : int(q->asInt(QStringLiteral("CompanyID")));
    // A positive answer is the chosen company and -1 removes the link. With company 5 set, an
    // answer of 7 stores 7, -1 stores null, and 5, 0 or anything below -1 changes nothing.
    const int chosen = module_.SelectCompany(current);
    // Only the edit buffer changes: Cancel still drops the choice.
    if (chosen == current || chosen == 0 || chosen < -1)
        return;
    if (!q->isEditing())
        q->edit();
    if (chosen > 0)
        q->setValue(QStringLiteral("CompanyID"), chosen);
    else
        q->setValue(QStringLiteral("CompanyID"), QVariant());
    companyBinder_->refresh();
}

// Opens the details of the contact's company, after checking that the company is still there.
void TFormContactDetails::showCompanyDetails()
{
    Dataset* q = module_.QueryEditContact;
    const int current = q->isNull(QStringLiteral("CompanyID")) ? 0 : int(q->asInt(QStringLiteral("CompanyID")));
    if (!module_.CompanyStillExists(current)) {
        // Another copy deleted it. A company chosen in this dialog gives way
        // to the stored one, so OK cannot link the contact to the missing row;
        // a stored link is not written again either way.
        const QVariant stored = module_.StoredCompanyOfContact(int(q->asInt(QStringLiteral("ContactID"))));
        // Writes only when the stored company differs from the one in the dialog: with 3 stored
        // and 8 chosen here, the field goes back to 3. A stored null reads as 0 in the comparison
        // but is written back as null.
        if (q->isEditing() && stored.toInt() != current)
            q->setValue(QStringLiteral("CompanyID"), stored);
        // The missing company may still be in the open query, so it is read again before the boxes
        // are refilled.
        if (module_.QueryCompany->isOpen())
            module_.QueryCompany->refresh();
        companyBinder_->refresh();
        return;
    }
    module_.ShowCompanyDetails(current);
    // The company may have been edited in its own dialog, so the query is read again and the boxes
    // are refilled from it.
    if (module_.QueryCompany->isOpen())
        module_.QueryCompany->refresh();
    companyBinder_->refresh();
}

void TFormContactDetails::emailContact()
{
    module_.EmailContact(int(module_.QueryEditContact->asInt(QStringLiteral("ContactID"))));
}

void TFormContactDetails::accept()
{
    Dataset* q = module_.QueryEditContact;
    // Checked before anything is posted: on a refusal the edit stays pending and the dialog stays
    // open for a name to be entered.
    if (!names.prepareSave()) {
        ShowError(QStringLiteral("No name specified. Specify a name for this contact."));
        return;
    }
    try {
        // With no edit pending there is nothing to write, and the dialog closes as saved.
        if (q->isEditing())
            q->post();
    } catch (const std::exception& e) {
        // After a failed post Saved stays false and the dialog stays open, so the user can correct
        // the entry or cancel.
        TellRefusedDetailsSave(*this, *q, e);
        return;
    }
    // Must come before QDialog::accept, which calls done, where the flag decides whether an edit
    // still pending is dropped.
    Saved = true;
    QDialog::accept();
}

void TFormContactDetails::reject() { QDialog::reject(); }

void TFormContactDetails::done(int r)
{
    if (!closed_) {
        // The clean-up below is meant for one run; a further call only passes the result on.
        closed_ = true;
        SaveFormPosition(this, QStringLiteral("Forms"), false);
        // Raised before the cancel, so the names helper already knows of the closing when the
        // dataset goes back to its old values.
        names.Closing = true;
        Dataset* q = module_.QueryEditContact;
        // Drops what was typed but not posted, so the shared dataset is not left in the middle of
        // an edit.
        if (!Saved && q->isOpen() && q->isEditing())
            q->cancel();
        // Closes the company query only if showEvent found it closed; one that was open before
        // stays open for its other users.
        if (!CompanyQueryWasOpen && module_.QueryCompany->isOpen())
            module_.QueryCompany->close();
    }
    QDialog::done(r);
}
