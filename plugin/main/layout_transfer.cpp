/*
 * Copies a Layout-mode model into the cutting engine. The grid is sized first, then lines and knot
 * offsets are copied through the engine's clamps, then every column, row and extra knife is baked
 * from its flags, node count, tips size and thickness. Razor and anti-aliasing flags go last. Each
 * count the engine reports is checked against the model, and any mismatch, or an extra knife
 * naming a knot outside the lattice, returns false, possibly after earlier parts of the engine
 * were already written.
 */
#include "plugin/main/layout_transfer.h"

#include <algorithm>

namespace {
// Packs three booleans into bits: 1 flip across, 2 flip along, 4 hidden; for example flipAlong
// plus hidden gives 6. The knife's selected state is not passed.
uint8_t KnifeFlags(const KnifeRecord& k)
{
    return static_cast<uint8_t>((k.flipAcross ? 1 : 0) | (k.flipAlong ? 2 : 0) |
                                (k.hidden ? 4 : 0));
}

// The tips size and thickness travel as bytes in a stored layout; the hand-over keeps them to
// the same range so that both ways give one knife.
int32_t ByteRange(int32_t v)
{
    return std::clamp(v, 0, 255);
}

void Bake(JigKnife& out, const KnifeRecord& k)
{
    // The node count is held to 0..kKnifeMaxNodes; a thickness of 300 goes over as 255.
    CJigcrafter::BakeKnife(out, KnifeFlags(k), std::clamp(k.nodeCount, 0, kKnifeMaxNodes),
                           ByteRange(k.tipsSize), ByteRange(k.thickness), k.U, k.H, k.S);
}
}  // namespace

bool TransferKnives(const CLayoutModel& model, CJigcrafter& engine)
{
    const int xCount = model.GetXLineCount();
    const int yCount = model.GetYLineCount();
    // SetGrid takes counts of columns and rows, one more than the line counts: 3 x lines make 4
    // columns.
    if (!engine.SetGrid(xCount + 1, yCount + 1, model.GetExtraKnifeCount()))
        return false;
    // The copies below write xCount and yCount floats into the engine's arrays, so its counts must
    // equal the model's.
    if (engine.GetXLineCount() != xCount || engine.GetYLineCount() != yCount)
        return false;
    std::transform(model.GetXLines(), model.GetXLines() + xCount, engine.GetXLines(), CJigcrafter::ClampLine);
    std::transform(model.GetYLines(), model.GetYLines() + yCount, engine.GetYLines(), CJigcrafter::ClampLine);

    // Knots travel as interleaved pairs: knot i's x at 2i and its y at 2i+1.
    if (engine.GetKnotCount() != model.GetKnotCount())
        return false;
    float* kv = engine.GetKnots();
    const KnotRecord* knots = model.Knots();
    for (int32_t i = 0; i < model.GetKnotCount(); ++i) {
        kv[2 * i] = CJigcrafter::ClampKnotOffset(knots[i].x);
        kv[2 * i + 1] = CJigcrafter::ClampKnotOffset(knots[i].y);
    }

    if (engine.GetColumnKnifeCount() != model.GetColumnKnifeCount() ||
        engine.GetRowKnifeCount() != model.GetRowKnifeCount() ||
        engine.GetExtraKnifeCount() != model.GetExtraKnifeCount())
        return false;
    for (int32_t i = 0; i < model.GetColumnKnifeCount(); ++i)
        Bake(engine.GetColumnKnives()[i], model.ColumnKnives()[i]);
    for (int32_t i = 0; i < model.GetRowKnifeCount(); ++i)
        Bake(engine.GetRowKnives()[i], model.RowKnives()[i]);
    const ExtraKnifeRecord* extras = model.ExtraKnives();
    for (int32_t i = 0; i < model.GetExtraKnifeCount(); ++i) {
        // A knot outside the lattice would be read out of bounds by the cut.
        const int32_t knotCount = model.GetKnotCount();
        // As unsigned, a negative index becomes huge, so one comparison rejects both below 0 and
        // at or past the count; knotA -1 fails like knotA 9 with 9 knots.
        const uint32_t knots = static_cast<uint32_t>(knotCount);
        if (static_cast<uint32_t>(extras[i].knotA) >= knots || static_cast<uint32_t>(extras[i].knotB) >= knots)
            return false;
        JigExtraKnife& e = engine.GetExtraKnives()[i];
        Bake(e, extras[i].knife);
        e.knotA = extras[i].knotA;
        e.knotB = extras[i].knotB;
    }
    engine.SetRazorCut(model.GetFlag(CLayoutModel::kFlagRazor) != 0);
    engine.SetAntiAliasing(model.GetFlag(CLayoutModel::kFlagAntiAlias) != 0);
    return true;
}
