/*
 * Draws into an in-memory canvas of three RGB bytes per pixel, stored row by row from the top.
 * Every antialiased primitive goes through Blend, which mixes a colour in by an 0–255 coverage and
 * drops pixels off the canvas. UiFont reads a rasterised glyph block into per-character metrics,
 * and draws text by blending each glyph's coverage bytes. ToolkitFont loads one regular and one
 * bold font on first use. PresentCanvas copies the canvas into a bottom-up, BGR-ordered bitmap and
 * blits it onto a window through the window system's context.
 */
#include "platform/qw_uidraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qw_fontraster.h"
#include "platform/qw_range.h"
#include "platform/qw_surface.h"

namespace qwp {

Canvas::Canvas(int32_t w, int32_t h, uint32_t colour) : width(w), height(h)
{
    // A negative side is treated as zero, giving an empty buffer on which Fill and Blend touch
    // nothing.
    rgb.resize(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 3);
    Fill(0, 0, w, h, colour);
}

void Canvas::Blend(int32_t x, int32_t y, uint32_t colour, uint32_t coverage)
{
    // Pixels off the canvas and zero coverage leave the buffer untouched; coverage above 255
    // counts as fully opaque.
    if (x < 0 || y < 0 || x >= width || y >= height || !coverage) return;
    if (coverage > 255) coverage = 255;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    const uint32_t c[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
    // Rounded integer mix of old and new per channel: old 0, new 255, coverage 128 gives (0*127 +
    // 255*128 + 127)/255 = 128.
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] * (255 - coverage) + c[i] * coverage + 127) / 255);
}

// Right and bottom are exclusive, and the loop bounds clip the rectangle to the canvas.
void Canvas::Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour)
{
    for (int32_t y = std::max(top, 0); y < std::min(bottom, height); ++y)
        for (int32_t x = std::max(left, 0); x < std::min(right, width); ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(colour >> 16);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour);
        }
}

// Coverage of one pixel by a rounded rectangle. With radius 4 and the box 0..20, pixel (0,0) is
// nearest (4,4) at d = 4.95, so it gets 0; pixel (10,0) is nearest (10.5,4) at d = 3.5, so it gets
// 255.
uint32_t RoundCoverage(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t radius)
{
    const double px = x + 0.5, py = y + 0.5;
    // The nearest point of the rectangle the corner circles' centres span (the radius, at least
    // 1, is at most half of either side): inside it, or beside it along an edge, d <= radius - 0.5;
    // outside the box d >= radius + 0.5.
    const double cx = std::min<double>(std::max<double>(px, left + radius), right - radius);
    const double cy = std::min<double>(std::max<double>(py, top + radius), bottom - radius);
    const double d = std::hypot(px - cx, py - cy);
    const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
    return static_cast<uint32_t>(cover * 255 + 0.5);
}

void Canvas::FillRound(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius,
                       uint32_t colour)
{
    // The std::max keeps each Range's end from falling below its start when the rectangle is
    // inverted.
    for (int32_t y : qwp::Range(top, std::max(top, bottom)))
        for (int32_t x : qwp::Range(left, std::max(left, right))) Blend(x, y, colour, RoundCoverage(x, y, left, top, right, bottom, radius));
}

void Canvas::FillDisc(double cx, double cy, double radius, uint32_t colour)
{
    // One pixel more each way than the disc covers (its edge fades out within half a pixel).
    const int32_t top = static_cast<int32_t>(cy - radius - 1), left = static_cast<int32_t>(cx - radius - 1);
    const int32_t bottom = std::max(top, static_cast<int32_t>(cy + radius + 2)), right = std::max(left, static_cast<int32_t>(cx + radius + 2));
    for (int32_t y : qwp::Range(top, bottom))
        for (int32_t x : qwp::Range(left, right)) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Coverage falls linearly from full at radius - 0.5 to none at radius + 0.5: with
            // radius 3, a pixel centre 3 away gets 0.5, which becomes 128.
            Blend(x, y, colour, static_cast<uint32_t>(std::clamp(radius + 0.5 - d, 0.0, 1.0) * 255 + 0.5));
        }
}

// Draws a thick segment with round ends: each pixel is covered by its centre's distance to the
// nearest point of the segment, with the same one-pixel fade at w/2.
void Canvas::Line(double x0, double y0, double x1, double y1, double w, uint32_t colour)
{
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // The box reaches w + 1 beyond both ends, more than the half width plus the fade needs.
    const int32_t l = static_cast<int32_t>(std::min(x0, x1) - w - 1), r = static_cast<int32_t>(std::max(x0, x1) + w + 1);
    const int32_t t = static_cast<int32_t>(std::min(y0, y1) - w - 1), b = static_cast<int32_t>(std::max(y0, y1) + w + 1);
    for (int32_t y : qwp::Range(t, std::max(t, b + 1)))
        for (int32_t x : qwp::Range(l, std::max(l, r + 1))) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0;
            // u is where the pixel projects onto the segment, clamped to its ends; a zero-length
            // segment draws a dot at (x0, y0).
            const double u = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
            const double d = std::hypot(px - u * dx, py - u * dy);
            Blend(x, y, colour, static_cast<uint32_t>(std::clamp(w / 2 + 0.5 - d, 0.0, 1.0) * 255 + 0.5));
        }
}

