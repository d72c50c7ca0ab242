// Shape state, preview geometry, node operations, history and cloning of the knife-shape editor.
#include "plugin/windows/knife_shape_editor.h"

#include "plugin/main/main_commands.h"  // made from skin/accelerators.skin

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// Whole preview pixel of a coordinate; far-away or non-finite values are held to a safe range.
int32_t Pixel(double v)
{
    // Non-finite coordinates (NaN or infinity) map to pixel 0 rather than reaching std::lround.
    if (!std::isfinite(v))
        return 0;
    // Clamping to ±1e9 keeps the rounded value inside the int32_t range, so lround's result
    // converts without overflow.
    return static_cast<int32_t>(std::lround(std::clamp(v, -1.0e9, 1.0e9)));
}

// Step length passed to BezierToPolyline when the node chain is flattened into m_curve.
constexpr double kCurveStep = 4.0;
}  // namespace

CKnifeShapeEditor::CKnifeShapeEditor()
{
    // Default tips size and thickness, which the header lists as part of what the layout model
    // reads from CutterState.
    m_state.tipsSize = 100;
    m_state.thickness = 3;
    MakeDefaultShape(m_state.shape);
    // The history starts from the default shape, so the first pushed edit has this shape to undo
    // back to.
    m_history.Reset(m_state.shape);
}

CKnifeShapeEditor::~CKnifeShapeEditor() = default;

void CKnifeShapeEditor::MakeDefaultShape(KnifeShape& shape)
{
    // Paired entry by entry with kU: node i gets H kH[i] and U kU[i]; all five start with S 0.5
    // and selected.
    static const double kH[5] = {0.0, -0.165, -0.297, -0.165, 0.0};
    static const double kU[5] = {0.434, 0.3515, 0.5, 0.6485, 0.566};
    // Resetting the whole struct first clears any node data beyond the five written below.
    shape = KnifeShape{};
    shape.nodeCount = 5;
    for (int i = 0; i < 5; ++i) {
        shape.H[i] = kH[i];
        shape.U[i] = kU[i];
        shape.S[i] = 0.5;
        shape.selected[i] = 1;
    }
}

void CKnifeShapeEditor::SetPreviewSize(int32_t width, int32_t height)
{
    // Negative sizes become 0; UpdateGeometry then still yields an edge of at least 1 pixel and at
    // least one row.
    m_width = std::max<int32_t>(width, 0);
    m_height = std::max<int32_t>(height, 0);
}

// Zoom 0..2 becomes the divisor 1 << zoom in UpdateGeometry, giving 1x1, 1x2 or 1x4.
void CKnifeShapeEditor::SetZoom(int zoom) { m_zoom = std::clamp(zoom, 0, 2); }

void CKnifeShapeEditor::SetTipsAndThickness(uint16_t tipsSize, uint16_t thickness)
{
    m_state.tipsSize = tipsSize;
    m_state.thickness = thickness;
}

int CKnifeShapeEditor::GetSelectedCount() const
{
    int n = 0;
    for (int i = 0; i < m_state.shape.nodeCount; ++i)
        n += m_state.shape.selected[i] ? 1 : 0;
    return n;
}

void CKnifeShapeEditor::SetSelection(uint8_t value)
{
    for (int i = 0; i < m_state.shape.nodeCount; ++i)
        m_state.shape.selected[i] = value;
}

// ---------------------------------------------------------------------------------------------
// Geometry

QWF_DPoint CKnifeShapeEditor::NodePoint(double h, double u) const
{
    // The edge runs from A to B; h is the signed offset across it and u the position along it,
    // both in edge units.
    QWF_DPoint p{m_ax, m_ay};
    CQWF_2DMath::PointAtOffset(m_ax, m_ay, m_bx, m_by, h, u, p);
    return p;
}

QWF_DPoint CKnifeShapeEditor::NodePoint(int node) const
{
    return NodePoint(m_state.shape.H[node], m_state.shape.U[node]);
}

bool CKnifeShapeEditor::PointToNode(double x, double y, double& h, double& u) const
{
    // The inverse of NodePoint; it fails for a zero-length edge, which InsertNode answers with a
    // beep.
    return CQWF_2DMath::SignedDistanceToLine(m_ax, m_ay, m_bx, m_by, x, y, h, u);
}

