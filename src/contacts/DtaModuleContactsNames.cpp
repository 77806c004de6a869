// Display names, salutations and the import of one contact (TDataModuleContacts).

#include "ContactImport.h"
#include "DBUpdate.h"
#include "DBUtils.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "DtaModuleContacts.h"
#include "PromptService.h"
#include "QVStrings.h"
#include "Transaction.h"
#include "VornException.h"

#include <QSet>
#include <optional>

namespace {

QString tidy(const QString& text) { return RemoveDoubleSpaces(text).trimmed(); }

// Adds text unless the list already holds it, letter case ignored.
void addUnique(QStringList& list, const QString& text)
{
    if (!list.contains(text, Qt::CaseInsensitive))
        list << text;
}

} // namespace

QString TDataModuleContacts::ComposeContactName(int Order, const QString& FirstName, const QString& MiddleName,
                                                const QString& LastName)
{
    const QString first = FirstName.trimmed(), middle = MiddleName.trimmed(), last = LastName.trimmed();
    const QString sp = QStringLiteral(" ");
    QString result;
    if (Order == 1)
        result = first + sp + middle + sp + last;
    else if (Order == 2) {
        if (last.isEmpty())
            result = first + sp + middle;
        else if (first.isEmpty() && middle.isEmpty())
            result = last;
        else
            result = last + QStringLiteral(", ") + first + sp + middle;
    } else
        result = last + sp + first + sp + middle;
    return tidy(result);
}

QString TDataModuleContacts::ComposeDearName(int Style, const QString& Title, const QString& FirstName,
                                             const QString& MiddleName, const QString& LastName,
                                             const QString& PartnerFirstName)
{
    const QString title = Title.trimmed(), first = FirstName.trimmed(), middle = MiddleName.trimmed(),
                  last = LastName.trimmed(), partner = PartnerFirstName.trimmed();
    const QString sp = QStringLiteral(" ");
    QString result;
    switch (Style) {
    case 1:
        result = first;
        break;
    case 2:
        result = title + sp + last;
        break;
    case 4:
        if (first.isEmpty())
            result.clear();
        else if (!partner.isEmpty())
            result = first + QStringLiteral(" and ") + partner;
        else
            result = first;
        break;
    default:
        result = title + sp + middle + sp + last;
        break;
    }
    return tidy(result);
}

void TDataModuleContacts::GetDisplayNameSuggestions(QStringList& List, const QString& Current, const QString& FirstName,
                                                    const QString& MiddleName, const QString& LastName)
{
    List.clear();
    List << Current.trimmed();
    for (int order : {1, 3, 2})
        addUnique(List, ComposeContactName(order, FirstName, MiddleName, LastName));
}

void TDataModuleContacts::GetDearNameSuggestions(QStringList& List, const QString& Current, const QString& FirstName,
                                                 const QString& MiddleName, const QString& LastName, const QString& Title,
                                                 const QString& PartnerFirstName)
{
    List.clear();
    List << Current.trimmed();
    for (int style : {1, 4, 2, 3})
        addUnique(List, ComposeDearName(style, Title, FirstName, MiddleName, LastName, PartnerFirstName));
}

int TDataModuleContacts::DetectNameOrder(const QString& Current, const QString& FirstName, const QString& MiddleName,
                                         const QString& LastName)
{
    for (int order : {2, 3, 1})
        if (ComposeContactName(order, FirstName, MiddleName, LastName) == Current)
            return order;
    return 0;
}

int TDataModuleContacts::DetectDearNameStyle(const QString& Current, const QString& Title, const QString& FirstName,
                                             const QString& MiddleName, const QString& LastName,
                                             const QString& PartnerFirstName)
{
    for (int style : {2, 3, 1, 4})
        if (ComposeDearName(style, Title, FirstName, MiddleName, LastName, PartnerFirstName) == Current)
            return style;
    return 0;
}

void TDataModuleContacts::SetContactNameOrder()
{
    // Each name is composed here rather than by SQL, so missing parts leave no
    // stray blanks or commas and a NULL part never empties the whole name.
    DbConnection& c = db();
    {
        Transaction t(c, Transaction::RequireOutermost);
        const SqlRows rows = c.select(QStringLiteral("SELECT ContactID, FirstName, MiddleName, LastName FROM Contacts"));
        for (const QVariantList& r : rows.rows)
            c.exec(QStringLiteral("UPDATE Contacts SET Name = :Name WHERE ContactID = :ID"),
                   {{QStringLiteral("Name"), ComposeContactName(ContactNameOrder, r[1].toString(), r[2].toString(), r[3].toString())},
                    {QStringLiteral("ID"), r[0]}});
        t.commit();
    }
    ContactsModified = true;
}

