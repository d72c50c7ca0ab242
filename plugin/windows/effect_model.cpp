/*
 * Describes each per-piece effect as a group of bytes in PieceEffectRecord, starting at its on
 * byte, with tables of typed, range-limited fields. Conversion helpers map record numbers to
 * sliders, percents, the bevel's light vector, dial points and angles. CEffectModel edits one
 * effect's two values (0 and 1) for a set of target pieces. CollectTargets must run first: it
 * finds the targets, keeps the caller's snapshots and restores them to the engine. LoadFromPiece
 * fills the values. Compute then builds one byte group per target, either the same for all or
 * interpolated between the two values, and WriteComputed or WriteSnapshots copies those groups or
 * the original ones into the engine's pieces.
 */
#include "plugin/windows/effect_model.h"

#include "platform/qw_random.h"
#include "plugin/core/jigcrafter.h"
#include "plugin/core/piece_effects.h"
#include "plugin/windows/whole_number.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace qwfx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Field tables: each number where the record holds it.
using R = PieceEffectRecord;
// Each entry gives the offset, the stored type, the minimum, the maximum, and a flag that makes
// ShownRange present the field as 0 to 100 percent.
constexpr Field kBlurFields[] = {{offsetof(R, blurRadius), kU8, 0, 100, false}};
constexpr Field kBevelFields[] = {{offsetof(R, bevelSize), kU8, 0, 200, false},
                                  {offsetof(R, bevelDepth), kU16, 0, 999, false},
                                  {offsetof(R, bevelSoften), kU8, 0, 20, false}};
constexpr Field kHslFields[] = {{offsetof(R, hue), kS16, -180, 180, false},
                                {offsetof(R, saturation), kS8, -100, 100, false},
                                {offsetof(R, lightness), kS8, -100, 100, false}};
// A colour is its eight bytes grey, red, green, blue, cyan, magenta, yellow, black.
constexpr Field kOverlayFields[] = {
    {offsetof(R, ovGrey), kU8, 0, 255, false},       {offsetof(R, ovRGB) + 0, kU8, 0, 255, false},
    {offsetof(R, ovRGB) + 1, kU8, 0, 255, false},    {offsetof(R, ovRGB) + 2, kU8, 0, 255, false},
    {offsetof(R, ovCMYK) + 0, kU8, 0, 255, false},   {offsetof(R, ovCMYK) + 1, kU8, 0, 255, false},
    {offsetof(R, ovCMYK) + 2, kU8, 0, 255, false},   {offsetof(R, ovCMYK) + 3, kU8, 0, 255, false},
    {offsetof(R, ovOpacity), kU8, 0, 255, true}};
constexpr Field kBcFields[] = {{offsetof(R, brightness), kS8, -100, 100, false},
                               {offsetof(R, contrast), kS8, -100, 100, false}};
constexpr Field kMotionFields[] = {{offsetof(R, mbAngle), kS8, -90, 90, false},
                                   {offsetof(R, mbDistance), kU8, 0, 100, false}};
constexpr Field kOpacityFields[] = {{offsetof(R, opValue), kU8, 0, 255, true}};
constexpr Field kStrokeFields[] = {
    {offsetof(R, stGrey), kU8, 0, 255, false},       {offsetof(R, stRGB) + 0, kU8, 0, 255, false},
    {offsetof(R, stRGB) + 1, kU8, 0, 255, false},    {offsetof(R, stRGB) + 2, kU8, 0, 255, false},
    {offsetof(R, stCMYK) + 0, kU8, 0, 255, false},   {offsetof(R, stCMYK) + 1, kU8, 0, 255, false},
    {offsetof(R, stCMYK) + 2, kU8, 0, 255, false},   {offsetof(R, stCMYK) + 3, kU8, 0, 255, false},
    {offsetof(R, stOpacity), kU8, 0, 255, true},     {offsetof(R, stSize), kU8, 0, 100, false}};
constexpr Field kImageFields[] = {{offsetof(R, imgOpacity), kU8, 0, 255, true}};

