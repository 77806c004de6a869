/*
 * Queues the answers to enquiries in this copy's outbox, one row of the open list at a time, and
 * deletes enquiries whose deletion date has passed. A run empties the outbox, purges what dead
 * copies left, reads the settings once and then takes its rows through a claim check, a fresh
 * read, the making of text and PDF, and the claim that queues them. One EnquiryResponseClaims goes
 * through the whole run, carrying the last responses the user saw and counting what was left out.
 * Those responses have to be copied before the list may be read again.
 */
#include "EnquiryResponseRun.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "Email.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <optional>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// A field the list does not have gives an invalid QVariant, which callers can treat like a NULL:
// isNull() is true for both.
QVariant rowValue(const Dataset& list, int row, const char* field)
{
    const int index = list.fieldIndex(S(field));
    return index < 0 ? QVariant() : list.value(row, index);
}

// Runs before an enquiry is begun, so a cancel falls between two enquiries and nothing here takes
// back the rows queued before it. Without a cancelled callback the run goes on to its end.
void checkCancelled(const EnquiryResponseProgress& progress)
{
    if (progress.cancelled && progress.cancelled())
        throw VornException(S("Sending enquiries cancelled."));
}

} // namespace

// The columns are read by position, so the order in the SELECT has to match the indexes 0 to 6.
// Without an Agency row the defaults of the struct stand.
EnquiryResponseSettings EnquiryResponseSettings::read(TDataModuleEnquiries& module)
{
    EnquiryResponseSettings s;
    const SqlRows rows = module.db().select(
        S("SELECT EmailEnquiryMessage, EmailEnquiryAttachmentMessage, EnquiryEmailAttachPDF, EnquiryEmailTemplate, "
          "EmailEnquirySubject, ReplaceEuroCharacterWithEUR, EmailEnquiryPDFQuality FROM Agency"));
    if (rows.isEmpty())
        return s;
    const QVariantList& r = rows.rows.first();
    s.emailMessage = r.value(0).toString();
    s.attachmentMessage = r.value(1).toString();
    // A NULL keeps the struct's default, here true, while a stored 0 switches the attachment off.
    // replaceEuro and pdfQuality follow the same rule.
    s.attachPDF = r.value(2).isNull() ? s.attachPDF : r.value(2).toInt() != 0;
    s.templateName = r.value(3).toString();
    s.subject = r.value(4).toString();
    s.replaceEuro = r.value(5).isNull() ? s.replaceEuro : r.value(5).toInt() != 0;
    s.pdfQuality = r.value(6).isNull() ? s.pdfQuality : r.value(6).toInt();
    return s;
}

QString EnquiriesLeftToOtherCopiesText(int count)
{
    return count == 1 ? S("1 enquiry was left out because another user is already answering it.")
                      : S("%1 enquiries were left out because another user is already answering them.").arg(count);
}

QString EnquiriesAnsweredElsewhereText(int count)
{
    return count == 1 ? S("1 enquiry was left out because another user answered it after the list was read.")
                      : S("%1 enquiries were left out because other users answered them after the list was read.").arg(count);
}

