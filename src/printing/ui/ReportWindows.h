#pragma once
// The windows of the report host: the preview, the print dialog and the
// template file picker. InstallReportWindows() puts them in place at start-up.

#include "FrmReports.h"

class ReportWindows : public ReportDevices {
public:
    bool preview(TFormReports& host, const ReportPages& pages, const std::function<bool()>& print) override;
    bool printDialog(QPrinter& printer, int pageCount) override;
    QString chooseTemplateFile(const QString& title, const QString& filter, const QString& folder) override;
    QString chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix,
                           const QString& proposed) override;
    bool design(TFormReports& host) override;
};

void InstallReportWindows();