void CKnifeShapeEditor::UpdateGeometry()
{
    const int divisor = 1 << m_zoom;
    // The edge is the preview height less 25 pixels, divided by the zoom divisor. Example: height
    // 425 gives 400 at zoom 0 (top 12, bottom 412) and 200 at zoom 1 (top 112, bottom 312).
    const int32_t edge = std::max<int32_t>((m_height - 25) / divisor, 1);
    m_top = std::max<int32_t>(0, (m_height - edge) / 2);
    // At least one row below the top.
    m_bottom = std::max<int32_t>(std::min<int32_t>(m_top + edge, m_height - 1), m_top + 1);
    m_edge = edge;
    // The edge is vertical through the middle column, from row m_top down to row m_bottom.
    m_ax = m_bx = m_width / 2;
    m_ay = m_top;
    m_by = m_bottom;
    if (m_width > 0)
        m_hMax = std::max(0.0, (m_width - 25) / 2.0 / edge);

    const KnifeShape& s = m_state.shape;
    const int n = std::min<int>(s.nodeCount, kKnifeMaxNodes);
    for (int i = 0; i < n; ++i) {
        const QWF_DPoint p = NodePoint(i);
        const int32_t cx = Pixel(p.x);
        const int32_t cy = Pixel(p.y);
        // Each node square is 7x7 pixels around its rounded centre (right and bottom exclusive),
        // so a single square is 7 wide.
        m_squares[i] = ShapeRect{cx - 3, cy - 3, cx + 4, cy + 4};
    }

    m_curveValid = true;
    if (n > 0) {
        QWF_PolyPoint chain[kKnifeMaxNodes + 2];
        // The chain is A, the nodes in array order, then B; the two end points get smoothness 0,
        // and n + 2 points go to the flattener.
        chain[0] = QWF_PolyPoint{m_ax, m_ay, 0.0f};
        for (int i = 0; i < n; ++i) {
            const QWF_DPoint p = NodePoint(i);
            chain[i + 1] = QWF_PolyPoint{p.x, p.y, static_cast<float>(s.S[i])};
        }
        chain[n + 1] = QWF_PolyPoint{m_bx, m_by, 0.0f};
        // The reach comes from the preview size before flattening, so it changes whenever
        // SetPreviewSize does.
        m_math.SetCurveReach(CQWF_2DMath::CurveReach(m_width, m_height));
        m_curveValid = m_math.BezierToPolyline(chain, n + 2, kCurveStep, &m_curve, m_curveCount,
                                               &m_curveSegments);
        // A failed flattening leaves no points to draw; the view is told through IsCurveValid.
        if (!m_curveValid)
            m_curveCount = 0;
    } else {
        m_curveCount = 0;
    }
    // Built after the squares, because the box is made from the squares of the selected nodes.
    UpdateSelectionBox();
}

void CKnifeShapeEditor::UpdateSelectionBox()
{
    const KnifeShape& s = m_state.shape;
    int selected = 0;
    ShapeRect box{0, 0, 0, 0};
    for (int i = 0; i < s.nodeCount; ++i) {
        if (!s.selected[i])
            continue;
        const ShapeRect& q = m_squares[i];
        // The first selected square starts the box, and later squares only widen it.
        if (selected++ == 0) {
            box = q;
        } else {
            box.left = std::min(box.left, q.left);
            box.top = std::min(box.top, q.top);
            box.right = std::max(box.right, q.right);
            box.bottom = std::max(box.bottom, q.bottom);
        }
    }
    // With no selected node the box is invalid and all zeros. With one node it is valid but gets
    // no handles.
    m_boxValid = selected > 0;
    m_box = box;
    for (bool& shown : m_handleShown)
        shown = false;
    if (selected < 2)
        return;
    const int32_t L = box.left, T = box.top, R = box.right, B = box.bottom;
    const int32_t cx = (L + R) / 2, cy = (T + B) / 2;
    // Eight 5x5 handles go clockwise from the top-left corner, each one pixel outside the box:
    // corners, edge midpoints and side midpoints.
    m_handles[0] = ShapeRect{L - 6, T - 6, L - 1, T - 1};
    m_handles[1] = ShapeRect{cx - 2, T - 6, cx + 3, T - 1};
    m_handles[2] = ShapeRect{R + 1, T - 6, R + 6, T - 1};
    m_handles[3] = ShapeRect{R + 1, cy - 2, R + 6, cy + 3};
    m_handles[4] = ShapeRect{R + 1, B + 1, R + 6, B + 6};
    m_handles[5] = ShapeRect{cx - 2, B + 1, cx + 3, B + 6};
    m_handles[6] = ShapeRect{L - 6, B + 1, L - 1, B + 6};
    m_handles[7] = ShapeRect{L - 6, cy - 2, L - 1, cy + 3};
    // Width exactly 7 means every selected square shares one pixel column. Then only the top and
    // bottom middle handles (1, 5) remain. A one-row box keeps only 3 and 7, and a box that is
    // both shows none.
    const bool oneColumn = R - L == 7;
    const bool oneRow = B - T == 7;
    for (int h = 0; h < kHandleCount; ++h) {
        const bool vertical = h == 1 || h == 5;
        const bool horizontal = h == 3 || h == 7;
        m_handleShown[h] = (!oneColumn || vertical) && (!oneRow || horizontal);
    }
}

