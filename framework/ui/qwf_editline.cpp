/*
 * Implements a single-line text field drawn into one RGBA layer. Create reads its rectangle from
 * the skin; text, caret, selection, font and state changes run Layout, which measures the visible
 * characters, fills the background and selection band, blends glyphs and draws the caret, and then
 * Redraw pushes the layer to the window. The visual state drives both look and behaviour: Pressed
 * means editing, with a caret timer and a scrolling run of visible characters starting at
 * m_firstVisible, while other states show the text from its start. A numeric mode filters typed
 * and pasted characters and lets keys and the wheel step the value. One level of undo swaps the
 * current text with a saved one.
 */
#include "framework/ui/qwf_editline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "framework/core/qwf_storage.h"
#include "framework/imaging/qwf_font.h"
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_controlhover.h"
#include "framework/ui/qwf_window.h"

namespace {

// Packs red into the low byte and alpha into the high byte; Layout unpacks colours the same way.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Indexed by the kBack and kText constants and copied into every new line.
constexpr uint32_t kDefaultColours[CQWF_CtrlEditLine::kColourCount] = {
    Rgba(217, 217, 217, 128),  // normal background
    Rgba(223, 200, 235, 255),  // hover background
    Rgba(255, 255, 255, 255),  // focused background
    Rgba(11, 32, 235, 130),    // selection background
    Rgba(175, 175, 175, 80),   // disabled background
    Rgba(77, 77, 77, 255),     // normal text
    Rgba(30, 30, 30, 255),     // hover text
    Rgba(0, 0, 0, 255),        // focused text
    Rgba(255, 255, 255, 255),  // selected text
    Rgba(0, 0, 0, 80),         // disabled text
};

bool IsWordChar(char c)
{
    // Only ASCII letters and digits are word characters; everything else separates words.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether a numeric line takes the character.
bool NumericAccepts(char c, bool real, bool negatives)
{
    // Only the character's class is checked, not its position or count.
    return (c >= '0' && c <= '9') || (real && c == '.') || (negatives && c == '-');
}

// The leading number of a text, as the C library reads it in the C locale (0 when none).
double ReadDecimal(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    // from_chars takes no leading blanks or '+', so both are skipped here first.
    if (*text == '+') ++text;
    double value = 0;
    const char* end = text;
    while (*end) ++end;
    // With no number, or a result out of range, value keeps its 0; "inf" and "nan" parse but are
    // not finite and become 0 below.
    std::from_chars(text, end, value, std::chars_format::general);
    return std::isfinite(value) ? value : 0;
}

int64_t ReadInteger(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '+') ++text;
    int64_t value = 0;
    const char* end = text;
    while (*end) ++end;
    const auto result = std::from_chars(text, end, value);
    // An out-of-range text saturates to the int32 end of its sign, and every value is then clamped
    // to int32, so "99999999999" reads as 2147483647.
    if (result.ec == std::errc::result_out_of_range)
        value = *text == '-' ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

uint8_t Blend(uint8_t plane, uint32_t inverse, uint32_t k, uint8_t colour)
{
    // A weighted mix over 256, where inverse + k is 255: an opaque colour at full coverage gives k
    // 254 and inverse 1, so (plane + 254 * colour) / 256.
    return static_cast<uint8_t>((inverse * plane + k * colour) / 256);
}

}  // namespace

CQWF_CtrlEditLine::CQWF_CtrlEditLine()
{
    m_kind = QWF_CTRL_EDIT;
    std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), m_colours);
    // The caret blink period comes from the platform, capped to 16 bits; without an app the
    // member's own default stays.
    if (CQWF_App* app = CQWF_App::GetApp()) m_blinkPeriod = static_cast<uint16_t>(std::min<uint32_t>(app->GetCaretBlinkTime(), 65535));
}

CQWF_CtrlEditLine::~CQWF_CtrlEditLine()
{
    if (m_focused) KillTimer(kCaretSlot);  // a control never created has no window and no timer
    // The hover timer is killed only if StartHover actually obtained it.
    if (m_hoverTimer) KillTimer(kHoverSlot);
}

