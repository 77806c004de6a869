/*
 * Runs a query, keeps its whole result in rows_, and lets a caller walk, search and edit it one
 * row at a time. load() does the reading for open(), refresh() and masterChanged(): it finds the
 * table to write to, runs the SQL and rebuilds the field lists that run in parallel by position.
 * An edit lives in buffer_ while rows_ keeps the values as read; post() writes the difference to
 * the database and then copies the buffer into rows_, and cancel() drops it. Moving to another row
 * first posts a pending edit through checkBrowseMode(), and setCurrent() then tells the listeners
 * and makes the detail datasets reload.
 */
#include "Dataset.h"

#include "DisplayFormat.h"
#include "Transaction.h"

#include <optional>

#include <QLocale>
#include <QRegularExpression>

namespace {

// Field and column names are keys in lower case. Nearly all are ASCII: those
// are folded directly, and one already in lower case is shared, not copied.
QString foldName(const QString& name)
{
    // The first loop searches for an upper case letter without copying anything. If it stops at
    // one, the second loop carries on from that position in a copy, so "PropID" becomes "propid".
    // Any character from 0x80 up hands the whole original name to toLower(), since adding 32 is
    // right for A to Z alone.
    const qsizetype n = name.size();
    const QChar* p = name.constData();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= 0x80)
            return name.toLower();
        if (c >= u'A' && c <= u'Z')
            break;
    }
    if (i == n)
        return name;
    // This constructor makes a deep copy, so writing through q cannot change the caller's string
    // or others that share its data.
    QString out(p, n);
    char16_t* q = reinterpret_cast<char16_t*>(out.data());
    for (; i < n; ++i) {
        const char16_t c = q[i];
        if (c >= 0x80)
            return name.toLower();
        if (c >= u'A' && c <= u'Z')
            q[i] = char16_t(c + 32);
    }
    return out;
}

// Finds a definition by column name alone, in whichever schema table has it first. load() uses it
// for result columns that the update table does not define, so that joined columns still get a
// type.
const ColumnDef* anySchemaColumn(const QString& name)
{
    // Built once, on first use, and kept for the life of the program. It holds pointers into the
    // schema's columns, so these must stay where they are.
    static const QHash<QString, const ColumnDef*> byName = [] {
        QHash<QString, const ColumnDef*> h;
        for (const auto& t : PropertyDatabaseSchema())
            for (const auto& c : t.columns)
                if (const QString k = foldName(c.name); !h.contains(k))
                    h.insert(k, &c);
        return h;
    }();
    return byName.value(foldName(name), nullptr);
}

// Decides whether two stored values count as equal, which settles what doPost() writes and which
// row refresh() returns to. Null equals null and nothing else, so null and 0 differ. If either
// side is text both are compared as text, so 5 and "5" are the same value. Bytes are tested before
// text so that binary data is not decoded for the comparison.
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn;
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    return a == b;
}

bool isNullish(const QVariant& v) { return !v.isValid() || v.isNull(); }

} // namespace

Dataset::Dataset(DbConnection* db, const QString& sql, QObject* parent) : QObject(parent), db_(db), sql_(sql) {}

// The master must drop its entry for this dataset, or its list would keep a dead one. The loops
// over details_ also skip pointers that have become null.
Dataset::~Dataset()
{
    if (master_)
        master_->details_.removeAll(QPointer<Dataset>(this));
}

// Closing comes first because close() cancels a pending edit and runs callbacks, which should
// still meet the old connection.
void Dataset::setConnection(DbConnection* db)
{
    close();
    db_ = db;
}

// A table and key derived from the old text are forgotten, but those given through
// setUpdateTable() stay. Parameters and calculated fields also survive the change.
void Dataset::setSql(const QString& sql)
{
    close();
    sql_ = sql;
    if (!updateTableFixed_) {
        updateTable_.clear();
        keyFields_.clear();
    }
}

// Fixes the table and key by hand: from here on detectUpdateTable() does not search the SQL for a
// table and load() does not work out the key fields.
void Dataset::setUpdateTable(const QString& table, const QStringList& keyFields)
{
    updateTable_ = table;
    keyFields_ = keyFields;
    updateTableFixed_ = true;
}

// Both a table and key fields are needed, because the UPDATE and DELETE statements find their row
// through the key. The key fields are normally filled in by load(), so the answer can change when
// the dataset is opened.
bool Dataset::canModify() const
{
    return live_ && !updateTable_.isEmpty() && !keyFields_.isEmpty() && db_ && !db_->isReadOnly();
}

void Dataset::addCalculatedField(const QString& name, CalcFunction calc)
{
    calculated_ << qMakePair(name, std::move(calc));
}

// The name is stored without its colon, so ":ID" and "ID" set the same parameter. A new value has
// no effect on rows already loaded; the next load() uses it.
void Dataset::setParam(const QString& name, const QVariant& value)
{
    QString n = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    params_.insert(n, value);
}

QStringList Dataset::paramNames() const { return SqlParamNames(sql_); }

// Leaves the former master's list before joining the new one, so a dataset is not reloaded by two
// masters. Passing null just detaches it. Nothing is reloaded here; the master's values are picked
// up by the next load().
void Dataset::setMaster(Dataset* master)
{
    if (master_)
        master_->details_.removeAll(QPointer<Dataset>(this));
    master_ = master;
    if (master)
        master->details_ << QPointer<Dataset>(this);
}

