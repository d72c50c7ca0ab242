// The application object: package loading, accelerators, the modal run against a host window,
// clipboard and message box; and the control base's skin elements, focus and notifications.
#include <gtest/gtest.h>

#include "framework/imaging/qwf_layer.h"
#include "platform/qw_paths.h"
#include "platform/qw_resource.h"
#include "support/test_support.h"
#include "ui_test_windows.h"

using namespace uitest;
using qwtest::HeadlessUi;
using qwtest::SkinBuilder;

namespace {

std::vector<uint8_t> Accelerator(uint8_t ctrl, uint8_t alt, uint8_t shift, uint8_t key, int16_t id)
{
    std::vector<uint8_t> r(108, 0xEE);
    r[0] = ctrl;
    r[1] = alt;
    r[2] = shift;
    r[4] = key;
    r[6] = static_cast<uint8_t>(id & 0xFF);
    r[7] = static_cast<uint8_t>((id >> 8) & 0xFF);
    return r;
}

// A plain native window of a host program.
struct HostWindow : qwp::WindowClient {
    intptr_t HandleEvent(const qwp::Event& e) override { return qwp::WS().DefaultHandling(e); }
};

}  // namespace

TEST(App, PackageResourceAndAccelerators)
{
    HeadlessUi ui;
    CQWF_App& app = ui.App();
    EXPECT_EQ(app.GetStorage(), nullptr);
    // The windows take the skin entries of this platform ("NR", not "MAC").
    EXPECT_TRUE(app.IsWindowsPlatform());
    // No package resource, then an empty one.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        qwp::RegisterResource("qws4", "qws4", empty, 0);
        EXPECT_TRUE(!app.LoadPackageFromResource(false) && app.GetError() == QWF_ERR_NO_RESOURCE);
    }
    qwp::ClearRegisteredResources();

    SkinBuilder skin;
    std::vector<uint8_t> table;
    for (auto r : {Accelerator(1, 0, 0, 'Z', 13), Accelerator(0, 0, 0, 'Z', 1), Accelerator(1, 0, 1, 'S', -2),
                   Accelerator(0, 0, 0, 229, 8), Accelerator(1, 1, 0, 'I', 10), Accelerator(0, 0, 0, 220, 5),
                   Accelerator(0, 0, 0, 231, 6), Accelerator(0, 0, 0, 14, 7)})
        table.insert(table.end(), r.begin(), r.end());
    skin.Blob("UIResources>Accelerators", SkinBuilder::Pack(table));
    AddWindowSkin(skin, "Demo", 120, 80);
    ASSERT_TRUE(skin.LoadInto(app) && app.GetStorage() != nullptr);
    EXPECT_EQ(app.GetAcceleratorCount(), 8u);
    // Ctrl+Z matches 'z' and 'Z' only with Ctrl alone; the first match wins; ids are signed.
    EXPECT_EQ((std::vector<int32_t>{app.FindAccelerator('z', true, false, false), app.FindAccelerator('Z', true, false, false),
                                    app.FindAccelerator('Z', true, true, false), app.FindAccelerator('Z', false, false, false),
                                    app.FindAccelerator('S', true, false, true)}),
              (std::vector<int32_t>{13, 13, -1, 1, -2}));

    // Keys reach the accelerators through the window as pressed: Ctrl+Z (Z let go after Ctrl), F10
    // (with Alt's key), F1 and F12 by their codes; Insert (code 14, no function key's) has none.
    RecordingWindow w;
    ASSERT_TRUE(w.CreateFromSkin("Demo", 10, 10, nullptr, 0));
    w.Show();
    ui.Ws().KeyDown(qwp::vk::Control);
    ui.Ws().KeyDown('Z');
    ui.Ws().KeyUp(qwp::vk::Control);
    ui.Ws().KeyUp('Z');
    for (uint32_t key : {qwp::vk::F10, qwp::vk::F1, qwp::vk::F12, qwp::vk::Insert}) ui.Key(key);
    EXPECT_EQ(w.Only("notify"), (std::vector<std::string>{"notify:336:13::0", "notify:336:8::0", "notify:336:5::0", "notify:336:6::0"}));
    // A key takes the modifiers it was pressed with, even when they are released before the
    // program reads it (as a script types): Ctrl+Alt+I, then Ctrl+Shift+S, both queued whole.
    w.log.clear();
    ui.Chord('I', true, false, true);
    ui.Chord('S', true, true);
    EXPECT_EQ(w.Only("notify"), (std::vector<std::string>{"notify:336:10::0", "notify:336:-2::0"}));

    // A block of 250 bytes holds two records; a damaged package keeps no storage.
    SkinBuilder two;
    table.resize(250);
    two.Blob("UIResources>Accelerators", SkinBuilder::Pack(table));
    EXPECT_TRUE(two.LoadInto(app) && app.GetAcceleratorCount() == 2u);
    SkinBuilder broken;
    broken.DWord("A>B", 1);
    std::vector<uint8_t> bytes = broken.Bytes();
    bytes[40] ^= 0xFF;
    std::string path = qwtest::OutputDir() + "/damaged.qws4";
    qwtest::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(app.LoadPackageFromFile(qwp::ToWindowsPath(path.c_str()).c_str(), true));
    EXPECT_TRUE(app.GetError() == QWF_ERR_STORAGE_DIGEST && app.GetStorage() == nullptr);
    EXPECT_EQ(app.FindAccelerator('Z', true, false, false), 13);  // the table stays until a load
}

