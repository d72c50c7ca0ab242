// Mouse editing without a window: ruler markers, line and knot drags, knife clicks, the piece
// selection gestures of Puzzle mode, and the main window's cursor by zone.
#include "plugin/main/layout_mouse.h"
#include "plugin/main/main_cursor.h"

#include "plugin/main/layout_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {
constexpr uint32_t kAlt = CLayoutMouse::kAlt, kShift = CLayoutMouse::kShift, kCtrl = CLayoutMouse::kCtrl,
                   kSpace = CLayoutMouse::kSpace;

struct PieceSink : CLayoutMouseSink {
    std::vector<std::string> log;
    int32_t anchor = -1;
    int32_t pieceUnder = -1;
    std::vector<bool> selected = std::vector<bool>(10, false);
    QWF_Rect lastBand{};
    int bands = 0;
    size_t lassoPoints = 0;
    bool PreviewToImage(int32_t x, int32_t y, int32_t& ix, int32_t& iy) override
    {
        ix = x - 100;
        iy = y - 50;
        return true;
    }
    int32_t PieceAtPoint(int32_t, int32_t) override { return pieceUnder; }
    bool IsPieceSelected(int32_t p) override { return selected[p]; }
    int32_t GetRangeAnchor() override { return anchor; }
    void SetRangeAnchor(int32_t p) override { anchor = p; }
    void BeginPiecesChange() override { log.push_back("begin"); }
    void EndPiecesChange() override { log.push_back("end"); }
    void SelectPiece(int32_t p, bool s, bool d, bool) override
    {
        log.push_back("piece " + std::to_string(p) + (s ? " +" : "") + (d ? " -" : ""));
    }
    void DeselectAllPieces(bool) override { log.push_back("none"); }
    void SelectPieceRange(bool s, bool, int32_t a, int32_t b, bool) override
    {
        log.push_back("range " + std::to_string(a) + "-" + std::to_string(b) + (s ? " +" : " -"));
    }
    void SelectPiecesInRect(int32_t l, int32_t t, int32_t r, int32_t b, bool s, bool, bool) override
    {
        log.push_back("rect " + std::to_string(l) + "," + std::to_string(t) + "," +
                      std::to_string(r) + "," + std::to_string(b) + (s ? " +" : " -"));
    }
    void SelectPiecesInLasso(const CQWF_DWordArray& points, bool s, bool, bool) override
    {
        log.push_back("lasso " + std::to_string(points.GetCount()) + (s ? " +" : " -"));
    }
    void BeginSelectionDrag() override { log.push_back("drag"); }
    void EndSelectionDrag() override { log.push_back("undrag"); }
    void DrawRubberBand(const QWF_Rect* band) override
    {
        ++bands;
        if (band)
            lastBand = *band;
    }
    void DrawLasso(const CQWF_DWordArray& points) override { lassoPoints = points.GetCount(); }
};

// A 400 x 300 image shown 1:1 in the preview at (100, 50), with its rulers above and left
// (x lines at 200, 300, 400; y at 150, 250), undo empty.
struct Editor {
    PieceSink sink;
    CutterState cutter{};
    CLayoutModel m;
    CLayoutMouse mouse{m, sink};
    Editor()
    {
        layouttest::ShowLayoutOnScreen(m, mouse, cutter);
        m.ResetUndo();
        q.layoutMode = true;
    }
    int SelectedRowKnives() const
    {
        int n = 0;
        for (int32_t i = 0; i < m.GetRowKnifeCount(); ++i) n += m.RowKnives()[i].selected;
        return n;
    }
    // The main window's cursor at a point, its navigator at (600, 50) to (800, 200).
    CursorQuery q{};
    int CursorAt(int32_t x, int32_t y, uint32_t mods = 0)
    {
        q.modifiers = mods;
        q.inNavigator = x >= 600 && x < 800 && y >= 50 && y < 200;
        FillCursorZone(mouse, m, x, y, q);
        return ChooseMainCursor(q);
    }
};
}  // namespace

