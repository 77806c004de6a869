#pragma once
// The report host: one print, preview, PDF or template-editing job. It loads
// a template behind its header, binds the records to print into the
// template's main data view according to the print range, and sends the
// report to the preview, a printer or a PDF file. Windows (preview, print
// dialog, designer) come from the installed ReportDevices.

#include "PrintTemplates.h"
#include "ReportData.h"
#include "ReportEngine.h"
#include "ReportModel.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class ReportPrintJob;
class TFormReports;

// The records a job prints, supplied by the data modules and windows that
// own them (each may be left empty until its owner exists).
struct PrintRecordSources {
    std::function<QString()> databaseFile;                 // the property database
    std::function<void()> savePropertyChanges;             // pending edits of the current property
    std::function<bool()> propertyListEmpty;               // the property list has no rows
    std::function<int()> selectedPropertyID;               // -1: none
    std::function<bool()> currentPropertyPromoted;
    std::function<QList<int>()> displayedPropertyIDs;
    std::function<QList<int>(int enquiryID)> hotlistPropertyIDs;
    std::function<bool()> contactsWindowOpen;
    std::function<bool()> companiesWindowOpen;
    std::function<bool()> enquiriesWindowOpen;
    std::function<int()> selectedContactID;
    std::function<int()> selectedCompanyID;
    std::function<int()> selectedEnquiryID;
    std::function<int()> printQueueEnquiryID;
    std::function<QList<int>()> displayedContactIDs;
    std::function<QList<int>()> displayedCompanyIDs;
    std::function<QList<int>()> displayedEnquiryIDs;
    std::function<bool()> eventsGridEmpty;
    std::function<int()> selectedEventID;
    std::function<QList<int>()> displayedEventIDs;
    // Read a list again after a print found none of its displayed rows
    // stored (another copy deleted them).
    std::function<void()> refreshPropertyList;
    std::function<void()> refreshContactList;
    std::function<void()> refreshCompanyList;
    std::function<void()> refreshEnquiryList;
    std::function<void()> refreshEventList;
    std::function<QString(const QString& storedName)> resolveImageFileName;
    // The default template of a default type (0 property, 1 enquiry letter):
    // a full file name, empty when none is stored.
    std::function<QString(quint8 defaultType)> defaultTemplateFileName;
    // The print dialog's e-mail recipient, from the contacts module: the
    // contact picker over all contact types (the chosen ID, -1 for none, the
    // given ID when cancelled), the contact's chosen e-mail addresses (it may
    // ask which ones) and its name.
    std::function<int(int currentID)> selectContact;
    std::function<QStringList(int contactID)> contactEmailAddresses;
    std::function<QString(int contactID)> contactName;
    // At sending: false when another copy deleted the contact (it has said so
    // and refreshed its list); the contact's usable addresses as stored now,
    // without asking.
    std::function<bool(int contactID)> contactStillExists;
    std::function<QStringList(int contactID)> storedContactEmailAddresses;
};
PrintRecordSources& printRecordSources();

class ReportDevices {
public:
    virtual ~ReportDevices() = default;
    // Shows the pages; `print` prints them and returns false when cancelled.
    // Returns true when the pages were printed from the preview.
    virtual bool preview(TFormReports& host, const ReportPages& pages, const std::function<bool()>& print) = 0;
    // The print dialog; false when cancelled.
    virtual bool printDialog(QPrinter& printer, int pageCount) = 0;
    // The end-user designer, modal; false when it is not available.
    virtual bool design(TFormReports& host) { return false; }
    // An open-file dialog; empty when cancelled.
    virtual QString chooseTemplateFile(const QString& title, const QString& filter, const QString& folder)
    {
        return {};
    }
    // A save-file dialog that has asked before replacing a file; empty when cancelled.
    virtual QString chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix,
                                   const QString& proposed)
    {
        return {};
    }
};
// Without windows installed, a preview shows nothing and prints nothing, and
// the print dialog is accepted.
ReportDevices& reportDevices();
std::unique_ptr<ReportDevices> setReportDevices(std::unique_ptr<ReportDevices> devices);

// Texts of the report host.
namespace ReportMessages {
inline const QString PromoteOnPrint = QStringLiteral(
    "You have chosen NOT to promote the selected property. Are you sure you want to print the selected property.");
inline const QString PromoteOnSave = QStringLiteral("You have chosen NOT to promote the selected property. Are you sure "
                                                    "you want to save the selected property to a file.");
inline const QString RangeInTemplate = QStringLiteral(
    "Cannot set the print range. Print range is defined in template. Select \"Defined in template\" print range");
inline const QString CompanyFilter =
    QStringLiteral("Cannot print companye. Company print template contains a filter on main query.");
inline const QString ContactFilter =
    QStringLiteral("Cannot print contact. Contact print template contains a filter on main query.");
inline const QString NoDefaultTemplate = QStringLiteral("No default property print template specified.");
inline const QString TemplateNotFound = QStringLiteral("Template file %s not found.");
inline const QString NoCompaniesQuery = QStringLiteral(
    "Cannot print company. Company template does not contain Companies query. The main query must be named \"Companies\".");
inline const QString NoContactsQuery = QStringLiteral(
    "Cannot print contact. Contact template does not contain Contacts query. The main query must be named \"Contacts\".");
inline const QString NoEventsQuery = QStringLiteral("Cannot print event. Event template does not contain PropertyEvents "
                                                    "query. The main query must be named \"PropertyEvents\".");
inline const QString NoEnquiriesQuery = QStringLiteral(
    "Cannot print enquiry. Enquiry template does not contain Enquiries query. The main query must be named \"Enquiries\".");
inline const QString EnquiryFilter = QStringLiteral("Cannot print enquiry. Enquiry print template contains SQL filter.");
inline const QString WindowMustBeOpen = QStringLiteral("The %s window must be open to print the %s.");
inline const QString NoPropertySelected = QStringLiteral("Unable to print property: No property selected.");
inline const QString NoEventSelected = QStringLiteral("Unable to print event: No event selected.");
inline const QString NoSelectedProperty =
    QStringLiteral("Unable to print selected property. There is no selected property.");
inline const QString NoDisplayedProperties =
    QStringLiteral("Unable to print displayed properties. There are no displayed properties.");
inline const QString NoDisplayedEvents = QStringLiteral("Unable to print displayed events. There are no displayed events.");
inline const QString NoDisplayedContacts =
    QStringLiteral("Unable to print displayed contacts. There are no displayed contacts.");
inline const QString NoDisplayedCompanies =
    QStringLiteral("Unable to print displayed companies. There are no displayed companies.");
inline const QString NoDisplayedEnquiries =
    QStringLiteral("Unable to print displayed enquiries. There are no displayed enquiries.");
inline const QString NoPropertyToSave = QStringLiteral("Unable to save property to PDF file: No property selected.");
inline const QString ListingRangeInTemplate = QStringLiteral(
    "Cannot save an enquiry listing for reports that  have the print range set to \"Defined in template\".");
inline const QString ListingWithoutProperties =
    QStringLiteral("Unable to save enquiry listing. Template does not contain \"Query_Properties\".");
} // namespace ReportMessages

