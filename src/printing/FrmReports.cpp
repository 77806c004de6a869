/*
 * Carries a print job from template file to output. A job resolves the template's name, loads
 * header and report, adds key criteria to the report's main data view for the chosen range, lays
 * out the pages and hands them to a preview, a printer or an export. Record IDs and list states
 * come from the shared PrintRecordSources, windows from the installed ReportDevices. The range
 * setters change the loaded report itself, so a template must be loaded before a range is set and
 * loaded again before another one is. Refusals are raised as VornException or shown with
 * ShowError, after which the method returns.
 */
#include "FrmReports.h"

#include "DtaMod.h"
#include "Globals.h"
#include "PrintTemplateRoots.h"
#include "PromptService.h"
#include "QvUtils.h"
#include "ReportRender.h"
#include "VornException.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>

namespace {

// Stands in while no windows are installed. The designer and the file choosers keep the base
// class's answers: not available, and an empty name.
class NoWindows : public ReportDevices {
public:
    bool preview(TFormReports&, const ReportPages&, const std::function<bool()>&) override { return false; }
    bool printDialog(QPrinter&, int) override { return true; }
};

// Owns the installed devices. The static is built at first use and is not left null, which lets
// reportDevices() dereference it without a test.
std::unique_ptr<ReportDevices>& devicesSlot()
{
    static std::unique_ptr<ReportDevices> devices = std::make_unique<NoWindows>();
    return devices;
}

// Fills each "%s" of a stored message in turn.
QString formatS(QString text, const QStringList& args)
{
    // Arguments beyond the last "%s" are dropped. With "contacts" and "selected contact",
    // WindowMustBeOpen becomes "The contacts window must be open to print the selected contact."
    for (const QString& arg : args) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, arg);
    }
    return text;
}

// Asks a record source, or gives the fallback when its owner has not supplied one. Calling an
// empty std::function would throw std::bad_function_call, so each caller picks the answer that
// suits a missing owner: PrintTemplate takes a missing propertyListEmpty as "empty" and refuses to
// print a selected property.
template <typename T>
T call(const std::function<T()>& f, T fallback)
{
    return f ? f() : fallback;
}

} // namespace

// One set of sources shared by all hosts. Callers get a reference, so a source filled in later is
// seen by the next job.
PrintRecordSources& printRecordSources()
{
    static PrintRecordSources sources;
    return sources;
}

ReportDevices& reportDevices() { return *devicesSlot(); }

std::unique_ptr<ReportDevices> setReportDevices(std::unique_ptr<ReportDevices> devices)
{
    std::unique_ptr<ReportDevices> previous = std::move(devicesSlot());
    devicesSlot() = devices ? std::move(devices) : std::make_unique<NoWindows>();
    return previous;
}

TFormReports::TFormReports(QObject* parent) : QObject(parent) {}

// Defined here because the header only declares QPrinter and ReportPrintJob, and a unique_ptr
// needs the complete type to delete its object.
TFormReports::~TFormReports() = default;

// Opens the record source at first need and keeps it for the life of the host. A connected DataMod
// lends its read-only connection; otherwise the database file named by the sources is opened. With
// neither there is nothing to query, and EInternalError is raised.
ReportDataProvider& TFormReports::data()
{
    if (!data_ && DataMod && DataMod->Connected())
        data_ = std::make_unique<SqliteReportDataProvider>(DataMod->ReadOnlyConnection());
    if (!data_) {
        const QString file = call<QString>(printRecordSources().databaseFile, QString());
        if (file.isEmpty())
            throw EInternalError(QStringLiteral("Internal error: no property database in TFormReports."));
        data_ = std::make_unique<SqliteReportDataProvider>(file);
    }
    return *data_;
}

// Created on first use, so a host that only exports needs none. Code that must not create one
// tests printer_ instead of calling this.
QPrinter& TFormReports::printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

