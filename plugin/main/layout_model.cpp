/*
 * This code keeps the cut layout of a picture. It holds a lattice of knots with small random
 * offsets and grid lines stored as fractions of the picture. Knives come in three families: row
 * knives on the x lines, column knives on the y lines, and extra knives joining two chosen knots.
 * SetGridSize rebuilds the lattice and both grid knife blocks from the line counts, and the shape
 * setters then fill knives from the Cutter's shape through SetKnifeShape, adding random variation
 * scaled by the Cutter's amplitudes. Each knife may own an outline cache, freed before its record
 * is dropped or its block rebuilt, so records past the extra count are kept zeroed.
 * UpdateSelectionState derives the selection flags from the knives and, in Layout mode, shows
 * common values in the Cutter and enables main controls through m_pSink.
 */
#include <climits>
#include "plugin/main/layout_model.h"
#include "plugin/main/layout_model_impl.h"

#include "platform/qw_random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// This lets a call name the type, as Clamp<int64_t> does below when the arguments differ in width.
template <typename T> T Clamp(T v, T lo, T hi) { return std::clamp(v, lo, hi); }

// Callers divide the result by 32767, treating it as a fraction of that value.
float Rnd() { return static_cast<float>(qwp::Random15()); }
}  // namespace

CLayoutModel::CLayoutModel() = default;

CLayoutModel::~CLayoutModel()
{
    // Only the outline caches are released here; the knife records themselves live in the model's
    // memory blocks.
    ReleaseKnifeCaches();
}

// ---------------------------------------------------------------------------------------------
// Knife blocks

void CLayoutModel::FreeOutline(KnifeRecord& knife)
{
    // Resetting the pointer and count makes a second call on the same knife do nothing.
    delete knife.pOutline;
    knife.pOutline = nullptr;
    knife.outlinePoints = 0;
}

void CLayoutModel::ReleaseKnifeCaches()
{
    KnifeRecord* rows = RowKnives();
    for (int32_t i = 0; i < m_rowCount; ++i)
        FreeOutline(rows[i]);
    KnifeRecord* cols = ColumnKnives();
    for (int32_t i = 0; i < m_colCount; ++i)
        FreeOutline(cols[i]);
    // Extra records beyond the count are kept zero-filled, so only the counted ones hold caches.
    ExtraKnifeRecord* extras = ExtraKnives();
    for (int32_t i = 0; i < m_extraCount; ++i)
        FreeOutline(extras[i].knife);
}

// Shrinking frees and zero-fills the dropped records. Raising the count touches no record, so
// callers zero those records first, as ReserveExtraKnives does.
void CLayoutModel::SetExtraCount(int32_t n)
{
    ExtraKnifeRecord* extras = ExtraKnives();
    for (int32_t i = n; i < m_extraCount; ++i) {
        FreeOutline(extras[i].knife);
        std::memset(&extras[i], 0, sizeof(ExtraKnifeRecord));
    }
    m_extraCount = n;
}

