// Benchmark helper for bench/run-recordview.sh.
//   bench_recordview make <location> <count> <photos folder>
//       a data location of <count> properties; the first 1,000 in list order
//       get 10 pictures each, hard links to the photographs given
//   bench_recordview step <location> <tab> <steps>
//       the record view (offscreen) stepped with Next <steps> times on the
//       tab (0 Main, 3 Images); prints ms, peak KiB after 100 steps and at the end
//   bench_recordview script <location> <tab> <steps> <files list>
//       writes the reference's SQL (the list query, then the same row and
//       detail queries) to stdout and the picture files shown to <files list>
//   bench_recordview addall-prepare <location>
//       a selection holding every other property, then the database copied to
//       Data/before.sqlite; prints the selection's ID
//   bench_recordview addall <location>
//       Add All Displayed to that selection; prints ms inside the process and the rows added

#include "BenchPropertyData.h"
#include "BenchDataMod.h"
#include "BuiltInIconStyle.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "PropertyListQuery.h"
#include "PropertySelections.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <unistd.h>

namespace {

QList<int> firstIDs(DbConnection& db, int n)
{
    QList<int> ids;
    db.forEachRow(QStringLiteral("SELECT PropertyID FROM Properties ORDER BY PropertyID LIMIT :N"), {{QStringLiteral("N"), n}},
                  [&](const QVariantList& r) { ids << r[0].toInt(); });
    return ids;
}

int make(const QString& location, int count, const QString& photos)
{
    QDir().mkpath(location + QStringLiteral("/Data/Property Images"));
    const QString file = location + QStringLiteral("/Data/properties.sqlite");
    makeBenchProperties(file, count);
    QStringList sources = QDir(photos).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (sources.isEmpty())
        return 1;
    DbConnection db(file);
    Transaction t(db);
    // The first property and the 1,000 that Next steps to.
    const QList<int> ids = firstIDs(db, 1001);
    int n = 0;
    for (int id : ids) {
        db.exec(QStringLiteral("DELETE FROM Images WHERE PropertyID = :P"), {{QStringLiteral("P"), id}});
        for (int k = 1; k <= 10; ++k) {
            const QString name = QStringLiteral("Property_%1_%2.jpg").arg(id).arg(k);
            const QString target = location + QStringLiteral("/Data/Property Images/") + name;
            const QString source = photos + QLatin1Char('/') + sources[n++ % sources.size()];
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 && !QFileInfo::exists(target))
                return 1;
            db.exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageCaption, ImageFileName, SortID) VALUES (:P, 'View', :F, :K)"),
                    {{QStringLiteral("P"), id}, {QStringLiteral("F"), name}, {QStringLiteral("K"), k}});
        }
        db.exec(QStringLiteral("UPDATE Properties SET DefaultImageID = (SELECT MIN(ImageID) FROM Images WHERE PropertyID = :P) "
                               "WHERE PropertyID = :P"),
                {{QStringLiteral("P"), id}});
    }
    t.commit();
    return 0;
}

struct Program {
    TDataMod dm;
    TDataModProperties properties;
    explicit Program(const QString& location)
    {
        if (!openBenchDataMod(dm, location))
            return;
        properties.attachDataMod(&dm);
        properties.RefreshPropertiesQuery(true);
    }
};

int step(const QString& location, int tab, int steps)
{
    Program p(location);
    if (!p.dm.Connected())
        return 1;
    TFormPropertiesRecordView view;
    view.resize(900, 650);
    view.show();
    view.setActiveTab(tab);
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    qint64 after100 = 0;
    for (int i = 0; i < steps; ++i) {
        p.properties.list()->moveNext();
        QApplication::processEvents();
        if (i == 99)
            after100 = peakRssKb();
    }
    std::printf("%lld %lld %lld\n", timer.elapsed(), after100, peakRssKb());
    return 0;
}

