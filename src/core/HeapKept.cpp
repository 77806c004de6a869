#include "HeapKept.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifdef __GLIBC__
constexpr size_t TrimWhenFree = size_t(16) << 20;
#endif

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
        // Trimming hands back each free run inside the heap, a system call
        // and a flush of every core's address cache each: worth it for the
        // tens of megabytes pictures leave, not for the few a job of small
        // strings (a rebuild that made no picture) leaves.
        if (mallinfo2().fordblks >= TrimWhenFree)
            malloc_trim(0);
    }
#endif
}
