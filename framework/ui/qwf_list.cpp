/*
 * Draws a skinned list whose looks for each state (normal, highlighted, working, disabled,
 * selected) come from storage under a folder named after the control. Those looks go onto an RGBA
 * back layer spanning the control and a text layer over the text rectangle. Items live in two
 * collections kept in step: m_records holds heap Item records with the selection flag and data,
 * and m_items holds the strings. Draw picks the state's look, paints highlight rows for selected
 * items, joins the visible texts into the text layer and passes a new top item to the attached
 * scroll bar, whose notices come back through OnChildNotify. Mouse, keys, focus and a hover timer
 * change the selection through SelectItem and the look through Draw.
 */
#include "framework/ui/qwf_list.h"

#include <algorithm>
#include <new>

#include "framework/core/qwf_storage.h"
#include "framework/imaging/qwf_font.h"
#include "framework/ui/qwf_controlhover.h"
#include "framework/ui/qwf_scrollbar.h"
#include "framework/ui/qwf_window.h"

namespace {
// Skin key suffixes, indexed by element kind.
const char* const kElementNames[] = {"Normal", "Highlighted", "Working", "Disabled", "Selected"};
}

CQWF_CtrlList::CQWF_CtrlList() { m_kind = QWF_CTRL_LIST; }

CQWF_CtrlList::~CQWF_CtrlList()
{
    if (m_hoverTimer) KillTimer(kHoverSlot);
    FreeItems();
}

// Deletes each heap Item in m_records and empties both collections together, since m_items entries
// carry record indices and must not outlive their records.
void CQWF_CtrlList::FreeItems()
{
    // Last first, so that no removal moves the others.
    while (const size_t n = m_records.GetCount()) {
        delete static_cast<Item*>(m_records.GetAt(n - 1));
        m_records.RemoveAt(n - 1);
    }
    m_records.RemoveAll();
    m_items.RemoveAll();
}

bool CQWF_CtrlList::Create(CQWF_Window* window, int32_t index, const char* name, CQWF_Storage* storage)
{
    if (!CQWF_Control::Create(window, index, name, storage)) return false;
    CQWF_String folder;
    // Keys are built under this folder; for a list named Files one key is
    // UIResources>Lists>Files>Background_Normal.
    folder.Format("UIResources>Lists>%s", GetName());
    // Loads one skin element into e, filling its rectangle and block, and reports whether pixels
    // came back.
    auto load = [&](const char* prefix, uint8_t kind, Element& e) {
        CQWF_String key;
        key.Format("%s>%s%s", folder.GetBuffer(), prefix, kElementNames[kind]);
        e.pixels = LoadSkinElement(key.GetBuffer(), e.rect, e.block);
        return e.pixels != nullptr;
    };
    // The control's rectangle is the union of the background states; Normal starts it.
    bool any = false;
    // Example: Normal at {0,0,100,50} and Highlighted at {0,0,110,40} give the control
    // {0,0,110,50}.
    for (uint8_t k = kNormal; k <= kDisabled; ++k) {
        if (!load("Background_", k, m_background[k])) continue;
        const QWF_Rect& r = m_background[k].rect;
        if (!any) {
            m_rect = r;
            any = true;
        } else {
            m_rect = {std::min(m_rect.left, r.left), std::min(m_rect.top, r.top), std::max(m_rect.right, r.right),
                      std::max(m_rect.bottom, r.bottom)};
        }
    }
    // Selected is loaded outside the loop so it never widens the control's rectangle.
    load("Background_", kSelected, m_background[kSelected]);
    for (uint8_t k = kNormal; k < kElementKinds; ++k) load("Foreground_", k, m_foreground[k]);
    // The normal looks are the fallback of every state, so the list cannot be drawn without them.
    bool complete = m_background[kNormal].pixels && m_background[kSelected].pixels && m_foreground[kNormal].pixels &&
                    m_foreground[kSelected].pixels;
    static const char* const kSides[4] = {">Rect Left", ">Rect Top", ">Rect Right", ">Rect Bottom"};
    int32_t sides[4] = {0, 0, 0, 0};
    // Reads the four text-rectangle sides as 16-bit words; the loop stops at the first missing
    // side or when there is no storage, leaving complete false.
    for (int i = 0; i < 4 && complete; ++i) {
        uint16_t word = 0;
        complete = m_storage && m_storage->GetWord(CQWF_String::Concat(folder, kSides[i]).GetBuffer(), word);
        sides[i] = word;
    }
    m_textRect = {sides[0], sides[1], sides[2], sides[3]};
    if (!complete || QWF_RectIsEmpty(m_textRect)) {
        SetError(QWF_ERR_SKIN);
        return false;
    }
    // The text layer spans the text rectangle and the back layer the whole control; both sizes are
    // narrowed to 16 bits.
    if (!m_textLayer.Create(static_cast<int16_t>(m_textRect.left), static_cast<int16_t>(m_textRect.top), 1,
                            static_cast<uint16_t>(m_textRect.right - m_textRect.left),
                            static_cast<uint16_t>(m_textRect.bottom - m_textRect.top)) ||
        !m_backLayer.Create(static_cast<int16_t>(m_rect.left), static_cast<int16_t>(m_rect.top),
                            static_cast<uint16_t>(m_rect.right - m_rect.left), static_cast<uint16_t>(m_rect.bottom - m_rect.top),
                            QWF_IMAGE_RGBA)) {
        SetError(QWF_ERR_MEMORY);
        return false;
    }
    // The back layer starts cleared, so parts no element covers stay at zero.
    m_backLayer.Fill(0);
    // A failed AddLayer reports the window's own error, or a memory error when the window gives
    // none.
    if (m_window && (m_window->AddLayer(&m_backLayer) == -1 || m_window->AddLayer(&m_textLayer) == -1)) {
        SetError(m_window->GetError() ? m_window->GetError() : static_cast<int16_t>(QWF_ERR_MEMORY));
        return false;
    }
    // m_created must be set before Draw, which does nothing without it.
    m_created = true;
    Draw(QWF_STATE_NORMAL);
    return true;
}

