#pragma once
// "Publish Options": time-out, connections, retries and confirmations.

#include <QDialog>

class QCheckBox;
class QSpinBox;

class TFormPublishOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormPublishOptions(QWidget* parent = nullptr);

    QCheckBox* CBPublishAutoCheckDeleteFiles;
    QSpinBox* cxSpinEditPublishTimeout;
    QSpinBox* cxSpinEditConnectionsCount;
    QSpinBox* cxSpinEditPublishRetriesOnError;
    QCheckBox* CBPublishKeepAlive;
    QCheckBox* CBWarnBeforePublish;
    QCheckBox* CBWarnPublishDeleteFromServer;
    QCheckBox* CBWarnPublishRemoteFolderDoesNotExist;

public slots:
    void accept() override;
};

// Shows the dialog; true when the options were stored.
bool EditPublishOptions(QWidget* parent);