// Takes the name as given if such a file exists, then looks for it in the property templates
// folder, and raises TemplateNotFound if both fail. The result names a file that existed at the
// time of the call.
QString TFormReports::ResolveTemplateFileName(const QString& FileName) const
{
    if (QFileInfo(FileName).isFile())
        return FileName;
    // The path is used only if a templates folder is set, as the next test checks.
    const QString inProperties = TemplatePathFromRelative(PropertiesPrintTemplatesPath, FileName);
    if (!PropertiesPrintTemplatesPath.isEmpty() && QFileInfo(inProperties).isFile())
        return inProperties;
    throw VornException(formatS(ReportMessages::TemplateNotFound, {FileName}));
}

void TFormReports::LoadTemplate(const QString& fileName)
{
    // Loaded into locals first: if LoadTemplateFile raises, the report, its file name and its
    // digest still belong together. Header is passed directly and has no such protection.
    ReportTemplate loaded;
    QByteArray bytes;
    LoadTemplateFile(fileName, Header, &loaded, &bytes);
    report_ = std::move(loaded);
    templateFileName_ = fileName;
    // Hashes the bytes that were parsed instead of reading the file again, so a change made just
    // after the load still shows up in TemplateChangedElsewhere.
    templateDigest_ = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    EditFlag = true;
}

// Writes the report behind an updated copy of the header. Header takes over that copy only after
// WriteTemplateFile has returned, so a save that raises leaves it as it was.
void TFormReports::SaveTemplate(const QString& fileName)
{
    TVornTemplateHeader header = Header;
    if (EditFlag)
        header.Original = 0;
    // Each save writes the V2 mark, whatever mark the loaded header had.
    header.setMagic(VornTemplateMagicV2);
    const QByteArray body = report_.toXml();
    WriteTemplateFile(fileName, header, body);
    Header = header;
    // The digest has to cover the same bytes as the file, header first and then body, or the
    // host's own save would look like a change from elsewhere. Saving under another name keeps the
    // digest of the file that was loaded.
    if (fileName == templateFileName_)
        templateDigest_ = QCryptographicHash::hash(header.toBytes() + body, QCryptographicHash::Md5);
}

bool TFormReports::TemplateChangedElsewhere(const QString& fileName) const
{
    if (templateFileName_.isEmpty() || fileName != templateFileName_)
        return false;
    QFile file(fileName);
    // A file that can't be opened counts as changed, which covers one that was renamed or deleted.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5) != templateDigest_;
}

// Points into the loaded report, or is null when there is no such view. Ask again after each
// LoadTemplate, which replaces the report.
ReportDataView* TFormReports::FindDataView(const QString& name) { return report_.findDataView(name); }

// Returns a copy, so changing it does not touch the report. bindRange relies on this and writes
// its copy back at the end.
std::optional<ReportDataView> TFormReports::GetDataViewSQL(const QString& name) const
{
    if (const ReportDataView* view = report_.findDataView(name))
        return *view;
    return std::nullopt;
}

// Returns as soon as one of the IDs is found in the table; the others may be gone. An empty list
// runs no query and goes straight to the refresh and the exception. The table and key names are
// put into the SQL as text, so pass fixed names, as the callers here do.
void TFormReports::requireDisplayedStored(const QList<int>& ids, const QString& table, const QString& keyField,
                                          const std::function<void()>& refresh, const QString& none)
{
    // In slices, well under SQLite's limit of bound values.
    constexpr qsizetype slice = 500;
    // 1200 IDs are asked for in up to three queries of 500, 500 and 200, stopping at the first
    // that counts a row.
    for (qsizetype from = 0; from < ids.size(); from += slice) {
        QStringList marks;
        QVariantMap params;
        for (qsizetype i = from; i < std::min(ids.size(), from + slice); ++i) {
            // Numbering restarts in each slice, so the names run from :p0 to at most :p499 and
            // match the marks in that slice's IN list.
            const QString name = QStringLiteral(":p%1").arg(i - from);
            marks << name;
            params.insert(name, ids[i]);
        }
        const ReportTable found = data().select(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (%3)")
                                                    .arg(table, keyField, marks.join(QStringLiteral(" , "))),
                                                params);
        if (!found.rows.empty() && !found.rows.front().isEmpty() && found.rows.front().front().toLongLong() > 0)
            return;
    }
    // The list is read again before raising, so by the time the message appears the window no
    // longer shows the deleted rows.
    if (refresh)
        refresh();
    throw VornException(none);
}

