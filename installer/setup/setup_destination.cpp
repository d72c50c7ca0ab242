/*
 * Chooses where setup proposes to install and reports whether the destination has room. Propose
 * reads the package's product settings through LoadDefaults and picks a base folder by path mode:
 * drive C, Program Files, or a host application's plug-in folder found in the registry. It then
 * appends the additional folder with ComposePath and derives the user data folder from the result.
 * The lookups write into m_defaultDestination, and Propose puts drive C back there whenever one
 * fails. SpaceText turns the size kept by Propose and the destination's free space into label text
 * and an enough-room answer.
 */
#include "installer/setup/setup_destination.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "installer/setup/qw_installhelpers.h"
#include "platform/qw_userfolders.h"

namespace qwsetup {
namespace {

// The text at `at` compared over the word's width without regard to case.
bool SameAt(const CQWF_String& text, size_t at, const char* word)
{
    // The bounds check comes before Mid, so a keyword at the very end of the text, with no value
    // after it, simply does not match.
    const size_t width = std::strlen(word);
    return at + width <= text.GetLength() && text.Mid(at, width).CompareNoCase(word) == 0;
}

// The version a sub-key name stands for: its leading digits and point as a decimal number.
double VersionOf(const CQWF_String& name)
{
    // Digits before the point add whole units and digits after it add tenths, hundredths and so
    // on; a second point or any other character ends the scan. For example "10.5x" gives 10.5,
    // "8.0.1" gives 8.0, and a name starting with a letter gives 0.
    const char* p = name.GetBuffer();
    double value = 0, scale = 0;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (scale == 0) {
                value = value * 10 + (*p - '0');
            } else {
                value += (*p - '0') * scale;
                scale /= 10;
            }
        } else if (*p == '.' && scale == 0) {
            scale = 0.1;
        } else {
            break;
        }
    }
    return value;
}

// Any other text gives 0, which the priority parser skips.
uint8_t HostCode(const CQWF_String& code)
{
    if (code.CompareNoCase("PS") == 0) return CDestinationChoice::kHostPhotoshop;
    if (code.CompareNoCase("PE") == 0) return CDestinationChoice::kHostElements;
    if (code.CompareNoCase("JP") == 0) return CDestinationChoice::kHostJasc;
    return 0;
}

}  // namespace

// Each option is found by its keyword anywhere in the "Product>Defaults" text, and its value is
// read right after the keyword's width: 5, 9 and 13 characters.
void CDestinationChoice::LoadDefaults(CQWF_Storage& package)
{
    m_addIcons = 1;
    m_pathMode = kPathDriveC;
    m_hostPriority[0] = kHostPhotoshop;
    m_hostPriority[1] = kHostElements;
    m_hostPriority[2] = kHostJasc;
    m_shortcutGroupName = "Quarrow";
    package.GetString("Product>DefaultShortcutGroupName", m_shortcutGroupName);
    CQWF_String defaults;
    // Without a defaults string, the built-in path mode, icons choice and host order set above
    // stay in force.
    if (!package.GetString("Product>Defaults", defaults)) return;

    int64_t at = defaults.Find("Path:");
    if (at >= 0) {
        if (SameAt(defaults, static_cast<size_t>(at) + 5, "PL")) m_pathMode = kPathHostPlugins;
        else if (SameAt(defaults, static_cast<size_t>(at) + 5, "PF")) m_pathMode = kPathProgramFiles;
        else m_pathMode = kPathDriveC;
    }
    at = defaults.Find("AddIcons:");
    // Only a value starting with YES, in any case, turns icons on; any other value turns them off.
    if (at >= 0) m_addIcons = SameAt(defaults, static_cast<size_t>(at) + 9, "YES") ? 1 : 0;
    at = defaults.Find("HostPriority:");
    if (at >= 0) {
        // The listed hosts first, in their order; the hosts not listed follow in the default
        // order, so that every host is tried once.
        uint8_t order[3];
        size_t n = 0;
        auto seen = [&](uint8_t code) { return std::find(order, order + n, code) != order + n; };
        size_t pos = static_cast<size_t>(at) + 13;
        // For "HostPriority:JP,PS" the loop takes Jasc, then Photoshop, and stops because no comma
        // follows PS; the fill-in loop then adds Elements. Repeated or unknown codes are skipped,
        // so n never passes 3.
        for (;;) {
            uint8_t code = pos + 2 <= defaults.GetLength() ? HostCode(defaults.Mid(pos, 2)) : 0;
            if (code && !seen(code)) order[n++] = code;  // three hosts: a fourth code was seen
            // Past the text's end: its terminating zero, no comma.
            if (defaults.GetBuffer()[std::min(pos + 2, defaults.GetLength())] != ',') break;
            pos += 3;
        }
        for (uint8_t code : {kHostPhotoshop, kHostElements, kHostJasc})
            if (!seen(code)) order[n++] = code;
        std::memcpy(m_hostPriority, order, 3);
    }
}

