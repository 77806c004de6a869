/*
 * Cuts one dollar tag out of a template text, then picks a single argument's value out of that
 * tag. Both steps are searches that ignore letter case and answer with an empty string when
 * nothing is found.
 */
#include "TemplateTags.h"

#include "VornException.h"

QString FindTag(const QString& text, const QString& start)
{
    QString s = start;
    if (s.endsWith(QLatin1Char('$')))
        s.chop(1);
    if (s.isEmpty())
        return QString();
    const qsizetype pos = text.indexOf(s, 0, Qt::CaseInsensitive);
    if (pos < 0)
        return QString();
    // Searching from pos + 1 steps over the opening dollar. In "x $Photo W=5$ y" the start
    // "$Photo" gives pos 2 and end 12, so the result is "$Photo W=5$".
    const qsizetype end = text.indexOf(QLatin1Char('$'), pos + 1);
    if (end < 0)
        return QString();
    return text.mid(pos, end - pos + 1);
}

QString GetTagArgument(const QString& tagText, const QString& argumentName)
{
    if (argumentName.isEmpty())
        return QString();
    const qsizetype pos = tagText.indexOf(argumentName, 0, Qt::CaseInsensitive);
    if (pos < 0)
        return QString();
    qsizetype eq = -1;
    // Starts on the name's last character, so "W=" finds its value as well as "W" does.
    for (qsizetype i = pos + argumentName.size() - 1; i < tagText.size(); ++i) {
        if (tagText[i] == QLatin1Char('$'))
            break;
        if (tagText[i] == QLatin1Char('=')) {
            eq = i;
            break;
        }
    }
    if (eq < 0)
        return QString();
    const qsizetype from = eq + 1;
    if (from < tagText.size() && tagText[from] == QLatin1Char('"')) {
        const qsizetype close = tagText.indexOf(QLatin1Char('"'), from + 1);
        if (close < 0)
            return QString();
        return tagText.mid(from + 1, close - from - 1).trimmed();
    }
    qsizetype end = -1;
    for (qsizetype i = from; i < tagText.size(); ++i) {
        if (tagText[i] == QLatin1Char('$'))
            break;
        if (tagText[i] == QLatin1Char(' ')) {
            end = i;
            break;
        }
    }
    if (end < 0) {
        for (qsizetype i = from; i < tagText.size(); ++i) {
            if (tagText[i] == QLatin1Char('<'))
                break;
            if (tagText[i] == QLatin1Char('$')) {
                end = i;
                break;
            }
        }
    }
    // Reached when no space ends the value and a "<" or the end of the text comes before a closing
    // dollar.
    if (end < 0)
        throw VornException(QStringLiteral("No argument found."));
    QString value = tagText.mid(from, end - from).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}
