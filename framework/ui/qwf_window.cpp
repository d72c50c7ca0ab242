// Window creation from the skin, the outline and the shadow, the face and its painting, fonts,
// controls and rectangles.
#include "framework/ui/qwf_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/core/qwf_storage.h"
#include "framework/imaging/qwf_font.h"
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_control.h"
#include "framework/ui/qwf_uiscript.h"
#include "platform/qw_range.h"
#include "platform/qw_surface.h"

namespace {
// Returns the application's storage, or null when there is no application; CreateFromSkin,
// LoadFont and AddControl turn null into QWF_ERR_EMPTY, LoadRect returns false and SetCursor
// defines no skin cursor.
CQWF_Storage* AppStorage()
{
    CQWF_App* app = CQWF_App::GetApp();
    return app ? app->GetStorage() : nullptr;
}

// Sentinel value: as both x and y it centres a new window, and as all four sides it asks Paint,
// DrawImage and PaintNow for the whole window.
constexpr int32_t kWhole = QWF_WHOLE;
}  // namespace

namespace {
// The registry is a function-local static, so it is built on first use, before the first
// constructor appends to it.
std::vector<CQWF_Window*>& LiveWindows()
{
    static std::vector<CQWF_Window*> windows;
    return windows;
}
}  // namespace

const std::vector<CQWF_Window*>& QWF_LiveWindows() { return LiveWindows(); }

CQWF_Window::CQWF_Window()
{
    // Each constructor registers its window and the destructor removes exactly that one entry, so
    // the list holds the windows that currently exist.
    LiveWindows().push_back(this);
    m_doubleClickTime = qwp::WS().DoubleClickTime();
    // The application's double-click time overrides the window system's when an application
    // exists.
    if (CQWF_App* app = CQWF_App::GetApp()) m_doubleClickTime = app->GetDoubleClickTime();
    // Cached here so that Create can drop the shadow before allocating anything for it.
    m_canBlend = qwp::WS().CanBlend();
}

