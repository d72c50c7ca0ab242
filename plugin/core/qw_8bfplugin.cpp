// Host layer: selectors, host information, strips, callbacks, layers, colours, properties.
#include "plugin/core/qw_8bfplugin.h"

#include <algorithm>
#include <cstring>

#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_window.h"
#include "platform/qw_memhint.h"
#include "platform/qw_threads.h"
#include "platform/qw_winsys.h"

namespace {

// Sentinel value. A layer entry with all four bounds set to it has nothing to read.
// BuildLayerTable also takes four of them as its arguments to mean "no clipping rectangle".
constexpr int32_t kNoValue = -32000;
// Size in bytes of the scratch buffer that BuildLayerTable reads transparency rows into, and so
// the cap on how many rows one channel read may cover.
constexpr size_t kLayerScanBuffer = 1048576;
// Name given to the table's last entry, which stands for the merged composite rather than a layer.
constexpr char kCompositeName[] = "--COMPOSITE--";

// Selects the branch taken in Transfer and CopyStripRows. The two read kinds differ only in how
// the host's wantsAbsolute flag is set.
enum TransferKind { kReadRelative, kReadAbsolute, kWrite, kFill };

}  // namespace

CQWF_8BFPluginVirtual::CQWF_8BFPluginVirtual() = default;

// Releases the channel ports suite through the same basic suite it was acquired from. This is why
// AcquireChannelPorts saves m_portsBasic alongside the suite pointer.
CQWF_8BFPluginVirtual::~CQWF_8BFPluginVirtual()
{
    if (m_channelPorts && m_portsBasic && m_portsBasic->ReleaseSuite)
        m_portsBasic->ReleaseSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion2);
    m_channelPorts = nullptr;
    m_portsBasic = nullptr;
    if (m_settingsOpen) m_settings.Close();
}

// The three pointers are stored as given and not owned. Every later method reads the host's procs
// and rectangles through m_record, and writes result codes through m_result.
void CQWF_8BFPluginVirtual::SetHostPointers(FilterRecord* record, intptr_t* data, int16_t* result)
{
    m_record = record;
    m_data = data;
    m_result = result;
}

// Leaves no strip rectangle set in the record and resets the dialog flag, so that a following call
// starts from a clean record.
void CQWF_8BFPluginVirtual::Finish()
{
    ClearRects();
    m_showDialog = 0;
}

void CQWF_8BFPluginVirtual::ClearRects()
{
    if (!m_record) return;
    m_record->inRect = QWH_Rect{0, 0, 0, 0};
    m_record->outRect = QWH_Rect{0, 0, 0, 0};
    m_record->maskRect = QWH_Rect{0, 0, 0, 0};
}

// ---------------------------------------------------------------------------------------------
// Host callbacks

bool CQWF_8BFPluginVirtual::AdvanceState()
{
    // The result is reset to noErr before anything else, so a success leaves no stale code behind.
    // A missing proc reports bad parameters, and a failing proc counts as a cancel. A null record
    // returns false and leaves the result as noErr.
    SetResult(noErr);
    if (!m_record) return false;
    if (!m_record->advanceState) {
        SetResultBadParameters();
        return false;
    }
    if (m_record->advanceState() != noErr) {
        SetResultCanceled();
        return false;
    }
    return true;
}

// Returns false both when the host offers no abort proc and when the user has not aborted, so the
// caller cannot tell these two cases apart.
bool CQWF_8BFPluginVirtual::HostAbort()
{
    if (!m_record || !m_record->abortProc) return false;
    return m_record->abortProc() != 0;
}

bool CQWF_8BFPluginVirtual::HostProgress(int32_t total, int32_t done)
{
    if (!m_record || !m_record->progressProc) return false;
    // The host's proc takes the done count first, which is the reverse of this method's parameter
    // order.
    m_record->progressProc(done, total);
    return true;
}

// Holds only when all five handle procs exist; a host that supplies a subset counts as having
// none.
bool CQWF_8BFPluginVirtual::HasHandleProcs() const
{
    const HandleProcs* h = m_record ? m_record->handleProcs : nullptr;
    return h && h->newProc && h->disposeProc && h->getSizeProc && h->lockProc && h->unlockProc;
}

// ---------------------------------------------------------------------------------------------
// Host information