// Before Create succeeds the control claims the whole-rect value.
QWF_Rect CQWF_CtrlList::GetRect() { return m_created ? m_rect : QWF_WHOLE_RECT; }

// Invalidates and redraws only the back layer's rectangle, which spans the whole control.
void CQWF_CtrlList::Redraw()
{
    if (!m_created || !m_window) return;
    QWF_Rect r;
    m_backLayer.GetRect(r);
    m_window->InvalidateRect(r.left, r.top, r.right, r.bottom);
    m_window->Redraw(r);
}

bool CQWF_CtrlList::HitTest(int32_t x, int32_t y)
{
    // Only the text rectangle takes hits, not the rest of the control.
    if (!m_created) return false;
    return QWF_RectHolds16(m_textRect, x, y);
}

// --- drawing ---

void CQWF_CtrlList::Draw(int32_t state)
{
    if (!m_created) return;
    // Full opacity first, so only the disabled fallback below fades a layer.
    m_backLayer.SetOpacity(255);
    m_textLayer.SetOpacity(255);
    // kCurrentState and kScrollDrag repaint the stored look, for example after an item changed,
    // without changing m_state.
    const int32_t shown = state == kCurrentState || state == kScrollDrag ? m_state : state;
    const uint8_t kind = shown == QWF_STATE_HIGHLIGHTED ? kHighlighted
                         : shown == QWF_STATE_PRESSED   ? kWorking
                         : shown == QWF_STATE_DISABLED  ? kDisabled
                                                        : kNormal;
    // A state without its own element falls back to the Normal one.
    const Element* back = m_background[kind].pixels ? &m_background[kind] : &m_background[kNormal];
    const Element* fore = m_foreground[kind].pixels ? &m_foreground[kind] : &m_foreground[kNormal];
    // A state without its own disabled look shows the normal one faded.
    if (kind == kDisabled && !m_background[kDisabled].pixels) m_backLayer.SetOpacity(m_disabledOpacity);
    if (kind == kDisabled && !m_foreground[kDisabled].pixels) m_textLayer.SetOpacity(m_disabledOpacity);
    // Asking again for the state already stored changes only the opacity; nothing is repainted.
    if (state == m_state) return;

    BlitSkinElement(&m_backLayer, back->rect.left - m_rect.left, back->rect.top - m_rect.top, back->pixels, back->rect, 0, 0);
    // Special states never overwrite m_state, so later calls still know the real state.
    if (state != kCurrentState && state != kScrollDrag) m_state = static_cast<uint8_t>(state);
    BlitSkinElement(&m_textLayer, 0, 0, fore->pixels, fore->rect, 0, 0);

    const int32_t count = GetCount();
    const int32_t textHeight = m_textRect.bottom - m_textRect.top;
    // Selection rows are painted only while focused, or always with m_showUnfocused; row i sits at
    // y = m_textY + m_lineHeight * (i - m_top), e.g. 2 + 16 * 3 = 50.
    if (m_focused || m_showUnfocused) {
        const Element& selFore = m_foreground[kSelected];
        const Element& selBack = m_background[kSelected];
        for (int32_t i = m_top; i < count && i < m_top + m_visibleLines; ++i) {
            if (!ItemAt(i)->selected) continue;
            const int32_t y = m_textY + m_lineHeight * (i - m_top);
            BlitSkinElement(&m_textLayer, 0, y, selFore.pixels, selFore.rect, y, m_lineHeight);
            // Not past the text rectangle's bottom: a row starting there copies nothing.
            BlitSkinElement(&m_backLayer, selBack.rect.left - m_rect.left, m_textRect.top + y - m_rect.top, selBack.pixels,
                            selBack.rect, y, std::min<int32_t>(m_lineHeight, textHeight - y));
            // In single selection the first selected row ends the loop.
            if (!m_multiple) break;
        }
    }

    m_joined = "";
    // Joins one more line than the visible count, each ending in a newline; an item without a
    // string still adds its empty line, so later rows keep their places.
    for (int32_t i = m_top; i < count && i <= m_top + m_visibleLines; ++i) {
        const CQWF_String* text = m_items.GetStringPtr(static_cast<size_t>(i));
        if (text) m_joined += *text;
        m_joined += "\n";
    }
    m_textLayer.SetText(m_joined.GetBuffer(), 0, static_cast<int16_t>(m_lineHeight), m_textX, m_textY);
    Redraw();

    // The bar hears of a new top only when it changed; during a drag the bar itself set it, so it
    // is not set back.
    if (m_top != m_lastTop) {
        m_lastTop = m_top;
        if (state != kScrollDrag) SetScrollPos(m_top);
    }
}

