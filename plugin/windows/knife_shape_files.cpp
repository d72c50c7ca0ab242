/*
 * Reads, writes and exports knife shapes: a shape file in a checksummed package or an older
 * fixed-size form, an EPS or other PostScript drawing of the curve, and the last shape in the
 * settings store. Reading always goes through a local KnifeShape, so a failed read leaves the
 * caller's shape untouched. LoadKnifeShapeFile reads the whole file into memory and then calls
 * ParseKnifeShapeFile, which picks the old decoder or ParsePackage. The drawing is built as text
 * in memory by BuildKnifeShapeDrawing and written out in one piece. The last shape is stored
 * twice, as one binary value and as separate values, and ReadLastShape prefers the binary value.
 */
#include "plugin/windows/knife_shape_files.h"

#include "framework/core/qwf_endian.h"
#include "framework/core/qwf_storage.h"
#include "framework/imaging/qwf_2dmath.h"
#include "platform/qw_format.h"
#include "plugin/windows/shape_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {
// A null sink is allowed: the error is then dropped and only the return value reports it.
void Report(CShapeMessageSink* messages, const char* text)
{
    if (messages)
        messages->ShowError(text);
}

// The cast to signed lets a stored field be negative.
int32_t GetLE32(const uint8_t* p) { return static_cast<int32_t>(shape_bytes::GetLE32(p)); }

// Builds package keys such as "Node_U_3"; the 32-byte buffers used by callers hold any of them.
void NodeKey(char* key, size_t size, char which, int i)
{
    qwp::Format(key, size, "Node_%c_%d", which, i);
}

}  // namespace

// The bounds are inclusive, and a NaN fails every comparison, so a node holding one is never
// sound.
bool IsSoundKnifeNode(double u, double h, double s)
{
    return u >= knife_file::kMinAlong && u <= knife_file::kMaxAlong && h >= -knife_file::kMaxAcross &&
           h <= knife_file::kMaxAcross && s >= 0.0 && s <= knife_file::kMaxSmoothness;
}

namespace {
// Reads the package form; false for anything that is not a complete, sound knife shape.
bool ParsePackage(const uint8_t* data, size_t size, KnifeShape& shape)
{
    // The checksum is checked before the package is opened, so a damaged file is rejected before
    // any value is read from it.
    CQWF_Storage package;
    if (!package.VerifyChecksum(data, size) || !package.OpenMemory(data, size))
        return false;
    CQWF_String version;
    uint8_t count = 0;
    // The version must match exactly, and a count above kKnifeMaxNodes is rejected rather than cut
    // down. A count of zero is accepted and gives an empty shape.
    if (!package.GetString("Version", version) || version.Compare(knife_file::kVersion) != 0 ||
        !package.GetByte("Nodes", count) || count > kKnifeMaxNodes)
        return false;
    shape.nodeCount = count;
    char key[32];
    for (int i = 0; i < count; ++i) {
        double u = 0.0, h = 0.0, s = 0.0;
        NodeKey(key, sizeof key, 'U', i);
        bool ok = package.GetDouble(key, u);
        NodeKey(key, sizeof key, 'H', i);
        ok = ok && package.GetDouble(key, h);
        NodeKey(key, sizeof key, 'S', i);
        ok = ok && package.GetDouble(key, s);
        // A node without all three values would leave the shape half read; values the editor
        // cannot make (or no numbers at all) are no shape of ours.
        if (!ok || !IsSoundKnifeNode(u, h, s))
            return false;
        shape.U[i] = u;
        shape.H[i] = h;
        shape.S[i] = s;
    }
    package.Close();
    return true;
}

// Grows as text is added; every number is formatted in the C locale.
class CTextBuilder {
public:
    // Formats twice: once into no buffer just to learn the length, then into the grown buffer.
    // Once any Add fails, every later Add does nothing, so callers may chain many Adds and check
    // Ok once at the end.
    bool Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_ok)
            return false;
        va_list args;
        va_start(args, format);
        va_list measure;
        // A va_list that has been consumed cannot be read again, so the measuring pass uses a copy
        // and leaves args for the real pass.
        va_copy(measure, args);
        const int n = qwp::FormatV(nullptr, 0, format, measure);
        va_end(measure);
        // One byte more is reserved for the terminator that the formatter writes.
        if (n < 0 || !Reserve(static_cast<size_t>(n) + 1)) {
            va_end(args);
            m_ok = false;
            return false;
        }
        qwp::FormatV(reinterpret_cast<char*>(m_text.GetData()) + m_used, static_cast<size_t>(n) + 1,
                     format, args);
        va_end(args);
        // m_used skips the terminator, so the next Add writes over it and the text stays one
        // continuous string.
        m_used += static_cast<size_t>(n);
        return true;
    }
    bool Ok() const { return m_ok; }
    CQWF_Mem& Text() { return m_text; }
    size_t Length() const { return m_used; }

