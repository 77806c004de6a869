/*
 * Runs three modal dialogs that edit option globals. The e-mail and picture dialogs copy globals
 * into controls, and on OK copy them back and call SaveGeneralOptions before closing. The data
 * location dialog instead calls SetDataLocation, and only if the type or folder differs from the
 * current one. The e-mail dialog must be filled with SetGUI between construction and exec; the
 * other two fill themselves in their constructors.
 */
#include "FrmOptionDialogs.h"

#include "DataLocation.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PathDialog.h"
#include "PromptService.h"
#include "QvUtils.h"
#include "VornException.h"
#include "VornIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Stops at one character so that the root folder survives: "/data//" becomes "/data", while "/"
// and an empty text stay as they are.
QString withoutSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The row has no parent when returned; the caller must add it to a layout, which then owns it. The
// buttons already belong to the dialog.
QHBoxLayout* buttonRow(QWidget* owner, std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    Q_UNUSED(owner);
    return row;
}

} // namespace

// ---- E-mail

TFormEmailOptions::TFormEmailOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEmailOptions"));
    setWindowTitle(QStringLiteral("Email Options"));
    auto* layout = new QVBoxLayout(this);
    // The dialog takes the size of what is shown: the groups come and go with the method.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* methodRow = new QHBoxLayout;
    auto* methodLabel = new QLabel(QStringLiteral("Email method:"), this);
    ComboBoxEmailMethod = new QComboBox(this);
    ComboBoxEmailMethod->addItems({QStringLiteral("The desktop's e-mail program"),
                                   QStringLiteral("External email server (SMTP)")});
    methodLabel->setBuddy(ComboBoxEmailMethod);
    methodRow->addWidget(methodLabel);
    methodRow->addWidget(ComboBoxEmailMethod, 1);
    layout->addLayout(methodRow);

    // The field starts as a child of the dialog; adding it to a form layout moves it into that
    // layout's group box.
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMinimumWidth(260);
        return e;
    };
    GroupBoxEmail = new QGroupBox(QStringLiteral("Email"), this);
    auto* emailForm = new QFormLayout(GroupBoxEmail);
    EditSMTPFromName = edit("EditSMTPFromName");
    EditSMTPFromAddress = edit("EditSMTPFromAddress");
    EditSMTPEmailBcc = edit("EditSMTPEmailBcc");
    emailForm->addRow(QStringLiteral("Your name:"), EditSMTPFromName);
    emailForm->addRow(QStringLiteral("Your email address:"), EditSMTPFromAddress);
    emailForm->addRow(QStringLiteral("Email archive (bcc):"), EditSMTPEmailBcc);
    layout->addWidget(GroupBoxEmail);

    GroupBoxSMTPOptions = new QGroupBox(QStringLiteral("Outgoing mail server (SMTP)"), this);
    auto* smtpForm = new QFormLayout(GroupBoxSMTPOptions);
    EditSMTP = edit("EditSMTP");
    smtpForm->addRow(QStringLiteral("SMTP server name:"), EditSMTP);
    CBAuthentication = new QCheckBox(QStringLiteral("My server requires authentication"), GroupBoxSMTPOptions);
    smtpForm->addRow(CBAuthentication);
    EditAccount = edit("EditAccount");
    EditPassword = edit("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    LabelAccount = new QLabel(QStringLiteral("Account name:"), GroupBoxSMTPOptions);
    LabelPassword = new QLabel(QStringLiteral("Password:"), GroupBoxSMTPOptions);
    LabelAccount->setBuddy(EditAccount);
    LabelPassword->setBuddy(EditPassword);
    smtpForm->addRow(LabelAccount, EditAccount);
    smtpForm->addRow(LabelPassword, EditPassword);
    layout->addWidget(GroupBoxSMTPOptions);

    ButtonOK = new QPushButton(QStringLiteral("&OK"), this);
    ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ButtonHelp = new QPushButton(QStringLiteral("&Help"), this);
    ButtonOK->setDefault(true);
    layout->addLayout(buttonRow(this, {ButtonOK, ButtonCancel, ButtonHelp}));
    connect(ButtonOK, &QPushButton::clicked, this, &TFormEmailOptions::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    setProperty("helpContext", HelpContext);
    // Connected last, because updateControls touches both groups and the login fields. Filling the
    // method list above already selects its first entry, at a time when those widgets do not exist
    // yet.
    connect(ComboBoxEmailMethod, &QComboBox::currentIndexChanged, this, &TFormEmailOptions::updateControls);
    connect(CBAuthentication, &QCheckBox::toggled, this, &TFormEmailOptions::updateControls);
}

// Shows the fields that fit the method and the login choice. Both signals lead here, and SetGUI
// also calls it directly: a control set to the value it already has emits nothing, so a stored
// method of 0 would otherwise leave the SMTP groups visible.
void TFormEmailOptions::updateControls()
{
    // The list index is the stored method number, so the order of the two entries must not change:
    // 0 is the desktop program, 1 is SMTP.
    const bool smtp = ComboBoxEmailMethod->currentIndex() == 1;
    GroupBoxEmail->setVisible(smtp);
    GroupBoxSMTPOptions->setVisible(smtp);
    // The login fields are disabled rather than hidden, and keep their text.
    const bool login = CBAuthentication->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(LabelAccount), static_cast<QWidget*>(EditAccount),
                       static_cast<QWidget*>(LabelPassword), static_cast<QWidget*>(EditPassword)})
        w->setEnabled(login);
}

