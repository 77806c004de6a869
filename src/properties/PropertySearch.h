#pragma once
// The search panel's condition on the property list, built from the panel's
// values without touching any window. Every value is a bound parameter.

#include "SqlClause.h"

#include <QStringList>

struct PropertySearchCriteria {
    // Ticked items of the four check lists (their descriptions).
    QStringList statuses;
    QStringList markets;
    QStringList locations;
    QStringList types;
    QString propertyIDs;      // one ID, or several separated by commas, as typed
    QString ownerLastName;    // start of the owner's last name, as typed
    QString minFloorArea;     // as typed; empty: no bound
    QString maxFloorArea;
    double minFloorUnitToSI = 1.0;   // factor of the unit chosen beside each bound
    double maxFloorUnitToSI = 1.0;
    bool useMinPrice = false;
    double minPrice = 0;
    bool useMaxPrice = false;
    double maxPrice = 0;
    bool useMinBedrooms = false;
    int minBedrooms = 0;
    bool useMaxBedrooms = false;
    int maxBedrooms = 0;

    bool operator==(const PropertySearchCriteria&) const = default;
};

// Tolerance in square metres so that an area equal to a bound matches after
// the unit conversion.
inline constexpr double kSearchAreaTolerance = 1e-10;

// " WHERE <cond> AND <cond> ..." or empty when nothing is asked for.
// A property ID (or an item of an ID list) that is not a whole number raises
// "The Property ID search field must be a numeric value"; a floor area that is
// not a finite number raises "Min Floor Area is not a float." or "Max Floor
// Area is not a float.". Either way no search runs on part of the criteria.
SqlClause BuildSearchWhereClause(const PropertySearchCriteria& criteria);

// A number typed by the user: the locale's decimal separator, or ".".
bool ParseUserNumber(const QString& text, double& value);
