#pragma once
// Exports of a grid's shown rows and columns: delimited text, a plain HTML
// table and a SpreadsheetML workbook. The grid window collects the texts.

#include <QList>
#include <QString>
#include <QStringList>

struct GridExportTable {
    QStringList fields;            // shown columns' field names, in column order
    QStringList captions;          // their header captions
    QList<QStringList> rows;       // displayed texts, display order, data rows only
};

// The delimited text: a header line of field names and one line per row,
// every value enclosed in TextDelimiter and followed by FieldDelimiter. The
// text delimiter (or, without one, the field delimiter) is removed from
// values, and line breaks become blanks.
QString GridText(const GridExportTable& table, const QString& TextDelimiter, const QString& FieldDelimiter);
// Writes GridText as UTF-8, replacing the file.
void WriteGridTextFile(const GridExportTable& table, const QString& FileName, const QString& TextDelimiter,
                       const QString& FieldDelimiter);
QString GridHtml(const GridExportTable& table, const QString& title);
QString GridSpreadsheetML(const GridExportTable& table, const QString& sheetName);