TEST(LayoutMouse, RulerMarkersDragSelectInsertDelete)
{
    Editor e;
    ASSERT_EQ(e.mouse.GetMarkerCount(true) * 10 + e.mouse.GetMarkerCount(false), 32u);
    EXPECT_EQ(std::make_pair(e.mouse.GetMarkers(true)[1].x, e.mouse.GetMarkers(false)[0].y), std::make_pair(300, 150));
    // The edges of the marker of x 200, near its tip and near its base.
    for (const auto& [x, y, marker] : {std::tuple{198, 31, 0}, {197, 31, -1}, {203, 37, 0}, {204, 37, -1}})
        EXPECT_EQ(e.mouse.MarkerAt(true, x, y), marker) << x << "," << y;
    // The zones' first and last pixels and the pixels just past them: the status area from (10,
    // 604) to (720, 644), the preview, the rulers.
    using M = CLayoutMouse;
    for (const auto& [x, y, zone] : {std::tuple{10, 604, M::kZoneStatus}, {720, 644, M::kZoneStatus}, {721, 620, M::kZoneNone},
                                     {300, 645, M::kZoneNone}, {9, 620, M::kZoneNone}, {300, 603, M::kZoneNone},
                                     {100, 50, M::kZonePreview}, {499, 349, M::kZonePreview}, {500, 200, M::kZoneNone},
                                     {300, 350, M::kZoneNone}, {100, 30, M::kZoneTopRuler}, {499, 44, M::kZoneTopRuler},
                                     {99, 40, M::kZoneNone}, {300, 29, M::kZoneNone}, {80, 50, M::kZoneLeftRuler},
                                     {94, 349, M::kZoneLeftRuler}, {95, 200, M::kZoneNone}, {79, 200, M::kZoneNone}})
        EXPECT_EQ(M::HoverZone(e.mouse.GetGeometry(), x, y), zone) << x << "," << y;

    // Dragged past its neighbour the first line stops 3 image pixels before it; to the far
    // left it reaches 0; Undo puts it back.
    ASSERT_TRUE(e.mouse.OnMouseDown(201, 33, 0));
    EXPECT_TRUE(e.mouse.IsLineDragging());
    for (const auto& [x, line] : {std::pair{450, 0.5f - 3.0f / 400}, {-50, 0.0f}, {176, 0.1875f}}) {
        EXPECT_TRUE(e.mouse.OnMouseMove(x, 40, 0));
        EXPECT_FLOAT_EQ(e.m.GetXLines()[0], line) << x;
    }
    EXPECT_TRUE(e.mouse.OnMouseUp(176, 40, 0));
    EXPECT_EQ(std::make_pair(e.m.GetXLines()[0], e.mouse.GetMarkers(true)[0].x), std::make_pair(0.1875f, 175));
    e.m.Undo();
    EXPECT_EQ(e.m.GetXLines()[0], 0.25f);

    // Shift selects the line's knives, Alt deselects them, Ctrl with Shift on a marker selects.
    for (const auto& [mods, selected] : {std::pair{kShift, 3}, {kAlt, 0}, {kCtrl | kShift, 3}}) {
        ASSERT_TRUE(e.mouse.OnMouseDown(300, 33, mods));
        EXPECT_EQ(e.SelectedRowKnives(), selected) << mods;
    }
    EXPECT_EQ(e.m.GetXLineCount(), 3);
    e.m.Undo();
    EXPECT_EQ(e.SelectedRowKnives(), 0);
    // Ctrl and Shift away from the markers insert a line; Ctrl with Alt on a marker deletes one.
    ASSERT_TRUE(e.mouse.OnMouseDown(250, 40, kCtrl | kShift));
    EXPECT_EQ(std::make_pair(e.m.GetXLineCount(), e.mouse.GetMarkerCount(true)), std::make_pair(4, size_t(4)));
    EXPECT_FLOAT_EQ(e.m.GetXLines()[1], 0.375f);
    // The left ruler: a row line at 240 of 300, then the one at 100 of 300 goes.
    for (const auto& [x, y, mods, count, at, line] : {std::tuple{90, 290, kCtrl | kShift, 3, 2, 0.8f}, {83, 150, kCtrl | kAlt, 2, 0, 2.0f / 3.0f}}) {
        ASSERT_TRUE(e.mouse.OnMouseDown(x, y, mods));
        EXPECT_EQ(e.m.GetYLineCount(), count);
        EXPECT_FLOAT_EQ(e.m.GetYLines()[at], line);
    }
    // The three line edits are one run of one kind: one Undo goes back before the first.
    e.m.Undo();
    EXPECT_EQ(e.m.GetXLineCount() * 10 + e.m.GetYLineCount(), 32);
    EXPECT_FLOAT_EQ(e.m.GetYLines()[0], 1.0f / 3.0f);
    // Lines on the picture's first column and row have markers, lines on its far edges none.
    for (const auto& [lines, at] : {std::pair{e.m.XLines(), std::vector<float>{0.0f, 0.75f, 1.0f}}, {e.m.YLines(), {0.0f, 1.0f}}})
        std::copy(at.begin(), at.end(), lines);
    e.mouse.UpdateRulerMarkers();
    EXPECT_EQ(e.mouse.GetMarkerCount(true) * 10 + e.mouse.GetMarkerCount(false), 21u);
    EXPECT_EQ(e.mouse.MarkerAt(true, 301, 33), -1);  // the earlier markers' third, of x 300, is gone
}

