/*
 * Keeps windows in memory: Win records hold each window's geometry, flags and backing bitmap,
 * m_stack holds the stacking order topmost first, and Native* hooks let a platform mirror each
 * change. Send runs a window's client handler (or DefaultHandling) at once, while Post queues an
 * event; TakeEvent hands out queued events first, then a pending quit, then one gathered paint
 * area, then the most overdue timer. Because handlers run inside Send, code after a Send looks the
 * window up again, since it may be gone. m_active, m_capture and m_moving track activation,
 * pointer capture and a drag-move; destroying, hiding and disabling keep them pointing at live
 * windows. The end of the file chooses the program-wide instance.
 */
#include "platform/qw_winsys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qw_clock.h"
#include "platform/qw_envcheck.h"
#include "platform/qw_surface.h"
#include "platform/qw_uidraw.h"

namespace qwp {

namespace {
bool Kept(const std::vector<EventType>& keep, EventType type)
{
    return std::find(keep.begin(), keep.end(), type) != keep.end();
}

bool IsButtonDown(EventType t)
{
    return t == EventType::LButtonDown || t == EventType::RButtonDown || t == EventType::MButtonDown;
}

// A rectangle is non-empty only when both sides are positive; a window's paint area counts as
// pending only then.
bool Overlaps(const ScreenRect& r) { return r.left < r.right && r.top < r.bottom; }
}  // namespace

// The answer reported for a box closed without a choice: OK for an OK box, Abort for
// abort/retry/ignore, No for yes/no, Cancel otherwise.
int32_t MessageBoxCancelResult(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok: return kIdOk;
    case MessageButtons::AbortRetryIgnore: return kIdAbort;
    case MessageButtons::YesNo: return kIdNo;
    default: return kIdCancel;
    }
}

WindowSystem::WindowSystem() = default;

WindowSystem::~WindowSystem()
{
    // Remaining windows only lose their bitmaps here: they get no Destroy event.
    for (auto& w : m_windows) DeleteBitmap(w->backing);
}

WindowSystem::Win* WindowSystem::Find(WindowHandle window)
{
    // Handle 0 means no window and is refused before the linear search.
    if (!window) return nullptr;
    for (auto& w : m_windows)
        if (w->handle == window) return w.get();
    return nullptr;
}

const WindowSystem::Win* WindowSystem::Find(WindowHandle window) const
{
    return const_cast<WindowSystem*>(this)->Find(window);
}

size_t WindowSystem::WindowCount() const { return m_windows.size(); }

std::vector<WindowHandle> WindowSystem::AllWindows() const
{
    std::vector<WindowHandle> out;
    for (auto& w : m_windows) out.push_back(w->handle);
    return out;
}

bool WindowSystem::HasPendingEvents() const
{
    // Mirrors what TakeEvent can return with no filter, but without polling the native side.
    if (!m_queue.empty() || m_quit) return true;
    for (auto& w : m_windows)
        if (Overlaps(w->paint)) return true;
    const uint64_t now = TickCount64();
    for (const TimerEntry& t : m_timers)
        if (t.due <= now) return true;
    return false;
}

namespace {
// A window's side: 1 to 32767 pixels.
bool SideFits(int32_t side) { return static_cast<uint32_t>(side) - 1u < 32767u; }
}  // namespace

WindowHandle WindowSystem::CreateWindow(const WindowParams& params)
{
    // SideFits wraps through unsigned, so 0 or a negative side fails as well as one above 32767.
    if (!SideFits(params.width) || !SideFits(params.height)) return 0;
    const Win* parent = Find(params.owner);
    // An owner, when named, must exist; a child additionally must have one.
    if (params.owner && !parent) return 0;
    if (params.kind == WindowKind::Child && !parent) return 0;
    auto win = std::make_unique<Win>();
    win->handle = m_nextHandle;
    // Handles step by 4; a failed creation below still uses up its number.
    m_nextHandle += 4;
    win->params = params;
    int32_t x = params.x, y = params.y;
    if (params.kind == WindowKind::Child) {
        // A child's position is relative to its parent but stored in screen coordinates: parent at
        // (100,50) and child at (10,10) gives left 110, top 60.
        x += parent->rect.left;
        y += parent->rect.top;
    }
    win->rect = {x, y, x + params.width, y + params.height};
    DrawContext* screen = GetScreenContext();
    uint8_t* bits = nullptr;
    win->backing = screen ? CreateBitmap(screen, params.width, params.height, &bits) : nullptr;
    ReleaseScreenContext(screen);
    // Without a screen context or a bitmap the window is not created and 0 is returned.
    if (!win->backing) return 0;
    if (!NativeCreate(*win)) {
        DeleteBitmap(win->backing);
        return 0;
    }
    WindowHandle h = win->handle;
    m_windows.push_back(std::move(win));
    // A new window starts on top of the stacking order, but creating it neither shows nor
    // activates it.
    m_stack.insert(m_stack.begin(), h);
    return h;
}

bool WindowSystem::IsWindow(WindowHandle window) const { return Find(window) != nullptr; }

// Drops queued events and timers for the window, so nothing is delivered to its handle afterwards.
void WindowSystem::PurgeWindow(WindowHandle window)
{
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const Event& e) { return e.window == window; }),
                  m_queue.end());
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [&](const TimerEntry& t) { return t.window == window; }),
                   m_timers.end());
}

