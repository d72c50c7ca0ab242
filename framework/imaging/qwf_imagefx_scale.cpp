// Scaling a plane set into a target of another size.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/qwf_progress.h"
#include "framework/imaging/qwf_imagefx.h"
#include "framework/imaging/qwf_imagefx_internal.h"

using namespace qwf_fx;

namespace {
// Placement of the scaled picture: fx and fy are target-to-source size factors, sw by sh is the
// scaled picture's size, and xoff, yoff is its top-left corner in the target.
struct ScaleGeometry {
    double fx, fy;
    int64_t sw, sh;      // scaled size
    int64_t xoff, yoff;  // where the scaled picture sits in the target
};

// Without keepAspect the picture fills the whole target, with an independent factor per axis. With
// keepAspect, the smaller factor is used on both axes and the picture is centred. For example,
// source 400x200 into target 100x100 gives f = 0.25, sw = 100, sh = 50, xoff = 0 and yoff = 25.
// Callers reject sources without pixels before calling this.
ScaleGeometry Geometry(const QWF_PlaneSet& s, const QWF_PlaneSet& t, bool keepAspect)
{
    ScaleGeometry g;
    g.fx = static_cast<double>(t.width) / s.width;
    g.fy = static_cast<double>(t.height) / s.height;
    g.sw = t.width;
    g.sh = t.height;
    g.xoff = g.yoff = 0;
    if (keepAspect) {
        const double f = std::min(g.fy, g.fx);
        g.fx = g.fy = f;
        g.sw = static_cast<int64_t>(f * s.width);
        g.sh = static_cast<int64_t>(f * s.height);
        // Truncation can round a very thin side down to zero; clamping keeps at least one pixel
        // and never more than the target side.
        g.sw = std::clamp<int64_t>(g.sw, 1, t.width);  // (a target without pixels never gets here)
        g.sh = std::clamp<int64_t>(g.sh, 1, t.height);
        g.xoff = (t.width - g.sw) / 2;
        g.yoff = (t.height - g.sh) / 2;
    }
    return g;
}

// Fills the target row outside the scaled picture with the fill byte.
void FillMargins(const QWF_PlaneSet& t, int plane, int64_t y, const ScaleGeometry& g,
                 uint8_t fill)
{
    // Rows above or below the picture are filled across the full width. Rows inside it get only
    // the left strip of xoff bytes and the right strip past xoff + sw.
    uint8_t* row = RowOf(t, plane, y);
    if (y < g.yoff || y >= g.yoff + g.sh) {
        std::memset(row, fill, static_cast<size_t>(t.width));
        return;
    }
    std::memset(row, fill, static_cast<size_t>(g.xoff));
    const int64_t right = g.xoff + g.sw;
    if (right < t.width) std::memset(row + right, fill, static_cast<size_t>(t.width - right));
}
}  // namespace