void CKnifeShapeEditor::DrawKnife()
{
    // Geometry is rebuilt before the view redraws, so the view never reads squares or curve points
    // from the previous shape.
    UpdateGeometry();
    m_view->RedrawKnife();
}

void CKnifeShapeEditor::DrawOverlay(bool immediate)
{
    UpdateSelectionBox();
    // An immediate redraw also turns the extras on, so a selection change is always visible.
    if (immediate)
        m_showExtras = true;
    m_view->RedrawOverlay(immediate);
}

// ---------------------------------------------------------------------------------------------
// Node operations

void CKnifeShapeEditor::FinishEdit(bool selectedOnly)
{
    // Order matters: redraw first, then record the history, then refresh the slider from the new
    // selection, then clone the result.
    DrawKnife();
    PushUndo(true);
    ShowSmoothness();
    CloneToSplitter(selectedOnly);
}

bool CKnifeShapeEditor::InsertNode(double x, double y, bool keepSelection, int position)
{
    KnifeShape& s = m_state.shape;
    const int n = s.nodeCount;
    double h = 0.0;
    double u = 0.0;
    // A full shape (kKnifeMaxNodes) or a zero-length edge refuses the insert; the point is mapped
    // without clamping.
    if (n >= kKnifeMaxNodes || !PointToNode(x, y, h, u)) {
        m_view->Beep();
        return false;
    }
    position = std::clamp(position, 0, n);
    if (!keepSelection)
        SetSelection(0);
    // Shifting from the end opens slot `position`. Example: n 3 and position 1 move nodes 2→3 and
    // 1→2.
    for (int i = n; i > position; --i) {
        s.H[i] = s.H[i - 1];
        s.U[i] = s.U[i - 1];
        s.S[i] = s.S[i - 1];
        s.selected[i] = s.selected[i - 1];
    }
    s.H[position] = h;
    s.U[position] = u;
    // A new node takes the smoothness last set through SetSmoothness (0.5 at first).
    s.S[position] = m_newNodeS;
    s.selected[position] = 1;
    s.nodeCount = static_cast<uint8_t>(n + 1);
    // Unlike FinishEdit, an insert does not clone to the splitter.
    DrawKnife();
    PushUndo(true);
    ShowSmoothness();
    return true;
}

void CKnifeShapeEditor::DeleteSelectedNodes()
{
    KnifeShape& s = m_state.shape;
    if (GetSelectedCount() == 0)
        return;
    int kept = 0;
    // Unselected nodes are compacted forward in order and left unselected, so nothing is selected
    // after a delete.
    for (int i = 0; i < s.nodeCount; ++i) {
        if (s.selected[i])
            continue;
        s.H[kept] = s.H[i];
        s.U[kept] = s.U[i];
        s.S[kept] = s.S[i];
        s.selected[kept] = 0;
        ++kept;
    }
    s.nodeCount = static_cast<uint8_t>(kept);
    FinishEdit(false);
}

void CKnifeShapeEditor::SelectAllNodes()
{
    SetSelection(1);
    m_showAnchors = true;
    DrawOverlay(true);
    ShowSmoothness();
    PushUndo(true);
}

