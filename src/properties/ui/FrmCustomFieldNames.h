#pragma once
// "Custom Field Names": the labels of the sixteen custom property fields.

#include <QDialog>
#include <QHash>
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
    // Stores the labels the user changed in one transaction and shows them on
    // the record view and grid. A label another copy saved since it was read
    // is kept and shown instead, the user told, and nothing stored.
    void SaveLabels();

private:
    // ID (lower case) -> label, as stored now.
    QHash<QString, QString> storedLabels() const;
    void showLabel(const QString& id, const QString& stored);
    // Inside SaveLabels' transaction: refuses two fields with one label, then
    // writes those of written as the window shows them.
    void writeLabels(const QStringList& written, const QHash<QString, QString>& stored);
    TDataMod& dm_;
    QList<QPair<QString, QLineEdit*>> edits_;
    QHash<QString, QString> loaded_;   // ID -> label as read
    QHash<QString, QString> shown_;    // ID -> text the edit was given
};

void ShowCustomFieldNames(QWidget* parent);
