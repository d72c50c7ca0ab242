/*
 * Runs vsnprintf under a C locale that is set for the calling thread only and restored afterwards,
 * and compares ASCII text without regard to case.
 */
#include "platform/qw_format.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale.h>

namespace qwp {
namespace {
locale_t CLocale()
{
    // Created once. If newlocale fails, FormatV formats in the thread's current locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
}  // namespace

int FormatV(char* buffer, size_t size, const char* format, va_list args)
{
    if (!format) return -1;
    locale_t c = CLocale();
    // uselocale changes only this thread, so other threads keep their locale during the call.
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    int n = std::vsnprintf(buffer, size, format, args);
    if (c) uselocale(old);
    return n;
}

int Format(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatV(buffer, size, format, args);
    va_end(args);
    return n;
}
// Unsigned wrap makes one comparison test 'A' to 'Z'. For 'a', 'a' - 'A' is 32, and for '@' it
// wraps to 255; neither is below 26.
char AsciiLower(char c) { return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + 32) : c; }

bool SameAsciiText(std::string_view a, std::string_view b)
{
    // The four-iterator form also requires equal lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace qwp