TEST(LayoutMouse, KnotsPickDragResetAndKnives)
{
    Editor e;
    e.m.ShowKnots(true, true);
    // Extra knives ending and starting at knot 6, and one passing it by.
    for (const auto& [a, b] : {std::pair{0, 6}, {6, 12}, {0, 12}}) e.m.AddExtraKnife(a, b);
    auto marks = [&] {
        std::string s;
        for (int32_t i = 0; i < 3; ++i) s += char('0' + e.m.ExtraKnives()[i].knife.marked);
        return std::to_string(e.m.RowKnives()[0].marked) + s;
    };
    // Knot (1, 1) lies at (200, 150). Pressed and released without moving it is picked; while
    // it is held the knives that follow it are marked.
    ASSERT_TRUE(e.mouse.OnMouseDown(202, 147, 0));
    e.m.ShowKnots(false, true);  // the knots stay shown while one is held
    EXPECT_TRUE(e.mouse.IsKnotDragging() && e.m.GetKnotsShown());
    EXPECT_EQ(marks(), "1110");
    ASSERT_TRUE(e.mouse.OnMouseUp(202, 147, 0));
    EXPECT_EQ(std::make_pair(e.m.GetPickedKnotCount(), e.m.GetPickedKnot(0)), std::make_pair(1, 6));
    EXPECT_EQ(marks(), "0000");
    EXPECT_EQ(e.SelectedRowKnives(), 0);  // a click on a knot never reaches the knives under it

    // Dragged, it takes offsets and picks nothing: 25 pixels right into a 100-pixel cell.
    ASSERT_TRUE(e.mouse.OnMouseDown(300, 150, 0));
    e.mouse.OnMouseMove(325, 150, 0);
    e.mouse.OnMouseMove(310, 140, 0);
    e.mouse.OnMouseMove(325, 125, 0);
    ASSERT_TRUE(e.mouse.OnMouseUp(325, 125, 0));
    EXPECT_EQ(std::make_pair(e.m.Knots()[7].x, e.m.Knots()[7].y), std::make_pair(0.25f, -0.25f));  // 25 up into the row above
    EXPECT_EQ(e.m.GetPickedKnotCount(), 1);
    EXPECT_NEAR(e.m.RowKnives()[1].length, std::hypot(25.0, 75.0), 1e-3);
    // Ctrl on the knot (here on its marker's last pixel, 4 right and down) puts it back; Undo
    // moves it again.
    ASSERT_TRUE(e.mouse.OnMouseDown(329, 129, kCtrl));
    EXPECT_EQ(e.m.Knots()[7].x, 0.0f);
    e.m.Undo();
    EXPECT_FLOAT_EQ(e.m.Knots()[7].x, 0.25f);
    // A border knot moves only along its border, its border's knife alone following it: the left one (0, 1), the top one
    // (3, 0), the bottom one (2, 3), the right one (4, 2), each 20 pixels into a 100-pixel cell; inner knots take four.
    for (const auto& [x, y, dx, dy, knot, ox, oy, follow] :
         {std::tuple{100, 150, 40, 20, 5, 0.0f, 0.2f, 1}, {400, 50, 20, 20, 3, 0.2f, 0.0f, 1}, {300, 348, 20, -20, 17, 0.2f, 0.0f, 1},
          {498, 250, -20, -20, 14, 0.0f, -0.2f, 1}, {200, 250, 0, 0, 11, 0.0f, 0.0f, 4}, {400, 250, 0, 0, 13, 0.0f, 0.0f, 4}}) {
        ASSERT_TRUE(e.mouse.OnMouseDown(x, y, 0)) << knot;
        EXPECT_EQ(layouttest::SelectedCount(e.m, nullptr, &KnifeRecord::marked), follow) << knot;
        e.mouse.OnMouseMove(x + dx, y + dy, 0);
        e.mouse.OnMouseUp(x + dx, y + dy, 0);
        EXPECT_FLOAT_EQ(e.m.Knots()[knot].x, ox) << knot;
        EXPECT_FLOAT_EQ(e.m.Knots()[knot].y, oy) << knot;
    }

    // Knives: a click selects the knife under the pointer, a click on nothing deselects.
    e.m.ShowKnots(false, true);
    ASSERT_TRUE(e.mouse.OnMouseDown(203, 100, 0));
    EXPECT_EQ(std::make_pair(int(e.m.RowKnives()[0].selected), e.SelectedRowKnives()), std::make_pair(1, 1));
    ASSERT_TRUE(e.mouse.OnMouseDown(150, 300, 0));
    EXPECT_EQ(e.SelectedRowKnives(), 0);
    e.m.Undo();
    EXPECT_EQ(e.m.RowKnives()[0].selected, 1);
    EXPECT_FALSE(e.mouse.OnMouseDown(20, 20, 0));
}

