#pragma once
#include <QObject>

class TDataModTemplates : public QObject {
    Q_OBJECT
public:
    explicit TDataModTemplates(QObject* parent = nullptr);
    ~TDataModTemplates() override;
};

// The one instance, set while it exists.
extern TDataModTemplates* DataModTemplates;
