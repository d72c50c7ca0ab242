#include "platform/qw_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/qw_drives.h"
#include "platform/qw_userfolders.h"
#include "support/test_support.h"

namespace {
// Restores QW_ROOT and the root override when a test ends.
struct RootGuard {
    qwtest::EnvGuard root{"QW_ROOT", std::getenv("QW_ROOT")};
    ~RootGuard() { qwp::SetDriveRoot(nullptr); }
};
}  // namespace

TEST(Paths, WindowsToHostAndBack)
{
    RootGuard guard;
    qwp::SetDriveRoot("/data/drives/");
    EXPECT_EQ(qwp::DriveRoot(), "/data/drives");
    for (const auto& [win, host] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Z:\\tmp\\a", "/tmp/a"}, {"z:\\", "/"}, {"Z:", "/"},
             {"C:\\Program Files\\x.8bf", "/data/drives/c/Program Files/x.8bf"},
             {"d:/mixed\\seps", "/data/drives/d/mixed/seps"}, {"C:\\", "/data/drives/c"}, {"C:", "/data/drives/c"},
             {"rel\\file.txt", "rel/file.txt"}, {"\\rooted\\x", "/rooted/x"}, {"", ""}})
        EXPECT_EQ(qwp::ToHostPath(win), host) << win;
    EXPECT_EQ(qwp::ToHostPath(nullptr), "");

    qwp::SetDriveRoot("/data/drives");
    for (const auto& [host, win] : std::initializer_list<std::pair<const char*, const char*>>{
             {"/tmp/a", "Z:\\tmp\\a"}, {"/", "Z:\\"}, {"/data/drives/c/x/y", "C:\\x\\y"}, {"/data/drives/c", "C:\\"},
             {"/data/drives/cc/x", "Z:\\data\\drives\\cc\\x"}, {"/data/drivesxc/x", "Z:\\data\\drivesxc\\x"},
             {"a/b", "a\\b"}, {"/data/drives/a/x", "A:\\x"}, {"/data/drives/y", "Y:\\"}, {"/data/drivez/c/x", "Z:\\data\\drivez\\c\\x"}})
        EXPECT_EQ(qwp::ToWindowsPath(host), win) << host;
}

TEST(Paths, RootFromTheEnvironment)
{
    RootGuard guard;
    qwp::SetDriveRoot(nullptr);
    // QW_ROOT; else the XDG data folder, else the home's (each only when absolute, as XDG has it).
    const char* const rows[][4] = {{"/env/root//", "/xdg", "/home/u", "/env/root"},
                                   {"", "/xdg//", "/home/u", "/xdg/qwjigcrafter/drives"},
                                   {nullptr, "xdg", "/home/u/", "/home/u/.local/share/qwjigcrafter/drives"}};
    for (const auto& row : rows) {
        qwtest::EnvGuard root("QW_ROOT", row[0]), data("XDG_DATA_HOME", row[1]), home("HOME", row[2]);
        EXPECT_EQ(qwp::DriveRoot(), row[3]) << row[1];
    }
}

namespace {
bool Collect(const char* name, bool isFolder, void* context)
{
    static_cast<std::vector<std::pair<std::string, bool>>*>(context)->emplace_back(name, isFolder);
    return true;
}
bool StopAtFirst(const char*, bool, void* context)
{
    ++*static_cast<int*>(context);
    return false;
}
}  // namespace

