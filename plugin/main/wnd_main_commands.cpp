// The main window's one command routing: controls, keyboard commands (QWF_NOTIFY_COMMAND) and
// menu items (QWF_NOTIFY_MENU, run by wnd_main_items.cpp). Commands that change pieces, open
// windows or end the run are refused while an effect window is open; every change is wrapped
// for undo (knife flags as a light step, structural layout changes after a full state, piece
// changes between BeginPiecesChange and EndPiecesChange).
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_popupmenu.h"
#include "framework/ui/qwf_slider.h"
#include "plugin/core/qw_pluginmain.h"
#include "plugin/main/filter_app.h"
#include "plugin/main/main_commands.h"  // made from skin/accelerators.skin
#include "plugin/main/main_menu_items.h"
#include "plugin/main/wnd_main.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The effect controls: button and check box name, the command that opens its window and the
// effect type its check box switches.
struct EffectControl {
    const char* name;
    int32_t command;
    int type;
};
// The table is searched front to back by name in OnEffectCheck and OnButton and by command in
// EffectOfCommand. One name serves both the button and the check box of an effect; Find tells them
// apart by the control kind it is given.
const EffectControl kEffectControls[9] = {
    {"Main_FXBevel", qwcmd::kBevel, kEffectBevel},
    {"Main_FXHSL", qwcmd::kHueSaturation, kEffectHsl},
    {"Main_FXBC", qwcmd::kBrightnessContrast, kEffectBrightContrast},
    {"Main_FXBlur", qwcmd::kGaussianBlur, kEffectBlur},
    {"Main_FXMBlur", qwcmd::kMotionBlur, kEffectMotionBlur},
    {"Main_FXOpacity", qwcmd::kOpacity, kEffectOpacity},
    {"Main_FXCOver", qwcmd::kColourOverlay, kEffectColourOverlay},
    {"Main_FXIOver", qwcmd::kImageOverlay, kEffectImageOverlay},
    {"Main_FXStroke", qwcmd::kStroke, kEffectStroke},
};

// The effect type of a command that opens an effect window; -1 for other commands.
int EffectOfCommand(int32_t id)
{
    // RunKeyCommand calls this only for the nine effect commands, each of which is in the table,
    // so the -1 result never reaches its cast to uint8_t.
    for (const EffectControl& fx : kEffectControls)
        if (fx.command == id)
            return fx.type;
    return -1;
}
}  // namespace

// Every notification takes the same route as Press, through OnCommand.
bool CWnd_Main::OnNotify(int32_t code, int32_t index, const char* name, uint8_t kind, void* data)
{
    return OnCommand(code, index, name, kind, data);
}

bool CWnd_Main::OnCommand(int32_t code, int32_t index, const char* name, uint8_t kind, void* data)
{
    (void)name;
    // For a keyboard command the index carries the qwcmd id, not a control index.
    if (code == QWF_NOTIFY_COMMAND)
        return RunKeyCommand(index);
    // A menu item's id arrives as a uint16_t in data. The application first gets the chance to
    // take it as a help item; only when it does not is the item looked up by RunMenuItem.
    if (code == QWF_NOTIFY_MENU && kind == QWF_MENU_KIND && data) {
        const uint16_t id = *static_cast<const uint16_t*>(data);
        if (auto* app = dynamic_cast<CApp*>(CQWF_App::GetApp()); app && app->OnHelpCommand(id, this))
            return true;
        return RunMenuItem(id);
    }
    // Anything else is a control's notification, resolved by its index.
    return OnControl(code, index, kind, data);
}

