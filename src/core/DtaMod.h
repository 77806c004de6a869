#pragma once
#include <QObject>

class TDataMod : public QObject {
    Q_OBJECT
public:
    explicit TDataMod(QObject* parent = nullptr);
    ~TDataMod() override;
};

// The one instance, set while it exists.
extern TDataMod* DataMod;
