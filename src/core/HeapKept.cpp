#include "HeapKept.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

std::mutex& keepersMutex()
{
    static std::mutex m;
    return m;
}

int& keepers()
{
    static int n = 0;
    return n;
}

} // namespace

HeapKeptWhileWorking::HeapKeptWhileWorking()
{
#ifdef __GLIBC__
    std::lock_guard lock(keepersMutex());
    if (keepers()++ == 0) {
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
#endif
}

HeapKeptWhileWorking::~HeapKeptWhileWorking()
{
#ifdef __GLIBC__
    std::lock_guard lock(keepersMutex());
    if (--keepers() == 0) {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        malloc_trim(0);
    }
#endif
}
