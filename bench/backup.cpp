// Backup, restore and check and repair of one data location, for
// bench/run-backup.sh, which times each as a whole process against its
// reference tools:
//   backup  against "zip -r -n .jpg:.jpeg:.png:.jp2" of the same folder,
//   restore against "unzip -q" plus sqlite3 "PRAGMA integrity_check",
//   unpack  against "unzip -q",
//   check   against sqlite3 "PRAGMA integrity_check" plus "find" over the pictures.
// How soon Cancel is honoured is measured inside the process (no tool has it).
//   bench_backup make <location> <database MB> <photographs>
//   bench_backup office <location> <properties> <photographs per property>
//                                                   an agency's location: photographs of about
//                                                   200 KB each, a few rooms' text per property
//   bench_backup backup <location> <backup file>    prints the seconds DoBackup took inside
//   bench_backup restore <location> <backup file>   the wizard's restore of everything the
//                                                   archive holds (unpacking, exchange, check
//                                                   and repair); prints the seconds inside
//   bench_backup unpack <backup file> <folder>      prints the seconds UnpackBackup took inside
//   bench_backup cancel <backup file> <folder>      prints the seconds from Cancel to the end, and
//                                                   whether the folder was removed
//   bench_backup check <location>                   prints "ok|failed seconds-inside seconds-before", the
//                                                   latter from Qt's start to the check (opening the
//                                                   location, signing in, the exclusive operation lock)
//   bench_backup start                              starts and exits: the floor of every whole-process
//                                                   run of this program, the same libraries loaded
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>

#include "Backup.h"
#include "BenchPropertyData.h"
#include "DBCheckAndRepair.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "PropertyDatabase.h"
#include "QvFileUtils.h"
#include "QvZip.h"
#include "Restore.h"
#include "Transaction.h"

namespace {

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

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

// count photographs named photo1.jpg...; property photographs of about 200 KB when big.
void makePhotos(const QString& folder, int count, bool big = false)
{
    QDir().mkpath(folder);
    QRandomGenerator rng(7);
    QImage img = big ? QImage(840, 630, QImage::Format_RGB32) : QImage(320, 240, QImage::Format_RGB32);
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

void fillOffice(const QString& file, int properties, int perProperty)
{
    DbConnection db(file);
    const QString rooms = QStringLiteral("Lounge 4.2m x 3.8m with a bay window and an open fire. ").repeated(30);
    Transaction t(db);
    int photo = 0;
    for (int id = 1; id <= properties; ++id) {
        db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, City, Description) VALUES (:ID, :C, :City, :D)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("C"), QStringLiteral("Property %1").arg(id)},
                 {QStringLiteral("City"), QStringLiteral("Town %1").arg(id % 97)}, {QStringLiteral("D"), rooms + QString::number(id)}});
        for (int k = 0; k < perProperty; ++k)
            db.exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName, SortID) VALUES (:ID, :F, :S)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("F"), QStringLiteral("photo%1.jpg").arg(++photo)}, {QStringLiteral("S"), k}});
    }
    db.exec(QStringLiteral("UPDATE PropertyKey SET LastKey = :N"), {{QStringLiteral("N"), properties}});
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt's own start is the floor ("start"): timed from here, the rest before the check.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("start") && a.size() == 2)
        return 0;
    if (mode == QLatin1String("make") && a.size() == 5) {
        const QString data = a[2] + QStringLiteral("/Data/");
        QDir().mkpath(data);
        const QString file = data + QLatin1String(PropertyDatabaseFileName);
        CreatePropertyDatabase(file, benchDefinitionsFolder());
        fill(file, a[3].toLongLong(), a[4].toInt());
        makePhotos(data + QStringLiteral("Property Images"), a[4].toInt());
        QDir().mkpath(data + QStringLiteral("Contact Images"));
        return 0;
    }
    if (mode == QLatin1String("office") && a.size() == 5) {
        const QString data = a[2] + QStringLiteral("/Data/");
        QDir().mkpath(data);
        const QString file = data + QLatin1String(PropertyDatabaseFileName);
        CreatePropertyDatabase(file, benchDefinitionsFolder());
        fillOffice(file, a[3].toInt(), a[4].toInt());
        makePhotos(data + QStringLiteral("Property Images"), a[3].toInt() * a[4].toInt(), true);
        QDir().mkpath(data + QStringLiteral("Contact Images"));
        return 0;
    }
    QElapsedTimer t;
    if ((mode == QLatin1String("unpack") || mode == QLatin1String("cancel")) && a.size() == 4) {
        if (mode == QLatin1String("unpack")) {
            t.start();
            UnpackBackup(a[2], a[3], {});
            std::printf("%.3f\n", seconds(t));
            return 0;
        }
        try {
            UnpackBackup(a[2], a[3], [&](double f) {
                if (f < 0.5)
                    return true;
                if (!t.isValid())
                    t.start();
                return false;
            });
        } catch (const EZipCancelled&) {
        }
        std::printf("%.3f %s\n", t.isValid() ? seconds(t) : -1.0, QFileInfo::exists(a[3]) ? "no" : "yes");
        return 0;
    }
    const bool backup = mode == QLatin1String("backup") && a.size() == 4;
    const bool restore = mode == QLatin1String("restore") && a.size() == 4;
    if (!backup && !restore && (mode != QLatin1String("check") || a.size() != 3)) {
        std::fprintf(stderr, "usage: bench_backup make <location> <MB> <photographs> | office <location> <properties> <per property> | "
                             "backup <location> <file> | restore <location> <file> | "
                             "unpack <file> <folder> | cancel <file> <folder> | check <location> | start\n");
        return 2;
    }
    TDataMod dm;
    dm.OpenDatabase(a[2] + QStringLiteral("/"));
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the location\n");
        return 1;
    }
    if (backup) {
        t.start();
        DoBackup(dm, a[3], BackupDatabase | BackupImages, {});
        std::printf("%.3f\n", seconds(t));
        return 0;
    }
    if (restore) {
        // As the wizard: unpack inside the location, restore what the archive holds.
        t.start();
        const QString work = GetUniqueFolderName(dm.dataLocation(), QStringLiteral("temp_restore"));
        UnpackBackup(a[3], work, {});
        RestoreServices services;
        services.checkAndRepair = [](TDataMod& d) { return CheckAndRepairDatabase(d, {}); };
        const QStringList failures = DoRestore(dm, work, DetectRestoreComponents(work), services);
        QDir(work).removeRecursively();
        const double secs = seconds(t);
        if (!failures.isEmpty()) {
            std::fprintf(stderr, "restore failed: %s\n", qPrintable(failures.join(QLatin1Char('|'))));
            return 1;
        }
        std::printf("%.3f\n", secs);
        return 0;
    }
    if (!dm.BeginExclusiveOperation(QStringLiteral("Check and Repair")))
        return 1;
    const double signingIn = seconds(sinceStart);
    t.start();
    const bool ok = CheckAndRepairDatabase(dm, {});
    const double secs = seconds(t);
    dm.EndExclusiveOperation();
    std::printf("%s %.3f %.3f\n", ok ? "ok" : "failed", secs, signingIn);
    return ok ? 0 : 1;
}
