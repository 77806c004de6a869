/*
 * Builds a query editor out of nested widgets and converts it to and from a QbQuery. Reading walks
 * the tree: the panel asks its root group, which gathers its condition rows and recurses into
 * subgroups, while loading clears the tree and recreates it in the same order. In a row the field
 * decides the operators, and field and operator together decide the value editors, so they have to
 * be set in that order. User edits end in the panel's notify(), which emits changed() unless
 * loading_ is above zero; the methods that add rows and groups leave notifying to their callers.
 */
#include "QueryBuilderPanel.h"
#include "KeyboardAccess.h"

#include "DbConnection.h"
#include "FrmSearch.h"
#include "StoredQuery.h"
#include "VornException.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Item data of the "(none)" order entry. The other entries hold field indexes from 0 up, so -1
// cannot clash with one.
constexpr int kNoOrder = -1;

bool isNumber(QbFieldType t)
{
    return t == QbFieldType::Integer || t == QbFieldType::SmallInt || t == QbFieldType::Currency;
}

// Collects the distinct, non-empty values of the first column for a field's drop-down. If the
// query fails part way, the values read so far are still returned, so a caller cannot tell a
// failure from a short list.
QStringList listValues(DbConnection* db, const QbFieldDef& f)
{
    QStringList out;
    if (!db || f.valuesSql.isEmpty())
        return out;
    try {
        db->forEachRow(f.valuesSql, {}, [&](const QVariantList& row) {
            const QString v = row.value(0).toString();
            if (!v.isEmpty() && !out.contains(v))
                out << v;
        });
    } catch (const std::exception&) {
        // Typed values still work.
    }
    return out;
}
} // namespace

// ---- Panel ----

QueryBuilderPanel::QueryBuilderPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QueryPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    root_ = new QueryBuilderGroup(this, true, scroll);
    scroll->setWidget(root_);
    outer->addWidget(scroll, 1);

    auto* resultRow = new QHBoxLayout;
    auto* resultLabel = new QLabel(QStringLiteral("Res&ult:"), this);
    result_ = new QComboBox(this);
    result_->setObjectName(QStringLiteral("ComboResult"));
    result_->addItems({QStringLiteral("Every property column"), QStringLiteral("Property ID only")});
    resultLabel->setBuddy(result_);
    auto* orderLabel = new QLabel(QStringLiteral("O&rder by:"), this);
    order_ = new QComboBox(this);
    order_->setObjectName(QStringLiteral("ComboOrderBy"));
    order_->addItem(QStringLiteral("(none)"), kNoOrder);
    // The field index travels as item data because "(none)" shifts the rows: field 0 sits in row
    // 1. query() reads the data, not the row number.
    for (int i = 0; i < KDBStructure::fields().size(); ++i)
        order_->addItem(KDBStructure::fields()[i].caption, i);
    orderLabel->setBuddy(order_);
    descending_ = new QCheckBox(QStringLiteral("Descending"), this);
    resultRow->addWidget(resultLabel);
    resultRow->addWidget(result_);
    resultRow->addSpacing(8);
    resultRow->addWidget(orderLabel);
    resultRow->addWidget(order_);
    resultRow->addWidget(descending_);
    resultRow->addStretch(1);
    outer->addLayout(resultRow);
    orderNote_ = new QLabel(this);
    orderNote_->setWordWrap(true);
    orderNote_->hide();
    outer->addWidget(orderNote_);

    // Connected after the combos are filled, since adding the first item already changes the
    // current index and would emit changed() during construction.
    connect(result_, &QComboBox::currentIndexChanged, this, &QueryBuilderPanel::notify);
    connect(order_, &QComboBox::currentIndexChanged, this, [this] {
        descending_->setEnabled(order_->currentData().toInt() != kNoOrder);
        notify();
    });
    connect(descending_, &QCheckBox::toggled, this, &QueryBuilderPanel::notify);
    // The order combo starts at "(none)" and its handler has not run yet, so the matching disabled
    // state is set by hand.
    descending_->setEnabled(false);
}

