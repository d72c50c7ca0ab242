/*
 * Edits a bevel effect's light direction, highlight and shadow colours and their opacities, and
 * shows the result on the effect preview. CreateMember builds the two swatches, the circular light
 * zone with its draggable thumb layer, and the edit lines and sliders; ShowLoaded then pushes the
 * model's values into them. A press on a swatch opens the host's colour picker. A press inside the
 * light circle starts a drag that moves the light. Edit and slider notifications write back into
 * the model. Each change invalidates the model and reruns the bevel on the sample through
 * ApplyToPreview; finished edits also schedule an update after kStandardDelay.
 */
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_slider.h"
#include "framework/ui/qwf_static.h"
#include "plugin/core/piece_effects.h"
#include "plugin/windows/dialog_window.h"
#include "plugin/windows/effect_window.h"
#include "plugin/windows/whole_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qwfx;

namespace {
// Subtracted from the ball point on both axes to get the thumb layer's top-left position.
constexpr int32_t kThumbOffset = 10;
// The hover zone remembered from one bevel window to the next: 0 none, 1 the light zone, 2 the
// highlight swatch, 3 the shadow swatch.
int g_hoverZone = 0;
// Hint names looked up by zone number, in the same order as g_hoverZone's values.
const char* const kZoneNames[4] = {"", "Zone_Bevel_3DLight", "Zone_Bevel_HLSwatch",
                                   "Zone_Bevel_SHSwatch"};

// Writes n as decimal text into the edit line and ignores a null control; notify is passed
// straight to SetText. Sixteen bytes hold any int32 value with its sign.
void SetNumberText(CQWF_CtrlEditLine* e, int32_t n, bool notify)
{
    if (!e)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    e->SetText(text, notify);
}
}  // namespace

CWndFX_Bevel::CWndFX_Bevel(CEffectHost* host) : CWndFX_Ranged(kBevel, host) {}

// Treats the control at index as an edit line without checking its kind, so callers pass only
// indices created as QWF_CTRL_EDIT.
CQWF_CtrlEditLine* CWndFX_Bevel::EditAt(int32_t index) const
{
    return static_cast<CQWF_CtrlEditLine*>(Ctl(index));
}

// The base members come first, so a failure there stops creation before any bevel layer or control
// is added.
bool CWndFX_Bevel::CreateMember()
{
    if (!CWndFX_Ranged::CreateMember())
        return false;
    // The highlight and shadow swatch layers; their rects are used later for hit tests and
    // repaints.
    if (!AddRectLayer("_HLColor", m_swatch[0], m_swatchRect[0], 0x000000FF) ||
        !AddRectLayer("_SHColor", m_swatch[1], m_swatchRect[1], 0x000000FF))
        return false;
    if (!LoadRect(Skin("_LightZone").GetBuffer(), m_zone))
        return false;
    // Centre and radius of the light circle come from the light zone rect. Example: a zone from
    // 10,20 to 110,100 gives centre 61,61, width 100, height 80 and radius (80+3)*0.5 = 41.5.
    m_cx = (m_zone.left + m_zone.right) * 0.5 + 1;
    m_cy = (m_zone.top + m_zone.bottom) * 0.5 + 1;
    const int32_t w = m_zone.right - m_zone.left, h = m_zone.bottom - m_zone.top;
    m_r = ((w < h ? w : h) + 3) * 0.5;
    if ((m_thumbControl = Add("FXBevel_LightThumb", QWF_CTRL_STATIC_IMAGE)) == -1)
        return false;
    // The skin's thumb image is hidden and copied into m_thumb, an RGBA layer at the same spot,
    // which PlaceBall moves. The static control stays in the list, and OnMouseMove treats hovering
    // it like hovering no control.
    CQWF_Layer* own = static_cast<CQWF_CtrlStaticImage*>(Ctl(m_thumbControl))->GetLayer();
    own->SetVisible(0);
    if (!m_thumb.CreateFrom(own->GetX(), own->GetY(), own, QWF_IMAGE_RGBA))
        return false;
    m_thumb.SetVisible(1);
    if (AddLayer(&m_thumb) == -1)
        return false;
    // Each opacity edit and its slider share a skin name and differ only by kind.
    m_opacityEdit[0] = Add("_HLOpacity", QWF_CTRL_EDIT);
    m_opacityEdit[1] = Add("_SHOpacity", QWF_CTRL_EDIT);
    m_angleEdit = Add("_Angle", QWF_CTRL_EDIT);
    m_altEdit = Add("_Alt", QWF_CTRL_EDIT);
    m_opacitySlider[0] = Add("_HLOpacity", QWF_CTRL_SLIDER);
    m_opacitySlider[1] = Add("_SHOpacity", QWF_CTRL_SLIDER);
    // A control missing from the skin fails the whole creation.
    for (int32_t i : {m_opacityEdit[0], m_opacityEdit[1], m_angleEdit, m_altEdit,
                      m_opacitySlider[0], m_opacitySlider[1]})
        if (i == -1)
            return false;
    for (int32_t i : {m_opacityEdit[0], m_opacityEdit[1], m_angleEdit, m_altEdit})
        SetUpEdit(i, false);
    return true;
}

