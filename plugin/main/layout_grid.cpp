// Editing the grid as a whole and one line at a time, the knife parameters the Cutter sets,
// knot picking and the extra knives between picked knots.
#include "plugin/main/layout_model.h"
#include "plugin/main/layout_model_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Copies the Cutter's three amplitudes into s, h and u. Without a Cutter all three stay zero, so
// SetKnifeShape then adds no random variation.
void CLayoutModel::CutterAmplitudes(float& s, float& h, float& u) const
{
    s = h = u = 0.0f;
    if (m_pCutter) {
        s = m_pCutter->ampSmooth;
        h = m_pCutter->ampAcross;
        u = m_pCutter->ampAlong;
    }
}

// ---------------------------------------------------------------------------------------------
// The grid and the knife parameters

bool CLayoutModel::ResizeGrid(int rows, int columns)
{
    // A negative count keeps the current one. With three y lines, rows becomes 4.
    if (rows < 0)
        rows = m_yLineCount + 1;
    if (columns < 0)
        columns = m_xLineCount + 1;
    // Undo is recorded only when the size really changes. An unchanged size still goes through the
    // steps below, so the knives in scope are still reshaped.
    if (rows != m_yLineCount + 1 || columns != m_xLineCount + 1)
        RecordUndo(0, kFullGrid);
    // The call is not forced and clears extra knives. If both counts and the lattice already
    // match, SetGridSize returns true at once and the extra knives stay. A failed rebuild returns
    // false after the undo state was recorded.
    if (!SetGridSize(columns, rows, false, true))
        return false;
    // After a rebuild nothing is selected, so every knife takes the Cutter's shape.
    float s, h, u;
    CutterAmplitudes(s, h, u);
    CloneShapeToKnives(true, s, h, u, false);
    RefreshOverlay();
    UpdateSelectionState();
    return true;
}

// The given amplitudes jitter the Cutter's shape onto the knives in scope. With selectedNodesOnly,
// only the Cutter's selected nodes are redone and the other nodes keep their values.
void CLayoutModel::ApplyKnifeShape(float s, float h, float u, bool selectedNodesOnly,
                                   bool recordUndo)
{
    if (recordUndo)
        RecordUndo(0, kFullShape);
    CloneShapeToKnives(true, s, h, u, selectedNodesOnly);
    Redraw();
}

// FlipKnivesAcross negates H on each knife in scope and then jitters the Cutter's selected nodes.
// A knife whose node count differs from the Cutter's just takes the Cutter's shape, unflipped.
void CLayoutModel::ApplyKnifeShapeFlipH(float s, float h, float u)
{
    RecordUndo(0, kFullShape);
    FlipKnivesAcross(true, s, h, u);
    Redraw();
}

// This works as the flip across, but along the knife: U is mirrored about 0.5 and the node order
// is reversed.
void CLayoutModel::ApplyKnifeShapeFlipU(float s, float h, float u)
{
    RecordUndo(0, kFullShape);
    FlipKnivesAlong(true, s, h, u);
    Redraw();
}

void CLayoutModel::SetKnifeThickness(int thickness, bool razor)
{
    RecordUndo(0, kFullThickness);
    // Thickness is held to 1..100, so 0 gives 1 and 250 gives 100. The razor flag belongs to the
    // whole model, not to each knife.
    SetKnivesThickness(std::clamp(thickness, 1, 100), razor, true);
    Redraw();
}

void CLayoutModel::SetTipsSize(int tips)
{
    RecordUndo(0, kFullTips);
    // Tips sizes run 0..100, so zero is allowed here, while thickness starts at 1.
    SetKnivesTips(std::clamp(tips, 0, 100), true);
    Redraw();
}

void CLayoutModel::SetKnotRandomness(float amplitude)
{
    // Knot randomness is a Layout mode command; outside that mode the call does nothing.
    if (!m_layoutMode)
        return;
    // The snapshot is taken before the offsets change and the record is made after, the same order
    // the line edits below use.
    TakeUndoSnapshot(kUndoKnots);
    // NaN would pass through std::clamp unchanged, so it becomes zero first. Other values are held
    // to 0..1.
    m_knotAmplitude = std::isnan(amplitude) ? 0.0f : std::clamp(amplitude, 0.0f, 1.0f);
    // With a selection, only the knots at the ends of selected knives move; otherwise every knot
    // gets a new offset.
    RandomizeKnots(false);
    Redraw();
    RecordUndo(kUndoKnots, 0);
}

