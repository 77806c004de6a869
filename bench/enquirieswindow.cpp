// The enquiries window over 10,000 enquiries with 50 hotlist rows each, for
// bench/run-enquirieswindow.sh, which times it as a whole process against
// sqlite3 running the list query and the same hotlist queries:
//   bench_enquirieswindow make <location> <enquiries> <hotlist rows> [first hotlist rows]
//       with the last, the enquiry the window opens on has that many hotlist rows
//   bench_enquirieswindow show <location> <moves> [script]
//       opens the window (offscreen) and moves through <moves> enquiries, each
//       move reloading the hotlist grid, the screen catching up once at the end
//       as after a held-down arrow key; prints "moves hotlist-rows seconds-inside";
//       with script, writes the sqlite3 reference for the same enquiries there
//   bench_enquirieswindow paint <location> <moves>
//       the same moves painting the window after each one; prints ms a move
//   bench_enquirieswindow open <location> [script]
//       the window opened (offscreen) with its list and the first enquiry's
//       hotlist filled and painted; prints "rows hotlist-rows seconds-inside"
//       and where the process spent its time (BenchPhases.h); with script,
//       writes the sqlite3 reference (the list and that hotlist) there
//   bench_enquirieswindow floor
//       the floor under it: the same start and an empty window of the same
//       kind (BenchFloor.h); prints "0 0 seconds-inside" and its phases
#include "BenchEnquiryData.h"
#include "BenchFloor.h"
#include "BenchPropertyData.h"
#include "BuiltInIconStyle.h"
#include "FirstPaintThreads.h"
#include "DataGrid.h"
#include "FrmEnquiries.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QTableView>

namespace {

void makeLocation(const QString& location, int enquiryCount, int perHotlist, int firstHotlist)
{
    constexpr int propertyCount = 5000;
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    // 97 is prime to the property count: a hotlist never lists a property twice.
    static_assert(propertyCount % 97 != 0);
    makeBenchProperties(file, propertyCount);
    DbConnection db(file);
    Transaction t(db);
    // The list is ordered by date, newest first, then by ID: the window opens
    // on the newest date's highest ID.
    int first = 1;
    for (int id = 1; id <= enquiryCount; ++id)
        if (id % 700 >= first % 700)
            first = id;
    for (int id = 1; id <= enquiryCount; ++id) {
        db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, AgentID, EnquiryDate, DeletionDate, DeleteOnDate, "
                               "SendByEmail, MatchMinPrice, MatchMaxPrice, MatchMarkets, MatchLocations) "
                               "VALUES (:ID, :C, NULL, :D, :X, 1, 1, 0, 0, 0, 0)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("C"), 1 + (id - 1) % 2000},
                 {QStringLiteral("D"), QDate(2025, 1, 1).addDays(id % 700).toString(Qt::ISODate)},
                 {QStringLiteral("X"), QDate(2027, 1, 1).addDays(id % 300).toString(Qt::ISODate)}});
        const int rows = id == first && firstHotlist > 0 ? std::min(firstHotlist, propertyCount) : perHotlist;
        for (int k = 0; k < rows; ++k) {
            const int i = 1 + (id * 37 + k * 97) % propertyCount;
            db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (:E, :P)"),
                    {{QStringLiteral("E"), id}, {QStringLiteral("P"), i * 3 + (i % 7)}});
        }
    }
    t.commit();
}

