#pragma once
// Removes from every hotlist the properties whose status is ticked.

#include <QDialog>

class QListWidget;
class TDataModuleEnquiries;

class TFormEnquiryHotlistRemove : public QDialog {
    Q_OBJECT
public:
    explicit TFormEnquiryHotlistRemove(TDataModuleEnquiries& module, QWidget* parent = nullptr);
    void FillChecklist();
    QListWidget* checklist() const { return list_; }
    // The ticked statuses' IDs, in list order.
    QList<int> tickedStatusIDs() const;
    void remove();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDataModuleEnquiries& module_;
    QListWidget* list_ = nullptr;
    bool filled_ = false;
};
