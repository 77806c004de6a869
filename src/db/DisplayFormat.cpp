/*
 * Turns a double into display text: the format half for the value's sign is split into prefix,
 * digit pattern and suffix, and the rounded digits are then trimmed, padded and grouped as text.
 * For example, 1234.5 with "#,##0.00" becomes "1234.50" and then "1,234.50".
 */
#include "DisplayFormat.h"

#include <QRegularExpression>
#include <cmath>

QString FormatFloat(const QString& format, double value)
{
    QString fmt = format;
    bool negativeSection = false;
    const int semi = fmt.indexOf(QLatin1Char(';'));
    if (semi >= 0) {
        if (value < 0) {
            fmt = fmt.mid(semi + 1);
            negativeSection = true;
        } else {
            fmt = fmt.left(semi);
        }
    }
    // Split into prefix, number pattern and suffix.
    int first = -1, last = -1;
    for (int i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (first < 0)
                first = i;
            last = i;
        } else if (first >= 0) {
            break;
        }
    }
    // Without a digit place there is no pattern to fill, so the number is shown with up to 15
    // significant digits and the format's text is dropped.
    if (first < 0)
        return QString::number(value, 'g', 15);
    const QString prefix = fmt.left(first);
    const QString pattern = fmt.mid(first, last - first + 1);
    const QString suffix = fmt.mid(last + 1);
    const int dot = pattern.indexOf(QLatin1Char('.'));
    const QString intPart = dot >= 0 ? pattern.left(dot) : pattern;
    const QString decPart = dot >= 0 ? pattern.mid(dot + 1) : QString();
    const bool group = intPart.contains(QLatin1Char(','));
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minDec = int(decPart.count(QLatin1Char('0')));
    const int maxDec = int(decPart.count(QLatin1Char('0')) + decPart.count(QLatin1Char('#')));

    double v = negativeSection ? std::fabs(value) : value;
    QString digits = QString::number(std::fabs(v), 'f', maxDec);
    // A separate negative pattern shows the sign itself: -5 with "0;(0)" gives "(5)". Otherwise
    // the minus needs a nonzero digit after rounding, so -0.004 with "0.00" gives "0.00".
    const bool negative = !negativeSection && v < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    QString ip = digits.section(QLatin1Char('.'), 0, 0);
    QString dp = digits.section(QLatin1Char('.'), 1);
    while (dp.size() > minDec && dp.endsWith(QLatin1Char('0')))
        dp.chop(1);
    // With "#.##", 0.5 becomes ".5"; plain 0 loses all its digits here and gets its "0" back
    // below.
    if (ip == QLatin1String("0") && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(QLatin1Char('0'));
    if (group && ip.size() > 3) {
        QString g;
        int n = 0;
        for (int i = ip.size() - 1; i >= 0; --i) {
            g.prepend(ip[i]);
            if (++n % 3 == 0 && i > 0)
                g.prepend(QLatin1Char(','));
        }
        ip = g;
    }
    QString out = ip;
    if (!dp.isEmpty())
        out += QLatin1Char('.') + dp;
    if (out.isEmpty())
        out = QStringLiteral("0");
    return (negative ? QStringLiteral("-") : QString()) + prefix + out + suffix;
}
