// The auto layout and custom mutations dialogs and the channel and layer pickers without their
// windows.
#include "plugin/windows/auto_layout_model.h"

#include "framework/core/qwf_storage.h"
#include "plugin/windows/custom_mutations_model.h"
#include "plugin/windows/knife_shape_editor.h"
#include "plugin/windows/picker_models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Gives each test its own settings file, created fresh in a temporary directory; the constructor's
// expectation fails the test if the file cannot be created.
struct Prefs {
    qwtest::TempDir dir;
    CQWF_Storage s;
    Prefs() { EXPECT_TRUE(s.OpenFile(("Z:" + dir.File("plugin.conf")).c_str(), CQWF_Storage::kModeCreate)); }
};

// Replaces the layout building with a log, so a test can compare what Apply asked for against
// strings such as "hex 97 7 regular".
struct RecordingBuilder : CAutoLayoutBuilder {
    std::vector<std::string> calls;
    // Always returns true, so Apply sees the build succeed; " regular" is appended only when
    // regular is set, so "tri 97 7" means an irregular triangle layout.
    bool Record(const std::string& kind, int rows, int columns, bool regular)
    {
        calls.push_back(kind + " " + std::to_string(rows) + " " + std::to_string(columns) + (regular ? " regular" : ""));
        return true;
    }
    bool BuildTriangularLayout(int rows, int columns, bool regular) override { return Record("tri", rows, columns, regular); }
    bool BuildHexagonalLayout(int rows, int columns, bool regular) override { return Record("hex", rows, columns, regular); }
};
}  // namespace

TEST(AutoLayoutDialog, ValuesClampToTheShapesBounds)
{
    using A = CAutoLayoutModel;
    A d;
    d.Show();
    EXPECT_EQ(d.GetRows(), 2);
    EXPECT_STREQ(d.GetEditText(A::kColumns), "2");
    // With the default shape, rows go up to 98 and columns up to 97.
    EXPECT_EQ(d.GetMaximum(A::kRows), 98);
    EXPECT_EQ(d.GetMaximum(A::kColumns), 97);
    // "0", "-5" and "abc" give 1; the text stays as typed until the edit is left.
    for (const char* text : {"0", "-5", "abc"}) {
        d.OnEditChanged(A::kRows, text);
        EXPECT_EQ(d.GetRows(), 1) << text;
        EXPECT_STREQ(d.GetEditText(A::kRows), text);
    }
    // Leaving the edit replaces the typed text with the clamped value, here "abc" becomes "1".
    d.OnEditDone(A::kRows);
    EXPECT_STREQ(d.GetEditText(A::kRows), "1");
    // Hexagons: "150" columns give 48, and leaving the edit shows it.
    d.SetShape(A::kHexagonal);
    d.OnEditChanged(A::kColumns, "150");
    EXPECT_EQ(d.GetColumns(), 48);
    EXPECT_STREQ(d.GetEditText(A::kColumns), "150");
    d.OnEditDone(A::kColumns);
    EXPECT_STREQ(d.GetEditText(A::kColumns), "48");
    // Triangles with 90 columns, then hexagons: the columns are held to 48, rows within 97.
    d.SetShape(A::kTriangular);
    // Within the triangle bounds, 90 columns and 98 rows are kept as set; switching to hexagons
    // then clamps both and rewrites the rows' edit text as well.
    d.OnSlider(A::kColumns, 90);
    d.OnSlider(A::kRows, 98);
    EXPECT_STREQ(d.GetEditText(A::kColumns), "90");
    d.SetShape(A::kHexagonal);
    EXPECT_EQ(d.GetColumns(), 48);
    EXPECT_EQ(d.GetRows(), 97);
    EXPECT_STREQ(d.GetEditText(A::kRows), "97");
    // Slider values past the bound are clamped as well: 500 rows gives 97 for hexagons.
    d.OnSlider(A::kRows, 500);
    EXPECT_EQ(d.GetRows(), 97);
}

