#pragma once
// "Change Application Password": sets, changes or removes the administrator's password.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class TDataModuleVorn;

class TFormUsers : public QDialog {
    Q_OBJECT
public:
    explicit TFormUsers(TDataModuleVorn& users, QWidget* parent = nullptr);

    QCheckBox* CheckBoxAskPassword = nullptr;
    QLineEdit* EditCurrentPassword = nullptr;
    QLineEdit* EditNewPassword = nullptr;
    QLineEdit* EditRetypePassword = nullptr;
    QLabel* LabelCurrentPassword = nullptr;
    QLabel* LabelNewPassword = nullptr;
    QLabel* LabelRetypePassword = nullptr;

    // OK: set or clear the password; a refusal shows its message and the dialog stays open.
    void ButtonOKClick();

private:
    void updateControls();

    TDataModuleVorn& users_;
    bool noPassword_ = true;
};