KnifeRecord* CLayoutModel::GetKnife(int32_t index, bool rowFamily, bool extraFamily) const
{
    // The extra family takes precedence over rowFamily. A negative index, or one past the family's
    // count, gives null.
    if (index < 0)
        return nullptr;
    if (extraFamily)
        return index < m_extraCount ? &ExtraKnives()[index].knife : nullptr;
    if (rowFamily)
        return index < m_rowCount ? &RowKnives()[index] : nullptr;
    return index < m_colCount ? &ColumnKnives()[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Grid and defaults

CLayoutModel::GridCounts CLayoutModel::CountsOfGrid(int xLines, int yLines)
{
    GridCounts g{};
    g.xl = Clamp(xLines, 0, kGridMaxLines);
    g.yl = Clamp(yLines, 0, kGridMaxLines);
    // Three x lines and two y lines give 5 × 4 = 20 knots, 3 × 3 = 9 row knives and 2 × 4 = 8
    // column knives. The lattice has one edge knot row and column on each side.
    g.knots = (g.xl + 2) * (g.yl + 2);
    g.rows = g.xl * (g.yl + 1);
    g.columns = g.yl * (g.xl + 1);
    return g;
}

bool CLayoutModel::SetGridSize(int columns, int rows, bool force, bool clearExtras)
{
    // Cell counts become line counts, so 3 columns give 2 x lines, and each is held to
    // 0..kGridMaxLines.
    const GridCounts g = CountsOfGrid(columns - 1, rows - 1);
    const int xl = g.xl;
    const int yl = g.yl;
    const int kpr = xl + 2;
    const int kr = yl + 2;
    const bool latticeMatches = m_knots.GetData() && m_knotsPerRow == kpr && m_knotRows == kr &&
                                m_knotCount == g.knots;
    // Without force, unchanged counts over an existing lattice return true at once. Knots, knives,
    // picks and extra knives all stay, even when clearExtras is set.
    if (!force && xl == m_xLineCount && yl == m_yLineCount && latticeMatches)
        return true;

    // A direction whose count changed (every direction when forced) is spaced evenly.
    if (force || xl != m_xLineCount) {
        // Two lines give 1/3 and 2/3. A direction whose count is unchanged keeps its lines unless
        // the call is forced.
        const float step = 1.0f / static_cast<float>(xl + 1);
        float sum = 0.0f;
        std::generate(m_xLines, m_xLines + xl, [&] { return sum += step; });
    }
    if (force || yl != m_yLineCount) {
        const float step = 1.0f / static_cast<float>(yl + 1);
        float sum = 0.0f;
        std::generate(m_yLines, m_yLines + yl, [&] { return sum += step; });
    }

    // Caches of the old knives go before their blocks do.
    ReleaseKnifeCaches();
    m_xLineCount = static_cast<uint16_t>(xl);
    m_yLineCount = static_cast<uint16_t>(yl);
    // The picks, the last knife and the selection flag refer to the old lattice, so they are
    // reset.
    m_pickedKnotCount = 0;
    m_lastKnife = -1;
    m_flags[kFlagSelected] = 0;

    const size_t knots = static_cast<size_t>(g.knots);
    // A failed knot allocation leaves no lattice and no grid knives, and the call returns false.
    if (!m_knots.AllocZeroed(knots * sizeof(KnotRecord))) {
        m_knotsPerRow = m_knotRows = 0;
        m_knotCount = 0;
        m_rowCount = m_colCount = 0;
        m_rowKnives.Free();
        m_colKnives.Free();
        return false;
    }
    m_knotsPerRow = static_cast<uint16_t>(kpr);
    m_knotRows = static_cast<uint16_t>(kr);
    m_knotCount = static_cast<int32_t>(knots);
    // Every new knot takes an offset from the current knot amplitude.
    RandomizeKnots(true);

    const int32_t rowCount = g.rows;
    const int32_t colCount = g.columns;
    // The counts stay zero until both blocks exist. A failure therefore leaves no counted knife in
    // a missing block, while the lattice remains.
    m_rowCount = m_colCount = 0;
    bool ok = m_rowKnives.AllocZeroed(static_cast<size_t>(rowCount) * sizeof(KnifeRecord)) &&
              m_colKnives.AllocZeroed(static_cast<size_t>(colCount) * sizeof(KnifeRecord));
    if (ok) {
        m_rowCount = rowCount;
        m_colCount = colCount;
        for (int32_t i = 0; i < rowCount; ++i) {
            // Grid knives start with tips 100, thickness 3 and no nodes; callers give them a shape
            // afterwards.
            RowKnives()[i].tipsSize = 100;
            RowKnives()[i].thickness = 3;
        }
        for (int32_t i = 0; i < colCount; ++i) {
            ColumnKnives()[i].tipsSize = 100;
            ColumnKnives()[i].thickness = 3;
        }
    }
    // Extra knives are cleared only on request, so ChangeGridLine keeps its remapped ones.
    if (clearExtras)
        SetExtraCount(0);
    return ok;
}

int CLayoutModel::ColumnsForRows(int rows) const
{
    rows = Clamp(rows, 1, kGridMaxLines);
    if (m_imageH <= 0)
        return 1;
    // The result is rows × W / H, rounded down and clamped: 2 rows on 1600 × 900 give 3 columns.
    // With no height the answer is 1.
    const int64_t c = static_cast<int64_t>(rows) * m_imageW / m_imageH;
    return static_cast<int>(Clamp<int64_t>(c, 1, kGridMaxLines));
}

int CLayoutModel::RowsForColumns(int columns) const
{
    columns = Clamp(columns, 1, kGridMaxLines);
    int result = 1;
    if (m_imageW > 0) {
        // The estimate is columns × H / W, rounded down: 2 columns on 900 × 1600 give 3 rows.
        // ColumnsForRows(3) gives 1, not 2, while ColumnsForRows(4) gives 2, so 4 rows are
        // returned.
        const int64_t r = static_cast<int64_t>(columns) * m_imageH / m_imageW;
        result = static_cast<int>(Clamp<int64_t>(r, 1, kGridMaxLines));
    }
    // The estimate rounds down: one row more may give the columns back (one less never can, as
    // the columns grow with the rows).
    if (ColumnsForRows(result) != columns && ColumnsForRows(result + 1) == columns)
        ++result;
    return Clamp(result, 1, kGridMaxLines);
}

void CLayoutModel::DefaultKnifeShape(KnifeRecord& knife)
{
    // The U values mirror each other about 0.5, so meanU comes out at 0.5.
    static const float kU[5] = {0.434f, 0.3515f, 0.5f, 0.6485f, 0.566f};
    static const float kH[5] = {0.0f, -0.165f, -0.297f, -0.165f, 0.0f};
    knife.nodeCount = 5;
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
        knife.U[i] = kU[i];
        knife.H[i] = kH[i];
        knife.S[i] = 0.5f;
        sum += kU[i];
    }
    knife.meanU = sum / 5.0f;
    knife.length = 0.0f;
    knife.tipsSize = 100;
    knife.thickness = 3;
}

// Two cells on the shorter side of the picture, square ones as near as may be.
void CLayoutModel::DefaultGridSize(int& columns, int& rows) const
{
    // A square picture takes the second branch: 2 columns and RowsForColumns(2) rows.
    if (m_imageW > m_imageH) {
        rows = 2;
        columns = ColumnsForRows(2);
    } else {
        columns = 2;
        rows = RowsForColumns(2);
    }
}

bool CLayoutModel::DefaultLayout()
{
    int columns;
    int rows;
    DefaultGridSize(columns, rows);
    // This call is not forced. With the size unchanged, the lattice and extra knives are kept, but
    // the grid knives still get the default shape.
    if (!SetGridSize(columns, rows, false, true))
        return false;
    for (int32_t i = 0; i < m_rowCount; ++i)
        DefaultKnifeShape(RowKnives()[i]);
    for (int32_t i = 0; i < m_colCount; ++i)
        DefaultKnifeShape(ColumnKnives()[i]);
    UpdateSelectionState();
    return true;
}

// The default layout built from scratch, where a last layout could not be read: the grid is
// rebuilt even when its size is unchanged, so that nothing of a read that ran out of memory
// stays behind.
bool CLayoutModel::ForcedDefaultLayout()
{
    int columns;
    int rows;
    DefaultGridSize(columns, rows);
    // The forced call respaces and rebuilds everything. DefaultLayout's own unforced call then
    // finds the size matching and only sets shapes, so the knots are not randomized twice.
    if (!SetGridSize(columns, rows, true, true))
        return false;
    return DefaultLayout();
}

// ---------------------------------------------------------------------------------------------
// Knots

void CLayoutModel::RandomizeKnots(bool all)
{
    KnotRecord* knots = Knots();
    if (!knots)  // no lattice; a lattice holds four knots at least
        return;
    const float a = m_knotAmplitude;
    auto treat = [&](KnotRecord& k) {
        // Offsets lie between -a and a: with a = 0.5, Rnd() = 0 gives -0.5 and Rnd() = 32767 gives
        // 0.5. An amplitude up to 0.001 puts every treated knot at zero offset.
        if (a > 0.001f) {
            k.x = a * (2.0f * Rnd()) / 32767.0f - a;
            k.y = a * (2.0f * Rnd()) / 32767.0f - a;
        } else {
            k.x = 0.0f;
            k.y = 0.0f;
        }
    };
    // A full pass also runs when nothing is selected.
    if (all || !m_flags[kFlagSelected]) {
        for (int32_t i = 0; i < m_knotCount; ++i)
            treat(knots[i]);
        return;
    }
    // Only the knots at which a selected knife ends.
    CQWF_Mem marks;
    // If the marks cannot be allocated, no knot moves.
    if (!marks.AllocZeroed(static_cast<size_t>(m_knotCount)))
        return;
    uint8_t* mark = marks.GetData();
    const int32_t e = m_knotsPerRow;
    const int xl = m_xLineCount;
    for (int32_t k = 0; k < m_rowCount; ++k) {
        if (!RowKnives()[k].selected)
            continue;
        // Row knife k joins knot (row, line + 1) to knot (row + 1, line + 1). Knot column c sits
        // on x line c - 1, and column 0 is the left edge. The loop only runs when there are x
        // lines.
        const int32_t row = k / xl;
        const int32_t line = k % xl;
        mark[row * e + line + 1] = 1;
        mark[(row + 1) * e + line + 1] = 1;
    }
    for (int32_t k = 0; k < m_colCount; ++k) {
        if (!ColumnKnives()[k].selected)
            continue;
        // Column knife k joins the knots at columns col and col + 1 of knot row line + 1.
        const int32_t line = k / (xl + 1);
        const int32_t col = k % (xl + 1);
        mark[(line + 1) * e + col] = 1;
        mark[(line + 1) * e + col + 1] = 1;
    }
    for (int32_t k = 0; k < m_extraCount; ++k) {
        const ExtraKnifeRecord& x = ExtraKnives()[k];
        if (!x.knife.selected)
            continue;
        // An extra knife whose knots are out of range marks nothing.
        if (IsKnot(x.knotA))
            mark[x.knotA] = 1;
        if (IsKnot(x.knotB))
            mark[x.knotB] = 1;
    }
    for (int32_t i = 0; i < m_knotCount; ++i)
        if (mark[i])
            treat(knots[i]);
}

void CLayoutModel::GetKnotPosition(int column, int row, double width, double height,
                                   double originX, double originY, double& x, double& y) const
{
    x = 0.0;
    y = 0.0;
    if (!IsKnotCell(column, row)) {  // (no lattice: no cell)
        x -= originX;
        y -= originY;
        return;
    }
    const KnotRecord& k = Knots()[row * m_knotsPerRow + column];
    x = KnotCoordinate(m_xLines, m_xLineCount, column, k.x) * width - originX;
    y = KnotCoordinate(m_yLines, m_yLineCount, row, k.y) * height - originY;
    // The last knot column and row are pinned to the picture's right and bottom edges, whatever
    // their offsets.
    if (column == m_knotsPerRow - 1)
        x = width - originX;
    if (row == m_knotRows - 1)
        y = height - originY;
}

void CLayoutModel::GetKnotPositionByIndex(int32_t index, double width, double height,
                                          double originX, double originY, double& x,
                                          double& y) const
{
    if (!IsKnot(index)) {  // no such knot, or no lattice
        x = 0.0;
        y = 0.0;
        return;
    }
    // Index 7 with 5 knots per row is column 2 of row 1.
    GetKnotPosition(index % m_knotsPerRow, index / m_knotsPerRow, width, height, originX, originY,
                    x, y);
}

int32_t CLayoutModel::RemapKnotIndex(int32_t index, bool inserting, bool vertical, int line) const
{
    return RemapKnot(index, m_knotsPerRow, m_knotCount, inserting, vertical, line);
}

int32_t CLayoutModel::RemapKnot(int32_t index, int32_t knotsPerRow, int32_t knotCount,
                                bool inserting, bool vertical, int line)
{
    const int32_t e = knotsPerRow;
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(knotCount))  // (no lattice: no knot)
        return -1;
    int32_t r = index / e;
    int32_t c = index % e;
    if (inserting) {
        if (vertical)
            return c + (line < c ? 1 : 0) + r * (e + 1);
        // For a y line, the rows past `line` move down by one and the row length stays the same.
        return line < r ? c + e * (r + 1) : c + e * r;
    }
    // The knot column (row) line + 1 goes; those after it move back by one.
    const int32_t d = line + 1;
    int32_t& k = vertical ? c : r;
    if (k >= d) {
        if (k == d)
            return -1;
        --k;
    }
    return c + r * (vertical ? e - 1 : e);
}