CQWF_Window::~CQWF_Window()
{
    std::vector<CQWF_Window*>& live = LiveWindows();
    // Searches from the back and removes only the first match, so one registration is undone per
    // destruction.
    for (size_t i = live.size(); i-- > 0;)
        if (live[i] == this) {
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    for (size_t i = 0; i < m_controls.GetCount(); ++i) {
        // m_attached runs parallel to m_controls by index; attached controls belong to the caller
        // and are skipped, and only controls made by AddControl are deleted.
        if (m_attached.GetAt(i)) continue;
        delete static_cast<CQWF_Control*>(m_controls.GetAt(i));
    }
    m_controls.RemoveAll();
    for (size_t i = 0; i < m_fonts.GetCount(); ++i) delete static_cast<CQWF_Font*>(m_fonts.GetAt(i));
    m_fonts.RemoveAll();
    if (m_hwnd) {
        // Setting m_closing first makes IsDrawingHeld true, and clearing m_hwnd before
        // DestroyWindow means any paint or event arriving during the teardown finds no handle.
        m_closing = 1;
        qwp::WindowHandle h = m_hwnd;
        m_hwnd = 0;
        qwp::WS().DestroyWindow(h);
    }
    m_face.Clear();
}

bool CQWF_Window::LoadSkinLayer(CQWF_Storage* storage, const char* key, CQWF_Layer& layer)
{
    CQWF_Mem element;
    QWF_Rect r;
    // Rejects an element that cannot be read, has zero width or height, or has a right or bottom
    // edge beyond 32767, which keeps the int16 and uint16 casts below in range.
    if (!QWF_ReadSkinElement(storage, key, 4, element, r) || r.right == r.left || r.bottom == r.top ||
        r.right > 32767 || r.bottom > 32767) {
        SetError(QWF_ERR_SKIN);
        return false;
    }
    if (!layer.Create(static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                      static_cast<uint16_t>(r.right - r.left), static_cast<uint16_t>(r.bottom - r.top),
                      QWF_IMAGE_RGBA)) {
        SetError(layer.GetError());
        return false;
    }
    // The element's pixel planes start 8 bytes in, the same offset the drag mask and the cursor
    // images use.
    std::memcpy(layer.GetData(), element.GetData() + 8, layer.GetDataSize());
    return true;
}

bool CQWF_Window::CreateFromSkin(const char* name, int32_t x, int32_t y, CQWF_Window* owner,
                                 uint8_t user)
{
    ClearError();
    CQWF_Storage* storage = AppStorage();
    if (!storage || !name) {
        SetError(QWF_ERR_EMPTY);
        return false;
    }
    CQWF_String folder;
    folder.Format("UIResources>Windows>%s", name);
    CQWF_String key = folder + ">Background";
    // The background loads as RGBA so that its alpha can still give the outline on the next line.
    if (!LoadSkinLayer(storage, key.GetBuffer(), m_background)) return false;
    // This must run before Create: once m_hasRegion is set, Create keeps this outline instead of a
    // plain rectangle, and SetRegionFromAlpha refuses anything that is no longer RGBA.
    SetRegionFromAlpha(&m_background);
    QWF_Rect bg;
    m_background.GetRect(bg);
    // The background's offset counts on both sides, so it gets an equal margin; for example, left
    // 10 and right 210 give a width of 220.
    const int32_t width = bg.right + bg.left, height = bg.bottom + bg.top;
    if (width > 32767 || height > 32767) {
        SetError(QWF_ERR_SKIN);
        return false;
    }
    // OnCreate is held back here and called last, so that it sees the background and caption
    // layers already in the face.
    if (!Create(name, x, y, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                CQWF_App::GetApp()->m_shadow, owner, user, false))
        return false;
    // The alpha is not needed once the outline exists, so the background is kept as RGB.
    if (!m_background.ConvertType(QWF_IMAGE_RGB)) {
        SetError(m_background.GetError());
        return false;
    }
    AddLayer(&m_background);
    key = folder + ">Caption_Active";
    if (storage->GetKind(key) != CQWF_Storage::kKindMissing) {
        m_captionActivePresent = 1;
        if (!LoadSkinLayer(storage, key.GetBuffer(), m_captionActive)) return false;
        m_captionActiveIndex = AddLayer(&m_captionActive);
        // The active caption becomes the layer GetDragLayer returns.
        m_dragLayer = m_captionActiveIndex;
        key = folder + ">Caption_Inactive";
        if (storage->GetKind(key) != CQWF_Storage::kKindMissing) {
            m_captionInactivePresent = 1;
            if (!LoadSkinLayer(storage, key.GetBuffer(), m_captionInactive)) return false;
            // The inactive caption starts hidden; OnActivate swaps the two captions only when both
            // exist.
            m_captionInactive.SetVisible(0);
            m_captionInactiveIndex = AddLayer(&m_captionInactive);
        }
    }
    // A drag area that cannot be read is left out; the window opens without it.
    key = folder + ">Drag_Area";
    QWF_Rect r;
    if (QWF_ReadSkinElement(storage, key.GetBuffer(), 1, m_dragMem, r)) {
        m_dragRect = r;
        // m_dragMask points into m_dragMem's buffer, so the mask is valid only while m_dragMem
        // keeps that data.
        m_dragMask = m_dragMem.GetData() + 8;
    }
    return OnCreate(&m_face, m_width, m_height);
}

bool CQWF_Window::Create(const char* title, int32_t x, int32_t y, uint16_t width, uint16_t height,
                         uint8_t shadow, CQWF_Window* owner, uint8_t user, bool callOnCreate)
{
    ClearError();
    qwp::WindowSystem& ws = qwp::WS();
    m_owner = owner;
    m_hasShadow = shadow;
    // The size, title and name are stored before any check, so even a failing call leaves them
    // recorded.
    m_width = width;
    m_height = height;
    m_title = title ? title : "";
    m_name = m_title;
    m_userByte = user;
    if (!width || !height) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    // Position: centred in the primary work area, or kept at least partly on the nearest one.
    if (x == kWhole && y == kWhole) {
        const qwp::ScreenRect work = ws.WorkArea();
        // For example, a work area from 0 to 1920 and a width of 400 give x = 760.
        x = work.left + (work.right - width - work.left) / 2;
        y = work.top + (work.bottom - height - work.top) / 2;
    } else {
        // The nearest work area is chosen from a 20-pixel strip along the window's top; y is then
        // kept between the top and 20 pixels above the bottom.
        const qwp::ScreenRect work = ws.NearestWorkArea({x + 20, y, x + width - 40, y + 20});
        if (y < work.top)
            y = work.top;
        else if (y > work.bottom - 20)
            y = work.bottom - 20;
        // Keeps at least 20 pixels on screen horizontally; for example, with a width of 300, a
        // left edge of 0 and x = -500, x becomes -280.
        if (x < work.left - width + 20)
            x = work.left - width + 20;
        else if (x > work.right - 20)
            x = work.right - 20;
    }
    // A window that already has a native handle fails only after the position has been worked out,
    // and nothing new is allocated.
    if (m_hwnd) {
        SetError(QWF_ERR_WINDOW_EXISTS);
        return false;
    }
    if (!m_canBlend) m_hasShadow = 0;
    // The face, where layers are composited, and the offscreen bitmap, which is blitted to the
    // screen, have the same size.
    if (!m_face.Create(width, height)) {
        SetError(m_face.GetError());
        return false;
    }
    if (!m_offscreen.Create(width, height)) {
        SetError(m_offscreen.GetError());
        return false;
    }
    qwp::WindowParams params;
    params.x = x;
    params.y = y;
    params.width = width;
    params.height = height;
    params.title = m_title.GetBuffer();
    params.className = QWF_WINDOW_CLASS;
    params.client = &m_client;
    // A foreign parent takes precedence over an owner window; an owned window is created as a tool
    // window.
    if (m_foreignParent) {
        params.owner = m_foreignParent;
    } else if (owner && owner->GetHWND()) {
        params.owner = owner->GetHWND();
        params.toolWindow = true;
    }
    m_hwnd = ws.CreateWindow(params);
    if (!m_hwnd) {
        SetError(QWF_ERR_WINDOW_NATIVE);
        return false;
    }
    // A shadow needs a screen that blends; without one the window goes without it.
    if (m_hasShadow && !ws.CanBlend()) m_hasShadow = 0;
    if (m_hasShadow) {
        // The shadow window is 4 x size + 6 larger each way; with the default size of 4 that is 22
        // pixels.
        const int32_t extra = 4 * m_shadowSize + 6;
        m_shadowWidth = static_cast<uint16_t>(width + extra);
        m_shadowHeight = static_cast<uint16_t>(height + extra);
        qwp::WindowParams s;
        s.kind = qwp::WindowKind::Overlay;
        s.owner = m_hwnd;
        s.toolWindow = true;
        s.x = x - m_shadowOffsetX;
        s.y = y - m_shadowOffsetY;
        s.width = m_shadowWidth;
        s.height = m_shadowHeight;
        s.title = "Quarrow. Shadow.";
        s.className = QWF_SHADOW_CLASS;
        s.client = &m_shadowClient;
        m_shadowHwnd = ws.CreateWindow(s);
        // If the shadow window cannot be created, the window simply has no shadow; the failures
        // after it, with a shadow window in place, fail Create.
        if (!m_shadowHwnd) m_hasShadow = 0;
    }
    // The default outline is the whole rectangle, and it must exist before MakeShadowRegion reads
    // m_region.
    if (!m_hasRegion) {
        m_region.assign(1, qwp::ScreenRect{0, 0, width, height});
        m_hasRegion = true;
    }
    if (m_shadowHwnd) {
        if (!MakeShadowRegion() || !ws.SetShape(m_shadowHwnd, m_shadowRegion) ||
            !ws.SetInputTransparent(m_shadowHwnd, true) || !BuildShadow()) {
            SetError(QWF_ERR_WINDOW_NATIVE);
            return false;
        }
    }
    if (!ws.SetShape(m_hwnd, m_region)) {
        SetError(QWF_ERR_WINDOW_NATIVE);
        return false;
    }
    return callOnCreate ? OnCreate(&m_face, width, height) : true;
}

bool CQWF_Window::SetRegionFromAlpha(CQWF_Layer* layer)
{
    // Works only on an RGBA layer and only while no outline has been set yet; later calls return
    // false.
    if (!layer || layer->GetType() != QWF_IMAGE_RGBA || m_hasRegion) return false;
    const int32_t w = layer->GetWidth(), h = layer->GetHeight();
    const uint8_t* alpha = layer->GetPlane(3);
    std::vector<qwp::ScreenRect> runs;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = alpha + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w;) {
            // Pixels with alpha above 128 count as inside; for example, the row alpha 0, 200, 255,
            // 100, 255 gives the runs [1,3) and [4,5).
            if (row[x] <= 128) {
                ++x;
                continue;
            }
            int32_t x0 = x;
            while (x < w && row[x] > 128) ++x;
            // Reaching kMaxRegionRuns returns true without storing anything, so m_hasRegion stays
            // false and Create falls back to the full rectangle.
            if (runs.size() == kMaxRegionRuns) {
                // Too many runs for an outline: the window stays rectangular.
                return true;
            }
            // Each run is a rectangle one pixel tall, in window coordinates.
            runs.push_back({x0, y, x, y + 1});
        }
    }
    m_region = std::move(runs);
    m_hasRegion = true;
    m_regionFromAlpha = true;
    return true;
}

