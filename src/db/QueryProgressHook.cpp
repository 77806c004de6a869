#include "QueryProgressHook.h"

#include "DbConnection.h"

#include <sqlite3.h>

QueryProgressHook::QueryProgressHook(DbConnection& db, std::function<bool(int percent)> callback)
    : handle_(db.handle()), callback_(std::move(callback))
{
    sqlite3_progress_handler(handle_, 1000, &QueryProgressHook::step, this);
}

QueryProgressHook::~QueryProgressHook() { sqlite3_progress_handler(handle_, 0, nullptr, nullptr); }

int QueryProgressHook::step(void* self)
{
    auto* hook = static_cast<QueryProgressHook*>(self);
    ++hook->steps_;
    // The engine cannot say how far it is: an estimate that rises and never reaches 100.
    const int percent = int(hook->steps_ * 100 / (hook->steps_ + 500));
    return hook->callback_(percent) ? 1 : 0;
}
