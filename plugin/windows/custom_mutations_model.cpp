/*
 * Keeps three mutation amounts in the range 0 to 1 alongside their slider positions (0 to 100) and
 * the text shown beside each slider, and keeps the three views in step. The amounts are loaded and
 * saved through CShapeCloning. A slider move or typed text updates its own amount at once.
 * OnEditDone then rewrites the text as the clamped number. A shift-drag copies the moved slider's
 * number to the other two.
 */
#include "plugin/windows/custom_mutations_model.h"

#include "plugin/windows/shape_cloning.h"
#include "plugin/windows/whole_number.h"

#include <algorithm>

// Calling Show here makes the sliders and texts match the amounts from the start.
CCustomMutationsModel::CCustomMutationsModel() { Show(); }

void CCustomMutationsModel::LoadSettings(CQWF_Storage* prefs)
{
    CShapeCloning::LoadCustomAmounts(prefs, m_amount[kS], m_amount[kU], m_amount[kH]);
}

bool CCustomMutationsModel::SaveSettings(CQWF_Storage* prefs) const
{
    return CShapeCloning::SaveCustomAmounts(prefs, m_amount[kS], m_amount[kU], m_amount[kH]);
}

void CCustomMutationsModel::SetAmount(int which, float v)
{
    // The amount is clamped (1.3 becomes 1.0, -0.2 becomes 0), but the slider and text are left as
    // they were until Show runs.
    m_amount[which] = std::min(std::max(0.0f, v), 1.0f);
}

void CCustomMutationsModel::Show()
{
    for (int i = 0; i < 3; ++i) {
        // This rounds half up, so an amount of 0.456 gives 45.6 + 0.5 = 46.1, which truncates to
        // 46.
        m_slider[i] = static_cast<int32_t>(m_amount[i] * 100.0f + 0.5f);
        m_text[i].Format("%d", m_slider[i]);
    }
}

void CCustomMutationsModel::OnSlider(int which, int32_t v, bool shift)
{
    v = std::clamp(v, int32_t{0}, int32_t{100});
    m_slider[which] = v;
    m_text[which].Format("%d", v);
    m_amount[which] = static_cast<float>(v) / 100.0f;
    // With shift, the other two edits receive this slider's text, so a shift-move to 70 sets all
    // three amounts to 0.70.
    if (!shift)
        return;
    for (int i = 0; i < 3; ++i)
        if (i != which)
            OnEditChanged(i, m_text[which].GetBuffer());
}

void CCustomMutationsModel::OnEditChanged(int which, const char* text)
{
    // Out-of-range input is clamped for the amount and the slider only: typing "150" gives 100 and
    // 1.0, while the text keeps "150" until OnEditDone.
    const int32_t v = std::clamp(ReadWholeNumber(text), int32_t{0}, int32_t{100});
    m_slider[which] = v;
    m_amount[which] = static_cast<float>(v) / 100.0f;
    // A null text is stored as an empty string.
    m_text[which] = text ? text : "";
}

void CCustomMutationsModel::OnEditDone(int which)
{
    OnEditChanged(which, m_text[which].GetBuffer());
    // Replaces whatever was typed with the clamped number, so "150" now reads "100".
    m_text[which].Format("%d", m_slider[which]);
}