bool WindowSystem::DestroyWindow(WindowHandle window)
{
    Win* w = Find(window);
    // A window already being destroyed, for example from its own Destroy handler, reports failure
    // instead of being destroyed twice.
    if (!w || w->dying) return false;
    DestroyOne(window);
    return true;
}

void WindowSystem::DestroyOne(WindowHandle window)
{
    Win* w = Find(window);
    if (!w || w->dying) return;
    w->dying = true;
    // Owned and child windows go first, the newest first.
    for (;;) {
        WindowHandle next = 0;
        // The search restarts after each destruction because DestroyOne erases from m_windows;
        // scanning from the back takes the newest first, and the recursion reaches grandchildren.
        for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
            if ((*it)->params.owner == window && !(*it)->dying) {
                next = (*it)->handle;
                break;
            }
        if (!next) break;
        DestroyOne(next);
    }
    w = Find(window);
    // Capture and a drag-move are dropped silently, with no CaptureChanged event.
    if (m_capture == window) m_capture = 0;
    if (m_moving == window) m_moving = 0;
    if (w->visible) {
        w->visible = false;
        NativeShow(*w, ShowMode::Hide);
    }
    // Activation moves to an eligible owner before the Destroy event is sent.
    if (m_active == window) PassActivationFrom(window);
    Event e;
    e.type = EventType::Destroy;
    e.window = window;
    // Destroy arrives while the window can still be found and queried; dying makes any destroy
    // call on it from the handler fail.
    Send(e);
    w = Find(window);
    NativeDestroy(*w);
    PurgeWindow(window);
    DeleteBitmap(w->backing);
    w->backing = nullptr;
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), window), m_stack.end());
    for (auto& other : m_windows)
        if (other->lastActivePopup == window) other->lastActivePopup = 0;
    // Erasing the record frees the Win, so w must not be used after this.
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [&](const std::unique_ptr<Win>& p) { return p->handle == window; }),
                    m_windows.end());
}

// Climbs owner links to the top; an owner that no longer exists ends the climb there, and an
// unknown window gives 0.
WindowHandle WindowSystem::RootOf(WindowHandle window) const
{
    const Win* w = Find(window);
    while (w && w->params.owner) {
        const Win* up = Find(w->params.owner);
        if (!up) break;
        w = up;
    }
    return w ? w->handle : 0;
}

void WindowSystem::PassActivationFrom(WindowHandle window)
{
    const Win* w = Find(window);
    WindowHandle next = 0;
    // Walks up the owners for the first visible, enabled, top-level window that is not being
    // destroyed; none leaves next at 0.
    for (WindowHandle o = w ? w->params.owner : 0; o;) {
        const Win* ow = Find(o);
        if (!ow) break;
        if (ow->visible && ow->enabled && ow->params.kind == WindowKind::TopLevel && !ow->dying) {
            next = o;
            break;
        }
        o = ow->params.owner;
    }
    SetActiveWindow(next);
    // If the owner was refused, activation would still rest on the departing window, so it is
    // cleared.
    if (m_active == window) SetActiveWindow(0);
}

void WindowSystem::Raise(WindowHandle window)
{
    // The window goes to the top, its owned windows above it, keeping their own order.
    std::vector<WindowHandle> family{window};
    // The family grows while it is scanned, so owned windows of owned windows join it too; child
    // windows stay where they are.
    for (size_t i = 0; i < family.size(); ++i)
        for (WindowHandle h : m_stack) {
            const Win* o = Find(h);
            if (o && o->params.owner == family[i] && o->params.kind != WindowKind::Child &&
                std::find(family.begin(), family.end(), h) == family.end())
                family.push_back(h);
        }
    std::vector<WindowHandle> moved;
    for (WindowHandle h : m_stack)
        if (std::find(family.begin(), family.end(), h) != family.end()) moved.push_back(h);
    // Owners below their owned windows: the window itself last among the moved ones.
    std::stable_partition(moved.begin(), moved.end(), [&](WindowHandle h) { return h != window; });
    std::vector<WindowHandle> rest;
    for (WindowHandle h : m_stack)
        if (std::find(moved.begin(), moved.end(), h) == moved.end()) rest.push_back(h);
    // Example: stack [A, W, B, P] with P owned by W gives moved [W, P], reordered [P, W], then the
    // stack [P, W, A, B].
    m_stack = moved;
    m_stack.insert(m_stack.end(), rest.begin(), rest.end());
    NativeRestack();
}

bool WindowSystem::ShowWindow(WindowHandle window, ShowMode mode)
{
    Win* w = Find(window);
    if (!w || w->dying) return false;
    // Hiding releases the capture and passes activation on; hiding a hidden window does nothing.
    if (mode == ShowMode::Hide) {
        if (!w->visible) return true;
        w->visible = false;
        NativeShow(*w, mode);
        if (m_capture == window) ReleaseCapture();
        if (m_active == window) PassActivationFrom(window);
        return true;
    }
    if (!w->visible) {
        w->visible = true;
        w->everShown = true;
        NativeShow(*w, mode);
        // Showing queues a paint of the whole window, in window coordinates, and sends Shown only
        // on the change from hidden.
        AddPaint(window, {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top});
        Event e;
        e.type = EventType::Shown;
        e.window = window;
        Send(e);
        w = Find(window);
        // The Shown handler may have destroyed the window.
        if (!w) return true;
    }
    // Show activates an enabled top-level window even if it was already visible.
    if (mode == ShowMode::Show && w->params.kind == WindowKind::TopLevel && w->enabled)
        SetActiveWindow(window);
    return true;
}

