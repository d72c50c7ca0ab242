// The direct filter's kernels at the AVX-512 level: the steps of the AVX2 level
// (qwf_imagefx_direct_256.h) over 32 positions in 512-bit vectors, the compares into mask
// registers. Each position's terms, sums and bounds are those of the 256-bit step, lane for lane.
#include <immintrin.h>

#include "framework/imaging/qwf_imagefx_direct.h"
#include "platform/qw_cpu.h"

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined parts inside its AVX-512 intrinsics for uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace qwf_fx {
namespace direct {
namespace {

struct Ops512 {
    typedef __m512i V;
    static constexpr size_t kN = 32;
    static constexpr int VW = 4;

    QW_AVX512 static inline void Weights(V* to, int16_t q0, int16_t q1)
    {
        *to = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(q0) |
                                                      (static_cast<uint32_t>(static_cast<uint16_t>(q1)) << 16)));
    }

    // Bit b of the open positions: position b.
    static inline size_t OpenPosition(int bit) { return static_cast<size_t>(bit); }

    struct Bounds {
        __m512i frac, lim;
        __m128i sh, centreShift;
    };
    QW_AVX512 static inline Bounds MakeBounds(int shift, int32_t limit)
    {
        return {_mm512_set1_epi32((int32_t{1} << shift) - 1), _mm512_set1_epi32(limit),
                _mm_cvtsi32_si128(shift), _mm_cvtsi32_si128(shift - 14)};
    }

    // As the 256-bit step: the terms k and k + 1 interleaved into 32-bit lanes within each
    // 128-bit lane, the packs putting each lane's eight positions back in order.
    template <int kTaps>
    QW_AVX512 static inline uint64_t Step(int taps, const V* qp, const Bounds& bounds,
                                          const int16_t* t, ptrdiff_t stride, size_t x,
                                          uint8_t* out)
    {
        const int K = kTaps ? kTaps : taps;
        auto load = [&](int k) QW_AVX512 {
            return _mm512_loadu_si512(t + k * stride + static_cast<ptrdiff_t>(x));
        };
        const __m512i zero = _mm512_setzero_si512();
        const __m512i c = load(0);
        const __m512i c2 = _mm512_add_epi16(c, c);
        __m512i a = zero;
        auto term = [&](int k) QW_AVX512 {
            if (k > K) return zero;
            if (k == K) return _mm512_sll_epi16(c, bounds.centreShift);
            const __m512i d = _mm512_sub_epi16(_mm512_add_epi16(load(k), load(-k)), c2);
            a = _mm512_add_epi16(a, _mm512_abs_epi16(d));
            return d;
        };
        __m512i slo = zero, shi = zero;
#pragma GCC unroll 10
        for (int k = 1; k <= K; k += 2) {
            const __m512i s1 = term(k), s2 = term(k + 1);
            slo = _mm512_add_epi32(slo, _mm512_madd_epi16(_mm512_unpacklo_epi16(s1, s2), qp[k]));
            shi = _mm512_add_epi32(shi, _mm512_madd_epi16(_mm512_unpackhi_epi16(s1, s2), qp[k]));
        }
        const __m512i rlo = _mm512_slli_epi32(_mm512_and_si512(slo, bounds.frac), 1);
        const __m512i rhi = _mm512_slli_epi32(_mm512_and_si512(shi, bounds.frac), 1);
        const __m512i room = _mm512_packs_epi32(_mm512_min_epi32(rlo, _mm512_sub_epi32(bounds.lim, rlo)),
                                                _mm512_min_epi32(rhi, _mm512_sub_epi32(bounds.lim, rhi)));
        const uint64_t open = _mm512_cmpgt_epi16_mask(a, room);
        // m in 16 bits, each 128-bit lane's eight positions in order; held to 0-255 (as the
        // unsigned pack holds it) and narrowed to bytes in order.
        const __m512i m = _mm512_packs_epi32(_mm512_sra_epi32(slo, bounds.sh), _mm512_sra_epi32(shi, bounds.sh));
        const __m256i bytes = _mm512_cvtepi16_epi8(_mm512_min_epi16(_mm512_max_epi16(m, zero), _mm512_set1_epi16(255)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
        return open;
    }

    // n bytes to 16-bit samples.
    QW_AVX512 static inline void Widen(const uint8_t* in, int16_t* d, size_t n)
    {
        size_t i = 0;
        const size_t iEnd = n - n % 32;
        for (; i < iEnd; i += 32)
            _mm512_storeu_si512(d + i, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))));
        for (; i < n; ++i) d[i] = in[i];
    }
};

QW_AVX512 __attribute__((flatten)) void Row512(const QWF_Gaussian& g, const ByteWeights& b,
                                               const uint8_t* in, uint8_t* out, size_t count,
                                               int16_t* work)
{
    RowBody<Ops512>(g, b, in, out, count, work);
    _mm256_zeroupper();
}

QW_AVX512 __attribute__((flatten)) void Columns512(const QWF_Gaussian& g, const ByteWeights& b,
                                                   const uint8_t* from, ptrdiff_t fs, uint8_t* to,
                                                   ptrdiff_t ts, size_t w, size_t h, int16_t* ring,
                                                   size_t rings)
{
    ColumnsBody<Ops512>(g, b, from, fs, to, ts, w, h, ring, rings);
    _mm256_zeroupper();
}

}  // namespace

constinit const DirectKernels kDirectAvx512 = {Row512, Columns512};

}  // namespace direct
}  // namespace qwf_fx
