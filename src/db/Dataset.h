#pragma once
// A query whose rows are kept in memory with a current row, standing in for the
// live, data-aware queries of the windows: SQL with named parameters, browse,
// edit and insert with post and cancel, master-detail, locate and refresh,
// before/after events and display formats.
//
//   Dataset q(&db, "SELECT * FROM Images WHERE PropertyID = :PropertyID ORDER BY SortID");
//   q.setParam("PropertyID", 12);
//   q.open();
//   while (!q.eof()) { use(q.asString("ImageCaption")); q.next(); }
//   q.first(); q.edit(); q.setValue("ImageCaption", "Garden"); q.post();
//
// A live dataset writes to the first table after FROM; its fields that are
// columns of that table are editable. Posting an edit updates by key and by the
// original values of the changed columns: when another copy changed them first,
// post raises EDatabaseError::Changed (or ::Deleted when the row is gone).

#include "DatasetRows.h"
#include "DbConnection.h"
#include "DbSchema.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <functional>

class Dataset : public QObject {
    Q_OBJECT
public:
    enum State { Inactive, Browse, Edit, Insert };
    enum class ErrorAction { Fail, Abort, Retry };
    using Event = std::function<void(Dataset&)>;
    using ErrorEvent = std::function<ErrorAction(Dataset&, const EDatabaseError&)>;

    explicit Dataset(DbConnection* db = nullptr, const QString& sql = {}, QObject* parent = nullptr);
    ~Dataset() override;

    // Setup (while closed).
    void setConnection(DbConnection* db);
    DbConnection* connection() const { return db_; }
    void setSql(const QString& sql);   // closes the dataset
    const QString& sql() const { return sql_; }
    void setLive(bool live) { live_ = live; }    // editable result wanted (default true)
    bool isLive() const { return live_; }
    // A new row starts as a copy of the current row's editable values (keys
    // and auto-increment columns excepted) instead of the defaults.
    void setCopyOnAppend(bool copy) { copyOnAppend_ = copy; }
    bool copyOnAppend() const { return copyOnAppend_; }
    // The table that edits go to and its key; by default the first table after
    // FROM and its primary key (all its fields when it has none).
    void setUpdateTable(const QString& table, const QStringList& keyFields = {});
    QString updateTable() const { return updateTable_; }
    bool canModify() const;

    // A field computed from the other fields of its row whenever it is read
    // (after the query's own fields; never stored). Set before opening.
    using CalcFunction = std::function<QVariant(const Dataset& dataset, int row)>;
    void addCalculatedField(const QString& name, CalcFunction calc);

    // The rows as ORDER BY on these fields would give them, made here after
    // each read instead of by the engine (whose sorter copies every column
    // of every row); fields the query lacks are left out.
    void setRowOrder(const QList<QPair<QString, Qt::SortOrder>>& fields) { rowOrder_ = fields; }
    const QList<QPair<QString, Qt::SortOrder>>& rowOrder() const { return rowOrder_; }

    // Parameters: ":Name" in the SQL.
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const { return params_.value(name); }
    QStringList paramNames() const;    // as they appear in the SQL
    // The master's current row supplies every parameter named like one of its
    // fields; the dataset reopens whenever that row changes.
    void setMaster(Dataset* master);
    Dataset* master() const { return master_; }

    void open();
    void close();
    bool isOpen() const { return state_ != Inactive; }
    // Runs the query again, staying on the row with the same key where possible.
    void refresh();