bool WindowSystem::IsVisible(WindowHandle window) const
{
    const Win* w = Find(window);
    return w && w->visible;
}

bool WindowSystem::MoveWindow(WindowHandle window, int32_t x, int32_t y)
{
    Win* w = Find(window);
    if (!w) return false;
    if (w->params.kind == WindowKind::Child) {
        const Win* p = Find(w->params.owner);
        // A child's position is given relative to its parent, as at creation.
        if (p) x += p->rect.left, y += p->rect.top;
    }
    int32_t dx = x - w->rect.left, dy = y - w->rect.top;
    // An unchanged position sends no Move event.
    if (!dx && !dy) return true;
    w->rect.left += dx, w->rect.right += dx, w->rect.top += dy, w->rect.bottom += dy;
    NativeMove(*w);
    // Children move with their parent.
    for (auto& c : m_windows)
        if (c->params.kind == WindowKind::Child && c->params.owner == window) {
            c->rect.left += dx, c->rect.right += dx, c->rect.top += dy, c->rect.bottom += dy;
        }
    // NoteMoved rebuilds the rectangle at its current size and sends Move with the screen
    // position.
    NoteMoved(window, w->rect.left, w->rect.top);
    return true;
}

void WindowSystem::NoteMoved(WindowHandle window, int32_t x, int32_t y)
{
    Win* w = Find(window);
    if (!w) return;
    int32_t width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    w->rect = {x, y, x + width, y + height};
    Event e;
    e.type = EventType::Move;
    e.window = window;
    e.x = x;
    e.y = y;
    Send(e);
}

bool WindowSystem::GetWindowRect(WindowHandle window, ScreenRect& rect) const
{
    const Win* w = Find(window);
    if (!w) return false;
    rect = w->rect;
    return true;
}

bool WindowSystem::PlaceBehind(WindowHandle window, WindowHandle above)
{
    if (!Find(window) || (above && !Find(above)) || window == above) return false;
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), window), m_stack.end());
    // above 0 sends the window to the bottom; otherwise it goes directly below above in the stack.
    auto at = above ? std::find(m_stack.begin(), m_stack.end(), above) + 1 : m_stack.end();
    m_stack.insert(at, window);
    NativeRestack();
    return true;
}

bool WindowSystem::EnableWindow(WindowHandle window, bool enable)
{
    Win* w = Find(window);
    if (!w) return false;
    bool was = w->enabled;
    w->enabled = enable;
    // A disabled window lets go of the capture; an active one stays active but gets no keys.
    if (!enable && was) {
        if (m_capture == window) ReleaseCapture();
    }
    // Returns the previous state, not success.
    return was;
}

bool WindowSystem::IsEnabled(WindowHandle window) const
{
    const Win* w = Find(window);
    return w && w->enabled;
}

WindowHandle WindowSystem::GetParent(WindowHandle window) const
{
    const Win* w = Find(window);
    return w ? w->params.owner : 0;
}

bool WindowSystem::IsChild(WindowHandle window) const
{
    const Win* w = Find(window);
    return w && w->params.kind == WindowKind::Child;
}

std::vector<WindowHandle> WindowSystem::TopLevelWindows() const
{
    std::vector<WindowHandle> out;
    for (auto& w : m_windows)
        if (w->params.kind != WindowKind::Child && !w->dying) out.push_back(w->handle);
    return out;
}

// rect is in screen coordinates while the shape rectangles are relative to the window's top-left;
// no shape means the whole rectangle.
bool WindowSystem::Contains(const Win& w, int32_t x, int32_t y) const
{
    if (x < w.rect.left || y < w.rect.top || x >= w.rect.right || y >= w.rect.bottom) return false;
    if (w.shape.empty()) return true;
    int32_t cx = x - w.rect.left, cy = y - w.rect.top;
    for (const ScreenRect& r : w.shape)
        if (cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom) return true;
    return false;
}