void CWndFX_Bevel::GetBall(int32_t& x, int32_t& y) const
{
    x = m_ballX;
    y = m_ballY;
}

// Converts value 0's light into a point on the circle, moves the thumb there and repaints the
// light zone grown by 15 pixels on each side.
void CWndFX_Bevel::PlaceBall()
{
    PointFromLight(m_model.GetValue(0).light, m_cx, m_cy, m_r, m_ballX, m_ballY);
    m_thumb.SetPosition(static_cast<int16_t>(m_ballX - kThumbOffset),
                        static_cast<int16_t>(m_ballY - kThumbOffset));
    RepaintRect(QWF_Rect{m_zone.left - 15, m_zone.top - 15, m_zone.right + 15, m_zone.bottom + 15});
}

// Shows value 0's light as a whole angle and altitude, with notification off.
void CWndFX_Bevel::ShowAngles()
{
    int32_t angle = 0, altitude = 0;
    AnglesFromLight(m_model.GetValue(0).light, angle, altitude);
    SetNumberText(EditAt(m_angleEdit), angle, false);
    SetNumberText(EditAt(m_altEdit), altitude, false);
}

// Fills each swatch from value 0. In colour mode 0 all three channels take the grey byte;
// otherwise they take the RGB bytes. Red goes in the low byte and full alpha on top, so grey 128
// in mode 0 gives 0xFF808080.
void CWndFX_Bevel::DrawLightSwatches()
{
    const PieceEffectRecord& v = m_model.GetValue(0);
    for (int k : {0, 1}) {
        const uint8_t grey = k == 0 ? v.hlGrey : v.shGrey;
        const uint8_t* rgb = k == 0 ? v.hlRGB : v.shRGB;
        const uint32_t r = m_colourMode == 0 ? grey : rgb[0];
        const uint32_t g = m_colourMode == 0 ? grey : rgb[1];
        const uint32_t b = m_colourMode == 0 ? grey : rgb[2];
        m_swatch[k].Fill(0xFF000000u | b << 16 | g << 8 | r);
        RepaintRect(m_swatchRect[k]);
    }
}

// Converts the percent once and stores the same byte in both model values: the highlight opacity
// when which is 0, the shadow opacity otherwise.
void CWndFX_Bevel::SetOpacities(int which, int32_t percent)
{
    const uint8_t byte = PercentToByte(percent);
    for (int v : {0, 1}) {
        PieceEffectRecord& r = m_model.Value(v);
        (which == 0 ? r.hlOpacity : r.shOpacity) = byte;
    }
    m_model.Invalidate();
}

// After the base shows its own parameters, the sliders and edits get value 0's opacities as
// percents. The ball, angle edits and swatches are then refreshed, all without notifications.
void CWndFX_Bevel::ShowLoaded()
{
    CWndFX_Ranged::ShowLoaded();
    const PieceEffectRecord& v = m_model.GetValue(0);
    for (int k : {0, 1}) {
        const int32_t percent = ByteToPercent(k == 0 ? v.hlOpacity : v.shOpacity);
        if (auto* s = static_cast<CQWF_CtrlSlider*>(Ctl(m_opacitySlider[k])))
            s->SetValue(static_cast<uint32_t>(percent), false);
        SetNumberText(EditAt(m_opacityEdit[k]), percent, false);
    }
    PlaceBall();
    ShowAngles();
    DrawLightSwatches();
}