bool CQWF_8BFPluginVirtual::GetPropertyText(uint32_t key, int32_t index, CQWF_String& out)
{
    // All four handle procs are checked up front because the handle returned by the property proc
    // must be locked, sized, unlocked and disposed here.
    if (!m_record || !m_record->propertyProcs || !m_record->propertyProcs->getPropertyProc)
        return false;
    const HandleProcs* hp = m_record->handleProcs;
    if (!hp || !hp->getSizeProc || !hp->lockProc || !hp->unlockProc || !hp->disposeProc)
        return false;
    // The property proc reports text through the handle; simple receives any scalar value and is
    // ignored here.
    Handle h = nullptr;
    intptr_t simple = 0;
    if (m_record->propertyProcs->getPropertyProc(kPhotoshopSignature, key, index, &simple, &h) !=
            noErr ||
        !h)
        return false;
    bool ok = true;
    // A handle of no size (or a negative one) holds the empty text.
    const int32_t size = std::max(hp->getSizeProc(h), 0);
    char* p = hp->lockProc(h, 0);
    if (size == 0) {
        out = "";
    } else if (!p) {
        ok = false;
    } else {
        char* dst = out.SetLength(size_t(size));
        if (!dst) {
            ok = false;
        } else {
            std::memcpy(dst, p, size_t(size));
        }
    }
    // The handle is unlocked and disposed on every path after a successful property call,
    // including a failed copy, so it is never leaked.
    hp->unlockProc(h);
    hp->disposeProc(h);
    return ok;
}