void CKnifeShapeEditor::DeselectAllNodes()
{
    SetSelection(0);
    m_showAnchors = true;
    DrawOverlay(true);
    ShowSmoothness();
    PushUndo(true);
}

void CKnifeShapeEditor::InverseNodeSelection()
{
    KnifeShape& s = m_state.shape;
    // The span covers only the live nodes, so flags beyond nodeCount stay as they are.
    for (uint8_t& selected : std::span(s.selected, s.nodeCount))
        selected = selected ? 0 : 1;
    m_showAnchors = true;
    DrawOverlay(true);
    ShowSmoothness();
    // The selection is part of the shape, so selection changes are recorded in the history as
    // well.
    PushUndo(true);
}

void CKnifeShapeEditor::AlignNodes(int kind)
{
    KnifeShape& s = m_state.shape;
    if (kind < kAlignTop || kind > kAlignRight || GetSelectedCount() == 0)
        return;
    // First pass: the bounds of the selected nodes only; unselected nodes neither count nor move.
    double minU = 0, maxU = 0, minH = 0, maxH = 0;
    bool first = true;
    for (int i = 0; i < s.nodeCount; ++i) {
        if (!s.selected[i])
            continue;
        if (first) {
            minU = maxU = s.U[i];
            minH = maxH = s.H[i];
            first = false;
        } else {
            minU = std::min(minU, s.U[i]);
            maxU = std::max(maxU, s.U[i]);
            minH = std::min(minH, s.H[i]);
            maxH = std::max(maxH, s.H[i]);
        }
    }
    for (int i = 0; i < s.nodeCount; ++i) {
        if (!s.selected[i])
            continue;
        switch (kind) {
        // U alignments use the U bounds and H alignments the H bounds; kinds outside 0..5 were
        // rejected above.
        case kAlignTop: s.U[i] = minU; break;
        case kAlignVCenter: s.U[i] = (minU + maxU) / 2; break;
        case kAlignBottom: s.U[i] = maxU; break;
        case kAlignLeft: s.H[i] = maxH; break;
        case kAlignHCenter: s.H[i] = (minH + maxH) / 2; break;
        default: s.H[i] = minH; break;
        }
    }
    FinishEdit(false);
}

int CKnifeShapeEditor::CNodesSorterIDS::Compare(const void* a, const void* b)
{
    const uint32_t ia = *static_cast<const uint32_t*>(a);
    const uint32_t ib = *static_cast<const uint32_t*>(b);
    // The order holds indexes of the shape's nodes only (DistributeNodes fills it).
    const KnifeShape& s = m_editor->m_state.shape;
    // Both values come from the editor's current shape, so the order must be sorted before any of
    // these values change.
    const double va = m_byU ? s.U[ia] : s.H[ia];
    const double vb = m_byU ? s.U[ib] : s.H[ib];
    return va < vb ? -1 : (va > vb ? 1 : 0);
}

void CKnifeShapeEditor::DistributeNodes(bool vertical)
{
    KnifeShape& s = m_state.shape;
    CNodesSorterIDS order(this, vertical);
    // A failed Add aborts the whole distribute without touching the shape.
    for (int i = 0; i < s.nodeCount; ++i)
        if (s.selected[i] && order.Add(static_cast<uint32_t>(i)) < 0)
            return;
    const size_t count = order.GetCount();
    // Distributing needs at least three nodes, because the two extremes stay where they are.
    if (count < 3 || !order.Sort(true))
        return;
    double* values = vertical ? s.U : s.H;
    const double first = values[order.GetAt(0)];
    const double last = values[order.GetAt(count - 1)];
    // Interior nodes get equal steps between the extremes. Example: sorted values 0, 0.1, 0.6 give
    // step 0.3, so the middle node moves to 0.3.
    const double step = (last - first) / static_cast<double>(count - 1);
    double v = first;
    for (size_t k = 1; k + 1 < count; ++k) {
        v += step;
        values[order.GetAt(k)] = v;
    }
    FinishEdit(false);
}

