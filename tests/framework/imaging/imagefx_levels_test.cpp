// The vector level in force: QW_ISA and the tests' limit lower it. The effect tests compare the
// kernels of the level in force with plain step-by-step computations (which filter single lines,
// on the plain kernels at every level); ctest runs them again with QW_ISA=plain and QW_ISA=avx2,
// so every level gives the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/imaging/imagefx_test.h"
#include "platform/qw_cpu.h"

using fxtest::Planes;

namespace {

// Restores the level when a test ends, whatever happened.
struct LevelGuard {
    ~LevelGuard() { qwp::SetCpuLevelLimit(qwp::kCpuAvx512); }
};

}  // namespace

TEST(ImageFXLevels, QwIsaAndTheTestLimitLowerTheLevel)
{
    LevelGuard guard;
    const qwp::CpuLevel supported = qwp::GetCpuSupportedLevel();
    EXPECT_LE(qwp::GetCpuLevel(), supported);
    const char* isa = std::getenv("QW_ISA");
    const std::string asked = isa ? isa : "";
    const qwp::CpuLevel want = asked == "plain" ? qwp::kCpuPlain
                               : asked == "avx2" ? (supported < qwp::kCpuAvx2 ? supported : qwp::kCpuAvx2)
                                                 : supported;
    EXPECT_EQ(qwp::GetCpuLevel(), want);
    qwp::SetCpuLevelLimit(qwp::kCpuPlain);
    EXPECT_EQ(qwp::GetCpuLevel(), qwp::kCpuPlain);
    QWF_Gaussian g;
    CQWF_ImageFX::InitGaussian(2.0, g, nullptr, 0, 0);
    EXPECT_EQ(g.level, qwp::kCpuPlain);
}
