#include <gtest/gtest.h>

#include <tuple>

#include "installer/installer_test_support.h"
#include "installer/setup/qw_installhelpers.h"
#include "platform/qw_drives.h"
#include "platform/qw_shelllink.h"

using qwtest::Machine;

// Folder trees: normalised, logged in order of creation, undone on failure, refused for paths of
// another form.
TEST(InstallHelpers, FolderTreesAreNormalisedLoggedAndUndone)
{
    Machine m;
    CQWWIN32FileSystem files;
    std::filesystem::create_directories(m.Host("C:\\A"));
    CQWF_String log = "C:\\Earlier\\\n", out;
    ASSERT_TRUE(files.CreateFolderTree(&log, "c:\\A\\ B \\\\C", &out));
    EXPECT_STREQ(out.GetBuffer(), "C:\\A\\B\\C\\");
    EXPECT_STREQ(log.GetBuffer(), "C:\\Earlier\\\nC:\\A\\B\\\nC:\\A\\B\\C\\\n");
    EXPECT_TRUE(m.Exists("C:\\A\\B\\C"));

    // A drive that does not exist, a network path, a path without a drive or its root (or a
    // colon), and one with ".." fail without touching the log; "." parts are dropped.
    for (const char* bad : {"Q:\\New", "\\\\server\\share\\x", "A\\B", "C:", "C:A\\B", "C|\\A", "C:\\A\\..\\Up"}) {
        CQWF_String before = log;
        EXPECT_FALSE(files.CreateFolderTree(&log, bad, &out)) << bad;
        EXPECT_STREQ(log.GetBuffer(), before.GetBuffer());
    }
    EXPECT_FALSE(m.Exists("C:\\Up"));
    ASSERT_TRUE(files.CreateFolderTree(nullptr, "C:\\A\\.\\D", &out));
    EXPECT_STREQ(out.GetBuffer(), "C:\\A\\D\\");

    // The third of three new folders cannot be made: the first two go again.
    qwp::SetCreateFolderFailureAfter(2);
    CQWF_String before = log;
    EXPECT_FALSE(files.CreateFolderTree(&log, "C:\\X\\Y\\Z", &out));
    EXPECT_FALSE(m.Exists("C:\\X"));
    // A file where a folder should be is a failure too.
    m.Write("C:\\File", "x");
    EXPECT_FALSE(files.CreateFolderTree(&log, "C:\\File\\Sub", &out));
    EXPECT_STREQ(log.GetBuffer(), (before + "C:\\X\\\nC:\\X\\Y\\\n").GetBuffer())
        << "the log keeps what the failed call wrote; the caller stops there";

    // Without a log too, only the folders the call made go again, not one it found.
    std::filesystem::create_directories(m.Host("C:\\Empty"));
    qwp::SetCreateFolderFailureAfter(1);
    EXPECT_FALSE(files.CreateFolderTree(nullptr, "C:\\Empty\\N\\M", &out));
    EXPECT_TRUE(m.Exists("C:\\Empty") && !m.Exists("C:\\Empty\\N"));

    // A path longer than the programs' path buffers.
    EXPECT_FALSE(files.CreateFolderTree(nullptr, CQWF_String("C:\\") + std::string(260, 'n').c_str(), &out));
}

// Free space: the nearest existing folder, the older look-up as the fall-back (in 64 bits), and
// unknown for a drive that does not exist.
TEST(InstallHelpers, FreeSpaceOfTheNearestExistingFolder)
{
    Machine m;
    CQWWIN32FileSystem files;
    qwp::SetFreeSpaceForTesting(int64_t(10240) << 20);
    EXPECT_EQ(files.GetFreeSpaceMB("C:\\Not\\Yet\\Made\\"), 10240);
    qwp::SetNewerFreeSpaceLookupMissing(true);
    qwp::SetFreeSpaceForTesting(int64_t(6000) << 20);  // beyond 4 GB: 32-bit products wrap
    EXPECT_EQ(files.GetFreeSpaceMB("C:\\Program Files"), 6000);
    EXPECT_EQ(files.GetFreeSpaceMB("Q:\\Nowhere"), -1);
    EXPECT_EQ(files.GetFreeSpaceMB("relative"), -1);
    CQWF_String folder;
    ASSERT_TRUE(files.FolderOfPathExists("C:\\Program Files\\New\\Sub", folder));
    EXPECT_STREQ(folder.GetBuffer(), "C:\\Program Files");
    qwp::SetFreeSpaceForTesting(-1);
    qwp::SetNewerFreeSpaceLookupMissing(false);
    EXPECT_GT(files.GetFreeSpaceMB("C:\\"), 0);  // the real file system
    EXPECT_TRUE(qwp::IsLogicalDrive('c') && qwp::IsLogicalDrive('Z') && !qwp::IsLogicalDrive('D'));
}