bool CQWF_8BFPluginVirtual::ReadHostInfo()
{
    ClearError();
    if (!m_record) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    FilterRecord& r = *m_record;
    // m_info is zeroed first, so any field a branch below does not set reads as 0. For example,
    // floatX and floatY stay 0 when the host gives no whole size.
    std::memset(&m_info, 0, sizeof m_info);
    m_channelNames.RemoveAll();
    QWF_HostInfo& in = m_info;

    in.left = r.filterRect.left;
    in.top = r.filterRect.top;
    in.right = r.filterRect.right;
    in.bottom = r.filterRect.bottom;
    int32_t fw = in.right - in.left, fh = in.bottom - in.top;
    // A host that reports a zero whole size is treated as if the filter rectangle were the entire
    // image. For example, filterRect (10,20)-(110,70) gives whole and image sizes of 100 by 50.
    if (r.wholeSize.h != 0 && r.wholeSize.v != 0) {
        in.wholeWidth = r.wholeSize.h;
        in.wholeHeight = r.wholeSize.v;
        in.imageWidth = r.imageSize.h;
        in.imageHeight = r.imageSize.v;
        in.floatX = r.floatCoord.h;
        in.floatY = r.floatCoord.v;
    } else {
        in.wholeWidth = in.imageWidth = fw;
        in.wholeHeight = in.imageHeight = fh;
    }

    // layout numbers gray, RGB and CMYK as 0, 1 and 2; MakeRGBRows switches on these values. Any
    // other host mode stops the read with kErrBadMode.
    switch (r.imageMode) {
    case plugInModeGrayScale: in.layout = 0; in.planes = 1; break;
    case plugInModeRGBColor: in.layout = 1; in.planes = 3; break;
    case plugInModeCMYKColor: in.layout = 2; in.planes = 4; break;
    default: SetError(kErrBadMode); return false;
    }
    in.depth = 8;
    in.hostMask = r.haveMask ? 1 : 0;

    struct Case { uint8_t present, editable, selection; };
    // The table is indexed by the host's filterCase. The range check below must come before the
    // lookup, since any value outside 0 to 7 would read past the table.
    static const Case cases[8] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 1, 1},
                                  {1, 1, 0}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}};
    if (r.filterCase < 0 || r.filterCase > 7) {
        SetError(kErrBadMode);
        return false;
    }
    const Case& c = cases[r.filterCase];
    in.transparencyPresent = c.present;
    in.transparencyEditable = c.editable;
    // For case 0 the selection flag follows whether the host supplied a mask, rather than the
    // table.
    in.selection = r.filterCase == 0 ? in.hostMask : c.selection;
    // For a host that does not sign as Photoshop, a positive transparency mask field can switch
    // presence or editability on, but never off.
    if (r.filterCase >= 1 && r.hostSig != kPhotoshopSignature) {
        if (r.inTransparencyMask > 0) in.transparencyPresent = 1;
        if (r.outTransparencyMask > 0) in.transparencyEditable = 1;
    }
    // The transparency plane is counted as an extra plane. For example, RGB with transparency
    // gives 4 planes.
    if (in.transparencyPresent) ++in.planes;

    std::memcpy(in.foreground, r.foreColor, 4);
    std::memcpy(in.background, r.backColor, 4);

    // The host gives resolution in 16.16 fixed point, so 72 dpi arrives as 4718592. When only one
    // axis is positive, its value is copied to the other axis.
    in.hResolution = double(r.imageHRes) / 65536.0;
    in.vResolution = double(r.imageVRes) / 65536.0;
    if (in.hResolution <= 0 && in.vResolution > 0) in.hResolution = in.vResolution;
    if (in.vResolution <= 0 && in.hResolution > 0) in.vResolution = in.hResolution;

    GetPropertyProc prop = r.propertyProcs ? r.propertyProcs->getPropertyProc : nullptr;
    in.rulerUnits = 0;
    if (prop) {
        // Ruler units 0 to 3 are kept as they are, host value 6 is stored as 4, and any other
        // value leaves rulerUnits at 0.
        intptr_t unit = 0;
        Handle none = nullptr;
        if (prop(kPhotoshopSignature, propRulerUnits, 0, &unit, &none) == noErr) {
            if (uintptr_t(unit) <= 3) in.rulerUnits = uint8_t(unit);  // a negative one wraps past 3
            else if (unit == 6) in.rulerUnits = 4;
        }
    }

    // Channel names are asked for only when the host supports absolute reads. A name the host
    // cannot give becomes "Channel N" counting from 1, so index 0 gives "Channel 1".
    if (r.supportsAbsolute && prop) {
        intptr_t count = 0;
        Handle none = nullptr;
        if (prop(kPhotoshopSignature, propNumberOfChannels, 0, &count, &none) == noErr &&
            count > 0) {
            // The count comes from the host; a channel index is 32 bits wide.
            count = std::min<intptr_t>(count, 0x7fffffff);
            in.channelNamesPresent = 1;
            in.channelCount = int32_t(count);
            for (int32_t i = 0; i < in.channelCount; ++i) {
                CQWF_String name;
                if (!GetPropertyText(propChannelName, i, name)) name.Format("Channel %d", i + 1);
                // The tag is the channel's identifier, its index in the host's order.
                if (m_channelNames.Add(name, uint32_t(i)) < 0) {
                    SetError(QWF_ERR_MEMORY);
                    return false;
                }
            }
        }
    }

    const HandleProcs* hp = r.handleProcs;
    if (hp && hp->lockProc && hp->unlockProc && r.canUseICCProfiles && r.iCCprofileData &&
        r.iCCprofileSize > 0) {
        // The size is the smaller of the record's stated size and the handle's actual size, so a
        // record claiming 4000 bytes over a 3000-byte handle copies 3000.
        size_t size = size_t(r.iCCprofileSize);
        // Never copy more than the handle holds.
        if (hp->getSizeProc) {
            int32_t have = hp->getSizeProc(r.iCCprofileData);
            if (have >= 0) size = std::min(size, size_t(have));
        }
        // m_profile only grows and is reused across calls. If the lock fails, the buffer keeps its
        // size but profile stays null.
        if (size && m_profile.GetSize() < size && !m_profile.Resize(size)) {
            SetError(QWF_ERR_MEMORY);
            return false;
        }
        const char* p = hp->lockProc(r.iCCprofileData, 0);
        if (p && size) {
            std::memcpy(m_profile.GetData(), p, size);
            in.profile = m_profile.GetData();
            in.profileSize = int32_t(size);
        }
        hp->unlockProc(r.iCCprofileData);
    }

    // Evaluating this acquires and caches the channel ports suite as a side effect. It needs a
    // document descriptor above version 1 that has a layer list.
    in.layersAvailable = (r.sSPBasic && r.sSPBasic->AcquireSuite && r.documentInfo &&
                          r.documentInfo->maxVersion > 1 && r.documentInfo->layersDescriptor &&
                          AcquireChannelPorts())
                             ? 1
                             : 0;

    // Document coordinates are the filter rectangle shifted by the floating offset. For example,
    // left 10 with floatX 5 gives docLeft 15.
    in.docLeft = in.floatX + in.left;
    in.docTop = in.floatY + in.top;
    in.docRight = in.floatX + in.right;
    in.docBottom = in.floatY + in.bottom;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Strips

