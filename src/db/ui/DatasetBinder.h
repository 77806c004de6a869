#pragma once
// Binds form widgets to the fields of a Dataset's current row: the widgets show
// the row whenever it changes, and a user's change puts the dataset in edit
// state and sets the field. Text widgets get the column's size as their
// limit; fields that cannot be edited make their widgets read-only.

#include "Dataset.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QWidget;
class ButtonEdit;

class DatasetBinder : public QObject {
    Q_OBJECT
public:
    explicit DatasetBinder(Dataset* dataset, QObject* parent = nullptr);
    Dataset* dataset() const { return dataset_; }

    void bind(QLineEdit* edit, const QString& field);
    void bind(QPlainTextEdit* edit, const QString& field);
    void bind(QCheckBox* box, const QString& field);
    void bind(QSpinBox* box, const QString& field);
    void bind(QDateEdit* edit, const QString& field);
    void bind(QLabel* label, const QString& field);   // display only
    // Money in the user's locale: the currency sign while not focused, the
    // plain number while typed in.
    void bindCurrency(QLineEdit* edit, const QString& field);
    // Display only: the text comes from text() (a name looked up by the ID in
    // field, say) and is shown again whenever the row changes.
    void bind(ButtonEdit* edit, const QString& field, std::function<QString()> text = {});
    // A lookup: the combo lists displayField of every row of list and stores
    // the chosen row's keyField in field. The list is read again when the row
    // names a key it lacks, when the user opens the combo, and when the row
    // is read again while the database has changed since the list was read,
    // so that values another copy added or renamed show and can be chosen;
    // a value saved through the list itself shows at once.
    void bind(QComboBox* combo, const QString& field, Dataset* list, const QString& keyField, const QString& displayField);

    // Shows the current row in every bound widget.
    void refresh();
    bool isRefreshing() const { return refreshing_; }

signals:
    // A user changed a field through a widget.
    void fieldEdited(const QString& field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        QPointer<QWidget> widget;
        QString field;
        std::function<void()> show;
    };
    struct Lookup {
        QPointer<QComboBox> combo;
        QString field;
        QPointer<Dataset> list;
        QVariant missing;   // the last key the list was read again for
        // The database's change stamp when the list was last shown.
        std::optional<std::pair<qint64, qint64>> readAt;
    };
    void store(const QString& field, const QVariant& value);
    void add(QWidget* widget, const QString& field, std::function<void()> show);
    void rereadStaleLookups();
    void rereadChangedLookups();

    QPointer<Dataset> dataset_;
    QList<Binding> bindings_;
    bool refreshing_ = false;
    QList<QLineEdit*> currencyEdits_;
    QList<std::function<void()>> currencyShow_;
    QList<Lookup> lookups_;
};
