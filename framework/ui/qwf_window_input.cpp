// The window's behaviour once it exists: the event procedure, routing of mouse, wheel and keys
// to the controls with capture, focus and hover, click chains, timers, the modal loop and the
// message pump.
#include <algorithm>
#include <cstdlib>

#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_control.h"
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_window.h"
#include "platform/qw_clock.h"

using qwp::EventType;

// Maps a platform virtual key to the framework's key code, or to 0 when the key has no mapping;
// WindowProc passes keys with code 0 to default handling. The function keys map by offset, so F3
// gives QWF_KEY_F1 + 2.
uint32_t QWF_KeyCode(uint32_t key)
{
    switch (key) {
    case qwp::vk::Up: return QWF_KEY_UP;
    case qwp::vk::Down: return QWF_KEY_DOWN;
    case qwp::vk::Left: return QWF_KEY_LEFT;
    case qwp::vk::Right: return QWF_KEY_RIGHT;
    case qwp::vk::Back: return QWF_KEY_BACK;
    case qwp::vk::Return: return QWF_KEY_ENTER;
    case qwp::vk::Escape: return QWF_KEY_ESCAPE;
    case qwp::vk::Delete: return QWF_KEY_DELETE;
    case qwp::vk::End: return QWF_KEY_END;
    case qwp::vk::Home: return QWF_KEY_HOME;
    case qwp::vk::Tab: return QWF_KEY_TAB;
    case qwp::vk::PageUp: return QWF_KEY_PAGEUP;
    case qwp::vk::PageDown: return QWF_KEY_PAGEDOWN;
    case qwp::vk::Insert: return QWF_KEY_INSERT;
    default: break;
    }
    if (key >= qwp::vk::F1 && key <= qwp::vk::F12) return QWF_KEY_F1 + (key - qwp::vk::F1);
    return 0;
}

// Returns the character that the app's accelerator table is keyed on, or 0 when the key is not an
// accelerator. Codes in 'A'..'Z' and '0'..'9' are returned unchanged. Numpad Subtract yields '_',
// not '-', so it stays apart from the main Minus key.
uint8_t QWF_AcceleratorChar(uint32_t key)
{
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return static_cast<uint8_t>(key);
    switch (key) {
    case qwp::vk::Add: return '+';
    case qwp::vk::Subtract: return '_';
    case qwp::vk::Semicolon: return ';';
    case qwp::vk::Equals: return '=';
    case qwp::vk::Comma: return ',';
    case qwp::vk::Minus: return '-';
    case qwp::vk::Period: return '.';
    case qwp::vk::Slash: return '/';
    case qwp::vk::Grave: return '`';
    case qwp::vk::BracketLeft: return '[';
    case qwp::vk::Backslash: return '\\';
    case qwp::vk::BracketRight: return ']';
    case qwp::vk::Quote: return '\'';
    default: return 0;
    }
}

namespace {
// Mouse events carry Ctrl and Shift only.
uint32_t MouseModifiers(uint32_t flags)
{
    // Only the Shift and Ctrl bits survive, so a handler that tests QWF_MOD_ALT on a mouse event
    // always sees it clear.
    return ((flags & qwp::kMouseShift) ? QWF_MOD_SHIFT : 0) | ((flags & qwp::kMouseCtrl) ? QWF_MOD_CTRL : 0);
}

// Covers the system key events too, so PumpMessages treats Alt combinations like ordinary keys
// when it filters.
bool IsKeyMessage(EventType t)
{
    return t == EventType::KeyDown || t == EventType::KeyUp || t == EventType::Char ||
           t == EventType::SysKeyDown || t == EventType::SysKeyUp;
}

// A control the pointer may reach: not locked and not hidden.
bool Reachable(const CQWF_Control* c) { return c && !c->IsLocked() && c->IsShown(); }

// The pointer's button and move events; the wheel is not one of them.
bool IsMouseMessage(EventType t)
{
    // PumpMessages uses this to decide dispatch. The wheel and capture changes fall outside it, so
    // the pump never dispatches them.
    switch (t) {
    case EventType::MouseMove:
    case EventType::LButtonDown:
    case EventType::LButtonUp:
    case EventType::RButtonDown:
    case EventType::RButtonUp:
    case EventType::MButtonDown:
    case EventType::MButtonUp: return true;
    default: return false;
    }
}
}  // namespace