void CLayoutModel::DistributeGridLines(bool horizontal, bool redraw)
{
    TakeUndoSnapshot(kUndoLines);
    float* lines = horizontal ? m_yLines : m_xLines;
    const int n = horizontal ? m_yLineCount : m_xLineCount;
    // Lines end up evenly spaced at multiples of 1/(n + 1): three lines give 0.25, 0.5 and 0.75.
    // With no lines the loop does nothing, but the undo pair is still recorded.
    const float step = 1.0f / static_cast<float>(n + 1);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum += step;
        lines[i] = sum;
    }
    if (redraw)
        RefreshOverlay();
    RecordUndo(kUndoLines, 0);
}

void CLayoutModel::ArrangeGridLines(bool horizontal, int line, bool redraw)
{
    float* lines = horizontal ? m_yLines : m_xLines;
    const int n = horizontal ? m_yLineCount : m_xLineCount;
    // No line to centre (a direction without lines, or an index past them).
    if (n == 0 || line < 0 || (n >= 2 && line >= n))
        return;
    TakeUndoSnapshot(kUndoLines);
    if (n < 2)
        lines[0] = 0.5f;
    else if (line == 0)
        lines[0] = lines[1] / 2.0f;
    else if (line == n - 1)
        lines[line] = (lines[line - 1] + 1.0f) / 2.0f;
    else
        lines[line] = (lines[line - 1] + lines[line + 1]) / 2.0f;
    if (redraw)
        RefreshOverlay();
    RecordUndo(kUndoLines, 0);
}

bool CLayoutModel::InsertGridLine(bool vertical, double x, double y)
{
    // The direction must have fewer than 99 lines. The point must also lie inside the preview
    // along the lines' axis and map to a fraction in 0..1.
    if (!CanInsertGridLine(vertical, x, y))
        return false;
    const int n = vertical ? m_xLineCount : m_yLineCount;
    const float* lines = vertical ? m_xLines : m_yLines;
    // A vertical insert adds an x line, placed by the point's x fraction.
    const float fraction = static_cast<float>(PointFraction(vertical, x, y));
    int k = 0;
    while (k < n && !(lines[k] > fraction))
        ++k;
    return ChangeGridLine(true, vertical, k, fraction);
}

bool CLayoutModel::DeleteGridLine(bool vertical, int line)
{
    const int n = vertical ? m_xLineCount : m_yLineCount;
    // The unsigned compare rejects negative indices and indices past the last line in one test.
    // Without a Cutter nothing is deleted.
    if (static_cast<uint32_t>(line) >= static_cast<uint32_t>(n) || !m_pCutter)
        return false;
    return ChangeGridLine(false, vertical, line, 0.0f);
}

