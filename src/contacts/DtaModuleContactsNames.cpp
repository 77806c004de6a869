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
#include <sqlite3.h>

namespace {

// The parts joined, runs of spaces made one and the ends trimmed, in one
// buffer: a name and a salutation are composed for each of many imported contacts.
QString tidyJoined(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView p : parts)
        size += p.size();
    QString out;
    if (size == 0) {
        out.reserve(0);   // empty, not null, as tidy gives it
        return out;
    }
    out.resize(size);
    QChar* o = out.data();
    for (QStringView p : parts)
        o = std::copy(p.begin(), p.end(), o);
    out.truncate(RemoveDoubleSpacesIn(out.data(), size));
    return std::move(out).trimmed();
}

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
    const QStringView first = QStringView(FirstName).trimmed(), middle = QStringView(MiddleName).trimmed(),
                      last = QStringView(LastName).trimmed();
    const QStringView sp = u" ";
    if (Order == 1)
        return tidyJoined({first, sp, middle, sp, last});
    if (Order == 2) {
        if (last.isEmpty())
            return tidyJoined({first, sp, middle});
        if (first.isEmpty() && middle.isEmpty())
            return tidyJoined({last});
        return tidyJoined({last, u", ", first, sp, middle});
    }
    return tidyJoined({last, sp, first, sp, middle});
}

