/*
 * Exercises CQWF_StdFile through its numbered open modes, each with its own read and write
 * directions, and checks the error code every failing call leaves behind. It also covers seeking,
 * sizing, reading into a CQWF_Mem, replacement files that take an existing name only on Commit, a
 * full device, and drive-letter paths mapped onto a host folder. Each test drives one object
 * through a sequence of opens and closes.
 */
#include "framework/core/qwf_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qw_paths.h"
#include "support/test_support.h"

namespace {
// Turns a host path into the Windows form the file class expects, wrapped in a CQWF_String.
CQWF_String WinPath(const std::string& hostPath) { return CQWF_String(qwp::ToWindowsPath(hostPath.c_str()).c_str()); }
}  // namespace

TEST(StdFile, ModesAndDirections)
{
    qwtest::TempDir dir;
    CQWF_String path = WinPath(dir.File("a.bin"));
    // Host paths come back on drive Z; the full-disk test relies on the same mapping for
    // Z:\dev\full.
    ASSERT_EQ(path.GetAt(0), 'Z');

    CQWF_StdFile f;
    // Modes 0 and 5 do not exist; a file that does not exist yet is not read.
    for (const auto& [mode, error] : {std::pair{0, QWF_ERR_ARGUMENT}, {5, QWF_ERR_ARGUMENT}, {1, QWF_ERR_FILE_OPEN}})
        EXPECT_TRUE(!f.Open(path, mode) && f.GetError() == error && !f.IsOpen() && !f.IsWritable()) << mode;

    ASSERT_TRUE(f.Open(path, 2));
    EXPECT_TRUE(!f.HasError() && f.IsWritable() && !f.IsReadable());
    char buffer[16];
    EXPECT_EQ(f.Read(buffer, 4), -1);
    EXPECT_EQ(f.GetError(), QWF_ERR_FILE_DIRECTION);
    // Twelve bytes in all, "0123456789ab"; a zero-length write still succeeds and counts 0.
    EXPECT_EQ((std::vector<int64_t>{f.Write("0123456789", 10), f.Write("x", 0), f.WriteBytes("ab", 2)}), (std::vector<int64_t>{10, 0, 2}));
    EXPECT_TRUE(f.Flush());
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Close());  // closing a closed file is harmless

    ASSERT_TRUE(f.Open(path, 1));
    EXPECT_TRUE(!f.IsWritable() && f.Write("x", 1) == -1 && f.GetError() == QWF_ERR_FILE_DIRECTION);
    // GetSize leaves the position where it was; a short read reports the smaller count.
    EXPECT_EQ((std::vector<int64_t>{f.GetSize(), f.Seek(8), f.GetSize(), f.Tell(), f.Read(buffer, 10)}),
              (std::vector<int64_t>{12, 8, 12, 8, 4}));
    // Seek 8 leaves four of the twelve bytes, so a request for 10 returns 4.
    EXPECT_EQ(std::memcmp(buffer, "89ab", 4), 0);
    // Clears the earlier state so the code checked next comes from this read alone.
    f.ClearError();
    EXPECT_EQ(f.Read(buffer, 10), -1);  // at the end
    EXPECT_EQ(f.GetError(), QWF_ERR_FILE_READ);
    EXPECT_EQ(f.Seek(-1), -1);
    EXPECT_EQ(f.GetError(), QWF_ERR_FILE_SEEK);

    CQWF_Mem block(5);
    EXPECT_EQ((std::vector<int64_t>{f.Seek(0), f.ReadToMem(block)}), (std::vector<int64_t>{0, 5}));
    EXPECT_EQ(std::memcmp(block.GetData(), "01234", 5), 0);
    // Only two bytes, "56", are read into the start of the block; bytes 2 to 4 keep "234" from the
    // previous read.
    EXPECT_EQ(f.ReadToMem(block, 2), 2);
    EXPECT_EQ(std::memcmp(block.GetData(), "56234", 5), 0);
    f.Close();

    // Read-write modes: mixing reads and writes on one stream.
    ASSERT_TRUE(f.Open(path, 3));
    EXPECT_TRUE(f.IsReadable() && f.IsWritable());
    // Mode 3 keeps the contents: "01" is read, "XY" overwrites "23", and the next read gets "45".
    EXPECT_EQ((std::vector<int64_t>{f.Read(buffer, 2), f.Write("XY", 2), f.Read(buffer, 2)}), (std::vector<int64_t>{2, 2, 2}));
    EXPECT_EQ(std::memcmp(buffer, "45", 2), 0);
    f.Close();
    std::string bytes;
    ASSERT_TRUE(qwtest::ReadWholeFile(dir.File("a.bin"), bytes));
    EXPECT_EQ(bytes, "01XY456789ab");

    ASSERT_TRUE(f.Open(path, 4));  // truncates
    EXPECT_EQ((std::vector<int64_t>{f.GetSize(), f.Write("hello", 5), f.Seek(1), f.Read(buffer, 3)}), (std::vector<int64_t>{0, 5, 1, 3}));
    EXPECT_EQ(std::memcmp(buffer, "ell", 3), 0);

    // A replacement is written in mode 2 or 4 (read back before it takes the name), nothing else.
    for (int mode : {1, 3}) EXPECT_FALSE(f.OpenReplacement(path, mode)) << mode;
    EXPECT_EQ(f.GetError(), QWF_ERR_ARGUMENT);
    for (int mode : {2, 4}) {
        ASSERT_TRUE(f.OpenReplacement(path, mode)) << mode;
        EXPECT_EQ(f.Write("new", 3), 3);
        EXPECT_EQ(f.Seek(1), 1);
        // Mode 2 writes only, so reading the replacement back fails; mode 4 reads "ew" after
        // seeking to 1.
        EXPECT_EQ(f.Read(buffer, 2), mode == 4 ? 2 : -1) << mode;
        EXPECT_TRUE(mode == 2 || std::memcmp(buffer, "ew", 2) == 0);
        ASSERT_TRUE(f.Commit());
        ASSERT_TRUE(qwtest::ReadWholeFile(dir.File("a.bin"), bytes));
        // The five-byte "hello" is replaced whole by "new", not overwritten into "newlo".
        EXPECT_EQ(bytes, "new");
    }
}

