/*
 * Holds the application object, which runs the platform's event loop, can run that loop modally
 * with the owner window disabled and re-enabled afterwards, loads the skin package from an
 * embedded resource or a file, and unpacks the package's accelerator table for key lookup.
 * RunModal disables the owner and records it, then calls Run, which sets the main window's in-loop
 * flag for as long as the loop lasts. OnWindowClosed re-enables that owner when the main window
 * closes. Each package load clears the loaded flag first and calls LoadAccelerators only after the
 * open succeeds, so the table comes from the package just opened. The clipboard, message box, beep
 * and timing calls pass straight to the window system.
 */
#include "framework/ui/qwf_app.h"

#include <string>

#include "framework/core/qwf_block.h"
#include "framework/ui/qwf_window.h"
#include "platform/qw_clock.h"
#include "platform/qw_resource.h"
#include "platform/qw_winsys.h"

// The single app pointer; the destructor clears it only while it still points at the object being
// destroyed.
CQWF_App* CQWF_App::s_app = nullptr;

CQWF_App::CQWF_App() = default;

CQWF_App::~CQWF_App()
{
    // The unpacked accelerator table that m_accel points into is freed before the package is
    // closed.
    m_accelMem.Free();
    m_package.Close();
    if (s_app == this) s_app = nullptr;
}

int32_t CQWF_App::Run()
{
    qwp::WindowSystem& ws = qwp::WS();
    // The flag is set for the loop's duration only and cleared once GetEvent returns false.
    if (m_mainWindow) m_mainWindow->SetInLoop(1);
    qwp::Event event;
    while (ws.GetEvent(event)) ws.Dispatch(event);
    if (m_mainWindow) m_mainWindow->SetInLoop(0);
    return 0;
}

void CQWF_App::OnWindowClosed(CQWF_Window* window)
{
    // Only the main window's closing re-enables the owner that RunModal disabled, and only while
    // that owner still exists and is still disabled, so the owner is usable before the loop ends;
    // RunModal's own check afterwards then finds it enabled and does nothing.
    if (!window || window != m_mainWindow) return;
    qwp::WindowSystem& ws = qwp::WS();
    if (m_ownerDisabled && m_disabledOwner && ws.IsWindow(m_disabledOwner) &&
        !ws.IsEnabled(m_disabledOwner))
        ws.EnableWindow(m_disabledOwner, true);
}

// Finds the window a modal run should disable: the given window or else the active one, climbed
// through child windows to their top-level window, then up the parent chain to the root, whose
// last active popup is returned. outRoot receives the root only when it differs from the result,
// otherwise 0; both are 0 when no valid window is found.
intptr_t CQWF_App::FindOwnerWindow(intptr_t window, intptr_t* outRoot)
{
    qwp::WindowSystem& ws = qwp::WS();
    intptr_t h = window ? window : ws.GetActiveWindow();
    if (!h || !ws.IsWindow(h)) {
        if (outRoot) *outRoot = 0;
        return 0;
    }
    while (ws.IsChild(h) && ws.GetParent(h)) h = ws.GetParent(h);
    intptr_t root = h;
    while (ws.GetParent(root)) root = ws.GetParent(root);
    intptr_t result = ws.GetLastActivePopup(root);
    if (outRoot) *outRoot = root != result ? root : 0;
    return result;
}

int32_t CQWF_App::RunModal(intptr_t instance, intptr_t hostWindow)
{
    qwp::WindowSystem& ws = qwp::WS();
    intptr_t owner = FindOwnerWindow(hostWindow, nullptr);
    m_ownerDisabled = 0;
    // The desktop and an owner already disabled are left alone; m_ownerDisabled records whether
    // this run must re-enable it.
    if (owner && owner != qwp::WindowSystem::kDesktop && ws.IsEnabled(owner)) {
        ws.EnableWindow(owner, false);
        m_ownerDisabled = 1;
        m_disabledOwner = owner;
    }
    m_instance = instance;
    m_ownerWindow = owner;
    int32_t result = Run();
    if (m_ownerDisabled && ws.IsWindow(m_disabledOwner) && !ws.IsEnabled(m_disabledOwner))
        ws.EnableWindow(m_disabledOwner, true);
    // Activation goes back to the owner after the loop even when it was never disabled.
    if (owner && ws.IsWindow(owner)) ws.SetActiveWindow(owner);
    return result;
}

bool CQWF_App::LoadPackageFromResource(bool verify)
{
    ClearError();
    // The loaded flag drops before any step can fail, so a failed load leaves no package marked as
    // loaded.
    m_packageLoaded = 0;
    const void* found = nullptr;
    size_t size = 0;
    // (A resource found with bytes always has them somewhere.)
    if (!qwp::FindResource("qws4", "qws4", &found, &size) || !size) {
        SetError(QWF_ERR_NO_RESOURCE);
        return false;
    }
    const uint8_t* data = static_cast<const uint8_t*>(found);
    // The resource pointer is stored before verification, so it is set even when the load then
    // fails.
    m_resource = data;
    // Verification, when asked for, runs before the open; either failure passes on the package's
    // own error code.
    if ((verify && !m_package.VerifyChecksum(data, size)) || !m_package.OpenMemory(data, size)) {
        SetError(m_package.GetError());
        return false;
    }
    m_packageLoaded = 1;
    LoadAccelerators();
    return true;
}

