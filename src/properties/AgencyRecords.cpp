/*
 * Deletes a branch or an agent only while its stored name is the one the user confirmed and no
 * listed use of it is found, tells why a contact has to stay, and carries a branch's new name into
 * the stored queries. The uses are tables of counting queries with their wording; usesOf() runs
 * them and the callers build the refusal text from its parts. Deleting and renaming open their own
 * transaction, while ContactDeleteRefusal() relies on its caller's.
 */
#include "AgencyRecords.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "StoredQuery.h"
#include "Transaction.h"

#include <QStringList>

#include <initializer_list>

namespace {

QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList& parts)
{
    // value(0) gives an empty string for an empty list, where last() would not be allowed.
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

// Keeps two cases apart: no row gives nullopt, while a row whose text is null gives an empty
// string. The query must take :ID and have the text in its first column.
std::optional<QString> storedText(DbConnection& db, const QString& sql, int id)
{
    const SqlRows rows = db.select(sql, {{QStringLiteral("ID"), id}});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.rows.first().value(0).toString();
}

const char* const BranchNameSql = "SELECT BranchName FROM Branches WHERE BranchID = :ID";
// The outer join keeps an agent without a contact as a row with a null name. An inner join would
// make that agent look deleted.
const char* const AgentNameSql =
    "SELECT Contacts.Name FROM Agents LEFT OUTER JOIN Contacts ON Contacts.ContactID = Agents.ContactID "
    "WHERE Agents.AgentID = :ID";

} // namespace

std::optional<QString> StoredBranchName(TDataMod& dm, int branchID)
{
    return storedText(dm.DatabaseProperties(), QLatin1String(BranchNameSql), branchID);
}

std::optional<QString> StoredAgentName(TDataMod& dm, int agentID)
{
    return storedText(dm.DatabaseProperties(), QLatin1String(AgentNameSql), agentID);
}

namespace {

// One way a row can be in use: a count of the rows that name it, told as
// "N one/many", or, where many is null, a fact told as one.
struct Use {
    // Takes the row's ID as :ID and gives one number.
    const char* countSql;
    const char* one;
    const char* many;
};

// What names an agent row (:ID is its AgentID).
const Use AgentUses[] = {{"SELECT COUNT(*) FROM Enquiries WHERE AgentID = :ID", "enquiry", "enquiries"},
                         {"SELECT COUNT(*) FROM PropertyEvents WHERE AgentID = :ID", "property event", "property events"}};

// The uses of rowID, each told as one part; uses summed over several rows are
// told once.
template <class Uses>
QStringList usesOf(DbConnection& db, const QList<int>& rowIDs, const Uses& uses)
{
    // The counts are added up over the IDs before they are worded: two agents with 2 and 1
    // enquiries give "3 enquiries", not two parts. Uses that count 0 are left out, so an empty
    // result means unused.
    QStringList users;
    for (const Use& use : uses) {
        qint64 n = 0;
        for (int rowID : rowIDs)
            n += db.intValue(QLatin1String(use.countSql), {{QStringLiteral("ID"), rowID}});
        if (n)
            users << (use.many ? counted(n, use.one, use.many) : QLatin1String(use.one));
    }
    return users;
}

// The name check, the use checks and the delete in one transaction, so that
// no other copy can start using the row in between.
template <class Uses>
AgencyRowDelete deleteIfUnused(TDataMod& dm, int rowID, const QString& confirmedName, const char* nameSql,
                               const Uses& uses, const char* noun, const char* deleteSql)
{
    DbConnection& db = dm.DatabaseProperties();
    const SqlParams id{{QStringLiteral("ID"), rowID}};
    // The returns before commit() leave the transaction uncommitted, which is right for them as
    // they have only read.
    Transaction t(db);
    const std::optional<QString> name = storedText(db, QLatin1String(nameSql), rowID);
    if (!name)
        return {AgencyRowDelete::Gone, {}};
    if (*name != confirmedName)
        return {AgencyRowDelete::Changed, {}};
    const QStringList users = usesOf(db, {rowID}, uses);
    // Three properties, one agent and the main branch read as "It is still used by 3 properties, 1
    // agent and the agency as its main branch."
    if (!users.isEmpty())
        return {AgencyRowDelete::InUse, QStringLiteral("Unable to delete the %1 \"%2\". It is still used by %3.")
                                            .arg(QLatin1String(noun), *name, listed(users))};
    db.exec(QLatin1String(deleteSql), id);
    t.commit();
    return {AgencyRowDelete::Deleted, {}};
}

} // namespace