bool CQWF_Window::MakeShadowRegion()
{
    // The shadow's rectangle without the window's own outline (the window sits at the shadow
    // offsets inside it): row by row, the gaps between the outline's runs.
    m_shadowRegion.clear();
    const int32_t sw = m_shadowWidth, sh = m_shadowHeight;
    const int32_t ox = m_shadowOffsetX, oy = m_shadowOffsetY;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t y = 0; y < sh; ++y) {
        spans.clear();
        const int32_t wy = y - oy;
        for (const qwp::ScreenRect& r : m_region)
            if (wy >= r.top && wy < r.bottom) spans.emplace_back(r.left + ox, r.right + ox);
        // Sorting by left edge lets a single sweep find the gaps; the max on the next lines merges
        // spans that overlap.
        std::sort(spans.begin(), spans.end());
        int32_t x = 0;
        for (const auto& s : spans) {
            // For example, with a shadow width of 100 and one span [8,60), the row gets [0,8) and
            // [60,100).
            if (s.first > x) m_shadowRegion.push_back({x, y, std::min(s.first, sw), y + 1});
            x = std::max(x, s.second);
        }
        if (x < sw) m_shadowRegion.push_back({x, y, sw, y + 1});
    }
    return true;
}

void CQWF_Window::ShadowKernel(int32_t size, std::vector<uint32_t>& weights)
{
    // With size 4, n = 2 + trunc(13.2) = 15, which is already odd, so the kernel has 15 taps
    // centred on index 7.
    int32_t n = 2 + static_cast<int32_t>(3.3 * size);
    if (n % 2 == 0) ++n;
    n = std::max(n, 3);
    weights.assign(static_cast<size_t>(n), 0);
    // The scale is about 255.3, so the centre tap is 255; at a distance equal to size the tap is
    // trunc(255.3 x 0.6065) = 154.
    const double scale = 640.0 / std::sqrt(2.0 * M_PI);
    const double centre = (n - 1) / 2.0;
    for (int32_t i = 0; i < n; ++i) {
        const double d = i - centre;
        double v = std::trunc(scale * std::exp(-(d * d) / (2.0 * size * size)));
        weights[static_cast<size_t>(i)] = static_cast<uint32_t>(std::min(v, 255.0));
    }
}

