// Particulars of many properties, each with a 4000x3000 photograph, to one PDF
// at quality 1, against vipsthumbnail scaling the same photographs to the size
// they are printed at (the picture work that cannot be avoided), in one run.
// Usage: bench_particulars [properties=1000] [distinct photographs=20]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

#include "BenchSupport.h"
#include "DbConnection.h"
#include "FrmReports.h"
#include "PrintTemplates.h"
#include "PropertyDatabase.h"
#include "ReportRender.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("1000")).toInt();
    const int distinct = std::max(1, app.arguments().value(2, QStringLiteral("20")).toInt());
    const QString source = QStringLiteral(VORN_SOURCE_DIR);
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString photos = root + QStringLiteral("photos/");
    QDir().mkpath(photos);
    QDir().mkpath(root + QStringLiteral("Data"));

    std::printf("Making %d photographs of 4000x3000 (%d distinct)...\n", count, distinct);
    QStringList files;
    for (int i = 0; i < distinct; ++i) {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        QPainter p(&photo);
        auto* rng = QRandomGenerator::global();
        for (int k = 0; k < 400; ++k)
            p.fillRect(rng->bounded(4000), rng->bounded(3000), rng->bounded(30, 900), rng->bounded(30, 700),
                       QColor::fromRgb(rng->generate()));
        p.end();
        photo.save(photos + QStringLiteral("p%1.jpg").arg(i), "JPEG", 90);
    }
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1.jpg").arg(i + 1, 5, 10, QLatin1Char('0'));
        const QString original = photos + QStringLiteral("p%1.jpg").arg(i % distinct);
        // Hard links: separate files, no extra disk space.
        if (::link(QFile::encodeName(original).constData(), QFile::encodeName(photos + name).constData()) != 0)
            QFile::copy(original, photos + name);
        files << photos + name;
    }

    const QString database = root + QStringLiteral("Data/properties.sqlite");
    CreatePropertyDatabase(database, source + QStringLiteral("/system/Database Definitions"));
    {
        DbConnection db(database);
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (int i = 1; i <= count; ++i) {
            db.exec(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName, SortID) VALUES (:id, :id, :f, 1)"),
                    {{QStringLiteral("id"), i}, {QStringLiteral("f"), QStringLiteral("%1.jpg").arg(i, 5, 10, QLatin1Char('0'))}});
            db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, City, NumBedrooms, Promote, DefaultImageID, "
                                   "ShortDescription, Description) VALUES (:id, :c, :p, 'Portwell', 3, 1, :id, 'A fine home.', :d)"),
                    {{QStringLiteral("id"), i}, {QStringLiteral("c"), QStringLiteral("Property %1").arg(i)},
                     {QStringLiteral("p"), 100000 + i}, {QStringLiteral("d"), QStringLiteral("A description. ").repeated(40)}});
        }
        db.exec(QStringLiteral("COMMIT"));
    }
    printRecordSources().databaseFile = [database] { return database; };
    printRecordSources().resolveImageFileName = [photos](const QString& name) { return photos + name; };
    const QString tpl = source + QStringLiteral("/system/Original Print Templates/Properties/Particulars (A4 Paper).rtm");

    // Reference: the photographs scaled to their printed box (186 x 112 mm at 200 dpi).
    const QString thumbs = root + QStringLiteral("thumbs/");
    QDir().mkpath(thumbs);
    QElapsedTimer t;
    t.start();
    QProcess vips;
    vips.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vips.start(QStringLiteral("vipsthumbnail"),
               QStringList{QStringLiteral("--size=1465x882"), QStringLiteral("-o"), thumbs + QStringLiteral("%s.jpg[Q=90]")} + files);
    vips.waitForFinished(-1);
    const double refSecs = t.nsecsElapsed() / 1e9;
    if (vips.exitCode() != 0) {
        std::printf("vipsthumbnail failed\n");
        return 1;
    }

    const qint64 rssBefore = peakRssKb();
    t.restart();
    const QString pdf = root + QStringLiteral("particulars.pdf");
    TFormReports host;
    host.SavePropertiesToPDF(pdf, tpl, prDefinedInTemplate, 1, false);
    const double ourSecs = t.nsecsElapsed() / 1e9;
    const qint64 rssAfter = peakRssKb();

    std::printf("properties:            %d\n", count);
    std::printf("vipsthumbnail:         %.2f s\n", refSecs);
    std::printf("particulars to PDF:    %.2f s (%.1f MB)\n", ourSecs, QFile(pdf).size() / 1e6);
    std::printf("ratio (ours / vips):   %.2f (target <= 2)\n", ourSecs / refSecs);
    std::printf("peak memory:           %.0f MB (before the report %.0f MB; limit 1536 MB)\n", rssAfter / 1024.0,
                rssBefore / 1024.0);
    return 0;
}