// Each setting is its group of the record: from its on byte, so many bytes.
const EffectInfo kInfo[kEffectCount] = {
    {"blur", 1, offsetof(R, blurOn), 2, 1, {{{nullptr, 0, 1}}}, kBlurFields, true},
    {"bevel", 2, offsetof(R, bevelOn), 40, 3, {{{"ASize", 0, 1}, {"ADepth", 1, 1}, {"ASoften", 2, 1}}},
     kBevelFields, false},
    {"hsl", 4, offsetof(R, hslOn), 6, 3, {{{"AH", 0, 1}, {"AS", 1, 1}, {"AL", 2, 1}}}, kHslFields, false},
    {"covr", 8, offsetof(R, ovOn), 10, 2, {{{"AColor", 0, 8}, {"AOpacity", 8, 1}}}, kOverlayFields, false},
    {"bc", 16, offsetof(R, bcOn), 3, 2, {{{"ABrightness", 0, 1}, {"AContrast", 1, 1}}}, kBcFields, false},
    {"mblur", 32, offsetof(R, mbOn), 3, 2, {{{"AAngle", 0, 1}, {"ARadius", 1, 1}}}, kMotionFields, false},
    {"opac", 64, offsetof(R, opOn), 2, 1, {{{nullptr, 0, 1}}}, kOpacityFields, true},
    {"stroke", 256, offsetof(R, stOn), 11, 3, {{{"AColor", 0, 8}, {"AOpacity", 8, 1}, {"ASize", 9, 1}}},
     kStrokeFields, false},
    {"iovr", 512, offsetof(R, imgOn), 8, 1, {{{nullptr, 0, 1}}}, kImageFields, true},
};

// Field offsets and the copies of whole effect groups work on the record's raw bytes through these
// views.
uint8_t* Bytes(PieceEffectRecord& r) { return reinterpret_cast<uint8_t*>(&r); }
const uint8_t* Bytes(const PieceEffectRecord& r) { return reinterpret_cast<const uint8_t*>(&r); }

// This is the draw Compute uses when none is given; it ignores the context.
int SystemDraw(void*) { return qwp::Random15(); }

}  // namespace

const EffectInfo& GetEffectInfo(Effect effect)
{
    // An out-of-range effect falls back to the first entry, blur.
    return kInfo[effect < kEffectCount ? effect : 0];
}

// Sixteen-bit fields are copied with memcpy because their offsets need not be aligned. A signed
// byte is sign-extended, and any other type reads as one unsigned byte.
int32_t ReadField(const PieceEffectRecord& r, const Field& f)
{
    const uint8_t* p = Bytes(r) + f.offset;
    switch (f.type) {
    case kS8: return static_cast<int8_t>(p[0]);
    case kS16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case kU16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: return p[0];
    }
}

void WriteField(PieceEffectRecord& r, const Field& f, int32_t value)
{
    // Every write clamps to the field's range, so a hue of 200 is stored as 180; this keeps stored
    // fields within their tables' limits.
    value = std::clamp(value, f.min, f.max);
    uint8_t* p = Bytes(r) + f.offset;
    switch (f.type) {
    case kS16: {
        const int16_t v = static_cast<int16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case kU16: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    default: p[0] = static_cast<uint8_t>(value); break;
    }
}

// ---- conversions ------------------------------------------------------------------------------

uint8_t PercentToByte(int32_t percent)
{
    // Truncates, so 50 percent gives 50 * 255 / 100 = 127.
    return static_cast<uint8_t>(std::clamp(percent, 0, 100) * 255 / 100);
}

int32_t ByteToPercent(uint8_t byte)
{
    // The value is rounded through tenths: 127 gives 498 tenths, so 49 plus 1 = 50. This makes 50
    // percent survive the trip to a byte and back.
    const int32_t tenths = byte * 1000 / 255;
    return tenths / 10 + (tenths % 10 > 5 ? 1 : 0);
}

int32_t AngleFromSlider(int32_t position)
{
    // Slider positions 0 to 359 fold onto -90 to 90, so opposite positions give the same angle:
    // 200 gives 20, 135 gives -45 and 300 gives -60.
    position = std::clamp(position, 0, 359);
    if (position <= 90)
        return position;
    if (position <= 270)
        return position - 180;
    return position - 360;
}

int32_t SliderFromAngle(int32_t angle)
{
    angle = std::clamp(angle, -90, 90);
    // Negative angles go to the upper slider range, so -45 gives 315, which AngleFromSlider turns
    // back into -45.
    return angle >= 0 ? angle : angle + 360;
}

int32_t Interpolate(int32_t a, int32_t b, double t, int32_t min, int32_t max)
{
    // Every position, the ends too, adds a half and truncates toward zero.
    t = std::min(std::fmax(t, 0.0), 1.0);  // fmax takes 0 for a NaN
    // For example, a = 0, b = 255 and t = 0.5 give 127.5 + 0.5 = 128.
    const double v = std::trunc(a + (static_cast<double>(b) - a) * t + 0.5);
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(min), static_cast<double>(max)));
}