bool CQWF_CtrlEditLine::Create(CQWF_Window* window, int32_t index, const char* name, CQWF_Storage* storage)
{
    if (!CQWF_Control::Create(window, index, name, storage)) return false;
    CQWF_String folder;
    folder.Format("UIResources>Edits>%s", GetName());
    static const char* const kSides[4] = {">Rect Left", ">Rect Top", ">Rect Right", ">Rect Bottom"};
    int32_t sides[4];
    for (int i = 0; i < 4; ++i) {
        uint16_t word = 0;
        // Each side is an unsigned 16-bit word under the control's folder; no storage or any
        // missing side fails with the skin error.
        if (!m_storage || !m_storage->GetWord(CQWF_String::Concat(folder, kSides[i]).GetBuffer(), word)) {
            SetError(QWF_ERR_SKIN);
            return false;
        }
        sides[i] = word;
    }
    const QWF_Rect r{sides[0], sides[1], sides[2], sides[3]};
    // Example: left 10 and right 10 give width 0 and fail.
    if (std::min(r.right - r.left, r.bottom - r.top) < 1) {  // not a column or not a row
        SetError(QWF_ERR_SKIN);
        return false;
    }
    if (!m_layer.Create(static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<uint16_t>(r.right - r.left),
                        static_cast<uint16_t>(r.bottom - r.top), QWF_IMAGE_RGBA)) {
        SetError(m_layer.GetError());
        return false;
    }
    m_layer.Fill(0);
    if (m_window && m_window->AddLayer(&m_layer) < 0) {
        // A window error of 0 is reported as the memory error.
        SetError(m_window->GetError() ? m_window->GetError() : static_cast<int16_t>(QWF_ERR_MEMORY));
        return false;
    }
    m_rect = r;
    // The text area is the rectangle shrunk by the four margins; Measure and Layout work inside
    // it.
    m_textArea = {r.left + m_marginLeft, r.top + m_marginTop, r.right - m_marginRight, r.bottom - m_marginBottom};
    m_created = true;
    // m_created must be set first, since SetVisualState does nothing before it is.
    SetVisualState(QWF_STATE_NORMAL);
    return true;
}

QWF_Rect CQWF_CtrlEditLine::GetRect()
{
    // Before creation the placeholder rectangle; afterwards the layer's own rectangle.
    if (!m_created) return QWF_WHOLE_RECT;
    QWF_Rect r;
    m_layer.GetRect(r);
    return r;
}

void CQWF_CtrlEditLine::Redraw()
{
    if (!m_created || !m_window) return;
    const QWF_Rect r = GetRect();
    m_window->InvalidateRect(r.left, r.top, r.right, r.bottom);
    m_window->Redraw(r);
}

bool CQWF_CtrlEditLine::HitTest(int32_t x, int32_t y)
{
    if (!m_created) return false;
    const QWF_Rect r = GetRect();
    return QWF_RectHolds16(r, x, y);
}

// --- operations of the owner ---

void CQWF_CtrlEditLine::SetText(const char* text, bool notify)
{
    // SaveUndo keeps the current text only when no undo text is already pending.
    SaveUndo();
    m_text = text ? text : "";
    ClearSelection();
    // The selection is cleared and the caret moved to the start; ApplyChange then lays out and,
    // when asked, notifies the owner.
    m_caret = 0;
    ApplyChange(notify);
}

void CQWF_CtrlEditLine::SetCaretPos(int32_t index)
{
    // Clamped to 0 through Length, so -5 gives 0 and an index past the end gives the end.
    m_caret = std::clamp(index, 0, Length());
    Layout();
    Redraw();
}

void CQWF_CtrlEditLine::SetNumeric(bool numeric, bool negativesAllowed, bool real, bool readOnly, int16_t verticalOffset,
                                   bool tabEndsEditing)
{
    m_step = 0;
    m_numeric = numeric;
    m_negatives = negativesAllowed;
    m_real = real;
    m_editable = !readOnly;
    m_tabEnds = tabEndsEditing;
    m_verticalOffset = verticalOffset;
    // The step stays 0 unless the line is numeric, which turns stepping off everywhere; numeric
    // lines step by 0.1 when real and 1 otherwise.
    if (numeric) m_step = real ? 0.1 : 1.0;
}

void CQWF_CtrlEditLine::SetDrawParams(uint32_t backNormal, uint32_t backHover, uint32_t backFocused, uint32_t backSelection,
                                      uint32_t backDisabled, uint32_t textNormal, uint32_t textHover, uint32_t textFocused,
                                      uint32_t textSelected, uint32_t textDisabled)
{
    const uint32_t colours[kColourCount] = {backNormal, backHover,   backFocused, backSelection, backDisabled,
                                            textNormal, textHover,   textFocused, textSelected,  textDisabled};
    std::copy(std::begin(colours), std::end(colours), m_colours);
    Redraw();
}

void CQWF_CtrlEditLine::SetFont(CQWF_Font* font)
{
    m_font = font;
    Layout();
    Redraw();
}

void CQWF_CtrlEditLine::SetTextVisible(bool visible)
{
    // Hides or shows the layer itself; the layout is still rebuilt.
    m_layer.SetVisible(visible ? 1 : 0);
    Layout();
    Redraw();
}

bool CQWF_CtrlEditLine::GetSelection(int32_t& start, int32_t& end) const
{
    start = m_selStart;
    end = m_selEnd;
    // start and end are written even with nothing selected; the result says whether they mark a
    // selection.
    return HasSelection();
}

