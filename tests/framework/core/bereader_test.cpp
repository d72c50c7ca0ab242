/*
 * Checks the big-endian reader. Values written with the qwf Put helpers are read back most
 * significant byte first. A read past the end returns zero and sets a failure that later reads
 * keep. Count-times-size checks refuse products too large for the block even when they would wrap,
 * and the finite float read refuses NaN and infinity.
 */
#include "framework/core/qwf_bereader.h"
#include "framework/core/qwf_endian.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(BEReader, ReadsBigEndianValuesAndFloats)
{
    uint8_t buf[16];
    uint8_t* p = buf;
    p = qwf::PutU8(p, 0xAB);
    p = qwf::PutBE16(p, 0x1234);
    p = qwf::PutBE32(p, 0xDEADBEEF);
    p = qwf::PutBEF32(p, -1.5f);
    // 1 + 2 + 4 + 4 bytes make 11, so each Put helper returns the pointer just past what it wrote.
    ASSERT_EQ(p - buf, 11);
    // Most significant byte first; -1.5f is 0xBFC00000.
    EXPECT_EQ(std::vector<uint8_t>(buf, p), (std::vector<uint8_t>{0xAB, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0xBF, 0xC0, 0x00, 0x00}));

    CQW_BEReader r(buf, 11);
    EXPECT_EQ(r.U8(), 0xAB);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.U32(), 0xDEADBEEFu);
    EXPECT_EQ(r.F32(), -1.5f);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(BEReader, ShortReadsFaultAndStaySticky)
{
    uint8_t buf[3] = {1, 2, 3};
    CQW_BEReader r(buf, 3);
    EXPECT_EQ(r.U16(), 0x0102);
    // The failed read does not advance the position, which stays after the two bytes of the first
    // read.
    EXPECT_TRUE(r.U32() == 0u && r.Failed() && r.Position() == 2u);  // only one byte left
    EXPECT_TRUE(r.U8() == 0 && r.Remaining() == 0u);                 // sticky, though one byte remains

    CQW_BEReader empty(nullptr, 100);  // a null block has no bytes whatever its claimed size
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_FALSE(empty.Need(1));
}

TEST(BEReader, CountTimesSizeNeverWraps)
{
    uint8_t buf[8] = {};
    CQW_BEReader r(buf, 8);
    EXPECT_TRUE(r.NeedItems(2, 4));
    EXPECT_FALSE(r.NeedItems(0xFFFFFFFFull, 92));
    CQW_BEReader r2(buf, 8);
    // (max / 4 + 1) is 2^62, and times 4 it wraps to 0 in 64 bits, so a wrapped product must still
    // be refused.
    EXPECT_FALSE(r2.NeedItems(std::numeric_limits<uint64_t>::max() / 4 + 1, 4));
    float out[2];
    CQW_BEReader r3(buf, 8);
    EXPECT_FALSE(r3.F32Array(out, SIZE_MAX / 2));
    EXPECT_TRUE(r3.Failed());
    // Two floats that end the block exactly (a read past them faults).
    qwtest::GuardedBytes two(8);
    qwf::PutBEF32(qwf::PutBEF32(two.data(), 1.5f), -2.0f);
    CQW_BEReader r4(two.data(), 8);
    EXPECT_TRUE(r4.F32Array(out, 2) && out[0] == 1.5f && out[1] == -2.0f && r4.Remaining() == 0u);
}

TEST(BEReader, FiniteFloatRefusesNanAndInfinity)
{
    uint8_t buf[12];
    qwf::PutBEF32(buf, std::numeric_limits<float>::quiet_NaN());
    qwf::PutBEF32(buf + 4, std::numeric_limits<float>::infinity());
    qwf::PutBEF32(buf + 8, 3.0e38f);
    CQW_BEReader r(buf, 12);
    EXPECT_TRUE(std::isnan(r.F32()));  // the plain read hands back what is stored
    EXPECT_TRUE(r.Ok());
    // This reads the infinity at offset 4, after the plain read took the NaN.
    EXPECT_EQ(r.FiniteF32(), 0.0f);
    EXPECT_TRUE(r.Failed());
    CQW_BEReader r2(buf + 8, 4);
    // 3.0e38 is finite, below the float maximum, so it passes.
    EXPECT_EQ(r2.FiniteF32(), 3.0e38f);
    EXPECT_TRUE(r2.Ok());
}