TEST(App, ModalRunDisablesTheHostsTopLevelWindowAndGivesItBack)
{
    HeadlessUi ui;
    CQWF_App& app = ui.App();
    HostWindow hostClient;
    qwp::WindowParams params;
    params.width = 400;
    params.height = 300;
    params.client = &hostClient;
    const qwp::WindowHandle frame = ui.Ws().CreateWindow(params);
    params.kind = qwp::WindowKind::Child;
    params.owner = frame;
    params.width = 100;
    const qwp::WindowHandle view = ui.Ws().CreateWindow(params);
    params.kind = qwp::WindowKind::TopLevel;
    const qwp::WindowHandle palette = ui.Ws().CreateWindow(params);
    ui.Ws().ShowWindow(frame, qwp::ShowMode::Show);
    ui.Ws().ShowWindow(view, qwp::ShowMode::Show);
    ui.Ws().ShowWindow(palette, qwp::ShowMode::Show);
    ui.Ws().SetActiveWindow(frame);
    // The owner of a child window is its top-level ancestor's last active popup.
    intptr_t root = 0;
    EXPECT_TRUE(app.FindOwnerWindow(view, &root) == frame && root == 0);
    ui.Ws().SetActiveWindow(palette);
    EXPECT_TRUE(app.FindOwnerWindow(view, &root) == palette && root == frame);
    EXPECT_TRUE(app.FindOwnerWindow(palette + 1000, &root) == 0 && root == 0);  // no window
    ui.Ws().SetActiveWindow(frame);

    bool disabledDuringRun = false;
    ui.Ws().PushIdleAction([&] {
        disabledDuringRun = !ui.Ws().IsEnabled(frame);
        ui.Ws().PostQuit(0);
    });
    EXPECT_EQ(app.RunModal(77, view), 0);
    EXPECT_TRUE(disabledDuringRun && ui.Ws().IsEnabled(frame));
    EXPECT_TRUE(ui.Ws().GetActiveWindow() == frame && app.GetOwnerWindow() == frame);
    EXPECT_EQ(app.GetInstance(), 77);

    // A host window that was disabled already stays so, also when the main window closes (here
    // by the idle policy).
    ui.Ws().EnableWindow(frame, false);
    RecordingWindow main;
    ASSERT_TRUE(main.Create("main", 0, 0, 50, 50, 0, nullptr, 0, false));
    app.SetMainWindow(&main);
    main.Show();
    app.RunModal(0, frame);
    app.SetMainWindow(nullptr);
    EXPECT_FALSE(ui.Ws().IsEnabled(frame));
    // Neither host nor active window: nothing is disabled or activated.
    ui.Ws().SetActiveWindow(0);
    EXPECT_EQ(app.FindOwnerWindow(0, &root), 0);
    ui.Ws().PushIdleAction([&] { ui.Ws().PostQuit(0); });
    app.RunModal(0, 0);
    EXPECT_EQ(ui.Ws().GetActiveWindow(), 0);
}

