/*
 * Turns filter descriptions into SQL over the Properties table, and into a JSON text and back.
 * Fixed lists say which fields can be filtered, where each is stored and which operators it takes,
 * and the other methods look fields up there. conditionSql renders one comparison, whereSql nests
 * comparisons into bracketed groups, and querySql adds the result columns, joins and sort order.
 * definitionText and queryFromDefinition save and restore the same query, naming fields by table
 * and column, while the query in memory names them by caption. Input that does not fit the lists
 * raises a VornException.
 */
#include "KDBStructure.h"

#include "SqlValue.h"
#include "VornException.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
using O = QbOperator;
using F = QbFieldType;

// fields() copies these operator lists on its first call, so that call must come after this file's
// static objects have been set up.
const QList<O> TenComparisons = {O::Equal, O::LessThan, O::LessOrEqual, O::GreaterThan, O::GreaterOrEqual,
                                 O::Between, O::InList, O::IsNull, O::NotEqual, O::NotInList};
const QList<O> ListChoice = {O::Equal, O::InList, O::NotEqual, O::NotInList, O::IsNull};
const QList<O> DateOperators = {O::Equal, O::LessThan, O::LessOrEqual, O::GreaterThan, O::GreaterOrEqual,
                                O::InList, O::Between, O::IsNull};
const QList<O> AllButEqualBool = {O::Equal, O::NotEqual, O::LessThan, O::LessOrEqual, O::GreaterThan, O::GreaterOrEqual,
                                  O::IsNull, O::InList, O::NotInList, O::StartsWith, O::NotStartsWith, O::Contains,
                                  O::NotContains, O::Between, O::NotBetween};

// Takes the list by value, so the shared constant keeps its IsNull entry for the other fields.
QList<O> withoutIsNull(QList<O> ops)
{
    ops.removeAll(O::IsNull);
    return ops;
}

// Builds a query whose two result columns are the same, such as "SELECT Age, Age FROM Ages ORDER
// BY Age". DISTINCT is for columns of Properties itself, where many rows can hold the same town or
// country.
QString listSql(const char* column, const char* table, bool distinct = false)
{
    return QStringLiteral("SELECT %1%2, %2 FROM %3 ORDER BY %2")
        .arg(distinct ? QStringLiteral("DISTINCT ") : QString(), QLatin1String(column), QLatin1String(table));
}

// Text for LIKE: quotes doubled, wildcards of the user's text made literal.
// Letter case is ignored through UPPER on both sides.
QString likeSql(const QString& column, const QString& prefix, const QString& text, const QString& suffix)
{
    QString t = text;
    // The backslash has to be doubled first; done later, it would also double the backslashes put
    // before % and _. The text "5%_" becomes "5\%\_".
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    // Prefix and suffix are joined on after the escaping, so their % remains a wildcard: a
    // "contains" search for "5%" gives the pattern '%5\%%'. ESCAPE names the backslash explicitly,
    // because the default differs between databases.
    return QStringLiteral("UPPER(%1) LIKE UPPER(%2) ESCAPE '\\'").arg(column, quoteSqlLiteral(prefix + t + suffix));
}

} // namespace

// An empty join column marks the table the query starts from. Each of the others is joined by
// fromClause through a column that must have the same name there and in Properties.
const QList<QbTableDef>& KDBStructure::tables()
{
    static const QList<QbTableDef> t = {
        {QStringLiteral("Properties"), {}},
        {QStringLiteral("Locations"), QStringLiteral("LocationID")},
        {QStringLiteral("Markets"), QStringLiteral("MarketID")},
        {QStringLiteral("PropertyTypes"), QStringLiteral("PropertyTypeID")},
        {QStringLiteral("PropertyStatuses"), QStringLiteral("PropertyStatusID")},
        {QStringLiteral("Ages"), QStringLiteral("AgeID")},
        {QStringLiteral("Branches"), QStringLiteral("BranchID")},
    };
    return t;
}