TEST(AutoLayoutDialog, SettingsAndTheBuilder)
{
    using A = CAutoLayoutModel;
    Prefs p;
    RecordingBuilder builder;
    {
        // Nothing stored: the dialog's own values; Cancel stores nothing.
        A d;
        d.LoadSettings(&p.s);
        d.Show();
        d.OnSlider(A::kRows, 40);
        // The dialog is destroyed without Apply, and the settings folder still does not exist, so
        // neither loading nor the slider wrote anything.
        EXPECT_EQ(p.s.GetKind("Auto Layout Settings"), CQWF_Storage::kKindMissing);
    }
    // Stored values beyond the bounds: 200 rows is more than the hexagon limit, shape byte 1 reads
    // as hexagonal and regular byte 5 reads as true.
    p.s.CreateFolder("Auto Layout Settings");
    p.s.SetDWord("Auto Layout Settings>Rows", 200);
    p.s.SetDWord("Auto Layout Settings>Cols", 7);
    p.s.SetByte("Auto Layout Settings>Shape", 1);
    p.s.SetByte("Auto Layout Settings>Regular", 5);
    A d;
    d.LoadSettings(&p.s);
    d.Show();
    EXPECT_EQ(d.GetShape(), A::kHexagonal);
    EXPECT_TRUE(d.IsRegular());  // any non-zero byte
    // Loaded rows are clamped against the loaded shape's bound, 200 to 97, and the edit text shows
    // the clamped value.
    EXPECT_EQ(d.GetRows(), 97);
    EXPECT_STREQ(d.GetEditText(A::kRows), "97");
    // Apply passes the clamped values to the builder and writes them back, so the stored rows
    // become 97 and the regular byte is normalised from 5 to 1.
    ASSERT_TRUE(d.Apply(&p.s, &builder));
    EXPECT_EQ(builder.calls, std::vector<std::string>{"hex 97 7 regular"});
    uint8_t regular = 0;
    uint32_t rows = 0;
    ASSERT_TRUE(p.s.GetByte("Auto Layout Settings>Regular", regular));
    ASSERT_TRUE(p.s.GetDWord("Auto Layout Settings>Rows", rows));
    EXPECT_EQ(regular, 1);
    EXPECT_EQ(rows, 97u);
    // Irregular triangles: the log gains an entry without the regular suffix, and the columns stay
    // at the stored 7.
    d.SetShape(A::kTriangular);
    d.SetRegular(false);
    d.Apply(&p.s, &builder);
    EXPECT_EQ(builder.calls.back(), "tri 97 7");
    // A stored shape that names neither layout is taken as triangles.
    p.s.SetByte("Auto Layout Settings>Shape", 9);
    // Show is not called here; the shape is checked straight after loading.
    A odd;
    odd.LoadSettings(&p.s);
    EXPECT_EQ(odd.GetShape(), A::kTriangular);
}

TEST(CustomMutationsDialog, NegativeTextAndTheSettings)
{
    // The percentages and sliders are driven through the window (small_dialogs_test.cpp).
    using C = CCustomMutationsModel;
    Prefs p;
    C d;
    d.Show();
    // Negative text gives an amount of zero rather than a negative one.
    d.OnEditChanged(C::kU, "-3");
    EXPECT_EQ(d.GetAmount(C::kU), 0.0f);
    d.OnSlider(C::kS, 40, true);
    // After saving and reloading, the kU slider reads 40 and MutH holds 0.4, so the stored value
    // is the slider position divided by 100.
    ASSERT_TRUE(d.SaveSettings(&p.s));
    C again;
    again.LoadSettings(&p.s);
    again.Show();
    EXPECT_EQ(again.GetSlider(C::kU), 40);
    double stored = 0;
    ASSERT_TRUE(p.s.GetDouble("Custom Mutations Settings>MutH", stored));
    EXPECT_FLOAT_EQ(static_cast<float>(stored), 0.4f);
}

