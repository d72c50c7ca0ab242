#include "framework/core/qwf_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/qwf_block.h"
#include "framework/core/qwf_file.h"
#include "platform/qw_paths.h"
#include "support/test_support.h"

namespace {

std::string Win(const std::string& hostPath) { return qwp::ToWindowsPath(hostPath.c_str()); }

constexpr auto BE32 = qwtest::PutBE32;
constexpr auto BE16 = qwtest::PutBE16;

// Builds package bytes entry by entry, for packages no writer of ours would produce.
class PackageBuilder {
public:
    // The entry's offset in the package.
    size_t Entry(uint8_t kind, uint32_t parent, uint32_t id, const std::string& name,
                 const std::string& value)
    {
        size_t at = 32 + m_body.size();
        std::string rest;
        rest += static_cast<char>(kind);
        rest += BE32(parent) + BE32(id) + BE16(static_cast<uint16_t>(name.size())) + name + value;
        m_body += BE32(static_cast<uint32_t>(rest.size())) + rest;
        ++m_count;
        return at;
    }
    size_t Folder(uint32_t parent, uint32_t id, const std::string& name)
    {
        return Entry(0, parent, id, name, "");
    }
    size_t Text(uint32_t parent, uint32_t id, const std::string& name, const std::string& text)
    {
        return Entry(4, parent, id, name, BE32(static_cast<uint32_t>(text.size() + 1)) + text +
                                              std::string(1, '\0'));
    }
    void Raw(const std::string& bytes) { m_body += bytes; }
    std::string Build(int64_t count = -1, char variant = '0', const std::string& tail = "") const
    {
        std::string head = "QWCPSv4";
        head += variant;
        head += std::string(16, '\0');
        head += BE32(count < 0 ? m_count : static_cast<uint32_t>(count)) + BE32(m_count);
        return head + m_body + tail + "QWCPSv40";
    }

private:
    std::string m_body;
    uint32_t m_count = 0;
};

const uint32_t kTop = 0xFFFFFFFFu;

class StorageFile : public ::testing::Test {
protected:
    std::string Path(const std::string& name = "p.qws4") const { return m_dir.File(name); }
    std::string WinPath(const std::string& name = "p.qws4") const { return Win(Path(name)); }
    // A package file holding the text "keep"; its size.
    size_t WriteKeepPackage()
    {
        CQWF_Storage s;
        EXPECT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeCreate));
        EXPECT_TRUE(s.SetString("keep", "kept value"));
        EXPECT_TRUE(s.Close());
        return qwtest::FileBytes(Path()).size();
    }

    qwtest::TempDir m_dir;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Format

TEST_F(StorageFile, NewPackageIsFortyBytesAndVerifiesAfterClose)
{
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeCreate)) << s.GetError();
    EXPECT_EQ(s.GetEntryCount(), 0u);
    ASSERT_TRUE(s.Close());
    const std::string bytes = qwtest::FileBytes(Path());
    // The magic, the MD5 digest of the last 16 bytes, the empty index's 8 zero bytes, the magic.
    const std::string magic = qwtest::HexOf("QWCPSv40", 8);
    EXPECT_EQ(qwtest::HexOf(bytes.data(), bytes.size()), magic + "a00e9e144f041e72179265e5e087057c" + std::string(16, '0') + magic);
    EXPECT_TRUE(s.VerifyFile(WinPath().c_str()));
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeRead));
    EXPECT_TRUE(s.IsReadOnly());
    // Closing an unchanged package leaves it byte for byte.
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(qwtest::FileBytes(Path()), bytes);
}

// ---------------------------------------------------------------------------------------------
// Reading and writing

