// Contact import from a text file: reading and previewing a large CSV in the
// wizard (step 2 to step 3, every field mapped, the first rows painted)
// against sqlite3 importing the same file into an in-memory table with
// ".import --csv", in the same run; medians of several runs. Also the peak
// memory of this process against the size of the file.
// Usage: bench_importtext [size in MB] [runs]
#include "BenchSupport.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "FrmImportContacts.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// An empty VORN_SYSTEM_DIR counts as unset. The path is then relative to the working directory, so
// the program has to be started from the folder that holds "system".
QString definitionsFolder()
{
    const QByteArray env = qgetenv("VORN_SYSTEM_DIR");
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("Database Definitions"));
    return QDir::current().filePath(QStringLiteral("system/Database Definitions"));
}

// An agency's contact export: quoted fields with commas and line breaks,
// doubled quotes and empty fields.
qint64 writeCsv(const QString& file, qint64 bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.write("Title,First Name,Middle Name,Last Name,Street,City,County,Postcode,Country,Home Phone,Mobile,E-mail,"
            "Job Title,Notes\r\n");
    static const char* towns[] = {"Oslo", "Bergen", "Leeds", "York", "Rome", "Lyon", "Porto", "Cork"};
    QByteArray chunk;
    // Counts flushed bytes only, without the header, so the loop ends right after a flush and the
    // file runs slightly over the size asked for: 1 MB stops after one flush of just over
    // 1,048,576 bytes.
    qint64 written = 0;
    for (qint64 i = 0; written < bytes; ++i) {
        // The remainders of i decide which fields are filled, so the same size gives the same
        // file. Row 0 is Mrs First0 Anne Last0 with a two-line street, no mobile, a job title and
        // no notes; row 1 is Mr First1 without a middle name, with a one-line street, a mobile and
        // quoted notes.
        chunk += i % 3 ? "Mr," : "Mrs,";
        chunk += "First" + QByteArray::number(i) + ",";
        chunk += i % 4 ? "," : "Anne,";
        chunk += "Last" + QByteArray::number(i % 9973) + ",";
        // Every fifth street has a line break inside its quotes, so the file has more lines than
        // contacts and cannot be split at line ends.
        chunk += i % 5 ? "\"" + QByteArray::number(i % 700) + " Long Road, Flat " + QByteArray::number(i % 9) + "\","
                       : "\"" + QByteArray::number(i % 700) + " Quay\r\nHarbour Side\",";
        // The second comma is the empty County field; without it every later value would move one
        // column to the left.
        chunk += QByteArray(towns[i % 8]) + ",,";
        chunk += "PC" + QByteArray::number(i % 100000) + ",UK,";
        chunk += "01 " + QByteArray::number(100000 + i % 900000) + ",";
        chunk += i % 2 ? "07 " + QByteArray::number(i) + "," : ",";
        chunk += "c" + QByteArray::number(i) + "@example.com,";
        chunk += i % 7 ? "," : "Surveyor,";
        chunk += i % 6 ? "\"Wants a \"\"garden\"\", near schools\"\r\n" : "\r\n";
        // Writing in pieces of about 1 MiB keeps the whole file out of this process's memory,
        // whose peak is reported at the end.
        if (chunk.size() > (1 << 20)) {
            written += f.write(chunk);
            chunk.clear();
        }
    }
    written += f.write(chunk);
    return written;
}

