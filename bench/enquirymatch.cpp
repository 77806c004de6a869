// Matching enquiries: 1,000 enquiries against 50,000 properties (20 hotlist
// rows each, the installed default filter), "Match All Enquiries" answered
// Yes, against sqlite3 adding the same hotlist rows in one set-based
// statement on a copy of the same database; then the reverse match of one
// property against 10,000 enquiries, against sqlite3 doing the same insert.
// While Match All runs, a second process probes the database every 50 ms
// with an immediate read (no busy wait) and with a write as an ordinary copy
// makes it (with the program's busy wait), and reports the longest time it
// was refused, and how long a read as an ordinary copy makes it (with the
// program's busy wait) waited. With --copies N, N more processes do what
// ordinary copies do meanwhile (take numbers, create properties, match one
// property, open the database) and report every failure. Match All writes
// its rows in chunks: their number, the longest hold of the write lock and
// the longest commit are printed, and how long the search took and how
// often it read the properties (at most about once a second while other
// copies write).
// Usage: bench_enquirymatch [--copies N] [properties] [enquiries [first chunk rows [chunk ms]]]
#include "BenchEnquiryData.h"
#include "BenchPropertyData.h"
#include "DbConnection.h"
#include "Globals.h"
#include "PromptService.h"

#include "DbError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace {

void addEnquiries(const QString& file, int firstID, int count, int propertyCount)
{
    DbConnection db(file);
    Transaction t(db);
    std::mt19937 rng(firstID);
    const int maxPropertyID = propertyCount * 3 + 7;
    for (int i = 0; i < count; ++i) {
        const int id = firstID + i;
        const int minPrice = 50000 + int(rng() % 200) * 1000;
        db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, MatchMinPrice, MinPrice, MatchMaxPrice, "
                               "MaxPrice, MatchMinBedrooms, MinBedrooms, MatchMaxBedrooms, MaxBedrooms, MatchMinFloorArea, "
                               "MinFloorAreaSI, MatchMaxFloorArea, MaxFloorAreaSI, MatchMarkets, MatchLocations) VALUES "
                               "(:ID, :C, '2026-01-01', :A, :MinP, :B, :MaxP, :Bd, 2, 0, NULL, :F, 60, :F2, 250.5, :M, :L)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("C"), 1 + i % 2000},
                 {QStringLiteral("A"), int(i % 2 == 0)},
                 {QStringLiteral("MinP"), minPrice},
                 {QStringLiteral("B"), int(i % 3 != 0)},
                 {QStringLiteral("MaxP"), minPrice + 150000},
                 {QStringLiteral("Bd"), int(i % 4 == 0)},
                 {QStringLiteral("F"), int(i % 5 == 0)},
                 {QStringLiteral("F2"), int(i % 7 == 0)},
                 {QStringLiteral("M"), int(i % 3 == 0)},
                 {QStringLiteral("L"), int(i % 4 == 1)}});
        if (i % 3 == 0)
            db.exec(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (:ID, :M)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("M"), 1 + i % 4}});
        if (i % 4 == 1)
            db.exec(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (:ID, :L), (:ID, :L2)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("L"), 1 + i % 5}, {QStringLiteral("L2"), 1 + (i + 2) % 5}});
        for (int k = 0; k < 20; ++k)
            db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (:ID, :P)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("P"), 3 + int(rng() % maxPropertyID)}});
    }
    db.exec(QStringLiteral("UPDATE EnquiryKey SET LastKey = (SELECT MAX(EnquiryID) FROM Enquiries)"));
    t.commit();
}

// Count and digest of the hotlist rows, to compare two databases.
QPair<qint64, QByteArray> hotlistDigest(const QString& file)
{
    DbConnection db(file, DbConnection::Mode::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Md5);
    qint64 n = 0;
    db.forEachRow(QStringLiteral("SELECT EnquiryID, PropertyID FROM EnquiryProperties ORDER BY EnquiryID, PropertyID"), {},
                  [&](const QVariantList& row) {
                      h.addData(QByteArray::number(row[0].toLongLong()) + ',' + QByteArray::number(row[1].toLongLong()) + ';');
                      ++n;
                  });
    return {n, h.result().toHex()};
}

