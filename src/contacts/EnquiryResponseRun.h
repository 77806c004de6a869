#pragma once
// The response run without windows: fills this copy's outbox (e-mail rows and
// print-queue rows) for the current enquiry of the list or for all of them,
// and the check of enquiries past their deletion date. The enquiries window
// drives both and shows the progress.

#include <QHash>
#include <QString>
#include <functional>

class TDataModuleEnquiries;

// The agency's response settings, read once per run.
struct EnquiryResponseSettings {
    QString emailMessage;
    QString attachmentMessage;
    bool attachPDF = true;
    QString templateName;
    QString subject;
    bool replaceEuro = true;
    int pdfQuality = 1;

    static EnquiryResponseSettings read(TDataModuleEnquiries& module);
};

struct EnquiryResponseProgress {
    std::function<void(const QString& title)> setTitle;
    std::function<void(int position)> setPosition;
    std::function<bool()> cancelled;
};

// Who else answers the enquiries of a run: their last responses as the list
// was read, how many enquiries the run left to another copy answering them,
// and how many it left out because another copy answered them since.
struct EnquiryResponseClaims {
    QHash<int, QString> lastResponse;
    int leftToOthers = 0;
    int answeredElsewhere = 0;
};

// Empties this copy's outbox, then answers the current enquiry (onlyCurrent)
// or every enquiry of the list in list order. An enquiry that another running
// copy has in its outbox is left to it, one answered since the list was read
// is left out, and the user is told how many were. Raises "Sending enquiries
// cancelled." when the progress is cancelled before an enquiry. Returns how
// many were left out.
int PrepareEnquiryResponses(TDataModuleEnquiries& module, bool onlyCurrent, const QString& folder,
                            const EnquiryResponseProgress& progress = {});

// Queues the response of the list's enquiry at row: a print-queue row when it
// goes by post, an e-mail row (with its PDF listing in folder when attached)
// when it goes by e-mail to a valid address, both in one claim (see
// TDataModuleEnquiries::ClaimEnquiryResponse). Nothing for an empty hotlist.
// Without claims, only the outboxes of other copies are looked at.
void GenerateEmailForCurrentEnquiry(TDataModuleEnquiries& module, int row, const EnquiryResponseSettings& settings,
                                    const QString& folder, EnquiryResponseClaims* claims = nullptr);

// "... were left out" for enquiries another copy is answering.
QString EnquiriesLeftToOtherCopiesText(int count);
// "... were left out" for enquiries answered elsewhere since the list was read.
QString EnquiriesAnsweredElsewhereText(int count);

// The enquiries to delete on or before yesterday ("DeleteOnDate" set), in result order.
QList<int> EnquiriesPastDeletionDate(TDataModuleEnquiries& module);
// The whole check: tells when there are none, else asks and deletes each.
// Returns how many were deleted.
int CheckEnquiryDeletionDates(TDataModuleEnquiries& module);
