#pragma once
// The floor under a grid window: what Qt itself costs a window of the same
// kind with nothing of ours in it (a main window with a tool bar and empty
// table views with the grids' column headings, shown offscreen and painted
// once). A benchmark times it as a whole process beside its window, started
// the same way, so that its row can say how much of its time Qt sets.

#include "BenchPhases.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>

// One empty table view per list of headings, side by side in a splitter when
// there are several; 0 when every view was shown.
inline int showEmptyTableWindow(BenchPhases& phases, const QString& title, const QStringList& commands,
                                const QList<QStringList>& grids)
{
    QMainWindow window;
    window.setWindowTitle(title);
    QToolBar* bar = window.addToolBar(title);
    for (const QString& caption : commands)
        bar->addAction(caption);
    auto* splitter = new QSplitter(Qt::Vertical, &window);
    QList<QTableView*> views;
    for (const QStringList& headings : grids) {
        auto* model = new QStandardItemModel(0, int(headings.size()), splitter);
        model->setHorizontalHeaderLabels(headings);
        auto* view = new QTableView(splitter);
        view->setModel(model);
        view->setSortingEnabled(true);
        splitter->addWidget(view);
        views << view;
    }
    window.setCentralWidget(splitter);
    window.resize(760, 420);
    phases.mark("window built");
    window.show();
    QCoreApplication::processEvents();
    phases.mark("shown, first paint");
    for (QTableView* view : views)
        if (!view->isVisible())
            return 1;
    return 0;
}
