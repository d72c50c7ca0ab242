/*
 * Parses a plain-text list of knife shapes into fixed-size binary records and writes them out as a
 * shape set file. Each shape is a header line shape "Name", then one line per node with three
 * numbers U H S, then a line end. Blank lines and text after '#' are ignored. ParseShapeList walks
 * the text line by line as a two-state machine, outside or inside a shape. WriteShapeListSet
 * parses the text and hands the records to WriteShapeSetFile, and BuildShapeSetFile first reads a
 * whole list file from disk; any error stops at once with the line number.
 */
#include "plugin/windows/shape_list.h"

#include "plugin/main/layout_model.h"
#include "plugin/windows/shape_library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// A line of the text without its comment and surrounding blanks.
struct Line {
    const char* begin;
    const char* end;
};

// '\r' counts as blank, so text with CRLF line ends parses the same as text split on '\n' alone.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Cuts the range at the first '#', inside quotes or not, then strips blanks from both ends; a line
// holding only blanks or a comment comes back empty.
Line Trim(const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        if (*p == '#') {
            end = p;
            break;
        }
    }
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    return Line{begin, end};
}

// Matches only the whole trimmed line, so "end" matches while "ends" or "end x" do not.
bool Is(const Line& l, const char* word)
{
    const size_t n = std::strlen(word);
    return static_cast<size_t>(l.end - l.begin) == n && std::memcmp(l.begin, word, n) == 0;
}

// Three numbers U, H, S in the C locale.
bool ReadNode(const Line& l, double v[3])
{
    const char* p = l.begin;
    for (int i = 0; i < 3; ++i) {
        while (p < l.end && IsBlank(*p))
            ++p;
        // from_chars ignores the locale and accepts no leading '+'; NaN and infinities are refused
        // as well.
        const auto r = std::from_chars(p, l.end, v[i]);
        if (r.ec != std::errc() || !std::isfinite(v[i]))
            return false;
        p = r.ptr;
        // Each number must be followed by a blank or the line's end, so "0.5,1 1" fails at the
        // comma.
        if (p < l.end && !IsBlank(*p))
            return false;
    }
    while (p < l.end && IsBlank(*p))
        ++p;
    // Trailing text fails the line, so "0 1 0.5 2" is refused: exactly three numbers are allowed.
    return p == l.end;
}

bool Fail(CQWF_String& error, int line, const char* what)
{
    error.Format("line %d: %s", line, what);
    return false;
}
}  // namespace

bool ParseShapeList(const char* text, size_t length, CQWF_Mem& records, size_t& count,
                    CQWF_String& error)
{
    using shape_library::kRecordSize;
    // count is zeroed at once and records is only replaced at the very end, so on failure records
    // keeps its old content and count reads 0.
    count = 0;
    CQWF_Mem block;
    size_t shapes = 0;
    bool open = false;
    KnifeShape shape{};
    char name[shape_library::kNameBytes] = {};
    int lineNumber = 0;
    const char* end = text + length;
    for (const char* p = text; p < end;) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol)
            eol = end;
        const Line l = Trim(p, eol);
        // The last line needs no '\n'; min keeps p from stepping past end.
        p = std::min(eol + 1, end);
        ++lineNumber;
        if (l.begin == l.end)
            continue;
        if (!open) {
            const size_t n = static_cast<size_t>(l.end - l.begin);
            // Nine characters is the shortest header, shape "A"; "shape" must be followed by a
            // blank, so shapes "A" fails.
            if (n < 9 || std::memcmp(l.begin, "shape", 5) != 0 || !IsBlank(l.begin[5]))
                return Fail(error, lineNumber, "expected: shape \"Name\"");
            const char* q = l.begin + 5;
            while (IsBlank(*q))
                ++q;
            // The characters between the quotes; it is only used after the test below has made
            // sure at least three characters, two quotes and one name character, remain.
            const size_t nameLength = static_cast<size_t>(l.end - q) - 2;
            if (*q != '"' || l.end[-1] != '"' || l.end - q < 3 || nameLength > shape_library::kNameMax ||
                std::memchr(q + 1, '"', nameLength))
                return Fail(error, lineNumber, "the name must be 1 to 63 characters in quotes");
            // The name buffer is zeroed first, so the copied name is always followed by zero
            // bytes.
            std::memset(name, 0, sizeof name);
            std::memcpy(name, q + 1, nameLength);
            shape = KnifeShape{};
            open = true;
        } else if (Is(l, "end")) {
            // The block grows by one record per end line: after two shapes it holds 2 *
            // kRecordSize bytes and the second record starts at kRecordSize. A shape with no nodes
            // is written as it is.
            if (!block.Resize((shapes + 1) * kRecordSize))
                return Fail(error, lineNumber, "out of memory");
            ShapeToRecord(shape, name, block.GetData() + shapes * kRecordSize);
            ++shapes;
            open = false;
        } else {
            double v[3];
            if (!ReadNode(l, v))
                return Fail(error, lineNumber, "expected a node: U H S");
            // Bounds are inclusive: "0.5 3 1" passes, "0.5 3.1 1" fails.
            if (v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1 || v[1] < -3 || v[1] > 3)
                return Fail(error, lineNumber, "U and S must lie in 0..1, H in -3..3");
            // Checked before storing, so the node arrays are never indexed at or past
            // kKnifeMaxNodes.
            if (shape.nodeCount >= kKnifeMaxNodes)
                return Fail(error, lineNumber, "more than 64 nodes");
            shape.U[shape.nodeCount] = v[0];
            shape.H[shape.nodeCount] = v[1];
            shape.S[shape.nodeCount] = v[2];
            ++shape.nodeCount;
        }
    }
    // A header without its end line fails, reported at the last line read.
    if (open)
        return Fail(error, lineNumber, "the last shape has no end");
    records.Swap(block);
    count = shapes;
    return true;
}

bool WriteShapeListSet(const char* text, size_t length, CQWF_StdFile& file, CQWF_String& error)
{
    CQWF_Mem records;
    size_t count = 0;
    if (!ParseShapeList(text, length, records, count, error))
        return false;
    // An empty or comment-only list parses successfully with count 0 and is refused here, before
    // anything is written.
    if (count == 0) {
        error = "no shapes";
        return false;
    }
    if (!WriteShapeSetFile(file, records.GetData(), count, nullptr, nullptr)) {
        error = "cannot write the shape set";
        return false;
    }
    return true;
}

bool BuildShapeSetFile(const char* listPath, const char* setPath, CQWF_String& error)
{
    CQWF_StdFile in;
    CQWF_Mem text;
    // A size of -1 marks a file that could not be opened.
    const int64_t size = in.Open(CQWF_String(listPath), CQWF_StdFile::kModeRead) ? in.GetSize() : -1;
    // One byte more than the file's size is allocated, so an empty file still gets a buffer; a
    // short read counts as a failure.
    if (size < 0 || !text.Alloc(static_cast<size_t>(size) + 1) ||
        (size > 0 && in.Read(text.GetData(), static_cast<size_t>(size)) != size)) {
        error.Format("cannot read %s", listPath);
        return false;
    }
    // The output is created only after the whole input has been read, so an unreadable list never
    // creates the set file.
    CQWF_StdFile out;
    if (!out.Open(CQWF_String(setPath), CQWF_StdFile::kModeCreateReadWrite)) {
        error.Format("cannot create %s", setPath);
        return false;
    }
    return WriteShapeListSet(reinterpret_cast<const char*>(text.GetData()),
                             static_cast<size_t>(size), out, error);
}