// loading_ is a counter rather than a flag, so that one bulk change can run inside another without
// switching notifications back on too early.
void QueryBuilderPanel::notify()
{
    if (loading_ == 0)
        emit changed();
}

QbQuery QueryBuilderPanel::query() const
{
    QbQuery q;
    q.root = root_->group();
    q.propertyIDOnly = result_->currentIndex() == 1;
    const int f = order_->currentData().toInt();
    // The caption is stored, not the index, and setQuery() finds the entry again by that text.
    // With "(none)" chosen orderBy stays empty, whatever the Descending box says.
    if (f != kNoOrder)
        q.orderBy << QbSortField{KDBStructure::fields()[f].caption, descending_->isChecked()};
    return q;
}

// Rebuilding the tree fires many widget signals. Raising loading_ around it swallows them, and the
// single notify() at the end reports the finished state instead of half-loaded ones.
void QueryBuilderPanel::setQuery(const QbQuery& q)
{
    ++loading_;
    root_->setGroup(q.root);
    result_->setCurrentIndex(q.propertyIDOnly ? 1 : 0);
    // Row 0 is "(none)". An unknown caption makes findText() return -1, which max() turns into 0,
    // so the order is dropped instead of leaving the combo without a selection. Sort fields after
    // the first are not shown.
    int at = 0;
    if (!q.orderBy.isEmpty())
        at = std::max(0, order_->findText(q.orderBy.first().fieldCaption));
    order_->setCurrentIndex(at);
    descending_->setChecked(!q.orderBy.isEmpty() && q.orderBy.first().descending);
    --loading_;
    notify();
}

// Clearing also puts the root's choice back to "all", which may signal by itself; loading_ folds
// that into the one notification below.
void QueryBuilderPanel::clearConditions()
{
    ++loading_;
    root_->clear();
    --loading_;
    notify();
}

bool QueryBuilderPanel::hasConditions() const
{
    return !root_->conditions().isEmpty() || std::any_of(root_->groups().begin(), root_->groups().end(), [](auto* g) {
        return !g->conditions().isEmpty() || !g->groups().isEmpty();
    });
}

void QueryBuilderPanel::loadDefinition(const QString& text)
{
    // The text is parsed before setQuery() touches a widget, and that order is what leaves the
    // builder as it was when parsing raises.
    setQuery(KDBStructure::queryFromDefinition(text));
}

void QueryBuilderPanel::saveToFile(const QString& fileName) const
{
    // definitionText() runs query() first, so a value that does not fit its field raises before
    // the file function is called.
    SaveQueryDefinitionFile(fileName, definitionText());
}

void QueryBuilderPanel::loadFromFile(const QString& fileName)
{
    loadDefinition(LoadQueryDefinitionFile(fileName));
}

void QueryBuilderPanel::setPropertyIDResultField(bool propertyIDOnly)
{
    // Goes through the combo, so changed() follows when the choice really differs and stays out
    // when it is the same.
    result_->setCurrentIndex(propertyIDOnly ? 1 : 0);
}

bool QueryBuilderPanel::propertyIDOnly() const
{
    return result_->currentIndex() == 1;
}

void QueryBuilderPanel::setOrderNote(const QString& text)
{
    orderNote_->setText(text);
    orderNote_->setVisible(!text.isEmpty());
    order_->setToolTip(text);
}

// ---- Group ----

