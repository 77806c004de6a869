#pragma once
// Points the data paths at a data location folder made by the test.

#include "DataLocation.h"
#include "Globals.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <algorithm>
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

// A line of words as pdftotext -bbox places them (points from the page's top left).
struct PdfLine {
    int page = 0;
    double top = 0, left = 0, right = 0;
    QString text;   // the words, one blank between each
};

// The lines of a PDF made of the words whose left edge lies in [fromX, toX)
// (points), page by page, top to bottom.
inline QList<PdfLine> pdfLines(const QString& pdf, double fromX, double toX)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    static const QRegularExpression item(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    QMap<QPair<int, qint64>, PdfLine> lines;   // by page and top in hundredths of a point
    int page = 0;
    auto it = item.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).isEmpty()) {
            ++page;
            continue;
        }
        const double left = m.captured(1).toDouble(), top = m.captured(2).toDouble(), right = m.captured(3).toDouble();
        if (left < fromX || left >= toX)
            continue;
        QString word = m.captured(4);
        for (const auto& [entity, character] : {std::pair{"&apos;", "'"}, std::pair{"&quot;", "\""}, std::pair{"&lt;", "<"},
                                                std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}})
            word.replace(QLatin1String(entity), QLatin1String(character));
        PdfLine& line = lines[{page, qRound64(top * 100)}];
        if (line.text.isEmpty()) {
            line = {page, top, left, right, word};
            continue;
        }
        line.text += QLatin1Char(' ') + word;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
    }
    return lines.values();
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