// Writing, reading, rewriting and deleting against a plain map are in storage_model_test.cpp;
// these are the keys that map never produces.
TEST_F(StorageFile, KeysWithAnEmptyPartAreRefusedAndCaseCounts)
{
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeCreate));
    // Keys with an empty part cannot be written (they could never be found again).
    for (const char* bad : {"", ">A", "A>", "A>>B", ">"}) {
        EXPECT_FALSE(s.SetByte(bad, 1)) << bad;
        EXPECT_EQ(s.GetError(), QWF_ERR_ARGUMENT) << bad;
    }
    // A name fits its 2-byte length field: 65535 bytes, not one more.
    EXPECT_TRUE(s.SetByte(std::string(0xFFFF, 'n').c_str(), 1));
    EXPECT_TRUE(!s.SetByte(std::string(0x10000, 'n').c_str(), 1) && s.GetError() == QWF_ERR_ARGUMENT);
    // No key, a kind beyond 6, or no value for a length or a fixed-width kind.
    const uint8_t one = 1;
    EXPECT_FALSE(s.SetValue(nullptr, 1, &one, 1) || s.SetValue("k", 7, &one, 1) || s.SetValue("k", 5, nullptr, 1) ||
                 s.SetValue("k", 1, nullptr, 0));
    EXPECT_EQ(s.GetError(), QWF_ERR_ARGUMENT);
    ASSERT_TRUE(s.CreateFolder("Preferences") && s.CreateFolder("preferences"));
    ASSERT_TRUE(s.SetByte("Preferences>X", 1) && s.SetByte("preferences>X", 2));
    uint8_t v = 0, w = 0;
    EXPECT_TRUE(s.GetByte("Preferences>X", v) && s.GetByte("preferences>X", w) && v == 1 && w == 2);
    EXPECT_EQ(s.GetKind("PREFERENCES>X"), CQWF_Storage::kKindMissing);
}

TEST_F(StorageFile, OpeningFilesThatAreNoPackages)
{
    // A package that is not open writes nothing and finds no key.
    CQWF_Storage s;
    EXPECT_FALSE(s.SetByte("k", 1));
    EXPECT_EQ(s.GetError(), QWF_ERR_ARGUMENT);
    EXPECT_EQ(s.GetKind("k"), CQWF_Storage::kKindMissing);
    // Refused: an empty file read-only (it would need the empty package written), junk (left as
    // it was), a missing file, no name.
    ASSERT_TRUE(qwtest::WriteWholeFile(Path("empty"), "") && qwtest::WriteWholeFile(Path("junk"), std::string(100, 'j')));
    for (const auto& [path, mode, error] :
         {std::tuple{WinPath("empty"), CQWF_Storage::kModeRead, QWF_ERR_ARGUMENT}, {WinPath("junk"), CQWF_Storage::kModeReadWrite, QWF_ERR_STORAGE_HEADER},
          {WinPath("missing"), CQWF_Storage::kModeRead, QWF_ERR_FILE_OPEN}, {std::string(), CQWF_Storage::kModeReadWrite, QWF_ERR_ARGUMENT}}) {
        EXPECT_TRUE(!s.OpenFile(path.c_str(), mode) && !s.IsOpen() && s.GetError() == error) << path;
    }
    EXPECT_TRUE(!s.OpenFile(nullptr, CQWF_Storage::kModeReadWrite) && s.GetError() == QWF_ERR_ARGUMENT);
    EXPECT_TRUE(s.VerifyFile(WinPath("empty").c_str()));  // though an empty file passes verification
    EXPECT_EQ(qwtest::FileBytes(Path("junk")), std::string(100, 'j'));
    // An empty file read-write becomes the empty package.
    ASSERT_TRUE(s.OpenFile(WinPath("empty").c_str(), CQWF_Storage::kModeReadWrite));
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(qwtest::FileBytes(Path("empty")).size(), 40u);
    // A device that takes no bytes: the empty package cannot be written.
    EXPECT_FALSE(s.OpenFile("Z:\\dev\\full", CQWF_Storage::kModeReadWrite));
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(StorageFile, TamperedPackagesFailVerification)
{
    {
        CQWF_Storage s;
        ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeCreate));
        ASSERT_TRUE(s.SetString("s", "some text"));
    }
    std::string bytes = qwtest::FileBytes(Path());
    CQWF_Storage s;
    EXPECT_TRUE(s.VerifyChecksum(bytes.data(), bytes.size()));
    bytes[50] ^= 1;
    EXPECT_TRUE(!s.VerifyChecksum(bytes.data(), bytes.size()) && s.GetError() == QWF_ERR_STORAGE_DIGEST);
    ASSERT_TRUE(qwtest::WriteWholeFile(Path(), bytes));
    EXPECT_TRUE(!s.VerifyFile(WinPath().c_str()) && s.GetError() == QWF_ERR_STORAGE_DIGEST);
    EXPECT_TRUE(!s.VerifyChecksum(bytes.data(), 24) && s.GetError() == QWF_ERR_STORAGE_HEADER);
    ASSERT_TRUE(qwtest::WriteWholeFile(Path(), bytes.substr(0, 24)));
    EXPECT_TRUE(!s.VerifyFile(WinPath().c_str()) && s.GetError() == QWF_ERR_STORAGE_HEADER);
}