WindowHandle WindowSystem::WindowFromPoint(int32_t x, int32_t y) const
{
    // Walks the stack topmost first over visible, non-transparent top windows; overlays and
    // children are never hit directly.
    for (WindowHandle h : m_stack) {
        const Win* w = Find(h);
        if (!w || !w->visible || w->inputTransparent || w->params.kind == WindowKind::Overlay ||
            w->params.kind == WindowKind::Child)
            continue;
        if (!Contains(*w, x, y)) continue;
        // The deepest visible child under the point.
        WindowHandle found = h;
        for (bool deeper = true; deeper;) {
            deeper = false;
            // Searching from the newest means the latest child wins where siblings overlap; the
            // outer loop keeps descending until no child holds the point.
            for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
                const Win& c = **it;
                if (c.params.kind == WindowKind::Child && c.params.owner == found && c.visible &&
                    Contains(c, x, y)) {
                    found = c.handle;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return 0;
}

bool WindowSystem::SetShape(WindowHandle window, const std::vector<ScreenRect>& rects)
{
    Win* w = Find(window);
    if (!w) return false;
    w->shape.clear();
    for (const ScreenRect& r : rects)
        if (Overlaps(r)) w->shape.push_back(r);
    NativeShape(*w);
    return true;
}

bool WindowSystem::SetInputTransparent(WindowHandle window, bool transparent)
{
    Win* w = Find(window);
    if (!w) return false;
    w->inputTransparent = transparent;
    NativeInputTransparent(*w);
    return true;
}

bool WindowSystem::SetTitle(WindowHandle window, const std::string& title)
{
    Win* w = Find(window);
    if (!w) return false;
    w->params.title = title;
    NativeTitle(*w);
    return true;
}

void WindowSystem::PresentCallback(void* owner, intptr_t tag, int32_t x, int32_t y, int32_t w,
                                   int32_t h)
{
    WindowSystem* ws = static_cast<WindowSystem*>(owner);
    // tag carries the window handle given to CreateTargetContext; a window destroyed since, or an
    // empty area, is ignored.
    Win* win = ws->Find(tag);
    if (win && w > 0 && h > 0) ws->NativePresent(*win, x, y, w, h);
}

DrawContext* WindowSystem::GetWindowContext(WindowHandle window)
{
    Win* w = Find(window);
    if (!w || !w->backing) return nullptr;
    // The context draws into the backing bitmap and presents through PresentCallback; release it
    // with ReleaseWindowContext.
    return CreateTargetContext(w->backing, &PresentCallback, this, window);
}

void WindowSystem::ReleaseWindowContext(DrawContext* dc) { DeleteMemoryContext(dc); }

bool WindowSystem::UpdateOverlay(WindowHandle window, const uint8_t* bgra, int32_t width,
                                 int32_t height)
{
    Win* w = Find(window);
    if (!w || w->params.kind != WindowKind::Overlay || !bgra) return false;
    // Only an overlay window takes pixels, and only at exactly its size and when blending is
    // available.
    if (width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top) return false;
    if (!CanBlend()) return false;
    w->overlay.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
    return NativeUpdateOverlay(*w);
}

bool WindowSystem::CaptureWindow(WindowHandle window, std::vector<uint8_t>& rgb, int32_t& width,
                                 int32_t& height)
{
    const Win* w = Find(window);
    if (!w || !w->backing) return false;
    width = BitmapWidth(w->backing);
    height = BitmapHeight(w->backing);
    const uint32_t stride = BitmapStride(static_cast<uint32_t>(width));
    const uint8_t* bits = BitmapBits(w->backing);
    rgb.resize(static_cast<size_t>(width) * height * 3);
    // Written by index: where the library checks bounds, a pixel past the picture stops the program.
    for (int32_t y = 0; y < height; ++y) {
        // The backing bitmap is bottom-up BGR; rows are flipped and channels reversed into
        // top-down RGB.
        const uint8_t* src = bits + static_cast<size_t>(height - 1 - y) * stride;
        const size_t row = static_cast<size_t>(y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            rgb[row + 3 * x] = src[3 * x + 2];
            rgb[row + 3 * x + 1] = src[3 * x + 1];
            rgb[row + 3 * x + 2] = src[3 * x];
        }
    }
    return true;
}

WindowHandle WindowSystem::SetActiveWindow(WindowHandle window)
{
    WindowHandle prev = m_active;
    if (window) {
        Win* w = Find(window);
        // A refused window leaves activation unchanged and returns the current active window.
        if (!w || w->dying || !w->visible || !w->enabled) return prev;
        if (w->params.kind == WindowKind::Overlay) return prev;
        if (w->params.kind == WindowKind::Child) {
            // Activating a child activates its root window.
            window = RootOf(window);
            w = Find(window);
            if (!w || !w->visible || !w->enabled) return prev;
        }
    }
    if (window == prev) {
        // Re-activating the active window only raises it, with no events.
        if (window) Raise(window);
        return prev;
    }
    m_active = window;
    if (window) {
        Raise(window);
        // The root remembers this window for GetLastActivePopup.
        if (Win* root = Find(RootOf(window))) root->lastActivePopup = window;
    }
    NativeActivate(Find(window));
    auto sendApp = [&](uint32_t active) {
        for (WindowHandle h : TopLevelWindows()) {
            Event e;
            e.type = EventType::ActivateApp;
            e.window = h;
            e.flags = active;
            Send(e);
        }
    };
    auto sendActivate = [&](WindowHandle to, uint32_t active, WindowHandle other) {
        Event e;
        e.type = EventType::Activate;
        e.window = to;
        e.flags = active;
        e.param = other;
        Send(e);
    };
    // Events go in this order: ActivateApp(1) to every top-level window when nothing was active,
    // Activate(0) to the old window naming the new one, Activate(1) to the new one naming the old,
    // and ActivateApp(0) when nothing stays active.
    if (!prev) sendApp(1);
    if (prev && IsWindow(prev)) sendActivate(prev, 0, window);
    // The old window's handler may have changed activation, so the new window is only told if it
    // still holds it.
    if (window && m_active == window) sendActivate(window, 1, prev);
    if (!window) sendApp(0);
    return prev;
}

void WindowSystem::NoteFocus(WindowHandle window)
{
    // The system moved the focus (another program, or its window manager).
    if (window != m_active) SetActiveWindow(window);
}

WindowHandle WindowSystem::GetLastActivePopup(WindowHandle root) const
{
    const Win* r = Find(root);
    if (!r) return 0;
    const Win* p = Find(r->lastActivePopup);
    // A popup that is gone, hidden or disabled falls back to the root itself.
    if (p && p->visible && p->enabled) return p->handle;
    return root;
}

WindowHandle WindowSystem::SetCapture(WindowHandle window)
{
    WindowHandle prev = m_capture;
    // An unknown window leaves the capture as it was.
    if (!Find(window)) return prev;
    m_capture = window;
    NativeCapture(Find(window));
    // The previous holder learns the capture moved, with the new holder in param.
    if (prev && prev != window && IsWindow(prev)) {
        Event e;
        e.type = EventType::CaptureChanged;
        e.window = prev;
        e.param = window;
        Send(e);
    }
    return prev;
}

bool WindowSystem::ReleaseCapture()
{
    WindowHandle prev = m_capture;
    m_capture = 0;
    NativeCapture(nullptr);
    if (prev && IsWindow(prev)) {
        Event e;
        e.type = EventType::CaptureChanged;
        e.window = prev;
        Send(e);
    }
    return true;
}

bool WindowSystem::DefineCursor(int32_t id, const uint8_t* bgra, int32_t width, int32_t height,
                                int32_t hotX, int32_t hotY)
{
    // Ids below 100 are refused; cursor bitmaps are limited to 256 by 256.
    if (id < 100 || !bgra || width <= 0 || height <= 0 || width > 256 || height > 256) return false;
    Cursor c;
    c.id = id;
    c.width = width;
    c.height = height;
    // The hotspot is clamped into the bitmap.
    c.hotX = std::clamp(hotX, 0, width - 1);
    c.hotY = std::clamp(hotY, 0, height - 1);
    c.bgra.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
    // Defining an existing id replaces it.
    for (Cursor& old : m_cursors)
        if (old.id == id) {
            old = std::move(c);
            return true;
        }
    m_cursors.push_back(std::move(c));
    return true;
}

const WindowSystem::Cursor* WindowSystem::FindCursor(int32_t id) const
{
    for (const Cursor& c : m_cursors)
        if (c.id == id) return &c;
    return nullptr;
}

bool WindowSystem::HasCursor(int32_t id) const
{
    return id == kCursorArrow || id == kCursorIBeam || FindCursor(id) != nullptr;
}

void WindowSystem::SetCursorShape(int32_t id)
{
    // Unknown ids fall back to the arrow; an unchanged shape makes no native call.
    if (!HasCursor(id)) id = kCursorArrow;
    if (id == m_cursor) return;
    m_cursor = id;
    NativeCursor(FindCursor(id));  // none for the arrow and the I-beam: they are below 100
}

bool WindowSystem::SetTimer(WindowHandle window, uint32_t id, uint32_t milliseconds)
{
    if (!Find(window)) return false;
    // The interval is at least 1 ms; setting an existing window and id pair restarts it instead of
    // adding another.
    uint32_t interval = std::max<uint32_t>(milliseconds, 1);
    uint64_t due = TickCount64() + interval;
    for (TimerEntry& t : m_timers)
        if (t.window == window && t.id == id) {
            t.interval = interval;
            t.due = due;
            return true;
        }
    m_timers.push_back({window, id, interval, due});
    return true;
}

bool WindowSystem::KillTimer(WindowHandle window, uint32_t id)
{
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const TimerEntry& t) { return t.window == window && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    // A tick already made for it is withdrawn too.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const Event& e) {
                                     return e.type == EventType::Timer && e.window == window &&
                                            e.code == id;
                                 }),
                  m_queue.end());
    return true;
}