bool UiFont::Load(const char* face, uint32_t pixelSize)
{
    FontRasterRequest request;
    request.face = face;
    request.pixelSize = pixelSize;
    std::string error;
    if (!RasteriseFont(request, m_block, error)) return false;  // a block starts with its 6-byte header
    // Bytes 4 and 5 give the first and last character. Each glyph then has five bytes (left,
    // spacing and top signed; width and height) followed by width*height coverage bytes.
    m_first = m_block[4];
    m_last = m_block[5];
    size_t at = 6;
    // An int counter can pass 255, so the loop ends even when the last character is 255.
    for (int c = m_first; c <= m_last; ++c) {
        // A truncated block fails the load and m_loaded stays false, though glyphs read so far
        // stay filled in.
        if (at + 5 > m_block.size()) return false;
        Glyph& g = m_glyphs[c];
        g.left = static_cast<int8_t>(m_block[at]);
        g.spacing = static_cast<int8_t>(m_block[at + 1]);
        g.top = static_cast<int8_t>(m_block[at + 2]);
        g.width = m_block[at + 3];
        g.height = m_block[at + 4];
        g.offset = at + 5;
        at += 5 + static_cast<size_t>(g.width) * g.height;
        if (at > m_block.size()) return false;
        if (g.width && g.height) {
            // top is negative above the baseline: a glyph with top -9 and height 12 raises the
            // ascent to 9 and the descent to 3.
            m_ascent = std::max<int32_t>(m_ascent, -g.top);
            m_descent = std::max<int32_t>(m_descent, g.top + g.height);
        }
    }
    m_loaded = true;
    return true;
}

int32_t UiFont::Width(const std::string& text) const
{
    // An unloaded font estimates 7 pixels a byte, although Draw then draws nothing.
    if (!m_loaded) return static_cast<int32_t>(text.size()) * 7;
    int32_t w = 0;
    for (char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < m_first || c > m_last) continue;
        const Glyph& g = m_glyphs[c];
        // The same advance Draw steps by, so the width matches the drawn text; characters outside
        // the font add nothing.
        w += g.left + g.width + g.spacing;
    }
    return w;
}

void UiFont::Draw(Canvas& canvas, int32_t x, int32_t baseline, const std::string& text, uint32_t colour) const
{
    if (!m_loaded) return;
    for (char ch : text) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c < m_first || c > m_last) continue;
        const Glyph& g = m_glyphs[c];
        const uint8_t* cover = &m_block[g.offset];
        for (int32_t gy = 0; gy < g.height; ++gy)
            for (int32_t gx = 0; gx < g.width; ++gx)
                canvas.Blend(x + g.left + gx, baseline + g.top + gy, colour, cover[gy * g.width + gx]);
        x += g.left + g.width + g.spacing;
    }
}

const UiFont& ToolkitFont(bool bold)
{
    static UiFont fonts[2];
    static bool tried[2] = {false, false};
    const int i = bold ? 1 : 0;
    // Each weight is tried once: a font that failed to load stays unloaded for the rest of the
    // run.
    if (!tried[i]) {
        tried[i] = true;
        fonts[i].Load(bold ? "DejaVu Sans Bold" : "DejaVu Sans", 12);
    }
    return fonts[i];
}

bool PresentCanvas(WindowSystem& ws, WindowHandle window, const Canvas& canvas)
{
    DrawContext* screen = GetScreenContext();
    uint8_t* bits = nullptr;
    Bitmap* bitmap = screen ? CreateBitmap(screen, canvas.width, canvas.height, &bits) : nullptr;
    // Only the bitmap's creation needs the screen context; the bits pointer is written after it is
    // released.
    ReleaseScreenContext(screen);
    if (!bitmap) return false;
    const uint32_t stride = BitmapStride(static_cast<uint32_t>(canvas.width));
    for (int32_t y = 0; y < canvas.height; ++y) {
        // The bitmap stores rows bottom-up with padded stride, so canvas row y goes to bitmap row
        // height-1-y.
        uint8_t* row = bits + static_cast<size_t>(canvas.height - 1 - y) * stride;
        const uint8_t* src = &canvas.rgb[static_cast<size_t>(y) * canvas.width * 3];
        for (int32_t x = 0; x < canvas.width; ++x) {
            // Channel order is reversed, RGB to BGR.
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
    }
    DrawContext* mem = CreateMemoryContext(nullptr);
    DrawContext* dc = ws.GetWindowContext(window);
    // Short-circuit: a failed context, selection or copy makes the result false, yet the cleanup
    // below still runs.
    bool ok = mem && dc && SelectBitmap(mem, bitmap, nullptr) &&
              CopyArea(dc, 0, 0, canvas.width, canvas.height, mem, 0, 0);
    ws.ReleaseWindowContext(dc);
    DeleteMemoryContext(mem);
    DeleteBitmap(bitmap);
    return ok;
}

}  // namespace qwp
