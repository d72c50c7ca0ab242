/*
 * Runs the automatic layout dialog, a modal window whose controls mirror a CAutoLayoutModel
 * holding a triangular or hexagonal shape, a regular flag and two counts. Each user change goes to
 * the model first, and ShowModel then copies the model's state back into every control, so
 * sliders, edit lines, radios and pictures agree with each other and with the model's limits.
 * m_showing is set while ShowModel writes to controls, and OnNotify and ReleaseFocus ignore events
 * during that time so those writes cannot feed back into the model.
 */
#include "plugin/windows/wnd_autolayout.h"

#include "framework/ui/qwf_button.h"
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_slider.h"
#include "framework/ui/qwf_static.h"

#include <algorithm>
#include <iterator>

namespace {
// Each name serves both the slider and the edit line of one count; Add and AddEdit tell them apart
// by kind.
const char* const kNames[2] = {"AutoLayout_Rows", "AutoLayout_Cols"};
}

int32_t CWnd_AutoLayout::Run(CQWF_Window* owner)
{
    return RunAtStoredPosition(kSkinName, kPositionGroup, kPositionName, owner);
}

bool CWnd_AutoLayout::OnCreate(CQWF_LayerSet*, uint16_t, uint16_t)
{
    const int32_t editFont = LoadFont("Edit Font");
    const int32_t infoFont = LoadFont("Info Font");
    // Either font failing to load stops the window from being made.
    if (std::min(editFont, infoFont) < 0) return false;
    Add("AutoLayout_CloseX", QWF_CTRL_BUTTON);
    Add("AutoLayout_Cancel", QWF_CTRL_BUTTON);
    m_ok = Add("AutoLayout_Ok", QWF_CTRL_BUTTON);
    m_help = AddHelp("AutoLayout_Help");
    for (int i = 0; i < 2; ++i) m_slider[i] = Add(kNames[i], QWF_CTRL_SLIDER);
    for (int i = 0; i < 2; ++i) m_edit[i] = AddEdit(kNames[i], editFont, true, true);
    m_tri = Add("AutoLayout_Tri", QWF_CTRL_RADIO);
    m_hex = Add("AutoLayout_Hex", QWF_CTRL_RADIO);
    m_regular = Add("AutoLayout_Regular", QWF_CTRL_CHECKBOX);
    m_picture[0] = Add("AutoLayout_Tri", QWF_CTRL_STATIC_IMAGE);
    m_picture[1] = Add("AutoLayout_Hex", QWF_CTRL_STATIC_IMAGE);
    AddText("AutoLayout_Status", infoFont, 3, 0, 12, true);
    // AllAdded is checked once after every Add, so any control missing from the skin ends
    // creation.
    if (!AllAdded()) return false;
    m_model.Show();
    ShowModel();
    StartStatus();
    return true;
}

void CWnd_AutoLayout::ShowModel()
{
    m_showing = true;
    const bool hex = m_model.GetShape() == CAutoLayoutModel::kHexagonal;
    GetControl(m_tri)->SetCheck(!hex, false);
    GetControl(m_hex)->SetCheck(hex, false);
    GetControl(m_regular)->SetCheck(m_model.IsRegular(), false);
    for (int k : {0, 1}) {
        auto* picture = Ctl<CQWF_CtrlStaticImage>(m_picture[k]);
        // Only the chosen shape's picture is visible: with hex false, k 0 gives (false)==false,
        // true, so opacity 255, and k 1 gives 0.
        const uint8_t opacity = (k == 1) == hex ? 255 : 0;
        if (picture->GetOpacity() != opacity) picture->SetOpacity(opacity);
    }
    for (int i = 0; i < 2; ++i) {
        const int32_t max = m_model.GetMaximum(i);
        auto* slider = Ctl<CQWF_CtrlSlider>(m_slider[i]);
        // Slider positions map onto 1..GetMaximum(i); a control is written only when it differs
        // from the model, so unchanged controls are left alone.
        if (slider->GetValueScaled(1, max) != m_model.GetValue(i)) slider->SetValueScaled(1, max, m_model.GetValue(i), false);
        auto* edit = Ctl<CQWF_CtrlEditLine>(m_edit[i]);
        if (edit->GetText() != m_model.GetEditText(i)) edit->SetText(m_model.GetEditText(i), false);
    }
    m_showing = false;
}

