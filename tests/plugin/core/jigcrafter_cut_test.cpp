// Cutting: knife mask, hole closing, labelling and the piece table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "jigcrafter_test_support.h"
#include "platform/qw_threads.h"
#include "platform/qw_memhint.h"
#include "plugin/core/jigcrafter.h"
#include "platform/qw_cpu.h"

namespace {

using jigtest::BuildGrid;
using jigtest::Planes;

// Per image pixel: how many pieces hold it.
std::vector<int> Owners(const CJigcrafter& e, int32_t w, int32_t h)
{
    std::vector<int> owners(static_cast<size_t>(w) * h, 0);
    for (int i = 0; i < e.GetPieceCount(); ++i) {
        const JigPiece* p = e.GetPiece(i);
        const std::vector<uint8_t> mask = jigtest::CutMask(e, i);
        for (int y = p->top; y < p->bottom; ++y)
            for (int x = p->left; x < p->right; ++x)
                owners[static_cast<size_t>(y) * w + x] += mask[(y - p->top) * p->Width() + (x - p->left)] != 0;
    }
    return owners;
}

TEST(JigcrafterCut, SingleCellGivesOneWholePiece)
{
    const int32_t w = 37, h = 23;
    Planes img(w, h);
    for (int mode = 0; mode < 2; ++mode) {
        CJigcrafter e;
        ASSERT_TRUE(e.SetGrid(1, 1, 0));
        e.SetAntiAliasing(mode == 0);  // 0: the 1-bit mode at four times the resolution
        EXPECT_FALSE(e.Cut(0, h, nullptr, 0, img.ptr, w, 3, 0, 100, false) ||
                     e.Cut(w, 0, nullptr, 0, img.ptr, w, 3, 0, 100, false));  // no picture
        ASSERT_TRUE(e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false));
        ASSERT_EQ(e.GetPieceCount(), 1);
        const JigPiece* p = e.GetPiece(0);
        EXPECT_EQ(std::vector<int32_t>({p->left, p->top, p->right, p->bottom, p->column, p->row, p->pixelCount}),
                  std::vector<int32_t>({0, 0, w, h, 1, 1, w * h}));
        for (uint8_t v : jigtest::CutMask(e, 0)) ASSERT_EQ(v, 255);
        // Pointers into the image; the rendered image comes with the first render.
        EXPECT_EQ(std::tuple(p->source[0], p->work), std::tuple(img.ptr[0], nullptr));
        ASSERT_TRUE(e.RenderPiece(0));
        EXPECT_EQ(std::tuple(p->workStride[3], p->workPlane[3]), std::tuple(w, p->work + 3 * w * h));
    }

    // Without razor cut and without a mask plane the knife lines come first, over the whole
    // image even when no knife is drawn.
    CJigcrafter e;
    ASSERT_TRUE(e.SetGrid(1, 1, 0));
    e.SetRazorCut(false);
    ASSERT_TRUE(e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false));
    ASSERT_EQ(e.GetPieceCount(), 2);
    EXPECT_EQ(std::tuple(e.GetKnifeLinesFlag(), e.GetPiece(0)->Width(), e.GetPiece(0)->pixelCount,
                         e.GetPiece(1)->pixelCount),
              std::tuple(true, w, 0, w * h));
}