TEST(Paths, FileSystemCallsTakeWindowsPaths)
{
    RootGuard guard;
    qwtest::TempDir dir;
    qwp::SetDriveRoot(dir.Path().c_str());

    EXPECT_FALSE(qwp::FolderExists("C:\\"));
    EXPECT_TRUE(qwp::CreateFolders("C:\\one\\two\\three\\"));
    EXPECT_TRUE(qwp::FolderExists("C:\\one\\two\\three"));
    EXPECT_TRUE(qwp::CreateFolder("C:\\one\\two\\three") && qwp::CreateFolders("Z:\\"));  // already there
    EXPECT_FALSE(qwp::CreateFolder("C:\\missing\\child"));
    EXPECT_TRUE(qwp::CreateFolder("C:\\one\\side"));

    ASSERT_TRUE(qwtest::WriteWholeFile(dir.File("c/one/f.txt"), "12345"));
    // A file, a folder, nothing and no name: what each is, and a file's size.
    for (const auto& [path, file, folder, size] : {std::tuple{"C:\\one\\f.txt", true, false, 5}, {"C:\\one\\two", false, true, -1},
                                                   {"C:\\nothing", false, false, -1}, {"", false, false, -1}})
        EXPECT_EQ(std::make_tuple(qwp::FileExists(path), qwp::FolderExists(path), qwp::PathExists(path), qwp::FileSize(path)),
                  std::make_tuple(file, folder, file || folder, decltype(qwp::FileSize(path))(size))) << path;
    FILE* five = qwp::OpenFile("C:\\one\\f.txt", "rb");
    EXPECT_EQ(std::make_pair(qwp::StreamFileSize(five), qwp::StreamIsRegularFile(five)), std::make_pair(int64_t{5}, true));
    std::fclose(five);
    EXPECT_FALSE(qwp::StreamFileSize(nullptr) != -1 || qwp::StreamIsRegularFile(nullptr));
    FILE* folder = qwp::OpenFile("C:\\one\\two", "rb");  // a folder has no size
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::make_pair(qwp::StreamFileSize(folder), qwp::StreamIsRegularFile(folder)), std::make_pair(int64_t{-1}, false));
    std::fclose(folder);

    std::vector<std::pair<std::string, bool>> entries;
    EXPECT_TRUE(qwp::ListFolder("C:\\one", &Collect, &entries));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"f.txt", false}, {"side", true}, {"two", true}}));
    int visits = 0;
    EXPECT_TRUE(qwp::ListFolder("C:\\one", &StopAtFirst, &visits));
    EXPECT_EQ(visits, 1);
    EXPECT_FALSE(qwp::ListFolder("C:\\nothing", &Collect, &entries));
    // No name is no path: every call refuses a null or an empty one, in any of its places.
    for (const char* p : {static_cast<const char*>(nullptr), ""}) {
        qwp::FileReplacement* r = nullptr;
        qwp::RemoveStaleReplacements(p);
        EXPECT_FALSE(qwp::RemoveFile(p) || qwp::RemoveFolder(p) || qwp::RenamePath(p, "C:\\one\\x") || qwp::RenamePath("C:\\one\\two", p) ||
                     qwp::LinkPath(p, "C:\\one\\x") || qwp::LinkPath("C:\\one\\f.txt", p) || qwp::CreateFolder(p) || qwp::CreateFolders(p) ||
                     qwp::ListFolder(p, &Collect, &entries) || qwp::IsSymbolicLink(p) || qwp::IsSameFile(p, p) || qwp::BeginReplacement(p, "wb", r));
    }

    EXPECT_TRUE(qwp::RenamePath("C:\\one\\f.txt", "C:\\one\\side\\g.txt"));
    EXPECT_FALSE(qwp::FileExists("C:\\one\\f.txt"));
    EXPECT_TRUE(qwp::FileExists("C:\\one\\side\\g.txt"));
    EXPECT_FALSE(qwp::RenamePath("C:\\one\\f.txt", "C:\\one\\h.txt"));

    EXPECT_FALSE(qwp::RemoveFolder("C:\\one\\side"));  // not empty
    EXPECT_TRUE(qwp::RemoveFile("C:\\one\\side\\g.txt"));
    EXPECT_FALSE(qwp::RemoveFile("C:\\one\\side\\g.txt"));
    EXPECT_TRUE(qwp::RemoveFolder("C:\\one\\side"));
    EXPECT_FALSE(qwp::FolderExists("C:\\one\\side"));

    FILE* f = qwp::OpenFile("C:\\one\\new.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(qwp::FileExists("C:\\one\\new.bin"));
    // A program written gets the execute bits where it has the read bits; other names do not.
    for (const auto& [name, runnable] : {std::pair{"p.EXE", true}, {"pxexe", false}}) {
        std::fclose(qwp::OpenFile((std::string("C:\\one\\") + name).c_str(), "wb"));
        EXPECT_EQ(::access(dir.File(std::string("c/one/") + name).c_str(), X_OK) == 0, runnable) << name;
    }
    qwp::SetOpenFailureAfter(1);
    f = qwp::OpenFile("C:\\one\\new.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(qwp::OpenFailurePending() && !qwp::OpenFile("C:\\one\\new.bin", "rb") && !qwp::OpenFailurePending());  // the injected failure
    f = qwp::OpenFile("C:\\one\\new.bin", "rb");                   // then back to normal
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(qwp::OpenFile(nullptr, "rb"), nullptr);
    // The small file system of the tests: writing over a file's own bytes costs nothing, bytes
    // past its end take the free space (a short write says ENOSPC), and a cut gives them back.
    ASSERT_TRUE(qwtest::WriteWholeFile(dir.File("c/small"), "12345"));
    qwp::SetFreeSpace("C:\\", 0);
    f = qwp::OpenFile("C:\\small", "r+b");
    for (const auto& [cut, at, text, written] : {std::tuple{-1, 0, "ab", 2}, {-1, 3, "xyz", 2}, {2, 2, "cdefgh", 3}, {0, 0, "0123", 4}, {-1, 4, "45", 1}}) {
        errno = 0;
        EXPECT_TRUE((cut < 0 || qwp::TruncateStream(f, cut)) && qwp::SeekFile(f, at, SEEK_SET) == 0);
        EXPECT_EQ(qwp::WriteStream(f, text, std::strlen(text)), size_t(written)) << text;
        EXPECT_EQ(errno, size_t(written) < std::strlen(text) ? ENOSPC : 0) << text;
    }
    qwp::SetFreeSpace(nullptr, -1);
    std::fclose(f);
    EXPECT_EQ(qwtest::FileBytes(dir.File("c/small")), "01234");

    // Names compare as this system compares them: case matters, drive letters and separators
    // do not.
    for (const auto& [a, b, same] : {std::tuple{"c:\\One/two", "C:/One\\two", true}, {"c:", "C:", true},
                                     {"C:\\One", "C:\\ONE", false}, {"C:\\One", "C:\\One\\", false},
                                     {"C:\\ab", "C:xab", false}, {"ab", "Ab", false}})
        EXPECT_EQ(qwp::SamePathText(a, b), same) << a << " " << b;
    // A link is seen as a link, and one folder by two paths as one.
    ASSERT_EQ(::symlink(dir.File("c/one").c_str(), dir.File("c/alias").c_str()), 0);
    entries.clear();
    EXPECT_TRUE(qwp::ListFolder("C:\\", &Collect, &entries));  // the link is listed as the folder it names
    EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(std::string("alias"), true)), entries.end());
    EXPECT_TRUE(qwp::IsSymbolicLink("C:\\alias") && qwp::IsSymbolicLink("C:\\alias\\"));
    EXPECT_FALSE(qwp::IsSymbolicLink("C:\\one") || qwp::IsSymbolicLink("C:\\nothing"));
    EXPECT_TRUE(qwp::IsSameFile("C:\\alias", "C:\\one\\"));
    EXPECT_FALSE(qwp::IsSameFile("C:\\one", "C:\\one\\two") || qwp::IsSameFile("C:\\nothing", "C:\\nothing"));

    // A fresh prefix gets its drive C, and the drive is there.
    qwp::SetDriveRoot(dir.File("fresh/drives").c_str());
    EXPECT_FALSE(qwp::IsLogicalDrive('C'));
    EXPECT_TRUE(qwp::PrepareSystemDrive());
    // Z:, the host's root, is always there, also written small.
    EXPECT_TRUE(qwp::FolderExists("C:\\") && qwp::IsLogicalDrive('C') && qwp::IsLogicalDrive('Z') && qwp::IsLogicalDrive('z'));
    ASSERT_TRUE(qwtest::WriteWholeFile(dir.File("fresh/drives/d"), ""));  // a file is no drive
    EXPECT_FALSE(qwp::IsLogicalDrive('D'));
    EXPECT_TRUE(qwp::PrepareSystemDrive());
}