uint64_t WindowSystem::NextTimerDue() const
{
    // 0 means nothing is scheduled. The idle wake-up counts too: with no wake-up and timers due at
    // 500 and 300, the result is 300.
    uint64_t next = m_idleWake;
    for (const TimerEntry& t : m_timers) next = next ? std::min(next, t.due) : t.due;
    return next;
}

bool WindowSystem::TakeQueued(Event& event, WindowHandle window, const std::vector<EventType>& keep)
{
    // First in, first out; window 0 matches any window, and kept types stay queued.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (window && it->window != window) continue;
        if (Kept(keep, it->type)) continue;
        event = *it;
        m_queue.erase(it);
        return true;
    }
    return false;
}

bool WindowSystem::TakeEvent(Event& event, WindowHandle window, const std::vector<EventType>& keep)
{
    NativePoll();
    if (TakeQueued(event, window, keep)) return true;
    // A quit is only handed out when no window filter is given, and clears the flag.
    if (!window && m_quit && !Kept(keep, EventType::Quit)) {
        m_quit = false;
        event = Event();
        event.type = EventType::Quit;
        event.param = m_quitCode;
        return true;
    }
    if (!Kept(keep, EventType::Paint)) {
        for (auto& w : m_windows) {
            if (window && w->handle != window) continue;
            if (!Overlaps(w->paint)) continue;
            event = Event();
            event.type = EventType::Paint;
            event.window = w->handle;
            event.x = w->paint.left;
            event.y = w->paint.top;
            event.width = w->paint.right - w->paint.left;
            event.height = w->paint.bottom - w->paint.top;
            // The area is cleared once handed out, so later AddPaint calls start a new one.
            w->paint = ScreenRect();
            return true;
        }
    }
    if (!Kept(keep, EventType::Timer)) {
        const uint64_t now = TickCount64();
        TimerEntry* best = nullptr;
        for (TimerEntry& t : m_timers) {
            if (window && t.window != window) continue;
            // The most overdue timer goes first.
            if (t.due <= now && (!best || t.due < best->due)) best = &t;
        }
        if (best) {
            event = Event();
            event.type = EventType::Timer;
            event.window = best->window;
            event.code = best->id;
            // The next tick is scheduled from now, not from when it was due: interval 100, due
            // 1000, taken at 1250 gives 1350, so late ticks do not pile up.
            best->due = now + best->interval;
            return true;
        }
    }
    return false;
}