// Values rewritten in place reach the file at once, as appended ones do.
TEST_F(StorageFile, RewritesInPlaceReachTheFileAtOnce)
{
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeCreate));
    ASSERT_TRUE(s.SetString("t", "abcd") && s.SetWord("w", 1));
    ASSERT_TRUE(s.SetString("t", "xy"));
    EXPECT_NE(qwtest::FileBytes(Path()).find(BE32(3) + "xy"), std::string::npos);  // with its NUL
    ASSERT_TRUE(s.SetWord("w", 0x4243));
    EXPECT_NE(qwtest::FileBytes(Path()).find("BC"), std::string::npos);
    // An empty binary value (its 4-byte length alone) is rewritten in place as well.
    ASSERT_TRUE(s.SetBinary("b", "", 0) && s.SetBinary("b", "", 0));
    EXPECT_EQ(s.GetEntryCount(), 3u);
    // A 32-bit entry without its value bytes (no writer of ours makes one) is written anew.
    PackageBuilder pb;
    pb.Entry(3, kTop, 1, "d", "");
    ASSERT_TRUE(qwtest::WriteWholeFile(Path("short"), pb.Build()));
    ASSERT_TRUE(s.OpenFile(WinPath("short").c_str(), CQWF_Storage::kModeReadWrite));
    uint32_t d = 0;
    EXPECT_TRUE(s.SetDWord("d", 5) && s.GetDWord("d", d) && d == 5) << s.GetError();
}