QueryBuilderGroup::QueryBuilderGroup(QueryBuilderPanel* panel, bool isRoot, QWidget* parent)
    : QFrame(parent), panel_(panel)
{
    setFrameShape(isRoot ? QFrame::NoFrame : QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(isRoot ? 4 : 12, 4, 4, 4);
    outer->setSpacing(2);
    auto* head = new QHBoxLayout;
    lead_ = new QLabel(isRoot ? QStringLiteral("Properties where") : QStringLiteral("and where"), this);
    match_ = new QComboBox(this);
    match_->setObjectName(QStringLiteral("ComboMatch"));
    match_->addItems({QStringLiteral("all"), QStringLiteral("any")});
    tail_ = new QLabel(QStringLiteral("of the following apply:"), this);
    auto* addConditionButton = new QPushButton(QStringLiteral("Add condition"), this);
    addConditionButton->setObjectName(QStringLiteral("ButtonAddCondition"));
    auto* addGroupButton = new QPushButton(QStringLiteral("Add group"), this);
    addGroupButton->setObjectName(QStringLiteral("ButtonAddGroup"));
    head->addWidget(lead_);
    head->addWidget(match_);
    head->addWidget(tail_);
    head->addStretch(1);
    head->addWidget(addConditionButton);
    head->addWidget(addGroupButton);
    // The root group gets no remove button, so the tree keeps its top. Nested groups just emit
    // removeRequested; the parent that created them does the removal.
    if (!isRoot) {
        auto* remove = new QToolButton(this);
        remove->setText(QStringLiteral("\u2715"));
        remove->setToolTip(QStringLiteral("Remove this group"));
        head->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, &QueryBuilderGroup::removeRequested);
    }
    outer->addLayout(head);
    conditionsLayout_ = new QVBoxLayout;
    conditionsLayout_->setSpacing(2);
    groupsLayout_ = new QVBoxLayout;
    groupsLayout_->setSpacing(4);
    outer->addLayout(conditionsLayout_);
    outer->addLayout(groupsLayout_);
    if (isRoot)
        outer->addStretch(1);
    connect(match_, &QComboBox::currentIndexChanged, panel_, &QueryBuilderPanel::notify);
    // addCondition() does not notify, because setGroup() uses it for loading as well. The button
    // handler therefore has to do it.
    connect(addConditionButton, &QPushButton::clicked, this, [this] {
        addCondition();
        panel_->notify();
    });
    connect(addGroupButton, &QPushButton::clicked, this, [this] {
        // A new group starts with one condition, as group() leaves out a subgroup that reports
        // itself empty.
        addGroup()->addCondition();
        panel_->notify();
    });
}

void QueryBuilderGroup::setCaption(const QString& lead, const QString& tail)
{
    lead_->setText(lead);
    tail_->setText(tail);
}

// The row is appended to the layout and to conditions_ together, so the order on screen is also
// the order in the query.
QueryBuilderCondition* QueryBuilderGroup::addCondition()
{
    auto* c = new QueryBuilderCondition(panel_, this);
    conditionsLayout_->addWidget(c);
    conditions_ << c;
    connect(c, &QueryBuilderCondition::removeRequested, this, [this, c] {
        // This runs inside a signal from the row's own button, so the row must not be deleted on
        // the spot. It leaves conditions_ first, so that a listener calling query() from changed()
        // no longer sees it, and is hidden because the real deletion waits for the event loop.
        conditions_.removeAll(c);
        c->deleteLater();
        c->hide();
        panel_->notify();
    });
    return c;
}

QueryBuilderGroup* QueryBuilderGroup::addGroup()
{
    auto* g = new QueryBuilderGroup(panel_, false, this);
    groupsLayout_->addWidget(g);
    groups_ << g;
    // Same steps as for a condition row. The conditions and groups inside go with it, as they are
    // its child widgets.
    connect(g, &QueryBuilderGroup::removeRequested, this, [this, g] {
        groups_.removeAll(g);
        g->deleteLater();
        g->hide();
        panel_->notify();
    });
    return g;
}

void QueryBuilderGroup::clear()
{
    // Deleted at once rather than later, which also takes the widgets out of the layouts before
    // setGroup() adds new ones. Do not call this from a signal of a widget inside the group.
    for (auto* c : conditions_)
        delete c;
    for (auto* g : groups_)
        delete g;
    conditions_.clear();
    groups_.clear();
    // Comes after the lists are emptied: changing the index can emit changed(), and a listener
    // that calls query() would otherwise walk deleted rows.
    match_->setCurrentIndex(0);
}

