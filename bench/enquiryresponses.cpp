// The response run, for bench/run-enquiryresponses.sh, which times it as a
// whole process: 500 enquiries with 10 hotlist properties each, answered by
// e-mail with a text-only template holding a loop and an inner loop, against
// sqlite3 running the same list query, the 5,000 property queries and the
// 500 outbox inserts (one transaction each) on a copy of the same database.
//   bench_enquiryresponses make <location> <enquiries> <hotlist rows> <script>
//       the location, and the sqlite3 reference in script
//   bench_enquiryresponses run <location> <folder>
//       the response run; prints "outbox-rows seconds-inside", the first body on stderr
#include "BenchEnquiryData.h"
#include "BenchPropertyData.h"
#include "EnquiryResponseRun.h"
#include "Globals.h"
#include "PromptService.h"

namespace {

// make stores this text in Agency.EmailEnquiryMessage for the response run, and also puts four
// copies of it into the body of each reference INSERT, so a change here alters both sides of the
// comparison.
const char* const Template =
    "Dear $VornCustomerFirstName$,\r\n\r\nThese properties may interest you:\r\n"
    "$VornPropertiesBegin$$VornLoopBegin$\r\n$VornInnerLoopBegin Count=2 Empty=\"-\"$"
    "[$VornProperty Field=PropertyID$] $VornProperty Field=Caption$, $VornPropertyPrice$, "
    "$VornProperty Field=NumBedrooms$ bedrooms, $VornProperty Field=Location$\t"
    "$VornInnerLoopEnd$\r\n$VornLoopEnd$$VornPropertiesEnd$\r\n\r\nYours sincerely,\r\n$VornAgentName$";

// Doubles each quote for an SQL literal, so O'Neil becomes 'O''Neil'. The inner QString is a copy
// because replace works in place.
QString sqlText(const QString& s) { return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// Fills the database first, then opens the modules on it to take the list query's own SQL, and
// last writes the script. The location must end in a slash, as file names are appended directly.
// Returns 0 on success, 1 if the modules don't open or the script can't be written.
int make(const QString& location, int enquiryCount, int perHotlist, const QString& scriptFile)
{
    const int propertyCount = 5000;
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    makeBenchProperties(file, propertyCount);
    QList<QList<int>> hotlists;
    {
        // The block ends this connection before the modules below open the same location.
        DbConnection db(file);
        // One transaction for all the rows; otherwise SQLite would commit after every INSERT.
        Transaction t(db);
        db.exec(QStringLiteral("UPDATE Agency SET EmailEnquiryMessage = :T, EnquiryEmailAttachPDF = 0, "
                               "EmailEnquirySubject = 'Properties for you', ReplaceEuroCharacterWithEUR = 1"),
                {{QStringLiteral("T"), QString::fromLatin1(Template)}});
        // IDs run from 1 without gaps, so hotlists[e] belongs to enquiry e + 1. Customers wrap
        // after 2000: enquiry 2001 gets customer 1 again.
        for (int id = 1; id <= enquiryCount; ++id) {
            db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, SendByEmail, SendByPostalMail, "
                                   "EmailType, MatchMinPrice, MatchMaxPrice, MatchMarkets, MatchLocations) "
                                   "VALUES (:ID, :C, '2026-01-01', 1, 0, 1, 0, 0, 0, 0)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("C"), 1 + (id - 1) % 2000}});
            QList<int> ids;
            for (int k = 0; k < perHotlist; ++k) {
                // Scatters each hotlist over the table, the same way on every run. For id 1 and k
                // 0, i is 38 and the property ID is 114 + 3 = 117.
                const int i = 1 + (id * 37 + k * 101) % propertyCount;
                const int propertyID = i * 3 + (i % 7);
                // 101 and 5000 share no factor, so i repeats only once k reaches 5000; shorter
                // hotlists keep their full length.
                if (ids.contains(propertyID))
                    continue;
                ids << propertyID;
                db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (:E, :P)"),
                        {{QStringLiteral("E"), id}, {QStringLiteral("P"), propertyID}});
            }
            hotlists << ids;
        }
        t.commit();
    }
    // The reference: the same statements through the sqlite3 shell.
    BenchEnquiryModules m;
    if (!m.open(location))
        return 1;
    // main sets the same mode before opening its list; change both together, or the reference may
    // time a different query.
    EnquiriesDisplayMode = 0;
    m.enq.OpenEnquiryList();
    QByteArray script = m.enq.QuerySelectEnquiries->sql().toUtf8() + ";\n";
    const QString propertySql = TDataModuleEnquiries::PropertyQuerySQL().trimmed();
    for (int e = 0; e < enquiryCount; ++e) {
        script += QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = %1;\n").arg(e + 1).toUtf8();
        // The script has no bound parameters, so the ID is written into the SQL text.
        for (int id : hotlists[e])
            script += QString(propertySql).replace(QStringLiteral(":PropertyID"), QString::number(id)).toUtf8() + "\n";
    }
    for (int e = 0; e < enquiryCount; ++e)
        script += QStringLiteral("BEGIN IMMEDIATE;\nINSERT INTO Emails (EnquiryID, \"To\", Subject, Body, Attachments, PresenceGUID) "
                                 "VALUES (%1, 'c%1@example.com', 'Properties for you', %2, '', '{REF}');\nCOMMIT;\n")
                      .arg(e + 1)
                      .arg(sqlText(QString::fromLatin1(Template).repeated(4)))
                      .toUtf8();
    QFile f(scriptFile);
    return f.open(QIODevice::WriteOnly) && f.write(script) == script.size() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // value gives an empty string when the argument is missing, so this can run before the count
    // is checked.
    const QString location = a.value(2) + QStringLiteral("/");
    if (a.size() == 6 && a[1] == QLatin1String("make"))
        return make(location, a[3].toInt(), a[4].toInt(), a[5]);
    if (a.size() != 4 || a[1] != QLatin1String("run")) {
        std::fprintf(stderr, "usage: bench_enquiryresponses make <location> <enquiries> <hotlist rows> <script> | run <location> <folder>\n");
        return 2;
    }
    // Declared before the modules, so it exists while they open and is destroyed after them.
    ScopedScriptedPrompts prompts;
    BenchEnquiryModules m;
    if (!m.open(location))
        return 1;
    EnquiriesDisplayMode = 0;
    m.enq.OpenEnquiryList();
    QElapsedTimer t;
    // Opening the database and the list is left out of the printed seconds, but not of the
    // whole-process time.
    t.start();
    PrepareEnquiryResponses(m.enq, false, a[3]);
    const double secs = t.nsecsElapsed() / 1e9;
    // Counts the whole table, so rows already there before this run are included.
    const qint64 rows = m.dm.DatabaseProperties().intValue(QStringLiteral("SELECT COUNT(*) FROM Emails"));
    // Messages and the sample body go to stderr, leaving stdout with just the result line.
    if (!prompts->texts().isEmpty())
        std::fprintf(stderr, "messages: %s\n", qPrintable(prompts->texts().join(QStringLiteral(" | "))));
    std::fprintf(stderr, "first e-mail body:\n%s\n",
                 qPrintable(m.dm.DatabaseProperties().stringValue(QStringLiteral("SELECT Body FROM Emails ORDER BY EmailID LIMIT 1")).left(400)));
    std::printf("%lld %.3f\n", rows, secs);
    return 0;
}
