#include "AgencyRecords.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "Transaction.h"

#include <QStringList>

namespace {

QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList& parts)
{
    if (parts.size() <= 1)
        return parts.value(0);
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
}

std::optional<QString> storedText(DbConnection& db, const QString& sql, int id)
{
    const SqlRows rows = db.select(sql, {{QStringLiteral("ID"), id}});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.rows.first().value(0).toString();
}

const char* const BranchNameSql = "SELECT BranchName FROM Branches WHERE BranchID = :ID";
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

AgencyRowDelete DeleteBranchIfUnused(TDataMod& dm, int branchID, const QString& confirmedName)
{
    DbConnection& db = dm.DatabaseProperties();
    const SqlParams id{{QStringLiteral("ID"), branchID}};
    Transaction t(db);
    const std::optional<QString> name = storedText(db, QLatin1String(BranchNameSql), branchID);
    if (!name)
        return {AgencyRowDelete::Gone, {}};
    if (*name != confirmedName)
        return {AgencyRowDelete::Changed, {}};
    QStringList uses;
    if (const qint64 n = db.intValue(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE BranchID = :ID"), id))
        uses << counted(n, "property", "properties");
    if (const qint64 n = db.intValue(QStringLiteral("SELECT COUNT(*) FROM Agents WHERE BranchID = :ID"), id))
        uses << counted(n, "agent", "agents");
    if (db.intValue(QStringLiteral("SELECT COUNT(*) FROM Agency WHERE MainBranchID = :ID"), id))
        uses << QStringLiteral("the agency as its main branch");
    if (db.intValue(QStringLiteral("SELECT COUNT(*) FROM PropertyDefaults WHERE BranchID = :ID"), id))
        uses << QStringLiteral("the property defaults as the default branch");
    if (!uses.isEmpty())
        return {AgencyRowDelete::InUse,
                QStringLiteral("Unable to delete the branch \"%1\". It is still used by %2.").arg(*name, listed(uses))};
    db.exec(QStringLiteral("DELETE FROM Branches WHERE BranchID = :ID"), id);
    t.commit();
    return {AgencyRowDelete::Deleted, {}};
}

AgencyRowDelete DeleteAgentIfUnused(TDataMod& dm, int agentID, const QString& confirmedName)
{
    DbConnection& db = dm.DatabaseProperties();
    const SqlParams id{{QStringLiteral("ID"), agentID}};
    Transaction t(db);
    const std::optional<QString> name = storedText(db, QLatin1String(AgentNameSql), agentID);
    if (!name)
        return {AgencyRowDelete::Gone, {}};
    if (*name != confirmedName)
        return {AgencyRowDelete::Changed, {}};
    QStringList uses;
    if (const qint64 n = db.intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE AgentID = :ID"), id))
        uses << counted(n, "enquiry", "enquiries");
    if (const qint64 n = db.intValue(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE AgentID = :ID"), id))
        uses << counted(n, "property event", "property events");
    if (!uses.isEmpty())
        return {AgencyRowDelete::InUse,
                QStringLiteral("Unable to delete the agent \"%1\". It is still used by %2.").arg(*name, listed(uses))};
    db.exec(QStringLiteral("DELETE FROM Agents WHERE AgentID = :ID"), id);
    t.commit();
    return {AgencyRowDelete::Deleted, {}};
}
