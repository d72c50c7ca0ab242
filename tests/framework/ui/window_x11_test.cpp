// Through the X11 backend: the clipboard keeps Windows-1252 text; the shadow is outlined and lets
// the pointer through (modal runs and message boxes answering synthetic keys: menu_chooser_x11_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_support.h"
#include "ui_test_windows.h"

using namespace uitest;
using qwtest::SkinBuilder;
using qwtest::X11Ui;

namespace {

void AddSkin(SkinBuilder& skin) { AddWindowSkin(skin, "Demo", 240, 150); }

}  // namespace

TEST(X11Windows, TheClipboardKeepsWindows1252Text)
{
    X11Ui ui;
    QW_REQUIRE_X11_OR_SKIP(ui);
    ASSERT_TRUE(ui.Ws().SetClipboardText("Gr\xfc\xdf" "e \x80"));
    std::string text;
    ASSERT_TRUE(ui.Ws().GetClipboardText(text));
    EXPECT_EQ(text, "Gr\xfc\xdf" "e \x80");
    // Another program (`read` on a thread of its own while `serve` runs the owner's loop) reads it,
    // offered as text and sent in UTF-8; an emptied clipboard offers none; its own text is read back.
    auto whileServing = [](auto serve, auto read) {
        std::atomic<bool> done{false};
        std::thread reader([&] { read(), done = true; });
        while (!done) serve();
        reader.join();
    };
    std::unique_ptr<qwp::X11WindowSystem> other;
    for (int attempt = 0; attempt < 50 && !other; ++attempt) other = qwp::X11WindowSystem::Open(std::getenv("QW_TEST_DISPLAY"));
    ASSERT_TRUE(other);
    for (const std::string& put : {text, std::string()}) {
        ASSERT_TRUE(ui.Ws().SetClipboardText(put));
        bool has = false, read = false;
        std::string got;
        whileServing([&] { ui.Pump(); }, [&] { has = other->HasClipboardText(), read = other->GetClipboardText(got); });
        EXPECT_EQ(std::make_tuple(has, read, got), std::make_tuple(!put.empty(), !put.empty(), put));
    }
    ASSERT_TRUE(other->SetClipboardText("\x9f and 1252"));
    ui.Pump();
    whileServing([&] { qwp::Event e; other->TakeEvent(e, 0); }, [&] { EXPECT_TRUE(ui.Ws().GetClipboardText(text) && text == "\x9f and 1252"); });
}

TEST(X11Windows, ShadowOverlayIsOutlinedAndLetsThePointerThrough)
{
    X11Ui ui;
    QW_REQUIRE_X11_OR_SKIP(ui);
    EXPECT_FALSE(ui.Ws().CanBlend());  // the test display has no compositor: no shadow unless forced
    ui.Ws().ForceBlending(true);
    SkinBuilder skin;
    AddSkin(skin);
    ASSERT_TRUE(skin.LoadInto(ui.App()));
    ui.App().m_shadow = 1;
    RecordingWindow below, w;
    ASSERT_TRUE(below.Create("below", 20, 20, 600, 400, 0, nullptr, 0, false));
    below.Show();
    ASSERT_TRUE(w.CreateFromSkin("Demo", 100, 100, nullptr, 0));
    ASSERT_TRUE(w.HasShadow());
    w.Show();
    ui.Pump();
    ASSERT_TRUE(ui.Ws().IsOnScreen(w.GetShadowHWND()));
    std::vector<qwp::ScreenRect> shape;
    ASSERT_TRUE(ui.Ws().ServerShape(w.GetShadowHWND(), shape));
    EXPECT_TRUE(Inside(shape, 2, 2) && !Inside(shape, 8 + 120, 8 + 75));  // the window itself is left out
    // A click on the shadow reaches the window below it.
    below.log.clear();
    ui.Click(w, 240 + 5, 150 + 5);
    EXPECT_EQ(below.Only("ldown"), (std::vector<std::string>{"ldown:325,235"}));
    w.Close();
    below.Close();
}