// The time covers starting the processes as well as the import. A failed run ends the whole
// benchmark, since there would be nothing to compare with.
double runSqlite3(const QString& csv, qint64* peakKb)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    // The %M format makes time write the peak resident size in kB to stderr. Table t does not
    // exist yet, so .import creates it and takes the column names from the header row.
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("sqlite3"), QStringLiteral(":memory:"),
             QStringLiteral(".import --csv '%1' t").arg(csv), QStringLiteral("SELECT COUNT(*) FROM t;")});
    // -1 lifts QProcess's default limit of 30 seconds, which a large file could exceed.
    p.waitForFinished(-1);
    const double secs = t.nsecsElapsed() / 1e9;
    // Messages from sqlite3 share this stream with the memory figure. time writes after its child
    // has ended, so the figure is the last line.
    const QByteArray err = p.readAllStandardError().trimmed();
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", err.constData());
        std::exit(1);
    }
    *peakKb = err.split('\n').last().trimmed().toLongLong();
    return secs;
}

} // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before QApplication is constructed, which picks the platform
    // plugin. The temporary config folder keeps the run away from the user's own settings.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const qint64 megabytes = app.arguments().value(1, QStringLiteral("100")).toLongLong();
    // At least one run, so that the medians have a value; 0 or text that is not a number also
    // gives 1.
    const int runs = std::max(1, app.arguments().value(2, QStringLiteral("5")).toInt());

    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
    CreatePropertyDatabase(location + QStringLiteral("Data/properties.sqlite"), definitionsFolder());
    const QString csv = dir.path() + QStringLiteral("/contacts.csv");
    std::printf("writing a %lld MB contacts file ...\n", megabytes);
    const qint64 size = writeCsv(csv, megabytes * 1024 * 1024);

    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    // Taken with the database open but before the wizard exists, so the growth printed later
    // leaves out Qt's and the database's own start.
    const qint64 rssBefore = currentRssKb();

    TFormImportContacts wizard(contacts);
    wizard.show();
    wizard.fileNameBox()->setText(csv);
    wizard.next();   // step 1 to 2: the header
    // Entry i is the target of CSV column i, so the order must follow the header in writeCsv:
    // index 6, County, goes to HomeCounty.
    static const char* columns[] = {"Title", "FirstName", "MiddleName", "LastName", "HomeStreet", "HomeCity", "HomeCounty",
                                    "HomePostcode", "HomeCountry", "HomePhone", "HomeMobile", "HomeEmail", "BusinessJobTitle",
                                    "ContactNotes"};
    for (int i = 0; i < int(std::size(columns)); ++i)
        wizard.wizard().fields.setMapping(i, QLatin1String(columns[i]));

    std::vector<double> ours, reference;
    qint64 referencePeak = 0;
    int rows = 0;
    for (int r = 0; r < runs; ++r) {
        // The first round starts at step 2; later ones stand at step 3 and go back before the
        // clock starts.
        if (wizard.step() == 3)
            wizard.back();
        QElapsedTimer t;
        t.start();
        wizard.next();   // step 2 to 3: the preview
        // repaint() paints at once, so drawing the first rows falls inside the measured time.
        wizard.tvData()->viewport()->repaint();
        QCoreApplication::processEvents();
        ours.push_back(t.nsecsElapsed() / 1e9);
        rows = wizard.tvData()->model()->rowCount();
        if (wizard.step() != 3 || rows == 0) {
            std::fprintf(stderr, "the preview did not open: %s\n", qPrintable(prompts->texts().join(QLatin1Char('|'))));
            return 1;
        }
        // Running sqlite3 in the same round exposes both sides to similar machine load.
        // referencePeak is overwritten each time, so the figure printed is that of the last run.
        reference.push_back(runSqlite3(csv, &referencePeak));
    }
    const qint64 peak = peakRssKb();
    const double o = median(ours), ref = median(reference);
    const double fileMb = size / 1048576.0;
    const double growthMb = (peak - rssBefore) / 1024.0;
    std::printf("file: %.1f MB, %d contacts, %d runs\n", fileMb, rows, runs);
    std::printf("ours (step 2 to 3): median %.3f s\n", o);
    std::printf("sqlite3 :memory: .import --csv: median %.3f s (peak %lld MB)\n", ref, referencePeak / 1024);
    // The targets are only printed; missing one does not change the exit code.
    std::printf("time ratio: %.2f (target <= 2)\n", o / ref);
    std::printf("memory: process peak %.0f MB, %.0f MB above the start; peak / file %.2f (target < 3)\n", peak / 1024.0,
                growthMb, peak / 1024.0 / fileMb);
    std::printf("RESULT\timport text, step 2 to 3\t%.0f MB\t%.3f s\tsqlite3 %.3f s\t%.2f\t<= 2, memory < 3x file\t%.0f MB\n", fileMb, o,
                ref, o / ref, peak / 1024.0);
    return 0;
}
