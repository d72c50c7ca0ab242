#include "platform/qw_guard.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/qw_paths.h"

namespace qwp {
namespace {
int g_guard = -1;  // -1: not set, follow the environment

// The file the system would touch for the absolute path: every part but the last is resolved as
// the system walks it, a link before the ".." after it, which realpath does for the folder part;
// the last part stays as it is, because deleting a link deletes the link and not its target. A
// last part of "", "." or ".." names a folder, which is resolved whole.
std::string Resolved(const std::string& path)
{
    const size_t cut = path.rfind('/');
    const std::string last = path.substr(cut + 1);
    char buffer[PATH_MAX];
    if (last.empty() || last == "." || last == "..") return realpath(path.c_str(), buffer) ? buffer : std::string();
    if (!realpath(cut == 0 ? "/" : path.substr(0, cut).c_str(), buffer)) return std::string();
    std::string out = buffer;
    if (out != "/") out += '/';
    return out + last;
}
}  // namespace

void SetPrefixGuard(bool on) { g_guard = on ? 1 : 0; }

bool IsPrefixGuardOn()
{
    if (g_guard >= 0) return g_guard == 1;
    const char* env = std::getenv("QW_PREFIX_GUARD");
    return env && std::strcmp(env, "1") == 0;
}

bool MayDestroy(const std::string& hostPath)
{
    if (!IsPrefixGuardOn()) return true;
    bool ok = false;
    std::string path = hostPath;
    char buffer[PATH_MAX];
    if (!path.empty() && path[0] != '/' && getcwd(buffer, sizeof buffer)) path = std::string(buffer) + "/" + path;
    if (!path.empty() && path[0] == '/') {
        std::string root = DriveRoot();
        if (realpath(root.c_str(), buffer)) {
            std::string prefix = buffer;
            std::string target = Resolved(path);
            ok = !target.empty() && prefix != "/" && target.size() > prefix.size() + 1 &&
                 target.compare(0, prefix.size(), prefix) == 0 && target[prefix.size()] == '/';
        }
    }
    if (!ok) std::fprintf(stderr, "refused: %s lies outside the prefix folder\n", hostPath.c_str());
    return ok;
}
}  // namespace qwp
