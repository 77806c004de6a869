/*
 * Takes a delimited text file through three steps: its header becomes a grid of fields, the ticked
 * fields become the columns of an editable preview, and the preview's rows are handed to an import
 * run. ReadHeader must come first, because it stores the file name and delimiter with which
 * BuildPreview reads the file again. DoImport works from the preview alone, so it sees the user's
 * edits. The preview holds the raw text plus the offset of each line and splits a row on demand,
 * so that text must not change while the offsets are in use.
 */
#include "ImportContactsText.h"

#include "ContactImport.h"

#include "DelimitedText.h"
#include "DtaModuleContacts.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>

// ---- ImportFieldsModel ----

ImportFieldsModel::ImportFieldsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ImportFieldsModel::setContactFields(const QStringList& names)
{
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The leading empty entry is the "no column" choice: setMapping finds it in the list and
    // unticks the row.
    entries_ = QStringList{QString()} + sorted;
}

namespace {

// A field name as headers are matched to it: letter case, blanks and underscores ignored.
QString matchKey(const QString& name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar c : name)
        if (!c.isSpace() && c != QLatin1Char('_'))
            key += c.toLower();
    return key;
}

} // namespace

// Rows are compared with the old grid by position, not by name alone. If "Name, Phone" becomes
// "Id, Name, Phone", no position agrees, so each row is matched afresh and a mapping chosen by
// hand is lost.
void ImportFieldsModel::setHeaderFields(const QStringList& fields)
{
    beginResetModel();
    std::vector<Row> rows(size_t(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString name = fields[i].trimmed();
        if (size_t(i) < rows_.size() && rows_[size_t(i)].textField == name) {
            rows[size_t(i)] = rows_[size_t(i)];
            continue;
        }
        rows[size_t(i)].textField = name;
        // A header that names a field ("First Name", "first_name") is mapped and ticked at once.
        const QString key = matchKey(name);
        for (const QString& entry : std::as_const(entries_)) {
            // The empty entry is passed over because a blank header also has an empty key; a match
            // would tick a row without a column, which BuildPreview rejects.
            if (!entry.isEmpty() && matchKey(entry) == key) {
                rows[size_t(i)].contactField = entry;
                rows[size_t(i)].ticked = true;
                break;
            }
        }
    }
    rows_ = std::move(rows);
    endResetModel();
}

void ImportFieldsModel::setTicked(int row, bool ticked)
{
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    rows_[size_t(row)].ticked = ticked;
    emit dataChanged(index(row, ColumnTick), index(row, ColumnTick));
}

void ImportFieldsModel::setMapping(int row, const QString& contactField)
{
    if (row < 0 || size_t(row) >= rows_.size())
        return;
    Row& r = rows_[size_t(row)];
    // Only the drop-down's own entries.
    r.contactField = entries_.contains(contactField) ? contactField : QString();
    r.ticked = !r.contactField.isEmpty();
    // The tick follows the mapping, so the signal spans the columns from the tick to the contact
    // field.
    emit dataChanged(index(row, ColumnTick), index(row, ColumnContactField));
}

int ImportFieldsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ImportFieldsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ImportFieldsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const Row& r = rows_[size_t(index.row())];
    switch (index.column()) {
    case ColumnTick:
        if (role == Qt::CheckStateRole)
            return r.ticked ? Qt::Checked : Qt::Unchecked;
        break;
    case ColumnTextField:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r.textField;
        break;
    case ColumnContactField:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return r.contactField;
        break;
    default: break;
    }
    return {};
}

bool ImportFieldsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return false;
    if (index.column() == ColumnTick && role == Qt::CheckStateRole) {
        // Only a full check counts as ticked; a partial one unticks the row.
        setTicked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (index.column() == ColumnContactField && role == Qt::EditRole) {
        setMapping(index.row(), value.toString());
        return true;
    }
    return false;
}