namespace {

// Rows [begin, end) of one strip of a transfer between the host's buffer and the plug-in's.
struct StripRows {
    int kind;
    bool reading;
    uint8_t* host;
    // Bytes from one host row to the next; it may exceed the strip width.
    int32_t hostRow;
    uint8_t* buffer;
    // Bytes from one row to the next in the plug-in's buffer.
    int64_t stride;
    int64_t first;  // the strip's first row in the plug-in's rows
    int64_t width;
    uint8_t value;
    CQWF_8BFPluginVirtual::RowMaker rowMaker;
    void* context;
};

// begin and end count rows within the current strip. Host rows are addressed from the strip's data
// pointer, and buffer rows are offset by first so that successive strips fill one continuous
// plug-in image.
void CopyStripRows(void* context, int64_t begin, int64_t end)
{
    const StripRows& s = *static_cast<const StripRows*>(context);
    for (int64_t row = begin; row < end; ++row) {
        uint8_t* h = s.host + row * int64_t(s.hostRow);
        uint8_t* c = s.buffer ? s.buffer + (s.first + row) * s.stride : nullptr;
        const size_t n = size_t(s.width);
        // Reads copy host to buffer. A write either lets the row maker produce the row in host
        // memory for plug-in row first+row, or copies it from the buffer. A fill sets every byte
        // of the row to value.
        if (s.reading) std::memcpy(c, h, n);
        else if (s.kind == kWrite && s.rowMaker) s.rowMaker(s.context, s.first + row, h, s.width);
        else if (s.kind == kWrite) std::memcpy(h, c, n);
        else std::memset(h, s.value, n);
    }
}

}  // namespace

// Moves one plane in horizontal strips, each as tall as the host's maxSpace allows. For each strip
// the rectangle is set in the record, advanceState makes the host supply the data pointer and row
// bytes, and the rows are copied. Plane -1 on a read means the selection mask.
bool CQWF_8BFPluginVirtual::Transfer(int kind, int plane, int32_t left, int32_t top,
                                     int32_t right, int32_t bottom, uint8_t* buffer,
                                     int64_t stride, uint8_t value, RowMaker rowMaker,
                                     void* context)
{
    ClearError();
    SetResult(noErr);
    if (!m_record) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    FilterRecord& r = *m_record;
    // Only reads touch wantsAbsolute; writes and fills leave the host's current setting.
    if (kind == kReadAbsolute) {
        if (!r.supportsAbsolute) {
            SetError(QWF_ERR_ARGUMENT);
            return false;
        }
        r.wantsAbsolute = 1;
    } else if (kind == kReadRelative) {
        r.wantsAbsolute = 0;
    }
    // Clearing first ensures that only the one rectangle set for each strip is in the record when
    // the host advances.
    ClearRects();
    if (r.maxSpace <= 0) {
        SetResultBadParameters();
        return false;
    }
    if (left >= right || top >= bottom || (kind != kFill && !buffer && !rowMaker)) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    int64_t width = int64_t(right) - left, height = int64_t(bottom) - top;
    // Rows per strip come from the host's space budget. For example, maxSpace 1,000,000 with width
    // 3000 gives 333 rows, so a 1000-row area takes strips starting at top+0, 333, 666 and 999.
    int64_t rows = int64_t(r.maxSpace) / width;
    rows = std::min(rows, height);
    if (rows <= 0) {
        SetError(QWF_ERR_ARGUMENT);
        SetResultBadParameters();
        return false;
    }
    bool reading = kind == kReadRelative || kind == kReadAbsolute;
    bool mask = reading && plane == -1;
    for (int64_t y = top; y < bottom; y += rows) {
        int32_t stripBottom = int32_t(std::min<int64_t>(y + rows, bottom));
        QWH_Rect strip{left, int32_t(y), right, stripBottom};
        // Each strip names a single plane in both the low and high plane fields.
        if (mask) {
            r.maskRect = strip;
        } else if (reading) {
            r.inLoPlane = r.inHiPlane = int16_t(plane);
            r.inRect = strip;
        } else {
            r.outLoPlane = r.outHiPlane = int16_t(plane);
            r.outRect = strip;
        }
        // A cancel or host failure here returns with the result already set by AdvanceState and
        // the strip's rectangle still in the record.
        if (!AdvanceState()) return false;
        void* data = mask ? r.maskData : reading ? r.inData : r.outData;
        int32_t hostRow = mask ? r.maskRowBytes : reading ? r.inRowBytes : r.outRowBytes;
        // A buffer whose rows are shorter than the strip cannot be what was asked for.
        if (!data || hostRow < width) {
            SetResultBadParameters();
            return false;
        }
        // The strip's rows, on several threads when it is large (none calls the host). A strip
        // read goes into our own memory, often new and given in large pages: each thread takes
        // rows of whole such pages, so that no two threads meet in one page's first write.
        StripRows rows{kind, reading, static_cast<uint8_t*>(data), hostRow, buffer, stride,
                       y - top, width, value, rowMaker, context};
        const int64_t grainBytes = reading ? static_cast<int64_t>(qwp::kLargePageBytes) : int64_t{64} << 10;
        // For writes the grain is 64 KiB of rows plus one row. For example, width 3000 gives
        // 65536/3000+1 = 22 rows per task.
        qwp::ParallelFor(stripBottom - y, grainBytes / width + 1, CopyStripRows, &rows);
    }
    // Clears the last strip's rectangle, so that a later advanceState does not transfer it again.
    ClearRects();
    return true;
}

