#pragma once
// Points the data paths at a data location folder made by the test.

#include "DataLocation.h"
#include "Globals.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <gtest/gtest.h>

inline void UseDataLocationPaths(const QString& root)
{
    VornDataType = 1;
    VornDataPath = root;
    SetDataPaths();
}

// A SQLite file with one empty table, for reports whose views select constants.
inline void MakeEmptyReportDatabase(const QString& file)
{
    {
        QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("emptyreport"));
        sqlite.setDatabaseName(file);
        ASSERT_TRUE(sqlite.open());
        QSqlQuery(sqlite).exec(QStringLiteral("CREATE TABLE Nothing (ID INTEGER)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("emptyreport"));
}

// The text of a PDF as pdftotext reads it (pages end with a form feed).
inline QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPages(const QString& pdf) { return int(pdfText(pdf).count(QLatin1Char('\f'))); }

// Widths of the pictures in a PDF, from pdfimages -list.
inline QList<int> pdfImageWidths(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    EXPECT_TRUE(p.waitForFinished(60000));
    QList<int> widths;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (cols.size() > 4 && cols[2] == u"image")
            widths.append(cols[3].toInt());
    }
    return widths;
}