TEST(JigcrafterCut, SinglePixelHoleAndHiddenKnife)
{
    // Lines at x = 10, 12 and y = 10, 12 enclose the single pixel (11, 11): it is closed and
    // belongs to no piece.
    const int32_t w = 40, h = 40;
    Planes img(w, h);
    CJigcrafter e;
    ASSERT_TRUE(BuildGrid(e, 3, 3, false));
    e.GetXLines()[0] = e.GetYLines()[0] = 10.0f / 40.0f;
    e.GetXLines()[1] = e.GetYLines()[1] = 12.0f / 40.0f;
    e.SetAntiAliasing(false);
    ASSERT_TRUE(e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false));
    EXPECT_EQ(e.GetPieceCount(), 8);
    const std::vector<int> owners = Owners(e, w, h);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(owners[i], i != 11 * w + 11) << i % w << "," << i / w;
    // Lent buffers of just the size asked are used: the mask (64-byte rows) cleared, the labels 0.
    std::vector<uint8_t> lentMask(64 * h, 7), lentLabels(w * h + 16, 7);
    e.LendCutBuffers(lentMask.data(), lentMask.size(), lentLabels.data(), lentLabels.size());
    ASSERT_TRUE(e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false));
    EXPECT_EQ(std::tuple(lentMask[63], lentLabels), std::tuple(0, std::vector<uint8_t>(w * h + 16, 0)));

    // A hidden knife leaves the cells on its two sides in one piece.
    CJigcrafter f;
    ASSERT_TRUE(BuildGrid(f, 2, 1, true));
    f.GetRowKnives()[0].nodeCount = -1;
    ASSERT_TRUE(f.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false));
    EXPECT_EQ(f.GetPieceCount(), 1);
}

TEST(JigcrafterCut, MaskPlaneLimitsPieces)
{
    const int32_t w = 120, h = 80;
    Planes img(w, h);
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
    CJigcrafter e;
    ASSERT_TRUE(BuildGrid(e, 3, 2, false));
    // An all-zero mask gives no piece.
    ASSERT_TRUE(e.Cut(w, h, mask.data(), w, img.ptr, w, 3, 0, 100, false));
    EXPECT_EQ(e.GetPieceCount(), 0);

    // The left half at 128: pieces only there, their boxes shrunk to it, values halved.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) mask[static_cast<size_t>(y) * w + x] = 128;
    for (int mode = 0; mode < 3; ++mode) {
        e.SetRazorCut(mode != 2);
        e.SetAntiAliasing(mode == 0);
        ASSERT_TRUE(e.Cut(w, h, mask.data(), w, img.ptr, w, 3, 0, 100, false));
        const int first = e.GetKnifeLinesFlag() ? 1 : 0;
        EXPECT_EQ(e.GetPieceCount() - first, 4) << mode;
        for (int i = 0; i < e.GetPieceCount(); ++i) {
            const JigPiece* p = e.GetPiece(i);
            EXPECT_LE(p->right, w / 2);
            EXPECT_EQ(p->maskPlane, mask.data() + p->top * w + p->left);
            for (uint8_t v : jigtest::CutMask(e, i)) EXPECT_LE(v, 128);
        }
    }
}

TEST(JigcrafterCut, NearestCellMatchesExhaustiveSearch)
{
    // Every piece's row and column is the cell whose centre (crossing of its diagonals) lies
    // nearest the centre of the piece's box: on a dense jittered grid, and on grids where an edge
    // knot lies on its neighbour, so that a cell shrinks to a triangle whose centre is that knot,
    // on the right edge (x = width) or on the bottom edge (y = height).
    struct Case {
        int32_t w, h, columns, rows;
        float jitter;
        int knot, axis;  // the knot whose offset becomes 1 (-1: none), 0 x, 1 y
    };
    for (const Case& c : {Case{900, 700, 37, 29, 0.6f, -1, 0}, Case{400, 400, 4, 4, 0.0f, 1 * 5 + 4, 1},
                          Case{400, 400, 4, 4, 0.0f, 4 * 5 + 1, 0}}) {
        SCOPED_TRACE(c.columns);
        Planes img(c.w, c.h);
        CJigcrafter e;
        ASSERT_TRUE(BuildGrid(e, c.columns, c.rows, false, c.jitter));
        if (c.knot >= 0) e.GetKnots()[2 * c.knot + c.axis] = 1.0f;
        e.SetAntiAliasing(false);
        ASSERT_TRUE(e.Cut(c.w, c.h, nullptr, 0, img.ptr, c.w, 3, 0, 100, false));
        ASSERT_GT(e.GetPieceCount(), c.columns * c.rows * 9 / 10);
        for (int i = 0; i < e.GetPieceCount(); ++i) {
            const JigPiece* p = e.GetPiece(i);
            ASSERT_EQ(std::make_pair(p->column, p->row),
                      jigtest::NearestCell(e, c.w, c.h, (p->left + p->right) / 2.0, (p->top + p->bottom) / 2.0))
                << i;
        }
    }
}

