/*
 * Counts allocation failures, advises the kernel to use huge pages for large blocks, and, when
 * switched on, hands out guarded blocks. Each guarded block is its own mapping with an
 * inaccessible page on each side, placed so that the block's aligned end meets the upper guard.
 * The slack before and after the block is filled with a pattern that FreeGuardedBlock checks,
 * aborting with a message when it was overwritten. FreeGuardedBlock must get the byte count used
 * for the allocation, because the layout is recomputed from it.
 */
#include "platform/qw_memhint.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qwp {

namespace {
std::atomic<long> g_allocationFailures{0};
std::atomic<bool> g_guarded{false};
std::atomic<long> g_guardedLive{0};
// Each guarded block takes three mappings of the process's limited count (about 65000).
constexpr long kGuardedLiveLimit = 12000;
constexpr size_t kGuardAlign = alignof(std::max_align_t);
constexpr uint8_t kSlackPattern = 0xB5;

size_t PageBytes()
{
#if defined(__linux__)
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
#else
    return 4096;
#endif
}

// [guard page][slack .. block .. slack][guard page]: the block's aligned end is the second
// guard's start.
struct GuardedLayout {
    size_t page, aligned, body;
};

GuardedLayout LayoutOf(size_t bytes)
{
    GuardedLayout g;
    g.page = PageBytes();
    // With 16-byte alignment and 4096-byte pages, 100 bytes gives aligned 112 and body 4096, so
    // the block starts 3984 bytes into the body.
    g.aligned = (bytes + kGuardAlign - 1) / kGuardAlign * kGuardAlign;
    g.body = (g.aligned + g.page - 1) / g.page * g.page;
    return g;
}
}  // namespace

void NoteAllocationFailure() { g_allocationFailures.fetch_add(1, std::memory_order_relaxed); }

long AllocationFailures() { return g_allocationFailures.load(std::memory_order_relaxed); }

void AdviseLargeBlock(void* p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!p || bytes < kLargePageBytes) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t page = pageSize > 0 ? static_cast<uintptr_t>(pageSize) : 4096;
    // Only whole pages inside the block are advised.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void SetGuardedBlocks(bool on) { g_guarded.store(on, std::memory_order_relaxed); }

bool GuardedBlocks() { return g_guarded.load(std::memory_order_relaxed); }

void* AllocGuardedBlock(size_t bytes)
{
#if defined(__linux__)
    if (bytes == 0 || bytes > (size_t{1} << 40)) return nullptr;
    // The count is raised before it is tested, so concurrent callers cannot both pass the limit; a
    // refusal takes the count back.
    if (g_guardedLive.fetch_add(1, std::memory_order_relaxed) >= kGuardedLiveLimit) {
        g_guardedLive.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    const GuardedLayout g = LayoutOf(bytes);
    // The whole range starts inaccessible, and only the body between the two guards is then opened
    // for reading and writing.
    void* map = mmap(nullptr, g.body + 2 * g.page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    uint8_t* base = static_cast<uint8_t*>(map);
    if (map == MAP_FAILED || mprotect(base + g.page, g.body, PROT_READ | PROT_WRITE) != 0) {
        if (map != MAP_FAILED) munmap(map, g.body + 2 * g.page);
        g_guardedLive.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    uint8_t* data = base + g.page + g.body - g.aligned;
    std::memset(base + g.page, kSlackPattern, g.body - g.aligned);
    // The tail slack lies between the requested size and the aligned end; 100 bytes leaves 12. The
    // guard page catches only writes past that end.
    std::memset(data + bytes, kSlackPattern, g.aligned - bytes);
    return data;
#else
    (void)bytes;
    return nullptr;
#endif
}

void FreeGuardedBlock(void* p, size_t bytes)
{
#if defined(__linux__)
    if (!p) return;
    const GuardedLayout g = LayoutOf(bytes);
    uint8_t* data = static_cast<uint8_t*>(p);
    // This inverts the data address formula of AllocGuardedBlock to find the mapping's start.
    uint8_t* base = data + g.aligned - g.body - g.page;
    for (const uint8_t* q = base + g.page; q < data; ++q)
        if (*q != kSlackPattern) {
            std::fprintf(stderr, "guarded block of %zu bytes: written %td bytes before its start\n",
                         bytes, data - q);
            std::abort();
        }
    for (const uint8_t* q = data + bytes; q < data + g.aligned; ++q)
        if (*q != kSlackPattern) {
            std::fprintf(stderr, "guarded block of %zu bytes: written %td bytes past its end\n",
                         bytes, q - (data + bytes));
            std::abort();
        }
    munmap(base, g.body + 2 * g.page);
    g_guardedLive.fetch_sub(1, std::memory_order_relaxed);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace qwp