// Runs the bevel from the model's preview setting into m_fx with the sample colours. When RunBevel
// returns false the sample is copied unchanged instead, and the preview is redrawn either way.
void CWndFX_Bevel::ApplyToPreview()
{
    PieceEffectRecord r;
    m_model.GetPreviewSetting(r);
    JigEffectSet fx;
    qwjig::EffectsFromRecord(r, fx);
    if (!qwjig::RunBevel(m_fx, fx.bevel, SampleColours()))
        CopySample();
    RedrawPreview();
}

// Turns a window point into value 0's light, measured from the circle centre, then moves the
// thumb, reruns the preview and updates the angle edits. Only value 0 changes here, while the
// angle edits set both values.
void CWndFX_Bevel::DragTo(int32_t x, int32_t y)
{
    LightFromPoint(x - m_cx, y - m_cy, m_r, m_model.Value(0).light);
    m_model.Invalidate();
    PlaceBall();
    ApplyToPreview();
    ShowAngles();
}

bool CWndFX_Bevel::OnLButtonDown(int32_t x, int32_t y, uint32_t flags)
{
    if (!m_created)
        return CWndFX_Ranged::OnLButtonDown(x, y, flags);
    // Only the low 16 bits of each coordinate count, sign-extended, so 0xFFFF reads as -1.
    const int32_t px = static_cast<int16_t>(x), py = static_cast<int16_t>(y);
    // Swatches are tested before the light circle, so a press on a swatch never starts a drag.
    for (int k : {0, 1}) {
        if (!QWF_RectHolds(m_swatchRect[k], px, py))
            continue;
        PieceEffectRecord& v = m_model.Value(0);
        uint8_t* colour = k == 0 ? &v.hlGrey : &v.shGrey;
        // The picker gets an 8-byte buffer: byte 0 zeroed, bytes 1 to 3 taken from the bytes after
        // the grey byte, and the rest zero. On success all 8 bytes are written back starting at
        // the grey byte.
        uint8_t picked[8] = {0, colour[1], colour[2], colour[3], 0, 0, 0, 0};
        if (m_host->PickColour(picked)) {
            std::memcpy(colour, picked, 8);
            m_model.Invalidate();
            DrawLightSwatches();
            ApplyToPreview();
            // The update is scheduled only when a colour was picked; a cancelled picker still
            // consumes the press.
            ScheduleUpdate(kStandardDelay);
        }
        return true;
    }
    const double dx = px - m_cx, dy = py - m_cy;
    // A press up to 5 pixels outside the radius still grabs the light. With radius 41.5, a press
    // 46 pixels from the centre does and one at 47 does not.
    if (std::sqrt(dx * dx + dy * dy) <= m_r + 5) {
        m_dragging = true;
        DragTo(px, py);
        return true;
    }
    return CWndFX_Ranged::OnLButtonDown(x, y, flags);
}

bool CWndFX_Bevel::OnMouseMove(int32_t x, int32_t y, uint32_t flags)
{
    const int32_t px = static_cast<int16_t>(x), py = static_cast<int16_t>(y);
    // Over a control (the value frame aside) the control's own hint shows.
    const CQWF_Control* over = Ctl(GetHoverIndex());
    // Over any other control the remembered zone is reset without touching the status text, so
    // re-entering a zone later shows its hint again.
    if (m_created && over && GetHoverIndex() != m_gfrm && GetHoverIndex() != m_thumbControl) {
        g_hoverZone = 0;
    } else if (m_created) {
        // Zones are tested in order, so where the light zone overlaps a swatch the light zone
        // wins.
        const int zone = QWF_RectHolds(m_zone, px, py)             ? 1
                         : QWF_RectHolds(m_swatchRect[0], px, py) ? 2
                         : QWF_RectHolds(m_swatchRect[1], px, py) ? 3
                                                           : 0;
        // The hint is fetched only when the zone changes, not on every move.
        if (zone != g_hoverZone) {
            // Leaving a zone for no zone gives the window's own hint (the empty name).
            g_hoverZone = zone;
            CQWF_String text;
            m_host->GetHintText(kZoneNames[zone], "Effect", true, 255, text);
            SetStatusText(text.GetBuffer());
        }
    }
    // A drag keeps following the mouse outside the circle, and DragTo gets the point unchanged.
    if (m_dragging) {
        DragTo(px, py);
        return true;
    }
    return CWndFX_Ranged::OnMouseMove(x, y, flags);
}

