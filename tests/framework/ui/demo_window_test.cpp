// The Demo window of the compiled skin package, headless: size, outline, shadow and the active
// caption (under X11: controls_x11_test.cpp; modal runs and the pump: window_input_test.cpp).
#include <gtest/gtest.h>

#include "demo_controls.h"

using namespace uitest;
using qwtest::HeadlessUi;

TEST(Demo, CompiledDemoWindowHeadless)
{
    HeadlessUi ui;
    ASSERT_TRUE(ui.App().LoadPackageFromFile(PackagePath().c_str(), true)) << ui.App().GetError();
    democtl::Element background, active;
    ASSERT_TRUE(democtl::ReadElement("UIResources>Windows>Demo>Background", background) &&
                democtl::ReadElement("UIResources>Windows>Demo>Caption_Active", active));
    ui.App().m_shadow = 1;
    RecordingWindow demo;
    ASSERT_TRUE(demo.CreateFromSkin("Demo", QWF_WHOLE, QWF_WHOLE, nullptr, 0));
    ASSERT_EQ(std::make_pair(background.rect.left, background.rect.top), std::make_pair(0, 0));
    EXPECT_EQ((std::pair<int32_t, int32_t>(demo.GetWidth(), demo.GetHeight())), std::make_pair(background.rect.right, background.rect.bottom));

    // The outline: exactly the background's pixels of alpha above 128.
    ASSERT_TRUE(demo.HasAlphaRegion());
    int wrong = 0;
    for (int32_t y = 0; y < background.rect.bottom; ++y)
        for (int32_t x = 0; x < background.rect.right; ++x)
            wrong += Inside(demo.GetRegion(), x, y) != (background.At(3, x, y) > 128);
    EXPECT_EQ(wrong, 0);

    // The shadow: the outline in grey 200, blurred by the 15 weights of size 4 across and down.
    ASSERT_TRUE(demo.HasShadow());
    const int32_t sw = demo.GetWidth() + 22, sh = demo.GetHeight() + 22;
    const int32_t k[15] = {55, 82, 116, 154, 192, 225, 247, 255, 247, 225, 192, 154, 116, 82, 55};
    const int32_t sum = 2397;
    std::vector<int32_t> grey(static_cast<size_t>(sw) * sh, 0), across(grey.size(), 0);
    for (int32_t y = 0; y < demo.GetHeight(); ++y)
        for (int32_t x = 0; x < demo.GetWidth(); ++x)
            if (background.At(3, x, y) > 128) grey[static_cast<size_t>(y + 11) * sw + x + 11] = 200;
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            int32_t a = 0;
            for (int i = 0; i < 15; ++i)
                if (x - 7 + i >= 0 && x - 7 + i < sw) a += k[i] * grey[static_cast<size_t>(y) * sw + x - 7 + i];
            across[static_cast<size_t>(y) * sw + x] = a / sum;
        }
    const std::vector<uint8_t>& shadow = *ui.Ws().OverlayPixels(demo.GetShadowHWND());
    ASSERT_EQ(shadow.size(), static_cast<size_t>(sw) * sh * 4);
    wrong = 0;
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            int32_t a = 0;
            for (int i = 0; i < 15; ++i)
                if (y - 7 + i >= 0 && y - 7 + i < sh) a += k[i] * across[static_cast<size_t>(y - 7 + i) * sw + x];
            const uint8_t* p = &shadow[(static_cast<size_t>(y) * sw + x) * 4];
            wrong += p[3] != a / sum || p[0] || p[1] || p[2];
        }
    EXPECT_EQ(wrong, 0);

    // Shown and active: the active caption over the background (the captions' switch on
    // activation: Windows.ActivationSwitchesCaptionsAndTheCaptionDragsTheWindow).
    ASSERT_TRUE(demo.Show());
    ui.Pump();
    const qwtest::Picture p = ui.Pixels(demo);
    wrong = 0;
    for (int32_t y = active.rect.top; y < active.rect.bottom; ++y)
        for (int32_t x = active.rect.left; x < active.rect.right; ++x)
            wrong += active.At(3, x, y) == 255 && !Near(p.At(x, y), active.Rgb(x, y));
    EXPECT_EQ(wrong, 0);
    ui.Screenshot(demo, "demo_compiled_headless");
    ui.ScreenScreenshot("demo_compiled_headless_screen");
}
