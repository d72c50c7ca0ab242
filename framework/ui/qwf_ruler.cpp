/*
 * Draws the tick marks, labels and pointer line of a ruler strip into the alpha plane of its
 * Normal image, from a view that SetView stores. Redraw runs DrawMarks and then draws the image
 * into the layer. DrawMarks clears the strip and asks UnitTicks for inch, centimetre, millimetre
 * or percent marks. It falls back to PixelTicks when the unit has no table or no usable scale;
 * both give each line one tick length and an optional label. The image's shape decides the
 * orientation, and At maps a position along and across the strip to its alpha byte.
 */
#include "framework/ui/qwf_ruler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/imaging/qwf_font.h"

namespace {

// Tolerance for comparing unit positions in floating point, so a tick that falls exactly on a line
// is not lost to rounding.
constexpr double kEpsilon = 0.000001;

// One tick level of a unit: its tick length and how many ticks of the level below make one of
// it.
struct Level {
    uint8_t length;
    int32_t multiple;
};

// Level 0 is the finest, and each later level's multiple counts ticks of the level before it; for
// inches the 1/32 inch step doubles five times up to a whole inch.
struct UnitTable {
    double base;      // units per inch, or 100 for percent
    double finest;    // spacing of the finest level
    int levels;
    Level level[6];
    bool percent;
};

constexpr UnitTable kInches{1.0, 0.03125, 6, {{2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}, false};
constexpr UnitTable kCentimetres{2.54, 0.1, 3, {{3, 1}, {5, 5}, {7, 2}}, false};
constexpr UnitTable kMillimetres{25.4, 0.5, 4, {{3, 1}, {5, 2}, {6, 5}, {7, 2}}, false};
constexpr UnitTable kPercent{100.0, 0.1, 3, {{3, 1}, {5, 5}, {7, 2}}, true};

// Null for every other unit, pixels included, which makes UnitTicks return false so the pixel
// scheme draws instead.
const UnitTable* TableOf(uint8_t units)
{
    switch (units) {
    case QWF_UNITS_INCHES: return &kInches;
    case QWF_UNITS_CM: return &kCentimetres;
    case QWF_UNITS_MM: return &kMillimetres;
    case QWF_UNITS_PERCENT: return &kPercent;
    default: return nullptr;
    }
}

constexpr int64_t kNoLabel = INT64_MIN;

}  // namespace

CQWF_CtrlRuler::CQWF_CtrlRuler() { m_kind = QWF_CTRL_RULER; }

CQWF_CtrlRuler::~CQWF_CtrlRuler() = default;

// A strip taller than it is wide is vertical; a square one counts as horizontal.
bool CQWF_CtrlRuler::IsVertical() const { return m_normal.Width() < m_normal.Height(); }

int32_t CQWF_CtrlRuler::GetLength() const { return IsVertical() ? m_normal.Height() : m_normal.Width(); }

int32_t CQWF_CtrlRuler::GetBreadth() const { return IsVertical() ? m_normal.Width() : m_normal.Height(); }

uint8_t* CQWF_CtrlRuler::Alpha()
{
    const size_t plane = static_cast<size_t>(m_normal.Width()) * m_normal.Height();
    // Skips 8 bytes and three planes of Width × Height to reach the fourth plane, the one the
    // marks are written into.
    return m_normal.block.GetData() + 8 + 3 * plane;
}

uint8_t& CQWF_CtrlRuler::At(int32_t line, int32_t across)
{
    const int32_t w = m_normal.Width();
    // In a vertical strip line is the row and across the column; in a horizontal one they swap.
    // There is no bounds check here; AlphaAt adds one.
    return IsVertical() ? Alpha()[static_cast<size_t>(line) * w + across] : Alpha()[static_cast<size_t>(across) * w + line];
}

uint8_t CQWF_CtrlRuler::AlphaAt(int32_t line, int32_t across) const
{
    if (!m_normal.Present() || !QWF_RectHolds({0, 0, GetLength(), GetBreadth()}, line, across)) return 0;
    return const_cast<CQWF_CtrlRuler*>(this)->At(line, across);
}

void CQWF_CtrlRuler::SetView(const QWF_RulerView& view, bool redraw)
{
    m_view = view;
    m_hasView = true;
    if (redraw) Redraw();
}

void CQWF_CtrlRuler::Redraw()
{
    if (!m_created) return;  // a created ruler has its Normal image
    DrawMarks();
    // The marks go only into the Normal image, so a ruler showing its Disabled image shows none of
    // them.
    DrawElement(&m_layer, m_state == kDisabled && m_disabled.Present() ? m_disabled : m_normal, m_rect);
    CQWF_CtrlStatic::Redraw();
}

void CQWF_CtrlRuler::PixelTicks(int32_t count, uint8_t* ticks, int64_t* labels) const
{
    const int32_t shift = m_view.zoomShift;
    if (shift <= 0) {
        // Each line covers 2^-shift image pixels.
        const int32_t k = std::min(-shift, 30);
        const int64_t start = static_cast<int64_t>(m_view.first >> k);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t c = start + i;
            if (c % 50 == 0) {
                ticks[i] = kLabelTick;
                labels[i] = static_cast<int64_t>(m_view.first) + (static_cast<int64_t>(i) << k);
            } else {
                ticks[i] = c % 10 == 0 ? 7 : c % 5 == 0 ? 4 : 0;
            }
        }
        return;
    }
    // Each image pixel covers v lines.
    const int64_t v = int64_t{1} << std::min(shift, 30);
    // When enlarged there is a short tick on every pixel and a long one every 10 pixels. A label
    // comes every 50, 20 or 10 pixels as shift is 1, 2 or more. Example: shift 2 gives v = 4 and a
    // label every 80 lines.
    const int64_t period = (shift == 1 ? 50 : shift == 2 ? 20 : 10) * v;
    const int64_t start = m_view.phase + static_cast<int64_t>(m_view.first) * v;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t c = start + i;
        if (c % period == 0) {
            ticks[i] = kLabelTick;
            labels[i] = c / v;
        } else {
            ticks[i] = c % (10 * v) == 0 ? 7 : c % v == 0 ? 4 : 0;
        }
    }
}

