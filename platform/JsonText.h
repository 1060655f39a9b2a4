// Text as a JSON string, for --inspect and the web page's converter alike: in ASCII, every
// character outside it as \uXXXX (a pair past U+FFFF), the control characters escaped, and
// each piece of the text that is no UTF-8 replaced by U+FFFD, as nlohmann's dump writes it
// (ensure_ascii, error_handler_t::replace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Whether `text` goes between the quotes as it is.
inline bool IsPlainJson(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

namespace json_text {

// The length of the valid start of the UTF-8 character at `at` (0 for a byte that starts
// none), and whether it is the whole character; its value in `character` when it is.
inline std::size_t ValidStart(std::string_view text, std::size_t at, bool& whole,
                              std::uint32_t& character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  whole = false;
  if (lead < 0x80) {
    whole = true;
    character = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  std::uint32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return k;
    const unsigned next = byte(at + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return k;
    c = (c << 6) | (next & 0x3F);
  }
  whole = true;
  character = c;
  return length;
}

// "\\u" and the four hexadecimal digits of a UTF-16 unit, in small letters.
inline void AppendEscaped(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace json_text

// Appends `text` to `out` as a JSON string, quotes included.
inline void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  if (IsPlainJson(text)) {
    out += text;
    out += '"';
    return;
  }
  for (std::size_t at = 0; at < text.size();) {
    bool whole = false;
    std::uint32_t c = 0;
    const std::size_t length = json_text::ValidStart(text, at, whole, c);
    if (!whole) {
      // What is no UTF-8 counts once, up to the byte that ends it, which is read again;
      // a byte that starts nothing is passed over.
      json_text::AppendEscaped(out, 0xFFFD);
      at += length == 0 ? 1 : length;
      continue;
    }
    at += length;
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          if (c <= 0xFFFF) {
            json_text::AppendEscaped(out, c);
          } else {
            json_text::AppendEscaped(out, 0xD7C0 + (c >> 10));
            json_text::AppendEscaped(out, 0xDC00 + (c & 0x3FF));
          }
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace platform