void TFormEmailOptions::SetGUI()
{
    // Checked before a control is touched. The list has entries 0 and 1 only, so a stored 2 would
    // select nothing; the exception leaves ShowEmailOptions before the dialog is shown.
    if (EmailSendMethod > 1)
        throw EInternalError(QStringLiteral("Internal error: Invalid email send method in TFormEmailOptions.SetGUI()."));
    ComboBoxEmailMethod->setCurrentIndex(EmailSendMethod);
    EditSMTPFromName->setText(SMTPFromName);
    EditSMTPFromAddress->setText(SMTPFromAddress);
    EditSMTPEmailBcc->setText(SMTPBccAddress);
    EditSMTP->setText(SMTPServer);
    CBAuthentication->setChecked(SMTPRequiresAuthentication);
    EditAccount->setText(SMTPAccount);
    EditPassword->setText(SMTPPassword);
    updateControls();
}

void TFormEmailOptions::accept()
{
    // An index of -1 means nothing is selected. Cast to an unsigned byte it would become 255,
    // which SetGUI refuses the next time, so the old method is kept instead.
    if (ComboBoxEmailMethod->currentIndex() >= 0)
        EmailSendMethod = std::uint8_t(ComboBoxEmailMethod->currentIndex());
    // All fields are stored as typed, even those hidden or disabled at the moment. Server and
    // login details therefore survive a switch to the desktop program and are there again when
    // SMTP is chosen later.
    SMTPFromName = EditSMTPFromName->text();
    SMTPFromAddress = EditSMTPFromAddress->text();
    SMTPBccAddress = EditSMTPEmailBcc->text();
    SMTPServer = EditSMTP->text();
    SMTPRequiresAuthentication = CBAuthentication->isChecked();
    SMTPAccount = EditAccount->text();
    SMTPPassword = EditPassword->text();   // enciphered when saved
    SaveGeneralOptions();
    QDialog::accept();
}

// ---- Database pictures

