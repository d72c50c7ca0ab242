/*
 * Owns one heap block for each object, recording failures in the object's error code rather than
 * throwing. Take makes every allocation: it first asks a process-wide test counter whether this
 * allocation may succeed, then prefers a guarded platform block when those are on, and otherwise
 * falls back to malloc or calloc. The m_guarded flag travels with the pointer, including through
 * Swap, so Free can release the block the way it was allocated.
 */
#include "framework/core/qwf_mem.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/qw_memhint.h"

namespace {
// Allocations left before the failing one, -1 when none is to fail. Blocks are allocated on
// worker threads too: the count goes down by one per allocation, whichever thread makes it.
std::atomic<long> g_failAfter{-1};

bool AllocationAllowed()
{
    // Example: after SetAllocFailureAfter(2), the counter goes 2 to 1 and 1 to 0 with both calls
    // allowed; the third finds 0, fails, and sets -1, so every later allocation succeeds. A failed
    // compare_exchange reloads n, and the loop retries with that value.
    long n = g_failAfter.load(std::memory_order_relaxed);
    while (n >= 0) {
        // The allocation that finds 0 fails and switches the hook off.
        if (g_failAfter.compare_exchange_weak(n, n == 0 ? -1 : n - 1, std::memory_order_relaxed))
            return n != 0;
    }
    return true;
}
}  // namespace

namespace qwf {
void SetAllocFailureAfter(long n) { g_failAfter.store(n < 0 ? -1 : n, std::memory_order_relaxed); }
}

CQWF_Mem::~CQWF_Mem() { Free(); }

void CQWF_Mem::Free()
{
    // The size passed here is at least 1, matching the bytes Take allocated for an empty block.
    if (m_guarded) qwp::FreeGuardedBlock(m_data, m_size ? m_size : 1);
    else std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_guarded = false;
}

void* CQWF_Mem::Take(size_t n, bool zeroed)
{
    // The old block is released first, so its contents are lost even when the new allocation
    // fails.
    Free();
    if (!AllocationAllowed()) { qwp::NoteAllocationFailure(); SetError(QWF_ERR_MEMORY); return nullptr; }
    const size_t bytes = std::max<size_t>(n, 1);  // an empty block still has an address
    void* p = qwp::GuardedBlocks() ? qwp::AllocGuardedBlock(bytes) : nullptr;
    m_guarded = p != nullptr;
    if (!p) p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!p) { qwp::NoteAllocationFailure(); SetError(QWF_ERR_MEMORY); return nullptr; }
    m_data = static_cast<uint8_t*>(p);
    // GetSize reports the requested n (0 for an empty block), not the one byte that was actually
    // allocated.
    m_size = n;
    if (!m_guarded) qwp::AdviseLargeBlock(p, n);
    return p;
}

void* CQWF_Mem::Alloc(size_t n) { return Take(n, false); }

void* CQWF_Mem::AllocZeroed(size_t n) { return Take(n, true); }

bool CQWF_Mem::Fill(uint8_t value)
{
    if (m_size == 0) { SetError(QWF_ERR_EMPTY); return false; }
    std::memset(m_data, value, m_size);
    ClearError();
    return true;
}

bool CQWF_Mem::FillRange(uint8_t value, size_t offset, size_t count)
{
    if (m_size == 0 || offset >= m_size) { SetError(QWF_ERR_EMPTY); return false; }
    const size_t n = std::min(count, m_size - offset);
    std::memset(m_data + offset, value, n);
    ClearError();
    return true;
}

size_t CQWF_Mem::CopyFrom(const CQWF_Mem& source, size_t sourceOffset, size_t maxCount)
{
    return CopyRange(0, source, sourceOffset, maxCount);
}

size_t CQWF_Mem::CopyRange(size_t offset, const CQWF_Mem& source, size_t sourceOffset,
                           size_t maxCount)
{
    if (m_size == 0) { SetError(QWF_ERR_EMPTY); return 0; }
    // Example: a 10-byte block with offset 8 and a 100-byte source leaves room for 2, so 2 bytes
    // are copied. A maxCount of 0 means no limit, and memmove allows the source to be this same
    // block.
    const size_t room = m_size - std::min(offset, m_size);
    const size_t avail = source.m_size - std::min(sourceOffset, source.m_size);
    size_t n = std::min(room, avail);
    if (maxCount != 0) n = std::min(n, maxCount);
    ClearError();
    if (n == 0) return 0;
    std::memmove(m_data + offset, source.m_data + sourceOffset, n);
    return n;
}

size_t CQWF_Mem::Write(size_t offset, const void* pointer, size_t count)
{
    if (m_size == 0) { SetError(QWF_ERR_EMPTY); return 0; }
    const size_t room = m_size - std::min(offset, m_size);
    size_t n = std::min(count, room);
    ClearError();
    // A null pointer copies nothing, and the error stays cleared.
    if (n == 0 || !pointer) return 0;
    std::memmove(m_data + offset, pointer, n);
    return n;
}

bool CQWF_Mem::Resize(size_t n)
{
    ClearError();
    if (n == m_size) return true;
    if (n == 0) { Free(); return true; }
    CQWF_Mem fresh;
    // If this fails, the old block and its contents are left untouched.
    if (!fresh.AllocZeroed(n)) { SetError(fresh.GetError()); return false; }
    if (m_size != 0) {
        size_t keep = std::min(m_size, n);
        std::memcpy(fresh.m_data, m_data, keep);
    }
    // The old memory moves into fresh and is freed when fresh goes out of scope.
    Swap(fresh);
    return true;
}

bool CQWF_Mem::Reserve(size_t n) { return n <= m_size || Alloc(n) != nullptr; }

void CQWF_Mem::Swap(CQWF_Mem& other)
{
    uint8_t* d = m_data; m_data = other.m_data; other.m_data = d;
    size_t s = m_size; m_size = other.m_size; other.m_size = s;
    // The error codes are not swapped; each object keeps its own.
    bool g = m_guarded; m_guarded = other.m_guarded; other.m_guarded = g;
}
