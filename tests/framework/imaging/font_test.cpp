#include "framework/imaging/qwf_font.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/qwf_block.h"
#include "framework/core/qwf_storage.h"
#include "platform/qw_paths.h"
#include "support/test_support.h"

namespace {

struct Glyph {
    int8_t left, spacing, top;
    uint8_t w, h;
    uint8_t cover;  // every coverage byte
};

std::string Block(uint8_t first, uint8_t last, const std::vector<Glyph>& glyphs)
{
    std::string b = "QWF2";
    b += static_cast<char>(first);
    b += static_cast<char>(last);
    for (const Glyph& g : glyphs) {
        b += static_cast<char>(g.left);
        b += static_cast<char>(g.spacing);
        b += static_cast<char>(g.top);
        b += static_cast<char>(g.w);
        b += static_cast<char>(g.h);
        b.append(static_cast<size_t>(g.w) * g.h, static_cast<char>(g.cover));
    }
    return b;
}

bool Load(CQWF_Font& f, const std::string& b)
{
    return f.LoadBlock(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

}  // namespace

TEST(Font, MetricsOfOneGlyph)
{
    CQWF_Font f;
    ASSERT_TRUE(Load(f, Block(65, 65, {{0, 1, -10, 3, 2, 200}})));
    int16_t base, bottom;
    f.GetLineMetrics(base, bottom);
    EXPECT_EQ((std::array<int, 5>{base, bottom, f.GetLineHeight(), f.GetFirstChar(), f.GetLastChar()}),
              (std::array<int, 5>{10, -8, 3, 65, 65}));

    int8_t l, s, t;
    uint8_t w, h;
    const uint8_t* g = f.GetGlyph('A', l, s, t, w, h);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(t, -10);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(g[5], 200);
    for (char c : {'@', 'B'}) {
        EXPECT_EQ(f.GetGlyph(c, l, s, t, w, h), nullptr);
        EXPECT_EQ(f.GetError(), QWF_ERR_FONT_RANGE);
    }
}

TEST(Font, MeasureText)
{
    CQWF_Font f;
    int32_t w = -1, h = -1;
    EXPECT_FALSE(f.MeasureText("A", 16, w, h));
    EXPECT_EQ(f.GetError(), QWF_ERR_EMPTY);

    // 'A' 5 wide, top -7, 7 high, spacing 1; 'B' starts 2 left of the pen.
    ASSERT_TRUE(Load(f, Block('A', 'B', {{0, 1, -7, 5, 7, 255}, {-2, 0, -3, 4, 3, 255}})));
    // Text, width, height (-1: not checked). No spacing after the last character; a second line
    // adds the line height; at a line start a negative left offset is taken back (pen 2, then
    // 2 - 2 + 4); characters outside the range add nothing.
    for (const auto& [text, ww, hh] : {std::tuple{"A", 5, 7}, {"A\nA", 5, 7 + 16}, {"AA", 11, -1}, {"B", 4, -1},
                                       {"AB", 6 - 2 + 4, -1}, {"zA~", 5, -1}, {"", 0, 0}}) {
        ASSERT_TRUE(f.MeasureText(text, 16, w, h)) << text;
        EXPECT_TRUE(w == ww && (hh < 0 || h == hh)) << text << ": " << w << " x " << h;
    }
}

TEST(Font, MalformedBlocksLeaveTheFontEmpty)
{
    CQWF_Font f;
    ASSERT_TRUE(Load(f, Block('A', 'A', {{0, 1, -5, 2, 2, 9}})));
    // A glyph whose coverage runs past the end.
    std::string b = Block('A', 'B', {{0, 1, -5, 2, 2, 9}, {0, 1, -5, 3, 3, 9}});
    b.resize(b.size() - 1);
    EXPECT_FALSE(Load(f, b));
    EXPECT_EQ(f.GetError(), QWF_ERR_FONT_MALFORMED);
    EXPECT_TRUE(f.GetLineHeight() == 0 && f.GetFirstChar() == 0 && f.GetLastChar() == 0);
    int8_t l, s, t;
    uint8_t w, h;
    EXPECT_EQ(f.GetGlyph(0, l, s, t, w, h), nullptr);
    int32_t mw, mh;
    EXPECT_FALSE(f.MeasureText("A", 10, mw, mh));
    // A glyph header cut short, a block shorter than its header, a wrong magic.
    for (const std::string& bad : {Block('A', 'B', {{0, 1, -5, 1, 1, 9}}) + "\x01\x02", std::string("QWF2A"),
                                   Block('A', 'A', {}).replace(0, 4, "QWF1")}) {
        EXPECT_FALSE(Load(f, bad));
        EXPECT_EQ(f.GetError(), QWF_ERR_FONT_MALFORMED);
    }

    // A range ending at 255 loads its last glyph.
    std::vector<Glyph> tail(6, Glyph{0, 0, -1, 1, 1, 7});
    tail.back() = Glyph{0, 0, -2, 2, 1, 99};
    ASSERT_TRUE(Load(f, Block(250, 255, tail)));
    const uint8_t* g = f.GetGlyph(255, l, s, t, w, h);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(g[1], 99);
    EXPECT_EQ(f.GetLineHeight(), 3);  // tops -1 and -2, bottoms 0 and -1
    // A last glyph without width: its header of 5 bytes ends the block.
    ASSERT_TRUE(Load(f, Block('A', 'B', {{0, 1, -5, 2, 2, 9}, {0, 1, -5, 0, 2, 9}})));

    // An empty range (last below first) loads with the metrics of the starting values.
    ASSERT_TRUE(Load(f, Block('B', 'A', {})));
    int16_t base, bottom;
    f.GetLineMetrics(base, bottom);
    EXPECT_EQ(base, -10000);
    EXPECT_EQ(bottom, -10000);
}

TEST(Font, LoadsFromAPackageEntry)
{
    qwtest::TempDir tmp;
    std::string block = Block('a', 'b', {{1, 1, -4, 2, 4, 50}, {0, 2, -6, 3, 6, 60}});
    CQWF_Mem raw, packed;
    raw.Alloc(block.size());
    raw.Write(0, block.data(), block.size());
    CQWF_ZipBlock zip;
    zip.SetInputMem(raw);
    zip.SetOutputMem(&packed);
    zip.SetMode(1);
    ASSERT_TRUE(zip.Process());

    const std::string path = qwp::ToWindowsPath(tmp.File("fonts.qws").c_str());
    {
        CQWF_Storage pkg;
        ASSERT_TRUE(pkg.OpenFile(path.c_str(), CQWF_Storage::kModeCreate));
        ASSERT_TRUE(pkg.CreateFolder("Fonts"));
        ASSERT_TRUE(pkg.SetValue("Fonts>Small", CQWF_Storage::kKindBinary, packed.GetData(),
                                 packed.GetSize()));
        ASSERT_TRUE(pkg.Close());
    }
    CQWF_Storage pkg;
    ASSERT_TRUE(pkg.OpenFile(path.c_str(), CQWF_Storage::kModeRead));
    CQWF_Font f;
    ASSERT_TRUE(f.Load(pkg, "Fonts>Small"));
    EXPECT_EQ(f.GetLineHeight(), 7);
    EXPECT_EQ(f.GetLastChar(), 'b');
    EXPECT_FALSE(f.Load(pkg, "Fonts>Missing"));
    EXPECT_EQ(f.GetError(), pkg.GetError());
    EXPECT_NE(f.GetError(), 0);
    EXPECT_EQ(f.GetLineHeight(), 0);
}