class CancelAfter : public CQWF_Progress {
public:
    explicit CancelAfter(int n) : m_left(n) {}
    void SetPercent(uint8_t p) override
    {
        last = p;
        if (--m_left == 0) Cancel();
    }
    int last = -1;

private:
    int m_left;
};

// The plain encoding of a cut mask: per row the maximal runs of 0, of 255 and of other bytes
// (those stored after their run), each as length * 4 + kind in 7-bit groups, the zeros that end
// a row left out; before them the offset of every row's runs and their end.
std::vector<uint8_t> PlainMaskRuns(const std::vector<uint8_t>& m, int32_t w, int32_t h)
{
    std::vector<uint8_t> head(static_cast<size_t>(h + 1) * 4), runs;
    for (int32_t y = 0; y <= h; ++y) {
        const uint32_t offset = static_cast<uint32_t>(runs.size());
        std::memcpy(head.data() + static_cast<size_t>(y) * 4, &offset, 4);
        if (y == h) break;
        const uint8_t* row = m.data() + static_cast<size_t>(y) * w;
        int32_t end = w;
        while (end > 0 && row[end - 1] == 0) --end;
        for (int32_t x = 0; x < end;) {
            auto kind = [](uint8_t v) { return v == 0 ? 0 : v == 255 ? 1 : 2; };
            int32_t e = x + 1;
            while (e < end && kind(row[e]) == kind(row[x])) ++e;
            uint64_t v = static_cast<uint64_t>(e - x) * 4 + static_cast<uint64_t>(kind(row[x]));
            for (; v >= 0x80; v >>= 7) runs.push_back(static_cast<uint8_t>(v | 0x80));
            runs.push_back(static_cast<uint8_t>(v));
            if (kind(row[x]) == 2) runs.insert(runs.end(), row + x, row + e);
            x = e;
        }
    }
    head.insert(head.end(), runs.begin(), runs.end());
    return head;
}