void CQWF_CtrlEditLine::StepValue(int32_t n)
{
    if (!m_numeric || m_step == 0) return;
    if (m_real) {
        double value = ReadDecimal(m_text.GetBuffer()) + n * m_step;
        // A negative value is raised to 0 when negatives are off: "0.0" stepped by -1 gives -0.1,
        // then 0, shown as "0.0".
        if (!m_negatives && value < 0) value = 0;
        // A real line's step is always 0.1 (SetNumeric): it shows one decimal.
        CQWF_String text;
        text.Format("%.1f", value);
        SetText(text.GetBuffer(), true);
        return;
    }
    // Worked in 64 bits so n times the step cannot overflow before clamping: 2147483647 + 1 stays
    // 2147483647, and -3 with negatives off becomes 0.
    int64_t value = ReadInteger(m_text.GetBuffer()) + static_cast<int64_t>(n) * static_cast<int64_t>(m_step);
    value = std::clamp<int64_t>(value, m_negatives ? std::numeric_limits<int32_t>::min() : 0, std::numeric_limits<int32_t>::max());
    CQWF_String text;
    text.Format("%d", static_cast<int>(value));
    SetText(text.GetBuffer(), true);
}

// --- state, focus, enabling ---

void CQWF_CtrlEditLine::SetVisualState(uint8_t state)
{
    // Nothing happens before creation or for the state already held; SetFocus sets m_state to 255
    // first so Pressed always lays out again.
    if (!m_created || state == m_state) return;
    m_state = state;
    Layout();
    Redraw();
}

void CQWF_CtrlEditLine::StartHover()
{
    // m_hoverTimer records whether SetTimer succeeded, so a failed start is tried again on the
    // next move.
    if (!m_hoverTimer) m_hoverTimer = SetTimer(50, kHoverSlot);
}

void CQWF_CtrlEditLine::StopHover()
{
    if (m_hoverTimer) KillTimer(kHoverSlot);
    m_hoverTimer = false;
}