// With 40 items and seven visible lines the bar gets range 40 and page 6.
void CQWF_CtrlList::ResetScrollRange()
{
    // Range: the items; page: the lines that show whole. The bar keeps its position within the
    // new range and tells it back, so the top item follows.
    if (m_scrollBar) m_scrollBar->SetRange(static_cast<uint32_t>(GetCount()), static_cast<uint32_t>(std::max(m_visibleLines - 1, 0)));
}

void CQWF_CtrlList::SetScrollPos(int32_t top)
{
    // The bar takes unsigned positions, so a negative top is sent as 0.
    if (m_scrollBar) m_scrollBar->SetPos(static_cast<uint32_t>(std::max(top, 0)));
}

// --- items ---

void CQWF_CtrlList::AttachScrollBar(bool multipleSelection, bool showSelectionUnfocused, uint16_t lineHeight, int16_t textX,
                                    int16_t textY, int32_t scrollBarIndex)
{
    m_multiple = multipleSelection;
    m_showUnfocused = showSelectionUnfocused;
    // A line is at least one pixel high: the visible lines are counted by dividing by it.
    m_lineHeight = std::max<uint16_t>(lineHeight, 1);
    m_textX = textX;
    m_textY = textY;
    m_scrollBarIndex = scrollBarIndex;
    CQWF_Control* bar = GetSiblingControl(scrollBarIndex);
    if (bar && bar->GetKind() != QWF_CTRL_SCROLLBAR) bar = nullptr;  // only a scroll bar scrolls it
    m_scrollBar = static_cast<CQWF_CtrlScrollBar*>(bar);
    if (m_scrollBar) {
        // The bar is made to notify this list, so its value changes reach OnChildNotify.
        m_scrollBar->SetParent(this);
        m_scrollBar->SetNotifyParent(true);
    }
    // Counts whole lines plus a partial one: a 100-pixel text rectangle with 16-pixel lines gives
    // 100 / 16 + 1 = 7. Before Create the count is left as it was.
    if (m_created) m_visibleLines = (m_textRect.bottom - m_textRect.top) / m_lineHeight + 1;
}

