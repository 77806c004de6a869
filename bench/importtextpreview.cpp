// The text import wizard's preview alone (not the import, which
// bench/run-contactimport.sh times), for bench/run-importtextpreview.sh, which times
// it as a whole process against sqlite3 importing the same file into an
// in-memory table with ".import --csv":
//   bench_importtextpreview make <location> <csv> <MB>
//       an empty data location and an agency's contact export of about MB megabytes
//   bench_importtextpreview preview <location> <csv>
//       the wizard opened on the file, every field mapped, and taken from step 2
//       to step 3 (the preview, its first rows painted); prints
//       "rows seconds-inside MB-above-the-start"
#include "BenchPropertyData.h"
#include "BenchDataMod.h"
#include "BuiltInIconStyle.h"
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
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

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
    qint64 written = 0;
    for (qint64 i = 0; written < bytes; ++i) {
        chunk += i % 3 ? "Mr," : "Mrs,";
        chunk += "First" + QByteArray::number(i) + ",";
        chunk += i % 4 ? "," : "Anne,";
        chunk += "Last" + QByteArray::number(i % 9973) + ",";
        chunk += i % 5 ? "\"" + QByteArray::number(i % 700) + " Long Road, Flat " + QByteArray::number(i % 9) + "\","
                       : "\"" + QByteArray::number(i % 700) + " Quay\r\nHarbour Side\",";
        chunk += QByteArray(towns[i % 8]) + ",,";
        chunk += "PC" + QByteArray::number(i % 100000) + ",UK,";
        chunk += "01 " + QByteArray::number(100000 + i % 900000) + ",";
        chunk += i % 2 ? "07 " + QByteArray::number(i) + "," : ",";
        chunk += "c" + QByteArray::number(i) + "@example.com,";
        chunk += i % 7 ? "," : "Surveyor,";
        chunk += i % 6 ? "\"Wants a \"\"garden\"\", near schools\"\r\n" : "\r\n";
        if (chunk.size() > (1 << 20)) {
            written += f.write(chunk);
            chunk.clear();
        }
    }
    written += f.write(chunk);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList a = app.arguments();
    const QString location = a.value(2) + QStringLiteral("/");
    if (a.size() == 5 && a[1] == QLatin1String("make")) {
        QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
        CreatePropertyDatabase(location + QStringLiteral("Data/properties.sqlite"), benchDefinitionsFolder());
        std::printf("%.1f\n", writeCsv(a[3], a[4].toLongLong() * 1024 * 1024) / 1048576.0);
        return 0;
    }
    if (a.size() != 4 || a[1] != QLatin1String("preview")) {
        std::fprintf(stderr, "usage: bench_importtextpreview make <location> <csv> <MB> | preview <location> <csv>\n");
        return 2;
    }
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    if (!openBenchDataMod(dm, location))
        return 1;
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    const qint64 rssBefore = currentRssKb();

    TFormImportContacts wizard(contacts);
    wizard.show();
    wizard.fileNameBox()->setText(a[3]);
    wizard.next();   // step 1 to 2: the header
    static const char* columns[] = {"Title", "FirstName", "MiddleName", "LastName", "HomeStreet", "HomeCity", "HomeCounty",
                                    "HomePostcode", "HomeCountry", "HomePhone", "HomeMobile", "HomeEmail", "BusinessJobTitle",
                                    "ContactNotes"};
    for (int i = 0; i < int(std::size(columns)); ++i)
        wizard.wizard().fields.setMapping(i, QLatin1String(columns[i]));
    QElapsedTimer t;
    t.start();
    wizard.next();   // step 2 to 3: the preview
    wizard.tvData()->viewport()->repaint();
    QCoreApplication::processEvents();
    const double secs = t.nsecsElapsed() / 1e9;
    const int rows = wizard.tvData()->model()->rowCount();
    if (wizard.step() != 3 || rows == 0) {
        std::fprintf(stderr, "the preview did not open: %s\n", qPrintable(prompts->texts().join(QLatin1Char('|'))));
        return 1;
    }
    std::printf("%d %.3f %.0f\n", rows, secs, (peakRssKb() - rssBefore) / 1024.0);
    return 0;
}
