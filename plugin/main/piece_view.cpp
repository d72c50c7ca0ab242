/*
 * Implements CPieceView's members on top of the engine's piece table. It folds the applied effect
 * settings into a bit mask that drives the check boxes. Selection flags are kept in step with a
 * byte-per-pixel mark buffer of m_width x m_height. A preview overlay is thresholded from a face
 * image, and rubber-band and lasso outlines are drawn into it. Rendered pieces are composited into
 * a four-plane target with a status-line progress sink lent to the engine. SetImageSize frees the
 * marks when the size changes, and MarkPiece does nothing until RebuildMarks allocates them again.
 */
#include "plugin/main/piece_view.h"

#include "plugin/main/selection_geometry.h"

#include <algorithm>
#include <cstring>

// Each entry ties a main-window check box to its effect bit; kFxInvert has no entry, so
// UpdateEffectButtons never sets a box for it.
const EffectCheckBox kEffectCheckBoxes[9] = {
    {kFxBlur, "Main_FXBlur"},           {kFxBevel, "Main_FXBevel"},
    {kFxHsl, "Main_FXHSL"},             {kFxColourOverlay, "Main_FXCOver"},
    {kFxBrightContrast, "Main_FXBC"},   {kFxMotionBlur, "Main_FXMBlur"},
    {kFxOpacity, "Main_FXOpacity"},     {kFxStroke, "Main_FXStroke"},
    {kFxImageOverlay, "Main_FXIOver"},
};

uint32_t PieceEffectBits(const JigPiece& p)
{
    const int a = kJigApplied;
    uint32_t m = 0;
    if (p.blur[a].on) m |= kFxBlur;
    if (p.bevel[a].on) m |= kFxBevel;
    if (p.hsl[a].on) m |= kFxHsl;
    if (p.colourOverlay[a].on) m |= kFxColourOverlay;
    if (p.brightContrast[a].on) m |= kFxBrightContrast;
    if (p.motionBlur[a].on) m |= kFxMotionBlur;
    if (p.opacity[a].on) m |= kFxOpacity;
    if (p.invert[a]) m |= kFxInvert;
    if (p.stroke[a].on) m |= kFxStroke;
    if (p.imageOverlay[a].on) m |= kFxImageOverlay;
    // Every piece adds exactly one of the two visibility bits, so an aggregate holding both means
    // the pieces in scope mix shown and hidden ones.
    m |= p.shown ? kFxSomeShown : kFxSomeHidden;
    return m;
}

CPieceView::CPieceView(CJigcrafter& engine) : m_engine(engine) {}

void CPieceView::SetImageSize(int32_t width, int32_t height)
{
    // A same-size call keeps the marks; a new size drops them, and selection changes go unmarked
    // until RebuildMarks runs.
    if (width != m_width || height != m_height)
        m_marks.Free();
    m_width = width;
    m_height = height;
}

uint8_t CPieceView::GetPiecesFlagState() const
{
    const int32_t n = m_engine.GetPieceCount();
    const JigPiece* pieces = const_cast<CJigcrafter&>(m_engine).GetPieces();
    int32_t selected = 0;
    for (const int32_t i : PieceIndices())
        selected += pieces[i].selected ? 1 : 0;
    // Without pieces the loop is empty, so 0 is returned before the comparison with n; for
    // example, 3 of 5 selected gives 2.
    if (selected == 0)
        return 0;
    return selected == n ? 1 : 2;
}

uint32_t CPieceView::GetPieceEffectFlags(int32_t index) const
{
    const int32_t n = m_engine.GetPieceCount();
    const JigPiece* pieces = const_cast<CJigcrafter&>(m_engine).GetPieces();
    if (n <= 0 || !pieces)
        return 0;
    if (index >= 0)
        return index < n ? PieceEffectBits(pieces[index]) : 0;
    // Negative indices other than -1 get no bits.
    if (index != -1)
        return 0;
    uint32_t selected = 0, all = 0;
    bool any = false;
    for (const int32_t i : PieceIndices()) {
        const uint32_t bits = PieceEffectBits(pieces[i]);
        all |= bits;
        if (pieces[i].selected) {
            selected |= bits;
            any = true;
        }
    }
    // Example: a selected shown piece with blur and a selected hidden piece with bevel give blur,
    // bevel, someShown and someHidden, enabling both Show and Hide.
    return any ? selected : all;
}

