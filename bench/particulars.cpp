// Particulars of many properties, each with a 4000x3000 photograph, to one
// PDF at quality 1, for bench/run-particulars.sh, which times it as a whole
// process against the floor (bench_decodefloor decoding each photograph once
// at the scale the render decodes it at) and, for information, vipsthumbnail:
//   bench_particulars make <folder> [properties=1000] [distinct photographs=20] [turned]
//       with "turned", every photograph carries EXIF orientation 6 (stored on
//       its side, shown standing), as cameras held upright write them
//   bench_particulars render <folder>        prints the PDF's size in bytes
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>
#include <unistd.h>

#include "DbConnection.h"
#include "FrmReports.h"
#include "PrintTemplates.h"
#include "PropertyDatabase.h"
#include "ReportRender.h"

namespace {

// An EXIF block holding only the orientation tag (little-endian TIFF, one entry).
QByteArray orientationBlock(int orientation)
{
    const char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,                 // header, directory at 8
                         1, 0,                                        // one entry
                         0x12, 0x01, 3, 0, 1, 0, 0, 0, char(orientation), 0, 0, 0,
                         0, 0, 0, 0};                                 // no next directory
    QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if ((mode != QLatin1String("make") && mode != QLatin1String("render")) || args.size() < 3) {
        std::fprintf(stderr, "usage: bench_particulars make <folder> [properties] [distinct] | render <folder>\n");
        return 2;
    }
    const QString source = QStringLiteral(VORN_SOURCE_DIR);
    const QString root = args[2] + QLatin1Char('/');
    const QString photos = root + QStringLiteral("photos/");
    const QString database = root + QStringLiteral("Data/properties.sqlite");
    if (mode == QLatin1String("render")) {
        printRecordSources().databaseFile = [database] { return database; };
        printRecordSources().resolveImageFileName = [photos](const QString& name) { return photos + name; };
        const QString tpl = source + QStringLiteral("/system/Original Print Templates/Properties/Particulars (A4 Paper).rtm");
        const QString pdf = root + QStringLiteral("particulars.pdf");
        TFormReports host;
        host.SavePropertiesToPDF(pdf, tpl, prDefinedInTemplate, 1, false);
        std::printf("%lld\n", QFile(pdf).size());
        return QFile(pdf).size() > 0 ? 0 : 1;
    }
    const int count = args.value(3, QStringLiteral("1000")).toInt();
    const int distinct = std::max(1, args.value(4, QStringLiteral("20")).toInt());
    const bool turned = args.value(5) == QLatin1String("turned");
    QDir().mkpath(photos);
    QDir().mkpath(root + QStringLiteral("Data"));
    std::printf("Making %d photographs of 4000x3000 (%d distinct)...\n", count, distinct);
    for (int i = 0; i < distinct; ++i) {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        QPainter p(&photo);
        auto* rng = QRandomGenerator::global();
        for (int k = 0; k < 400; ++k)
            p.fillRect(rng->bounded(4000), rng->bounded(3000), rng->bounded(30, 900), rng->bounded(30, 700),
                       QColor::fromRgb(rng->generate()));
        p.end();
        const QString file = photos + QStringLiteral("p%1.jpg").arg(i);
        photo.save(file, "JPEG", 90);
        if (turned) {
            QFile f(file);
            if (!f.open(QIODevice::ReadWrite))
                return 1;
            QByteArray jpeg = f.readAll();
            jpeg.insert(2, orientationBlock(6));
            f.resize(0);
            f.seek(0);
            f.write(jpeg);
        }
    }
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1.jpg").arg(i + 1, 5, 10, QLatin1Char('0'));
        const QString original = photos + QStringLiteral("p%1.jpg").arg(i % distinct);
        // Hard links: separate files, no extra disk space.
        if (::link(QFile::encodeName(original).constData(), QFile::encodeName(photos + name).constData()) != 0)
            QFile::copy(original, photos + name);
    }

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
    return 0;
}
