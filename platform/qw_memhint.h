// Hints about how large memory blocks are used.
#pragma once

#include <cstddef>

namespace qwp {
// The size of the system's large pages (where it has them): a block's first write meets one
// such page at a time.
inline constexpr size_t kLargePageBytes = size_t{2} << 20;

// The block [p, p + bytes) is large and worked on as a whole: the system may back it with large
// pages, which makes touching it the first time and walking it row by row cheaper. The contents
// do not change; blocks below 2 MiB and systems without such pages are left alone.
void AdviseLargeBlock(void* p, size_t bytes);

// Allocations that failed, counted by the code that makes them (memory blocks, bitmaps): a
// caller whose work failed tells by the count whether memory ran out meanwhile.
void NoteAllocationFailure();
long AllocationFailures();

// Guarded blocks, a test aid: each block ends where a page that cannot be touched begins (its
// start kept at the alignment malloc gives) and starts after such a page, so that a read or
// write past either end stops the program where it happens. Off until a test program turns it
// on; the bytes between the alignment and the guards are checked when the block is freed.
void SetGuardedBlocks(bool on);
bool GuardedBlocks();
// A zeroed block of `bytes` (at least 1), or null when none can be mapped or too many are live:
// the caller then takes an ordinary one.
void* AllocGuardedBlock(size_t bytes);
// Frees a block of AllocGuardedBlock(bytes). A write into the bytes around it is reported on
// standard error and stops the program.
void FreeGuardedBlock(void* p, size_t bytes);
}  // namespace qwp