TEST_F(StorageFile, CallerSuppliedFile)
{
    CQWF_StdFile file;
    ASSERT_TRUE(file.Open(WinPath().c_str(), CQWF_StdFile::kModeCreateReadWrite));
    CQWF_Storage s;
    EXPECT_FALSE(s.OpenStdFile(nullptr, CQWF_Storage::kModeCreate));
    ASSERT_TRUE(s.OpenStdFile(&file, CQWF_Storage::kModeCreate));
    ASSERT_TRUE(s.SetString("Name", "shape"));
    ASSERT_TRUE(s.Close());
    EXPECT_FALSE(file.IsOpen());  // the stream is closed, the object stays the caller's
    EXPECT_TRUE(s.VerifyFile(WinPath().c_str()));

    // A caller's file that holds no package is refused and left open.
    ASSERT_TRUE(qwtest::WriteWholeFile(Path("junk"), std::string(64, 'j')));
    ASSERT_TRUE(file.Open(WinPath("junk").c_str(), CQWF_StdFile::kModeRead));
    EXPECT_FALSE(s.OpenStdFile(&file, CQWF_Storage::kModeRead));
    EXPECT_EQ(s.GetError(), QWF_ERR_STORAGE_HEADER);
    EXPECT_TRUE(file.IsOpen());

    // Entry sizes the caller's own writes damaged after the open: too small or past the package's
    // end, neither read nor rewritten; leaving the value no room, not read but written anew.
    file.Close();
    ASSERT_TRUE(file.Open(WinPath("d").c_str(), CQWF_StdFile::kModeCreateReadWrite));
    ASSERT_TRUE(s.OpenStdFile(&file, CQWF_Storage::kModeCreate) && s.SetDWord("d", 5));
    for (const uint32_t size : {11u, 0x7FFFFFFFu, 12u}) {
        ASSERT_TRUE(file.Seek(32) == 32 && file.Write(BE32(size).data(), 4) == 4);
        uint32_t d = 0;
        EXPECT_TRUE(!s.GetDWord("d", d) && s.GetError() == QWF_ERR_STORAGE_DIGEST) << size;
        EXPECT_EQ(s.SetDWord("d", 6), size == 12) << size;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening untrusted bytes

TEST(StorageMemory, RefusesBrokenFrames)
{
    CQWF_Storage s;
    PackageBuilder pb;
    pb.Text(kTop, 1, "a", "x");
    std::string good = pb.Build();
    ASSERT_TRUE(s.OpenMemory(good.data(), good.size()));

    // No bytes at all, or fewer than an empty package's 40.
    EXPECT_FALSE(s.OpenMemory(nullptr, good.size()));
    EXPECT_FALSE(s.OpenMemory(good.data(), 39));
    EXPECT_EQ(s.GetError(), QWF_ERR_STORAGE_HEADER);
    // One byte changed: the indexed variant (only read from files), the trailer; an entry size
    // that runs into the trailer or past the end, a name longer than its entry.
    for (const auto& [at, to, header] : {std::tuple{size_t{7}, 'S', true}, {good.size() - 1, '1', true},
                                         {size_t{35}, char(good[35] + 1), false}, {size_t{32}, '\x7F', false},
                                         {size_t{45}, '\x10', false}}) {
        std::string bad = good;
        bad[at] = to;
        EXPECT_FALSE(s.OpenMemory(bad.data(), bad.size()) || s.IsOpen()) << at;
        EXPECT_TRUE(!header || s.GetError() == QWF_ERR_STORAGE_HEADER) << at;
    }
    // More entries claimed than there are bytes for.
    for (const int64_t count : {2LL, 0xFFFFFFFFLL}) {
        const std::string many = pb.Build(count);
        EXPECT_FALSE(s.OpenMemory(many.data(), many.size())) << count;
    }
    // Entries of the least size (a folder without a name) may fill the package to its trailer.
    PackageBuilder least;
    least.Folder(kTop, 1, "");
    const std::string tight = least.Build();
    EXPECT_TRUE(s.OpenMemory(tight.data(), tight.size()));
    // A count of 0 reads none of the entries that are present.
    std::string none = pb.Build(0);
    ASSERT_TRUE(s.OpenMemory(none.data(), none.size()));
    EXPECT_EQ(s.GetKind("a"), CQWF_Storage::kKindMissing);
}

// Malformed values are refused on reading. Two live entries with one key (no writer of ours
// makes them): the first in the file wins. Deleted folders hiding their entries: the model test
// and NewIdsComeAfterEveryIdInThePackage.
TEST(StorageMemory, RefusesMalformedValuesAndReadsTheFirstOfDuplicateKeys)
{
    PackageBuilder pb;
    pb.Entry(4, kTop, 1, "zero", BE32(0));                  // text of length 0
    pb.Entry(4, kTop, 2, "open", BE32(3) + "abc");          // no final NUL
    pb.Entry(4, kTop, 3, "long", BE32(100) + "ab" + '\0');  // length past the entry
    pb.Entry(5, kTop, 4, "blob", BE32(1000) + "xy");
    pb.Entry(3, kTop, 5, "short", "\x01\x02");             // a 32-bit value of 2 bytes
    pb.Entry(5, kTop, 6, "nolen", "");
    pb.Text(kTop, 7, "fine", "ok");
    pb.Text(kTop, 8, "dup", "first");
    pb.Text(kTop, 9, "dup", "second");
    std::string bytes = pb.Build();
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenMemory(bytes.data(), bytes.size()));
    CQWF_String str("keep");
    CQWF_Mem mem;
    uint32_t d = 3;
    for (const char* key : {"zero", "open", "long"}) {
        EXPECT_FALSE(s.GetString(key, str)) << key;
        EXPECT_NE(s.GetError(), 0) << key;
    }
    EXPECT_STREQ(str.GetBuffer(), "keep");
    EXPECT_FALSE(s.GetBinary("blob", mem) || s.GetBinary("nolen", mem) || s.GetDWord("short", d));
    EXPECT_EQ(d, 3u);
    EXPECT_TRUE(s.GetString("fine", str) && std::string(str.GetBuffer()) == "ok");
    EXPECT_TRUE(s.GetString("dup", str) && std::string(str.GetBuffer()) == "first");
}

TEST(StorageMemory, FolderCyclesAreRefused)
{
    // Folders (parent, id): one its own parent; 1 at the top holding 2, which claims to hold
    // the folder with id 1 again; one claiming the top level's id; two of one id, both still
    // empty (the first entry written beneath one of them would belong to both, and the package
    // would no longer open).
    const std::vector<std::pair<uint32_t, uint32_t>> cases[] = {
        {{5, 5}}, {{kTop, 1}, {1, 2}, {2, 1}}, {{kTop, 1}, {1, kTop}}, {{kTop, 1}, {kTop, 1}}};
    for (const auto& folders : cases) {
        PackageBuilder pb;
        for (const auto& [parent, id] : folders) pb.Folder(parent, id, std::to_string(id));
        std::string b = pb.Build();
        CQWF_Storage s;
        EXPECT_FALSE(s.OpenMemory(b.data(), b.size())) << folders.size();
        EXPECT_EQ(s.GetError(), QWF_ERR_STORAGE_HEADER) << folders.size();
    }
    // A cycle out of reach of the top level is simply invisible.
    PackageBuilder pb;
    pb.Folder(8, 9, "X");
    pb.Folder(9, 8, "Y");
    pb.Text(kTop, 1, "t", "v");
    std::string b = pb.Build();
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenMemory(b.data(), b.size()));
    EXPECT_EQ(s.GetKind("t"), CQWF_Storage::kKindString);
    EXPECT_EQ(s.GetKind("X"), CQWF_Storage::kKindMissing);
}

