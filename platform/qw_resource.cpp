/*
 * Finds typed, named resources for the running program, first among blocks registered in memory
 * and then in a table appended to a host file, which is the module's own path unless a test names
 * another. That file holds the program's bytes, then the resource data, then a directory of
 * big-endian entries, then a 32-byte footer. Each file's directory is read once, and each entry's
 * bytes are read on their first lookup and kept for the life of the process, so pointers handed
 * out stay valid. WriteProgramWithResources builds this layout, and ReadResourceTable reads it
 * back whole. One mutex guards all of the shared state.
 */
#include "platform/qw_resource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/qw_format.h"
#include "platform/qw_hostfile.h"
#include "platform/qw_module.h"

namespace qwp {
namespace {

// ReadDirectory requires the footer's last 8 bytes to equal this, and WriteProgramWithResources
// writes it there.
constexpr char kMagic[8] = {'Q', 'W', 'R', 'S', 'R', 'C', '0', '1'};
// The footer holds the table start, the directory offset and the directory size, each as 8
// big-endian bytes, followed by the magic.
constexpr size_t kFooterSize = 32;
// Far beyond any real directory; a larger one is taken as damage.
constexpr uint64_t kMaxDirectory = 16u << 20;

// `offset` is absolute; the directory stores it relative to the table start, and ReadDirectory
// adds tableStart to it.
struct Entry {
    std::string type;
    std::string name;
    uint64_t offset;  // from the start of the file
    uint64_t size;
};

// Only the pointer is stored, so the caller of RegisterResource must keep the bytes alive while
// they stay registered.
struct Registered {
    std::string type;
    std::string name;
    const void* data;
    size_t size;
};

// `read` records that a read was tried and `valid` that it succeeded. A file that failed stays
// invalid until SetResourceFileForTesting names it again.
struct Table {
    std::string file;  // host path the directory was read from
    bool read = false;
    bool valid = false;
    std::vector<Entry> entries;
    // Data read so far, by entry index; kept for the life of the process.
    std::map<size_t, std::unique_ptr<std::vector<uint8_t>>> data;
    // Data of an earlier reading of the file, kept because it may still be in use.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> retired;
};

// Guards every global below and every Table reached through g_tables.
std::mutex g_mutex;
std::vector<Registered> g_registered;
std::string g_fileOverride;
bool g_hasFileOverride = false;
// Set by SetResourceLookupFailure; while it is set, FindResource fails even for registered blocks.
bool g_lookupFails = false;
// Tables of every file read; data handed out stays valid even when tests switch files.
std::vector<std::unique_ptr<Table>> g_tables;

bool SameText(const std::string& a, const char* b) { return SameAsciiText(a, b); }

// For example, bytes 01 02 with `bytes` 2 give 0x0102, which is 258.
uint64_t GetBE(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Appends the low `bytes` bytes of `v`, most significant first. For example, 258 with 4 bytes
// appends 00 00 01 02, and any higher bits are dropped.
void PutBE(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A read may give fewer bytes than asked, or be interrupted by a signal: the rest is read on.
bool ReadAt(int fd, uint64_t position, void* buffer, size_t count)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = TEMP_FAILURE_RETRY(::pread(fd, p, count, static_cast<off_t>(position)));
        // A result of 0 means the file ended early, so a short file fails here instead of looping
        // forever.
        if (n <= 0) return false;
        p += n;
        position += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads and checks the directory of an open file. `tableStart` is where the table begins (the
// program's own bytes end there).
bool ReadDirectory(int fd, std::vector<Entry>& entries, uint64_t& tableStart, std::string& error)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return (error = "cannot read the file size"), false;
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < kFooterSize) return (error = "no resource table"), false;
    uint8_t footer[kFooterSize];
    if (!ReadAt(fd, fileSize - kFooterSize, footer, kFooterSize)) return (error = "cannot read"), false;
    if (std::memcmp(footer + 24, kMagic, 8) != 0) return (error = "no resource table"), false;
    tableStart = GetBE(footer, 8);
    uint64_t dirOffset = GetBE(footer + 8, 8);
    uint64_t dirSize = GetBE(footer + 16, 8);
    // These checks make the directory end exactly where the footer begins and lie after the table
    // start. For example, a 1000-byte file with dirOffset 900 needs dirSize 68.
    if (tableStart > dirOffset || dirSize < 4 || dirSize > kMaxDirectory ||
        dirOffset > fileSize - kFooterSize || dirSize != fileSize - kFooterSize - dirOffset)
        return (error = "damaged resource table"), false;
    std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
    if (!ReadAt(fd, dirOffset, dir.data(), dir.size())) return (error = "cannot read"), false;
    uint64_t count = GetBE(dir.data(), 4);
    size_t pos = 4;
    // Entry data may only lie between the table start and the directory.
    uint64_t room = dirOffset - tableStart;
    entries.clear();
    for (uint64_t i = 0; i < count; ++i) {
        Entry e;
        for (std::string* text : {&e.type, &e.name}) {
            // Comparing the remaining bytes, rather than adding to pos, cannot overflow, because
            // pos never passes dir.size().
            if (dir.size() - pos < 2) return (error = "damaged resource table"), false;
            size_t n = static_cast<size_t>(GetBE(dir.data() + pos, 2));
            pos += 2;
            if (dir.size() - pos < n) return (error = "damaged resource table"), false;
            text->assign(reinterpret_cast<const char*>(dir.data() + pos), n);
            pos += n;
        }
        if (dir.size() - pos < 16) return (error = "damaged resource table"), false;
        uint64_t offset = GetBE(dir.data() + pos, 8);
        e.size = GetBE(dir.data() + pos + 8, 8);
        pos += 16;
        // Writing the test as size > room - offset keeps offset + size from overflowing. For
        // example, with room 100 and offset 90, a size of at most 10 is accepted.
        if (offset > room || e.size > room - offset) return (error = "damaged resource table"), false;
        e.offset = tableStart + offset;
        entries.push_back(std::move(e));
    }
    // Bytes left over after `count` entries also count as damage.
    if (pos != dir.size()) return (error = "damaged resource table"), false;
    return true;
}

bool ReadAll(int fd, uint64_t size, std::vector<uint8_t>& out)
{
    out.resize(static_cast<size_t>(size));
    return size == 0 || ReadAt(fd, 0, out.data(), out.size());
}

// Makes an empty table for a path on first use. Tables are never removed, so the returned pointer
// stays valid after the lock is released.
Table* TableFor(const std::string& file)
{
    for (auto& t : g_tables)
        if (t->file == file) return t.get();
    g_tables.push_back(std::make_unique<Table>());
    g_tables.back()->file = file;
    return g_tables.back().get();
}

}  // namespace

// Registered blocks take precedence over file entries. Type and name are compared with
// SameAsciiText.
bool FindResource(const char* type, const char* name, const void** data, size_t* size)
{
    if (!type || !name || !data || !size) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_lookupFails) return false;
    for (const Registered& r : g_registered) {
        if (SameText(r.type, type) && SameText(r.name, name)) {
            *data = r.data;
            *size = r.size;
            return true;
        }
    }
    std::string file = g_hasFileOverride ? g_fileOverride : ModuleHostPath();
    if (file.empty()) return false;
    Table* table = TableFor(file);
    int fd = -1;
    // `read` is set even when the read fails, so a missing or damaged file is not reopened on
    // every call.
    if (!table->read) {
        table->read = true;
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t tableStart = 0;
        std::string error;
        // The descriptor stays open so the lookup below can use it, and each return after this
        // point closes it.
        table->valid = fd >= 0 && ReadDirectory(fd, table->entries, tableStart, error);
    }
    if (!table->valid) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    for (size_t i = 0; i < table->entries.size(); ++i) {
        const Entry& e = table->entries[i];
        if (!SameText(e.type, type) || !SameText(e.name, name)) continue;
        // Each entry's bytes are read only once, and later lookups return that same buffer.
        auto found = table->data.find(i);
        if (found == table->data.end()) {
            // The descriptor is already open only when the directory was read during this same
            // call.
            if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            auto bytes = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(e.size));
            bool ok = fd >= 0 && (e.size == 0 || ReadAt(fd, e.offset, bytes->data(), bytes->size()));
            if (!ok) {
                if (fd >= 0) ::close(fd);
                return false;
            }
            found = table->data.emplace(i, std::move(bytes)).first;
        }
        if (fd >= 0) ::close(fd);
        *data = found->second->data();
        *size = found->second->size();
        return true;
    }
    if (fd >= 0) ::close(fd);
    return false;
}