// A read relative to the filter's coordinates; the host's wantsAbsolute is cleared.
bool CQWF_8BFPluginVirtual::ReadPlane(int plane, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom, uint8_t* buffer, int64_t stride)
{
    return Transfer(kReadRelative, plane, left, top, right, bottom, buffer, stride, 0);
}

bool CQWF_8BFPluginVirtual::ReadPlaneAbsolute(int plane, int32_t left, int32_t top, int32_t right,
                                              int32_t bottom, uint8_t* buffer, int64_t stride)
{
    return Transfer(kReadAbsolute, plane, left, top, right, bottom, buffer, stride, 0);
}

bool CQWF_8BFPluginVirtual::WritePlane(int plane, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom, const uint8_t* buffer, int64_t stride)
{
    return Transfer(kWrite, plane, left, top, right, bottom, const_cast<uint8_t*>(buffer), stride,
                    0);
}

// The row maker writes each row straight into the host's buffer, so no plug-in image buffer is
// needed. A null row maker is refused here before Transfer is reached.
bool CQWF_8BFPluginVirtual::WritePlaneRows(int plane, int32_t left, int32_t top, int32_t right,
                                           int32_t bottom, RowMaker row, void* context)
{
    if (!row) {
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    return Transfer(kWrite, plane, left, top, right, bottom, nullptr, 0, 0, row, context);
}

// Every byte of the plane within the rectangle becomes value; no buffer is read.
bool CQWF_8BFPluginVirtual::FillPlane(int plane, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom, uint8_t value)
{
    return Transfer(kFill, plane, left, top, right, bottom, nullptr, 0, value);
}

// ---------------------------------------------------------------------------------------------
// Layers

bool CQWF_8BFPluginVirtual::AcquireChannelPorts()
{
    // The suite is acquired once and then reused until the destructor releases it.
    if (m_channelPorts) return true;
    if (!m_record || !m_record->documentInfo || !m_record->sSPBasic ||
        !m_record->sSPBasic->AcquireSuite)
        return false;
    const void* suite = nullptr;
    if (m_record->sSPBasic->AcquireSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion2,
                                         &suite) != 0 ||
        !suite) {
        m_channelPorts = nullptr;
        return false;
    }
    m_channelPorts = static_cast<const PSChannelPortsSuite2*>(suite);
    // The basic suite is saved so the destructor releases the suite through the same object it was
    // acquired from.
    m_portsBasic = m_record->sSPBasic;
    return true;
}

namespace {

bool ReadChannel(const PSChannelPortsSuite2* ports, const ReadChannelDesc* ch, uint8_t* data,
                 int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!ports || !ports->ReadPixelsFromLevel || !ch || !ch->port) return false;
    // The row's bit count travels in 32 bits.
    const int64_t rowBits = (int64_t(right) - left) * 8;
    if (rowBits <= 0 || rowBits != int32_t(rowBits) || bottom <= top) return false;
    // One byte per pixel at 8 bits, packed rows. For example, a 500-pixel-wide read has rowBits
    // 4000, so data must hold 500 bytes per row.
    PixelMemoryDesc desc{data, int32_t(rowBits), 8, 0, 8};
    QWH_Rect rect{left, top, right, bottom};
    return ports->ReadPixelsFromLevel(ch->port, 0, &desc, &rect) == 0;
}

}  // namespace

