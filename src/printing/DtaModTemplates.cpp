/*
 * Keeps track of print templates: the default of each type, those offered in a menu, and the
 * choosing and printing of one. The property database holds their names relative to a root folder;
 * they become full paths here, and a chosen or menu template must lie inside its root.
 * Constructing the module also installs the record sources for printing, which look up the global
 * data modules at each call and so cope with one that is absent.
 */
#include "DtaModTemplates.h"

#include "Dataset.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmReports.h"
#include "Globals.h"
#include "PrintTemplateRoots.h"
#include "PropertyEvents.h"
#include "PropertyImages.h"
#include "QvUtils.h"
#include "VornException.h"

#include <QFileInfo>

TDataModTemplates* DataModTemplates = nullptr;

namespace {
// The menu caption of a stored name, without its folder and last extension. Backslashes are turned
// first because Linux does not take them as separators: "Lists\Short.v2.rtm" gives "Short.v2".
QString templateBaseName(const QString& storedName)
{
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(name).completeBaseName();
}

DbConnection& database()
{
    // DataMod may be null, so a query made too early ends in an exception and not in a null
    // dereference.
    if (!DataMod)
        throw EInternalError(QStringLiteral("Internal error: the property database is not open."));
    return DataMod->DatabaseProperties();
}
} // namespace

TDataModTemplates::TDataModTemplates(QObject* parent) : QObject(parent)
{
    DataModTemplates = this;
    // Created without a connection; FillPrintTemplatesMenu sets one before it opens the query.
    QueryPropertyMenuTemplates = new Dataset(
        nullptr, QStringLiteral("SELECT * FROM PropertyMenuTemplates ORDER BY TemplateName COLLATE NOCASE"), this);
    InstallDataModulePrintSources();
}

TDataModTemplates::~TDataModTemplates()
{
    // If a newer instance has taken over the global pointer, destroying the older one leaves it
    // alone.
    if (DataModTemplates == this)
        DataModTemplates = nullptr;
}

int TDataModTemplates::DefaultTemplateTypeID(quint8 aDefaultPrintTemplateType)
{
    // Types count from 0 but TypeID counts from 1, so type 0 is row 1.
    return aDefaultPrintTemplateType + 1;
}

void TDataModTemplates::ExecSQL(const QString& sql, const QVariantMap& params) { database().exec(sql, params); }

QString TDataModTemplates::GetSQLStringValue(const QString& sql, const QVariantMap& params)
{
    return database().stringValue(sql, params);
}

QString TDataModTemplates::GetDefaultPrintTemplateName(quint8 aDefaultPrintTemplateType)
{
    return GetSQLStringValue(QStringLiteral("SELECT Name FROM DefaultTemplates WHERE TypeID = :TypeID"),
                             {{QStringLiteral("TypeID"), DefaultTemplateTypeID(aDefaultPrintTemplateType)}});
}

// The result parameter is the fallback, returned as it is when no default name is stored. A stored
// name is resolved under the properties folder for type 0 and the enquiries folder for type 1;
// another type throws.
QString TDataModTemplates::GetDefaultPrintTemplateFileName(quint8 aDefaultPrintTemplateType, const QString& result)
{
    const QString name = GetDefaultPrintTemplateName(aDefaultPrintTemplateType);
    if (name.isEmpty())
        return result;
    switch (aDefaultPrintTemplateType) {
    case 0: return TemplatePathFromRelative(PropertiesPrintTemplatesPath, name);
    case 1: return TemplatePathFromRelative(EnquiriesPrintTemplatesPath, name);
    default: break;
    }
    throw EInternalError(QStringLiteral(
        "Internal error: Invalid aDefaultPrintTemplateType in TDataModTemplates.GetDefaultPrintTemplateFileName()"));
}

void TDataModTemplates::SetDefaultPrintTemplateName(quint8 aDefaultPrintTemplateType, const QString& name)
{
    // The name is bound: file names may hold quotes.
    ExecSQL(QStringLiteral("UPDATE DefaultTemplates SET Name = :Name WHERE TypeID = :TypeID"),
            {{QStringLiteral("Name"), name}, {QStringLiteral("TypeID"), DefaultTemplateTypeID(aDefaultPrintTemplateType)}});
}

