// The headless window system: queue, timers on the virtual clock, activation and ownership,
// pointer routing with capture and interactive moves, keys, the idle policy and the modal
// services.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include "platform/qw_chooser.h"
#include "platform/qw_clock.h"
#include "platform/qw_surface.h"
#include "platform/qw_uidraw.h"
#include "platform/qw_winsys_headless.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"

using namespace qwp;

namespace {

// Records every event its window receives; answers hit tests from a callback.
class Recorder : public WindowClient {
public:
    intptr_t HandleEvent(const Event& e) override
    {
        events.push_back(e);
        if (e.type == EventType::HitTest) return dragAt ? dragAt(e.screenX, e.screenY) : 0;
        if (onEvent) return onEvent(e);
        return ws ? ws->DefaultHandling(e) : 0;
    }
    size_t Count(EventType type) const
    {
        size_t n = 0;
        for (const Event& e : events) n += e.type == type;
        return n;
    }
    std::vector<Event> events;
    WindowSystem* ws = nullptr;
    std::function<intptr_t(int32_t, int32_t)> dragAt;
    std::function<intptr_t(const Event&)> onEvent;
};

struct Headless : ::testing::Test {
    HeadlessWindowSystem ws;

    WindowHandle Make(Recorder& r, int32_t x, int32_t y, int32_t w, int32_t h, WindowHandle owner = 0,
                      WindowKind kind = WindowKind::TopLevel)
    {
        r.ws = &ws;
        return ws.CreateWindow({.kind = kind, .owner = owner, .x = x, .y = y, .width = w, .height = h, .title = {}, .className = {}, .client = &r});
    }
    // Dispatches what is pending; the quit request stays.
    void Pump()
    {
        Event e;
        while (ws.TakeEvent(e, 0, {EventType::Quit})) ws.Dispatch(e);
    }
};

}  // namespace

TEST_F(Headless, QueueOrderTimersAndPaintFollowTheClassicRules)
{
    Recorder r;
    WindowHandle w = Make(r, 10, 10, 100, 50);
    ASSERT_NE(w, 0);
    ws.ShowWindow(w, ShowMode::Show);
    for (uint32_t code : {1u, 2u}) ws.Post({.type = EventType::User, .window = w, .code = code});
    ws.PostQuit(7);
    ASSERT_TRUE(ws.SetTimer(w, 5, 100));

    // Posted events first, in order, then the quit; the paint of the show comes after the quit.
    Event e;
    ASSERT_TRUE(ws.GetEvent(e) && e.code == 1u);
    ASSERT_TRUE(ws.GetEvent(e) && e.code == 2u);
    EXPECT_FALSE(ws.GetEvent(e));
    EXPECT_EQ(e.param, 7);
    ASSERT_TRUE(ws.TakeEvent(e, 0) && e.type == EventType::Paint);
    EXPECT_EQ(std::make_pair(e.width, e.height), std::make_pair(100, 50));

    // A timer is due only when the virtual clock reaches it and ticks once however late.
    EXPECT_FALSE(ws.TakeEvent(e, 0));
    ws.AdvanceTime(99);
    EXPECT_FALSE(ws.TakeEvent(e, 0));
    ws.AdvanceTime(1000);
    ASSERT_TRUE(ws.TakeEvent(e, 0) && e.type == EventType::Timer && e.code == 5u);
    EXPECT_FALSE(ws.TakeEvent(e, 0));
    // Waiting lets the clock run to the next tick.
    const uint64_t before = TickCount64();
    ASSERT_TRUE(ws.GetEvent(e) && e.type == EventType::Timer);
    EXPECT_EQ(TickCount64() - before, 100u);

    // A killed timer's ticks already posted go with it, not those of its other timers or windows,
    // nor other events; kept types stay in their places. Taken for one window, its own come first.
    for (const auto& [type, window, code] : {std::tuple{EventType::Timer, WindowHandle{0}, 5u}, {EventType::Close, w, 0u}, {EventType::User, w, 5u},
                                             {EventType::Timer, w, 5u}, {EventType::Timer, w, 6u}})
        ws.Post({.type = type, .window = window, .code = code});
    ws.PostQuit(0);
    EXPECT_TRUE(ws.KillTimer(w, 5));
    EXPECT_FALSE(ws.KillTimer(w, 5));
    std::vector<std::tuple<EventType, WindowHandle, uint32_t>> taken;
    for (WindowHandle only : {w, WindowHandle{0}})
        while (ws.TakeEvent(e, only, {EventType::Close, EventType::Quit})) taken.emplace_back(e.type, e.window, e.code);
    EXPECT_EQ(taken, (decltype(taken){{EventType::User, w, 5u}, {EventType::Timer, w, 6u}, {EventType::Timer, 0, 5u}}));
    ASSERT_TRUE(ws.TakeEvent(e, 0) && e.type == EventType::Close);
    ASSERT_TRUE(ws.TakeEvent(e, 0) && e.type == EventType::Quit);
    // Set again, a timer starts over with its new interval and leaves the others alone; due once the interval has passed.
    ASSERT_TRUE(ws.SetTimer(w, 7, 50) && ws.SetTimer(w, 8, 80) && ws.SetTimer(w, 7, 120));
    ws.AdvanceTime(80);
    EXPECT_TRUE(ws.TakeEvent(e, 0) && e.type == EventType::Timer && e.code == 8u);
    EXPECT_FALSE(ws.TakeEvent(e, 0));
}