// Recurses depth first and drops subgroups that come back empty. A root with one condition and a
// subgroup whose rows were all removed gives one condition and no groups. An exception from a
// row's condition() passes through to the caller of query().
QbGroup QueryBuilderGroup::group() const
{
    QbGroup g;
    g.matchAll = match_->currentIndex() == 0;
    for (auto* c : conditions_)
        g.conditions << c->condition();
    for (auto* sub : groups_) {
        QbGroup inner = sub->group();
        if (!inner.isEmpty())
            g.groups.push_back(inner);
    }
    return g;
}

// Replaces the whole content, recursing for subgroups. It does not touch loading_ itself;
// setQuery() does that for the entire tree.
void QueryBuilderGroup::setGroup(const QbGroup& g)
{
    clear();
    match_->setCurrentIndex(g.matchAll ? 0 : 1);
    for (const QbCondition& c : g.conditions)
        addCondition()->setCondition(c);
    for (const QbGroup& sub : g.groups)
        addGroup()->setGroup(sub);
}

// ---- Condition ----

QueryBuilderCondition::QueryBuilderCondition(QueryBuilderPanel* panel, QWidget* parent) : QFrame(parent), panel_(panel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    field_ = new QComboBox(this);
    field_->setObjectName(QStringLiteral("ComboField"));
    QString group = QStringLiteral("-");
    // Separators take up rows, so row numbers and field indexes drift apart. With groups A, A, B
    // the rows are field 0, field 1, a separator, then field 2 in row 3. The index is stored as
    // item data for that reason.
    for (int i = 0; i < KDBStructure::fields().size(); ++i) {
        const QbFieldDef& f = KDBStructure::fields()[i];
        if (f.group != group && field_->count() > 0)
            field_->insertSeparator(field_->count());
        group = f.group;
        field_->addItem(f.caption, i);
        if (!f.group.isEmpty())
            field_->setItemData(field_->count() - 1, f.group + QStringLiteral(": ") + f.caption, Qt::ToolTipRole);
    }
    operator_ = new QComboBox(this);
    operator_->setObjectName(QStringLiteral("ComboOperator"));
    values_ = new QWidget(this);
    auto* vl = new QHBoxLayout(values_);
    vl->setContentsMargins(0, 0, 0, 0);
    auto* remove = new QToolButton(this);
    remove->setText(QStringLiteral("\u2715"));
    remove->setToolTip(QStringLiteral("Remove this condition"));
    row->addWidget(field_);
    row->addWidget(operator_);
    row->addWidget(values_, 1);
    row->addWidget(remove);
    connect(remove, &QToolButton::clicked, this, &QueryBuilderCondition::removeRequested);
    connect(field_, &QComboBox::currentIndexChanged, this, [this] {
        fieldChanged();
        panel_->notify();
    });
    connect(operator_, &QComboBox::currentIndexChanged, this, [this] {
        rebuildEditors();
        panel_->notify();
    });
    // The field combo was filled before its handler was connected, so the operators and editors
    // for the first field are set up here. Nothing on this path notifies.
    fieldChanged();
}

// Null when no field is selected, as after setCondition() was given a caption that the combo does
// not hold. Callers must test for it.
const QbFieldDef* QueryBuilderCondition::currentField() const
{
    const QVariant i = field_->currentData();
    return i.isValid() ? &KDBStructure::fields()[i.toInt()] : nullptr;
}

QbOperator QueryBuilderCondition::currentOperator() const
{
    return QbOperator(operator_->currentData().toInt());
}

void QueryBuilderCondition::fieldChanged()
{
    const QbFieldDef* f = currentField();
    // Clearing and refilling would fire the operator handler in between, rebuilding editors for a
    // half-filled list and notifying. With signals blocked there is one rebuild, at the end.
    const QSignalBlocker block(operator_);
    operator_->clear();
    if (f)
        for (QbOperator op : f->operators)
            operator_->addItem(KDBStructure::operatorDef(op).caption, int(op));
    operator_->setCurrentIndex(0);
    rebuildEditors();
}