TFormDatabaseOptions::TFormDatabaseOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDatabaseOptions"));
    setWindowTitle(QStringLiteral("Database Options"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* resizeGroup = new QGroupBox(QStringLiteral("Resizing large images"), this);
    auto* grid = new QGridLayout(resizeGroup);
    RBNoResize = new QRadioButton(QStringLiteral("Don't resize"), resizeGroup);
    RBResize = new QRadioButton(QStringLiteral("Resize"), resizeGroup);
    RBAsk = new QRadioButton(QStringLiteral("Ask if image is larger than:"), resizeGroup);
    // The value 1000 is only a start; the stored sizes replace it at the end of the constructor.
    const auto spin = [resizeGroup](const char* name) {
        auto* s = new QSpinBox(resizeGroup);
        s->setObjectName(QLatin1String(name));
        s->setRange(1, 10000);
        s->setSingleStep(100);
        s->setValue(1000);
        return s;
    };
    EditThumbWidth = spin("EditThumbWidth");
    EditThumbHeight = spin("EditThumbHeight");
    LabelWidth = new QLabel(QStringLiteral("Width:"), resizeGroup);
    LabelHeight = new QLabel(QStringLiteral("Height:"), resizeGroup);
    LabelWidth->setBuddy(EditThumbWidth);
    LabelHeight->setBuddy(EditThumbHeight);
    // The choices span all three columns while the size rows begin in the second, so the 16-pixel
    // first column indents the sizes beneath the choices.
    grid->addWidget(RBNoResize, 0, 0, 1, 3);
    grid->addWidget(RBResize, 1, 0, 1, 3);
    grid->addWidget(RBAsk, 2, 0, 1, 3);
    grid->addWidget(LabelWidth, 3, 1);
    grid->addWidget(EditThumbWidth, 3, 2);
    grid->addWidget(LabelHeight, 4, 1);
    grid->addWidget(EditThumbHeight, 4, 2);
    grid->setColumnMinimumWidth(0, 16);
    layout->addWidget(resizeGroup);

    auto* qualityGroup = new QGroupBox(QStringLiteral("Jpeg image quality"), this);
    auto* q = new QGridLayout(qualityGroup);
    TrackBarJPEGQualityThumbs = new QSlider(Qt::Horizontal, qualityGroup);
    TrackBarJPEGQualityThumbs->setObjectName(QStringLiteral("TrackBarJPEGQualityThumbs"));
    TrackBarJPEGQualityThumbs->setRange(10, 100);
    TrackBarJPEGQualityThumbs->setPageStep(5);
    TrackBarJPEGQualityThumbs->setTickInterval(10);
    TrackBarJPEGQualityThumbs->setTickPosition(QSlider::TicksBelow);
    TrackBarJPEGQualityThumbs->setValue(90);
    TrackBarJPEGQualityThumbs->setMinimumWidth(240);
    LabelQuality = new QLabel(qualityGroup);
    LabelQuality->setMinimumWidth(28);
    q->addWidget(new QLabel(QStringLiteral("low quality / small file"), qualityGroup), 0, 0);
    q->addWidget(new QLabel(QStringLiteral("high quality / large file"), qualityGroup), 0, 2, Qt::AlignRight);
    q->addWidget(TrackBarJPEGQualityThumbs, 1, 0, 1, 3);
    q->addWidget(LabelQuality, 1, 3);
    layout->addWidget(qualityGroup);

    ButtonOK = new QPushButton(QStringLiteral("&OK"), this);
    ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ButtonOK->setDefault(true);
    layout->addLayout(buttonRow(this, {ButtonOK, ButtonCancel}));
    connect(ButtonOK, &QPushButton::clicked, this, &TFormDatabaseOptions::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // One click changes two buttons, so updateControls runs twice. It reads the current state
    // afresh each time, so the last call leaves the right result.
    for (QRadioButton* rb : {RBNoResize, RBResize, RBAsk})
        connect(rb, &QRadioButton::toggled, this, &TFormDatabaseOptions::updateControls);
    connect(TrackBarJPEGQualityThumbs, &QSlider::valueChanged, this,
            [this](int v) { LabelQuality->setText(QString::number(v)); });

    // Filled from the options.
    (DBImageResize == 1 ? RBResize : DBImageResize == 2 ? RBAsk : RBNoResize)->setChecked(true);
    // The boxes clamp what they are given: a stored width of 0 shows as 1, and OK then stores 1.
    EditThumbWidth->setValue(MaxDBImageWidth);
    EditThumbHeight->setValue(MaxDBImageHeight);
    TrackBarJPEGQualityThumbs->setValue(DBImageJPEGQuality);
    // Set by hand because a stored quality of 90 equals the slider's starting value and emits no
    // signal. The slider is read instead of the global because it clamps to 10 to 100: a stored 5
    // shows as 10.
    LabelQuality->setText(QString::number(TrackBarJPEGQualityThumbs->value()));
    updateControls();
}

void TFormDatabaseOptions::updateControls()
{
    // Both resizing and asking need a size limit. Without resizing the boxes are only disabled,
    // and accept still saves their values.
    const bool size = RBResize->isChecked() || RBAsk->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(LabelWidth), static_cast<QWidget*>(EditThumbWidth),
                       static_cast<QWidget*>(LabelHeight), static_cast<QWidget*>(EditThumbHeight)})
        w->setEnabled(size);
}