bool WindowSystem::GetEvent(Event& event)
{
    for (;;) {
        // Returns false for Quit, with the quit event left in event.
        if (TakeEvent(event, 0)) return event.type != EventType::Quit;
        // NativeWait failing ends the loop through the watchdog and a Quit with code -1.
        if (!NativeWait(NextTimerDue())) {
            WatchdogFailure("the program waits for events that can never arrive");
            event = Event();
            event.type = EventType::Quit;
            event.param = -1;
            return false;
        }
    }
}

intptr_t WindowSystem::Dispatch(const Event& event)
{
    // Events without a window go nowhere and give 0.
    if (!event.window) return 0;
    return Send(event);
}

intptr_t WindowSystem::Send(const Event& event)
{
    const Win* w = Find(event.window);
    if (!w) return 0;
    // Runs the handler at once and returns its result; an unknown window gives 0.
    if (w->params.client) return w->params.client->HandleEvent(event);
    return DefaultHandling(event);
}

bool WindowSystem::Post(const Event& event)
{
    if (event.window && !Find(event.window)) return false;
    // A posted Quit only sets the quit flag, so several quits leave one pending with the last
    // code.
    if (event.type == EventType::Quit) {
        PostQuit(static_cast<int32_t>(event.param));
        return true;
    }
    m_queue.push_back(event);
    return true;
}

void WindowSystem::PostQuit(int32_t code)
{
    m_quit = true;
    m_quitCode = code;
}

intptr_t WindowSystem::DefaultHandling(const Event& event)
{
    switch (event.type) {
    // Closing destroys the window unless the client handles Close itself.
    case EventType::Close: DestroyWindow(event.window); return 0;
    case EventType::SetCursor:
        // Flag 1 marks a notice about a disabled window from DeliverPointer, which leaves the
        // cursor as it is; otherwise the arrow is shown.
        if (!(event.flags & 1)) SetCursorShape(kCursorArrow);
        return 0;
    default: return 0;
    }
}

void WindowSystem::AddPaint(WindowHandle window, const ScreenRect& area)
{
    Win* w = Find(window);
    if (!w) return;
    // The area is clipped to the window and merged with the pending one by bounding box: pending
    // (0,0,10,10) plus (20,5,30,15) becomes (0,0,30,15).
    ScreenRect a = area;
    a.left = std::max(a.left, 0);
    a.top = std::max(a.top, 0);
    a.right = std::min(a.right, w->rect.right - w->rect.left);
    a.bottom = std::min(a.bottom, w->rect.bottom - w->rect.top);
    if (!Overlaps(a)) return;
    if (!Overlaps(w->paint)) {
        w->paint = a;
    } else {
        w->paint.left = std::min(w->paint.left, a.left);
        w->paint.top = std::min(w->paint.top, a.top);
        w->paint.right = std::max(w->paint.right, a.right);
        w->paint.bottom = std::max(w->paint.bottom, a.bottom);
    }
}

void WindowSystem::NoteCloseRequest(WindowHandle window)
{
    Event e;
    e.type = EventType::Close;
    e.window = window;
    // Posted, so the close is handled on a later take, where DefaultHandling destroys the window.
    Post(e);
}

void WindowSystem::DeliverPointer(EventType type, int32_t sx, int32_t sy, uint32_t flags,
                                  int32_t delta)
{
    // During a drag-move all pointer input drives it: grabbed at (150,120) on a window at
    // (100,100), the offset is (50,20), so the pointer at (200,300) puts the window at (150,280).
    // Other events are dropped.
    if (m_moving) {
        WindowHandle moving = m_moving;
        if (type == EventType::MouseMove) {
            MoveWindow(moving, sx - m_moveDx, sy - m_moveDy);
        } else if (type == EventType::LButtonUp) {
            m_moving = 0;
            Event e;
            e.type = EventType::ExitMove;
            e.window = moving;
            Send(e);
        }
        return;
    }
    WindowHandle target;
    // The wheel goes to the active window; other input goes to the capture holder, else to the
    // window under the pointer.
    if (type == EventType::MouseWheel)
        target = m_active;
    else
        target = m_capture ? m_capture : WindowFromPoint(sx, sy);
    Win* w = Find(target);
    if (!w) return;
    // A window is disabled when it or a parent is.
    bool enabled = true;
    for (const Win* p = w; p; p = p->params.kind == WindowKind::Child ? Find(p->params.owner) : nullptr)
        enabled = enabled && p->enabled;
    Event e;
    e.window = target;
    e.x = sx - w->rect.left;
    e.y = sy - w->rect.top;
    e.screenX = sx;
    e.screenY = sy;
    e.flags = flags;
    if (!enabled) {
        // A disabled window gets only a SetCursor notice with flag 1 and the original type in
        // code, and no pointer event.
        if (type != EventType::MouseWheel && !m_capture) {
            e.type = EventType::SetCursor;
            e.code = static_cast<uint32_t>(type);
            e.flags = 1;
            Send(e);
        }
        return;
    }
    if (IsButtonDown(type) && !m_capture) {
        WindowHandle root = target;
        while (IsChild(root)) root = GetParent(root);
        // A button press activates the root of the target first; its handlers may destroy the
        // target.
        if (root != m_active) SetActiveWindow(root);
        if (!Find(target)) return;
    }
    if (type == EventType::LButtonDown && !m_capture) {
        Event hit;
        hit.type = EventType::HitTest;
        hit.window = target;
        hit.screenX = sx;
        hit.screenY = sy;
        // A non-zero HitTest answer starts a move; if NativeBeginMove does not take it, the move
        // runs here through m_moving.
        if (Send(hit)) {
            w = Find(target);
            if (!w) return;
            Event enter;
            enter.type = EventType::EnterMove;
            enter.window = target;
            Send(enter);
            w = Find(target);
            if (w && !NativeBeginMove(*w, sx, sy)) {
                m_moving = target;
                m_moveDx = sx - w->rect.left;
                m_moveDy = sy - w->rect.top;
            }
            return;
        }
    }
    // SetCursor is sent before the event is queued, with flag 0, so DefaultHandling shows the
    // arrow.
    if (!m_capture && type != EventType::MouseWheel) {
        Event cur = e;
        cur.type = EventType::SetCursor;
        cur.code = static_cast<uint32_t>(type);
        cur.flags = 0;
        Send(cur);
    }
    e.type = type;
    e.delta = delta;
    // Pointer events are queued with window-relative coordinates.
    Post(e);
}