// A replacement follows a link at its target unless the link itself is to be replaced: then the
// new file takes the link's place, and the file the link names keeps its bytes, also when the
// replacement is given up.
TEST(Paths, AReplacementWritesThroughALinkOnlyWhenToldTo)
{
    RootGuard guard;
    qwtest::TempDir dir;
    qwp::SetDriveRoot(dir.Path().c_str());
    ASSERT_TRUE(qwp::CreateFolders("C:\\docs\\"));
    ASSERT_TRUE(qwtest::WriteWholeFile(dir.File("c/docs/letter.txt"), "letter"));
    ASSERT_EQ(::symlink(dir.File("c/docs/letter.txt").c_str(), dir.File("c/target").c_str()), 0);
    auto replace = [](qwp::LinkAtTarget how, bool commit) {
        qwp::FileReplacement* r = nullptr;
        FILE* f = qwp::BeginReplacement("C:\\target", "wb", r, how);
        if (!f) return false;
        std::fputs("new", f);
        return qwp::EndReplacement(f, r, commit);
    };
    std::string bytes;
    EXPECT_FALSE(replace(qwp::LinkAtTarget::Replace, false));
    EXPECT_TRUE(qwp::IsSymbolicLink("C:\\target"));
    EXPECT_TRUE(replace(qwp::LinkAtTarget::Replace, true));
    EXPECT_FALSE(qwp::IsSymbolicLink("C:\\target"));
    EXPECT_TRUE(qwtest::ReadWholeFile(dir.File("c/target"), bytes) && bytes == "new");
    EXPECT_TRUE(qwtest::ReadWholeFile(dir.File("c/docs/letter.txt"), bytes) && bytes == "letter");
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.File("c")), {}, [](auto&) { return true; }), 2);

    ASSERT_EQ(::unlink(dir.File("c/target").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("c/docs/letter.txt").c_str(), dir.File("c/target").c_str()), 0);
    EXPECT_TRUE(replace(qwp::LinkAtTarget::Follow, true));
    EXPECT_TRUE(qwp::IsSymbolicLink("C:\\target"));
    EXPECT_TRUE(qwtest::ReadWholeFile(dir.File("c/docs/letter.txt"), bytes) && bytes == "new");
}