// The encoder that finds the runs 64 bytes at a time gives the plain encoding, byte for byte,
// at widths around and between its blocks and at every CPU level, and the decoder gives the
// mask back.
TEST(JigcrafterCut, MaskRunsMatchThePlainEncoding)
{
    struct LevelGuard {
        ~LevelGuard() { qwp::SetCpuLevelLimit(qwp::kCpuAvx512); }
    } guard;
    const std::vector<uint8_t> zeros(300, 0);
    for (int level = qwp::kCpuPlain; level <= qwp::GetCpuSupportedLevel(); ++level) {
        qwp::SetCpuLevelLimit(static_cast<qwp::CpuLevel>(level));
        jigtest::Lcg r{5};
        for (int t = 0; t < 400; ++t) {
            const int32_t w = t < 200 ? 1 + t : 1 + r.Below(300);
            const int32_t h = 1 + r.Below(4);
            std::vector<uint8_t> m(static_cast<size_t>(w) * h);
            for (size_t i = 0; i < m.size();) {
                // Runs of every kind and length, single bytes of 1 and 254 among them.
                const int kind = r.Below(5);
                size_t n = 1 + static_cast<size_t>(r.Below(kind == 4 ? 3 : 150));
                for (; n > 0 && i < m.size(); --n, ++i)
                    m[i] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 1 : kind == 3 ? 254
                                                                              : static_cast<uint8_t>(r.Next());
            }
            CQWF_Mem out;
            ASSERT_TRUE(CJigcrafter::EncodePieceMask(m.data(), w, w, h, out));
            const std::vector<uint8_t> want = PlainMaskRuns(m, w, h);
            ASSERT_GE(out.GetSize(), want.size());
            ASSERT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + want.size()), want)
                << "width " << w << " case " << t << " level " << level;
            JigPiece p{};
            p.maskRuns = out.GetData();
            p.right = w;
            p.bottom = h;
            std::vector<uint8_t> row(static_cast<size_t>(w));
            // The rows above and below the box read as empty, as every row of a piece without runs.
            for (int32_t y = -1; y <= h; ++y) {
                std::fill(row.begin(), row.end(), uint8_t{7});
                CJigcrafter::ReadPieceMaskRow(p, y, row.data());
                const bool in = y >= 0 && y < h;
                ASSERT_EQ(0, std::memcmp(row.data(), in ? m.data() + static_cast<size_t>(y) * w : zeros.data(),
                                         static_cast<size_t>(w))) << "row " << y;
                // So do the pixels around it, one at a time; those inside are the mask's.
                for (const int32_t x : {-1, 0, w - 1, w})
                    ASSERT_EQ(CJigcrafter::PieceMaskAt(p, x, y), in && x >= 0 && x < w ? m[static_cast<size_t>(y) * w + x] : 0)
                        << x << "," << y;
            }
            if (t == 0) {
                p.maskRuns = nullptr;
                CJigcrafter::ReadPieceMaskRow(p, 0, row.data());
                ASSERT_EQ(row[0], 0);
                ASSERT_EQ(CJigcrafter::PieceMaskAt(p, 0, 0), 0);
            }
        }
    }
    // No bytes, no width or no height: no mask.
    const uint8_t full[4] = {255, 255, 255, 255};
    CQWF_Mem out;
    for (const auto& [bytes, w, h] : {std::tuple{full, 1, 0}, {full, 0, 1}, {nullptr, 1, 1}})
        EXPECT_FALSE(CJigcrafter::EncodePieceMask(bytes, 2, w, h, out)) << w << " x " << h;
}

TEST(JigcrafterCut, CancelStopsTheCutAndRestoresTheSwitches)
{
    const int32_t w = 200, h = 150;
    Planes img(w, h);
    for (int n : {1, 3, 8, 15}) {
        CJigcrafter e;
        ASSERT_TRUE(BuildGrid(e, 6, 5, true));
        CancelAfter sink(n);
        e.SetProgressSink(&sink);
        EXPECT_FALSE(e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 40, 60, false)) << n;
        EXPECT_TRUE(e.GetAntiAliasing());  // switched off only while the 1-bit mask is drawn
        EXPECT_TRUE(e.GetRazorCut());
        EXPECT_GE(sink.last, 40);
        EXPECT_LE(sink.last, 60);
        // The Splitter mask is drawn in bytes again, not in the cut's 1-bit mode.
        e.SetProgressSink(nullptr);
        e.SetAntiAliasing(false);
        std::vector<uint8_t> lines(static_cast<size_t>(w) * h, 1);
        ASSERT_TRUE(e.DrawSplitterMask(w, h, lines.data(), w, 0, 100));
        const auto on = std::count(lines.begin(), lines.end(), uint8_t{255});
        EXPECT_GT(on, 5 * h + 4 * w);
        EXPECT_EQ(on + std::count(lines.begin(), lines.end(), uint8_t{0}), std::ssize(lines));
    }
    // A full cut reports inside its range and ends at its top.
    CJigcrafter e;
    ASSERT_TRUE(BuildGrid(e, 6, 5, true));
    CancelAfter sink(100000);
    e.SetProgressSink(&sink);
    ASSERT_TRUE(e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 40, 60, true));
    EXPECT_EQ(sink.last, 60);
    EXPECT_TRUE(e.GetAntiAliasing());
    EXPECT_EQ(e.GetPieceCount(), 30);
}