TEST(LayoutMouse, PuzzleClicksBandsAndLassos)
{
    Editor e;
    e.m.SetLayoutMode(false);
    e.m.SetFlag(CLayoutModel::kFlagRazor, 0);  // piece 0 is the knife lines

    // A plain click (on the preview's first pixel) takes the piece alone and anchors; Shift
    // ranges from the anchor.
    e.sink.pieceUnder = 3;
    EXPECT_FALSE(e.mouse.OnMouseDown(100, 50, 0));
    e.mouse.OnMouseUp(100, 50, 0);
    e.sink.pieceUnder = 5;
    e.mouse.OnMouseDown(160, 100, kShift | kAlt);
    e.mouse.OnMouseUp(160, 100, 0);
    // Ctrl toggles; a click on nothing deselects everything.
    e.sink.selected[2] = true;
    e.sink.pieceUnder = 2;
    e.mouse.OnMouseDown(170, 100, kCtrl);
    e.sink.pieceUnder = -1;
    e.mouse.OnMouseDown(170, 100, 0);
    e.mouse.OnMouseUp(170, 100, 0);
    // With the anchor on piece 0 (the knife lines) Shift starts a new anchor.
    e.sink.anchor = 0;
    e.sink.pieceUnder = 4;
    e.mouse.OnMouseDown(170, 100, kShift);
    e.mouse.OnMouseUp(170, 100, 0);
    // With razor cut on piece 0 is a piece like the others: from it Shift ranges.
    e.m.SetFlag(CLayoutModel::kFlagRazor, 1);
    e.sink.anchor = 0;
    e.mouse.OnMouseDown(170, 100, kShift);
    e.mouse.OnMouseUp(170, 100, 0);
    e.m.SetFlag(CLayoutModel::kFlagRazor, 0);
    // Presses just past the preview's right, bottom, left and top edges are none of its.
    for (const auto& [x, y] : {std::pair{500, 100}, {150, 350}, {99, 100}, {150, 49}}) {
        e.mouse.OnMouseDown(x, y, 0);
        e.mouse.OnMouseUp(x, y, 0);
    }
    const std::vector<std::string> clicks = {
        "begin", "piece 3", "end", "begin", "range 3-5 -", "end", "begin", "piece 2 -", "end",
        "begin", "none", "end", "begin", "piece 4 +", "end", "begin", "range 0-4 +", "end"};
    EXPECT_EQ(e.sink.log, clicks);
    EXPECT_EQ(e.sink.anchor, 4);

    // 5 pixels from the press start no band, 6 do; the band ends one pixel past the pointer.
    e.mouse.OnMouseDown(200, 100, 0);
    e.sink.log.clear();
    e.mouse.OnMouseMove(205, 95, 0);
    EXPECT_FALSE(e.mouse.IsSelectionDragging());
    e.mouse.OnMouseMove(194, 100, 0);
    ASSERT_TRUE(e.mouse.IsSelectionDragging());
    e.mouse.OnMouseMove(150, 40, 0);
    EXPECT_EQ(e.sink.lastBand.top, 50);  // clipped to the preview
    e.mouse.OnMouseUp(150, 40, kAlt);
    EXPECT_FALSE(e.mouse.IsSelectionDragging());
    const std::vector<std::string> band = {"drag", "begin", "rect 150,50,201,101 -", "end", "undrag"};
    EXPECT_EQ(e.sink.log, band);

    // Ctrl alone starts nothing; Ctrl with Shift draws a lasso from the press point, dropping
    // points that move one pixel or less; Escape drops it.
    e.sink.log.clear();
    e.mouse.OnMouseDown(300, 200, kCtrl);
    e.mouse.OnMouseMove(320, 200, kCtrl);
    EXPECT_FALSE(e.mouse.IsSelectionDragging());
    e.mouse.OnMouseUp(320, 200, kCtrl);
    e.mouse.OnMouseDown(300, 200, kCtrl | kShift);
    e.mouse.OnMouseMove(310, 200, kCtrl | kShift);
    e.mouse.OnMouseMove(311, 201, kCtrl | kShift);
    e.mouse.OnMouseMove(320, 220, kCtrl | kShift);
    EXPECT_EQ(e.mouse.GetLassoPoints().GetCount(), 3u);
    e.mouse.OnMouseUp(320, 220, 0);
    EXPECT_EQ(e.sink.log.back(), "undrag");
    EXPECT_EQ(e.sink.log[e.sink.log.size() - 3], "lasso 3 +");
    e.mouse.OnMouseDown(300, 200, kCtrl | kAlt);
    e.mouse.OnMouseMove(300, 230, kCtrl | kAlt);
    EXPECT_TRUE(e.mouse.CancelSelectionDrag());
    EXPECT_FALSE(e.mouse.CancelSelectionDrag());
    e.mouse.OnMouseUp(300, 230, 0);
    EXPECT_EQ(e.sink.log.back(), "undrag");
}