// Name is both input and output: the current template's relative name goes in, the chosen one's
// comes out. It is left unchanged when the user cancels or the choice is refused.
bool TDataModTemplates::SelectPrintTemplate(QString& Name, quint8 PrintType)
{
    const QString root = GetPrintTemplatesRootPath(PrintType);
    QString start = root;
    if (!Name.isEmpty()) {
        const QString current = TemplatePathFromRelative(root, Name);
        // A current template that no longer exists is ignored, and the dialog starts in the root
        // folder.
        if (QFileInfo::exists(current))
            start = QFileInfo(current).absolutePath();
    }
    const QString chosen = reportDevices().chooseTemplateFile(
        QStringLiteral("Select Vorn Print Template"), QStringLiteral("Vorn print templates (*.rtm);;All files (*)"), start);
    if (chosen.isEmpty())
        return false;
    // The start folder does not confine the user, who can browse anywhere, so the choice is
    // checked before it is made relative to the root.
    if (!IsPathInsideFolder(chosen, root))
        throw VornException(QStringLiteral("Unable to print template. The template can only be selected from the ") +
                            root + QStringLiteral(" folder or one of its subfolders."));
    Name = GetRelativePrintTemplateName(chosen, PrintType);
    return true;
}

void TDataModTemplates::FillPrintTemplatesMenu()
{
    // Cleared first and announced at the end in any case: without a connected database, listeners
    // receive an empty menu and not a stale one.
    PrintTemplatesMenuItems.clear();
    if (DataMod && DataMod->Connected()) {
        // A query that is already open is read as it stands and left open; otherwise it is opened
        // just for this and closed again.
        const bool wasOpen = QueryPropertyMenuTemplates->isOpen();
        if (!wasOpen) {
            QueryPropertyMenuTemplates->setConnection(&DataMod->DatabaseProperties());
            QueryPropertyMenuTemplates->open();
        }
        const int field = QueryPropertyMenuTemplates->fieldIndex(QStringLiteral("TemplateName"));
        for (int row = 0; row < QueryPropertyMenuTemplates->rowCount(); ++row)
            PrintTemplatesMenuItems.append(templateBaseName(QueryPropertyMenuTemplates->value(row, field).toString()));
        if (!wasOpen)
            QueryPropertyMenuTemplates->close();
    }
    emit PrintTemplatesMenuChanged(PrintTemplatesMenuItems);
}

// Finds the file behind a caption made by FillPrintTemplatesMenu. The rows come in the same order
// and the first match decides: with "A/List.rtm" and "B/List.rtm", the item "List" means the one
// in A. Empty when no row matches.
QString TDataModTemplates::PrintTemplatesMenuFileName(const QString& item)
{
    const SqlRows rows = database().select(
        QStringLiteral("SELECT TemplateName FROM PropertyMenuTemplates ORDER BY TemplateName COLLATE NOCASE"));
    for (const QVariantList& row : rows.rows)
        if (templateBaseName(row.value(0).toString()) == item) {
            const QString file = TemplatePathFromRelative(PropertiesPrintTemplatesPath, row.value(0).toString());
            // The row comes from the shared database: a name reaching outside
            // the templates folder ("..", an absolute path) is never opened.
            if (!IsPathInsideFolder(file, PropertiesPrintTemplatesPath))
                return {};
            return file;
        }
    return {};
}

bool TDataModTemplates::PrintMenuTemplate(const QString& item)
{
    HourglassCursor wait;
    // An empty name has no path to show, so the message then names the menu item instead.
    const QString file = PrintTemplatesMenuFileName(item);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        throw VornException(QString(ReportMessages::TemplateNotFound)
                                .replace(QStringLiteral("%s"), file.isEmpty() ? item : file));
    TFormReports host;
    // The header must be read before printing, because the record range and the promoted-only
    // choice come from the template itself.
    ReadVornTemplateHeader(file, host.Header);
    const TVornTemplateHeader header = host.Header;
    return host.PrintTemplate(file, ptProperties, header.PrintRange, header.promotedOnly(), true, true, 1);
}