private:
    bool Reserve(size_t extra)
    {
        if (m_used + extra <= m_text.GetSize())
            return true;
        // Grows to at least double the current size plus 256. For example, 300 bytes in use with
        // 20 more wanted in a 300-byte buffer gives max(320, 856) = 856.
        const size_t want = std::max(m_used + extra, m_text.GetSize() * 2 + 256);
        return m_text.Resize(want);
    }

    CQWF_Mem m_text;
    // Bytes of text so far, not counting the terminator.
    size_t m_used = 0;
    bool m_ok = true;
};

constexpr double kEdge = 144.0;     // points from one end of the edge to the other
constexpr double kMargin = 4.0;     // points around the curve
constexpr double kDensity = 2.0;    // flattening step for the bounding box
constexpr double kLineWidth = 2.0;

struct Procset {
    const char* name;
    const char* version;
};
// Initialised in this order in the setup and terminated in the reverse order in the trailer.
constexpr Procset kProcsets[5] = {
    {"Adobe_packedarray", "2.0 0"},       {"Adobe_cshow", "1.1 0"},
    {"Adobe_customcolor", "1.0 0"},       {"Adobe_pattern_AI3", "1.0 0"},
    {"Adobe_Illustrator_AI3", "1.0 1"},
};
}  // namespace

void DecodeOldKnifeShape(const uint8_t* data, KnifeShape& shape)
{
    // Six little-endian 32-bit fields, read at offsets 29 to 49 in steps of 4.
    const double A = GetLE32(data + 29);
    const double B = GetLE32(data + 33);
    const double C = GetLE32(data + 37);
    const double D = GetLE32(data + 41);
    const double E = GetLE32(data + 45);
    const double F = GetLE32(data + 49);
    // Worked example: A = 200 gives t = 0.33, so B = 100 gives U[0] = 0.17 and U[4] = 0.83, and D
    // = 50 gives H[1] = H[3] = -0.33. The shape is symmetric about U = 0.5, with both end nodes at
    // H = 0.
    const double t = A * 0.33 / 200.0;
    const double H[5] = {0.0, -2.0 * t * D / 100.0, -2.0 * t * E / 100.0, -2.0 * t * D / 100.0, 0.0};
    const double U[5] = {0.5 - t * B / 100.0, 0.5 - t * C / 100.0, 0.5, 0.5 + t * C / 100.0,
                         0.5 + t * B / 100.0};
    // Values here are clamped into range rather than checked with IsSoundKnifeNode, so this form
    // is never rejected once its size and magic match. For example, F = 150 gives a smoothness of
    // 1 for every node.
    shape.nodeCount = 5;
    for (int i = 0; i < 5; ++i) {
        shape.S[i] = std::clamp(F / 100.0, 0.0, 1.0);
        shape.H[i] = std::clamp(H[i], -3.0, 3.0);
        shape.U[i] = std::clamp(U[i], 0.0, 1.0);
    }
}

