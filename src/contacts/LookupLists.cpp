/*
 * Describes the program's lookup lists in one table and adds, renames and deletes their values by
 * it. Each change first finds its list definition, whose table and column names are the ones put
 * into the SQL, while the values are bound as parameters. The writes of one change share a
 * transaction, so a value and the rows that refer to it change together. Deleting follows the
 * list's rule: either the linking rows go, or the references to the value are set to NULL. A
 * rename also updates stored queries and, for property statuses, the lists held in memory.
 */
#include "LookupLists.h"

#include "DbSchema.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "Globals.h"
#include "StoredQuery.h"
#include "Transaction.h"
#include "VornException.h"

namespace {

using L = LookupListDef;

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// The rule must fit the reference table. Features, Inclusions and Services have a table of links,
// whose rows are deleted with the value. The other lists are referred to by a column of a table
// whose rows must survive, so that column is cleared instead.
QList<LookupListDef> makeLists()
{
    // The queries are passed as functions without captures, so a dataset is looked up when it is
    // needed and not when the table is built. The one for enquiry sources returns null while there
    // is no enquiries module, so its callers have to allow for that.
    const auto def = [](const char* tab, const char* table, const char* name, const char* id, const char* ref,
                        L::DeleteRule rule, const char* label, const char* addCaption, const char* addPrompt,
                        const char* renameCaption, const char* renamePrompt, const char* warning, bool changes,
                        Dataset* (*query)(TDataMod&)) {
        // The values are matched to the members by position, so a change in the order of
        // LookupListDef's members has to be made here as well.
        return L{S(tab),         S(table),        S(name),         S(id),      S(ref),  rule,     S(label),
                 S(addCaption),  S(addPrompt),    S(renameCaption), S(renamePrompt), S(warning), changes, query};
    };
    return {
        def("Ages", "Ages", "Age", "AgeID", "Properties", L::ClearRefs, "Available ages", "Add age", "Age name",
            "Rename age", "New age name",
            "Are you sure you want to delete the %1 age? The age will also be deleted from EVERY property.", true,
            [](TDataMod& dm) { return dm.QueryAges; }),
        def("Closing Events", "PropertyClosingEventTypes", "PropertyClosingEventType", "PropertyClosingEventTypeID",
            "PropertyEvents", L::ClearRefs, "Available closing events:", "Add closing event", "Closing event name",
            "Rename closing event", "New closing event name", "Are you sure you want to delete the %1 closing event?",
            false, [](TDataMod& dm) { return dm.QueryClosingEventTypes; }),
        def("Enquiry sources", "EnquirySources", "EnquirySource", "EnquirySourceID", "Enquiries", L::ClearRefs,
            "Available enquiry sources", "Add enquiry source", "Enquiry source name", "Rename enquiry source",
            "New enquiry source name", "Are you sure you want to delete the %1 enquiry source?", false,
            [](TDataMod&) { return DataModuleEnquiries ? DataModuleEnquiries->enquirySources() : nullptr; }),
        def("Features", "Features", "Feature", "FeatureID", "PropertyFeatures", L::DeleteLinks, "Available features",
            "Add Feature", "Feature name", "Rename Feature", "New feature name",
            "Are you sure you want to delete the %1 feature? The feature will also be deleted from EVERY property.", true,
            [](TDataMod& dm) { return dm.QueryAvailableFeatures; }),
        def("Floors", "Floors", "Floor", "FloorID", "Rooms", L::ClearRefs, "Available floors", "Add floor",
            "Floor name", "", "", "Are you sure you want to delete the %1 floor?", true,
            [](TDataMod& dm) { return dm.QueryFloors; }),
        def("Image Subjects", "ImageSubjects", "Subject", "ImageSubjectID", "Images", L::ClearRefs,
            "Available image subjects", "Add Image Subject Type", "Image subject type name",
            "Rename Image Subject Type", "New image subject type name",
            "Are you sure you want to delete the %1 subject type? The image subject type will also be deleted from "
            "EVERY image.",
            true, [](TDataMod& dm) { return dm.QueryImageSubjects; }),
        def("Inclusions", "Inclusions", "Inclusion", "InclusionID", "PropertyInclusions", L::DeleteLinks,
            "Available inclusions", "Add Inclusion", "Inclusion name", "Rename Inclusion", "New inclusion name",
            "Are you sure you want to delete the %1 inclusion? The inclusion will also be deleted from EVERY property.",
            true, [](TDataMod& dm) { return dm.QueryAvailableInclusions; }),
        def("Locations", "Locations", "Location", "LocationID", "Properties", L::ClearRefs, "Available locations",
            "Add location type", "Location type name", "Rename location", "New location name",
            "Are you sure you want to delete the %1 location? The location will also be deleted from EVERY property.",
            true, [](TDataMod& dm) { return dm.QueryLocations; }),
        def("Markets", "Markets", "Market", "MarketID", "Properties", L::ClearRefs, "Available markets", "Add market",
            "Market name", "Rename market", "New market name",
            "Are you sure you want to delete the %1 market? The market will also be deleted from EVERY property.", true,
            [](TDataMod& dm) { return dm.QueryMarkets; }),
        def("Price Types", "PriceTypes", "PriceType", "PriceTypeID", "Properties", L::ClearRefs,
            "Available price types", "Add price type", "Price type name", "Rename price type", "New price type",
            "Are you sure you want to delete the %1 price type? The type will also be deleted from EVERY property.",
            true, [](TDataMod& dm) { return dm.QueryPriceTypes; }),
        def("Property Types", "PropertyTypes", "PropertyType", "PropertyTypeID", "Properties", L::ClearRefs,
            "Available property types", "Add property type", "Property type name", "Rename property type", "New type",
            "Are you sure you want to delete the %1 property type? The type will also be deleted from EVERY property.",
            true, [](TDataMod& dm) { return dm.QueryPropertyTypes; }),
        def("Room Types", "RoomTypes", "RoomType", "RoomTypeID", "Rooms", L::ClearRefs, "Available room types",
            "Add room type", "Room type name", "Rename room type", "New room type name",
            "Are you sure you want to delete the %1 room type?", true, [](TDataMod& dm) { return dm.QueryRoomTypes; }),
        def("Sale Methods", "SaleMethods", "SaleMethod", "SaleMethodID", "Properties", L::ClearRefs,
            "Available sale methods", "Add sale method", "Sale method name", "Rename sale method",
            "New sale method name",
            "Are you sure you want to delete the %1 sale method? The sale method will also be deleted from EVERY "
            "property.",
            true, [](TDataMod& dm) { return dm.QuerySaleMethods; }),
        def("Services", "Services", "Service", "ServiceID", "PropertyServices", L::DeleteLinks, "Available services",
            "Add Service", "Service name", "Rename Service", "Service name",
            "Are you sure you want to delete the %1 service? The service will also be deleted from EVERY property in "
            "the database.",
            true, [](TDataMod& dm) { return dm.QueryAvailableServices; }),
        def("Status", "PropertyStatuses", "PropertyStatus", "PropertyStatusID", "Properties", L::ClearRefs,
            "Available property statuses", "Add property status", "Status name", "Rename property status",
            "New status name",
            "Are you sure you want to delete the %1 property status? The status will also be deleted from EVERY "
            "property.",
            true, [](TDataMod& dm) { return dm.QueryPropertyStatuses; }),
        def("Tenures", "Tenures", "Tenure", "TenureID", "Properties", L::ClearRefs, "Available tenures",
            "Add tenure type", "Tenure type name", "Rename tenure", "New tenure name",
            "Are you sure you want to delete the %1 tenure? The tenure will also be deleted from EVERY property.", true,
            [](TDataMod& dm) { return dm.QueryTenures; }),
    };
}

// Table and column names reach SQL only when the table of lists names them.
const LookupListDef& requireList(const QString& table, const QString& column)
{
    // Either the name column or the ID column is accepted, in any letter case: Ages with Age or
    // AgeID passes, Ages with Floor throws. Names of tables and columns cannot be bound as SQL
    // parameters, which is why they are checked here. The callers then build SQL from the returned
    // definition's spelling, not from the argument.
    const LookupListDef* list = FindLookupList(table);
    if (!list || (column.compare(list->nameColumn, Qt::CaseInsensitive) != 0
                  && column.compare(list->idColumn, Qt::CaseInsensitive) != 0))
        throw EInternalError(QStringLiteral("Internal error: %1.%2 is no lookup list.").arg(table, column));
    return *list;
}

// The name as stored: trimmed and cut to the column's length.
QString storedName(const LookupListDef& list, const QString& value)
{
    // Without a schema entry or a size for the column, the name is trimmed and not cut.
    QString name = value.trimmed();
    if (const TableDef* def = FindSchemaTable(list.table))
        if (const ColumnDef* column = def->column(list.nameColumn); column && column->size > 0)
            name = name.left(column->size).trimmed();
    return name;
}

// Letter case is ignored, so "sold" counts as a duplicate of "Sold". The name should have gone
// through storedName first, or a value that is cut when stored would be compared at its full
// length.
qint64 countNamed(TDataMod& dm, const LookupListDef& list, const QString& name)
{
    return dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE UPPER(%2) = UPPER(:Value)")
                                     .arg(list.table, list.nameColumn),
                                 {{QStringLiteral("Value"), name}});
}

} // namespace

