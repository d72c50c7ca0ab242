// The piece list's commands of Puzzle mode: selection by the whole table, at random, by range,
// band and polygon; visibility; the effect commands (switch on or off, copy, paste, reset); the
// render loop with its restart; and the exchange of Puzzle mode's undo state.
#include "plugin/main/piece_view.h"

#include "plugin/main/selection_geometry.h"

#include <algorithm>

namespace {
// An empty r changes nothing; an empty into becomes r; otherwise into grows to the bounding box,
// e.g. {0,0,10,10} with {5,5,20,8} gives {0,0,20,10}.
void Unite(QWF_Rect& into, const QWF_Rect& r)
{
    if (QWF_IsEmptyRect(r))
        return;
    if (QWF_IsEmptyRect(into)) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// The piece's bounds as a rectangle, for dirty areas.
QWF_Rect PieceRect(const JigPiece& p)
{
    return QWF_Rect{p.left, p.top, p.right, p.bottom};
}

// Calls fn with both copies of the effect group of a type (0..9, invert excluded).
template <typename Fn> void WithGroup(JigPiece& p, int type, Fn&& fn)
{
    // Invert and any unknown type leave fn uncalled, so a caller must handle kEffectInvert itself;
    // fn receives a group it indexes by kJigApplied and kJigToApply.
    switch (type) {
    case kEffectBlur: fn(p.blur); break;
    case kEffectBevel: fn(p.bevel); break;
    case kEffectHsl: fn(p.hsl); break;
    case kEffectColourOverlay: fn(p.colourOverlay); break;
    case kEffectBrightContrast: fn(p.brightContrast); break;
    case kEffectMotionBlur: fn(p.motionBlur); break;
    case kEffectOpacity: fn(p.opacity); break;
    case kEffectStroke: fn(p.stroke); break;
    case kEffectImageOverlay: fn(p.imageOverlay); break;
    default: break;
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Selection.

int32_t CPieceView::FirstSelectable() const
{
    // Piece 0 can be selected only while the razor cut is on; the range, rectangle and polygon
    // pickers start at this index.
    return m_engine.GetRazorCut() ? 0 : 1;
}

// Neither flag means replace: the whole selection is cleared and the target is 1; when both are
// set, select wins.
uint8_t CPieceView::SettleTarget(bool select, bool deselect)
{
    if (!select && !deselect) {
        DeselectAllPieces(false);
        return 1;
    }
    return select ? 1 : 0;
}

// With redraw false the caller batches several changes and must redraw itself.
void CPieceView::AfterSelection(bool redraw)
{
    if (!redraw)
        return;
    ShowExtras(true, false);
    m_pSink->RenderPreview();
    UpdateEffectButtons(false, false);
}

void CPieceView::InvertSelection(bool redraw)
{
    // Each whole-table change drops the range anchor.
    m_anchor = -1;
    for (const int32_t i : PieceIndices())
        m_engine.GetPieces()[i].selected = m_engine.GetPieces()[i].selected ? 0 : 1;
    // The flip writes the flags directly rather than through SelectPiece, so the marks are rebuilt
    // afterwards.
    RebuildMarks();
    AfterSelection(redraw);
}

void CPieceView::SelectShownPieces(bool hiddenOnes, bool redraw)
{
    m_anchor = -1;
    DeselectAllPieces(false);
    // With hiddenOnes the pieces whose shown flag is 0 are selected, otherwise the shown ones.
    for (const int32_t i : PieceIndices())
        if ((m_engine.GetPieces()[i].shown == 0) == hiddenOnes)
            SelectPiece(i, 1, false);
    AfterSelection(redraw);
}

bool CPieceView::SelectRandom(uint8_t value, bool redraw)
{
    m_anchor = -1;
    // The progress may be null; every use below checks it, and it reports 0, 85 and 100.
    CQWF_Progress* progress = m_pSink->BeginProgress("Selecting is in progress:");
    if (progress)
        progress->SetPercent(0);
    CQWF_DWordArray picked;
    // value picks whether random pieces are selected or deselected; the picked list is applied
    // only when PiecesRandom succeeds, and that result is returned.
    const bool ok = qwsel::PiecesRandom(m_engine.GetPieces(), m_engine.GetPieceCount(), value ? 1 : 0,
                                        picked);
    if (progress)
        progress->SetPercent(85);
    if (ok)
        SelectPieces(picked, value ? 1 : 0, false);
    AfterSelection(redraw);
    if (progress)
        progress->SetPercent(100);
    m_pSink->EndProgress(progress);
    m_pSink->FadeStatus();
    return ok;
}

void CPieceView::SelectFirstPiece(bool select, bool redraw)
{
    // Only acts while the razor cut is off and the table has pieces.
    if (m_engine.GetRazorCut() || m_engine.GetPieceCount() <= 0)
        return;
    SelectPiece(0, select ? 1 : 0, false);
    AfterSelection(redraw);
}

void CPieceView::SelectRange(bool select, bool deselect, int32_t from, int32_t to, bool redraw)
{
    const int32_t n = m_engine.GetPieceCount();
    // Both ends must be valid pieces; this check comes before SettleTarget, so a bad range leaves
    // the selection untouched.
    if (!HasPiece(from) || !HasPiece(to))
        return;
    const uint8_t target = SettleTarget(select, deselect);
    CQWF_DWordArray picked;
    if (qwsel::PiecesInRange(m_engine.GetPieces(), n, FirstSelectable(), from, to, target, picked))
        SelectPieces(picked, target, false);
    AfterSelection(redraw);
}

void CPieceView::SelectInImageRect(const QWF_Rect& rect, bool select, bool deselect, bool redraw)
{
    m_anchor = -1;
    const uint8_t target = SettleTarget(select, deselect);
    CQWF_DWordArray picked;
    // The image size bounds the rectangle for the picker.
    if (qwsel::PiecesInRect(m_engine.GetPieces(), m_engine.GetPieceCount(), FirstSelectable(), rect,
                            m_width, m_height, target, picked))
        SelectPieces(picked, target, false);
    AfterSelection(redraw);
}

void CPieceView::SelectInPolygon(const int32_t* xs, const int32_t* ys, int64_t count, bool select,
                                 bool deselect, bool redraw)
{
    m_anchor = -1;
    const uint8_t target = SettleTarget(select, deselect);
    CQWF_Progress* progress = m_pSink->BeginProgress("Selecting is in progress:");
    CQWF_DWordArray picked;
    // Fewer than 3 points pick nothing, yet SettleTarget has already cleared the selection when
    // neither flag was set; the picker reports through the progress from 5 to 100.
    if (count >= 3 &&
        qwsel::PiecesInPolygon(m_engine.GetPieces(), m_engine.GetPieceCount(), FirstSelectable(),
                               xs, ys, count, m_width, m_height, target, picked, progress, 5.0,
                               100.0))
        SelectPieces(picked, target, false);
    m_pSink->EndProgress(progress);
    AfterSelection(redraw);
    m_pSink->FadeStatus();
}

// ---------------------------------------------------------------------------------------------
// Visibility.

QWF_Rect CPieceView::ShowPiece(int32_t index, bool shown)
{
    // The piece's rectangle comes back only when its shown state really changed, so callers unite
    // only areas that need compositing.
    QWF_Rect dirty{0, 0, 0, 0};
    if (!HasPiece(index))
        return dirty;
    JigPiece& p = m_engine.GetPieces()[index];
    if ((p.shown != 0) != shown) {
        p.shown = shown ? 1 : 0;
        dirty = PieceRect(p);
    }
    return dirty;
}

QWF_Rect CPieceView::ShowSelectedPieces(bool shown)
{
    QWF_Rect dirty{0, 0, 0, 0};
    // When GetPiecesFlagState gives 0 every piece is affected, otherwise only the selected ones;
    // the same rule holds in the effect commands below.
    const bool any = GetPiecesFlagState() != 0;
    for (const int32_t i : PieceIndices())
        if (!any || m_engine.GetPieces()[i].selected)
            Unite(dirty, ShowPiece(i, shown));
    return dirty;
}

QWF_Rect CPieceView::ReverseVisibility()
{
    QWF_Rect dirty{0, 0, 0, 0};
    const bool any = GetPiecesFlagState() != 0;
    for (const int32_t i : PieceIndices()) {
        JigPiece& p = m_engine.GetPieces()[i];
        if (any && !p.selected)
            continue;
        // Every piece in scope is flipped and its rectangle always joins the dirty area.
        p.shown = p.shown ? 0 : 1;
        Unite(dirty, PieceRect(p));
    }
    return dirty;
}

// ---------------------------------------------------------------------------------------------
// Effect commands.

void CPieceView::SetPiecesEffect(int type, bool explicitValue, bool on, int32_t target,
                                 CQWF_DWordArray& changed)
{
    // No piece, or a target past the table, leaves the loop below nothing to do.
    if (static_cast<uint32_t>(type) > 9u || target < -1)
        return;
    const uint32_t mask = GetPieceEffectFlags(target);
    // Without an explicit value the effect toggles: state is on when the type's bit is clear in
    // the mask, e.g. type 2 with mask 0b100 switches it off.
    const bool state = explicitValue ? on : (mask & (1u << type)) == 0;
    const bool any = GetPiecesFlagState() != 0;
    for (const int32_t i : PieceIndices()) {
        // A target of 0 or more touches only that piece; -1 touches the selection, or every piece
        // when none is selected.
        if (target >= 0 ? i != target : (any && !m_engine.GetPieces()[i].selected))
            continue;
        JigPiece& p = m_engine.GetPieces()[i];
        bool differs = false;
        // Invert is a flag pair, not a group: only the pending copy is written and the applied
        // copy stays as it is.
        if (type == kEffectInvert) {
            differs = (p.invert[kJigApplied] != 0) != state;
            if (differs)
                p.invert[kJigToApply] = state ? 1 : 0;
        } else {
            WithGroup(p, type, [&](auto& group) {
                differs = (group[kJigApplied].on != 0) != state;
                if (differs) {
                    // The whole applied group is copied first, so the pending copy keeps its
                    // settings and differs only in on.
                    group[kJigToApply] = group[kJigApplied];
                    group[kJigToApply].on = state ? 1 : 0;
                }
            });
        }
        // changed collects each piece whose pending value now differs from the applied one.
        if (differs)
            changed.Add(static_cast<uint32_t>(i));
    }
}

bool CPieceView::CopyEffects(int32_t index)
{
    const int32_t n = m_engine.GetPieceCount();
    // A negative index takes the first selected piece; when none is selected, find_if gives the
    // end, index becomes n and the copy fails.
    if (index < 0) {
        // The first selected piece; none: n.
        const JigPiece* pieces = m_engine.GetPieces();
        index = static_cast<int32_t>(
            std::find_if(pieces, pieces + n, [](const JigPiece& p) { return p.selected; }) - pieces);
    }
    if (index >= n)
        return false;
    // The applied effects, not the pending ones, fill the view's clipboard.
    m_engine.GetPieces()[index].GetEffects(m_clipboard, kJigApplied);
    m_clipboardFull = true;
    return true;
}

bool CPieceView::PasteEffects(int32_t index, CQWF_DWordArray& changed)
{
    const int32_t n = m_engine.GetPieceCount();
    // -1 pastes into the selection, or into all pieces when none is selected; other negatives,
    // indices past the table and an empty clipboard are refused.
    if (!m_clipboardFull || index >= n || index < -1)
        return false;
    const bool any = GetPiecesFlagState() != 0;
    for (const int32_t i : PieceIndices()) {
        if (index >= 0 ? i != index : (any && !m_engine.GetPieces()[i].selected))
            continue;
        m_engine.GetPieces()[i].SetEffects(m_clipboard, kJigToApply);
        changed.Add(static_cast<uint32_t>(i));
    }
    // Succeeds even when no piece was in scope.
    return true;
}

void CPieceView::ResetEffects(CQWF_DWordArray& changed)
{
    const bool any = GetPiecesFlagState() != 0;
    // The engine's defaults become every affected piece's pending effects.
    const JigEffectSet& fresh = m_engine.GetDefaultEffects();
    for (const int32_t i : PieceIndices()) {
        JigPiece& p = m_engine.GetPieces()[i];
        if (any && !p.selected)
            continue;
        p.SetEffects(fresh, kJigToApply);
        if (!p.shown) {
            // Shown again, and drawn anew.
            p.shown = 1;
            // Clearing the applied bevel's on flag makes the bevel differ from the pending one
            // again.
            p.bevel[kJigApplied].on = 0;
        }
        changed.Add(static_cast<uint32_t>(i));
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering.

void CPieceView::SetCompositeTarget(CQWF_Image* target, const uint8_t* mask, int64_t maskStride,
                                    bool rgb)
{
    // Recomposite and RenderPieces composite into this target until it is set again; a null target
    // skips compositing.
    m_target = target;
    m_targetMask = mask;
    m_targetMaskStride = maskStride;
    m_rgb = rgb;
}

bool CPieceView::Recomposite(const QWF_Rect& rect, bool redraw)
{
    // An empty area, a missing target or an empty image counts as success with nothing done.
    if (QWF_IsEmptyRect(rect) || !m_target || m_target->IsEmpty())
        return true;
    // The composite reports over the whole progress range, 0 to 100.
    const bool ok = CompositePieces(*m_target, m_targetMask, m_targetMaskStride, rect, redraw, 0, 100);
    UpdateEffectButtons(false, false);
    return ok;
}

bool CPieceView::RenderPieces(const int32_t* list, int32_t count, bool redraw, bool live)
{
    // An empty or null list succeeds at once.
    if (!list || count <= 0)
        return true;
    // A call made while a render runs, e.g. from DispatchDuringRender, only sets m_restart; the
    // running loop then starts its own list over.
    if (m_busy) {
        m_restart = true;
        return true;
    }
    m_busy = true;
    CQWF_Progress* progress = m_pSink->BeginProgress("Rendering is in progress:");
    auto report = [&](int percent) {
        if (progress)
            progress->SetPercent(static_cast<uint8_t>(percent));
    };
    QWF_Rect dirty{0, 0, 0, 0};
    bool ok = true;
    for (bool again = true; again;) {
        again = false;
        report(0);
        // Rendering takes 0 to 70 percent; e.g. 7 pieces give a step of 10, and the loop reports
        // 10 through 60 as it goes.
        const double step = 70.0 / count;
        double percent = 0.0;
        int shown = 0;
        for (int32_t k = 0; k < count; ++k) {
            if (static_cast<int>(percent) != shown) {
                shown = static_cast<int>(percent);
                report(shown);
            }
            percent += step;
            // Events are dispatched only in live mode, and only then can a restart cut the pass
            // short.
            if (live) {
                m_pSink->DispatchDuringRender();
                if (m_restart) {
                    // A newer request: the pieces rendered so far stay in the area to composite.
                    m_restart = false;
                    again = true;
                    break;
                }
            }
            const int32_t i = list[k];
            if (!HasPiece(i))
                continue;
            // Only what was rendered is composited again.
            if (!PieceNeedsRender(i, m_rgb))
                continue;
            // A failed render ends both loops, and nothing is composited.
            if (!m_engine.RenderPiece(i)) {
                ok = false;
                break;
            }
            Unite(dirty, PieceRect(m_engine.GetPieces()[i]));
        }
        if (!ok)
            break;
    }
    // Only the united area of rendered pieces is composited, over 70 to 100 percent.
    if (ok && !QWF_IsEmptyRect(dirty) && m_target && !m_target->IsEmpty()) {
        report(70);
        // The composite reports through its own progress; this one ends first.
        m_pSink->EndProgress(progress);
        progress = nullptr;
        ok = CompositePieces(*m_target, m_targetMask, m_targetMaskStride, dirty, redraw, 70, 100);
    }
    report(100);
    m_pSink->EndProgress(progress);
    // Both flags are cleared on every path, failure included.
    m_busy = false;
    m_restart = false;
    m_pSink->FadeStatus();
    return ok;
}

bool CPieceView::UndoPiecesChange()
{
    // Nothing is undone while a render runs.
    if (!m_undo.HasState() || m_busy)
        return false;
    struct Visitor : CPiecesUndo::CVisitor {
        CPieceView& v;
        QWF_Rect shownArea{0, 0, 0, 0};
        CQWF_DWordArray render;
        explicit Visitor(CPieceView& view) : v(view) {}
        // Pieces that need rendering are queued; the others whose shown flag alone changed add
        // their rectangle to the area to recomposite.
        bool OnPieceSwapped(int32_t index, bool, bool shownChanged, bool needsRender) override
        {
            if (needsRender)
                render.Add(static_cast<uint32_t>(index));
            else if (shownChanged)
                Unite(shownArea, PieceRect(v.m_engine.GetPieces()[index]));
            return true;
        }
    } visitor(*this);
    // Swap exchanges Puzzle mode's state with the stored one, anchor included, and reports each
    // swapped piece to the visitor.
    if (!m_undo.Swap(m_engine, m_rgb, m_anchor, &visitor))
        return false;
    RebuildMarks();
    // An empty list renders nothing and succeeds.
    bool ok = RenderPieces(reinterpret_cast<const int32_t*>(visitor.render.GetPtr(0)),
                           static_cast<int32_t>(visitor.render.GetCount()), false, false);
    // Recompositing follows only a successful render; RenderPieces has already composited its own
    // pieces.
    if (ok)
        ok = Recomposite(visitor.shownArea, false);
    // The preview and effect buttons are refreshed even when rendering failed.
    m_pSink->RenderPreview();
    UpdateEffectButtons(false, false);
    return ok;
}