double RandomPosition(int draw)
{
    // The draw is scaled to 0 to 1 and clamped, so a draw of 16383 gives about 0.5 and any draw
    // above 32766 gives 1.
    const double t = draw / 32766.0;
    return std::clamp(t, 0.0, 1.0);
}

double GradientPosition(int direction, const CentreBox& b, double cx, double cy)
{
    // Directions 1 to 8 each run a line across the box of piece centres, from one corner or edge
    // to the opposite one. The result is where the centre projects on that line, 0 at the start
    // and 1 at the end. For example, with direction 4 a centre halfway between minX and maxX gives
    // 0.5. Direction 0 and any unknown direction give 0.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    switch (direction) {
    case 1: x1 = b.maxX, y1 = b.maxY, x2 = b.minX, y2 = b.minY; break;
    case 2: y1 = b.maxY, y2 = b.minY; break;
    case 3: x1 = b.minX, y1 = b.maxY, x2 = b.maxX, y2 = b.minY; break;
    case 4: x1 = b.minX, x2 = b.maxX; break;
    case 5: x1 = b.minX, y1 = b.minY, x2 = b.maxX, y2 = b.maxY; break;
    case 6: y1 = b.minY, y2 = b.maxY; break;
    case 7: x1 = b.maxX, y1 = b.minY, x2 = b.minX, y2 = b.maxY; break;
    case 8: x1 = b.maxX, x2 = b.minX; break;
    default: return 0.0;
    }
    // The coordinate a direction leaves out is the same at both ends: take the centre's own.
    if (direction == 2 || direction == 6)
        cx = 0;
    if (direction == 4 || direction == 8)
        cy = 0;
    const double dx = x2 - x1, dy = y2 - y1;
    const double length2 = dx * dx + dy * dy;
    // A zero-length line, such as when all centres share the varying coordinate, or an overflowing
    // one puts every piece at 0.
    if (!(length2 > 0.0) || !std::isfinite(length2))
        return 0.0;
    const double t = ((cx - x1) * dx + (cy - y1) * dy) / length2;
    // Positions before the start, and a NaN, give 0.
    if (!(t > 0.0))
        return 0.0;
    return t > 1.0 ? 1.0 : t;
}

void BandColumns(int32_t p1, int32_t p2, int32_t divisor, int32_t width, int32_t& lo,
                 int32_t& hi)
{
    // Maps two slider positions, in either order, to a column span over width pixels, with hi one
    // past the last column.
    lo = hi = 0;
    // A width or divisor below 1 leaves an empty 0..0 span.
    if (width < 1 || divisor < 1)
        return;
    const int64_t w1 = width - 1;
    auto x = [&](int32_t p) -> int64_t {
        p = std::clamp(p, 0, divisor);
        if (divisor == 999) {
            // The first 100 steps take half the width, the rest (two steps a unit) the other half.
            const int64_t below = std::min(p, 100), above = std::max(p - 100, 0);
            // With width 201 (w1 = 200), position 100 gives 100 and position 999 gives 100 + 449 *
            // 200 / 899 = 100 + 99 = 199.
            return below * w1 / 200 + (above / 2) * w1 / 899;
        }
        return p * w1 / divisor;
    };
    const int32_t a = p1 < p2 ? p1 : p2;
    const int32_t b = p1 < p2 ? p2 : p1;
    lo = static_cast<int32_t>(x(a));
    hi = static_cast<int32_t>(x(b) + 1);
}

// ---- the bevel's light --------------------------------------------------------------------------

