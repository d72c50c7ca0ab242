/*
 * Loads a bitmap font into an owned buffer, m_data, then indexes it so that glyphs and text
 * metrics can be read from it. Load takes a named entry from a storage package and unpacks it
 * through a zip block; LoadBlock copies raw bytes. Both then call Index, which checks the "QWF2"
 * header and walks the glyph records in order. For each character code from first to last, Index
 * stores a pointer into m_data and takes line metrics from the highest top and lowest bottom.
 * GetGlyph and MeasureText read those pointers. Every load starts with Reset, so a failed load
 * leaves the font empty.
 */
#include "framework/imaging/qwf_font.h"

#include <algorithm>
#include <cstring>

#include "framework/core/qwf_block.h"
#include "framework/core/qwf_storage.h"

CQWF_Font::CQWF_Font() = default;

CQWF_Font::~CQWF_Font() = default;

void CQWF_Font::Reset()
{
    m_data.Free();
    m_first = 0;
    m_last = 0;
    // Null entries mark codes without a glyph, so a later font with a narrower range never reads
    // pointers into freed data.
    std::memset(m_glyphs, 0, sizeof m_glyphs);
    m_lineHeight = 0;
    m_baseOffset = 0;
    m_bottom = 0;
}

bool CQWF_Font::Load(CQWF_Storage& package, const char* key)
{
    ClearError();
    Reset();
    CQWF_Mem packed;
    if (!package.GetBinary(key, packed)) {
        SetError(package.GetError());
        return false;
    }
    CQWF_ZipBlock zip;
    zip.SetInputMem(packed);
    zip.SetOutputMem(&m_data);
    zip.SetMode(0);
    if (!zip.Process()) {
        SetError(zip.GetError());
        Reset();
        return false;
    }
    // The unpacked bytes are untrusted until Index has walked them.
    return Index();
}

bool CQWF_Font::LoadBlock(const uint8_t* bytes, size_t length)
{
    ClearError();
    Reset();
    if (!bytes || !length) {
        SetError(QWF_ERR_FONT_MALFORMED);
        return false;
    }
    if (!m_data.Alloc(length)) {
        SetError(m_data.GetError());
        Reset();
        return false;
    }
    // The font keeps its own copy because m_glyphs points into m_data, not into the caller's
    // bytes.
    std::memcpy(m_data.GetData(), bytes, length);
    return Index();
}

bool CQWF_Font::Index()
{
    const uint8_t* d = m_data.GetData();
    const size_t size = m_data.GetSize();
    // Six bytes are the minimum: four magic bytes plus the first and last character codes.
    if (!d || size < 6 || std::memcmp(d, "QWF2", 4) != 0) {
        Reset();
        SetError(QWF_ERR_FONT_MALFORMED);
        return false;
    }
    const int first = d[4], last = d[5];
    // The sentinels are replaced by the first glyph's values.
    int16_t minTop = 10000, maxBottom = -10000;
    size_t pos = 6;
    for (int c = first; c <= last; ++c) {
        // Every header and every coverage block must lie inside the block.
        if (size - pos < 5) {
            Reset();
            SetError(QWF_ERR_FONT_MALFORMED);
            return false;
        }
        // A record is a 5-byte header (left, spacing, signed top, width, height) followed by width
        // * height coverage bytes. For example, 6 x 9 gives 54 bytes, so the next record starts at
        // pos + 59.
        const size_t cover = static_cast<size_t>(d[pos + 3]) * d[pos + 4];
        if (size - pos - 5 < cover) {
            Reset();
            SetError(QWF_ERR_FONT_MALFORMED);
            return false;
        }
        m_glyphs[c] = d + pos;
        // Example: glyph tops -9 and -3 with heights 12 and 5 give bottoms 3 and 2. That makes
        // minTop -9 and maxBottom 3, so baseOffset is 9 and lineHeight is 13.
        const int16_t top = static_cast<int8_t>(d[pos + 2]);
        const int16_t bottom = static_cast<int16_t>(top + d[pos + 4]);
        minTop = std::min(minTop, top);
        maxBottom = std::max(maxBottom, bottom);
        pos += 5 + cover;
    }
    m_first = static_cast<uint8_t>(first);
    m_last = static_cast<uint8_t>(last);
    m_baseOffset = static_cast<int16_t>(-minTop);
    m_bottom = maxBottom;
    m_lineHeight = static_cast<int16_t>(maxBottom - minTop + 1);
    return true;
}

const uint8_t* CQWF_Font::GetGlyph(uint8_t c, int8_t& left, int8_t& spacing, int8_t& top,
                                   uint8_t& width, uint8_t& height)
{
    // After Reset, m_first and m_last are 0 and every entry is null, so any code gives the range
    // error.
    const uint8_t* g = (c >= m_first && c <= m_last) ? m_glyphs[c] : nullptr;
    if (!g) {
        SetError(QWF_ERR_FONT_RANGE);
        return nullptr;
    }
    left = static_cast<int8_t>(g[0]);
    spacing = static_cast<int8_t>(g[1]);
    top = static_cast<int8_t>(g[2]);
    width = g[3];
    height = g[4];
    // The coverage bytes follow the 5-byte header.
    return g + 5;
}

bool CQWF_Font::GetLineMetrics(int16_t& baseOffset, int16_t& bottom) const
{
    baseOffset = m_baseOffset;
    bottom = m_bottom;
    return true;
}

bool CQWF_Font::MeasureText(const char* text, int32_t lineStep, int32_t& width, int32_t& height)
{
    // A zero line height means no font has been indexed.
    if (!m_lineHeight) {
        SetError(QWF_ERR_EMPTY);
        return false;
    }
    width = 0;
    height = 0;
    int32_t line = 0, pen = 0;
    // A null text measures as empty, giving width 0 and height 0.
    for (const char* p = text ? text : ""; *p; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == 10) {
            line += lineStep;
            pen = 0;
            continue;
        }
        const uint8_t* g = (c >= m_first && c <= m_last) ? m_glyphs[c] : nullptr;
        // Codes without a glyph add neither width nor spacing.
        if (!g) continue;
        const int32_t left = static_cast<int8_t>(g[0]);
        const int32_t spacing = static_cast<int8_t>(g[1]);
        const int32_t top = static_cast<int8_t>(g[2]);
        if (pen == 0) pen = std::max(0, -left);  // a line start takes back a negative left offset
        pen += left + g[3];
        width = std::max(width, pen);
        const int32_t bottom = m_baseOffset + top + g[4] + line;
        height = std::max(height, bottom);
        pen += spacing;
    }
    return true;
}