void CKnifeShapeEditor::FlipH()
{
    KnifeShape& s = m_state.shape;
    // Mirrors every node across the edge, selected or not, and clones with the flip variant
    // instead of a selective clone.
    for (int i = 0; i < s.nodeCount; ++i)
        s.H[i] = -s.H[i];
    DrawKnife();
    PushUndo(true);
    CloneToSplitterFlipH();
}

void CKnifeShapeEditor::FlipU()
{
    KnifeShape& s = m_state.shape;
    const int n = s.nodeCount;
    for (int i = 0; i < n; ++i)
        s.U[i] = 1.0 - s.U[i];
    std::reverse(s.H, s.H + n);
    std::reverse(s.U, s.U + n);
    std::reverse(s.S, s.S + n);
    std::reverse(s.selected, s.selected + n);
    DrawKnife();
    PushUndo(true);
    CloneToSplitterFlipU();
}

void CKnifeShapeEditor::SetSmoothness(double value, bool finished)
{
    value = std::min(std::fmax(value, 0.0), 1.0);  // fmax takes 0 for a NaN
    // Remembered even when nothing is selected, so the next inserted node takes this value.
    m_newNodeS = value;
    KnifeShape& s = m_state.shape;
    bool changed = false;
    for (int i = 0; i < s.nodeCount; ++i) {
        if (s.selected[i] && s.S[i] != value) {
            s.S[i] = value;
            changed = true;
        }
    }
    // Only real changes trigger a redraw. History and cloning wait for the finished call, so
    // dragging the slider records a single step.
    if (changed)
        DrawKnife();
    if (finished) {
        PushUndo(true);
        CloneToSplitter(true);
    }
}

void CKnifeShapeEditor::SetShape(const KnifeShape& shape, bool clone)
{
    CShapeHistory::CopyShape(m_state.shape, shape);
    // Every node of an incoming shape starts selected. PushUndo(false) is the only call here that
    // passes false.
    SetSelection(1);
    DrawKnife();
    PushUndo(false);
    ShowSmoothness();
    if (clone)
        CloneToSplitter(false);
}

SmoothnessDisplay CKnifeShapeEditor::GetSmoothnessDisplay() const
{
    const KnifeShape& s = m_state.shape;
    SmoothnessDisplay d{false, false, 0};
    int count = 0;
    double sum = 0.0;
    double first = 0.0;
    for (int i = 0; i < s.nodeCount; ++i) {
        if (!s.selected[i])
            continue;
        if (count == 0)
            first = s.S[i];
        else if (s.S[i] != first)
            d.mixed = true;
        sum += s.S[i];
        ++count;
    }
    if (count == 0)
        return d;
    d.enabled = true;
    const double v = d.mixed ? sum / count : first;
    // The cast truncates: a mean of 0.295 becomes 29, not 30.
    d.value = static_cast<int>(std::clamp(v * 100.0, 0.0, 100.0));
    return d;
}

void CKnifeShapeEditor::ShowSmoothness()
{
    m_view->ShowSmoothness(GetSmoothnessDisplay());
    // Re-clone depends on the selection too, so it is refreshed together with the slider.
    m_view->EnableReClone(IsReCloneEnabled());
}

void CKnifeShapeEditor::ToggleShowExtras()
{
    // Extras and anchors both turn on when anchors were off. Otherwise only the extras toggle, and
    // anchors keep their value.
    if (!m_showAnchors) {
        m_showAnchors = true;
        m_showExtras = true;
    } else {
        m_showExtras = !m_showExtras;
    }
    m_view->RedrawOverlay(true);
}

void CKnifeShapeEditor::ToggleAnchorPoints()
{
    // Anchors toggle only while extras are shown. Otherwise both turn on, the same as
    // ToggleShowExtras does from hidden.
    if (m_showExtras) {
        m_showAnchors = !m_showAnchors;
    } else {
        m_showAnchors = true;
        m_showExtras = true;
    }
    m_view->RedrawOverlay(true);
}

// ---------------------------------------------------------------------------------------------
// Menu and commands

