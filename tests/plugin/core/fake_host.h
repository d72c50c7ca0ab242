// An in-process host for tests of the host layer: a planar document served through
// advanceState, tracked handles, properties, colour services, descriptors and layers.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/qw_filterhost.h"

// A handle is the address of its block. Disposing only clears live, and the block stays owned by
// State::handles until Reset. That lets badDisposes catch double disposes and LiveHandles count
// handles still live. locks is LockH calls minus UnlockH calls.
struct QWH_HandleBlock {
    std::vector<char> data;
    bool live = true;
    int locks = 0;
};
// next is the index in readItems where GetKey resumes. current is the item GetKey last returned,
// -1 before any. An empty keys list serves every item.
struct QWH_ReadDescriptor {
    size_t next = 0;
    long current = -1;
    std::vector<uint32_t> keys;
};
// Carries nothing; put items go straight to State::written.
struct QWH_WriteDescriptor {
    int unused = 0;
};
// Pixels sized to bounds, one byte each, with a row stride of bounds.right - bounds.left.
struct QWH_ChannelPort {
    const uint8_t* data;
    QWH_Rect bounds;
};

namespace fakehost {

// For an integer, bytes holds its 4 bytes copied in host order. For text, bytes holds the text
// bytes as given.
struct Item {
    uint32_t key;
    uint32_t type;
    std::vector<uint8_t> bytes;
};

// Everything the fake host remembers. Reset replaces it as a whole.
struct State {
    // Document.
    int32_t width = 0, height = 0;
    // One byte per pixel, row after row, with a stride of width.
    std::vector<std::vector<uint8_t>> planes;
    // Same layout as a plane. When empty, mask requests are not served.
    std::vector<uint8_t> mask;
    // Host behaviour.
    long advanceCalls = 0, failAdvanceAt = 0;  // 0: never
    int readMilliseconds = 0;  // a slow host: each strip read takes this long
    // Abort answers 1 from its abortAfter-th call on; 0 never aborts.
    long abortAfter = 0, abortCalls = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
    // The largest sum of the three requested areas in one Advance call.
    int64_t largestRequest = 0;
    bool violation = false;  // a request beyond maxSpace or the document
    int32_t shortRows = 0;   // the host's rows reported this much shorter than its own padding
    double serviceMs = 0.0;  // time spent in Advance (the host's strip service)
    std::vector<QWH_Rect> inRects;  // every strip read, in order
    // Handles.
    std::vector<std::unique_ptr<QWH_HandleBlock>> handles;
    int badDisposes = 0;
    // Properties.
    intptr_t rulerUnit = 0;
    // The count answers propNumberOfChannels, and index i answers propChannelName.
    std::vector<std::string> channelNames;  // "" : not answered
    bool propertiesFail = false;
    // Colours.
    bool pickAnswers = true;
    int pick[3] = {10, 20, 30};
    bool convertFails = false;
    // Descriptors: the recorded items (written by close, read by open).
    std::vector<Item> written;        // items put on the open write descriptor
    std::vector<Item> readItems;      // items served by the open read descriptor
    size_t maxText = 0;               // refuse text handles longer than this (0: no limit)
    int putCalls = 0;
    bool cancelGets = false;          // reads of items answer a user cancel
    // Acquire count minus Release count per suite name; it returns to 0 when calls balance.
    std::map<std::string, int> suiteAcquired;
    // Layers.
    ReadImageDocumentDesc doc{};
    std::vector<std::unique_ptr<ReadChannelDesc>> channels;
    std::vector<std::unique_ptr<ReadLayerDesc>> layers;
    std::vector<std::unique_ptr<QWH_ChannelPort>> ports;
    std::vector<std::vector<uint8_t>> layerPixels;
    std::vector<std::string> layerNames;
    // The record Reset filled; ServeAdvance reads its requests and writes its data pointers.
    FilterRecord* record = nullptr;
};

inline State& S()
{
    // A static in an inline function is one object across every file that includes this header, so
    // all callbacks share one state.
    static State s;
    return s;
}

// The host's callbacks are called on its own thread (the one that called Reset) only; calls
// from any other thread are counted here.
inline std::thread::id g_hostThread;
inline std::atomic<long> g_offThreadCalls{0};
// Every callback calls this first.
inline void OnHostThread()
{
    if (std::this_thread::get_id() != g_hostThread) g_offThreadCalls.fetch_add(1);
}

// Linear search by address. Disposed blocks are still found, so callers test live themselves. An
// unknown or null handle gives nullptr.
inline QWH_HandleBlock* Block(Handle h)
{
    for (auto& p : S().handles)
        if (p.get() == h) return p.get();
    return nullptr;
}

// The bytes are copied, and the handle stays valid as an address until Reset even after it is
// disposed.
inline Handle MakeHandle(const void* bytes, size_t n)
{
    auto b = std::make_unique<QWH_HandleBlock>();
    b->data.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + n);
    Handle h = b.get();
    S().handles.push_back(std::move(b));
    return h;
}