TEST(AutoLayoutDialog, OkBuildsTheMeshWithTheCuttersShape)
{
    using A = CAutoLayoutModel;
    Prefs p;
    CLayoutModel layout;
    CKnifeShapeEditor cutter;
    // A 1000 by 1000 image with a 3 by 3 grid; the cutter editor's state is handed to the layout,
    // so the knives that are built copy its shape.
    layout.SetImageSize(1000, 1000);
    layout.SetGridSize(3, 3, true, true);
    layout.SetCutter(&cutter.GetCutterState());
    // The builder writes into layout, so the checks below read the result straight from it.
    CLayoutAutoBuilder builder(layout);

    // Regular triangles, 4 rows and 3 columns on a square image: margins left and right.
    A d;
    d.LoadSettings(&p.s);
    d.Show();
    d.OnSlider(A::kRows, 4);
    d.OnSlider(A::kColumns, 3);
    d.SetRegular(true);
    ASSERT_TRUE(d.Apply(&p.s, &builder));
    // For 3 regular triangle columns on a square image, the first vertical line sits at about
    // 0.2113 of the width, leaving a margin on each side.
    EXPECT_NEAR(layout.GetXLines()[0], 0.2113, 1e-4);
    ASSERT_GT(layout.GetExtraKnifeCount(), 0);
    // After building, the grid's row knives are hidden and not selected, while each extra knife is
    // selected and carries the cutter's node count and shape values.
    for (int32_t i = 0; i < layout.GetRowKnifeCount(); ++i) {
        EXPECT_TRUE(layout.RowKnives()[i].hidden);
        EXPECT_FALSE(layout.RowKnives()[i].selected);
    }
    for (int32_t i = 0; i < layout.GetExtraKnifeCount(); ++i) {
        const KnifeRecord& k = layout.ExtraKnives()[i].knife;
        EXPECT_TRUE(k.selected);
        ASSERT_EQ(k.nodeCount, cutter.GetNodeCount());
        EXPECT_EQ(k.H[2], static_cast<float>(cutter.GetShape().H[2]));
    }
    // Starting from 9 shows that Apply wrote the triangle shape as byte 0.
    uint8_t shape = 9;
    ASSERT_TRUE(p.s.GetByte("Auto Layout Settings>Shape", shape));
    EXPECT_EQ(shape, 0);

    // Hexagons: every shown knife is selected afterwards.
    d.SetShape(A::kHexagonal);
    ASSERT_TRUE(d.Apply(&p.s, &builder));
    int shown = 0;
    // Some extra knives may be hidden after a hexagon build; exactly the shown ones are selected,
    // and at least one is shown.
    for (int32_t i = 0; i < layout.GetExtraKnifeCount(); ++i) {
        const KnifeRecord& k = layout.ExtraKnives()[i].knife;
        EXPECT_EQ(k.selected, k.hidden ? 0 : 1);
        shown += k.hidden ? 0 : 1;
    }
    EXPECT_GT(shown, 0);
}

using namespace qwpick;
namespace {
// Flattens a string array for comparison; a null entry becomes an empty string and, when tags are
// requested, tag -99, a value that no test expects.
std::vector<std::string> Items(const CQWF_StringArray& a, std::vector<int32_t>* tags = nullptr)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < a.GetCount(); ++i) {
        const CQWF_String* s = a.GetStringPtr(i);
        out.push_back(s ? s->GetData() : "");
        if (tags) tags->push_back(s ? static_cast<int32_t>(s->GetTag()) : -99);
    }
    return out;
}

// Builds a layer table entry from bounds given as left, top, right, bottom; strncpy copies at most
// one byte less than the name field, and the value-initialised last byte stays zero, so long names
// stay terminated.
QWF_LayerEntry Layer(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b, const char* name)
{
    QWF_LayerEntry e{};
    e.id = id;
    e.left = l, e.top = t, e.right = r, e.bottom = b;
    std::strncpy(e.name, name, sizeof e.name - 1);
    return e;
}
}  // namespace