bool CQWF_Window::BuildShadow()
{
    const int32_t sw = m_shadowWidth, sh = m_shadowHeight;
    std::vector<uint8_t> px(static_cast<size_t>(sw) * sh * 4, 0);
    // The outline is placed centred in the shadow picture; with the default sizes that is (22) / 2
    // = 11 pixels in from each edge.
    const int32_t ox = (sw - m_width) / 2, oy = (sh - m_height) / 2;
    for (const qwp::ScreenRect& r : m_region)
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                uint8_t* p = &px[(static_cast<size_t>(y + oy) * sw + (x + ox)) * 4];
                // Channel 0 holds the mask, at a level of 200, and it is the input of the
                // horizontal pass.
                p[0] = p[1] = p[2] = 200;
            }
    std::vector<uint32_t> k;
    ShadowKernel(m_shadowSize, k);
    const int32_t n = static_cast<int32_t>(k.size());
    uint32_t sum = 0;
    for (uint32_t v : k) sum += v;
    // A kernel whose weights add up to zero would divide by zero below, so the shadow fails
    // instead.
    if (!sum) return false;
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            uint32_t acc = 0;
            // The kernel's taps that fall inside the picture: columns x - n / 2 + i from 0 to sw - 1.
            const int32_t from = std::max(0, n / 2 - x), to = std::max(from, std::min(n, sw - x + n / 2));
            for (int32_t i : qwp::Range(from, to))
                acc += k[static_cast<size_t>(i)] * px[(static_cast<size_t>(y) * sw + (x - n / 2 + i)) * 4];
            // The horizontal pass reads channel 0 and writes channel 1, so its output never feeds
            // back into its own input.
            px[(static_cast<size_t>(y) * sw + x) * 4 + 1] = static_cast<uint8_t>(acc / sum);
        }
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            uint32_t acc = 0;
            const int32_t from = std::max(0, n / 2 - y), to = std::max(from, std::min(n, sh - y + n / 2));
            for (int32_t i : qwp::Range(from, to))
                acc += k[static_cast<size_t>(i)] * px[(static_cast<size_t>(y - n / 2 + i) * sw + x) * 4 + 1];
            // The vertical pass blurs channel 1 into channel 3, the alpha, which therefore peaks
            // at about 200.
            px[(static_cast<size_t>(y) * sw + x) * 4 + 3] = static_cast<uint8_t>(acc / sum);
        }
    // The colour channels are cleared, leaving a black shadow whose strength is the blurred alpha.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 0;
    return qwp::WS().UpdateOverlay(m_shadowHwnd, px.data(), sw, sh);
}