// The program's own pointer shapes: numbers from 100, sides of 1 to 256 pixels; a number defined
// again takes the new pixels; an unknown shape is the arrow.
TEST_F(Headless, CursorsAreDefinedByNumberAndAnUnknownOneIsTheArrow)
{
    const std::vector<uint8_t> px(256 * 256 * 4, 0xFF);
    EXPECT_FALSE(ws.DefineCursor(99, px.data(), 1, 1, 0, 0) || ws.DefineCursor(100, nullptr, 1, 1, 0, 0) ||
                 ws.DefineCursor(100, px.data(), 0, 1, 0, 0) || ws.DefineCursor(100, px.data(), 1, 0, 0, 0) ||
                 ws.DefineCursor(100, px.data(), 257, 1, 0, 0) || ws.DefineCursor(100, px.data(), 1, 257, 0, 0) || ws.HasCursor(100));
    EXPECT_TRUE(ws.DefineCursor(100, px.data(), 1, 1, 0, 0) && ws.DefineCursor(107, px.data(), 256, 256, 300, -5) &&
                ws.DefineCursor(100, px.data(), 2, 2, 1, 1));
    EXPECT_TRUE(ws.HasCursor(100) && ws.HasCursor(107) && ws.HasCursor(kCursorIBeam) && !ws.HasCursor(108) && !ws.HasCursor(2));
    ws.SetCursorShape(107);
    const int32_t chosen = ws.GetCursorShape();
    ws.SetCursorShape(108);
    EXPECT_EQ(std::make_pair(chosen, ws.GetCursorShape()), std::make_pair(107, kCursorArrow));
}

TEST_F(Headless, ActivationOwnershipAndDestruction)
{
    Recorder host, tool, dialog;
    WindowHandle h = Make(host, 0, 0, 300, 200);
    WindowHandle t = Make(tool, 310, 0, 100, 100, h);
    ws.ShowWindow(h, ShowMode::Show);
    EXPECT_TRUE(ws.GetActiveWindow() == h && host.Count(EventType::ActivateApp) == 1u);
    ws.ShowWindow(t, ShowMode::Show);
    EXPECT_TRUE(ws.GetActiveWindow() == t && ws.GetLastActivePopup(h) == t);
    // The pair of activation events names the other window.
    EXPECT_TRUE(host.events.back().type == EventType::Activate && host.events.back().flags == 0u && host.events.back().param == t &&
                tool.events.back().param == h);

    // ShowNoActivate leaves the active window alone; a disabled, hidden or missing window cannot
    // be activated.
    WindowHandle d = Make(dialog, 50, 50, 80, 60, t);
    EXPECT_EQ(ws.SetActiveWindow(d) + ws.SetActiveWindow(0x7777), 2 * t);
    ws.EnableWindow(d, false);
    ws.ShowWindow(d, ShowMode::Show);
    EXPECT_EQ(ws.GetActiveWindow(), t);
    ws.EnableWindow(d, true);
    ws.SetActiveWindow(d);
    EXPECT_EQ(ws.GetActiveWindow(), d);

    // The active owned window going away activates its owner; destroying an owner destroys
    // the windows it owns first.
    ws.ShowWindow(d, ShowMode::Hide);
    EXPECT_EQ(ws.GetActiveWindow(), t);
    // An owner that is hidden is passed over for its own owner.
    ws.ShowWindow(d, ShowMode::Show);
    ws.ShowWindow(t, ShowMode::Hide);
    ws.ShowWindow(d, ShowMode::Hide);
    EXPECT_EQ(ws.GetActiveWindow(), h);
    std::vector<WindowHandle> order;
    auto note = [&](const Event& e) -> intptr_t {
        if (e.type == EventType::Destroy) order.push_back(e.window);
        return 0;
    };
    tool.onEvent = note;
    dialog.onEvent = note;
    host.onEvent = note;
    EXPECT_TRUE(ws.DestroyWindow(h));
    EXPECT_EQ(order, (std::vector<WindowHandle>{d, t, h}));
    EXPECT_EQ(ws.WindowCount(), 0u);
    EXPECT_EQ(ws.GetActiveWindow(), 0);
    // A window that is gone answers nothing.
    std::vector<uint8_t> rgb(4);
    int32_t side = 0;
    EXPECT_FALSE(ws.DestroyWindow(h) || ws.ShowWindow(h, ShowMode::Show) || ws.IsVisible(h) || ws.IsEnabled(h) || ws.IsChild(h) ||
                 ws.GetWindowContext(h) || ws.CaptureWindow(h, rgb, side, side) || ws.UpdateOverlay(h, rgb.data(), 1, 1));
    // Sides run from 1 to 32767 pixels.
    for (const auto& [w, h, made] : {std::tuple{1, 1, true}, {32767, 1, true}, {1, 32767, true}, {0, 1, false}, {1, 0, false},
                                     {32768, 1, false}, {1, 32768, false}}) {
        const WindowHandle made1 = Make(host, 0, 0, w, h);
        EXPECT_EQ(made1 != 0 && ws.DestroyWindow(made1), made) << w << "x" << h;
    }
}

