/*
 * Builds the modal dialog for the FTP account, remote folder and proxy, and passes its input
 * around as one PublishLocationFields value. The constructor loads that value from the settings
 * through setFields(), and fields() reads the widgets back. OK has the value confirmed before it
 * is stored, while Test uses the current input without storing it. Two check boxes also control
 * which edits are enabled: the anonymous one for user name and password, the proxy one for the
 * whole proxy group.
 */
#include "FrmPublishSettings.h"

#include "FrmProgress.h"
#include "PromptService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

TFormPublishLocation::TFormPublishLocation(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Publish Location"));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    auto* nameRow = new QFormLayout;
    EditName = new QLineEdit(this);
    nameRow->addRow(QStringLiteral("Name:"), EditName);
    root->addLayout(nameRow);

    auto* tabs = new QTabWidget(this);
    auto* ftpPage = new QWidget;
    auto* ftp = new QFormLayout(ftpPage);
    EditHost = new QLineEdit;
    EditPort = new QLineEdit;
    EditUser = new QLineEdit;
    EditPassword = new QLineEdit;
    EditPassword->setEchoMode(QLineEdit::Password);
    EditRemoteFolder = new QLineEdit;
    EditURL = new QLineEdit;
    CBPassive = new QCheckBox(QStringLiteral("Use passive FTP (May help inside firewalls)"));
    CBAnonymous = new QCheckBox(QStringLiteral("&Anonymous"));
    CBUseTLS = new QCheckBox(QStringLiteral("Use explicit FTPS (AUTH TLS)"));
    ftp->addRow(QStringLiteral("FTP server:"), EditHost);
    ftp->addRow(QStringLiteral("Port:"), EditPort);
    ftp->addRow(QStringLiteral("User name:"), EditUser);
    ftp->addRow(QStringLiteral("Password:"), EditPassword);
    ftp->addRow(QStringLiteral("Remote folder:"), EditRemoteFolder);
    ftp->addRow(QStringLiteral("URL:"), EditURL);
    ftp->addRow(CBPassive);
    ftp->addRow(CBAnonymous);
    ftp->addRow(CBUseTLS);
    tabs->addTab(ftpPage, QStringLiteral("FTP server"));

    auto* proxyPage = new QWidget;
    auto* proxyLayout = new QVBoxLayout(proxyPage);
    CBUseProxy = new QCheckBox(QStringLiteral("Use proxy (or firewall)"));
    GroupProxy = new QGroupBox(QStringLiteral("Proxy settings"));
    auto* proxy = new QFormLayout(GroupProxy);
    EditProxyHost = new QLineEdit;
    EditProxyPort = new QLineEdit;
    EditProxyUser = new QLineEdit;
    EditProxyPassword = new QLineEdit;
    EditProxyPassword->setEchoMode(QLineEdit::Password);
    ComboProxyType = new QComboBox;
    // PublishLocationFields carries only the index of the chosen entry, not its text, so the order
    // of ProxyTypeItems() decides what an index means.
    ComboProxyType->addItems(ProxyTypeItems());
    proxy->addRow(QStringLiteral("Host:"), EditProxyHost);
    proxy->addRow(QStringLiteral("Port:"), EditProxyPort);
    proxy->addRow(QStringLiteral("User name:"), EditProxyUser);
    proxy->addRow(QStringLiteral("Password:"), EditProxyPassword);
    proxy->addRow(QStringLiteral("Proxy type:"), ComboProxyType);
    proxyLayout->addWidget(CBUseProxy);
    proxyLayout->addWidget(GroupProxy);
    proxyLayout->addStretch();
    tabs->addTab(proxyPage, QStringLiteral("Proxy"));
    root->addWidget(tabs);

    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(QStringLiteral("&OK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("&Cancel"));
    ButtonTest = new QPushButton(QStringLiteral("&Test"));
    ButtonHelp = new QPushButton(QStringLiteral("&Help"));
    buttons->addWidget(ButtonTest);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonHelp);
    root->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, &TFormPublishLocation::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormPublishLocation::reject);
    connect(ButtonTest, &QPushButton::clicked, this, &TFormPublishLocation::test);
    connect(ButtonHelp, &QPushButton::clicked, this, [] {
        ShowMessage(QStringLiteral("Enter the FTP server, the account and the folder on the server that receives the web site. "
                                   "Use \"Test\" to check that the server accepts the login."));
    });
    // toggled also fires when code changes the box, so the group follows setFields() as well as
    // the user.
    connect(CBUseProxy, &QCheckBox::toggled, this, [this] { updateProxyControls(); });
    // clicked fires only for the user, unlike toggled. With toggled, the setChecked() in
    // setFields() would run ApplyAnonymous() on the user name and password just loaded.
    connect(CBAnonymous, &QCheckBox::clicked, this, &TFormPublishLocation::anonymousClicked);
    // Must stay after all widgets are created, because setFields() writes to every input widget.
    setFields(LocationFieldsFromSettings());
}