    // Navigation.
    int rowCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.isEmpty(); }
    int currentRow() const { return current_; }     // -1 when empty
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    // Moves to the first row whose fields equal the values (text compared
    // without case when asked); false and no move when none does.
    bool locate(const QString& field, const QVariant& value, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    bool locate(const QStringList& fields, const QVariantList& values, Qt::CaseSensitivity cs = Qt::CaseSensitive);

    // Fields of the current row (the edit buffer while editing).
    int fieldCount() const { return int(fields_.size()); }
    QStringList fieldNames() const { return fields_; }
    int fieldIndex(const QString& name) const;            // case-insensitive; -1 when absent
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    const ColumnDef* fieldDef(const QString& name) const; // schema column behind the field, if known
    const ColumnDef* fieldDefAt(int field) const;          // the same by index; nullptr when out of range
    // Changes whenever the fields are read anew (each open), so that a
    // caller may keep field indexes until then.
    quint64 fieldsVersion() const { return fieldsVersion_; }
    bool isFieldEditable(const QString& name) const;
    QVariant value(const QString& field) const;           // typed: bool, QDate, QDateTime, numbers, text
    QVariant value(int row, int field) const;
    // The field as read from the database, before the edit in progress; null
    // for a row being inserted.
    QVariant storedValue(const QString& field) const;
    // The stored value as read (text as text, numbers as numbers), without
    // the conversions of value(); calculated fields and the row being edited
    // give value().
    QVariant rawValue(int row, int field) const;
    bool isNull(const QString& field) const { return value(field).isNull(); }
    QString asString(const QString& field) const;
    qint64 asInt(const QString& field) const;
    double asFloat(const QString& field) const;
    bool asBool(const QString& field) const;
    QDate asDate(const QString& field) const;
    QDateTime asDateTime(const QString& field) const;
    QByteArray asBytes(const QString& field) const;
    // Needs the edit or insert state; texts longer than their column are cut.
    void setValue(const QString& field, const QVariant& value);
    bool isModified() const { return modified_; }

    // Display: numbers through FormatFloat patterns, dates and times through Qt
    // date formats; the edit format applies while a field is edited.
    void setDisplayFormat(const QString& field, const QString& format);
    void setEditFormat(const QString& field, const QString& format);
    QString displayText(int row, int field) const;
    QString displayText(const QString& field) const;
    QString editText(const QString& field) const;

    // Editing.
    State state() const { return state_; }
    bool isEditing() const { return state_ == Edit || state_ == Insert; }
    void edit();
    void insert();        // a new row before the current one
    void append();        // a new row at the end
    void post();
    void cancel();
    void remove();        // deletes the current row
    // Posts when editing; a no-op otherwise.
    void checkBrowseMode();

    // The current row's key and, while it is edited (not inserted), the
    // user's changes: each changed field with its value as read and as
    // edited. Taken before a save that another copy may refuse.
    struct RowEdits {
        struct Field {
            QString name;
            QVariant asRead, edited;
        };
        QVariantList key;
        QList<Field> fields;
        bool isEmpty() const { return fields.isEmpty(); }
    };
    RowEdits rowEdits() const;
    // Drops any edit, reads the rows again as stored and puts edits back on
    // the row with their key: a field still stored as it was read takes the
    // edited value again, one another copy changed since keeps what is
    // stored. False when the row is gone.
    bool rereadKeeping(const RowEdits& edits);

    // Events (one handler each; a before-event stops the action by throwing).
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeEdit, afterEdit, beforeInsert, afterInsert, onNewRecord;
    Event beforePost, afterPost, beforeCancel, afterCancel, beforeDelete, afterDelete;
    Event afterScroll, afterRefresh;
    ErrorEvent onPostError, onDeleteError;
    // What the user is asked about when a post or delete waits too long for
    // another copy's lock (see setLockWaitHandler).
    LockWaitSubject lockWaitSubject = LockWaitSubject::Table;
    // Writes that must stand or fall with the posted row: when set, post runs
    // the row's update and then this handler in one transaction, so a failure
    // of either (or a crash between them) leaves neither written. The edit
    // buffer still holds the new values and the state is still Edit or Insert.
    Event withPost;

signals:
    void opened();
    void closed();
    void stateChanged(Dataset::State state);
    void currentRowChanged(int row);
    void rowsReset();                 // rows loaded again
    void rowChanged(int row);         // one row's values (after post, or while editing)
    void rowInserted(int row);
    void rowRemoved(int row);
    void fieldChanged(const QString& field);   // edit buffer value set
    void dataChanged();               // anything shown may have changed

private:
    friend class DatasetTestAccess;
    void load();
    void setCurrent(int row, bool force = false);
    void requireOpen() const;
    void requireEditing(const char* what) const;
    QVariant typed(int field, const QVariant& raw) const;
    QVariant buffered(int field) const;
    void detectUpdateTable();
    void masterChanged();
    void notifyDetails();
    void startEdit();
    void doPost();
    void doDelete();
    template <class F>
    void withErrorHandler(const ErrorEvent& handler, F&& f);

    DbConnection* db_ = nullptr;
    QString sql_;
    bool live_ = true;
    bool copyOnAppend_ = false;
    SqlParams params_;
    QPointer<Dataset> master_;
    QList<QPointer<Dataset>> details_;

    QString updateTable_;
    QStringList keyFields_;
    bool updateTableFixed_ = false;
    const TableDef* tableDef_ = nullptr;
    QStringList tableColumns_;

    QStringList fields_;
    QHash<QString, int> fieldIndex_;       // lower-case name -> index
    quint64 fieldsVersion_ = 0;
    QVector<const ColumnDef*> defs_;
    QVector<bool> editable_;
    DatasetRows rows_;
    int current_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    State state_ = Inactive;
    QVariantList buffer_;
    QList<QPair<QString, CalcFunction>> calculated_;
    int queryFieldCount_ = 0;
    int editRow_ = -1;
    int copySource_ = -2;                  // row a new row copies (-2: the current row)                     // row of the edit buffer (inserted row while inserting)
    bool modified_ = false;
    QHash<QString, QString> displayFormats_, editFormats_;
    QList<QPair<QString, Qt::SortOrder>> rowOrder_;
};