bool CQWF_CtrlRuler::UnitTicks(int32_t count, uint8_t* ticks, int64_t* labels) const
{
    const UnitTable* table = TableOf(m_view.units);
    if (!table || !(m_view.scale > 0)) return false;
    // Units per line, and the smallest spacing that keeps ticks 5 lines apart.
    const double du = table->base / m_view.scale * std::ldexp(1.0, -m_view.zoomShift);
    const double m = 5 * du;
    if (!std::isfinite(du) || !(du > 0)) return false;

    // Drop fine levels while their ticks would crowd; past the coarsest level, widen its step.
    int first = 0;
    double s = table->finest;
    // Example: inches at scale 72 and shift 0 give du = 1/72 and m ≈ 0.069. The 1/32 and 1/16
    // levels are dropped and s becomes 1/8.
    while (s < m && first + 1 < table->levels) {
        ++first;
        s = table->finest;
        for (int j = 1; j <= first; ++j) s *= table->level[j].multiple;
    }
    // Past the coarsest level the step grows to 2 units, then 5, then a multiple of 5; percent
    // skips the step of 2.
    if (s < m && !table->percent && s < 1.99) s = 2;
    if (s < m && s < 4.99) s = 5;
    if (s < m) s = std::max(s + 5, 5 * std::ceil(m / 5));
    if (!std::isfinite(s)) return false;
    const int levels = table->levels - first;
    std::array<int64_t, 6> k{};
    // k[j] counts finest kept ticks per tick of level j. In the inch example k runs 1, 2, 4, 8,
    // and major is trunc(8 × 1/8) = 1 inch.
    for (int j = 0; j < levels; ++j) k[j] = j == 0 ? 1 : k[j - 1] * table->level[first + j].multiple;
    const int64_t kLast = k[levels - 1];
    const double majorUnits = std::trunc(static_cast<double>(kLast) * s);
    // Returning true leaves the arrays as they came in, so the pixel scheme does not draw in their
    // place.
    if (!(majorUnits >= 1) || majorUnits > 1e15) return true;  // nothing further to draw
    const int64_t major = static_cast<int64_t>(majorUnits);

    // Labels at least 50 lines apart.
    const double need = 50.0 / (s / du);
    // c steps through 1, 2, 5, 10, 15… (1, 5, 10… for percent) until c majors span at least need
    // ticks. In the inch example need is 50/9, so c stays 1 and every inch gets a label.
    int64_t c = 1;
    while (static_cast<double>(c * kLast) < need) {
        if (table->percent) c = c == 1 ? 5 : c + 5;
        else c = c == 1 ? 2 : c == 2 ? 5 : c + 5;
    }
    const int64_t labelStep = c * major;

    // Where the first line stands in units, and the first tick.
    const int32_t shift = m_view.zoomShift;
    // The first pixel is moved into lines by the zoom shift; p is that line's place in units.
    const uint64_t firstLine = static_cast<uint64_t>(m_view.first) << std::clamp(shift, 0, 30) >> std::clamp(-shift, 0, 30);
    const double p = static_cast<double>(m_view.phase + firstLine) * du;
    double n = std::trunc(p / s);
    double r = p - n * s;
    if (r > kEpsilon) n += 1;
    std::array<int64_t, 6> counter{};
    // counter[j] is n's place in level j's cycle. A tick takes the length of the coarsest level
    // whose counter is 0, because later levels overwrite earlier ones.
    for (int j = 0; j < levels; ++j) counter[j] = static_cast<int64_t>(std::fmod(n, static_cast<double>(k[j])));
    // This is the first multiple of major at or after p; for example, p 0.5 with major 1 gives 1.
    int64_t value = static_cast<int64_t>(std::trunc(p + static_cast<double>(major) - kEpsilon)) / major * major;
    bool tickLine = r < kEpsilon;

    // r grows by du per line, and each time it passes s the next line gets a tick. Each coarsest
    // tick advances value, and it is labelled when value is a multiple of labelStep.
    for (int32_t i = 0; i < count; ++i) {
        ticks[i] = 0;
        if (tickLine) {
            for (int j = 0; j < levels; ++j)
                if (counter[j] == 0) ticks[i] = table->level[first + j].length;
            if (counter[levels - 1] == 0) {
                if (value % labelStep == 0) {
                    ticks[i] = kLabelTick;
                    labels[i] = value;
                }
                value += major;
            }
            for (int j = 0; j < levels; ++j)
                if (++counter[j] >= k[j]) counter[j] = 0;
            tickLine = false;
        }
        r += du;
        if (r >= s - kEpsilon) {
            r -= s;
            tickLine = true;
        }
    }
    return true;
}

