// The path conversions of the Windows system calls, apart for their tests.
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

// UTF-16 to UTF-8. An unpaired surrogate, which Windows allows in a name, is kept as the
// three bytes it would have as a character of its own, so that the name comes back whole.
std::string Narrow(std::wstring_view wide);
// UTF-8 to UTF-16, the inverse of Narrow. Bytes that are no UTF-8 become U+FFFD each.
std::wstring Widen(std::string_view bytes);
// The form of `path` that the wide calls take: with the long-path prefix where it would
// pass MAX_PATH.
std::wstring SystemPath(const std::string& path);

}  // namespace platform::windows