// Takes a snapshot of the input as typed: nothing is trimmed or checked, and the ports stay text.
// Disabled edits are read too, so proxy details survive while the proxy is switched off.
PublishLocationFields TFormPublishLocation::fields() const
{
    PublishLocationFields f;
    f.name = EditName->text();
    f.host = EditHost->text();
    f.port = EditPort->text();
    f.user = EditUser->text();
    f.password = EditPassword->text();
    f.remoteFolder = EditRemoteFolder->text();
    f.url = EditURL->text();
    f.passive = CBPassive->isChecked();
    f.anonymous = CBAnonymous->isChecked();
    f.useTls = CBUseTLS->isChecked();
    f.useProxy = CBUseProxy->isChecked();
    f.proxyHost = EditProxyHost->text();
    f.proxyPort = EditProxyPort->text();
    f.proxyUser = EditProxyUser->text();
    f.proxyPassword = EditProxyPassword->text();
    f.proxyTypeIndex = ComboProxyType->currentIndex();
    return f;
}

void TFormPublishLocation::setFields(const PublishLocationFields& f)
{
    EditName->setText(f.name);
    EditHost->setText(f.host);
    EditPort->setText(f.port);
    EditUser->setText(f.user);
    EditPassword->setText(f.password);
    EditRemoteFolder->setText(f.remoteFolder);
    EditURL->setText(f.url);
    CBPassive->setChecked(f.passive);
    CBAnonymous->setChecked(f.anonymous);
    // Done by hand because setChecked() above does not emit clicked, so anonymousClicked() does
    // not run during loading.
    EditUser->setEnabled(!f.anonymous);
    EditPassword->setEnabled(!f.anonymous);
    CBUseTLS->setChecked(f.useTls);
    CBUseProxy->setChecked(f.useProxy);
    EditProxyHost->setText(f.proxyHost);
    EditProxyPort->setText(f.proxyPort);
    EditProxyUser->setText(f.proxyUser);
    EditProxyPassword->setText(f.proxyPassword);
    ComboProxyType->setCurrentIndex(f.proxyTypeIndex);
    // The toggled signal comes only on a real change. In a new dialog the box starts unchecked, so
    // loading useProxy = false emits nothing, and without this call the proxy group would stay
    // enabled.
    updateProxyControls();
}

void TFormPublishLocation::updateProxyControls()
{
    // Disabling the group box disables every edit inside it but keeps their text.
    GroupProxy->setEnabled(CBUseProxy->isChecked());
}

// Lets ApplyAnonymous() work on a snapshot and writes back only user name and password, so a
// change it made to another field would not reach the widgets. The box has already switched when
// clicked arrives, so f.anonymous equals checked.
void TFormPublishLocation::anonymousClicked(bool checked)
{
    PublishLocationFields f = fields();
    ApplyAnonymous(f, checked);
    EditUser->setText(f.user);
    EditPassword->setText(f.password);
    EditUser->setEnabled(!checked);
    EditPassword->setEnabled(!checked);
}

void TFormPublishLocation::accept()
{
    const PublishLocationFields f = fields();
    // A refusal returns without closing, so the dialog stays open with the input intact for
    // correction.
    if (!ConfirmLocationFields(f))
        return;
    // Stores the same snapshot that was confirmed, not a second reading of the widgets.
    StoreLocationFields(f);
    QDialog::accept();
}

void TFormPublishLocation::test()
{
    TFormProgress progress(this);
    // show() returns at once, where exec() would block before the test could start.
    progress.show();
    // The callback holds a reference to the local progress window, so it must not be called after
    // test() returns. Its result is true to go on and false once Cancelled is set.
    TestLocationFields(fields(), [&progress](int position, const QString& title) {
        progress.SetTitle(title);
        progress.SetPosition(position);
        return !progress.Cancelled;
    });
}

bool EditPublishLocation(QWidget* parent)
{
    TFormPublishLocation dialog(parent);
    // True means the fields were confirmed and stored. A refused confirmation does not end exec(),
    // so false comes only when the user leaves the dialog without storing.
    return dialog.exec() == QDialog::Accepted;
}