// Without host names, the list follows the layout: 1 gives red, green and blue, 2 gives the four
// inks, 0 gives gray, and each tag is the plane index.
TEST(ChannelPicker, ListsTheDocumentsChannelsByMode)
{
    QWF_HostInfo info{};
    CQWF_StringArray names, out;
    std::vector<int32_t> tags;
    info.layout = 1;
    info.planes = 3;
    ASSERT_TRUE(BuildChannelList(info, names, out));
    EXPECT_EQ(Items(out, &tags), (std::vector<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 2}));

    // A fourth plane with transparency adds "Layer Transparency" tagged 3, and a selection adds an
    // entry tagged -1 at the top.
    info.planes = 4;
    info.transparencyPresent = 1;
    info.selection = 1;
    tags.clear();
    ASSERT_TRUE(BuildChannelList(info, names, out));
    EXPECT_EQ(Items(out, &tags), (std::vector<std::string>{"- Current Selection", "Red", "Green",
                                                           "Blue", "Layer Transparency"}));
    EXPECT_EQ(tags.front(), -1);
    EXPECT_EQ(tags.back(), 3);

    // Four planes in layout 2 list four inks and no transparency entry, because the flag is
    // cleared.
    info.layout = 2;
    info.transparencyPresent = 0;
    info.selection = 0;
    ASSERT_TRUE(BuildChannelList(info, names, out));
    EXPECT_EQ(Items(out), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
    info.layout = 0;
    ASSERT_TRUE(BuildChannelList(info, names, out));
    EXPECT_EQ(Items(out), (std::vector<std::string>{"Gray"}));

    // Named channels: the host's names and identifiers.
    CQWF_String a, b;
    a = "Red";
    b = "Alpha 1";
    names.Add(a, 0);
    names.Add(b, 4);
    // With channelNamesPresent set, the host's names and tags are listed instead of the layout's,
    // in the order they were added.
    info.channelNamesPresent = 1;
    tags.clear();
    ASSERT_TRUE(BuildChannelList(info, names, out));
    EXPECT_EQ(Items(out, &tags), (std::vector<std::string>{"Red", "Alpha 1"}));
    EXPECT_EQ(tags, (std::vector<int32_t>{0, 4}));
}

TEST(ChannelPicker, EachEntryIsReadItsOwnWay)
{
    QWF_HostInfo info{};
    info.layout = 1;
    info.planes = 4;
    info.selection = 1;
    info.hostMask = 1;
    // The selection entry, tag -1, reads the host's selection only when hostMask is set.
    EXPECT_EQ(ChannelReadFor(info, -1), kReadSelection);
    info.hostMask = 0;
    EXPECT_EQ(ChannelReadFor(info, -1), kFillWhole);  // selects nothing unless inverted
    EXPECT_EQ(ChannelReadFor(info, 0), kReadPlane);
    EXPECT_EQ(ChannelReadFor(info, 3), kReadPlane);
    // Tag 4 is past the last plane of a four-plane image, so nothing is read.
    EXPECT_EQ(ChannelReadFor(info, 4), kReadNothing);
    // Once host names are present, every tag, even 7, is read as an absolute channel.
    info.channelNamesPresent = 1;
    EXPECT_EQ(ChannelReadFor(info, 0), kReadAbsolute);
    EXPECT_EQ(ChannelReadFor(info, 7), kReadAbsolute);
    EXPECT_EQ(CombineMode(false, false, false), 0);
    EXPECT_EQ(CombineMode(false, true, true), 2);
}

TEST(LayerPicker, ListsCoveringLayersLastFirstAndKeepsTheChoice)
{
    // The target runs from 10,10 to 50,40, given as left, top, right, bottom.
    const Rect target = {10, 10, 50, 40};
    std::vector<QWF_LayerEntry> table = {
        Layer(3, 0, 0, 100, 100, "Sky"),   Layer(5, 20, 20, 30, 30, "Spot"),
        Layer(7, 10, 10, 50, 40, "Exact"), Layer(8, -32000, -32000, -32000, -32000, "Empty"),
        Layer(-1, 0, 0, 100, 100, "--COMPOSITE--")};
    // A layer covers the target when its bounds contain it: Exact matches it edge for edge, Spot
    // lies inside it, and the -32000 bounds neither cover nor get covered.
    EXPECT_TRUE(CoversTarget(table[0], target));
    EXPECT_FALSE(CoversTarget(table[1], target));
    EXPECT_TRUE(CoversTarget(table[2], target));
    EXPECT_FALSE(CoversTarget(table[3], target));
    EXPECT_FALSE(CoversTarget(table[0], Rect{-32000, -32000, -32000, -32000}));

    CQWF_StringArray out;
    std::vector<int32_t> tags;
    // chosen holds a layer id; selected receives the list index of that id, starting from a value
    // that must be overwritten.
    int32_t chosen = 7, selected = -5;
    // The covering-only list runs from the last table entry to the first: COMPOSITE (index 4),
    // Exact (2), Sky (0), each marked "+"; Exact's id 7 lands at list index 1.
    ASSERT_TRUE(BuildLayerList(table.data(), table.size(), target, true, chosen, out, selected));
    EXPECT_EQ(Items(out, &tags),
              (std::vector<std::string>{"+\t| --COMPOSITE--", "+\t| Exact", "+\t| Sky"}));
    EXPECT_EQ(tags, (std::vector<int32_t>{4, 2, 0}));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(chosen, 7);

    // Every layer, the uncovering ones with a blank; a choice that is not listed is dropped.
    chosen = 5;
    // With all layers listed in reverse order, Empty comes second, shown with a blank because it
    // does not cover the target, and Spot, id 5, is at list index 3.
    ASSERT_TRUE(BuildLayerList(table.data(), table.size(), target, false, chosen, out, selected));
    EXPECT_EQ(out.GetCount(), 5u);
    EXPECT_EQ(Items(out)[1], " \t| Empty");
    EXPECT_EQ(selected, 3);
    chosen = 5;
    // Spot is not in the covering list, so chosen becomes -2 and the first row is selected.
    ASSERT_TRUE(BuildLayerList(table.data(), table.size(), target, true, chosen, out, selected));
    EXPECT_EQ(chosen, -2);
    EXPECT_EQ(selected, 0);
    // An empty table leaves nothing to select, so selected is -1.
    ASSERT_TRUE(BuildLayerList(table.data(), 0, target, true, chosen, out, selected));
    EXPECT_EQ(selected, -1);
}