void CQWF_Window::SetTitle(const CQWF_String& title)
{
    // m_name is left alone, so GetName keeps the name the window was created under.
    m_title = title;
    if (m_hwnd) qwp::WS().SetTitle(m_hwnd, title.GetBuffer());
}

bool CQWF_Window::Show()
{
    if (!m_hwnd) return false;
    qwp::WindowSystem& ws = qwp::WS();
    // The whole face is composited before the window appears, and it is painted right away once it
    // is shown.
    m_face.Render();
    ws.ShowWindow(m_hwnd, qwp::ShowMode::Show);
    PaintNow(kWhole, kWhole, kWhole, kWhole);
    // The shadow comes last because ShowShadow shows it only when the main window is already
    // visible.
    ShowShadow(true);
    return true;
}

void CQWF_Window::ShowShadow(bool show)
{
    if (!m_shadowHwnd) return;
    qwp::WindowSystem& ws = qwp::WS();
    // Each call restacks the shadow directly behind the window, and showing it without activation
    // leaves the focus where it is.
    ws.PlaceBehind(m_shadowHwnd, m_hwnd);
    if (!show) {
        ws.ShowWindow(m_shadowHwnd, qwp::ShowMode::Hide);
    } else if (ws.IsVisible(m_hwnd)) {
        ws.ShowWindow(m_shadowHwnd, qwp::ShowMode::ShowNoActivate);
    }
}

void CQWF_Window::MoveShadow()
{
    if (!m_shadowHwnd) return;
    qwp::ScreenRect r;
    if (!qwp::WS().GetWindowRect(m_hwnd, r)) return;
    // Keeps the shadow at the same offsets from the window that Create used.
    qwp::WS().MoveWindow(m_shadowHwnd, r.left - m_shadowOffsetX, r.top - m_shadowOffsetY);
}

int64_t CQWF_Window::AddLayer(CQWF_Layer* layer)
{
    int64_t index = m_face.AddLayer(layer);
    // A negative index means failure, with the face's error copied to the window.
    if (index < 0) SetError(m_face.GetError());
    return index;
}

CQWF_Layer* CQWF_Window::GetLayer(int64_t index)
{
    CQWF_Layer* layer = m_face.GetLayer(index);
    if (!layer) SetError(QWF_ERR_LAYER_INDEX);
    return layer;
}

bool CQWF_Window::IsDrawingHeld() const { return m_closing || m_drawingSuspended; }

bool CQWF_Window::InvalidateRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Only re-composites the face image; nothing reaches the screen until Redraw or Paint. While
    // drawing is held it returns true and does nothing.
    if (IsDrawingHeld()) return true;
    if (!m_face.Render({left, top, right, bottom})) {
        SetError(m_face.GetError());
        return false;
    }
    return true;
}