void CQWF_CtrlEditLine::SetFocus(bool focus)
{
    if (focus) {
        if (m_focused) return;
        RequestFocus();
        m_focused = true;
        StopHover();
        // Focusing selects the whole text with the caret at its start, and keeps copies of the
        // text for Escape and for undo.
        SelectRange(0, Length());
        m_caret = 0;
        m_firstVisible = 0;
        // m_clickReady stays false until the next mouse up, so the focusing click neither extends
        // nor clears the select-all.
        m_clickReady = false;
        // 255 is none of the state values, so the next line always lays out, even when the state
        // was already Pressed.
        m_state = 255;
        SetVisualState(QWF_STATE_PRESSED);
        // OnTimer toggles the caret on each tick of this timer.
        SetTimer(m_blinkPeriod, kCaretSlot);
        m_escapeText = m_text;
        m_undoText = m_text;
        m_undoSaved = false;
        return;
    }
    if (!m_focused) return;
    DropFocus();
    m_focused = false;
    KillTimer(kCaretSlot);
    m_firstVisible = 0;
    m_dragSelecting = false;
    int32_t x = 0, y = 0;
    // After losing focus the look follows the pointer: highlighted with a hover timer while over
    // the enabled line, else normal or disabled.
    if (GetCursorPos(x, y) && HitTestIfEnabled(x, y)) {
        SetVisualState(QWF_STATE_HIGHLIGHTED);
        StartHover();
    } else {
        SetVisualState(m_enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
    }
}

void CQWF_CtrlEditLine::SetEnabled(bool enabled)
{
    CQWF_Control::SetEnabled(enabled);
    if (enabled) {
        int32_t x = 0, y = 0;
        if (!GetCursorPos(x, y)) x = y = QWF_WHOLE;
        // Re-enabling runs a pointer move at the pointer's place (or the placeholder point), so
        // the state is chosen as for any move.
        OnMouseMove(x, y, 0);
        return;
    }
    // A disabled line takes no keys: it gives up the focus first.
    if (m_focused) SetFocus(false);
    StopHover();
    SetVisualState(QWF_STATE_DISABLED);
}

void CQWF_CtrlEditLine::HoverCheck()
{
    // The hover timer keeps running only while the line is unfocused and under the pointer;
    // otherwise it stops, and an unfocused line returns to normal or disabled.
    if (!m_focused && QWF_PointerOverControl(this)) return;
    StopHover();
    if (!m_focused) SetVisualState(m_enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
}

bool CQWF_CtrlEditLine::OnTimer(uint32_t slot)
{
    if (slot == kHoverSlot) {
        HoverCheck();
    } else if (slot == kCaretSlot) {
        // Each caret tick XORs the caret on or off and pushes the layer.
        DrawCaret();
        Redraw();
    }
    return true;
}

// --- layout and drawing ---

void CQWF_CtrlEditLine::Measure()
{
    // Fills m_charX with each visible glyph's left edge from m_firstVisible on, and m_charWidth
    // with its width. Example: area left 10 and a glyph with left 1, width 6 and spacing 1 give an
    // entry at 11, and the next glyph starts from 18. A final entry holds the pen position after
    // the last glyph, where a caret at the end of the visible run stands.
    m_charX.RemoveAll();
    m_charWidth.RemoveAll();
    int32_t x = m_textArea.left;
    int32_t count = 0;
    const char* text = m_text.GetBuffer();
    for (int32_t i = m_firstVisible; i < Length(); ++i) {
        int8_t left = 0, spacing = 0, top = 0;
        uint8_t width = 0, height = 0;
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (!m_font->GetGlyph(c, left, spacing, top, width, height)) {  // a character the font lacks
            left = spacing = 0;
            width = 0;
        }
        const int32_t at = x + left;
        // A glyph whose advance would pass the right edge ends the run, so m_visibleCount counts
        // whole glyphs only.
        if (at + width + spacing > m_textArea.right) break;
        m_charX.Add(at);
        m_charWidth.Add(width);
        x = at + width + spacing;
        ++count;
    }
    m_charX.Add(x);
    m_charWidth.Add(5);
    m_visibleCount = count;
}

void CQWF_CtrlEditLine::Layout()
{
    if (!m_created || !m_font || !m_font->IsLoaded()) return;
    const bool editing = m_state == QWF_STATE_PRESSED;
    // While editing, the run moves right one character per measurement until it reaches the caret:
    // with caret 30 and 20 characters fitting each time, m_firstVisible ends at 10.
    if (editing) {
        if (m_caret < m_firstVisible) m_firstVisible = m_caret;
        for (;;) {
            Measure();
            if (m_firstVisible + m_visibleCount >= m_caret) break;
            ++m_firstVisible;
        }
    } else {
        // Outside editing the text always shows from its first character.
        m_firstVisible = 0;
        Measure();
    }

    // Highlighted wins over the others, Pressed is editing, and Normal or any other state takes
    // the normal colours.
    const uint32_t back = m_state == QWF_STATE_HIGHLIGHTED ? m_colours[kBackHover]
                          : editing                        ? m_colours[kBackFocused]
                          : m_state == QWF_STATE_DISABLED  ? m_colours[kBackDisabled]
                                                           : m_colours[kBackNormal];
    const uint32_t ink = m_state == QWF_STATE_HIGHLIGHTED ? m_colours[kTextHover]
                         : editing                        ? m_colours[kTextFocused]
                         : m_state == QWF_STATE_DISABLED  ? m_colours[kTextDisabled]
                                                          : m_colours[kTextNormal];
    m_layer.Fill(back);

    // Layer coordinates of the text area.
    const int32_t ox = m_rect.left, oy = m_rect.top;
    const QWF_Rect area{m_textArea.left - ox, m_textArea.top - oy, m_textArea.right - ox, m_textArea.bottom - oy};
    const int32_t last = m_firstVisible + m_visibleCount;
    if (editing && HasSelection()) {
        // The band runs from the measured left of the selection's start to that of its end, each
        // taking the area's edge when it lies outside the visible run, then is clipped to the area
        // in layer coordinates.
        const int32_t from = m_selStart < m_firstVisible ? m_textArea.left
                             : m_selStart > last         ? m_textArea.right
                                                         : m_charX.GetAt(static_cast<size_t>(m_selStart - m_firstVisible));
        // An end before the first visible character takes entry 0.
        const int32_t to = m_selEnd > last ? m_textArea.right : m_charX.GetAt(static_cast<size_t>(std::max(m_selEnd - m_firstVisible, 0)));
        QWF_Rect band{std::max(from - ox, area.left), area.top, std::min(to - ox, area.right), area.bottom};
        m_layer.Fill(m_colours[kBackSelection], 255, band);  // an empty band fills nothing
    }

    int16_t baseOffset = 0, bottom = 0;
    // The base offset, plus the vertical offset from SetNumeric and each glyph's top, places
    // glyphs on one baseline.
    m_font->GetLineMetrics(baseOffset, bottom);
    const int32_t W = m_layer.GetWidth();
    uint8_t* planes[4] = {m_layer.GetPlane(0), m_layer.GetPlane(1), m_layer.GetPlane(2), m_layer.GetPlane(3)};
    const char* text = m_text.GetBuffer();
    for (int32_t i = m_firstVisible; i < last; ++i) {
        int8_t left = 0, spacing = 0, top = 0;
        uint8_t gw = 0, gh = 0;
        const uint8_t c = static_cast<uint8_t>(text[i]);
        const uint8_t* cover = m_font->GetGlyph(c, left, spacing, top, gw, gh);
        if (!cover) continue;  // a character the font lacks, or a glyph without width or height, blends nothing
        // While editing, selected characters take the selected-text colour; all others take the
        // state's ink.
        const uint32_t colour = editing && HasSelection() && i >= m_selStart && i < m_selEnd ? m_colours[kTextSelected] : ink;
        const uint8_t rgb[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16)};
        const uint32_t alpha = colour >> 24;
        const int32_t x0 = m_charX.GetAt(static_cast<size_t>(i - m_firstVisible)) - ox;
        const int32_t y0 = area.top + baseOffset + m_verticalOffset + top;
        // Glyph pixels are clipped to the text area, so no glyph draws outside it.
        const int32_t cx0 = std::max(x0, area.left), cx1 = std::min(x0 + gw, area.right);
        const int32_t cy0 = std::max(y0, area.top), cy1 = std::min(y0 + gh, area.bottom);
        for (int32_t y = cy0; y < cy1; ++y) {
            const uint8_t* src = cover + static_cast<size_t>(y - y0) * gw;
            for (int32_t x = cx0; x < cx1; ++x) {
                const uint32_t cov = src[x - x0];
                if (!cov) continue;
                // Coverage scales the colour's alpha: alpha 128 at coverage 255 gives k 127 and
                // inverse 128, close to an even mix.
                const uint32_t k = alpha * cov / 256, inverse = 255 - k;
                const size_t at = static_cast<size_t>(y) * W + x;
                for (int p = 0; p < 3; ++p) planes[p][at] = Blend(planes[p][at], inverse, k, rgb[p]);
                // Alpha grows as the remaining transparency shrinks by inverse / 256: with inverse
                // 1, a pixel of alpha 0 becomes 255 - 255 / 256 = 255.
                planes[3][at] = static_cast<uint8_t>(255 - ((255 - planes[3][at]) * inverse / 256));
            }
        }
    }
    // The fill erased any caret, so the flag is reset before the caret is drawn again.
    m_caretDrawn = false;
    DrawCaret();
}

void CQWF_CtrlEditLine::DrawCaret()
{
    // No caret is drawn while a selection shows or while the line is unfocused.
    if (!m_created || !m_font || !m_focused || HasSelection()) return;
    // The caret's place among the measured starts (one more than the visible characters); one
    // before the first visible wraps to a large index.
    if (static_cast<size_t>(m_caret - m_firstVisible) >= m_charX.GetCount()) return;
    // The caret straddles the character's left edge, is kept inside the text area's left side and
    // clipped to the layer; drawing it by XOR means the same call erases it again.
    int32_t column = m_charX.GetAt(static_cast<size_t>(m_caret - m_firstVisible)) - (m_caretWidth / 2 + 1);
    column = std::max(column, m_textArea.left) - m_rect.left;
    const int32_t W = m_layer.GetWidth(), H = m_layer.GetHeight();
    const int32_t x0 = std::max(column, 0), x1 = std::min(column + m_caretWidth, W);
    const int32_t y0 = std::max(m_textArea.top - m_rect.top, 0), y1 = std::min(m_textArea.bottom - m_rect.top, H);
    for (int p = 0; p < 3; ++p) {
        uint8_t* plane = m_layer.GetPlane(p);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) plane[static_cast<size_t>(y) * W + x] ^= 0xFF;
    }
    // m_caretDrawn tracks whether the caret is currently XORed in.
    m_caretDrawn = !m_caretDrawn;
}

