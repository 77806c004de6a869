#include "KDBStructure.h"

#include "SqlValue.h"
#include "VornException.h"

#include <QDate>
#include <QDateTime>

namespace {
using O = QbOperator;
using F = QbFieldType;

const QList<O> TenComparisons = {O::Equal, O::LessThan, O::LessOrEqual, O::GreaterThan, O::GreaterOrEqual,
                                 O::Between, O::InList, O::IsNull, O::NotEqual, O::NotInList};
const QList<O> ListChoice = {O::Equal, O::InList, O::NotEqual, O::NotInList, O::IsNull};
const QList<O> DateOperators = {O::Equal, O::LessThan, O::LessOrEqual, O::GreaterThan, O::GreaterOrEqual,
                                O::InList, O::Between, O::IsNull};
const QList<O> AllButEqualBool = {O::Equal, O::NotEqual, O::LessThan, O::LessOrEqual, O::GreaterThan, O::GreaterOrEqual,
                                  O::IsNull, O::InList, O::NotInList, O::StartsWith, O::NotStartsWith, O::Contains,
                                  O::NotContains, O::Between, O::NotBetween};

QList<O> withoutIsNull(QList<O> ops)
{
    ops.removeAll(O::IsNull);
    return ops;
}

QString listSql(const char* column, const char* table, bool distinct = false)
{
    return QStringLiteral("SELECT %1%2, %2 FROM %3 ORDER BY %2")
        .arg(distinct ? QStringLiteral("DISTINCT ") : QString(), QLatin1String(column), QLatin1String(table));
}

// Text for LIKE: quotes doubled, wildcards of the user's text made literal.
QString likeLiteral(const QString& prefix, const QString& text, const QString& suffix)
{
    QString t = text;
    const bool escape = t.contains(QLatin1Char('%')) || t.contains(QLatin1Char('_')) || t.contains(QLatin1Char('\\'));
    if (escape) {
        t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
        t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    }
    QString out = quoteSqlLiteral(prefix + t + suffix);
    if (escape)
        out += QStringLiteral(" ESCAPE '\\'");
    return out;
}
} // namespace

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

const QbFieldDef* KDBStructure::field(const QString& caption)
{
    for (const auto& f : fields())
        if (f.caption == caption)
            return &f;
    return nullptr;
}

const QbOperatorDef& KDBStructure::operatorDef(QbOperator op)
{
    for (const auto& o : operators())
        if (o.op == op)
            return o;
    return operators().first();
}

QString KDBStructure::fromClause()
{
    QString from = mainTable();
    for (const auto& t : tables())
        if (!t.joinColumn.isEmpty())
            from += QStringLiteral(" LEFT OUTER JOIN %1 ON Properties.%2 = %1.%2").arg(t.name, t.joinColumn);
    return from;
}

QString KDBStructure::literal(const QbFieldDef& field, const QVariant& value)
{
    switch (field.type) {
    case F::Boolean: {
        const QString s = value.toString().trimmed().toLower();
        const bool b = value.typeId() == QMetaType::Bool ? value.toBool() : (s == QLatin1String("true") || s == QLatin1String("1"));
        return b ? QStringLiteral("true") : QStringLiteral("false");
    }
    case F::Integer:
    case F::SmallInt:
    case F::Currency: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw VornException(QStringLiteral("\"%1\" is not a valid number.").arg(value.toString()));
        if (field.type == F::Currency)
            return QString::number(d, 'g', 15);
        if (d != qint64(d))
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
    auto list = [&] {
        if (values.isEmpty())
            throw VornException(QStringLiteral("A value is missing for \"%1\".").arg(field.caption));
        QStringList items;
        for (int i = 0; i < values.size(); ++i)
            items << v(i);
        return items.join(QStringLiteral(", "));
    };
    auto text = [&] { return values.isEmpty() ? QString() : values[0].toString(); };
    switch (op) {
    case O::Equal: return QStringLiteral("%1 = %2").arg(f, v(0));
    case O::NotEqual: return QStringLiteral("%1 <> %2").arg(f, v(0));
    case O::LessThan: return QStringLiteral("%1 < %2").arg(f, v(0));
    case O::LessOrEqual: return QStringLiteral("%1 <= %2").arg(f, v(0));
    case O::GreaterThan: return QStringLiteral("%1 > %2").arg(f, v(0));
    case O::GreaterOrEqual: return QStringLiteral("%1 >= %2").arg(f, v(0));
    case O::IsNull: return QStringLiteral("%1 IS NULL").arg(f);
    case O::InList: return QStringLiteral("%1 IN (%2)").arg(f, list());
    case O::NotInList: return QStringLiteral("NOT (%1 IN (%2))").arg(f, list());
    case O::StartsWith: return QStringLiteral("%1 LIKE %2").arg(f, likeLiteral({}, text(), QStringLiteral("%")));
    case O::NotStartsWith: return QStringLiteral("NOT (%1 LIKE %2)").arg(f, likeLiteral({}, text(), QStringLiteral("%")));
    case O::Contains: return QStringLiteral("%1 LIKE %2").arg(f, likeLiteral(QStringLiteral("%"), text(), QStringLiteral("%")));
    case O::NotContains:
        return QStringLiteral("NOT (%1 LIKE %2)").arg(f, likeLiteral(QStringLiteral("%"), text(), QStringLiteral("%")));
    case O::Between: return QStringLiteral("%1 BETWEEN %2 AND %3").arg(f, v(0), v(1));
    case O::NotBetween: return QStringLiteral("NOT (%1 BETWEEN %2 AND %3)").arg(f, v(0), v(1));
    case O::EqualBool: return QStringLiteral("%1 = %2").arg(f, v(0));
    }
    return {};
}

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