// Nesting is walked without recursion: a chain of 200,000 folders opens and its deepest key is
// found.
TEST(StorageMemory, DeepNestingOpens)
{
    PackageBuilder pb;
    const uint32_t depth = 200000;
    std::string key;
    for (uint32_t i = 1; i <= depth; ++i) {
        pb.Folder(i == 1 ? kTop : i - 1, i, "f");
        key += i == 1 ? "f" : ">f";
    }
    pb.Text(depth, depth + 1, "leaf", "deep");
    std::string b = pb.Build();
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenMemory(b.data(), b.size())) << s.GetError();
    CQWF_String out;
    EXPECT_TRUE(s.GetString((key + ">leaf").c_str(), out) && std::string(out.GetBuffer()) == "deep");
    EXPECT_EQ(s.GetKind((key + ">nope").c_str()), CQWF_Storage::kKindMissing);
}

// The indexed variant takes its keys from the compressed index before the trailer.
TEST_F(StorageFile, IndexedPackagesAreReadFromTheirIndex)
{
    // A deleted entry and a record without a path in the index name no key.
    PackageBuilder pb;
    size_t folder = pb.Folder(kTop, 1, "UI");
    size_t text = pb.Text(1, 2, "Name", "indexed");
    size_t gone = pb.Entry(99, kTop, 3, "Gone", "");
    std::string index;
    for (auto [path, at] : {std::pair<std::string, size_t>{"Gone", gone}, {"UI", folder}, {"UI>Name", text},
                            {"", text}}) {
        index += BE16(static_cast<uint16_t>(path.size())) + path + BE32(static_cast<uint32_t>(at));
    }
    // The package of these entries with the index packed and its size after it.
    auto write = [&](PackageBuilder& entries, const std::string& records, bool pack = true) {
        std::string block = records;
        if (pack) {
            CQWF_Mem packed;
            CQWF_ZipBlock zip;
            zip.SetInput(records.data(), records.size());
            zip.SetOutputMem(&packed);
            EXPECT_TRUE(zip.Process());
            block.assign(reinterpret_cast<char*>(packed.GetData()), packed.GetSize());
        }
        const std::string bytes = entries.Build(-1, 'S', block + BE32(static_cast<uint32_t>(block.size())));
        EXPECT_TRUE(qwtest::WriteWholeFile(Path(), bytes));
        return bytes;
    };
    const std::string bytes = write(pb, index);

    CQWF_Storage s;
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeReadWrite)) << s.GetError();
    EXPECT_TRUE(s.IsIndexed());
    CQWF_String out;
    EXPECT_TRUE(s.GetString("UI>Name", out) && std::string(out.GetBuffer()) == "indexed");
    EXPECT_TRUE(s.GetKind("Gone") == CQWF_Storage::kKindMissing && s.GetKind("") == CQWF_Storage::kKindMissing);
    // Appending would leave the index behind: such packages are read only.
    EXPECT_TRUE(!s.SetByte("UI>New", 1) && s.GetError() == QWF_ERR_STORAGE_READ_ONLY);
    ASSERT_TRUE(s.Close());
    EXPECT_EQ(qwtest::FileBytes(Path()), bytes);

    // An index that points outside the entries is refused, so is one whose last record is cut short.
    for (const std::string& bad : {index.substr(0, index.size() - 4) + BE32(0x7FFFFFF0), index + BE16(0), index + '\0'}) {
        write(pb, bad);
        EXPECT_FALSE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeRead)) << bad.size();
    }
    // So is one that points at an entry whose size leaves no room for its own head.
    PackageBuilder stub;
    stub.Raw(BE32(3) + std::string(11, '\0'));
    write(stub, BE16(1) + "S" + BE32(32));
    EXPECT_FALSE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeRead));

    // Without entries the index fills the package from the header to the trailer.
    PackageBuilder none;
    write(none, "QWCV2-01" + BE32(0) + BE32(8) + std::string("\x78\x9c\x03\0\0\0\0\x01", 8), false);  // no bytes
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeRead)) << s.GetError();
    EXPECT_EQ(s.GetKind("UI"), CQWF_Storage::kKindMissing);
}