// The window and its shadow share one window object; m_shadow chooses whose procedure handles the
// event.
intptr_t CQWF_Window::NativeClient::HandleEvent(const qwp::Event& event)
{
    return m_shadow ? m_window->ShadowProc(event) : m_window->WindowProc(event);
}

// The shadow swallows close, paint and hit tests by returning 0. Clearing m_shadowHwnd on destroy
// stops later shadow calls from using a dead handle.
intptr_t CQWF_Window::ShadowProc(const qwp::Event& event)
{
    switch (event.type) {
    case EventType::Close:
    case EventType::Paint:
    case EventType::HitTest: return 0;
    case EventType::Destroy:
        m_shadowHwnd = 0;  // only the shadow window's events come here
        return 0;
    default: return qwp::WS().DefaultHandling(event);
    }
}

// The main event procedure. Most handled cases return 0, Paint and a positive hit test return 1,
// and anything not handled goes to the window system's default handling.
intptr_t CQWF_Window::WindowProc(const qwp::Event& e)
{
    qwp::WindowSystem& ws = qwp::WS();
    switch (e.type) {
    case EventType::Destroy:
        // Only a window with no owner that is not modal but runs a loop ends the pump here. A
        // modal window is still marked modal while it is destroyed, and EndModal posts its quit.
        if (!m_modal && !m_owner && m_inLoop) ws.PostQuit(0);
        // (Only this window's own events come here; its shadow has a procedure of its own.)
        m_hwnd = 0;
        // Both handles are cleared so Close, Paint and SetTimer treat the window as gone from now
        // on.
        m_shadowHwnd = 0;
        return 0;
    case EventType::Move: MoveShadow(); return 0;
    case EventType::Activate:
        // Bit 0 of the flags carries the activation state.
        OnActivate((e.flags & 1) != 0);
        return ws.DefaultHandling(e);
    case EventType::ActivateApp:
        ShowShadow((e.flags & 1) != 0);
        return ws.DefaultHandling(e);
    case EventType::Shown:
        ShowShadow(true);
        return ws.DefaultHandling(e);
    case EventType::EnterMove: ShowShadow(false); return 0;
    case EventType::ExitMove: ShowShadow(true); return 0;
    case EventType::Paint:
        // The event gives origin and size, and PaintNow takes edges: x 10 and width 20 become left
        // 10, right 30.
        if (m_hwnd) PaintNow(e.x, e.y, e.x + e.width, e.y + e.height);
        return 1;
    case EventType::Close:
        // A modal window ends its loop with exit code 0 instead of only closing.
        if (m_modal)
            EndModal(0);
        else
            Close();
        return 0;
    // Nonzero only for points in the drag area; the screen point is converted to window
    // coordinates in NcHitTest.
    case EventType::HitTest: return NcHitTest(e.screenX, e.screenY) ? 1 : 0;
    case EventType::SetCursor: {
        const EventType cause = static_cast<EventType>(e.code);
        // A button-down cause with flags bit 0 set gets a beep before the cursor shape is updated.
        if ((e.flags & 1) && (cause == EventType::LButtonDown || cause == EventType::RButtonDown ||
                              cause == EventType::MButtonDown))
            ws.Beep();
        int32_t x = 0, y = 0;
        GetCursorPos(x, y);
        return OnSetCursor(x, y) ? 1 : ws.DefaultHandling(e);
    }
    case EventType::KeyDown:
    case EventType::KeyUp: {
        int32_t x = 0, y = 0;
        // The cursor shape is recomputed at the current pointer on every key event, so it follows
        // the state as keys change.
        if (GetCursorPos(x, y)) OnSetCursor(x, y);
        const uint32_t mods = e.flags & (QWF_MOD_ALT | QWF_MOD_SHIFT | QWF_MOD_CTRL);
        const uint32_t code = QWF_KeyCode(e.code);
        if (e.type == EventType::KeyDown) {
            CQWF_App* app = CQWF_App::GetApp();
            // The app sees accelerators before the focused control does, so a shortcut can act
            // even while a control holds the focus.
            const uint8_t accel = QWF_AcceleratorChar(e.code);
            // A key that the focused edit line uses itself (its clipboard and undo keys) is its
            // own while it has the focus, not a shortcut of the window.
            const CQWF_Control* focused = FocusedControl();
            const bool edits = focused && focused->GetKind() == QWF_CTRL_EDIT &&
                               static_cast<const CQWF_CtrlEditLine*>(focused)->UsesKey(accel, mods);
            if (app && accel && !edits) app->HandleKey(accel, this, mods);
            if (app && code >= QWF_KEY_F1 && code <= QWF_KEY_F12) app->HandleKey(static_cast<uint8_t>(code), this, mods);
        }
        // This runs after the app's key handling, so keys with no framework code, or a window
        // whose handle has been cleared by then, fall back to default handling.
        if (!code || !m_hwnd) return ws.DefaultHandling(e);
        const bool handled = e.type == EventType::KeyDown ? RouteKeyDown(code, mods) : RouteKeyUp(code, mods);
        return handled ? 0 : ws.DefaultHandling(e);
    }
    case EventType::Char: {
        const uint32_t mods = e.flags & (QWF_MOD_ALT | QWF_MOD_SHIFT | QWF_MOD_CTRL);
        return RouteChar(e.code, mods) ? 0 : ws.DefaultHandling(e);
    }
    case EventType::SysKeyDown:
    case EventType::SysKeyUp: {
        int32_t x = 0, y = 0;
        if (GetCursorPos(x, y)) OnSetCursor(x, y);
        // F10 arrives as a system key. It goes to the app with its modifiers and is consumed here
        // instead of reaching default handling.
        if (e.type == EventType::SysKeyDown && e.code == qwp::vk::F10) {
            if (CQWF_App* app = CQWF_App::GetApp())
                app->HandleKey(QWF_KEY_F10, this, e.flags & (QWF_MOD_ALT | QWF_MOD_SHIFT | QWF_MOD_CTRL));
            return 0;
        }
        return ws.DefaultHandling(e);
    }
    case EventType::Timer: DispatchTimer(e.code); return 0;
    case EventType::MouseMove: OnMouseMoveMessage(e.x, e.y, MouseModifiers(e.flags)); return 0;
    case EventType::LButtonDown: OnLButtonDownMessage(e.x, e.y, MouseModifiers(e.flags)); return 0;
    case EventType::LButtonUp: OnLButtonUpMessage(e.x, e.y, MouseModifiers(e.flags)); return 0;
    case EventType::RButtonDown: OnRButtonDown(e.x, e.y, MouseModifiers(e.flags)); return 0;
    case EventType::RButtonUp:
        // The fallback runs only when OnRButtonUp reports the release as unhandled.
        if (!OnRButtonUp(e.x, e.y, MouseModifiers(e.flags))) OnRButtonUpUnhandled(e.x, e.y, MouseModifiers(e.flags));
        return 0;
    case EventType::MouseWheel: {
        qwp::ScreenRect r;
        if (!ws.GetWindowRect(m_hwnd, r)) return 0;
        // Wheel positions come in screen coordinates and are made window-relative with the window
        // rectangle. The delta becomes whole steps by integer division: 240 gives 2, and 60 gives
        // 0.
        OnMouseWheelMessage(e.screenX - r.left, e.screenY - r.top, MouseModifiers(e.flags), e.delta / 120);
        return 0;
    }
    case EventType::CaptureChanged:
        // If capture is lost while the left button is held, a release at (-1,-1) is simulated so
        // the captured control lets go and m_capture is reset.
        if (m_buttonDown) OnLButtonUpMessage(-1, -1, 0);
        return 0;
    default: return ws.DefaultHandling(e);
    }
}