// Picks the measured position nearest x among the first m_visibleCount + 1 entries; ties go to the
// earlier one. With entries 10, 16, 22 and x 19, both 16 and 22 lie 3 away, so entry 1 wins, and
// it is turned back into a text index capped at the length.
int32_t CQWF_CtrlEditLine::CharAt(int32_t x) const
{
    int32_t best = 0, bestDistance = std::numeric_limits<int32_t>::max();
    const int32_t positions = std::min<int32_t>(m_visibleCount, static_cast<int32_t>(m_charX.GetCount()) - 1);
    for (int32_t i = 0; i <= positions; ++i) {
        const int32_t d = std::abs(x - m_charX.GetAt(static_cast<size_t>(i)));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return std::min(m_firstVisible + best, Length());
}

// --- editing ---

void CQWF_CtrlEditLine::SelectRange(int32_t a, int32_t b)
{
    m_selStart = std::min(a, b);
    m_selEnd = std::max(a, b);
    // A collapsed range clears the selection instead of storing an empty one.
    if (m_selStart == m_selEnd) ClearSelection();
}

int32_t CQWF_CtrlEditLine::MoveCaret(Move move)
{
    // The caret from before the move is returned; Shift uses it as the anchor when a selection
    // starts.
    const int32_t before = m_caret;
    const char* t = m_text.GetBuffer();
    const int32_t n = Length();
    int32_t c = m_caret;
    switch (move) {
    case kCharLeft: c = std::max(c - 1, 0); break;
    case kCharRight: c = std::min(c + 1, n); break;
    case kWordLeft: {
        // Back over the separators before the caret, then over the word before them.
        const std::string_view before(t, static_cast<size_t>(c));
        const auto word = std::find_if(before.rbegin(), before.rend(), IsWordChar);
        // In "ab, cd" with the caret at 4 (before 'c'), the last word character is 'b', and its
        // word starts at 0, so the caret moves to 0.
        c = static_cast<int32_t>(before.rend() - std::find_if_not(word, before.rend(), IsWordChar));
        break;
    }
    case kWordRight: {
        // On over the separators after the caret, then over the word after them.
        const std::string_view after(t + c, static_cast<size_t>(n - c));
        const auto word = std::find_if(after.begin(), after.end(), IsWordChar);
        // In "ab, cd" with the caret at 2, the next word starts at 'c' and ends after 'd', so the
        // caret moves to 6.
        c += static_cast<int32_t>(std::find_if_not(word, after.end(), IsWordChar) - after.begin());
        break;
    }
    case kHome: c = 0; break;
    case kEnd: c = n; break;
    }
    m_caret = c;
    return before;
}

void CQWF_CtrlEditLine::SaveUndo()
{
    // The saved text stays until something clears m_undoSaved.
    if (m_undoSaved) return;
    m_undoText = m_text;
    m_undoSaved = true;
}

void CQWF_CtrlEditLine::ApplyChange(bool notify)
{
    m_caret = std::clamp(m_caret, 0, Length());
    // The caret at the first visible character shows one more before it, when there is one.
    if (m_firstVisible == m_caret) --m_firstVisible;
    // m_firstVisible is then held to 0 through Length - 1 (0 for an empty text); while editing
    // Layout shifts it on to the caret.
    m_firstVisible = std::clamp(m_firstVisible, 0, std::max(Length() - 1, 0));
    Layout();
    Redraw();
    // The owner receives a pointer to the text member itself.
    if (notify) Notify(QWF_NOTIFY_TEXT, &m_text);
}

void CQWF_CtrlEditLine::DeleteSelection()
{
    SaveUndo();
    // Removes the selected span and leaves the caret at its start; the caller lays out.
    m_text.Delete(static_cast<size_t>(m_selStart), static_cast<size_t>(m_selEnd - m_selStart));
    m_caret = m_selStart;
    ClearSelection();
}

void CQWF_CtrlEditLine::InsertAt(int32_t position, const CQWF_String& text)
{
    // The position is clamped into the text, so inserting past the end appends.
    m_text.Insert(static_cast<size_t>(std::clamp(position, 0, Length())), text);
}

void CQWF_CtrlEditLine::SelectAll()
{
    SelectRange(0, Length());
    Layout();
    Redraw();
}

void CQWF_CtrlEditLine::Copy()
{
    if (!HasSelection()) return;
    if (CQWF_App* app = CQWF_App::GetApp())
        app->SetClipboardText(m_text.Mid(static_cast<size_t>(m_selStart), static_cast<size_t>(m_selEnd - m_selStart)).GetBuffer());
}

void CQWF_CtrlEditLine::Cut()
{
    // Copying works on a read-only line too; only the removal needs the line editable.
    Copy();
    if (!m_editable || !HasSelection()) return;
    SaveUndo();
    m_text.Delete(static_cast<size_t>(m_selStart), static_cast<size_t>(m_selEnd - m_selStart));
    ClearSelection();
    ApplyChange(true);
}

void CQWF_CtrlEditLine::Paste()
{
    CQWF_App* app = CQWF_App::GetApp();
    if (!app || !app->IsClipboardTextAvailable()) return;
    // A read-only line beeps only when the clipboard holds text.
    if (!m_editable) {
        app->Beep();
        return;
    }
    CQWF_String clip;
    if (!app->GetClipboardText(clip)) return;
    // A line holds one line of text: control characters (line breaks, tabs) are left out, and a
    // numeric line keeps only what it would take from the keyboard.
    CQWF_String text;
    for (const char* p = clip.GetBuffer(); *p; ++p) {
        if (static_cast<uint8_t>(*p) < 32) continue;
        if (m_numeric && !NumericAccepts(*p, m_real, m_negatives)) continue;
        text += *p;
    }
    int32_t at = m_caret;
    if (HasSelection()) {
        SaveUndo();
        at = m_selStart;
        m_text.Delete(static_cast<size_t>(m_selStart), static_cast<size_t>(m_selEnd - m_selStart));
    }
    InsertAt(at, text);
    // The pasted text ends selected: "abc" pasted at 4 selects 4 to 7, and text filtered down to
    // nothing selects nothing.
    SelectRange(at, at + static_cast<int32_t>(text.GetLength()));
    ApplyChange(true);
}

void CQWF_CtrlEditLine::Undo()
{
    // The two texts are swapped, so a second undo restores what the first removed; the caret
    // returns to the start.
    if (!m_editable) return;
    CQWF_String swap = m_text;
    m_text = m_undoText;
    m_undoText = swap;
    m_undoSaved = false;
    m_caret = 0;
    ClearSelection();
    ApplyChange(true);
}

// --- keys ---

bool CQWF_CtrlEditLine::OnKeyDown(uint32_t code, uint32_t modifiers)
{
    // Which modifiers extend selections or move by words comes from per-line masks.
    const bool shift = (modifiers & m_extendMask) != 0;
    const bool word = (modifiers & m_wordMask) != 0;
    const bool stepping = m_numeric && m_step != 0;
    // Without stepping, Up and Down move the caret like Left and Right.
    if (!stepping) {
        if (code == QWF_KEY_UP) code = QWF_KEY_LEFT;
        if (code == QWF_KEY_DOWN) code = QWF_KEY_RIGHT;
    }
    switch (code) {
    case QWF_KEY_UP: StepValue(shift ? 10 : 1); break;
    case QWF_KEY_DOWN: StepValue(shift ? -10 : -1); break;
    case QWF_KEY_PAGEUP:
        if (stepping) StepValue(10);
        break;
    case QWF_KEY_PAGEDOWN:
        if (stepping) StepValue(-10);
        break;
    case QWF_KEY_LEFT:
    case QWF_KEY_RIGHT:
    case QWF_KEY_HOME:
    case QWF_KEY_END: {
        const Move move = code == QWF_KEY_LEFT    ? (word ? kWordLeft : kCharLeft)
                          : code == QWF_KEY_RIGHT ? (word ? kWordRight : kCharRight)
                          : code == QWF_KEY_HOME  ? kHome
                                                  : kEnd;
        const bool had = HasSelection();
        const int32_t before = MoveCaret(move);
        if (shift) {
            // The anchor is set only when a selection starts; an existing selection keeps its
            // anchor and is reshaped around the new caret.
            if (!had) m_anchor = before;
            SelectRange(m_caret, m_anchor);
        } else {
            ClearSelection();
        }
        Layout();
        Redraw();
        break;
    }
    case QWF_KEY_BACK:
    case QWF_KEY_DELETE: {
        if (!m_editable) break;
        if (HasSelection()) {
            DeleteSelection();
            ApplyChange(true);
            break;
        }
        // At either end nothing is removed, and the owner is told all the same (it reads the
        // field again).
        const int32_t before = m_caret;
        MoveCaret(code == QWF_KEY_BACK ? (word ? kWordLeft : kCharLeft) : (word ? kWordRight : kCharRight));
        const int32_t from = std::min(before, m_caret), to = std::max(before, m_caret);
        // Example: Backspace at caret 5 moves to 4, removes one character from 4 and leaves the
        // caret there; with the word modifier it removes back to the word's start.
        m_caret = from;
        SaveUndo();
        m_text.Delete(static_cast<size_t>(from), static_cast<size_t>(to - from));
        ApplyChange(true);
        break;
    }
    case QWF_KEY_ENTER:
        SetFocus(false);
        // Enter keeps the text and ends editing; it and Escape report false when
        // m_endKeysReachWindow is set.
        return !m_endKeysReachWindow;
    case QWF_KEY_TAB:
        if (m_tabEnds) SetFocus(false);
        break;
    case QWF_KEY_ESCAPE:
        // Escape restores the text kept when focus was taken, then ends editing.
        m_text = m_escapeText;
        ClearSelection();
        m_caret = std::min(m_caret, Length());
        SetFocus(false);
        return !m_endKeysReachWindow;
    default: break;
    }
    return true;
}

bool CQWF_CtrlEditLine::OnKeyUp(uint32_t, uint32_t) { return true; }

bool CQWF_CtrlEditLine::UsesKey(uint8_t key, uint32_t modifiers) const
{
    // Without Alt: Ctrl with Alt types no character, so the line never sees those keys.
    if (!(modifiers & m_clipboardMask) || (modifiers & QWF_MOD_ALT)) return false;
    return key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z';
}

bool CQWF_CtrlEditLine::OnChar(uint32_t character, uint32_t modifiers)
{
    // With the clipboard mask held the character is always consumed: the five listed codes run
    // select all, copy, paste, cut and undo, and every other does nothing.
    if (modifiers & m_clipboardMask) {
        switch (character) {
        case 1: SelectAll(); break;
        case 3: Copy(); break;
        case 22: Paste(); break;
        case 24: Cut(); break;
        case 26: Undo(); break;
        default: break;
        }
        return true;
    }
    if (!m_editable || !m_font) return true;
    // The font's last character is at most 255: what passes fits in a char.
    if (character < m_font->GetFirstChar() || character > m_font->GetLastChar()) return true;
    const char c = static_cast<char>(character);
    if (m_numeric && !NumericAccepts(c, m_real, m_negatives)) return true;
    if (HasSelection()) DeleteSelection();
    // Typing replaces any selection; the flag is cleared after that deletion, so the next SaveUndo
    // stores the text as it then stands.
    m_undoSaved = false;
    m_text.InsertChar(static_cast<size_t>(std::clamp(m_caret, 0, Length())), c);
    ++m_caret;
    ApplyChange(true);
    return true;
}

// --- mouse ---

bool CQWF_CtrlEditLine::OnMouseDown(int32_t x, int32_t, uint32_t modifiers)
{
    // After the first mouse up, an extend click stretches the selection from the anchor and a
    // plain click clears it; the focusing click does neither.
    if (m_clickReady) {
        if (modifiers & m_extendMask) {
            m_caret = CharAt(x);
            SelectRange(m_caret, m_anchor);
            Layout();
            Redraw();
            m_dragSelecting = true;
            return true;
        }
        ClearSelection();
    }
    m_caret = CharAt(x);
    Layout();
    Redraw();
    // The clicked position becomes the anchor, so a drag selects from it.
    m_anchor = m_caret;
    m_dragSelecting = true;
    return true;
}

bool CQWF_CtrlEditLine::OnMouseMove(int32_t x, int32_t y, uint32_t)
{
    if (!m_focused) {
        if (HitTestIfEnabled(x, y)) {
            SetVisualState(QWF_STATE_HIGHLIGHTED);
            StartHover();
        } else {
            StopHover();
            SetVisualState(m_enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
        }
        return true;
    }
    if (!m_dragSelecting) return true;
    const QWF_Rect r = GetRect();
    // Dragging beyond either side scrolls the run one character per move, then remeasures so
    // CharAt sees the new positions.
    if (!HitTest(x, y)) {
        if (x < r.left && m_firstVisible > 0) --m_firstVisible;
        if (x >= r.right && m_firstVisible + m_visibleCount < Length()) ++m_firstVisible;
        Measure();
    }
    // A move that leaves the caret at its character selects nothing new: the pointer trembling
    // between the presses of a double click keeps the word, a focusing click its select-all.
    const int32_t caret = CharAt(x);
    if (caret == m_caret) {
        Layout();
        Redraw();
        return true;
    }
    m_caret = caret;
    SelectRange(m_caret, m_anchor);
    Layout();
    Redraw();
    return true;
}

bool CQWF_CtrlEditLine::OnMouseUp(int32_t, int32_t, uint32_t)
{
    m_clickReady = true;
    m_dragSelecting = false;
    return true;
}

bool CQWF_CtrlEditLine::OnDoubleClick(int32_t, int32_t, uint32_t)
{
    const char* t = m_text.GetBuffer();
    const std::string_view before(t, static_cast<size_t>(m_caret));
    const std::string_view after(t + m_caret, static_cast<size_t>(Length() - m_caret));
    // The caret is on a word when the character after or before it is a word character.
    const bool onWord = (!after.empty() && IsWordChar(after.front())) || (!before.empty() && IsWordChar(before.back()));
    // On a word: the whole word. Between separators: back to the start of the previous word.
    const auto word = onWord ? before.rbegin() : std::find_if(before.rbegin(), before.rend(), IsWordChar);
    const int32_t start = static_cast<int32_t>(before.rend() - std::find_if_not(word, before.rend(), IsWordChar));
    const int32_t end = onWord ? m_caret + static_cast<int32_t>(std::find_if_not(after.begin(), after.end(), IsWordChar) - after.begin())
                               : m_caret;
    SelectRange(start, end);
    Layout();
    Redraw();
    return false;
}

bool CQWF_CtrlEditLine::OnTripleClick(int32_t, int32_t, uint32_t)
{
    SelectAll();
    return true;
}

bool CQWF_CtrlEditLine::OnMouseWheel(int32_t, int32_t, uint32_t modifiers, int32_t steps)
{
    // Only a focused line that steps takes the wheel: one unit per step, or ten with the extend
    // mask.
    if (!m_focused || !m_numeric || m_step == 0) return false;
    StepValue((modifiers & m_extendMask) ? steps * 10 : steps);
    return true;
}
