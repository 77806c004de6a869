/*
 * Shows the report host's windows modally over the application's active window and hands back only
 * the outcome, so a caller blocks until the user has closed the window. InstallReportWindows()
 * makes these the windows in use.
 */
#include "ReportWindows.h"

#include "FrmReportDesigner.h"
#include "FrmReportPreview.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

bool ReportWindows::preview(TFormReports&, const ReportPages& pages, const std::function<bool()>& print)
{
    // The window keeps a reference to the pages, not a copy. That holds because exec() returns
    // before the caller can drop them.
    TFormReportPreview window(pages, print, QApplication::activeWindow());
    window.exec();
    return window.printed();
}

bool ReportWindows::printDialog(QPrinter& printer, int pageCount)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // Qt needs a range that is not reversed: a report of no pages gives 1 to 1 instead of 1 to 0.
    dialog.setMinMax(1, std::max(1, pageCount));
    return dialog.exec() == QDialog::Accepted;
}

QString ReportWindows::chooseTemplateFile(const QString& title, const QString& filter, const QString& folder)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, folder, filter);
}

QString ReportWindows::chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix,
                                      const QString& proposed)
{
    QFileDialog dialog(QApplication::activeWindow(), title, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(proposed);
    // A cancelled dialog gives an empty name, which the caller has to take as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool ReportWindows::design(TFormReports& host)
{
    TFormReportDesigner designer(host, QApplication::activeWindow());
    designer.exec();
    return true;
}

void InstallReportWindows() { setReportDevices(std::make_unique<ReportWindows>()); }
