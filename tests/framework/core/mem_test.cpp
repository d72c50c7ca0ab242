#include "framework/core/qwf_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unistd.h>

#include <vector>

#include "platform/qw_memhint.h"

TEST(Mem, EmptyBlockOperationsFailWithTwo)
{
    CQWF_Mem m;
    EXPECT_FALSE(m.HasError());
    CQWF_Mem src(4);
    EXPECT_FALSE(m.Fill(1) || m.Zero() || m.FillRange(1, 0, 1));
    EXPECT_EQ(m.GetError(), QWF_ERR_EMPTY);
    EXPECT_EQ((std::vector<size_t>{m.CopyFrom(src), m.CopyRange(0, src), m.Write(0, "x", 1)}), (std::vector<size_t>{0, 0, 0}));
    EXPECT_EQ(m.GetError(), QWF_ERR_EMPTY);
    EXPECT_EQ(m.GetSize(), 0u);
}

TEST(Mem, CopyClampsToBothBlocks)
{
    CQWF_Mem a(4), b(8);
    for (int i = 0; i < 8; ++i) b.GetData()[i] = static_cast<uint8_t>(i + 1);
    // Each copy's count, then the block: from the start, from 6 (7, 8 over 1, 2), one byte, one
    // at 3, nothing at an offset beyond the block, two of three bytes at 2.
    EXPECT_EQ((std::vector<size_t>{a.CopyFrom(b), a.CopyFrom(b, 6), a.CopyFrom(b, 0, 1), a.CopyRange(3, b, 0),
                                   a.CopyRange(9, b, 0), a.Write(2, "\x10\x20\x30", 3)}),
              (std::vector<size_t>{4, 2, 1, 1, 0, 2}));
    EXPECT_EQ(std::memcmp(a.GetData(), "\x01\x08\x10\x20", 4), 0);
    EXPECT_FALSE(a.FillRange(0, 4, 1));
    EXPECT_TRUE(a.FillRange(9, 2, 100));
    EXPECT_EQ(a.GetData()[3], 9);
    EXPECT_TRUE(a.Zero() && std::memcmp(a.GetData(), "\0\0\0\0", 4) == 0);
    EXPECT_FALSE(a.HasError());
}

TEST(Mem, ResizeKeepsAndZeroes)
{
    CQWF_Mem m(3);
    std::memcpy(m.GetData(), "abc", 3);
    EXPECT_TRUE(m.Resize(6));
    EXPECT_EQ(std::memcmp(m.GetData(), "abc\0\0\0", 6), 0);
    EXPECT_TRUE(m.Resize(6));
    EXPECT_TRUE(m.Resize(2));
    EXPECT_EQ(m.GetData()[1], 'b');
    EXPECT_TRUE(m.Resize(0));
    EXPECT_EQ(m.GetData(), nullptr);
}

TEST(Mem, FailedAllocationLeavesEmptyWith17)
{
    CQWF_Mem m(16);
    qwf::SetAllocFailureAfter(0);
    EXPECT_TRUE(m.Alloc(32) == nullptr && m.GetError() == QWF_ERR_MEMORY && m.GetSize() == 0u && m.GetData() == nullptr);

    CQWF_Mem k(4);
    k.GetData()[0] = 42;
    qwf::SetAllocFailureAfter(0);
    EXPECT_TRUE(!k.Resize(100) && k.GetSize() == 4u && k.GetData()[0] == 42);  // the old block stays untouched

    // Reserve allocates only for a block too small: up to its size it keeps the block as it is.
    qwf::SetAllocFailureAfter(0);
    EXPECT_TRUE(k.Reserve(4) && k.Reserve(0) && k.GetData()[0] == 42);
    EXPECT_TRUE(!k.Reserve(5) && k.GetError() == QWF_ERR_MEMORY);
    EXPECT_TRUE(k.Reserve(5) && k.GetSize() == 5u);
    // After n allocations the next one fails, and only that one.
    qwf::SetAllocFailureAfter(2);
    for (bool ok : {true, true, false, true}) EXPECT_EQ(m.Alloc(8) != nullptr, ok);
}

// Test programs place blocks between guard pages: a block keeps malloc's alignment and comes
// zeroed, a read past the aligned end or a write into the bytes around the block stops the
// program, and a swapped block is freed the way it was allocated.
TEST(Mem, GuardedBlocksStopAnAccessPastTheEnd)
{
    ASSERT_TRUE(qwp::GuardedBlocks());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (size_t n : {size_t{1}, size_t{17}, size_t{4096}, size_t{5000}}) {
        CQWF_Mem m;
        ASSERT_NE(m.AllocZeroed(n), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m.GetData()) % alignof(std::max_align_t), 0u) << n;
        EXPECT_EQ(std::count(m.GetData(), m.GetData() + n, 0), static_cast<ptrdiff_t>(n)) << n;
        std::memset(m.GetData(), 0xFF, n);
    }
    // A block of whole pages has a guard page right at each end.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    CQWF_Mem a(32), b(page);
    a.Swap(b);
    auto read = [](const uint8_t* p) { static_cast<void>(*reinterpret_cast<const volatile uint8_t*>(p)); };
    EXPECT_DEATH(read(b.GetData() + 32), "");
    EXPECT_DEATH(read(a.GetData() + page), "");
    EXPECT_DEATH(read(a.GetData() - 1), "");
    EXPECT_DEATH(
        {
            CQWF_Mem c(5);
            c.GetData()[5] = 1;
        },
        "1 bytes? past its end|0 bytes past its end");
    EXPECT_DEATH(
        {
            CQWF_Mem c(5);
            c.GetData()[-1] = 1;
        },
        "before its start");
}