AgencyRowDelete DeleteBranchIfUnused(TDataMod& dm, int branchID, const QString& confirmedName)
{
    return deleteIfUnused(dm, branchID, confirmedName, BranchNameSql,
                          std::initializer_list<Use>{
                              {"SELECT COUNT(*) FROM Properties WHERE BranchID = :ID", "property", "properties"},
                              {"SELECT COUNT(*) FROM Agents WHERE BranchID = :ID", "agent", "agents"},
                              {"SELECT COUNT(*) FROM Agency WHERE MainBranchID = :ID", "the agency as its main branch", nullptr},
                              {"SELECT COUNT(*) FROM PropertyDefaults WHERE BranchID = :ID",
                               "the property defaults as the default branch", nullptr}},
                          "branch", "DELETE FROM Branches WHERE BranchID = :ID");
}

AgencyRowDelete DeleteAgentIfUnused(TDataMod& dm, int agentID, const QString& confirmedName)
{
    return deleteIfUnused(dm, agentID, confirmedName, AgentNameSql, AgentUses, "agent",
                          "DELETE FROM Agents WHERE AgentID = :ID");
}

QString ContactDeleteRefusal(DbConnection& db, int contactID)
{
    const SqlParams id{{QStringLiteral("ID"), contactID}};
    // A contact may stand behind several agent rows. Being an agent does not hold the contact by
    // itself; only uses of those agents do.
    QList<int> agents;
    db.forEachRow(QStringLiteral("SELECT AgentID FROM Agents WHERE ContactID = :ID"), id,
                  [&](const QVariantList& row) { agents << row.value(0).toInt(); });
    QStringList held;
    if (const QStringList users = usesOf(db, agents, AgentUses); !users.isEmpty())
        held << QStringLiteral("the agent of ") + listed(users);
    QStringList branches;
    db.forEachRow(QStringLiteral("SELECT BranchName FROM Branches WHERE BranchManagerContactID = :ID ORDER BY BranchName"), id,
                  [&](const QVariantList& row) { branches << row.value(0).toString(); });
    // A single branch is named, while several are only counted to keep the message short.
    if (branches.size() == 1)
        held << QStringLiteral("the manager of the branch \"%1\"").arg(branches.first());
    else if (!branches.isEmpty())
        held << QStringLiteral("the manager of %1 branches").arg(branches.size());
    if (held.isEmpty())
        return {};
    const QString name = db.stringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"), id);
    return QStringLiteral("Unable to delete the contact \"%1\". It is still %2.").arg(name, held.join(QStringLiteral(", and ")));
}

std::optional<QString> RenameBranchInStoredQueries(TDataMod& dm, int branchID, const QString& oldName)
{
    DbConnection& db = dm.DatabaseProperties();
    Transaction t(db);
    // As named now: another copy may have renamed it again since this save.
    const std::optional<QString> name = StoredBranchName(dm, branchID);
    // The save did not change the name, or the row is gone: there is nothing to carry over.
    if (!name || *name == oldName)
        return std::nullopt;
    // A filter naming a branch that still has the old name keeps choosing that one.
    if (db.intValue(QStringLiteral("SELECT COUNT(*) FROM Branches WHERE BranchName = :Name"), {{QStringLiteral("Name"), oldName}}) > 0)
        return std::nullopt;
    // The commit comes after the queries are rewritten, so a failure here leaves none of them half
    // renamed by this transaction.
    RenameValueInStoredQueries(db, QStringLiteral("Branches"), QStringLiteral("BranchName"), oldName, *name);
    t.commit();
    return name;
}