// The statements the window ran for its list and the given enquiries' hotlists, for sqlite3.
QByteArray referenceScript(BenchEnquiryModules& m, const QList<int>& enquiries)
{
    QByteArray script = m.enq.QuerySelectEnquiries->sql().toUtf8() + ";\n";
    const QString hotlistSql = m.enq.QueryEnquiryProperties->sql().trimmed();
    for (int id : enquiries)
        script += QString(hotlistSql).replace(QStringLiteral(":EnquiryID"), QString::number(id)).toUtf8() + ";\n";
    return script;
}

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    BenchPhases phases;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep their layout in the user's settings: use a private folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    // The program's style and its hold on paint threads, as its start-up sets them.
    InstallBuiltInIconStyle();
    HoldPaintThreadsUntilFirstWindow(app);
    phases.mark("Qt start");
    const QStringList a = app.arguments();
    const QString mode = a.value(1), location = a.value(2) + QStringLiteral("/");
    if (mode == QLatin1String("make") && (a.size() == 5 || a.size() == 6)) {
        makeLocation(location, a[3].toInt(), a[4].toInt(), a.value(5).toInt());
        return 0;
    }
    const bool paint = mode == QLatin1String("paint") && a.size() == 4;
    const bool open = mode == QLatin1String("open") && (a.size() == 3 || a.size() == 4);
    const bool floor = mode == QLatin1String("floor") && a.size() == 2;
    if (!paint && !open && !floor && (mode != QLatin1String("show") || a.size() < 4 || a.size() > 5)) {
        std::fprintf(stderr, "usage: bench_enquirieswindow make <location> <enquiries> <hotlist rows> [first hotlist rows] | "
                             "show <location> <moves> [script] | paint <location> <moves> | open <location> [script] | floor\n");
        return 2;
    }
    // Loaded on first use anyway (the first text laid out): loaded here, it
    // shows as a phase of its own.
    if (QFontMetrics(QApplication::font()).height() <= 0)
        return 1;
    phases.mark("fonts");
    if (floor) {
        const int status = showEmptyTableWindow(
            phases, QStringLiteral("Enquiries Manager"),
            {QStringLiteral("Search"), QStringLiteral("Create..."), QStringLiteral("Delete"), QStringLiteral("Details..."),
             QStringLiteral("Print..."), QStringLiteral("Match"), QStringLiteral("Respond...")},
            {{QStringLiteral("ID"), QStringLiteral("Date"), QStringLiteral("Customer"), QStringLiteral("E-mail"),
              QStringLiteral("Agent"), QStringLiteral("Min Price"), QStringLiteral("Max Price"), QStringLiteral("Last Response"),
              QStringLiteral("Deletion Date")},
             {QStringLiteral("ID"), QStringLiteral("Caption"), QStringLiteral("Street"), QStringLiteral("Location"),
              QStringLiteral("Type"), QStringLiteral("Status"), QStringLiteral("Price"), QStringLiteral("Bedrooms"),
              QStringLiteral("Owner"), QStringLiteral("Negotiator")}});
        std::printf("0 0 %.3f\n", phases.insideMs() / 1e3);
        phases.print();
        return status;
    }
    ScopedScriptedPrompts prompts;
    GridsFolder = QDir(QString::fromLocal8Bit(qgetenv("VORN_SYSTEM_DIR"))).filePath(QStringLiteral("System/Grids")) + QLatin1Char('/');
    if (open) {
        int status = 1;
        {
            BenchEnquiryModules m;
            if (!m.open(location))
                return 1;
            phases.mark("data location open, sign-in");
            QElapsedTimer t;
            t.start();
            {
                TFormEnquiries window(m.enq, nullptr);
                phases.mark("window built, rows loaded");
                window.show();
                QApplication::processEvents();
                phases.mark("shown, first paint");
                const int rows = window.tvEnquiries->view()->model()->rowCount();
                const int hotlist = window.tvHotlist->view()->model()->rowCount();
                const int current = m.enq.currentEnquiryID();
                std::printf("%d %d %.3f\n", rows, hotlist, t.nsecsElapsed() / 1e9);
                if (!prompts->texts().isEmpty())
                    std::fprintf(stderr, "messages: %s\n", qPrintable(prompts->texts().join(QStringLiteral(" | "))));
                status = rows > 0 && hotlist > 0 && (a.size() == 3 || writeFile(a[3], referenceScript(m, {current}))) ? 0 : 1;
            }
        }
        phases.mark("window closed, sign-out");
        phases.print();
        return status;
    }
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
    if (a.size() == 5 && !writeFile(a[4], referenceScript(m, visited)))
        return 1;
    std::printf("%d %d %.3f\n", int(visited.size()), hotlistRows, secs);
    delete window;
    return 0;
}