// The probing second process: every 50 ms an immediate read (no busy wait,
// on a thread of its own so that a waiting write never delays it) and every
// 50 ms a write as an ordinary copy makes it (with the program's busy wait);
// runs until the stop file appears, then prints one line with its findings.
int probe(const QString& file, const QString& stopFile)
{
    std::atomic<bool> stop{false};
    qint64 readMax = 0;
    int reads = 0, readsRefused = 0;
    QThread* reading = QThread::create([&] {
        DbConnection reader(file, DbConnection::Mode::ReadOnly);
        reader.setBusyWait(0);
        QElapsedTimer clock;
        clock.start();
        qint64 refusedSince = -1;
        while (!stop) {
            ++reads;
            try {
                reader.value(QStringLiteral("SELECT COUNT(*) FROM Agency"));
                if (refusedSince >= 0)
                    readMax = qMax(readMax, clock.elapsed() - refusedSince);
                refusedSince = -1;
            } catch (const std::exception&) {
                ++readsRefused;
                if (refusedSince < 0)
                    refusedSince = clock.elapsed();
            }
            QThread::msleep(50);
        }
        if (refusedSince >= 0)
            readMax = qMax(readMax, clock.elapsed() - refusedSince);
    });
    reading->start();
    // A read as an ordinary copy makes it: it waits, and must never fail.
    qint64 waitedReadMax = 0;
    int waitedReads = 0, waitedReadFailures = 0;
    QThread* waitingRead = QThread::create([&] {
        DbConnection reader(file, DbConnection::Mode::ReadOnly);
        while (!stop) {
            ++waitedReads;
            QElapsedTimer wait;
            wait.start();
            try {
                reader.value(QStringLiteral("SELECT COUNT(*) FROM Agency"));
            } catch (const std::exception&) {
                ++waitedReadFailures;
            }
            waitedReadMax = qMax(waitedReadMax, wait.elapsed());
            QThread::msleep(50);
        }
    });
    waitingRead->start();
    DbConnection writer(file);
    writer.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS BenchProbe (x INTEGER)"));
    qint64 writeMax = 0;
    int writes = 0, failures = 0;
    std::vector<double> waits;
    while (!QFile::exists(stopFile)) {
        ++writes;
        QElapsedTimer wait;
        wait.start();
        try {
            Transaction t(writer);
            writer.exec(QStringLiteral("INSERT INTO BenchProbe (x) VALUES (1)"));
            t.commit();
        } catch (const EDatabaseError&) {
            ++failures;
        }
        writeMax = qMax(writeMax, wait.elapsed());
        waits.push_back(double(wait.elapsed()));
        QThread::msleep(50);
    }
    stop = true;
    reading->wait();
    delete reading;
    waitingRead->wait();
    delete waitingRead;
    std::printf("%d reads without waiting, %d refused, for at most %lld ms in a row; %d reads with the busy wait, the longest "
                "waited %lld ms, %d failed; %d writes, the longest waited %lld ms (median %.0f ms); %d \"database is locked\"\n",
                reads, readsRefused, readMax, waitedReads, waitedReadMax, waitedReadFailures, writes, writeMax, median(waits),
                failures + waitedReadFailures);
    return 0;
}