// The list is built once and stays in place, so the pointers and references handed out by the
// lookups remain valid. Captions must be unique, and so must the pairs of table and column,
// because a lookup returns the first match. Saved definitions hold the table and column, so
// renaming either here makes older texts unreadable, while a caption can change freely between
// saving and loading. The operator list of an entry is the rule that conditionSql and groupOfJson
// enforce.
const QList<QbFieldDef>& KDBStructure::fields()
{
    static const QList<QbFieldDef> f = {
        {"Main", "Age", "Ages", "Age", F::Text, 25, ListChoice, listSql("Age", "Ages")},
        {"Main", "Location", "Locations", "Location", F::Text, 25, ListChoice, listSql("Location", "Locations")},
        {"Main", "Market", "Markets", "Market", F::Text, 25, ListChoice, listSql("Market", "Markets")},
        {"Main", "Price", "Properties", "Price", F::Currency, 0, TenComparisons, {}},
        {"Main", "PropertyID", "Properties", "PropertyID", F::Integer, 0, withoutIsNull(TenComparisons), {}},
        {"Main", "Type", "PropertyTypes", "PropertyType", F::Text, 25, ListChoice, listSql("PropertyType", "PropertyTypes")},
        {"Details", "Country", "Properties", "Country", F::Text, 50, ListChoice, listSql("Country", "Properties", true)},
        {"Details", "Zip/PostCode", "Properties", "PostCode", F::Text, 15, ListChoice, listSql("Postcode", "Properties", true)},
        {"Details", "State/County", "Properties", "County", F::Text, 50, ListChoice, listSql("County", "Properties", true)},
        {"Details", "Street", "Properties", "Street", F::Memo, 0, {O::Equal, O::Contains, O::StartsWith, O::IsNull}, {}},
        {"Details", "Town/City", "Properties", "City", F::Text, 50, ListChoice, listSql("City", "Properties", true)},
        {"Specifications", "Floor Area", "Properties", "FloorArea", F::Text, 25, AllButEqualBool, {}},
        {"Specifications", "Bathrooms", "Properties", "NumBathrooms", F::SmallInt, 0, TenComparisons, {}},
        {"Specifications", "Floors", "Properties", "NumFloors", F::Integer, 0, TenComparisons, {}},
        {"Specifications", "Bedrooms", "Properties", "NumBedrooms", F::SmallInt, 0, TenComparisons, {}},
        {"Specifications", "Plot Area", "Properties", "PlotArea", F::Text, 25, AllButEqualBool, {}},
        {"Agency", "Branch Name", "Branches", "BranchName", F::Text, 50, ListChoice, listSql("BranchName", "Branches")},
        {"Agency", "Expiry Date", "Properties", "ExpiryDate", F::Date, 0, DateOperators, {}},
        {"Agency", "Received", "Properties", "Received", F::Date, 0, DateOperators, {}},
        {"Agency", "Sole Agents", "Properties", "SoleAgents", F::Boolean, 0, {O::EqualBool}, {}},
        {"", "Promote", "Properties", "Promote", F::Boolean, 0, {O::EqualBool}, {}},
        {"", "Status", "PropertyStatuses", "PropertyStatus", F::Text, 25, ListChoice,
         listSql("PropertyStatus", "PropertyStatuses")},
    };
    return f;
}