bool CLayoutModel::CanInsertGridLine(bool vertical, double x, double y) const
{
    // A direction holds at most 99 lines.
    if ((vertical ? m_xLineCount : m_yLineCount) >= 99)
        return false;
    // Asked on the splitter rulers, which lie beside the picture: only the position along the
    // lines' axis counts, as when the line is inserted.
    const LayoutView& v = m_view;
    if (vertical ? !(v.previewL < x && x < v.previewR) : !(v.previewT < y && y < v.previewB))
        return false;
    const double f = PointFraction(vertical, x, y);
    // The fraction is checked as well, because the preview span maps onto the imageL..imageR (or
    // imageT..imageB) span, not straight onto the whole picture.
    return f >= 0.0 && f <= 1.0;
}

double CLayoutModel::PointFraction(bool vertical, double x, double y) const
{
    const LayoutView& v = m_view;
    if (vertical)
        return (v.imageL + (x - v.previewL) * (v.imageR - v.imageL) / (v.previewR - v.previewL)) / m_imageW;
    return (v.imageT + (y - v.previewT) * (v.imageB - v.imageT) / (v.previewB - v.previewT)) / m_imageH;
}

// ---------------------------------------------------------------------------------------------
// Knife parameters

void CLayoutModel::SetKnivesThickness(int value, bool razor, bool onlySelected)
{
    // The razor flag is model-wide and is set whatever the scope.
    m_flags[kFlagRazor] = razor ? 1 : 0;
    ForEachConsidered(onlySelected, [&](KnifeRecord& k, bool) { k.thickness = value; });
}