int CWnd_AutoLayout::WhichEdit(int32_t index) const
{
    const int32_t* const found = std::find(std::begin(m_edit), std::end(m_edit), index);
    // The position in m_edit, 0 or 1, or -1 for any other control.
    return found == std::end(m_edit) ? -1 : static_cast<int>(found - std::begin(m_edit));
}

int32_t CWnd_AutoLayout::ReleaseFocus(int32_t index)
{
    const int32_t previous = CDialogWindow::ReleaseFocus(index);
    const int which = WhichEdit(index);
    // Typed text is settled by the model only when focus leaves its edit line, and ShowModel then
    // rewrites the text; a focus change during ShowModel is ignored.
    if (which != -1 && !m_showing) {
        m_model.OnEditDone(which);
        ShowModel();
    }
    return previous;
}

bool CWnd_AutoLayout::OnKeyDown(uint32_t code, uint32_t)
{
    return OkCancelKey(code, m_ok, kPositionGroup, kPositionName);
}

bool CWnd_AutoLayout::OnHoverControl(int32_t index)
{
    // The two pictures give no hint (the window is not made without them: no picture is -1).
    if (index == m_picture[0] || index == m_picture[1]) return true;
    return CDialogWindow::OnHoverControl(index);
}

bool CWnd_AutoLayout::OnNotify(int32_t code, int32_t index, const char* name, uint8_t kind, void* data)
{
    if (m_showing) return true;
    // Only the two sliders report values and only the two edit lines report text in this window.
    if (code == QWF_NOTIFY_VALUE || code == QWF_NOTIFY_VALUE_CHANGING) {
        for (int i = 0; i < 2; ++i)
            if (m_slider[i] == index) {
                // Read on the same 1..max scale ShowModel used to set it, both while dragging and
                // on release.
                m_model.OnSlider(i, Ctl<CQWF_CtrlSlider>(index)->GetValueScaled(1, m_model.GetMaximum(i)));
                ShowModel();
            }
        return true;
    }
    if (code == QWF_NOTIFY_TEXT) {
        const int which = WhichEdit(index);
        if (which != -1) {
            m_model.OnEditChanged(which, Ctl<CQWF_CtrlEditLine>(index)->GetText().GetBuffer());
            ShowModel();
        }
        return true;
    }
    if (code != QWF_NOTIFY_CLICK) return CDialogWindow::OnNotify(code, index, name, kind, data);
    if (kind == QWF_CTRL_RADIO) {
        // Only the radio that reports itself checked changes the shape; ShowModel runs either way
        // so the other radio and both pictures follow.
        if (GetControl(index)->GetCheck())
            m_model.SetShape(index == m_hex ? CAutoLayoutModel::kHexagonal : CAutoLayoutModel::kTriangular);
        ShowModel();
        return true;
    }
    if (kind == QWF_CTRL_CHECKBOX) {
        // The flag changes no other control, so no ShowModel call follows.
        m_model.SetRegular(GetControl(index)->GetCheck());
        return true;
    }
    // A control without a name gives an empty string, and no button branch matches.
    const CQWF_String n = name ? name : "";
    if (n == "AutoLayout_Ok") {
        // The position is stored only on Ok; Cancel and the close box leave the stored one.
        SavePosition(kPositionGroup, kPositionName);
        EndModal(kOk);
    } else if (n == "AutoLayout_Cancel" || n == "AutoLayout_CloseX") {
        EndModal(kCancel);
    } else if (n == "AutoLayout_Help") {
        ShowHelpMenu(m_help);
    }
    return true;
}
