// What the save layout needs of the C++ library and the older libraries lack: the one place
// that knows the difference. An older libc++ (13, say) has no std::bit_cast.
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

namespace portable {

// The bits of `from` as a `To` of the same size.
template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) To BitCast(const From& from) {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  To to;
  std::memcpy(&to, &from, sizeof(To));
  return to;
#endif
}

}  // namespace portable