const QList<LookupListDef>& LookupLists()
{
    // Built on the first call and never changed afterwards, so pointers and references to its
    // entries stay valid until the program ends.
    static const QList<LookupListDef> lists = makeLists();
    return lists;
}

// Returns null for an unknown table; requireList turns that into an exception.
const LookupListDef* FindLookupList(const QString& table)
{
    for (const LookupListDef& list : LookupLists())
        if (list.table.compare(table, Qt::CaseInsensitive) == 0)
            return &list;
    return nullptr;
}

// The value is brought to its stored form before it is checked, so a text of blanks only is
// refused as empty, and " sold " is refused when "Sold" exists. Both refusals throw before
// anything is written.
void AddLookupValue(TDataMod& dm, const QString& table, const QString& column, const QString& value)
{
    const LookupListDef& list = requireList(table, column);
    const QString name = storedName(list, value);
    if (name.isEmpty())
        throw VornException(QStringLiteral("Unable to add value. Empty values are not allowed."));
    // Counted and inserted under one write lock: two copies cannot both add it.
    Transaction t(dm.DatabaseProperties());
    if (countNamed(dm, list, name) > 0)
        throw VornException(QStringLiteral("Unable to add value. Value \"%1\" already exists.").arg(name));
    dm.ExecSQL(QStringLiteral("INSERT INTO %1 (%2)\nVALUES (:Value)").arg(list.table, list.nameColumn),
               {{QStringLiteral("Value"), name}});
    t.commit();
}