void CKnifeShapeEditor::GetNodeMenu(NodeMenuItem* items) const
{
    const int n = m_state.shape.nodeCount;
    const int selected = GetSelectedCount();
    const bool some = selected > 0;
    int k = 0;
    // Each call writes the next slot. The items below total 21 entries including separators, which
    // matches kNodeMenuItems, so `items` must hold that many.
    auto add = [&](int id, const char* text, const char* key, bool enabled, bool checked, bool shift = false) {
        items[k++] = NodeMenuItem{id, text, key, enabled, checked, shift};
    };
    auto separator = [&] { add(0, nullptr, nullptr, false, false); };
    add(kCmdUndo, "Undo", nullptr, m_history.CanUndo(), false);
    add(kCmdRedo, "Redo", nullptr, m_history.CanRedo(), false);
    separator();
    // Select All is disabled only when every node is already selected, and on an empty shape,
    // where 0 < 0 is false.
    add(kCmdSelectAll, "Select All", "A", selected < n, false);
    add(kCmdDeselect, "Deselect", "D", some, false);
    // Ctrl+I alone is the main window's Invert; the selection's inverse is Ctrl+Shift+I, as in
    // the main window's menus.
    add(kCmdInverse, "Inverse Selection", "I", true, false, true);
    separator();
    static const char* const kAlign[6] = {"Align Top", "Align Vertical Center", "Align Bottom",
                                          "Align Left", "Align Horizontal Center", "Align Right"};
    // The entry order matches AlignKind, so id kCmdAlignFirst + i maps back to kind i in
    // RunNodeCommand.
    for (int i = 0; i < 6; ++i)
        add(kCmdAlignFirst + i, kAlign[i], nullptr, some, false);
    separator();
    add(kCmdDistributeV, "Distribute Vertically", nullptr, selected >= 3, false);
    add(kCmdDistributeH, "Distribute Horizontally", nullptr, selected >= 3, false);
    separator();
    add(kCmdDelete, "Delete", nullptr, some, false);
    separator();
    add(kCmdShowExtras, "Show Extras", "H", true, m_showExtras);
    // Shown checked only when extras are on, matching ToggleAnchorPoints, which changes anchors
    // only while extras show.
    add(kCmdShowAnchors, "Show Anchor Points", "H", true, m_showExtras && m_showAnchors);
}

bool CKnifeShapeEditor::RunNodeCommand(int id)
{
    switch (id) {
    case kCmdSelectAll: SelectAllNodes(); return true;
    case kCmdDeselect: DeselectAllNodes(); return true;
    case kCmdInverse: InverseNodeSelection(); return true;
    case kCmdDelete: DeleteSelectedNodes(); return true;
    case kCmdShowExtras: ToggleShowExtras(); return true;
    case kCmdShowAnchors: ToggleAnchorPoints(); return true;
    case kCmdDistributeV: DistributeNodes(true); return true;
    case kCmdDistributeH: DistributeNodes(false); return true;
    case kCmdUndo: Undo(); return true;
    case kCmdRedo: Redo(); return true;
    default: break;
    }
    // Align ids form the range kCmdAlignFirst..kCmdAlignFirst + 5, which no case above catches.
    if (id >= kCmdAlignFirst && id < kCmdAlignFirst + 6) {
        AlignNodes(id - kCmdAlignFirst);
        return true;
    }
    return false;
}

