#pragma once
// The transaction guard. The outermost guard on a connection opens
// BEGIN IMMEDIATE (the write lock is taken at once, so two copies never
// deadlock upgrading a read lock) and commits in commit(); inner guards join it.
// A guard left without commit() rolls back: an inner one dooms the whole
// transaction, so the outermost commit then rolls back and throws.
//
//   Transaction t(db);
//   db.exec("UPDATE ...", {{"ID", id}});
//   t.commit();

#include "DbConnection.h"

class Transaction {
public:
    enum Nesting { Join, RequireOutermost };
    // RequireOutermost: raises EInternalError when a transaction is already open
    // (operations that must commit on their own).
    explicit Transaction(DbConnection& db, Nesting nesting = Join);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    bool isOutermost() const { return outermost_; }

private:
    DbConnection& db_;
    bool outermost_ = false;
    bool finished_ = false;
};

// A part of an open transaction that may fail alone (one contact of an
// import batch): left without release() it rolls back to where it began and
// the enclosing transaction goes on; a failure of an inner guard inside it
// dooms nothing outside it.
class Savepoint {
public:
    // Raises EInternalError when no transaction is open.
    explicit Savepoint(DbConnection& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();

private:
    DbConnection& db_;
    int depth_;
    bool doomed_;
    bool finished_ = false;
};

// Runs f inside a transaction and returns its result.
template <class F>
auto inTransaction(DbConnection& db, F&& f)
{
    Transaction t(db);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        t.commit();
    } else {
        auto result = f();
        t.commit();
        return result;
    }
}