// The order of the tests decides the editor. Boolean wins even for list operators; a date gets a
// calendar unless the operator takes a list; list operators on a field with a values query get a
// check list; Equal and NotEqual on such a field get an editable combo; the rest is plain text.
// Signals are connected after the initial value is set, so creating an editor does not emit
// changed().
QWidget* QueryBuilderCondition::makeEditor(const QbFieldDef& f, QbOperator op)
{
    const bool list = op == QbOperator::InList || op == QbOperator::NotInList;
    if (f.type == QbFieldType::Boolean) {
        auto* c = new QComboBox(values_);
        c->addItems({QStringLiteral("True"), QStringLiteral("False")});
        connect(c, &QComboBox::currentIndexChanged, panel_, &QueryBuilderPanel::notify);
        return c;
    }
    if (f.type == QbFieldType::Date && !list) {
        auto* d = new QDateEdit(QDate::currentDate(), values_);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        connect(d, &QDateEdit::dateChanged, panel_, &QueryBuilderPanel::notify);
        return d;
    }
    // Runs the field's query for each editor built this way, so twice for a Between on a field
    // that has one.
    const QStringList choices = listValues(panel_->connection(), f);
    if (list && !f.valuesSql.isEmpty()) {
        auto* c = new CheckComboBox(values_);
        c->setItems(choices);
        connect(c, &CheckComboBox::checkedChanged, panel_, &QueryBuilderPanel::notify);
        return c;
    }
    if (!f.valuesSql.isEmpty() && (op == QbOperator::Equal || op == QbOperator::NotEqual)) {
        auto* c = new QComboBox(values_);
        c->setEditable(true);
        c->addItems(choices);
        // Adding items selects the first one. Deselecting it leaves the text blank, so that a
        // value nobody picked does not enter the condition.
        c->setCurrentIndex(-1);
        connect(c, &QComboBox::currentTextChanged, panel_, &QueryBuilderPanel::notify);
        return c;
    }
    auto* e = new QLineEdit(values_);
    if (list)
        e->setPlaceholderText(QStringLiteral("values separated by commas"));
    else if (isNumber(f.type))
        e->setPlaceholderText(f.type == QbFieldType::Currency ? QStringLiteral("amount") : QStringLiteral("number"));
    connect(e, &QLineEdit::textChanged, panel_, &QueryBuilderPanel::notify);
    return e;
}

// Throws away the present editors with their values and creates none for IsNull, two for Between
// and NotBetween, and one otherwise. For a Between, editors_ holds input, "and" label, input; code
// that reads the list has to skip the label.
void QueryBuilderCondition::rebuildEditors()
{
    qDeleteAll(editors_);
    editors_.clear();
    const QbFieldDef* f = currentField();
    if (!f)
        return;
    const QbOperator op = currentOperator();
    if (op == QbOperator::IsNull)
        return;
    const int count = op == QbOperator::Between || op == QbOperator::NotBetween ? 2 : 1;
    // The cast relies on the constructor having given values_ a QHBoxLayout.
    auto* layout = static_cast<QHBoxLayout*>(values_->layout());
    for (int i = 0; i < count; ++i) {
        if (i == 1) {
            auto* and_ = new QLabel(QStringLiteral("and"), values_);
            layout->addWidget(and_);
            editors_ << and_;
        }
        QWidget* e = makeEditor(*f, op);
        layout->addWidget(e, 1);
        editors_ << e;
    }
    // New editors come before the remove button, as they are seen.
    SetTabOrderByLayout(this);
}

// Yields a QDate, a bool for Boolean fields, or text. Text is not converted here; condition() has
// it checked against the field.
QVariant QueryBuilderCondition::editorValue(QWidget* editor, const QbFieldDef& f) const
{
    if (auto* d = qobject_cast<QDateEdit*>(editor))
        return d->date();
    if (auto* c = qobject_cast<QComboBox*>(editor)) {
        if (f.type == QbFieldType::Boolean)
            return c->currentIndex() == 0;
        return c->currentText();
    }
    if (auto* e = qobject_cast<QLineEdit*>(editor))
        return e->text();
    return {};
}