bool CKnifeShapeEditor::RunAccelerator(int id)
{
    switch (id) {
    case qwcmd::kShowExtras:
    case qwcmd::kShowExtras2: ToggleShowExtras(); return true;
    case qwcmd::kSelectAll: SelectAllNodes(); return true;
    case qwcmd::kShowAnchorPoints:
    case qwcmd::kShowAnchorPoints2: ToggleAnchorPoints(); return true;
    case qwcmd::kInverseSelection: InverseNodeSelection(); return true;
    case qwcmd::kDeselect: DeselectAllNodes(); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// History

void CKnifeShapeEditor::PushUndo(bool compare)
{
    m_history.Push(m_state.shape, compare);
    // The buttons are refreshed after each push, because a push can change both CanUndo and
    // CanRedo.
    m_view->EnableUndoRedo(m_history.CanUndo(), m_history.CanRedo());
}

void CKnifeShapeEditor::ResetHistory()
{
    m_history.Reset(m_state.shape);
    // After a reset the history offers nothing to undo or redo, so both buttons go off directly.
    m_view->EnableUndoRedo(false, false);
}

void CKnifeShapeEditor::RestoreFromHistory()
{
    // The redraw, slider update and clone run only when Restore reports success.
    if (m_history.Restore(m_state.shape)) {
        DrawKnife();
        ShowSmoothness();
        CloneToSplitter(false);
    }
}

void CKnifeShapeEditor::Undo() { StepHistory(true); }

void CKnifeShapeEditor::Redo() { StepHistory(false); }

void CKnifeShapeEditor::StepHistory(bool back)
{
    // Undo or Redo writes the shape in place. A failure (nothing to step to) beeps and leaves the
    // buttons alone.
    if (!(back ? m_history.Undo(m_state.shape) : m_history.Redo(m_state.shape))) {
        m_view->Beep();
        return;
    }
    RestoreFromHistory();
    m_view->EnableUndoRedo(m_history.CanUndo(), m_history.CanRedo());
}

// ---------------------------------------------------------------------------------------------
// Cloning

void CKnifeShapeEditor::SyncAmounts()
{
    // Copies the cloning mode's current amounts into CutterState, where the layout model reads
    // them.
    m_state.ampSmooth = m_cloning.GetAmountS();
    m_state.ampAcross = m_cloning.GetAmountH();
    m_state.ampAlong = m_cloning.GetAmountU();
}

bool CKnifeShapeEditor::IsReCloneEnabled() const
{
    // With cloning on, an empty shape also enables re-clone, even though no node is selected.
    return m_cloning.IsCloningOn() && (GetSelectedCount() > 0 || m_state.shape.nodeCount == 0);
}

bool CKnifeShapeEditor::ChooseCloningMenu(int id)
{
    // Menu ids are offset from kMenuFirst, and modes outside kNoCloning..kExtreme are not handled
    // here.
    const int mode = id - CShapeCloning::kMenuFirst;
    if (mode < CShapeCloning::kNoCloning || mode > CShapeCloning::kExtreme)
        return false;
    m_cloning.SetMode(mode);
    ApplyCloningMode();
    return true;
}

void CKnifeShapeEditor::ApplyCustomMutations(float s, float u, float h, CQWF_Storage* prefs)
{
    // Stored first when prefs are given, then applied. Without prefs the custom amounts still take
    // effect.
    if (prefs)
        CShapeCloning::SaveCustomAmounts(prefs, s, u, h);
    m_cloning.SetCustom(s, u, h);
    ApplyCloningMode();
}

void CKnifeShapeEditor::ApplyCloningMode()
{
    SyncAmounts();
    m_view->EnableReClone(IsReCloneEnabled());
    ShowCloningMode();
    // A new mode clones only the selected nodes right away.
    CloneToSplitter(true);
}

void CKnifeShapeEditor::ResetCloning()
{
    m_cloning.Reset();
    SyncAmounts();
    ShowCloningMode();
    m_view->EnableReClone(IsReCloneEnabled());
}

void CKnifeShapeEditor::ShowCloningMode()
{
    m_view->ShowCloningText(CShapeCloning::GetModeText(m_cloning.GetMode()));
}

bool CKnifeShapeEditor::CloneToSplitter(bool selectedOnly)
{
    // Without cloning on or a target nothing is sent, and the false return tells the caller so.
    if (!m_cloning.IsCloningOn() || !m_target)
        return false;
    // The amounts are synced before sending, so CutterState matches what the splitter receives.
    SyncAmounts();
    m_target->ApplyKnifeShape(m_cloning.GetAmountS(), m_cloning.GetAmountH(),
                              m_cloning.GetAmountU(), selectedOnly, true);
    return true;
}

void CKnifeShapeEditor::CloneToSplitterFlipH() { CloneFlipped(true); }

void CKnifeShapeEditor::CloneToSplitterFlipU() { CloneFlipped(false); }

void CKnifeShapeEditor::CloneFlipped(bool across)
{
    if (!m_cloning.IsCloningOn() || !m_target)
        return;
    SyncAmounts();
    const float s = m_cloning.GetAmountS(), h = m_cloning.GetAmountH(), u = m_cloning.GetAmountU();
    // across picks the H flip (FlipH), otherwise the U flip (FlipU); neither uses the
    // selected-only path.
    if (across)
        m_target->ApplyKnifeShapeFlipH(s, h, u);
    else
        m_target->ApplyKnifeShapeFlipU(s, h, u);
}