void WindowSystem::DeliverKey(bool down, uint32_t key, uint8_t character, uint32_t modifiers,
                              bool repeat)
{
    Win* w = Find(m_active);
    // Keys go only to the active window and are dropped when it is disabled.
    if (!w || !w->enabled) return;
    // Alt without Ctrl makes a system key; with Ctrl held too it is an ordinary key (the
    // shortcuts Ctrl+Alt+...), as is every key without Alt but F10.
    const bool sys = ((modifiers & kModAlt) && !(modifiers & kModCtrl)) || key == vk::F10;
    Event e;
    e.window = m_active;
    e.type = down ? (sys ? EventType::SysKeyDown : EventType::KeyDown)
                  : (sys ? EventType::SysKeyUp : EventType::KeyUp);
    e.code = key;
    e.flags = modifiers;
    e.param = repeat ? 1 : 0;
    Post(e);
    // A Char event follows a key press that gives a character, except with Alt held; it carries
    // the same repeat mark.
    if (down && character && !(modifiers & kModAlt)) {
        Event c;
        c.window = m_active;
        c.type = EventType::Char;
        c.code = character;
        c.flags = modifiers;
        c.param = e.param;
        Post(c);
    }
}

bool WindowSystem::RunIdleHook()
{
    if (!m_idleHook) return false;
    // The wake time is cleared before the hook runs, so the hook can set a new one through
    // WakeIdleHookAfter.
    m_idleWake = 0;
    m_idleHook();
    return true;
}

void WindowSystem::WakeIdleHookAfter(uint32_t milliseconds)
{
    m_idleWake = TickCount64() + std::max<uint32_t>(milliseconds, 1);
}

void WindowSystem::WatchdogFailure(const char* reason)
{
    // An installed watchdog handler takes the place of printing and aborting.
    if (m_watchdog) {
        m_watchdog(reason);
        return;
    }
    std::fprintf(stderr, "window system watchdog: %s\n", reason);
    std::abort();
}

int32_t WindowSystem::NativeMessageBox(const MessageBoxRequest&, bool& handled)
{
    // By default no native box exists, so MessageBox draws its own; the other default hooks report
    // no choice.
    handled = false;
    return 0;
}

int32_t WindowSystem::NativePopupMenu(const MenuRequest&) { return -1; }

bool WindowSystem::NativeChooseFile(const FileChoiceRequest&, std::string&) { return false; }

bool WindowSystem::NativeChooseFolder(const FolderChoiceRequest&, std::string&) { return false; }

bool WindowSystem::NativeChooseColor(const ColorChoiceRequest&, uint8_t[3]) { return false; }

int32_t WindowSystem::MessageBox(const MessageBoxRequest& request)
{
    const WindowHandle before = m_active;
    bool handled = false;
    int32_t result = NativeMessageBox(request, handled);
    if (!handled) {
        result = RunDrawnMessageBox(*this, request);
        MessageBoxAnswered(result);
    }
    // A box without an owner leaves nobody active when it goes: the keyboard goes back to the
    // window that had it when the box came.
    const Win* w = Find(before);
    if (!m_active && w && w->visible && w->enabled && !w->dying) SetActiveWindow(before);
    return result;
}

int32_t WindowSystem::TrackPopupMenu(const MenuRequest& request)
{
    // The menu takes the pointer: a window holding it loses it first.
    if (m_capture) ReleaseCapture();
    return NativePopupMenu(request);
}

namespace {
// A chooser is modal over its owner: the owner is disabled while it runs and active after it.
class ModalOwner {
public:
    // Only an owner this object disabled is re-enabled, so an owner that was already disabled
    // stays disabled; a visible owner is activated at the end.
    ModalOwner(WindowSystem& ws, WindowHandle owner) : m_ws(ws), m_owner(ws.IsWindow(owner) ? owner : 0)
    {
        m_disabled = m_owner && m_ws.IsEnabled(m_owner);
        if (m_disabled) m_ws.EnableWindow(m_owner, false);
    }
    ~ModalOwner()
    {
        if (!m_owner || !m_ws.IsWindow(m_owner)) return;
        if (m_disabled) m_ws.EnableWindow(m_owner, true);
        if (m_ws.IsVisible(m_owner)) m_ws.SetActiveWindow(m_owner);
    }
    ModalOwner(const ModalOwner&) = delete;
    ModalOwner& operator=(const ModalOwner&) = delete;

private:
    WindowSystem& m_ws;
    WindowHandle m_owner;
    bool m_disabled = false;
};
}  // namespace

