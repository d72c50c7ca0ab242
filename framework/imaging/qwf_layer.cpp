/*
 * Places image layers on a canvas and composites them into an RGB image, and copies images into a
 * platform bitmap that can be drawn onto a draw context. A CQWF_LayerSet keeps its layers in list
 * order. Render asks each visible layer that overlaps the area for a span of one canvas row.
 * CompositeRow then paints those spans from first to last, so later layers land over earlier ones.
 * Spans point straight into each layer's planar pixel memory. CQWF_OffscreenBitmap turns planar
 * RGB into BGR bytes in bottom-up rows and copies regions of it to a draw context through a
 * temporary memory context.
 */
#include "framework/imaging/qwf_layer.h"

#include <algorithm>
#include <cstring>

#include "platform/qw_surface.h"

namespace {
inline int32_t Max(int32_t a, int32_t b) { return std::max(a, b); }
inline int32_t Min(int32_t a, int32_t b) { return std::min(a, b); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// CQWF_Layer

CQWF_Layer::CQWF_Layer() : m_name("") {}

CQWF_Layer::~CQWF_Layer() = default;

// Only the position is stored here; size, pixel type and memory come from CQWF_Image::Create.
bool CQWF_Layer::Create(int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t type)
{
    m_x = x;
    m_y = y;
    return CQWF_Image::Create(width, height, type);
}

bool CQWF_Layer::CreateFrom(int16_t x, int16_t y, const CQWF_Image* source, uint8_t type)
{
    m_x = x;
    m_y = y;
    return CQWF_Image::CreateFrom(source, type);
}

// Right and bottom are exclusive, and width and height are clamped to 0..65535; for example, left
// 10 and right 5 give width 0. Left and top are narrowed to int16_t.
bool CQWF_Layer::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t type)
{
    // A rectangle with its right or bottom before its left or top has no pixels.
    const int64_t w = std::clamp<int64_t>(int64_t{right} - left, 0, 65535);
    const int64_t h = std::clamp<int64_t>(int64_t{bottom} - top, 0, 65535);
    return Create(static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<uint16_t>(w),
                  static_cast<uint16_t>(h), type);
}

// Right and bottom are exclusive, computed as position plus size.
void CQWF_Layer::GetRect(QWF_Rect& rect) const
{
    rect.left = m_x;
    rect.top = m_y;
    rect.right = m_x + static_cast<int32_t>(m_width);
    rect.bottom = m_y + static_cast<int32_t>(m_height);
}

// Fills span with the part of canvas row row that this layer covers between left and left + width,
// with offsets relative to left. The span stays empty when the layer is hidden, fully transparent,
// without memory, or does not touch that row or range. For example, a layer at x = 10 with width
// 50, asked for left 0 and width 40, gives first 10 and end 40: span 10..40, starting at the
// layer's column 0.
void CQWF_Layer::GetSpan(QWF_Span& span, int32_t left, int32_t row, int32_t width) const
{
    span = QWF_Span();
    if (!m_visible || !m_opacity || !m_pMem) return;
    const int32_t x = m_x, y = m_y, w = m_width, h = m_height;
    int32_t top = y, bottom = y + h, first = Max(x, left), end = Min(x + w, left + width);
    // The clip rectangle is in canvas coordinates and only narrows the layer's own bounds.
    if (m_clipFlag) {
        top = Max(m_clip.top, y);
        bottom = Min(m_clip.bottom, y + h);
        first = Max(m_clip.left, first);
        end = Min(m_clip.right, end);
    }
    if (row < top || row >= bottom || first >= end) return;
    const size_t plane = GetPlaneSize();
    // Pixels are planar: red, green and blue planes of GetPlaneSize bytes each, followed by an
    // alpha plane for RGBA, each with rows as long as the layer width.
    const uint8_t* base = m_pMem->GetData() + static_cast<size_t>(row - y) * w + (first - x);
    span.empty = 0;
    span.start = first - left;
    span.end = end - left;
    span.opacity = m_opacity;
    span.r = base;
    span.g = base + plane;
    span.b = base + 2 * plane;
    span.a = m_type == QWF_IMAGE_RGBA ? base + 3 * plane : nullptr;
}

// ---------------------------------------------------------------------------------------------
// CQWF_LayerSet

CQWF_LayerSet::CQWF_LayerSet() = default;

CQWF_LayerSet::~CQWF_LayerSet() { Clear(); }

// Resets the size to zero and releases the layer list, the composite image and the span buffer.
void CQWF_LayerSet::Clear()
{
    m_width = 0;
    m_height = 0;
    m_layers.RemoveAll();
    m_image.Free();
    m_spans.Free();
}

// Earlier layers and the old image are dropped first; on failure the set stays cleared and carries
// the image's error.
bool CQWF_LayerSet::Create(uint16_t width, uint16_t height)
{
    ClearError();
    Clear();
    if (!m_image.Create(width, height, QWF_IMAGE_RGB)) {
        SetError(m_image.GetError());
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

// Returns the new layer's index, or -1 on failure. The span buffer grows to one QWF_Span per
// layer, so Render never needs more.
int64_t CQWF_LayerSet::AddLayer(CQWF_Layer* layer)
{
    int64_t index = m_layers.Add(layer);
    if (index < 0) {
        SetError(m_layers.GetError());
        return -1;
    }
    if (!m_spans.Resize(m_layers.GetCount() * sizeof(QWF_Span))) {
        // Without room for every layer's span the set cannot render it: take it out again.
        m_layers.RemoveAt(static_cast<size_t>(index));
        SetError(m_spans.GetError());
        return -1;
    }
    return index;
}

CQWF_Layer* CQWF_LayerSet::GetLayer(int64_t index) const
{
    // A negative index converts to a size beyond any count.
    if (static_cast<size_t>(index) >= m_layers.GetCount()) return nullptr;
    return static_cast<CQWF_Layer*>(m_layers.GetAt(static_cast<size_t>(index)));
}

// Re-renders only the canvas area that the layer covers.
bool CQWF_LayerSet::RenderLayerArea(int64_t index)
{
    CQWF_Layer* layer = GetLayer(index);
    if (!layer) return false;
    QWF_Rect r;
    layer->GetRect(r);
    return Render(r);
}

// Spans arrive in list order. The first is copied unblended, whatever its opacity or alpha; each
// later span is blended over what is already there. Span starts are offsets from r, g and b.
void CQWF_LayerSet::CompositeRow(uint8_t* r, uint8_t* g, uint8_t* b, const QWF_Span* spans,
                                 size_t count)
{
    if (!count) return;
    const QWF_Span& first = spans[0];
    const size_t n0 = static_cast<size_t>(first.end - first.start);
    std::memcpy(r + first.start, first.r, n0);
    std::memcpy(g + first.start, first.g, n0);
    std::memcpy(b + first.start, first.b, n0);
    for (size_t k = 1; k < count; ++k) {
        const QWF_Span& s = spans[k];
        const int32_t n = s.end - s.start;
        uint8_t* cr = r + s.start;
        uint8_t* cg = g + s.start;
        uint8_t* cb = b + s.start;
        const int32_t o = s.opacity;
        // Per-pixel alpha moves the canvas value toward the layer by a / 256. With layer opacity
        // as well, the weight is a * o over 65536; for example, a = 255 and o = 128 give 32640 /
        // 65536, about half.
        if (s.a) {
            if (o == 255) {
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t a = s.a[i];
                    cr[i] = static_cast<uint8_t>(cr[i] - (((cr[i] - s.r[i]) * a) >> 8));
                    cg[i] = static_cast<uint8_t>(cg[i] - (((cg[i] - s.g[i]) * a) >> 8));
                    cb[i] = static_cast<uint8_t>(cb[i] - (((cb[i] - s.b[i]) * a) >> 8));
                }
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t w = (s.a[i] * o) & 0xFFFF;
                    cr[i] = static_cast<uint8_t>(cr[i] - (((cr[i] - s.r[i]) * w) >> 16));
                    cg[i] = static_cast<uint8_t>(cg[i] - (((cg[i] - s.g[i]) * w) >> 16));
                    cb[i] = static_cast<uint8_t>(cb[i] - (((cb[i] - s.b[i]) * w) >> 16));
                }
            }
        } else if (o == 255) {
            std::memcpy(cr, s.r, static_cast<size_t>(n));
            std::memcpy(cg, s.g, static_cast<size_t>(n));
            std::memcpy(cb, s.b, static_cast<size_t>(n));
        } else {
            // Opacity alone mixes by o / 256: canvas 0, layer 200 and o = 128 give (0 * 127 + 200
            // * 128) >> 8 = 100.
            const int32_t io = 255 - o;
            for (int32_t i = 0; i < n; ++i) {
                cr[i] = static_cast<uint8_t>((cr[i] * io + s.r[i] * o) >> 8);
                cg[i] = static_cast<uint8_t>((cg[i] * io + s.g[i] * o) >> 8);
                cb[i] = static_cast<uint8_t>((cb[i] * io + s.b[i] * o) >> 8);
            }
        }
    }
}

// The rect is in canvas coordinates with exclusive right and bottom, and a whole rect means the
// full canvas. Each row of the clipped area gathers its non-empty spans and composites them; rows
// without spans keep their earlier contents.
bool CQWF_LayerSet::Render(const QWF_Rect& rect)
{
    ClearError();
    if (m_image.IsEmpty()) {
        SetError(QWF_ERR_EMPTY);
        return false;
    }
    const size_t count = m_layers.GetCount();
    if (!count) return true;
    QWF_Rect r = QWF_IsWholeRect(rect) ? QWF_Rect{0, 0, m_width, m_height} : rect;
    r.left = Max(r.left, 0);
    r.top = Max(r.top, 0);
    r.right = Min(r.right, m_width);
    r.bottom = Min(r.bottom, m_height);
    if (QWF_IsEmptyRect(r)) return true;

    // m_renderList holds the indices of visible, non-transparent layers that overlap the area, in
    // layer order, so the compositing order is preserved.
    m_renderList.RemoveAll();
    for (size_t i = 0; i != count; ++i) {
        const CQWF_Layer* l = static_cast<const CQWF_Layer*>(m_layers.GetAt(i));
        if (!l || !l->IsVisible() || !l->GetOpacity()) continue;
        QWF_Rect lr;
        l->GetRect(lr);
        // Layers outside the area are left out of the list (their spans would all be empty).
        if (QWF_IsEmptyRect({std::max(lr.left, r.left), std::max(lr.top, r.top), std::min(lr.right, r.right),
                             std::min(lr.bottom, r.bottom)}))
            continue;
        if (m_renderList.Add(static_cast<uint32_t>(i)) < 0) {
            SetError(m_renderList.GetError());
            return false;
        }
    }
    const size_t listed = m_renderList.GetCount();
    if (!listed) return true;
    // AddLayer keeps room for one span per layer (it takes a layer back out when it cannot).
    QWF_Span* spans = reinterpret_cast<QWF_Span*>(m_spans.GetData());
    const int32_t width = r.right - r.left;
    const size_t plane = m_image.GetPlaneSize();
    uint8_t* data = m_image.GetData();
    for (int32_t row = r.top; row < r.bottom; ++row) {
        size_t used = 0;
        for (size_t k = 0; k != listed; ++k) {
            const CQWF_Layer* l =
                static_cast<const CQWF_Layer*>(m_layers.GetAt(m_renderList.GetAt(k)));
            l->GetSpan(spans[used], r.left, row, width);
            if (!spans[used].empty) ++used;
        }
        if (!used) continue;
        // The composite image is planar RGB with m_width bytes per row; base points at the area's
        // left edge so that span offsets line up.
        uint8_t* base = data + static_cast<size_t>(row) * m_width + r.left;
        CompositeRow(base, base + plane, base + 2 * plane, spans, used);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// CQWF_OffscreenBitmap

CQWF_OffscreenBitmap::~CQWF_OffscreenBitmap() { Free(); }

// Also runs before re-creating and from the destructor, and returns every field to its empty
// state.
void CQWF_OffscreenBitmap::Free()
{
    qwp::DeleteBitmap(m_handle);
    m_handle = nullptr;
    m_bits = nullptr;
    m_width = 0;
    m_height = 0;
    m_rowGap = 0;
    m_stride = 0;
}

// A zero size is rejected before the old bitmap is freed. The screen context is needed only to
// create the bitmap and is released straight away.
bool CQWF_OffscreenBitmap::Create(uint16_t width, uint16_t height)
{
    ClearError();
    if (!width || !height) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    Free();
    qwp::DrawContext* screen = qwp::GetScreenContext();
    if (!screen) {
        SetError(QWF_ERR_BITMAP_CONTEXT);
        return false;
    }
    uint8_t* bits = nullptr;
    qwp::Bitmap* bmp = qwp::CreateBitmap(screen, width, height, &bits);
    qwp::ReleaseScreenContext(screen);
    // A bitmap created without pixel memory is deleted again.
    if (!bmp || !bits) {
        qwp::DeleteBitmap(bmp);
        SetError(QWF_ERR_MEMORY);
        return false;
    }
    m_handle = bmp;
    m_bits = bits;
    m_width = width;
    m_height = height;
    m_stride = qwp::BitmapStride(width);
    // m_rowGap is the padding after the 3 * width colour bytes of each row.
    m_rowGap = m_stride - 3u * width;
    return true;
}

// A whole rect means the full bitmap; returns false when nothing is left after clipping.
bool CQWF_OffscreenBitmap::ClipToBitmap(const QWF_Rect& rect, QWF_Rect& out) const
{
    out = QWF_IsWholeRect(rect) ? QWF_Rect{0, 0, m_width, m_height} : rect;
    out.left = Max(out.left, 0);
    out.top = Max(out.top, 0);
    out.right = Min(out.right, m_width);
    out.bottom = Min(out.bottom, m_height);
    return out.left < out.right && out.top < out.bottom;
}

// Copies image pixels into the bitmap area rect, with (imageX, imageY) as the image point placed
// at rect's top-left. Clipping shifts the source start by the same amount. Returns true even when
// nothing is copied; a w or h of zero or less copies nothing.
bool CQWF_OffscreenBitmap::CopyImage(const CQWF_Image* image, int32_t imageX, int32_t imageY,
                                     const QWF_Rect& rect)
{
    QWF_Rect c;
    if (!image || image->IsEmpty() || !m_bits || !ClipToBitmap(rect, c)) return true;
    const QWF_Rect& r = QWF_IsWholeRect(rect) ? c : rect;
    int32_t sx = Max(imageX + c.left - r.left, 0);
    int32_t sy = Max(imageY + c.top - r.top, 0);
    const int32_t iw = image->GetWidth(), ih = image->GetHeight();
    const int32_t w = Min(c.right - c.left, iw - sx);
    const int32_t h = Min(c.bottom - c.top, ih - sy);
    const size_t plane = image->GetPlaneSize();
    const uint8_t* data = image->GetData();
    for (int32_t i = 0; i < h; ++i) {
        const size_t src = static_cast<size_t>(sy + i) * iw + sx;
        const uint8_t* pr = data + src;
        const uint8_t* pg = pr + plane;
        const uint8_t* pb = pr + 2 * plane;
        // Bitmap rows run bottom-up and hold blue, green, red per pixel, so canvas row c.top + i
        // lands m_height - 1 - (c.top + i) rows from the start.
        uint8_t* dst = m_bits + static_cast<size_t>(m_height - 1 - (c.top + i)) * m_stride +
                       static_cast<size_t>(c.left) * 3;
        for (int32_t j = 0; j < w; ++j) {
            dst[0] = pb[j];
            dst[1] = pg[j];
            dst[2] = pr[j];
            dst += 3;
        }
    }
    return true;
}

// Copies the clipped part of rect to dc, with rect's top-left placed at (x, y). An empty clip
// returns true before dc is checked.
bool CQWF_OffscreenBitmap::Blit(qwp::DrawContext* dc, int32_t x, int32_t y, const QWF_Rect& rect)
{
    ClearError();
    QWF_Rect c;
    if (!ClipToBitmap(rect, c)) return true;
    if (!dc) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    const QWF_Rect& r = QWF_IsWholeRect(rect) ? c : rect;
    qwp::DrawContext* mem = qwp::CreateMemoryContext(dc);
    if (!mem) {
        SetError(QWF_ERR_BITMAP_CONTEXT);
        return false;
    }
    qwp::Bitmap* previous = nullptr;
    if (!qwp::SelectBitmap(mem, m_handle, &previous)) {
        qwp::DeleteMemoryContext(mem);
        SetError(QWF_ERR_BITMAP_CONTEXT);
        return false;
    }
    qwp::FlushDrawing();
    bool ok = qwp::CopyArea(dc, x + c.left - r.left, y + c.top - r.top, c.right - c.left,
                            c.bottom - c.top, mem, c.left, c.top);
    if (!ok) SetError(QWF_ERR_BITMAP_COPY);
    // The previous bitmap is selected back before the memory context is deleted, whether or not
    // the copy worked.
    qwp::SelectBitmap(mem, previous, nullptr);
    qwp::DeleteMemoryContext(mem);
    return ok;
}