// ---------------------------------------------------------------------------------------------
// Failed writes

// Each write of a change failing in turn (a disk error): the change fails, the package reads as
// before, and it closes, verifies and reopens so (a deleted folder's marks written stay). With no
// write failing the change is made. A close whose digest cannot be written fails.
TEST_F(StorageFile, EveryFailedWriteLeavesThePackageAsItWas)
{
    struct FaultOff {
        ~FaultOff() { qwp::SetWriteFailureAfter(-1); }
    } off;
    // The package's values in order, "-" for a missing one.
    auto contents = [](CQWF_Storage& s) {
        std::string out;
        uint8_t b = 0;
        uint32_t d = 0;
        CQWF_String t;
        for (const char* k : {"keep", "s", "new"}) out += s.GetString(k, t) ? std::string(t.GetBuffer()) + ";" : "-;";
        return out + (s.GetByte("b", b) ? std::to_string(b) : "-") + ";" + (s.GetDWord("f>in", d) ? std::to_string(d) : "-");
    };
    const std::string before = "kept value;four;-;1;7";
    const std::vector<std::tuple<const char*, bool (*)(CQWF_Storage&), std::string, uint32_t>> changes = {
        {"append", [](CQWF_Storage& s) { return s.SetString("new", "fresh"); }, "kept value;four;fresh;1;7", 6},
        {"byte in place", [](CQWF_Storage& s) { return s.SetByte("b", 9); }, "kept value;four;-;9;7", 5},
        {"text in place", [](CQWF_Storage& s) { return s.SetString("s", "two"); }, "kept value;two;-;1;7", 5},
        {"text anew", [](CQWF_Storage& s) { return s.SetString("s", "much longer"); }, "kept value;much longer;-;1;7", 6},
        {"folder deleted", [](CQWF_Storage& s) { return s.Delete("f"); }, "kept value;four;-;1;-", 5},
    };
    for (const auto& [name, change, after, count] : changes) {
        bool failed = true;
        for (long n = 0; failed; ++n) {
            SCOPED_TRACE(std::string(name) + ", write " + std::to_string(n) + " fails");
            CQWF_Storage s;
            ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeCreate));
            ASSERT_TRUE(s.SetString("keep", "kept value") && s.SetString("s", "four") && s.SetByte("b", 1) &&
                        s.CreateFolder("f") && s.SetDWord("f>in", 7) && s.Close());
            ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeReadWrite));
            qwp::SetWriteFailureAfter(n);
            const bool changed = change(s);
            failed = !qwp::WriteFailurePending();
            qwp::SetWriteFailureAfter(-1);
            EXPECT_NE(changed, failed);
            EXPECT_EQ(contents(s), failed ? before : after);
            EXPECT_TRUE(failed || s.GetEntryCount() == count) << s.GetEntryCount();
            ASSERT_TRUE(s.Close()) << s.GetError();
            EXPECT_TRUE(s.VerifyFile(WinPath().c_str())) << s.GetError();
            ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeRead));
            const std::string reopened = contents(s);
            EXPECT_TRUE(reopened == (failed ? before : after) ||
                        (failed && reopened == after && std::string(name) == "folder deleted")) << reopened;
            s.Close();
        }
    }
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeReadWrite) && s.SetByte("b", 2));
    qwp::SetWriteFailureAfter(0);
    EXPECT_FALSE(s.Close());
    EXPECT_FALSE(qwp::WriteFailurePending());
}

