#pragma once
// Lets a running statement report progress and be interrupted: the callback
// returns true to abort it (the statement then fails as interrupted).

#include <functional>

class DbConnection;
struct sqlite3;

class QueryProgressHook {
public:
    QueryProgressHook(DbConnection& db, std::function<bool(int percent)> callback);
    ~QueryProgressHook();
    QueryProgressHook(const QueryProgressHook&) = delete;
    QueryProgressHook& operator=(const QueryProgressHook&) = delete;

private:
    static int step(void* self);
    sqlite3* handle_;
    std::function<bool(int)> callback_;
    long long steps_ = 0;
};
