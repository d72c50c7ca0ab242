// The main window's keys (the few that act without the accelerator table), the hover tracking
// and the fading status line on timer 1, the focus release of the randomness edit line.
#include "framework/ui/qwf_control.h"
#include "framework/ui/qwf_static.h"
#include "plugin/main/filter_app.h"
#include "plugin/main/wnd_main.h"

#include <cstring>

namespace {
// Handles the main window's few direct keys, the status hints shown as the pointer moves over
// controls and preview zones, and the periodic work on timer 1. Each timer-1 event runs HoverTick
// and then the status line's own tick. HoverTick does real work only on one tick in five: it polls
// the cursor to refresh the cursor shape and the coordinate readout. OnHoverControl and
// ShowZoneHint both send their hint through SetStatusText. ShowZoneHint remembers the last zone
// and hint mode, so an unchanged hover does not rewrite the line.
constexpr uint32_t kStatusTimer = 1;
}  // namespace

bool CWnd_Main::OnKeyDown(uint32_t code, uint32_t modifiers)
{
    (void)modifiers;
    // Keys are refused while an effect window is open or before creation has finished; returning
    // false leaves them to other handling.
    if (m_effectOpen || !m_created)
        return false;
    const bool layout = m_mode == kLayoutMode;
    switch (code) {
    case QWF_KEY_BACK:
    case QWF_KEY_INSERT:
    case QWF_KEY_DELETE: {
        // Back and Insert show and Delete hides. In layout mode this acts on the knives inside
        // KnifeFlagsChange and then redraws the overlay. In puzzle mode it acts on the selected
        // pieces inside PiecesChange, and the result is recomposited.
        const bool show = code != QWF_KEY_DELETE;
        if (layout) {
            KnifeFlagsChange([&] { m_layout.ShowKnives(show, true); });
            RedrawLayout();
        } else if (m_pieces) {
            PiecesChange([&] { RecompositePieces(m_pieces->ShowSelectedPieces(show)); });
        }
        // True is returned even when puzzle mode has no piece view, so the key is consumed either
        // way.
        return true;
    }
    case QWF_KEY_ESCAPE:
        if (layout) {
            // In layout mode Escape steps back one picked knot, then redraws and refreshes the
            // add-extra button; with no picked knot nothing happens but the key is still consumed.
            // In puzzle mode it cancels a selection drag and re-renders only if a drag was really
            // cancelled.
            if (m_layout.GetPickedKnotCount() > 0) {
                m_layout.UnpickLastKnot();
                RedrawLayout();
                m_layout.UpdateAddExtraButton();
            }
        } else if (m_mouse && m_mouse->CancelSelectionDrag()) {
            RenderPreview();
        }
        return true;
    default: return false;
    }
}

int32_t CWnd_Main::ReleaseFocus(int32_t index)
{
    // The base release runs first. The edit's value is committed only when the control losing
    // focus is the randomness edit line; a negative index never matches.
    const int32_t result = CQWF_Window::ReleaseFocus(index);
    if (index >= 0 && index == Find("Main_RndKnots", QWF_CTRL_EDIT))
        CommitRandomnessEdit();
    return result;
}

uint8_t CWnd_Main::HintMode() const
{
    // Layout mode gives 2 even with an effect window open; otherwise 4 with an effect window and 3
    // without.
    return m_mode == kLayoutMode ? 2 : m_effectOpen ? 4 : 3;
}

bool CWnd_Main::OnHoverControl(int32_t index)
{
    // A negative index means the pointer is over no control.
    CQWF_Control* c = index >= 0 ? GetControl(index) : nullptr;
    // The preview and the mode pictures leave the hint to the zones under them.
    if (c && (c == &m_preview || index == m_cModeL || index == m_cModeP))
        return false;
    // Clearing the remembered zone makes ShowZoneHint rewrite its hint when the pointer comes back
    // to the preview, even to the same zone.
    if (c)
        m_hoverZone = CLayoutMouse::kZoneNone;
    const CQWF_String hint =
        CApp::GetHintText(c ? c->GetName() : "", "Main", HintMode(), c ? c->GetKind() : 128);
    SetStatusText(hint.GetBuffer());
    return CQWF_Window::OnHoverControl(index);
}

void CWnd_Main::ShowZoneHint(int32_t x, int32_t y)
{
    UpdateMouseGeometry();
    const int zone = CLayoutMouse::HoverZone(m_mouse->GetGeometry(), x - m_previewRect.left,
                                             y - m_previewRect.top);
    const uint8_t mode = HintMode();
    // Nothing is done for an unchanged zone. The preview zone is the exception: its hint is
    // refreshed when the hint mode changes, e.g. from 3 to 4 when an effect window opens.
    if (zone == m_hoverZone && (zone != CLayoutMouse::kZonePreview || mode == m_hoverHintMode))
        return;
    m_hoverZone = static_cast<uint8_t>(zone);
    m_hoverHintMode = mode;
    // Zones not listed below keep the empty name.
    const char* name = "";
    switch (zone) {
    case CLayoutMouse::kZoneStatus: name = "Zone_Status"; break;
    case CLayoutMouse::kZonePreview: name = "Zone_Preview"; break;
    case CLayoutMouse::kZoneTopRuler: name = "Zone_HSplitter"; break;
    case CLayoutMouse::kZoneLeftRuler: name = "Zone_VSplitter"; break;
    default: break;
    }
    SetStatusText(CApp::GetHintText(name, "Main", mode, 128).GetBuffer());
}

void CWnd_Main::HoverTick()
{
    // Work is done only when the counter is 0, i.e. one timer tick in five, and only once the
    // window has a handle.
    if (m_tick == 0 && GetHWND()) {
        int32_t x = 0, y = 0;
        QWF_Rect r{};
        const bool got = GetCursorPos(x, y);
        // The window rect's origin is added to the cursor position before asking which window lies
        // under it. The cursor shape is refreshed only when that window is this one.
        const bool over = got && GetWindowRect(r) &&
                          WindowFromPoint(r.left + x, r.top + y) == GetHWND();
        if (over)
            // A modifier pressed or released without a move changes the cursor too.
            OnSetCursor(x, y);
        // The info line is rewritten only when the position differs from the last poll.
        if (got && (x != m_hoverX || y != m_hoverY)) {
            m_hoverX = x;
            m_hoverY = y;
            const bool inside = x >= m_previewRect.left && x < m_previewRect.right &&
                                y >= m_previewRect.top && y < m_previewRect.bottom;
            if (inside) {
                // Points beside the picture have no coordinate (-1 or 65535).
                const CQWF_CtrlPreview::Point p = m_preview.ClientToImage(x - m_previewRect.left, y - m_previewRect.top);
                UpdateInfoText(p.x, p.y, false);
            } else {
                // Outside the preview the info line gets INT32_MAX for both coordinates, with the
                // last flag set.
                UpdateInfoText(2147483647, 2147483647, true);
            }
        }
    }
    // The counter cycles 0, 1, 2, 3, 4, 0, so the polling above runs every fifth tick.
    m_tick = static_cast<uint8_t>((m_tick + 1) % 5);
}

bool CWnd_Main::OnTimer(uint32_t id)
{
    // Any timer other than 1 goes to the base window.
    if (id != kStatusTimer)
        return CQWF_Window::OnTimer(id);
    HoverTick();
    m_statusLine.Tick();
    return false;
}

void CWnd_Main::SetStatusText(const char* text)
{
    // A null text is shown as an empty status line.
    m_statusLine.SetText(text ? text : "");
}

void CWnd_Main::FadeStatus()
{
    SetStatusText("");
}
