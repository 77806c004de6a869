#pragma once
// Reads the property list's rows straight into the displayed-rows model.
// Tens of thousands of rows of a hundred columns load here without a value
// object per cell, which the general query path would make.

#include "SqlClause.h"

#include <functional>

class DbConnection;
class PropertyListModel;

// Reading a long list in parts at once, each part a range of property IDs
// read on a connection of its own.
struct PropertyListParts {
    SqlClause byRange;         // BuildPropertyListRangeSQL's statement; empty: one read
    int parts = 0;             // 0: one per core, at most 8
    int minRowsPerPart = 6000; // of the expected rows; fewer are read in one go
};

// Runs the statement (its "?" values bound in order) and replaces the model's
// rows. progress gets the number of rows read so far, now and then. Raises
// EDatabaseError when the statement fails; the model is then unchanged.
// expectedRows (an upper bound such as the table's row count) saves regrowing.
// With parts.byRange set, a statement that reads Properties in key order is
// read in parts, all under one read lock of db's so that every part sees the
// same data; the rows are those of one read, in the same order. A part that
// cannot be read on its own connection is read on db's.
void ReadPropertyList(DbConnection& db, const SqlClause& sql, PropertyListModel& model,
                      const std::function<void(int rowsRead)>& progress = {}, int expectedRows = 0,
                      const PropertyListParts& parts = {});

// How the last ReadPropertyList on this thread read: 1 for one read, else
// the number of parts (tests check that the parallel path ran).
int LastPropertyListReadParts();
