// The direct Gaussian filter without lanes: the integer weights of a filter, the work space and
// the kernels of the filter's vector level (qwf_imagefx_direct.h).
#include <algorithm>
#include <cmath>
#include <span>

#include "framework/imaging/qwf_imagefx_direct.h"
#include "platform/qw_cpu.h"
#include "platform/qw_range.h"

namespace qwf_fx {
namespace direct {

double FullSum(const QWF_Gaussian& g) { return KernelSum(g, 1.0); }

ByteWeights MakeByteWeights(const QWF_Gaussian& g, double fs)
{
    // A direct filter of InitGaussian has 2 to 10 taps, falling from the centre's, so that each
    // side tap is less than half the sum: its largest weight fits 15 bits at a shift of 16.
    ByteWeights b;
    const int K = std::clamp<int>(g.kernelCount, 1, kMaxTaps);
    double c[kMaxTaps], top = 0;
    for (const int k : qwp::Range(1, K)) {
        c[k] = g.kernel[k] / fs;
        top = std::max(top, c[k]);
    }
    int P = 21;
    while (P > 16 && top * static_cast<double>(int64_t{1} << P) > 32767.0) --P;
    for (const int k : qwp::Range(1, K)) {
        b.q[k] = static_cast<int16_t>(std::nearbyint(c[k] * static_cast<double>(int64_t{1} << P)));
        b.fine[k] = static_cast<int64_t>(std::nearbyint(c[k] * static_cast<double>(int64_t{1} << kFineBits)));
    }
    b.shift = P;
    b.limit = (int32_t{1} << (P + 1)) - (int32_t{1} << (P - 16)) - 1;
    return b;
}

__attribute__((noinline)) void ExactPosition(const QWF_Gaussian& g, const ByteWeights& b,
                                             const int16_t* t, ptrdiff_t stride, double fs,
                                             size_t at, uint8_t* out)
{
    const int K = g.kernelCount;
    const ptrdiff_t p = static_cast<ptrdiff_t>(at);
    const int64_t a0 = t[p];
    constexpr int64_t kOne = int64_t{1} << kFineBits;
    int64_t sum = a0 * kOne;
    for (const int k : qwp::Range(1, K)) sum += b.fine[k] * (t[k * stride + p] + t[-k * stride + p] - 2 * a0);
    if ((sum & (kOne - 1)) <= kOne - (int64_t{1} << 32)) {
        const int64_t m = sum >> kFineBits;
        out[at] = static_cast<uint8_t>(std::clamp<int64_t>(m, 0, 255));
        return;
    }
    out[at] = ToByte(PositionSum(g.kernel, K, t, stride, at) / fs);
}

namespace {
const qwp::KernelTable<DirectKernels> kDirect = {kDirectPlain, kDirectAvx2, kDirectAvx512};
}  // namespace

}  // namespace direct

using namespace direct;

double KernelSum(const QWF_Gaussian& g, double scale)
{
    const std::span<const double> side(g.kernel + 1, g.kernel + std::max<int>(g.kernelCount, 1));
    double s = g.kernel[0] * scale;
    for (const double k : side) s += k * scale;
    for (const double k : side) s += k * scale;
    return s;
}

size_t DirectRowWorkDoubles(size_t count) { return (count + 2 * kRowMargin) / 4 + 1; }

size_t DirectColumnsWorkDoubles(const QWF_Gaussian& g)
{
    return (StripRingSamples(g.kernelCount) + 3) / 4;
}

size_t DirectColumnStrips(size_t w)
{
    return (w + kStrip - 1) / kStrip;
}

bool DirectWithoutLanes(const QWF_Gaussian& g)
{
    return g.direct && g.sigma >= 0.1;  // (the byte weights of every such filter fit)
}

void DirectRow(const QWF_Gaussian& g, const uint8_t* in, uint8_t* out, size_t count, double* work)
{
    if (count == 0) return;
    kDirect.At(static_cast<qwp::CpuLevel>(g.level))
        .row(g, MakeByteWeights(g, FullSum(g)), in, out, count, reinterpret_cast<int16_t*>(work));
}

void DirectColumns(const QWF_Gaussian& g, const uint8_t* from, ptrdiff_t fromStride, uint8_t* to,
                   ptrdiff_t toStride, size_t w, size_t h, double* work, size_t rings)
{
    if (w == 0 || h == 0) return;
    kDirect.At(static_cast<qwp::CpuLevel>(g.level))
        .columns(g, MakeByteWeights(g, FullSum(g)), from, fromStride, to, toStride, w, h,
                 reinterpret_cast<int16_t*>(work), rings == 0 ? 1 : rings);
}

}  // namespace qwf_fx