TEST(JigcrafterCut, SplitterMaskDrawsEveryFamily)
{
    CJigcrafter e;
    ASSERT_TRUE(BuildGrid(e, 3, 3, false, 0.0f, 1, 1));
    e.SetAntiAliasing(false);
    JigExtraKnife& x = e.GetExtraKnives()[0];
    jigtest::SetStraight(x);
    x.knotA = 0;
    x.knotB = 15;  // corner to corner
    std::vector<uint8_t> mask(90 * 90 + 64, 7);
    ASSERT_TRUE(e.DrawSplitterMask(90, 90, mask.data(), 90, 0, 100));
    EXPECT_EQ(mask[45 * 90 + 30], 255);  // row knife at x = 30
    EXPECT_EQ(mask[30 * 90 + 45], 255);  // column knife at y = 30
    EXPECT_EQ(mask[50 * 90 + 50], 255);  // the diagonal
    EXPECT_EQ(mask[10 * 90 + 80], 0);
    EXPECT_EQ(mask[90 * 90], 7);  // nothing beyond the mask
    // A knot index outside the lattice (16 knots, 0 to 15) at either end is not drawn (and not
    // read); knot 5 is (30, 30).
    for (const auto& [a, b] : {std::pair{0, 1000}, {16, 5}, {5, 16}, {-1, 5}}) {
        x.knotA = a;
        x.knotB = b;
        ASSERT_TRUE(e.DrawSplitterMask(90, 90, mask.data(), 90, 0, 100));
        EXPECT_EQ(mask[50 * 90 + 50], 0) << a << " to " << b;
        EXPECT_EQ(mask[15 * 90 + 15], 0) << a << " to " << b;
    }
    EXPECT_FALSE(e.DrawSplitterMask(0, 90, mask.data(), 90, 0, 100));
    EXPECT_FALSE(e.DrawSplitterMask(90, 90, nullptr, 90, 0, 100));
}

// A knife whose node lies a billion knife lengths away costs the work of the picture, not of its
// curve: it is drawn (it leaves its knots), and the straight knives beside it too.
TEST(JigcrafterCut, AFarNodeIsDrawnWithThePicturesWork)
{
    CJigcrafter e;
    ASSERT_TRUE(BuildGrid(e, 3, 3, false, 0.0f, 1, 0));
    e.SetAntiAliasing(false);
    JigKnife& k = e.GetRowKnives()[0];  // x = 30, from y = 0 to 30
    k.nodeCount = 1;
    k.u[0] = 0.5f;
    k.h[0] = 1e9f;
    k.s[0] = 0.5f;
    std::vector<uint8_t> mask(90 * 90, 7);
    ASSERT_TRUE(e.DrawSplitterMask(90, 90, mask.data(), 90, 0, 100));
    // Its two knots, the straight row knife below it, a column knife.
    EXPECT_EQ(std::vector<int>({mask[0 * 90 + 30], mask[30 * 90 + 30], mask[45 * 90 + 30], mask[60 * 90 + 45]}),
              std::vector<int>({255, 255, 255, 255}));
}

// Each allocation of a cut failing in turn, on one thread and on several, for a random layout and
// a grid of tiny pieces (more runs than the run table takes): the cut fails with the message, or
// (labelling without the block it lacked) gives the pieces of a cut that did not.
TEST(JigcrafterCut, MemoryFailureShowsTheMessageOrCutsAlike)
{
    struct Threads {
        ~Threads() { qwp::SetThreadCountForTesting(0); }
    } restore;
    const int32_t w = 400, h = 300;
    Planes img(w, h);
    auto layout = [](CJigcrafter& e, bool dense) {
        return dense ? BuildGrid(e, 64, 6, true, 0.2f) : jigtest::BuildRandomLayout(e, 7);
    };
    for (int threads : {1, 3})
        for (bool dense : {false, true}) {
            qwp::SetThreadCountForTesting(threads);
            CJigcrafter whole;
            ASSERT_TRUE(layout(whole, dense));
            ASSERT_TRUE(whole.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false));
            const uint64_t pieces = jigtest::TableHash(whole);
            for (long n = 0, failures = -1; failures != qwp::AllocationFailures(); ++n) {
                failures = qwp::AllocationFailures();
                CJigcrafter e;
                ASSERT_TRUE(layout(e, dense));
                qwf::SetAllocFailureAfter(n);
                const bool ok = e.Cut(w, h, nullptr, 0, img.ptr, w, 3, 0, 100, false);
                qwf::SetAllocFailureAfter(-1);
                if (!ok) {
                    EXPECT_STREQ(e.GetLastMessage(), "Memory allocation problem...") << n;
                } else {
                    EXPECT_EQ(jigtest::TableHash(e), pieces) << threads << " threads, " << dense << ", " << n;
                }
            }
        }
}

}  // namespace

