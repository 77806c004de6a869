#pragma once
#include <QObject>

class TDataModuleVorn : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleVorn(QObject* parent = nullptr);
    ~TDataModuleVorn() override;
};

// The one instance, set while it exists.
extern TDataModuleVorn* DataModuleVorn;