// Without rebuild, a table built earlier is returned unchanged even if the rectangle differs. The
// table holds one entry per pixel-based layer in list order, then one composite entry with id -1.
// m_layerCount counts both.
bool CQWF_8BFPluginVirtual::BuildLayerTable(int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, bool rebuild)
{
    ClearError();
    if (!AcquireChannelPorts()) return false;
    if (m_layerCount && !rebuild) return true;
    m_layers.Free();
    m_layerCount = 0;
    const ReadImageDocumentDesc* doc = m_record->documentInfo;
    size_t count = 0;
    for (const ReadLayerDesc* l = doc->layersDescriptor; l; l = l->next)
        if (l->isPixelBased) ++count;
    // The zeroed allocation keeps each name null-terminated, since strncpy copies at most one byte
    // less than the field.
    if (!m_layers.AllocZeroed((count + 1) * sizeof(QWF_LayerEntry))) {
        SetError(QWF_ERR_MEMORY);
        return false;
    }
    auto* table = reinterpret_cast<QWF_LayerEntry*>(m_layers.GetData());
    // Only all four arguments equal to kNoValue skip clipping; any mix clips against the values
    // given.
    bool whole = left == kNoValue && top == kNoValue && right == kNoValue && bottom == kNoValue;
    CQWF_Mem scan;
    const ReadLayerDesc* layer = doc->layersDescriptor;
    for (size_t i = 0; i <= count; ++i) {
        QWF_LayerEntry& e = table[i];
        const ReadChannelDesc* first;
        const ReadChannelDesc* transparency;
        if (i < count) {
            while (layer && !layer->isPixelBased) layer = layer->next;
            e.id = layer->layerID;
            std::strncpy(e.name, layer->name ? layer->name : "", sizeof e.name - 1);
            first = layer->compositeChannelsList;
            transparency = layer->transparency;
            layer = layer->next;
        } else {
            e.id = -1;
            std::strncpy(e.name, kCompositeName, sizeof e.name - 1);
            first = doc->mergedCompositeChannels;
            transparency = doc->mergedTransparency;
        }
        if (!first) {
            e.left = e.top = e.right = e.bottom = kNoValue;
            continue;
        }
        e.left = first->bounds.left;
        e.top = first->bounds.top;
        e.right = first->bounds.right;
        e.bottom = first->bounds.bottom;
        // Clipping narrows the channel bounds to the requested rectangle. A layer lying outside it
        // becomes empty just below.
        if (!whole) {
            e.left = std::max(e.left, left);
            e.top = std::max(e.top, top);
            e.right = std::min(e.right, right);
            e.bottom = std::min(e.bottom, bottom);
        }
        if (e.left >= e.right || e.top >= e.bottom) {
            e.left = e.top = e.right = e.bottom = kNoValue;
            continue;
        }
        // Without a transparency channel the entry keeps its clipped channel bounds; otherwise
        // these bounds are narrowed to the pixels whose transparency is non-zero.
        if (!transparency) continue;
        int64_t width = int64_t(e.right) - e.left;
        // For example, width 1000 gives 1048 - 1 = 1047 rows per read. A layer wider than 524288
        // pixels gives fewer than 1 row and fails without an error code; only a failed allocation
        // sets one.
        int64_t rows = int64_t(kLayerScanBuffer) / width - 1;
        if (rows < 1 || (!scan.GetSize() && !scan.Alloc(kLayerScanBuffer))) {
            m_layers.Free();
            if (rows >= 1) SetError(QWF_ERR_MEMORY);
            return false;
        }
        // The starting bounds are inverted, so the first opaque pixel sets all four. br stays at
        // e.left only if no pixel is found.
        int32_t bl = e.right, bt = e.bottom, br = e.left, bb = e.top;
        for (int64_t y = e.top; y < e.bottom; y += rows) {
            int32_t yEnd = int32_t(std::min<int64_t>(y + rows, e.bottom));
            if (!ReadChannel(m_channelPorts, transparency, scan.GetData(), e.left, int32_t(y),
                             e.right, yEnd)) {
                m_layers.Free();
                return false;
            }
            for (int32_t row = int32_t(y); row < yEnd; ++row) {
                // Rows in scan are packed at width bytes, matching the rowBits that ReadChannel
                // passes to the host.
                const uint8_t* p = scan.GetData() + size_t(row - y) * size_t(width);
                for (int64_t x = 0; x < width; ++x) {
                    if (!p[x]) continue;
                    int32_t px = int32_t(e.left + x);
                    bl = std::min(bl, px);
                    br = std::max(br, px + 1);
                    bt = std::min(bt, row);
                    bb = std::max(bb, row + 1);
                }
            }
        }
        if (br == e.left) {  // no opaque pixel
            e.left = e.top = e.right = e.bottom = kNoValue;
        } else {
            e.left = bl;
            e.top = bt;
            e.right = br;
            e.bottom = bb;
        }
    }
    m_layerCount = count + 1;
    return true;
}

