/*
 * Keeps widgets and the current row of one dataset in step. The bind functions register closures
 * that show a field in its widget, and the editable kinds also connect the widget's edit signal to
 * store, which puts the dataset in edit state and sets the value. Dataset signals lead to refresh,
 * which runs the closures. The shared flag refreshing_ is up in both directions, so a widget set
 * by a refresh writes nothing back and a stored value does not redraw what is being typed. Combos
 * also have a lookup list, read again when it may be out of date.
 */
#include "DatasetBinder.h"

#include "ButtonEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>
#include <QEvent>

#include <sqlite3.h>

namespace {
bool isNumeric(const ColumnDef* def)
{
    if (!def)
        return false;
    switch (def->type) {
    case ColumnType::AutoInc:
    case ColumnType::Integer:
    case ColumnType::SmallInt:
    case ColumnType::Float:
    case ColumnType::Money:
    case ColumnType::Decimal:
        return true;
    default:
        return false;
    }
}
} // namespace

DatasetBinder::DatasetBinder(Dataset* dataset, QObject* parent) : QObject(parent), dataset_(dataset)
{
    connect(dataset, &Dataset::currentRowChanged, this, &DatasetBinder::refresh);
    connect(dataset, &Dataset::rowsReset, this, [this] {
        // Lists first, so that the refresh after it looks for keys in the rows as they are now
        // stored.
        rereadChangedLookups();
        refresh();
    });
    connect(dataset, &Dataset::stateChanged, this, &DatasetBinder::refresh);
    connect(dataset, &Dataset::fieldChanged, this, [this](const QString&) {
        if (!refreshing_)
            refresh();
    });
}

void DatasetBinder::add(QWidget* widget, const QString& field, std::function<void()> show)
{
    bindings_ << Binding{widget, field, std::move(show)};
    // Shows the value at once instead of at the next dataset signal. The bind functions connect
    // edit signals only after this call, so the first showing cannot store.
    refresh();
}

namespace {

// A lookup list read again; one that cannot be read now stays as it was.
void reread(Dataset* list)
{
    if (!list || !list->isOpen() || list->isEditing())
        return;
    try {
        list->refresh();
    } catch (const std::exception&) {
    }
}

// Moves with every write of this connection and every commit of another:
// a list read at one stamp is as stored while the stamp stays.
std::optional<std::pair<qint64, qint64>> changeStamp(Dataset* list)
{
    DbConnection* db = list ? list->connection() : nullptr;
    if (!db || !db->handle())
        return std::nullopt;
    try {
        // Both numbers are needed: data_version does not move for this connection's own writes,
        // and the change count knows only those. Updating one row here turns (4, 120) into (4,
        // 121), while a commit elsewhere moves the first number.
        return std::pair<qint64, qint64>{db->intValue(QStringLiteral("PRAGMA main.data_version")),
                                         qint64(sqlite3_total_changes64(db->handle()))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Compares keys as whole numbers, so 5 matches whether held as int or text. Gives -1 for a null or
// absent key, which setCurrentIndex takes as no selection; with duplicates the last wins.
int comboIndexOf(const QComboBox* combo, const QVariant& key)
{
    int at = -1;
    for (int i = 0; i < combo->count() && !key.isNull(); ++i)
        if (combo->itemData(i).toLongLong() == key.toLongLong())
            at = i;
    return at;
}

} // namespace

// Runs inside refresh with refreshing_ up, so the refresh a re-read list asks for returns at once
// and the outer one goes on to show the widgets.
void DatasetBinder::rereadStaleLookups()
{
    const bool has = dataset_->isOpen() && (dataset_->currentRow() >= 0 || dataset_->isEditing());
    for (Lookup& l : lookups_) {
        if (!has || !l.combo || !l.list || !dataset_->hasField(l.field))
            continue;
        const QVariant key = dataset_->value(l.field);
        // missing remembers the key already tried, so a key absent from the list costs one read,
        // not one at every refresh. With 7 absent the list is read once; moving to an absent 9
        // reads it again.
        if (key.isNull() || comboIndexOf(l.combo, key) >= 0 || key == l.missing)
            continue;
        // A key the list lacks: most likely added by another copy since.
        l.missing = key;
        reread(l.list);
    }
}

void DatasetBinder::rereadChangedLookups()
{
    // The row read again: a name another copy (or another window) changed
    // since the list was read shows as stored.
    for (Lookup& l : lookups_) {
        if (!l.combo || !l.list || !l.list->isOpen() || l.list->isEditing())
            continue;
        const auto now = changeStamp(l.list);
        // An empty readAt differs from a stamp, so a list not yet read through rowsReset is read
        // here; an unobtainable stamp counts as changed.
        if (!now || now != l.readAt)
            reread(l.list);
    }
}

void DatasetBinder::refresh()
{
    if (refreshing_ || !dataset_)
        return;
    refreshing_ = true;
    rereadStaleLookups();
    for (const Binding& b : std::as_const(bindings_))
        if (b.widget)
            b.show();
    refreshing_ = false;
}

void DatasetBinder::store(const QString& field, const QVariant& value)
{
    if (refreshing_ || !dataset_ || !dataset_->isOpen())
        return;
    // Entering edit state must not show the old value over what is being typed.
    refreshing_ = true;
    try {
        if (!dataset_->isEditing())
            dataset_->edit();
        dataset_->setValue(field, value);
    } catch (...) {
        // Left up, the flag would make each later refresh and store return without effect.
        refreshing_ = false;
        throw;
    }
    refreshing_ = false;
    emit fieldEdited(field);
}

void DatasetBinder::bind(QLineEdit* edit, const QString& field)
{
    add(edit, field, [this, edit, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        const QString text = has ? dataset_->editText(field) : QString();
        // Setting equal text would still move the cursor to the end and drop the selection and
        // undo history.
        if (edit->text() != text)
            edit->setText(text);
        const ColumnDef* def = has ? dataset_->fieldDef(field) : nullptr;
        if (def && def->type == ColumnType::Char)
            edit->setMaxLength(def->size);
        edit->setReadOnly(!has || !dataset_->isFieldEditable(field));
    });
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        const ColumnDef* def = dataset_->fieldDef(field);
        if (isNumeric(def)) {
            // Formats may add signs and units ("20 %"); only the number is stored.
            QString number = text;
            // Typing "20 %" leaves "20", stored as 20 while the box keeps the typed text.
            number.remove(QRegularExpression(QStringLiteral("[^0-9.\\-]")));
            bool ok = false;
            const double d = number.toDouble(&ok);
            // A cleared box stores null. A half-typed number such as a lone "-" stores nothing, so
            // the field keeps its last value while typing goes on.
            if (number.isEmpty())
                store(field, QVariant());
            else if (ok)
                store(field, d);
            return;
        }
        store(field, text);
    });
}

void DatasetBinder::bind(QPlainTextEdit* edit, const QString& field)
{
    add(edit, field, [this, edit, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        const QString text = has ? dataset_->asString(field) : QString();
        if (edit->toPlainText() != text)
            edit->setPlainText(text);
        edit->setReadOnly(!has || !dataset_->isFieldEditable(field));
    });
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, field] {
        // Unlike textEdited, textChanged also fires for setPlainText; during a refresh store
        // ignores it, and this test covers a box the user cannot edit.
        if (!edit->isReadOnly())
            store(field, edit->toPlainText());
    });
}

