#include "EnquiryResponseRun.h"

#include "DbConnection.h"
#include "DtaModuleEnquiries.h"
#include "Email.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QDate>
#include <QDir>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

QVariant rowValue(const Dataset& list, int row, const char* field)
{
    const int index = list.fieldIndex(S(field));
    return index < 0 ? QVariant() : list.value(row, index);
}

void checkCancelled(const EnquiryResponseProgress& progress)
{
    if (progress.cancelled && progress.cancelled())
        throw VornException(S("Sending enquiries cancelled."));
}

} // namespace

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
    s.attachPDF = r.value(2).isNull() ? s.attachPDF : r.value(2).toInt() != 0;
    s.templateName = r.value(3).toString();
    s.subject = r.value(4).toString();
    s.replaceEuro = r.value(5).isNull() ? s.replaceEuro : r.value(5).toInt() != 0;
    s.pdfQuality = r.value(6).isNull() ? s.pdfQuality : r.value(6).toInt();
    return s;
}

void PrepareEnquiryResponses(TDataModuleEnquiries& module, bool onlyCurrent, const QString& folder,
                             const EnquiryResponseProgress& progress)
{
    module.EmptyOutbox();
    const EnquiryResponseSettings settings = EnquiryResponseSettings::read(module);
    Dataset& list = *module.QuerySelectEnquiries;
    if (!list.isOpen() || list.isEmpty())
        return;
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
        GenerateEmailForCurrentEnquiry(module, row, settings, folder);
        return;
    }
    // Rows are read by index: moving the list would reload the hotlist grid for each.
    const int count = list.rowCount();
    for (int row = 0; row < count && row < list.rowCount(); ++row) {
        title(S("Preparing response for enquiry ") + rowValue(list, row, "EnquiryID").toString(), (row + 1) * 100 / count);
        checkCancelled(progress);
        GenerateEmailForCurrentEnquiry(module, row, settings, folder);
    }
}

void GenerateEmailForCurrentEnquiry(TDataModuleEnquiries& module, int row, const EnquiryResponseSettings& settings,
                                    const QString& folder)
{
    const Dataset& list = *module.QuerySelectEnquiries;
    if (row < 0 || row >= list.rowCount())
        return;
    const QVariant idValue = rowValue(list, row, "EnquiryID");
    if (idValue.isNull())
        return;
    const int enquiryID = idValue.toInt();
    // The enquiry and its customer as they are now, not as the list read them.
    const SqlRows now = module.EnquiryRowNow(enquiryID);
    if (now.isEmpty())
        return;
    const auto field = [&now](const char* name) { return now.value(0, S(name)); };
    bool attachPDF = false;
    const QVariant emailType = field("EmailType");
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
    if (field("SendByPostalMail").toBool())
        module.QueueEnquiryPrint(enquiryID, field("CustomerName").toString(), count);
    if (!field("SendByEmail").toBool())
        return;
    const QString to = field("CustomerEmail").toString().trimmed();
    // An address without "@" would stop the sending run at this row and leave the rest unsent.
    if (to.isEmpty() || !IsEmailAddress(to)) {
        ShowError(S("Enquiry %1 has an invalid email address \"%2\" and will not be added to the email outbox.")
                      .arg(enquiryID)
                      .arg(to));
        return;
    }
    QString text = module.ReplaceEnquiryResponseTags(enquiryID, body);
    if (settings.replaceEuro)
        text = TDataModuleEnquiries::ReplaceEuroCharacter(text);
    QString file;
    if (attachPDF) {
        file = GetUniqueFileName(QDir(folder).filePath(S("Properties%1.pdf").arg(enquiryID)));
        module.CreateEnquiryResponseReport(enquiryID, settings.templateName, settings.pdfQuality, file);
    }
    module.QueueEnquiryEmail(enquiryID, to, settings.subject, text, file);
}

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
        if (module.db().intValue(S("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = :ID"), {{S("ID"), id}}) == 0)
            ++deleted;
    }
    return deleted;
}