// Returns false when there is nothing to change: the new name equals the old one, or no row holds
// the old value any more.
bool RenameLookupValue(TDataMod& dm, const QString& table, const QString& column, const QString& newValue,
                       const QString& oldValue)
{
    const LookupListDef& list = requireList(table, column);
    const QString newName = storedName(list, newValue);
    // The trimmed old name serves the comparisons only. The UPDATE looks for oldValue as given, so
    // a value stored with blanks around it is still found.
    const QString oldName = oldValue.trimmed();
    // This comparison respects letter case, so renaming "sold" to "Sold" goes on to the UPDATE.
    if (newName == oldName)
        return false;
    if (newName.isEmpty())
        throw VornException(QStringLiteral("Unable to rename. Empty values are not allowed."));
    Transaction t(dm.DatabaseProperties());
    // A change of letter case only is no clash with itself.
    if (newName.toUpper() != oldName.toUpper() && countNamed(dm, list, newName) > 0)
        throw VornException(QStringLiteral("Unable to rename. Value already exists."));
    // The count of changed rows decides all that follows: with 0, for instance after another copy
    // renamed the value first, neither the stored queries nor the lists in memory are touched.
    const int changed = dm.ExecSQL(QStringLiteral("UPDATE %1\nSET %2 = :NewValue\nWHERE %2 = :OldValue")
                                       .arg(list.table, list.nameColumn),
                                   {{QStringLiteral("NewValue"), newName}, {QStringLiteral("OldValue"), oldValue}});
    // Filters that chose properties by the old name choose them by the new one.
    if (changed > 0)
        RenameValueInStoredQueries(dm.DatabaseProperties(), list.table, list.nameColumn, oldValue, newName);
    t.commit();
    // Told only after the commit, so nobody hears of a rename that then failed to be stored.
    if (changed > 0)
        TellValueRenamed(list.table, list.nameColumn, oldValue, newName);
    // The lists in memory know the statuses by name and would otherwise go on using the old one.
    // An exact comparison is enough, because list.table has the definition's spelling whatever the
    // caller passed.
    if (changed > 0 && list.table == QLatin1String("PropertyStatuses"))
        for (QString& status : StatusListNotEmphasized)
            if (status == oldValue) {
                status = newName;
                // The entry's value is taken out under the old name and put back under the new
                // one, so the ID stays with its status.
                if (StatusIDsNotEmphasized.contains(oldValue))
                    StatusIDsNotEmphasized.insert(newName, StatusIDsNotEmphasized.take(oldValue));
            }
    return changed > 0;
}

namespace {

// Whether the value is still stored under its ID, and under the name it was
// listed with when one is given: another copy may have deleted it and added
// another value that took its ID since.
bool valueStillListed(TDataMod& dm, const LookupListDef& list, int id, const QString& name)
{
    // A null name means that the caller gave none, and the ID alone decides. An empty but non-null
    // name is still compared.
    if (name.isNull())
        return dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :ID").arg(list.table, list.idColumn),
                                     {{QStringLiteral("ID"), id}})
            > 0;
    // If ID 7 was listed as "Sold" and now belongs to "Let", the count is 0 and the caller deletes
    // nothing.
    return dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :ID AND %3 = :Name")
                                     .arg(list.table, list.idColumn, list.nameColumn),
                                 {{QStringLiteral("ID"), id}, {QStringLiteral("Name"), name}})
        > 0;
}

} // namespace

