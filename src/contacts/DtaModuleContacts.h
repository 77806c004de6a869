#pragma once
#include <QObject>

class TDataModuleContacts : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleContacts(QObject* parent = nullptr);
    ~TDataModuleContacts() override;
};

// The one instance, set while it exists.
extern TDataModuleContacts* DataModuleContacts;