int TDataModuleContacts::FindContactByName(const QString& FirstName, const QString& MiddleName, const QString& LastName)
{
    // An empty value also matches NULL; the shape of the statement depends only
    // on which values are empty, so it keeps to the Contacts_Name index.
    QString sql = QStringLiteral("SELECT ContactID FROM Contacts WHERE ");
    SqlParams params;
    const std::pair<const char*, QString> parts[] = {{"LastName", LastName}, {"FirstName", FirstName}, {"MiddleName", MiddleName}};
    bool firstPart = true;
    for (const auto& [column, value] : parts) {
        if (!firstPart)
            sql += QStringLiteral(" AND ");
        firstPart = false;
        const QString col = QLatin1String(column);
        if (value.isEmpty())
            sql += QStringLiteral("(%1 = '' OR %1 IS NULL)").arg(col);
        else {
            sql += QStringLiteral("%1 = :%1").arg(col);
            params.insert(col, value);
        }
    }
    sql += QStringLiteral(" ORDER BY ContactID LIMIT 1");
    const QVariant id = db().value(sql, params);
    bool ok = false;
    const int result = id.toInt(&ok);
    return id.isNull() || !ok ? -1 : result;
}

namespace {

struct ImportLine {
    QString column;
    QString value;
};

int findLine(const QList<ImportLine>& lines, const QString& column)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].column.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString lineValue(const QList<ImportLine>& lines, const QString& column)
{
    const int i = findLine(lines, column);
    return i >= 0 ? lines[i].value : QString();
}

void setLine(QList<ImportLine>& lines, QStringList& values, const QString& column, const QString& value)
{
    const int i = findLine(lines, column);
    if (i >= 0) {
        lines[i].value = value;
        values[i] = lines[i].column + QLatin1Char('=') + value;
    } else {
        lines << ImportLine{column, value};
        values << column + QLatin1Char('=') + value;
    }
}

} // namespace

