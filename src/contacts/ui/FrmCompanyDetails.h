/*
 * Declares a dialog that posts the company edit when accepted and drops it when closed unsaved.
 */
#pragma once
// The company dialog on QueryEditCompany.

#include <QDialog>

class DatasetBinder;
class TDataModuleContacts;

class TFormCompanyDetails : public QDialog {
    Q_OBJECT
public:
    explicit TFormCompanyDetails(TDataModuleContacts& module, QWidget* parent = nullptr);

    bool Saved = false;
    QString BaseCaption;

    void accept() override;
    void done(int r) override;

private:
    void updateCaption();
    TDataModuleContacts& module_;
    DatasetBinder* binder_ = nullptr;
    // Set by the first call of done, so its clean-up runs once.
    bool closed_ = false;
};