class TFormReports : public QObject {
    Q_OBJECT
public:
    explicit TFormReports(QObject* parent = nullptr);
    ~TFormReports() override;

    // The header of the template last loaded, or the one a caller put there.
    TVornTemplateHeader Header{};
    // While set, saving clears the header's Original flag. Set at creation
    // and by every load.
    bool EditFlag = true;

    bool PrintTemplate(const QString& FileName, quint8 PrintType, quint8 Range, bool PromotedOnly, bool Preview,
                       bool ShowPrintDialog, int Copies);
    bool PrintDefaultTemplate(quint8 DefaultType, bool Preview, bool ShowPrintDialog);
    void SavePropertiesToPDF(const QString& PDFFileName, const QString& TemplateFileName, quint8 Range, int Quality,
                             bool PromotedOnly);
    void SaveEnquiryListingToPDF(int EnquiryID, const QString& TemplateFileName, const QString& PDFFileName,
                                 int Quality);
    void ExportToPDF(const QString& PDFFileName, int Quality);
    void ExportToHTML(const QString& HTMLFileName);
    void EditTemplate(const QString& FileName, const QString& NewFileName);
    QString ResolveTemplateFileName(const QString& FileName) const;

    void SetPropertiesPrintRange(quint8 Range, bool PromotedOnly, int EnquiryID);
    void SetContactsPrintRange(quint8 Range);
    void SetCompaniesPrintRange(quint8 Range);
    void SetEnquiriesPrintRange(quint8 Range);
    void SetEventsPrintRange(quint8 Range);
    ReportDataView* FindDataView(const QString& name);
    std::optional<ReportDataView> GetDataViewSQL(const QString& name) const;

    // Loading and saving apply the header rules (the load and save hooks).
    void LoadTemplate(const QString& fileName);
    void SaveTemplate(const QString& fileName);
    const QString& templateFileName() const { return templateFileName_; }
    // Whether the file this host loaded its template from no longer holds
    // what it loaded or last saved there: another copy saved over it, renamed
    // or deleted it meanwhile. False for any other file.
    bool TemplateChangedElsewhere(const QString& fileName) const;
    // Where the designer saves; empty: the file loaded.
    QString saveFileName;

    ReportTemplate& report() { return report_; }
    // Runs the report's data views and lays out its pages.
    ReportPages layout();
    // The fields of a data view's SQL, compiled on the read-only connection;
    // raises for SQL that fails or would write.
    QStringList DataViewFields(const QString& sql);
    // The printer of this host, kept across its jobs.
    QPrinter& printer();
    // Prints laid-out pages, after the print dialog when asked; false when
    // the dialog was cancelled.
    bool printPages(const ReportPages& pages, bool showPrintDialog);
    // A run of several prints on this host (the letters of the print queue):
    // to a printer each is its own job, but printed to a file they all go
    // into that one file, written when the run ends (endPrintRun; a run
    // dropped unended leaves no file).
    void beginPrintRun();
    // Whether the run's prints so far went into a file not written yet.
    bool printRunToFile() const;
    void endPrintRun();

private:
    ReportDataProvider& data();
    // Adds the key criterion (and Promote) to a view. Returns false when
    // nothing was bound because the view already has criteria.
    void bindRange(const QString& viewName, const QString& keyField, const QList<int>& ids, bool equal,
                   bool promotedOnly, const QString& criteriaMessage, const QString& missingMessage, bool checkCriteria);
    bool bindPropertiesRange(quint8 Range, bool PromotedOnly, int EnquiryID, bool strict);
    // Displayed rows that another copy deleted, every one, would print as an
    // empty list: then the list is read again (refresh) and none is raised.
    void requireDisplayedStored(const QList<int>& ids, const QString& table, const QString& keyField,
                                const std::function<void()>& refresh, const QString& none);

    ReportTemplate report_;
    QString templateFileName_;
    QByteArray templateDigest_;   // of the file's bytes as loaded or last saved
    std::unique_ptr<ReportDataProvider> data_;
    std::unique_ptr<QPrinter> printer_;
    bool printRun_ = false;
    std::unique_ptr<ReportPrintJob> runJob_;
};