// Fills in only the sources that are still unset, so one installed earlier is kept and a second
// call replaces nothing. The functions hold no pointer to a data module.
void InstallDataModulePrintSources()
{
    PrintRecordSources& s = printRecordSources();
    // The values of one field in row order; the list is empty when the query is null or closed, or
    // has no such field.
    auto ids = [](Dataset* q, const char* field) {
        QList<int> out;
        if (!q || !q->isOpen())
            return out;
        const int f = q->fieldIndex(QLatin1String(field));
        for (int row = 0; f >= 0 && row < q->rowCount(); ++row)
            out.append(int(q->value(row, f).toLongLong()));
        return out;
    };
    if (!s.databaseFile)
        s.databaseFile = [] { return DataMod ? DataMod->DatabaseFileName() : QString(); };
    // The property list lives in the properties data module when it exists,
    // else in the data module's list query.
    if (!s.savePropertyChanges)
        s.savePropertyChanges = [] {
            if (DataModProperties)
                DataModProperties->SavePropertyChanges();
        };
    if (!s.propertyListEmpty)
        s.propertyListEmpty = [] {
            // A list that is not open counts as empty, as does a missing data module below.
            if (DataModProperties)
                return !DataModProperties->isListOpen() || DataModProperties->GetDisplayedPropertyIDs().isEmpty();
            return !DataMod || !DataMod->QuerySelectProperties || DataMod->QuerySelectProperties->isEmpty();
        };
    if (!s.selectedPropertyID)
        s.selectedPropertyID = [] {
            // -1 stands for no selected property, also when the list is closed or the query has no
            // current row.
            if (DataModProperties)
                return DataModProperties->isListOpen() ? DataModProperties->currentPropertyID() : -1;
            Dataset* q = DataMod ? DataMod->QuerySelectProperties : nullptr;
            return q && !q->isEmpty() && q->currentRow() >= 0 ? int(q->asInt(QStringLiteral("PropertyID"))) : -1;
        };
    if (!s.currentPropertyPromoted)
        s.currentPropertyPromoted = [] {
            Dataset* q = DataMod ? DataMod->QueryEditProperty : nullptr;
            // With no property loaded for editing the answer is true, so a caller cannot take true
            // as proof that a record exists.
            return !q || q->isEmpty() || q->asBool(QStringLiteral("Promote"));
        };
    if (!s.displayedPropertyIDs)
        s.displayedPropertyIDs = [ids] {
            // When the properties module exists but its list is closed, the result is empty; it
            // does not fall back to the data module's query.
            if (DataModProperties)
                return DataModProperties->isListOpen() ? DataModProperties->GetDisplayedPropertyIDs() : QList<int>();
            return ids(DataMod ? DataMod->QuerySelectProperties : nullptr, "PropertyID");
        };
    if (!s.refreshPropertyList)
        s.refreshPropertyList = [] {
            // The fallback query is refreshed only when it is already open.
            if (DataModProperties)
                DataModProperties->RefreshPropertyList(false);
            else if (DataMod && DataMod->QuerySelectProperties && DataMod->QuerySelectProperties->isOpen())
                DataMod->RefreshQuery(DataMod->QuerySelectProperties);
        };
    if (!s.eventsGridEmpty)
        s.eventsGridEmpty = [] {
            return !DataMod || !DataMod->QueryEventsGrid || DataMod->QueryEventsGrid->isEmpty();
        };
    if (!s.selectedEventID)
        s.selectedEventID = [] {
            Dataset* q = DataMod ? DataMod->QueryEventsGrid : nullptr;
            // As with properties, -1 stands for no event.
            return q && !q->isEmpty() ? int(q->asInt(QStringLiteral("PropertyEventID"))) : -1;
        };
    if (!s.displayedEventIDs)
        // The record view's events grid in its display order (sorted, filtered).
        s.displayedEventIDs = [] { return DataMod ? GetDisplayedEventIDs(*DataMod) : QList<int>(); };
    if (!s.refreshEventList)
        s.refreshEventList = [] {
            if (DataMod)
                RefreshEvents(*DataMod);
        };
    // Report pictures follow the record view's picture name rules (the agency
    // logo, then property pictures, then contact photographs).
    if (!s.resolveImageFileName)
        s.resolveImageFileName = [](const QString& stored) { return ResolveImageFileName(stored); };
    if (!s.defaultTemplateFileName)
        s.defaultTemplateFileName = [](quint8 type) {
            // The global is read at call time, so after the module is destroyed this gives an
            // empty name.
            return DataModTemplates ? DataModTemplates->GetDefaultPrintTemplateFileName(type) : QString();
        };
}