TEST_F(Headless, PointerGoesToCaptureOrShapeAndDisabledWindowsOnlyHearTheCursorQuestion)
{
    Recorder below, above;
    WindowHandle b = Make(below, 0, 0, 200, 200);
    WindowHandle a = Make(above, 50, 50, 100, 100);
    ws.ShowWindow(b, ShowMode::Show);
    ws.ShowWindow(a, ShowMode::Show);
    // The upper window's shape leaves out its left half and its last 10 columns and rows (the
    // empty rectangles are dropped): the shape's first column and row are in it, its right and bottom edges not.
    ws.SetShape(a, {{50, 0, 90, 90}, {0, 0, 50, 0}, {0, 0, 0, 100}});
    EXPECT_EQ(ws.ShapeOf(a)->size(), 1u);
    EXPECT_EQ(std::make_tuple(ws.WindowFromPoint(99, 60), ws.WindowFromPoint(100, 50), ws.WindowFromPoint(139, 139), ws.WindowFromPoint(140, 60), ws.WindowFromPoint(120, 140)),
              std::make_tuple(b, a, a, b, b));
    // The lower window's first and last columns and rows are its own, the first past them nobody's.
    EXPECT_EQ(std::make_tuple(ws.WindowFromPoint(0, 0), ws.WindowFromPoint(199, 199), ws.WindowFromPoint(200, 100), ws.WindowFromPoint(100, 200)),
              std::make_tuple(b, b, WindowHandle{0}, WindowHandle{0}));
    Pump();
    below.events.clear();
    above.events.clear();

    // Through the cut-out part the lower window gets the press of each of the three buttons and
    // is activated by it (a fourth is no button); the pointer moving over it does not activate it.
    for (int button : {3, 0, 1, 2}) {
        ws.SetActiveWindow(a);
        ws.Click(60, 60, button);
        Pump();
        EXPECT_EQ(ws.GetActiveWindow(), button == 3 ? a : b) << button;
    }
    EXPECT_TRUE(below.Count(EventType::LButtonDown) == 1u && below.Count(EventType::RButtonDown) == 1u && below.Count(EventType::MButtonUp) == 1u);

    // While one window holds the capture, every pointer event goes to it, in its coordinates,
    // also after another window went.
    ws.SetCapture(a);
    ws.DestroyWindow(Make(below, 0, 0, 5, 5));
    ws.MovePointer(10, 20);
    Pump();
    ASSERT_EQ(above.events.back().type, EventType::MouseMove);
    EXPECT_EQ(std::make_pair(above.events.back().x, above.events.back().y), std::make_pair(-40, -30));
    ws.SetCapture(b);
    EXPECT_EQ(above.events.back().type, EventType::CaptureChanged);
    ws.ReleaseCapture();
    EXPECT_EQ(below.events.back().type, EventType::CaptureChanged);

    // A disabled window beeps-worthy presses arrive only as cursor questions flagged disabled.
    ws.EnableWindow(b, false);
    below.events.clear();
    ws.Click(20, 20);
    Pump();
    EXPECT_TRUE(below.Count(EventType::LButtonDown) == 0u && below.Count(EventType::SetCursor) >= 1u && below.events.back().flags == 1u);
    EXPECT_EQ(ws.GetActiveWindow(), b);  // it was active already and stays

    // The activated window came to the front; placed behind the other it no longer takes the
    // point. Refused for a window or a window above that does not exist, and for the window itself.
    EXPECT_FALSE(ws.PlaceBehind(0x7777, a) || ws.PlaceBehind(b, 0x7777) || ws.PlaceBehind(b, b));
    EXPECT_EQ(ws.WindowFromPoint(120, 60), b);
    EXPECT_TRUE(ws.PlaceBehind(b, a));
    EXPECT_EQ(ws.WindowFromPoint(120, 60), a);
}

