#include "installer/installer_test_support.h"

#include "installer/setup/qw_installhelpers.h"
#include "installer/setup/setup_destination.h"
#include "platform/qw_shelllink.h"

#include <gtest/gtest.h>

#include <tuple>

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
    for (const auto& [path, made] : {std::pair{"C:\\A\\.\\D", "C:\\A\\D\\"}, {"C:\\", "C:\\"}})
        EXPECT_TRUE(files.CreateFolderTree(nullptr, path, &out) && out == made) << path;
    // The last letter is upper-cased too (Z: is the host's root, always there).
    CQWF_String missing;
    ASSERT_TRUE(files.PlanFolderTree("z:\\tmp", missing, &out));
    EXPECT_STREQ(out.GetBuffer(), "Z:\\tmp\\");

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

    // Without a log too, only the folders the call made go again (at most 100), not one it found.
    std::filesystem::create_directories(m.Host("C:\\Empty"));
    for (const auto& [into, n] : {std::pair<CQWF_String*, int>{nullptr, 2}, {nullptr, 102}, {&log, 102}}) {
        std::string path = "C:\\Empty";
        for (int k = 0; k < n; ++k) path += "\\d";
        qwp::SetCreateFolderFailureAfter(n);  // the found folder counts as one
        EXPECT_FALSE(files.CreateFolderTree(into, path.c_str(), &out));
        EXPECT_TRUE(m.Exists("C:\\Empty") && m.Exists("C:\\Empty\\d") == (n == 102)) << n << (into != nullptr);
        std::filesystem::remove_all(m.Host("C:\\Empty\\d"));
    }

    // A normalised path of 259 characters is made; one of 260 is longer than the path buffers.
    for (const size_t n : {255u, 256u})
        EXPECT_EQ(files.CreateFolderTree(nullptr, CQWF_String("C:\\") + std::string(n, 'n').c_str(), &out), n == 255) << n;
    // A new folder is logged only while its text, the log and two more characters stay below 26,000.
    for (const auto& [before, logged] : {std::pair{25987u, true}, {25988u, false}}) {
        CQWF_String full = std::string(before, 'x').c_str();
        ASSERT_TRUE(files.CreateFolderTree(&full, ("C:\\L" + std::to_string(before)).c_str(), &out));
        EXPECT_EQ(full.GetLength(), before + (logged ? 11 : 0)) << before;
    }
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
    CQWF_String folder;
    ASSERT_TRUE(files.FolderOfPathExists("C:\\Program Files\\New\\Sub", folder));
    EXPECT_STREQ(folder.GetBuffer(), "C:\\Program Files");
    qwp::SetFreeSpaceForTesting(-1);
    qwp::SetNewerFreeSpaceLookupMissing(false);
    EXPECT_GT(files.GetFreeSpaceMB("C:\\"), 0);  // the real file system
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
    // A sub-key's name is read up to 255 characters.
    for (const size_t n : {255u, 256u}) {
        ASSERT_TRUE(qwp::RegCreateKey(qwp::RegRoot::CurrentUser, ("Software\\S" + std::to_string(n) + "\\" + std::string(n, 's')).c_str()));
        EXPECT_EQ(RegEnumSubKey(("Software\\S" + std::to_string(n)).c_str(), kRegCurrentUser, text, 0), n == 255) << n;
    }
    // A key and a value name of up to 999 characters each, not one more.
    CQWF_String key, value;
    for (const auto& [k, v, ok] : {std::tuple{999, 1, true}, {1, 999, true}, {1000, 1, false}, {1, 1000, false}})
        EXPECT_EQ(SplitRegPath((std::string(k, 'k') + "\\" + std::string(v, 'v')).c_str(), key, value), ok) << k << " " << v;
    // Without a backslash all of it is the value's name; one at the end names the key's default.
    EXPECT_TRUE(SplitRegPath("Value", key, value) && key == "" && value == "Value");
    EXPECT_TRUE(SplitRegPath("Key\\", key, value) && key == "Key" && value == "");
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
         {std::tuple{"Help.pdf", "Read Me.LNK", "Read Me", true}, {"QWUninstall.exe", "Uninstall", "Uninstall", false}}) {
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
    EXPECT_NE(entry.find("Exec=xdg-open \"" + m.Host("C:\\Jig\\QWUninstall.exe") + "\"\n"), std::string::npos) << entry;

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

    // Drive letters are a to z and A to Z, not the characters around them; no ".." part.
    for (const char* path : {"a:\\J", "z:\\J", "A:\\J", "Z:\\J", "C:\\"}) EXPECT_TRUE(qwinstall::IsPlainAbsolutePath(path)) << path;
    for (const char* path : {"`:\\J", "{:\\J", "@:\\J", "[:\\J", "1:\\J", "C:\\J\\ .. \\K", "C:\\J\\.."}) EXPECT_FALSE(qwinstall::IsPlainAbsolutePath(path)) << path;
    // Paths inside a folder as this system compares names: case matters.
    for (const auto& [path, folder, inside] : {std::tuple{"c:\\Program Files\\Jig\\a.txt", "C:\\Program Files\\Jig", true},
                                                {"C:\\PROGRAM FILES\\JIG\\a.txt", "C:\\Program Files\\Jig\\", false},
                                                {"C:\\Program Files\\Jig", "C:\\Program Files\\Jig\\", false},
                                                {"C:\\Program Files\\Jig\\", "C:\\Program Files\\Jig", false}})
        EXPECT_EQ(qwinstall::IsInsideFolder(path, folder), inside) << path << " in " << folder;
    // A folder holds an installation on the host when the installation is it or lies in it.
    for (const auto& [folder, inner, holds] : {std::tuple{"C:\\Jig", "C:\\Jig\\", true}, {"C:\\", "C:\\Jig\\", true},
                                               {"C:\\Ji", "C:\\Jig\\", false}, {"C:\\Jig\\Sub\\", "C:\\Jig", false},
                                               {"Z:\\Jig", "z:\\Jig\\In\\", true}, {"a:\\Jig", "A:\\Jig\\In", true},
                                               {"C:\\Jig", "C:\\Jig\\..\\Up", false}})
        EXPECT_EQ(qwinstall::IsHostFolderOf(folder, inner), holds) << folder << " " << inner;
}

