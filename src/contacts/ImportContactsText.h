#pragma once
// The work of the text-file contact import wizard without its window: the
// header of the file, the field grid (which field goes into which Contacts
// column), the preview of every data line (editable) and the import through
// ImportContact.
//
// The preview keeps the file's UTF-8 text and the place of each line; a cell
// is split out of its line when it is shown, so a preview costs little more
// memory than the file itself.

#include "ContactImport.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TDataModuleContacts;

// The field grid: a tick, "Text file field" and "Vorn contact field".
class ImportFieldsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColumnTick = 0, ColumnTextField = 1, ColumnContactField = 2 };
    struct Row {
        bool ticked = false;
        QString textField;
        QString contactField;
    };

    explicit ImportFieldsModel(QObject* parent = nullptr);

    // The drop-down entries: an empty one, then the given names sorted.
    void setContactFields(const QStringList& names);
    const QStringList& contactFieldEntries() const { return entries_; }

    // One row per header field: a row that already shows the same trimmed name
    // keeps its tick and mapping, any other row starts unticked and unmapped.
    void setHeaderFields(const QStringList& fields);
    const std::vector<Row>& fieldRows() const { return rows_; }
    void setTicked(int row, bool ticked);
    // Choosing a column ticks the row, an empty choice unticks it.
    void setMapping(int row, const QString& contactField);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList entries_;
    std::vector<Row> rows_;
};

// The preview: one column per ticked field (captioned with its Contacts
// column), one row per data line; cells may be changed.
class ImportPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ImportPreviewModel(QObject* parent = nullptr);

    // Empties the preview of rows and columns (and frees the text).
    void clearPreview();
    void addColumn(const QString& caption, int sourceField);
    // Reads every data line of text (its header line already read by the
    // reader's position); lines whose values are all empty are left out.
    void loadLines(QByteArray text, QByteArray delimiter, qsizetype dataStart, int headerFieldCount);

    QStringList captions() const { return captions_; }
    QString cell(int row, int column) const;
    // The import lines of a row: caption, "=", the cell's text.
    QStringList rowValues(int row) const;
    // The cells of a row, in the order of the captions.
    QStringList rowCells(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct LineSpan {
        qint64 start;
        qint64 length;
    };
    const QStringList& splitRow(int row) const;

    QStringList captions_;
    std::vector<int> sourceFields_;
    std::vector<bool> shownFields_;   // by field of the line: a column shows it
    QByteArray text_;
    QByteArray delimiter_;
    int headerFieldCount_ = 0;
    std::vector<LineSpan> lines_;
    QHash<quint64, QString> edited_;
    // The values of the row split last (a view asks for a row's cells in turn).
    mutable int cachedRow_ = -1;
    mutable QStringList cachedValues_;
};

// The wizard's state and steps.
class TImportContactsText {
public:
    explicit TImportContactsText(TDataModuleContacts& module);

    TDataModuleContacts& module() const { return module_; }

    QStringList HeaderFields;
    QString ImportFileName;
    // The folder of the last file chosen with "Browse..." in this run of the program.
    static QString LastFolder;

    ImportFieldsModel fields;
    ImportPreviewModel preview;

    // delimiter: "," for Comma, a tab for Tab, else the box's text (empty
    // raises "No delimiter specified.").
    static QString delimiterFor(int choice, const QString& other);
    enum DelimiterChoice { DelimiterComma = 0, DelimiterTab = 1, DelimiterOther = 2 };

    // Step 1 to 2: the header of fileName into the field grid; nothing when
    // the file has gone.
    void ReadHeader(const QString& fileName, const QString& delimiter);
    // Step 2 to 3: reads the file again into the preview. Raises when a ticked
    // field has no column or none is ticked.
    void BuildPreview();
    // Finish: every preview row through ImportContact (which reports its own
    // failures) in one import run with its progress and Cancel, then the
    // contacts grid is refreshed and "Importing contacts ready." shown with
    // the counts. A batch the database ended itself (a full disk) stops the
    // run with a message saying how many were imported and why the rest were
    // not. Returns how many contacts were imported.
    int DoImport(const ContactImportProgressFactory& makeProgress = {});

private:
    TDataModuleContacts& module_;
    QString delimiter_;
};
