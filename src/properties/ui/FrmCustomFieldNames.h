#pragma once
// "Custom Field Names": the labels of the sixteen custom property fields.

#include <QDialog>
#include <QList>

class QLineEdit;
class TDataMod;

class TFormCustomFieldNames : public QDialog {
    Q_OBJECT
public:
    explicit TFormCustomFieldNames(TDataMod& dm, QWidget* parent = nullptr);
    // The edit of a field by its ID ("customstring1" ... "customdate2").
    QLineEdit* edit(const QString& id) const;
    void LoadLabels();
    // Stores every label in one transaction and shows them on the record view and grid.
    void SaveLabels();

private:
    TDataMod& dm_;
    QList<QPair<QString, QLineEdit*>> edits_;
};

void ShowCustomFieldNames(QWidget* parent);
