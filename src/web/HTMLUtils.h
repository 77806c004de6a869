#pragma once
// Operations on page template text: tags, field tags, named comment blocks,
// encodings. All are pure text functions.

#include "TemplateTags.h"

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <vector>

struct THTMLEncoding {
    QString description;
    QString charset;
};

// The encodings a design may choose, in the order the options dialog lists them.
const std::vector<THTMLEncoding>& HTMLEncodings();
bool IsValidHTMLEncoding(const QString& charset);

// Options of every expression over template text: case ignored, "." matches
// line breaks, lazy quantifiers.
QRegularExpression::PatternOptions TemplateRegexOptions();
QRegularExpression TemplateRegex(const QString& pattern);

QString RegexFirstMatch(const QString& text, const QString& pattern);
// With useSubstitution, "$&" and "$n" in replacement stand for the match and its groups.
QString RegexReplace(const QString& text, const QString& pattern, const QString& replacement, bool useSubstitution);

QString XhtmlDoctype();
QString GetDoctype(const QString& text);
bool HasXhtmlDoctype(const QString& text);
QString EnsureXhtmlDoctype(const QString& text);
QString InsertIntoHead(const QString& text, const QString& insert, const QString& headTag);

// Named blocks "<!-- BeginName -->" ... "<!-- EndName -->".
QString TemplateBlockPattern(const QString& name);
QString RemoveTemplateBlock(const QString& text, const QString& name);
QString RemoveBlocksWithTag(const QString& text, const QString& name, const QString& tag);
QString KeepBlocksWithTag(const QString& text, const QString& name, const QString& tag);
QString RemoveNavigationElement(const QString& text, const QString& tag);

// The first whole field tag "{name Field=...}" of that name; empty when none.
QString FindCurlyTagPattern(const QString& name);
QString FindCurlyTag(const QString& text, const QString& name);
// Every field tag of that name replaced, left to right in one pass, by
// valueOf(column of its "Field" argument); inserted values are never scanned.
// columnOf reads the column from the whole tag (default: GetTagArgument's rules).
QString ReplaceFieldTags(const QString& text, const QString& name,
                         const std::function<QString(const QString& column)>& valueOf,
                         const std::function<QString(const QString& tag)>& columnOf = {});

QString URLEncode(const QString& text);
QString HTMLEncode(const QString& text, bool namedEntities);