TEST(App, MainWindowLoopClipboardAndMessageBox)
{
    HeadlessUi ui;
    CQWF_App& app = ui.App();
    SkinBuilder skin;
    AddWindowSkin(skin, "Demo", 120, 80);
    ASSERT_TRUE(skin.LoadInto(app));
    RecordingWindow main;
    ASSERT_TRUE(main.CreateFromSkin("Demo", 10, 10, nullptr, 0));
    app.SetMainWindow(&main);
    main.Show();
    // The loop runs until the main window is closed (here by the idle policy) and its destruction
    // ends the loop.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(main.GetHWND() == 0 && main.IsClosing() && main.IsInLoop() == 0);

    CQWF_String text;
    EXPECT_FALSE(app.IsClipboardTextAvailable() || app.GetClipboardText(text));
    EXPECT_TRUE(app.SetClipboardText("12.5") && app.GetClipboardText(text));
    EXPECT_STREQ(text.GetBuffer(), "12.5");
    EXPECT_TRUE(app.SetClipboardText("") && !app.IsClipboardTextAvailable());

    ui.Ws().AnswerMessageBox(qwp::kIdOk);
    EXPECT_EQ(app.MessageBox("Cannot load the resource file.", "Quarrow. Jigcrafter 3.0 Error", nullptr), qwp::kIdOk);
    EXPECT_TRUE(ui.Ws().MessageBoxes().size() == 1u && ui.Ws().MessageBoxes()[0].request.owner == 0);
    app.Beep();
    EXPECT_EQ(ui.Ws().Beeps(), 1);
}