// The special folders come from an override, else from the environment: a host path becomes a
// Windows-style one, a Windows-style path stays, trailing separators go but a drive's root keeps
// its own, and an empty one is none. Only a folder that exists has a path.
TEST(Paths, SpecialFoldersFromTheEnvironment)
{
    using qwp::SpecialFolder;
    RootGuard guard;
    qwtest::TempDir dir;
    qwp::SetDriveRoot(dir.Path().c_str());
    ASSERT_TRUE(qwp::CreateFolders("C:\\Users\\me\\AppData"));
    const std::string appData = dir.File("c/Users/me/AppData/");
    qwtest::EnvGuard data("QW_APPDATA", appData.c_str()), programs("QW_PROGRAMS", "D:\\Start\\Programs\\\\"), common("QW_COMMON_PROGRAMS", "C:\\");
    EXPECT_EQ((std::vector<std::string>{qwp::SpecialFolderPath(SpecialFolder::AppData), qwp::SpecialFolderLocation(SpecialFolder::Programs),
                                        qwp::SpecialFolderPath(SpecialFolder::Programs), qwp::SpecialFolderLocation(SpecialFolder::CommonPrograms)}),
              (std::vector<std::string>{"C:\\Users\\me\\AppData", "D:\\Start\\Programs", "", "C:\\"}));
    qwp::SetSpecialFolderForTesting(SpecialFolder::Programs, "E:\\Menu\\");
    EXPECT_EQ(qwp::SpecialFolderLocation(SpecialFolder::Programs), "E:\\Menu");
    qwp::SetSpecialFolderForTesting(SpecialFolder::Programs, nullptr);
    qwtest::EnvGuard none("QW_APPDATA", "");
    EXPECT_EQ(qwp::SpecialFolderLocation(SpecialFolder::AppData), "");
}