int32_t CQWF_CtrlList::AddItem(const char* text, bool selected, uint32_t data, bool noRedraw)
{
    // Each item is a heap record of selection flag and data; its text lives in m_items, tagged
    // with the record's index.
    Item* item = new (std::nothrow) Item{selected ? 1u : 0u, data};
    if (!item) {
        SetError(QWF_ERR_MEMORY);
        return -1;
    }
    // The record's position is the returned index; if the string cannot be added the record is
    // taken back out, so both collections stay the same length.
    const int64_t record = m_records.Add(item);
    if (record < 0) {
        delete item;
        SetError(QWF_ERR_MEMORY);
        return -1;
    }
    if (m_items.Add(CQWF_String(text ? text : ""), static_cast<uint32_t>(record)) < 0) {
        m_records.RemoveAt(static_cast<size_t>(record));
        delete item;
        SetError(QWF_ERR_MEMORY);
        return -1;
    }
    // noRedraw lets a caller add many items and refresh once afterwards.
    if (!noRedraw) Refresh();
    return static_cast<int32_t>(record);
}

bool CQWF_CtrlList::SetItem(int32_t index, const char* text, const bool* selected, const uint32_t* data, bool redraw)
{
    // Null pointers leave their field as it is; out-of-range indices change nothing and return
    // false.
    if (index < 0 || index >= GetCount()) return false;
    Item* item = ItemAt(index);
    if (text) m_items.SetAt(static_cast<size_t>(index), CQWF_String(text), static_cast<uint32_t>(index));
    if (selected) item->selected = *selected ? 1 : 0;
    if (data) item->data = *data;
    if (redraw) Draw(kCurrentState);
    return true;
}

bool CQWF_CtrlList::GetItem(int32_t index, CQWF_String* text, bool* selected, uint32_t* data) const
{
    if (index < 0 || index >= GetCount()) return false;
    const Item* item = ItemAt(index);
    // Only the non-null outputs are written.
    if (text) m_items.GetAtInto(static_cast<size_t>(index), *text);
    if (selected) *selected = item->selected != 0;
    if (data) *data = item->data;
    return true;
}

int32_t CQWF_CtrlList::GetSelection() const
{
    // Returns the lowest selected index, or -1 when none is; with multiple selection the others
    // are not reported.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (ItemAt(i)->selected) return i;
    return -1;
}

void CQWF_CtrlList::SetFont(CQWF_Font* font)
{
    // The font goes straight onto the text layer, then the current look is repainted with it.
    m_textLayer.m_font = font;
    Draw(kCurrentState);
}

void CQWF_CtrlList::ScrollIntoView()
{
    // With seven visible lines, top 10 and anchor 16 (16 >= 10 + 6), top becomes min(16, 11) = 11,
    // putting the anchor on the sixth row, the last whole one.
    if (m_anchor >= m_top + m_visibleLines - 1) {
        // The anchor becomes the last whole line; with no whole line it stands at the top.
        m_top = std::min(m_anchor, m_anchor - m_visibleLines + 2);
    } else if (m_anchor < m_top) {
        m_top = m_anchor;
    }
}