// The screen as the tests' screenshots take it: each window's pixels within its shape (rectangles
// that may overlap), an overlay blended once over the desktop's grey, which shows elsewhere.
TEST_F(Headless, TheScreenShowsEachWindowWithinItsShapeAndBlendsEachOverlayOnce)
{
    Recorder below, above, glass;
    WindowHandle b = Make(below, 0, 0, 200, 200);
    WindowHandle a = Make(above, 50, 50, 100, 100);
    WindowHandle g = Make(glass, 250, 50, 40, 40, 0, WindowKind::Overlay);
    ASSERT_TRUE(PresentCanvas(ws, b, Canvas(200, 200, 0x0000FF)));
    ASSERT_TRUE(PresentCanvas(ws, a, Canvas(100, 100, 0x00FF00)));
    // Red at half coverage, premultiplied: B, G, R, A.
    std::vector<uint8_t> half(40 * 40 * 4);
    for (size_t i = 0; i < half.size(); i += 4) half[i + 2] = half[i + 3] = 128;
    EXPECT_FALSE(ws.UpdateOverlay(g, half.data(), 39, 40) || ws.UpdateOverlay(g, half.data(), 40, 39));  // not its size
    ASSERT_TRUE(ws.UpdateOverlay(g, half.data(), 40, 40));
    ws.SetShape(a, {{0, 0, 60, 60}, {40, 40, 100, 100}});
    ws.SetShape(g, {{0, 0, 30, 30}, {10, 10, 40, 40}});
    for (WindowHandle h : {b, a, g}) ws.ShowWindow(h, ShowMode::Show);
    Event paint;  // taken for one window: its own paint, not the first one due
    EXPECT_TRUE(ws.TakeEvent(paint, a) && paint.type == EventType::Paint && paint.window == a);
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(ws.CaptureScreen(rgb, width, height));
    ASSERT_GT(width, 300);
    auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // Green in the first rectangle, both, the second from its first row, and up to the first's last
    // column and row; blue (the window below) in neither, above that row and just past that column and row.
    for (const auto& [x, y, colour] : {std::tuple{10, 10, 0x0000FFu}, {60, 60, 0x00FF00u}, {95, 95, 0x00FF00u}, {140, 90, 0x00FF00u}, {140, 89, 0x0000FFu},
                                       {140, 140, 0x00FF00u}, {140, 60, 0x0000FFu}, {60, 140, 0x0000FFu}, {109, 60, 0x00FF00u},
                                       {60, 109, 0x00FF00u}, {110, 60, 0x0000FFu}, {60, 110, 0x0000FFu}})
        EXPECT_EQ(at(x, y), colour) << x << "," << y;
    // Over the grey 64: red 128 + 64 * 127 / 255, green and blue 64 * 127 / 255 (blended twice,
    // red would be 128 + 159 * 127 / 255 = 207).
    EXPECT_EQ(at(265, 65), 0x9F1F1Fu);  // both of its rectangles
    EXPECT_EQ(at(252, 52), 0x9F1F1Fu);
    EXPECT_TRUE(at(285, 52) == 0x404040u && at(250, 250) == 0x404040u && at(10, 200) == 0x404040u);  // outside: the desktop
    ws.MoveWindow(b, 0, height - 100);  // past the screen's bottom: shown down to the screen's last row
    EXPECT_TRUE(ws.CaptureScreen(rgb, width, height) && at(10, height - 1) == 0x0000FFu);
    DrawContext* screen = GetScreenContext();  // the screen's own context takes no bitmap
    EXPECT_FALSE(SelectBitmap(screen, nullptr, nullptr));
    // A copy wholly beside its target, however high, copies nothing and succeeds.
    Bitmap* bitmap = CreateBitmap(screen, 4, 4, nullptr);
    EXPECT_FALSE(CreateBitmap(screen, 0, 4, nullptr) || CreateBitmap(screen, 4, 0, nullptr));  // no pixel: none
    ReleaseScreenContext(screen);
    DrawContext* mem = CreateMemoryContext(nullptr);
    ASSERT_TRUE(bitmap && mem && SelectBitmap(mem, bitmap, nullptr));
    EXPECT_TRUE(CopyArea(mem, 6, 0, 2, 3, mem, 0, 0));
    DeleteMemoryContext(mem);
    DeleteBitmap(bitmap);
}