void CPieceView::UpdateEffectButtons(bool layoutMode, bool effectWindowOpen)
{
    // The controls are left untouched here, not cleared.
    if (layoutMode || effectWindowOpen)
        return;
    const uint32_t m = GetPieceEffectFlags(-1);
    for (const EffectCheckBox& box : kEffectCheckBoxes)
        m_pSink->SetCheck(box.name, (m & box.bit) != 0);
    m_pSink->EnableControl("Main_Show", (m & kFxSomeHidden) != 0);
    m_pSink->EnableControl("Main_Hide", (m & kFxSomeShown) != 0);
}

int32_t CPieceView::PieceAtPoint(int32_t x, int32_t y) const
{
    return qwsel::PieceAtPoint(const_cast<CJigcrafter&>(m_engine).GetPieces(),
                               m_engine.GetPieceCount(), x, y);
}

QWF_Rect CPieceView::GetPieceMaskBounds(int32_t index) const
{
    return qwsel::GetPieceMaskBounds(const_cast<CJigcrafter&>(m_engine).GetPieces(),
                                     m_engine.GetPieceCount(), index);
}

bool CPieceView::HasPiece(int32_t index) const
{
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects both
    // ends; for example, -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(m_engine.GetPieceCount());
}

bool CPieceView::PieceNeedsRender(int32_t index, bool rgb) const
{
    if (!HasPiece(index))
        return false;
    return ::PieceNeedsRender(const_cast<CJigcrafter&>(m_engine).GetPieces()[index], rgb);
}

// ---------------------------------------------------------------------------------------------
// Selection and its marks.

void CPieceView::MarkPiece(int32_t index, uint8_t value)
{
    // Without a mark buffer (no picture, or dropped by a size change) nothing is marked; the index
    // itself is not checked here.
    if (!m_marks.GetData())  // the callers pass pieces of the table
        return;
    const JigPiece& p = m_engine.GetPieces()[index];
    const int32_t w = p.Width();
    if (w <= 0 || !p.maskRuns)
        return;
    CQWF_Mem rowMem;
    // A failed allocation of the one-row buffer silently leaves this piece's marks as they were.
    if (!rowMem.Alloc(static_cast<size_t>(w)))
        return;
    uint8_t* row = rowMem.GetData();
    // The piece's rows and columns inside the image.
    const int32_t y1 = std::min(p.Height(), m_height - p.top);
    // The piece's columns are clipped to the image. For example, with left -3, width 10 and image
    // width 5, x0 = 3 and x1 = min(10, 8) = 8, so columns 3..7 land on image x 0..4.
    const int32_t x0 = std::max(0, -p.left), x1 = std::min(w, m_width - p.left);
    for (const int32_t y : qwp::Range(std::max(0, -p.top), y1)) {
        CJigcrafter::ReadPieceMaskRow(p, y, row);
        uint8_t* out = m_marks.GetData() + static_cast<int64_t>(p.top + y) * m_width;
        for (const int32_t x : qwp::Range(x0, x1))
            if (row[x])
                out[p.left + x] = value;
    }
}

bool CPieceView::RebuildMarks()
{
    ClearError();
    // Negative sizes are clamped to zero, so they take the no-picture path.
    const size_t bytes = static_cast<size_t>(std::max(m_width, 0)) * static_cast<size_t>(std::max(m_height, 0));
    if (bytes == 0) {  // no picture
        m_marks.Free();
        return true;
    }
    // The buffer is reallocated only when its size differs; the memset then clears a reused buffer
    // too.
    if (m_marks.GetSize() != bytes && !m_marks.Alloc(bytes)) {
        SetError(QWF_ERR_MEMORY);
        return false;
    }
    std::memset(m_marks.GetData(), 0, bytes);
    for (const int32_t i : PieceIndices())
        if (m_engine.GetPieces()[i].selected)
            MarkPiece(i, 255);
    // The preview is handed the buffer again because Alloc may have moved it.
    if (m_showExtras)
        m_pSink->SetPreviewMarks(m_marks.GetData(), m_width);
    return true;
}

