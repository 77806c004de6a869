#pragma once
// Enquiries: the enquiry list and its hotlists, deleting enquiries, the
// outbox rows of a response run, and matching enquiries with properties.
// All SQL runs on the property database of TDataMod; values are bound.

#include "EnquiryMatching.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Dataset;
class DbConnection;

// The search fields of the enquiries window.
struct EnquirySearchFields {
    QString enquiryID;
    QString customerLastName;
    QString customerFirstName;
    QString matchingPropertyID;
};

// A progress window for matching runs: the UI installs one.
struct MatchProgress {
    std::function<void(const QString& caption)> show;
    std::function<void(int totalPosition, const QString& totalText)> setTotal;   // batch runs
    std::function<void(int position, const QString& text)> setSub;
    std::function<bool()> cancelled;
    std::function<void()> close;
};

// The new-enquiry wizard, when one is open.
struct EnquiryWizardHooks {
    std::function<bool()> isOpen;
    std::function<void(int propertyID)> addToHotlist;
    std::function<void()> create;        // opens the wizard on its second page
};

class TDataModuleEnquiries : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleEnquiries(QObject* parent = nullptr);
    ~TDataModuleEnquiries() override;

    // The enquiry list and the current enquiry's hotlist.
    Dataset* QuerySelectEnquiries = nullptr;
    Dataset* QueryEnquiryProperties = nullptr;
    // The edited enquiry (parameter aEnquiryID) with its customer, locations and markets.
    Dataset* QueryEditEnquiry = nullptr;
    Dataset* QueryEnquiryCustomer = nullptr;
    Dataset* QueryEnquiryLocations = nullptr;
    Dataset* QueryEnquiryMarkets = nullptr;
    // This running copy's outbox.
    Dataset* QueryEmail = nullptr;
    Dataset* QueryEnquiriesPrintQueue = nullptr;
    // Lookup lists.
    Dataset* QueryAllEnquiryTypes = nullptr;
    Dataset* QueryAllEnquirySources = nullptr;
    Dataset* QueryAllUnitsArea = nullptr;
    Dataset* QueryUnitsAreaSmall = nullptr;
    QList<Dataset*> queries() const;
    // Puts every query on the current database (none while it is closed).
    void connectQueries();
    // Opens the edited enquiry with its detail queries.
    void OpenEditEnquiry(int enquiryID);
    // The outbox's attachment column: the file name and, when the file has a size, " (12 KB)".
    static QString AttachmentFilesText(const QString& attachments);
    int EnquiriesDisplayMode = 0;   // 0 all, 1 search results, 2 never answered
    EnquirySearchFields searchFields;
    EnquiryWizardHooks wizard;
    MatchProgress progress;
    bool Cancelled = false;

    void OpenEnquiryList();
    void RefreshEnquiries();
    bool isListOpen() const;
    int currentEnquiryID() const;       // 0 when none
    // " WHERE ..." of the search fields, with its values.
    SqlStatement BuildEnquirySearchWhere();

    int NextEnquiryKey();
    int CountCustomerEnquiries(int contactID);
    QList<int> GetCustomerEnquiryIDs(int contactID);
    bool CustomerHasOtherEnquiries(int contactID, int enquiryID);
    QList<int> GetHotlistPropertyIDs(int enquiryID);
    QList<int> GetDisplayedEnquiryIDs() const;
    static int GetEnquiryEmailTypeFromCombo(int itemIndex);

    // Hotlists.
    bool AskCreateEnquiryIfNone();      // true: stop
    bool ConfirmAddToHotlist(int enquiryID);
    void AddPropertyToCurrentEnquiry(int propertyID, bool promoted);
    void AddPropertiesToHotlist(const QList<int>& propertyIDs, bool noRefresh);
    void AddHotlistProperty(int enquiryID, int propertyID);
    // Inserts the properties missing from the enquiry's hotlist; the number added.
    int InsertHotlistRows(int enquiryID, const QList<int>& propertyIDs);
    void RemoveHotlistProperty(int propertyID);
    void RemoveAllHotlistProperties();
    void RemoveHotlistPropertiesByStatus(const QList<int>& propertyStatusIDs);

    // Enquiries.
    void DeleteEnquiry(int enquiryID);
    void DeleteCustomerEnquiries(int contactID);

    // Outbox rows belong to the running copy that queued them.
    void PrepareEnquiryResponses();
    void QueueEnquiryEmail(int enquiryID, const QString& to, const QString& subject, const QString& body,
                           const QString& attachments);
    void QueueEnquiryPrint(int enquiryID, const QString& customerName, int propertyCount);
    // Raises "Unable to set the last response date ..." when the update fails.
    void SetEnquiryLastResponse(int enquiryID);

    // Square metres of the area bounds of an edited enquiry row.
    void UpdateEnquiryAreaSI(Dataset& enquiry, const QString& changedField);

    // Check and repair.
    void RepairEnquiryDeletionDates();
    void CleanEnquiryProperties();

    // Matching.
    QString defaultFilterFile() const;
    void setDefaultFilterFile(const QString& file) { defaultFilterFile_ = file; }
    // The property IDs that suit the enquiry and are not on its hotlist
    // (filterSQL: the agency's filter, read when empty).
    QList<int> FindMatchingProperties(int enquiryID, const QString& filterSQL = QString());
    void MatchCurrentEnquiry();
    void MatchAllEnquiries();
    void MatchPropertyToEnquiries(int propertyID);
    // The property's price, market and location for the reverse match.
    PropertyMatchKey propertyMatchKey(int propertyID);

signals:
    void statusText(const QString& text);   // debug timings for the enquiries window

private:
    DbConnection& db() const;
    QList<int> runMatch(EnquiryMatcher& matcher, int enquiryID);
    bool startMatcher(std::optional<EnquiryMatcher>& matcher, const QString& filter);   // false: cancelled
    void openQueries();

    QString defaultFilterFile_;
};

// The one instance, set while it exists.
extern TDataModuleEnquiries* DataModuleEnquiries;
