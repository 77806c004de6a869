/*
 * Turns the search panel's values into one WHERE clause with bound parameters.
 * BuildSearchWhereClause hands each criterion that is filled in to a WhereBuilder, which joins the
 * conditions with AND and keeps their values in step with the text. The "?" placeholders are
 * positional, so a condition and its values have to be added together. Typed IDs and areas are
 * parsed on the way, and one that cannot be read raises VornException before a clause is returned.
 */
#include "PropertySearch.h"

#include "PromptService.h"
#include "VornException.h"

#include <QLocale>
#include <cmath>

namespace {

class WhereBuilder {
public:
    void add(const QString& condition, const QVariantList& params = {})
    {
        // The first condition gets WHERE, each later one AND. Conditions bring their own leading
        // space, so the keyword has none after it.
        clause_.append(clause_.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND"));
        clause_.append(SqlClause{condition, params});
    }
    const SqlClause& clause() const { return clause_; }

private:
    SqlClause clause_;
};

QVariantList toParams(const QStringList& values)
{
    QVariantList params;
    params.reserve(values.size());
    for (const QString& v : values)
        params << v;
    return params;
}

// The subquery turns the ticked names into IDs: two ticked markets give " properties.MarketID IN
// (SELECT MarketID FROM Markets WHERE Market IN (? , ?))" with two values. Nothing ticked means no
// restriction, not an empty result. Table and column names go into the text itself, so pass
// constants only.
void addLookupCondition(WhereBuilder& where, const QStringList& ticked, const QString& column,
                        const QString& table, const QString& nameColumn)
{
    if (ticked.isEmpty())
        return;
    where.add(QStringLiteral(" properties.%1 IN  (SELECT %1 FROM %2 WHERE %3 IN (%4))")
                  .arg(column, table, nameColumn, SqlClause::placeholders(ticked.size())),
              toParams(ticked));
}

bool parseInteger(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// The owner's prefix for LIKE: its own "%", "_" and "\\" match themselves.
QString likePrefix(const QString& text)
{
    QString t = text;
    // The backslash must be doubled first, or the ones put before "%" and "_" would be doubled as
    // well. "50%" ends up as "50\%%": a literal percent sign, then the wildcard.
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return t + QLatin1Char('%');
}

} // namespace

bool ParseUserNumber(const QString& text, double& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The locale's reading wins; the C locale is tried only when that one fails.
    value = QLocale().toDouble(t, &ok);
    if (!ok)
        value = QLocale::c().toDouble(t, &ok);
    return ok;
}

SqlClause BuildSearchWhereClause(const PropertySearchCriteria& c)
{
    WhereBuilder where;
    addLookupCondition(where, c.statuses, QStringLiteral("PropertyStatusID"), QStringLiteral("PropertyStatuses"),
                       QStringLiteral("PropertyStatus"));
    addLookupCondition(where, c.markets, QStringLiteral("MarketID"), QStringLiteral("Markets"),
                       QStringLiteral("Market"));
    addLookupCondition(where, c.locations, QStringLiteral("LocationID"), QStringLiteral("Locations"),
                       QStringLiteral("Location"));
    addLookupCondition(where, c.types, QStringLiteral("PropertyTypeID"), QStringLiteral("PropertyTypes"),
                       QStringLiteral("PropertyType"));

    const QString ids = c.propertyIDs.trimmed();
    if (!ids.isEmpty()) {
        const QStringList parts = ids.split(QLatin1Char(','));
        QVariantList values;
        // Each item is trimmed by itself, so "12, 15" is accepted, while the empty item in
        // "12,,15" raises the error.
        for (const QString& part : parts) {
            int id = 0;
            // The search does not run on a part of the criteria.
            if (!parseInteger(part, id))
                throw VornException(QStringLiteral("The Property ID search field must be a numeric value"),
                                    QStringLiteral("EConvertError"));
            values << id;
        }
        // The list has at least one value here, because splitting a text that is not empty yields
        // at least one part.
        if (values.size() == 1)
            where.add(QStringLiteral(" properties.PropertyID = ?"), values);
        else
            where.add(QStringLiteral(" properties.PropertyID IN (%1)").arg(SqlClause::placeholders(values.size())),
                      values);
    }

    const QString owner = c.ownerLastName.trimmed();
    if (!owner.isEmpty())
        where.add(QStringLiteral(" properties.VendorID IN  (SELECT ContactID FROM Contacts WHERE "
                                 "UPPER(Contacts.LastName) LIKE ? ESCAPE '\\')"),
                  {likePrefix(owner.toUpper())});

    if (!c.minFloorArea.trimmed().isEmpty()) {
        double v = 0;
        // The product is tested, not just the number: a finite entry can still overflow once
        // multiplied by the unit factor.
        if (!ParseUserNumber(c.minFloorArea, v) || !std::isfinite(v * c.minFloorUnitToSI))
            throw VornException(QStringLiteral("Min Floor Area is not a float."), QStringLiteral("EConvertError"));
        where.add(QStringLiteral(" properties.FloorAreaSIValue >= ?"),
                  {v * c.minFloorUnitToSI - kSearchAreaTolerance});
    }
    if (!c.maxFloorArea.trimmed().isEmpty()) {
        // Here the tolerance is added, where the lower bound subtracts it, so both bounds widen
        // the range. With a factor of 0.5, an entry of 100 gives 50 + 1e-10.
        double v = 0;
        if (!ParseUserNumber(c.maxFloorArea, v) || !std::isfinite(v * c.maxFloorUnitToSI))
            throw VornException(QStringLiteral("Max Floor Area is not a float."), QStringLiteral("EConvertError"));
        where.add(QStringLiteral(" properties.FloorAreaSIValue <= ?"),
                  {v * c.maxFloorUnitToSI + kSearchAreaTolerance});
    }

    // The flags decide, not the numbers, so 0 can be a real bound.
    if (c.useMinPrice)
        where.add(QStringLiteral(" properties.Price >= ?"), {c.minPrice});
    if (c.useMaxPrice)
        where.add(QStringLiteral(" properties.Price <= ?"), {c.maxPrice});
    if (c.useMinBedrooms)
        where.add(QStringLiteral(" properties.NumBedrooms >= ?"), {c.minBedrooms});
    if (c.useMaxBedrooms)
        where.add(QStringLiteral(" properties.NumBedrooms <= ?"), {c.maxBedrooms});
    return where.clause();
}