void DatasetBinder::bind(QCheckBox* box, const QString& field)
{
    add(box, field, [this, box, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        box->setChecked(has && dataset_->asBool(field));
        box->setEnabled(has && dataset_->isFieldEditable(field));
    });
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) { store(field, on); });
}

void DatasetBinder::bind(QSpinBox* box, const QString& field)
{
    add(box, field, [this, box, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        box->setValue(has ? int(dataset_->asInt(field)) : box->minimum());
        box->setReadOnly(!has || !dataset_->isFieldEditable(field));
    });
    connect(box, &QSpinBox::valueChanged, this, [this, field](int v) { store(field, v); });
}

void DatasetBinder::bind(QDateEdit* edit, const QString& field)
{
    add(edit, field, [this, edit, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        const QDate d = has ? dataset_->asDate(field) : QDate();
        // The minimum date stands for no date in both directions: with a minimum of 1900-01-01 a
        // null field shows that day, and choosing it stores null.
        edit->setDate(d.isValid() ? d : edit->minimumDate());
        edit->setReadOnly(!has || !dataset_->isFieldEditable(field));
    });
    connect(edit, &QDateEdit::dateChanged, this, [this, edit, field](const QDate& d) {
        store(field, d == edit->minimumDate() ? QVariant() : QVariant(d));
    });
}

void DatasetBinder::bind(QLabel* label, const QString& field)
{
    add(label, field, [this, label, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        label->setText(has ? dataset_->displayText(field) : QString());
    });
}

