// The main window by zone, headless: as the pointer moves over it the skin's cursors (preview,
// navigator, panning with Space and zooming with Ctrl, the pieces of Puzzle mode) and the hints
// of its zones (the preview, the two splitter rulers, the information and status lines) and of a
// control between them in both modes; the cursor follows a modifier key without a move; the right
// button's pop-up menu by zone up to each zone's last column and row. Every control shows its
// hint in both modes, and so does every control of the Cutter.
#include "plugin/main/wnd_main.h"

#include "framework/ui/qwf_app.h"
#include "plugin/main/filter_app.h"
#include "plugin/windows/wnd_cutter.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "tests/plugin/windows/main_test_support.h"
#include "tests/plugin/core/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

TEST(MainWindowZones, CursorHintAndRightButtonInBothModes)
{
    qwtest::HeadlessUi ui;
    maintest::Host host;
    CWnd_Main w;
    ASSERT_NO_FATAL_FAILURE(maintest::OpenMainWindowOnGrid(ui, host, w));
    ASSERT_EQ(w.GetMode(), CWnd_Main::kLayoutMode);
    qwp::HeadlessWindowSystem& ws = ui.Ws();
    auto at = [&](int32_t x, int32_t y) {
        ui.MoveTo(w, x, y);
        ui.Pump();
        return ws.GetCursorShape();
    };
    auto hint = [&](int32_t x, int32_t y) {
        at(x, y);
        return std::string(w.GetStatusText());
    };
    auto startsWith = [](const std::string& text, const char* head) { return text.rfind(head, 0) == 0; };
    const char* kMode = "Indicates the current working mode of the plug-in.";
    // The Cutter stands over the middle of the screen; these points are beside it.
    const int32_t px = 120, py = 380;  // in the preview, on the picture (shown to fit, centred)
    EXPECT_EQ(at(px, py), 115);
    EXPECT_EQ(at(1000, 100), 113);  // the navigator
    EXPECT_EQ(at(300, 14), qwp::kCursorArrow);  // the caption: the window's own choice
    // Space: the picture fits, nothing to pan; with Ctrl a click zooms in.
    ws.KeyDown(qwp::vk::Space);
    EXPECT_EQ(at(px, py), 112);
    ws.KeyDown(qwp::vk::Control);
    EXPECT_EQ(at(px, py + 1), 110);
    ws.KeyUp(qwp::vk::Control);
    ws.KeyUp(qwp::vk::Space);
    EXPECT_TRUE(startsWith(hint(px, py), "Click on any knife to select it.")) << w.GetStatusText();
    EXPECT_TRUE(startsWith(hint(300, 72), "The column lines of the Splitter. Drag")) << w.GetStatusText();
    EXPECT_TRUE(startsWith(hint(16, 300), "The row lines of the Splitter. Drag")) << w.GetStatusText();
    EXPECT_EQ(hint(300, 680), kMode);
    // A control between the zones: its own hint in the mode's words; back over the preview
    // the zone's hint again.
    EXPECT_TRUE(startsWith(hint(40, 48), "Click and choose the menu item: Save, Export, Preferences, etc."))
        << w.GetStatusText();
    EXPECT_TRUE(startsWith(hint(px + 1, py + 1), "Click on any knife")) << w.GetStatusText();
    // Space pressed with the pointer still: the hover tracking sets the panning cursor.
    EXPECT_EQ(ws.GetCursorShape(), 115);
    for (const auto& [down, shape] : {std::pair{true, 112}, {false, 115}}) {
        down ? ws.KeyDown(qwp::vk::Space) : ws.KeyUp(qwp::vk::Space);
        for (int i = 0; i < 5; ++i)
            ui.Advance(30);
        EXPECT_EQ(ws.GetCursorShape(), shape) << down;
    }

    // The right button: the first item of the menu it opens at a point ("" for none). The
    // preview, the rulers of the grid lines above and left of it, and the unit rulers between.
    auto menuAt = [&](int32_t x, int32_t y) {
        const size_t before = ws.Menus().size();
        w.OnRButtonUp(x, y, 0);
        ui.Pump();
        return ws.Menus().size() > before ? ws.Menus().back().items[0].text.substr(0, 13) : std::string();
    };
    QWF_Rect p, top, left, units[2];
    ASSERT_TRUE(w.LoadRect("Main_Preview", p));
    ASSERT_TRUE(w.LoadRect("Main_HSplitRuler", top));
    ASSERT_TRUE(w.LoadRect("Main_VSplitRuler", left));
    units[0] = w.GetControl(maintest::Find(w, "Main_RulerTop", QWF_CTRL_RULER))->GetRect();
    units[1] = w.GetControl(maintest::Find(w, "Main_RulerLeft", QWF_CTRL_RULER))->GetRect();
    const std::string view = "Actual Pixels", lines = "Arrange", unit = "Pixels";
    for (const auto& [x, y, first] :
         {std::tuple{p.left, p.top, view}, {p.right - 1, p.bottom - 1, view}, {p.right, p.bottom - 1, ""},
          {p.right - 1, p.bottom, ""}, {top.left, top.top, lines}, {top.right - 1, top.bottom - 1, lines},
          {top.right, top.top, ""}, {top.right - 1, top.bottom, ""}, {left.left, left.top, lines},
          {left.right - 1, left.bottom - 1, lines}, {left.right, left.bottom - 1, ""},
          {left.right - 1, left.bottom, ""}, {units[0].right - 1, units[0].bottom - 1, unit},
          {units[0].right, units[0].top, ""}, {units[1].left, units[1].bottom - 1, unit},
          {units[1].right - 1, units[1].bottom, ""}})
        EXPECT_EQ(menuAt(x, y), first) << x << ", " << y;

    at(300, 72);  // on the top ruler across the cut: its hint is fetched only on entering it
    ASSERT_NO_FATAL_FAILURE(maintest::Cut(ui, w));
    const std::string afterCut = w.GetStatusText();
    EXPECT_EQ(hint(301, 72), afterCut);
    EXPECT_EQ(at(449, 365), 115);  // a piece in the middle of the picture
    EXPECT_EQ(at(45, 100), 114);   // the preview around the picture: no piece
    // Same zones, the other mode: the Puzzle mode's words (its controls' in the next test); no
    // menu of the grid-line rulers, the unit rulers keep theirs.
    EXPECT_TRUE(startsWith(hint(122, 382), "Click on any piece to select it.")) << w.GetStatusText();
    EXPECT_TRUE(startsWith(hint(300, 72), "The column lines of the Splitter. Click the Relayout"))
        << w.GetStatusText();
    EXPECT_EQ(hint(301, 660), kMode);
    EXPECT_EQ(menuAt(top.left, top.top), "");
    EXPECT_EQ(menuAt(units[1].left, units[1].top), unit);
    // The status line once its fade has ended.
    at(120, 300);
    for (int i = 0; i < 20; ++i)
        ui.Advance(30);
    EXPECT_TRUE(ui.Screenshot(w, "main_hover_preview_hint"));
    w.Close();
    ui.Pump();
}

