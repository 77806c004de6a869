/*
 * Converts values between Qt types and the forms the database stores, and handles two pieces of
 * SQL text: quoting a literal and listing parameter names. toSqlValue writes dates and times as
 * ISO text, and the parse functions turn such text back into Qt values; text that does not parse
 * comes back as an invalid value rather than an error. The functions share no state, so they can
 * be called in any order.
 */
#include "SqlValue.h"

#include <QTimeZone>

QString sqlDate(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString sqlTimestamp(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

QVariant toSqlValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return sqlDate(v.toDate());
    case QMetaType::QDateTime:
        return sqlTimestamp(v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return v;
    }
}

// Must agree with toSqlValue: Booleans count as Integer because they bind as 0 or 1, and dates and
// times fall to Text by the default branch.
SqlKind sqlKindOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return SqlKind::Null;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return SqlKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return SqlKind::Real;
    case QMetaType::QByteArray:
        return SqlKind::Blob;
    default:
        return SqlKind::Text;
    }
}

static QDateTime parseTimestamp(const QVariant& v, bool utc)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay(utc ? Qt::UTC : Qt::LocalTime);
    const QString s = v.toString().trimmed();
    // A format has to match the whole text, so "2024-03-05 14:30" fails the two formats with
    // seconds and is taken by the third.
    for (const auto* fmt : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss.zzz",
                            "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        QDateTime t = QDateTime::fromString(s, QLatin1String(fmt));
        if (t.isValid()) {
            // Relabels the clock time as UTC without shifting it: 14:30 stays 14:30, now in UTC.
            if (utc)
                t.setTimeSpec(Qt::UTC);
            return t;
        }
    }
    return {};
}

QDateTime parseSqlTimestamp(const QVariant& v) { return parseTimestamp(v, false); }
QDateTime parseSqlTimestampUtc(const QVariant& v) { return parseTimestamp(v, true); }

QDate parseSqlDate(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    const QString s = v.toString().trimmed();
    // A timestamp text is cut to its date part: "2024-03-05 14:30:00" gives 2024-03-05.
    return QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
}

QString quoteSqlLiteral(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// One pass over the text that jumps over quoted parts and comments. Names differing only in case
// count once, in the first spelling: "':a', :ID, :id" gives just ID. A second colon in a row
// starts no name.
QStringList SqlParamNames(const QString& sql)
{
    QStringList names;
    const int n = int(sql.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar quote = c;
            for (++i; i < n; ++i) {
                if (sql[i] == quote) {
                    if (i + 1 < n && sql[i + 1] == quote)
                        ++i;
                    else
                        break;
                }
            }
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // Lands on the closing slash, which the loop then steps over; an unclosed comment ends
            // the scan.
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))
                   && (i == 0 || sql[i - 1] != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
            i = j - 1;
        }
    }
    return names;
}
