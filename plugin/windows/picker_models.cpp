/*
 * Builds what a picker dialog shows from host information: a channel list with a number tagged on
 * each item, how to read the channel a picked number names, a layer list with coverage marks, and
 * a preview picture with a marker for the target. The tags BuildChannelList gives are the numbers
 * ChannelReadFor takes: -1 means the current selection, and 0 and up mean a plane or a named
 * channel. PictureRect gives the picture that MarkerRect maps source coordinates into. Both list
 * builders empty their output first and return false when adding an item fails.
 */
#include "plugin/windows/picker_models.h"

#include "framework/core/qwf_string.h"

#include <algorithm>

namespace qwpick {

namespace {
// Add returns a negative index on failure, so the result is true only when the item went in with
// the number as its tag.
bool AddItem(CQWF_StringArray& out, const char* text, int32_t number)
{
    CQWF_String s;
    s = text;
    return out.Add(s, static_cast<uint32_t>(number)) >= 0;
}
}  // namespace

bool BuildChannelList(const QWF_HostInfo& info, const CQWF_StringArray& names,
                      CQWF_StringArray& out)
{
    out.RemoveAll();
    // The selection item comes first, tagged -1.
    if (info.selection && !AddItem(out, "- Current Selection", -1))
        return false;
    // Host channel names replace the built-in colour names entirely and keep their own tags; null
    // entries are skipped, not treated as failure.
    if (info.channelNamesPresent) {
        for (size_t i = 0; i < names.GetCount(); ++i) {
            const CQWF_String* name = names.GetStringPtr(i);
            if (!name)
                continue;
            if (out.Add(*name, name->GetTag()) < 0)
                return false;
        }
        return true;
    }
    static const char* const kGray[] = {"Gray"};
    static const char* const kRGB[] = {"Red", "Green", "Blue"};
    static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black"};
    // Layout 0 picks the gray name and 2 the CMYK names; any other value falls back to RGB, and n
    // must match the chosen array's length.
    const char* const* list = info.layout == 0 ? kGray : (info.layout == 2 ? kCMYK : kRGB);
    const int n = info.layout == 0 ? 1 : (info.layout == 2 ? 4 : 3);
    for (int i = 0; i < n; ++i)
        if (!AddItem(out, list[i], i))
            return false;
    // Transparency is tagged with the last plane, e.g. 4 planes in RGB give tag 3 after colour
    // tags 0..2.
    if (info.transparencyPresent && info.planes > 0 &&
        !AddItem(out, "Layer Transparency", info.planes - 1))
        return false;
    return true;
}

ChannelRead ChannelReadFor(const QWF_HostInfo& info, int32_t number)
{
    // The selection reads the host mask when there is one and otherwise fills the whole area; with
    // named channels any non-negative number reads that channel, otherwise only numbers below the
    // plane count do, so with 3 planes tag 3 reads nothing.
    if (number == -1 && info.selection)
        return info.hostMask ? kReadSelection : kFillWhole;
    if (info.channelNamesPresent)
        return number >= 0 ? kReadAbsolute : kReadNothing;
    return number >= 0 && number < info.planes ? kReadPlane : kReadNothing;
}

uint8_t CombineMode(bool add, bool subtract, bool intersect)
{
    // The first flag set wins, so add and subtract together give 1.
    return add ? 1 : (subtract ? 2 : (intersect ? 3 : 0));
}

bool CoversTarget(const QWF_LayerEntry& layer, const Rect& target)
{
    // The intersection of the layer and the target; the layer covers the target only when clipping
    // leaves the target unchanged.
    Rect clip = {layer.left > target.left ? layer.left : target.left,
                 layer.top > target.top ? layer.top : target.top,
                 layer.right < target.right ? layer.right : target.right,
                 layer.bottom < target.bottom ? layer.bottom : target.bottom};
    // A layer apart from the target, or an empty target, never counts as covering.
    if (clip.Empty())
        return false;
    return clip.left == target.left && clip.top == target.top && clip.right == target.right &&
           clip.bottom == target.bottom;
}

bool BuildLayerList(const QWF_LayerEntry* table, size_t count, const Rect& target,
                    bool showFiltered, int32_t& chosenId, CQWF_StringArray& out,
                    int32_t& selected)
{
    out.RemoveAll();
    selected = -1;
    // Walks the table from its last entry to its first, and a null table gives an empty list; each
    // item's tag is its table index k, not its list position.
    for (size_t k = count; table && k-- > 0;) {
        const QWF_LayerEntry& layer = table[k];
        const bool covers = CoversTarget(layer, target);
        if (showFiltered && !covers)
            continue;
        // The name is a fixed field of the host's table: never read past it.
        char name[sizeof layer.name + 1];
        size_t n = 0;
        while (n < sizeof layer.name && layer.name[n])
            name[n] = layer.name[n], ++n;
        name[n] = 0;
        CQWF_String text;
        // Covering layers are marked "+" and others a space, before a tab and the name.
        text.Format("%s\t| %s", covers ? "+" : " ", name);
        const int64_t index = out.Add(text, static_cast<uint32_t>(k));
        if (index < 0)
            return false;
        if (selected < 0 && layer.id == chosenId)
            selected = static_cast<int32_t>(index);
    }
    // With no listed layer matching, chosenId becomes -2 and the first item is selected when there
    // is one; an empty list leaves selected at -1.
    if (selected < 0) {
        chosenId = -2;
        if (out.GetCount() > 0)
            selected = 0;
    }
    return true;
}

bool PictureRect(const Rect& source, int32_t width, int32_t height, Rect& picture)
{
    picture = {0, 0, 0, 0};
    if (source.Empty() || width <= 0 || height <= 0)
        return false;
    const int64_t sw = int64_t(source.right) - source.left;
    const int64_t sh = int64_t(source.bottom) - source.top;
    int64_t pw = width, ph = height;
    // The aspect ratios are compared by cross-multiplying in 64 bits. E.g. a 200x100 source in a
    // 100x100 preview: 200*100 >= 100*100, so ph = 100*100/200 = 50 and the picture is
    // 0,25,100,75.
    if (sw * height >= sh * width)
        ph = sh * width / sw;  // wider than the preview: the width fills it
    else
        pw = sw * height / sh;
    // A very thin source still keeps a side of at least one pixel.
    if (pw < 1) pw = 1;
    if (ph < 1) ph = 1;
    picture.left = static_cast<int32_t>((width - pw) / 2);
    picture.top = static_cast<int32_t>((height - ph) / 2);
    picture.right = picture.left + static_cast<int32_t>(pw);
    picture.bottom = picture.top + static_cast<int32_t>(ph);
    return true;
}

bool MarkerRect(const Rect& target, const Rect& source, const Rect& picture, int32_t width,
                int32_t height, Rect& marker)
{
    marker = {0, 0, 0, 0};
    if (source.Empty() || picture.Empty() || width <= 0 || height <= 0)
        return false;
    // Scale factors from source coordinates to picture pixels, in double so large coordinates
    // cannot overflow.
    const double sx = double(picture.right - picture.left) / (double(source.right) - source.left);
    const double sy = double(picture.bottom - picture.top) / (double(source.bottom) - source.top);
    auto mapX = [&](int32_t x) { return picture.left + (double(x) - source.left) * sx; };
    auto mapY = [&](int32_t y) { return picture.top + (double(y) - source.top) * sy; };
    double l = mapX(target.left), r = mapX(target.right);
    double t = mapY(target.top), b = mapY(target.bottom);
    // The marker is kept at least two pixels wide and tall so a tiny target stays visible.
    r = std::max(r, l + 2);
    b = std::max(b, t + 2);
    auto clip = [](double v, int32_t hi) {
        return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
    };
    // Each edge is clamped to the preview, so a target lying wholly off one side collapses to an
    // empty marker and false.
    marker = {clip(l, width), clip(t, height), clip(r, width), clip(b, height)};
    return !marker.Empty();
}

}  // namespace qwpick