// --- the default virtual operations ---

bool CQWF_Window::Close()
{
    // OnClose runs first, while the handle still exists, so it can re-enable and activate the
    // owner. The handle is copied because destroying the window clears m_hwnd in WindowProc.
    OnClose();
    if (m_hwnd) {
        qwp::WindowHandle h = m_hwnd;
        qwp::WS().DestroyWindow(h);
        m_hwnd = 0;
        m_shadowHwnd = 0;
    }
    return true;
}

bool CQWF_Window::OnClose()
{
    m_closing = 1;
    // Only a modal window with an owner and a recorded list re-enables the windows RunModal
    // disabled; windows that were already disabled, which are on the list, stay disabled.
    if (m_modal && m_owner && m_disabledList) {
        EnableOtherWindows(true, *m_disabledList);
        if (m_owner->GetHWND()) qwp::WS().SetActiveWindow(m_owner->GetHWND());
    }
    if (CQWF_App* app = CQWF_App::GetApp()) app->OnWindowClosed(this);
    return true;
}

bool CQWF_Window::IsInDragArea(int32_t x, int32_t y)
{
    // The drag layer counts only when it holds RGBA pixels; plane 3 is the alpha plane.
    CQWF_Layer* drag = GetDragLayer();
    if (drag && drag->GetType() == QWF_IMAGE_RGBA) {
        QWF_Rect r;
        drag->GetRect(r);
        if (QWF_RectHolds(r, x, y)) {
            const uint8_t* alpha = drag->GetPlane(3);
            // Alpha is read row by row: at point (12,5) in a layer whose rect starts at (10,3) and
            // is 100 wide, the index is 2*100+2 = 202. Only alpha above 128 counts as drag area.
            if (alpha[static_cast<size_t>(y - r.top) * drag->GetWidth() + (x - r.left)] > 128) return true;
        }
    }
    // The mask has one byte per pixel of m_dragRect, and its row width is the rect's width.
    if (m_dragMask && QWF_RectHolds(m_dragRect, x, y)) {
        const int32_t w = m_dragRect.right - m_dragRect.left;
        if (m_dragMask[static_cast<size_t>(y - m_dragRect.top) * w + (x - m_dragRect.left)] > 128) return true;
    }
    return false;
}