bool CQWF_App::LoadPackageFromFile(const char* path, bool verify)
{
    ClearError();
    m_packageLoaded = 0;
    if ((verify && !m_package.VerifyFile(path)) || !m_package.OpenFile(path, CQWF_Storage::kModeRead)) {
        // When the package reports no error of its own, the argument error is used, so a failed
        // load never leaves the error at 0.
        SetError(m_package.GetError() ? m_package.GetError() : static_cast<int16_t>(QWF_ERR_ARGUMENT));
        return false;
    }
    m_packageLoaded = 1;
    LoadAccelerators();
    return true;
}

void CQWF_App::LoadAccelerators()
{
    // The table is cleared first, so any early return leaves no accelerators and FindAccelerator
    // returns -1 at once.
    m_accel = nullptr;
    m_accelCount = 0;
    if (!m_packageLoaded) return;
    CQWF_Mem blob;
    if (!m_package.GetBinary("UIResources>Accelerators", blob)) return;
    CQWF_ZipBlock zip;
    zip.SetMode(0);
    zip.SetInputMem(blob);
    zip.SetOutputMem(&m_accelMem);
    if (!zip.Process()) return;
    m_accel = m_accelMem.GetData();
    // Each record is kAcceleratorSize bytes; trailing bytes short of a whole record are dropped by
    // the integer division.
    m_accelCount = static_cast<uint32_t>(m_accelMem.GetSize() / kAcceleratorSize);
    if (!m_accelCount) m_accel = nullptr;
}

// Scans the records in order and returns the first match's command id. Bytes 0 to 2 hold the Ctrl,
// Alt and Shift flags as 0 or 1, byte 4 holds the key, and bytes 6 and 7 hold the id, low byte
// first.
int32_t CQWF_App::FindAccelerator(uint8_t key, bool ctrl, bool alt, bool shift) const
{
    if (!m_accel) return -1;
    const bool lower = key >= 'a' && key <= 'z';
    for (uint32_t i = 0; i < m_accelCount; ++i) {
        const uint8_t* r = m_accel + static_cast<size_t>(i) * kAcceleratorSize;
        if (r[0] != (ctrl ? 1 : 0) || r[1] != (alt ? 1 : 0) || r[2] != (shift ? 1 : 0)) continue;
        // A lowercase key matches the record's key plus 32, so a record storing 'A' (65) matches
        // 'a' (97); every other key must match exactly.
        const int recordKey = lower ? r[4] + 32 : r[4];
        if (recordKey != key) continue;
        // The id is read as signed 16 bits: bytes 0xFF 0xFF give -1, the same value as no match.
        return static_cast<int16_t>(static_cast<uint16_t>(r[6] | (r[7] << 8)));
    }
    return -1;
}

void CQWF_App::HandleKey(uint8_t key, CQWF_Window* window, uint32_t modifiers)
{
    if (!m_accel || !window) return;
    // The modifiers of the key's own event, not the keyboard's state when it is read: a key
    // queued behind its modifiers' release (typed ahead, or played by a script) keeps them.
    const int32_t id = FindAccelerator(key, (modifiers & QWF_MOD_CTRL) != 0, (modifiers & QWF_MOD_ALT) != 0,
                                       (modifiers & QWF_MOD_SHIFT) != 0);
    // A found id reaches the window as a command notification, with the id in the index argument
    // and no name.
    if (id != -1) window->OnNotify(QWF_NOTIFY_COMMAND, id, nullptr, 0, nullptr);
}

bool CQWF_App::IsClipboardTextAvailable() { return qwp::WS().HasClipboardText(); }

bool CQWF_App::GetClipboardText(CQWF_String& text)
{
    std::string s;
    if (!qwp::WS().GetClipboardText(s)) return false;
    text = s.c_str();
    return true;
}

bool CQWF_App::SetClipboardText(const char* text)
{
    // A null text is sent on as an empty string.
    return qwp::WS().SetClipboardText(text ? std::string(text) : std::string());
}

int32_t CQWF_App::MessageBox(const char* text, const char* caption, CQWF_Window* window)
{
    qwp::MessageBoxRequest request;
    // Without a window the box has owner 0.
    request.owner = window ? window->GetHWND() : 0;
    request.text = text ? text : "";
    request.caption = caption ? caption : "";
    return qwp::WS().MessageBox(request);
}

void CQWF_App::Beep() { qwp::WS().Beep(); }

uint32_t CQWF_App::GetDoubleClickTime() const { return qwp::WS().DoubleClickTime(); }

uint32_t CQWF_App::GetCaretBlinkTime() const { return qwp::WS().CaretBlinkTime(); }

uint32_t CQWF_App::GetTime() const { return qwp::TickCount(); }