TEST_F(Headless, InteractiveMoveFollowsThePointerFromADragPoint)
{
    Recorder r;
    WindowHandle w = Make(r, 100, 100, 200, 100);
    r.dragAt = [](int32_t, int32_t y) -> intptr_t { return y < 130; };  // a 30-pixel caption
    ws.ShowWindow(w, ShowMode::Show);
    ws.MovePointer(150, 110);
    ws.PressButton(0);
    ws.MovePointer(170, 140);
    ws.DestroyWindow(Make(r, 0, 0, 5, 5));  // another window going does not end the move
    ws.MovePointer(250, 160);
    ws.ReleaseButton(0);
    Pump();
    ScreenRect rect;
    ws.GetWindowRect(w, rect);
    EXPECT_EQ(std::make_pair(rect.left, rect.top), std::make_pair(200, 150));
    EXPECT_EQ(r.Count(EventType::EnterMove), 1u);
    EXPECT_EQ(r.Count(EventType::ExitMove), 1u);
    EXPECT_EQ(r.Count(EventType::Move), 2u);
    EXPECT_EQ(r.Count(EventType::LButtonDown), 0u);
    // Below the caption a press of any of the three buttons is the window's own; there is no fourth.
    r.events.clear();
    for (int button : {0, 1, 2, 3, -1}) ws.Click(250, 230, button);
    Pump();
    std::vector<EventType> buttons;
    for (const Event& e : r.events)
        if (e.type >= EventType::LButtonDown && e.type <= EventType::MButtonUp) buttons.push_back(e.type);
    EXPECT_EQ(buttons, (std::vector<EventType>{EventType::LButtonDown, EventType::LButtonUp, EventType::RButtonDown,
                                               EventType::RButtonUp, EventType::MButtonDown, EventType::MButtonUp}));
    // A moved window takes its own children along; its owned windows and the children of
    // another window stay where they are.
    Recorder child, owned, other, otherChild;
    const WindowHandle c = Make(child, 10, 20, 50, 40, w, WindowKind::Child);
    const WindowHandle p = Make(owned, 600, 400, 80, 60, w);
    const WindowHandle v = Make(other, 700, 100, 100, 100);
    const WindowHandle vc = Make(otherChild, 5, 5, 20, 20, v, WindowKind::Child);
    auto at = [&](WindowHandle h) {
        ScreenRect q;
        ws.GetWindowRect(h, q);
        return std::make_pair(q.left, q.top);
    };
    const auto before = std::vector{at(c), at(p), at(vc)};
    ASSERT_TRUE(ws.MoveWindow(w, 300, 200));
    EXPECT_EQ((std::vector{at(c), at(p), at(vc)}), (std::vector{std::make_pair(before[0].first + 100, before[0].second + 50), before[1], before[2]}));
    // A point finds the deepest shown child under it, and the parent where no shown child is.
    ws.ShowWindow(c, ShowMode::Show);
    ws.ShowWindow(v, ShowMode::Show);
    const auto [cx, cy] = at(c);
    const auto [vx, vy] = at(vc);
    EXPECT_EQ(std::make_tuple(ws.WindowFromPoint(cx, cy), ws.WindowFromPoint(cx + 49, cy + 39), ws.WindowFromPoint(cx + 50, cy + 39)),
              std::make_tuple(c, c, w));
    EXPECT_EQ(ws.WindowFromPoint(vx, vy), v);  // its child is hidden
    ws.ShowWindow(vc, ShowMode::Show);
    EXPECT_EQ(ws.WindowFromPoint(vx, vy), vc);
    ws.SetActiveWindow(c);  // a child activates its top-level window
    EXPECT_EQ(ws.GetActiveWindow(), w);
    r.dragAt = [](int32_t, int32_t) -> intptr_t { return 1; };  // a window that closes as its move begins
    r.onEvent = [&](const Event& e) -> intptr_t { return e.type == EventType::EnterMove && ws.DestroyWindow(w); };
    ws.Click(450, 280);
    EXPECT_FALSE(ws.IsWindow(w) || ws.IsWindow(c));
}

TEST_F(Headless, KeysMakeCharactersLikeAKeyboard)
{
    Recorder r;
    WindowHandle w = Make(r, 0, 0, 50, 50);
    ws.ShowWindow(w, ShowMode::Show);
    Pump();
    r.events.clear();
    ws.TypeText("azAZ!");
    ws.KeyDown(vk::Shift), ws.TypeText("!b"), ws.KeyUp(vk::Shift);  // Shift held: let go for the small letter only
    ws.PressKey(vk::Numpad0), ws.PressKey(vk::Numpad0 + 9);  // the keypad's first and last digits
    ws.KeyDown(vk::Control);
    ws.PressKey('C');
    ws.KeyUp(vk::Control);
    ws.KeyDown(vk::Alt);
    ws.PressKey('F');
    ws.KeyUp(vk::Alt);
    ws.PressKey(vk::F10);
    Pump();
    std::string chars;
    std::vector<uint32_t> keyDown, sysDown;
    for (const Event& e : r.events) {
        if (e.type == EventType::Char) chars.push_back(static_cast<char>(e.code));
        if (e.type == EventType::KeyDown) keyDown.push_back(e.code);
        if (e.type == EventType::SysKeyDown) sysDown.push_back(e.code);
    }
    EXPECT_EQ(chars, std::string("azAZ!!b09\x03"));
    EXPECT_EQ(keyDown, (std::vector<uint32_t>{'A', 'Z', vk::Shift, 'A', vk::Shift, 'Z', vk::Shift, '1', vk::Shift, '1', 'B', vk::Shift,
                                              vk::Numpad0, vk::Numpad0 + 9, vk::Control, 'C'}));
    EXPECT_EQ(sysDown, (std::vector<uint32_t>{vk::Alt, 'F', vk::F10}));
    // Alt with Ctrl held makes ordinary keys, carrying both modifiers and no character.
    r.events.clear();
    ws.KeyDown(vk::Control);
    ws.KeyDown(vk::Alt);
    ws.PressKey('0');
    ws.KeyUp(vk::Alt);
    ws.KeyUp(vk::Control);
    Pump();
    std::vector<std::pair<uint32_t, uint32_t>> downs;
    for (const Event& e : r.events) {
        EXPECT_NE(e.type, EventType::SysKeyDown) << e.code;
        EXPECT_NE(e.type, EventType::Char) << e.code;
        if (e.type == EventType::KeyDown) downs.emplace_back(e.code, e.flags);
    }
    EXPECT_EQ(downs, (std::vector<std::pair<uint32_t, uint32_t>>{
                         {vk::Control, kModCtrl}, {vk::Alt, kModCtrl | kModAlt}, {'0', kModCtrl | kModAlt}}));
    ws.KeyDown(vk::Space);
    ws.KeyDown(vk::Shift);
    EXPECT_EQ(ws.LiveModifiers(), kModSpace | kModShift);
}