// The second text is the name written to saved definitions and must stay stable; the third is for
// people. Equal and EqualBool are both shown as "is", so a caption cannot identify an operator.
const QList<QbOperatorDef>& KDBStructure::operators()
{
    static const QList<QbOperatorDef> o = {
        {O::Equal, "Equal", "is"},
        {O::NotEqual, "NotEqual", "is not"},
        {O::LessThan, "LessThan", "is less than"},
        {O::LessOrEqual, "LessOrEqual", "is or is less than"},
        {O::GreaterThan, "GreaterThan", "is more than"},
        {O::GreaterOrEqual, "GreaterOrEqual", "is or is more than"},
        {O::IsNull, "IsNull", "is blank"},
        {O::InList, "InList", "is any of these"},
        {O::NotInList, "NotInList", "is not any of these"},
        {O::StartsWith, "StartsWith", "starts with"},
        {O::NotStartsWith, "NotStartsWith", "does not start with"},
        {O::Contains, "Contains", "contains"},
        {O::NotContains, "NotContains", "does not contain"},
        {O::Between, "Between", "is between"},
        {O::NotBetween, "NotBetween", "is not between"},
        {O::EqualBool, "EqualBool", "is"},
    };
    return o;
}

// The caption must match exactly, including letter case. Callers have to test for null, which
// means the field is unknown.
const QbFieldDef* KDBStructure::field(const QString& caption)
{
    for (const auto& f : fields())
        if (f.caption == caption)
            return &f;
    return nullptr;
}

// Returns a reference, so an operator without an entry gets the first one, Equal, instead of a
// null result.
const QbOperatorDef& KDBStructure::operatorDef(QbOperator op)
{
    for (const auto& o : operators())
        if (o.op == op)
            return o;
    return operators().first();
}

// The outer joins keep properties whose lookup ID is empty or has no partner. An inner join would
// drop those rows from every query, and "is blank" on a field such as Location would then find
// nothing. A joined part reads "LEFT OUTER JOIN Ages ON Properties.AgeID = Ages.AgeID".
QString KDBStructure::fromClause()
{
    QString from = mainTable();
    for (const auto& t : tables())
        if (!t.joinColumn.isEmpty())
            from += QStringLiteral(" LEFT OUTER JOIN %1 ON Properties.%2 = %1.%2").arg(t.name, t.joinColumn);
    return from;
}

// Renders one value as the SQL literal for the field's type. Numbers and dates are parsed and
// written anew instead of being copied from the input, and texts go through quoteSqlLiteral. A
// number or date that cannot be parsed throws, so no half-made condition reaches the query.
QString KDBStructure::literal(const QbFieldDef& field, const QVariant& value)
{
    switch (field.type) {
    case F::Boolean: {
        // Besides a real bool, the texts "true" in any letter case and "1" count as true; every
        // other value becomes false without an error.
        const QString s = value.toString().trimmed().toLower();
        const bool b = value.typeId() == QMetaType::Bool ? value.toBool() : (s == QLatin1String("true") || s == QLatin1String("1"));
        return b ? QStringLiteral("true") : QStringLiteral("false");
    }
    case F::Integer:
    case F::SmallInt:
    case F::Currency: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw VornException(QStringLiteral("\"%1\" is not a valid number.").arg(value.toString()));
        if (field.type == F::Currency)
            return QString::number(d, 'g', 15);
        // "3.0" passes and is written as 3, while "3.5" is refused. The limit is 2 to the power of
        // 53, beyond which a double can no longer hold every whole number, so the value could
        // differ from what was typed.
        if (d != std::trunc(d) || std::abs(d) > 9007199254740992.0)
            throw VornException(QStringLiteral("\"%1\" is not a valid whole number.").arg(value.toString()));
        return QString::number(qint64(d));
    }
    case F::Date: {
        QDate date = value.typeId() == QMetaType::QDate ? value.toDate() : parseSqlDate(value);
        if (!date.isValid())
            throw VornException(QStringLiteral("\"%1\" is not a valid date.").arg(value.toString()));
        return quoteSqlLiteral(date.toString(QStringLiteral("yyyy-MM-dd")));
    }
    case F::Text:
    case F::Memo:
        return quoteSqlLiteral(value.toString());
    }
    return quoteSqlLiteral(value.toString());
}

