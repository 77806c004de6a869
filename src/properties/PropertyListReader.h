#pragma once
// Reads the property list's rows straight into the displayed-rows model.
// Tens of thousands of rows of a hundred columns load here without a value
// object per cell, which the general query path would make.

#include "SqlClause.h"

#include <functional>

class DbConnection;
class PropertyListModel;

// Runs the statement (its "?" values bound in order) and replaces the model's
// rows. progress gets the number of rows read so far, now and then. Raises
// EDatabaseError when the statement fails; the model is then unchanged.
// expectedRows (an upper bound such as the table's row count) saves regrowing.
void ReadPropertyList(DbConnection& db, const SqlClause& sql, PropertyListModel& model,
                      const std::function<void(int rowsRead)>& progress = {}, int expectedRows = 0);
