// printf-style formatting and ASCII case folding that always use the C locale, whatever locale
// the host program set.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

namespace qwp {
// As vsnprintf, in the C locale: writes at most size bytes (NUL included) and returns the length
// the full result needs, or a negative value on a bad format.
int FormatV(char* buffer, size_t size, const char* format, va_list args);
int Format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// 'A' to 'Z' in lower case, any other character as it is.
char AsciiLower(char c);
// The same text but for the case of ASCII letters.
bool SameAsciiText(std::string_view a, std::string_view b);
}  // namespace qwp