// Walks from from to to inclusive in either direction, skipping indices outside the list, and the
// anchor ends on the last index touched: from -2 to 1 over five items selects 0 and 1 and anchors
// 1. toggle flips each item instead of setting it.
void CQWF_CtrlList::SelectItem(int32_t from, int32_t to, bool clearFirst, bool toggle, bool scrollIntoView, bool redraw,
                               bool notify)
{
    const int32_t count = GetCount();
    if (clearFirst)
        for (int32_t i = 0; i < count; ++i) ItemAt(i)->selected = 0;
    bool touched = false;
    const int32_t step = to >= from ? 1 : -1;
    for (int32_t i = from;; i += step) {
        if (i >= 0 && i < count) {
            Item* item = ItemAt(i);
            item->selected = toggle ? !item->selected : 1;
            m_anchor = i;
            touched = true;
        }
        if (i == to) break;
    }
    // Scrolling follows only when some item was really touched, so an all-out-of-range call leaves
    // the view alone.
    if (scrollIntoView && touched) ScrollIntoView();
    if (redraw) Draw(kCurrentState);
    if (notify) Notify(QWF_NOTIFY_SELECTION, nullptr);
}

void CQWF_CtrlList::DeselectAll(bool redraw, bool notify)
{
    for (int32_t i = 0; i < GetCount(); ++i) ItemAt(i)->selected = 0;
    if (redraw) Draw(kCurrentState);
    if (notify) Notify(QWF_NOTIFY_SELECTION, nullptr);
}

void CQWF_CtrlList::RemoveAll(bool redraw, bool notify)
{
    FreeItems();
    // Refresh redraws and shrinks the scroll range to the now empty list.
    if (redraw) Refresh();
    if (notify) Notify(QWF_NOTIFY_SELECTION, nullptr);
}

void CQWF_CtrlList::Refresh()
{
    Draw(kCurrentState);
    ResetScrollRange();
}

// --- focus, enabling, hover ---

void CQWF_CtrlList::StartHover()
{
    // Only one hover poll runs; m_hoverTimer keeps what SetTimer returned.
    if (!m_hoverTimer) m_hoverTimer = SetTimer(50, kHoverSlot);
}

void CQWF_CtrlList::StopHover()
{
    if (m_hoverTimer) KillTimer(kHoverSlot);
    m_hoverTimer = false;
}

