/*
 * Turns displayed grid texts into delimited text, an HTML table or a SpreadsheetML workbook. The
 * text form is put together by appendHeader and appendTextValue, whether it is returned as a
 * string or goes to disk. WriteGridTextFile and WritePropertyListText only supply a cell callback
 * to WriteGridTextStream, which asks for the cells row by row, encodes them in chunks and commits
 * the file last. The HTML and workbook forms are built whole in memory and take their column count
 * from the captions, while the text form takes it from the fields. Failures to write a file reach
 * the caller as VornException.
 */
#include "GridExport.h"

#include "PropertiesGridColumns.h"
#include "PropertyListModel.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString htmlEscaped(const QString& s)
{
    return s.toHtmlEscaped();
}

QString xmlEscaped(QString s)
{
    // Escaping has to come before the line break references are put in, or their ampersands would
    // be escaped too. The references in turn have to be in place before the loop below, which
    // drops raw characters under 0x20 except the tab.
    s = s.toHtmlEscaped();
    s.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    s.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    // Characters XML 1.0 cannot carry at all.
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t'))
            out += c;
    return out;
}

bool isNumber(const QString& s)
{
    if (s.isEmpty() || (s.startsWith(QLatin1Char('0')) && s.size() > 1 && s[1] != QLatin1Char('.')))
        return false;   // keeps leading zeros of codes such as post codes
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}
} // namespace

namespace {
// One value as the text export writes it: the text delimiter (or, without
// one, the field delimiter) removed, line breaks made blanks, enclosed in TD
// and followed by FD. Values that need no change are copied once.
void appendTextValue(QString& out, const QString& value, const QString& TD, const QString& FD)
{
    out += TD;
    // With a double quote as TD and a semicolon as FD, a semicolon inside a value stays, since the
    // enclosing quotes keep it apart, and only quotes are removed. With an empty TD nothing
    // encloses the value, so the semicolon is removed instead.
    const QString& strip = TD.isEmpty() ? FD : TD;
    // Both delimiters may be empty. That case is tested first because contains() is true for an
    // empty string and would send every value through the copying branch.
    const bool clean = (strip.isEmpty() || !value.contains(strip)) && !value.contains(QLatin1Char('\n'))
                       && !value.contains(QLatin1Char('\r'));
    if (clean) {
        out += value;
    } else {
        QString v = value;
        if (!strip.isEmpty())
            v.remove(strip);
        // The pair goes first, so that a Windows line break becomes one blank and not two.
        v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        v.replace(QLatin1Char('\r'), QLatin1Char(' '));
        out += v;
    }
    out += TD;
    out += FD;
}

void appendHeader(QString& out, const QStringList& fields, const QString& TD, const QString& FD)
{
    for (const QString& field : fields) {
        out += TD;
        out += field;
        out += TD;
        out += FD;
    }
    out += QStringLiteral("\r\n");
}
} // namespace

QString GridText(const GridExportTable& table, const QString& TextDelimiter, const QString& FieldDelimiter)
{
    QString out;
    appendHeader(out, table.fields, TextDelimiter, FieldDelimiter);
    // The field count sets the width of each line: value(c) gives an empty text where a row is
    // shorter, and surplus texts in a longer row are left out.
    for (const QStringList& row : table.rows) {
        for (int c = 0; c < table.fields.size(); ++c)
            appendTextValue(out, row.value(c), TextDelimiter, FieldDelimiter);
        out += QStringLiteral("\r\n");
    }
    return out;
}

void WriteGridTextFile(const GridExportTable& table, const QString& FileName, const QString& TextDelimiter,
                       const QString& FieldDelimiter)
{
    // The callback holds only a reference to the table, which is enough because it is called
    // solely while WriteGridTextStream runs.
    WriteGridTextStream(
        FileName, table.fields, int(table.rows.size()), [&table](int r, int c) { return table.rows[r].value(c); },
        TextDelimiter, FieldDelimiter);
}