// Renders a single comparison without outer brackets; the callers add them. The operator is
// checked against the field first, then each value is turned into a literal as it is needed.
// Surplus values are ignored by the operators that take one or two. By SQL's rules for NULL, a row
// whose field is blank matches neither "is" nor "is not", nor the other negated forms; IsNull is
// the way to find it.
QString KDBStructure::conditionSql(const QbFieldDef& field, QbOperator op, const QVariantList& values)
{
    if (!field.operators.contains(op))
        throw VornException(QStringLiteral("The operator \"%1\" cannot be used with \"%2\".")
                                .arg(operatorDef(op).caption, field.caption));
    const QString f = field.qualifiedName();
    auto v = [&](int i) {
        if (i >= values.size())
            throw VornException(QStringLiteral("A value is missing for \"%1\".").arg(field.caption));
        return literal(field, values[i]);
    };
    // An empty list is refused because "IN ()" is not standard SQL. Values 1 and 2 give "1, 2".
    auto list = [&] {
        if (values.isEmpty())
            throw VornException(QStringLiteral("A value is missing for \"%1\".").arg(field.caption));
        QStringList items;
        for (int i = 0; i < values.size(); ++i)
            items << v(i);
        return items.join(QStringLiteral(", "));
    };
    // The LIKE operators accept a missing value as an empty text, so StartsWith then has the
    // pattern '%' and matches every field that is not NULL.
    auto text = [&] { return values.isEmpty() ? QString() : values[0].toString(); };
    switch (op) {
    // Both places are filled by a single arg call here and below. With chained calls, a value
    // containing "%1" would itself be taken for a place to fill.
    case O::Equal: return QStringLiteral("%1 = %2").arg(f, v(0));
    case O::NotEqual: return QStringLiteral("%1 <> %2").arg(f, v(0));
    case O::LessThan: return QStringLiteral("%1 < %2").arg(f, v(0));
    case O::LessOrEqual: return QStringLiteral("%1 <= %2").arg(f, v(0));
    case O::GreaterThan: return QStringLiteral("%1 > %2").arg(f, v(0));
    case O::GreaterOrEqual: return QStringLiteral("%1 >= %2").arg(f, v(0));
    case O::IsNull: return QStringLiteral("%1 IS NULL").arg(f);
    case O::InList: return QStringLiteral("%1 IN (%2)").arg(f, list());
    case O::NotInList: return QStringLiteral("NOT (%1 IN (%2))").arg(f, list());
    case O::StartsWith: return likeSql(f, {}, text(), QStringLiteral("%"));
    case O::NotStartsWith: return QStringLiteral("NOT (%1)").arg(likeSql(f, {}, text(), QStringLiteral("%")));
    case O::Contains: return likeSql(f, QStringLiteral("%"), text(), QStringLiteral("%"));
    case O::NotContains: return QStringLiteral("NOT (%1)").arg(likeSql(f, QStringLiteral("%"), text(), QStringLiteral("%")));
    // Both bounds are included and the lower one must come first: 100 and 200 match 200 as well,
    // while 200 and 100 match nothing. A missing second value throws in v(1).
    case O::Between: return QStringLiteral("%1 BETWEEN %2 AND %3").arg(f, v(0), v(1));
    case O::NotBetween: return QStringLiteral("NOT (%1 BETWEEN %2 AND %3)").arg(f, v(0), v(1));
    case O::EqualBool: return QStringLiteral("%1 = %2").arg(f, v(0));
    }
    return {};
}