void CLayoutModel::SetKnivesTips(int value, bool onlySelected)
{
    ForEachConsidered(onlySelected, [&](KnifeRecord& k, bool) { k.tipsSize = value; });
}

// The value shared by the knives in scope; when they differ, the mean clamped to lo..hi.
template <typename Field>
int CLayoutModel::CommonKnifeValue(bool onlySelected, bool& mixed, Field field, int none, int lo,
                                   int hi) const
{
    mixed = false;
    int64_t n = 0;
    int64_t sum = 0;
    int first = 0;
    ForEachConsidered(onlySelected, [&](KnifeRecord& k, bool) {
        const int v = k.*field;
        if (n == 0)
            first = v;
        else if (v != first)
            mixed = true;
        sum += v;
        ++n;
    });
    // For example, tips 40, 60 and 60 are mixed, and their mean 53 (integer division) is clamped
    // to lo..hi. No knife in scope gives `none`, with mixed left false.
    if (n == 0)
        return none;
    if (!mixed)
        return first;
    return static_cast<int>(Clamp<int64_t>(sum / n, lo, hi));
}

int CLayoutModel::GetKnivesCommonA(bool onlySelected, bool& mixed) const
{
    // Tips have no practical lower bound, a top of 100, and 100 when no knife is in scope.
    return CommonKnifeValue(onlySelected, mixed, &KnifeRecord::tipsSize, 100, INT32_MIN, 100);
}

