#include "platform/qw_module.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "platform/qw_paths.h"

namespace qwp {
namespace {
std::string g_override;
bool g_hasOverride = false;

std::string RealPath(const char* path)
{
    char buffer[PATH_MAX];
    if (realpath(path, buffer)) return buffer;
    return path;
}

std::string SelfExe()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    buffer[std::max<ssize_t>(n, 0)] = 0;  // nothing when it cannot be read
    return buffer;
}

// The file of the loaded object that holds the address; the main program's own object has no
// name in the loader's list.
std::string HostPathOf(uintptr_t address)
{
    Dl_info info{};
    link_map* object = nullptr;
    dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP);
    const char* name = object ? object->l_name : "";
    return *name ? RealPath(name) : SelfExe();
}
}  // namespace

// The module is the caller's: the program that loads a module may lend it this very code (a
// test host shares its platform layer with the filter), so the code's own place would name the
// program.
__attribute__((noinline)) std::string ModuleHostPath()
{
    if (g_hasOverride) return ToHostPath(g_override.c_str());
    return HostPathOf(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

__attribute__((noinline)) std::string ModuleFileName()
{
    if (g_hasOverride) return g_override;
    std::string host = HostPathOf(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    if (host.empty()) return host;
    return ToWindowsPath(host.c_str());
}

void SetModuleFileNameForTesting(const char* windowsPath)
{
    g_hasOverride = windowsPath != nullptr;
    g_override = windowsPath ? windowsPath : "";
}
}  // namespace qwp