Qt::ItemFlags ImportFieldsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColumnTick)
        f |= Qt::ItemIsUserCheckable;
    else if (index.column() == ColumnContactField)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ImportFieldsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColumnTextField: return QStringLiteral("Text file field");
    case ColumnContactField: return QStringLiteral("Vorn contact field");
    // The tick column gets an empty caption here; the base class would show its section number.
    default: return QString();
    }
}

// ---- ImportPreviewModel ----

ImportPreviewModel::ImportPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void ImportPreviewModel::clearPreview()
{
    beginResetModel();
    captions_.clear();
    sourceFields_.clear();
    shownFields_.clear();
    text_ = QByteArray();
    delimiter_.clear();
    headerFieldCount_ = 0;
    lines_ = {};
    edited_.clear();
    // No row has number -1, so the next splitRow must split again instead of answering from the
    // previous text.
    cachedRow_ = -1;
    cachedValues_.clear();
    endResetModel();
}

// sourceField is the field's position in the file's lines, while shownFields_ is indexed by that
// position and not by column. With fields 0 and 3 added, sourceFields_ is {0, 3} and shownFields_
// is {true, false, false, true}. Add the columns before any cell is edited, since the keys of
// edited_ depend on the number of columns.
void ImportPreviewModel::addColumn(const QString& caption, int sourceField)
{
    const int at = int(captions_.size());
    beginInsertColumns({}, at, at);
    captions_ << caption;
    sourceFields_.push_back(sourceField);
    if (sourceField >= 0) {
        if (shownFields_.size() <= size_t(sourceField))
            shownFields_.resize(size_t(sourceField) + 1, false);
        shownFields_[size_t(sourceField)] = true;
    }
    // The cached row was split before this field was marked as shown, so its value there may be an
    // empty placeholder.
    cachedRow_ = -1;
    endInsertColumns();
}

void ImportPreviewModel::loadLines(QByteArray text, QByteArray delimiter, qsizetype dataStart, int headerFieldCount)
{
    beginResetModel();
    text_ = std::move(text);
    delimiter_ = std::move(delimiter);
    headerFieldCount_ = headerFieldCount;
    lines_.clear();
    edited_.clear();
    cachedRow_ = -1;
    // The view is taken after the move, so that the offsets below are measured from the start of
    // text_ itself.
    const QByteArrayView all(text_);
    // The minimum keeps sliced() within its bounds when dataStart lies past the end of the text.
    TextLineReader reader(all.sliced(std::min(dataStart, all.size())), delimiter_);
    QByteArrayView line;
    while (reader.ReadLine(line)) {
        // A line of delimiters and blanks only carries no contact.
        if (!LineHasValues(line, delimiter_))
            continue;
        // Qt numbers rows with int, so lines beyond that range could not be addressed.
        if (lines_.size() >= size_t(std::numeric_limits<int>::max()))
            break;
        // The subtraction relies on ReadLine returning views into the same buffer. Offsets are
        // kept instead of copies of the lines.
        lines_.push_back({qint64(line.data() - all.data()), qint64(line.size())});
    }
    lines_.shrink_to_fit();
    endResetModel();
}

// Splits one line and keeps the result until another row is asked for, so the returned reference
// holds only until then. The row must exist; cell() checks that before calling.
const QStringList& ImportPreviewModel::splitRow(int row) const
{
    if (row != cachedRow_) {
        cachedValues_.clear();
        const LineSpan& span = lines_[size_t(row)];
        const int limit = headerFieldCount_;
        // Values beyond the header's fields are ignored.
        SplitLineFields(QByteArrayView(text_).sliced(span.start, span.length), delimiter_, [&](const TextField& f) {
            const qsizetype field = cachedValues_.size();
            // With three header fields, the fourth value of a line arrives with field = 3 and is
            // refused.
            if (field >= limit)
                return false;
            // Only the fields a column shows are decoded.
            const bool shown = size_t(field) < shownFields_.size() && shownFields_[size_t(field)];
            // A field that no column shows still adds an empty string, so that the later values
            // keep their positions.
            cachedValues_ << (shown ? f.text() : QString());
            return true;
        });
        cachedRow_ = row;
    }
    return cachedValues_;
}

