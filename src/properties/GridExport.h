#pragma once
// Exports of a grid's shown rows and columns: delimited text, a plain HTML
// table and a SpreadsheetML workbook. The grid window collects the texts.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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
// The same text written as it is made, row by row, so that a large grid needs
// no second copy of itself; textOf(row, column) is a shown value, rows and
// columns in display order. Replaces the file only when all is written.
void WriteGridTextStream(const QString& FileName, const QStringList& fields, int rowCount,
                         const std::function<QString(int row, int column)>& textOf, const QString& TextDelimiter,
                         const QString& FieldDelimiter);
class PropertyListModel;
// The property list's text export: the given list columns, in that order, of
// the displayed rows; check-box columns of the grid as "True" or "False".
void WritePropertyListText(const PropertyListModel& list, const QList<int>& columns, const QString& FileName,
                           const QString& TextDelimiter, const QString& FieldDelimiter);

QString GridHtml(const GridExportTable& table, const QString& title);
QString GridSpreadsheetML(const GridExportTable& table, const QString& sheetName);