TEST(Control, SkinElementsFocusAndNotifications)
{
    HeadlessUi ui;
    SkinBuilder skin;
    AddWindowSkin(skin, "Demo", 120, 80);
    skin.Image("UIResources>Buttons>B>Normal", {10, 20, 14, 23}, [](int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(x << 16) | uint32_t(y << 8) | 7u;
    });
    skin.Blob("UIResources>Buttons>B>Broken", SkinBuilder::Pack({0, 0, 0, 0, 0, 4, 0, 4, 1, 2}));
    ASSERT_TRUE(skin.LoadInto(ui.App()));
    RecordingWindow w;
    ASSERT_TRUE(w.CreateFromSkin("Demo", 0, 0, nullptr, 0));
    std::vector<std::string> log;
    RecordingControl parent({0, 0, 10, 10}, "parent", &log), child({0, 0, 5, 5}, "child", &log);
    ASSERT_EQ(w.AttachControl(&parent), 0);
    ASSERT_EQ(w.AttachControl(&child), 1);

    // A present element is read; a missing or malformed one leaves rectangle and memory alone.
    CQWF_Control base;
    base.Create(&w, 5, "B", ui.App().GetStorage());
    QWF_Rect r{1, 1, 1, 1};
    CQWF_Mem mem;
    const uint8_t* px = base.LoadSkinElement("UIResources>Buttons>B>Normal", r, mem);
    ASSERT_NE(px, nullptr);
    EXPECT_TRUE(r.left == 10 && r.bottom == 23);
    EXPECT_TRUE(px[0] == 10 && px[12 + 5] == 21);  // red of (10, 20), green of (11, 21)
    EXPECT_EQ(base.LoadSkinElement("UIResources>Buttons>B>Broken", r, mem), nullptr);
    EXPECT_EQ(base.LoadSkinElement("UIResources>Buttons>B>Missing", r, mem), nullptr);
    EXPECT_EQ(r.left, 10);
    // Its first plane (red: the column) at window points: the rectangle's right and bottom
    // edges lie outside; points compare as signed 16-bit values.
    QWF_SkinElement e;
    e.rect = r;
    e.pixels = px;
    const struct {
        int32_t x, y;
        uint8_t mask;
        bool inside;
    } points[] = {{10, 20, 10, true}, {13, 22, 13, true}, {14, 22, 0, false}, {13, 23, 0, false},
                  {9, 21, 0, false},  {11, 19, 0, false}, {10 + 65536, 20, 0, true}};
    for (const auto& p : points) {
        EXPECT_EQ(e.MaskAt(p.x, p.y), p.mask) << p.x << "," << p.y;
        EXPECT_EQ(e.Contains(p.x, p.y), p.inside) << p.x << "," << p.y;
    }
    e.pixels = nullptr;
    EXPECT_FALSE(e.Contains(10, 20));

    // Copies into a layer at an offset, clipped to it, the whole element (the layer cleared
    // first) or rows from a first one: the exact size, larger and smaller layers, offsets either
    // way and past the layer, three planes, an element without columns.
    const struct {
        uint16_t w, h;
        int32_t x, y, first, count;
        uint8_t type;
    } blits[] = {{4, 3, 0, 0, 0, 0, QWF_IMAGE_RGBA},  {4, 2, 0, 0, 0, 0, QWF_IMAGE_RGBA},
                 {3, 3, 0, 0, 0, 0, QWF_IMAGE_RGBA},  {5, 4, 0, 0, 0, 0, QWF_IMAGE_RGBA},
                 {4, 3, 1, 0, 0, 0, QWF_IMAGE_RGBA},  {4, 3, 0, 1, 0, 0, QWF_IMAGE_RGBA},
                 {3, 2, -2, -1, 0, 0, QWF_IMAGE_RGBA}, {3, 2, 5, 0, 0, 0, QWF_IMAGE_RGBA},
                 {4, 3, 0, 0, 0, 0, QWF_IMAGE_RGB},   {4, 3, 0, 1, 0, 1, QWF_IMAGE_RGBA},
                 {4, 3, 0, 0, 1, 5, QWF_IMAGE_RGBA},  {4, 3, 0, -1, 1, 2, QWF_IMAGE_RGBA},
                 {4, 3, 0, 0, 1, 0, QWF_IMAGE_RGBA}};
    for (const auto& b : blits) {
        for (const bool empty : {false, true}) {
            CQWF_Layer layer;
            ASSERT_TRUE(layer.Create(0, 0, b.w, b.h, b.type));
            layer.Fill(0xFFFFFFFF);
            const QWF_Rect er = empty ? QWF_Rect{r.left, r.top, r.left, r.bottom} : r;
            CQWF_Control::BlitSkinElement(&layer, b.x, b.y, px, er, b.first, b.count);
            const bool cleared = b.first == 0 && b.count == 0;
            const int32_t count = cleared ? 3 : b.count;
            for (int k = 0; k < CQWF_Image::PlaneCount(b.type); ++k)
                for (int32_t ly = 0; ly < b.h; ++ly)
                    for (int32_t lx = 0; lx < b.w; ++lx) {
                        const int32_t ex = lx - b.x, ey = ly - b.y + b.first;  // element column and row
                        const bool in = !empty && ex >= 0 && ex < 4 && ey >= b.first && ey < b.first + count && ey < 3;
                        const uint8_t want = !in ? (cleared ? 0 : 255) : k == 0 ? 10 + ex : k == 1 ? 20 + ey : k == 2 ? 7 : 255;
                        ASSERT_EQ(layer.GetPlane(k)[ly * b.w + lx], want) << b.w << "x" << b.h << " at " << b.x << "," << b.y
                                                                          << " rows " << b.first << "+" << b.count << (empty ? " empty" : "")
                                                                          << " plane " << k << " (" << lx << "," << ly << ")";
                    }
        }
    }

    // Layers are 1 to 65535 pixels either way; other sizes are refused as arguments.
    for (const auto& [lw, lh, made] : {std::tuple{65535, 1, true}, {1, 65535, true}, {0, 1, false}, {1, 0, false},
                                       {65536, 1, false}, {1, 65536, false}}) {
        RecordingControl c({}, "c", &log);
        CQWF_Layer layer;
        EXPECT_TRUE(c.CreateLayer(layer, {3, 4, 3 + lw, 4 + lh}, false) == made && c.GetError() == (made ? 0 : QWF_ERR_ARGUMENT))
            << lw << "x" << lh;
    }
    EXPECT_FALSE(parent.SetTimer(10, 10));
    // Controls by kind and name: a missing folder, the preview (attached, never added) and an
    // unknown kind are refused.
    EXPECT_TRUE(w.AddControl("Nope", QWF_CTRL_BUTTON) == -1 && w.GetError() == QWF_ERR_ARGUMENT);
    EXPECT_TRUE(w.AddControl("B", QWF_CTRL_PREVIEW) == -1 && w.AddControl("B", 13) == -1 && w.GetControlCount() == 2);
    // Focus: a child passes the request to its top parent unless that holds it already.
    child.SetParent(&parent);
    child.SetFocus(true);
    EXPECT_TRUE(parent.IsFocused() && !child.IsFocused() && w.GetFocusIndex() == 0);
    EXPECT_TRUE(w.ReleaseFocus(1) == 0 && w.ReleaseFocus(0) == 0 && w.GetFocusIndex() == -1);
    // Notifications go to the window, or to the parent with notify-parent set.
    child.Notify(272, nullptr);
    EXPECT_EQ(w.Only("notify"), (std::vector<std::string>{"notify:272:1:child:5"}));
    child.SetNotifyParent(true);
    EXPECT_FALSE(child.Notify(272, nullptr));  // the base parent does not use it
    child.SetParent(nullptr);
    EXPECT_TRUE(!child.Notify(272, nullptr) && w.Only("notify").size() == 1u);
    w.Close();
}