TEST(StdFile, ClosedFileFailsWith37)
{
    CQWF_StdFile f;
    char buffer[4];
    CQWF_Mem block(4);
    const std::function<bool()> fails[] = {
        [&] { return f.Seek(0) == -1; },           [&] { return f.Tell() == -1; },
        [&] { return f.GetSize() == -1; },         [&] { return !f.Flush(); },
        [&] { return f.Read(buffer, 4) == -1; },   [&] { return f.Write(buffer, 4) == -1; },
        [&] { return f.ReadToMem(block) == -1; }};
    for (size_t i = 0; i < std::size(fails); ++i) {
        // Reset before each call so the NOT_OPEN code is known to come from that call.
        f.ClearError();
        EXPECT_TRUE(fails[i]()) << i;
        EXPECT_EQ(f.GetError(), QWF_ERR_FILE_NOT_OPEN) << i;
    }
}

// The buffered bytes meet the full disk at the flush, or at the close that flushes them.
TEST(StdFile, FullDiskIsReportedByFlushAndClose)
{
    for (const bool close : {false, true}) {
        CQWF_StdFile f;
        ASSERT_TRUE(f.Open("Z:\\dev\\full", 2));
        EXPECT_EQ(f.Write("data", 4), 4);
        // Close reports the failed flush yet still leaves the file closed, as the IsOpen check
        // shows.
        EXPECT_FALSE(close ? f.Close() : f.Flush());
        EXPECT_EQ(f.GetError(), QWF_ERR_FILE_WRITE);
        EXPECT_EQ(f.IsOpen(), !close);
    }
}

TEST(StdFile, OpensThroughTheDriveMapping)
{
    qwtest::TempDir dir;
    // Drive letters now resolve under the temp folder, each in a lowercase subfolder such as c/.
    qwp::SetDriveRoot(dir.Path().c_str());
    ASSERT_TRUE(qwp::CreateFolders("C:\\data\\sub"));
    CQWF_StdFile f;
    ASSERT_TRUE(f.Open("C:\\data\\sub\\x.txt", 2));
    EXPECT_EQ(f.Write("mapped", 6), 6);
    EXPECT_TRUE(f.Close());
    std::string bytes;
    EXPECT_TRUE(qwtest::ReadWholeFile(dir.File("c/data/sub/x.txt"), bytes));
    EXPECT_EQ(bytes, "mapped");

    // A failed open leaves the object closed, even when it was open before.
    ASSERT_TRUE(f.Open("c:\\data\\sub\\x.txt", 1));
    // Makes the next open fail, so the second Open fails on an object that is already open.
    qwp::SetOpenFailureAfter(0);
    EXPECT_FALSE(f.Open("C:\\data\\sub\\x.txt", 1));
    EXPECT_EQ(f.GetError(), QWF_ERR_FILE_OPEN);
    EXPECT_FALSE(f.IsOpen());
    // Removes the mapping so later tests see drive letters unmapped again.
    qwp::SetDriveRoot(nullptr);
}
