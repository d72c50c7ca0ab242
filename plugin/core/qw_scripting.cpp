// Scripting parameters: the layout blob recorded in the host's descriptor as packed,
// upper-case hexadecimal text split into text items, with one integer item giving the text's
// length and the chunk scheme.
#include <algorithm>
#include <cstring>

#include "framework/core/qwf_block.h"
#include "framework/core/qwf_endian.h"
#include "plugin/core/qw_8bfplugin.h"

namespace {

// Stores a byte blob in the host's scripting descriptor and reads it back. WriteScriptParameters
// packs the bytes with CQWF_ZipBlock, turns them into hex text and writes it as text items of
// 65000 characters, falling back to 1000-character items if the host refuses the first long item.
// It then writes an integer "qweS" item whose value is the text length plus a base that names the
// chunk size. Each item starts with three letters giving its index, so ReadScriptParameters can
// rebuild the text whatever order the items come in. The reader then checks the text, decodes the
// hex and unpacks it. Both paths dispose of the descriptor handle held in the descriptor
// parameters.
constexpr size_t kLongChunk = 65000;
constexpr size_t kShortChunk = 1000;
// Ten long chunks of 65000 cover exactly kMaxText, but two hundred short chunks cover only 200000
// characters, so longer text cannot use the short scheme.
constexpr size_t kLongChunkLimit = 10;
constexpr size_t kShortChunkLimit = 200;
constexpr size_t kMaxText = 650000;
// The "qweS" value is the text length plus one of these bases, so 1234 characters in long chunks
// are recorded as 20001234; the reader takes any value above kLongBase as long.
constexpr int32_t kLongBase = 20000000;
constexpr int32_t kShortBase = 10000000;
constexpr size_t kIndexLimit = 26 * 26 * 26;  // three base-26 letters
// The reader takes the unpacked size from offset 8 and the packed size from offset 12 of this
// header, both big-endian.
constexpr size_t kZipHeader = 16;
// zlib never packs better than about 1:1032; a declared size beyond that is not genuine.
constexpr uint64_t kMaxRatio = 1032;

// The index is added to the last byte, so the ten long keys end in '0' to '9'.
uint32_t LongKey(size_t i) { return QWH_FourCC("qwe0") + uint32_t(i); }

uint32_t ShortKey(size_t j)
{
    // The index becomes two lower-case letters; indices below 200 use 'a' to 'h' as the first
    // letter.
    return (uint32_t('q') << 24) | (uint32_t('w') << 16) | (uint32_t('a' + j / 26) << 8) |
           uint32_t('a' + j % 26);
}

const WriteDescriptorProcs* WriteProcs(const FilterRecord* r)
{
    // Returns null unless the record, its descriptor parameters and each of the four write
    // callbacks used here are present, so callers test a single pointer.
    if (!r || !r->descriptorParameters) return nullptr;
    const WriteDescriptorProcs* w = r->descriptorParameters->writeDescriptorProcs;
    if (!w || !w->openWriteDescriptorProc || !w->closeWriteDescriptorProc ||
        !w->putIntegerProc || !w->putTextProc)
        return nullptr;
    return w;
}

const ReadDescriptorProcs* ReadProcs(const FilterRecord* r)
{
    // Returns null unless each of the five read callbacks used here is present.
    if (!r || !r->descriptorParameters) return nullptr;
    const ReadDescriptorProcs* p = r->descriptorParameters->readDescriptorProcs;
    if (!p || !p->openReadDescriptorProc || !p->closeReadDescriptorProc || !p->getKeyProc ||
        !p->getIntegerProc || !p->getTextProc)
        return nullptr;
    return p;
}

int HexValue(uint8_t c)
{
    // Only digits and upper-case A to F are accepted, the form the writer produces; any other byte
    // gives -1 and fails the decode.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


}  // namespace

bool CQWF_8BFPluginVirtual::PutDescriptorChunk(const char* text, size_t length, uint32_t key,
                                               PIWriteDescriptor token, size_t index)
{
    const WriteDescriptorProcs* w = WriteProcs(m_record);
    if (!w || !HasHandleProcs() || !text) return false;
    // Three letters hold 0..17575; a larger index could not be read back.
    if (index >= kIndexLimit || length > kLongChunk) return false;
    const HandleProcs& hp = *m_record->handleProcs;
    // The item holds three index letters, the text and a closing zero, which is length + 4 bytes.
    Handle h = hp.newProc(int32_t(length + 4));
    if (!h) return false;
    char* p = hp.lockProc(h, 0);
    if (!p) {
        hp.disposeProc(h);
        return false;
    }
    // Index 1000 becomes "BMM": 1000 / 676 = 1, 324 / 26 = 12, and 1000 % 26 = 12.
    p[0] = char('A' + index / 676);
    p[1] = char('A' + (index % 676) / 26);
    p[2] = char('A' + index % 26);
    std::memcpy(p + 3, text, length);
    // GetDescriptorChunk finds the end of the text by searching for this zero.
    p[3 + length] = 0;
    hp.unlockProc(h);
    QWH_Err err = w->putTextProc(token, key, h);
    hp.disposeProc(h);
    return err == noErr;
}

bool CQWF_8BFPluginVirtual::WriteScriptParameters(const void* bytes, size_t length)
{
    const WriteDescriptorProcs* w = WriteProcs(m_record);
    if (!bytes || !length || !w || !HasHandleProcs()) return false;
    // The unpacked size is read back from a 32-bit header field.
    if (length > 0xffffffffu) return false;

    CQWF_Mem packed;
    {
        CQWF_ZipBlock zip;
        zip.SetInput(bytes, length);
        zip.SetOutputMem(&packed);
        // Mode 1 packs the data, and mode 0 in ReadScriptParameters unpacks it.
        zip.SetMode(1);
        if (!zip.Process()) return false;
    }
    CQWF_String hex;
    // A packed block holds its header at least: the text is never empty.
    if (packed.GetSize() > kMaxText / 2) return false;
    if (!hex.AssignHex(packed.GetData(), packed.GetSize())) return false;
    size_t textLength = hex.GetLength();  // two letters a packed byte: 2 up to kMaxText
    const char* text = hex.GetBuffer();

    PIWriteDescriptor token = w->openWriteDescriptorProc();
    if (!token) return false;

    bool ok = true;
    // For 130002 characters this gives 20130002 and three chunks of 65000, 65000 and 2.
    int32_t lengthItem = int32_t(textLength) + kLongBase;
    size_t chunks = (textLength - 1) / kLongChunk + 1;
    for (size_t i = 0; i < chunks && ok; ++i) {
        size_t from = i * kLongChunk;
        size_t n = std::min<size_t>(textLength - from, kLongChunk);
        if (PutDescriptorChunk(text + from, n, LongKey(i), token, i)) continue;
        ok = false;
        // A host that refuses long text items gets short ones, when the text is long enough
        // for that to matter.
        if (i == 0 && n >= kShortChunk + 1) {
            size_t shortChunks = (textLength - 1) / kShortChunk + 1;
            if (shortChunks <= kShortChunkLimit) {
                ok = true;
                for (size_t j = 0; j < shortChunks && ok; ++j) {
                    size_t f = j * kShortChunk;
                    size_t m = std::min<size_t>(textLength - f, kShortChunk);
                    ok = PutDescriptorChunk(text + f, m, ShortKey(j), token, j);
                }
                // The short base is recorded even if a short write failed, but ok is false then
                // and the length item is not written.
                lengthItem = int32_t(textLength) + kShortBase;
            }
            break;
        }
    }
    if (ok) ok = w->putIntegerProc(token, QWH_FourCC("qweS"), lengthItem) == noErr;

    PIDescriptorParameters* dp = m_record->descriptorParameters;
    // The old descriptor is disposed of, and the token is closed even after a failure, so the host
    // always gets its token back. The handle it returns replaces the descriptor.
    if (dp->descriptor) m_record->handleProcs->disposeProc(dp->descriptor);
    dp->descriptor = nullptr;
    Handle fresh = nullptr;
    if (w->closeWriteDescriptorProc(token, &fresh) != noErr) ok = false;
    dp->descriptor = fresh;
    dp->recordInfo = plugInDialogOptional;
    return ok;
}

bool CQWF_8BFPluginVirtual::GetDescriptorChunk(uint8_t* buffer, size_t bufferLength,
                                               size_t chunkSize, PIReadDescriptor token,
                                               size_t indexLimit, size_t* indexOut,
                                               size_t* lengthOut)
{
    const ReadDescriptorProcs* rp = ReadProcs(m_record);
    if (!rp || !HasHandleProcs() || !buffer) return false;
    const HandleProcs& hp = *m_record->handleProcs;
    Handle h = nullptr;
    QWH_Err err = rp->getTextProc(token, &h);
    // A cancel from the host is recorded, and the item is still treated as failed.
    if (err == userCanceledErr) m_scriptCancelled = 1;
    if (err != noErr || !h) return false;
    bool ok = false;
    int32_t size = hp.getSizeProc(h);
    // Items of four bytes or fewer are rejected; with three letters and a closing zero, that
    // leaves no text.
    const uint8_t* p = size > 4 ? reinterpret_cast<const uint8_t*>(hp.lockProc(h, 0)) : nullptr;
    if (p) {
        bool letters = true;
        for (int i = 0; i < 3; ++i) letters = letters && p[i] >= 'A' && p[i] <= 'Z';
        // Anything that is not three capitals is given indexLimit, so the range test below rejects
        // it.
        size_t index = letters ? size_t(p[0] - 'A') * 676 + size_t(p[1] - 'A') * 26 +
                                     size_t(p[2] - 'A')
                               : indexLimit;
        // Only the bytes after the letters are searched; an item with no zero is rejected.
        const void* zero = std::memchr(p + 3, 0, size_t(size) - 3);
        if (letters && index < indexLimit && zero) {
            size_t n = size_t(static_cast<const uint8_t*>(zero) - (p + 3));
            size_t at = index * chunkSize;
            // The test avoids overflow. For 130002 characters, long index 2 starts at 130000 and
            // may copy at most 2 bytes.
            if (at <= bufferLength && n <= bufferLength - at && n <= chunkSize) {
                std::memcpy(buffer + at, p + 3, n);
                if (indexOut) *indexOut = index;
                if (lengthOut) *lengthOut = n;
                ok = true;
            }
        }
        hp.unlockProc(h);
    }
    hp.disposeProc(h);
    return ok;
}

bool CQWF_8BFPluginVirtual::ReadScriptParameters(CQWF_Mem& out, bool& showDialog)
{
    // The flag is cleared so that it only reports a cancel from this call.
    m_scriptCancelled = 0;
    const ReadDescriptorProcs* rp = ReadProcs(m_record);
    if (!rp || !HasHandleProcs()) return false;
    PIDescriptorParameters* dp = m_record->descriptorParameters;

    bool ok = false;
    PIReadDescriptor token = nullptr;
    CQWF_Mem text;
    // The one-pass loop lets every failure break out to the shared cleanup, which closes the token
    // and disposes of the descriptor.
    do {
        // The key list ends with zero.
        const uint32_t lengthKeys[2] = {QWH_FourCC("qweS"), 0};
        token = rp->openReadDescriptorProc(dp->descriptor, lengthKeys);
        if (!token) break;
        int64_t value = -1;
        uint32_t key = 0, type = 0;
        int32_t flags = 0;
        bool readError = false;
        // Every key is visited; if "qweS" appears more than once, the last value counts.
        while (rp->getKeyProc(token, &key, &type, &flags)) {
            if (key != lengthKeys[0]) continue;
            int32_t v = 0;
            QWH_Err err = rp->getIntegerProc(token, &v);
            if (err != noErr) {
                if (err == userCanceledErr) m_scriptCancelled = 1;
                readError = true;
                break;
            }
            value = v;
        }
        // No length item, or one below the short base: a length beyond any text, refused below.
        if (readError) break;
        size_t chunkSize, limit, count, length;
        bool longChunks = value > kLongBase;
        // This value would give a length of 0, and length - 1 below would wrap around.
        if (value == kShortBase) break;
        if (longChunks) {
            length = size_t(value - kLongBase);
            chunkSize = kLongChunk;
            limit = kLongChunkLimit;
        } else {
            length = size_t(value - kShortBase);
            chunkSize = kShortChunk;
            limit = kShortChunkLimit;
        }
        if (length > kMaxText) break;
        // For 2000 characters in short chunks, (2000 - 1) / 1000 + 1 gives two chunks.
        count = (length - 1) / chunkSize + 1;
        if (count > limit) break;
        if (!text.AllocZeroed(length)) break;
        // The length token is closed before the descriptor is opened again with the chunk keys;
        // its close result is not checked.
        QWH_Err closeErr = rp->closeReadDescriptorProc(token);
        token = nullptr;
        (void)closeErr;

        // There is room for up to 200 short keys plus the closing zero; long text needs at most
        // ten.
        uint32_t keys[kShortChunkLimit + 1] = {};
        for (size_t i = 0; i < count; ++i) keys[i] = longChunks ? LongKey(i) : ShortKey(i);
        token = rp->openReadDescriptorProc(dp->descriptor, keys);
        if (!token) break;
        // Every chunk must arrive once, with exactly the length its place needs.
        uint8_t seen[kShortChunkLimit] = {};
        size_t seenCount = 0;
        bool chunkError = false;
        while (rp->getKeyProc(token, &key, &type, &flags)) {
            bool listed = false;
            for (size_t i = 0; i < count && !listed; ++i) listed = keys[i] == key;
            if (!listed) continue;
            size_t index = 0, n = 0;
            // Indices at or above count, and indices already seen, reject the whole read.
            if (!GetDescriptorChunk(text.GetData(), length, chunkSize, token, limit, &index, &n) ||
                index >= count || seen[index]) {
                chunkError = true;
                break;
            }
            // Every chunk but the last is full. For 130002 characters, long index 2 must hold
            // exactly 2 characters.
            const size_t expected = std::min(length - index * chunkSize, chunkSize);
            if (n != expected) {
                chunkError = true;
                break;
            }
            seen[index] = 1;
            ++seenCount;
        }
        // Because the indices are distinct and below count, seenCount == count means each place in
        // the buffer was filled exactly once.
        if (chunkError || seenCount != count) break;

        // Hex text must come in pairs of characters.
        if (length % 2) break;
        size_t packedLength = length / 2;
        CQWF_Mem packed;
        if (!packed.Alloc(packedLength)) break;
        const uint8_t* t = text.GetData();
        bool hexOk = true;
        for (size_t i = 0; i < packedLength && hexOk; ++i) {
            int hi = HexValue(t[2 * i]), lo = HexValue(t[2 * i + 1]);
            hexOk = hi >= 0 && lo >= 0;
            packed.GetData()[i] = uint8_t((hi << 4) | (lo & 15));
        }
        if (!hexOk || packedLength < kZipHeader) break;
        // The packed block must lie inside the text (bytes after it are not read, as with every
        // other packed block), and its declared size must be one that the packed bytes can
        // produce.
        uint32_t unpackedSize = qwf::GetBE32(packed.GetData() + 8);
        uint32_t packedSize = qwf::GetBE32(packed.GetData() + 12);
        // With packedSize 100 the declared unpacked size may be at most 100 * 1032 + 1024 =
        // 104224, and 116 hex-decoded bytes are needed.
        if (uint64_t(packedSize) + kZipHeader > packedLength || unpackedSize == 0 ||
            uint64_t(unpackedSize) > uint64_t(packedSize) * kMaxRatio + 1024)
            break;
        CQWF_ZipBlock zip;
        zip.SetInput(packed.GetData(), packed.GetSize());
        zip.SetOutputMem(&out);
        zip.SetMode(0);
        if (!zip.Process()) break;
        // showDialog is set only when the read succeeds.
        showDialog = dp->playInfo == plugInDialogDisplay;
        ok = true;
    } while (false);

    if (token) rp->closeReadDescriptorProc(token);
    // The descriptor is disposed of and cleared whether or not the read succeeded.
    if (dp->descriptor) m_record->handleProcs->disposeProc(dp->descriptor);
    dp->descriptor = nullptr;
    return ok;
}
