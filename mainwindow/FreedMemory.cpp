#include "FreedMemory.h"

#include <cstdlib> // tells whether this is the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
// Blocks from this size up are mapped apart and go back to the system when freed: the
// sort's and the file's buffers. The table's rows are far smaller.
constexpr int kMapApartBytes = 256 * 1024;
// A pool keeps at most this much free memory at its end.
constexpr int kKeptFreeBytes = 1024 * 1024;
// From this many removed rows on, their room is given back: about what a pool keeps free
// at its end, for rows of a scanned list.
constexpr qint64 kManyRemovedRows = 10000;
} // namespace

void keepFreedMemoryReturnable()
{
#if defined(__GLIBC__)
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, kMapApartBytes);
        mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
        mallopt(M_MXFAST, 0); // the per-thread caches in front still serve small blocks fast
        return true;
    }();
    (void)once;
#endif
}

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void returnMemoryOfRemovedRows(qint64 rows)
{
    if (rows >= kManyRemovedRows)
        returnFreedMemory();
}
