#include "GridExport.h"

#include "QvFileUtils.h"

namespace {
QString htmlEscaped(const QString& s)
{
    return s.toHtmlEscaped();
}

QString xmlEscaped(QString s)
{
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
    if (s.isEmpty() || s.startsWith(QLatin1Char('0')) && s.size() > 1 && s[1] != QLatin1Char('.'))
        return false;   // keeps leading zeros of codes such as post codes
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}
} // namespace

QString GridText(const GridExportTable& table, const QString& TextDelimiter, const QString& FieldDelimiter)
{
    const QString TD = TextDelimiter;
    const QString FD = FieldDelimiter;
    QString out;
    for (const QString& field : table.fields)
        out += TD + field + TD + FD;
    out += QStringLiteral("\r\n");
    for (const QStringList& row : table.rows) {
        for (int c = 0; c < table.fields.size(); ++c) {
            QString v = row.value(c);
            if (!TD.isEmpty())
                v.remove(TD);
            else if (!FD.isEmpty())
                v.remove(FD);
            v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            v.replace(QLatin1Char('\n'), QLatin1Char(' '));
            v.replace(QLatin1Char('\r'), QLatin1Char(' '));
            out += TD + v + TD + FD;
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

void WriteGridTextFile(const GridExportTable& table, const QString& FileName, const QString& TextDelimiter,
                       const QString& FieldDelimiter)
{
    SaveTextFile(FileName, GridText(table, TextDelimiter, FieldDelimiter), true);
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
    out += QStringLiteral("<Worksheet ss:Name=\"") + xmlEscaped(sheetName.left(31)) + QStringLiteral("\">\n<Table>\n<Row>");
    for (const QString& caption : table.captions)
        out += QStringLiteral("<Cell><Data ss:Type=\"String\">") + xmlEscaped(caption) + QStringLiteral("</Data></Cell>");
    out += QStringLiteral("</Row>\n");
    for (const QStringList& row : table.rows) {
        out += QStringLiteral("<Row>");
        for (int c = 0; c < table.captions.size(); ++c) {
            const QString v = row.value(c);
            out += isNumber(v) ? QStringLiteral("<Cell><Data ss:Type=\"Number\">") : QStringLiteral("<Cell><Data ss:Type=\"String\">");
            out += xmlEscaped(v) + QStringLiteral("</Data></Cell>");
        }
        out += QStringLiteral("</Row>\n");
    }
    out += QStringLiteral("</Table>\n</Worksheet>\n</Workbook>\n");
    return out;
}