int CLayoutModel::GetKnivesCommonB(bool onlySelected, bool& mixed) const
{
    // Thickness is held to 1..100 and is 1 when no knife is in scope.
    return CommonKnifeValue(onlySelected, mixed, &KnifeRecord::thickness, 1, 1, 100);
}

int CLayoutModel::SetKnifeShape(KnifeRecord& knife, float amplitudeS, float amplitudeH,
                                float amplitudeU, bool onlySelectedNodes, bool flip,
                                bool flipAcross, bool takeSizes)
{
    static const KnifeShape kEmpty{};
    // Without a Cutter the shape is empty, so the knife gets no nodes and 0 is returned.
    const KnifeShape& shape = m_pCutter ? m_pCutter->shape : kEmpty;
    const int count = std::min<int>(shape.nodeCount, kKnifeMaxNodes);
    // A knife whose node count differs takes the Cutter's nodes as its base. The flip is
    // cancelled, so a shape taken this way is never mirrored.
    if (count != knife.nodeCount) {
        knife.nodeCount = count;
        std::copy_n(shape.U, count, knife.U);
        std::copy_n(shape.H, count, knife.H);
        std::copy_n(shape.S, count, knife.S);
        flip = false;
    }
    // Tips and thickness come from the Cutter only when takeSizes is set and a Cutter exists.
    if (takeSizes && m_pCutter) {
        knife.tipsSize = m_pCutter->tipsSize;
        knife.thickness = m_pCutter->thickness;
    }
    knife.meanU = 0.0f;
    knife.length = 0.0f;
    if (count == 0)
        return 0;
    // A flip across negates H. A flip along mirrors U about 0.5 and reverses all three arrays, so
    // the nodes still run in ascending U.
    if (flip) {
        if (flipAcross) {
            for (int i = 0; i < count; ++i)
                knife.H[i] = -knife.H[i];
        } else {
            for (int i = 0; i < count; ++i)
                knife.U[i] = 1.0f - knife.U[i];
            std::reverse(knife.U, knife.U + count);
            std::reverse(knife.H, knife.H + count);
            std::reverse(knife.S, knife.S + count);
        }
    }
    // Each amplitude is squared, so 0.5 gives 0.25. S then moves by up to ±0.25 around the
    // Cutter's node and is clamped to 0..1, while H and U move by up to half their square each
    // way. H is not clamped.
    const float a = amplitudeS * amplitudeS;
    const float b = amplitudeH * amplitudeH;
    const float c = amplitudeU * amplitudeU;
    for (int i = 0; i < count; ++i) {
        // Each node handled here is rebuilt from the Cutter's node plus noise.
        if (onlySelectedNodes && !shape.selected[i])
            continue;
        const float s = a * 2.0f * Rnd() / 32767.0f - a + static_cast<float>(shape.S[i]);
        knife.S[i] = Clamp(s, 0.0f, 1.0f);
        knife.H[i] = b * Rnd() / 32767.0f - b / 2.0f + static_cast<float>(shape.H[i]);
        const float u = c * Rnd() / 32767.0f - c / 2.0f + static_cast<float>(shape.U[i]);
        knife.U[i] = Clamp(u, 0.0f, 1.0f);
    }
    // meanU is recomputed over all nodes, jittered or not.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += knife.U[i];
    knife.meanU = sum / static_cast<float>(count);
    return count;
}

void CLayoutModel::CloneShapeToKnives(bool onlySelected, float a, float b, float c,
                                      bool onlySelectedNodes)
{
    ForEachConsidered(onlySelected, [&](KnifeRecord& k, bool) {
        // Nothing is flipped and no sizes are taken, so only nodes change while tips and thickness
        // stay.
        SetKnifeShape(k, a, b, c, onlySelectedNodes, false, false, false);
    });
}

void CLayoutModel::FlipKnivesAcross(bool onlySelected, float a, float b, float c)
{
    // Flips work only on the Cutter's selected nodes.
    ForEachConsidered(onlySelected,
                      [&](KnifeRecord& k, bool) { SetKnifeShape(k, a, b, c, true, true, true, false); });
}

