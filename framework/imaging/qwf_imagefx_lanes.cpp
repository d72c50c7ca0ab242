// Moving bytes in and out of groups of 16 interleaved lines of doubles.
#include <cstring>
#include <type_traits>

#include "framework/imaging/qwf_imagefx_internal.h"
#include "platform/qw_cpu.h"

#include <emmintrin.h>

namespace qwf_fx {

static_assert(kLanes == 16, "the byte transposes below move 16 lines at a time");

namespace {
// Transposes a 16 x 16 block of bytes held in 16 registers (r[i] = row i).
inline void Transpose16(__m128i r[16])
{
    // Four unpack rounds work on bytes, then on 16-, 32- and 64-bit units, so each register
    // gathers 2, 4, 8 and finally 16 bytes of one input column; on return byte l of r[j] is byte j
    // of the input r[l].
    __m128i a[16], b[16];
    for (int i = 0; i != 8; ++i) {
        a[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        a[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i != 4; ++i) {
        b[4 * i + 0] = _mm_unpacklo_epi16(a[4 * i + 0], a[4 * i + 2]);
        b[4 * i + 1] = _mm_unpackhi_epi16(a[4 * i + 0], a[4 * i + 2]);
        b[4 * i + 2] = _mm_unpacklo_epi16(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = _mm_unpackhi_epi16(a[4 * i + 1], a[4 * i + 3]);
    }
    for (int i = 0; i != 2; ++i) {
        for (int j = 0; j != 4; ++j) {
            a[8 * i + 2 * j] = _mm_unpacklo_epi32(b[8 * i + j], b[8 * i + 4 + j]);
            a[8 * i + 2 * j + 1] = _mm_unpackhi_epi32(b[8 * i + j], b[8 * i + 4 + j]);
        }
    }
    for (int j = 0; j != 8; ++j) {
        r[2 * j] = _mm_unpacklo_epi64(a[j], a[8 + j]);
        r[2 * j + 1] = _mm_unpackhi_epi64(a[j], a[8 + j]);
    }
}

}  // namespace

// Sixteen samples are handled at a time: sixteen bytes are loaded from each row and transposed, so
// register j holds sample i + j of every lane and widens straight into that step. For count = 37,
// two blocks cover samples 0-31 and the scalar loop does 32-36; a count of 0 writes nothing.
void BytesToLanes(const uint8_t* const rows[kLanes], size_t count, double* out)
{
    size_t i = 0;
    const size_t iEnd = count - count % 16;
    for (; i < iEnd; i += 16) {
        __m128i r[16];
        for (int l = 0; l != 16; ++l) r[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[l] + i));
        Transpose16(r);
        for (int j = 0; j != 16; ++j) Widen16(r[j], out + (i + j) * kLanes);
    }
    for (; i != count; ++i)
        for (int l = 0; l != kLanes; ++l) out[i * kLanes + l] = rows[l][i];
}

// This is the reverse of BytesToLanes: each step of sixteen doubles is narrowed first, and the
// transpose then turns the steps back into rows.
void LanesToBytes(const double* in, size_t count, uint8_t* const rows[kLanes])
{
    size_t i = 0;
    const size_t iEnd = count - count % 16;
    for (; i < iEnd; i += 16) {
        __m128i r[16];
        for (int j = 0; j != 16; ++j) r[j] = Narrow16(in + (i + j) * kLanes);
        Transpose16(r);
        for (int l = 0; l != 16; ++l) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + i), r[l]);
    }
    // The tail goes through ToByte, which limits and truncates as Narrow16 does, so the split at a
    // multiple of 16 does not change any byte.
    for (; i != count; ++i)
        for (int l = 0; l != kLanes; ++l) rows[l][i] = ToByte(in[i * kLanes + l]);
}

// This is the same transpose as BytesToLanes with the bytes stored as they are, so an interleaved
// step is sixteen bytes rather than sixteen doubles.
void RowsToInterleaved(const uint8_t* const rows[kLanes], size_t count, uint8_t* out)
{
    size_t i = 0;
    const size_t iEnd = count - count % 16;
    for (; i < iEnd; i += 16) {
        __m128i r[16];
        for (int l = 0; l != 16; ++l) r[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[l] + i));
        Transpose16(r);
        for (int j = 0; j != 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i + j) * kLanes), r[j]);
    }
    for (; i != count; ++i)
        for (int l = 0; l != kLanes; ++l) out[i * kLanes + l] = rows[l][i];
}

void InterleavedToRows(const uint8_t* in, size_t count, uint8_t* const rows[kLanes])
{
    size_t i = 0;
    const size_t iEnd = count - count % 16;
    for (; i < iEnd; i += 16) {
        __m128i r[16];
        for (int j = 0; j != 16; ++j) r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (i + j) * kLanes));
        Transpose16(r);
        for (int l = 0; l != 16; ++l) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[l] + i), r[l]);
    }
    for (; i != count; ++i)
        for (int l = 0; l != kLanes; ++l) rows[l][i] = in[i * kLanes + l];
}