inline size_t LiveHandles()
{
    size_t n = 0;
    for (auto& p : S().handles) n += p->live ? 1 : 0;
    return n;
}

extern "C" {
// A negative size gives an empty handle.
inline Handle NewH(int32_t size)
{
    OnHostThread();
    std::vector<char> z(size_t(size < 0 ? 0 : size));
    return MakeHandle(z.data(), z.size());
}
// Disposing an unknown or already disposed handle is only counted, never an error.
inline void DisposeH(Handle h)
{
    OnHostThread();
    QWH_HandleBlock* b = Block(h);
    if (!b || !b->live) {
        ++S().badDisposes;
        return;
    }
    b->live = false;
}
// Unknown or disposed handles report size 0.
inline int32_t SizeH(Handle h)
{
    OnHostThread();
    QWH_HandleBlock* b = Block(h);
    return b && b->live ? int32_t(b->data.size()) : 0;
}
// Growing fills the new bytes with zeros. Any resize may move the data, so a pointer from an
// earlier LockH can go stale.
inline QWH_Err SetSizeH(Handle h, int32_t n)
{
    OnHostThread();
    QWH_HandleBlock* b = Block(h);
    if (!b || !b->live) return filterBadParameters;
    b->data.resize(size_t(n));
    return noErr;
}
// For a live empty block this returns a static byte instead of null, so null means only an unknown
// or disposed handle. The second argument is ignored.
inline char* LockH(Handle h, uint8_t)
{
    OnHostThread();
    QWH_HandleBlock* b = Block(h);
    if (!b || !b->live) return nullptr;
    ++b->locks;
    static char empty = 0;
    return b->data.empty() ? &empty : b->data.data();
}
inline void UnlockH(Handle h)
{
    OnHostThread();
    QWH_HandleBlock* b = Block(h);
    // Disposed handles are still unlocked, and an unbalanced unlock drives locks below zero.
    if (b) --b->locks;
}

// Declared ahead so Advance can time it.
inline QWH_Err ServeAdvance();

// The strip service, timed: benchmarks tell the filter's own time apart from it.
inline QWH_Err Advance()
{
    OnHostThread();
    const auto started = std::chrono::steady_clock::now();
    const QWH_Err err = ServeAdvance();
    S().serviceMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return err;
}

// Each call first writes the previous output strip back into its plane, then serves the new
// requests. A filter's output therefore reaches the document only on its next Advance, usually one
// with empty rectangles.
inline QWH_Err ServeAdvance()
{
    State& s = S();
    FilterRecord& r = *s.record;
    ++s.advanceCalls;
    // The failure returns before the commit, so the pending output strip is not written on this
    // call.
    if (s.failAdvanceAt && s.advanceCalls >= s.failAdvanceAt) return userCanceledErr;
    // The buffers outlive the call, so the pointers handed to the filter stay valid until its next
    // Advance.
    static std::vector<uint8_t> in, out, mask;
    static QWH_Rect lastOut{};
    static int lastPlane = -1;
    // Commit the previous output strip.
    if (r.outData && lastPlane >= 0) {
        // Only the strip's width is copied per row; the padding is skipped. Rows are read at
        // r.outRowBytes, the stride the filter was given.
        for (int32_t y = lastOut.top; y < lastOut.bottom; ++y)
            std::memcpy(s.planes[size_t(lastPlane)].data() + size_t(y) * size_t(s.width) + size_t(lastOut.left),
                        out.data() + size_t(y - lastOut.top) * size_t(r.outRowBytes),
                        size_t(lastOut.right - lastOut.left));
    }
    // Cleared so any rectangle not requested this time has null data.
    r.inData = r.outData = r.maskData = nullptr;
    lastPlane = -1;
    auto area = [](const QWH_Rect& q) {
        // Inverted or empty rectangles count 0. The product is 64-bit: {0, 0, 16, 16} gives 256.
        return q.right > q.left && q.bottom > q.top ? int64_t(q.right - q.left) * (q.bottom - q.top) : 0;
    };
    auto inside = [&](const QWH_Rect& q) {
        return q.left >= 0 && q.top >= 0 && q.right <= s.width && q.bottom <= s.height;
    };
    int64_t total = area(r.inRect) + area(r.outRect) + area(r.maskRect);
    s.largestRequest = std::max(s.largestRequest, total);
    // Going past maxSpace is only recorded; the request is still served.
    if (total > r.maxSpace) s.violation = true;
    // Copies one plane, or the mask when plane is negative, into buf. Each row gets pad extra
    // bytes set to 0xEE. For a 16-wide strip with pad 3 and no shortRows, rowBytes is 19.
    auto serve = [&](const QWH_Rect& q, int plane, std::vector<uint8_t>& buf, int32_t& rowBytes,
                     int pad) {
        int32_t w = q.right - q.left;
        rowBytes = w + pad;  // the host's rows may be longer than asked
        // Each row's bytes past the image's are the host's own (0xEE): written once, as a host
        // copies only what it hands out.
        buf.resize(size_t(rowBytes) * size_t(q.bottom - q.top));
        const std::vector<uint8_t>& src = plane < 0 ? s.mask : s.planes[size_t(plane)];
        for (int32_t y = q.top; y < q.bottom; ++y) {
            uint8_t* row = buf.data() + size_t(y - q.top) * size_t(rowBytes);
            std::memcpy(row, src.data() + size_t(y) * size_t(s.width) + size_t(q.left), size_t(w));
            std::memset(row + w, 0xEE, size_t(pad));
        }
        // The reported stride shrinks after the fill, so the buffer layout stays width plus pad.
        rowBytes -= s.shortRows;
    };
    if (area(r.inRect)) {
        // A request outside the document fails the whole call. Input already served on this call
        // keeps its pointer.
        if (!inside(r.inRect)) { s.violation = true; return filterBadParameters; }
        // Only inLoPlane is served, one plane per request.
        serve(r.inRect, r.inLoPlane, in, r.inRowBytes, 3);
        s.inRects.push_back(r.inRect);
        r.inData = in.data();
        // The sleep runs inside the timed service, so serviceMs includes it.
        if (s.readMilliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(s.readMilliseconds));
    }
    if (area(r.outRect)) {
        if (!inside(r.outRect)) { s.violation = true; return filterBadParameters; }
        // The output strip starts with the plane's current pixels, and its position is kept for
        // the next call's commit.
        serve(r.outRect, r.outLoPlane, out, r.outRowBytes, 5);
        r.outData = out.data();
        lastOut = r.outRect;
        lastPlane = r.outLoPlane;
    }
    // The mask rectangle is not checked against the document.
    if (area(r.maskRect) && !s.mask.empty()) {
        serve(r.maskRect, -1, mask, r.maskRowBytes, 1);
        r.maskData = mask.data();
    }
    return noErr;
}

inline uint8_t Abort()
{
    OnHostThread();
    State& s = S();
    ++s.abortCalls;
    // With abortAfter 2, the first call answers 0 and every later call answers 1.
    return s.abortAfter && s.abortCalls >= s.abortAfter;
}

inline void Progress(int32_t done, int32_t total)
{
    OnHostThread();
    S().progress.emplace_back(done, total);
}

inline QWH_Err GetProperty(uint32_t sig, uint32_t key, int32_t index, intptr_t* simple,
                           Handle* complex)
{
    OnHostThread();
    State& s = S();
    // Any property asked while propertiesFail is set, or under another signature, is undefined.
    if (s.propertiesFail || sig != kPhotoshopSignature) return errPlugInPropertyUndefined;
    if (key == propRulerUnits) {
        *simple = s.rulerUnit;
        return noErr;
    }
    if (key == propNumberOfChannels) {
        *simple = intptr_t(s.channelNames.size());
        return noErr;
    }
    if (key == propChannelName) {
        if (index < 0 || size_t(index) >= s.channelNames.size() || s.channelNames[size_t(index)].empty())
            return errPlugInPropertyUndefined;
        const std::string& n = s.channelNames[size_t(index)];
        *complex = MakeHandle(n.data(), n.size());
        return noErr;
    }
    return errPlugInPropertyUndefined;
}

inline QWH_Err Colors(ColorServicesInfo* info)
{
    OnHostThread();
    State& s = S();
    // Choose-colour answers pick, or a cancel when pickAnswers is off.
    if (info->selector == plugIncolorServicesChooseColor) {
        if (!s.pickAnswers) return userCanceledErr;
        for (int i = 0; i < 3; ++i) info->colorComponents[i] = int16_t(s.pick[i]);
        return noErr;
    }
    // Any other selector is treated as a conversion. A gray result is 77; any other space gets 1,
    // 2, 3, 4.
    if (s.convertFails) return filterBadParameters;
    if (info->resultSpace == plugIncolorServicesGraySpace) {
        info->colorComponents[0] = 77;
        return noErr;
    }
    for (int i = 0; i < 4; ++i) info->colorComponents[i] = int16_t(i + 1);
    return noErr;
}

// Descriptors.
inline PIReadDescriptor OpenRead(Handle h, const uint32_t* keys)
{
    OnHostThread();
    // The handle's contents are never read; items come from State::readItems. The zero-terminated
    // key list becomes the filter.
    if (!h) return nullptr;
    auto* t = new QWH_ReadDescriptor;
    for (; keys && *keys; ++keys) t->keys.push_back(*keys);
    return t;
}
inline QWH_Err CloseRead(PIReadDescriptor t)
{
    OnHostThread();
    delete t;
    return noErr;
}
inline uint8_t GetKey(PIReadDescriptor t, uint32_t* key, uint32_t* type, int32_t* flags)
{
    OnHostThread();
    const std::vector<Item>& items = S().readItems;
    // Items whose key is outside the filter are skipped. Once the list is exhausted this answers
    // 0.
    while (t->next < items.size()) {
        size_t i = t->next++;
        if (!t->keys.empty() && std::find(t->keys.begin(), t->keys.end(), items[i].key) == t->keys.end())
            continue;
        t->current = long(i);
        *key = items[i].key;
        *type = items[i].type;
        *flags = 0;
        return 1;
    }
    return 0;
}
inline QWH_Err GetInteger(PIReadDescriptor t, int32_t* v)
{
    OnHostThread();
    // The cancel is checked first. The item read is the one GetKey last returned, so GetKey must
    // have answered 1 before this call.
    if (S().cancelGets) return userCanceledErr;
    const Item& it = S().readItems[size_t(t->current)];
    if (it.type != typeInteger || it.bytes.size() != 4) return filterBadParameters;
    std::memcpy(v, it.bytes.data(), 4);
    return noErr;
}
inline QWH_Err GetText(PIReadDescriptor t, Handle* h)
{
    OnHostThread();
    if (S().cancelGets) return userCanceledErr;
    const Item& it = S().readItems[size_t(t->current)];
    if (it.type != typeText) return filterBadParameters;
    *h = MakeHandle(it.bytes.data(), it.bytes.size());
    return noErr;
}
inline PIWriteDescriptor OpenWrite()
{
    OnHostThread();
    // Opening a write session forgets earlier items, so only the latest session is kept.
    S().written.clear();
    return new QWH_WriteDescriptor;
}
inline QWH_Err CloseWrite(PIWriteDescriptor t, Handle* out)
{
    OnHostThread();
    delete t;
    // The returned handle holds only this tag, 9 bytes with its terminator. The items themselves
    // stay in written, and tests copy them into readItems to serve them back.
    const char tag[] = "recorded";
    *out = MakeHandle(tag, sizeof tag);
    return noErr;
}
inline QWH_Err PutInteger(PIWriteDescriptor, uint32_t key, int32_t v)
{
    OnHostThread();
    Item it{key, typeInteger, std::vector<uint8_t>(4)};
    std::memcpy(it.bytes.data(), &v, 4);
    S().written.push_back(it);
    return noErr;
}
inline QWH_Err PutText(PIWriteDescriptor, uint32_t key, Handle h)
{
    OnHostThread();
    State& s = S();
    // Counted before the checks, so refused puts count too.
    ++s.putCalls;
    QWH_HandleBlock* b = Block(h);
    if (!b || !b->live) return filterBadParameters;
    // Text longer than maxText bytes is refused; for example, maxText 4 refuses 5 bytes.
    if (s.maxText && b->data.size() > s.maxText) return filterBadParameters;
    s.written.push_back(Item{key, typeText, std::vector<uint8_t>(b->data.begin(), b->data.end())});
    return noErr;
}

inline int32_t CountLevels(ChannelReadPort, int32_t* n)
{
    OnHostThread();
    *n = 1;
    return 0;
}
inline int32_t Depth(ChannelReadPort, int32_t* d)
{
    OnHostThread();
    *d = 8;
    return 0;
}
// Fills the requested rectangle at a stride of rowBits / 8 bytes; the level argument is ignored.
// Pixels outside the port's bounds read 0. For bounds {2, 2, 4, 4} and a request of {0, 0, 4, 4},
// rows 0 and 1 are all zero.
inline int32_t ReadPixels(ChannelReadPort port, int32_t, const PixelMemoryDesc* dest, QWH_Rect* r)
{
    OnHostThread();
    const QWH_Rect& b = port->bounds;
    for (int32_t y = r->top; y < r->bottom; ++y)
        for (int32_t x = r->left; x < r->right; ++x) {
            uint8_t v = 0;
            if (x >= b.left && x < b.right && y >= b.top && y < b.bottom)
                v = port->data[size_t(y - b.top) * size_t(b.right - b.left) + size_t(x - b.left)];
            static_cast<uint8_t*>(dest->data)[size_t(y - r->top) * size_t(dest->rowBits / 8) +
                                              size_t(x - r->left)] = v;
        }
    return 0;
}
inline int32_t Acquire(const char* name, int32_t version, const void** suite)
{
    OnHostThread();
    static PSChannelPortsSuite2 ports = {CountLevels, Depth, ReadPixels};
    // Only version 2 of the channel ports suite is served; anything else answers -1 and is not
    // counted.
    if (std::strcmp(name, kPSChannelPortsSuite) != 0 || version != 2) return -1;
    ++S().suiteAcquired[name];
    *suite = &ports;
    return 0;
}
inline int32_t Release(const char* name, int32_t)
{
    OnHostThread();
    // Not checked against Acquire, so a release that was never acquired drives the count negative.
    --S().suiteAcquired[name];
    return 0;
}
}  // extern "C"