TEST(LayerPicker, PreviewGeometryKeepsTheAspectAndRefusesEmptySources)
{
    Rect pic;
    // A 400 by 100 source in a 200 by 200 preview keeps its 4:1 aspect: 200 wide, 50 high, centred
    // vertically from 75 to 125.
    ASSERT_TRUE(PictureRect(Rect{0, 0, 400, 100}, 200, 200, pic));
    EXPECT_EQ(pic.left, 0);
    EXPECT_EQ(pic.right, 200);
    EXPECT_EQ(pic.top, 75);
    EXPECT_EQ(pic.bottom, 125);
    // A 1 by 10000 source in 200 by 100 would scale to 0.01 pixels wide; the width is raised to 1.
    ASSERT_TRUE(PictureRect(Rect{0, 0, 1, 10000}, 200, 100, pic));
    EXPECT_EQ(pic.right - pic.left, 1);  // at least a pixel
    // A layer without pixels, or a preview without room, gives the failure picture.
    EXPECT_FALSE(PictureRect(Rect{-32000, -32000, -32000, -32000}, 200, 200, pic));
    // A source of zero width, 5 to 5, fails just like the -32000 bounds.
    EXPECT_FALSE(PictureRect(Rect{5, 5, 5, 9}, 200, 200, pic));
    EXPECT_FALSE(PictureRect(Rect{0, 0, 10, 10}, 0, 200, pic));

    // The marker: the target inside the layer's picture, at least 2 pixels, clipped.
    Rect marker;
    ASSERT_TRUE(PictureRect(Rect{0, 0, 100, 100}, 100, 100, pic));
    // A 1 by 1 target at a scale of 1 is widened to 2 by 2.
    ASSERT_TRUE(MarkerRect(Rect{10, 20, 11, 21}, Rect{0, 0, 100, 100}, pic, 100, 100, marker));
    EXPECT_EQ(marker.right - marker.left, 2);
    EXPECT_EQ(marker.bottom - marker.top, 2);
    // A target that overhangs the layer is clipped at the picture's right edge, 100.
    ASSERT_TRUE(MarkerRect(Rect{50, 50, 300, 300}, Rect{0, 0, 100, 100}, pic, 100, 100, marker));
    EXPECT_EQ(marker.right, 100);
    // A target wholly outside the layer fails, as does a layer of zero size.
    EXPECT_FALSE(MarkerRect(Rect{500, 500, 600, 600}, Rect{0, 0, 100, 100}, pic, 100, 100,
                            marker));
    EXPECT_FALSE(MarkerRect(Rect{0, 0, 10, 10}, Rect{3, 3, 3, 3}, pic, 100, 100, marker));
    EXPECT_EQ(BlendOver(255, 255, 0), 254);
    EXPECT_EQ(BlendOver(0, 0, 200), 199);
}