// Each load reads sixteen bytes starting at the row's first column, so all kLanes columns must
// exist in every row. After the transpose, register l holds column l for rows i to i + 15.
void ColumnsToLines(const uint8_t* src, ptrdiff_t stride, size_t h, uint8_t* out, size_t outStride)
{
    size_t i = 0;
    const size_t iEnd = h - h % 16;
    for (; i < iEnd; i += 16) {
        __m128i r[16];
        for (int j = 0; j != 16; ++j)
            r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(i + j) * stride));
        Transpose16(r);
        for (int l = 0; l != 16; ++l)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(l) * outStride + i), r[l]);
    }
    for (; i != h; ++i)
        for (int l = 0; l != kLanes; ++l)
            out[static_cast<size_t>(l) * outStride + i] = src[static_cast<ptrdiff_t>(i) * stride + l];
}

namespace {
// Each position takes its own byte; then each run without mask takes the masked bytes around it
// (the left half from the left, the rest from the right; 128 when nothing is masked).
template <typename T>
void FillOpaqueRuns(const uint8_t* bytes, ptrdiff_t bstep, const uint8_t* mask, ptrdiff_t mstep,
                    size_t count, T* out, ptrdiff_t ostep)
{
    // The runtime test alone would still compile memmove for double output, so the inner if
    // constexpr keeps the byte-only copy out of that instantiation. When out is bytes, the copy is
    // skipped; the later reads of bytes at masked positions stay valid because fill only writes
    // unmasked ones.
    constexpr bool kBytes = std::is_same_v<T, uint8_t>;
    if (kBytes && bstep == 1 && ostep == 1) {
        if constexpr (kBytes) {
            if (out != bytes) std::memmove(out, bytes, count);
        }
    } else {
        for (size_t i = 0; i != count; ++i)
            out[static_cast<ptrdiff_t>(i) * ostep] = bytes[static_cast<ptrdiff_t>(i) * bstep];
    }
    // The run is filled over [a, b). Only byte output with step 1 can use memset; double output,
    // or any other step, is stored element by element.
    auto fill = [&](size_t a, size_t b, uint8_t v) {
        if constexpr (kBytes) {
            if (ostep == 1) {
                std::memset(out + a, v, b - a);
                return;
            }
        }
        for (size_t j = a; j < b; ++j) out[static_cast<ptrdiff_t>(j) * ostep] = v;
    };
    size_t i = 0;
    // SIZE_MAX marks that no masked position has been seen yet, which is what separates a leading
    // run from an interior one.
    size_t prev = SIZE_MAX;  // last position with a mask
    while (i < count) {
        if (mask[static_cast<ptrdiff_t>(i) * mstep]) {
            prev = i++;
            // Eight masked positions at a time while no byte of them is 0.
            if (mstep == 1) {
                while (i + 8 <= count) {
                    uint64_t word;
                    std::memcpy(&word, mask + i, 8);
                    const uint64_t ones = 0x0101010101010101ull;
                    // A word has a zero byte exactly when this expression is non-zero, so the loop
                    // skips eight masked positions while every one of them is non-zero and
                    // advances prev to the last of them.
                    if ((word - ones) & ~word & (ones << 7)) break;
                    prev = i + 7;
                    i += 8;
                }
            }
            continue;
        }
        size_t e = i;  // the run without mask: i..e-1
        if (mstep == 1) {
            // A word that is all zero is eight unmasked positions, so the run grows by 8. The byte
            // loop below then finds the exact end.
            while (e + 8 <= count) {
                uint64_t word;
                std::memcpy(&word, mask + e, 8);
                if (word) break;
                e += 8;
            }
        }
        while (e < count && !mask[static_cast<ptrdiff_t>(e) * mstep]) ++e;
        // The line has no masked position at all, so it becomes 128 throughout, overwriting the
        // copy made above.
        if (prev == SIZE_MAX && e == count) {
            fill(0, count, 128);
            return;
        }
        // A leading run takes the first masked byte after it, and a trailing run takes the last
        // masked byte before it.
        if (prev == SIZE_MAX) {
            fill(i, e, bytes[static_cast<ptrdiff_t>(e) * bstep]);
        } else if (e == count) {
            fill(i, e, bytes[static_cast<ptrdiff_t>(prev) * bstep]);
        } else {
            // For example, with prev = 2 and the run 3..7 (e = 8), half is 2, so positions 3 and 4
            // take byte 2 and positions 5 to 7 take byte 8. An odd run therefore gives its extra
            // position to the right side.
            const size_t half = (e - i) / 2;
            fill(i, i + half, bytes[static_cast<ptrdiff_t>(prev) * bstep]);
            fill(i + half, e, bytes[static_cast<ptrdiff_t>(e) * bstep]);
        }
        i = e;
    }
}
}  // namespace

