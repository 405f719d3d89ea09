#include "base/heap.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace melorun {

namespace {
// Enough for the UI thread, the players and one render's threads to allocate
// side by side without waiting on each other much.
constexpr int kHeapArenas = 4;
} // namespace

void limitHeapArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace melorun