// Inserts a line at index k (with the fraction) or deletes line k of one direction; every other
// knot and knife keeps its values.
bool CLayoutModel::ChangeGridLine(bool inserting, bool vertical, int k, float fraction)
{
    // The old sizes are kept because SetGridSize overwrites them, and every remapping below works
    // from the old lattice.
    const int32_t oldE = m_knotsPerRow;
    const int32_t oldKnots = m_knotCount;
    const int oldXl = m_xLineCount;
    const int oldYl = m_yLineCount;
    const int32_t oldRows = m_rowCount;
    const int32_t oldCols = m_colCount;

    // Copies of what the rebuilt grid takes over; nothing has changed when they fail.
    CQWF_Mem knotCopy, rowCopy, colCopy;
    // Both line arrays are saved. SetGridSize respaces the changed direction evenly, and these
    // copies rebuild the real arrangement afterwards.
    float xLines[kGridMaxLines];
    float yLines[kGridMaxLines];
    std::memcpy(xLines, m_xLines, sizeof xLines);
    std::memcpy(yLines, m_yLines, sizeof yLines);
    const size_t knotBytes = static_cast<size_t>(oldKnots) * sizeof(KnotRecord);
    const size_t rowBytes = static_cast<size_t>(oldRows) * sizeof(KnifeRecord);
    const size_t colBytes = static_cast<size_t>(oldCols) * sizeof(KnifeRecord);
    // A block of zero size needs no copy, so allocation is tried only for non-empty blocks. A
    // failed allocation returns before any state is touched.
    if ((knotBytes && !knotCopy.Alloc(knotBytes)) || (rowBytes && !rowCopy.Alloc(rowBytes)) ||
        (colBytes && !colCopy.Alloc(colBytes)))
        return false;
    if (knotBytes)
        std::memcpy(knotCopy.GetData(), Knots(), knotBytes);
    if (rowBytes)
        std::memcpy(rowCopy.GetData(), RowKnives(), rowBytes);
    if (colBytes)
        std::memcpy(colCopy.GetData(), ColumnKnives(), colBytes);

    // Extra knives follow their knots; those whose knot goes are deleted.
    ExtraKnifeRecord* extras = ExtraKnives();
    for (int32_t i = 0; i < m_extraCount; ++i) {
        // Inserting maps every valid knot to a valid new index, so only a deletion can return -1
        // and mark an extra knife.
        const int32_t a = RemapKnot(extras[i].knotA, oldE, oldKnots, inserting, vertical, k);
        const int32_t b = RemapKnot(extras[i].knotB, oldE, oldKnots, inserting, vertical, k);
        extras[i].mark = (a < 0 || b < 0) ? 1 : 0;
        if (!extras[i].mark) {
            extras[i].knotA = a;
            extras[i].knotB = b;
        }
    }
    // This deletes by the marks just set. It runs even outside Layout mode because useMarks is
    // true, and it happens before the rebuild.
    DeleteExtraKnives(false, nullptr, 0, true, false);

    const int delta = inserting ? 1 : -1;
    // Columns and rows are cell counts, one more than the line counts: deleting one of 3 x lines
    // gives 3 columns.
    const int columns = oldXl + 1 + (vertical ? delta : 0);
    const int rows = oldYl + 1 + (vertical ? 0 : delta);
    // Extras are not cleared, since the survivors already hold their remapped knots. The rebuild
    // also resets the picks and the selection flag.
    if (!SetGridSize(columns, rows, false, false))
        return false;

    // Lines: the direction gains or loses line k; the other keeps its own.
    const float* oldLines = vertical ? xLines : yLines;
    float* lines = vertical ? m_xLines : m_yLines;
    const int n = vertical ? m_xLineCount : m_yLineCount;
    // Inserting fraction 0.4 at k = 1 into 0.25, 0.5 gives 0.25, 0.4, 0.5. Deleting k = 1 from
    // 0.25, 0.5, 0.75 gives 0.25, 0.75.
    for (int i = 0; i < n; ++i) {
        if (inserting)
            lines[i] = i < k ? oldLines[i] : (i == k ? fraction : oldLines[i - 1]);
        else
            lines[i] = oldLines[i < k ? i : i + 1];
    }
    // The unchanged direction gets its saved lines back whole.
    std::memcpy(vertical ? m_yLines : m_xLines, vertical ? yLines : xLines,
                sizeof(float) * kGridMaxLines);

    // Knots keep their offsets; the knots of an inserted line start at the grid.
    KnotRecord* knots = Knots();
    // The rebuild gave every knot a random offset. Zeroing them all leaves the knots of an
    // inserted line at offset zero, while each surviving knot takes its old offset below.
    std::memset(knots, 0, static_cast<size_t>(m_knotCount) * sizeof(KnotRecord));
    const KnotRecord* oldK = reinterpret_cast<const KnotRecord*>(knotCopy.GetData());
    for (int32_t o = 0; o != oldKnots; ++o) {
        const int32_t nk = RemapKnot(o, oldE, oldKnots, inserting, vertical, k);
        // IsKnot rejects the -1 returned for a knot on a deleted line.
        if (IsKnot(nk)) {
            knots[nk].x = oldK[o].x;
            knots[nk].y = oldK[o].y;
        }
    }

    // Knives: each takes the knife it came from, or a fresh shape on the inserted line.
    float s, h, u;
    CutterAmplitudes(s, h, u);
    // A missing source means the knife lies on the inserted line. Its record was zeroed by the
    // rebuild and has no nodes, so SetKnifeShape copies the Cutter's shape and sizes into it,
    // unflipped.
    auto take = [&](KnifeRecord& dst, const KnifeRecord* src) {
        if (!src) {
            SetKnifeShape(dst, s, h, u, false, false, false, true);
            return;
        }
        dst = *src;
        // A copied knife keeps its shape, sizes, flags and selection, while length and mark
        // restart at zero.
        dst.length = 0.0f;
        dst.pOutline = nullptr;  // the old caches went with the old blocks
        dst.outlinePoints = 0;
        dst.marked = 0;
    };
    // The old index along the changed direction for new index i; -1 for the inserted one.
    auto source = [&](int i) { return inserting ? (i < k ? i : (i == k ? -1 : i - 1)) : (i < k ? i : i + 1); };
    // Inserting at k = 1 takes new indices 0, 1, 2 from old 0, none, 1. Deleting k = 1 takes new
    // 0, 1 from old 0, 2.
    const KnifeRecord* oldRow = reinterpret_cast<const KnifeRecord*>(rowCopy.GetData());
    const KnifeRecord* oldCol = reinterpret_cast<const KnifeRecord*>(colCopy.GetData());
    const int xl = m_xLineCount;
    // Row knife i lies on x line i % xl within band i / xl, as its knot ends in RandomizeKnots
    // show. The loop runs only when xl is non-zero, since the row count is xl times the bands.
    for (int32_t i = 0; i < m_rowCount; ++i) {
        int row = i / xl;
        int line = i % xl;
        if (vertical)
            line = source(line);
        else
            row = source(row);
        take(RowKnives()[i], (row < 0 || line < 0) ? nullptr : &oldRow[row * oldXl + line]);
    }
    // Column knife i lies on y line i / (xl + 1) across cell column i % (xl + 1). A vertical
    // change shifts the cell column; a horizontal change shifts the line.
    for (int32_t i = 0; i < m_colCount; ++i) {
        int line = i / (xl + 1);
        int col = i % (xl + 1);
        if (vertical)
            col = source(col);
        else
            line = source(line);
        take(ColumnKnives()[i], (line < 0 || col < 0) ? nullptr : &oldCol[line * (oldXl + 1) + col]);
    }

    // The sink passes the new cell counts to the Cutter. Then the selection flags, which the
    // rebuild cleared, are recomputed from the copied knives.
    m_pSink->CutterSetGridSize(m_xLineCount + 1, m_yLineCount + 1);
    UpdateSelectionState();
    RefreshOverlay();
    return true;
}