QString ImportPreviewModel::cell(int row, int column) const
{
    if (row < 0 || size_t(row) >= lines_.size() || column < 0 || column >= captions_.size())
        return {};
    // An edit goes before the file's text. The key numbers the cells row by row: with 3 columns,
    // row 2, column 1 gives 2 * 3 + 1 = 7. It is unique because column stays below the column
    // count, and 64 bits keep the product from overflowing an int.
    const auto it = edited_.constFind(quint64(row) * quint64(captions_.size()) + quint64(column));
    if (it != edited_.cend())
        return *it;
    const QStringList& values = splitRow(row);
    const int source = sourceFields_[size_t(column)];
    // A line shorter than the header gives empty cells for its missing fields.
    return source < values.size() ? values[source] : QString();
}

QStringList ImportPreviewModel::rowValues(int row) const
{
    QStringList lines;
    lines.reserve(captions_.size());
    for (int c = 0; c < captions_.size(); ++c)
        lines << captions_[c] + QLatin1Char('=') + cell(row, c);
    return lines;
}

QStringList ImportPreviewModel::rowCells(int row) const
{
    QStringList cells;
    cells.reserve(captions_.size());
    for (int c = 0; c < captions_.size(); ++c)
        cells << cell(row, c);
    return cells;
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(lines_.size()); }

int ImportPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(captions_.size()); }

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    QString text = cell(index.row(), index.column());
    // The whole of a value with line breaks, which its one-line cell cannot show.
    if (role == Qt::ToolTipRole && !text.contains(QLatin1Char('\n')))
        return {};
    // The edit role gets the full text; otherwise closing an editor could store the shortened one
    // as the new value.
    if (role != Qt::EditRole && text.size() > 1000) {
        // A huge value (a runaway quote) is shown shortened; it is kept whole.
        text.truncate(1000);
        text += QChar(0x2026);
    }
    return text;
}

bool ImportPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || size_t(index.row()) >= lines_.size() || index.column() >= captions_.size())
        return false;
    // The edit is kept beside the text, which stays as read; loading or clearing the preview drops
    // it.
    edited_.insert(quint64(index.row()) * quint64(captions_.size()) + quint64(index.column()), value.toString());
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags ImportPreviewModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- TImportContactsText ----

QString TImportContactsText::LastFolder;

// The module is held by reference and must outlive this object. The company name joins the list
// before it is sorted, so it appears in alphabetical order among the other entries.
TImportContactsText::TImportContactsText(TDataModuleContacts& module) : module_(module)
{
    QStringList names;
    module.GetContactTextFieldNames(names);
    // The company is found by its name, or made.
    names << kImportCompanyName;
    fields.setContactFields(names);
}

QString TImportContactsText::delimiterFor(int choice, const QString& other)
{
    switch (choice) {
    case DelimiterComma: return QStringLiteral(",");
    case DelimiterTab: return QStringLiteral("\t");
    default:
        if (other.isEmpty())
            throw VornException(QStringLiteral("No delimiter specified."));
        // The text is returned untrimmed, so a single blank is accepted as a delimiter.
        return other;
    }
}

void TImportContactsText::ReadHeader(const QString& fileName, const QString& delimiter)
{
    if (delimiter.isEmpty())
        throw VornException(QStringLiteral("No delimiter specified."));
    delimiter_ = delimiter;
    ImportFileName = fileName;
    if (!QFileInfo(fileName).isFile())
        return;
    // The reader and the header work on views, so text and delim have to live until the header is
    // split.
    const QByteArray text = LoadTextFileUtf8(fileName);
    const QByteArray delim = delimiter.toUtf8();
    TextLineReader reader(text, delim);
    QByteArrayView header;
    HeaderFields.clear();
    if (reader.ReadLine(header))
        SplitLine(header, delim, HeaderFields);
    // Also reached when no line could be read: HeaderFields is then empty and the grid loses its
    // rows.
    fields.setHeaderFields(HeaderFields);
}