bool CQWF_Window::InvalidateLayer(int64_t index)
{
    CQWF_Layer* layer = GetLayer(index);
    if (!layer) return false;
    QWF_Rect r;
    layer->GetRect(r);
    return InvalidateRect(r.left, r.top, r.right, r.bottom);
}

void CQWF_Window::PaintNow(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    qwp::WindowSystem& ws = qwp::WS();
    qwp::DrawContext* dc = ws.GetWindowContext(m_hwnd);
    // Without a drawing context the paint is skipped silently, and no error is recorded.
    if (!dc) return;
    Paint(dc, left, top, right, bottom);
    ws.ReleaseWindowContext(dc);
}

bool CQWF_Window::Redraw(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // A held window reports success before the handle is checked; a window without a handle
    // returns false.
    if (IsDrawingHeld()) return true;
    if (!m_hwnd) return false;
    PaintNow(left, top, right, bottom);
    return true;
}

bool CQWF_Window::RedrawLayer(int64_t index)
{
    CQWF_Layer* layer = GetLayer(index);
    if (!layer) return false;
    QWF_Rect r;
    layer->GetRect(r);
    return Redraw(r.left, r.top, r.right, r.bottom);
}

bool CQWF_Window::RedrawWindow(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Same as Redraw.
    return Redraw(left, top, right, bottom);
}

bool CQWF_Window::Paint(qwp::DrawContext* dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (IsDrawingHeld()) return true;
    const QWF_Rect r{left, top, right, bottom};
    // The whole-window sentinel is placed at the origin; any other rectangle is copied to its own
    // position.
    const QWF_Rect at = QWF_IsWholeRect(r) ? QWF_Rect{0, 0, m_width, m_height} : r;
    m_offscreen.CopyImage(m_face.GetImage(), at.left, at.top, r);
    if (!m_offscreen.Blit(dc, at.left, at.top, r)) {
        SetError(m_offscreen.GetError());
        return false;
    }
    return true;
}

bool CQWF_Window::DrawImage(const CQWF_Image* image, int32_t left, int32_t top, int32_t right,
                            int32_t bottom)
{
    // With no native window this returns false; while drawing is held it returns true without
    // drawing.
    if (IsDrawingHeld() || !m_hwnd) return !m_hwnd ? false : true;
    const QWF_Rect r{left, top, right, bottom};
    const QWF_Rect at = QWF_IsWholeRect(r) ? QWF_Rect{0, 0, m_width, m_height} : r;
    // Draws a caller's image in place of the face, so the offscreen bitmap differs from the face
    // until that area is painted again.
    m_offscreen.CopyImage(image, at.left, at.top, r);
    qwp::WindowSystem& ws = qwp::WS();
    qwp::DrawContext* dc = ws.GetWindowContext(m_hwnd);
    bool ok = dc && m_offscreen.Blit(dc, at.left, at.top, r);
    ws.ReleaseWindowContext(dc);
    // When the offscreen bitmap reports no error, for example because there was no context,
    // QWF_ERR_WINDOW_NATIVE is recorded.
    if (!ok) SetError(m_offscreen.GetError() ? m_offscreen.GetError() : QWF_ERR_WINDOW_NATIVE);
    return ok;
}

int32_t CQWF_Window::LoadFont(const char* name)
{
    ClearError();
    CQWF_Storage* storage = AppStorage();
    if (!storage) {
        SetError(QWF_ERR_EMPTY);
        return -1;
    }
    CQWF_String key;
    key.Format("UIResources>Fonts>%s", name ? name : "");
    // The font must be stored as a binary value; a folder or a missing key is an argument error.
    if (storage->GetKind(key) != CQWF_Storage::kKindBinary) {
        SetError(QWF_ERR_ARGUMENT);
        return -1;
    }
    CQWF_Font* font = new CQWF_Font;
    if (!font->Load(*storage, key.GetBuffer())) {
        SetError(font->GetError());
        delete font;
        return -1;
    }
    // m_fonts owns the font from here on, and the destructor deletes it; on every failure path the
    // font is deleted at once.
    int64_t index = m_fonts.Add(font);
    if (index < 0) {
        SetError(m_fonts.GetError());
        delete font;
        return -1;
    }
    return static_cast<int32_t>(index);
}