void TFormDatabaseOptions::accept()
{
    // The reverse of the mapping in the constructor: 1 resizes, 2 asks, 0 does neither. Another
    // stored number appears as "Don't resize" and becomes 0 on OK.
    DBImageResize = RBResize->isChecked() ? 1 : RBAsk->isChecked() ? 2 : 0;
    // The boxes hold 1 to 10000 whatever is typed: a size of 0 would make every import fail.
    MaxDBImageWidth = EditThumbWidth->value();
    MaxDBImageHeight = EditThumbHeight->value();
    DBImageJPEGQuality = TrackBarJPEGQualityThumbs->value();
    SaveGeneralOptions();
    QDialog::accept();
}

// ---- Data location

TFormDataLocationWizard::TFormDataLocationWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDataLocationWizard"));
    setWindowTitle(QStringLiteral("Select Vorn Data Location"));
    setMinimumSize(460, 300);
    resize(560, 320);
    auto* layout = new QVBoxLayout(this);

    auto* typeGroup = new QGroupBox(QStringLiteral("Select Vorn data location type"), this);
    auto* typeRow = new QHBoxLayout(typeGroup);
    RBLocalDB = new QRadioButton(QStringLiteral("Local"), typeGroup);
    RBSharedDB = new QRadioButton(QStringLiteral("Shared (network)"), typeGroup);
    typeRow->addWidget(RBLocalDB);
    typeRow->addWidget(RBSharedDB);
    typeRow->addStretch(1);
    layout->addWidget(typeGroup);

    auto* folderLabel = new QLabel(QStringLiteral("Vorn main folder:"), this);
    layout->addWidget(folderLabel);
    auto* folderRow = new QHBoxLayout;
    EditVornDataFolder = new QLineEdit(this);
    EditVornDataFolder->setObjectName(QStringLiteral("EditVornDataFolder"));
    folderLabel->setBuddy(EditVornDataFolder);
    ButtonBrowseVornDataFolder = new QPushButton(QStringLiteral("..."), this);
    ButtonBrowseVornDataFolder->setFixedWidth(32);
    // In a dialog, an auto-default button takes over the default role when it gets the focus. With
    // that off, OK keeps it.
    ButtonBrowseVornDataFolder->setAutoDefault(false);
    folderRow->addWidget(EditVornDataFolder, 1);
    folderRow->addWidget(ButtonBrowseVornDataFolder);
    layout->addLayout(folderRow);

    auto* locationsLabel = new QLabel(QStringLiteral("Sub-folder &locations:"), this);
    layout->addWidget(locationsLabel);
    ListViewLocations = new QTreeWidget(this);
    locationsLabel->setBuddy(ListViewLocations);
    ListViewLocations->setObjectName(QStringLiteral("ListViewLocations"));
    ListViewLocations->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Folder")});
    ListViewLocations->setRootIsDecorated(false);
    // Read from the keyboard too: a row is focused, never chosen.
    ListViewLocations->setSelectionMode(QAbstractItemView::NoSelection);
    ListViewLocations->setFocusPolicy(Qt::StrongFocus);
    ListViewLocations->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(ListViewLocations, 1);

    ButtonOK = new QPushButton(QStringLiteral("&OK"), this);
    ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ButtonHelp = new QPushButton(QStringLiteral("&Help"), this);
    ButtonOK->setDefault(true);
    layout->addLayout(buttonRow(this, {ButtonOK, ButtonCancel, ButtonHelp}));
    // An exception must not travel through Qt's event handling, so it ends here. The dialog stays
    // open, since accept closes it only as its last step, and the user can choose again. A silent
    // abort gets no message.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        try {
            accept();
        } catch (const VornException& e) {
            if (!IsSilentAbort(e))
                ShowError(e.message());
        }
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    setProperty("helpContext", HelpContext);
    connect(ButtonBrowseVornDataFolder, &QPushButton::clicked, this, &TFormDataLocationWizard::browse);
    // Runs for typed text and for setText alike, so browsing and switching the type also refresh
    // the rows. The text is remembered only under the shared choice; otherwise the local folder
    // would overwrite the shared one.
    connect(EditVornDataFolder, &QLineEdit::textChanged, this, [this] {
        if (RBSharedDB->isChecked())
            SharedFolder = EditVornDataFolder->text();
        fillLocations();
    });

    // The order matters: the remembered folder is set before the text handler can run, and the
    // type signal is connected only after the button is set. The single typeChanged call then
    // brings box, buttons and rows into line.
    SharedFolder = withoutSlash(VornDataPath);
    (VornDataType != 0 ? RBSharedDB : RBLocalDB)->setChecked(true);
    EditVornDataFolder->setText(withoutSlash(VornDataPath));
    // The two buttons exclude each other, so watching one catches a switch in either direction.
    connect(RBLocalDB, &QRadioButton::toggled, this, &TFormDataLocationWizard::typeChanged);
    typeChanged();
}

