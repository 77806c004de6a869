// The enquiries window over 10,000 enquiries with 50 hotlist rows each:
// opening it and moving through 1,000 enquiries (each move reloads the
// hotlist grid), offscreen, against sqlite3 running the list query and the
// same 1,000 hotlist queries on the same database; prints the ratio and the
// peak memory.
// Usage: bench_enquirieswindow [enquiries] [hotlist rows] [moves]
#include "BenchPropertyData.h"
#include "BenchSupport.h"
#include "DataGrid.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmEnquiries.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int enquiryCount = app.arguments().value(1, QStringLiteral("10000")).toInt();
    const int perHotlist = app.arguments().value(2, QStringLiteral("50")).toInt();
    const int moves = std::min(enquiryCount, app.arguments().value(3, QStringLiteral("1000")).toInt());
    const int propertyCount = 5000;
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    std::printf("making %d properties and %d enquiries with %d hotlist rows each ...\n", propertyCount, enquiryCount, perHotlist);
    makeBenchProperties(file, propertyCount);
    {
        DbConnection db(file);
        Transaction t(db);
        for (int id = 1; id <= enquiryCount; ++id) {
            db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, AgentID, EnquiryDate, DeletionDate, DeleteOnDate, "
                                   "SendByEmail, MatchMinPrice, MatchMaxPrice, MatchMarkets, MatchLocations) "
                                   "VALUES (:ID, :C, NULL, :D, :X, 1, 1, 0, 0, 0, 0)"),
                    {{QStringLiteral("ID"), id},
                     {QStringLiteral("C"), 1 + (id - 1) % 2000},
                     {QStringLiteral("D"), QDate(2025, 1, 1).addDays(id % 700).toString(Qt::ISODate)},
                     {QStringLiteral("X"), QDate(2027, 1, 1).addDays(id % 300).toString(Qt::ISODate)}});
            for (int k = 0; k < perHotlist; ++k) {
                const int i = 1 + (id * 37 + k * 97) % propertyCount;
                db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (:E, :P)"),
                        {{QStringLiteral("E"), id}, {QStringLiteral("P"), i * 3 + (i % 7)}});
            }
        }
        t.commit();
    }

    ScopedScriptedPrompts prompts;
    GridsFolder = QDir(QString::fromLocal8Bit(qgetenv("VORN_SYSTEM_DIR"))).filePath(QStringLiteral("System/Grids")) + QLatin1Char('/');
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

    QElapsedTimer t;
    t.start();
    auto* window = new TFormEnquiries(enq, nullptr);
    const double createSecs = t.nsecsElapsed() / 1e9;
    window->show();
    QApplication::processEvents();
    std::printf("window made in %.3f s, shown in %.3f s\n", createSecs, t.nsecsElapsed() / 1e9 - createSecs);
    const double openSecs = t.nsecsElapsed() / 1e9;
    QTableView* view = window->tvEnquiries->view();
    QList<int> visited;
    for (int row = 0; row < moves; ++row) {
        view->setCurrentIndex(view->model()->index(row, 0));
        visited << enq.currentEnquiryID();
    }
    // The screen catches up once, as it does after a held-down arrow key.
    QApplication::processEvents();
    const double ourSecs = t.nsecsElapsed() / 1e9;
    const int hotlistRows = window->tvHotlist->view()->model()->rowCount();
    // For comparison: the same moves back, painting the window after each one.
    QElapsedTimer painted;
    painted.start();
    for (int row = moves - 1; row >= 0; --row) {
        view->setCurrentIndex(view->model()->index(row, 0));
        QApplication::processEvents();
    }
    const double paintedSecs = painted.nsecsElapsed() / 1e9;
    const qint64 rssPeak = peakRssKb();

    QByteArray script = enq.QuerySelectEnquiries->sql().toUtf8() + "\n";
    const QString hotlistSql = enq.QueryEnquiryProperties->sql().trimmed();
    for (int id : visited)
        script += QString(hotlistSql).replace(QStringLiteral(":EnquiryID"), QString::number(id)).toUtf8() + ";\n";
    delete window;
    const double refSecs = runSqlite3(file, script, true);

    std::printf("messages: %s\n", prompts->texts().isEmpty() ? "none" : qPrintable(prompts->texts().join(QStringLiteral(" | "))));
    std::printf("window opened over %d enquiries in %.3f s; last hotlist shows %d rows\n", enquiryCount, openSecs, hotlistRows);
    std::printf("sqlite3 list query and %d hotlist queries: %.3f s\n", int(visited.size()), refSecs);
    std::printf("open and move through %d enquiries: %.3f s, ratio %.2f (goal: within 3)\n", int(visited.size()), ourSecs,
                ourSecs / refSecs);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "enquiries window, moves", qPrintable(QString::number(visited.size())), ourSecs, "sqlite3", refSecs, ourSecs / refSecs, "<= 3", peakRssKb() / 1024);
    std::printf("the same moves painting after each one: %.3f s (%.1f ms a move)\n", paintedSecs, paintedSecs * 1000 / moves);
    std::printf("peak RSS %lld kB (%lld kB before the program started; goal: under 300 MB)\n", rssPeak, rssBefore);
    return visited.size() == moves && hotlistRows == perHotlist ? 0 : 1;
}