// An append that fails on a full disk, then a shorter one once there is room again: the package
// ends with one whole trailer and opens with everything but the failed entry. So also when the
// failed append's package could not be cut back (its trailer then went at the file's very end
// too): the shorter append cuts the rest of the failed entry away.
TEST_F(StorageFile, AppendAfterAFailedAppendKeepsTheTrailerWhole)
{
    struct FaultsOff {
        ~FaultsOff()
        {
            qwp::SetFreeSpace(nullptr, -1);
            qwp::SetTruncateFailureAfter(-1);
        }
    } off;
    for (const bool cutFails : {false, true}) {
        SCOPED_TRACE(cutFails ? "the cut fails" : "the cut works");
        const size_t before = WriteKeepPackage();
        const std::string path = WinPath();
        CQWF_Storage s;
        ASSERT_TRUE(s.OpenFile(path.c_str(), CQWF_Storage::kModeReadWrite));
        // 40 bytes free: the big entry fills the disk up to 40 bytes past the package's end.
        qwp::SetFreeSpace(Win(m_dir.Path()).c_str(), 40);
        if (cutFails) qwp::SetTruncateFailureAfter(0);
        const std::string big(1000, 'b');
        EXPECT_FALSE(s.SetBinary("big", big.data(), big.size()));
        qwp::SetFreeSpace(nullptr, -1);
        qwp::SetTruncateFailureAfter(-1);
        EXPECT_EQ(qwtest::FileBytes(Path()).size(), cutFails ? before + 40 : before);
        // A text entry of 4 + 11 + 1 (name) + 4 + 17 (text and NUL) = 37 bytes and its trailer
        // end 3 bytes before where the failed entry stopped.
        EXPECT_TRUE(s.SetString("t", std::string(16, 't').c_str()));
        ASSERT_EQ(before - 8 + 37 + 8, before + 40 - 3);
        ASSERT_TRUE(s.Close());

        const std::string bytes = qwtest::FileBytes(Path());
        EXPECT_EQ(bytes.size(), before + 37);
        EXPECT_EQ(bytes.substr(bytes.size() - 8), "QWCPSv40");
        EXPECT_TRUE(s.VerifyFile(path.c_str())) << s.GetError();
        ASSERT_TRUE(s.OpenFile(path.c_str(), CQWF_Storage::kModeRead)) << s.GetError();
        CQWF_String out;
        EXPECT_TRUE(s.GetString("keep", out) && s.GetString("t", out) && std::string(out.GetBuffer()) == std::string(16, 't'));
        EXPECT_TRUE(s.GetKind("big") == CQWF_Storage::kKindMissing && s.GetEntryCount() == 2u);
        s.Close();
    }
}