bool CQWF_Window::NcHitTest(int32_t screenX, int32_t screenY)
{
    qwp::ScreenRect r;
    if (!qwp::WS().GetWindowRect(m_hwnd, r)) return false;
    return IsInDragArea(screenX - r.left, screenY - r.top);
}

// Default handlers. The mouse, key and click defaults return false (not handled), while creation,
// timers, wheel, hover and notify return true.
bool CQWF_Window::OnCreate(CQWF_LayerSet*, uint16_t, uint16_t) { return true; }
bool CQWF_Window::OnTimer(uint32_t) { return true; }
bool CQWF_Window::OnMouseMove(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnLButtonDown(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnLButtonUp(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnRButtonDown(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnRButtonUp(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnRButtonUpUnhandled(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnMouseWheel(int32_t, int32_t, uint32_t, int32_t) { return true; }
bool CQWF_Window::OnKeyDown(uint32_t, uint32_t) { return false; }
bool CQWF_Window::OnKeyUp(uint32_t, uint32_t) { return false; }
bool CQWF_Window::OnChar(uint32_t, uint32_t) { return false; }
bool CQWF_Window::OnDoubleClick(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnTripleClick(int32_t, int32_t, uint32_t) { return false; }
bool CQWF_Window::OnHoverControl(int32_t) { return true; }
bool CQWF_Window::OnNotify(int32_t, int32_t, const char*, uint8_t, void*) { return true; }

// Shows the I-beam when an edit line is under the pointer, even below other controls, or when the
// captured control is an edit line. It shows the arrow elsewhere inside the window and leaves the
// cursor alone outside it. It always returns true.
bool CQWF_Window::OnSetCursor(int32_t x, int32_t y)
{
    CQWF_Control* edit = nullptr;
    if (m_capture < 0) {
        for (int32_t i = GetControlCount() - 1; i >= 0 && !edit; --i) {
            CQWF_Control* c = GetControl(i);
            if (Reachable(c) && c->HitTestIfEnabled(x, y) && c->GetKind() == QWF_CTRL_EDIT) edit = c;
        }
    } else if (CQWF_Control* c = GetControl(m_capture)) {
        if (Reachable(c) && c->GetKind() == QWF_CTRL_EDIT) edit = c;
    }
    if (edit)
        SetIBeamCursor();
    else if (x >= 0 && x < m_width && y >= 0 && y < m_height)
        SetArrowCursor();
    return true;
}

void CQWF_Window::SetFocusControl(int32_t index)
{
    if (index == m_focus) return;
    // The focus flag is cleared on every control, including the new one; setting the flag on the
    // new control is left to the caller.
    for (int32_t i = 0; i < GetControlCount(); ++i) GetControl(i)->SetFocus(false);
    m_focus = index;
}

int32_t CQWF_Window::ReleaseFocus(int32_t index)
{
    const int32_t previous = m_focus;
    // Focus is dropped only if it is still on the given control; the previous focus is returned
    // either way.
    if (m_focus == index) m_focus = -1;
    return previous;
}

void CQWF_Window::UncheckRadioGroup(int32_t spare, uint8_t group)
{
    for (int32_t i = 0; i < GetControlCount(); ++i) {
        if (i == spare) continue;
        CQWF_Control* c = GetControl(i);
        // Every other control whose radio group matches is unchecked, whatever its kind.
        if (c->GetRadioGroup() == group) c->SetCheck(false, false);
    }
}

// --- routing ---

CQWF_Control* CQWF_Window::FocusedControl() const { return GetControl(m_focus); }

bool CQWF_Window::OnLButtonDownMessage(int32_t x, int32_t y, uint32_t flags)
{
    // A press in the drag area starts no capture and no click chain, so it does not count toward a
    // double click.
    if (IsInDragArea(x, y)) return true;
    m_buttonDown = 1;
    // Capture keeps the button-up coming to this window even if it is released outside it.
    qwp::WS().SetCapture(m_hwnd);
    // Click chain: click, double click, triple click, then a new chain.
    CQWF_App* app = CQWF_App::GetApp();
    const uint32_t now = app ? app->GetTime() : qwp::TickCount();
    bool doubleClick = false, tripleClick = false;
    uint32_t stored = now;
    // Unsigned subtraction stays correct when the clock wraps. With a 500 ms limit and clicks at
    // 1000, 1300 and 1500, the second click is a double click and the third a triple. Storing 0
    // after a triple makes the next click start a new chain.
    if (now - m_lastClickTime >= m_doubleClickTime || std::abs(x - m_lastClickX) > m_clickToleranceX ||
        std::abs(y - m_lastClickY) > m_clickToleranceY) {
        m_clickChain = 0;
    } else if (m_clickChain) {
        tripleClick = true;
        m_clickChain = 0;
        stored = 0;
    } else {
        doubleClick = true;
        m_clickChain = 1;
    }
    m_lastClickTime = stored;
    m_lastClickX = x;
    m_lastClickY = y;
    CQWF_Control* stopper = nullptr;
    // Hit controls are tried from the top down. Each one tried takes capture and focus until one
    // accepts the press, so m_capture ends on the stopper, or on the lowest hit control if none
    // accepts.
    for (int32_t i = GetControlCount() - 1; i >= 0; --i) {
        CQWF_Control* c = GetControl(i);
        if (!Reachable(c) || !c->HitTestIfEnabled(x, y)) continue;
        m_capture = i;
        if (i != m_focus) c->SetFocus(true);
        if (c->OnMouseDown(x, y, flags)) {
            stopper = c;
            break;
        }
    }
    // If no control accepts the press, all focus is cleared, including the flag just set on
    // controls the press fell through.
    if (!stopper) SetFocusControl(-1);
    const bool result = OnLButtonDown(x, y, flags);
    // The window's own handler runs before the double and triple notifications, and those go to
    // the stopper first.
    if (doubleClick) {
        if (stopper) stopper->OnDoubleClick(x, y, flags);
        OnDoubleClick(x, y, flags);
    } else if (tripleClick) {
        if (stopper) stopper->OnTripleClick(x, y, flags);
        OnTripleClick(x, y, flags);
    }
    return result;
}

bool CQWF_Window::OnLButtonUpMessage(int32_t x, int32_t y, uint32_t flags)
{
    m_buttonDown = 0;
    if (qwp::WS().GetCapture() == m_hwnd) qwp::WS().ReleaseCapture();
    // Without capture, the release goes top-down to hit controls until one accepts it. With
    // capture, only the captured control gets it, wherever the pointer is, and capture then ends.
    if (m_capture < 0) {
        for (int32_t i = GetControlCount() - 1; i >= 0; --i) {
            CQWF_Control* c = GetControl(i);
            if (!Reachable(c) || !c->HitTestIfEnabled(x, y)) continue;
            if (c->OnMouseUp(x, y, flags)) break;
        }
    } else if (CQWF_Control* c = GetControl(m_capture)) {
        c->OnMouseUp(x, y, flags);
        m_capture = -1;
    } else {
        m_capture = -1;
    }
    return OnLButtonUp(x, y, flags);
}

bool CQWF_Window::OnMouseMoveMessage(int32_t x, int32_t y, uint32_t flags)
{
    // Over the drag area without capture, the move is ignored and the hover state is left as it
    // was.
    if (IsInDragArea(x, y) && qwp::WS().GetCapture() != m_hwnd) return true;
    int32_t hover = -1;
    CQWF_Control* captured = m_capture >= 0 ? GetControl(m_capture) : nullptr;
    if (!captured) {
        for (int32_t i = GetControlCount() - 1; i >= 0; --i) {
            CQWF_Control* c = GetControl(i);
            if (!Reachable(c)) continue;
            // A disabled control with disabled opacity can still be hovered, but only enabled
            // controls receive the move.
            if (!c->IsEnabled() && !c->GetDisabledOpacity()) continue;
            if (!c->HitTest(x, y)) continue;
            // The topmost candidate becomes the hover if it already is the hover or OnHoverControl
            // accepts it. Here OnHoverControl acts as a filter, and below it also serves as the
            // change notification.
            if (hover == -1 && (i == m_hover || OnHoverControl(i))) hover = i;
            if (c->HitTestIfEnabled(x, y) && c->OnMouseMove(x, y, flags)) break;
        }
    } else {
        if (m_capture == m_hover || OnHoverControl(m_capture)) hover = m_capture;
        captured->OnMouseMove(x, y, flags);
    }
    // OnHoverControl(-1) reports that the pointer left every control.
    if (hover != m_hover) {
        m_hover = hover;
        OnHoverControl(hover);
    }
    return OnMouseMove(x, y, flags);
}

bool CQWF_Window::OnMouseWheelMessage(int32_t x, int32_t y, uint32_t flags, int32_t steps)
{
    CQWF_Control* focused = FocusedControl();
    // A focused edit line gets the wheel first, wherever the pointer is.
    if (focused && focused->GetKind() == QWF_CTRL_EDIT && focused->OnMouseWheel(x, y, flags, steps)) return true;
    if (m_capture < 0) {
        for (int32_t i = GetControlCount() - 1; i >= 0; --i) {
            CQWF_Control* c = GetControl(i);
            if (!Reachable(c) || !c->HitTestIfEnabled(x, y)) continue;
            if (c->OnMouseWheel(x, y, flags, steps)) return true;
        }
    } else if (CQWF_Control* c = GetControl(m_capture)) {
        if (c->OnMouseWheel(x, y, flags, steps)) return true;
    }
    return OnMouseWheel(x, y, flags, steps);
}

bool CQWF_Window::RouteKeyDown(uint32_t code, uint32_t modifiers)
{
    CQWF_Control* c = FocusedControl();
    // The window sees the key only when the focused control does not handle it.
    if (c && c->OnKeyDown(code, modifiers)) return true;
    return OnKeyDown(code, modifiers);
}

bool CQWF_Window::RouteKeyUp(uint32_t code, uint32_t modifiers)
{
    // Key-up goes to both the focused control and the window, and only the window's result is
    // returned.
    if (CQWF_Control* c = FocusedControl()) c->OnKeyUp(code, modifiers);
    return OnKeyUp(code, modifiers);
}

bool CQWF_Window::RouteChar(uint32_t character, uint32_t modifiers)
{
    if (CQWF_Control* c = FocusedControl()) {
        // An edit line types the characters itself: they are not the window's keys as well.
        if (c->GetKind() == QWF_CTRL_EDIT) return c->OnChar(character, modifiers);
        c->OnChar(character, modifiers);
    }
    return OnChar(character, modifiers);
}

void CQWF_Window::DispatchTimer(uint32_t id)
{
    // While disabled, for example during PumpMessages without timers, timer events are dropped,
    // not delayed.
    if (!m_timersEnabled) return;
    if (id < QWF_CONTROL_TIMER_BASE) {
        OnTimer(id);
        return;
    }
    // Control timer ids are base + slot*10000 + index. base+20007 decodes to slot 2, control 7.
    const uint32_t slot = (id - QWF_CONTROL_TIMER_BASE) / 10000;
    const uint32_t index = id - QWF_CONTROL_TIMER_BASE - slot * 10000;
    if (index >= m_controls.GetCount()) return;
    GetControl(static_cast<int32_t>(index))->OnTimer(slot);
}

// --- timers ---

bool CQWF_Window::SetTimer(uint32_t milliseconds, uint32_t id)
{
    return m_hwnd && qwp::WS().SetTimer(m_hwnd, id, milliseconds);
}

bool CQWF_Window::KillTimer(uint32_t id) { return m_hwnd && qwp::WS().KillTimer(m_hwnd, id); }

bool CQWF_Window::SetControlTimer(uint32_t milliseconds, uint32_t slot, CQWF_Control* control)
{
    // The control must sit at its own index in this window. Ids stay distinct only while indexes
    // are below 10000.
    if (slot >= CQWF_Control::kTimerSlots || !control || GetControl(control->GetIndex()) != control) return false;
    const uint32_t id = QWF_CONTROL_TIMER_BASE + slot * 10000 + static_cast<uint32_t>(control->GetIndex());
    return SetTimer(milliseconds, id);
}

bool CQWF_Window::KillControlTimer(uint32_t slot, CQWF_Control* control)
{
    if (slot >= CQWF_Control::kTimerSlots || !control || GetControl(control->GetIndex()) != control) return false;
    return KillTimer(QWF_CONTROL_TIMER_BASE + slot * 10000 + static_cast<uint32_t>(control->GetIndex()));
}

bool CQWF_Window::LockControls(bool lock, int32_t index)
{
    // An index of -1 means every control. Unlocking never restores focus, capture or hover.
    if (index < -1 || index >= GetControlCount()) return false;
    if (index == -1) {
        for (int32_t i = 0; i < GetControlCount(); ++i) GetControl(i)->SetLocked(lock);
        if (lock) {
            m_focus = -1;
            m_capture = -1;
            m_hover = -1;
        }
        return true;
    }
    GetControl(index)->SetLocked(lock);
    if (lock) {
        // Locking the focused control clears capture as well, even if capture was on another
        // control.
        if (index == m_focus) {
            m_focus = -1;
            m_capture = -1;
        }
        if (index == m_hover) m_hover = -1;
    }
    return true;
}

uint32_t CQWF_Window::GetModifierKeys() const
{
    // These are read live from the system, unlike the modifiers carried in an event.
    const uint32_t live = qwp::WS().LiveModifiers();
    uint32_t m = 0;
    if (live & qwp::kModAlt) m |= QWF_MOD_ALT;
    if (live & qwp::kModShift) m |= QWF_MOD_SHIFT;
    if (live & qwp::kModCtrl) m |= QWF_MOD_CTRL;
    if (live & qwp::kModSpace) m |= QWF_MOD_SPACE;
    return m;
}

// --- the modal loop and the pump ---

int32_t CQWF_Window::RunModal()
{
    // Requires a handle. The flags are set before Show, and the windows this one disables are
    // listed in m_modalList, which OnClose later reads through m_disabledList. The loop ends when
    // GetEvent fails after EndModal posts its quit.
    if (!m_hwnd) return -1;
    qwp::WindowSystem& ws = qwp::WS();
    m_modal = 1;
    m_exitCode = 0;
    Show();
    m_modalList.RemoveAll();
    EnableOtherWindows(false, m_modalList);
    m_disabledList = &m_modalList;
    m_inLoop = 1;
    qwp::Event event;
    while (ws.GetEvent(event)) ws.Dispatch(event);
    m_inLoop = 0;
    m_modal = 0;
    return m_exitCode;
}

int32_t CQWF_Window::EndModal(int32_t code)
{
    // Close runs first while m_modal is still set, so OnClose re-enables the owners. The quit then
    // ends RunModal's loop, which returns m_exitCode.
    Close();
    qwp::WS().PostQuit(code);
    m_exitCode = code;
    m_modal = 0;
    return 0;
}

void CQWF_Window::EnableOtherWindows(bool enable, CQWF_PtrArray& list)
{
    qwp::WindowSystem& ws = qwp::WS();
    // Walks the owner chain. For each owner it acts on the owner and its direct children, but
    // skips the window one step lower in the chain. When disabling, windows already disabled are
    // recorded. When enabling, those recorded windows are left disabled.
    const std::vector<qwp::WindowHandle> windows = ws.TopLevelWindows();
    const CQWF_Window* below = this;
    for (const CQWF_Window* owner = m_owner; owner; below = owner, owner = owner->m_owner) {
        const qwp::WindowHandle ownerHwnd = owner->GetHWND();
        // An owner without a handle is skipped, and the walk goes on to its own owner.
        if (!ownerHwnd) continue;
        for (qwp::WindowHandle h : windows) {
            if (h != ownerHwnd && ws.GetParent(h) != ownerHwnd) continue;
            if (h == below->GetHWND()) continue;
            if (!enable) {
                if (ws.IsEnabled(h))
                    ws.EnableWindow(h, false);
                else
                    list.Add(reinterpret_cast<void*>(h));
            } else if (!ws.IsEnabled(h)) {
                bool keep = false;
                for (size_t i = 0; i < list.GetCount() && !keep; ++i)
                    keep = reinterpret_cast<qwp::WindowHandle>(list.GetAt(i)) == h;
                if (!keep) ws.EnableWindow(h, true);
            }
        }
    }
}

// Handles pending events for one window, or for all windows when window is null, dispatching only
// the allowed kinds. Events of any other kind are not dispatched. A window without a handle pumps
// nothing. Afterwards timers are re-enabled, whatever their earlier state.
void CQWF_Window::PumpMessages(CQWF_Window* window, bool timers, bool activation, bool keys, bool mouse)
{
    qwp::WindowSystem& ws = qwp::WS();
    const qwp::WindowHandle h = window ? window->GetHWND() : 0;
    if (window) window->m_timersEnabled = timers ? 1 : 0;
    if (!window || h) {
        // A quit or a close request stays queued for the loop that owns it. Each timer is let
        // through once, so that a timer slower than its interval cannot keep the pump going.
        std::vector<EventType> keep{EventType::Quit, EventType::Close};
        std::vector<std::pair<qwp::WindowHandle, uint32_t>> ticked;
        qwp::Event e;
        while (ws.TakeEvent(e, h, keep)) {
            bool dispatch = false;
            switch (e.type) {
            case EventType::Timer: {
                const auto id = std::make_pair(e.window, e.code);
                // A second event for the same window and timer id adds Timer to the kept types,
                // which leaves all further timer events queued and ends the draining of timers.
                if (std::find(ticked.begin(), ticked.end(), id) != ticked.end()) {
                    keep.push_back(EventType::Timer);
                    break;
                }
                ticked.push_back(id);
                dispatch = timers;
                break;
            }
            case EventType::Activate:
            case EventType::ActivateApp:
            case EventType::Paint: dispatch = activation; break;
            default:
                if (IsKeyMessage(e.type))
                    dispatch = keys;
                else if (IsMouseMessage(e.type))
                    dispatch = mouse;
                break;
            }
            if (dispatch) ws.Dispatch(e);
        }
    }
    if (window) window->m_timersEnabled = 1;
}