void CPieceView::SelectPiece(int32_t index, uint8_t value, bool redraw)
{
    if (!HasPiece(index))
        return;
    // The table flag is normalised to 0 or 1, while the mark uses 255 or 0.
    m_engine.GetPieces()[index].selected = value ? 1 : 0;
    MarkPiece(index, value ? 255 : 0);
    if (redraw)
        m_pSink->RenderPreview();
}

void CPieceView::SelectAllPieces(bool redraw)
{
    for (const int32_t i : PieceIndices())
        SelectPiece(i, 1, false);
    if (redraw)
        m_pSink->RenderPreview();
}

void CPieceView::DeselectAllPieces(bool redraw)
{
    for (const int32_t i : PieceIndices())
        m_engine.GetPieces()[i].selected = 0;
    // One memset clears every mark instead of unmarking piece by piece.
    if (m_marks.GetData())
        std::memset(m_marks.GetData(), 0, m_marks.GetSize());
    if (redraw)
        m_pSink->RenderPreview();
}

void CPieceView::SelectPieces(const CQWF_DWordArray& indices, uint8_t value, bool redraw)
{
    for (size_t k = 0; k < indices.GetCount(); ++k)
        SelectPiece(static_cast<int32_t>(indices.GetAt(k)), value, false);
    if (redraw)
        m_pSink->RenderPreview();
}

void CPieceView::ShowExtras(bool on, bool redraw)
{
    if (on == m_showExtras)
        return;
    m_showExtras = on;
    m_pSink->ShowExtrasButtons(on);
    // Marks are built on demand only when turning on; if RebuildMarks fails, the preview receives
    // a null mask.
    if (on && !m_marks.GetData())
        RebuildMarks();
    m_pSink->SetPreviewMarks(on ? m_marks.GetData() : nullptr, on ? m_width : 0);
    if (redraw)
        m_pSink->RenderPreview();
}

// ---------------------------------------------------------------------------------------------
// Selection overlay.

bool CPieceView::BuildPreviewMask(const CQWF_Image& face)
{
    ClearError();
    const int32_t w = m_preview.right - m_preview.left;
    const int32_t h = m_preview.bottom - m_preview.top;
    // The unsigned subtraction rejects zero, negative and oversized spans in one test: w = 0 wraps
    // to 0xFFFFFFFF and fails, while w = 65535 gives 65534 and passes.
    if (static_cast<uint32_t>(w) - 1u > 65534u || static_cast<uint32_t>(h) - 1u > 65534u) {  // 1 to 65535
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    if (m_overlay.GetWidth() != w || m_overlay.GetHeight() != h || m_overlay.GetType() != 2) {
        if (!m_overlay.Create(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2)) {
            SetError(QWF_ERR_MEMORY);
            return false;
        }
    }
    // Only the three colour planes are written below, so the fourth plane keeps this fill.
    m_overlay.Fill(0);
    const int32_t fw = face.GetWidth();
    const int32_t fh = face.GetHeight();
    const int faceCount = CQWF_Image::PlaneCount(face.GetType());
    for (int c = 0; c < 3; ++c) {
        uint8_t* out = m_overlay.GetPlane(c);
        // A face with fewer than three planes leaves `in` null, so every overlay pixel becomes
        // 255.
        const uint8_t* in = faceCount >= 3 ? face.GetPlane(c) : nullptr;
        for (int32_t y = 0; y < h; ++y) {
            const int32_t fy = m_preview.top + y;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t fx = m_preview.left + x;
                uint8_t v = 0;
                if (in && fx >= 0 && fy >= 0 && fx < fw && fy < fh)
                    v = in[static_cast<int64_t>(fy) * fw + fx];
                // Thresholded and inverted: a face value of 127 gives 255 and 128 gives 0; pixels
                // outside the face count as 0 and so give 255.
                out[static_cast<int64_t>(y) * w + x] = v <= 127 ? 255 : 0;
            }
        }
    }
    return true;
}

