#pragma once
// Reads the property list's rows straight into the displayed-rows model.
// Tens of thousands of rows of a hundred columns load here without a value
// object per cell, which the general query path would make.

#include "SqlClause.h"

#include <functional>
#include <memory>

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

// Reads the list ahead, in parts on connections of its own, while the caller
// does other work (db's connection stays free for it). take() hands over the
// rows only when they are of the same statement and nothing was committed
// to the database since reading began (by any connection, db's included);
// otherwise the caller reads the list as usual. A statement that cannot be
// read in parts is not read ahead.
class PropertyListPrefetch {
public:
    PropertyListPrefetch(DbConnection& db, const SqlClause& sql, const PropertyListParts& parts, int expectedRows);
    ~PropertyListPrefetch();   // waits for the reading threads
    PropertyListPrefetch(const PropertyListPrefetch&) = delete;
    PropertyListPrefetch& operator=(const PropertyListPrefetch&) = delete;
    bool started() const { return d_ != nullptr; }
    void wait();   // until every part is read
    // Waits for the rows and replaces the model's with them; false, with
    // the model unchanged, when they cannot stand for a read of sql now.
    // Works once.
    bool take(const SqlClause& sql, PropertyListModel& model);

private:
    struct State;
    DbConnection* db_;
    std::unique_ptr<State> d_;
};

// How the last ReadPropertyList (or take) on this thread read: 1 for one read, else
// the number of parts (tests check that the parallel path ran).
int LastPropertyListReadParts();