void CLayoutModel::FlipKnivesAlong(bool onlySelected, float a, float b, float c)
{
    ForEachConsidered(onlySelected, [&](KnifeRecord& k, bool) {
        SetKnifeShape(k, a, b, c, true, true, false, false);
    });
}

void CLayoutModel::GetKnifeExtent(const KnifeRecord& knife, float& extentU, float& extentH)
{
    extentU = 0.0f;
    extentH = 0.0f;
    // The extents are the ranges of U and H over the nodes; a knife with no nodes gets zero for
    // both.
    const int n = Clamp(knife.nodeCount, 0, kKnifeMaxNodes);
    if (n == 0)
        return;
    float minU = knife.U[0], maxU = knife.U[0], minH = knife.H[0], maxH = knife.H[0];
    for (int i = 1; i < n; ++i) {
        minU = std::min(minU, knife.U[i]);
        maxU = std::max(maxU, knife.U[i]);
        minH = std::min(minH, knife.H[i]);
        maxH = std::max(maxH, knife.H[i]);
    }
    extentU = maxU - minU;
    extentH = maxH - minH;
}

void CLayoutModel::EqualizeKnob(KnifeRecord& knife, double width, double height, double scale)
{
    // Fewer than two nodes, or a zero scale, leaves the tips as they are.
    if (knife.nodeCount < 2 || scale == 0.0)
        return;
    float eu;
    float eh;
    GetKnifeExtent(knife, eu, eh);
    // d is the knife's length relative to the reference, and the larger ratio sets the tips so
    // that the knob fits in both directions. With reference width 0.2 and scale 100, a knife of
    // length 200 and U extent 0.4 gets ratio 2 × 0.4 / 0.2 = 4 and tips 100 / 4 + 0.5, so 25. The
    // reference itself gets its own tips back.
    const double d = knife.length / scale;
    const double ru = width != 0.0 ? d * eu / width : 0.0;
    const double rh = height != 0.0 ? d * eh / height : 0.0;
    const double m = std::max(ru, rh);
    // A knob without extent (or a knife without length) would divide by zero: it keeps the
    // largest size.
    double t = (m > 0.0 && std::isfinite(m)) ? 100.0 / m + 0.5 : 100.0;
    t = std::fmin(t, 100.0);
    // The result never exceeds 100 and never drops below 1.
    knife.tipsSize = Clamp(static_cast<int>(t), 1, 100);
}

bool CLayoutModel::CanEqualizeKnobs(bool onlySelected) const
{
    int n = 0;
    ForEachConsidered(onlySelected, [&](KnifeRecord& k, bool) {
        // Only knives with a measured length and at least two nodes count, and at least two such
        // knives are required.
        if (k.length > 0.0f && k.nodeCount > 1)
            ++n;
    });
    return n >= 2;
}

// ---------------------------------------------------------------------------------------------
// Knife clipboard and the Cutter

void CLayoutModel::CopyKnife(int32_t index, bool rowFamily, bool extraFamily)
{
    const KnifeRecord* src = nullptr;
    // An index of -1 copies the first knife in the selected scope.
    if (index == -1) {
        ForEachConsidered(true, [&](KnifeRecord& k, bool) {
            if (!src)
                src = &k;
        });
    } else {
        src = GetKnife(index, rowFamily, extraFamily);
    }
    if (!src)
        return;
    m_clipboard = *src;
    m_clipboard.pOutline = nullptr;  // the cache stays with its knife
    m_clipboard.outlinePoints = 0;
    m_clipboardEmpty = false;
}

void CLayoutModel::PasteKnifeShape(int32_t index, bool rowFamily, bool extraFamily)
{
    if (m_clipboardEmpty)
        return;
    // Paste copies the shape, the flips and the sizes, but not selection, visibility or the
    // outline cache, and resets the length to zero.
    KnifeRecord* k = GetKnife(index, rowFamily, extraFamily);
    if (!k)
        return;
    const KnifeRecord& c = m_clipboard;
    k->flipAcross = c.flipAcross;
    k->flipAlong = c.flipAlong;
    k->tipsSize = c.tipsSize;
    k->thickness = c.thickness;
    k->nodeCount = c.nodeCount;
    std::memcpy(k->U, c.U, sizeof k->U);
    std::memcpy(k->H, c.H, sizeof k->H);
    std::memcpy(k->S, c.S, sizeof k->S);
    k->meanU = c.meanU;
    k->length = 0.0f;
}

void CLayoutModel::SendKnifeToCutter(const KnifeRecord& knife)
{
    if (!m_pCutter)
        return;
    // The shape starts zeroed, so nodes past nodeCount reach the Cutter as zero.
    KnifeShape shape{};
    const int n = Clamp(knife.nodeCount, 0, kKnifeMaxNodes);
    shape.nodeCount = static_cast<uint8_t>(n);
    std::copy_n(knife.U, n, shape.U);
    std::copy_n(knife.H, n, shape.H);
    std::copy_n(knife.S, n, shape.S);
    m_pSink->CutterSetShape(shape);
}