// Removes an earlier registration with the same type and name before adding the new one; a null
// `data` only removes it.
void RegisterResource(const char* type, const char* name, const void* data, size_t size)
{
    if (!type || !name) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (size_t i = 0; i < g_registered.size(); ++i) {
        if (SameText(g_registered[i].type, type) && SameText(g_registered[i].name, name)) {
            g_registered.erase(g_registered.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (data) g_registered.push_back(Registered{type, name, data, size});
}

void ClearRegisteredResources()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered.clear();
}

// Passing null goes back to ModuleHostPath.
void SetResourceFileForTesting(const char* hostPath)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hasFileOverride = hostPath != nullptr;
    g_fileOverride = hostPath ? hostPath : "";
    // A file named again is read afresh (a test may have rewritten it).
    if (hostPath) {
        for (auto& t : g_tables) {
            if (t->file == g_fileOverride) {
                t->read = false;
                t->valid = false;
                t->entries.clear();
                // The buffers are moved to `retired` rather than freed, so pointers FindResource
                // already returned still point to live data.
                for (auto& [index, bytes] : t->data) t->retired.push_back(std::move(bytes));
                t->data.clear();
            }
        }
    }
}

void SetResourceLookupFailure(bool fail)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lookupFails = fail;
}

// Reads every entry in full on each call, without using the cache. On any failure `blocks` is left
// empty.
bool ReadResourceTable(const char* hostPath, std::vector<ResourceBlock>& blocks, std::string& error)
{
    blocks.clear();
    if (!hostPath) return (error = "no file"), false;
    int fd = ::open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return (error = std::string("cannot open: ") + std::strerror(errno)), false;
    std::vector<Entry> entries;
    uint64_t tableStart = 0;
    bool ok = ReadDirectory(fd, entries, tableStart, error);
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        ResourceBlock b{entries[i].type, entries[i].name, {}};
        b.data.resize(static_cast<size_t>(entries[i].size));
        if (!b.data.empty() && !ReadAt(fd, entries[i].offset, b.data.data(), b.data.size())) {
            error = "cannot read";
            ok = false;
        }
        blocks.push_back(std::move(b));
    }
    ::close(fd);
    if (!ok) blocks.clear();
    return ok;
}