TEST_F(Headless, AWaitNobodyAnswersClosesTheFrontWindowAndTheWatchdogEndsHopelessWaits)
{
    Recorder front, back;
    WindowHandle b = Make(back, 0, 0, 300, 300);
    WindowHandle f = Make(front, 10, 10, 100, 100, b);
    ws.ShowWindow(b, ShowMode::Show);
    ws.ShowWindow(f, ShowMode::Show);
    Pump();
    // An idle action runs first; then the clock runs to the next tick.
    bool ran = false;
    ws.PushIdleAction([&] { ran = true; });
    ws.SetTimer(b, 1, 1000);
    Event e;
    ASSERT_TRUE(ws.GetEvent(e) && ran && e.type == EventType::Timer);
    // Nothing scheduled for long: the front window that takes input (not the active one, disabled)
    // is asked to close; its default closes it and the window it owns.
    ws.SetIdleLimit(5000);
    ws.EnableWindow(f, false);
    do ASSERT_TRUE(ws.GetEvent(e));
    while (e.type == EventType::Timer);
    EXPECT_EQ(std::make_pair(e.type, e.window), std::make_pair(EventType::Close, b));
    ws.Dispatch(e);
    EXPECT_EQ(ws.WindowCount(), 0u);
    // No window left and nothing to wait for: the watchdog reports instead of hanging.
    std::string reason;
    ws.SetWatchdogHandler([&](const char* why) { reason = why; });
    EXPECT_FALSE(ws.GetEvent(e) || reason.empty());
    // A window that will not close is asked three times; then the wait gives up.
    Recorder stubborn;
    stubborn.onEvent = [](const Event&) -> intptr_t { return 0; };
    ws.ShowWindow(Make(stubborn, 0, 0, 50, 50), ShowMode::Show);
    while (ws.GetEvent(e)) ws.Dispatch(e);
    EXPECT_EQ(stubborn.Count(EventType::Close), 3u);
}

TEST_F(Headless, ModalServicesAnswerFromTheScriptOrCancel)
{
    MessageBoxRequest box{.text = "Error!\n\nFile \"x\" cannot be created.", .caption = "Error!", .buttons = MessageButtons::AbortRetryIgnore};
    ws.AnswerMessageBox(kIdRetry);
    EXPECT_EQ(ws.MessageBox(box), kIdRetry);
    EXPECT_EQ(ws.MessageBox(box), kIdAbort);
    box.buttons = MessageButtons::YesNo;
    EXPECT_EQ(ws.MessageBox(box), kIdNo);
    box.buttons = MessageButtons::Ok;
    EXPECT_EQ(ws.MessageBox(box), kIdOk);

    MenuRequest menu;
    menu.items = {{"Open"}, {"", true}, {"Greyed", false, false, true}, {"Last"}};
    // The first and last items are chosen; the greyed item, the separator, the index past the last
    // item and an unscripted menu are dismissed.
    for (int32_t item : {0, 3, 2, 1, 4}) ws.AnswerMenu(item);
    auto track = [&] { return ws.TrackPopupMenu(menu); };
    EXPECT_EQ((std::vector<int32_t>{track(), track(), track(), track(), track(), track()}), (std::vector<int32_t>{0, 3, -1, -1, -1, -1}));

    FileChoiceRequest file;
    file.save = true;
    std::string path;
    ws.AnswerFile("C:\\out\\a.png");
    ws.AnswerFile("");
    EXPECT_TRUE(ws.ChooseFile(file, path) && path == "C:\\out\\a.png");
    EXPECT_FALSE(ws.ChooseFile(file, path));
    FolderChoiceRequest folder;
    ws.AnswerFolder("C:\\Plug-ins");
    EXPECT_TRUE(ws.ChooseFolder(folder, path) && path == "C:\\Plug-ins");

    // The clipboard, with its failure.
    EXPECT_FALSE(ws.HasClipboardText());
    EXPECT_TRUE(ws.SetClipboardText("caf\xe9") && ws.GetClipboardText(path) && path == "caf\xe9");
    ws.SetClipboardFailure(true);
    EXPECT_FALSE(ws.GetClipboardText(path) || ws.SetClipboardText("x"));
}

