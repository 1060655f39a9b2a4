// What must hold for any bytes taken as a save file: the load either refuses them (with
// its message, or with ConversionError) or succeeds; and when it succeeds, the converted
// save loads again and converts to the very same bytes, whatever file was loaded before.
// Shared by the fuzzer and by the replay of the inputs it once broke on. The save layout
// alone: no file, no platform.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns when the property holds; otherwise says which part failed on standard error
// and aborts, which is how a fuzzer or a test sees it. Any exception other than
// ConversionError escapes: bad data must be reported as a conversion error.
void CheckConversion(const std::uint8_t* data, std::size_t size);
