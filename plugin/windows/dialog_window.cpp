/*
 * Implements the base for the filter's modal dialogs. Controls are added by skin name, and any
 * missing one sets a lasting flag. Edit lines get a shared font, colours and numeric mode. A
 * status line is driven by a timer and shows the hint for the control or zone under the mouse. The
 * host supplies hint texts, the Help menu, help commands and stored window positions, and each use
 * here checks first that a host exists. StartStatus starts the timer that Close stops, and Enter
 * and Escape end the modal run.
 */
#include "plugin/windows/dialog_window.h"

#include "framework/ui/qwf_button.h"
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_popupmenu.h"
#include "framework/ui/qwf_static.h"

bool CDialogWindow::Close()
{
    // The timer is killed only when StartStatus actually set it.
    if (m_statusRunning) KillTimer(CStatusLine::kTimerId);
    m_statusRunning = false;
    return CQWF_Window::Close();
}

bool CDialogWindow::OnTimer(uint32_t id)
{
    // Other timer ids are ignored but still reported as handled.
    if (id == CStatusLine::kTimerId) m_status.Tick();
    return true;
}

bool CDialogWindow::OnHoverControl(int32_t index)
{
    // An empty hint window name means the dialog shows no hints.
    if (!*HintWindowName()) return true;
    CQWF_Control* c = GetControl(index);
    if (c) {
        // The zone is cleared while over a control, so moving back into the same zone afterwards
        // shows its hint again.
        m_zone = "";
        ShowHint(c->GetName(), c->GetKind());
    } else {
        int32_t x = 0, y = 0;
        // If the cursor position cannot be read, the window's own hint ("") is shown.
        const char* zone = GetCursorPos(x, y) ? ZoneAt(x, y) : "";
        m_zone = zone;
        ShowHint(zone, 0);
    }
    return true;
}

bool CDialogWindow::OnMouseMove(int32_t x, int32_t y, uint32_t)
{
    // While a control is hovered, its hint belongs to OnHoverControl, so mouse moves change
    // nothing.
    if (!*HintWindowName() || GetHoverIndex() != -1) return true;
    const char* zone = ZoneAt(x, y);
    // The hint is re-shown only when the zone name changes, not on every move.
    if (m_zone == zone) return true;
    m_zone = zone;
    ShowHint(zone, 0);
    return true;
}

bool CDialogWindow::OnNotify(int32_t code, int32_t, const char*, uint8_t, void* data)
{
    // For a menu notification, data points to the chosen command number as 16 bits, which the host
    // handles.
    if (code == QWF_NOTIFY_MENU && data && m_host)
        m_host->OnHelpCommand(*static_cast<uint16_t*>(data), this);
    return true;
}

void CDialogWindow::SetEditColours(CQWF_CtrlEditLine* edit)
{
    if (!edit) return;
    edit->SetDrawParams(0xFF2C2724u, 0xFF322C29u, 0xFF2C2724u, 0xFF288CF2u, 0x782C2724u, 0xFFEBE8E6u,
                        0xFFEBE8E6u, 0xFFFFFFFFu, 0xFF221E1Cu, 0xFF7A716Bu);
}

int32_t CDialogWindow::Add(const char* name, uint8_t kind)
{
    const int32_t index = AddControl(name, kind);
    // Once set, the flag is never cleared, so a single missing control keeps AllAdded false.
    if (index == -1) m_missing = true;
    return index;
}

int32_t CDialogWindow::AddEdit(const char* name, int32_t font, bool numeric, bool endKeysToDialog)
{
    const int32_t index = Add(name, QWF_CTRL_EDIT);
    auto* edit = Ctl<CQWF_CtrlEditLine>(index);
    // A missing control returns its -1 index without styling.
    if (!edit) return index;
    edit->SetFont(GetFont(font));
    SetEditColours(edit);
    edit->SetEndKeysReachWindow(endKeysToDialog);
    if (numeric) edit->SetNumeric(true, false, false, false, 0, true);
    return index;
}

int32_t CDialogWindow::AddText(const char* name, int32_t font, int16_t x, int16_t y, int16_t lineHeight,
                               bool status)
{
    const int32_t index = Add(name, QWF_CTRL_STATIC_TEXT);
    auto* text = Ctl<CQWF_CtrlStaticText>(index);
    if (!text) return index;
    text->SetTextFont(GetFont(font));
    text->SetTextAt("", x, y, lineHeight);
    if (status) m_status.Attach(text);
    return index;
}

int32_t CDialogWindow::AddHelp(const char* name)
{
    const int32_t index = Add(name, QWF_CTRL_BUTTON);
    if (auto* button = Ctl<CQWF_CtrlButton>(index)) button->SetNotifyOnPress(true);
    return index;
}

void CDialogWindow::StartStatus()
{
    // Records whether the timer was really set, which decides whether Close kills it.
    m_statusRunning = SetTimer(CStatusLine::kTickMs, CStatusLine::kTimerId);
    // An empty control name shows the window's own hint.
    ShowHint("", 0);
}

void CDialogWindow::ShowHint(const char* control, uint8_t kind)
{
    if (!m_host || !*HintWindowName()) return;
    CQWF_Control* c = GetControl(FindControl(control));
    // The state byte is 1 only for a found, enabled control; zone names and unknown names give 0.
    const uint8_t state = c && c->IsEnabled() ? 1 : 0;
    m_status.SetText(m_host->GetHintText(control, HintWindowName(), state, kind).GetBuffer());
}

void CDialogWindow::ShowHelpMenu(int32_t helpIndex)
{
    if (!m_host) return;
    CQWF_PlatformPopupMenu menu;
    if (!menu.Create()) return;
    m_host->BuildHelpMenu(menu);
    CQWF_Control* help = GetControl(helpIndex);
    // The menu opens 2 pixels below the Help button's bottom edge, or at 0, 2 when there is no
    // such control.
    const QWF_Rect r = help ? help->GetRect() : QWF_Rect{0, 0, 0, 0};
    menu.Track(this, r.left, r.bottom + 2, true);
}

void CDialogWindow::SavePosition(const char* group, const char* name)
{
    QWF_Rect r;
    // The position is stored only when there is a host and the window's rectangle can be read.
    if (m_host && GetWindowRect(r)) m_host->SaveWindowPosition(group, name, r.left, r.top);
}

int32_t CDialogWindow::RunAtStoredPosition(const char* skinName, const char* group, const char* name,
                                           CQWF_Window* owner)
{
    // These stay -32000 when there is no host or the host leaves them unchanged, and are passed to
    // CreateFromSkin as they are.
    int32_t x = -32000, y = -32000;
    if (m_host) m_host->GetWindowPosition(group, name, x, y);
    if (!CreateFromSkin(skinName, x, y, owner, 0)) return -1;
    return RunModal();
}

bool CDialogWindow::OkCancelKey(uint32_t code, int32_t okIndex, const char* group, const char* name,
                                bool evenWhenDisabled)
{
    if (code == QWF_KEY_ENTER) {
        // Enter is consumed (returns true) even when a disabled OK button stops it from closing
        // the dialog.
        if (evenWhenDisabled || GetControl(okIndex)->IsEnabled()) {
            SavePosition(group, name);
            EndModal(kOk);
        }
        return true;
    }
    if (code == QWF_KEY_ESCAPE) {
        // Escape ends the run without storing the position.
        EndModal(kCancel);
        return true;
    }
    return false;
}