int TDataModuleContacts::ImportContact(QStringList& Values)
{
    QString name;
    try {
        QStringList ownColumns;
        if (!importRun)
            GetContactTextFieldNames(ownColumns);
        const QStringList& textColumns = importRun ? importRun->textColumns() : ownColumns;
        const TableDef* def = FindSchemaTable(QStringLiteral("Contacts"));
        QList<ImportLine> lines;
        for (const QString& line : std::as_const(Values)) {
            const int eq = line.indexOf(QLatin1Char('='));
            lines << ImportLine{eq >= 0 ? line.left(eq) : line, eq >= 0 ? line.mid(eq + 1) : QString()};
        }
        name = lineValue(lines, QStringLiteral("Name"));
        QString first = lineValue(lines, QStringLiteral("FirstName"));
        const QString middle = lineValue(lines, QStringLiteral("MiddleName"));
        const QString last = lineValue(lines, QStringLiteral("LastName"));
        if (first.isEmpty() && middle.isEmpty() && last.isEmpty() && !name.isEmpty()) {
            first = name;
            setLine(lines, Values, QStringLiteral("FirstName"), first);
        }
        if (name.trimmed().isEmpty()) {
            name = ComposeContactName(ContactNameOrder, first, middle, last);
            if (name.isEmpty())
                name = QStringLiteral("Unnamed");
            setLine(lines, Values, QStringLiteral("Name"), name);
        }
        // A column named twice (two text fields mapped onto one) fails the
        // contact rather than silently keeping one of the values.
        QSet<QString> seen;
        for (const ImportLine& l : std::as_const(lines)) {
            const QString key = l.column.trimmed().toLower();
            if (seen.contains(key))
                throw VornException(QStringLiteral("Repeated contact column \"%1\".").arg(l.column));
            seen.insert(key);
        }
        QString company;
        for (ImportLine& l : lines) {
            if (l.column.trimmed().compare(kImportCompanyName, Qt::CaseInsensitive) == 0) {
                l.column = kImportCompanyName;
                company = l.value.trimmed().left(50);
                continue;
            }
            // Only text columns of Contacts; the name is checked against that
            // list before it goes into a statement.
            int found = -1;
            const QString wanted = l.column.trimmed();
            for (int k = 0; k < textColumns.size() && found < 0; ++k)
                if (textColumns[k].compare(wanted, Qt::CaseInsensitive) == 0)
                    found = k;
            if (found < 0)
                throw VornException(QStringLiteral("Unknown contact column \"%1\".").arg(l.column));
            l.column = textColumns[found];
        }
        for (int i = 0; i < lines.size(); ++i)
            Values[i] = lines[i].column + QLatin1Char('=') + lines[i].value;

        if (lineValue(lines, QStringLiteral("DearName")).trimmed().isEmpty()) {
            const QString dear = ComposeDearName(DearNameStyle, lineValue(lines, QStringLiteral("Title")), first, middle, last,
                                                 lineValue(lines, QStringLiteral("PartnerFirstName")));
            if (!dear.isEmpty())
                setLine(lines, Values, QStringLiteral("DearName"), dear);
        }
        // Values longer than their column are cut to fit.
        for (ImportLine& l : lines) {
            const ColumnDef* c = def ? def->column(l.column) : nullptr;
            if (c && c->type == ColumnType::Char && c->size > 0 && l.value.size() > c->size)
                l.value.truncate(c->size);
        }

        int id = -1;
        bool overwrite = false;
        if (!first.isEmpty() || !middle.isEmpty() || !last.isEmpty()) {
            id = FindContactByName(first, middle, last);
            if (id >= 0) {
                if (ImportAnswer == iaNoToAll)
                    return -1;
                if (ImportAnswer != iaYesToAll) {
                    // No lock is held while the user thinks.
                    if (importRun)
                        importRun->commitBatch();
                    const PromptButton answer = AskQuestion(
                        QStringLiteral("The Vorn database already contains a contact named \"%1\"\n\nDo you want to overwrite the "
                                       "existing contact?")
                            .arg(name),
                        PromptYes | PromptNo | PromptNoToAll | PromptYesToAll, PromptYes);
                    switch (answer) {
                    case PromptYes: ImportAnswer = iaYes; break;
                    case PromptYesToAll: ImportAnswer = iaYesToAll; break;
                    case PromptNoToAll: ImportAnswer = iaNoToAll; break;
                    default: ImportAnswer = iaNo; break;
                    }
                    if (ImportAnswer == iaNo || ImportAnswer == iaNoToAll)
                        return -1;
                }
                overwrite = true;
            }
        }

        DbConnection& c = db();
        // In a run the contact is a part of the run's batch that fails alone.
        std::optional<Transaction> own;
        std::optional<Savepoint> part;
        if (importRun) {
            importRun->beginBatch();
            part.emplace(c);
        } else {
            own.emplace(c, Transaction::RequireOutermost);
        }
        SqlParams params;
        QStringList columns, placeholders, assignments;
        int n = 0;
        int newCompanyID = -1;
        if (!company.isEmpty()) {
            int companyID = importRun ? importRun->knownCompany(company) : -1;
            if (companyID < 0)
                companyID = int(c.intValue(QStringLiteral("SELECT CompanyID FROM Companies WHERE UPPER(TRIM(CompanyName)) = "
                                                          "UPPER(:Name) ORDER BY CompanyID LIMIT 1"),
                                           {{QStringLiteral("Name"), company}}));
            if (companyID <= 0) {
                companyID = newCompanyID = NewCompanyID();
                c.exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (:ID, :Name)"),
                       {{QStringLiteral("ID"), companyID}, {QStringLiteral("Name"), company}});
            }
            columns << QStringLiteral("CompanyID");
            placeholders << QStringLiteral(":CompanyID");
            assignments << QStringLiteral("CompanyID = :CompanyID");
            params.insert(QStringLiteral("CompanyID"), companyID);
        }
        for (const ImportLine& l : std::as_const(lines)) {
            if (l.column == kImportCompanyName)
                continue;
            if (l.value.isEmpty() || columns.contains(l.column, Qt::CaseInsensitive))
                continue;
            const QString p = QStringLiteral("V%1").arg(n++);
            columns << l.column;
            placeholders << QLatin1Char(':') + p;
            assignments << l.column + QStringLiteral(" = :") + p;
            params.insert(p, l.value);
        }
        if (overwrite) {
            // In place: the row keeps its ID, types, company, photo and
            // everything the source does not supply.
            params.insert(QStringLiteral("ID"), id);
            if (!assignments.isEmpty()) {
                const int changed = c.exec(QStringLiteral("UPDATE Contacts SET ") + assignments.join(QStringLiteral(", "))
                                               + QStringLiteral(" WHERE ContactID = :ID"),
                                           params);
                if (changed == 0)
                    throw VornException(QStringLiteral("The contact was deleted by another user."));
            }
        } else {
            // A run's batch raised the counter when it began.
            id = importRun ? int(GetNextNumber(c, QStringLiteral("ContactKey"))) : NewContactID();
            params.insert(QStringLiteral("ID"), id);
            columns.prepend(QStringLiteral("ContactID"));
            placeholders.prepend(QStringLiteral(":ID"));
            for (const char* flag : {"IsVendor", "IsCustomer", "IsSolicitor", "IsSupplier", "IsDeveloper", "IsAgent"}) {
                columns << QLatin1String(flag);
                placeholders << QStringLiteral("FALSE");
            }
            c.exec(QStringLiteral("INSERT INTO Contacts (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                       + placeholders.join(QStringLiteral(", ")) + QStringLiteral(")"),
                   params);
        }
        if (part)
            part->release();
        else
            own->commit();
        if (!company.isEmpty() && importRun)
            importRun->noteCompany(company, int(params.value(QStringLiteral("CompanyID")).toInt()));
        if (newCompanyID > 0 && QueryAllCompanies->isOpen() && !importRun)
            QueryAllCompanies->refresh();
        ContactsModified = true;
        return id;
    } catch (const std::exception&) {
        // The contact was rolled back alone; the batch before it is saved
        // before the message waits for the user.
        if (importRun) {
            try {
                importRun->commitBatch();
            } catch (const std::exception&) {
            }
        }
        ShowWarning(QStringLiteral("Failed to import contact \"%1\"").arg(name));
        return -1;
    }
}

void InstallContactUpgradeHooks()
{
    databaseUpgradeHooks().composeDearName = [](const QString& title, const QString& first, const QString& middle,
                                                const QString& last, const QString& partnerFirst) {
        return TDataModuleContacts::ComposeDearName(DearNameStyle, title, first, middle, last, partnerFirst);
    };
}
