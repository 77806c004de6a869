// Backup, restore and check and repair of one data location, each against its
// reference tools in the same run:
//   backup  against sqlite3 ".backup" plus "zip -7 -r -q" of the same folders,
//   restore against "unzip -q" (and how soon Cancel is honoured),
//   check   against sqlite3 "PRAGMA integrity_check" plus "find" over the pictures.
// Usage: bench_backup [database MB] [photographs]   (default 200 20000)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "Backup.h"
#include "BenchSupport.h"
#include "DBCheckAndRepair.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "PropertyDatabase.h"
#include "QvZip.h"
#include "Restore.h"
#include "Transaction.h"

namespace {

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

bool run(const QString& program, const QStringList& args, const QString& dir = {})
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

void fill(const QString& file, qint64 megabytes, int photos)
{
    DbConnection db(file);
    const QString text = QStringLiteral("A fine property with a garden, a view and room to grow. ").repeated(36);
    int id = 0;
    while (QFileInfo(file).size() < megabytes * 1024 * 1024 || id < photos) {
        Transaction t(db);
        for (int n = 0; n < 2000; ++n) {
            ++id;
            db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, City, Description) VALUES (:ID, :C, :City, :D)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("C"), QStringLiteral("Property %1").arg(id)},
                     {QStringLiteral("City"), QStringLiteral("Town %1").arg(id % 97)},
                     {QStringLiteral("D"), text + QString::number(id)}});
            if (id <= photos)
                db.exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName, SortID) VALUES (:ID, :F, 0)"),
                        {{QStringLiteral("ID"), id}, {QStringLiteral("F"), QStringLiteral("photo%1.jpg").arg(id)}});
        }
        t.commit();
    }
    db.exec(QStringLiteral("UPDATE PropertyKey SET LastKey = :N"), {{QStringLiteral("N"), id}});
}

void makePhotos(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QRandomGenerator rng(7);
    QImage img(320, 240, QImage::Format_RGB32);
    for (int i = 1; i <= count; ++i) {
        // A few variants encoded and copied: the content matters less than the count.
        if (i <= 16) {
            for (int y = 0; y < img.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    const int n = int(rng.bounded(48));
                    line[x] = qRgb((x + i) % 256, (y * 2 + n) % 256, (x + y + n) % 256);
                }
            }
            img.save(QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i), "JPEG", 85);
        } else {
            QFile::copy(QStringLiteral("%1/photo%2.jpg").arg(folder).arg(1 + i % 16), QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = app.arguments().value(1, QStringLiteral("200")).toLongLong();
    const int photos = app.arguments().value(2, QStringLiteral("20000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/location/");
    const QString data = location + QStringLiteral("Data/");
    QDir().mkpath(data);
    const QString file = data + QLatin1String(PropertyDatabaseFileName);
    CreatePropertyDatabase(file, QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/Database Definitions"));
    std::printf("Making a %lld MB database and %d photographs...\n", megabytes, photos);
    fill(file, megabytes, photos);
    makePhotos(data + QStringLiteral("Property Images"), photos);
    QDir().mkpath(data + QStringLiteral("Contact Images"));

    // ---- Backup
    const QString ref = dir.path() + QStringLiteral("/ref/");
    QDir().mkpath(ref + QStringLiteral("Data"));
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("sqlite3"), {file, QStringLiteral(".backup '%1Data/properties.sqlite'").arg(ref)});
    QFile::link(data + QStringLiteral("Property Images"), ref + QStringLiteral("Data/Property Images"));
    run(QStringLiteral("zip"), {QStringLiteral("-7"), QStringLiteral("-r"), QStringLiteral("-q"), dir.path() + QStringLiteral("/ref.zip"),
                                QStringLiteral("Data")},
        ref);
    const double refBackup = seconds(t);

    TDataMod dm;
    dm.OpenDatabase(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the location\n");
        return 1;
    }
    const QString ours = dir.path() + QStringLiteral("/ours.vbk");
    t.restart();
    DoBackup(dm, ours, BackupDatabase | BackupImages, {});
    const double ourBackup = seconds(t);
    std::printf("backup   sqlite3+zip %.2f s (%lld bytes)   DoBackup %.2f s (%lld bytes)   ratio %.2f (goal <= 1.2)\n", refBackup,
                QFileInfo(dir.path() + QStringLiteral("/ref.zip")).size(), ourBackup, QFileInfo(ours).size(), ourBackup / refBackup);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "backup", "database and pictures", ourBackup, "sqlite3+zip", refBackup, ourBackup / refBackup, "<= 1.2", peakRssKb() / 1024);

    // ---- Restore (unpacking)
    t.restart();
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), ours, QStringLiteral("-d"), dir.path() + QStringLiteral("/unzipped")});
    const double refRestore = seconds(t);
    const QString work = location + QStringLiteral("temp_restore");
    t.restart();
    UnpackBackup(ours, work, {});
    const double ourRestore = seconds(t);
    std::printf("restore  unzip %.2f s   UnpackBackup %.2f s   ratio %.2f (goal <= 1.2)\n", refRestore, ourRestore,
                ourRestore / refRestore);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "restore (unpack)", "database and pictures", ourRestore, "unzip", refRestore, ourRestore / refRestore, "<= 1.2", peakRssKb() / 1024);
    QDir(work).removeRecursively();
    QElapsedTimer sinceCancel;
    try {
        UnpackBackup(ours, work, [&](double f) {
            if (f < 0.5)
                return true;
            if (!sinceCancel.isValid())
                sinceCancel.start();
            return false;
        });
    } catch (const EZipCancelled&) {
    }
    std::printf("restore  Cancel honoured after %.3f s (working folder removed: %s; goal <= 1 s)\n",
                sinceCancel.isValid() ? seconds(sinceCancel) : -1.0, QFileInfo::exists(work) ? "no" : "yes");

    // ---- Check and repair
    t.restart();
    run(QStringLiteral("sqlite3"), {file, QStringLiteral("PRAGMA integrity_check")});
    run(QStringLiteral("find"), {data + QStringLiteral("Property Images"), QStringLiteral("-type"), QStringLiteral("f")});
    const double refCheck = seconds(t);
    if (!dm.BeginExclusiveOperation(QStringLiteral("Check and Repair")))
        return 1;
    t.restart();
    const bool ok = CheckAndRepairDatabase(dm, {});
    const double ourCheck = seconds(t);
    dm.EndExclusiveOperation();
    std::printf("check    sqlite3+find %.2f s   CheckAndRepairDatabase %.2f s (%s)   ratio %.2f (goal <= 1.5)\n", refCheck, ourCheck,
                ok ? "ok" : "failed", ourCheck / refCheck);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "check and repair", "database and pictures", ourCheck, "sqlite3+find", refCheck, ourCheck / refCheck, "<= 1.5", peakRssKb() / 1024);
    std::printf("peak memory %lld KiB (goal < 200 MB)\n", peakRssKb());
    return 0;
}