TEST_F(Headless, TheDrawnMessageBoxIsModalOverItsOwnerAndAnswersKeysAndClicks)
{
    Recorder owner;
    WindowHandle o = Make(owner, 100, 100, 500, 300);
    ws.ShowWindow(o, ShowMode::Show);
    Pump();
    ws.SetShowMessageBoxes(true);
    MessageBoxRequest req{.owner = o, .text = "Error!\n\nFile \"C:\\Program Files\\Quarrow\\QWJigcrafter30.8bf\" cannot be created.",
                          .caption = "Error!", .buttons = MessageButtons::AbortRetryIgnore, .icon = MessageIcon::Warning};
    bool ownerDisabled = false;
    qwtest::Picture shot;
    ScreenRect boxRect, dragged;
    ws.PushIdleAction([&] {
        ownerDisabled = !ws.IsEnabled(o);
        const WindowHandle box = ws.GetActiveWindow();
        ws.GetWindowRect(box, boxRect);
        ws.CaptureWindow(box, shot.rgb, shot.width, shot.height);
        // The caption strip's last row drags the box by 20 x 10; the row below it does not.
        for (const int32_t row : {27, 28}) {
            ws.GetWindowRect(box, dragged);
            ws.MovePointer(dragged.left + 10, dragged.top + row);
            ws.PressButton(0);
            ws.MovePointer(dragged.left + 30, dragged.top + row + 10);
            ws.ReleaseButton(0);
        }
        ws.GetWindowRect(box, dragged);
        ws.PressKey(vk::Right);   // focus moves from Abort to Retry
        ws.PressKey(vk::Return);
    });
    EXPECT_EQ(ws.MessageBox(req), kIdRetry);
    EXPECT_TRUE(ownerDisabled && ws.IsEnabled(o) && ws.GetActiveWindow() == o && ws.WindowCount() == 1u);
    ASSERT_EQ(ws.MessageBoxes().back().result, kIdRetry);
    // Centred over the owner; caption strip, face and the default button's accent are drawn.
    EXPECT_EQ((boxRect.left + boxRect.right) / 2, 350);
    EXPECT_EQ(std::make_pair(dragged.left, dragged.top), std::make_pair(boxRect.left + 20, boxRect.top + 10));
    ASSERT_GT(shot.width, 240);
    EXPECT_EQ(std::make_pair(shot.At(shot.width / 2, 3), shot.At(shot.width / 2, 40)), std::make_pair(0x24272Cu, 0x2E3138u));
    bool accent = false, text = false, warning = false;
    for (int32_t x = 0; x < shot.width; ++x) {
        accent = accent || shot.At(x, shot.height - 24) == 0xF28C28u;
        for (int32_t y = 40; y < 90; ++y) text = text || shot.At(x, y) == 0xE6E8EBu;
    }
    for (int32_t y = 40; y < 90; ++y) warning = warning || shot.At(18, y) == 0xF28C28u;  // the icon's disc
    EXPECT_TRUE(accent && text && warning);
    EXPECT_EQ(shot.At(shot.width - 16, shot.height - 24), 0x3A3E46u);  // Ignore's face, not under the pointer
    qwtest::WritePng(qwtest::OutputDir("screens") + "/message_box_headless.png", shot);

    // A click on a button (80 x 24 pixels, 8 apart, 12 from the corner: its first and last
    // columns and rows, not the pixels past them) or a letter picks it; Escape answers Cancel, or
    // OK where that is the only button, and does not end a Yes/No box, which a run nobody answers
    // closes as No (an OK/Cancel box as Cancel).
    req.icon = MessageIcon::Error;
    auto click = [&](int32_t fromRight, int32_t fromBottom) {
        return [&, fromRight, fromBottom] {
            ScreenRect r;
            ws.GetWindowRect(ws.GetActiveWindow(), r);
            ws.Click(r.right - 12 - fromRight, r.bottom - 12 - fromBottom);
        };
    };
    const struct {
        MessageButtons buttons;
        std::function<void()> act;
        int32_t answer;
    } runs[] = {
        {MessageButtons::Ok, click(40, 12), kIdOk}, {MessageButtons::OkCancel, click(80 + 8 + 80, 12), kIdOk},
        {MessageButtons::OkCancel, click(80 + 8 + 1, 1), kIdOk}, {MessageButtons::OkCancel, click(80 + 8 + 40, 24), kIdOk},
        {MessageButtons::OkCancel, click(80 + 8, 12), kIdCancel}, {MessageButtons::OkCancel, click(80 + 8 + 40, 0), kIdCancel},
        {MessageButtons::OkCancel, [&] { ws.TypeText("c"); }, kIdCancel},
        {MessageButtons::OkCancel, [&] { ws.PressKey(vk::Escape); }, kIdCancel},
        {MessageButtons::YesNo, [&] { ws.PressKey(vk::Escape); }, kIdNo},
    };
    for (const auto& run : runs) {
        req.buttons = run.buttons;
        ws.PushIdleAction(run.act);
        EXPECT_EQ(ws.MessageBox(req), run.answer);
    }
    req.buttons = MessageButtons::Ok;  // the key itself ends it: the step queued after it still waits
    ws.PushIdleAction([&] { ws.PressKey(vk::Escape); });
    ws.PushIdleAction([] {});
    EXPECT_TRUE(ws.MessageBox(req) == kIdOk && ws.PendingIdleActions() == 1u);
    EXPECT_EQ(ws.WindowCount(), 1u);
    // The box of an owner that was not active hands the activation to its owner when it goes.
    Recorder other;
    ws.ShowWindow(Make(other, 0, 0, 50, 50), ShowMode::Show);
    ws.PushIdleAction([&] { ws.PressKey(vk::Return); });
    ws.MessageBox(req);
    EXPECT_EQ(ws.GetActiveWindow(), o);
}