void Dataset::requireOpen() const
{
    if (state_ == Inactive)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: Cannot perform this operation on a closed dataset")
                                                          .arg(objectName()));
}

void Dataset::requireEditing(const char* what) const
{
    if (!isEditing())
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: Dataset not in edit or insert mode (%2)")
                                                          .arg(objectName(), QLatin1String(what)));
}

// Takes the first plain name after FROM as the table to write to: "SELECT * FROM Orders o JOIN
// Items i" gives Orders. load() calls this before it reads the columns, because tableColumns_
// decides which fields are editable.
void Dataset::detectUpdateTable()
{
    tableDef_ = nullptr;
    tableColumns_.clear();
    if (!updateTableFixed_) {
        updateTable_.clear();
        keyFields_.clear();
        static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = from.match(sql_);
        if (m.hasMatch())
            updateTable_ = m.captured(1);
    }
    if (updateTable_.isEmpty() || !live_)
        return;
    tableColumns_ = db_->columns(updateTable_);
    // A name for which the database reports no columns cannot be written to. Clearing it makes
    // canModify() false.
    if (tableColumns_.isEmpty()) {
        updateTable_.clear();
        return;
    }
    tableDef_ = FindSchemaTable(updateTable_);
}

// Rebuilds fields, definitions, keys and rows from the database. It sends no signals and does not
// set current_, so each caller must do both afterwards. Any pending edit has to be settled before
// the call, because editRow_ and buffer_ refer to the old rows.
void Dataset::load()
{
    if (!db_)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: No database connection").arg(objectName()));
    // Parameters named like a field of the master take that field's value from the master's
    // current row. With the master closed or without a current row they become null, so a
    // condition such as "OrderID = :OrderID" then finds no rows. Other parameters keep what
    // setParam() gave them.
    if (master_) {
        const QStringList names = paramNames();
        for (const QString& p : names) {
            const int mi = master_->fieldIndex(p);
            if (mi >= 0)
                params_.insert(p, master_->isOpen() && master_->current_ >= 0 ? master_->buffered(mi) : QVariant());
        }
    }
    detectUpdateTable();
    SqlCursor q(*db_, sql_, params_);
    const int n = q.columnCount();
    fields_.clear();
    fieldIndex_.clear();
    ++fieldsVersion_;
    defs_.clear();
    editable_.clear();
    for (int i = 0; i < n; ++i) {
        const QString name = q.columnName(i);
        fields_ << name;
        // When two result columns share a name, the first one owns it. The later one can still be
        // reached by position.
        if (const QString k = foldName(name); !fieldIndex_.contains(k))
            fieldIndex_.insert(k, i);
        const bool inTable = tableColumns_.contains(name, Qt::CaseInsensitive);
        // The update table's own definition goes first, since a column of the same name in another
        // table may have a different type or size.
        const ColumnDef* def = inTable && tableDef_ ? tableDef_->column(name) : nullptr;
        defs_ << (def ? def : anySchemaColumn(name));
        editable_ << inTable;
    }
    queryFieldCount_ = n;
    // Calculated fields come after the query's columns, so position minus queryFieldCount_ is the
    // index into calculated_. With 4 query columns, field 5 is calculated_[1]. They are not
    // editable and so do not reach an UPDATE or INSERT.
    for (const auto& c : std::as_const(calculated_)) {
        if (const QString k = foldName(c.first); !fieldIndex_.contains(k))
            fieldIndex_.insert(k, int(fields_.size()));
        fields_ << c.first;
        defs_ << nullptr;
        editable_ << false;
    }
    // Uses the primary key columns that are present in the result and belong to the update table.
    // This has to wait until fieldIndex_ and editable_ are complete.
    if (!updateTableFixed_ && !updateTable_.isEmpty()) {
        keyFields_.clear();
        if (tableDef_)
            for (const QString& k : tableDef_->primaryKey())
                if (fieldIndex(k) >= 0 && editable_[fieldIndex(k)])
                    keyFields_ << k;
        if (keyFields_.isEmpty())   // no key in the result: the row is known by all its values
            for (int i = 0; i < n; ++i)
                if (editable_[i] && (!defs_[i] || defs_[i]->type != ColumnType::Blob))
                    keyFields_ << fields_[i];
    }
    rows_.clear(int(fields_.size()));
    while (q.next())
        rows_.appendFromCursor(q, n);
    // Sorts in memory by the wanted fields in their given order. Names that are missing from this
    // result, and calculated fields, are skipped.
    if (!rowOrder_.isEmpty()) {
        std::vector<std::pair<int, bool>> order;
        for (const auto& [field, direction] : std::as_const(rowOrder_))
            if (const int i = fieldIndex(field); i >= 0 && i < n)
                order.emplace_back(i, direction == Qt::DescendingOrder);
        rows_.sortBy(order);
    }
}

// Does nothing when already open. state_ changes only after load() has succeeded, so a failing
// query leaves the dataset inactive.
void Dataset::open()
{
    if (state_ != Inactive)
        return;
    if (beforeOpen)
        beforeOpen(*this);
    load();
    state_ = Browse;
    current_ = -1;
    emit stateChanged(state_);
    emit opened();
    emit rowsReset();
    // The move is forced so that an empty result, where current_ is already -1, still sends its
    // signals and reloads the details.
    setCurrent(rows_.isEmpty() ? -1 : 0, true);
    bof_ = true;
    eof_ = rows_.isEmpty();
    if (afterOpen)
        afterOpen(*this);
}

