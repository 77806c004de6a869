// The response run: 500 enquiries with 10 hotlist properties each, answered
// by e-mail with a text-only template holding a loop and an inner loop, against
// sqlite3 running the same list query, the 5,000 property queries and the 500
// outbox inserts (one transaction each) on a copy of the same database.
// Usage: bench_enquiryresponses [enquiries] [hotlist rows]
#include "BenchPropertyData.h"
#include "BenchSupport.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "EnquiryResponseRun.h"
#include "Globals.h"
#include "PromptService.h"

#include <QTemporaryDir>

namespace {

const char* const Template =
    "Dear $VornCustomerFirstName$,\r\n\r\nThese properties may interest you:\r\n"
    "$VornPropertiesBegin$$VornLoopBegin$\r\n$VornInnerLoopBegin Count=2 Empty=\"-\"$"
    "[$VornProperty Field=PropertyID$] $VornProperty Field=Caption$, $VornPropertyPrice$, "
    "$VornProperty Field=NumBedrooms$ bedrooms, $VornProperty Field=Location$\t"
    "$VornInnerLoopEnd$\r\n$VornLoopEnd$$VornPropertiesEnd$\r\n\r\nYours sincerely,\r\n$VornAgentName$";

QString sqlText(const QString& s) { return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int enquiryCount = app.arguments().value(1, QStringLiteral("500")).toInt();
    const int perHotlist = app.arguments().value(2, QStringLiteral("10")).toInt();
    const int propertyCount = 5000;
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    const QString refFile = dir.path() + QStringLiteral("/reference.sqlite");
    std::printf("making %d properties and %d enquiries with %d hotlist rows each ...\n", propertyCount, enquiryCount, perHotlist);
    makeBenchProperties(file, propertyCount);
    QList<QList<int>> hotlists;
    {
        DbConnection db(file);
        Transaction t(db);
        db.exec(QStringLiteral("UPDATE Agency SET EmailEnquiryMessage = :T, EnquiryEmailAttachPDF = 0, "
                               "EmailEnquirySubject = 'Properties for you', ReplaceEuroCharacterWithEUR = 1"),
                {{QStringLiteral("T"), QString::fromLatin1(Template)}});
        for (int id = 1; id <= enquiryCount; ++id) {
            db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, SendByEmail, SendByPostalMail, "
                                   "EmailType, MatchMinPrice, MatchMaxPrice, MatchMarkets, MatchLocations) "
                                   "VALUES (:ID, :C, '2026-01-01', 1, 0, 1, 0, 0, 0, 0)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("C"), 1 + (id - 1) % 2000}});
            QList<int> ids;
            for (int k = 0; k < perHotlist; ++k) {
                const int i = 1 + (id * 37 + k * 101) % propertyCount;
                const int propertyID = i * 3 + (i % 7);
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
    QFile::copy(file, refFile);

    ScopedScriptedPrompts prompts;
    const qint64 rssBefore = peakRssKb();
    TDataMod dm;
    dm.DataModuleCreate(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    TDataModProperties props;
    props.attachDataMod(&dm);
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    TDataModuleEnquiries enq;
    enq.attachDataMod(&dm);
    enq.attachProperties(&props);
    EnquiriesDisplayMode = 0;
    enq.OpenEnquiryList();
    const QString listSql = enq.QuerySelectEnquiries->sql();

    // The reference: the same statements through the sqlite3 shell.
    QByteArray script = listSql.toUtf8() + "\n";
    const QString propertySql = TDataModuleEnquiries::PropertyQuerySQL().trimmed();
    for (int e = 0; e < enquiryCount; ++e) {
        script += QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = %1;\n").arg(e + 1).toUtf8();
        for (int id : hotlists[e])
            script += QString(propertySql).replace(QStringLiteral(":PropertyID"), QString::number(id)).toUtf8() + "\n";
    }
    for (int e = 0; e < enquiryCount; ++e)
        script += QStringLiteral("BEGIN IMMEDIATE;\nINSERT INTO Emails (EnquiryID, \"To\", Subject, Body, Attachments, PresenceGUID) "
                                 "VALUES (%1, 'c%1@example.com', 'Properties for you', %2, '', '{REF}');\nCOMMIT;\n")
                      .arg(e + 1)
                      .arg(sqlText(QString::fromLatin1(Template).repeated(4)))
                      .toUtf8();
    const double refSecs = runSqlite3(refFile, script, true);

    QTemporaryDir folder;
    QElapsedTimer t;
    t.start();
    PrepareEnquiryResponses(enq, false, folder.path());
    const double ourSecs = t.nsecsElapsed() / 1e9;
    const qint64 rows = dm.DatabaseProperties().intValue(QStringLiteral("SELECT COUNT(*) FROM Emails"));
    const qint64 refRows = DbConnection(refFile, DbConnection::Mode::ReadOnly).intValue(QStringLiteral("SELECT COUNT(*) FROM Emails"));
    const QString sample = dm.DatabaseProperties().stringValue(QStringLiteral("SELECT Body FROM Emails ORDER BY EmailID LIMIT 1"));
    std::printf("messages: %s\n", prompts->texts().isEmpty() ? "none" : qPrintable(prompts->texts().join(QStringLiteral(" | "))));
    std::printf("first e-mail body:\n%s\n", qPrintable(sample.left(400)));
    std::printf("sqlite3 list query, %d property queries and %d outbox inserts: %.3f s\n", enquiryCount * perHotlist, enquiryCount,
                refSecs);
    std::printf("response run over %d enquiries: %.3f s, ratio %.2f (goal: within 2)\n", enquiryCount, ourSecs, ourSecs / refSecs);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "response run", qPrintable(QString::number(enquiryCount)), ourSecs, "sqlite3", refSecs, ourSecs / refSecs, "<= 2", peakRssKb() / 1024);
    std::printf("outbox rows: %lld (sqlite3 %lld)\n", rows, refRows);
    std::printf("peak RSS %lld kB (%lld kB before the program started)\n", peakRssKb(), rssBefore);
    return rows == enquiryCount && refRows == enquiryCount ? 0 : 1;
}