// Returns false, with nothing deleted, when the value is no longer the one that was listed.
bool DeleteLookupValueAndLinks(TDataMod& dm, const QString& table, const QString& linkTable, const QString& idColumn,
                               int id, const QString& name)
{
    const LookupListDef& list = requireList(table, idColumn);
    // Stops a caller from deleting rows of a table that is not a pure link table. Properties, for
    // example, belongs to lists with the other rule, and its rows must not go with an age or a
    // tenure.
    if (list.rule != LookupListDef::DeleteLinks || linkTable.compare(list.refTable, Qt::CaseInsensitive) != 0)
        throw EInternalError(QStringLiteral("Internal error: %1 is not the link table of %2.").arg(linkTable, table));
    const SqlParams id_{{QStringLiteral("ID"), id}};
    Transaction t(dm.DatabaseProperties());
    // Checked inside the transaction that also deletes, so the check and the deletion belong
    // together.
    if (!valueStillListed(dm, list, id, name))
        return false;
    dm.ExecSQL(QStringLiteral("DELETE FROM %1\nWHERE %2 = :ID").arg(list.table, list.idColumn), id_);
    // The link table names its reference like the list's own ID column, so the same column name
    // and parameter serve both statements.
    dm.ExecSQL(QStringLiteral("DELETE FROM %1\nWHERE %2 = :ID").arg(list.refTable, list.idColumn), id_);
    t.commit();
    return true;
}

// The referring rows are kept and lose only their reference. Like its counterpart for links, it
// returns false without a write when the value is no longer listed as given.
bool DeleteLookupValueAndClearRefs(TDataMod& dm, const QString& refTable, const QString& table,
                                   const QString& idColumn, int id, const QString& name)
{
    const LookupListDef& list = requireList(table, idColumn);
    // With the wrong rule, the UPDATE below would leave link rows that point to nothing, so a list
    // of links is refused here.
    if (list.rule != LookupListDef::ClearRefs || refTable.compare(list.refTable, Qt::CaseInsensitive) != 0)
        throw EInternalError(QStringLiteral("Internal error: %1 does not refer to %2.").arg(refTable, table));
    const SqlParams id_{{QStringLiteral("ID"), id}};
    Transaction t(dm.DatabaseProperties());
    if (!valueStillListed(dm, list, id, name))
        return false;
    dm.ExecSQL(QStringLiteral("DELETE FROM %1\nWHERE %2 = :ID").arg(list.table, list.idColumn), id_);
    dm.ExecSQL(QStringLiteral("UPDATE %1\nSET %2 = NULL\nWHERE %2 = :ID").arg(list.refTable, list.idColumn), id_);
    // An enquiry must not keep matching on a market or location that is gone.
    if (list.table == QLatin1String("Markets") || list.table == QLatin1String("Locations")) {
        // Thrown before the commit, so a market or location is not removed while its enquiry links
        // stay behind.
        if (!DataModuleEnquiries)
            throw EInternalError(QStringLiteral("Internal error: No enquiries module in DeleteLookupValueAndClearRefs()"));
        if (list.table == QLatin1String("Markets"))
            DataModuleEnquiries->DeleteEnquiryMarketLinks(id);
        else
            DataModuleEnquiries->DeleteEnquiryLocationLinks(id);
    }
    t.commit();
    return true;
}

// Chooses the function by the list's rule, so callers need not know it. Mind the order of the
// arguments: the function for links takes the list's table first, the one for references takes the
// referring table first.
bool DeleteLookupValue(TDataMod& dm, const LookupListDef& list, int id, const QString& name)
{
    if (list.rule == LookupListDef::DeleteLinks)
        return DeleteLookupValueAndLinks(dm, list.table, list.refTable, list.idColumn, id, name);
    return DeleteLookupValueAndClearRefs(dm, list.refTable, list.table, list.idColumn, id, name);
}

bool UpdateFloorType(TDataMod& dm, int floorID, const QString& name, int level)
{
    // The definition is fetched for storedName, which needs it to find the length of the Floor
    // column.
    const LookupListDef& list = requireList(QStringLiteral("Floors"), QStringLiteral("Floor"));
    Transaction t(dm.DatabaseProperties());
    const int changed = dm.ExecSQL(QStringLiteral("UPDATE Floors SET Floor = :Name, Level = :Level WHERE FloorID = :ID"),
                                   {{QStringLiteral("Name"), storedName(list, name)},
                                    {QStringLiteral("Level"), level},
                                    {QStringLiteral("ID"), floorID}});
    t.commit();
    // False means that no floor has this ID, for instance because it was deleted in the meantime.
    return changed > 0;
}
