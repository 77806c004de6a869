/*
 * Turns raw tag values into display text, using tag tables supplied by the caller and keeping no
 * state between calls. FormatDefault covers values with no routine of their own, while FormatCode
 * and FormatDecimal look only at the first value and return an empty string when there is none.
 * Floating-point values pass through DecimalText, so they are rounded and trimmed alike.
 */
#include "QvExifFormat_Tag.h"

#include "QvExif.h"

#include <cmath>

// A linear scan in which the first match wins. The result points into the caller's table, so it is
// valid only as long as that table.
const TTagDef* FindTagDef(std::span<const TTagDef> table, quint16 tag)
{
    for (const TTagDef& d : table)
        if (d.Tag == tag)
            return &d;
    return nullptr;
}

QString UnknownTagName(quint16 tag)
{
    // Only the digits are upper-cased, so 0x927c reads "Unknown (0x927C)" with a small x.
    return QStringLiteral("Unknown (0x") + QStringLiteral("%1").arg(tag, 4, 16, QLatin1Char('0')).toUpper()
        + QLatin1Char(')');
}

QString DecimalText(double value, int decimals)
{
    // Infinity and NaN would otherwise print as words.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    QString s = QString::number(value, 'f', decimals);
    // Without a point the zeros are significant: 100 with no decimals must not shrink to 1.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A small negative such as -0.001 at two places becomes "-0.00", which the trimming leaves as
    // "-0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString FormatDefault(const TTIFFTag& tag)
{
    switch (tag.Format) {
    case tfAscii:
        return tag.Text();
    case tfByte:
    case tfSByte:
    case tfUndefined:
        // Ten bytes are still listed one by one; eleven are not.
        if (tag.Count > 10)
            return QStringLiteral("Binary object");
        break;
    default:
        break;
    }
    const int n = tag.ValueCount();
    constexpr int shown = 64; // a strip table of thousands of values says nothing more
    QStringList parts;
    for (int i = 0; i < n && i < shown; ++i) {
        if (tag.Format == tfRational || tag.Format == tfSRational)
            parts.append(QStringLiteral("%1/%2").arg(tag.Numerator(i)).arg(tag.Denominator(i)));
        else if (tag.Format == tfFloat || tag.Format == tfDouble)
            parts.append(DecimalText(tag.Number(i), 6));
        else
            parts.append(QString::number(tag.Int(i)));
    }
    if (n > shown)
        parts.append(QStringLiteral("..."));
    return parts.join(QStringLiteral(", "));
}

QString FormatCode(const TTIFFTag& tag, std::span<const TCodeText> codes)
{
    if (tag.ValueCount() < 1)
        return {};
    const qint64 v = tag.Int(0);
    for (const TCodeText& c : codes)
        if (c.Code == v)
            return QString::fromLatin1(c.Text);
    return QString::number(v);
}

QString FormatDecimal(const TTIFFTag& tag, int decimals)
{
    if (tag.ValueCount() < 1)
        return {};
    return DecimalText(tag.Number(0), decimals);
}