void TFormDataLocationWizard::typeChanged()
{
    const bool shared = RBSharedDB->isChecked();
    // setText below runs the text handler, which may write SharedFolder. Taking a copy first and
    // putting it back keeps the remembered folder: with "/net/vorn" typed, choosing Local shows
    // the common folder, and choosing Shared again brings "/net/vorn" back.
    const QString remembered = SharedFolder;
    EditVornDataFolder->setText(shared ? remembered : withoutSlash(CommonAppDataFolder));
    SharedFolder = remembered;
    EditVornDataFolder->setEnabled(shared);
    ButtonBrowseVornDataFolder->setEnabled(shared);
    // Needed because setText emits nothing when the text is unchanged, for example when an empty
    // folder meets an empty box.
    fillLocations();
}

void TFormDataLocationWizard::fillLocations()
{
    // Paths are joined with forward slashes and turned into the platform's form only for display.
    // The rows are derived from the text alone; the disk is not consulted, so folders that do not
    // exist are listed too.
    const QString f = IncludeTrailingSlash(QDir::fromNativeSeparators(EditVornDataFolder->text()));
    ListViewLocations->clear();
    const QPair<QString, QString> rows[] = {
        {QStringLiteral("Database"), f + QStringLiteral("Data")},
        {QStringLiteral("Print Templates"), f + PrintTemplatesFolderName},
        // The description stays; the folder is named as it is on disk.
        {QStringLiteral("Application data"), f + QStringLiteral("Application Data")},
    };
    // Passing the tree as parent appends the item and hands over ownership; the next clear deletes
    // it.
    for (const auto& row : rows)
        new QTreeWidgetItem(ListViewLocations, {row.first, QDir::toNativeSeparators(row.second)});
}

void TFormDataLocationWizard::browse()
{
    TPathDialog dialog(this);
    dialog.Title = QStringLiteral("Select remote Vorn folder:");
    dialog.RootItem = riDesktop;
    // The picker starts from the typed folder only if that exists as a directory. A cancelled
    // picker leaves the box untouched, while a chosen folder goes through the text handler and so
    // also updates SharedFolder and the rows.
    const QString current = QDir::fromNativeSeparators(EditVornDataFolder->text());
    if (!current.isEmpty() && QFileInfo(current).isDir())
        dialog.setDirectory(current);
    if (dialog.Execute())
        EditVornDataFolder->setText(QDir::toNativeSeparators(dialog.Directory()));
}

void TFormDataLocationWizard::accept()
{
    const bool shared = RBSharedDB->isChecked();
    // The local choice uses the common folder itself, not the text in the disabled box.
    QString folder = CommonAppDataFolder;
    if (shared) {
        const QString typed = QDir::fromNativeSeparators(EditVornDataFolder->text().trimmed());
        // An empty box would make the file system's root the data location.
        if (typed.isEmpty()) {
            ShowError(QStringLiteral("Please select the Vorn main folder."));
            return;
        }
        folder = IncludeTrailingSlash(typed);
    }
    // A type other than 0 counts as shared, so a stored 2 with the shared choice is no change.
    // cleanPath drops doubled and trailing slashes, so "/srv/vorn/" and "/srv/vorn" count as the
    // same folder.
    const bool changed = (shared ? 1 : 0) != (VornDataType != 0 ? 1 : 0)
                         || QDir::cleanPath(folder) != QDir::cleanPath(VornDataPath);
    // Done before the dialog closes, so an exception from here reaches the OK handler with the
    // dialog still open.
    if (changed)
        SetDataLocation(shared, folder);
    QDialog::accept();
}

void ShowEmailOptions(QWidget* parent)
{
    // Another running copy may have saved other e-mail settings since.
    FollowSavedEmailOptions();
    TFormEmailOptions dialog(parent);
    // Must follow the refresh above, since it copies the globals into the controls once.
    dialog.SetGUI();
    dialog.exec();
}

void ShowDatabaseOptions(QWidget* parent)
{
    TFormDatabaseOptions dialog(parent);
    dialog.exec();
}

void ShowDataLocationWizard(QWidget* parent)
{
    TFormDataLocationWizard dialog(parent);
    dialog.exec();
}
