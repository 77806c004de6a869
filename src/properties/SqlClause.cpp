/*
 * Builds the placeholder text for IN lists; zero values give an empty string.
 */
#include "SqlClause.h"

#include <QStringList>

QString SqlClause::placeholders(qsizetype n, const QString& separator)
{
    QStringList marks;
    marks.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(separator);
}
