/*
 * Shows an RGBA picture, zoomed by powers of two, over a checkerboard within the control's
 * rectangle of the window's first layer. SetSource or SetImage go through Bind, which sizes the
 * row buffer, makes the scroll bars and navigator notify this control, and lets UpdateLayout set
 * margins and scroll limits. Zoom shifts and the clamped scroll offsets drive Paint; Render
 * paints, notifies, redraws or owes a redraw, then refreshes the rulers and the navigator frame.
 * Scroll bar and navigator notices, space-drag panning, wheel zoom and two timers (pointer watch
 * and deferred smoothing) all feed back through SetScroll, SetZoom and Render.
 */
#include "framework/ui/qwf_preview.h"

#include <algorithm>
#include <cmath>

#include "framework/imaging/qwf_image.h"
#include "framework/imaging/qwf_layer.h"
#include "framework/ui/qwf_scrollbar.h"
#include "framework/ui/qwf_static.h"
#include "framework/ui/qwf_window.h"

namespace {

// The number of control-width rows in the row block: four checkerboard rows and the sampled
// and the reference column of each control column.
constexpr size_t kRowCount = 6;

// Byte plane of a packed colour; plane 0 is the lowest byte.
inline uint8_t Channel(uint32_t colour, int plane) { return static_cast<uint8_t>(colour >> (8 * plane)); }

// Composites a sample of colour c and alpha a over the background b.
inline uint8_t Over(uint8_t b, uint8_t c, uint8_t a)
{
    // Alpha 0 and 255 return exactly; between them the step is scaled by a/256: b 200, c 100, a
    // 128 gives 200 - 50 = 150.
    if (a == 0) return b;
    if (a == 255) return c;
    return static_cast<uint8_t>(b - ((static_cast<int32_t>(b) - c) * a >> 8));
}

// Halves the colour toward white: 0 gives 128, 100 gives 178, 255 gives 255.
inline uint8_t Lighten(uint8_t c) { return static_cast<uint8_t>(c / 2 + 128); }

// Pins values into the 0 to 65535 range of a ruler field.
uint16_t ClampToWord(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

CQWF_CtrlPreview::CQWF_CtrlPreview() { m_kind = QWF_CTRL_PREVIEW; }

CQWF_CtrlPreview::~CQWF_CtrlPreview() = default;

bool CQWF_CtrlPreview::HitTest(int32_t x, int32_t y)
{
    // The whole control rectangle takes hits.
    return QWF_RectHolds(m_rect, x, y);
}

void CQWF_CtrlPreview::SetBackColours(uint32_t image1, uint32_t image2, uint32_t around1, uint32_t around2)
{
    // Entries 0 and 1 are the checkerboard under the picture, 2 and 3 the one around it.
    m_back[0] = image1;
    m_back[1] = image2;
    m_back[2] = around1;
    m_back[3] = around2;
}

void CQWF_CtrlPreview::SetMarkMask(const uint8_t* mask, uint32_t stride)
{
    m_mask = mask;
    // Paint reads the mask at picture row times stride plus column; without a mask the stride is
    // zero.
    m_maskStride = mask ? stride : 0;
}

// --- binding ---

bool CQWF_CtrlPreview::SetSource(int32_t left, int32_t top, int32_t right, int32_t bottom, const CQWF_Image* image,
                                 CQWF_CtrlScrollBar* vertical, CQWF_CtrlScrollBar* horizontal,
                                 CQWF_CtrlRuler* horizontalRuler, CQWF_CtrlRuler* verticalRuler,
                                 CQWF_CtrlStaticImage* navigator)
{
    // The companions are stored before Bind, which hooks them up; SetImage later reuses them.
    m_source = image;
    m_vbar = vertical;
    m_hbar = horizontal;
    m_hruler = horizontalRuler;
    m_vruler = verticalRuler;
    m_navigator = navigator;
    return Bind(left, top, right, bottom, image);
}

bool CQWF_CtrlPreview::SetImage(int32_t left, int32_t top, int32_t right, int32_t bottom, const CQWF_Image* image)
{
    // A null image falls back to the source; the companions stay as SetSource left them.
    return Bind(left, top, right, bottom, image ? image : m_source);
}

bool CQWF_CtrlPreview::Bind(int32_t left, int32_t top, int32_t right, int32_t bottom, const CQWF_Image* image)
{
    // Without a window there is no target layer to paint into.
    if (!m_window) {
        SetError(QWF_ERR_EMPTY);
        return false;
    }
    m_target = m_window->GetLayer(0);
    // The rectangle is normalised so right and bottom are never smaller than left and top.
    m_rect = {left, top, std::max(left, right), std::max(top, bottom)};
    // The control counts as created and enabled even if the image is then refused; m_image stays
    // null, so renders and ruler updates do nothing.
    m_created = true;
    CQWF_Control::SetEnabled(true);
    m_image = nullptr;
    if (!image || image->GetType() != QWF_IMAGE_RGBA || image->IsEmpty()) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    // One block of Width times six 32-bit entries: the first four rows hold checkerboard colours,
    // and Paint reuses the last two as int32 sample and reference columns. Width is taken as at
    // least 1.
    if (!m_rows.Alloc(static_cast<size_t>(std::max(Width(), 1)) * kRowCount * sizeof(uint32_t))) {
        SetError(QWF_ERR_MEMORY);
        return false;
    }
    for (size_t k = 0; k < 4; ++k) m_row[k] = reinterpret_cast<uint32_t*>(m_rows.GetData()) + k * static_cast<size_t>(Width());
    m_image = image;
    for (CQWF_Control* c : {static_cast<CQWF_Control*>(m_vbar), static_cast<CQWF_Control*>(m_hbar),
                            static_cast<CQWF_Control*>(m_navigator)}) {
        if (!c) continue;
        c->SetParent(this);
        c->SetNotifyParent(true);
    }
    // DrawNavigator writes straight into the navigator's normal-state pixels, whose rectangle
    // lands in m_navRect.
    m_navPixels = m_navigator ? m_navigator->GetStatePixels(CQWF_CtrlStaticImage::kNormal, m_navRect) : nullptr;
    UpdateLayout();
    UpdateScrollBars(false);
    // The pointer watch is started once and survives rebinding.
    if (!m_pointerWatch) m_pointerWatch = SetTimer(kPointerMs, kPointerSlot);
    return true;
}

// --- geometry ---

CQWF_CtrlPreview::Point CQWF_CtrlPreview::GetZoomedSize() const
{
    if (!m_image) return {0, 0};
    return {ToZoomed(m_image->GetWidth()), ToZoomed(m_image->GetHeight())};
}

// Up shift 1 turns 300 into 600; down shift 2 turns 300 into 75 and -3 into -1.
int32_t CQWF_CtrlPreview::ToZoomed(int32_t v) const
{
    // Reduced views round down, also for negative values.
    return v * (1 << UpShift()) >> DownShift();
}

CQWF_CtrlPreview::Point CQWF_CtrlPreview::WindowToImage(int32_t x, int32_t y) const
{
    // Adds the scroll, then undoes the zoom: with down shift 2, zoomed 10 is picture pixel 40.
    const int32_t zx = x + m_scrollX, zy = y + m_scrollY;
    const int32_t f = 1 << DownShift();
    return {zx * f >> UpShift(), zy * f >> UpShift()};
}

CQWF_CtrlPreview::Point CQWF_CtrlPreview::ClientToImage(int32_t x, int32_t y) const
{
    Point p = WindowToImage(x, y);
    const int32_t w = m_image ? m_image->GetWidth() : 0, h = m_image ? m_image->GetHeight() : 0;
    // Points left of or above the picture become -1, and points right of or below it become
    // kNoPointer; without a picture every non-negative value is past the end.
    if (p.x < 0) p.x = -1;
    else if (p.x >= w) p.x = kNoPointer;
    if (p.y < 0) p.y = -1;
    else if (p.y >= h) p.y = kNoPointer;
    return p;
}

void CQWF_CtrlPreview::UpdateLayout()
{
    const Point z = GetZoomedSize();
    const int32_t W = Width(), H = Height();
    // A picture smaller than the view is centred and gets no slack; a larger one gets
    // kScrollMargin on each side.
    auto margins = [](int32_t view, int32_t size, int32_t& before, int32_t& after) {
        if (view < size) {
            before = after = kScrollMargin;
        } else {
            before = (view - size) / 2;
            after = view - before - size;
        }
    };
    margins(W, z.x, m_marginLeft, m_marginRight);
    margins(H, z.y, m_marginTop, m_marginBottom);
    // A 300-pixel zoomed picture in a 400-pixel view has margins 50 and 50, so both limits are -50
    // and the picture stays centred.
    m_minX = -m_marginLeft;
    m_minY = -m_marginTop;
    m_maxX = z.x + m_marginRight - W;
    m_maxY = z.y + m_marginBottom - H;
    // The old scroll is kept where the new limits allow.
    m_scrollX = std::min(std::max(m_scrollX, m_minX), m_maxX);
    m_scrollY = std::min(std::max(m_scrollY, m_minY), m_maxY);
}

void CQWF_CtrlPreview::SetScroll(int32_t x, int32_t y, bool updateBars)
{
    // Clamps to the limits UpdateLayout set; the bars follow only when asked.
    m_scrollX = std::min(std::max(x, m_minX), m_maxX);
    m_scrollY = std::min(std::max(y, m_minY), m_maxY);
    if (updateBars) UpdateScrollBars(false);
}

void CQWF_CtrlPreview::UpdateScrollBars(bool render)
{
    if (!m_image || !m_target) return;
    m_renderSinceBarUpdate = false;
    // Notices the bars send while being set are ignored by OnChildNotify until m_acceptBars is set
    // again.
    m_acceptBars = false;
    // Range and enabling change only when total or page differ; a bar is disabled when the page
    // covers the whole total, as for a centred picture.
    auto update = [](CQWF_CtrlScrollBar* bar, int32_t total, int32_t page, int32_t position) {
        if (!bar) return;
        uint32_t range = 0, shown = 0;
        bar->GetRange(range, shown);
        if (range != static_cast<uint32_t>(total) || shown != static_cast<uint32_t>(page)) {
            bar->SetRange(static_cast<uint32_t>(total), static_cast<uint32_t>(page));
            bar->SetEnabled(page < total);
        }
        bar->SetPos(static_cast<uint32_t>(std::max(position, 0)));
    };
    // Total is the zoomed size plus both margins, and the position counts from the left margin, so
    // it is 0 at the lowest scroll.
    update(m_hbar, m_maxX + Width() - m_minX, Width(), m_marginLeft + m_scrollX);
    update(m_vbar, m_maxY + Height() - m_minY, Height(), m_marginTop + m_scrollY);
    if (render) Render(false, false);
    m_acceptBars = true;
}

// --- zoom ---

void CQWF_CtrlPreview::SetZoom(uint8_t level, int32_t x, int32_t y, bool final, bool force)
{
    level = std::min(level, kMaxZoom);
    if (level == m_zoom && !force) return;
    // -1 for either coordinate zooms about the view's centre.
    if (x == -1 || y == -1) {
        x = Width() / 2;
        y = Height() / 2;
    }
    // The picture point under (x, y) before the change ends up at the view's centre afterwards,
    // not under (x, y).
    const Point anchor = ClientToImage(x, y);
    m_zoom = level;
    UpdateLayout();
    SetScroll(ToZoomed(anchor.x) - Width() / 2, ToZoomed(anchor.y) - Height() / 2, true);
    uint8_t told = m_zoom;
    // Listeners get the new level after clamping.
    Notify(QWF_NOTIFY_ZOOM, &told);
    Render(final, false);
}

void CQWF_CtrlPreview::ZoomIn(int32_t x, int32_t y)
{
    SetZoom(static_cast<uint8_t>(m_zoom + 1), x, y, true, false);  // at the last level this stays there
}

void CQWF_CtrlPreview::ZoomOut(int32_t x, int32_t y)
{
    // Level 0 is the lowest; there is nothing to zoom out to.
    if (m_zoom > 0) SetZoom(static_cast<uint8_t>(m_zoom - 1), x, y, true, false);
}

// --- rendering ---

void CQWF_CtrlPreview::Render(bool final, bool smooth)
{
    // Paint reads m_smooth and it is cleared right after, so only this pass averages.
    m_smooth = smooth;
    // OnChildNotify renders for bar moves only after a render has happened since the bars were
    // last set.
    m_renderSinceBarUpdate = true;
    if (!m_image || !m_target) return;
    // A draft never shows the picture lightened.
    const bool lightened = m_lightened;
    if (!final) m_lightened = false;
    Paint();
    m_lightened = lightened;
    m_smooth = false;
    Point scroll{m_scrollX, m_scrollY};
    if (final) {
        // The smooth pass follows a reduced final render once; the pass itself starts none.
        if (m_zoom < kOneToOne && !smooth) {
            // Killing first restarts the delay, so a quick run of final renders leads to one
            // smooth pass.
            KillTimer(kSmoothSlot);
            SetTimer(kSmoothMs, kSmoothSlot);
        }
        // The notice carries the scroll offsets.
        Notify(QWF_NOTIFY_FINAL_RENDER, &scroll);
        if (m_window) {
            m_window->InvalidateRect(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
            m_window->Redraw(m_rect);
        }
        // A final render redraws the whole rectangle through the window, paying any redraw owed by
        // drafts.
        m_fullRedrawOwed = false;
    } else {
        Notify(QWF_NOTIFY_DRAFT_RENDER, &scroll);
        // A draft copies the target layer to the window directly and leaves a full redraw owed,
        // which OnMouseUp pays.
        if (m_window) m_window->DrawImage(m_target, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
        m_fullRedrawOwed = true;
    }
    UpdateRulers();
    DrawNavigator();
}

void CQWF_CtrlPreview::Paint()
{
    QWF_Rect layer;
    m_target->GetRect(layer);
    const int32_t W = Width();
    // The part of the control the target layer holds.
    const int32_t x0 = std::max(m_rect.left, layer.left) - m_rect.left, x1 = std::min(m_rect.right, layer.right) - m_rect.left;
    const int32_t y0 = std::max(m_rect.top, layer.top) - m_rect.top, y1 = std::min(m_rect.bottom, layer.bottom) - m_rect.top;
    // Nothing is painted outside the target layer, nor into one with fewer than three planes; only
    // planes 0 to 2 are written.
    if (QWF_RectIsEmpty({x0, y0, x1, y1}) || CQWF_Image::PlaneCount(m_target->GetType()) < 3) return;
    const int32_t lw = layer.right - layer.left;
    uint8_t* out[3];
    for (int k = 0; k < 3; ++k) out[k] = m_target->GetPlane(k);

    const Point z = GetZoomedSize();
    const int32_t iw = m_image->GetWidth();
    const uint8_t* src[4];
    for (int k = 0; k < 4; ++k) src[k] = m_image->GetPlane(k);
    // Panning turns lightening off, so drags show the plain picture.
    const bool lighten = m_lightened && !m_panning;
    const int32_t up = UpShift(), down = DownShift();
    const int32_t block = 1 << down;
    // Averaging applies only to reduced views.
    const bool smooth = m_smooth && down > 0;

    // Checkerboard rows (the picture's two colours and the surround's, in both phases) and, for
    // each column over the picture, the picture column it samples and its reference column.
    int32_t* sample = reinterpret_cast<int32_t*>(m_rows.GetData()) + 4 * static_cast<size_t>(W);
    int32_t* reference = sample + W;
    for (int32_t x = 0; x < W; ++x) {
        const int32_t zx = x + m_scrollX;
        // Checker squares are 8 zoomed pixels wide; rows 2 and 3 hold the surround colours in
        // opposite phases, as rows 0 and 1 do for the picture.
        const uint32_t odd = static_cast<uint32_t>(zx >> 3) & 1;
        m_row[0][x] = m_back[odd];
        m_row[1][x] = m_back[odd ^ 1];
        m_row[2][x] = m_back[2 + odd];
        m_row[3][x] = m_back[3 - odd];
        // For reduced views the reference is the block's last pixel and the sample sits half a
        // block before it: down shift 2 and zoomed column 10 give reference 43 and sample 41.
        // Magnified views use zx >> up for both, and 1:1 uses zx.
        const int32_t ref = zx * block + block - 1;
        sample[x] = up ? zx >> up : ref - block / 2;
        reference[x] = up ? sample[x] : ref;
        if (!down) sample[x] = reference[x] = up ? zx >> up : zx;
    }
    // The columns over the picture.
    const int32_t c0 = std::clamp(-m_scrollX, x0, x1), c1 = std::clamp(z.x - m_scrollX, c0, x1);

    bool firstRow = true;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t zy = y + m_scrollY;
        const uint32_t odd = static_cast<uint32_t>(zy >> 3) & 1;
        // Offset of this row at the control's left edge inside the layer's planes.
        const size_t at = static_cast<size_t>(m_rect.top + y - layer.top) * lw + (m_rect.left - layer.left);
        uint8_t* o[3] = {out[0] + at, out[1] + at, out[2] + at};
        const bool inside = zy >= 0 && zy < z.y;
        const uint32_t* around = m_row[2 + odd];
        auto fill = [&](int32_t from, int32_t to, const uint32_t* row) {
            for (int32_t x = from; x < to; ++x) {
                o[0][x] = Channel(row[x], 0);
                o[1][x] = Channel(row[x], 1);
                o[2][x] = Channel(row[x], 2);
            }
        };
        // Rows above or below the picture, or views with no picture columns, are all surround.
        if (!inside || c0 >= c1) {
            fill(x0, x1, around);
            continue;
        }
        fill(x0, c0, around);
        fill(c1, x1, around);
        const uint32_t* under = m_row[odd];
        // The picture row sampled; the first row painted takes the reference row.
        const int32_t refRow = zy * block + block - 1;
        // Magnified rows take zy >> up and 1:1 rows take zy; in reduced views the first painted
        // row samples the block's last row and later rows half a block earlier, matching the
        // columns.
        const int32_t row = up ? zy >> up : !down ? zy : firstRow ? refRow : refRow - block / 2;
        const int32_t* cols = down && firstRow ? reference : sample;
        // The first row is never averaged; later ones are when smoothing is on.
        const bool average = smooth && !firstRow;
        firstRow = false;
        const size_t rowAt = static_cast<size_t>(row) * iw;
        const uint8_t* maskRow = m_mask ? m_mask + static_cast<size_t>(row) * m_maskStride : nullptr;
        for (int32_t x = c0; x < c1; ++x) {
            const int32_t ix = cols[x];
            uint8_t c[4];
            if (average) {
                // The mean of the whole block (the reference is its bottom-right pixel).
                const int32_t bx = reference[x] - block + 1, by = refRow - block + 1;
                uint32_t sum[4] = {0, 0, 0, 0};
                for (int32_t j = 0; j < block; ++j) {
                    const size_t r = static_cast<size_t>(by + j) * iw + bx;
                    for (int k = 0; k < 4; ++k) {
                        const uint8_t* p = src[k] + r;
                        for (int32_t i = 0; i < block; ++i) sum[k] += p[i];
                    }
                }
                // Shifting by 2 * down divides by the block's pixel count, e.g. four pixels at
                // down shift 1.
                for (int k = 0; k < 4; ++k) c[k] = static_cast<uint8_t>(sum[k] >> (2 * down));
            } else {
                const size_t p = rowAt + static_cast<size_t>(ix);
                for (int k = 0; k < 4; ++k) c[k] = src[k][p];
            }
            const uint32_t b = under[x];
            // Marked pixels, looked up at the sampled column, show the hatch colour on every
            // fourth zoomed column and the lightened picture elsewhere, whatever m_lightened says.
            if (maskRow && maskRow[ix]) {
                if (((x + m_scrollX) & 3) == 3) {
                    for (int k = 0; k < 3; ++k) o[k][x] = Channel(m_hatch, k);
                    continue;
                }
                for (int k = 0; k < 3; ++k) o[k][x] = Over(Channel(b, k), Lighten(c[k]), c[3]);
                continue;
            }
            // The picture is composited over the checkerboard with its own alpha.
            for (int k = 0; k < 3; ++k) o[k][x] = Over(Channel(b, k), lighten ? Lighten(c[k]) : c[k], c[3]);
        }
    }
}

// --- companions ---

void CQWF_CtrlPreview::UpdateRulers()
{
    if (!m_image) return;
    const Point z = GetZoomedSize();
    // First is the picture pixel at the view's top-left corner, clamped at 0 below.
    const Point first = ClientToImage(0, 0);
    const int32_t v = 1 << UpShift();
    auto update = [&](CQWF_CtrlRuler* ruler, bool horizontal) {
        if (!ruler) return;
        const QWF_Rect R = ruler->GetRect();
        QWF_RulerView view;
        view.units = m_units;
        const int32_t scroll = horizontal ? m_scrollX : m_scrollY;
        const int32_t size = horizontal ? Width() : Height();
        const int32_t zoomed = horizontal ? z.x : z.y;
        if (horizontal) {
            // Lead is the gap from the ruler's start to the picture's first pixel: control at 120,
            // ruler at 100 and scroll -50 give 20 + 50 = 70; trail is the same at the far end.
            view.lead = ClampToWord(int64_t{m_rect.left} - R.left + std::max(-scroll, 0));
            view.trail = ClampToWord(int64_t{R.right} - m_rect.right + std::max(scroll + size - zoomed, 0));
            view.innerMargin = 1;
        } else {
            view.lead = ClampToWord(int64_t{m_rect.top} - R.top + std::max(-scroll, 0));
            view.trail = ClampToWord(int64_t{R.bottom} - m_rect.bottom + std::max(scroll + size - zoomed, 0));
            view.innerMargin = 2;
        }
        view.outerMargin = 0;
        // Zoom is passed relative to 1:1, so reduced views give negative shifts.
        view.zoomShift = static_cast<int8_t>(m_zoom - kOneToOne);
        view.first = static_cast<uint32_t>(std::max(horizontal ? first.x : first.y, 0));
        view.phase = static_cast<uint8_t>(std::max(scroll, 0) % v);  // 0 up to 1:1, where v is 1
        const int32_t at = horizontal ? m_pointerX : m_pointerY;
        const int64_t pointer = int64_t{at} - (horizontal ? R.left : R.top);
        // The pointer is measured from the ruler's start; no pointer, or one before the ruler, is
        // sent as 0xFFFF.
        view.pointer = at == kNoPointer || pointer < 0 ? 0xFFFF : ClampToWord(pointer);
        // Percent units scale by the picture's size, other units by the stored resolution.
        view.scale = m_units == QWF_UNITS_PERCENT ? (horizontal ? m_image->GetWidth() : m_image->GetHeight())
                                                  : (horizontal ? m_resolutionX : m_resolutionY);
        // The ruler gets a new view only when it has none or this one differs.
        if (!ruler->HasView() || !(view == ruler->GetView())) ruler->SetView(view, true);
    };
    update(m_hruler, true);
    update(m_vruler, false);
}

void CQWF_CtrlPreview::DrawNavigator()
{
    // Without a navigator there are no navigator pixels; Render draws it only with a picture.
    if (!m_navPixels) return;
    // The thumbnail fits inside a 3-pixel border: a 106 by 86 navigator and a 400 by 300 picture
    // give scale min(100/400, 80/300) = 0.25, a 100 by 75 thumbnail and offsets 0 and 2.
    const int32_t nw = m_navRect.right - m_navRect.left, nh = m_navRect.bottom - m_navRect.top;
    const int32_t iw = m_image->GetWidth(), ih = m_image->GetHeight();
    double o = std::min(static_cast<double>(nw - 6) / iw, static_cast<double>(nh - 6) / ih);
    const int32_t tw = static_cast<int32_t>(std::min<double>(nw - 6, iw * o));
    const int32_t th = static_cast<int32_t>(std::min<double>(nh - 6, ih * o));
    const int32_t xOffset = (nw - 6 - tw) / 2, yOffset = (nh - 6 - th) / 2;
    // From here o maps zoomed pixels, not picture pixels, onto the thumbnail.
    o = o * (1 << DownShift()) / (1 << UpShift());
    const Point z = GetZoomedSize();
    const int32_t W = Width(), H = Height();
    int32_t fw = tw, fh = th;
    const int32_t visibleW = std::min(z.x, W + m_scrollX) - std::max(m_scrollX, 0);
    const int32_t visibleH = std::min(z.y, H + m_scrollY) - std::max(m_scrollY, 0);
    // The frame is the visible part of the zoomed picture, scaled, plus one, kept within the
    // thumbnail and at least 1; a fully visible side keeps the whole thumbnail size.
    if (visibleW != z.x) fw = std::max(std::min(static_cast<int32_t>(o * visibleW) + 1, tw), 1);
    if (visibleH != z.y) fh = std::max(std::min(static_cast<int32_t>(o * visibleH) + 1, th), 1);
    // A negative scroll counts as 0, so a centred picture's frame starts at the thumbnail's edge.
    const int32_t left = static_cast<int32_t>(o * std::max(m_scrollX, 0)) + xOffset + 3;
    const int32_t top = static_cast<int32_t>(o * std::max(m_scrollY, 0)) + yOffset + 3;
    const int32_t right = left + fw, bottom = top + fh;
    m_navFrame = {left, top, right, bottom};
    // The visible size and the thumbnail's edges are kept for ScrollToNavigatorPoint.
    m_navVisibleW = static_cast<int32_t>(o * W);
    m_navVisibleH = static_cast<int32_t>(o * H);
    m_thumbLeft = xOffset + 3;
    m_thumbTop = yOffset + 3;
    m_thumbRight = nw - xOffset - 3;
    m_thumbBottom = nh - yOffset - 3;

    // The frame's lines cross the whole navigator; inside it the thumbnail shows clear, outside
    // it under a grey veil.
    const size_t plane = static_cast<size_t>(nw) * nh;
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) {
            const size_t at = static_cast<size_t>(y) * nw + x;
            uint8_t grey = 200, alpha = 100;
            // Frame lines are opaque black, the inside fully transparent and the rest grey 200 at
            // alpha 100; the four planes follow one another in the buffer.
            if (x == left || x == right || y == top || y == bottom) grey = 0, alpha = 255;
            else if (std::clamp(x, left, right) == x && std::clamp(y, top, bottom) == y) grey = 0, alpha = 0;
            m_navPixels[at] = m_navPixels[plane + at] = m_navPixels[2 * plane + at] = grey;
            m_navPixels[3 * plane + at] = alpha;
        }
    m_navigator->Redraw(true);
}

void CQWF_CtrlPreview::ScrollToNavigatorPoint(int32_t x, int32_t y)
{
    // Centres the frame on the point: half a frame in from the thumbnail's left maps to the lowest
    // scroll, half a frame in from its right to the highest. With thumbnail 3 to 103 and a 25-wide
    // frame, x 15 gives m_minX and x 90 gives m_maxX.
    const int32_t tw = m_thumbRight - m_thumbLeft, th = m_thumbBottom - m_thumbTop;
    int32_t sx = m_scrollX, sy = m_scrollY;
    // An axis whose frame covers the whole thumbnail keeps its scroll; otherwise the divisor is
    // positive.
    if (m_navVisibleW < tw)
        sx = static_cast<int32_t>(m_minX + int64_t{m_maxX - m_minX} * (x - m_navVisibleW / 2 - m_thumbLeft) / (tw - m_navVisibleW));
    if (m_navVisibleH < th)
        sy = static_cast<int32_t>(m_minY + int64_t{m_maxY - m_minY} * (y - m_navVisibleH / 2 - m_thumbTop) / (th - m_navVisibleH));
    SetScroll(sx, sy, true);
    // Dragging renders drafts; the release renders the final picture.
    Render(false, false);
}

// --- input ---

bool CQWF_CtrlPreview::OnChildNotify(int32_t code, int32_t index, const char*, uint8_t, void* data)
{
    const bool fromBar = (m_hbar && index == m_hbar->GetIndex()) || (m_vbar && index == m_vbar->GetIndex());
    if (fromBar) {
        // Only value notices count, and none while UpdateScrollBars is setting the bars.
        if ((code != QWF_NOTIFY_VALUE && code != QWF_NOTIFY_VALUE_CHANGING) || !m_acceptBars) return false;
        // A missing bar keeps its axis where it is.
        const int32_t hx = m_hbar ? static_cast<int32_t>(m_hbar->GetPos()) : m_marginLeft + m_scrollX;
        const int32_t vy = m_vbar ? static_cast<int32_t>(m_vbar->GetPos()) : m_marginTop + m_scrollY;
        SetScroll(hx - m_marginLeft, vy - m_marginTop, false);
        // A finished move renders final and a move in progress renders a draft; bar notices are
        // always returned as unhandled.
        if (m_renderSinceBarUpdate) Render(code == QWF_NOTIFY_VALUE, false);
        return false;
    }
    // Navigator notices carry a point that is made relative to m_navRect.
    if (!m_navigator || index != m_navigator->GetIndex() || !data) return false;
    const auto* p = static_cast<const CQWF_CtrlStaticImage::Point*>(data);
    switch (code) {
    case CQWF_CtrlStaticImage::kForwardDown:
        m_navDragging = true;
        ScrollToNavigatorPoint(p->x - m_navRect.left, p->y - m_navRect.top);
        break;
    case CQWF_CtrlStaticImage::kForwardMove:
        if (m_navDragging) ScrollToNavigatorPoint(p->x - m_navRect.left, p->y - m_navRect.top);
        break;
    case CQWF_CtrlStaticImage::kForwardUp:
        m_navDragging = false;
        Render(true, false);
        break;
    case CQWF_CtrlStaticImage::kForwardWheel: {
        const int32_t steps = static_cast<const CQWF_CtrlStaticImage::WheelPoint*>(data)->steps;
        // Each wheel step is one zoom level about the view's centre.
        for (int32_t i = 0; i < steps; ++i) ZoomIn(-1, -1);
        for (int32_t i = 0; i < -steps; ++i) ZoomOut(-1, -1);
        break;
    }
    default: break;
    }
    return false;
}

bool CQWF_CtrlPreview::OnMouseDown(int32_t x, int32_t y, uint32_t)
{
    const uint32_t keys = m_window ? m_window->GetModifierKeys() : 0;
    // Only presses with the space key held are taken: Alt zooms out and Ctrl zooms in about the
    // pressed point; otherwise a pan starts.
    if (!(keys & QWF_MOD_SPACE)) return false;
    if (keys & QWF_MOD_ALT) {
        ZoomOut(x - m_rect.left, y - m_rect.top);
    } else if (keys & QWF_MOD_CTRL) {
        ZoomIn(x - m_rect.left, y - m_rect.top);
    } else {
        m_panMouseX = x;
        m_panMouseY = y;
        m_panScrollX = m_scrollX;
        m_panScrollY = m_scrollY;
        // Panning renders drafts without lightening until the button is released.
        m_panning = true;
        Render(false, false);
    }
    return true;
}

bool CQWF_CtrlPreview::OnMouseMove(int32_t x, int32_t y, uint32_t)
{
    // The pointer is kept in the coordinates it arrives in, for the rulers and the pointer watch.
    m_pointerX = x;
    m_pointerY = y;
    if (m_panning) {
        // Dragging 10 pixels right lowers the scroll by 10, so the picture follows the pointer.
        SetScroll(m_panScrollX + m_panMouseX - x, m_panScrollY + m_panMouseY - y, true);
        Render(false, false);
        return true;
    }
    // Otherwise listeners get the picture point under the pointer.
    Point at = ClientToImage(x - m_rect.left, y - m_rect.top);
    Notify(QWF_NOTIFY_POINTER, &at);
    UpdateRulers();
    return true;
}

bool CQWF_CtrlPreview::OnMouseUp(int32_t, int32_t, uint32_t)
{
    // The next bar notice renders again even if no render happened since the bars were set.
    m_renderSinceBarUpdate = true;
    if (m_panning) {
        m_panning = false;
        Render(true, false);
    }
    // A redraw owed by drafts is paid here when the pan's final render has not already paid it.
    if (m_fullRedrawOwed && m_window) {
        m_fullRedrawOwed = false;
        m_window->InvalidateRect(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
        m_window->Redraw(m_rect);
    }
    return false;
}

bool CQWF_CtrlPreview::OnMouseWheel(int32_t x, int32_t y, uint32_t, int32_t steps)
{
    // Each wheel step is one zoom level about the pointer; positive steps zoom in.
    for (int32_t i = 0; i < steps; ++i) ZoomIn(x - m_rect.left, y - m_rect.top);
    for (int32_t i = 0; i < -steps; ++i) ZoomOut(x - m_rect.left, y - m_rect.top);
    return true;
}

bool CQWF_CtrlPreview::OnTimer(uint32_t slot)
{
    if (slot == kPointerSlot) {
        int32_t x = 0, y = 0;
        // When the pointer has left the control, or its position can't be read, the stored pointer
        // is cleared once and the rulers drop their mark.
        if ((!GetCursorPos(x, y) || !HitTest(x, y)) && (m_pointerX != kNoPointer || m_pointerY != kNoPointer)) {
            m_pointerX = m_pointerY = kNoPointer;
            UpdateRulers();
        }
    } else if (slot == kSmoothSlot) {
        // The smooth timer is one-shot, and the smooth render starts no new one.
        KillTimer(kSmoothSlot);
        Render(true, true);
    }
    return true;
}