void DatasetBinder::bind(QComboBox* combo, const QString& field, Dataset* list, const QString& keyField,
                         const QString& displayField)
{
    // The closures keep an index, not a reference, because later binds add to lookups_ and may
    // move its elements.
    const qsizetype lookup = lookups_.size();
    lookups_.push_back({combo, field, list, {}, {}});
    // read: the list was just read from the database (not only changed here).
    auto fill = [this, lookup, combo, list, keyField, displayField](bool read) {
        const QSignalBlocker block(combo);
        combo->clear();
        // Cleared before the list is looked at, so a closed list keeps no stamp and is read at the
        // next check once it is open.
        if (read)
            lookups_[lookup].readAt.reset();
        if (!list->isOpen())
            return;
        const int k = list->fieldIndex(keyField);
        const int d = list->fieldIndex(displayField);
        for (int r = 0; r < list->rowCount(); ++r)
            combo->addItem(list->displayText(r, d), list->value(r, k));
        if (read)
            lookups_[lookup].readAt = changeStamp(list);
    };
    // Read at some earlier time: read again when the row is next read.
    fill(false);
    connect(list, &Dataset::rowsReset, combo, [this, fill] {
        fill(true);
        refresh();
    });
    // A row of the list saved or dropped here (a branch renamed in Agency Details).
    connect(list, &Dataset::stateChanged, combo, [this, fill](Dataset::State state) {
        if (state != Dataset::Browse)
            return;
        // The items come from the list as held in memory, so the stamp is not advanced; a save
        // that wrote rows makes it stale, and the next rowsReset of the main dataset reads the
        // list again.
        fill(false);
        refresh();
    });
    add(combo, field, [this, combo, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        const QVariant key = has ? dataset_->value(field) : QVariant();
        // A key not in the list gives -1 and an empty combo; the field itself keeps the key.
        const int at = comboIndexOf(combo, key);
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(at);
        combo->setEnabled(has && dataset_->isFieldEditable(field));
    });
    connect(combo, &QComboBox::activated, this, [this, combo, field](int i) { store(field, combo->itemData(i)); });
    combo->installEventFilter(this);
}

void DatasetBinder::bindCurrency(QLineEdit* edit, const QString& field)
{
    auto show = [this, edit, field] {
        const bool has = dataset_->isOpen() && dataset_->hasField(field) && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        const QVariant v = has ? dataset_->value(field) : QVariant();
        const QLocale locale;
        QString text;
        // In a US locale 1234.5 shows as "1,234.50" with the focus and "$1,234.50" without.
        if (!v.isNull())
            text = edit->hasFocus() ? locale.toString(v.toDouble(), 'f', 2) : locale.toCurrencyString(v.toDouble());
        if (edit->text() != text)
            edit->setText(text);
        edit->setReadOnly(!has || !dataset_->isFieldEditable(field));
    };
    add(edit, field, show);
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        const QLocale locale;
        QString number = text;
        // Undoes what either form adds, so "$1,234.50" is read as 1234.50 and stored as 1234.5.
        number.remove(locale.currencySymbol()).remove(locale.groupSeparator()).remove(QLatin1Char(' '));
        bool ok = false;
        const double d = locale.toDouble(number.trimmed(), &ok);
        if (number.trimmed().isEmpty())
            store(field, QVariant());
        else if (ok)
            store(field, d);
    });
    // The currency sign comes back when the typing is done.
    connect(edit, &QLineEdit::editingFinished, this, [this, show] {
        if (!refreshing_)
            show();
    });
    edit->installEventFilter(this);
    // The two lists run in parallel: eventFilter finds the edit in one and takes its closure at
    // the same index from the other.
    currencyEdits_ << edit;
    currencyShow_ << show;
}

void DatasetBinder::bind(ButtonEdit* edit, const QString& field, std::function<QString()> text)
{
    add(edit, field, [this, edit, field, text] {
        // hasField is left out here, so a text function can serve a name the dataset lacks.
        // Nothing in this binding stores a value.
        const bool has = dataset_->isOpen() && (dataset_->currentRow() >= 0 || dataset_->isEditing());
        if (!has)
            edit->setText(QString());
        else if (text)
            edit->setText(text());
        else
            edit->setText(dataset_->hasField(field) ? dataset_->displayText(field) : QString());
        edit->button()->setEnabled(has);
    });
}

bool DatasetBinder::eventFilter(QObject* watched, QEvent* event)
{
    // The list is read again as the user opens it, before it shows.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        bool opening = event->type() == QEvent::MouseButtonPress;
        if (!opening) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Plain Up and Down move through the items without opening the list, so they cause no
            // read.
            opening = key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space
                || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && (key->modifiers() & Qt::AltModifier));
        }
        if (opening && !refreshing_)
            for (const Lookup& l : std::as_const(lookups_))
                if (l.combo == watched && l.combo->isEnabled())
                    reread(l.list);
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const int i = currencyEdits_.indexOf(qobject_cast<QLineEdit*>(watched));
        if (i >= 0 && !refreshing_) {
            // After the focus has changed, so that the right form is chosen.
            auto show = currencyShow_[i];
            // The queued call may run after the edit is destroyed, so it holds a guarded pointer.
            QPointer<QLineEdit> edit = currencyEdits_[i];
            QMetaObject::invokeMethod(this, [show, edit] {
                if (edit)
                    show();
            }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}
