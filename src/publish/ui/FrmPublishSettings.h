#pragma once
// "Publish Location": where the site is published (FTP server and proxy).

#include "PublishLocation.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class TFormPublishLocation : public QDialog {
    Q_OBJECT
public:
    explicit TFormPublishLocation(QWidget* parent = nullptr);

    PublishLocationFields fields() const;
    void setFields(const PublishLocationFields& fields);

    QLineEdit* EditName;
    QLineEdit* EditHost;
    QLineEdit* EditPort;
    QLineEdit* EditUser;
    QLineEdit* EditPassword;
    QLineEdit* EditRemoteFolder;
    QLineEdit* EditURL;
    QCheckBox* CBPassive;
    QCheckBox* CBAnonymous;
    QCheckBox* CBUseTLS;
    QCheckBox* CBUseProxy;
    QGroupBox* GroupProxy;
    QLineEdit* EditProxyHost;
    QLineEdit* EditProxyPort;
    QLineEdit* EditProxyUser;
    QLineEdit* EditProxyPassword;
    QComboBox* ComboProxyType;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonTest;
    QPushButton* ButtonHelp;

public slots:
    void accept() override;
    void test();

private:
    void updateProxyControls();
    void anonymousClicked(bool checked);
};

// Shows the dialog on the current location; true when it was confirmed
// (the location then holds the new values).
bool EditPublishLocation(QWidget* parent);