namespace {

// A square wave of `teeth` teeth (4 nodes each) of height h along a knife.
void SquareWave(JigKnife& k, int teeth, float h)
{
    jigtest::SetStraight(k);
    k.nodeCount = 4 * teeth;
    for (int t = 0; t < teeth; ++t) {
        const float a = (2.0f * t + 0.5f) / (2.0f * teeth);
        const float b = a + 1.0f / (2.0f * teeth);
        const float u[4] = {a, a, b, b};
        const float v[4] = {0.0f, h, h, 0.0f};
        for (int j = 0; j < 4; ++j) {
            k.u[4 * t + j] = u[j];
            k.h[4 * t + j] = v[j];
            k.s[4 * t + j] = 0.0f;
        }
    }
}

TEST(JigcrafterCut, TooManyPiecesEndTheCut)
{
    // Every grid segment carries two extra knives with 16 teeth, one on each side: each tooth
    // closes a region, far more than the table may hold.
    const int32_t w = 3000, h = 2000;
    const int cells = 50;
    CJigcrafter e;
    ASSERT_TRUE(BuildGrid(e, cells, cells, false, 0.0f, 1, 4 * (cells - 1) * cells));
    const int xl = e.GetXLineCount(), kpr = e.GetKnotsPerRow();
    JigExtraKnife* x = e.GetExtraKnives();
    int n = 0;
    for (int row = 0; row < cells; ++row)
        for (int line = 0; line < xl; ++line)
            for (int side = 0; side < 2; ++side, ++n) {
                SquareWave(x[n], 16, side ? 0.08f : -0.08f);
                x[n].knotA = row * kpr + line + 1;
                x[n].knotB = (row + 1) * kpr + line + 1;
            }
    for (int line = 0; line < xl; ++line)
        for (int c = 0; c < cells; ++c)
            for (int side = 0; side < 2; ++side, ++n) {
                SquareWave(x[n], 16, side ? 0.08f : -0.08f);
                x[n].knotA = (line + 1) * kpr + c;
                x[n].knotB = (line + 1) * kpr + c + 1;
            }
    ASSERT_EQ(n, e.GetExtraKnifeCount());
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 255);
    EXPECT_FALSE(e.Cut(w, h, mask.data(), w, nullptr, 0, 0, 0, 100, false));
    EXPECT_EQ(std::tuple(std::string(e.GetLastMessage()), std::string(e.GetLastCaption()), e.GetPieceCount()),
              std::tuple("Too many (>100'000!) pieces...", "Error!", 100000));
}

}  // namespace

// Outside a cut the reference fill's callbacks see a barrier everywhere and fill nothing.
TEST(JigcrafterCut, FillCallbacksOutsideACut)
{
    CJigcrafter e;
    for (void* context : {static_cast<void*>(&e), static_cast<void*>(nullptr)}) {
        EXPECT_TRUE(CJigcrafter::IsKnifePixel(0, 0, context));
        EXPECT_TRUE(CJigcrafter::IsKnifeBit(0, 0, context));
        EXPECT_FALSE(CJigcrafter::FillSpan(0, 0, 1, context));
    }
}