void FillOpaqueBytes(const uint8_t* bytes, ptrdiff_t bstep, const uint8_t* mask, ptrdiff_t mstep,
                     size_t count, uint8_t* out, ptrdiff_t ostep)
{
    FillOpaqueRuns(bytes, bstep, mask, mstep, count, out, ostep);
}

void FillOpaqueStrided(const uint8_t* bytes, ptrdiff_t bstep, const uint8_t* mask,
                       ptrdiff_t mstep, size_t count, double* out, size_t ostep)
{
    // The output step arrives as size_t and is passed on as a signed step. Each double receives a
    // byte value exactly as it would be stored in a byte line.
    FillOpaqueRuns(bytes, bstep, mask, mstep, count, out, static_cast<ptrdiff_t>(ostep));
}

}  // namespace qwf_fx

namespace qwf_fx {

// The small alignments let these types be read through unaligned byte and int pointers. V8B to V8I
// widens eight bytes to eight 32-bit values, and V4I to V4D converts four sums to doubles.
typedef int32_t V8I __attribute__((vector_size(32), aligned(4)));
typedef uint8_t V8B __attribute__((vector_size(8), aligned(1)));
typedef double V4D __attribute__((vector_size(32), aligned(8)));
typedef int32_t V4I __attribute__((vector_size(16), aligned(4)));

// The body is forced inline so that each wrapper below compiles its own copy under that wrapper's
// attributes.
static inline __attribute__((always_inline)) void AccumulateBody(int32_t* acc, const uint8_t* src,
                                                                 int32_t weight, size_t n)
{
    size_t x = 0;
    const size_t xEnd = n - n % 8;
    for (; x < xEnd; x += 8) {
        // The sums stay 32-bit, so weight times the bytes added over all calls must remain below
        // 2^31.
        const V8I v = __builtin_convertvector(*reinterpret_cast<const V8B*>(src + x), V8I);
        *reinterpret_cast<V8I*>(acc + x) += weight * v;
    }
    for (; x != n; ++x) acc[x] += weight * static_cast<int32_t>(src[x]);
}

static inline __attribute__((always_inline)) void DivideBody(const int32_t* acc, uint8_t* out,
                                                             size_t n, int32_t weight)
{
    // For integers below 2^31 the correctly rounded quotient never crosses an integer below
    // 256, so truncating it is the exact integer quotient there.
    const double w = weight;
    const V4D zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    size_t x = 0;
    const size_t xEnd = n - n % 4;
    for (; x < xEnd; x += 4) {
        // For example, an acc of 1000 with a weight of 7 gives 142.857, which converts to 142, the
        // same result as DivClamp. An acc of 2000 gives 285.7, which the clamp limits to 255.
        V4D q = __builtin_convertvector(*reinterpret_cast<const V4I*>(acc + x), V4D) / w;
        // A negative quotient, where the signs differ, becomes 0, as in DivClamp. The vector
        // conversion then truncates toward zero.
        q = q < zero ? zero : q;
        q = q > top ? top : q;
        const V4I r = __builtin_convertvector(q, V4I);
        for (int k = 0; k != 4; ++k) out[x + k] = static_cast<uint8_t>(r[k]);
    }
    // The at most three sums left over take the scalar DivClamp.
    for (; x != n; ++x) out[x] = DivClamp(acc[x], weight);
}

QW_AVX2 static void AccumulateAvx2(int32_t* acc, const uint8_t* src,
                                   int32_t weight, size_t n)
{
    AccumulateBody(acc, src, weight, n);
}

static void AccumulatePlain(int32_t* acc, const uint8_t* src, int32_t weight, size_t n)
{
    AccumulateBody(acc, src, weight, n);
}

QW_AVX2 static void DivideAvx2(const int32_t* acc, uint8_t* out, size_t n,
                               int32_t weight)
{
    DivideBody(acc, out, n, weight);
}

static void DividePlain(const int32_t* acc, uint8_t* out, size_t n, int32_t weight)
{
    DivideBody(acc, out, n, weight);
}

static void DivideSumsPlain(const int32_t* acc, uint8_t* out, size_t n, int32_t weight)
{
    // A weight of 0 gives zeros, as DivClamp does, without dividing by zero, which would turn the
    // sums into infinities or NaN before the integer conversion.
    if (weight == 0) std::memset(out, 0, n);
    else DividePlain(acc, out, n, weight);
}

static void DivideSumsAvx2(const int32_t* acc, uint8_t* out, size_t n, int32_t weight)
{
    if (weight == 0) std::memset(out, 0, n);
    else DivideAvx2(acc, out, n, weight);
}

// AVX-512 has no kernels of its own here.
const qwp::KernelTable<SumKernels> kSumKernels = {{AccumulatePlain, DivideSumsPlain},
                                                  {AccumulateAvx2, DivideSumsAvx2},
                                                  {AccumulateAvx2, DivideSumsAvx2}};

}  // namespace qwf_fx
