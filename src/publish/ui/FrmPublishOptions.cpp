/*
 * Builds the modal options dialog and moves values between its widgets and the program's global
 * publish settings. The constructor fills the widgets from the globals, and only accept() writes
 * them back, so leaving with Cancel changes nothing. Time-out, connections, retries and keep-alive
 * each live in a plain global and in a field of FTPSettings, and accept() sets both copies
 * together. A new option therefore needs a widget, a load at the end of the constructor and a
 * store in accept().
 */
#include "FrmPublishOptions.h"

#include "Publish.h"
#include "PromptService.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The returned row and its labels have no owner until the caller passes the row to addLayout();
// the group box then becomes parent of the widgets. An empty "after" adds no trailing label.
QHBoxLayout* spinRow(const QString& caption, QSpinBox* spin, const QString& after = QString())
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption));
    row->addWidget(spin);
    if (!after.isEmpty())
        row->addWidget(new QLabel(after));
    // The stretch takes the spare width, so the caption and the spin box stay together at the
    // left.
    row->addStretch();
    return row;
}
} // namespace

TFormPublishOptions::TFormPublishOptions(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Publish Options"));
    setModal(true);
    auto* root = new QVBoxLayout(this);

    // The doubled ampersand shows as one "&"; a single one would mark a shortcut key instead.
    auto* find = new QGroupBox(QStringLiteral("Find && Compare options"));
    auto* findLayout = new QVBoxLayout(find);
    CBPublishAutoCheckDeleteFiles = new QCheckBox(QStringLiteral("Check files that should be deleted from server"));
    findLayout->addWidget(CBPublishAutoCheckDeleteFiles);
    root->addWidget(find);

    auto* publish = new QGroupBox(QStringLiteral("Publish options"));
    auto* publishLayout = new QVBoxLayout(publish);
    cxSpinEditPublishTimeout = new QSpinBox;
    cxSpinEditPublishTimeout->setRange(5, 300);
    cxSpinEditConnectionsCount = new QSpinBox;
    cxSpinEditConnectionsCount->setRange(1, 10);
    cxSpinEditPublishRetriesOnError = new QSpinBox;
    cxSpinEditPublishRetriesOnError->setRange(0, 1000000);
    CBPublishKeepAlive = new QCheckBox(QStringLiteral("Send 'keep alive' signal during transfers"));
    publishLayout->addLayout(spinRow(QStringLiteral("Timeout after no server response for:"), cxSpinEditPublishTimeout, QStringLiteral("seconds")));
    publishLayout->addLayout(spinRow(QStringLiteral("Number of simultaneous connections:"), cxSpinEditConnectionsCount));
    publishLayout->addLayout(spinRow(QStringLiteral("Retries if connection is broken:"), cxSpinEditPublishRetriesOnError));
    publishLayout->addWidget(CBPublishKeepAlive);
    root->addWidget(publish);

    auto* confirm = new QGroupBox(QStringLiteral("Confirmations"));
    auto* confirmLayout = new QVBoxLayout(confirm);
    CBWarnBeforePublish = new QCheckBox(QStringLiteral("Confirm before publishing files"));
    CBWarnPublishDeleteFromServer = new QCheckBox(QStringLiteral("Warn before deleting files from server"));
    CBWarnPublishRemoteFolderDoesNotExist = new QCheckBox(QStringLiteral("Warn if remote folder does not exist"));
    confirmLayout->addWidget(CBWarnBeforePublish);
    confirmLayout->addWidget(CBWarnPublishDeleteFromServer);
    confirmLayout->addWidget(CBWarnPublishRemoteFolderDoesNotExist);
    root->addWidget(confirm);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    // Enter in a field presses OK, which stores the options.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    auto* help = new QPushButton(QStringLiteral("&Help"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFormPublishOptions::accept);
    connect(cancel, &QPushButton::clicked, this, &TFormPublishOptions::reject);
    connect(help, &QPushButton::clicked, this, [] {
        ShowMessage(QStringLiteral("These options set how files are compared and published: how long to wait for the server, "
                                   "how many connections to use at once, how often to retry and which questions to ask."));
    });

    // Loading comes after the setRange() calls because a spin box clamps to its current range.
    // With Qt's default range of 0 to 99, a time-out of 120 would be cut to 99. Clamping still
    // applies here: a stored time-out of 2 shows as 5, and OK then stores 5.
    CBPublishAutoCheckDeleteFiles->setChecked(PublishAutoCheckDeleteFiles);
    cxSpinEditPublishTimeout->setValue(PublishTimeout);
    cxSpinEditConnectionsCount->setValue(PublishConnectionsCount);
    cxSpinEditPublishRetriesOnError->setValue(PublishRetriesOnError);
    CBPublishKeepAlive->setChecked(PublishKeepAlive);
    CBWarnBeforePublish->setChecked(WarnBeforePublish);
    CBWarnPublishDeleteFromServer->setChecked(WarnPublishDeleteFromServer);
    CBWarnPublishRemoteFolderDoesNotExist->setChecked(WarnPublishRemoteFolderDoesNotExist);
}

// Needs no checks of its own, since the spin boxes keep their numbers within the ranges set in the
// constructor.
void TFormPublishOptions::accept()
{
    PublishAutoCheckDeleteFiles = CBPublishAutoCheckDeleteFiles->isChecked();
    PublishTimeout = cxSpinEditPublishTimeout->value();
    // Copied from the global just set, so the two cannot differ after OK; the same pairing follows
    // for connections, retries and keep-alive.
    FTPSettings.Timeout = PublishTimeout;
    PublishConnectionsCount = cxSpinEditConnectionsCount->value();
    FTPSettings.Connections = PublishConnectionsCount;
    PublishRetriesOnError = cxSpinEditPublishRetriesOnError->value();
    FTPSettings.Retries = PublishRetriesOnError;
    PublishKeepAlive = CBPublishKeepAlive->isChecked();
    FTPSettings.KeepAlive = PublishKeepAlive;
    WarnBeforePublish = CBWarnBeforePublish->isChecked();
    WarnPublishDeleteFromServer = CBWarnPublishDeleteFromServer->isChecked();
    WarnPublishRemoteFolderDoesNotExist = CBWarnPublishRemoteFolderDoesNotExist->isChecked();
    // Comes last: it ends exec() with Accepted, and by then the caller can already read the new
    // values.
    QDialog::accept();
}

bool EditPublishOptions(QWidget* parent)
{
    // exec() blocks until the dialog closes, so it can live on the stack. Cancel and Esc give
    // false; OK gives true even when no value was changed.
    TFormPublishOptions dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}