void WriteGridTextStream(const QString& FileName, const QStringList& fields, int rowCount,
                         const std::function<QString(int, int)>& textOf, const QString& TextDelimiter,
                         const QString& FieldDelimiter)
{
    const QString failure = QStringLiteral("Unable to save text file \"") + FileName + QStringLiteral("\"\n\n");
    const QFileInfo fi(FileName);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(fi.absolutePath()))
        throw VornException(failure + QStringLiteral("The folder \"%1\" could not be created.").arg(fi.absolutePath()));
    // Replaced only once the whole text is written.
    QSaveFile file(FileName);
    // From here to commit() the text goes to a temporary file. An exception on the way destroys
    // the QSaveFile uncommitted, which leaves an existing target file as it was.
    if (!file.open(QIODevice::WriteOnly))
        throw VornException(failure + file.errorString() + QLatin1Char('.'));
    QString chunk;
    QByteArray bytes;
    // Threshold of 262144 characters, tested only after a whole row. The extra 4096 reserved below
    // let that last row run past it without a new allocation, unless the row is longer.
    constexpr qsizetype ChunkChars = 1 << 18;
    chunk.reserve(ChunkChars + 4096);
    // Called only after a complete line, so a surrogate pair is never split between two UTF-8
    // conversions. A short count from write() is treated as a failure just like -1.
    const auto flush = [&] {
        bytes = chunk.toUtf8();
        if (file.write(bytes) != bytes.size())
            throw VornException(failure + file.errorString() + QLatin1Char('.'));
        // Keeps the reserved buffer for the next rows.
        chunk.resize(0);
    };
    appendHeader(chunk, fields, TextDelimiter, FieldDelimiter);
    const int columns = int(fields.size());
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columns; ++c)
            appendTextValue(chunk, textOf(r, c), TextDelimiter, FieldDelimiter);
        chunk += QStringLiteral("\r\n");
        if (chunk.size() >= ChunkChars)
            flush();
    }
    // Writes what stayed below the threshold. With no rows this is the only write, and the file
    // holds just the header line.
    flush();
    if (!file.commit())
        throw VornException(failure + file.errorString() + QLatin1Char('.'));
}

void WritePropertyListText(const PropertyListModel& list, const QList<int>& columns, const QString& FileName,
                           const QString& TextDelimiter, const QString& FieldDelimiter)
{
    QStringList fields;
    QList<bool> checks;
    // Builds fields and checks parallel to columns, so that the search through the grid's
    // definitions happens once per column and not once per cell.
    for (int c : columns) {
        const QString field = list.columns().value(c);
        fields << field;
        bool check = false;
        for (const auto& d : PropertiesGridColumns())
            if (d.kind == PropertiesGridColumn::Check && field.compare(QLatin1String(d.field), Qt::CaseInsensitive) == 0)
                check = true;
        checks << check;
    }
    WriteGridTextStream(
        FileName, fields, list.rowCount(),
        [&](int r, int c) {
            // Here c is a position in the export, not a model column: with columns {5, 2}, c = 0
            // reads model column 5 and checks[0].
            const QModelIndex i = list.index(r, columns[c]);
            // Check columns are judged by the number under EditRole, so an empty value counts as 0
            // and is written as "False".
            if (checks[c])
                return list.data(i, Qt::EditRole).toInt() != 0 ? QStringLiteral("True") : QStringLiteral("False");
            return list.data(i, Qt::DisplayRole).toString();
        },
        TextDelimiter, FieldDelimiter);
}

QString GridHtml(const GridExportTable& table, const QString& title)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>")
                  + htmlEscaped(title) + QStringLiteral("</title>\n</head>\n<body>\n<table border=\"1\">\n<tr>");
    for (const QString& caption : table.captions)
        out += QStringLiteral("<th>") + htmlEscaped(caption) + QStringLiteral("</th>");
    out += QStringLiteral("</tr>\n");
    for (const QStringList& row : table.rows) {
        out += QStringLiteral("<tr>");
        // Line feeds become break tags after the escaping, which would otherwise show the tags as
        // text.
        for (int c = 0; c < table.captions.size(); ++c)
            out += QStringLiteral("<td>") + htmlEscaped(row.value(c)).replace(QLatin1Char('\n'), QStringLiteral("<br />"))
                   + QStringLiteral("</td>");
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n</body>\n</html>\n");
    return out;
}

QString GridSpreadsheetML(const GridExportTable& table, const QString& sheetName)
{
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n");
    // Excel takes at most 31 characters for a sheet name. The name is cut before escaping, so the
    // cut cannot fall inside an entity.
    out += QStringLiteral("<Worksheet ss:Name=\"") + xmlEscaped(sheetName.left(31)) + QStringLiteral("\">\n<Table>\n<Row>");
    for (const QString& caption : table.captions)
        out += QStringLiteral("<Cell><Data ss:Type=\"String\">") + xmlEscaped(caption) + QStringLiteral("</Data></Cell>");
    out += QStringLiteral("</Row>\n");
    for (const QStringList& row : table.rows) {
        out += QStringLiteral("<Row>");
        for (int c = 0; c < table.captions.size(); ++c) {
            const QString v = row.value(c);
            // The type is chosen from the raw text: "12.50" becomes a Number cell, "012" and an
            // empty text become String cells.
            out += isNumber(v) ? QStringLiteral("<Cell><Data ss:Type=\"Number\">") : QStringLiteral("<Cell><Data ss:Type=\"String\">");
            out += xmlEscaped(v) + QStringLiteral("</Data></Cell>");
        }
        out += QStringLiteral("</Row>\n");
    }
    out += QStringLiteral("</Table>\n</Worksheet>\n</Workbook>\n");
    return out;
}