// ---------------------------------------------------------------------------------------------
// Selection

int CLayoutModel::GetKnivesSelectionState() const
{
    // This counts over all knives: 0 when none is selected, 1 when all are, and 2 for some.
    int64_t n = 0;
    int64_t sel = 0;
    ForEachConsidered(false, [&](KnifeRecord& k, bool) {
        ++n;
        if (k.selected)
            ++sel;
    });
    if (sel == 0)
        return 0;
    return sel == n ? 1 : 2;
}

void CLayoutModel::UpdateSelectionState()
{
    bool gridSel = false;
    bool extraSel = false;
    // Each loop stops at the first selected knife of its kind.
    for (int32_t i = 0; i < m_rowCount && !gridSel; ++i)
        gridSel = RowKnives()[i].selected != 0;
    for (int32_t i = 0; i < m_colCount && !gridSel; ++i)
        gridSel = ColumnKnives()[i].selected != 0;
    for (int32_t i = 0; i < m_extraCount && !extraSel; ++i)
        extraSel = ExtraKnives()[i].knife.selected != 0;
    m_flags[kFlagSelected] = (gridSel || extraSel) ? 1 : 0;
    // Extra-only means that extra knives are selected and no grid knife is.
    m_flags[kFlagExtraOnly] = (!gridSel && extraSel) ? 1 : 0;
    // m_lastKnife keeps a value only while something is selected.
    if (!m_flags[kFlagSelected])
        m_lastKnife = -1;
    if (!m_layoutMode)
        return;
    bool shown = false;
    bool hidden = false;
    bool extra = false;
    // The shown, hidden and extra flags describe the knives in selected scope and drive the Show,
    // Hide and delete buttons.
    ForEachConsidered(true, [&](KnifeRecord& k, bool isExtra) {
        if (k.hidden)
            hidden = true;
        else
            shown = true;
        if (isExtra)
            extra = true;
    });
    m_flags[kFlagSomeShown] = shown ? 1 : 0;
    m_flags[kFlagSomeHidden] = hidden ? 1 : 0;
    m_flags[kFlagSomeExtra] = extra ? 1 : 0;
    if (m_pCutter)
        ShowCommonInCutter();
    UpdateKnifeButtons();
}

void CLayoutModel::ShowCommonInCutter()
{
    bool mixedA = false;
    bool mixedB = false;
    // These are the tips and thickness of the selected scope, each with its mixed flag.
    const int tips = GetKnivesCommonA(true, mixedA);
    const int thick = GetKnivesCommonB(true, mixedB);
    m_pSink->CutterShowTipsSize(tips, mixedA);
    m_pSink->CutterShowKnifeThickness(thick, mixedB, m_flags[kFlagRazor] != 0);
}

void CLayoutModel::UpdateKnifeButtons()
{
    if (!m_layoutMode)
        return;
    m_pSink->EnableControl("Main_DelKnives", m_flags[kFlagSomeExtra] != 0);
    m_pSink->EnableControl("Main_Show", m_flags[kFlagSomeHidden] != 0);
    m_pSink->EnableControl("Main_Hide", m_flags[kFlagSomeShown] != 0);
}

void CLayoutModel::SelectKnifeRange(uint8_t value, int32_t fromIndex, bool fromIsRow,
                                    int32_t toIndex, bool toIsRow)
{
    const int64_t xl = m_xLineCount;
    // Knives are placed on a doubled grid: row knife (band, line) sits at x = 2·line + 1, y =
    // 2·band, and column knife (line, col) at x = 2·col, y = 2·line + 1. With 2 x lines, row knife
    // 3 sits at (3, 2) and column knife 4 at (2, 3).
    auto place = [&](int32_t k, bool isRow, int64_t& x, int64_t& y) -> bool {
        if (k < 0)
            return false;
        if (isRow) {
            if (k >= m_rowCount)  // (no x lines: no row knives)
                return false;
            x = 2 * (k % xl) + 1;
            y = 2 * (k / xl);
        } else {
            if (k >= m_colCount)
                return false;
            x = 2 * (k % (xl + 1));
            y = 2 * (k / (xl + 1)) + 1;
        }
        return true;
    };
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // An invalid end selects nothing, and extra knives are never touched.
    if (!place(fromIndex, fromIsRow, x0, y0) || !place(toIndex, toIsRow, x1, y1))
        return;
    const int64_t left = std::min(x0, x1), right = std::max(x0, x1);
    const int64_t top = std::min(y0, y1), bottom = std::max(y0, y1);
    for (int32_t k = 0; k < m_rowCount; ++k) {
        int64_t x = 0, y = 0;
        place(k, true, x, y);
        // Every grid knife inside the rectangle spanned by the two ends takes `value`, so a value
        // of 0 clears the selection there.
        if (x >= left && x <= right && y >= top && y <= bottom)
            RowKnives()[k].selected = value;
    }
    for (int32_t k = 0; k < m_colCount; ++k) {
        int64_t x = 0, y = 0;
        place(k, false, x, y);
        if (x >= left && x <= right && y >= top && y <= bottom)
            ColumnKnives()[k].selected = value;
    }
    UpdateSelectionState();
}

