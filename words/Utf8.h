// Reading UTF-8 one character at a time, for the paths of Windows and the run report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace words {

// The length of the character that starts at `at` in `text`, its value in `character`; 0
// for a byte that starts none (a stray byte, an overlong form, a value past U+10FFFF). An
// encoded surrogate counts as a character: Windows names may hold one alone.
inline std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0) return 0;
  std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);  // the lead's own bits
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size() || (byte(at + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF) return 0;
  character = c;
  return length;
}

}  // namespace words