void TImportContactsText::BuildPreview()
{
    // The old preview goes first: a large file is never held twice.
    preview.clearPreview();
    QByteArray text = LoadTextFileUtf8(ImportFileName);
    const auto& rows = fields.fieldRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].ticked)
            continue;
        // A row can be ticked by hand without a column being chosen, as setTicked does not look at
        // the mapping.
        if (rows[i].contactField.isEmpty())
            throw VornException(QStringLiteral("No contact field specified for \"%1\".").arg(rows[i].textField));
        // The row's index is the field's position in the file, so unticked fields leave gaps:
        // ticking rows 0 and 2 gives two columns with sources 0 and 2.
        preview.addColumn(rows[i].contactField, int(i));
    }
    if (preview.columnCount() == 0)
        throw VornException(QStringLiteral("No columns selected. Select at least one column."));
    const QByteArray delim = delimiter_.toUtf8();
    // The header line is read and dropped.
    TextLineReader reader(text, delim);
    QByteArrayView header;
    reader.ReadLine(header);
    // Taken before the text is moved into the preview, because the reader looks into that text.
    const qsizetype dataStart = reader.position();
    // The count includes the unticked fields, as it limits how far a line is split and not how
    // many columns are shown.
    preview.loadLines(std::move(text), delim, dataStart, int(fields.fieldRows().size()));
}

int TImportContactsText::DoImport(const ContactImportProgressFactory& makeProgress)
{
    const int rows = preview.rowCount();
    int imported = 0, skipped = 0;
    bool cancelled = false;
    QString stopped;   // why the database ended a batch
    if (preview.columnCount() > 0 && rows > 0) {
        std::unique_ptr<ContactImportProgress> progress = makeProgress ? makeProgress() : nullptr;
        if (progress)
            progress->show(QStringLiteral("Importing contacts progress"), QStringLiteral("Importing contacts."), 0);
        // Each import asks its own duplicate question afresh.
        module_.ResetImportAnswer();
        {
            // The inner block ends the run before the grid is refreshed and the result is
            // reported; its counts are copied out first.
            ContactImportRun run(module_, progress.get());
            // The captions name the columns of every row: resolved once.
            run.setColumns(preview.captions());
            try {
                for (int r = 0; r < rows; ++r) {
                    QStringList values = preview.rowCells(r);
                    const QString text =
                        run.showsProgress() ? QStringLiteral("Importing contact %1 of %2").arg(r + 1).arg(rows) : QString();
                    if (!run.importRow(values, text, int(qint64(r) * 100 / rows)))
                        break;
                }
                // Also called after importRow has returned false and ended the loop early; only an
                // exception skips it.
                run.finish();
            } catch (const EContactImportStopped& e) {
                stopped = e.reason;
            }
            imported = run.imported;
            skipped = run.skipped;
            cancelled = run.cancelled;
        }
    }
    if (module_.QueryContactGrid->isOpen())
        module_.RefreshContactGridIfModified(false);
    const QString counts = ContactImportCounts(imported, skipped);
    // The order matters: a stop by the database is reported before a cancellation, and the warning
    // about skipped rows appears only if neither happened.
    if (!stopped.isEmpty())
        ShowError(ContactImportStoppedText(imported, stopped, rows));
    else if (cancelled)
        ShowMessage(QStringLiteral("Importing contacts cancelled by user. ") + counts);
    else if (imported == 0 && rows > 0)
        ShowWarning(QStringLiteral("No contacts were imported: all %1 rows were skipped (already in the database and not "
                                   "overwritten, or failed).")
                        .arg(rows));
    else
        ShowMessage(QStringLiteral("Importing contacts ready.\r\n\r\n") + counts);
    return imported;
}