int PrepareEnquiryResponses(TDataModuleEnquiries& module, bool onlyCurrent, const QString& folder,
                            const EnquiryResponseProgress& progress)
{
    module.EmptyOutbox();
    // What the user chose from: an enquiry answered elsewhere since the list
    // was read is not answered again.
    EnquiryResponseClaims claims;
    claims.lastResponse = module.ListedLastResponses();
    // A copy that died keeps no enquiry from being answered: its outbox goes
    // first. What it sent and could not stamp is stamped now: the list is read
    // again, so that a list of the unanswered leaves those enquiries out.
    if (module.dataMod() && module.dataMod()->Connected()) {
        try {
            if (module.dataMod()->PurgeStaleConnectedUsers() > 0)
                module.RefreshEnquiries();
        } catch (const std::exception&) {
            // Another copy's long write: its purge or the next one will do.
        }
    }
    const EnquiryResponseSettings settings = EnquiryResponseSettings::read(module);
    Dataset& list = *module.QuerySelectEnquiries;
    // The outbox has been emptied by now, so a closed or empty list still leaves it without the
    // rows of an earlier run.
    if (!list.isOpen() || list.isEmpty())
        return 0;
    // Rows the list holds only since it was read again above: as read then.
    for (auto [id, response] : module.ListedLastResponses().asKeyValueRange())
        if (!claims.lastResponse.contains(id))
            claims.lastResponse.insert(id, response);
    // Ends both kinds of run with at most one message. With 2 enquiries left to others and 1
    // answered elsewhere it shows two lines and returns 3; with none it stays silent and returns
    // 0.
    const auto tell = [&] {
        QStringList told;
        if (claims.leftToOthers > 0)
            told << EnquiriesLeftToOtherCopiesText(claims.leftToOthers);
        if (claims.answeredElsewhere > 0)
            told << EnquiriesAnsweredElsewhereText(claims.answeredElsewhere);
        if (!told.isEmpty())
            ShowMessage(told.join(S("\r\n")));
        return claims.leftToOthers + claims.answeredElsewhere;
    };
    const auto title = [&](const QString& text, int position) {
        if (progress.setTitle)
            progress.setTitle(text);
        if (progress.setPosition)
            progress.setPosition(position);
    };
    if (onlyCurrent) {
        const int row = list.currentRow();
        title(S("Preparing response to enquiry ") + rowValue(list, row, "EnquiryID").toString(), 30);
        checkCancelled(progress);
        // A current row outside the list needs no test here: the function returns without queuing
        // anything.
        GenerateEmailForCurrentEnquiry(module, row, settings, folder, &claims);
        return tell();
    }
    // Rows are read by index: moving the list would reload the hotlist grid for each.
    const int count = list.rowCount();
    // The count is fixed for the percentage, while the second test stops the loop if the list has
    // become shorter meanwhile.
    for (int row = 0; row < count && row < list.rowCount(); ++row) {
        // With 3 rows the positions are 33, 66 and 100. The count cannot be 0 here, as an empty
        // list has returned above.
        title(S("Preparing response for enquiry ") + rowValue(list, row, "EnquiryID").toString(), (row + 1) * 100 / count);
        checkCancelled(progress);
        GenerateEmailForCurrentEnquiry(module, row, settings, folder, &claims);
    }
    return tell();
}

