#pragma once
// Contacts and companies. So far the look-ups that enquiries need: a
// contact's name and home e-mail address.

#include <QObject>
#include <QString>

class TDataModuleContacts : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleContacts(QObject* parent = nullptr);
    ~TDataModuleContacts() override;

    // Empty when the contact does not exist or has none.
    QString GetContactName(int contactID);
    QString GetContactEmail(int contactID);
};

// The one instance, set while it exists.
extern TDataModuleContacts* DataModuleContacts;