// Handles a flat list of conditions joined by one connective; nested groups go through querySql.
// An empty list leaves out WHERE and so selects every property.
QString KDBStructure::selectSql(const QList<QbCondition>& conditions, bool matchAll)
{
    QStringList parts;
    for (const auto& c : conditions) {
        const QbFieldDef* def = field(c.fieldCaption);
        if (!def)
            throw VornException(QStringLiteral("Unknown field \"%1\".").arg(c.fieldCaption));
        parts << QLatin1Char('(') + conditionSql(*def, c.op, c.values) + QLatin1Char(')');
    }
    QString sql = QStringLiteral("SELECT Properties.PropertyID FROM ") + fromClause();
    if (!parts.isEmpty())
        sql += QStringLiteral(" WHERE ") + parts.join(matchAll ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    return sql;
}

// Finds a field by where it is stored, which is how saved definitions name it. Unlike the lookup
// by caption, this one ignores letter case.
const QbFieldDef* KDBStructure::field(const QString& table, const QString& column)
{
    for (const auto& f : fields())
        if (f.table.compare(table, Qt::CaseInsensitive) == 0 && f.column.compare(column, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// A group that holds nothing but empty groups, at whatever depth, counts as empty. These are the
// groups for which whereSql returns an empty string.
bool QbGroup::isEmpty() const
{
    if (!conditions.isEmpty())
        return false;
    for (const QbGroup& g : groups)
        if (!g.isEmpty())
            return false;
    return true;
}

// Conditions come first, then the nested groups, each in brackets so that AND and OR cannot
// regroup them. An "all" group with conditions A and B and an "any" group of C and D gives "(A)
// AND (B) AND ((C) OR (D))".
QString KDBStructure::whereSql(const QbGroup& group)
{
    QStringList parts;
    for (const auto& c : group.conditions) {
        const QbFieldDef* def = field(c.fieldCaption);
        if (!def)
            throw VornException(QStringLiteral("Unknown field \"%1\".").arg(c.fieldCaption));
        parts << QLatin1Char('(') + conditionSql(*def, c.op, c.values) + QLatin1Char(')');
    }
    for (const QbGroup& g : group.groups) {
        const QString inner = whereSql(g);
        // An empty group adds no restriction. Adding it would leave "()" in the statement, which
        // is not valid SQL.
        if (!inner.isEmpty())
            parts << QLatin1Char('(') + inner + QLatin1Char(')');
    }
    return parts.join(group.matchAll ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

// The full result is limited to Properties.*, because the joined tables repeat their ID columns
// and are there for filtering and sorting. Without conditions the WHERE is left out, and without
// sort fields the ORDER BY.
QString KDBStructure::querySql(const QbQuery& query)
{
    QString sql = (query.propertyIDOnly ? QStringLiteral("SELECT Properties.PropertyID FROM ")
                                        : QStringLiteral("SELECT Properties.* FROM "))
                  + fromClause();
    const QString where = whereSql(query.root);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // The order of the list matters: the first field sorts the rows, and each later one decides
    // between rows that are equal so far.
    QStringList order;
    for (const QbSortField& s : query.orderBy) {
        const QbFieldDef* def = field(s.fieldCaption);
        if (!def)
            throw VornException(QStringLiteral("Unknown field \"%1\".").arg(s.fieldCaption));
        order << def->qualifiedName() + (s.descending ? QStringLiteral(" DESC") : QString());
    }
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return sql;
}

namespace {
// Written into each saved definition and compared on loading, so a changed value would make
// existing texts unreadable.
const QString kFormat = QStringLiteral("VornQuery");

// Does not throw on a bad value, unlike literal. A number field holding "abc" is written as the
// text "abc", which variantValue refuses for that field on loading.
QJsonValue jsonValue(const QbFieldDef& f, const QVariant& v)
{
    switch (f.type) {
    case F::Boolean:
        return v.typeId() == QMetaType::Bool ? v.toBool()
                                             : (v.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                                                || v.toString().trimmed() == QLatin1String("1"));
    case F::Integer:
    case F::SmallInt:
    case F::Currency: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? QJsonValue(d) : QJsonValue(v.toString());
    }
    case F::Date: {
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : parseSqlDate(v);
        return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue(v.toString());
    }
    default:
        return v.toString();
    }
}

// The JSON type has to fit the field: for Bedrooms the number 3 is accepted and the text "3" is
// not.
QVariant variantValue(const QbFieldDef& f, const QJsonValue& v)
{
    switch (f.type) {
    case F::Boolean:
        if (!v.isBool())
            throw VornException(QStringLiteral("A value of \"%1\" is not true or false.").arg(f.caption));
        return v.toBool();
    case F::Integer:
    case F::SmallInt:
        if (!v.isDouble())
            throw VornException(QStringLiteral("A value of \"%1\" is not a number.").arg(f.caption));
        return qint64(v.toDouble());
    case F::Currency:
        if (!v.isDouble())
            throw VornException(QStringLiteral("A value of \"%1\" is not a number.").arg(f.caption));
        return v.toDouble();
    case F::Date: {
        // toString gives an empty string for a value that is not a JSON string, and that is no
        // date either, so the one validity test covers both cases.
        const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
        if (!d.isValid())
            throw VornException(QStringLiteral("A value of \"%1\" is not a date.").arg(f.caption));
        return d;
    }
    default:
        if (!v.isString())
            throw VornException(QStringLiteral("A value of \"%1\" is not a text.").arg(f.caption));
        return v.toString();
    }
}

// Calls itself for nested groups and writes the "rules" and "groups" arrays even when they are
// empty. A condition whose caption is unknown throws, since it has no table and column to be saved
// under.
QJsonObject groupJson(const QbGroup& g)
{
    QJsonObject o;
    o[QStringLiteral("match")] = g.matchAll ? QStringLiteral("all") : QStringLiteral("any");
    QJsonArray rules;
    for (const QbCondition& c : g.conditions) {
        const QbFieldDef* f = KDBStructure::field(c.fieldCaption);
        if (!f)
            throw VornException(QStringLiteral("Unknown field \"%1\".").arg(c.fieldCaption));
        QJsonObject r;
        r[QStringLiteral("table")] = f->table;
        r[QStringLiteral("column")] = f->column;
        r[QStringLiteral("operator")] = KDBStructure::operatorDef(c.op).name;
        QJsonArray values;
        for (const QVariant& v : c.values)
            values.append(jsonValue(*f, v));
        r[QStringLiteral("values")] = values;
        rules.append(r);
    }
    o[QStringLiteral("rules")] = rules;
    QJsonArray groups;
    for (const QbGroup& sub : g.groups)
        groups.append(groupJson(sub));
    o[QStringLiteral("groups")] = groups;
    return o;
}

// Serves both rules and sort entries. A missing table or column reads as an empty string, which
// matches no field and ends in the same exception.
const QbFieldDef& fieldOfJson(const QJsonObject& o)
{
    const QString table = o.value(QStringLiteral("table")).toString();
    const QString column = o.value(QStringLiteral("column")).toString();
    const QbFieldDef* f = KDBStructure::field(table, column);
    if (!f)
        throw VornException(QStringLiteral("The filter uses the field \"%1.%2\", which is not known.").arg(table, column));
    return *f;
}

// Rebuilds a group and checks it on the way, so that a loaded filter can be turned into SQL later.
// "match" is required, whereas a missing "rules" or "groups" array reads as empty.
QbGroup groupOfJson(const QJsonObject& o, int depth)
{
    // The root has depth 0, so 32 levels of nesting below it are accepted and the next one is
    // refused. This bounds the recursion, and with it the stack use, for any text.
    if (depth > 32)
        throw VornException(QStringLiteral("The filter definition is not valid."));
    QbGroup g;
    const QString match = o.value(QStringLiteral("match")).toString();
    if (match != QLatin1String("all") && match != QLatin1String("any"))
        throw VornException(QStringLiteral("The filter definition is not valid."));
    g.matchAll = match == QLatin1String("all");
    for (const QJsonValue& rv : o.value(QStringLiteral("rules")).toArray()) {
        const QJsonObject r = rv.toObject();
        const QbFieldDef& f = fieldOfJson(r);
        QbCondition c;
        c.fieldCaption = f.caption;
        const QString opName = r.value(QStringLiteral("operator")).toString();
        bool found = false;
        for (const auto& d : KDBStructure::operators())
            if (d.name == opName) {
                c.op = d.op;
                found = true;
            }
        // The found test comes first because c.op holds no operator from the text when the name is
        // unknown.
        if (!found || !f.operators.contains(c.op))
            throw VornException(QStringLiteral("The filter uses the operator \"%1\" with \"%2\", which is not allowed.")
                                    .arg(opName, f.caption));
        // The values have to be read before the check below. Its SQL is thrown away; the call is
        // made for its exceptions, for example when Between has just one value.
        for (const QJsonValue& v : r.value(QStringLiteral("values")).toArray())
            c.values << variantValue(f, v);
        // The condition must make valid SQL as it stands.
        KDBStructure::conditionSql(f, c.op, c.values);
        g.conditions << c;
    }
    for (const QJsonValue& gv : o.value(QStringLiteral("groups")).toArray())
        g.groups.push_back(groupOfJson(gv.toObject(), depth + 1));
    return g;
}
} // namespace

// The counterpart of queryFromDefinition, and any key or word changed here must be changed there
// too. QJsonObject keeps its keys sorted, so the text does not depend on the order of the
// assignments.
QString KDBStructure::definitionText(const QbQuery& query)
{
    QJsonObject o;
    o[QStringLiteral("format")] = kFormat;
    o[QStringLiteral("version")] = DefinitionVersion;
    o[QStringLiteral("result")] = query.propertyIDOnly ? QStringLiteral("PropertyID") : QStringLiteral("Properties.*");
    o[QStringLiteral("root")] = groupJson(query.root);
    QJsonArray order;
    for (const QbSortField& s : query.orderBy) {
        const QbFieldDef* f = field(s.fieldCaption);
        if (!f)
            throw VornException(QStringLiteral("Unknown field \"%1\".").arg(s.fieldCaption));
        QJsonObject so;
        so[QStringLiteral("table")] = f->table;
        so[QStringLiteral("column")] = f->column;
        so[QStringLiteral("descending")] = s.descending;
        order.append(so);
    }
    o[QStringLiteral("orderBy")] = order;
    // The indented form ends with a line break, which trimmed removes.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)).trimmed();
}

// Checks the outer frame before the content: valid JSON, the format mark, the version and the kind
// of result, then the groups and the sort fields. Any failure throws, so the caller gets a
// complete query or none.
QbQuery KDBStructure::queryFromDefinition(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || doc.object().value(QStringLiteral("format")).toString() != kFormat)
        throw VornException(QStringLiteral("The filter definition is not valid."));
    const QJsonObject o = doc.object();
    // A version that is missing or not a whole number reads as 0 and is refused below. A higher
    // version is tested on its own so that the user learns the real reason.
    const int version = o.value(QStringLiteral("version")).toInt(0);
    if (version > DefinitionVersion)
        throw VornException(QStringLiteral("The filter definition was made by a newer version of the program."));
    if (version < 1)
        throw VornException(QStringLiteral("The filter definition is not valid."));
    QbQuery q;
    const QString result = o.value(QStringLiteral("result")).toString();
    if (result != QLatin1String("PropertyID") && result != QLatin1String("Properties.*"))
        throw VornException(QStringLiteral("The filter definition is not valid."));
    q.propertyIDOnly = result == QLatin1String("PropertyID");
    q.root = groupOfJson(o.value(QStringLiteral("root")).toObject(), 0);
    for (const QJsonValue& v : o.value(QStringLiteral("orderBy")).toArray()) {
        const QbFieldDef& f = fieldOfJson(v.toObject());
        // The caption comes from the current field list, which is what querySql looks up. A
        // missing "descending" reads as false, an ascending sort.
        q.orderBy << QbSortField{f.caption, v.toObject().value(QStringLiteral("descending")).toBool()};
    }
    return q;
}
