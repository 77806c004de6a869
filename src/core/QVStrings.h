#pragma once
// Line-break conversions, space collapsing and case-insensitive replacing.

#include <QString>

// Every occurrence of find replaced by replace, letter case ignored.
QString ReplaceTextAll(const QString& text, const QString& find, const QString& replace);
// Position of find in text from a position on, letter case ignored; -1 when absent.
qsizetype IndexOfText(QStringView text, QStringView find, qsizetype from = 0);
// Position of the first two characters of pair, exactly, from a position on; -1 when absent.
qsizetype IndexOfPair(QStringView text, QStringView pair, qsizetype from = 0);
// Line breaks to "<br />" (XHTML) or "<br>"; a break right after ">" is kept as it is.
QString LineBreaksToHTML(const QString& text, bool xhtml);
// Every CR LF pair to one space.
QString LineBreaksToSpaces(const QString& text);
// Every CR LF pair to CR LF "\par ".
QString LineBreaksToRTF(const QString& text);
// Runs of spaces outside double-quoted runs collapse to one space.
QString RemoveDoubleSpaces(const QString& text);
// The same in place, over size characters of text; the new size.
qsizetype RemoveDoubleSpacesIn(QChar* text, qsizetype size);
// Exactly count bytes of buffer, one character per byte.
QString BufferToStr(const char* buffer, int count);
