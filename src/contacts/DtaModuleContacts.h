#pragma once
// The contacts data module. For now it holds the look-ups that enquiries need:
// a contact's display name and home e-mail address, and whether an agent row
// names the contact. Everything runs on the property database of TDataMod.

#include <QObject>
#include <QString>

class DbConnection;
class TDataMod;

class TDataModuleContacts : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleContacts(QObject* parent = nullptr);
    ~TDataModuleContacts() override;

    // The data module whose database is used; the global DataMod by default.
    void attachDataMod(TDataMod* dataMod) { dataMod_ = dataMod; }
    TDataMod* dataMod() const;

    // True when an Agents row names the contact.
    bool IsContactInAgents(int contactID);
    // Contacts.Name of the contact; empty when there is none.
    QString GetContactName(int contactID);
    // Contacts.HomeEmail, trimmed; empty when there is none.
    QString GetContactEmail(int contactID);

    // Steps of the database check and repair. RepairContactsTable marks the
    // contacts that agent rows name as agents and drops contacts without ID;
    // a failure is shown and the check goes on. DeleteUnusedContactPhotos
    // moves photographs that no contact names to the trash (file names
    // compared ignoring case); false when some could not be trashed.
    void RepairContactsTable();
    bool DeleteUnusedContactPhotos();

private:
    DbConnection& db() const;
    TDataMod* dataMod_ = nullptr;
};

// The one instance, set while it exists.
extern TDataModuleContacts* DataModuleContacts;