void CLayoutModel::EqualizeKnobs(bool selectedOnly, bool redraw)
{
    // The reference is the shortest knife with a knob that has some size.
    const KnifeRecord* ref = nullptr;
    ForEachConsidered(selectedOnly, [&](KnifeRecord& k, bool) {
        // A knife with no measured length, fewer than two nodes or no tips cannot serve as the
        // reference.
        if (!(k.length > 0.0f) || k.nodeCount < 2 || k.tipsSize <= 0)
            return;
        float eu, eh;
        GetKnifeExtent(k, eu, eh);
        if (!(eu > 0.0f || eh > 0.0f))
            return;
        if (!ref || k.length < ref->length)
            ref = &k;
    });
    if (!ref)
        return;
    // Undo is recorded only once a reference has been found.
    RecordUndo(0, kFullTips);
    float eu, eh;
    GetKnifeExtent(*ref, eu, eh);
    // The reference knob's size, as a share of its length, is its extent times its tips
    // percentage: extent 0.4 with tips 50 gives 0.2. EqualizeKnob then gives each knife the tips
    // that reach that size at its own length.
    const double width = eu * ref->tipsSize / 100.0;
    const double height = eh * ref->tipsSize / 100.0;
    const double scale = ref->length;
    // A direction in which the reference has no extent does not limit the others.
    ForEachConsidered(selectedOnly, [&](KnifeRecord& k, bool) { EqualizeKnob(k, width, height, scale); });
    if (redraw)
        Redraw();
}

// ---------------------------------------------------------------------------------------------
// Knot picking and extra knives

void CLayoutModel::ShowKnots(bool show, bool redraw)
{
    // Showing knots is refused outside Layout mode and while a knot is being dragged.
    if (!m_layoutMode || m_knotDrag)
        return;
    m_showExtras[0] = show ? 1 : 0;
    UpdateExtrasButtons();
    if (redraw)
        Redraw();
}