bool WriteProgramWithResources(const char* programHostPath, const char* outputHostPath,
                               const std::vector<ResourceBlock>& blocks, std::string& error)
{
    if (!programHostPath || !outputHostPath) return (error = "no file"), false;
    int in = ::open(programHostPath, O_RDONLY | O_CLOEXEC);
    if (in < 0) return (error = std::string("cannot open the program: ") + std::strerror(errno)), false;
    struct stat st;
    std::vector<uint8_t> program;
    bool ok = ::fstat(in, &st) == 0 && ReadAll(in, static_cast<uint64_t>(st.st_size), program);
    if (ok) {
        // A table the program already carries is replaced, not stacked.
        std::vector<Entry> old;
        uint64_t tableStart = 0;
        std::string ignored;
        // When ReadDirectory fails, the file is taken to carry no table and is kept whole.
        if (ReadDirectory(in, old, tableStart, ignored)) program.resize(static_cast<size_t>(tableStart));
    }
    ::close(in);
    if (!ok) return (error = "cannot read the program"), false;

    std::vector<uint8_t> table;
    std::vector<uint8_t> directory;
    PutBE(directory, blocks.size(), 4);
    for (const ResourceBlock& b : blocks) {
        // Lengths are stored in 2 bytes, so 65535 is the largest allowed.
        if (b.type.size() > 0xFFFF || b.name.size() > 0xFFFF)
            return (error = "resource type or name too long"), false;
        PutBE(directory, b.type.size(), 2);
        directory.insert(directory.end(), b.type.begin(), b.type.end());
        PutBE(directory, b.name.size(), 2);
        directory.insert(directory.end(), b.name.begin(), b.name.end());
        // Offsets are written relative to the table start, matching the way ReadDirectory adds
        // tableStart.
        PutBE(directory, table.size(), 8);
        PutBE(directory, b.data.size(), 8);
        table.insert(table.end(), b.data.begin(), b.data.end());
    }
    // For example, a 1000-byte program with a single 10-byte block gives a table start of 1000 and
    // a directory at 1010.
    uint64_t tableStart = program.size();
    uint64_t dirOffset = tableStart + table.size();
    std::vector<uint8_t> footer;
    PutBE(footer, tableStart, 8);
    PutBE(footer, dirOffset, 8);
    PutBE(footer, directory.size(), 8);
    footer.insert(footer.end(), kMagic, kMagic + 8);

    std::vector<std::pair<const void*, size_t>> parts;
    for (const std::vector<uint8_t>* part : {&program, &table, &directory, &footer})
        parts.emplace_back(part->data(), part->size());
    // Mode 0755 keeps the output executable.
    if (WriteHostFileAtomically(outputHostPath, parts, 0755)) return true;
    error = std::string("cannot write the output: ") + std::strerror(errno);
    return false;
}

}  // namespace qwp