void CQWF_CtrlRuler::DrawLabel(int32_t line, int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    const bool vertical = IsVertical();
    const int32_t length = GetLength(), breadth = GetBreadth();
    // Text starts 2 lines past the tick, with glyphs 1 line apart from innerMargin across. A glyph
    // the font lacks is skipped, and the text is clipped at the strip's end and breadth.
    int32_t pen = line + 2;
    for (const char* ch = text; *ch; ++ch) {
        int8_t left, spacing, top;
        uint8_t w, h;
        const uint8_t* glyph = m_font->GetGlyph(static_cast<uint8_t>(*ch), left, spacing, top, w, h);
        if (!glyph) continue;
        // Along the ruler the glyph takes its width (horizontal) or height (vertical).
        const int32_t along = vertical ? h : w, across = vertical ? w : h;
        for (int32_t a = 0; a < along && pen + a < length; ++a) {
            for (int32_t b = 0; b < across; ++b) {
                const int32_t at = m_view.innerMargin + b;
                if (at >= breadth) break;
                // The indexes are swapped with orientation, so the glyph stays upright in both
                // strips.
                At(pen + a, at) = vertical ? glyph[static_cast<size_t>(a) * w + b] : glyph[static_cast<size_t>(b) * w + a];
            }
        }
        pen += along + 1;
        if (pen >= length) break;
    }
}

void CQWF_CtrlRuler::DrawMarks()
{
    const int32_t length = GetLength(), breadth = GetBreadth();
    uint8_t* alpha = Alpha();
    std::fill(alpha, alpha + static_cast<size_t>(length) * breadth, 0);
    // Until the preview tells it what to show, the strip stays without marks (a strip without
    // length has none to draw either way).
    if (!m_hasView) return;
    // lead and trail are unmarked lines at the two ends; count is what lies between them, 0 when
    // they overlap.
    const int32_t lead = std::min<int32_t>(m_view.lead, length);
    const int32_t count = std::max(length - lead - m_view.trail, 0);
    std::vector<uint8_t> ticks(static_cast<size_t>(count), 0);
    std::vector<int64_t> labels(static_cast<size_t>(count), kNoLabel);
    // Inches through millimetres need a positive scale. Percent goes to UnitTicks regardless,
    // which fails without one, and then the labels are reset before the pixel scheme fills them.
    const bool units = (m_view.units >= QWF_UNITS_INCHES && m_view.units <= QWF_UNITS_MM && m_view.scale > 0) ||
                       m_view.units == QWF_UNITS_PERCENT;
    if (!units || !UnitTicks(count, ticks.data(), labels.data())) {
        std::fill(labels.begin(), labels.end(), kNoLabel);
        PixelTicks(count, ticks.data(), labels.data());
    }
    // Ticks end at breadth − outerMargin and reach back toward innerMargin by their length, cut to
    // the area between the margins.
    const int32_t area = breadth - m_view.innerMargin - m_view.outerMargin;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = std::min<int32_t>(ticks[static_cast<size_t>(i)], std::max(area, 0));
        const int32_t end = m_view.innerMargin + std::max(area, 0);
        for (int32_t b = end - t; b < end; ++b) At(lead + i, b) = 255;
    }
    if (m_font) {
        // At most kMaxLabels labels are drawn, taking the first ones along the strip.
        int32_t drawn = 0;
        for (int32_t i = 0; i < count && drawn < kMaxLabels; ++i)
            if (labels[static_cast<size_t>(i)] != kNoLabel) {
                DrawLabel(lead + i, labels[static_cast<size_t>(i)]);
                ++drawn;
            }
    }
    // The pointer line is dotted across the whole breadth; nothing is drawn when pointer is at or
    // past the length.
    if (m_view.pointer < length)
        for (int32_t b = 0; b < breadth; ++b) At(m_view.pointer, b) = (b & 1) ? 255 : 0;
}