// Picking is a small state machine over zero, one or two picked knots. A pair forms only when
// CanAddExtraKnife allows it at that moment.
void CLayoutModel::PickKnot(int32_t knot)
{
    int32_t& first = m_pickedKnots[0];
    int32_t& second = m_pickedKnots[1];
    if (m_pickedKnotCount <= 0) {
        first = knot;
        m_pickedKnotCount = 1;
    } else if (m_pickedKnotCount == 1) {
        // With one knot picked, clicking it again unpicks it, a knot that can pair with it forms
        // the pair, and any other knot replaces it.
        if (knot == first)
            m_pickedKnotCount = 0;
        else if (CanAddExtraKnife(knot, first)) {
            second = knot;
            m_pickedKnotCount = 2;
        } else {
            first = knot;
        }
    } else if (knot == first) {
        first = second;
        m_pickedKnotCount = 1;
    } else if (knot == second) {
        m_pickedKnotCount = 1;
    } else {
        // The pair slides along the clicks: the last picked knot joins the new one.
        first = second;
        // For example, pair 5, 12 and a click on 20 give the pair 12, 20, or just 20 when 12 and
        // 20 cannot be joined.
        if (CanAddExtraKnife(knot, first)) {
            second = knot;
        } else {
            first = knot;
            m_pickedKnotCount = 1;
        }
    }
    UpdateAddExtraButton();
}

void CLayoutModel::UnpickLastKnot()
{
    if (m_pickedKnotCount <= 0)
        return;
    // Only the count drops, so a pair loses its second knot and the first stays in
    // m_pickedKnots[0].
    --m_pickedKnotCount;
    Redraw();
    UpdateAddExtraButton();
}

void CLayoutModel::AddPickedExtraKnife(bool redraw)
{
    // Only a full pair in Layout mode adds a knife, and the picks stay as they are. AddExtraKnife
    // itself refuses a pair that an extra knife already joins.
    if (!m_layoutMode || m_pickedKnotCount != 2)
        return;
    AddExtraKnife(m_pickedKnots[0], m_pickedKnots[1]);
    // Once the knife exists, the button update turns Main_AddKnives off, because the same pair now
    // fails CanAddExtraKnife.
    if (redraw) {
        Redraw();
        UpdateAddExtraButton();
        UpdateSelectionState();
    }
}

void CLayoutModel::DeleteExtraKnives(bool selectedOnly, const uint32_t* ids, size_t count,
                                     bool useMarks, bool redraw)
{
    // The commands work in Layout mode; the grid-line edits pass their own marks.
    if (!m_layoutMode && !useMarks)
        return;
    ExtraKnifeRecord* x = ExtraKnives();
    if (!useMarks) {
        // Ids name extra knives offset by kKnifeIdExtra. Ids below that offset or past the count
        // are skipped, and an id given twice just marks its knife again.
        if (ids) {
            for (int32_t i = 0; i < m_extraCount; ++i)
                x[i].mark = 0;
            for (size_t n = 0; n < count; ++n)
                if (ids[n] >= static_cast<uint32_t>(kKnifeIdExtra) &&
                    ids[n] - kKnifeIdExtra < static_cast<uint32_t>(m_extraCount))
                    x[ids[n] - kKnifeIdExtra].mark = 1;
        } else {
            // Without ids, selectedOnly with some selection deletes only the selected extras;
            // otherwise every extra knife is deleted.
            const bool keepUnselected = selectedOnly && m_flags[kFlagSelected];
            for (int32_t i = 0; i < m_extraCount; ++i)
                x[i].mark = (keepUnselected && !x[i].knife.selected) ? 0 : 1;
        }
    }
    int32_t kept = 0;
    // Survivors slide down in their old order, so their later ids shift. Each deleted knife frees
    // its outline cache first.
    for (int32_t i = 0; i < m_extraCount; ++i) {
        if (x[i].mark) {
            FreeOutline(x[i].knife);
            continue;
        }
        if (kept != i)
            x[kept] = x[i];
        ++kept;
    }
    // Records beyond the new count are zero-filled, which ReleaseKnifeCaches relies on to find no
    // caches there.
    std::fill(x + kept, x + m_extraCount, ExtraKnifeRecord{});
    m_extraCount = kept;
    if (redraw) {
        Redraw();
        UpdateAddExtraButton();
        UpdateSelectionState();
    }
}