// The last of the n planes always receives transparency, or 255 when the layer has none. The
// colour channels fill the planes before it, up to four. id -1 reads the merged composite.
bool CQWF_8BFPluginVirtual::ReadLayerPlanes(int32_t id, uint8_t** planes, int32_t width,
                                            int32_t height, int n, int32_t left, int32_t top,
                                            int32_t right, int32_t bottom)
{
    // Up to four colour planes (CMYK) and the transparency plane.
    if (!AcquireChannelPorts() || !planes || n < 1 || n > 5) return false;
    // An empty rectangle: the first channel read refuses it.
    if (width != right - left || height != bottom - top)
        return false;
    const ReadImageDocumentDesc* doc = m_record->documentInfo;
    const ReadChannelDesc* channels = nullptr;
    const ReadChannelDesc* transparency = nullptr;
    if (id == -1) {
        channels = doc->mergedCompositeChannels;
        transparency = doc->mergedTransparency;
    } else {
        const ReadLayerDesc* l = doc->layersDescriptor;
        while (l && !(l->isPixelBased && l->layerID == id)) l = l->next;
        if (!l) return false;
        channels = l->compositeChannelsList;
        transparency = l->transparency;
    }
    if (!channels) return false;
    int read = 0;
    // Stops at the channel list's end or at four planes, whichever comes first. read ends as the
    // number of colour channels actually read.
    for (const ReadChannelDesc* ch = channels; ch && read < std::min(n, 4); ch = ch->next, ++read)
        if (!ReadChannel(m_channelPorts, ch, planes[read], left, top, right, bottom)) return false;
    size_t size = size_t(width) * size_t(height);
    // With n of 4 the caller wants three RGB planes plus transparency. One channel read is gray,
    // which is copied to all three planes. Four channels are scaled by the fourth, so 200 with 128
    // gives 100. Two channels are refused.
    if (n == 4 && read != 3) {
        if (read == 1) {
            std::memcpy(planes[1], planes[0], size);
            std::memcpy(planes[2], planes[0], size);
        } else if (read == 4) {
            for (int c = 0; c < 3; ++c)
                for (size_t i = 0; i < size; ++i)
                    planes[c][i] = uint8_t((planes[c][i] * planes[3][i]) >> 8);
        } else {
            return false;
        }
    }
    // Transparency overwrites this plane even when a colour channel was read into it above.
    uint8_t* last = planes[n - 1];
    if (transparency) {
        if (!ReadChannel(m_channelPorts, transparency, last, left, top, right, bottom))
            return false;
    } else {
        std::memset(last, 255, size);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Colours

namespace {

// The request is zeroed first so that every unused field reaches the host as 0. The source is
// always RGB, and only the result space and selector vary.
ColorServicesInfo ColorRequest(int16_t selector, int16_t resultSpace, int r, int g, int b)
{
    ColorServicesInfo info;
    std::memset(&info, 0, sizeof info);
    info.infoSize = int32_t(sizeof info);
    info.selector = selector;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = resultSpace;
    info.colorComponents[0] = int16_t(r);
    info.colorComponents[1] = int16_t(g);
    info.colorComponents[2] = int16_t(b);
    info.pickerPrompt = nullptr;
    return info;
}

}  // namespace

// rgba is both the starting colour and the result. On success alpha is set to 255; on cancel or
// failure rgba is left unchanged.
bool CQWF_8BFPluginVirtual::PickColorRGB(uint8_t rgba[4])
{
    if (m_record && m_record->colorServices) {
        ColorServicesInfo info = ColorRequest(plugIncolorServicesChooseColor,
                                              plugIncolorServicesRGBSpace, rgba[0], rgba[1], rgba[2]);
        if (m_record->colorServices(&info) != noErr) return false;
        rgba[0] = uint8_t(info.colorComponents[0]);
        rgba[1] = uint8_t(info.colorComponents[1]);
        rgba[2] = uint8_t(info.colorComponents[2]);
        rgba[3] = 255;
        return true;
    }
    // Without colour services: the system's colour dialog, from the colour, over the filter's
    // main window when one is open, else over the host's window.
    qwp::ColorChoiceRequest request;
    // The owner is the filter's main window when it has a native handle, otherwise m_hostWindow.
    const CQWF_App* app = CQWF_App::GetApp();
    const CQWF_Window* main = app ? app->GetMainWindow() : nullptr;
    request.owner = main && main->GetHWND() ? main->GetHWND() : m_hostWindow;
    request.red = rgba[0];
    request.green = rgba[1];
    request.blue = rgba[2];
    uint8_t rgb[3];
    if (!qwp::WS().ChooseColor(request, rgb)) return false;
    rgba[0] = rgb[0];
    rgba[1] = rgb[1];
    rgba[2] = rgb[2];
    rgba[3] = 255;
    return true;
}

// Fills gray and CMYK from the record's RGB. Each conversion falls back on its own when the host
// lacks services or refuses that one, so the method always returns true.
bool CQWF_8BFPluginVirtual::ConvertColor(QWF_ColorRecord& color)
{
    ColorServicesProc services = m_record ? m_record->colorServices : nullptr;
    ColorServicesInfo gray = ColorRequest(plugIncolorServicesConvertColor,
                                          plugIncolorServicesGraySpace, color.red, color.green,
                                          color.blue);
    // The fallback averages the three channels, so pure red 255,0,0 gives 85.
    if (services && services(&gray) == noErr)
        color.gray = uint8_t(gray.colorComponents[0]);
    else
        color.gray = uint8_t((color.red + color.green + color.blue) / 3);
    ColorServicesInfo cmyk = ColorRequest(plugIncolorServicesConvertColor,
                                          plugIncolorServicesCMYKSpace, color.red, color.green,
                                          color.blue);
    if (services && services(&cmyk) == noErr) {
        color.cyan = uint8_t(cmyk.colorComponents[0]);
        color.magenta = uint8_t(cmyk.colorComponents[1]);
        color.yellow = uint8_t(cmyk.colorComponents[2]);
        color.black = uint8_t(cmyk.colorComponents[3]);
    } else {
        // The fallback complements each channel and leaves black at 0; for example, red 255 gives
        // cyan 0.
        color.cyan = uint8_t(255 - color.red);
        color.magenta = uint8_t(255 - color.green);
        color.yellow = uint8_t(255 - color.blue);
        color.black = 0;
    }
    return true;
}

// The record's red, green and blue seed the picker. Gray and CMYK are recomputed only after a
// colour is chosen.
bool CQWF_8BFPluginVirtual::PickColor(QWF_ColorRecord& color)
{
    uint8_t rgba[4] = {color.red, color.green, color.blue, 255};
    if (!PickColorRGB(rgba)) return false;
    color.red = rgba[0];
    color.green = rgba[1];
    color.blue = rgba[2];
    return ConvertColor(color);
}

// Turns one row set in the host's layout from ReadHostInfo into three RGB rows of length bytes.
// source needs one plane for gray, three for RGB and four for CMYK.
bool CQWF_8BFPluginVirtual::MakeRGBRows(const uint8_t* const* source, uint8_t* const* target,
                                        size_t length)
{
    switch (m_info.layout) {
    case 0:
        for (int c = 0; c < 3; ++c) std::memcpy(target[c], source[0], length);
        return true;
    case 1:
        for (int c = 0; c < 3; ++c) std::memcpy(target[c], source[c], length);
        return true;
    // Each of the first three planes is scaled by the fourth, (a*b)>>8, so 255 with 255 gives 254
    // rather than 255.
    case 2:
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < length; ++i)
                target[c][i] = uint8_t((source[c][i] * source[3][i]) >> 8);
        return true;
    default:
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
}