bool ParseKnifeShapeFile(const uint8_t* data, size_t size, KnifeShape& shape,
                         CShapeMessageSink* messages)
{
    if (size == 0) {
        Report(messages, shape_text::kEmptyFile);
        return false;
    }
    // Decoded into a zeroed local, so a failed parse leaves the caller's shape as it was.
    KnifeShape read{};
    if (size == knife_file::kOldSize &&
        std::memcmp(data, knife_file::kOldMagic, knife_file::kOldMagicLength) == 0) {
        DecodeOldKnifeShape(data, read);
    } else if (!ParsePackage(data, size, read)) {
        Report(messages, shape_text::kUnknownFormat);
        return false;
    }
    // Only the count and the node values are copied; other fields of the caller's shape, such as
    // the selection, keep what they held.
    shape.nodeCount = read.nodeCount;
    for (int i = 0; i < read.nodeCount; ++i) {
        shape.H[i] = read.H[i];
        shape.U[i] = read.U[i];
        shape.S[i] = read.S[i];
    }
    return true;
}

bool LoadKnifeShapeFile(CQWF_StdFile& file, KnifeShape& shape, CShapeMessageSink* messages)
{
    // A negative size means the file's size could not be read.
    const int64_t size = file.GetSize();
    if (size < 0) {
        Report(messages, shape_text::kReadError);
        return false;
    }
    if (size == 0) {
        Report(messages, shape_text::kEmptyFile);
        return false;
    }
    // Anything larger than kMaxSize is reported as an unknown format before any memory is
    // allocated for it.
    if (size > knife_file::kMaxSize) {
        Report(messages, shape_text::kUnknownFormat);
        return false;
    }
    CQWF_Mem bytes;
    if (!bytes.Alloc(static_cast<size_t>(size))) {
        Report(messages, shape_text::kMemory);
        return false;
    }
    // Reading starts from the beginning whatever the file's current position is.
    if (file.Seek(0) < 0) {
        Report(messages, shape_text::kReadError);
        return false;
    }
    size_t got = 0;
    // Read may return fewer bytes than asked for, so it loops. A zero or negative return ends the
    // loop, and the size check below then reports the short read.
    while (got < static_cast<size_t>(size)) {
        const int64_t n = file.Read(bytes.GetData() + got, static_cast<size_t>(size) - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != static_cast<size_t>(size)) {
        Report(messages, shape_text::kReadError);
        return false;
    }
    return ParseKnifeShapeFile(bytes.GetData(), got, shape, messages);
}

bool SaveKnifeShapeFile(CQWF_StdFile& file, const KnifeShape& shape, CShapeMessageSink* messages)
{
    // Counts above kKnifeMaxNodes are cut down, so the "Nodes" byte always fits and never exceeds
    // what ParsePackage accepts.
    const int n = std::min<int>(shape.nodeCount, kKnifeMaxNodes);
    CQWF_Storage package;
    bool ok = package.OpenStdFile(&file, CQWF_Storage::kModeCreate) &&
              package.SetString("Version", knife_file::kVersion) &&
              package.SetByte("Nodes", static_cast<uint8_t>(n));
    char key[32];
    // Stops at the first value that fails to be set.
    for (int i = 0; ok && i < n; ++i) {
        NodeKey(key, sizeof key, 'U', i);
        ok = package.SetDouble(key, shape.U[i]);
        NodeKey(key, sizeof key, 'H', i);
        ok = ok && package.SetDouble(key, shape.H[i]);
        NodeKey(key, sizeof key, 'S', i);
        ok = ok && package.SetDouble(key, shape.S[i]);
    }
    // The close writes the digest and flushes the file: a full disk shows here.
    ok = package.Close() && ok;
    if (!ok) {
        Report(messages, shape_text::kCannotWrite);
        return false;
    }
    return true;
}

bool BuildKnifeShapeDrawing(const KnifeShape& shape, bool eps, CQWF_Mem& text, size_t& length)
{
    length = 0;
    const int n = std::min<int>(shape.nodeCount, kKnifeMaxNodes);
    // Room for the two edge ends plus the most nodes allowed.
    QWF_PolyPoint chain[kKnifeMaxNodes + 2];
    // The chain runs from (0, 0) to (0, kEdge), with the nodes between them in reverse order. For
    // n = 3 it holds start, node 2, node 1, node 0, end. The ends have a smoothness of 0.
    chain[0] = QWF_PolyPoint{0.0, 0.0, 0.0f};
    for (int k = 1; k <= n; ++k) {
        const int node = n - k;  // the last node first
        QWF_DPoint p{0, 0};
        CQWF_2DMath::PointAtOffset(0.0, 0.0, 0.0, kEdge, shape.H[node], 1.0 - shape.U[node], p);
        chain[k] = QWF_PolyPoint{p.x, p.y, static_cast<float>(shape.S[node])};
    }
    chain[n + 1] = QWF_PolyPoint{0.0, kEdge, 0.0f};

    CQWF_2DMath math;
    CQWF_Mem flat;
    CQWF_Mem controls;
    // With no nodes, the bounds come from the two edge ends alone, and no curves are computed.
    int64_t flatCount = 2;
    const double* bounds = nullptr;
    const double ends[4] = {0.0, 0.0, 0.0, kEdge};
    if (n == 0) {
        bounds = ends;
    } else {
        int64_t controlCount = 0;
        // Both conversions work on the same chain of n + 2 points. The flattened points, as x, y
        // pairs, give the bounds. The controls, four doubles (two control points) per segment,
        // give the path's curves.
        math.SetCurveReach(CQWF_2DMath::CurveReach(kEdge, kEdge));
        if (!math.BezierToPolyline(chain, n + 2, kDensity, &flat, flatCount) ||
            !math.PolylineToBezier(chain, n + 2, &controls, controlCount))
            return false;
        bounds = reinterpret_cast<const double*>(flat.GetData());
    }
    // Starting at 0 keeps the origin, the chain's first point, inside the box.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int64_t i = 0; i < flatCount; ++i) {
        minX = std::min(minX, bounds[2 * i]);
        maxX = std::max(maxX, bounds[2 * i]);
        minY = std::min(minY, bounds[2 * i + 1]);
        maxY = std::max(maxY, bounds[2 * i + 1]);
    }
    // Example with no nodes: the ends give minX = maxX = 0, minY = 0 and maxY = 144. That yields
    // ox = oy = -4, W = 8 and Hb = 152, so every coordinate is shifted to start 4 points in from
    // the box.
    const double ox = minX - kMargin;
    const double oy = minY - kMargin;
    const double W = (maxX + kMargin) - ox;
    const double Hb = (maxY + kMargin) - oy;
    const double* c = reinterpret_cast<const double*>(controls.GetData());
    // EPS lines end in "\n"; the other drawing's lines end in "\r".
    const char* nl = eps ? "\n" : "\r";

    CTextBuilder out;
    // The path from the first chain point: one curve per segment, or the straight edge.
    auto path = [&](const char* move, const char* line, const char* curve) {
        out.Add("%f %f %s%s", chain[0].x - ox, chain[0].y - oy, move, nl);
        if (n == 0)
            out.Add("%f %f %s%s", chain[1].x - ox, chain[1].y - oy, line, nl);
        // n + 1 curves for n + 2 points. Curve k uses the controls of segment k - 1 and ends at
        // chain point k.
        for (int k = 1; n > 0 && k <= n + 1; ++k) {
            const double* q = c + 4 * (k - 1);
            out.Add("%f %f %f %f %f %f %s%s", q[0] - ox, q[1] - oy, q[2] - ox, q[3] - oy,
                    chain[k].x - ox, chain[k].y - oy, curve, nl);
        }
    };
    if (eps) {
        // In these formats "%%" prints one "%", so "%%%%" gives the "%%" that starts each
        // structuring comment.
        out.Add("%%!PS-Adobe-3.0 EPSF-3.0%s", nl);
        out.Add("%%%%Creator: Quarrow. Jigcrafter 2.0%s", nl);
        out.Add("%%%%BoundingBox: 0 0 %f %f%s", W, Hb, nl);
        out.Add("%%%%LanguageLevel: 2%s", nl);
        out.Add("%%%%Pages: 1%s", nl);
        out.Add("%%%%DocumentData: Clean7Bit%s", nl);
        out.Add("newpath%s", nl);
        path("moveto", "lineto", "curveto");
        out.Add("%f setlinewidth 1 setlinecap 1 setlinejoin%s", kLineWidth, nl);
        out.Add("stroke%s", nl);
        out.Add("%%%%EOF%s", nl);
    } else {
        out.Add("%%!PS-Adobe-3.0%s", nl);
        out.Add("%%%%Creator: Quarrow. Jigcrafter 2.0%s", nl);
        out.Add("%%%%BoundingBox: 0 0 %f %f%s", W, Hb, nl);
        out.Add("%%%%AI3_TemplateBox: 0 0 %f %f%s", W, Hb, nl);
        for (int i = 0; i < 5; ++i)
            out.Add("%s procset %s %s%s", i == 0 ? "%%DocumentNeededResources:" : "%%+",
                    kProcsets[i].name, kProcsets[i].version, nl);
        out.Add("%%%%DocumentProcessColors: Black%s", nl);
        out.Add("%%%%EndComments%s", nl);
        out.Add("%%%%BeginProlog%s", nl);
        for (const Procset& p : kProcsets)
            out.Add("%%%%IncludeResource: procset %s %s%s", p.name, p.version, nl);
        out.Add("%%%%EndProlog%s", nl);
        out.Add("%%%%BeginSetup%s", nl);
        for (const Procset& p : kProcsets)
            out.Add("%s /initialize get exec%s", p.name, nl);
        out.Add("%%%%EndSetup%s", nl);
        out.Add("%f w%s", kLineWidth, nl);
        out.Add("1 J%s1 j%s", nl, nl);
        out.Add("1.00 1.00 1.00 1.00 K%s", nl);
        path("m", "L", "c");
        out.Add("S%s", nl);
        out.Add("%%%%PageTrailer%s", nl);
        out.Add("gsave annotatepage grestore showpage%s", nl);
        out.Add("%%%%Trailer%s", nl);
        // Terminates the procsets in the reverse order of their initialisation.
        for (int i = 4; i >= 0; --i)
            out.Add("%s /terminate get exec%s", kProcsets[i].name, nl);
        out.Add("%%%%EOF%s", nl);
    }
    if (!out.Ok())
        return false;
    text.Swap(out.Text());
    length = out.Length();
    return true;
}

