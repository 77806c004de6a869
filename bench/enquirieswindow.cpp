// The enquiries window over 10,000 enquiries with 50 hotlist rows each, for
// bench/run-enquirieswindow.sh, which times it as a whole process against
// sqlite3 running the list query and the same hotlist queries:
//   bench_enquirieswindow make <location> <enquiries> <hotlist rows>
//   bench_enquirieswindow show <location> <moves> [script]
//       opens the window (offscreen) and moves through <moves> enquiries, each
//       move reloading the hotlist grid, the screen catching up once at the end
//       as after a held-down arrow key; prints "moves hotlist-rows seconds-inside";
//       with script, writes the sqlite3 reference for the same enquiries there
//   bench_enquirieswindow paint <location> <moves>
//       the same moves painting the window after each one; prints ms a move
#include "BenchEnquiryData.h"
#include "BenchPropertyData.h"
#include "BuiltInIconStyle.h"
#include "DataGrid.h"
#include "FrmEnquiries.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QTableView>

namespace {

void makeLocation(const QString& location, int enquiryCount, int perHotlist)
{
    const int propertyCount = 5000;
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    makeBenchProperties(file, propertyCount);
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList a = app.arguments();
    const QString mode = a.value(1), location = a.value(2) + QStringLiteral("/");
    if (mode == QLatin1String("make") && a.size() == 5) {
        makeLocation(location, a[3].toInt(), a[4].toInt());
        return 0;
    }
    const bool paint = mode == QLatin1String("paint") && a.size() == 4;
    if (!paint && (mode != QLatin1String("show") || a.size() < 4 || a.size() > 5)) {
        std::fprintf(stderr, "usage: bench_enquirieswindow make <location> <enquiries> <hotlist rows> | "
                             "show <location> <moves> [script] | paint <location> <moves>\n");
        return 2;
    }
    ScopedScriptedPrompts prompts;
    GridsFolder = QDir(QString::fromLocal8Bit(qgetenv("VORN_SYSTEM_DIR"))).filePath(QStringLiteral("System/Grids")) + QLatin1Char('/');
    BenchEnquiryModules m;
    if (!m.open(location))
        return 1;
    QElapsedTimer t;
    t.start();
    auto* window = new TFormEnquiries(m.enq, nullptr);
    window->show();
    QApplication::processEvents();
    QTableView* view = window->tvEnquiries->view();
    const int moves = std::min(view->model()->rowCount(), a[3].toInt());
    if (paint) {
        t.restart();
        for (int row = 0; row < moves; ++row) {
            view->setCurrentIndex(view->model()->index(row, 0));
            QApplication::processEvents();
        }
        std::printf("%.1f\n", t.nsecsElapsed() / 1e6 / std::max(1, moves));
        delete window;
        return 0;
    }
    QList<int> visited;
    for (int row = 0; row < moves; ++row) {
        view->setCurrentIndex(view->model()->index(row, 0));
        visited << m.enq.currentEnquiryID();
    }
    QApplication::processEvents();
    const double secs = t.nsecsElapsed() / 1e9;
    const int hotlistRows = window->tvHotlist->view()->model()->rowCount();
    if (!prompts->texts().isEmpty())
        std::fprintf(stderr, "messages: %s\n", qPrintable(prompts->texts().join(QStringLiteral(" | "))));
    if (a.size() == 5) {
        QByteArray script = m.enq.QuerySelectEnquiries->sql().toUtf8() + ";\n";
        const QString hotlistSql = m.enq.QueryEnquiryProperties->sql().trimmed();
        for (int id : visited)
            script += QString(hotlistSql).replace(QStringLiteral(":EnquiryID"), QString::number(id)).toUtf8() + ";\n";
        QFile f(a[4]);
        if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
            return 1;
    }
    std::printf("%d %d %.3f\n", int(visited.size()), hotlistRows, secs);
    delete window;
    return 0;
}