// ---------------------------------------------------------------------------------------------
// Extra knives

bool CLayoutModel::ReserveExtraKnives(int64_t n)
{
    if (n <= 0)
        return true;
    const size_t held = m_extraKnives.GetSize() / sizeof(ExtraKnifeRecord);
    if (held < static_cast<size_t>(n)) {
        // Room grows with slack: n plus the larger of n / 10 and 100, so asking for 50 gives 150
        // records.
        const int64_t grown = n + std::max<int64_t>(n / 10, 100);
        const size_t bytes = static_cast<size_t>(grown) * sizeof(ExtraKnifeRecord);
        bool ok = m_extraKnives.GetData() ? m_extraKnives.Resize(bytes)
                                          : (m_extraKnives.AllocZeroed(bytes) != nullptr);
        // A failed allocation returns false before any record is zeroed.
        if (!ok)
            return false;
    }
    // The records from the count up to n start zeroed (none when n is not above the count).
    std::memset(ExtraKnives() + m_extraCount, 0,
                static_cast<size_t>(std::max<int64_t>(n - m_extraCount, 0)) * sizeof(ExtraKnifeRecord));
    return true;
}

bool CLayoutModel::CanAddExtraKnife(int32_t a, int32_t b) const
{
    if (a == b || !IsKnot(a) || !IsKnot(b))
        return false;
    // A difference of 1 or of knotsPerRow is refused. So is a pair that an extra knife already
    // joins, in either order.
    const int32_t d = std::abs(a - b);
    if (d == 1 || d == m_knotsPerRow)
        return false;
    const ExtraKnifeRecord* x = ExtraKnives();
    for (int32_t i = 0; i < m_extraCount; ++i)
        if ((x[i].knotA == a && x[i].knotB == b) || (x[i].knotA == b && x[i].knotB == a))
            return false;
    return true;
}

void CLayoutModel::AddExtraKnife(int32_t a, int32_t b)
{
    // Nothing is added once the count has reached kLayoutMaxExtraKnives.
    if (m_extraCount + 1 >= kLayoutMaxExtraKnives + 1 || !CanAddExtraKnife(a, b))
        return;
    // When room cannot be made, every extra knife is dropped.
    if (!ReserveExtraKnives(m_extraCount + 1)) {
        SetExtraCount(0);
        return;
    }
    // ReserveExtraKnives zeroed this record, so the knife starts with no nodes and SetKnifeShape
    // copies the Cutter's shape and sizes into it.
    ExtraKnifeRecord& x = ExtraKnives()[m_extraCount];
    ++m_extraCount;
    x.knife.hidden = 0;
    x.knife.selected = 0;
    x.knife.tipsSize = 100;
    x.knife.thickness = 3;
    x.knotA = a;
    x.knotB = b;
    float as = 0.0f, ah = 0.0f, au = 0.0f;
    if (m_pCutter) {
        as = m_pCutter->ampSmooth;
        ah = m_pCutter->ampAcross;
        au = m_pCutter->ampAlong;
    }
    SetKnifeShape(x.knife, as, ah, au, false, false, false, true);
}

void CLayoutModel::SetPickedKnots(int count, int32_t a, int32_t b)
{
    // The count is held to 0..2. The knots are stored unchecked, and UpdateAddExtraButton checks
    // them.
    m_pickedKnotCount = Clamp(count, 0, 2);
    m_pickedKnots[0] = a;
    m_pickedKnots[1] = b;
}

void CLayoutModel::UpdateAddExtraButton()
{
    if (!m_layoutMode)
        return;
    // The button is on only for a pair that an extra knife can still join.
    const bool on =
        m_pickedKnotCount == 2 && CanAddExtraKnife(m_pickedKnots[0], m_pickedKnots[1]);
    m_pSink->EnableControl("Main_AddKnives", on);
}

void CLayoutModel::UpdateExtrasButtons()
{
    // Exactly one of the two buttons is enabled.
    const bool on = GetShowExtras(m_layoutMode);
    m_pSink->EnableControl("Main_ShowExtras", !on);
    m_pSink->EnableControl("Main_HideExtras", on);
}

void CLayoutModel::ClearPendingRecords()
{
    // The pending records and their count are cleared together.
    m_pending.Free();
    m_pendingCount = 0;
}