void CPieceView::DrawRubberBand(const QWF_Rect* band)
{
    if (m_overlay.IsEmpty())
        return;
    m_overlay.Fill(0, 8);
    // A null or empty band draws no lines but still repaints.
    if (band && band->left < band->right && band->top < band->bottom) {
        const int32_t l = band->left - m_preview.left;
        const int32_t t = band->top - m_preview.top;
        // Right and bottom are exclusive, hence the minus 1; for example, band 10..20 with preview
        // left 0 gives l = 10 and r = 19.
        const int32_t r = band->right - 1 - m_preview.left;
        const int32_t b = band->bottom - 1 - m_preview.top;
        m_overlay.DrawAlphaLine(l, t, l, b, 255);
        m_overlay.DrawAlphaLine(l, t, r, t, 255);
        m_overlay.DrawAlphaLine(r, t, r, b, 255);
        m_overlay.DrawAlphaLine(l, b, r, b, 255);
    }
    m_pSink->RepaintPreview();
}

void CPieceView::DrawLasso(const CQWF_DWordArray& points)
{
    if (m_overlay.IsEmpty())
        return;
    m_overlay.Fill(0, 8);
    const size_t n = points.GetCount();
    for (size_t i = 0; i < n; ++i) {
        int32_t x0, y0, x1, y1;
        UnpackLassoPoint(points.GetAt(i), x0, y0);
        // The modulo joins the last point back to the first, closing the outline; a single point
        // draws a zero-length line.
        UnpackLassoPoint(points.GetAt((i + 1) % n), x1, y1);
        m_overlay.DrawAlphaLine(x0 - m_preview.left, y0 - m_preview.top, x1 - m_preview.left,
                                y1 - m_preview.top, 255);
    }
    m_pSink->RepaintPreview();
}

// ---------------------------------------------------------------------------------------------

bool CPieceView::CompositePieces(CQWF_Image& target, const uint8_t* mask, int64_t maskStride,
                                 const QWF_Rect& rect, bool redraw, double from, double to)
{
    ClearError();
    if (target.IsEmpty() || CQWF_Image::PlaneCount(target.GetType()) != 4) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    uint8_t* planes[4];
    for (int i = 0; i < 4; ++i)
        planes[i] = target.GetPlane(i);
    CQWF_Progress* progress = m_pSink->BeginProgress("Rendering is in progress:");
    // The engine's previous sink is saved and put back afterwards, and it is replaced only when
    // the status line supplies one.
    CQWF_Progress* before = m_engine.GetProgress();
    if (progress)
        m_engine.SetProgressSink(progress);
    // Anti-aliased edges unless razor cut: the union of neighbouring pieces' edges is taken.
    const bool smooth = m_engine.GetAntiAliasing() && !m_engine.GetRazorCut();
    // The target width serves as the row stride of all four planes; from and to bound the reported
    // progress range.
    const bool ok = m_engine.Composite(target.GetWidth(), target.GetHeight(), planes,
                                       target.GetWidth(), 4, mask, maskStride, rect.left,
                                       rect.top, rect.right, rect.bottom, smooth, from, to);
    // The sink is restored before EndProgress, so the engine is not left holding the ended
    // progress.
    m_engine.SetProgressSink(before);
    m_pSink->EndProgress(progress);
    m_pSink->FadeStatus();
    if (redraw)
        m_pSink->RenderPreview();
    return ok;
}

void CPieceView::BeginPiecesChange()
{
    if (!m_undo.Begin(m_engine, m_anchor))
        m_undo.Invalidate();
}

void CPieceView::EndPiecesChange(bool onlyIfChanged)
{
    m_undo.End(m_engine, onlyIfChanged);
}