namespace {
// Writes the text without its terminator, since length does not count it.
bool WriteDrawing(CQWF_StdFile& file, const KnifeShape& shape, bool eps,
                  CShapeMessageSink* messages)
{
    CQWF_Mem text;
    size_t length = 0;
    // A short write is a failure as much as none at all; the flush makes a full disk show.
    if (!BuildKnifeShapeDrawing(shape, eps, text, length) ||
        file.Write(text.GetData(), length) != static_cast<int64_t>(length) || !file.Flush()) {
        Report(messages, shape_text::kCannotWrite);
        return false;
    }
    return true;
}
}  // namespace

bool WriteKnifeShapeEPS(CQWF_StdFile& file, const KnifeShape& shape, CShapeMessageSink* messages)
{
    return WriteDrawing(file, shape, true, messages);
}

bool WriteKnifeShapeAI(CQWF_StdFile& file, const KnifeShape& shape, CShapeMessageSink* messages)
{
    return WriteDrawing(file, shape, false, messages);
}

// ---------------------------------------------------------------------------------------------
// The last shape in the settings store

namespace {
// The whole last shape in one value of the store: the node count (one byte), then U, H and S of
// each node as big-endian doubles.
constexpr const char* kLastShapeKey = "LastShape>Shape";
// One node is three 8-byte doubles (U, H, S). Two nodes, for example, make a value of 1 + 48 = 49
// bytes.
constexpr size_t kLastShapeNode = 24;

// The bits are copied whole, and big-endian order keeps the stored bytes the same on any host.
void PutBEDouble(uint8_t* p, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    qwf::PutBE64(p, bits);
}

double GetBEDouble(const uint8_t* p)
{
    const uint64_t bits = qwf::GetBE64(p);
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The one value as a shape; false when it is not one (its length, its count, a node a knife-shape
// file may not hold).
bool DecodeLastShape(const CQWF_Mem& value, KnifeShape& shape)
{
    const uint8_t* p = value.GetData();
    const size_t size = value.GetSize();
    // The size must match the count exactly, so a value that is truncated or has trailing bytes is
    // rejected.
    if (size < 1 || p[0] > kKnifeMaxNodes || size != 1 + kLastShapeNode * p[0]) return false;
    shape.nodeCount = p[0];
    for (int i = 0; i < shape.nodeCount; ++i) {
        const uint8_t* node = p + 1 + kLastShapeNode * static_cast<size_t>(i);
        shape.U[i] = GetBEDouble(node);
        shape.H[i] = GetBEDouble(node + 8);
        shape.S[i] = GetBEDouble(node + 16);
        if (!IsSoundKnifeNode(shape.U[i], shape.H[i], shape.S[i])) return false;
        // Each node read back is selected.
        shape.selected[i] = 1;
    }
    return true;
}

// The separate values, as the store held the last shape before it held the one value.
bool ReadLastShapeValues(CQWF_Storage& prefs, KnifeShape& shape)
{
    // Counts above kKnifeMaxNodes are cut down here, unlike in the binary value, where they are
    // rejected.
    uint16_t count = 0;
    if (!prefs.GetWord("LastShape>NodesCount", count)) return false;
    shape.nodeCount = static_cast<uint8_t>(std::min<uint16_t>(count, kKnifeMaxNodes));
    for (int i = 0; i < shape.nodeCount; ++i) {
        CQWF_String key;
        key.Format("LastShape>H%d", i);
        bool ok = prefs.GetDouble(key, shape.H[i]);
        key.Format("LastShape>U%d", i);
        ok = ok && prefs.GetDouble(key, shape.U[i]);
        key.Format("LastShape>S%d", i);
        ok = ok && prefs.GetDouble(key, shape.S[i]);
        if (!ok || !IsSoundKnifeNode(shape.U[i], shape.H[i], shape.S[i])) return false;
        shape.selected[i] = 1;
    }
    return true;
}
}  // namespace

bool ReadLastShape(CQWF_Storage& prefs, KnifeShape& shape)
{
    CQWF_Mem value;
    KnifeShape read{};
    // When the binary value is present but does not decode, the separate values are not tried.
    if (!(prefs.GetBinary(kLastShapeKey, value) ? DecodeLastShape(value, read) : ReadLastShapeValues(prefs, read)))
        return false;
    // Replaces the whole shape, so fields not read keep the zeros of the local.
    shape = read;
    return true;
}

bool WriteLastShape(CQWF_Storage& prefs, const KnifeShape& shape)
{
    const int n = std::min<int>(shape.nodeCount, kKnifeMaxNodes);
    // Sized for the most nodes allowed; only 1 + 24·n bytes of it are stored.
    uint8_t whole[1 + kLastShapeNode * kKnifeMaxNodes];
    whole[0] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        uint8_t* node = whole + 1 + kLastShapeNode * static_cast<size_t>(i);
        PutBEDouble(node, shape.U[i]);
        PutBEDouble(node + 8, shape.H[i]);
        PutBEDouble(node + 16, shape.S[i]);
    }
    // The folder exists from the first time on. The whole shape goes first, as one value: a
    // write stopped anywhere (a crash, a full disk) leaves the earlier shape or this one. Then
    // the separate values, for readers that know only those.
    prefs.CreateFolder("LastShape");
    // The result of CreateFolder is not checked; a failure would show in the sets that follow.
    bool ok = prefs.SetBinary(kLastShapeKey, whole, 1 + kLastShapeNode * static_cast<size_t>(n));
    ok = ok && prefs.SetWord("LastShape>NodesCount", static_cast<uint16_t>(n));
    for (int i = 0; ok && i < n; ++i) {
        CQWF_String key;
        key.Format("LastShape>H%d", i);
        ok = prefs.SetDouble(key, shape.H[i]);
        key.Format("LastShape>U%d", i);
        ok = ok && prefs.SetDouble(key, shape.U[i]);
        key.Format("LastShape>S%d", i);
        ok = ok && prefs.SetDouble(key, shape.S[i]);
    }
    return ok;
}

