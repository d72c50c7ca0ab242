/*
 * Turns a layout model's knives into a vector path file, either EPS with newline line ends or
 * Illustrator-style PostScript with carriage returns, chosen by settings.eps. BuildKnifePathText
 * walks the row, column and extra knives in that order and writes one Bezier path per knife, in
 * points, into a body buffer. It grows a bounding box along the way and only then wraps the body
 * in a header and trailer that quote that box. WriteLayoutPostScript writes the finished text to
 * an open file, and the other functions keep the export choices in storage and count knives by
 * state.
 */
#include "plugin/main/knife_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/qwf_file.h"
#include "framework/core/qwf_progress.h"
#include "framework/core/qwf_storage.h"
#include "framework/imaging/qwf_2dmath.h"
#include "plugin/main/layout_model.h"
#include "plugin/main/postscript_text.h"

namespace {

constexpr const char* kWhatKey = "Export LM Settings>ExportWhat";
constexpr const char* kToKey = "Export LM Settings>ExportTo";


// The smallest rectangle holding every point of the drawing.
struct Extent {
    // BuildKnifePathText sets r and t to the page size, so the box always spans the whole page and
    // only grows past it.
    double l = 0, b = 0, r = 0, t = 0;
    // The margin is half the stroke width, so the box also covers the stroke: a point at x = -2
    // with margin 0.5 moves l to -2.5.
    void Add(double x, double y, double margin)
    {
        if (x - margin < l) l = x - margin;
        if (x + margin > r) r = x + margin;
        if (y - margin < b) b = y - margin;
        if (y + margin > t) t = y + margin;
    }
};

}  // namespace