// Another running copy doing ordinary work in turn until the stop file
// appears: take a property number, create a property, match one property
// with the enquiries (adding it to their hotlists), open the database as a
// starting copy does. Prints one line: per kind the count and the longest
// time, then every failure (an exception or an error shown to the user).
int ordinaryCopy(const QString& location, const QString& stopFile, int index, int propertyCount)
{
    ScopedScriptedPrompts prompts;   // questions get their default answer (Yes)
    EnquiriesDisplayMode = 0;
    auto modules = std::make_unique<BenchEnquiryModules>();
    if (!modules->open(location)) {
        std::printf("copy %d: FAILED to open: %s\n", index, qPrintable(modules->dm.LastConnectError));
        return 1;
    }
    QFile(stopFile + QStringLiteral(".ready%1").arg(index)).open(QIODevice::WriteOnly);
    struct Kind {
        const char* name;
        int count = 0;
        qint64 longestMs = 0;
    };
    Kind kinds[] = {{"numbers"}, {"new properties"}, {"one-property matches"}, {"opens"}};
    QStringList failures;
    std::mt19937 rng(index);
    for (int step = index; !QFile::exists(stopFile); ++step) {
        Kind& kind = kinds[step % 4];
        prompts->clear();
        QElapsedTimer t;
        t.start();
        try {
            switch (step % 4) {
            case 0:
                modules->dm.GetNextNumber(QStringLiteral("PropertyKey"));
                break;
            case 1:
                if (modules->props.CreateNewProperty(false) <= 0)
                    failures << QStringLiteral("no property created");
                break;
            case 2: {
                const int i = 1 + int(rng() % quint32(propertyCount));   // the bench data's i-th property
                modules->enq.SearchEnquiriesForProperty(3 * i + i % 7);
                break;
            }
            case 3: {
                BenchEnquiryModules starting;
                if (!starting.open(location))
                    failures << QStringLiteral("open: ") + starting.dm.LastConnectError;
                break;
            }
            }
        } catch (const std::exception& e) {
            failures << QString::fromLatin1(kind.name) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        }
        // A starting copy's modules take over the globals; they are this copy's again.
        DataMod = &modules->dm;
        DataModProperties = &modules->props;
        DataModuleContacts = &modules->contacts;
        DataModuleEnquiries = &modules->enq;
        for (const auto& r : prompts->records())
            if (r.request.kind == PromptKind::Error || r.request.text.contains(QLatin1String("locked"), Qt::CaseInsensitive)
                || r.request.text.contains(QLatin1String("busy"), Qt::CaseInsensitive))
                failures << QString::fromLatin1(kind.name) + QStringLiteral(": ") + r.request.text;
        ++kind.count;
        kind.longestMs = qMax(kind.longestMs, t.elapsed());
        QThread::msleep(20);
    }
    QStringList parts;
    for (const Kind& k : kinds)
        parts << QStringLiteral("%1 %2 (longest %3 ms)").arg(k.count).arg(QLatin1String(k.name)).arg(k.longestMs);
    failures.removeDuplicates();
    std::printf("copy %d: %s; %lld failed%s%s\n", index, qPrintable(parts.join(QStringLiteral(", "))), qint64(failures.size()),
                failures.isEmpty() ? "" : ": ", qPrintable(failures.join(QStringLiteral(" | "))));
    return 0;
}

