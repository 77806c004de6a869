#pragma once
// Deleting a branch or an agent of the agency: what the user confirmed is
// compared with the row as stored, and what still uses the row is counted
// under the same write lock as the delete, so that no other copy can assign
// the branch or agent in between.

#include <QString>
#include <optional>

class DbConnection;
class TDataMod;

struct AgencyRowDelete {
    enum Result { Deleted, Gone, Changed, InUse };
    Result result = Gone;
    QString message;   // for InUse: the text that tells the user why not
};

// The branch's name as stored now; none when the row is gone.
std::optional<QString> StoredBranchName(TDataMod& dm, int branchID);
// The agent's contact name as stored now (empty without a contact); none when the row is gone.
std::optional<QString> StoredAgentName(TDataMod& dm, int agentID);

// Deletes the branch unless it is gone, no longer named confirmedName, or used
// by properties, agents, the agency or the property defaults.
AgencyRowDelete DeleteBranchIfUnused(TDataMod& dm, int branchID, const QString& confirmedName);
// Deletes the agent unless it is gone, its contact's name is no longer
// confirmedName, or enquiries or property events name it.
AgencyRowDelete DeleteAgentIfUnused(TDataMod& dm, int agentID, const QString& confirmedName);

// Why a contact cannot be deleted with its agent row, as the user is told:
// enquiries or property events name the agent, or a branch has the contact as
// its manager. Empty when nothing does. Read inside the caller's transaction,
// so that the delete that follows meets the same data.
QString ContactDeleteRefusal(DbConnection& db, int contactID);

// After a save of the branch's row, in the save's own transaction (joined
// when open): when the branch is no longer named oldName and no other branch
// is, the saved search filters and the enquiry filter that chose its
// properties by oldName are made to name it as it is named now. Returns that
// name when they were; the caller then tells the queries kept elsewhere
// (TellValueRenamed) once the transaction is committed.
std::optional<QString> RenameBranchInStoredQueries(TDataMod& dm, int branchID, const QString& oldName);