// Narrows one view of the loaded report to the given IDs. The work is done on a copy that replaces
// the view in the last line, so an exception on the way leaves the view unchanged.
void TFormReports::bindRange(const QString& viewName, const QString& keyField, const QList<int>& ids, bool equal,
                             bool promotedOnly, const QString& criteriaMessage, const QString& missingMessage,
                             bool checkCriteria)
{
    std::optional<ReportDataView> copy = GetDataViewSQL(viewName);
    if (!copy) {
        // The property range passes no message because bindPropertiesRange has already made sure
        // that the view exists.
        if (!missingMessage.isEmpty())
            throw VornException(missingMessage);
        return;
    }
    // A template with its own criteria gets the message and no key criterion. Events pass
    // checkCriteria as false, so their key criterion is added to those already in the template.
    if (checkCriteria && !copy->criteria.isEmpty()) {
        ShowError(criteriaMessage);
        return;
    }
    // A criterion is added only on a field that the view's SQL delivers, compared without regard
    // to letter case.
    const QStringList offered = data().columns(copy->sql);
    auto offers = [&](const QString& field) {
        for (const QString& f : offered)
            if (f.compare(field, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (offers(keyField)) {
        ReportCriterion c;
        c.field = keyField;
        c.op = equal ? ReportCriterionOperator::Equal : ReportCriterionOperator::InList;
        // One selected record gives "field equals ID"; a displayed list or a hotlist gives an "in
        // list" criterion over all IDs. An empty list with equal set would bind 0, since value(0)
        // returns a default-constructed int.
        c.value = equal ? QString::number(ids.value(0)) : JoinIntegers(ids, true);
        copy->criteria.append(c);
    }
    if (promotedOnly && offers(QStringLiteral("Promote")))
        copy->criteria.append({QStringLiteral("Promote"), ReportCriterionOperator::Equal, QStringLiteral("True")});
    *FindDataView(viewName) = *copy;
}

// Finds the property IDs for a range and binds them; true means that bindRange was called. With
// strict set, a missing Query_Properties or existing criteria raise an exception; otherwise a
// missing view just gives false and existing criteria are reported with ShowError. Lack of
// properties raises in both modes.
bool TFormReports::bindPropertiesRange(quint8 Range, bool PromotedOnly, int EnquiryID, bool strict)
{
    const QString viewName = QStringLiteral("Query_Properties");
    const ReportDataView* view = FindDataView(viewName);
    if (!view) {
        if (strict)
            throw VornException(ReportMessages::ListingWithoutProperties);
        return false;
    }
    // Criteria bound by an earlier call count here too, so a second range on the same loaded
    // report is turned away.
    if (!view->criteria.isEmpty()) {
        if (strict)
            throw VornException(ReportMessages::RangeInTemplate);
        ShowError(ReportMessages::RangeInTemplate);
        return false;
    }
    const PrintRecordSources& src = printRecordSources();
    QList<int> ids;
    bool equal = false;
    switch (Range) {
    case prSelected: {
        // Both tests are needed: the source may still give an ID while the list has no rows. A
        // missing source yields -1 and is refused as well.
        const int id = call<int>(src.selectedPropertyID, -1);
        if (id < 0 || call<bool>(src.propertyListEmpty, false))
            throw VornException(ReportMessages::NoSelectedProperty);
        // Another copy may have deleted it while the print dialog was open:
        // its particulars would come out blank.
        requireDisplayedStored({id}, QStringLiteral("Properties"), QStringLiteral("PropertyID"), src.refreshPropertyList,
                               RecordDeletedByAnotherUser);
        ids = {id};
        equal = true;
        break;
    }
    case prDisplayed:
        ids = src.displayedPropertyIDs ? src.displayedPropertyIDs() : QList<int>();
        if (ids.isEmpty())
            throw VornException(ReportMessages::NoDisplayedProperties);
        requireDisplayedStored(ids, QStringLiteral("Properties"), QStringLiteral("PropertyID"), src.refreshPropertyList,
                               ReportMessages::NoDisplayedProperties);
        break;
    // The only range that uses EnquiryID; the callers of SetPropertiesPrintRange in this class
    // pass -1.
    case prEnquiryHotlist:
        ids = src.hotlistPropertyIDs ? src.hotlistPropertyIDs(EnquiryID) : QList<int>();
        if (ids.isEmpty())
            throw VornException(ReportMessages::NoDisplayedProperties);
        break;
    default:
        return false;
    }
    bindRange(viewName, QStringLiteral("PropertyID"), ids, equal, PromotedOnly, QString(), QString(), false);
    return true;
}

void TFormReports::SetPropertiesPrintRange(quint8 Range, bool PromotedOnly, int EnquiryID)
{
    bindPropertiesRange(Range, PromotedOnly, EnquiryID, false);
}

// Binds the selected contact or the displayed ones; other ranges leave the report as loaded.
// Displayed contacts are checked against the database first, and an empty list is refused by that
// same check. SetCompaniesPrintRange follows the same steps.
void TFormReports::SetContactsPrintRange(quint8 Range)
{
    const PrintRecordSources& src = printRecordSources();
    const bool equal = Range == prSelected;
    QList<int> ids;
    if (Range == prSelected)
        ids = {call<int>(src.selectedContactID, -1)};
    else if (Range == prDisplayed)
        ids = src.displayedContactIDs ? src.displayedContactIDs() : QList<int>();
    else
        return;
    if (Range == prDisplayed)
        requireDisplayedStored(ids, QStringLiteral("Contacts"), QStringLiteral("ContactID"), src.refreshContactList,
                               ReportMessages::NoDisplayedContacts);
    bindRange(QStringLiteral("Query_Contacts"), QStringLiteral("ContactID"), ids, equal, false,
              ReportMessages::ContactFilter, ReportMessages::NoContactsQuery, true);
}

void TFormReports::SetCompaniesPrintRange(quint8 Range)
{
    const PrintRecordSources& src = printRecordSources();
    const bool equal = Range == prSelected;
    QList<int> ids;
    if (Range == prSelected)
        ids = {call<int>(src.selectedCompanyID, -1)};
    else if (Range == prDisplayed)
        ids = src.displayedCompanyIDs ? src.displayedCompanyIDs() : QList<int>();
    else
        return;
    if (Range == prDisplayed)
        requireDisplayedStored(ids, QStringLiteral("Companies"), QStringLiteral("CompanyID"), src.refreshCompanyList,
                               ReportMessages::NoDisplayedCompanies);
    bindRange(QStringLiteral("Query_Companies"), QStringLiteral("CompanyID"), ids, equal, false,
              ReportMessages::CompanyFilter, ReportMessages::NoCompaniesQuery, true);
}

// Besides the selected and displayed ranges, this takes the print queue's current enquiry, which
// is bound as a single ID just like a selected one.
void TFormReports::SetEnquiriesPrintRange(quint8 Range)
{
    const PrintRecordSources& src = printRecordSources();
    bool equal = true;
    QList<int> ids;
    if (Range == prSelected) {
        ids = {call<int>(src.selectedEnquiryID, -1)};
    } else if (Range == prDisplayed) {
        ids = src.displayedEnquiryIDs ? src.displayedEnquiryIDs() : QList<int>();
        equal = false;
        requireDisplayedStored(ids, QStringLiteral("Enquiries"), QStringLiteral("EnquiryID"), src.refreshEnquiryList,
                               ReportMessages::NoDisplayedEnquiries);
    } else if (Range == prPrintQueueEnquiry) {
        ids = {call<int>(src.printQueueEnquiryID, -1)};
    } else {
        return;
    }
    bindRange(QStringLiteral("Query_Enquiries"), QStringLiteral("EnquiryID"), ids, equal, false,
              ReportMessages::EnquiryFilter, ReportMessages::NoEnquiriesQuery, true);
}

// The events view may carry criteria of its own: the key criterion is added to them, so an event
// must satisfy both to be printed.
void TFormReports::SetEventsPrintRange(quint8 Range)
{
    const PrintRecordSources& src = printRecordSources();
    QList<int> ids;
    if (Range == prSelected) {
        ids = {call<int>(src.selectedEventID, -1)};
    } else if (Range == prDisplayed) {
        ids = src.displayedEventIDs ? src.displayedEventIDs() : QList<int>();
        if (ids.isEmpty())
            throw VornException(ReportMessages::NoDisplayedEvents);
        requireDisplayedStored(ids, QStringLiteral("PropertyEvents"), QStringLiteral("PropertyEventID"), src.refreshEventList,
                               ReportMessages::NoDisplayedEvents);
    } else {
        return;
    }
    bindRange(QStringLiteral("Query_PropertyEvents"), QStringLiteral("PropertyEventID"), ids, Range == prSelected,
              false, QString(), ReportMessages::NoEventsQuery, false);
}

// Queries the data again on each call, with the criteria bound so far. To print exactly what was
// previewed, keep the pages and pass them on, as PrintTemplate does.
ReportPages TFormReports::layout()
{
    const PrintRecordSources& src = printRecordSources();
    return RunReport(report_, data(), src.resolveImageFileName);
}

QStringList TFormReports::DataViewFields(const QString& sql) { return data().columns(sql); }

bool TFormReports::printPages(const ReportPages& pages, bool showPrintDialog)
{
    QPrinter& p = printer();
    if (showPrintDialog && !reportDevices().printDialog(p, int(pages.pages.size())))
        return false;
    // Read only after the dialog, because the user may have switched the printer to a PDF file
    // there.
    const bool toFile = p.outputFormat() == QPrinter::PdfFormat && !p.outputFileName().isEmpty();
    // The first print to a file opens the run's job. Once it exists, later prints of the run join
    // it even if the printer's settings no longer point to a file.
    if (printRun_ && (toFile || runJob_)) {
        // Each print of a run would otherwise replace the file of the last.
        if (!runJob_)
            runJob_ = std::make_unique<ReportPrintJob>(p);
        runJob_->add(pages);
        return true;
    }
    PrintReportPages(pages, p);
    return true;
}

void TFormReports::beginPrintRun()
{
    // Drops the job of an earlier run that was not ended.
    runJob_.reset();
    printRun_ = true;
}

bool TFormReports::printRunToFile() const { return runJob_ && runJob_->started(); }

void TFormReports::endPrintRun()
{
    // The flag and the job are cleared before finishing, so the host has left the run even if
    // finish() raises. A run that went to paper has no job, and nothing more happens.
    printRun_ = false;
    std::unique_ptr<ReportPrintJob> job = std::move(runJob_);
    if (job)
        job->finish();
}

// Checks the range first, then asks about promotion, loads the template, binds the records, and
// previews or prints. The checks come before the load, so a refused job leaves the current report
// alone. False means that the user cancelled, or that a preview closed without printing.
bool TFormReports::PrintTemplate(const QString& FileName, quint8 PrintType, quint8 Range, bool PromotedOnly,
                                 bool Preview, bool ShowPrintDialog, int Copies)
{
    const PrintRecordSources& src = printRecordSources();
    // Selected and displayed records are taken from the window's list, so that window must be
    // open; a missing source counts as closed. Other ranges don't need the window.
    auto windowOpen = [&](const std::function<bool()>& open, const char* window, const char* selected,
                          const char* displayed) {
        if (Range != prSelected && Range != prDisplayed)
            return;
        if (!call<bool>(open, false))
            throw VornException(formatS(ReportMessages::WindowMustBeOpen,
                                        {QLatin1String(window), QLatin1String(Range == prSelected ? selected : displayed)}));
    };
    switch (PrintType) {
    case ptProperties:
        if (Range == prSelected && call<bool>(src.propertyListEmpty, true))
            throw VornException(ReportMessages::NoPropertySelected);
        break;
    case ptContacts:
        windowOpen(src.contactsWindowOpen, "contacts", "selected contact", "displayed contacts");
        break;
    case ptCompanies:
        windowOpen(src.companiesWindowOpen, "companies", "selected company", "displayed companies");
        break;
    case ptEnquiries:
        windowOpen(src.enquiriesWindowOpen, "enquiries", "selected enquiry", "displayed enquiries");
        break;
    case ptEvents:
        if (Range == prSelected && call<bool>(src.eventsGridEmpty, true))
            throw VornException(ReportMessages::NoEventSelected);
        break;
    default:
        break;
    }
    // With PromotedOnly left on, the Promote criterion would filter out the one selected property
    // and the print would come out empty. The user is asked first; OK prints it with the flag off,
    // anything else cancels the job.
    if (PrintType == ptProperties && Range == prSelected && PromotedOnly &&
        !call<bool>(src.currentPropertyPromoted, true)) {
        if (AskQuestion(ReportMessages::PromoteOnPrint, PromptOk | PromptCancel, PromptOk, PromptKind::Warning) !=
            PromptOk)
            return false;
        PromotedOnly = false;
    }

    const QString printerName = printer_ ? printer_->printerName() : QString();
    LoadTemplate(ResolveTemplateFileName(FileName));
    // The printer stored in the template is taken only if a print dialog was asked for. Without
    // one, a printer that this host already has keeps its present name.
    if (ShowPrintDialog && !report_.printerName.isEmpty())
        printer().setPrinterName(report_.printerName);
    else if (printer_)
        printer_->setPrinterName(printerName);
    if (Copies > 1)
        printer().setCopyCount(Copies);

    // With the range defined in the template, nothing is bound and the template's own criteria
    // select the records.
    if (Range != prDefinedInTemplate) {
        switch (PrintType) {
        case ptProperties: SetPropertiesPrintRange(Range, PromotedOnly, -1); break;
        case ptContacts: SetContactsPrintRange(Range); break;
        case ptCompanies: SetCompaniesPrintRange(Range); break;
        case ptEnquiries: SetEnquiriesPrintRange(Range); break;
        case ptEvents: SetEventsPrintRange(Range); break;
        default: break;
        }
    }

    // Laid out once, so the preview and a print made from it show the same records.
    const ReportPages pages = layout();
    if (Preview)
        return reportDevices().preview(*this, pages, [&] { return printPages(pages, ShowPrintDialog); });
    return printPages(pages, ShowPrintDialog);
}

// Prints the stored default template of a type. Type 0 uses the range and promoted-only flag in
// the template's header; type 1 ignores the header's range and prints the print queue's enquiry.
bool TFormReports::PrintDefaultTemplate(quint8 DefaultType, bool Preview, bool ShowPrintDialog)
{
    const PrintRecordSources& src = printRecordSources();
    // Pending edits are stored first, because the report reads its records from the database and
    // would otherwise print the old values.
    if (src.savePropertyChanges)
        src.savePropertyChanges();
    if (DefaultType != 0 && DefaultType != 1)
        throw EInternalError(QStringLiteral("Internal error: Unknown printtype in TFormReports.PrintDefaultTemplate()"));
    const QString file = src.defaultTemplateFileName ? src.defaultTemplateFileName(DefaultType) : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ShowError(ReportMessages::NoDefaultTemplate);
        return false;
    }
    // Read ahead of the load because PrintTemplate needs the range and flag as arguments; it then
    // loads the same file in full.
    ReadVornTemplateHeader(file, Header);
    if (DefaultType == 0)
        return PrintTemplate(file, ptProperties, Header.PrintRange, Header.promotedOnly(), Preview, ShowPrintDialog, 1);
    return PrintTemplate(file, ptEnquiries, prPrintQueueEnquiry, Header.promotedOnly(), Preview, ShowPrintDialog, 1);
}

// Follows the property path of PrintTemplate, but ends in a PDF file without a preview or dialog.
// If the user declines the promotion question, it returns before loading the template and writes
// no file.
void TFormReports::SavePropertiesToPDF(const QString& PDFFileName, const QString& TemplateFileName, quint8 Range,
                                       int Quality, bool PromotedOnly)
{
    const PrintRecordSources& src = printRecordSources();
    if (Range == prSelected && call<bool>(src.propertyListEmpty, true))
        throw VornException(ReportMessages::NoPropertyToSave);
    if (Range == prSelected && PromotedOnly && !call<bool>(src.currentPropertyPromoted, true)) {
        if (AskQuestion(ReportMessages::PromoteOnSave, PromptOk | PromptCancel, PromptOk, PromptKind::Warning) !=
            PromptOk)
            return;
        PromotedOnly = false;
    }
    LoadTemplate(ResolveTemplateFileName(TemplateFileName));
    if (Range != prDefinedInTemplate)
        SetPropertiesPrintRange(Range, PromotedOnly, -1);
    ExportToPDF(PDFFileName, Quality);
}

// The header is read on its own first, so a template that defines its own range is refused before
// its report is loaded.
void TFormReports::SaveEnquiryListingToPDF(int EnquiryID, const QString& TemplateFileName, const QString& PDFFileName,
                                           int Quality)
{
    const QString file = ResolveTemplateFileName(TemplateFileName);
    ReadVornTemplateHeader(file, Header);
    if (Header.PrintRange == prDefinedInTemplate)
        throw VornException(ReportMessages::ListingRangeInTemplate);
    LoadTemplate(file);
    // An e-mailed listing must list the hotlist or nothing at all.
    bindPropertiesRange(prEnquiryHotlist, true, EnquiryID, true);
    ExportToPDF(PDFFileName, Quality);
}

// Exports the report as it stands, with the criteria bound so far; load the template and set the
// range first. ExportToHTML works the same way.
void TFormReports::ExportToPDF(const QString& PDFFileName, int Quality)
{
    ExportReportToPdf(layout(), PDFFileName, Quality);
}

void TFormReports::ExportToHTML(const QString& HTMLFileName) { ExportReportToHtml(layout(), HTMLFileName); }

// Opens a template in the designer, optionally to be saved under another name. Unlike
// ResolveTemplateFileName, it shows a message for a missing file and returns instead of raising.
void TFormReports::EditTemplate(const QString& FileName, const QString& NewFileName)
{
    QString file = FileName;
    if (!QFileInfo(file).isFile())
        file = TemplatePathFromRelative(PropertiesPrintTemplatesPath, FileName);
    if (!QFileInfo(file).isFile()) {
        ShowError(QStringLiteral("Template file ") + FileName + QStringLiteral(" not found."));
        return;
    }
    LoadTemplate(file);
    saveFileName = file;
    // The report still comes from the original file; only the save target changes. "Letter"
    // becomes "Letter.rtm" in the property templates folder, while a full path ending in ".rtm" is
    // kept as it is.
    if (!NewFileName.isEmpty()) {
        QString name = NewFileName;
        if (!name.endsWith(QStringLiteral(".rtm")))
            name += QStringLiteral(".rtm");
        // A name that is not a full path goes into the property templates folder.
        if (!QFileInfo(name).isAbsolute())
            name = TemplatePathFromRelative(PropertiesPrintTemplatesPath, name);
        saveFileName = name;
    }
    reportDevices().design(*this);
}
