#pragma once
#include <QObject>

class TDataModuleEnquiries : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleEnquiries(QObject* parent = nullptr);
    ~TDataModuleEnquiries() override;
};

// The one instance, set while it exists.
extern TDataModuleEnquiries* DataModuleEnquiries;