// Ids come after every id in the package, even when the header's last id lags behind them: a new
// folder never takes the id of an existing folder (which would make the package unopenable), nor
// of a deleted one (whose entries would come back beneath it).
TEST_F(StorageFile, NewIdsComeAfterEveryIdInThePackage)
{
    PackageBuilder b;
    b.Entry(99, kTop, 5, "Old", "");  // a deleted folder ...
    b.Text(5, 6, "y", "old");         // ... hides its entries
    b.Folder(kTop, 7, "A");
    b.Text(7, 8, "x", "in A");
    ASSERT_EQ(b.Build().substr(28, 4), BE32(4));  // the header's last id: 4, behind 5 to 8
    ASSERT_TRUE(qwtest::WriteWholeFile(Path(), b.Build()));
    {
        CQWF_Storage s;
        ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeReadWrite));
        EXPECT_EQ(s.GetLastId(), 8u);
        for (const char* folder : {"B", "C", "D", "E"}) {
            ASSERT_TRUE(s.CreateFolder(folder));
            ASSERT_TRUE(s.SetString((std::string(folder) + ">z").c_str(), folder));
        }
        EXPECT_EQ(s.GetLastId(), 16u);
        ASSERT_TRUE(s.Close());
    }
    CQWF_Storage s;
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeRead)) << s.GetError();
    CQWF_String out;
    EXPECT_TRUE(s.GetString("A>x", out) && std::string(out.GetBuffer()) == "in A");
    for (const std::string folder : {"B", "C", "D", "E"}) {
        EXPECT_TRUE(s.GetString((folder + ">z").c_str(), out) && out.GetBuffer() == folder) << folder;
        EXPECT_TRUE(s.GetKind((folder + ">x").c_str()) == CQWF_Storage::kKindMissing &&
                    s.GetKind((folder + ">y").c_str()) == CQWF_Storage::kKindMissing) << folder;
    }
    s.Close();

    // The ids end one short of the top level's 0xFFFFFFFF: the last one is given, then no more.
    PackageBuilder full;
    full.Text(kTop, 0xFFFFFFFDu, "n", "v");
    ASSERT_TRUE(qwtest::WriteWholeFile(Path(), full.Build()));
    ASSERT_TRUE(s.OpenFile(WinPath().c_str(), CQWF_Storage::kModeReadWrite));
    EXPECT_TRUE(s.SetString("m", "last") && s.GetLastId() == 0xFFFFFFFEu);
    EXPECT_TRUE(!s.SetString("k", "none") && s.GetKind("k") == CQWF_Storage::kKindMissing && s.GetLastId() == 0xFFFFFFFEu);
}

TEST(StorageKeys, SplitKeyAtTheLastSeparator)
{
    CQWF_String parent("x"), name("y");
    for (const auto& [key, wantParent, wantName] : {std::tuple{"A>B>C", "A>B", "C"}, {"Top", "", "Top"}}) {
        ASSERT_TRUE(CQWF_Storage::SplitKey(CQWF_String(key), parent, name)) << key;
        EXPECT_TRUE(std::string(parent.GetBuffer()) == wantParent && std::string(name.GetBuffer()) == wantName) << key;
    }
    // A split answers true only with both parts whole: the allocation of either may fail.
    const std::string p30(30, 'p'), n30(30, 'n');
    const CQWF_String longKey((p30 + ">" + n30).c_str());
    for (int failing = 0; failing < 6; ++failing) {
        CQWF_String p2, n2;
        qwf::SetAllocFailureAfter(failing);
        const bool ok = CQWF_Storage::SplitKey(longKey, p2, n2);
        qwf::SetAllocFailureAfter(-1);
        EXPECT_EQ(ok, p2.GetBuffer() == p30 && n2.GetBuffer() == n30) << failing;
    }
}