// Code 0 with null data reaches the button branch of OnControl, which then reads the modifier keys
// held now.
bool CWnd_Main::Press(int32_t index)
{
    // A control not found (-1) is no control: OnControl refuses it.
    return OnCommand(0, index, "", QWF_CTRL_BUTTON, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Controls.

bool CWnd_Main::OnControl(int32_t code, int32_t index, uint8_t kind, void* data)
{
    // An unknown index, including -1 from a failed Find, yields no control and is refused here.
    CQWF_Control* c = GetControl(index);
    if (!c)
        return false;
    // The preview's notifications are always reported as handled. After a draft or final render,
    // the layout overlay is drawn again and the mouse geometry updated.
    if (c == &m_preview) {
        if (code == QWF_NOTIFY_POINTER && data) {
            const auto* p = static_cast<const CQWF_CtrlPreview::Point*>(data);
            UpdateInfoText(p->x, p->y, false);
        } else if (code == QWF_NOTIFY_FINAL_RENDER || code == QWF_NOTIFY_DRAFT_RENDER) {
            RedrawLayout();
            UpdateMouseGeometry();
        } else if (code == QWF_NOTIFY_ZOOM && data) {
            // SetValue without notification keeps the zoom slider in step with the preview's zoom.
            // Without it, the slider's own handling would set the zoom again.
            static_cast<CQWF_CtrlSlider*>(GetControl(Find("Main_Zoom", QWF_CTRL_SLIDER)))
                ->SetValue(*static_cast<uint8_t*>(data), false);
        }
        return true;
    }
    const char* cname = c->GetName();
    // A slider passes its value as a uint32_t in data. QWF_NOTIFY_VALUE_CHANGING marks a value
    // sent while the thumb is still being dragged.
    if (kind == QWF_CTRL_SLIDER && data) {
        const uint32_t value = *static_cast<const uint32_t*>(data);
        const bool dragging = code == QWF_NOTIFY_VALUE_CHANGING;
        if (std::strcmp(cname, "Main_Zoom") == 0) {
            // The zoom level is capped at 8; the last argument is false only while dragging.
            m_preview.SetZoom(static_cast<uint8_t>(std::min<uint32_t>(value, 8)), -1, -1, !dragging);
            return true;
        }
        // The edit line mirrors the slider without notifying back, and the value is stored as a
        // fraction. For example, 37 becomes 0.37 and anything above 100 becomes 1.0. The layout
        // gets the new amplitude only once the thumb is released.
        if (std::strcmp(cname, "Main_RndKnots") == 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
            if (auto* e = static_cast<CQWF_CtrlEditLine*>(GetControl(Find("Main_RndKnots", QWF_CTRL_EDIT))))
                e->SetText(text, false);
            m_randomness = static_cast<float>(std::min<uint32_t>(value, 100)) / 100.0f;
            if (!dragging)
                SetKnotRandomness(m_randomness);
            return true;
        }
        return false;
    }
    // Typed text only moves the slider and stores the fraction; the layout is not redrawn until
    // the value is committed or Randomize is pressed.
    if (kind == QWF_CTRL_EDIT && code == QWF_NOTIFY_TEXT && std::strcmp(cname, "Main_RndKnots") == 0) {
        const CQWF_String text = static_cast<CQWF_CtrlEditLine*>(c)->GetText();
        SetRandomnessPercent(text.GetBuffer());
        return true;
    }
    // By the time the click arrives, the check box already shows its new state.
    if (kind == QWF_CTRL_CHECKBOX && code == QWF_NOTIFY_CLICK)
        return OnEffectCheck(index);
    if (kind == QWF_CTRL_BUTTON && (code == 0 || code == QWF_NOTIFY_CLICK))
        // A click carries the keys held with it; a press forwarded without them takes the keys
        // held now.
        return OnButton(index, data ? *static_cast<const uint32_t*>(data) : GetModifierKeys());
    return false;
}

// The check box is matched to its effect by name. A box that is not an effect box returns false.
bool CWnd_Main::OnEffectCheck(int32_t index)
{
    CQWF_Control* c = GetControl(index);
    for (const EffectControl& fx : kEffectControls) {
        if (std::strcmp(c->GetName(), fx.name) != 0)
            continue;
        // Effect boxes act only in Puzzle mode and while no effect window is open.
        if (m_effectOpen || m_mode != kPuzzleMode)
            return false;
        if (fx.type == kEffectImageOverlay && !ImageOverlayOffered())
            return false;
        // Both pop-up contexts are dropped here. The negative mask makes SelectedEffectMask read
        // the flags anew, and -1 is the piece that SetPiecesEffect receives instead of a pop-up's
        // piece.
        m_effectMask = -1;
        m_contextPiece = -1;
        const bool on = c->GetCheck();
        // The change goes through PiecesChange, so it forms one undo step and the effect boxes are
        // refreshed afterwards.
        PiecesChange([&] { SetPiecesEffectEnabled(fx.type, true, on); });
        return true;
    }
    return false;
}

bool CWnd_Main::OnButton(int32_t index, uint32_t modifiers)
{
    CQWF_Control* c = GetControl(index);
    const char* n = c->GetName();
    auto is = [n](const char* name) { return std::strcmp(n, name) == 0; };
    const bool layout = m_mode == kLayoutMode;
    // Apply sets m_ready before closing, which is the only difference from Cancel. Cancel leaves
    // m_ready as it was.
    if (is("Main_Apply") || is("Main_ApplyLM")) {
        if (m_effectOpen)
            return false;
        m_ready = 1;
        CloseWindow();
        return true;
    }
    if (is("Main_Cancel") || is("Main_CloseX")) {
        if (m_effectOpen)
            return false;
        CloseWindow();
        return true;
    }
    if (is("Main_Help")) {
        if (auto* app = dynamic_cast<CApp*>(CQWF_App::GetApp())) {
            CQWF_PlatformPopupMenu menu;
            if (menu.Create()) {
                app->BuildHelpMenu(menu);
                // This is the place used when the skin has no Main_Help button; MenuPlace moves it
                // under the button when there is one.
                int32_t x = 672, y = 30;
                MenuPlace("Main_Help", x, y);
                menu.Track(this, x, y, true);
            }
        }
        return true;
    }
    if (is("Main_Main") || is("Main_Select") || is("Main_Adjust")) {
        // The numbers follow ShowMainMenu: 0 for Main, 1 for Select, 2 for Adjust.
        ShowMainMenu(is("Main_Main") ? 0 : is("Main_Select") ? 1 : 2);
        return true;
    }
    if (is("Main_Ruler")) {
        ShowContextMenu(kContextMenuX, kContextMenuY, true);
        return true;
    }
    if (is("Main_ShowExtras") || is("Main_HideExtras")) {
        ShowKnotsOrExtras(is("Main_ShowExtras"));
        return true;
    }
    if (is("Main_Relayout"))
        return ItemRelayout(qwmenu::kRelayout);
    // Show and Hide act on the selected knives in Layout mode and on the selected pieces in Puzzle
    // mode. In Puzzle mode, the rectangle returned by the piece view is recomposited inside the
    // change.
    if (is("Main_Show") || is("Main_Hide")) {
        if (m_effectOpen)
            return false;
        const bool show = is("Main_Show");
        if (layout) {
            // In Layout mode, visibility is a knife-flag change, recorded as the light undo step.
            KnifeFlagsChange([&] { m_layout.ShowKnives(show, true); });
            RedrawLayout();
        } else {
            PiecesChange([&] { RecompositePieces(m_pieces->ShowSelectedPieces(show)); });
        }
        return true;
    }
    if (is("Main_RevShowHide")) {
        if (m_effectOpen)
            return false;
        if (layout) {
            KnifeFlagsChange([&] { m_layout.ReverseKnivesVisibility(true); });
            RedrawLayout();
        } else {
            PiecesChange([&] { RecompositePieces(m_pieces->ReverseVisibility()); });
        }
        return true;
    }
    if (is("Main_Export"))
        return ItemExport(qwmenu::kExport);
    // Adding or deleting extra knives is structural. Its full undo state is recorded before the
    // change, unlike KnifeFlagsChange, which snapshots before and records after.
    if (is("Main_AddKnives") || is("Main_DelKnives")) {
        if (!layout || m_effectOpen)
            return false;
        if (is("Main_AddKnives")) {
            m_layout.RecordUndo(0, CLayoutModel::kFullAddExtra);
            m_layout.AddPickedExtraKnife(true);
        } else {
            m_layout.RecordUndo(0, CLayoutModel::kFullDeleteExtra);
            m_layout.DeleteExtraKnives(true, nullptr, 0, false, true);
        }
        RedrawLayout();
        return true;
    }
    if (is("Main_ResetKnots")) {
        if (!layout)
            return false;
        // The slider is set with notification, so its own handling in OnControl updates the edit
        // line and m_randomness as well.
        if (auto* s = static_cast<CQWF_CtrlSlider*>(GetControl(Find("Main_RndKnots", QWF_CTRL_SLIDER))))
            s->SetValue(0, true);
        return true;
    }
    if (is("Main_RndKnots")) {
        if (!layout)
            return false;
        // Randomize applies the stored fraction again, so the knots are redrawn with the same
        // amplitude.
        SetKnotRandomness(m_randomness);
        return true;
    }
    for (const EffectControl& fx : kEffectControls) {
        if (!is(fx.name))
            continue;
        // Shift on an effect button toggles its check box with notification instead of opening the
        // window, and OnEffectCheck then applies the change. This is refused in Layout mode or
        // while an effect window is open.
        if (modifiers & QWF_MOD_SHIFT) {
            CQWF_Control* box = GetControl(Find(fx.name, QWF_CTRL_CHECKBOX));
            if (!box || m_effectOpen || layout)
                return false;
            box->SetCheck(!box->GetCheck(), true);
            return true;
        }
        // Without Shift, the button acts exactly like the effect's keyboard command.
        return RunKeyCommand(fx.command);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keyboard commands.

void CWnd_Main::ZoomTo(int level)
{
    // The level is limited to the slider's range of 0 to 8, with 4 being actual pixels. Zooming in
    // from 8 therefore stays at 8.
    level = std::clamp(level, 0, 8);
    m_preview.SetZoom(static_cast<uint8_t>(level), -1, -1, true);
    if (auto* s = static_cast<CQWF_CtrlSlider*>(GetControl(Find("Main_Zoom", QWF_CTRL_SLIDER))))
        s->SetValue(static_cast<uint32_t>(level), false);
}

// One control serves both modes: knot markers in Layout mode and piece extras in Puzzle mode.
void CWnd_Main::ShowKnotsOrExtras(bool on)
{
    if (m_mode == kLayoutMode) {
        m_layout.ShowKnots(on, false);
        RedrawLayout();
    } else {
        m_pieces->ShowExtras(on, true);
    }
}

void CWnd_Main::ToggleExtras()
{
    ShowKnotsOrExtras(m_mode == kLayoutMode ? !m_layout.GetKnotsShown() : !m_pieces->GetShowExtras());
}

// Each mode keeps its own undo: the layout model's in Layout mode and the piece view's in Puzzle
// mode.
void CWnd_Main::UndoCommand()
{
    if (m_mode == kLayoutMode) {
        m_layout.Undo();
        RedrawLayout();
    } else {
        m_pieces->UndoPiecesChange();
    }
}

// Most commands are passed on to their menu items. Some are refused here while an effect window is
// open, and the flips are refused outside Layout mode.
bool CWnd_Main::RunKeyCommand(int32_t id)
{
    const bool layout = m_mode == kLayoutMode;
    const bool fx = m_effectOpen != 0;
    switch (id) {
    case qwcmd::kShowExtras:
    case qwcmd::kShowExtras2: ToggleExtras(); return true;
    case qwcmd::kSelectAll: return RunMenuItem(qwmenu::kSelectAll);
    case qwcmd::kUndo:
    case qwcmd::kUndo2:
        if (fx)
            return false;
        UndoCommand();
        return true;
    case qwcmd::kInverseSelection: return fx ? false : RunMenuItem(qwmenu::kInverseSelection);
    case qwcmd::kDeselect: return RunMenuItem(qwmenu::kDeselect);
    // Zoom level 4 is the same level that actual pixels uses.
    case qwcmd::kActualPixels: ZoomTo(4); return true;
    case qwcmd::kFitOnPreview: ZoomTo(FitZoom()); return true;
    case qwcmd::kZoomIn:
    case qwcmd::kZoomInKeypad: ZoomTo(m_preview.GetZoom() + 1); return true;
    case qwcmd::kZoomOut:
    case qwcmd::kZoomOutKeypad: ZoomTo(m_preview.GetZoom() - 1); return true;
    case qwcmd::kFlipH: return layout ? RunMenuItem(qwmenu::kFlipH) : false;
    case qwcmd::kFlipU: return layout ? RunMenuItem(qwmenu::kFlipU) : false;
    case qwcmd::kFlipHU: return layout ? RunMenuItem(qwmenu::kFlipHU) : false;
    case qwcmd::kFlipHRandom: return layout ? RunMenuItem(qwmenu::kFlipHRandom) : false;
    case qwcmd::kFlipURandom: return layout ? RunMenuItem(qwmenu::kFlipURandom) : false;
    case qwcmd::kFlipHURandom: return layout ? RunMenuItem(qwmenu::kFlipHURandom) : false;
    case qwcmd::kBevel:
    case qwcmd::kOpacity:
    case qwcmd::kGaussianBlur:
    case qwcmd::kHueSaturation:
    case qwcmd::kColourOverlay:
    case qwcmd::kMotionBlur:
    case qwcmd::kBrightnessContrast:
    case qwcmd::kStroke:
    // Effect windows open only in Puzzle mode, and only one at a time.
    case qwcmd::kImageOverlay:
        if (fx || layout)
            return false;
        if (id == qwcmd::kImageOverlay && !ImageOverlayOffered())
            return false;
        OpenEffectWindow(static_cast<uint8_t>(EffectOfCommand(id)));
        return true;
    case qwcmd::kSave: return RunMenuItem(qwmenu::kSave);
    case qwcmd::kLoad: return RunMenuItem(qwmenu::kLoad);
    case qwcmd::kExport: return RunMenuItem(qwmenu::kExport);
    case qwcmd::kSelectExtraKnives: return fx ? false : RunMenuItem(qwmenu::kSelectExtraKnives);
    case qwcmd::kContextMenu: ShowContextMenu(kContextMenuX, kContextMenuY, true); return true;
    case qwcmd::kAddRandom: return fx ? false : RunMenuItem(qwmenu::kAddRandom);
    case qwcmd::kDeselectRandom: return RunMenuItem(qwmenu::kDeselectRandom);
    case qwcmd::kAddSplitter: return RunMenuItem(qwmenu::kAddSplitter);
    case qwcmd::kDeselectSplitter: return RunMenuItem(qwmenu::kDeselectSplitter);
    case qwcmd::kCopy: return fx ? false : RunMenuItem(qwmenu::kCopy);
    case qwcmd::kPaste: return fx ? false : RunMenuItem(qwmenu::kPaste);
    // The effect flags of the selection are cached before the Invert item runs, and the pop-up's
    // piece is cleared. The item then works on the selection as it was when the command came.
    case qwcmd::kInvert:
        if (fx || layout)
            return false;
        m_effectMask = m_pieces->GetPieceEffectFlags(-1);
        m_contextPiece = -1;
        return RunMenuItem(qwmenu::kInvert);
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Pieces.

bool CWnd_Main::ImageOverlayOffered() const
{
    // The image overlay is offered only when the host reports layers as available.
    return m_plugin && m_plugin->GetHostInfo()->layersAvailable != 0;
}

// The mask is cached until something sets m_effectMask negative again. Without a piece view the
// mask is 0.
uint32_t CWnd_Main::SelectedEffectMask()
{
    if (m_effectMask < 0)
        m_effectMask = m_pieces ? m_pieces->GetPieceEffectFlags(-1) : 0;
    return static_cast<uint32_t>(m_effectMask);
}

void CWnd_Main::BeginPiecesChange()
{
    if (m_pieces)
        m_pieces->BeginPiecesChange();
}

void CWnd_Main::EndPiecesChange()
{
    if (!m_pieces)
        return;
    // The true argument is passed on to the piece view; the change itself was made by the caller
    // since BeginPiecesChange.
    m_pieces->EndPiecesChange(true);
    // Whatever the change was, the effect boxes show the pieces as they now are.
    m_pieces->UpdateEffectButtons(m_mode == kLayoutMode, m_effectOpen != 0);
}

// The changed pieces are rendered inside the same change, so the reset and its rendering form one
// undo step.
void CWnd_Main::ResetEffects()
{
    PiecesChange([&] {
        CQWF_DWordArray changed;
        m_pieces->ResetEffects(changed);
        RenderPieces(changed, true, true);
    });
}

void CWnd_Main::SetPiecesEffectEnabled(int type, bool explicitValue, bool on)
{
    if (!m_pieces)
        return;
    CQWF_DWordArray changed;
    // Only the pieces the view reports as changed are rendered, and none are rendered when the
    // list is empty.
    m_pieces->SetPiecesEffect(type, explicitValue, on, m_contextPiece, changed);
    if (changed.GetCount())
        RenderPieces(changed, true, true);
    // The false argument stands for Layout mode, because effect boxes only change pieces in Puzzle
    // mode.
    m_pieces->UpdateEffectButtons(false, m_effectOpen != 0);
}

void CWnd_Main::RecompositePieces(const QWF_Rect& rect)
{
    if (m_pieces)
        m_pieces->Recomposite(rect, true);
}

// Without a piece view, rendering counts as successful.
bool CWnd_Main::RenderPieces(const int32_t* list, int32_t count, bool redraw, bool live)
{
    // The view takes an empty list as done.
    return !m_pieces || m_pieces->RenderPieces(list, count, redraw, live);
}

bool CWnd_Main::RenderPieces(const CQWF_DWordArray& list, bool redraw, bool live)
{
    // An empty array returns true without a call; otherwise its buffer is passed as a list of
    // int32_t piece numbers.
    if (list.GetCount() == 0)
        return true;
    return RenderPieces(static_cast<const int32_t*>(list.GetPtr(0)),
                        static_cast<int32_t>(list.GetCount()), redraw, live);
}

void CWnd_Main::SetPreviewMarks(const uint8_t* marks, int32_t width)
{
    // A negative width reaches the preview as 0.
    m_preview.SetMarkMask(marks, static_cast<uint32_t>(std::max(width, 0)));
}

void CWnd_Main::DispatchDuringRender()
{
    // Only an open effect window sends newer requests meanwhile: its input and its preview timer
    // go through, so that a slider moved meanwhile restarts the render. Its OK and Cancel wait
    // while the render runs; the main window itself only paints and runs its timers.
    if (!m_effectOpen)
        return;
    // Messages are pumped for the effect window only when it has a native window.
    if (m_effectWindow)
        if (CQWF_Window* w = m_effectWindow->GetWindow())
            if (w->GetHWND())
                CQWF_Window::PumpMessages(w, true, true, true, true);
    PumpMessages();
}

bool CWnd_Main::IsRendering() const
{
    return m_pieces && m_pieces->IsRendering();
}

// ---------------------------------------------------------------------------------------------
// Knot randomness.

void CWnd_Main::SetRandomnessPercent(const char* text)
{
    // Text that is not a number counts as 0, and the value is clamped. For example, "150" becomes
    // 100, stored as 1.0.
    const int value = std::clamp(text ? std::atoi(text) : 0, 0, 100);
    if (auto* s = static_cast<CQWF_CtrlSlider*>(GetControl(Find("Main_RndKnots", QWF_CTRL_SLIDER))))
        s->SetValue(static_cast<uint32_t>(value), false);
    m_randomness = static_cast<float>(value) / 100.0f;
}

void CWnd_Main::CommitRandomnessEdit()
{
    auto* e = static_cast<CQWF_CtrlEditLine*>(GetControl(Find("Main_RndKnots", QWF_CTRL_EDIT)));
    if (!e)
        return;
    const CQWF_String text = e->GetText();
    // The edit line is normalised to the clamped number before use. For example, "250" is shown
    // again as "100" and "abc" as "0".
    const int value = std::clamp(std::atoi(text.GetBuffer()), 0, 100);
    char out[16];
    std::snprintf(out, sizeof out, "%d", value);
    e->SetText(out, true);  // the notification moves the slider (SetRandomnessPercent)
    // The layout gets the committed value directly; setting the text with notification has already
    // updated the slider and m_randomness.
    SetKnotRandomness(static_cast<float>(value) / 100.0f);
}

// The value is shown in both controls without notifications, so nothing is redrawn. Randomize is
// enabled only for a nonzero value.
void CWnd_Main::ShowRandomness(int percent)
{
    percent = std::clamp(percent, 0, 100);
    char text[16];
    std::snprintf(text, sizeof text, "%d", percent);
    if (auto* e = static_cast<CQWF_CtrlEditLine*>(GetControl(Find("Main_RndKnots", QWF_CTRL_EDIT))))
        e->SetText(text, false);
    if (auto* s = static_cast<CQWF_CtrlSlider*>(GetControl(Find("Main_RndKnots", QWF_CTRL_SLIDER))))
        s->SetValue(static_cast<uint32_t>(percent), false);
    m_randomness = static_cast<float>(percent) / 100.0f;
    if (CQWF_Control* b = GetControl(Find("Main_RndKnots", QWF_CTRL_BUTTON)))
        b->SetEnabled(percent != 0);
}

// Outside Layout mode the amplitude is dropped, while m_randomness keeps what the controls show.
void CWnd_Main::SetKnotRandomness(float amplitude)
{
    if (m_mode != kLayoutMode)
        return;
    m_layout.SetKnotRandomness(amplitude);
    // The button's state follows m_randomness rather than the amplitude just applied.
    if (CQWF_Control* b = GetControl(Find("Main_RndKnots", QWF_CTRL_BUTTON)))
        b->SetEnabled(m_randomness != 0);
    RedrawLayout();
}
