// The save-data version of the file being loaded, which every version-dependent
// reader consults; readers take no version argument.
#pragma once

#include <cstdint>

constexpr std::uint16_t kSaveMagic = 5;     // first field of every save file
constexpr std::uint32_t kSaveVersion = 35;  // the version written, and the newest one read

// 0 when the tool starts; set by each load from the file's header and kept until the next.
extern std::uint32_t SourceVersion;