bool NormaliseLight(float light[3])
{
    // A light the bevel cannot use is the one it lights with in its place.
    const bool usable = qwjig::BevelLight(light, light);
    // The returned flag describes the light as it was passed in, before this scaling to unit
    // length.
    const float x = light[0], y = light[1], z = light[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    if (std::isfinite(length) && length > 0.0f) {
        light[0] = x / length;
        light[1] = y / length;
        light[2] = z / length;
    } else {
        // Components too large or too small to square in single precision.
        const double d = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        for (int i = 0; i < 3; ++i)
            light[i] = static_cast<float>(light[i] / d);
    }
    return usable;
}

void LightFromPoint(double dx, double dy, double r, float light[3])
{
    // A radius below 1, a NaN radius, or non-finite offsets give the straight-on light (0, 0, 1).
    if (!(r >= 1.0) || !std::isfinite(dx) || !std::isfinite(dy)) {
        light[0] = 0.0f, light[1] = 0.0f, light[2] = 1.0f;
        return;
    }
    const double phi = std::atan2(dy, dx);
    double d = std::sqrt(dx * dx + dy * dy);
    // Capping the distance at r - 1 keeps the z part at least 1 / r, so a point on the rim still
    // gives a light slightly above the piece.
    if (d > r - 1)
        d = r - 1;
    // For example, with r = 50 and a point 25 to the right, this gives (0.5, 0, 0.5), which
    // normalises to about (0.707, 0, 0.707). The y part is negated, matching PointFromLight, which
    // subtracts from cy.
    light[0] = static_cast<float>(std::cos(phi) * d / r);
    light[1] = static_cast<float>(-(std::sin(phi) * d / r));
    light[2] = static_cast<float>(1 - d / r);
    NormaliseLight(light);
}

void PointFromLight(const float in[3], double cx, double cy, double r, int32_t& x, int32_t& y)
{
    float v[3] = {in[0], in[1], in[2]};
    NormaliseLight(v);
    // A light from behind the piece puts the ball on the rim, where a grazing light sits.
    double theta = std::acos(std::clamp(double(v[2]), 0.0, 1.0));
    if (theta > kPi / 2)
        theta = kPi / 2;
    // f equals r * sin(theta) * sin(45 degrees) / sin(135 degrees - theta). This gives 0 for a
    // light straight on and r when theta reaches 90 degrees. The light (0.707, 0, 0.707) has theta
    // = 45 degrees, so f = 0.5r, which is the point LightFromPoint turned into that light.
    const double f = std::sin(theta) * std::sin(kPi / 4) * r / std::sin(kPi - theta - kPi / 4);
    const double phi = std::atan2(double(v[1]), double(v[0]));
    // The values pass through float and are then truncated toward zero.
    x = static_cast<int32_t>(static_cast<float>(std::cos(phi) * f + cx));
    y = static_cast<int32_t>(static_cast<float>(cy - std::sin(phi) * f));
}

void LightFromAngles(int32_t angle, int32_t altitude, float light[3])
{
    // The z part is sin(altitude), so angle 90 with altitude 30 gives about (0, 0.866, 0.5).
    const double a = angle * kPi / 180, h = altitude * kPi / 180;
    light[0] = static_cast<float>(std::cos(a) * std::cos(h));
    light[1] = static_cast<float>(std::sin(a) * std::cos(h));
    light[2] = static_cast<float>(std::cos(kPi / 2 - h));
    NormaliseLight(light);
}

void AnglesFromLight(const float in[3], int32_t& angle, int32_t& altitude)
{
    float v[3] = {in[0], in[1], in[2]};
    NormaliseLight(v);
    const double x = v[0], y = v[1];
    const double z = std::clamp(double(v[2]), -1.0, 1.0);
    // To the nearest degree: the light of a typed angle, held in floats, comes back a hair off
    // it (359.99... or 45.0001), and must read as that angle again. 360 is 0.
    const double phi = y >= 0 ? std::atan2(y, x) : std::atan2(-y, -x) + kPi;
    angle = static_cast<int32_t>(std::lround(phi * 180 / kPi)) % 360;
    angle = std::clamp(angle, 0, 359);
    altitude = static_cast<int32_t>(std::lround((kPi / 2 - std::acos(z)) * 180 / kPi));
    // A light at or below the piece's plane reads as altitude 1.
    altitude = std::max(altitude, 1);
    if (altitude > 89) altitude = 90;
}

void DialSegment(int32_t angle, int32_t width, double& x0, double& y0, double& x1, double& y1)
{
    // The segment is a diameter of the square dial, 10 pixels in from its edge, with screen y
    // pointing down. Width 100 at angle 0 gives (90, 50) to (10, 50).
    const double h = width / 2;
    const double r = h - 10;
    const double t = angle * kPi / 180;
    x0 = h + r * std::cos(t);
    y0 = h - r * std::sin(t);
    x1 = h - r * std::cos(t);
    y1 = h + r * std::sin(t);
}

// ---- the model ----------------------------------------------------------------------------------

CEffectModel::CEffectModel(Effect effect) : m_effect(effect < kEffectCount ? effect : kBlur)
{
    // An out-of-range effect falls back to blur, the same entry GetEffectInfo would return.
    std::memset(m_values, 0, sizeof m_values);
    std::memset(&m_defaults, 0, sizeof m_defaults);
}

const Field& CEffectModel::FieldOf(int param) const
{
    const EffectInfo& info = Info();
    if (static_cast<unsigned>(param) >= info.paramCount)  // none of its parameters: the first
        param = 0;
    // For a colour parameter this is its first (grey) byte only, so GetNumber and SetNumber reach
    // just that byte; SetColour writes all eight.
    return info.fields[info.params[param].firstField];
}

int32_t CEffectModel::GetTarget(int32_t i) const
{
    if (i < 0 || i >= m_targetCount)
        return -1;
    // The targets are piece numbers, in the order CollectTargets found them.
    return reinterpret_cast<const int32_t*>(m_targets.GetData())[i];
}

bool CEffectModel::CollectTargets(CJigcrafter& engine, const PieceEffectRecord* snapshots,
                                  int32_t count)
{
    // Everything is reset first, so a failed call leaves the model with no targets and no
    // snapshots.
    m_targetCount = 0;
    m_computed = false;
    m_snapshots = nullptr;
    m_snapshotCount = 0;
    m_pieceCount = 0;
    const int32_t pieces = engine.GetPieceCount();
    // The snapshots are indexed by piece number, so they must cover every piece.
    if (pieces <= 0 || !snapshots || count < pieces)
        return false;
    if (!m_targets.Alloc(static_cast<size_t>(pieces) * sizeof(int32_t)) ||
        !m_centres.Alloc(static_cast<size_t>(pieces) * 2 * sizeof(double)))
        return false;
    int32_t* targets = reinterpret_cast<int32_t*>(m_targets.GetData());
    double* centres = reinterpret_cast<double*>(m_centres.GetData());
    m_box = {1000000.0, 1000000.0, -1000000.0, -1000000.0};
    int32_t n = 0;
    // The first pass takes only selected pieces. If none is selected, the second pass takes all of
    // them. The box of the targets' centres, started inside-out, is the one gradients run across.
    for (int pass = 0; pass < 2 && n == 0; ++pass) {
        for (int32_t i = 0; i < pieces; ++i) {
            const JigPiece* p = engine.GetPiece(i);
            if (pass == 0 && !p->selected)
                continue;
            const double cx = (p->left + p->right) * 0.5, cy = (p->top + p->bottom) * 0.5;
            centres[2 * n] = cx;
            centres[2 * n + 1] = cy;
            targets[n++] = i;
            if (cx < m_box.minX) m_box.minX = cx;
            if (cy < m_box.minY) m_box.minY = cy;
            if (cx > m_box.maxX) m_box.maxX = cx;
            if (cy > m_box.maxY) m_box.maxY = cy;
        }
    }
    // There is one byte group of the effect's size per target, which Compute fills.
    if (!m_entries.Alloc(static_cast<size_t>(n) * Info().size))
        return false;
    m_targetCount = n;
    m_snapshots = snapshots;
    m_snapshotCount = count;
    m_pieceCount = pieces;
    // The engine's defaults become value 1 in LoadFromPiece and fill unchecked parameters in the
    // preview.
    engine.DefaultsToRecord(m_defaults);
    // The targets' effect groups are set back to their snapshots at once, and the result of that
    // write is returned.
    return WriteSnapshots(engine);
}

void CEffectModel::Sanitise(PieceEffectRecord& r) const
{
    const EffectInfo& info = Info();
    // The field count is the last parameter's first field plus its count; stroke, for example, has
    // 9 + 1 = 10. Rewriting each field clamps it, and the on byte becomes 0 or 1.
    const int fields = info.params[info.paramCount - 1].firstField +
                       info.params[info.paramCount - 1].fieldCount;
    for (int k = 0; k < fields; ++k)
        WriteField(r, info.fields[k], ReadField(r, info.fields[k]));
    uint8_t* b = Bytes(r);
    b[info.offset] = b[info.offset] ? 1 : 0;
    if (m_effect == kImageOverlay)
        r.imgLayerChoice = r.imgLayerChoice ? 1 : 0;
}

void CEffectModel::LoadFromPiece(int32_t currentPiece)
{
    std::memset(m_values, 0, sizeof m_values);
    // The reference piece is the given one when it is a valid piece number, otherwise the first
    // target.
    int32_t ref = currentPiece >= 0 && currentPiece < m_pieceCount ? currentPiece
                                                                   : GetTarget(0);
    if (ref >= 0)  // pieces and targets are only ever known with their snapshots
        m_values[0] = m_snapshots[ref];
    Sanitise(m_values[0]);
    m_values[1] = m_defaults;
    Sanitise(m_values[1]);
    // The opacity sliders hold percent: value 1's opacity comes back from its slider.
    switch (m_effect) {
    // For example, a stored opacity byte of 200 reads as 78 percent, which is stored back as 198,
    // the byte that a slider at 78 gives.
    case kColourOverlay: m_values[0].ovOpacity = PercentToByte(ByteToPercent(m_values[0].ovOpacity)); break;
    case kStroke: m_values[0].stOpacity = PercentToByte(ByteToPercent(m_values[0].stOpacity)); break;
    case kOpacity: m_values[0].opValue = PercentToByte(ByteToPercent(m_values[0].opValue)); break;
    case kImageOverlay:
        m_values[0].imgOpacity = PercentToByte(ByteToPercent(m_values[0].imgOpacity));
        break;
    case kBevel:
        // The two opacity sliders serve both values.
        m_values[0].hlOpacity = PercentToByte(ByteToPercent(m_values[0].hlOpacity));
        m_values[0].shOpacity = PercentToByte(ByteToPercent(m_values[0].shOpacity));
        m_values[1].hlOpacity = m_values[0].hlOpacity;
        m_values[1].shOpacity = m_values[0].shOpacity;
        break;
    default: break;
    }
    // Leaving adjust mode also clears the active value, the direction and every box.
    SetAdjust(false);
    m_computed = false;
}

int32_t CEffectModel::GetNumber(int which, int param) const
{
    // Only the lowest bit selects the value, so 2 reads value 0.
    return ReadField(m_values[which & 1], FieldOf(param));
}

void CEffectModel::SetNumber(int which, int param, int32_t number)
{
    WriteField(m_values[which & 1], FieldOf(param), number);
    m_computed = false;
}

void CEffectModel::SetColour(int which, int param, const uint8_t colour[8])
{
    const Param& p = Info().params[static_cast<unsigned>(param) < Info().paramCount ? param : 0];
    // Only an eight-byte colour parameter is written; any other parameter leaves the value
    // unchanged.
    if (p.fieldCount != 8)
        return;
    for (int k = 0; k < 8; ++k)
        WriteField(m_values[which & 1], Info().fields[p.firstField + k], colour[k]);
    m_computed = false;
}

void CEffectModel::SetAdjust(bool on)
{
    m_adjust = on;
    if (!on) {
        m_active = 0;
        m_direction = 0;
    }
    // Turning adjust on checks every parameter's box.
    for (bool& box : m_boxes)
        box = on;
    m_computed = false;
}

bool CEffectModel::GetBox(int param) const
{
    if (param < 0 || param >= Info().paramCount)
        return false;
    // Blur, opacity and image overlay (the one-parameter effects marked noBoxes in the table) vary
    // with adjust mode alone.
    return Info().noBoxes ? m_adjust : m_boxes[param];
}

void CEffectModel::SetBox(int param, bool checked)
{
    if (param < 0 || param >= kMaxParams)
        return;
    m_boxes[param] = checked;
    m_computed = false;
}

void CEffectModel::SetDirection(int direction)
{
    // 0 means a random position per piece, 1 to 8 a gradient direction; anything else becomes 0.
    m_direction = direction >= 0 && direction <= 8 ? direction : 0;
    m_computed = false;
}

void CEffectModel::Compute(Draw draw, void* context)
{
    if (!draw)
        draw = SystemDraw;
    const EffectInfo& info = Info();
    uint8_t* entries = m_entries.GetData();
    // Value 0's on byte is set so every computed group switches the effect on. Without adjust mode
    // each target gets value 0's bytes unchanged.
    Bytes(m_values[0])[info.offset] = 1;
    for (int32_t i = 0; i < m_targetCount; ++i) {
        PieceEffectRecord r = m_values[0];
        if (m_adjust) {
            const double* centre =
                reinterpret_cast<const double*>(m_centres.GetData()) + 2 * static_cast<size_t>(i);
            // Each target draws its own position, or takes its centre's place along the gradient.
            const double t = m_direction == 0
                                 ? RandomPosition(draw(context))
                                 : GradientPosition(m_direction, m_box, centre[0], centre[1]);
            PieceEffectRecord snapshot = m_snapshots[GetTarget(i)];
            Sanitise(snapshot);
            for (int p = 0; p < info.paramCount; ++p) {
                const Param& param = info.params[p];
                // Checked parameters are interpolated between value 0 and value 1; unchecked ones
                // keep the target's own sanitised snapshot.
                const bool varies = info.noBoxes || m_boxes[p];
                for (int k = 0; k < param.fieldCount; ++k) {
                    const Field& f = info.fields[param.firstField + k];
                    const int32_t v = varies ? Interpolate(ReadField(m_values[0], f),
                                                           ReadField(m_values[1], f), t, f.min,
                                                           f.max)
                                             : ReadField(snapshot, f);
                    WriteField(r, f, v);
                }
            }
            Bytes(r)[info.offset] = 1;
        }
        // Only the effect's group, from its on byte, is kept for the target.
        std::memcpy(entries + static_cast<size_t>(i) * info.size, Bytes(r) + info.offset,
                    info.size);
    }
    m_computed = true;
}

void CEffectModel::GetPreviewSetting(PieceEffectRecord& out) const
{
    // The preview shows the active value. When adjusting an effect that has boxes, unchecked
    // parameters show the engine's defaults instead.
    out = m_values[m_active];
    const EffectInfo& info = Info();
    if (!m_adjust || info.noBoxes)
        return;
    for (int p = 0; p < info.paramCount; ++p) {
        if (m_boxes[p])
            continue;
        const Param& param = info.params[p];
        for (int k = 0; k < param.fieldCount; ++k) {
            const Field& f = info.fields[param.firstField + k];
            WriteField(out, f, ReadField(m_defaults, f));
        }
    }
}

bool CEffectModel::WriteSettings(CJigcrafter& engine, bool computed)
{
    // The groups are computed here only if a change has made them stale.
    if (computed && !m_computed)
        Compute();
    const EffectInfo& info = Info();
    bool ok = true;
    for (int32_t i = 0; i < m_targetCount; ++i) {
        const int32_t piece = GetTarget(i);
        PieceEffectRecord r;
        // Starting from the piece's current record means only this effect's group is replaced. A
        // piece that cannot be read is skipped and makes the result false.
        if (!engine.PieceToRecord(piece, r, kJigToApply)) {
            ok = false;
            continue;
        }
        if (computed) {
            std::memcpy(Bytes(r) + info.offset,
                        m_entries.GetData() + static_cast<size_t>(i) * info.size, info.size);
        } else {
            // Snapshots are indexed by piece number, so each target gets back its own original
            // group.
            PieceEffectRecord snapshot = m_snapshots[piece];
            std::memcpy(Bytes(r) + info.offset, Bytes(snapshot) + info.offset, info.size);
        }
        // The call comes before && ok, so it runs even after an earlier failure.
        ok = engine.RecordToPiece(r, piece) && ok;
    }
    return ok;
}

bool CEffectModel::WriteComputed(CJigcrafter& engine) { return WriteSettings(engine, true); }

bool CEffectModel::WriteSnapshots(CJigcrafter& engine) { return WriteSettings(engine, false); }

void CEffectModel::ShownRange(int param, int32_t& min, int32_t& max) const
{
    const Field& f = FieldOf(param);
    // Percent fields are shown as 0 to 100 whatever their stored range.
    min = f.percent ? 0 : f.min;
    max = f.percent ? 100 : f.max;
}

int32_t CEffectModel::ClampTyped(int param, const char* text) const
{
    int32_t min, max;
    ShownRange(param, min, max);
    // Typed text is clamped to what the control shows, so "300" for an opacity gives 100.
    return std::clamp(ReadWholeNumber(text), min, max);
}

}  // namespace qwfx