// Only the outcomes "taken elsewhere" and "answered elsewhere" are counted in claims. A row
// outside the list, a vanished enquiry, an empty hotlist or no usable way of sending ends the call
// uncounted.
void GenerateEmailForCurrentEnquiry(TDataModuleEnquiries& module, int row, const EnquiryResponseSettings& settings,
                                    const QString& folder, EnquiryResponseClaims* claims)
{
    const Dataset& list = *module.QuerySelectEnquiries;
    if (row < 0 || row >= list.rowCount())
        return;
    const QVariant idValue = rowValue(list, row, "EnquiryID");
    if (idValue.isNull())
        return;
    const int enquiryID = idValue.toInt();
    // Stays unset when nothing is known of the last response, which differs from a known response
    // that is an empty text.
    std::optional<QString> lastResponse;
    if (claims && claims->lastResponse.contains(enquiryID))
        lastResponse = claims->lastResponse.value(enquiryID);
    using Claim = TDataModuleEnquiries::ResponseClaim;
    const auto leftToOthers = [&] {
        if (claims)
            ++claims->leftToOthers;
    };
    // Cheap first: no response is made for an enquiry another copy answers.
    const auto answeredElsewhere = [&] {
        if (claims)
            ++claims->answeredElsewhere;
    };
    // The answer can change while the text and the PDF are made, so the outcome of
    // ClaimEnquiryResponse below is examined once more.
    switch (module.CheckResponseClaim(enquiryID, lastResponse)) {
    case Claim::Gone: return;
    case Claim::TakenElsewhere: leftToOthers(); return;
    case Claim::AnsweredElsewhere: answeredElsewhere(); return;
    case Claim::Claimed: break;
    }
    // The enquiry and its customer as they are now, not as the list read them.
    const SqlRows now = module.EnquiryRowNow(enquiryID);
    if (now.isEmpty())
        return;
    const auto field = [&now](const char* name) { return now.value(0, S(name)); };
    bool attachPDF = false;
    const QVariant emailType = field("EmailType");
    // The enquiry's own type goes before the agency's setting, and NULL counts as 0, which leaves
    // the choice to the agency. With attachPDF on and type 1, the plain message goes out without a
    // PDF. An unknown type raises an error that also ends the run.
    switch (emailType.isNull() ? 0 : emailType.toInt()) {
    case 0: attachPDF = settings.attachPDF; break;
    case 1: attachPDF = false; break;
    case 2: attachPDF = true; break;
    default: throw EInternalError(S("Internal error: Unknown email type in GenerateEmailForCurrentEnquiry()"));
    }
    const QString& body = attachPDF ? settings.attachmentMessage : settings.emailMessage;

    // The hotlist as it is now: another copy may have changed it since the list was read.
    const int count = int(module.db().intValue(
        S("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = :ID AND PropertyID IS NOT NULL AND")
            + TDataModuleEnquiries::FinishedHotlistRow(),
        {{S("ID"), enquiryID}}));
    if (count == 0)
        return;
    const bool byPost = field("SendByPostalMail").toBool();
    bool byEmail = field("SendByEmail").toBool();
    const QString to = field("CustomerEmail").toString().trimmed();
    // An address without "@" would stop the sending run at this row and leave the rest unsent.
    if (byEmail && (to.isEmpty() || !IsEmailAddress(to))) {
        ShowError(S("Enquiry %1 has an invalid email address \"%2\" and will not be added to the email outbox.")
                      .arg(enquiryID)
                      .arg(to));
        // Only the e-mail is dropped; an enquiry that also goes by post still gets its letter.
        byEmail = false;
    }
    if (!byPost && !byEmail)
        return;
    QString text, file;
    if (byEmail) {
        text = module.ReplaceEnquiryResponseTags(enquiryID, body);
        // Comes after the tags are expanded, so that euro signs brought in by property values are
        // replaced as well.
        if (settings.replaceEuro)
            text = TDataModuleEnquiries::ReplaceEuroCharacter(text);
        if (attachPDF) {
            file = GetUniqueFileName(QDir(folder).filePath(S("Properties%1.pdf").arg(enquiryID)));
            module.CreateEnquiryResponseReport(enquiryID, settings.templateName, settings.pdfQuality, file);
        }
    }
    // The letter and the e-mail are one claim: another copy answering at the same time gets neither.
    const Claim claim = module.ClaimEnquiryResponse(enquiryID, lastResponse, [&] {
        if (byPost)
            module.QueueEnquiryPrint(enquiryID, field("CustomerName").toString(), count);
        if (byEmail)
            module.QueueEnquiryEmail(enquiryID, to, settings.subject, text, file);
    });
    if (claim == Claim::Claimed)
        return;
    // The claim failed, so no queued e-mail refers to the PDF and it would be left behind in the
    // folder. After a successful claim it must stay for the sending.
    if (!file.isEmpty())
        QFile::remove(file);
    if (claim == Claim::TakenElsewhere)
        leftToOthers();
    else if (claim == Claim::AnsweredElsewhere)
        answeredElsewhere();
}

// The comparison is strict and uses today's ISO date: an enquiry dated today is not yet listed,
// and one without a date never is.
QList<int> EnquiriesPastDeletionDate(TDataModuleEnquiries& module)
{
    QList<int> ids;
    const SqlRows rows = module.db().select(
        S("SELECT EnquiryID FROM Enquiries WHERE DeleteOnDate = TRUE  AND DeletionDate < :now"),
        {{S("now"), QDate::currentDate().toString(Qt::ISODate)}});
    for (const QVariantList& r : rows.rows)
        ids << r.value(0).toInt();
    return ids;
}

// The IDs are read before the question, so the number the user agrees to is the number of
// enquiries tried. Any answer but Yes deletes nothing.
int CheckEnquiryDeletionDates(TDataModuleEnquiries& module)
{
    const QList<int> ids = EnquiriesPastDeletionDate(module);
    if (ids.isEmpty()) {
        ShowMessage(S("No enquiries found with a deletion date before today."));
        return 0;
    }
    const QString question = S("%1 enquiries have a deletion date before today. Delete these %1 enquiries?\r\n\r\n"
                               "You cannot undo this deletion!\r\n\r\n"
                               "It is strongly recommended that you backup the database before proceeding.")
                                 .arg(ids.size());
    if (AskQuestion(question, PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes)
        return 0;
    int deleted = 0;
    for (int id : ids) {
        module.DeleteEnquiry(id);
        // The table decides what counts as deleted: an enquiry still there after the call is not
        // counted.
        if (module.db().intValue(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = :ID"), {{S("ID"), id}}) == 0)
            ++deleted;
    }
    return deleted;
}