CQWF_Font* CQWF_Window::GetFont(int32_t index) const
{
    // Out-of-range indices, negative ones included, give null instead of an error.
    if (index < 0 || static_cast<size_t>(index) >= m_fonts.GetCount()) return nullptr;
    return static_cast<CQWF_Font*>(m_fonts.GetAt(static_cast<size_t>(index)));
}

int32_t CQWF_Window::AddControl(const char* name, uint8_t kind)
{
    ClearError();
    CQWF_Storage* storage = AppStorage();
    if (!storage) {
        SetError(QWF_ERR_EMPTY);
        return -1;
    }
    static const char* const kFolders[13] = {
        nullptr, "UIResources>Sliders>%s", "UIResources>Static Images>%s",
        "UIResources>Static Texts>%s", "UIResources>Progresses>%s", "UIResources>Buttons>%s",
        "UIResources>Radio Buttons>%s", "UIResources>Check Boxes>%s", "UIResources>Edits>%s",
        "UIResources>Scroll Bars>%s", "UIResources>Lists>%s", nullptr,
        "UIResources>Static Images>%s"};
    // Kinds 0 and 11 have no folder and are rejected, as is anything above 12; kinds 2 and 12
    // share the static image folder.
    if (kind > 12 || !kFolders[kind]) {
        SetError(QWF_ERR_ARGUMENT);
        return -1;
    }
    CQWF_String folder;
    folder.Format(kFolders[kind], name ? name : "");
    if (storage->GetKind(folder) != CQWF_Storage::kKindFolder) {
        SetError(QWF_ERR_ARGUMENT);
        return -1;
    }
    CQWF_Control* control = QWF_NewControl(kind);
    if (!control) {
        SetError(QWF_ERR_ARGUMENT);
        return -1;
    }
    // Added as owned (attached false), so the destructor deletes it; if adding fails, it is
    // deleted right here.
    const int32_t index = AppendControl(control, false, name, storage);
    if (index < 0) delete control;
    return index;
}

int32_t CQWF_Window::AppendControl(CQWF_Control* control, bool attached, const char* name, CQWF_Storage* storage)
{
    const int64_t index = m_controls.Add(control);
    // m_controls and m_attached must stay the same length; if the second Add fails, the first is
    // undone.
    if (index < 0 || m_attached.Add(attached ? 1 : 0) < 0) {
        if (index >= 0) m_controls.RemoveAt(static_cast<size_t>(index));
        SetError(QWF_ERR_MEMORY);
        return -1;
    }
    // The control learns its own index before Create runs; the index is the last position, so
    // removing it on failure shifts no other control.
    if (!control->Create(this, static_cast<int32_t>(index), name, storage)) {
        SetError(control->GetError() ? control->GetError() : QWF_ERR_SKIN);
        m_controls.RemoveAt(static_cast<size_t>(index));
        m_attached.RemoveAt(static_cast<size_t>(index));
        return -1;
    }
    return static_cast<int32_t>(index);
}

int32_t CQWF_Window::AttachControl(CQWF_Control* control)
{
    ClearError();
    if (!control) {
        SetError(QWF_ERR_ARGUMENT);
        return -1;
    }
    // Attached controls get an empty name and no storage, and they are never deleted by the
    // window.
    return AppendControl(control, true, "", nullptr);
}

CQWF_Control* CQWF_Window::GetControl(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_controls.GetCount()) return nullptr;
    return static_cast<CQWF_Control*>(m_controls.GetAt(static_cast<size_t>(index)));
}

int32_t CQWF_Window::FindControl(const char* name) const
{
    if (!name) return -1;
    // Linear search that returns the first match, so duplicate names resolve to the lowest index.
    for (int32_t i = 0; i < GetControlCount(); ++i)
        if (!std::strcmp(GetControl(i)->GetName(), name)) return i;
    return -1;
}