TEST(MainWindowZones, EveryControlShowsItsHintInBothModesAndTheCutterToo)
{
    qwtest::HeadlessUi ui;
    maintest::Host host;
    CWnd_Main w;
    ASSERT_NO_FATAL_FAILURE(maintest::OpenMainWindow(ui, host, w));
    auto* cutter = maintest::CutterOf(w);
    // The hint table's text for the control in the mode (Layout 2, Puzzle 3); the preview and
    // the mode pictures leave it to the zones under them.
    auto mainHint = [](uint8_t mode) {
        return [mode](CQWF_Control* c) -> std::string {
            return CApp::GetHintText(c->GetName(), "Main", mode, c->GetKind()).GetBuffer();
        };
    };
    auto zones = [](CQWF_Control* c) {
        return c->GetKind() == QWF_CTRL_PREVIEW || std::string(c->GetName()).rfind("Main_Mode", 0) == 0;
    };
    auto mainStatus = [&] { return std::string(w.GetStatusText()); };
    // The mode picture shown is no control to hover: the pointer over it is over the window.
    auto hoverOverMode = [&](const char* name) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(maintest::PointOver(w, w.FindControl(name), x, y)) << name;
        w.OnMouseMoveMessage(x, y, 0);
        return w.GetHoverIndex();
    };
    EXPECT_EQ(hoverOverMode("Main_ModeL"), -1);
    const maintest::Hovered layout = maintest::HoverEveryControl(w, mainHint(2), mainStatus, zones);
    EXPECT_GT(layout.shown, 20);
    EXPECT_GT(layout.hidden, 10);

    // The Cutter (the state byte: enabled), and its shape's area, where no control is.
    auto cutterStatus = [&] { return std::string(cutter->GetStatusText()); };
    const maintest::Hovered inCutter = maintest::HoverEveryControl(
        *cutter,
        [](CQWF_Control* c) -> std::string {
            return CApp::GetHintText(c->GetName(), "Cutter", c->IsEnabled(), c->GetKind()).GetBuffer();
        },
        cutterStatus, [](CQWF_Control*) { return false; });
    EXPECT_GT(inCutter.shown, 25);
    EXPECT_GT(inCutter.hidden, 0);
    QWF_Rect shape{};
    ASSERT_TRUE(cutter->LoadRect("Cutter_Preview", shape));
    // The area's hint (the knife's path) holds from its first pixel to its last, over no
    // control; the frame around it has the window's own.
    const std::string area = CApp::GetHintText("Zone_Preview", "Cutter", 1, 0).GetBuffer();
    const std::string own = CApp::GetHintText("", "Cutter", 1, 0).GetBuffer();
    EXPECT_EQ(area.rfind("The knife's Path.", 0), 0u) << area;
    const int32_t in[2][2] = {{shape.left, shape.top}, {shape.right - 1, shape.bottom - 1}};
    const int32_t out[4][2] = {{shape.left - 1, shape.top}, {shape.right, shape.bottom - 1}, {shape.left, shape.top - 1},
                               {shape.right - 1, shape.bottom}};
    for (int k = 0; k < 4; ++k) {
        cutter->OnMouseMoveMessage(in[k % 2][0], in[k % 2][1], 0);
        EXPECT_EQ(std::make_pair(cutterStatus(), cutter->GetHoverIndex()), std::make_pair(area, -1)) << k;
        cutter->OnMouseMoveMessage(out[k][0], out[k][1], 0);
        EXPECT_EQ(cutterStatus(), own) << k;
    }
    // A control's hint, once faded in (the cutting cover spans the whole window, hidden).
    auto fadeIn = [&] {
        for (int i = 0; i < 20; ++i)
            ui.Advance(30);
    };
    int32_t fx = 0, fy = 0;
    ASSERT_TRUE(maintest::PointOver(*cutter, cutter->FindControl("Cutter_FlipH"), fx, fy));
    cutter->OnMouseMoveMessage(fx, fy, 0);
    fadeIn();
    EXPECT_EQ(cutterStatus(), "Click to flip the knife's Path across the knife.");
    EXPECT_TRUE(ui.Screenshot(*cutter, "cutter_hint_flip"));

    // Puzzle mode (state 3).
    ASSERT_NO_FATAL_FAILURE(maintest::Cut(ui, w));
    EXPECT_EQ(hoverOverMode("Main_ModeP"), -1);
    const maintest::Hovered puzzle = maintest::HoverEveryControl(w, mainHint(3), mainStatus, zones);
    EXPECT_GT(puzzle.shown, 25);
    EXPECT_GT(puzzle.hidden, 5);
    // Apply, over the Layout mode's hidden Apply button.
    ASSERT_TRUE(maintest::PointOver(w, w.FindControl("Main_Apply"), fx, fy));
    w.OnMouseMoveMessage(fx, fy, 0);
    fadeIn();
    EXPECT_EQ(mainStatus(), "Click to apply the plug-in and obtain the created puzzle pieces as a flattened layer "
                            "inside your host. The plug-in closes.");
    EXPECT_TRUE(ui.Screenshot(w, "main_hint_apply_puzzle"));
    w.Close();
    ui.Pump();
}