TEST(LayoutMouse, CursorsOfTheRulersThePreviewAndTheNavigator)
{
    Editor l;
    // {x, y, modifiers, cursor}: on a marker of the top ruler (x 200) and of the left one (y
    // 150); off the markers Ctrl+Shift where a line may go in (not on the picture's edge at x 100),
    // else the pointer; the top strip's bottom row and the left strip's right column are still
    // the strips. The preview's right edge is outside; the navigator.
    for (const auto& [x, y, mods, cursor] :
         {std::tuple{201, 33, 0u, 118}, {83, 151, 0u, 119}, {201, 33, kAlt, 115}, {201, 33, kShift, 115},
          {201, 33, kShift | kAlt, 115}, {201, 33, kCtrl, 115}, {201, 33, kCtrl | kAlt, 121}, {83, 151, kCtrl | kShift | kAlt, 121},
          {250, 33, kCtrl | kShift, 120}, {100, 33, kCtrl | kShift, 115}, {250, 33, kCtrl, 115}, {250, 33, 0u, 115},
          {250, 45, 0u, 115}, {95, 200, 0u, 115}, {250, 46, 0u, 0}, {300, 200, 0u, 115}, {499, 349, 0u, 115},
          {500, 200, 0u, 0}, {700, 100, 0u, 113}})
        EXPECT_EQ(l.CursorAt(x, y, mods), cursor) << x << "," << y << " " << mods;
    // While a line is dragged its direction shows wherever the pointer is.
    ASSERT_TRUE(l.mouse.OnMouseDown(201, 33, 0));
    EXPECT_EQ(l.CursorAt(700, 600), 118);
    l.mouse.OnMouseUp(201, 33, 0);
    ASSERT_TRUE(l.mouse.OnMouseDown(83, 151, 0));
    EXPECT_EQ(l.CursorAt(300, 200), 119);
    l.mouse.OnMouseUp(83, 151, 0);
    l.q.hScroll = true;
    EXPECT_EQ(l.CursorAt(300, 200, kSpace), 109);
    // A pan under way keeps its cursor outside the preview too.
    l.q.panning = true;
    EXPECT_EQ(l.CursorAt(700, 300), 109);
    // In Puzzle mode the rulers are no zone of their own.
    l.q = CursorQuery{};
    EXPECT_EQ(l.CursorAt(201, 33), 0);
}
