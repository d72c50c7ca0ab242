/*
 * Tests resource lookup by type and name: blocks registered in memory, a switch that makes every
 * lookup fail, and a table appended to a program file. The second test writes such a file,
 * replaces its table, reads it back, and checks that damaged copies are refused. Lookups go
 * through process-wide state, which each test restores on exit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "platform/qw_resource.h"
#include "support/test_support.h"

namespace {
std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// Its destructor clears the registrations, the resource-file override and the failure switch, so a
// test that stops early still leaves clean state for the next one.
struct ResourceReset {
    ~ResourceReset()
    {
        qwp::ClearRegisteredResources();
        qwp::SetResourceFileForTesting(nullptr);
        qwp::SetResourceLookupFailure(false);
    }
};
}  // namespace

TEST(Resource, RegisteredBlocksComeFirstAndFailuresCanBeInjected)
{
    ResourceReset reset;
    static const char kPackage[] = "package bytes";
    // sizeof counts the terminating NUL, so the size is 14, not 13.
    qwp::RegisterResource("qws4", "qws4", kPackage, sizeof kPackage);
    const void* data = nullptr;
    size_t size = 0;
    // The pointer comparison checks that the lookup returns the caller's own bytes, and the
    // differing case checks that type and name both fold.
    EXPECT_TRUE(qwp::FindResource("QWS4", "Qws4", &data, &size) && data == kPackage && size == sizeof kPackage);
    EXPECT_FALSE(qwp::FindResource("qws4", "other", &data, &size));
    // Only ASCII letters fold: "[" is not "{".
    qwp::RegisterResource("Text", "[A", kPackage, 1);
    // '[' is 0x5B and '{' is 0x7B, which differ only by the 0x20 case bit, so folding that bit on
    // every character would wrongly match them.
    EXPECT_TRUE(qwp::FindResource("TEXT", "[a", &data, &size) && !qwp::FindResource("text", "{a", &data, &size));

    qwp::SetResourceLookupFailure(true);
    EXPECT_FALSE(qwp::FindResource("qws4", "qws4", &data, &size));
    qwp::SetResourceLookupFailure(false);
    qwp::RegisterResource("qws4", "qws4", nullptr, 0);
    // The test program itself carries no table.
    EXPECT_FALSE(qwp::FindResource("qws4", "qws4", &data, &size));
}

TEST(Resource, AppendedTableIsFoundReplacedAndDamageIsRefused)
{
    ResourceReset reset;
    qwtest::TempDir dir;
    std::string program = dir.File("program");
    // The length is given explicitly because the leading 0x7F byte plus the 17 characters make 18
    // bytes.
    ASSERT_TRUE(qwtest::WriteWholeFile(program, std::string("\x7f" "ELF program bytes", 18)));
    // (The empty block last: it starts where the table's data ends.)
    std::vector<qwp::ResourceBlock> blocks = {{"qws4", "qws4", {1, 2, 3, 4, 5}}, {"Text", "Readme", {'h', 'i'}}, {"Text", "Empty", {}}};
    std::string error;
    ASSERT_TRUE(qwp::WriteProgramWithResources(program.c_str(), dir.File("packed").c_str(), blocks, error)) << error;
    // Appending to a program that already has a table replaces the table.
    blocks.resize(1);
    blocks[0].data = {9, 8, 7};
    ASSERT_TRUE(qwp::WriteProgramWithResources(dir.File("packed").c_str(), dir.File("again").c_str(), blocks, error));
    std::string packed, again;
    ASSERT_TRUE(qwtest::ReadWholeFile(dir.File("packed"), packed));
    ASSERT_TRUE(qwtest::ReadWholeFile(dir.File("again"), again));
    // Both outputs must begin with the same 18 program bytes; only what follows them changes.
    EXPECT_EQ(packed.substr(0, 18), again.substr(0, 18));

    qwp::SetResourceFileForTesting(dir.File("packed").c_str());
    const void* data = nullptr;
    size_t size = 0;
    // Lookups through the file use different case than the written blocks, so folding applies to
    // the table as well.
    for (const auto& [type, name, bytes] : {std::tuple{"qws4", "QWS4", std::string("\1\2\3\4\5", 5)}, {"text", "readme", std::string("hi")},
                                            {"Text", "Empty", std::string()}})
        EXPECT_TRUE(qwp::FindResource(type, name, &data, &size) && Bytes(data, size) == bytes) << name;

    std::vector<qwp::ResourceBlock> read;
    ASSERT_TRUE(qwp::ReadResourceTable(dir.File("again").c_str(), read, error));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, (std::vector<uint8_t>{9, 8, 7}));
    ASSERT_TRUE(qwp::WriteProgramWithResources(program.c_str(), dir.File("none").c_str(), {}, error));  // no blocks: the count alone
    EXPECT_TRUE(qwp::ReadResourceTable(dir.File("none").c_str(), read, error) && read.empty()) << error;

    // Damage: a cut file, a directory pointing past the table, a table start past the directory.
    struct Damage {
        const char* what;
        size_t at;       // byte from the end to change, 0 to cut one byte from the front of the footer
        char value;
    };
    for (Damage d : {Damage{"cut", 0, 0}, Damage{"size past the table", 33, 0x40},
                     Damage{"table start", 25, 0x7f}, Damage{"magic", 1, 'x'}}) {
        std::string bad = packed;
        if (d.at == 0) bad.erase(bad.size() - 32, 1);
        else bad[bad.size() - d.at] = d.value;
        // Naming each copy after its offset (0, 33, 25, 1) keeps the four damaged files distinct.
        std::string name = dir.File(std::string("bad-") + std::to_string(d.at));
        ASSERT_TRUE(qwtest::WriteWholeFile(name, bad));
        qwp::SetResourceFileForTesting(name.c_str());
        // Each damage must be refused both by the lookup and by the direct table read.
        EXPECT_FALSE(qwp::FindResource("qws4", "qws4", &data, &size)) << d.what;
        EXPECT_FALSE(qwp::ReadResourceTable(name.c_str(), read, error)) << d.what;
    }
}