bool WindowSystem::ChooseFile(const FileChoiceRequest& request, std::string& path)
{
    if (m_capture) ReleaseCapture();
    // The owner is restored when modal leaves scope, after the chooser count is already back down.
    ModalOwner modal(*this, request.owner);
    ++m_choosersRunning;
    const bool chosen = NativeChooseFile(request, path);
    --m_choosersRunning;
    return chosen;
}

bool WindowSystem::ChooseFolder(const FolderChoiceRequest& request, std::string& path)
{
    if (m_capture) ReleaseCapture();
    ModalOwner modal(*this, request.owner);
    ++m_choosersRunning;
    const bool chosen = NativeChooseFolder(request, path);
    --m_choosersRunning;
    return chosen;
}

bool WindowSystem::ChooseColor(const ColorChoiceRequest& request, uint8_t rgb[3])
{
    if (m_capture) ReleaseCapture();
    ModalOwner modal(*this, request.owner);
    ++m_choosersRunning;
    const bool chosen = NativeChooseColor(request, rgb);
    --m_choosersRunning;
    return chosen;
}

bool WindowSystem::ServeWindowsWhile(const std::function<bool()>& ready, int descriptor, uint32_t milliseconds)
{
    // The deadline is fixed once; ready is checked after each round of serving, so 0 ms serves
    // once and then checks.
    const uint64_t until = TickCount64() + milliseconds;
    for (;;) {
        ServeWindows();
        if (ready()) return true;
        if (TickCount64() >= until) return false;
        NativeWaitFor(descriptor, until);
    }
}

void WindowSystem::ServeWindows()
{
    // Quit, Close and User stay queued for the main loop. Other events taken here, such as key or
    // pointer input, are consumed without being dispatched.
    static const std::vector<EventType> keep{EventType::Quit, EventType::Close, EventType::User};
    Event e;
    while (TakeEvent(e, 0, keep)) {
        switch (e.type) {
        case EventType::Paint:
        case EventType::Timer:
        case EventType::Activate:
        case EventType::ActivateApp: Dispatch(e); break;
        default: break;
        }
    }
}

// --- the program's window system ---

std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem();
// The headless system of a program that runs without a screen (qw_winsys_headless.h).
std::unique_ptr<WindowSystem> CreateProgramHeadlessWindowSystem();
std::unique_ptr<WindowSystem> CreateX11WindowSystem(const char* display);

namespace {
// g_chosen owns the instance WS creates; g_installed, set through SetWindowSystem, does not own
// its instance and takes precedence.
std::unique_ptr<WindowSystem> g_chosen;
WindowSystem* g_installed = nullptr;
}  // namespace

std::unique_ptr<WindowSystem> CreateWindowSystem(const char* name)
{
    // Only the two names are known; null or any other name gives nullptr.
    if (!name) return nullptr;
    if (!std::strcmp(name, "headless")) return CreateHeadlessWindowSystem();
    if (!std::strcmp(name, "x11")) return CreateX11WindowSystem(nullptr);
    return nullptr;
}

std::string WindowSystemSettingError()
{
    return SettingValueError("QW_WINDOW_SYSTEM", "a window system", {"headless", "x11"});
}

WindowSystem& WS()
{
    if (g_installed) return *g_installed;
    if (!g_chosen) {
        const std::string error = WindowSystemSettingError();
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        const char* env = std::getenv("QW_WINDOW_SYSTEM");
        const std::string name = env ? env : "";
        // The name "headless" leads to the program's headless system; any other value tries that
        // name, then X11, and finally falls back to headless.
        if (name != "headless") {
            // The one asked for, else the X11 display of the environment.
            if (!name.empty()) g_chosen = CreateWindowSystem(env);
            if (!g_chosen) g_chosen = CreateX11WindowSystem(nullptr);
        }
        if (!g_chosen) g_chosen = CreateProgramHeadlessWindowSystem();
    }
    return *g_chosen;
}

bool OpenProgramWindowSystem(std::string& error)
{
    // Unlike WS, this does not fall back to headless: with no X11 display it reports an error, and
    // any other value of the setting still tries X11.
    if (g_installed || g_chosen) return true;
    const char* env = std::getenv("QW_WINDOW_SYSTEM");
    if (env && !std::strcmp(env, "headless")) {
        g_chosen = CreateProgramHeadlessWindowSystem();
        return true;
    }
    g_chosen = CreateX11WindowSystem(nullptr);
    if (g_chosen) return true;
    const char* display = std::getenv("DISPLAY");
    error = std::string("no X11 display could be opened (") +
            (display && *display ? std::string("DISPLAY=") + display : std::string("DISPLAY is not set")) +
            "): run it on an X11 desktop, or with QW_WINDOW_SYSTEM=headless to run its windows in memory, "
            "where QW_UI_SCRIPT may name a UI script that plays the user";
    return false;
}

WindowSystem* SetWindowSystem(WindowSystem* system)
{
    WindowSystem* previous = g_installed;
    // Passing null uninstalls the override, so WS returns to its own chosen instance.
    g_installed = system;
    return previous;
}

}  // namespace qwp