// The statements the record view runs per step, and the picture it shows.
int script(const QString& location, int tab, int steps, const QString& filesList)
{
    DbConnection db(location + QStringLiteral("/Data/properties.sqlite"), DbConnection::Mode::ReadOnly);
    const QList<int> ids = firstIDs(db, steps + 1).mid(1);
    QFile files(filesList);
    if (!files.open(QIODevice::WriteOnly))
        return 1;
    QTextStream out(stdout);
    QTextStream list(&files);
    const QString images = location + QStringLiteral("/Data/Property Images/");
    // The program loads the property list before the record view shows a row.
    out << BuildPropertyListSQL({}).sql << ";\n";
    for (int id : ids) {
        out << "SELECT * FROM properties WHERE PropertyID = " << id << ";\n";
        if (tab == 0) {
            out << "SELECT ImageFileName FROM Images WHERE ImageID = (SELECT DefaultImageID FROM Properties WHERE PropertyID = " << id
                << ");\n";
            out << "SELECT * FROM Branches;\n";
        } else {
            out << "SELECT * FROM images WHERE PropertyID = " << id << " ORDER BY SortID;\n";
        }
        const QString name = db.stringValue(tab == 0 ? QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageID = "
                                                                      "(SELECT DefaultImageID FROM Properties WHERE PropertyID = :P)")
                                                     : QStringLiteral("SELECT ImageFileName FROM Images WHERE PropertyID = :P ORDER BY SortID LIMIT 1"),
                                            {{QStringLiteral("P"), id}});
        if (!name.isEmpty())
            list << images << name << "\n";
    }
    return 0;
}

int addAllPrepare(const QString& location)
{
    {
        Program p(location);
        if (!p.dm.Connected())
            return 1;
        ScopedScriptedPrompts prompts;
        p.dm.ExecSQL(QStringLiteral("DELETE FROM PropertySelections"));
        p.dm.ExecSQL(QStringLiteral("DELETE FROM SelectionDefs"));
        CreateSelection(p.dm, QStringLiteral("Everything"));
        CurrentSelectionID = int(p.dm.GetSQLIntegerValue(QStringLiteral("SELECT MAX(SelectionID) FROM SelectionDefs")));
        const QList<int> ids = p.properties.GetDisplayedPropertyIDs();
        QList<int> half;
        for (int i = 0; i < ids.size(); i += 2)
            half << ids[i];
        AddPropertiesToSelection(p.dm, half);
        p.dm.CloseDatabase();
    }
    QFile::remove(location + QStringLiteral("/Data/before.sqlite"));
    QFile::copy(location + QStringLiteral("/Data/properties.sqlite"), location + QStringLiteral("/Data/before.sqlite"));
    std::printf("%d\n", CurrentSelectionID);
    return 0;
}

int addAll(const QString& location)
{
    Program p(location);
    if (!p.dm.Connected())
        return 1;
    ScopedScriptedPrompts prompts;
    CurrentSelectionID = int(p.dm.GetSQLIntegerValue(QStringLiteral("SELECT MAX(SelectionID) FROM SelectionDefs")));
    QElapsedTimer timer;
    timer.start();
    const int added = AddPropertiesToSelection(p.dm, p.properties.GetDisplayedPropertyIDs());
    std::printf("%lld %d\n", timer.elapsed(), added);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList a = app.arguments();
    try {
        if (a.size() == 5 && a[1] == QLatin1String("make"))
            return make(a[2], a[3].toInt(), a[4]);
        if (a.size() == 5 && a[1] == QLatin1String("step"))
            return step(a[2], a[3].toInt(), a[4].toInt());
        if (a.size() == 6 && a[1] == QLatin1String("script"))
            return script(a[2], a[3].toInt(), a[4].toInt(), a[5]);
        if (a.size() == 3 && a[1] == QLatin1String("addall-prepare"))
            return addAllPrepare(a[2]);
        if (a.size() == 3 && a[1] == QLatin1String("addall"))
            return addAll(a[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "bench_recordview: bad arguments\n");
    return 2;
}