// The forward match of every enquiry as one statement.
QByteArray setBasedMatch(const QString& filter)
{
    auto bound = [](const char* sw, const char* value, const char* column, const char* op, const char* widen) {
        return QStringLiteral(" AND (NOT COALESCE(e.%1, 0) OR e.%2 IS NULL OR p.%3 IS NULL OR p.%3 %4 e.%2%5)")
            .arg(QLatin1String(sw), QLatin1String(value), QLatin1String(column), QLatin1String(op), QLatin1String(widen));
    };
    auto links = [](const char* sw, const char* table, const char* lookup, const char* key) {
        return QStringLiteral(" AND (NOT COALESCE(e.%1, 0) OR p.%4 IS NULL"
                              " OR NOT EXISTS (SELECT 1 FROM %2 INNER JOIN %3 ON %3.%4 = %2.%4 WHERE %2.EnquiryID = e.EnquiryID)"
                              " OR p.%4 IN (SELECT %2.%4 FROM %2 INNER JOIN %3 ON %3.%4 = %2.%4 WHERE %2.EnquiryID = e.EnquiryID))")
            .arg(QLatin1String(sw), QLatin1String(table), QLatin1String(lookup), QLatin1String(key));
    };
    QString sql = QStringLiteral("BEGIN IMMEDIATE;\nINSERT INTO EnquiryProperties (EnquiryID, PropertyID) "
                                 "SELECT e.EnquiryID, p.PropertyID FROM Enquiries e, Properties p "
                                 "WHERE p.PropertyID IN (%1) "
                                 "AND NOT EXISTS (SELECT 1 FROM EnquiryProperties h WHERE h.EnquiryID = e.EnquiryID "
                                 "AND h.PropertyID = p.PropertyID)")
                      .arg(filter);
    sql += bound("MatchMinPrice", "MinPrice", "Price", ">=", "");
    sql += bound("MatchMaxPrice", "MaxPrice", "Price", "<=", "");
    sql += bound("MatchMinBedrooms", "MinBedrooms", "NumBedrooms", ">=", "");
    sql += bound("MatchMaxBedrooms", "MaxBedrooms", "NumBedrooms", "<=", "");
    sql += bound("MatchMinFloorArea", "MinFloorAreaSI", "FloorAreaSIValue", ">=", " - 1e-10");
    sql += bound("MatchMaxFloorArea", "MaxFloorAreaSI", "FloorAreaSIValue", "<=", " + 1e-10");
    sql += bound("MatchMinPlotArea", "MinPlotAreaSI", "PlotAreaSIValue", ">=", " - 1e-10");
    sql += bound("MatchMaxPlotArea", "MaxPlotAreaSI", "PlotAreaSIValue", "<=", " + 1e-10");
    sql += links("MatchMarkets", "EnquiryMarkets", "Markets", "MarketID");
    sql += links("MatchLocations", "EnquiryLocations", "Locations", "LocationID");
    sql += QStringLiteral(";\nCOMMIT;\n");
    return sql.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--probe"))
        return probe(args.value(2), args.value(3));
    if (args.value(1) == QStringLiteral("--copy"))
        return ordinaryCopy(args.value(2), args.value(3), args.value(4).toInt(), args.value(5).toInt());
    int copies = 0;
    if (args.value(1) == QStringLiteral("--copies")) {
        copies = args.value(2).toInt();
        args.remove(1, 2);
    }
    const int propertyCount = args.value(1, QStringLiteral("50000")).toInt();
    const int enquiryCount = args.value(2, QStringLiteral("1000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    const QString refFile = dir.path() + QStringLiteral("/reference.sqlite");
    std::printf("making %d properties and %d enquiries ...\n", propertyCount, enquiryCount);
    makeBenchProperties(file, propertyCount);
    addEnquiries(file, 1, enquiryCount, propertyCount);
    QFile::copy(file, refFile);

    const QByteArray sys = qgetenv("VORN_SYSTEM_DIR");
    SystemEnquiriesFolder = QDir(sys.isEmpty() ? QStringLiteral("system") : QString::fromLocal8Bit(sys))
                                .filePath(QStringLiteral("System/Enquiries")) + QLatin1Char('/');
    ScopedScriptedPrompts prompts;   // every question answered Yes
    prompts->queueAnswer(PromptYes);

    const qint64 rssBefore = peakRssKb();
    BenchEnquiryModules modules;
    if (!modules.open(location))
        return 1;
    TDataMod& dm = modules.dm;
    TDataModuleEnquiries& enq = modules.enq;
    if (args.size() > 3)
        enq.matchWrite.firstChunkRows = args.value(3).toInt();
    if (args.size() > 4)
        enq.matchWrite.chunkMs = args.value(4).toInt();
    const QString filter = enq.EnquiryFilterSQL();

    const double refSecs = runSqlite3(refFile, setBasedMatch(filter), true);
    const QString stopFile = dir.path() + QStringLiteral("/stop-probe");
    QProcess prober;
    prober.start(app.applicationFilePath(), {QStringLiteral("--probe"), file, stopFile});
    prober.waitForStarted();
    std::vector<std::unique_ptr<QProcess>> others;
    for (int i = 0; i < copies; ++i) {
        others.push_back(std::make_unique<QProcess>());
        others.back()->start(app.applicationFilePath(), {QStringLiteral("--copy"), location, stopFile, QString::number(i + 1),
                                                           QString::number(propertyCount)});
        others.back()->waitForStarted();
    }
    // The copies are at work before Match All starts.
    QElapsedTimer starting;
    starting.start();
    for (int i = 1; i <= copies && starting.elapsed() < 60000; ++i)
        while (!QFile::exists(stopFile + QStringLiteral(".ready%1").arg(i)) && starting.elapsed() < 60000)
            QThread::msleep(20);
    QThread::msleep(300);
    QElapsedTimer t;
    t.start();
    EnquiriesDisplayMode = 0;
    enq.OpenEnquiryList();
    enq.MatchAllEnquiries();
    const double ourSecs = t.nsecsElapsed() / 1e9;
    QFile(stopFile).open(QIODevice::WriteOnly);
    prober.waitForFinished(60000);
    const QByteArray probeReport = prober.readAllStandardOutput().trimmed();
    QByteArray copiesReport;
    bool copiesFailed = false;
    for (auto& p : others) {
        p->waitForFinished(120000);
        const QByteArray line = p->readAllStandardOutput().trimmed();
        copiesFailed = copiesFailed || p->exitCode() != 0 || !line.contains("; 0 failed");
        copiesReport += line + '\n';
    }
    const qint64 rssPeak = peakRssKb();
    std::printf("prompts: %s\n", qPrintable(prompts->texts().join(QStringLiteral(" | "))));
    enq.QuerySelectEnquiries->close();

    const auto ours = hotlistDigest(file);
    const auto ref = hotlistDigest(refFile);
    std::printf("sqlite3 set-based match: %.3f s\n", refSecs);
    // With other copies writing, sqlite3 still ran alone: the ratio shows what
    // sharing the database costs, not the match, so it has no target.
    const QByteArray job = copies > 0 ? QByteArray("match all enquiries, ") + QByteArray::number(copies) + " other copies writing"
                                      : QByteArray("match all enquiries");
    const char* target = copies > 0 ? "- (sqlite3 alone)" : "<= 0.6";
    std::printf("Match All Enquiries (%d enquiries): %.3f s, ratio %.2f (target %s)\n", enquiryCount, ourSecs, ourSecs / refSecs, target);
    std::printf("RESULT\t%s\t%d x %d\t%.3f s\tsqlite3 %.3f s\t%.2f\t%s\t%lld MB\n", job.constData(), enquiryCount,
                propertyCount, ourSecs, refSecs, ourSecs / refSecs, target, (rssPeak - rssBefore) / 1024);
    std::printf("hotlist rows: %lld (sqlite3 %lld), %s\n", ours.first, ref.first,
                ours == ref ? "the same rows" : copies > 0 ? "other copies added rows" : "DIFFERENT ROWS");
    std::printf("peak RSS %lld kB (%lld kB before the program started)\n", rssPeak, rssBefore);
    bool sound = ours == ref;
    if (copies > 0) {
        // The other copies added rows of their own: every row sqlite3 added
        // must be there too, and no row twice.
        DbConnection db(file);
        db.exec(QStringLiteral("ATTACH DATABASE :F AS reference"), {{QStringLiteral("F"), refFile}});
        const qint64 missing = db.intValue(QStringLiteral(
            "SELECT COUNT(*) FROM reference.EnquiryProperties r WHERE NOT EXISTS (SELECT 1 FROM main.EnquiryProperties o "
            "WHERE o.PropertyID = r.PropertyID AND o.EnquiryID = r.EnquiryID)"));
        // The bench data's own hotlists hold a few pairs twice.
        auto doubledIn = [&](const char* schema) {
            return db.intValue(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1.EnquiryProperties GROUP BY PropertyID, "
                                              "EnquiryID HAVING COUNT(*) > 1) d")
                                   .arg(QLatin1String(schema)));
        };
        const qint64 doubled = doubledIn("main"), doubledBefore = doubledIn("reference");
        db.exec(QStringLiteral("DETACH DATABASE reference"));
        std::printf("of sqlite3's rows %lld missing; %lld pairs doubled (sqlite3: %lld)\n", missing, doubled, doubledBefore);
        std::printf("%d other copies during Match All:\n%s", copies, copiesReport.constData());
        sound = missing == 0 && doubled == doubledBefore && !copiesFailed;
    }
    std::printf("second process during Match All: %s (target: reads never refused, writes wait at most 1000 ms, "
                "no \"database is locked\")\n",
                probeReport.constData());
    std::printf("the search took %.3f s and read the properties %d times\n", enq.matchFindStats.totalMs / 1e3,
                enq.matchFindStats.propertyReads);
    const auto& w = enq.matchWriteStats;
    std::printf("the rows went in in %d chunks in %.3f s; the longest held the write lock %lld ms, its commit %lld ms\n",
                w.chunks, w.totalMs / 1e3, w.longestHoldMs, w.longestCommitMs);
    if (copies > 0)
        return sound ? 0 : 1;

    // Reverse match: one property against 10,000 enquiries.
    addEnquiries(file, enquiryCount + 1, 10000 - enquiryCount, propertyCount);
    QFile::remove(refFile);
    QFile::copy(file, refFile);
    const int propertyID = 3 * 10 + 10 % 7;   // the tenth property of the bench data
    QString conditions = QStringLiteral("SELECT EnquiryID FROM Enquiries ");
    SqlParams params;
    enq.AddEnquiryMatchConditions(propertyID, true, conditions, params, false);
    QString refSql = QStringLiteral("BEGIN IMMEDIATE;\nINSERT INTO EnquiryProperties (EnquiryID, PropertyID) ") + conditions + ";\nCOMMIT;\n";
    refSql.replace(QStringLiteral("SELECT EnquiryID FROM Enquiries "), QStringLiteral("SELECT EnquiryID, %1 FROM Enquiries ").arg(propertyID));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        refSql.replace(QLatin1Char(':') + it.key(), it.value().toString());
    // Each side five times from the same state (this property's new hotlist rows removed again); the medians.
    // Rows from before the runs stay; only the rows a run adds are cleared.
    const QString last = QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM EnquiryProperties");
    const qint64 lastOurs = DbConnection(file).intValue(last), lastRef = DbConnection(refFile).intValue(last);
    const QString clear = QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid > :R");
    std::vector<double> refRuns, ourRuns, listRuns;
    std::pair<qint64, QByteArray> ours2, ref2;
    const int reps = 5;
    for (int rep = 0; rep < reps; ++rep) {
        if (rep > 0) {
            DbConnection(refFile).exec(clear, {{QStringLiteral("R"), lastRef}});
            dm.DatabaseProperties().exec(clear, {{QStringLiteral("R"), lastOurs}});
        }
        refRuns.push_back(runSqlite3(refFile, refSql.toUtf8(), true));
        prompts->clear();
        prompts->queueAnswer(PromptYes);
        prompts->queueAnswer(PromptYes);
        EnquiriesDisplayMode = 0;
        t.restart();
        enq.OpenEnquiryList();
        listRuns.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        enq.MatchPropertyToEnquiries(propertyID);
        ourRuns.push_back(t.nsecsElapsed() / 1e9);
        enq.QuerySelectEnquiries->close();
        if (rep == 0) {
            ours2 = hotlistDigest(file);
            ref2 = hotlistDigest(refFile);
        }
    }
    const double refReverse = median(refRuns), ourReverse = median(ourRuns);
    std::printf("sqlite3 reverse insert: %.3f s (median of %d, whole process)\n", refReverse, reps);
    std::printf("enquiry list of 10000 enquiries opened in %.3f s\n", median(listRuns));
    std::printf("reverse match of property %d against 10000 enquiries: %.3f s (median of %d), ratio %.2f (target <= 1.2)\n",
                propertyID, ourReverse, reps, ourReverse / refReverse);
    // The listing the question to the user needs, timed alone.
    t.restart();
    qint64 lacking = 0;
    dm.DatabaseProperties().forEachRow(conditions, params, [&](const QVariantList&) { ++lacking; });
    const double listing = t.nsecsElapsed() / 1e9;
    std::printf("  beyond sqlite3's work: the match first lists the enquiries lacking the property, to ask the user "
                "with their number (%.3f s), then adds exactly those rows, each with its own duplicate check on the "
                "(PropertyID, EnquiryID) index, on one compiled statement; the list is not read again, as only hotlist "
                "rows changed. Without the listing the ratio is %.2f\n",
                listing, std::max(0.0, ourReverse - listing) / refReverse);
    std::printf("RESULT\treverse match\t1 x 10000\t%.3f s\tsqlite3 %.3f s\t%.2f\t<= 1.2\t%lld MB\n", ourReverse, refReverse,
                ourReverse / refReverse, peakRssKb() / 1024);
    std::printf("hotlist rows: %lld (sqlite3 %lld), %s\n", ours2.first, ref2.first,
                ours2 == ref2 ? "the same rows" : "DIFFERENT ROWS");
    return sound && ours2 == ref2 ? 0 : 1;
}