// What the colour choosers answer, read as the three bytes: zenity's "rgb(...)" and "rgba(...)",
// kdialog's "#RRGGBB"; anything else is no colour. The title of a chooser asked without one.
TEST(Choosers, ColorAnswersFilePatternsAndTheHeadlessScript)
{
    uint8_t rgb[3] = {1, 2, 3};
    EXPECT_TRUE(qwp::ChosenColor("rgb(255,128,0)\n", rgb));
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{255, 128, 0}));
    EXPECT_TRUE(qwp::ChosenColor("rgba(1,2,3,0.5)", rgb) && rgb[2] == 3);
    EXPECT_TRUE(qwp::ChosenColor("#A0b1C2\n", rgb));
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{0xA0, 0xB1, 0xC2}));
    for (const char* bad : {"", "\n", "rgb(256,0,0)", "rgb(1,2)", "#12345", "#12345G", "red", "rgb(-1,0,0)"}) {
        uint8_t keep[3] = {7, 8, 9};
        EXPECT_FALSE(qwp::ChosenColor(bad, keep) || keep[0] != 7) << bad;
    }

    // Headless: the scripted answers in turn, then cancelled; every request is kept.
    qwp::HeadlessWindowSystem ws;
    qwp::ColorChoiceRequest request;
    request.red = 9;
    ws.AnswerColor("102030");
    ws.AnswerColor("");
    EXPECT_TRUE(ws.ChooseColor(request, rgb) && rgb[0] == 0x10 && rgb[2] == 0x30);
    EXPECT_FALSE(ws.ChooseColor(request, rgb) || ws.ChooseColor(request, rgb));
    ASSERT_EQ(ws.ColorChoices().size(), 3u);
    EXPECT_EQ(ws.ColorChoices()[0].red, 9);

    // A chooser asked without a title is titled as the system's colour dialog is, not after the
    // program that shows it.
    request.green = 0xAB;
    EXPECT_EQ(qwp::ColorChooserArguments(qwp::ChooserKind::Zenity, request),
              (std::vector<std::string>{"--color-selection", "--title=Color", "--color=#09AB00"}));
    EXPECT_EQ(qwp::ColorChooserArguments(qwp::ChooserKind::Kdialog, request),
              (std::vector<std::string>{"--title", "Color", "--getcolor", "--default", "#09AB00"}));
    // File filters: letters match in either case, each of "*?[]\" as itself, anything else as it
    // is; a filter without extensions takes everything; "|" and line breaks leave the description.
    qwp::FileChoiceRequest odd;
    odd.filters = {{"O|d\nd", {"a*?[]\\1-", ""}}, {"All", {}}};
    EXPECT_EQ(qwp::FileChooserArguments(qwp::ChooserKind::Zenity, odd),
              (std::vector<std::string>{"--file-selection", "--file-filter=O/d/d | *.[aA][*][?][[][]][\\]1-", "--file-filter=All | *"}));

    // The chooser program: zenity, else kdialog (first on KDE), the first of that name on the PATH that can run.
    qwtest::TempDir dir;
    const std::string ab = dir.File("a") + ":" + dir.File("b"), b = dir.File("b");
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("a")) && std::filesystem::create_directory(b));
    for (const auto& [file, mode] : {std::pair{"a/zenity", 0755}, {"a/kdialog", 0644}, {"b/kdialog", 0755}})
        ASSERT_TRUE(qwtest::WriteWholeFile(dir.File(file), "") && ::chmod(dir.File(file).c_str(), mode) == 0);
    for (const auto& [path, desktop, session, kind, program] :
         {std::tuple{ab.c_str(), "GNOME", static_cast<const char*>(nullptr), ChooserKind::Zenity, "a/zenity"},
          {ab.c_str(), "X:kde", nullptr, ChooserKind::Kdialog, "b/kdialog"}, {ab.c_str(), nullptr, "true", ChooserKind::Kdialog, "b/kdialog"},
          {b.c_str(), "GNOME", nullptr, ChooserKind::Kdialog, "b/kdialog"}, {nullptr, "GNOME", nullptr, ChooserKind::Missing, ""}}) {
        qwtest::EnvGuard pathGuard("PATH", path), desktopGuard("XDG_CURRENT_DESKTOP", desktop), sessionGuard("KDE_FULL_SESSION", session);
        const qwp::ChooserProgram found = qwp::FindChooser();
        EXPECT_EQ(std::make_pair(found.kind, found.path), std::make_pair(kind, *program ? dir.File(program) : std::string())) << path << desktop;
    }
}
