#pragma once
// The two-list chooser: items move between "Available" and "Selected"; the
// caller names the query and field of the items already chosen and of all
// items, shows it modally and reads the Selected list after OK.

#include <QDialog>
#include <QPointer>

class Dataset;
class QListWidget;
class QPushButton;
class QWidget;

class TFormSelect : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelect(QWidget* parent = nullptr);

    QPointer<Dataset> SelectedQuery;
    QString SelectedField;
    QPointer<Dataset> AvailableQuery;
    QString AvailableField;
    bool QueryMode = true;

    void FillLists();
    QListWidget* ListBoxAvailable = nullptr;
    QListWidget* ListBoxSelected = nullptr;
    QStringList selectedItems() const;   // the texts of the Selected list, in its order
    QPushButton* button(const QString& caption) const;
    QWidget* middlePanel() const { return middle_; }
    QWidget* leftPanel() const { return left_; }

    void AddSelected();
    void RemoveSelected();
    void AddAll();
    void RemoveAll();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static void move(QListWidget* from, QListWidget* to, bool all);
    void layoutHalves();

    QWidget* left_ = nullptr;
    QWidget* middle_ = nullptr;
    QWidget* right_ = nullptr;
    bool filled_ = false;
};