using qwsetup::CDestinationChoice;
namespace {
// The proposal for a package with these defaults, as the window computes it at creation.
std::string Propose(const std::map<std::string, std::string>& texts, uint64_t total = 0,
                    CDestinationChoice* out = nullptr)
{
    std::string bytes = qwtest::MakePackage(texts, {});
    CQWF_Storage package;
    EXPECT_TRUE(package.OpenMemory(bytes.data(), bytes.size()));
    CDestinationChoice choice;
    choice.Propose(package, total);
    if (out) *out = choice;
    return choice.GetDefaultDestination().GetBuffer();
}

void Host(const char* root, const char* version, const char* folder, const Machine& m)
{
    std::string key = std::string(root) + "\\" + version + "\\PluginPath";
    ASSERT_TRUE(qwp::RegCreateKey(qwp::RegRoot::LocalMachine, key.c_str()));
    qwp::RegSetValue(qwp::RegRoot::LocalMachine, key.c_str(), "", qwp::RegType::String, folder, std::strlen(folder));
    std::filesystem::create_directories(m.Host(folder));
}
}  // namespace

TEST(Destination, ProposalFollowsTheDefaultsAndTheHostsFound)
{
    Machine m;
    std::map<std::string, std::string> pl = {{"Defaults", "Path:PL AddIcons:YES"}, {"DefaultAdditionalFolder", "Jig"}};
    // No host: drive C with the additional folder (not Program Files).
    EXPECT_EQ(Propose(pl), "C:\\Jig\\");
    // Photoshop 9.0, 10.0 and 10.9 with existing folders: the highest version; a name without a number
    // and a folder that does not exist never win.
    Host("SOFTWARE\\Adobe\\Photoshop", "9.0", "C:\\PS9\\Plug-ins", m);
    Host("SOFTWARE\\Adobe\\Photoshop", "10.0", "C:\\PS10\\Plug-ins", m);
    Host("SOFTWARE\\Adobe\\Photoshop", "10.9", "C:\\PS109\\Plug-ins", m);  // a nine after the point
    Host("SOFTWARE\\Adobe\\Photoshop", "CSX", "C:\\PSCS\\Plug-ins", m);
    qwp::RegCreateKey(qwp::RegRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\11.0\\PluginPath");
    qwp::RegSetValue(qwp::RegRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\11.0\\PluginPath", "", qwp::RegType::String, "C:\\Gone", 7);
    EXPECT_EQ(Propose(pl), "C:\\PS109\\Plug-ins\\Jig\\");
    // Elements and Jasc (at its last directory value, the ninth); the priority list puts the listed
    // hosts first, the others follow. Its last code may end the text.
    Host("SOFTWARE\\Adobe\\Photoshop Elements", "4.0", "C:\\PE\\Plug-ins", m);
    qwp::RegCreateKey(qwp::RegRoot::CurrentUser, "Software\\Jasc\\PSP9\\ImageProcessingFilter");
    qwp::RegSetValue(qwp::RegRoot::CurrentUser, "Software\\Jasc\\PSP9\\ImageProcessingFilter", "Directory9", qwp::RegType::String, "C:\\Jasc", 7);
    std::filesystem::create_directories(m.Host("C:\\Jasc"));
    CDestinationChoice choice;
    EXPECT_EQ(Propose({{"Defaults", "Path:PL HostPriority:JP"}}, 0, &choice), "C:\\Jasc\\");
    const uint8_t* order = choice.GetHostPriority();
    EXPECT_EQ(order[0] * 100 + order[1] * 10 + order[2], 213);  // Jasc, Photoshop, Elements
    EXPECT_EQ(Propose({{"Defaults", "Path:pl HostPriority:PE,XX,PS"}}), "C:\\PE\\Plug-ins\\");
    // The list at the text's start; an unknown code alone keeps the default order.
    for (const auto& [text, want] : {std::pair{"HostPriority:JP", 213}, {"Path:PL HostPriority:XX", 132}}) {
        Propose({{"Defaults", text}}, 0, &choice);
        order = choice.GetHostPriority();
        EXPECT_EQ(order[0] * 100 + order[1] * 10 + order[2], want) << text;
    }
    EXPECT_EQ(Propose({{"Defaults", "Path:PL"}}), "C:\\PS109\\Plug-ins\\");
    // Program Files: the registry's folder when it exists, else drive C.
    EXPECT_EQ(Propose({{"Defaults", "Path:PF"}}), "C:\\Program Files\\");
    qwp::RegCreateKey(qwp::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    qwp::RegSetValue(qwp::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     qwp::RegType::String, "C:\\Missing", 10);
    EXPECT_EQ(Propose({{"Defaults", "Path:PF"}, {"DefaultAdditionalFolder", "Jig"}}), "C:\\Jig\\");
    EXPECT_EQ(Propose({}), "C:\\");

    // The other defaults: tokens are case-sensitive, their values are not.
    for (const auto& [defaults, group, icons] : {std::tuple{"AddIcons:no", "Tools", false}, {"addicons:no", "", true},
                                                 {"AddIcons:yes", "", true}}) {
        std::map<std::string, std::string> texts = {{"Defaults", defaults}};
        if (*group) texts["DefaultShortcutGroupName"] = group;
        Propose(texts, 0, &choice);
        EXPECT_EQ(choice.GetAddIcons(), icons) << defaults;
        EXPECT_STREQ(choice.GetShortcutGroupName().GetBuffer(), *group ? group : "Quarrow") << defaults;
    }
    EXPECT_STREQ(choice.GetUserDataFolderPath().GetBuffer(), "C:\\Users\\me\\AppData");
    qwp::SetSpecialFolderForTesting(qwp::SpecialFolder::AppData, "");
    Propose({{"DefaultAdditionalFolder", "Jig"}}, 0, &choice);
    EXPECT_STREQ(choice.GetUserDataFolderPath().GetBuffer(), "C:\\Jig\\");
}

TEST(Destination, ComposedPathsAndSpaceTexts)
{
    Machine m;
    for (const auto& [base, sub, path] : {std::tuple{"C:\\", "Jig", "C:\\Jig\\"}, {"C:\\Plug-ins\\jig", "Jig", "C:\\Plug-ins\\jig\\"},
                                          {"C:\\Plug-ins\\JIG\\", "Jig", "C:\\Plug-ins\\JIG\\"},
                                          {"C:\\Plug-ins", "Jig", "C:\\Plug-ins\\Jig\\"}, {"C:\\Plug-ins", "", "C:\\Plug-ins\\"}})
        EXPECT_STREQ(CDestinationChoice::ComposePath(base, sub).GetBuffer(), path) << base << " + " << sub;

    CDestinationChoice choice;
    struct Case {
        uint64_t totalBytes;
        int64_t freeMB;
        const char* text;
        bool enabled;
    };
    for (Case c : {Case{12000 * 1024, 10240, "Space Required: 11.7 MB\nSpace Available: 10.0 GB", true},
                   Case{9999 * 1024, 9999, "Space Required: 9999 KB\nSpace Available: 9999 MB", true},
                   Case{2048ull * 1024 * 1024 * 5, 10239, "Space Required: 10240.0 MB\nSpace Available: 10.0 GB", false},
                   Case{0, 0, "Space Required: 0 KB\nSpace Available: 0 MB", true},
                   // 64 bits: 5 TB free against 4 GB needed (32-bit products would wrap).
                   Case{4096ull << 20, int64_t(5) << 20, "Space Required: 4096.0 MB\nSpace Available: 5120.0 GB", true}}) {
        std::string bytes = qwtest::MakePackage({}, {});
        CQWF_Storage package;
        ASSERT_TRUE(package.OpenMemory(bytes.data(), bytes.size()));
        choice.Propose(package, c.totalBytes);
        qwp::SetFreeSpaceForTesting(c.freeMB << 20);
        CQWF_String text;
        EXPECT_EQ(choice.SpaceText("C:\\New\\Folder\\", text), c.enabled) << c.text;
        EXPECT_STREQ(text.GetBuffer(), c.text);
    }
    CQWF_String text;
    EXPECT_FALSE(choice.SpaceText("Q:\\Jig\\", text));
    EXPECT_STREQ(text.GetBuffer(), "Space Required: 4096.0 MB\nSpace Available: ???");
    EXPECT_STREQ(choice.PickedFolder("D:\\").GetBuffer(), "D:\\");
}
