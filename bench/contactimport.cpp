// The contact import itself (not the wizard's preview), for
// bench/run-contactimport.sh, which compares it with sqlite3 inserting the
// same rows with ".import --csv" into a table of the same columns and indexes:
//   bench_contactimport make <location> <csv> <vcf> <count>
//       an empty data location, and count contacts as a text file and as vCards
//   bench_contactimport text <location> <csv>
//       the wizard's import of every row (its preview built before the clock starts)
//   bench_contactimport vcard <location> <vcf>
//       the address-book import of every card
// Both imports print "imported seconds-inside".
#include "BenchContactData.h"
#include "ContactImport.h"
#include "ContactSources.h"
#include "BenchDataMod.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "ImportContactsText.h"
#include "PromptService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The columns of the text file, named as the Contacts columns they go into.
const char* const Columns[] = {"Title", "FirstName", "LastName", "HomeStreet", "HomeCity", "HomePostcode", "HomePhone",
                               "HomeMobile", "HomeEmail", "BusinessJobTitle", "ContactNotes"};

QStringList contactValues(int i)
{
    return {i % 3 ? QStringLiteral("Mr") : QStringLiteral("Mrs"), benchContactFirst(i), benchContactLast(i),
            QStringLiteral("%1 Long Road, Flat %2").arg(i % 700).arg(i % 9), benchContactCity(i),
            QStringLiteral("PC%1").arg(i % 100000), QStringLiteral("01 %1").arg(100000 + i % 900000),
            i % 2 ? QStringLiteral("07 %1").arg(i) : QString(), QStringLiteral("c%1@example.com").arg(i),
            i % 7 ? QString() : QStringLiteral("Surveyor"), i % 6 ? QStringLiteral("Wants a garden") : QString()};
}

QByteArray csvField(const QString& value)
{
    QByteArray v = value.toUtf8();
    if (v.contains(',') || v.contains('"'))
        v = '"' + v.replace("\"", "\"\"") + '"';
    return v;
}

bool writeFiles(const QString& csvFile, const QString& vcfFile, int count)
{
    QFile csv(csvFile), vcf(vcfFile);
    if (!csv.open(QIODevice::WriteOnly) || !vcf.open(QIODevice::WriteOnly))
        return false;
    QByteArray header;
    for (const char* c : Columns)
        header += QByteArray(header.isEmpty() ? "" : ",") + c;
    csv.write(header + "\r\n");
    QByteArray a, b;
    for (int i = 1; i <= count; ++i) {
        const QStringList v = contactValues(i);
        QByteArray line;
        for (int k = 0; k < v.size(); ++k)
            line += (k ? "," : "") + csvField(v[k]);
        a += line + "\r\n";
        b += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + v[2].toUtf8() + ";" + v[1].toUtf8() + ";;" + v[0].toUtf8() + ";\r\n";
        b += "FN:" + v[1].toUtf8() + " " + v[2].toUtf8() + "\r\n";
        b += "ADR;TYPE=HOME:;;" + v[3].toUtf8().replace(",", "\\,") + ";" + v[4].toUtf8() + ";;" + v[5].toUtf8() + ";\r\n";
        b += "TEL;TYPE=HOME:" + v[6].toUtf8() + "\r\n";
        if (!v[7].isEmpty())
            b += "TEL;TYPE=CELL:" + v[7].toUtf8() + "\r\n";
        b += "EMAIL:" + v[8].toUtf8() + "\r\n";
        if (!v[9].isEmpty())
            b += "TITLE:" + v[9].toUtf8() + "\r\n";
        if (!v[10].isEmpty())
            b += "NOTE:" + v[10].toUtf8() + "\r\n";
        b += "END:VCARD\r\n";
        if (a.size() > (1 << 20)) {
            csv.write(a);
            vcf.write(b);
            a.clear();
            b.clear();
        }
    }
    csv.write(a);
    vcf.write(b);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString location = a.value(2) + QStringLiteral("/");
    if (a.size() == 6 && a[1] == QLatin1String("make")) {
        QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
        CreatePropertyDatabase(location + QStringLiteral("Data/properties.sqlite"), benchDefinitionsFolder());
        return writeFiles(a[3], a[4], a[5].toInt()) ? 0 : 1;
    }
    if (a.size() != 4 || (a[1] != QLatin1String("text") && a[1] != QLatin1String("vcard"))) {
        std::fprintf(stderr, "usage: bench_contactimport make <location> <csv> <vcf> <count> | text <location> <csv> | "
                             "vcard <location> <vcf>\n");
        return 2;
    }
    // Every question takes its default answer: start the import.
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    if (!openBenchDataMod(dm, location))
        return 1;
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    int imported = 0;
    QElapsedTimer t;
    if (a[1] == QLatin1String("text")) {
        TImportContactsText wizard(contacts);
        wizard.ReadHeader(a[3], QStringLiteral(","));
        for (int i = 0; i < int(std::size(Columns)); ++i)
            wizard.fields.setMapping(i, QLatin1String(Columns[i]));
        wizard.BuildPreview();
        t.start();
        imported = wizard.DoImport();
    } else {
        contactSourceHooks().chooseVCardFiles = [&a](const QString&) { return QStringList{a[3]}; };
        t.start();
        ImportWABContacts(contacts, {});
        imported = int(dm.DatabaseProperties().intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts")));
    }
    const double secs = t.nsecsElapsed() / 1e9;
    const QString last = prompts->texts().value(prompts->texts().size() - 1);
    if (imported == 0 || last.startsWith(QLatin1String("Failed"))) {
        std::fprintf(stderr, "the import failed: %s\n", qPrintable(prompts->texts().join(QLatin1Char('|'))));
        return 1;
    }
    std::printf("%d %.3f\n", imported, secs);
    return 0;
}
