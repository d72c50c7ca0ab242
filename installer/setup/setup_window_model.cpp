/*
 * Drives the setup window as a state machine over named controls. A chain of one-shot timers plays
 * the intro, and a repeating 100 ms tick shows the agreement once the intro is done and then keeps
 * the space label current. Button and key handlers move between the agreement, the destination
 * page, the read-me text and the installation. Each control's enabled flag and dimmed opacity live
 * in m_controls and are pushed to m_face on every change, so IsEnabled also serves as the test for
 * whether a control is showing. Close starts the closing timers, and the tick closes the window
 * after both have fired.
 */
#include "installer/setup/setup_window_model.h"

#include <cstring>
#include <initializer_list>

namespace qwsetup {
namespace {

// Every control of the window, in the order the window creates them.
const char* const kControls[] = {"Cooler", "LCD", "TestingMsg", "StartingMsg", "Logo", "x86", "x64", "Header",
                                 "BigText", "Cancel", "Agree", "Install", "ReadMe", "Back", "LineTop", "LineBottom",
                                 "AgreementScroll", "EditPlace", "LineMiddle", "SetupTxtDest", "SetupTxtSpace",
                                 "SetupTxtAddIcons", "SetupTxtNotes", "AddIcons", "Browse", "Finish", "Progress",
                                 "ProgCover", "InstStatus"};

// The controls of the destination page besides Install, ReadMe, the field and Browse.
const char* const kDestinationControls[] = {"EditPlace", "LineMiddle", "SetupTxtDest", "SetupTxtSpace",
                                            "SetupTxtAddIcons", "SetupTxtNotes", "AddIcons"};

enum Timer : int {
    kTimerCooler = 1,    // 1500 ms once: the cooler appears
    kTimerIntro = 2,     // 700 ms once: the LCD and the logo appear
    kTimerCoolerOff = 3, // 700 ms once: closing
    kTimerLcdOff = 4,    // 300 ms once: closing
    kTimerPages = 5,     // 100 ms: the agreement, the blinking cooler, the space text, the end
    kTimerEnd = 6,       // 1000 ms once: the window closes for good
    kTimerTesting = 7,   // 50 ms: the blinking test message
    kTimerLogo = 8,      // 50 ms: the logo fades out
};

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
}  // namespace

// Returns the offset where each line starts, beginning with 0 and holding at most kMaxLines
// entries. "ab\r\ncd" gives {0, 4}; a trailing break adds no empty line, and empty text gives {0}.
std::vector<size_t> CSetupWindowModel::SplitLines(const CQWF_String& text)
{
    std::vector<size_t> starts;
    const char* p = text.GetBuffer();
    size_t n = text.GetLength();
    starts.push_back(0);
    for (size_t i = 0; i < n && starts.size() < kMaxLines; ++i) {
        if (!IsBreak(p[i])) continue;
        if (IsBreak(p[i + 1])) ++i;  // a pair counts as one break (the text ends in a NUL, no break)
        if (i + 1 < n) starts.push_back(i + 1);
    }
    return starts;
}

// operator[] creates the entry on first use; the opacity stored by an earlier Hide or Dim is
// passed along unchanged.
void CSetupWindowModel::Enable(const char* name, bool enabled)
{
    ControlState& c = m_controls[name];
    c.enabled = enabled;
    m_face.SetControl(name, c.enabled, c.disabledOpacity);
}

void CSetupWindowModel::Show(const char* name) { Enable(name, true); }

void CSetupWindowModel::Hide(const char* name)
{
    ControlState& c = m_controls[name];
    c.enabled = false;
    c.disabledOpacity = 0;
    m_face.SetControl(name, false, 0);
}

void CSetupWindowModel::Dim(const char* name)
{
    ControlState& c = m_controls[name];
    c.enabled = false;
    c.disabledOpacity = 80;
    m_face.SetControl(name, false, 80);
}

// Uses find rather than operator[], so a control never touched is not added and answers false.
bool CSetupWindowModel::IsEnabled(const char* name) const
{
    auto it = m_controls.find(name);
    return it != m_controls.end() && it->second.enabled;
}

// Propose must run first, since it fills the default destination put into the field and the icons
// choice put into the check box.
void CSetupWindowModel::Create()
{
    m_choice.Propose(m_package, m_list.GetTotalSize());
    m_face.SetFieldText(m_choice.GetDefaultDestination());
    CQWF_String text;
    m_package.GetString("Product>FullSetupName", text);
    m_face.SetText("Header", text);
    m_face.SetText("SetupTxtDest", "Destination Folder:");
    m_face.SetText("SetupTxtAddIcons", "Add Start Menu Icons");
    text = "";
    m_package.GetString("Product>Notes", text);
    m_face.SetText("SetupTxtNotes", text);
    m_face.SetCheck("AddIcons", m_choice.GetAddIcons());
    m_face.SetProgress(0);
    m_face.SetProgressBarVisible(false);
    // Every control starts hidden except x86, which also gives each one an entry in m_controls.
    for (const char* name : kControls) {
        if (std::strcmp(name, "x86") == 0) Show(name);
        else Hide(name);
    }
    m_face.ShowField(false);
    m_fieldShown = false;
    m_face.SetTimer(kTimerIntro, 700);
    m_face.SetTimer(kTimerPages, 100);
}

void CSetupWindowModel::OnTimer(int id)
{
    switch (id) {
    case kTimerIntro:
        m_face.KillTimer(kTimerIntro);
        Show("LCD");
        Show("Logo");
        m_lcdOn = true;
        m_face.SetTimer(kTimerTesting, 50);
        break;
    // Once the count passes 10, the message is shown and hidden on alternating ticks, each hide
    // counting one, until the count reaches 20.
    case kTimerTesting:
        if (!IsEnabled("TestingMsg")) {
            if (m_testingCount <= 10) ++m_testingCount;
            else Show("TestingMsg");
        } else {
            Hide("TestingMsg");
            if (++m_testingCount >= 20) {
                m_face.KillTimer(kTimerTesting);
                Show("StartingMsg");
                m_face.SetTimer(kTimerCooler, 1500);
            }
        }
        break;
    case kTimerCooler:
        m_face.KillTimer(kTimerCooler);
        Show("Cooler");
        Hide("StartingMsg");
        m_coolerOn = true;
        m_face.SetTimer(kTimerLogo, 50);
        break;
    // Fades by 20 per tick and hides the logo once the opacity is 20 or less: from 100 it goes 80,
    // 60, 40, 20, then hidden.
    case kTimerLogo:
        if (m_logoOpacity > 20) {
            m_logoOpacity -= 20;
            m_face.SetOpacity("Logo", static_cast<uint8_t>(m_logoOpacity));
        } else {
            m_face.KillTimer(kTimerLogo);
            Hide("Logo");
            m_logoGone = true;
        }
        break;
    case kTimerPages:
        if (!m_agreementShown) {
            if (m_lcdOn && m_coolerOn && m_logoGone) {
                m_agreementShown = true;
                ShowAgreement();
            }
        } else {
            // The cooler toggles every 51 ticks, about 5.1 s, while m_coolerOn holds.
            if (m_coolerOn && ++m_coolerBlink > 50) {
                m_coolerBlink = 0;
                if (IsEnabled("Cooler")) Hide("Cooler");
                else Show("Cooler");
            }
            // Both flags are set only by the timers Close starts; clearing m_agreementShown makes
            // any later Close beep.
            if (m_lcdOff && m_coolerOff) {
                m_face.SetTimer(kTimerEnd, 1000);
                m_agreementShown = false;
                m_face.KillTimer(kTimerPages);
            }
        }
        // Runs on every tick, including during the intro, and returns early until the space label
        // is enabled.
        UpdateSpaceLabel();
        break;
    case kTimerCoolerOff:
        m_face.KillTimer(kTimerCoolerOff);
        Hide("Cooler");
        m_coolerOff = true;
        break;
    case kTimerLcdOff:
        m_face.KillTimer(kTimerLcdOff);
        Hide("LCD");
        m_lcdOff = true;
        break;
    case kTimerEnd:
        m_face.KillTimer(kTimerEnd);
        m_face.CloseWindow();
        break;
    default:
        break;
    }
}

void CSetupWindowModel::LoadText(const char* key)
{
    m_text = "";
    m_package.GetString(key, m_text);
    m_firstLine = 0;
    m_lines = SplitLines(m_text);
    m_face.SetText("BigText", m_text);
    m_face.SetScrollRange(static_cast<int>(m_lines.size()), kPageLines, 0);
}

void CSetupWindowModel::ScrollTo(int line)
{
    int last = static_cast<int>(m_lines.size()) - kPageLines;
    if (line > last) line = last;
    if (line < 0) line = 0;
    m_firstLine = line;
    m_face.SetScrollRange(static_cast<int>(m_lines.size()), kPageLines, line);
    m_face.SetText("BigText", m_text.Mid(m_lines[static_cast<size_t>(line)], m_text.GetLength()));
}

void CSetupWindowModel::ShowAgreement()
{
    for (const char* name : {"Header", "Cancel", "Agree", "LineTop", "LineBottom", "AgreementScroll"}) Show(name);
    LoadText("Product>Agreement");
    Show("BigText");
}

void CSetupWindowModel::ShowDestinationPage()
{
    for (const char* name : {"AgreementScroll", "BigText", "Back"}) Hide(name);
    // m_installState is saved by ShowReadMe before it hides Install, so returning restores whether
    // Install was usable.
    if (m_installState) Show("Install");
    else Dim("Install");
    Show("ReadMe");
    for (const char* name : kDestinationControls) Show(name);
    m_face.ShowField(true);
    m_fieldShown = true;
    Show("Browse");
}

void CSetupWindowModel::ShowReadMe()
{
    LoadText("Product>ReadMe");
    m_installState = IsEnabled("Install");
    Hide("Install");
    Hide("ReadMe");
    for (const char* name : kDestinationControls) Hide(name);
    m_face.ShowField(false);
    m_fieldShown = false;
    Hide("Browse");
    for (const char* name : {"AgreementScroll", "BigText", "Back"}) Show(name);
}

void CSetupWindowModel::UpdateSpaceLabel()
{
    // The update waits while the label is hidden or disabled, on the read-me page or during an
    // installation; the flag stays set until the page is back.
    if (!m_choice.m_pathChanged || !IsEnabled("SetupTxtSpace")) return;
    CQWF_String text;
    bool enough = m_choice.SpaceText(m_face.GetFieldText(), text);
    m_face.SetText("SetupTxtSpace", text);
    m_choice.m_pathChanged = false;
    // Install is usable only while SpaceText reports enough room at the field's path.
    if (enough) Show("Install");
    else Dim("Install");
}

void CSetupWindowModel::Browse()
{
    CQWF_String picked;
    if (m_face.BrowseForFolder(m_face.GetFieldText(), picked)) {
        // Marking the path changed lets the next tick refresh the space text and Install.
        m_face.SetFieldText(m_choice.PickedFolder(picked));
        m_choice.m_pathChanged = true;
    }
}

// The whole installation runs inside this call, and m_busy makes Close refuse until it returns.
void CSetupWindowModel::StartInstall()
{
    m_busy = true;
    Hide("Install");
    Enable("ReadMe", false);
    Enable("Cancel", false);
    for (const char* name : {"EditPlace", "SetupTxtDest", "SetupTxtSpace", "SetupTxtAddIcons", "SetupTxtNotes",
                             "AddIcons", "Browse", "Finish"}) {
        // Setting the opacity first makes these controls appear dimmed rather than keeping any
        // earlier hidden opacity.
        m_controls[name].disabledOpacity = 80;
        Enable(name, false);
    }
    m_face.EnableField(false);
    Show("ProgCover");
    m_face.SetProgressBarVisible(true);
    Show("Progress");
    m_face.SetProgress(0);
    Show("InstStatus");
    m_face.SetText("InstStatus", "Setup is in progress...");

    CInstallation install(m_package, m_list, m_choice, m_face);
    install.SetFoldersMadeBefore(m_systemDriveFolders);
    CInstallation::Result result = install.Install(m_face.GetFieldText(), m_face.GetCheck("AddIcons"));
    // A folder error returns to the destination page so that another folder can be picked; any
    // other result only reports the outcome and offers Finish.
    if (result == CInstallation::kFolderError) {
        for (const char* name : {"Finish", "ProgCover", "InstStatus", "Progress"}) Hide(name);
        m_face.SetProgressBarVisible(false);
        m_face.SetProgress(0);
        for (const char* name : {"Install", "ReadMe", "Cancel", "EditPlace", "SetupTxtDest", "SetupTxtSpace",
                                 "SetupTxtAddIcons", "SetupTxtNotes", "AddIcons", "Browse"})
            Show(name);
        m_face.EnableField(true);
    } else {
        m_face.SetText("InstStatus", result == CInstallation::kInstalled ? "Setup complete" : "Setup has been aborted");
        Show("Finish");
    }
    // Drops clicks and keys queued during the installation so they cannot act on the page shown
    // afterwards.
    m_face.DiscardPendingInput();
    m_busy = false;
}

// Only the scroll bar uses data, as the wanted top line.
void CSetupWindowModel::OnCommand(const char* name, int data)
{
    if (!name) return;
    std::string n = name;
    if (n == "Cancel" || n == "Finish") Close();
    else if (n == "Agree") {
        Hide("Agree");
        ShowDestinationPage();
    } else if (n == "ReadMe") ShowReadMe();
    else if (n == "Back") ShowDestinationPage();
    else if (n == "Install") StartInstall();
    else if (n == "Browse") Browse();
    else if (n == "AgreementScroll") ScrollTo(data);
}

// Keys with a modifier are left to the caller; the keys below are consumed even when their control
// is unavailable.
bool CSetupWindowModel::OnKeyDown(int key, int modifiers)
{
    if (modifiers) return false;
    switch (key) {
    case QWF_KEY_UP:
    case QWF_KEY_DOWN:
    case QWF_KEY_PAGEUP:
    case QWF_KEY_PAGEDOWN:
        if (IsEnabled("AgreementScroll")) {
            // Arrows move one line and page keys a page; ScrollTo clamps at both ends.
            int step = (key == QWF_KEY_UP || key == QWF_KEY_DOWN) ? 1 : kPageLines;
            ScrollTo(m_firstLine + ((key == QWF_KEY_UP || key == QWF_KEY_PAGEUP) ? -step : step));
        }
        return true;
    case QWF_KEY_BACK:
        if (IsEnabled("Back")) ShowDestinationPage();
        return true;
    case QWF_KEY_ENTER:
        if (IsEnabled("Agree")) OnCommand("Agree");
        else if (IsEnabled("Finish")) Close();
        return true;
    // During an installation Cancel is disabled, so Escape is ignored without a beep.
    case QWF_KEY_ESCAPE:
        // During the intro this is a close request that is refused.
        if (IsEnabled("Cancel") || !m_agreementShown) Close();
        return true;
    default:
        return false;
    }
}

// Refuses with a beep during the intro and while installing. Otherwise it hides every page control
// and starts the LCD-off (300 ms) and cooler-off (700 ms) timers.
void CSetupWindowModel::Close()
{
    if (!m_agreementShown || m_busy) {
        m_face.Beep();
        return;
    }
    for (const char* name : {"Header", "Cancel", "Agree", "LineTop", "LineBottom", "AgreementScroll", "BigText",
                             "Install", "ReadMe", "Back", "Browse", "Finish", "Progress", "ProgCover", "InstStatus"})
        Hide(name);
    for (const char* name : kDestinationControls) Hide(name);
    m_face.ShowField(false);
    m_fieldShown = false;
    m_face.SetProgressBarVisible(false);
    m_face.SetTimer(kTimerCoolerOff, 700);
    m_face.SetTimer(kTimerLcdOff, 300);
    // Stops the blinking so the cooler cannot reappear after the cooler-off timer hides it.
    m_coolerOn = false;
}

}  // namespace qwsetup
