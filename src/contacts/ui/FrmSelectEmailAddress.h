#pragma once
// Ticks which of a contact's e-mail addresses to use (none ticked at first).

#include <QDialog>

class QListWidget;

class TFormSelectEmailAddress : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectEmailAddress(const QStringList& addresses, QWidget* parent = nullptr);
    QStringList checkedAddresses() const;
    QListWidget* list() const { return list_; }

private:
    QListWidget* list_ = nullptr;
};