QString TDataModuleContacts::ComposeDearName(int Style, const QString& Title, const QString& FirstName,
                                             const QString& MiddleName, const QString& LastName,
                                             const QString& PartnerFirstName)
{
    const QStringView title = QStringView(Title).trimmed(), first = QStringView(FirstName).trimmed(),
                      middle = QStringView(MiddleName).trimmed(), last = QStringView(LastName).trimmed(),
                      partner = QStringView(PartnerFirstName).trimmed();
    const QStringView sp = u" ";
    switch (Style) {
    case 1:
        return tidyJoined({first});
    case 2:
        return tidyJoined({title, sp, last});
    case 4:
        if (first.isEmpty())
            return tidyJoined({});
        if (!partner.isEmpty())
            return tidyJoined({first, u" and ", partner});
        return tidyJoined({first});
    default:
        return tidyJoined({title, sp, middle, sp, last});
    }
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

namespace {

// The look-up of a contact by its name parts. An empty value also matches
// NULL; the shape of the statement depends only on which parts are empty
// (shape: bit 0 last, 1 first, 2 middle empty), so it keeps to the
// Contacts_Name index. The lowest ID of the namesakes is taken while their
// index entries are read: no ORDER BY, which made SQLite read the table row
// of every contact with the same last name (by ID) or build a sorter table
// for each look-up (LIMIT 1).
QString contactByNameSql(int shape)
{
    QString sql = QStringLiteral("SELECT ContactID FROM Contacts WHERE ");
    const char* const columns[] = {"LastName", "FirstName", "MiddleName"};
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            sql += QStringLiteral(" AND ");
        const QString col = QLatin1String(columns[k]);
        if (shape & (1 << k))
            sql += QStringLiteral("(%1 = '' OR %1 IS NULL)").arg(col);
        else
            sql += QStringLiteral("%1 = :%1").arg(col);
    }
    return sql;
}

int contactByNameShape(const QString& first, const QString& middle, const QString& last)
{
    return (last.isEmpty() ? 1 : 0) | (first.isEmpty() ? 2 : 0) | (middle.isEmpty() ? 4 : 0);
}

int findContactByName(SqlCursor& q, const QString& first, const QString& middle, const QString& last)
{
    q.reset();
    int position = 0;
    for (const QString* part : {&last, &first, &middle})
        if (!part->isEmpty())
            q.bindText(++position, *part);
    int id = -1;
    while (q.next())
        if (q.columnType(0) == SQLITE_INTEGER && (id < 0 || q.integerValue(0) < id))
            id = int(q.integerValue(0));
    q.reset();
    return id;
}

int findLine(const QStringList& names, const char* column)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

int TDataModuleContacts::FindContactByName(const QString& FirstName, const QString& MiddleName, const QString& LastName)
{
    SqlCursor q(db(), contactByNameSql(contactByNameShape(FirstName, MiddleName, LastName)));
    return findContactByName(q, FirstName, MiddleName, LastName);
}

ContactImportColumns ContactImportColumns::resolve(const QStringList& source, const QStringList& textColumns)
{
    ContactImportColumns r;
    r.source = source;
    // The name parts are found as written (a blank around the name misses them).
    r.first = findLine(source, "FirstName");
    r.middle = findLine(source, "MiddleName");
    r.last = findLine(source, "LastName");
    r.name = findLine(source, "Name");
    QSet<QString> seen;
    auto note = [&](const QString& column) {
        const QString key = column.trimmed().toLower();
        if (seen.contains(key))
            r.refused = true;   // two text fields mapped onto one column
        seen.insert(key);
    };
    for (const QString& column : source)
        note(column);
    // A first name taken from a lone name is a line of its own only where the source has none.
    r.firstRepeats = r.first < 0 && seen.contains(QStringLiteral("firstname"));
    const TableDef* def = FindSchemaTable(QStringLiteral("Contacts"));
    for (int i = 0; i < source.size(); ++i) {
        const QString wanted = source[i].trimmed();
        if (wanted.compare(kImportCompanyName, Qt::CaseInsensitive) == 0) {
            r.columns << kImportCompanyName;
            r.company = i;
            continue;
        }
        // Only text columns of Contacts: the name is checked against that list
        // before it goes into a statement.
        int found = -1;
        for (int k = 0; k < textColumns.size() && found < 0; ++k)
            if (textColumns[k].compare(wanted, Qt::CaseInsensitive) == 0)
                found = k;
        if (found < 0)
            r.refused = true;
        r.columns << (found < 0 ? QString() : textColumns[found]);
    }
    auto added = [&](const QString& column) {
        r.columns << column;
        return int(r.columns.size() - 1);
    };
    if (r.first < 0 && !r.firstRepeats)
        r.addedFirst = added(QStringLiteral("FirstName"));
    if (r.name < 0) {
        // The name is always composed then: a second column of that name fails every contact.
        if (seen.contains(QStringLiteral("name")))
            r.refused = true;
        r.addedName = added(QStringLiteral("Name"));
    }
    r.title = int(r.columns.indexOf(QStringLiteral("Title")));
    r.partnerFirst = int(r.columns.indexOf(QStringLiteral("PartnerFirstName")));
    r.dear = int(r.columns.indexOf(QStringLiteral("DearName")));
    if (r.dear < 0)
        r.addedDear = r.dear = added(QStringLiteral("DearName"));
    if (r.refused)
        return r;

    QStringList names{QStringLiteral("ContactID"), QStringLiteral("CompanyID")};
    for (const QString& column : std::as_const(r.columns)) {
        const ColumnDef* c = def ? def->column(column) : nullptr;
        r.sizes << (c && c->type == ColumnType::Char && c->size > 0 ? c->size : 0);
        r.defaults << (c ? c->defaultValue() : QVariant());
        if (column != kImportCompanyName)
            names << (c ? c->quotedName() : column);
    }
    QStringList placeholders;
    for (qsizetype i = 0; i < names.size(); ++i)
        placeholders << QStringLiteral("?");
    for (const char* flag : {"IsVendor", "IsCustomer", "IsSolicitor", "IsSupplier", "IsDeveloper", "IsAgent"}) {
        names << QLatin1String(flag);
        placeholders << QStringLiteral("FALSE");
    }
    r.insertSql = QStringLiteral("INSERT INTO Contacts (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                  + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    return r;
}

int TDataModuleContacts::ImportContact(QStringList& Values)
{
    QStringList source, values;
    source.reserve(Values.size());
    values.reserve(Values.size());
    for (const QString& line : std::as_const(Values)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        source << (eq >= 0 ? line.left(eq) : line);
        values << (eq >= 0 ? line.mid(eq + 1) : QString());
    }
    std::optional<ContactImportColumns> own;
    if (!importRun) {
        QStringList textColumns;
        try {
            GetContactTextFieldNames(textColumns);
        } catch (const std::exception&) {
        }
        own = ContactImportColumns::resolve(source, textColumns);
    }
    const ContactImportColumns& columns = importRun ? importRun->columnsOf(source) : *own;
    const int id = ImportContactRow(columns, values);
    // The caller sees the lines as they were imported: the columns as the
    // schema spells them, the name and salutation that were composed.
    Values.clear();
    for (int i = 0; i < values.size(); ++i) {
        const bool added = i >= source.size();
        if (added && values[i].isEmpty())
            continue;
        const QString column = columns.refused || columns.columns.value(i).isEmpty() ? source.value(i, columns.columns.value(i))
                                                                                   : columns.columns[i];
        Values << column + QLatin1Char('=') + values[i];
    }
    return id;
}

namespace {

// The two forms of the values of a contact: texts (a text file, lines), and
// UTF-8 bound as it is (cards); made text only where a rule reads them.
struct TextRow {
    QStringList& v;
    void resize(int size) { v.resize(size); }
    int size() const { return int(v.size()); }
    QString text(int i) const { return i >= 0 ? v[i] : QString(); }
    bool isEmpty(int i) const { return v[i].isEmpty(); }
    void set(int i, const QString& text) { v[i] = text; }
    // Longer than its column: cut to fit.
    void fit(int i, int size)
    {
        if (v[i].size() > size)
            v[i].truncate(size);
    }
    void bind(SqlCursor& q, int position, int i) const { q.bindText(position, v[i]); }
};

struct Utf8Row {
    ContactImportUtf8Row& v;
    void resize(int size) { v.resize(size); }
    int size() const { return v.size(); }
    QString text(int i) const { return i >= 0 ? v.text(i) : QString(); }
    bool isEmpty(int i) const { return v.isEmpty(i); }
    void set(int i, const QString& text) { v.setText(i, text); }
    void fit(int i, int size)
    {
        // A UTF-16 unit takes a byte at least: only more bytes than the
        // column's characters may be too long, and are cut as text.
        if (!v.isText(i) && v.bytes(i).size() <= size)
            return;
        QString t = v.text(i);
        if (t.size() > size) {
            t.truncate(size);
            v.setText(i, t);
        }
    }
    void bind(SqlCursor& q, int position, int i) const
    {
        if (v.isText(i))
            q.bindText(position, v.madeText(i));
        else
            q.bindUtf8(position, v.bytes(i));
    }
};

// The import of one contact, for either form of its values.
template <class Row>
int importContactRow(TDataModuleContacts& m, const ContactImportColumns& columns, Row values)
{
    auto& ImportAnswer = m.ImportAnswer;
    ContactImportRun* const importRun = m.importRun;
    QString name;
    try {
        // Every slot of the columns, the added ones empty.
        values.resize(int(columns.columns.size()));
        auto at = [&values](int i) { return values.text(i); };
        name = at(columns.name);
        QString first = at(columns.first);
        const QString middle = at(columns.middle);
        const QString last = at(columns.last);
        if (first.isEmpty() && middle.isEmpty() && last.isEmpty() && !name.isEmpty()) {
            first = name;
            if (columns.firstRepeats)
                throw VornException(QStringLiteral("Repeated contact column \"FirstName\"."));
            values.set(columns.first >= 0 ? columns.first : columns.addedFirst, first);
        }
        if (name.trimmed().isEmpty()) {
            name = TDataModuleContacts::ComposeContactName(ContactNameOrder, first, middle, last);
            if (name.isEmpty())
                name = QStringLiteral("Unnamed");
            values.set(columns.name >= 0 ? columns.name : columns.addedName, name);
        }
        // An unknown column, or one named twice (two text fields mapped onto
        // one), fails the contact rather than silently keeping one of the values.
        if (columns.refused)
            throw VornException(QStringLiteral("Unknown or repeated contact column."));
        QString company;
        if (columns.company >= 0)
            company = values.text(columns.company).trimmed().left(50);
        if (values.text(columns.dear).trimmed().isEmpty()) {
            const QString dear = TDataModuleContacts::ComposeDearName(DearNameStyle, at(columns.title), first, middle, last,
                                                                      at(columns.partnerFirst));
            if (!dear.isEmpty())
                values.set(columns.dear, dear);
        }
        // Values longer than their column are cut to fit.
        for (int i = 0; i < values.size(); ++i)
            if (columns.sizes[i] > 0)
                values.fit(i, columns.sizes[i]);

        DbConnection& c = m.db();
        int id = -1;
        bool overwrite = false;
        if (!first.isEmpty() || !middle.isEmpty() || !last.isEmpty()) {
            const int shape = contactByNameShape(first, middle, last);
            if (importRun) {
                id = findContactByName(importRun->findStatement(shape, &contactByNameSql), first, middle, last);
            } else {
                SqlCursor q(c, contactByNameSql(shape));
                id = findContactByName(q, first, middle, last);
            }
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

        // In a run the contact is a part of the run's batch that fails alone:
        // a single statement is undone alone by the engine; a new company and
        // its contact take a savepoint.
        std::optional<Transaction> own;
        std::optional<Savepoint> part;
        if (importRun)
            importRun->beginBatch();
        else
            own.emplace(c, Transaction::RequireOutermost);
        int companyID = -1;
        int newCompanyID = -1;
        if (!company.isEmpty()) {
            // A run knows every company; the query reads them all each time.
            if (importRun)
                companyID = importRun->knownCompany(company);
            else
                companyID = int(c.intValue(QStringLiteral("SELECT CompanyID FROM Companies WHERE UPPER(TRIM(CompanyName)) = "
                                                          "UPPER(:Name) ORDER BY CompanyID LIMIT 1"),
                                           {{QStringLiteral("Name"), company}}));
            if (companyID <= 0) {
                if (importRun)
                    part.emplace(c);
                companyID = newCompanyID = m.NewCompanyID();
                c.exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName) VALUES (:ID, :Name)"),
                       {{QStringLiteral("ID"), companyID}, {QStringLiteral("Name"), company}});
            }
        }
        if (overwrite) {
            // In place: the row keeps its ID, types, company, photo and
            // everything the source does not supply.
            SqlParams params;
            QStringList assignments;
            if (companyID > 0) {
                assignments << QStringLiteral("CompanyID = :CompanyID");
                params.insert(QStringLiteral("CompanyID"), companyID);
            }
            for (int i = 0; i < values.size(); ++i) {
                if (i == columns.company || values.isEmpty(i))
                    continue;
                const QString p = QStringLiteral("V%1").arg(i);
                assignments << columns.columns[i] + QStringLiteral(" = :") + p;
                params.insert(p, values.text(i));
            }
            params.insert(QStringLiteral("ID"), id);
            if (!assignments.isEmpty()) {
                const int changed = c.exec(QStringLiteral("UPDATE Contacts SET ") + assignments.join(QStringLiteral(", "))
                                               + QStringLiteral(" WHERE ContactID = :ID"),
                                           params);
                if (changed == 0)
                    throw VornException(QStringLiteral("The contact was deleted by another user."));
            }
        } else {
            // A run's batch took the counter when it began.
            id = importRun ? importRun->takeContactID() : m.NewContactID();
            std::optional<SqlCursor> local;
            SqlCursor* insert = nullptr;
            if (importRun) {
                insert = &importRun->insertStatement(columns);
            } else {
                local.emplace(c, columns.insertSql);
                insert = &*local;
            }
            insert->reset();
            // A run's statement keeps the NULLs of the contact before: an
            // empty column of many contacts is not bound again for each.
            auto bindEmpty = [&](int position, const QVariant& value) {
                if (importRun)
                    importRun->bindEmpty(*insert, position, value);
                else
                    insert->bindValue(position, value);
            };
            auto bound = [&](int position) {
                if (importRun)
                    importRun->bound(position);
            };
            insert->bindInteger(1, id);
            if (companyID > 0) {
                insert->bindInteger(2, companyID);
                bound(2);
            } else {
                bindEmpty(2, QVariant());
            }
            int position = 2;
            for (int i = 0; i < values.size(); ++i) {
                if (i == columns.company)
                    continue;
                ++position;
                if (values.isEmpty(i)) {
                    bindEmpty(position, columns.defaults[i]);
                } else {
                    values.bind(*insert, position, i);
                    bound(position);
                }
            }
            try {
                insert->next();
            } catch (...) {
                insert->reset();
                throw;
            }
            insert->reset();
            if (importRun)
                importRun->contactIDUsed(id);
        }
        if (part)
            part->release();
        else if (own)
            own->commit();
        if (!company.isEmpty() && importRun)
            importRun->noteCompany(company, companyID);
        if (newCompanyID > 0 && m.QueryAllCompanies->isOpen() && !importRun)
            m.QueryAllCompanies->refresh();
        m.ContactsModified = true;
        return id;
    } catch (const std::exception& e) {
        // The user chose not to wait for another copy's write: a run ends
        // here, and nothing more is said.
        if (IsSilentAbort(e)) {
            if (importRun)
                throw;
            return -1;
        }
        // The contact was rolled back alone; the batch before it is saved
        // before the message waits for the user. When the database ended the
        // whole batch instead, the run stops here.
        if (importRun)
            importRun->contactFailed();
        ShowWarning(QStringLiteral("Failed to import contact \"%1\"").arg(name));
        return -1;
    }
}

} // namespace

int TDataModuleContacts::ImportContactRow(const ContactImportColumns& columns, QStringList& values)
{
    return importContactRow(*this, columns, TextRow{values});
}

int TDataModuleContacts::ImportContactRow(const ContactImportColumns& columns, ContactImportUtf8Row& values)
{
    return importContactRow(*this, columns, Utf8Row{values});
}

void InstallContactUpgradeHooks()
{
    databaseUpgradeHooks().composeDearName = [](const QString& title, const QString& first, const QString& middle,
                                                const QString& last, const QString& partnerFirst) {
        return TDataModuleContacts::ComposeDearName(DearNameStyle, title, first, middle, last, partnerFirst);
    };
}