// Discards a pending edit instead of posting it; a caller that wants to keep the changes must post
// first.
void Dataset::close()
{
    if (state_ == Inactive)
        return;
    if (beforeClose)
        beforeClose(*this);
    if (isEditing())
        cancel();
    state_ = Inactive;
    rows_.clear(rows_.width());
    buffer_.clear();
    current_ = -1;
    bof_ = eof_ = true;
    emit stateChanged(state_);
    emit closed();
    emit rowsReset();
    emit dataChanged();
    // By now current_ is -1, so open details reload with null for the parameters they take from
    // this dataset.
    for (const auto& d : std::as_const(details_))
        if (d)
            d->masterChanged();
    if (afterClose)
        afterClose(*this);
}

// Reloads and tries to stay on the same record. A pending edit is posted first, and the key is
// read after that, so a key changed by the edit is the one looked for.
void Dataset::refresh()
{
    requireOpen();
    checkBrowseMode();
    QVariantList key;
    // The key values must be saved before load(), which replaces both the rows and the field
    // positions.
    if (current_ >= 0)
        for (const QString& k : std::as_const(keyFields_))
            key << rows_.value(current_, fieldIndex(k));
    const int oldRow = current_;
    load();
    emit rowsReset();
    int row = -1;
    // The sizes are compared because load() may have derived a different set of key fields, and
    // the saved values would then not line up with them.
    if (!key.isEmpty() && key.size() == keyFields_.size()) {
        for (int r = 0; r < rows_.size() && row < 0; ++r) {
            bool match = true;
            for (int k = 0; k < keyFields_.size() && match; ++k)
                match = sameValue(rows_.value(r, fieldIndex(keyFields_[k])), key[k]);
            if (match)
                row = r;
        }
    }
    // If the record is gone, stay near its old place: from row 9 in a result that now has 8 rows,
    // qBound(0, 9, 7) gives row 7. An old row of -1 becomes 0.
    if (row < 0 && !rows_.isEmpty())
        row = qBound(0, oldRow, int(rows_.size()) - 1);
    setCurrent(row, true);
    bof_ = row <= 0;
    eof_ = rows_.isEmpty();
    if (afterRefresh)
        afterRefresh(*this);
}

// Called by the master when its row, or the data in it, may have changed. A closed detail stays
// closed. The open and refresh callbacks do not run here, but afterScroll does, through
// setCurrent().
void Dataset::masterChanged()
{
    if (state_ == Inactive)
        return;
    // The edit has to be posted while its row still exists, as load() replaces the rows.
    checkBrowseMode();
    load();
    emit rowsReset();
    setCurrent(rows_.isEmpty() ? -1 : 0, true);
    bof_ = true;
    eof_ = rows_.isEmpty();
}

void Dataset::notifyDetails()
{
    for (const auto& d : std::as_const(details_))
        if (d)
            d->masterChanged();
}