void CQWF_CtrlList::SetFocus(bool focus)
{
    // Gaining focus ends hover polling and shows the Working look, which stays while focused since
    // mouse moves are then ignored.
    if (focus) {
        if (m_focused) return;
        RequestFocus();
        m_focused = true;
        StopHover();
        Draw(QWF_STATE_PRESSED);
        return;
    }
    if (!m_focused) return;
    DropFocus();
    m_focused = false;
    // On losing focus the look follows the pointer: highlighted with polling restarted when it is
    // over the enabled control, else normal or disabled.
    int32_t x = 0, y = 0;
    if (GetCursorPos(x, y) && HitTestIfEnabled(x, y)) {
        Draw(QWF_STATE_HIGHLIGHTED);
        StartHover();
    } else {
        Draw(m_enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
    }
}

void CQWF_CtrlList::SetEnabled(bool enabled)
{
    // Draw comes last, so the enabled look wins over whatever SetFocus(false) drew.
    CQWF_Control::SetEnabled(enabled);
    if (!enabled) {
        // A disabled list takes no keys: it gives up the focus first.
        if (m_focused) SetFocus(false);
        StopHover();
    }
    Draw(enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
}

void CQWF_CtrlList::HoverCheck()
{
    // Polling goes on while unfocused and the pointer stays over the control; otherwise it stops
    // and an unfocused list drops its highlight.
    if (!m_focused && QWF_PointerOverControl(this)) return;
    StopHover();
    if (!m_focused) Draw(m_enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
}

bool CQWF_CtrlList::OnTimer(uint32_t slot)
{
    if (slot == kHoverSlot) HoverCheck();
    // Every timer slot is reported handled.
    return true;
}

bool CQWF_CtrlList::OnMouseMove(int32_t x, int32_t y, uint32_t)
{
    // While focused the pressed look stays, so pointer moves change nothing.
    if (m_focused) return true;
    if (HitTestIfEnabled(x, y)) {
        Draw(QWF_STATE_HIGHLIGHTED);
        StartHover();
    } else {
        StopHover();
        Draw(m_enabled ? QWF_STATE_NORMAL : QWF_STATE_DISABLED);
    }
    return true;
}

// --- selecting by mouse and keys ---

bool CQWF_CtrlList::OnMouseDown(int32_t x, int32_t y, uint32_t modifiers)
{
    const int32_t width = m_textRect.right - m_textRect.left, height = m_textRect.bottom - m_textRect.top;
    // Coordinates are taken relative to the text origin, and only points strictly inside it
    // select. With textRect.top 40, m_textY 2, y 75 and 16-pixel lines, dy is 33 and the item is
    // m_top + 2; an index past the list's end is skipped by SelectItem.
    const int32_t dx = x - m_textRect.left - m_textX, dy = y - m_textRect.top - m_textY;
    if (!(dx > 0 && dx < width - m_textX && dy > 0 && dy < height - m_textY)) return true;
    const int32_t item = dy / m_lineHeight + m_top;
    // Without multiple selection, or with no modifier, one item is selected alone. Range and
    // toggle together add the span from the anchor; toggle alone flips one item; range alone
    // replaces the selection with the span.
    const bool range = (modifiers & m_rangeMask) != 0, toggle = (modifiers & m_toggleMask) != 0;
    if (!m_multiple || (!range && !toggle))
        SelectItem(item, item, true, false, true, true, true);
    else if (range && toggle)
        SelectItem(m_anchor, item, false, false, true, true, true);
    else if (toggle)
        SelectItem(item, item, false, true, true, true, true);
    else
        SelectItem(m_anchor, item, true, false, true, true, true);
    return true;
}

bool CQWF_CtrlList::OnMouseUp(int32_t, int32_t, uint32_t) { return true; }

bool CQWF_CtrlList::OnMouseWheel(int32_t x, int32_t y, uint32_t modifiers, int32_t steps)
{
    // Wheel steps go to the attached bar, whose new position comes back as a notice; without a bar
    // the wheel is not handled.
    return m_scrollBar ? m_scrollBar->OnMouseWheel(x, y, modifiers, steps) : false;
}

bool CQWF_CtrlList::OnKeyDown(uint32_t code, uint32_t modifiers)
{
    // With seven visible lines a page is 5. Without an anchor, Up, Down and Page Down go to the
    // first item, and Page Up falls below it and is clamped.
    const int32_t last = GetCount() - 1;
    const int32_t a = m_anchor;
    const bool none = a < 0;
    // A page moves by the lines that show whole, and by one line at least.
    const int32_t page = std::max(m_visibleLines - 2, 1);
    int32_t target = 0;
    switch (code) {
    case QWF_KEY_UP: target = none ? 0 : std::max(a - 1, 0); break;
    case QWF_KEY_DOWN: target = none ? 0 : std::min(a + 1, last); break;
    case QWF_KEY_HOME: target = 0; break;
    case QWF_KEY_END: target = last; break;
    case QWF_KEY_PAGEUP: target = a - page; break;  // before the first item: clamped below
    case QWF_KEY_PAGEDOWN: target = none ? 0 : std::min(a + page, last); break;
    default: return false;
    }
    // An empty list swallows the navigation keys without selecting.
    if (last < 0) return true;
    target = std::clamp(target, 0, last);
    // The range modifier extends from the anchor, which may be -1; SelectItem skips that index.
    if (modifiers & m_rangeMask)
        SelectItem(a, target, false, false, true, true, true);
    else
        SelectItem(target, target, true, false, true, true, true);
    return true;
}

bool CQWF_CtrlList::OnChildNotify(int32_t code, int32_t index, const char*, uint8_t, void* data)
{
    // Only value notices from the attached bar at its own index, carrying a position, move the
    // top.
    if (!m_scrollBar || index != m_scrollBarIndex || !data) return false;
    if (code != QWF_NOTIFY_VALUE && code != QWF_NOTIFY_VALUE_CHANGING) return false;
    m_top = static_cast<int32_t>(*static_cast<const uint32_t*>(data));
    // While the value is still changing Draw gets kScrollDrag, so it does not set the bar's
    // position back.
    Draw(code == QWF_NOTIFY_VALUE ? kCurrentState : kScrollDrag);
    return true;
}
