#pragma once
#include <QObject>

class TDataModWebCategories : public QObject {
    Q_OBJECT
public:
    explicit TDataModWebCategories(QObject* parent = nullptr);
    ~TDataModWebCategories() override;
};

// The one instance, set while it exists.
extern TDataModWebCategories* DataModWebCategories;
