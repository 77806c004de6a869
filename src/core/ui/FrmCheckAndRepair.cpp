/*
 * Joins the repair sequence to a two-level progress window through three callbacks: total step,
 * sub-step and a poll for Cancel. The sequence's result is returned unchanged.
 */
#include "FrmCheckAndRepair.h"

#include "DBCheckAndRepair.h"
#include "FrmProgressDouble.h"

#include <QApplication>
#include <memory>

bool RunCheckAndRepairDatabase(TDataMod& dm, QWidget* parent)
{
    auto progress = std::make_unique<TFormProgressDouble>(parent);
    progress->setWindowTitle(QStringLiteral("Database Check and Repair"));
    progress->show();
    progress->SetTotalPosition(1);
    // The callbacks keep this plain pointer, so they must not outlive the call: the window is
    // destroyed on return.
    TFormProgressDouble* p = progress.get();
    CheckAndRepairProgress report;
    report.beginTotalStep = [p](const QString& text, int position) { p->BeginTotalStep(text, position); };
    report.setSubProgress = [p](const QString& text, int position) { p->SetSubProgress(text, position); };
    report.cancelled = [p] {
        // Cancel is seen even while nothing on the dialog changes.
        QCoreApplication::processEvents();
        return p->Cancelled;
    };
    return CheckAndRepairDatabase(dm, report);
}