TEST(InstallHelpers, RegistryTextsAndShortcuts)
{
    Machine m;
    uint32_t ten = 10;
    uint8_t blob[] = {1, 2};
    ASSERT_TRUE(qwp::RegCreateKey(qwp::RegRoot::CurrentUser, "Software\\T"));
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\T", "Ten", qwp::RegType::DWord, &ten, 4);
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\T", "Blob", qwp::RegType::Binary, blob, 2);
    std::string longText(256, 'x');
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\T", "Long", qwp::RegType::String, longText.data(), 256);
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\T", "Fits", qwp::RegType::String, longText.data(), 255);
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\T", "LongX", qwp::RegType::ExpandString, longText.data(), 256);
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\T", "Bytes", qwp::RegType::Binary, longText.data(), 256);
    // {value, read, the text then}: 256 bytes of binary data fit, are read, and are no text.
    CQWF_String text;
    for (const auto& [name, read, after] : {std::tuple{"Ten", true, "10"}, {"Blob", false, "Binary data"}, {"Long", false, ""},
                                            {"LongX", false, ""}, {"Fits", true, ""}, {"Bytes", false, "Binary data"}}) {
        EXPECT_EQ(RegReadString((std::string("Software\\T\\") + name).c_str(), kRegCurrentUser, text), read) << name;
        EXPECT_STREQ(*after ? text.GetBuffer() : "", after) << name;
    }
    EXPECT_FALSE(RegReadString("Software\\T\\Ten", 4, text));
    // A key and a value name of up to 999 characters each, not one more.
    for (const auto& [k, v, ok] : {std::tuple{999, 1, true}, {1, 999, true}, {1000, 1, false}, {1, 1000, false}}) {
        CQWF_String key, value;
        EXPECT_EQ(SplitRegPath((std::string(k, 'k') + "\\" + std::string(v, 'v')).c_str(), key, value), ok) << k << " " << v;
    }
    ASSERT_TRUE(RegWriteString("SOFTWARE\\New\\Key\\Value", "v"));
    ASSERT_TRUE(RegReadString("SOFTWARE\\New\\Key\\Value", kRegLocalMachine, text));
    EXPECT_STREQ(text.GetBuffer(), "v");

    // Shortcuts are desktop entries, the files desktop menus list: "NAME.desktop", a ".lnk" ending
    // in any case replaced.
    CQWShortcut shortcut;
    CQWF_String link;
    bool created = false;
    // The first shortcut makes the group, the second finds it.
    for (const auto& [target, given, name, made] :
         {std::tuple{"Help.pdf", "Help.LNK", "Help", true}, {"QWUninstall.exe", "Uninstall", "Uninstall", false}}) {
        ASSERT_TRUE(shortcut.Create((std::string("C:\\Jig\\") + target).c_str(), "Quarrow", given, "C:\\Jig\\", &link, &created));
        EXPECT_EQ(std::string(link.GetBuffer()), std::string("C:\\Users\\me\\Start Menu\\Programs\\Quarrow\\") + name + ".desktop");
        EXPECT_EQ(created, made) << name;
    }
    qwp::ShellLink read;
    ASSERT_TRUE(qwp::ReadShellLink(link.GetBuffer(), read));
    EXPECT_EQ(read.target + "|" + read.workingFolder, "C:\\Jig\\QWUninstall.exe|C:\\Jig\\");
    std::string entry = m.Read("C:\\Users\\me\\Start Menu\\Programs\\Quarrow\\Uninstall.desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("Name=Uninstall\n"), std::string::npos);
    EXPECT_FALSE(m.Exists("C:\\Users\\me\\Start Menu\\Programs\\Quarrow\\Uninstall.lnk"));
    EXPECT_NE(entry.find("Exec=xdg-open \"" + m.Host("C:\\Jig\\QWUninstall.exe") + "\"\n"), std::string::npos)
        << entry;

    // Groups and names that would leave the group folder, or are empty, are refused.
    for (const char* group : {"", "..", "A\\B", "C:", "*"})
        EXPECT_FALSE(shortcut.Create("C:\\x", group, "n", "", &link)) << group;
    EXPECT_FALSE(shortcut.Create("C:\\x", "Quarrow", "..\\..\\evil", "", &link));
    qwp::SetShellLinkFailure(true);
    EXPECT_FALSE(shortcut.Create("C:\\x", "Quarrow", "n", "", &link));
    qwp::SetShellLinkFailure(false);

    // An account without its menu folder: the setup makes it where it belongs and logs the
    // folders it made; a look-up alone makes nothing.
    qwp::SetSpecialFolderForTesting(qwp::SpecialFolder::Programs, "C:\\Users\\new\\applications");
    CQWF_String folder, log;
    EXPECT_FALSE(shortcut.GetProgramsFolder(folder));
    EXPECT_FALSE(shortcut.Create("C:\\x", "Quarrow", "n", "", &link));
    EXPECT_FALSE(m.Exists("C:\\Users\\new"));
    ASSERT_TRUE(shortcut.Create("C:\\x", "Quarrow", "n", "", &link, &created, &log));
    EXPECT_STREQ(link.GetBuffer(), "C:\\Users\\new\\applications\\Quarrow\\n.desktop");
    EXPECT_TRUE(m.Exists(link.GetBuffer()));
    EXPECT_STREQ(log.GetBuffer(), "C:\\Users\\new\\\nC:\\Users\\new\\applications\\\n");
    qwp::SetSpecialFolderForTesting(qwp::SpecialFolder::Programs, "");
    EXPECT_FALSE(shortcut.Create("C:\\x", "Quarrow", "n", "", &link, &created, &log));

    // Drive letters are a to z and A to Z, not the characters around them.
    for (const char* path : {"a:\\J", "z:\\J", "A:\\J", "Z:\\J"}) EXPECT_TRUE(qwinstall::IsPlainAbsolutePath(path)) << path;
    for (const char* path : {"`:\\J", "{:\\J", "@:\\J", "[:\\J", "1:\\J"}) EXPECT_FALSE(qwinstall::IsPlainAbsolutePath(path)) << path;
    // Paths inside a folder as this system compares names: case matters.
    for (const auto& [path, folder, inside] : {std::tuple{"c:\\Program Files\\Jig\\a.txt", "C:\\Program Files\\Jig", true},
                                                {"C:\\PROGRAM FILES\\JIG\\a.txt", "C:\\Program Files\\Jig\\", false},
                                                {"C:\\Program Files\\Jig", "C:\\Program Files\\Jig\\", false},
                                                {"C:\\Program Files\\Jig\\", "C:\\Program Files\\Jig", false}})
        EXPECT_EQ(qwinstall::IsInsideFolder(path, folder), inside) << path << " in " << folder;
    // A folder holds an installation on the host when the installation is it or lies in it.
    for (const auto& [folder, inner, holds] : {std::tuple{"C:\\Jig", "C:\\Jig\\", true}, {"C:\\", "C:\\Jig\\", true},
                                               {"C:\\Ji", "C:\\Jig\\", false}, {"C:\\Jig\\Sub\\", "C:\\Jig", false},
                                               {"Z:\\Jig", "z:\\Jig\\In\\", true}, {"a:\\Jig", "A:\\Jig\\In", true}})
        EXPECT_EQ(qwinstall::IsHostFolderOf(folder, inner), holds) << folder << " " << inner;
}