// These tables are globals so the pointers Reset stores in the record stay valid across calls.
inline HandleProcs g_handleProcs = {1, 6, NewH, DisposeH, SizeH, SetSizeH, LockH, UnlockH};
inline PropertyProcs g_propertyProcs = {1, 1, GetProperty};
inline ReadDescriptorProcs g_readProcs = {1, 5, OpenRead, CloseRead, GetKey, GetInteger, GetText};
inline WriteDescriptorProcs g_writeProcs = {1, 4, OpenWrite, CloseWrite, PutInteger, PutText};
inline SPBasicSuite g_basic = {Acquire, Release};
inline PIDescriptorParameters g_descParams{};
// 1234 is the host window a filter picks up from the record.
inline PlatformData g_platform{1234};

// Resets the host and fills the record for a document of the given size and mode with
// `planes` planes (every byte of plane p at (x, y) is p * 64 + x + y).
inline void Reset(FilterRecord& r, int32_t width, int32_t height, int16_t mode, int planes)
{
    State& s = S();
    // The whole state is replaced, which frees every handle and layer from before.
    s = State();
    g_hostThread = std::this_thread::get_id();
    g_offThreadCalls = 0;
    // Fields not set below stay zero or null, such as documentInfo and sSPBasic until AddLayer
    // sets them.
    std::memset(&r, 0, sizeof r);
    s.record = &r;
    s.width = width;
    s.height = height;
    for (int p = 0; p < planes; ++p) {
        std::vector<uint8_t> plane(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                plane[size_t(y) * size_t(width) + size_t(x)] = uint8_t(p * 64 + x + y);
        s.planes.push_back(std::move(plane));
    }
    r.abortProc = Abort;
    r.progressProc = Progress;
    r.advanceState = Advance;
    r.handleProcs = &g_handleProcs;
    r.propertyProcs = &g_propertyProcs;
    r.colorServices = Colors;
    r.platformData = &g_platform;
    r.imageSize = QWH_Point{width, height};
    r.wholeSize = QWH_Point{width, height};
    r.filterRect = QWH_Rect{0, 0, width, height};
    r.planes = int16_t(planes);
    r.maxSpace = 1 << 20;
    r.imageMode = mode;
    r.filterCase = filterCaseFlatImageNoSelection;
    r.hostSig = kPhotoshopSignature;
    // 72 pixels per inch in 16.16 fixed point.
    r.imageHRes = r.imageVRes = 72 << 16;
    r.supportsAbsolute = 1;
    // The descriptor handle starts null; a test supplies one before anything reads it.
    g_descParams = PIDescriptorParameters{1, 0, 0, nullptr, &g_writeProcs, &g_readProcs};
    r.descriptorParameters = &g_descParams;
}

// Adds document information with one layer per entry: pixels of its own size at its offset.
inline void AddLayer(FilterRecord& r, const std::string& name, QWH_Rect bounds,
                     std::vector<std::vector<uint8_t>> colour, std::vector<uint8_t> alpha,
                     int32_t id)
{
    State& s = S();
    auto chan = [&](std::vector<uint8_t> px, ReadChannelDesc* next) {
        s.layerPixels.push_back(std::move(px));
        auto port = std::make_unique<QWH_ChannelPort>(QWH_ChannelPort{s.layerPixels.back().data(), bounds});
        auto c = std::make_unique<ReadChannelDesc>();
        std::memset(c.get(), 0, sizeof(ReadChannelDesc));
        c->next = next;
        c->port = port.get();
        c->bounds = bounds;
        c->depth = 8;
        ReadChannelDesc* raw = c.get();
        s.ports.push_back(std::move(port));
        s.channels.push_back(std::move(c));
        return raw;
    };
    s.layerPixels.reserve(1000);  // the pixel pointers stay valid
    ReadChannelDesc* head = nullptr;
    // Walking from the last colour to the first while prepending keeps the list in the given
    // order.
    for (size_t i = colour.size(); i-- > 0;) head = chan(std::move(colour[i]), head);
    auto l = std::make_unique<ReadLayerDesc>();
    std::memset(l.get(), 0, sizeof(ReadLayerDesc));
    l->compositeChannelsList = head;
    l->transparency = alpha.empty() ? nullptr : chan(std::move(alpha), nullptr);
    s.layerNames.push_back(name);
    // The name is left null because later push_backs may reallocate layerNames and move the
    // strings, which would make an earlier c_str() dangle.
    l->name = nullptr;
    l->layerID = id;
    l->isPixelBased = 1;
    l->maxVersion = 2;
    ReadLayerDesc* raw = l.get();
    s.layers.push_back(std::move(l));
    // Keep document order: append at the end of the list.
    if (!s.doc.layersDescriptor) {
        s.doc.layersDescriptor = raw;
    } else {
        ReadLayerDesc* last = s.doc.layersDescriptor;
        while (last->next) last = last->next;
        last->next = raw;
    }
    s.doc.maxVersion = 2;
    // documentInfo and sSPBasic are set only once the document has a layer.
    r.documentInfo = &s.doc;
    r.sSPBasic = &g_basic;
}

// Names are kept in the state; the descriptors point at them once all layers are added.
inline void FinishLayers()
{
    State& s = S();
    // Must run after the last AddLayer and before the filter reads layer names.
    for (size_t i = 0; i < s.layers.size(); ++i) s.layers[i]->name = s.layerNames[i].c_str();
}

}  // namespace fakehost