namespace qwexport {

void LoadKnifeExportOptions(CQWF_Storage* store, KnifeExportOptions& options)
{
    if (!store) return;
    store->GetByte(kWhatKey, options.exportWhat);
    store->GetByte(kToKey, options.exportTo);
}

void SaveKnifeExportOptions(CQWF_Storage* store, const KnifeExportOptions& options)
{
    if (!store) return;
    store->CreateFolder("Export LM Settings");
    store->SetByte(kWhatKey, options.exportWhat);
    store->SetByte(kToKey, options.exportTo);
}

KnifeCounts CountKnives(const CLayoutModel& model)
{
    KnifeCounts c;
    // A knife that is both selected and hidden adds to all four counters.
    auto count = [&](const KnifeRecord& k) {
        ++c.total;
        if (k.selected) ++c.selected;
        if (k.hidden) ++c.hidden;
        if (k.selected && k.hidden) ++c.selectedHidden;
    };
    for (int32_t i = 0; i < model.GetColumnKnifeCount(); ++i) count(model.ColumnKnives()[i]);
    for (int32_t i = 0; i < model.GetRowKnifeCount(); ++i) count(model.RowKnives()[i]);
    for (int32_t i = 0; i < model.GetExtraKnifeCount(); ++i) count(model.ExtraKnives()[i].knife);
    c.someSelected = c.selected > 0;
    return c;
}

bool BuildKnifePathText(const CLayoutModel& model, const KnifePathSettings& settings,
                        CQWF_Mem& text, size_t& length, CQWF_Progress* progress,
                        CUserMessageSink* messages)
{
    // Set to zero first, so a failed build reports no text.
    length = 0;
    // 1.-2. The page in points; a document without a resolution counts 72 pixels per inch.
    const double resolution =
        settings.resolution > 0.0 && std::isfinite(settings.resolution) ? settings.resolution
                                                                         : 72.0;
    // Pixels to points: at 300 pixels per inch, unit is 0.24, so a 1000-pixel width becomes 240
    // points.
    const double unit = 72.0 / resolution;
    const double W = settings.width * unit;
    const double Hp = settings.height * unit;
    const bool eps = settings.eps;
    const char* nl = eps ? "\n" : "\r";

    const int32_t rows = model.GetRowKnifeCount();
    const int32_t columns = model.GetColumnKnifeCount();
    const int32_t extras = model.GetExtraKnifeCount();
    const int perRow = model.GetXLineCount();        // row knives per knife row
    const int perColumnRow = model.GetXLineCount() + 1;  // column knives per knife row
    const int knotsPerRow = model.GetKnotsPerRow();

    // 3.
    const int64_t total = static_cast<int64_t>(rows) + columns + extras;
    // With 4 knives in all, each knife adds 25 percent; the max with 1 avoids dividing by zero on
    // an empty model.
    const double step = 100.0 / static_cast<double>(std::max<int64_t>(total, 1));  // per knife written
    double percent = 0.0;
    // Starts at -1 so that the first knife always reports its percent.
    int shown = -1;

    // When no knife is selected, every visible knife is written.
    bool someSelected = false;
    auto anySelected = [&](const KnifeRecord& k) { someSelected = someSelected || k.selected; };
    for (int32_t i = 0; i < rows; ++i) anySelected(model.RowKnives()[i]);
    for (int32_t i = 0; i < columns; ++i) anySelected(model.ColumnKnives()[i]);
    for (int32_t i = 0; i < extras; ++i) anySelected(model.ExtraKnives()[i].knife);
    const bool razor = model.GetFlag(CLayoutModel::kFlagRazor) != 0;

    CPostScriptText body;
    Extent extent;
    extent.r = W;
    extent.t = Hp;
    CQWF_2DMath geometry;
    CQWF_Mem controls;
    QWF_PolyPoint points[kKnifeMaxNodes + 2];

    auto knotPoint = [&](int column, int row, double& x, double& y) {
        model.GetKnotPosition(column, row, W, Hp, 0.0, 0.0, x, y);
        // The vertical axis is flipped, since PostScript's y grows upward from the page bottom.
        y = Hp - y;
    };

    // 4.-6. One path per written knife.
    auto writeKnife = [&](const KnifeRecord& k, double ax, double ay, double bx, double by) {
        percent += step;
        if (static_cast<int>(percent) != shown) {
            shown = static_cast<int>(percent);
            if (progress) progress->SetPercent(static_cast<uint8_t>(std::min(shown, 100)));
        }
        // Progress advances before this test, so skipped knives still move the bar. Hidden knives
        // are never written; the rest are written when selected, when none is selected, or when
        // settings.all is set.
        if (k.hidden || !(k.selected || !someSelected || settings.all)) return true;
        const double w = k.tipsSize / 100.0;
        // In razor mode every knife is drawn one pixel wide.
        const double lw = razor ? unit : k.thickness * unit;
        // Below 100 percent tips, offsets shrink by w and positions are pulled toward the mean:
        // tipsSize 50, m 0.5 and u 0.9 give u 0.7 and half the offset.
        const double m = k.flipAlong ? 1.0 - k.meanU : k.meanU;
        const int n = std::clamp<int>(k.nodeCount, 0, kKnifeMaxNodes);
        int count = 0;
        // The path is the start knot, up to kKnifeMaxNodes nodes, then the end knot, which is why
        // the array holds two more points than a knife's nodes.
        points[count++] = QWF_PolyPoint{ax, ay, 0.0f};
        for (int i = 0; i < n; ++i) {
            const int j = k.flipAlong ? n - 1 - i : i;
            double u = k.flipAlong ? 1.0 - k.U[j] : k.U[j];
            double h = k.flipAcross ? k.H[j] : -k.H[j];
            if (k.tipsSize != 100) {
                h *= w;
                u = m + w * (u - m);
            }
            QWF_DPoint p{ax, ay};
            CQWF_2DMath::PointAtOffset(ax, ay, bx, by, h, u, p);
            points[count++] = QWF_PolyPoint{p.x, p.y, k.S[j]};
        }
        points[count++] = QWF_PolyPoint{bx, by, 0.0f};
        const double half = lw / 2.0;
        extent.Add(ax, ay, half);
        extent.Add(bx, by, half);
        if (eps) {
            body.Add("newpath\n");
            body.Format("%f %f moveto\n", ax, ay);
        } else {
            body.Format("%f w\r1 J\r1 j\r", lw);
            body.Add("1.00 1.00 1.00 1.00 K\r");
            body.Format("%f %f m\r", ax, ay);
        }
        // Only a knife with at least one node becomes curves; a knife with none is a straight
        // line.
        if (count > 2) {
            int64_t c = 0;
            if (!geometry.PolylineToBezier(points, count, &controls, c)) {
                Tell(messages, kCannotWrite);
                return false;
            }
            // The control buffer holds four doubles per segment, the two control points of the
            // curve ending at points[s + 1].
            const double* cp = reinterpret_cast<const double*>(controls.GetData());
            for (int s = 0; s + 1 < count; ++s) {
                const double* q = cp + 4 * s;
                const QWF_PolyPoint& e = points[s + 1];
                extent.Add(q[0], q[1], half);
                extent.Add(q[2], q[3], half);
                extent.Add(e.x, e.y, half);
                body.Format(eps ? "%f %f %f %f %f %f curveto\n" : "%f %f %f %f %f %f c\r", q[0],
                            q[1], q[2], q[3], e.x, e.y);
            }
        } else {
            body.Format(eps ? "%f %f lineto\n" : "%f %f L\r", bx, by);
        }
        if (eps)
            body.Format("%f setlinewidth 1 setlinecap 1 setlinejoin\nstroke\n", lw);
        else
            body.Add("S\r");
        return true;
    };

    // Row knives are x lines x (y lines + 1): none without an x line.
    for (int32_t i = 0; i < rows; ++i) {
        // With 3 x lines, row knife 4 gets X = 1 and t = 1 and runs from knot (2, 1) to knot (2,
        // 2).
        const int X = i % perRow;
        const int t = i / perRow;
        double ax, ay, bx, by;
        knotPoint(X + 1, t, ax, ay);
        knotPoint(X + 1, t + 1, bx, by);
        if (!writeKnife(model.RowKnives()[i], ax, ay, bx, by)) return false;
    }
    for (int32_t i = 0; i < columns; ++i) {
        // With 3 x lines a knife row holds 4 column knives: knife 4 gets X = 0 and t = 1 and runs
        // from knot (0, 2) to knot (1, 2).
        const int X = i % perColumnRow;
        const int t = i / perColumnRow;
        double ax, ay, bx, by;
        knotPoint(X, t + 1, ax, ay);
        knotPoint(X + 1, t + 1, bx, by);
        if (!writeKnife(model.ColumnKnives()[i], ax, ay, bx, by)) return false;
    }
    for (int32_t i = 0; i < extras; ++i) {
        const ExtraKnifeRecord& e = model.ExtraKnives()[i];
        double ax = 0, ay = 0, bx = 0, by = 0;
        // Knot indices are split into column and row by the knots per row; without knots, the
        // knife runs from the origin to the origin.
        if (knotsPerRow > 0) {
            knotPoint(e.knotA % knotsPerRow, e.knotA / knotsPerRow, ax, ay);
            knotPoint(e.knotB % knotsPerRow, e.knotB / knotsPerRow, bx, by);
        }
        if (!writeKnife(e.knife, ax, ay, bx, by)) return false;
    }

    // 7.-8. Header, body, trailer. The integer box is rounded outward; the exact one follows.
    CPostScriptText out;
    // Rounded outward so the integer box holds the exact one: -2.5 becomes -3 and 240.2 becomes
    // 241.
    const long llx = static_cast<long>(std::floor(extent.l));
    const long lly = static_cast<long>(std::floor(extent.b));
    const long urx = static_cast<long>(std::ceil(extent.r));
    const long ury = static_cast<long>(std::ceil(extent.t));
    out.Format("%s%s", eps ? "%!PS-Adobe-3.0 EPSF-3.0" : "%!PS-Adobe-3.0", nl);
    out.Format("%%%%Creator: Quarrow. Jigcrafter 3.0%s", nl);
    out.Format("%%%%BoundingBox: %ld %ld %ld %ld%s", llx, lly, urx, ury, nl);
    out.Format("%%%%HiResBoundingBox: %f %f %f %f%s", extent.l, extent.b, extent.r, extent.t, nl);
    if (eps) {
        out.Add("%%LanguageLevel: 2\n%%Pages: 1\n%%DocumentData: Clean7Bit\n");
    } else {
        out.Format("%%%%AI3_TemplateBox: 0 0 %f %f\r", W, Hp);
        qwps::IllustratorProlog(out);
    }
    // The body is built first because the header needs its bounding box; it is copied in raw after
    // the header.
    out.Raw(reinterpret_cast<const char*>(body.Text().GetData()), body.Length());
    if (!eps) qwps::IllustratorTrailer(out);
    out.Format("%%%%EOF%s", nl);
    // Failed appends are only checked here, once both buffers are complete.
    if (!body.Ok() || !out.Ok()) {
        Tell(messages, kNoMemory);
        return false;
    }
    // The text moves to the caller's buffer by swapping; length, not the buffer's size, is the
    // number of bytes to write.
    text.Swap(out.Text());
    length = out.Length();
    return true;
}

bool WriteLayoutPostScript(CQWF_StdFile* file, const CLayoutModel& model,
                           const KnifePathSettings& settings, CQWF_Progress* progress,
                           CUserMessageSink* messages)
{
    if (!file) return false;
    CQWF_Mem text;
    size_t length = 0;
    if (!BuildKnifePathText(model, settings, text, length, progress, messages)) return false;
    // 9. All of it reaches the file, or the file is given up.
    if (file->Write(text.GetData(), length) != static_cast<int64_t>(length) || !file->Flush()) {
        Tell(messages, kCannotWrite);
        return false;
    }
    if (progress) progress->SetPercent(100);
    return true;
}

}  // namespace qwexport