// Keeps the registry's Program Files path, or the usual one when the value cannot be read, even
// when that folder does not exist; the return value tells Propose whether to keep it.
bool CDestinationChoice::GetProgramFilesFolder()
{
    CQWF_String folder;
    if (!RegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir", kRegLocalMachine, folder))
        folder = "C:\\Program Files";
    m_defaultDestination = folder;
    return CQWWIN32FileSystem().FileExists(folder);
}

// Keeps the existing plug-in folder of the highest version found under root, and on a tie the
// first key enumerated wins. Names whose version is 0 are never chosen, and m_defaultDestination
// is left alone when nothing qualifies.
bool CDestinationChoice::FindAdobeHost(const char* root, const char* format)
{
    CQWWIN32FileSystem fs;
    double best = 0;
    bool found = false;
    CQWF_String name;
    for (uint32_t i = 0; RegEnumSubKey(root, kRegLocalMachine, name, i); ++i) {
        CQWF_String key, folder;
        key.Format(format, name.GetBuffer());
        if (!RegReadString(key, kRegLocalMachine, folder) || !fs.FileExists(folder)) continue;
        double version = VersionOf(name);
        if (version > best) {
            best = version;
            m_defaultDestination = folder;
            found = true;
        }
    }
    return found;
}

// Unlike the Adobe search, takes the first existing folder, trying Directory1 to Directory9 under
// each sub-key in enumeration order.
bool CDestinationChoice::FindJascHost()
{
    CQWWIN32FileSystem fs;
    CQWF_String name;
    for (uint32_t i = 0; RegEnumSubKey("Software\\Jasc", kRegCurrentUser, name, i); ++i) {
        for (int d = 1; d <= 9; ++d) {
            CQWF_String key, folder;
            key.Format("Software\\Jasc\\%s\\ImageProcessingFilter\\Directory%d", name.GetBuffer(), d);
            if (RegReadString(key, kRegCurrentUser, folder) && fs.FileExists(folder)) {
                m_defaultDestination = folder;
                return true;
            }
        }
    }
    return false;
}

// Tries the hosts in the order LoadDefaults set and stops at the first one that yields a folder.
bool CDestinationChoice::FindHostPluginFolder()
{
    for (uint8_t host : m_hostPriority) {
        bool found = false;
        if (host == kHostPhotoshop)
            found = FindAdobeHost("SOFTWARE\\Adobe\\Photoshop", "SOFTWARE\\Adobe\\Photoshop\\%s\\PluginPath\\");
        else if (host == kHostElements)
            found = FindAdobeHost("SOFTWARE\\Adobe\\Photoshop Elements",
                                  "SOFTWARE\\Adobe\\Photoshop Elements\\%s\\PluginPath\\");
        else if (host == kHostJasc)
            found = FindJascHost();
        if (found) return true;
    }
    return false;
}

// Falls back to the default destination when the AppData folder is unknown, so it must run after
// that destination is final.
bool CDestinationChoice::GetUserDataFolder()
{
    std::string folder = qwp::SpecialFolderPath(qwp::SpecialFolder::AppData);
    m_userDataFolder = folder.empty() ? m_defaultDestination : CQWF_String(folder.c_str());
    return true;
}

// Appends sub as one more folder unless base already ends in a folder of that name, compared
// without regard to case. For example "D:\Plugins" with "Quarrow" gives "D:\Plugins\Quarrow\",
// with "plugins" gives "D:\Plugins\", and with an empty sub gives "D:\Plugins\".
CQWF_String CDestinationChoice::ComposePath(const CQWF_String& base, const CQWF_String& sub)
{
    CQWF_String out = qwinstall::WithBackslash(base);
    if (sub.GetLength() == 0) return out;
    // The base's last folder name: between its last two backslashes.
    int64_t before = out.GetLength() >= 2 ? out.Left(out.GetLength() - 1).FindChar('\\', 0, false) : -1;
    if (before >= 0) {
        size_t start = out.GetLength() - 1 - static_cast<size_t>(before);
        CQWF_String last = out.Mid(start, out.GetLength() - 1 - start);
        if (last.CompareNoCase(sub) == 0) return out;
    }
    out += sub;
    out += '\\';
    return out;
}

void CDestinationChoice::Propose(CQWF_Storage& package, uint64_t totalSize)
{
    LoadDefaults(package);
    m_defaultDestination = "C:\\";
    if (m_pathMode == kPathProgramFiles || m_pathMode == kPathHostPlugins) {
        if (!GetProgramFilesFolder()) m_defaultDestination = "C:\\";
    }
    // In plug-in mode a failed host search sends the destination back to drive C, not to Program
    // Files.
    if (m_pathMode == kPathHostPlugins && !FindHostPluginFolder()) m_defaultDestination = "C:\\";
    m_additionalFolder = "";
    package.GetString("Product>DefaultAdditionalFolder", m_additionalFolder);
    m_defaultDestination = ComposePath(m_defaultDestination, m_additionalFolder);
    GetUserDataFolder();
    // Whole kilobytes, rounded down: 1,500,000 bytes gives 1464 KB.
    m_requiredKB = totalSize / 1024;
    // Set so that the window recomputes the space label on its next tick.
    m_pathChanged = true;
}

bool CDestinationChoice::SpaceText(const CQWF_String& destination, CQWF_String& text) const
{
    int64_t freeMB = CQWWIN32FileSystem().GetFreeSpaceMB(destination);
    CQWF_String available, required;
    if (freeMB < 0) available = "???";
    else if (freeMB > 9999) available.Format("%.1f GB", static_cast<double>(freeMB) / 1024.0);
    else available.Format("%d MB", static_cast<int>(freeMB));
    if (m_requiredKB > 9999) required.Format("%.1f MB", static_cast<double>(m_requiredKB) / 1024.0);
    else required.Format("%d KB", static_cast<int>(m_requiredKB));
    text.Format("Space Required: %s\nSpace Available: %s", required.GetBuffer(), available.GetBuffer());
    // Compares in kilobytes, so 2 MB free covers a requirement of up to 2048 KB.
    return freeMB >= 0 && m_requiredKB <= static_cast<uint64_t>(freeMB) * 1024;
}

}  // namespace qwsetup