// Shrinks by averaging a box of source pixels for each target pixel, sampling at most about 32
// positions per box side. When either factor is 1 or more, the work goes to ScaleUp instead.
// Returns false with an error set on mismatched plane counts, an empty source or a failed
// reservation.
bool CQWF_ImageFX::ScaleToFit(uint8_t keepAspect)
{
    const QWF_PlaneSet& s = m_source;
    const QWF_PlaneSet& t = m_target;
    if (s.count != t.count || s.width <= 0 || s.height <= 0) {
        // A source without pixels cannot be scaled (its factors would divide by zero).
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    if (!CheckUsable()) return false;
    // An empty target counts as success, with nothing written.
    if (t.width == 0 || t.height == 0) return true;
    // Equal sizes copy each plane unchanged, with no margins and no resampling.
    if (s.width == t.width && s.height == t.height) {
        for (int k = 0; k != s.count; ++k) CopyPlane(k);
        return true;
    }
    const ScaleGeometry g = Geometry(s, t, keepAspect != 0);
    if (g.fx >= 1 || g.fy >= 1) return ScaleUp(keepAspect);
    // bx and by are the box sizes rounded up; for example, 400 source columns into 100 gives bx =
    // 4. A product of 6250001 or more is rejected.
    const int64_t bx = (s.width + g.sw - 1) / g.sw, by = (s.height + g.sh - 1) / g.sh;
    if (bx * by >= 6250001) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    // Column and row ends, sampling steps.
    const size_t need = static_cast<size_t>(g.sw + g.sh) * sizeof(int64_t) +
                        static_cast<size_t>(g.sw) * sizeof(uint64_t);
    // The reservation is laid out as sw column ends, then sh row ends, then sw running sums.
    if (!m_offsetBlock.Reserve(need)) {
        SetError(m_offsetBlock.GetError());
        return false;
    }
    int64_t* colEnd = reinterpret_cast<int64_t*>(m_offsetBlock.GetData());
    int64_t* rowEnd = colEnd + g.sw;
    uint64_t* sums = reinterpret_cast<uint64_t*>(rowEnd + g.sh);
    {
        // colEnd[i] is the exclusive source column where target column i's box ends, kept as a
        // running sum of the ratio. For example, 10 columns into 4 gives step 2.5 and ends 2, 5,
        // 7, 10. The float conversion before truncation can push an end past the source width, so
        // readers clamp it with s.width.
        const double step = static_cast<double>(s.width) / g.sw;
        double acc = 0;
        for (int64_t i = 0; i != g.sw; ++i) {
            acc += step;
            colEnd[i] = static_cast<int64_t>(static_cast<float>(acc));
        }
    }
    {
        const double step = static_cast<double>(s.height) / g.sh;
        double acc = 0;
        for (int64_t i = 0; i != g.sh; ++i) {
            acc += step;
            rowEnd[i] = static_cast<int64_t>(static_cast<float>(acc));
        }
    }
    // Returns the smallest stride k of at least 1 for which ratio / k is at most 32. For example,
    // ratio 100 starts at 3 (100 / 3 is above 32) and settles on 4.
    auto samplingStep = [](double ratio) -> int64_t {
        // From the integer part of ratio / 32 (at least 1), which is never above the answer.
        int64_t k = static_cast<int64_t>(ratio / 32);
        k = std::max<int64_t>(k, 1);
        while (ratio / k > 32) ++k;
        return k;
    };
    const int64_t sx = samplingStep(static_cast<double>(s.width) / g.sw);
    const int64_t sy = samplingStep(static_cast<double>(s.height) / g.sh);
    // For each plane, target row r covers source rows from the previous row end r0 up to
    // rowEnd[r]. The sampled rows are summed per target column into sums, which are then divided
    // by the number of samples taken.
    for (int k = 0; k != s.count; ++k) {
        int64_t r0 = 0;
        for (int64_t r = 0; r != g.sh; ++r) {
            const int64_t r1 = std::min<int64_t>(rowEnd[r], s.height);
            // sums is reused for every target row, so it is cleared first.
            std::memset(sums, 0, static_cast<size_t>(g.sw) * sizeof(uint64_t));
            int64_t rowsUsed = 0;
            for (int64_t yy = r0; yy < r1; yy += sy) {
                ++rowsUsed;
                const uint8_t* src = RowOf(s, k, yy);
                int64_t c0 = 0;
                for (int64_t c = 0; c != g.sw; ++c) {
                    const int64_t c1 = std::min<int64_t>(colEnd[c], s.width);
                    uint64_t acc = 0;
                    for (int64_t xx = c0; xx < c1; xx += sx) acc += src[xx];
                    sums[c] += acc;
                    // c0 takes the unclamped end so the next box starts exactly where this one
                    // stopped.
                    c0 = colEnd[c];
                }
            }
            uint8_t* dst = RowOf(t, k, g.yoff + r) + g.xoff;
            int64_t c0 = 0;
            for (int64_t c = 0; c != g.sw; ++c) {
                const int64_t c1 = std::min<int64_t>(colEnd[c], s.width);
                // colsUsed recounts the samples the inner loop took, ceil((c1 - c0) / sx), so each
                // divisor matches its sum. A box with no samples writes 0.
                const int64_t colsUsed = (std::max<int64_t>(c1 - c0, 0) + sx - 1) / sx;
                const uint64_t n = static_cast<uint64_t>(colsUsed * rowsUsed);
                dst[c] = n ? static_cast<uint8_t>(sums[c] / n) : 0;
                c0 = colEnd[c];
            }
            r0 = rowEnd[r];
        }
        // Margins are filled after the plane's picture rows are written; FillMargins touches only
        // bytes outside the picture.
        for (int64_t y = 0; y != t.height; ++y) FillMargins(t, k, y, g, m_fill);
    }
    return true;
}

// Resamples with a box filter over fractional footprints; this runs when at least one axis is not
// shrinking. Each target pixel's footprint is wx by wy source pixels, starting at (c * ix, r *
// iy). Every source cell it overlaps contributes in proportion to the part it covers. Reports
// progress and stops on cancel.
bool CQWF_ImageFX::ScaleUp(uint8_t keepAspect)
{
    const QWF_PlaneSet& s = m_source;
    const QWF_PlaneSet& t = m_target;
    if (s.count != t.count || s.width <= 0 || s.height <= 0) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    if (!CheckUsable()) return false;
    if (m_progress) m_progress->SetPercent(0);
    if (t.width == 0 || t.height == 0) {
        if (m_progress) m_progress->SetPercent(100);
        return true;
    }
    const ScaleGeometry g = Geometry(s, t, keepAspect != 0);
    // When shrinking, the footprint is 1 / f source pixels wide and weights are scaled by f so
    // they sum to 1. When enlarging, the footprint is one source pixel wide, the covered lengths
    // already sum to 1, and the step ix is below 1.
    const double wx = g.fx < 1 ? 1 / g.fx : 1;
    const double wy = g.fy < 1 ? 1 / g.fy : 1;
    const double ix = 1 / g.fx, iy = 1 / g.fy;
    const bool shrinkX = g.fx < 1, shrinkY = g.fy < 1;
    // The footprint pieces of every target column: (source column, weight), computed once.
    const int64_t maxPieces = static_cast<int64_t>(std::ceil(wx)) + 2;
    const size_t need = static_cast<size_t>(g.sw) * (sizeof(int64_t) * 2) +
                        static_cast<size_t>(g.sw * maxPieces) * (sizeof(int64_t) + sizeof(double));
    if (!m_offsetBlock.Reserve(need)) {
        SetError(m_offsetBlock.GetError());
        return false;
    }
    int64_t* first = reinterpret_cast<int64_t*>(m_offsetBlock.GetData());
    int64_t* countOf = first + g.sw;
    int64_t* index = countOf + g.sw;
    double* weight = reinterpret_cast<double*>(index + g.sw * maxPieces);
    {
        double x0 = 0;
        int64_t n = 0;
        for (int64_t c = 0; c != g.sw; ++c) {
            const double x1 = x0 + wx;
            first[c] = n;
            double left = x0;
            int64_t pieces = 0;
            while (left < x1 && pieces < maxPieces) {
                const double cell = std::floor(left);
                const double right = std::min(x1, cell + 1);
                const double pw = right - left;
                int64_t i = static_cast<int64_t>(cell);
                // Footprints that run past the last column through rounding reuse the edge column.
                i = std::clamp<int64_t>(i, 0, s.width - 1);
                index[n] = i;
                weight[n] = shrinkX ? pw * g.fx : pw;
                ++n;
                ++pieces;
                left = right;
            }
            countOf[c] = pieces;
            x0 += ix;
        }
    }
    // There is one step per scaled row of each plane plus one per margin row. For example, 3
    // planes, target height 100 and sh 50 give 450 steps of about 0.222 percent each.
    const double stepPercent =
        100.0 / static_cast<double>(std::max<int64_t>(s.count * (t.height + g.sh), 1));
    double percent = 0;
    // Returns false when the progress object reports a cancel. ScaleUp then returns false without
    // setting an error, and the rows already written stay in place.
    auto advance = [&]() -> bool {
        percent += stepPercent;
        if (!m_progress) return true;
        const double p = std::min(percent, 100.0);
        m_progress->SetPercent(static_cast<uint8_t>(p));
        return !m_progress->IsCancelled();
    };
    const int64_t maxRows = static_cast<int64_t>(std::ceil(wy)) + 2;
    int64_t rowIndex[64];
    double rowWeight[64];
    // With at most 64 row pieces, they are computed once per target row into the stack arrays;
    // otherwise the else branch recomputes them for every column.
    const bool rowsOnStack = maxRows <= 64;
    for (int k = 0; k != s.count; ++k) {
        double y0 = 0;
        for (int64_t r = 0; r != g.sh; ++r) {
            const double y1 = y0 + wy;
            uint8_t* dst = RowOf(t, k, g.yoff + r) + g.xoff;
            // The row's footprint pieces, the same for every column.
            int64_t nRows = 0;
            {
                double top = y0;
                while (top < y1 && (!rowsOnStack || nRows < maxRows)) {
                    const double cell = std::floor(top);
                    const double bottom = std::min(y1, cell + 1);
                    int64_t j = static_cast<int64_t>(cell);
                    j = std::clamp<int64_t>(j, 0, s.height - 1);
                    if (rowsOnStack) {
                        rowIndex[nRows] = j;
                        rowWeight[nRows] = shrinkY ? (bottom - top) * g.fy : bottom - top;
                    }
                    ++nRows;
                    top = bottom;
                }
            }
            for (int64_t c = 0; c != g.sw; ++c) {
                double sum = 0;
                if (rowsOnStack) {
                    for (int64_t q = 0; q < nRows; ++q) {
                        const uint8_t* src = RowOf(s, k, rowIndex[q]);
                        const double ph = rowWeight[q];
                        for (int64_t p = first[c]; p < first[c] + countOf[c]; ++p)
                            sum += src[index[p]] * weight[p] * ph;
                    }
                } else {
                    double top = y0;
                    while (top < y1) {
                        const double cell = std::floor(top);
                        const double bottom = std::min(y1, cell + 1);
                        const double ph = shrinkY ? (bottom - top) * g.fy : bottom - top;
                        int64_t j = static_cast<int64_t>(cell);
                        j = std::clamp<int64_t>(j, 0, s.height - 1);
                        const uint8_t* src = RowOf(s, k, j);
                        for (int64_t p = first[c]; p < first[c] + countOf[c]; ++p)
                            sum += src[index[p]] * weight[p] * ph;
                        top = bottom;
                    }
                }
                // The sum is clamped to 0..255 and then truncated, not rounded.
                const double v = std::clamp(sum, 0.0, 255.0);
                dst[c] = static_cast<uint8_t>(v);
            }
            y0 += iy;
            if (!advance()) return false;
        }
    }
    for (int k = 0; k != s.count; ++k) {
        for (int64_t y = 0; y != t.height; ++y) {
            FillMargins(t, k, y, g, m_fill);
            if (!advance()) return false;
        }
    }
    if (m_progress) m_progress->SetPercent(100);
    return true;
}