bool CWndFX_Bevel::OnLButtonUp(int32_t x, int32_t y, uint32_t flags)
{
    // Releasing ends the drag and schedules one update; the preview was already refreshed on each
    // move.
    if (m_dragging) {
        m_dragging = false;
        ScheduleUpdate(kStandardDelay);
        return true;
    }
    return CWndFX_Ranged::OnLButtonUp(x, y, flags);
}

bool CWndFX_Bevel::OnMemberNotify(int32_t code, const char* name, uint8_t kind, void* data)
{
    // The base class gets the first chance at every notification.
    if (CWndFX_Ranged::OnMemberNotify(code, name, kind, data))
        return true;
    // A control matches only when both kind and name agree, which tells each opacity edit apart
    // from the slider sharing its skin name.
    auto is = [&](int32_t index) {
        const CQWF_Control* c = Ctl(index);
        return c && c->GetKind() == kind && std::strcmp(c->GetName(), name) == 0;
    };
    for (int k : {0, 1}) {
        // Both the slider's changing and final notifications update the edit, the model and the
        // preview; only the final one, QWF_NOTIFY_VALUE, schedules an update.
        if (is(m_opacitySlider[k]) &&
            (code == QWF_NOTIFY_VALUE || code == QWF_NOTIFY_VALUE_CHANGING)) {
            const auto position =
                static_cast<int32_t>(static_cast<CQWF_CtrlSlider*>(Ctl(m_opacitySlider[k]))->GetValue());
            SetNumberText(EditAt(m_opacityEdit[k]), position, false);
            SetOpacities(k, position);
            ApplyToPreview();
            if (code == QWF_NOTIFY_VALUE)
                ScheduleUpdate(kStandardDelay);
            return true;
        }
        if (is(m_opacityEdit[k]) && code == QWF_NOTIFY_TEXT) {
            // Typed opacity is clamped to 0..100 before it reaches the slider and the model. The
            // edit keeps the typed text until ReleaseFocus rewrites it.
            const int32_t n = std::clamp(ReadWholeNumber(EditAt(m_opacityEdit[k])->GetText().GetBuffer()), 0, 100);
            static_cast<CQWF_CtrlSlider*>(Ctl(m_opacitySlider[k]))->SetValue(static_cast<uint32_t>(n), false);
            SetOpacities(k, n);
            ApplyToPreview();
            return true;
        }
    }
    if ((is(m_angleEdit) || is(m_altEdit)) && code == QWF_NOTIFY_TEXT) {
        // The number not being edited comes from the current light, so changing the angle keeps
        // the altitude and the reverse. The angle is clamped to 0..359 and the altitude to 1..90.
        int32_t angle = 0, altitude = 0;
        AnglesFromLight(m_model.GetValue(0).light, angle, altitude);
        if (is(m_angleEdit))
            angle = std::clamp(ReadWholeNumber(EditAt(m_angleEdit)->GetText().GetBuffer()), 0, 359);
        else
            altitude = std::clamp(ReadWholeNumber(EditAt(m_altEdit)->GetText().GetBuffer()), 1, 90);
        // Both model values get the same light.
        LightFromAngles(angle, altitude, m_model.Value(0).light);
        LightFromAngles(angle, altitude, m_model.Value(1).light);
        m_model.Invalidate();
        PlaceBall();
        ApplyToPreview();
        return true;
    }
    return false;
}

int32_t CWndFX_Bevel::ReleaseFocus(int32_t index)
{
    // The base handles focus first, and its result is returned whatever happens below.
    const int32_t previous = CWndFX_Ranged::ReleaseFocus(index);
    if (!m_created)
        return previous;
    // The ranges match the notification handlers: opacity 0..100, angle 0..359, altitude 1..90.
    // Other controls are left alone. Example: typing 400 in the angle edit is rewritten as 359.
    int32_t lo = 0, hi = 0;
    if (index == m_opacityEdit[0] || index == m_opacityEdit[1])
        hi = 100;
    else if (index == m_angleEdit)
        hi = 359;
    else if (index == m_altEdit)
        lo = 1, hi = 90;
    else
        return previous;
    CQWF_CtrlEditLine* e = EditAt(index);
    if (e) {
        // The clamped text is written back with notification on, and an update is scheduled.
        SetNumberText(e, std::clamp(ReadWholeNumber(e->GetText().GetBuffer()), lo, hi), true);
        ScheduleUpdate(kStandardDelay);
    }
    return previous;
}