// Without a field the result is a default QbCondition. Otherwise the values follow the editors
// from left to right, so a Between gives its lower input first.
QbCondition QueryBuilderCondition::condition() const
{
    QbCondition c;
    const QbFieldDef* f = currentField();
    if (!f)
        return c;
    c.fieldCaption = f->caption;
    c.op = currentOperator();
    const bool list = c.op == QbOperator::InList || c.op == QbOperator::NotInList;
    for (QWidget* e : editors_) {
        if (qobject_cast<QLabel*>(e))
            continue;
        if (auto* check = qobject_cast<CheckComboBox*>(e)) {
            for (const QString& v : check->checkedItems())
                c.values << v;
        } else if (list && qobject_cast<QLineEdit*>(e)) {
            // Text for a list operator is cut at the commas, with empty parts skipped: "3, 5,,8"
            // gives 3, 5 and 8.
            for (const QString& v : static_cast<QLineEdit*>(e)->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
                c.values << v.trimmed();
        } else {
            c.values << editorValue(e, *f);
        }
    }
    // A value that does not fit its field is reported here, naming the field.
    KDBStructure::conditionSql(*f, c.op, c.values);
    return c;
}

// The counterpart of editorValue(). A bool picks row 0 or 1 of the True/False combo; other values
// are matched by their text, so a stored "False" finds its row too.
void QueryBuilderCondition::setEditorValue(QWidget* editor, const QVariant& v)
{
    if (auto* d = qobject_cast<QDateEdit*>(editor))
        d->setDate(v.toDate());
    else if (auto* check = qobject_cast<CheckComboBox*>(editor))
        check->setChecked(v.toString(), true);
    else if (auto* c = qobject_cast<QComboBox*>(editor)) {
        if (v.typeId() == QMetaType::Bool)
            c->setCurrentIndex(v.toBool() ? 0 : 1);
        else
            c->setCurrentText(v.toString());
    } else if (auto* e = qobject_cast<QLineEdit*>(editor))
        e->setText(v.toString());
}

void QueryBuilderCondition::setCondition(const QbCondition& c)
{
    const int at = field_->findText(c.fieldCaption);
    // Field, operator and values must be set in this order: a new field refills the operators, and
    // a new operator replaces the editors. An unknown caption gives -1, which deselects the field
    // and leaves no editors to fill.
    field_->setCurrentIndex(at);
    operator_->setCurrentIndex(operator_->findData(int(c.op)));
    // Leaving out the "and" label makes input positions match value positions, so values[1] lands
    // in the second input of a Between.
    QList<QWidget*> inputs;
    for (QWidget* e : editors_)
        if (!qobject_cast<QLabel*>(e))
            inputs << e;
    const bool list = c.op == QbOperator::InList || c.op == QbOperator::NotInList;
    if (list && !inputs.isEmpty()) {
        if (auto* check = qobject_cast<CheckComboBox*>(inputs.first())) {
            for (const QVariant& v : c.values) {
                if (check->findText(v.toString()) < 0) {
                    // A value the list no longer offers stays chosen.
                    QStringList items;
                    for (int i = 0; i < check->count(); ++i)
                        items << check->itemText(i);
                    // The ticks are read before the items are replaced and set again afterwards.
                    const QStringList chosen = check->checkedItems();
                    check->setItems(items << v.toString());
                    for (const QString& s : chosen)
                        check->setChecked(s, true);
                }
                check->setChecked(v.toString(), true);
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(inputs.first())) {
            QStringList parts;
            for (const QVariant& v : c.values)
                parts << v.toString();
            // condition() reverses this by splitting at commas and trimming: 3 and 5 become "3, 5"
            // and come back as 3 and 5.
            e->setText(parts.join(QStringLiteral(", ")));
        }
        return;
    }
    // Stops at the shorter of the two lists. Surplus values are ignored, and inputs without a
    // value keep their initial content.
    for (int i = 0; i < inputs.size() && i < c.values.size(); ++i)
        setEditorValue(inputs[i], c.values[i]);
}