bool CQWF_Window::LoadRect(const char* name, QWF_Rect& rect)
{
    CQWF_Storage* storage = AppStorage();
    if (!storage) return false;
    static const char* const kSides[4] = {"Rect Left", "Rect Top", "Rect Right", "Rect Bottom"};
    uint32_t v[4];
    CQWF_String key;
    for (int i = 0; i < 4; ++i) {
        key.Format("UIResources>Rects>%s>%s", name, kSides[i]);
        // All four sides must be present; if any is missing, rect is left untouched.
        if (!storage->GetDWord(key, v[i])) return false;
    }
    rect = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
            static_cast<int32_t>(v[3])};
    return true;
}

bool CQWF_Window::GetWindowRect(QWF_Rect& rect) const
{
    qwp::ScreenRect r;
    if (!qwp::WS().GetWindowRect(m_hwnd, r)) return false;
    // The rectangle is in the screen coordinates the window system reports.
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

qwp::WindowHandle CQWF_Window::WindowFromPoint(int32_t screenX, int32_t screenY)
{
    return qwp::WS().WindowFromPoint(screenX, screenY);
}

void CQWF_Window::SetCursor(int32_t id)
{
    qwp::WindowSystem& ws = qwp::WS();
    // The program's own cursors come from the skin package the first time they are asked for:
    // "UIResources>Cursors>ID>Image" (a skin element) with its "Hot X" and "Hot Y".
    if (id >= 100 && !ws.HasCursor(id)) {
        CQWF_Storage* storage = AppStorage();
        CQWF_String image, keyX, keyY;
        image.Format("UIResources>Cursors>%d>Image", static_cast<int>(id));
        keyX.Format("UIResources>Cursors>%d>Hot X", static_cast<int>(id));
        keyY.Format("UIResources>Cursors>%d>Hot Y", static_cast<int>(id));
        CQWF_Mem element;
        QWF_Rect r;
        uint16_t hotX = 0, hotY = 0;
        if (storage && QWF_ReadSkinElement(storage, image.GetBuffer(), 4, element, r) &&
            storage->GetWord(keyX, hotX) && storage->GetWord(keyY, hotY)) {
            const int32_t w = r.right - r.left, h = r.bottom - r.top;
            const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
            const uint8_t* planes = element.GetData() + 8;
            std::vector<uint8_t> bgra(n * 4);
            // The element's four planes lie one after another, each w x h bytes; they are
            // interleaved with the first and third planes swapped into B, G, R, A order for
            // DefineCursor.
            for (size_t i = 0; i < n; ++i) {
                bgra[i * 4 + 0] = planes[2 * n + i];
                bgra[i * 4 + 1] = planes[n + i];
                bgra[i * 4 + 2] = planes[i];
                bgra[i * 4 + 3] = planes[3 * n + i];
            }
            ws.DefineCursor(id, bgra.data(), w, h, hotX, hotY);
        }
    }
    // The shape is set even when defining the cursor failed.
    ws.SetCursorShape(id);
}

void CQWF_Window::SetArrowCursor() { qwp::WS().SetCursorShape(qwp::kCursorArrow); }

void CQWF_Window::SetIBeamCursor() { qwp::WS().SetCursorShape(qwp::kCursorIBeam); }

bool CQWF_Window::GetCursorPos(int32_t& x, int32_t& y) const
{
    qwp::ScreenRect r;
    if (!qwp::WS().GetWindowRect(m_hwnd, r)) return false;
    int32_t px, py;
    qwp::WS().GetPointerPosition(px, py);
    // The pointer position is made relative to the window's top-left corner; if the window's
    // rectangle cannot be read, x and y are left unchanged.
    x = px - r.left;
    y = py - r.top;
    return true;
}

CQWF_Layer* CQWF_Window::GetDragLayer() const
{
    // A negative index means no drag layer; CreateFromSkin sets it to the active caption when the
    // skin has one.
    if (m_dragLayer < 0) return nullptr;
    return m_face.GetLayer(m_dragLayer);
}

void CQWF_Window::OnActivate(bool active)
{
    // The captions are swapped only when both exist; the area redrawn is the active caption's
    // rectangle.
    if (m_captionActivePresent && m_captionInactivePresent) {
        m_captionActive.SetVisible(active ? 1 : 0);
        m_captionInactive.SetVisible(active ? 0 : 1);
        InvalidateLayer(m_captionActiveIndex);
        RedrawLayer(m_captionActiveIndex);
    }
    // Losing activation clears the focused control.
    if (!active) SetFocusControl(-1);
}