// Details are reloaded before afterScroll runs, so that callback sees the detail rows that belong
// to the new row. The callers set bof_ and eof_ after this returns, so listeners called from here
// still see the earlier flags. Use force when the row number is unchanged but the data behind it
// is new.
void Dataset::setCurrent(int row, bool force)
{
    if (row == current_ && !force)
        return;
    current_ = row;
    emit currentRowChanged(row);
    emit dataChanged();
    notifyDetails();
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::first()
{
    requireOpen();
    // Posting may throw, and then the position stays where it was. The other moves rely on the
    // same order.
    checkBrowseMode();
    setCurrent(rows_.isEmpty() ? -1 : 0);
    bof_ = true;
    eof_ = rows_.isEmpty();
}

void Dataset::last()
{
    requireOpen();
    checkBrowseMode();
    setCurrent(int(rows_.size()) - 1);
    eof_ = true;
    bof_ = rows_.isEmpty();
}

// At the last row the position stays and only eof_ is set. With 3 rows, a loop that starts with
// first() and runs until eof_ visits rows 0, 1 and 2, and the third call to next() ends it.
void Dataset::next()
{
    requireOpen();
    checkBrowseMode();
    if (current_ + 1 >= rows_.size()) {
        eof_ = true;
        return;
    }
    setCurrent(current_ + 1);
    bof_ = false;
    eof_ = false;
}

// The mirror of next(): at row 0, or with no rows, it stays in place and sets bof_.
void Dataset::prior()
{
    requireOpen();
    checkBrowseMode();
    if (current_ <= 0) {
        bof_ = true;
        return;
    }
    setCurrent(current_ - 1);
    bof_ = false;
    eof_ = false;
}

// Rows outside the result are pulled to the nearest end, so with 5 rows 99 means row 4. Even there
// eof_ stays false until a further next().
void Dataset::moveTo(int row)
{
    requireOpen();
    checkBrowseMode();
    if (rows_.isEmpty())
        return;
    row = qBound(0, row, int(rows_.size()) - 1);
    setCurrent(row);
    bof_ = row == 0;
    eof_ = false;
}

bool Dataset::locate(const QString& field, const QVariant& value, Qt::CaseSensitivity cs)
{
    return locate(QStringList{field}, QVariantList{value}, cs);
}

// Scans from row 0 and moves to the first row where all fields match; without a match the position
// is unchanged and the result is false. It compares through value(), so calculated fields can be
// searched too. An empty field list matches the first row.
bool Dataset::locate(const QStringList& fields, const QVariantList& values, Qt::CaseSensitivity cs)
{
    requireOpen();
    checkBrowseMode();
    QVector<int> idx;
    for (const QString& f : fields) {
        const int i = fieldIndex(f);
        if (i < 0)
            throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: Field '%2' not found").arg(objectName(), f));
        idx << i;
    }
    for (int r = 0; r < rows_.size(); ++r) {
        bool match = true;
        for (int k = 0; k < idx.size() && match; ++k) {
            const QVariant have = value(r, idx[k]);
            // A list shorter than the fields yields an invalid value here, which counts as null
            // and matches null alone.
            const QVariant want = values.value(k);
            if (isNullish(have) || isNullish(want))
                match = isNullish(have) && isNullish(want);
            else if (have.typeId() == QMetaType::QString)
                match = have.toString().compare(want.toString(), cs) == 0;
            else
                match = sameValue(have, toSqlValue(want)) || sameValue(have, want);
        }
        if (match) {
            setCurrent(r);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

int Dataset::fieldIndex(const QString& name) const { return fieldIndex_.value(foldName(name), -1); }

const ColumnDef* Dataset::fieldDef(const QString& name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : defs_[i];
}

const ColumnDef* Dataset::fieldDefAt(int field) const
{
    return field < 0 || field >= defs_.size() ? nullptr : defs_[field];
}

bool Dataset::isFieldEditable(const QString& name) const
{
    const int i = fieldIndex(name);
    return i >= 0 && editable_[i] && canModify();
}

// Turns a stored value into the type of its column, as setValue() does in the other direction.
// Null becomes an invalid QVariant whatever the type, and a field without a definition is passed
// on as it is.
QVariant Dataset::typed(int field, const QVariant& raw) const
{
    if (isNullish(raw))
        return QVariant();
    const ColumnDef* def = defs_.value(field);
    if (!def)
        return raw;
    switch (def->type) {
    case ColumnType::Boolean:
        if (raw.typeId() == QMetaType::QString) {
            const QString s = raw.toString().toLower();
            return s == QLatin1String("1") || s == QLatin1String("true");
        }
        return raw.toLongLong() != 0;
    case ColumnType::Date:
        return parseSqlDate(raw);
    case ColumnType::Timestamp:
        return parseSqlTimestamp(raw);
    case ColumnType::AutoInc:
    case ColumnType::Integer:
    case ColumnType::SmallInt:
        // Empty text in a number column is read as null, because the conversion alone would turn
        // it into 0.
        return raw.typeId() == QMetaType::QString && raw.toString().isEmpty() ? QVariant() : QVariant(raw.toLongLong());
    case ColumnType::Float:
    case ColumnType::Money:
    case ColumnType::Decimal:
        return raw.typeId() == QMetaType::QString && raw.toString().isEmpty() ? QVariant() : QVariant(raw.toDouble());
    case ColumnType::Char:
    case ColumnType::Memo:
        return raw.toString();
    case ColumnType::Blob:
        return raw.toByteArray();
    }
    return raw;
}

// Gives the untyped value of the current record: the buffer during an edit, otherwise the row as
// read. Detail datasets take their parameters from here.
QVariant Dataset::buffered(int field) const
{
    if (isEditing())
        return buffer_.value(field);
    return rows_.value(current_, field);
}

QVariant Dataset::value(const QString& field) const
{
    const int i = fieldIndex(field);
    if (i < 0)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: Field '%2' not found").arg(objectName(), field));
    // A calculated field has nothing in the buffer, so it is computed for the row being edited or
    // the current one.
    if (i >= queryFieldCount_)
        return value(isEditing() ? editRow_ : current_, i);
    return typed(i, buffered(i));
}

// The value before the pending edit, for comparing old with new. A new record has none, and
// calculated fields are not stored, so both give null.
QVariant Dataset::storedValue(const QString& field) const
{
    const int i = fieldIndex(field);
    if (i < 0)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: Field '%2' not found").arg(objectName(), field));
    if (state_ == Insert)
        return QVariant();
    const int row = isEditing() ? editRow_ : current_;
    if (i >= queryFieldCount_ || row < 0 || row >= rows_.size())
        return QVariant();
    return typed(i, rows_.value(row, i));
}

// Reads any row without moving to it. The row being edited is read from the buffer, so a grid
// shows unposted input. A calculated field's function is handed the row number and must read that
// row, not the current one.
QVariant Dataset::value(int row, int field) const
{
    if (field >= queryFieldCount_ && field < fields_.size()) {
        if (row < 0 || row >= rows_.size())
            return QVariant();
        return calculated_[field - queryFieldCount_].second(*this, row);
    }
    if (isEditing() && row == editRow_)
        return typed(field, buffer_.value(field));
    if (row < 0 || row >= rows_.size() || field < 0 || field >= fields_.size())
        return QVariant();
    return typed(field, rows_.value(row, field));
}

QVariant Dataset::rawValue(int row, int field) const
{
    // Calculated fields and the row being edited have no stored value.
    if (row < 0 || row >= rows_.size() || field < 0 || field >= queryFieldCount_ || (isEditing() && row == editRow_))
        return value(row, field);
    return rows_.value(row, field);
}

QString Dataset::asString(const QString& field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return sqlDate(v.toDate());
    if (v.typeId() == QMetaType::QDateTime)
        return sqlTimestamp(v.toDateTime());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

qint64 Dataset::asInt(const QString& field) const
{
    const QVariant v = value(field);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // Text such as "12.7" is no whole number, so it is read as a double and cut to 12. Null ends
    // here too and gives 0.
    return ok ? n : qint64(v.toDouble());
}
double Dataset::asFloat(const QString& field) const { return value(field).toDouble(); }
bool Dataset::asBool(const QString& field) const
{
    const QVariant v = value(field);
    // A field without a definition may hold text. QVariant's own conversion would take a word like
    // "no" for true, so only "1" and "true" count.
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("1") || v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}
QDate Dataset::asDate(const QString& field) const { return parseSqlDate(value(field)); }
QDateTime Dataset::asDateTime(const QString& field) const { return parseSqlTimestamp(value(field)); }
QByteArray Dataset::asBytes(const QString& field) const { return value(field).toByteArray(); }

// Checks the value, brings it into the form in which it is stored and puts it in the buffer; the
// database is not touched until post(). The conversion throws before anything changes, so the
// buffer keeps its old value after bad input.
void Dataset::setValue(const QString& field, const QVariant& v)
{
    requireEditing("setValue");
    const int i = fieldIndex(field);
    if (i < 0)
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("%1: Field '%2' not found").arg(objectName(), field));
    if (!editable_[i])
        throw EDatabaseError(EDatabaseError::General,
                             QStringLiteral("%1: Field '%2' cannot be modified").arg(objectName(), fields_[i]));
    QVariant stored = v;
    const ColumnDef* def = defs_[i];
    if (def && !isNullish(stored)) {
        const bool blankText = stored.typeId() == QMetaType::QString && stored.toString().isEmpty();
        switch (def->type) {
        case ColumnType::Char:
            // Longer text is cut without an error: with a size of 4, "ABCDEF" is stored as "ABCD".
            stored = stored.toString().left(def->size);
            break;
        case ColumnType::Memo:
            stored = stored.toString();
            break;
        case ColumnType::Date:
            stored = blankText ? QVariant() : QVariant(sqlDate(parseSqlDate(stored)));
            break;
        case ColumnType::Timestamp:
            stored = blankText ? QVariant() : QVariant(sqlTimestamp(parseSqlTimestamp(stored)));
            break;
        case ColumnType::Boolean:
            // Stored as 1 or 0. Unlike in the date and number columns, blank text does not become
            // null here but 0.
            stored = stored.typeId() == QMetaType::QString
                         ? QVariant((stored.toString() == QLatin1String("1")
                                     || stored.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) ? 1 : 0)
                         : QVariant(stored.toBool() ? 1 : 0);
            break;
        case ColumnType::Blob:
            break;
        case ColumnType::AutoInc:
        case ColumnType::Integer:
        case ColumnType::SmallInt: {
            if (blankText) {
                stored = QVariant();
                break;
            }
            bool ok = false;
            const qint64 n = stored.toString().trimmed().toLongLong(&ok);
            // Text that is no plain integer gets a second chance as a double, and must then be a
            // whole number: "12.0" is stored as 12, while "12.5" differs from 12 and is refused.
            const double d = ok ? double(n) : stored.toString().trimmed().toDouble(&ok);
            if (!ok || d != double(qint64(d)))
                throw EDatabaseError(EDatabaseError::General,
                                     QStringLiteral("'%1' is not a valid integer value").arg(stored.toString()));
            stored = qint64(d);
            break;
        }
        case ColumnType::Float:
        case ColumnType::Money:
        case ColumnType::Decimal: {
            if (blankText) {
                stored = QVariant();
                break;
            }
            bool ok = false;
            // QString's conversion uses the C locale whatever the user's settings, so "1.5" is
            // accepted and "1,5" is refused.
            const double d = stored.toString().trimmed().toDouble(&ok);
            if (!ok)
                throw EDatabaseError(EDatabaseError::General,
                                     QStringLiteral("'%1' is not a valid floating point value").arg(stored.toString()));
            stored = d;
            break;
        }
        }
    }
    stored = toSqlValue(stored);
    // Setting the same value again must not mark the record as modified or send signals.
    if (sameValue(buffer_[i], stored))
        return;
    buffer_[i] = stored;
    modified_ = true;
    emit fieldChanged(fields_[i]);
    emit rowChanged(editRow_);
    emit dataChanged();
}

void Dataset::setDisplayFormat(const QString& field, const QString& format) { displayFormats_.insert(foldName(field), format); }
void Dataset::setEditFormat(const QString& field, const QString& format) { editFormats_.insert(foldName(field), format); }

static QString formatValue(const QVariant& v, const ColumnDef* def, const QString& fmt)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return fmt.isEmpty() ? QLocale().toString(v.toDate(), QLocale::ShortFormat) : v.toDate().toString(fmt);
    case QMetaType::QDateTime:
        return fmt.isEmpty() ? QLocale().toString(v.toDateTime(), QLocale::ShortFormat) : v.toDateTime().toString(fmt);
    case QMetaType::Double:
        if (!fmt.isEmpty())
            return FormatFloat(fmt, v.toDouble());
        if (def && def->type == ColumnType::Money)
            return FormatFloat(QStringLiteral("#,##0.00"), v.toDouble());
        // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::LongLong:
    case QMetaType::Int:
        return fmt.isEmpty() ? v.toString() : FormatFloat(fmt, v.toDouble());
    case QMetaType::QByteArray:
        return def && def->type == ColumnType::Blob ? QStringLiteral("(BLOB)") : QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

QString Dataset::displayText(int row, int field) const
{
    if (field < 0 || field >= fields_.size())
        return {};
    return formatValue(value(row, field), defs_[field], displayFormats_.value(foldName(fields_[field])));
}

QString Dataset::displayText(const QString& field) const
{
    const int i = fieldIndex(field);
    // Unlike value(), an unknown field gives empty text instead of an error, so the index is
    // tested before value() is called.
    return i < 0 ? QString() : formatValue(value(field), defs_[i], displayFormats_.value(foldName(field)));
}

// The text an editor starts with. The edit format wins, then the display format. A date without an
// edit format is given in SQL form even when it has a display format.
QString Dataset::editText(const QString& field) const
{
    const int i = fieldIndex(field);
    if (i < 0)
        return {};
    const QString key = foldName(field);
    const QString editFormat = editFormats_.value(key);
    const QString fmt = editFormat.isEmpty() ? displayFormats_.value(key) : editFormat;
    const QVariant v = typed(i, buffered(i));
    if (v.typeId() == QMetaType::QDate && editFormat.isEmpty())
        return sqlDate(v.toDate());
    return formatValue(v, defs_[i], fmt);
}

template <class F>
void Dataset::withErrorHandler(const ErrorEvent& handler, F&& f)
{
    // Declared outside the loop so that one scope covers all the retries.
    std::optional<LockWaitRecordScope> record;
    if (lockWaitSubject == LockWaitSubject::Record)
        record.emplace();
    for (;;) {
        try {
            f();
            return;
        } catch (const EDatabaseError& e) {
            if (!handler)
                throw;
            // The user already chose not to wait for the other copy.
            if (e.alreadyAnswered())
                throw;
            const ErrorAction action = handler(*this, e);
            if (action == ErrorAction::Retry)
                continue;
            if (action == ErrorAction::Abort)
                throw EAbort();
            throw;
        }
    }
}

// Refuses before any callback has run or any state has changed.
void Dataset::startEdit()
{
    if (!canModify())
        throw EDatabaseError(EDatabaseError::ReadOnly, QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
}

// Without a current row there is nothing to edit, so a new record is appended. A call during an
// edit or insert changes nothing.
void Dataset::edit()
{
    requireOpen();
    if (isEditing())
        return;
    if (current_ < 0) {
        append();
        return;
    }
    startEdit();
    if (beforeEdit)
        beforeEdit(*this);
    // rows_ keeps the values as read until the post succeeds. doPost() compares against them to
    // find what was changed here and to notice changes made elsewhere.
    buffer_ = rows_.row(current_);
    editRow_ = current_;
    modified_ = false;
    state_ = Edit;
    emit stateChanged(state_);
    if (afterEdit)
        afterEdit(*this);
}

// Puts a new record before the current row; append() uses the same code with current_ set past the
// end. The row takes its place in rows_ at once, but reaches the database only in post().
void Dataset::insert()
{
    requireOpen();
    checkBrowseMode();
    startEdit();
    if (beforeInsert)
        beforeInsert(*this);
    const int at = current_ < 0 ? 0 : current_;
    // -2 means that the caller is not append(), so the current row is the one to copy from.
    // append() passes the real row, or -1 when there is none.
    const int source = copySource_ == -2 ? current_ : copySource_;
    QVariantList row;
    for (int i = 0; i < fields_.size(); ++i) {
        // Key values are never copied from the source row, since the new record would then collide
        // with it. They start from the column's default instead.
        const bool key = (defs_[i] && (defs_[i]->primaryKey || defs_[i]->type == ColumnType::AutoInc))
            || keyFields_.contains(fields_[i], Qt::CaseInsensitive);
        if (copyOnAppend_ && source >= 0 && source < rows_.size() && editable_[i] && !key)
            row << rows_.value(source, i);
        else
            row << (editable_[i] && defs_[i] ? toSqlValue(defs_[i]->defaultValue()) : QVariant());
    }
    rows_.insert(at, row);
    // Buffer, row number and state are all set before the first signal, so a listener that reads
    // the new row already gets the buffer.
    buffer_ = row;
    editRow_ = at;
    modified_ = false;
    state_ = Insert;
    emit rowInserted(at);
    current_ = at;
    emit stateChanged(state_);
    emit currentRowChanged(at);
    // Runs once the state is Insert, because setValue() refuses to work outside an edit.
    if (onNewRecord)
        onNewRecord(*this);
    emit dataChanged();
    if (afterInsert)
        afterInsert(*this);
}

void Dataset::append()
{
    requireOpen();
    checkBrowseMode();
    const int saved = current_;
    copySource_ = current_;
    // Points one past the last row, so that insert() places the record at the end. With 5 rows it
    // becomes row 5.
    current_ = int(rows_.size());
    try {
        insert();
    } catch (...) {
        // If insert() is refused, for instance by startEdit(), current_ must go back to a real
        // row.
        current_ = saved;
        copySource_ = -2;
        throw;
    }
    copySource_ = -2;
}

// Settles a pending edit before the dataset moves or reloads. If the post fails, the exception
// also stops the caller's move, and the input is kept. An edit without changes costs no SQL, but a
// new record is inserted even if nothing was entered.
void Dataset::checkBrowseMode()
{
    if (isEditing())
        post();
}

// Writes the buffer to the database and leaves state_ and rows_ to post(). Parameters are named by
// role: k for key values, v for new values and o for original values.
void Dataset::doPost()
{
    QStringList keyWhere;
    SqlParams p;
    auto addKey = [&](const QVariantList& orig) {
        for (int k = 0; k < keyFields_.size(); ++k) {
            const int i = fieldIndex(keyFields_[k]);
            // IS is used because it also matches null with null, where "=" would find no row.
            keyWhere << QStringLiteral("%1 IS :k%2").arg(defs_[i] ? defs_[i]->quotedName() : fields_[i]).arg(k);
            p.insert(QStringLiteral("k%1").arg(k), orig[i]);
        }
    };
    auto colName = [&](int i) { return defs_[i] ? defs_[i]->quotedName() : fields_[i]; };

    if (state_ == Edit) {
        const QVariantList orig = rows_.row(editRow_);
        QStringList sets, checks;
        for (int i = 0; i < fields_.size(); ++i) {
            if (!editable_[i] || sameValue(orig[i], buffer_[i]))
                continue;
            sets << QStringLiteral("%1 = :v%2").arg(colName(i)).arg(i);
            p.insert(QStringLiteral("v%1").arg(i), buffer_[i]);
            // Only changed columns are checked against their original values. When Price goes from
            // 10 to 12, the WHERE part holds the key and "Price IS 10": another copy's change to
            // Price is a conflict, its change to some other column is not. Key columns are left
            // out here as addKey() already tests their original values.
            if (!keyFields_.contains(fields_[i], Qt::CaseInsensitive)) {
                checks << QStringLiteral("%1 IS :o%2").arg(colName(i)).arg(i);
                p.insert(QStringLiteral("o%1").arg(i), orig[i]);
            }
        }
        if (sets.isEmpty())
            return;
        addKey(orig);
        const QString where = (keyWhere + checks).join(QStringLiteral(" AND "));
        const int changed = db_->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(updateTable_, sets.join(QStringLiteral(", ")), where), p);
        // No row matched. Counting by key alone tells whether the record still exists with other
        // values or is gone. That statement has just the k parameters, so the others are filtered
        // out.
        if (changed == 0) {
            SqlParams kp;
            for (auto it = p.cbegin(); it != p.cend(); ++it)
                if (it.key().startsWith(QLatin1Char('k')))
                    kp.insert(it.key(), it.value());
            const bool exists = db_->intValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                                  .arg(updateTable_, keyWhere.join(QStringLiteral(" AND "))), kp) > 0;
            if (exists)
                throw EDatabaseError(EDatabaseError::Changed, QStringLiteral("Record changed by another user"));
            throw EDatabaseError(EDatabaseError::Deleted, QStringLiteral("Record deleted by another user"));
        }
    } else {
        QStringList cols, values;
        for (int i = 0; i < fields_.size(); ++i) {
            // Null columns are left out so that the database can apply its own defaults and choose
            // the key. If nothing remains, DEFAULT VALUES is needed, because SQLite does not
            // accept an empty column list.
            if (!editable_[i] || isNullish(buffer_[i]))
                continue;
            cols << colName(i);
            values << QStringLiteral(":v%1").arg(i);
            p.insert(QStringLiteral("v%1").arg(i), buffer_[i]);
        }
        const QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(updateTable_)
                                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(updateTable_, cols.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
        db_->exec(sql, p);
        // A key the database chose goes back into the row.
        if (tableDef_) {
            const QStringList pk = tableDef_->primaryKey();
            // The last insert id can stand for a key of a single integer column alone. It is read
            // directly after the INSERT, before withPost can run another one, and withPost then
            // finds the key in the buffer.
            if (pk.size() == 1) {
                const int i = fieldIndex(pk[0]);
                const ColumnDef* def = tableDef_->column(pk[0]);
                if (i >= 0 && isNullish(buffer_[i]) && def
                    && (def->type == ColumnType::AutoInc || def->type == ColumnType::Integer))
                    buffer_[i] = db_->lastInsertId();
            }
        }
    }
}

// beforePost runs once, while the writing may be repeated by the error handler. If the error is
// passed on, nothing below runs: the state and the buffer remain and the user can correct the
// input.
void Dataset::post()
{
    requireOpen();
    if (!isEditing())
        return;
    if (beforePost)
        beforePost(*this);
    withErrorHandler(onPostError, [&] {
        if (!withPost) {
            doPost();
            return;
        }
        // Rolled back before the error handler runs: no write lock is held
        // while it asks the user anything.
        Transaction t(*db_);
        doPost();
        withPost(*this);
        t.commit();
    });
    const int row = editRow_;
    // The posted row keeps its place even if rowOrder_ would now put it elsewhere. Defaults filled
    // in by the database show after the next load.
    rows_.replace(row, buffer_);
    buffer_.clear();
    editRow_ = -1;
    modified_ = false;
    state_ = Browse;
    emit stateChanged(state_);
    emit rowChanged(row);
    emit dataChanged();
    notifyDetails();
    if (afterPost)
        afterPost(*this);
}

// Records the pending changes so that rereadKeeping() can apply them to fresh data. A record being
// inserted has no stored row, so the result is empty for it; in Browse state it holds just the
// key.
Dataset::RowEdits Dataset::rowEdits() const
{
    RowEdits edits;
    const int row = state_ == Edit ? editRow_ : (state_ == Browse ? current_ : -1);
    if (row < 0)
        return edits;
    for (const QString& k : std::as_const(keyFields_))
        edits.key << rows_.value(row, fieldIndex(k));
    if (state_ != Edit)
        return edits;
    for (int i = 0; i < queryFieldCount_ && i < fields_.size(); ++i) {
        const QVariant read = rows_.value(row, i);
        if (editable_[i] && !sameValue(read, buffer_[i]))
            edits.fields.append({fields_[i], read, buffer_[i]});
    }
    return edits;
}

// Reloads the record and applies the given edits again where the database still holds the value
// the user started from. Price read as 10 and edited to 12 becomes 12 again if it is still 10; if
// it is now 11, it stays 11. Returns false when the record cannot be found.
bool Dataset::rereadKeeping(const RowEdits& edits)
{
    requireOpen();
    // Must come before refresh(), which would otherwise post the pending edit.
    cancel();
    refresh();
    if (edits.key.isEmpty() || edits.key.size() != keyFields_.size() || !locate(keyFields_, edits.key))
        return false;
    for (const RowEdits::Field& f : edits.fields) {
        const int i = fieldIndex(f.name);
        if (i < 0 || i >= queryFieldCount_ || !editable_[i] || !sameValue(rows_.value(current_, i), f.asRead))
            continue;   // another copy stored its own value here: that one is shown
        // Editing starts with the first field that can be kept. If there is none, the dataset
        // stays in Browse state and still returns true.
        if (!isEditing())
            edit();
        if (sameValue(buffer_[i], f.edited))
            continue;
        buffer_[i] = f.edited;
        modified_ = true;
        emit fieldChanged(fields_[i]);
        emit rowChanged(editRow_);
        emit dataChanged();
    }
    return true;
}

void Dataset::cancel()
{
    if (!isEditing())
        return;
    if (beforeCancel)
        beforeCancel(*this);
    const State was = state_;
    const int row = editRow_;
    buffer_.clear();
    editRow_ = -1;
    modified_ = false;
    // The state is reset before any signal, so listeners read the stored row and not the emptied
    // buffer.
    state_ = Browse;
    if (was == Insert) {
        rows_.remove(row);
        emit rowRemoved(row);
        // The row that followed the cancelled one moves into its place. After an append to 5 rows,
        // row 5 is removed and the position becomes 4, the last row, not the one that was current
        // before.
        current_ = rows_.isEmpty() ? -1 : qBound(0, row, int(rows_.size()) - 1);
        emit currentRowChanged(current_);
    } else {
        emit rowChanged(row);
    }
    emit stateChanged(state_);
    emit dataChanged();
    notifyDetails();
    if (afterCancel)
        afterCancel(*this);
}

// Finds the row by its key fields as last read. Unlike an update, it makes no check of other
// columns that may have changed since.
void Dataset::doDelete()
{
    SqlParams p;
    QStringList where;
    const QVariantList orig = rows_.row(current_);
    for (int k = 0; k < keyFields_.size(); ++k) {
        const int i = fieldIndex(keyFields_[k]);
        where << QStringLiteral("%1 IS :k%2").arg(defs_[i] ? defs_[i]->quotedName() : fields_[i]).arg(k);
        p.insert(QStringLiteral("k%1").arg(k), orig[i]);
    }
    // Without a key, rows with equal values are alike: delete just one.
    const QString sql = tableDef_ && !tableDef_->primaryKey().isEmpty()
                            ? QStringLiteral("DELETE FROM %1 WHERE %2").arg(updateTable_, where.join(QStringLiteral(" AND ")))
                            : QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 WHERE %2 LIMIT 1)")
                                  .arg(updateTable_, where.join(QStringLiteral(" AND ")));
    db_->exec(sql, p);
}

// Deletes the current record. A record still being inserted is simply cancelled, as the database
// does not have it yet; changes to an existing one are dropped before it is deleted.
void Dataset::remove()
{
    requireOpen();
    if (state_ == Insert) {
        cancel();
        return;
    }
    if (isEditing())
        cancel();
    if (current_ < 0)
        return;
    startEdit();
    if (beforeDelete)
        beforeDelete(*this);
    withErrorHandler(onDeleteError, [&] { doDelete(); });
    // The row leaves rows_ only after the database has deleted it, so a failed delete leaves the
    // display as it was.
    const int row = current_;
    rows_.remove(row);
    emit rowRemoved(row);
    current_ = -2;   // force the move
    // The following row takes over the number of the deleted one. Deleting row 4 of 5 leaves rows
    // 0 to 3, and qMin(4, 3) moves to row 3.
    setCurrent(rows_.isEmpty() ? -1 : qMin(row, int(rows_.size()) - 1), true);
    eof_ = rows_.isEmpty();
    if (afterDelete)
        afterDelete(*this);
}
